#!/usr/bin/env python3
"""Turns keys.txt and the per-language tables into C++ sources.

Usage: generate_text_tables.py KEYS OUT_DIR TABLE...

Fails (exit 1, one line per problem) on a missing key, an unknown key, an
argument mismatch, a malformed row or a Vietnamese row that is not NFC.
"""
import os
import re
import sys
import unicodedata

SUPPORTED = ['en', 'ar', 'de', 'es', 'fr', 'hi', 'id', 'it', 'ja', 'ko', 'nl', 'pl', 'pt', 'ru', 'sv',
             'tr', 'uk', 'vi', 'zh']
KINDS = {'number', 'text', 'value'}
FLAGS = {'universal', 'bound'}
# Member names of the generated classes that no key may take.
RESERVED = {'languageCode', 'textForKey', 'keyCount', 'keyName', 'table', 'staticMetaObject'}
CPP_KEYWORDS = set('''alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern false
float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or
or_eq private protected public register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch template this thread_local throw true try typedef typeid typename
union unsigned using virtual void volatile wchar_t while xor xor_eq emit signals slots foreach
forever'''.split())


class Errors:
    def __init__(self):
        self.lines = []

    def add(self, where, message):
        self.lines.append(f'{where}: error: {message}')

    def exit_if_any(self):
        if self.lines:
            for line in self.lines:
                print(line, file=sys.stderr)
            sys.exit(1)


class Key:
    def __init__(self, name, args, alias, flags, line):
        self.name = name
        self.args = args          # [(name, kind)]
        self.alias = alias        # target key name or None
        self.universal = 'universal' in flags
        self.bound = 'bound' in flags
        self.line = line

    @property
    def cpp(self):
        return self.name + '_' if self.name in CPP_KEYWORDS else self.name


KEY_LINE = re.compile(r'^([a-z]\w*)(?:\(([^)]*)\))?(?:\s*=\s*([a-z]\w*))?((?:\s+[a-z]+)*)\s*$')


def read_keys(path, errors):
    keys = []
    seen = {}
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip('\n')
            where = f'{path}:{number}'
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            m = KEY_LINE.match(line)
            if not m:
                errors.add(where, f'cannot read key line "{line}"')
                continue
            name, argtext, alias, flagtext = m.groups()
            args = []
            if argtext is not None:
                for part in argtext.split(','):
                    am = re.match(r'^\s*([a-z]\w*)\s*:\s*(\w+)\s*$', part)
                    if not am or am.group(2) not in KINDS:
                        errors.add(where, f'bad argument "{part.strip()}" (expected name: number|text|value)')
                        continue
                    args.append((am.group(1), am.group(2)))
                if not args:
                    errors.add(where, f'key {name} has empty argument list')
                if len({a for a, _ in args}) != len(args):
                    errors.add(where, f'key {name} repeats an argument name')
            flags = flagtext.split()
            for flag in flags:
                if flag not in FLAGS:
                    errors.add(where, f'unknown flag "{flag}"')
            if name in seen:
                errors.add(where, f'key {name} listed twice (first at line {seen[name]})')
                continue
            if name in RESERVED:
                errors.add(where, f'key {name} clashes with a member of the table class')
            seen[name] = number
            keys.append(Key(name, args, alias, flags, number))
    by_name = {k.name: k for k in keys}
    for k in keys:
        where = f'{path}:{k.line}'
        if k.alias:
            target = by_name.get(k.alias)
            if target is None:
                errors.add(where, f'alias {k.name} names unknown key {k.alias}')
            elif target.alias or target.args or k.args:
                errors.add(where, f'alias {k.name} must name a constant key that is no alias')
            if k.universal:
                errors.add(where, f'alias {k.name} cannot be universal')
        if k.bound and not k.args:
            errors.add(where, f'only keys with arguments can be bound ({k.name})')
    cpp_names = {}
    for k in keys:
        other = cpp_names.setdefault(k.cpp, k.name)
        if other != k.name:
            errors.add(f'{path}:{k.line}', f'key {k.name} and {other} give the same C++ name')
    return keys


def parse_text(body, where, errors):
    """Splits a quoted row body into pieces: str for fixed text, ('arg', token) for a placeholder."""
    pieces = []
    buf = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == '\\':
            if i + 1 >= len(body):
                errors.add(where, 'text ends with a lone backslash')
                return None
            e = body[i + 1]
            mapped = {'"': '"', '\\': '\\', 'n': '\n', '{': '{', '}': '}', 't': '\t'}.get(e)
            if mapped is None:
                errors.add(where, f'unknown escape \\{e}')
                return None
            buf.append(mapped)
            i += 2
        elif c == '{':
            m = re.match(r'\{([a-z]\w*|[1-9][0-9]*)\}', body[i:])
            if not m:
                errors.add(where, 'a "{" that is no placeholder (write \\{ for a literal brace)')
                return None
            if buf:
                pieces.append(''.join(buf))
                buf = []
            pieces.append(('arg', m.group(1)))
            i += len(m.group(0))
        elif c == '}':
            errors.add(where, 'a "}" outside a placeholder (write \\} for a literal brace)')
            return None
        elif c == '"':
            errors.add(where, 'unescaped double quote inside the text (write \\")')
            return None
        else:
            buf.append(c)
            i += 1
    if buf or not pieces:
        pieces.append(''.join(buf))
    return pieces


ROW_LINE = re.compile(r'^([A-Za-z]\w*)\s*=\s*"(.*)"\s*$')


def read_table(path, keys, errors):
    code = os.path.splitext(os.path.basename(path))[0]
    by_name = {k.name: k for k in keys}
    rows = {}
    lines_of = {}
    with open(path, encoding='utf-8') as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip('\n')
            where = f'{path}:{number}'
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            m = ROW_LINE.match(line)
            if not m:
                errors.add(where, 'expected  key = "text"')
                continue
            name, body = m.groups()
            key = by_name.get(name)
            if key is None:
                errors.add(where, f'unknown key {name}')
                continue
            if name in rows:
                errors.add(where, f'key {name} given twice (first at line {lines_of[name]})')
                continue
            if key.alias:
                errors.add(where, f'{name} answers the text of {key.alias} and has no row of its own')
                continue
            if code == 'vi' and unicodedata.normalize('NFC', body) != body:
                errors.add(where, f'row {name} is not in Unicode NFC')
                continue
            pieces = parse_text(body, where, errors)
            if pieces is None:
                continue
            resolved = []
            used = []
            arg_names = [a for a, _ in key.args]
            ok = True
            for p in pieces:
                if isinstance(p, str):
                    resolved.append(p)
                    continue
                token = p[1]
                if token.isdigit():
                    index = int(token) - 1
                    if index >= len(arg_names):
                        errors.add(where, f'{name} has no argument {{{token}}}')
                        ok = False
                        continue
                elif token in arg_names:
                    index = arg_names.index(token)
                else:
                    errors.add(where, f'{name} has no argument {{{token}}}'
                               + (f' (arguments: {", ".join(arg_names)})' if arg_names else ' (it is constant)'))
                    ok = False
                    continue
                used.append(index)
                resolved.append(index)
            if not ok:
                continue
            if sorted(used) != list(range(len(arg_names))):
                missing = [arg_names[i] for i in range(len(arg_names)) if i not in used]
                twice = sorted({arg_names[i] for i in used if used.count(i) > 1})
                detail = []
                if missing:
                    detail.append('missing ' + ', '.join(missing))
                if twice:
                    detail.append('repeated ' + ', '.join(twice))
                errors.add(where, f'{name} must use each argument exactly once ({"; ".join(detail)})')
                continue
            rows[name] = resolved
            lines_of[name] = number
    return code, rows, lines_of


def cpp_string(s):
    out = []
    for ch in s:
        o = ord(ch)
        if ch == '\\':
            out.append('\\\\')
        elif ch == '"':
            out.append('\\"')
        elif ch == '\n':
            out.append('\\n')
        elif ch == '\t':
            out.append('\\t')
        elif 0x20 <= o < 0x7f:
            out.append(ch)
        elif o <= 0xffff:
            out.append(f'\\u{o:04x}')
        else:
            out.append(f'\\U{o:08x}')
    # Keep hex-like letters after an escape from being read as part of it: \u has a fixed width.
    return 'u"' + ''.join(out) + '"'


def utf16_len(s):
    return len(s.encode('utf-16-le')) // 2


def class_suffix(code):
    return code[0].upper() + code[1:]


def cpp_param(kind, name):
    return {'number': f'qint64 {name}', 'text': f'const QString &{name}', 'value': f'const TextValue &{name}'}[kind]


def cpp_arg_type(kind):
    return {'number': 'qint64', 'text': 'const QString &', 'value': 'const TextValue &'}[kind]


def write_if_changed(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


HEADER_NOTE = '// Generated by generate_text_tables.py from src/l10n/keys.txt and src/l10n/tables; do not edit.\n'


def gen_header(keys, codes):
    o = [HEADER_NOTE, '#pragma once\n\n#include <QString>\n#include <QStringList>\n#include <QStringView>\n',
         '#include <functional>\n#include <optional>\n\n#include "l10n/text_value.h"\n\nnamespace kivo {\n\n',
         'namespace l10n_detail {\nstruct TableData;\nstruct TableAccess;\n}\n\n',
         '// One text table: a constant member per constant key, a function per key\n'
         '// with arguments. Copying is free; every copy answers the same texts.\n',
         'class AppLocalizations {\npublic:\n',
         '    // The language code of the table actually answering ("en" for a language\n'
         '    // whose table is not built in yet).\n',
         '    QString languageCode() const;\n',
         '    // Any key by name: the composed text, or nothing for an unknown key or a\n'
         '    // wrong number of arguments. For generic callers; screens use the members.\n',
         '    std::optional<QString> textForKey(QStringView key, const QStringList &args = {}) const;\n',
         f'    static constexpr int keyCount() {{ return {len(keys)}; }}\n',
         '    static QStringView keyName(int index);\n\n']
    for k in keys:
        if k.args:
            params = ', '.join(cpp_param(kind, a) for a, kind in k.args)
            o.append(f'    QString {k.cpp}({params}) const;\n')
            if k.bound:
                types = ', '.join(cpp_arg_type(kind) for _, kind in k.args)
                o.append(f'    std::function<QString({types})> {k.cpp}Fn() const;\n')
        else:
            o.append(f'    QString {k.cpp}() const;\n')
    o.append('\nprotected:\n    explicit AppLocalizations(const l10n_detail::TableData *data) : m_data(data) {}\n\n'
             'private:\n    friend struct l10n_detail::TableAccess;\n    const l10n_detail::TableData *m_data;\n};\n\n')
    for code in codes:
        cls = 'AppLocalizations' + class_suffix(code)
        o.append(f'class {cls} final : public AppLocalizations {{\npublic:\n    {cls}();\n}};\n\n')
    o.append('} // namespace kivo\n')
    return ''.join(o)


def gen_members(keys):
    o = [HEADER_NOTE, '#include "l10n/app_localizations.h"\n#include "l10n/table_data.h"\n\n',
         'namespace kivo {\n\nusing l10n_detail::compose;\nusing l10n_detail::constantText;\n\n']
    o.append('namespace l10n_detail {\nconst KeyInfo kKeys[] = {\n')
    for k in keys:
        o.append(f'    {{u"{k.name}", {len(k.args)}}},\n')
    o.append('};\nstatic_assert(std::size(kKeys) == AppLocalizations::keyCount());\n} // namespace l10n_detail\n\n')
    for i, k in enumerate(keys):
        if not k.args:
            o.append(f'QString AppLocalizations::{k.cpp}() const {{ return constantText(m_data, {i}); }}\n')
            continue
        params = ', '.join(cpp_param(kind, a) for a, kind in k.args)
        o.append(f'QString AppLocalizations::{k.cpp}({params}) const {{\n')
        views = []
        for a, kind in k.args:
            if kind == 'number':
                o.append(f'    const QString {a}Text = QString::number({a});\n')
                views.append(f'QStringView({a}Text)')
            elif kind == 'text':
                views.append(f'QStringView({a})')
            else:
                views.append(f'QStringView({a}.text())')
        o.append(f'    return compose(m_data, {i}, {{{", ".join(views)}}});\n}}\n')
        if k.bound:
            types = ', '.join(cpp_arg_type(kind) for _, kind in k.args)
            names = ', '.join(a for a, _ in k.args)
            lam = ', '.join(f'{cpp_arg_type(kind)}{"" if cpp_arg_type(kind).endswith("&") else " "}{a}'
                            for a, kind in k.args)
            o.append(f'std::function<QString({types})> AppLocalizations::{k.cpp}Fn() const {{\n'
                     f'    const AppLocalizations table = *this;\n'
                     f'    return [table]({lam}) {{ return table.{k.cpp}({names}); }};\n}}\n')
    o.append('\n} // namespace kivo\n')
    return ''.join(o)


def gen_table(code, keys, rows, english):
    o = [HEADER_NOTE, '#include "l10n/app_localizations.h"\n#include "l10n/table_data.h"\n\n',
         'namespace kivo::l10n_detail {\nnamespace {\n\n']
    strings = {}
    pieces = []
    row_refs = []
    by_name = {k.name: k for k in keys}

    def sid(s):
        if s not in strings:
            strings[s] = len(strings)
        return strings[s]

    for k in keys:
        source = k.alias or k.name
        row = rows.get(source)
        if row is None or (by_name[source].universal and code != 'en'):
            row = english[source]
        start = len(pieces)
        for p in row:
            pieces.append(p)
            if isinstance(p, str):
                sid(p)
        row_refs.append((start, len(row)))
    for s, i in strings.items():
        o.append(f'constexpr char16_t s{i}[] = {cpp_string(s)};\n')
    o.append('\nconstexpr Piece kPieces[] = {\n')
    for p in pieces:
        if isinstance(p, str):
            o.append(f'    {{s{strings[p]}, {utf16_len(p)}, -1}},\n')
        else:
            o.append(f'    {{nullptr, 0, {p}}},\n')
    o.append('};\n\nconstexpr Row kRows[] = {\n')
    for start, count in row_refs:
        o.append(f'    {{{start}, {count}}},\n')
    o.append('};\nstatic_assert(std::size(kRows) == AppLocalizations::keyCount());\n\n} // namespace\n\n')
    o.append(f'extern const TableData kTable{class_suffix(code)} = {{u"{code}", kPieces, kRows}};\n\n'
             '} // namespace kivo::l10n_detail\n\n')
    cls = 'AppLocalizations' + class_suffix(code)
    o.append(f'kivo::{cls}::{cls}() : AppLocalizations(&l10n_detail::kTable{class_suffix(code)}) {{}}\n')
    return ''.join(o)


def gen_registry(codes):
    o = [HEADER_NOTE, '#include "l10n/table_data.h"\n\nnamespace kivo::l10n_detail {\n\n']
    for code in codes:
        o.append(f'extern const TableData kTable{class_suffix(code)};\n')
    o.append('\nconst TableData *const kBuiltInTables[] = {\n')
    for code in codes:
        o.append(f'    &kTable{class_suffix(code)},\n')
    o.append(f'}};\nconst int kBuiltInTableCount = {len(codes)};\n\n}} // namespace kivo::l10n_detail\n')
    return ''.join(o)


def qml_param(kind, name):
    return {'number': f'qint64 {name}', 'text': f'const QString &{name}', 'value': f'const QVariant &{name}'}[kind]


def gen_qml_header(keys):
    o = [HEADER_NOTE, '#pragma once\n\n#include <QObject>\n#include <QVariant>\n\n#include "l10n/app_localizations.h"\n\n',
         'namespace kivo {\n\n',
         '// One text table as seen from QML: a constant property per constant key and\n'
         '// an invokable per key with arguments. Immutable; `Texts` swaps tables.\n',
         'class TextTable : public QObject {\n    Q_OBJECT\n',
         '    Q_PROPERTY(QString languageCode READ languageCode CONSTANT)\n']
    for k in keys:
        if not k.args:
            o.append(f'    Q_PROPERTY(QString {k.name} READ p_{k.name} CONSTANT)\n')
    o.append('\npublic:\n    explicit TextTable(const AppLocalizations &table, QObject *parent = nullptr);\n'
             '    const AppLocalizations &table() const { return m_table; }\n'
             '    QString languageCode() const { return m_table.languageCode(); }\n\n')
    for k in keys:
        if k.args:
            params = ', '.join(qml_param(kind, a) for a, kind in k.args)
            o.append(f'    Q_INVOKABLE QString {k.name}({params}) const;\n')
    o.append('\nprivate:\n')
    for k in keys:
        if not k.args:
            o.append(f'    QString p_{k.name}() const;\n')
    o.append('\n    AppLocalizations m_table;\n};\n\n} // namespace kivo\n')
    return ''.join(o)


def gen_qml_source(keys):
    o = [HEADER_NOTE, '#include "l10n/text_table.h"\n\n#include "l10n/table_data.h"\n\nnamespace kivo {\n\n',
         'TextTable::TextTable(const AppLocalizations &table, QObject *parent) : QObject(parent), m_table(table) {}\n\n']
    for k in keys:
        if not k.args:
            o.append(f'QString TextTable::p_{k.name}() const {{ return m_table.{k.cpp}(); }}\n')
        else:
            params = ', '.join(qml_param(kind, a) for a, kind in k.args)
            call = ', '.join(f'l10n_detail::textValueFromVariant({a})' if kind == 'value' else a
                             for a, kind in k.args)
            o.append(f'QString TextTable::{k.name}({params}) const {{ return m_table.{k.cpp}({call}); }}\n')
    o.append('\n} // namespace kivo\n')
    return ''.join(o)


def main(argv):
    if len(argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    keys_path, out_dir, table_paths = argv[1], argv[2], argv[3:]
    errors = Errors()
    keys = read_keys(keys_path, errors)
    errors.exit_if_any()
    tables = {}
    lines = {}
    for path in table_paths:
        code = os.path.splitext(os.path.basename(path))[0]
        if code not in SUPPORTED:
            errors.add(path, f'"{code}" is not a supported language code ({", ".join(SUPPORTED)})')
            continue
        if code in tables:
            errors.add(path, f'a second table for {code}')
            continue
        code, rows, lines_of = read_table(path, keys, errors)
        tables[code] = (path, rows)
        lines[code] = lines_of
    if 'en' not in tables:
        errors.add(keys_path, 'the English table en.txt is required')
    errors.exit_if_any()
    english = tables['en'][1]
    for code, (path, rows) in tables.items():
        for k in keys:
            if k.alias:
                continue
            if k.name not in rows:
                if code == 'en' or not k.universal:
                    errors.add(path, f'missing key {k.name}')
            elif k.universal and code != 'en' and rows[k.name] != english[k.name]:
                errors.add(f'{path}:{lines[code][k.name]}',
                           f'{k.name} reads the same in every table; remove the row or copy en.txt exactly')
    errors.exit_if_any()
    codes = [c for c in SUPPORTED if c in tables]
    write_if_changed(os.path.join(out_dir, 'l10n', 'app_localizations.h'), gen_header(keys, codes))
    write_if_changed(os.path.join(out_dir, 'app_localizations_members.cpp'), gen_members(keys))
    for code in codes:
        write_if_changed(os.path.join(out_dir, f'app_localizations_{code}.cpp'),
                         gen_table(code, keys, tables[code][1], english))
    write_if_changed(os.path.join(out_dir, 'app_localizations_tables.cpp'), gen_registry(codes))
    write_if_changed(os.path.join(out_dir, 'l10n', 'text_table.h'), gen_qml_header(keys))
    write_if_changed(os.path.join(out_dir, 'text_table.cpp'), gen_qml_source(keys))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))

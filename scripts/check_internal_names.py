#!/usr/bin/env python3
"""Finds names of internal linkage that two sources of one target define.

A unity build compiles several sources of a target as one translation unit, so
two files that each define `kTag` in an anonymous namespace (or a `static`
function with the same signature) build apart but clash once a batch puts them
together. Batches move as files come and go, and differ between build types, so
every pair is checked, not the batches of one configuration.

Usage: check_internal_names.py BUILD_DIR
       check_internal_names.py --sources FILE...
Reads the targets and their sources from the listing the configure step writes
in BUILD_DIR (kivo-target-sources.txt), or takes the files
named as the sources of one target. Exits 1 and lists the clashes when there
are any.
"""
import json
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

TOKEN = re.compile(
    r"""
    (?P<ws>\s+)
  | (?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<id>[A-Za-z_]\w*)
  | (?P<op>::|->|\[\[|\]\]|[{}()\[\];,<>=:&*~.?!+\-/%^|#@$\\])
  | (?P<other>.)
    """,
    re.VERBOSE | re.DOTALL,
)

RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(')
KEYWORDS_BEFORE_NAME = {"const", "constexpr", "constinit", "static", "inline", "thread_local", "volatile", "mutable",
                        "extern", "unsigned", "signed", "long", "short", "struct", "class", "enum", "typename"}


def strip_source(text):
    """Blanks comments, string and character literals and preprocessor lines."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start:
            j = i
            while j < n and text[j] in " \t":
                j += 1
            if j < n and text[j] == "#":
                # A directive, with its continuation lines.
                while j < n:
                    if text[j] == "\n" and text[j - 1] != "\\":
                        break
                    j += 1
                out.append("\n")
                i = j + 1
                continue
            line_start = False
        if c == "\n":
            line_start = True
            out.append(c)
            i += 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        elif c == '"' or (c in "uUL8R" and RAW_STRING.match(text, i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_"))):
            m = RAW_STRING.match(text, i)
            if m:
                end = text.find(")" + m.group(1) + '"', m.end())
                i = n if end < 0 else end + len(m.group(1)) + 2
            else:
                j = i + 1
                while j < n and text[j] != '"':
                    j += 2 if text[j] == "\\" else 1
                i = j + 1
            out.append('""')
        elif c == "'" and not (i > 0 and (text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != "'":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append("0")
        else:
            out.append(c)
            i += 1
    return "".join(out)


def tokens(text):
    result = []
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind == "ws":
            continue
        result.append(m.group())
    return result


def skip_group(toks, i, open_tok, close_tok):
    """Index just past the group that opens at toks[i]."""
    depth = 0
    while i < len(toks):
        if toks[i] == open_tok:
            depth += 1
        elif toks[i] == close_tok:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def split_top(toks, sep):
    parts, cur, depth = [], [], 0
    for t in toks:
        if t in "(<[{":
            depth += 1
        elif t in ")>]}":
            depth -= 1
        if t == sep and depth == 0:
            parts.append(cur)
            cur = []
        else:
            cur.append(t)
    if cur:
        parts.append(cur)
    return parts


def signature(params):
    """Parameter types without their names and default values."""
    types = []
    for p in split_top(params, ","):
        p = split_top(p, "=")[0] if p else p
        if len(p) > 1 and re.match(r"[A-Za-z_]\w*$", p[-1]) and p[-1] not in KEYWORDS_BEFORE_NAME | {"int", "char", "bool", "double", "float", "void", "auto"}:
            p = p[:-1]
        types.append(" ".join(p))
    return "(" + ", ".join(t for t in types if t != "void") + ")"


def top_paren(header):
    """Index of the first '(' outside template brackets, or -1."""
    depth = 0
    for k, t in enumerate(header):
        if t == "<":
            depth += 1
        elif t == ">" and depth:
            depth -= 1
        elif t == "(" and depth == 0:
            return k
    return -1


def name_before(header, k):
    j = k - 1
    while j >= 0 and header[j] in (">",):
        j = -1
    if j >= 0 and re.match(r"[A-Za-z_~]\w*$", header[j]):
        if j >= 1 and header[j - 1] == "operator":
            return None
        if j >= 1 and header[j - 1] == "::":
            return None  # a member or a qualified name: not declared here
        return header[j]
    return None


def classify(header, internal_ns):
    """(kind, name, detail) of a declaration at namespace scope, or None."""
    if not header:
        return None
    h = [t for t in header if t not in ("[[", "]]")]
    if h and h[0] == "template":
        # Drop the template parameter list.
        if len(h) > 1 and h[1] == "<":
            k = skip_group(h, 1, "<", ">")
            h = h[k:]
    if not h:
        return None
    is_static = "static" in h[: max(1, top_paren(h) if top_paren(h) >= 0 else len(h))]
    if not internal_ns and not is_static:
        return None
    if h[0] in ("using",):
        if len(h) >= 3 and h[1] != "namespace" and h[2] == "=":
            return ("alias", h[1], " ".join(h[3:]))
        return None
    if h[0] in ("typedef",):
        return ("alias", h[-1], " ".join(h[1:-1])) if len(h) > 2 else None
    if h[0] in ("friend", "extern", "namespace", "static_assert"):
        return None
    if h[0] in ("struct", "class", "union", "enum"):
        k = 1
        if k < len(h) and h[k] in ("class", "struct"):
            k += 1
        if k < len(h) and re.match(r"[A-Za-z_]\w*$", h[k]) and (k + 1 == len(h) or h[k + 1] in (":", "final", "{")):
            return ("type", h[k], "")
        return None
    eq = None
    depth = 0
    for k, t in enumerate(h):
        if t in "(<[":
            depth += 1
        elif t in ")>]":
            depth -= 1
        elif t == "=" and depth == 0:
            eq = k
            break
    p = top_paren(h)
    if p >= 0 and (eq is None or p < eq):
        name = name_before(h, p)
        if not name or name.isupper():
            return None
        close = skip_group(h, p, "(", ")")
        return ("function", name, signature(h[p + 1 : close - 1]))
    end = eq if eq is not None else len(h)
    body = h[:end]
    if body and body[-1] == "]":
        # An array: the name stands before its bounds.
        k = len(body) - 1
        while k >= 0 and body[k] != "[":
            k -= 1
        body = body[:k]
    if len(body) >= 2 and re.match(r"[A-Za-z_]\w*$", body[-1]) and body[-1] not in KEYWORDS_BEFORE_NAME:
        return ("variable", body[-1], "")
    return None


def declarations(path):
    """Yields (namespace path, kind, name, detail) of every internal name of a source."""
    with open(path, encoding="utf-8", errors="replace") as f:
        toks = tokens(strip_source(f.read()))
    found = []

    def scan(i, ns, internal):
        header = []
        while i < len(toks):
            t = toks[i]
            if t == "}":
                return i + 1
            if t == ";":
                d = classify(header, internal)
                if d:
                    found.append(("::".join(ns),) + d)
                header = []
                i += 1
                continue
            if t == "{":
                if header and header[0] == "namespace" or (header[:2] == ["inline", "namespace"]):
                    names = [x for x in header if x not in ("inline", "namespace", "::")]
                    if names:
                        i = scan(i + 1, ns + names, internal)
                    else:
                        i = scan(i + 1, ns, True)
                    header = []
                    continue
                if header and header[0] == "extern":
                    i = scan(i + 1, ns, internal)
                    header = []
                    continue
                h = [x for x in header if x not in ("[[", "]]")]
                eq = "=" in split_top_flat(h)
                p = top_paren(h)
                is_type = bool(h) and (h[0] in ("struct", "class", "union", "enum") or
                                       (h[0] == "template" and any(x in ("struct", "class", "union") for x in h[skip_group(h, 1, "<", ">") if len(h) > 1 and h[1] == "<" else 1:][:1])))
                if eq or (p < 0 and not is_type and h):
                    # An initialiser: the declaration goes on to its ';'.
                    i = skip_group(toks, i, "{", "}")
                    header = header + ["{}"]
                    continue
                if p >= 0 and not is_type:
                    close = skip_group(h, p, "(", ")")
                    rest = h[close:]
                    if ":" in rest and h[-1] not in (")",) and re.match(r"[A-Za-z_]\w*$|>", h[-1]):
                        # A member initialiser in braces.
                        i = skip_group(toks, i, "{", "}")
                        header = header + ["{}"]
                        continue
                    d = classify(h, internal)
                    if d:
                        found.append(("::".join(ns),) + d)
                    i = skip_group(toks, i, "{", "}")
                    header = []
                    continue
                if is_type:
                    d = classify(h, internal)
                    if d:
                        found.append(("::".join(ns),) + d)
                    i = skip_group(toks, i, "{", "}")
                    # A variable may follow the body: `struct X { } x;`.
                    header = ["__type__"]
                    continue
                i = skip_group(toks, i, "{", "}")
                header = []
                continue
            # A macro call at namespace scope often has no ';' after it.
            if not header and re.match(r"[A-Z][A-Z0-9_]+$", t) and i + 1 < len(toks) and toks[i + 1] == "(":
                i = skip_group(toks, i + 1, "(", ")")
                if i < len(toks) and toks[i] == ";":
                    i += 1
                continue
            header.append(t)
            i += 1
        return i

    i = 0
    while i < len(toks):
        i = scan(i, [], False)
    return found


def split_top_flat(h):
    depth, out = 0, []
    for t in h:
        if t in "(<[":
            depth += 1
        elif t in ")>]":
            depth = max(0, depth - 1)
        elif depth == 0:
            out.append(t)
    return out


def targets(build_dir):
    listing = os.path.join(build_dir, "kivo-target-sources.txt")
    if not os.path.isfile(listing):
        sys.exit(f"check_internal_names: no {listing}; configure the build first")
    build_dir = os.path.realpath(build_dir)
    with open(listing) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 3:
                continue
            name, source_dir, listed = fields[0], fields[1], fields[2:]
            sources = []
            for p in listed:
                if not p.endswith((".cpp", ".cc", ".cxx")):
                    continue
                p = os.path.realpath(p if os.path.isabs(p) else os.path.join(source_dir, p))
                if p.startswith(build_dir + os.sep):
                    continue  # generated
                sources.append(p)
            if len(sources) > 1:
                yield name, ROOT, sorted(set(sources))


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--sources":
        found = [("sources", os.getcwd(), [os.path.abspath(f) for f in sys.argv[2:]])]
    elif len(sys.argv) == 2 and not sys.argv[1].startswith("-"):
        found = targets(sys.argv[1])
    else:
        sys.exit(__doc__)
    clashes = []
    for name, root, sources in found:
        seen = defaultdict(list)
        for src in sources:
            for ns, kind, ident, detail in set(declarations(src)):
                key = (ns, ident, detail if kind == "function" else "")
                seen[key].append((src, kind, detail))
        for (ns, ident, _), where in sorted(seen.items()):
            files = sorted({w[0] for w in where})
            if len(files) < 2:
                continue
            kinds = {w[1] for w in where}
            if kinds == {"alias"} and len({w[2] for w in where}) == 1:
                continue  # the same alias twice is allowed
            rel = [os.path.relpath(f, root) for f in files]
            clashes.append(f"{name}: {ns + '::' if ns else ''}{ident} is defined in " + ", ".join(rel))
    if clashes:
        print("Names of internal linkage defined in more than one source of a target; a unity batch that "
              "holds both does not compile. Rename one, or move the shared one to a header:")
        for c in clashes:
            print("  " + c)
        return 1
    print("check_internal_names: no name of internal linkage is defined twice in a target")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Counts the methods of each class declared in the headers under a folder.

    scripts/count_methods.py [--over N] [--list] [DIR|HEADER ...]   (default: src/providers)

Rule (a heuristic over the text, not a compiler): in the body of every class
or struct, each member declaration whose declarator has a parameter list is
one method: public, protected and private member functions, static ones,
inline definitions, signals, slots and the getters named by Q_PROPERTY (they
are declared as functions). Constructors, destructors and `= delete`
declarations are not counted. A nested class is counted on its own, as
Outer::Inner, and not in its outer class. Data members, `using`, `friend`,
enums and Qt/QML macros are skipped. Prints one line per class, largest
first; with --over N, only the classes above N, and exits 1 when there is one;
with --list, the names counted under each class.
"""
import os
import re
import sys

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

ACCESS = re.compile(r"^\s*(?:(?:public|protected|private)\s*(?:slots|Q_SLOTS)?|signals|Q_SIGNALS)\s*:(?!:)")
CLASS_HEAD = re.compile(r"\b(class|struct)\s+(?:[A-Z_]+_EXPORT\s+)?([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^{};]*)?\{")
SKIP_START = re.compile(r"^\s*(?:using|typedef|friend|enum|static_assert|class|struct|union|template\s*<[^>]*>\s*(?:class|struct))\b")


def strip_code(text):
    """Blanks comments, string and char literals and preprocessor lines."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
            # A digit separator (45'000), not a char literal.
            i += 1
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        elif c == "#" and (i == 0 or text[i - 1] == "\n" or text[:i].rstrip(" \t").endswith("\n")):
            j = i
            while True:
                k = text.find("\n", j)
                if k < 0:
                    j = n
                    break
                if text[k - 1] == "\\":
                    j = k + 1
                    continue
                j = k
                break
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def drop_macros(text):
    """Removes Q_ and QML_ macros with their argument lists."""
    result = []
    pos = 0
    for m in re.finditer(r"\b(?:Q|QML)_[A-Z_]+\b", text):
        if m.start() < pos:
            continue
        result.append(text[pos:m.start()])
        j = m.end()
        k = j
        while k < len(text) and text[k] in " \t":
            k += 1
        if k < len(text) and text[k] == "(":
            depth = 0
            while k < len(text):
                if text[k] == "(":
                    depth += 1
                elif text[k] == ")":
                    depth -= 1
                    if depth == 0:
                        k += 1
                        break
                k += 1
            j = k
        # Keep the access label of Q_SIGNALS: / Q_SLOTS:.
        if m.group(0) in ("Q_SIGNALS", "Q_SLOTS"):
            result.append("signals" if m.group(0) == "Q_SIGNALS" else "slots")
        result.append(" ")
        pos = j
    result.append(text[pos:])
    return "".join(result)


def match_brace(text, i):
    depth = 0
    for k in range(i, len(text)):
        if text[k] == "{":
            depth += 1
        elif text[k] == "}":
            depth -= 1
            if depth == 0:
                return k
    return len(text) - 1


def first_call_paren(head):
    """Index of the first '(' outside template brackets, or -1."""
    angle = 0
    k = 0
    while k < len(head):
        c = head[k]
        if head.startswith("operator", k):
            m = re.match(r"operator\s*(\(\)|[^\s(]+)\s*\(", head[k:])
            if m:
                return k + m.end() - 1
        if c == "<":
            angle += 1
        elif c == ">" and not (k > 0 and head[k - 1] == "-"):
            angle = max(0, angle - 1)
        elif c == "(" and angle == 0:
            return k
        elif c == "=" and angle == 0:
            return -1
        k += 1
    return -1


def statements(body):
    """Splits a class body into its member declarations (depth 0)."""
    stmts = []
    start = 0
    k = 0
    paren = 0
    while k < len(body):
        c = body[k]
        if c == "(":
            paren += 1
        elif c == ")":
            paren -= 1
        elif c == ";" and paren == 0:
            stmts.append(body[start:k])
            start = k + 1
        elif c == "{" and paren == 0:
            end = match_brace(body, k)
            head = ACCESS.sub("", body[start:k]).strip()
            while ACCESS.match(head):
                head = ACCESS.sub("", head).strip()
            k = end
            if not SKIP_START.match(head) and first_call_paren(head) >= 0:
                stmts.append(body[start:end + 1])
                start = end + 1
        elif c == ":" and paren == 0:
            m = ACCESS.match(body[start:k + 1] + " ")
            if m and m.end() >= k + 1 - start:
                start = k + 1
        k += 1
    return stmts


def method_name(stmt, class_name):
    s = stmt.strip()
    while True:
        m = ACCESS.match(s)
        if not m:
            break
        s = s[m.end():].strip()
    if not s or SKIP_START.match(s):
        return None
    p = first_call_paren(s)
    if p < 0:
        return None
    if re.search(r"=\s*delete\b", s):
        return None
    before = s[:p].rstrip()
    m = re.search(r"(~?\s*[A-Za-z_]\w*|operator\s*\S+)$", before)
    if not m:
        return None
    name = re.sub(r"\s+", "", m.group(1))
    if name in (class_name, "~" + class_name):
        return None
    return name


def classes_in(text):
    """(qualified name, [method names]) for each class body in the text."""
    found = []
    spans = []
    for m in CLASS_HEAD.finditer(text):
        prefix = text[max(0, m.start() - 12):m.start()]
        if re.search(r"\benum\s*$", prefix):
            continue
        open_at = m.end() - 1
        close_at = match_brace(text, open_at)
        name = m.group(2)
        outer = [n for (a, b, n) in spans if a < open_at < b]
        qualified = "::".join(outer[-1:] + [name]) if outer else name
        spans.append((open_at, close_at, qualified))
        body = text[open_at + 1:close_at]
        # Blank nested class bodies; they are counted on their own.
        nested = []
        for inner in CLASS_HEAD.finditer(body):
            a = inner.end() - 1
            if any(x <= a <= y for x, y in nested):
                continue
            nested.append((inner.start(), match_brace(body, a)))
        for a, b in reversed(nested):
            body = body[:a] + " " * (b - a + 1) + body[b + 1:]
        names = [n for n in (method_name(s, name) for s in statements(body)) if n]
        found.append((qualified, names))
    return found


def main(argv):
    over = None
    listing = False
    dirs = []
    args = list(argv)
    while args:
        a = args.pop(0)
        if a == "--over":
            over = int(args.pop(0))
        elif a == "--list":
            listing = True
        else:
            dirs.append(a)
    if not dirs:
        dirs = [os.path.join(ROOT, "src", "providers")]
    rows = []
    paths = []
    for d in dirs:
        if os.path.isfile(d):
            paths.append(d)
        for base, _, files in os.walk(d):
            paths.extend(os.path.join(base, f) for f in sorted(files) if f.endswith(".h"))
    for path in paths:
        with open(path, encoding="utf-8") as fh:
            text = drop_macros(strip_code(fh.read()))
        for qualified, names in classes_in(text):
            rows.append((len(names), qualified, os.path.relpath(path, ROOT), names))
    rows.sort(key=lambda r: (-r[0], r[1]))
    shown = [r for r in rows if over is None or r[0] > over]
    for count, qualified, path, names in shown:
        print(f"{count:4d}  {qualified}  ({path})")
        if listing:
            print("      " + " ".join(names))
    return 1 if over is not None and shown else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

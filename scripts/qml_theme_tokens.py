#!/usr/bin/env python3
"""Maps the colour, font-size and radius literals of the QML files to the
theme's tokens (one pass; every change is printed for review).

    scripts/qml_theme_tokens.py [--dry-run] FILE.qml ...
"""
import collections
import re
import sys

# Opaque colours of the screens and the token each stands for.
COLOURS = {
    "F4F5F7": "textMain", "9AA3B2": "textSecondary", "8A92A1": "textHint",
    "C9CED8": "textSoft", "E11D48": "accent", "F43F5E": "accentBright",
    "F5506C": "accentLabel", "FB7185": "accentSoft", "0B0C0F": "scaffold",
    "14161C": "surface", "1C1F28": "raised", "232734": "high",
    "2A2F3A": "outline", "5A6170": "outlineStrong", "4A505C": "muted",
    "0F1117": "sunken", "FFFFFF": "white", "000000": "black",
    "22C55E": "success", "15803D": "successDeep", "F87171": "danger",
    "F59E0B": "warning", "60A5FA": "info",
    "1A1D26": "backdropTop", "07080B": "backdropDeep",
    "1E2433": "previewTop", "0E1017": "previewBottom",
    "1A1320": "stageTop", "47111F": "posterShade", "4A0D1E": "sheetGlow",
    # Near-copies of a token, a level or two off: the token.
    "1F232B": "divider", "20242D": "divider", "07070B": "backdropDeep",
    "15151C": "surface", "111318": "surface",
}

# Pixel sizes and weights to text style names.
SIZE_NAMES = {10: "tiny", 11: "caption", 12: "small", 13: "detail", 14: "body", 15: "item",
              16: "lead", 17: "emphasis", 18: "subtitle", 20: "title", 22: "heading",
              24: "headline", 30: "display", 40: "hero"}
WEIGHTS = {"Font.Normal": 400, "Font.Medium": 500, "Font.DemiBold": 600, "Font.Bold": 700,
           "Font.ExtraBold": 800, "Font.Black": 900, "400": 400, "500": 500, "600": 600,
           "700": 700, "800": 800, "900": 900}
WEIGHT_SUFFIX = {400: "", 500: "Medium", 600: "Strong", 700: "Bold", 800: "Heavy", 900: "Black"}

# Radii to tokens.
RADII = {2: "radiusHairline", 3: "radiusTick", 4: "radiusXs", 6: "radiusSm", 8: "radiusMd",
         9: "radiusCell", 10: "radiusLg", 11: "radiusButton", 12: "radiusXl", 13: "radiusAvatar",
         14: "radiusField", 15: "radiusChip", 16: "radiusCard", 18: "radiusDialog", 20: "radiusPanel",
         24: "radiusSheet", 999: "radiusStadium"}

stats = collections.Counter()


def alpha_fraction(a8):
    for places in (1, 2, 3, 4):
        d = round(a8 / 255, places)
        if abs(d * 255 - a8) < 0.2:
            return ("%.*f" % (places, d)).rstrip("0").rstrip(".") if d not in (0, 1) else str(int(d))
    raise ValueError(a8)


def colour_expr(hexcode):
    h = hexcode.upper()
    if len(h) == 8:
        a8, rgb = int(h[:2], 16), h[2:]
    elif len(h) == 6:
        a8, rgb = 255, h
    else:
        return None
    if a8 == 0 and rgb == "000000":
        return '"transparent"'
    token = COLOURS.get(rgb)
    if token is None:
        return None
    stats["colour %s -> %s" % (rgb, token)] += 1
    if a8 == 255:
        return "Theme." + token
    return "Theme.alpha(Theme.%s, %s)" % (token, alpha_fraction(a8))


def blocks(src):
    """(type, open, close) of every object block, strings and comments skipped."""
    stack, out, i, n = [], [], 0, len(src)
    while i < n:
        c = src[i]
        if src.startswith("//", i):
            j = src.find("\n", i)
            i = n if j < 0 else j
            continue
        if src.startswith("/*", i):
            j = src.find("*/", i)
            i = n if j < 0 else j + 2
            continue
        if c in "\"'`":
            j = i + 1
            while j < n and src[j] != c:
                j += 2 if src[j] == "\\" else 1
            i = j + 1
            continue
        if c == "{":
            m = re.search(r"([A-Za-z_][\w.]*)\s*$", src[max(0, i - 80):i])
            stack.append((m.group(1) if m else "", i, m.start(1) + max(0, i - 80) if m else -1))
        elif c == "}" and stack:
            t, o, ts = stack.pop()
            out.append((t, o, i, ts))
        i += 1
    return out


def own_mask(src, o, c, all_blocks):
    """The block's own text, nested blocks blanked out (same length)."""
    s = list(src[o:c + 1])
    for _, a, b, _ in all_blocks:
        if a > o and b < c:
            for k in range(a - o, b - o + 1):
                if s[k] != "\n":
                    s[k] = " "
    return "".join(s)


def statement(own, name):
    m = re.search(r"(?<![\w.])" + re.escape(name) + r"\s*:\s*([^;\n}]*)", own)
    return m


def remove_statement(text, start, end):
    """Removes text[start:end] with its separator: the whole line when alone."""
    ls = text.rfind("\n", 0, start) + 1
    le = text.find("\n", end)
    le = len(text) if le < 0 else le
    before, after = text[ls:start], text[end:le]
    if before.strip() == "" and after.strip(" ;") == "":
        return text[:ls] + text[le + 1:]
    # inline: drop a following "; " or a preceding "; "
    m = re.match(r"\s*;\s*", text[end:])
    if m:
        return text[:start] + text[end + m.end():]
    m = re.search(r";\s*$", text[:start])
    if m:
        return text[:m.start()] + text[end:]
    return text[:start] + text[end:]


def style_name(size, weight):
    name = SIZE_NAMES[size]
    return name + WEIGHT_SUFFIX[weight]


def convert_texts(src, path, report):
    """Text blocks with a literal pixel size become AppText with a style."""
    edits = []  # (start, end, replacement) applied from the back
    bl = blocks(src)
    for t, o, c, ts in bl:
        own = own_mask(src, o, c, bl)
        ps = statement(own, "font.pixelSize")
        if not ps:
            continue
        value = ps.group(1).strip()
        wm = statement(own, "font.weight")
        bm = re.search(r"(?<![\w.])font\.bold\s*:\s*true\b", own)
        weight, weight_span, dynamic_weight = 400, None, False
        if wm:
            wv = wm.group(1).strip()
            if wv in WEIGHTS:
                weight, weight_span = WEIGHTS[wv], (o + wm.start(), o + wm.end())
            else:
                dynamic_weight = True
        elif bm:
            weight, weight_span = 700, (o + bm.start(), o + bm.end())
        sizes = [int(x) for x in re.findall(r"(?<![\w.])(\d+)(?![\w.])", value)]
        if re.fullmatch(r"\d+", value):
            expr = "Theme." + style_name(int(value), weight)
        elif sizes and re.fullmatch(r"[\w.]+\s*\?\s*\d+\s*:\s*\d+", value):
            cond = value.split("?")[0].strip()
            expr = "%s ? Theme.%s : Theme.%s" % (cond, style_name(sizes[0], weight), style_name(sizes[1], weight))
        else:
            report.append("%s: %s font.pixelSize %s left as it is" % (path, t, value))
            continue
        if t == "Text":
            if not statement(own, "color"):
                report.append("%s:%d Text without a colour" % (path, src.count("\n", 0, o) + 1))
            edits.append((ts, ts + len(t), "AppText"))
            edits.append((o + ps.start(), o + ps.end(), "style: " + expr))
        else:
            # Another text component: its font from the style.
            sty = expr if re.fullmatch(r"Theme\.\w+", expr) else "(%s)" % expr
            edits.append((o + ps.start(), o + ps.end(), "font.pixelSize: %s.size" % sty))
            if weight_span:
                edits.append((weight_span[0], weight_span[1], "font.weight: %s.weight" % sty))
            weight_span = None
        if t == "Text":
            cm = statement(own, "color")
            if cm and cm.group(1).strip() == '"#F4F5F7"':
                # The style's own colour.
                edits.append((o + cm.start(), o + cm.end(), None))
        if weight_span:
            edits.append((weight_span[0], weight_span[1], None))
        stats["text %s" % expr] += 1
        if dynamic_weight:
            stats["text with its own weight"] += 1
    for start, end, rep in sorted(edits, key=lambda e: (e[0], e[1]), reverse=True):
        if rep is None:
            src = remove_statement(src, start, end)
        else:
            src = src[:start] + rep + src[end:]
    return src


def literal_dimension(own, names):
    for name in names:
        m = statement(own, name)
        if m and re.fullmatch(r"\d+", m.group(1).strip()):
            return int(m.group(1).strip())
    return None


def convert_radii(src, path, report):
    edits = []
    bl = blocks(src)
    for t, o, c, ts in bl:
        own = own_mask(src, o, c, bl)
        for m in re.finditer(r"(?<![\w.])((?:property\s+real\s+)?(?:radius|[a-z]\w*Radius))\s*:\s*([^;\n}]*)", own):
            value = m.group(2).strip()
            nums = re.findall(r"(?<![\w.])(\d+)(?![\w.])", value)
            if not nums:
                continue
            if re.fullmatch(r"[\w.]+\s*/\s*2", value):
                continue  # half a side: a circle
            vs, ve = o + m.start(2), o + m.start(2) + len(value)
            if re.fullmatch(r"\d+", value):
                r = int(value)
                w = literal_dimension(own, ["width", "implicitWidth", "Layout.preferredWidth"])
                h = literal_dimension(own, ["height", "implicitHeight", "Layout.preferredHeight"])
                if h == 2 * r and (w is None or w >= h):
                    edits.append((vs, ve, "height / 2"))
                    stats["radius %d -> height / 2" % r] += 1
                    continue
                if w == 2 * r and (h is None or h >= w):
                    edits.append((vs, ve, "width / 2"))
                    stats["radius %d -> width / 2" % r] += 1
                    continue
            def tok(mm):
                r = int(mm.group(1))
                if r not in RADII:
                    report.append("%s: radius %d has no token" % (path, r))
                    return mm.group(0)
                stats["radius %d -> %s" % (r, RADII[r])] += 1
                return "Theme." + RADII[r]
            new = re.sub(r"(?<![\w.])(\d+)(?![\w.])", tok, value)
            if new != value:
                edits.append((vs, ve, new))
    for start, end, rep in sorted(edits, reverse=True):
        src = src[:start] + rep + src[end:]
    return src


def convert_colours(src, path, report):
    def sub(m):
        e = colour_expr(m.group(1))
        if e is None:
            report.append("%s: colour #%s has no token" % (path, m.group(1)))
            return m.group(0)
        return e
    return re.sub(r'"#([0-9A-Fa-f]{6,8})"', sub, src)


def convert_rgba(src, path, report):
    """Qt.rgba of literal channels: the token at that opacity."""
    def channel(text):
        text = text.strip()
        m = re.fullmatch(r"0x([0-9A-Fa-f]{2})\s*/\s*255", text)
        if m:
            return int(m.group(1), 16)
        if re.fullmatch(r"[01](\.0*)?", text):
            return int(float(text)) * 255
        return None

    def sub(m):
        parts = m.group(1).split(",", 3)
        if len(parts) != 4:
            return m.group(0)
        rgb = [channel(p) for p in parts[:3]]
        if None in rgb:
            return m.group(0)
        token = COLOURS.get("%02X%02X%02X" % tuple(rgb))
        if token is None:
            report.append("%s: %s has no token" % (path, m.group(0)))
            return m.group(0)
        stats["colour Qt.rgba %02X%02X%02X -> %s" % (tuple(rgb) + (token,))] += 1
        return "Theme.alpha(Theme.%s, %s)" % (token, parts[3].strip())
    return re.sub(r"Qt\.rgba\(([^()]*(?:\([^()]*\)[^()]*)*)\)", sub, src)


def convert_named(src):
    def sub(m):
        stats["colour %s -> %s" % (m.group(2), m.group(2))] += 1
        return m.group(1) + "Theme." + m.group(2)
    return re.sub(r'((?:color|Color|palette\.\w+|strokeStyle|fillStyle)\s*[:=]\s*(?:[^\n;]*?[?:]\s*)?)"(white|black)"', sub, src)


def ensure_import(src):
    if re.search(r"^import Kivo\s*$", src, re.M) or "Theme." not in src:
        return src
    imports = list(re.finditer(r"^import .*$", src, re.M))
    at = imports[-1].end() if imports else 0
    return src[:at] + "\nimport Kivo" + src[at:]


def main(argv):
    dry = "--dry-run" in argv
    report = []
    for path in [a for a in argv if not a.startswith("--")]:
        src = open(path, encoding="utf-8").read()
        new = convert_texts(src, path, report)
        new = convert_radii(new, path, report)
        new = convert_colours(new, path, report)
        new = convert_rgba(new, path, report)
        new = convert_named(new)
        new = ensure_import(new)
        if new != src and not dry:
            open(path, "w", encoding="utf-8").write(new)
    for line in report:
        print(line)
    for key, count in sorted(stats.items()):
        print("%4d  %s" % (count, key))


if __name__ == "__main__":
    main(sys.argv[1:])

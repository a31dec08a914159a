/*
 * Guesses from its text what a downloaded or opened source holds, and words the message shown when
 * that is not what was expected. sniffSourceContent runs its tests from the most telling mark to
 * the weakest: markup tags, then JSON keys, then the playlist header, and last a count of lines
 * that look like addresses or paths. The tests search for substrings and parse nothing, so broken
 * or cut-off content still gets an answer. looksLikeBinaryContent works on raw bytes instead,
 * before any decoding. Nothing here keeps state between calls.
 */
#include "services/iptv/source_content_sniff.h"
#include "core/ascii_text.h"

#include <QStringList>
#include <algorithm>
#include <initializer_list>

namespace kivo {
namespace {

QStringView trimLeading(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return text.mid(i);
}

// `"key"`, optional white space, a colon, anywhere in the (lower-cased) text.
bool hasJsonKey(QStringView lower, QStringView key) {
    // The quotes are part of the search, so "url" is not found inside "playurl". The key must be
    // given in lower case, as the text is.
    const QString quoted = QLatin1Char('"') + key.toString() + QLatin1Char('"');
    qsizetype from = 0;
    while (true) {
        const qsizetype at = lower.indexOf(quoted, from);
        if (at < 0)
            return false;
        qsizetype i = at + quoted.size();
        while (i < lower.size() && lower[i].isSpace())
            ++i;
        if (i < lower.size() && lower[i] == QLatin1Char(':'))
            return true;
        // The match may have been a value, as the first "title" in {"kind":"title","title":"x"},
        // so the search goes on behind it until a colon follows.
        from = at + 1;
    }
}

bool hasAnyJsonKey(QStringView lower, std::initializer_list<const char16_t *> keys) {
    for (const char16_t *k : keys)
        if (hasJsonKey(lower, QStringView(k)))
            return true;
    return false;
}

bool startsWithAny(QStringView text, std::initializer_list<const char *> prefixes) {
    for (const char *p : prefixes)
        if (text.startsWith(QLatin1String(p)))
            return true;
    return false;
}

bool endsWithAny(QStringView text, std::initializer_list<const char *> suffixes) {
    for (const char *s : suffixes)
        if (text.endsWith(QLatin1String(s)))
            return true;
    return false;
}

} // namespace

QString toString(SourceContentKind kind) {
    // Preset so that a value outside the listed cases still yields a text.
    const char *name = "unknown";
    switch (kind) {
    case SourceContentKind::iptvM3u:
        name = "iptvM3u";
        break;
    case SourceContentKind::xtreamCodes:
        name = "xtreamCodes";
        break;
    case SourceContentKind::jsonCatalog:
        name = "jsonCatalog";
        break;
    case SourceContentKind::xmlEpg:
        name = "xmlEpg";
        break;
    case SourceContentKind::hlsPlaylist:
        name = "hlsPlaylist";
        break;
    case SourceContentKind::html:
        name = "html";
        break;
    case SourceContentKind::unknown:
        name = "unknown";
        break;
    }
    return QStringLiteral("SourceContentKind.") + QLatin1String(name);
}

QString toString(SourceContentExpectation expectation) {
    const char *name = "m3uPlaylist";
    switch (expectation) {
    case SourceContentExpectation::m3uPlaylist:
        name = "m3uPlaylist";
        break;
    case SourceContentExpectation::jsonCatalog:
        name = "jsonCatalog";
        break;
    case SourceContentExpectation::xmltvEpg:
        name = "xmltvEpg";
        break;
    }
    return QStringLiteral("SourceContentExpectation.") + QLatin1String(name);
}

// The order of the tests decides between overlapping kinds, so moving one changes results. Blank
// input is unknown.
SourceContentKind sniffSourceContent(QStringView input) {
    QStringView text = trimLeading(input);
    if (text.isEmpty())
        return SourceContentKind::unknown;
    // A byte order mark is not white space to isSpace, so it has to be taken off by hand, along
    // with any blanks behind it; otherwise the tests on the first character would miss.
    if (text.front() == QChar(0xFEFF)) {
        text = trimLeading(text.mid(1));
        if (text.isEmpty())
            return SourceContentKind::unknown;
    }
    const QString lower = text.toString().toLower();
    // Comes before the XML test because a web page may open with an XML declaration and so start
    // with "<" as well. Away from the start, both "<html" and "<body" are needed, since one alone
    // could be quoted in other text.
    if (lower.startsWith(QLatin1String("<!doctype html")) || lower.startsWith(QLatin1String("<html")) ||
        (lower.contains(QLatin1String("<html")) && lower.contains(QLatin1String("<body"))))
        return SourceContentKind::html;
    if (text.front() == QLatin1Char('<')) {
        // The tags are left open so that attributes may follow, as in "<tv
        // generator-info-name=...". Guide tags win over a lone "<html" or "<body" further in.
        if (lower.contains(QLatin1String("<tv")) || lower.contains(QLatin1String("<programme")) ||
            lower.contains(QLatin1String("<channel")))
            return SourceContentKind::xmlEpg;
        if (lower.contains(QLatin1String("<html")) || lower.contains(QLatin1String("<body")))
            return SourceContentKind::html;
    }
    // JSON ends here with an answer, even if unknown. Falling through to the line count could take
    // it for a playlist, because a line with a slash in it counts as an entry there.
    if (text.front() == QLatin1Char('{') || text.front() == QLatin1Char('[')) {
        if (looksLikeXtreamPlayerApiResponse(text))
            return SourceContentKind::xtreamCodes;
        if (looksLikeJsonCatalog(text))
            return SourceContentKind::jsonCatalog;
        return SourceContentKind::unknown;
    }
    // The upper-case header is accepted anywhere, so text in front of it does no harm; in other
    // spellings it must come first.
    if (text.contains(QLatin1String("#EXTM3U")) || lower.startsWith(QLatin1String("#extm3u"))) {
        // HLS playlists share the #EXTM3U header with channel lists. These tags belong to HLS
        // only, so one of them in any letter case marks a single stream rather than a list of
        // channels.
        const QString upper = text.toString().toUpper();
        for (const char *tag : {"#EXT-X-STREAM-INF", "#EXT-X-TARGETDURATION", "#EXT-X-MEDIA-SEQUENCE",
                                "#EXT-X-MAP", "#EXT-X-KEY"})
            if (upper.contains(QLatin1String(tag)))
                return SourceContentKind::hlsPlaylist;
        return SourceContentKind::iptvM3u;
    }
    return looksLikeBasicM3uPlaylist(text) ? SourceContentKind::iptvM3u : SourceContentKind::unknown;
}

bool looksLikeXtreamPlayerApiResponse(QStringView input) {
    QStringView text = trimLeading(input);
    // Strips marks and blanks itself, so it can be called on raw text as well as from
    // sniffSourceContent. An array is refused: the reply looked for is an object.
    while (!text.isEmpty() && text.front() == QChar(0xFEFF))
        text = trimLeading(text.mid(1));
    if (text.isEmpty() || text.front() != QLatin1Char('{'))
        return false;
    const QString lower = text.toString().toLower();
    // Both halves are required, as "user_info" alone could appear in other JSON. The keys are
    // found at any depth, not just at the top level.
    return hasJsonKey(lower, u"user_info") && hasAnyJsonKey(lower, {u"server_info", u"auth", u"username"});
}

// Accepts a list key alone, or weaker keys in pairs: "title" by itself is too common, but "title"
// with "url" or "kind" passes. The keys are written in lower case because the text is lowered
// first, so "playUrl" matches u"playurl".
bool looksLikeJsonCatalog(QStringView text) {
    const QString lower = text.toString().toLower();
    if (hasAnyJsonKey(lower, {u"items", u"entries", u"media"}))
        return true;
    if (hasJsonKey(lower, u"capabilities") && hasAnyJsonKey(lower, {u"version", u"name"}))
        return true;
    if (hasAnyJsonKey(lower, {u"playurl", u"streamurl"}))
        return true;
    return hasJsonKey(lower, u"title") && hasAnyJsonKey(lower, {u"url", u"kind"});
}

// Judges a playlist without a header by its lines. Blank lines and those starting with "#" count
// neither for nor against it.
bool looksLikeBasicM3uPlaylist(QStringView text) {
    qsizetype remaining = 0;
    qsizetype entries = 0;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // CR LF, CR and LF all end a line; empty pieces are skipped anyway.
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && text[i] != QLatin1Char('\n') && text[i] != QLatin1Char('\r'))
            continue;
        const QStringView line = text.mid(start, i - start).trimmed();
        start = i + 1;
        if (line.isEmpty() || line.front() == QLatin1Char('#'))
            continue;
        ++remaining;
        if (looksLikeM3uPlaylistEntry(line))
            ++entries;
    }
    // At least half of the counted lines must look like entries: 1 of 2 passes (2 >= 2), 1 of 3
    // does not (2 < 3). Text with nothing but comments fails.
    return remaining > 0 && entries > 0 && entries * 2 >= remaining;
}

// Expects lower-case text. No scheme in the list is longer than eight characters, and
// holdsM3uEntry relies on that.
static bool startsWithStreamScheme(const QString &lower) {
    return startsWithAny(lower, {"http://", "https://", "rtsp://", "rtspt://", "rtmp://", "rtp://", "udp://",
                                 "mms://", "mmsh://", "file://"});
}

// Lenient on purpose of the count in looksLikeBasicM3uPlaylist: a single line proves little, the
// share of such lines decides.
bool looksLikeM3uPlaylistEntry(QStringView input) {
    const QStringView line = input.trimmed();
    if (line.isEmpty() || line.front() == QLatin1Char('#'))
        return false;
    const QString lower = line.toString().toLower();
    if (startsWithStreamScheme(lower))
        return true;
    if (line.startsWith(QLatin1Char('/')) || line.startsWith(QLatin1String("\\\\")))
        return true;
    // A drive path such as "C:\tv\a.ts" or "C:/tv/a.ts"; the separator is required, so "a:b" does
    // not pass here.
    if (line.size() >= 3 && isAsciiLetter(line[0]) && line[1] == QLatin1Char(':') &&
        (line[2] == QLatin1Char('\\') || line[2] == QLatin1Char('/')))
        return true;
    if (endsWithAny(lower, {".m3u8", ".mp4", ".mkv", ".ts", ".mp3", ".aac", ".flac", ".m4a", ".avi", ".mov",
                            ".webm", ".mpg", ".mpeg", ".wmv", ".flv"}))
        return true;
    // Relative paths such as "films/a" have neither scheme nor known ending, so a separator is
    // enough. Prose with a slash in it passes too.
    return line.contains(QLatin1Char('/')) || line.contains(QLatin1Char('\\'));
}

// Walks the bytes as UTF-8 and counts NULs and malformed sequences. Only the first 64 KiB are
// read, which bounds the cost for large input.
bool looksLikeBinaryContent(QByteArrayView bytes) {
    constexpr qsizetype kWindow = 64 * 1024;
    const qsizetype n = std::min(bytes.size(), kWindow);
    qsizetype bad = 0;
    qsizetype i = 0;
    while (i < n) {
        const auto lead = quint8(bytes[i]);
        if (lead < 0x80) {
            bad += lead == 0 ? 1 : 0;
            ++i;
            continue;
        }
        int follow = 0;
        // The lead byte tells how many bytes follow. 0xC0, 0xC1, 0xF5 and above, and a
        // continuation byte without a lead never start a valid sequence; they leave follow at 0
        // and count as bad.
        if (lead >= 0xC2 && lead <= 0xDF)
            follow = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            follow = 2;
        else if (lead >= 0xF0 && lead <= 0xF4)
            follow = 3;
        if (follow == 0) {
            ++bad;
            ++i;
            continue;
        }
        // A sequence that crosses the window's edge is not held against the text. If the input
        // itself ends there, the missing bytes do count.
        if (i + follow >= n && n < bytes.size())
            break; // cut off by the window
        int taken = 0;
        while (taken < follow && i + 1 + taken < n && (quint8(bytes[i + 1 + taken]) & 0xC0) == 0x80)
            ++taken;
        // A broken sequence counts once, however many of its bytes were there. The byte that broke
        // it is not skipped but read afresh, as it may start a character: in 0xE9 0x74 the first
        // is bad and the second is a plain "t".
        if (taken < follow) {
            ++bad;
            i += 1 + taken;
            continue;
        }
        i += 1 + follow;
    }
    // More than one byte in eight must be bad: of 100 bytes, 13 are enough (104 > 100) and 12 are
    // not (96). Stray bytes of an older 8-bit encoding therefore do not condemn a mostly ASCII
    // text. Empty input is not binary.
    return n > 0 && bad * 8 > n;
}

// One line is enough here, unlike the share asked for by looksLikeBasicM3uPlaylist, but it must be
// an #EXTINF line or start with a stream scheme; bare file paths do not count.
bool holdsM3uEntry(QStringView text) {
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && text[i] != QLatin1Char('\n') && text[i] != QLatin1Char('\r'))
            continue;
        const QStringView line = text.mid(start, i - start).trimmed();
        start = i + 1;
        if (line.startsWith(QLatin1String("#EXTINF"), Qt::CaseInsensitive) ||
            startsWithStreamScheme(line.left(8).toString().toLower()))
            return true;
    }
    return false;
}

// The outer switch picks what the user tried to add, the inner one what was found. An added kind
// without a case of its own gets the general text of its expectation.
QString mismatchMessageFor(SourceContentKind kind, SourceContentExpectation expectation) {
    using K = SourceContentKind;
    switch (expectation) {
    case SourceContentExpectation::m3uPlaylist:
        switch (kind) {
        case K::jsonCatalog:
            return QStringLiteral("This URL looks like a JSON catalog, not an M3U playlist.");
        case K::hlsPlaylist:
            return QStringLiteral(
                "This looks like a single HLS stream. Use Add URL instead of an M3U source.");
        case K::xmlEpg:
            return QStringLiteral("This URL looks like an EPG (XMLTV), not an M3U playlist.");
        case K::html:
            return QStringLiteral("This URL returned a web page, not an M3U playlist.");
        case K::xtreamCodes:
            return QStringLiteral(
                "This looks like an Xtream Codes URL. Add it as Xtream for categories, VOD, and EPG.");
        // Also taken when the kind found is unknown or is the expected one, since neither has a
        // more precise text.
        default:
            return QStringLiteral("This URL does not look like an M3U playlist.");
        }
    case SourceContentExpectation::jsonCatalog:
        switch (kind) {
        case K::iptvM3u:
            return QStringLiteral("This URL looks like an M3U playlist, not a JSON catalog.");
        case K::hlsPlaylist:
            return QStringLiteral("This looks like a single HLS stream, not a JSON catalog.");
        case K::xmlEpg:
            return QStringLiteral("This URL looks like an EPG (XMLTV), not a JSON catalog.");
        case K::html:
            return QStringLiteral("This URL returned a web page, not a JSON catalog.");
        case K::xtreamCodes:
            return QStringLiteral("This looks like an Xtream Codes URL, not a JSON catalog.");
        default:
            return QStringLiteral("This URL does not look like a JSON catalog.");
        }
    case SourceContentExpectation::xmltvEpg:
        switch (kind) {
        case K::iptvM3u:
            return QStringLiteral("This URL looks like an M3U playlist, not an EPG / XMLTV guide.");
        case K::jsonCatalog:
            return QStringLiteral("This URL looks like a JSON catalog, not an EPG / XMLTV guide.");
        case K::hlsPlaylist:
            return QStringLiteral("This looks like a single HLS stream, not an EPG / XMLTV guide.");
        case K::html:
            return QStringLiteral("This URL returned a web page, not an EPG / XMLTV guide.");
        case K::xtreamCodes:
            return QStringLiteral("This looks like an Xtream Codes URL, not an EPG / XMLTV guide.");
        default:
            return QStringLiteral("This URL does not look like an EPG / XMLTV guide.");
        }
    }
    // Reached only when the expectation matches none of the cases above.
    return QStringLiteral("This URL does not look like an M3U playlist.");
}

// Fills in the standard message. Mind the order: mismatchMessageFor takes the detected kind first,
// the constructors take the expected one first.
SourceKindMismatchException::SourceKindMismatchException(SourceContentExpectation expected,
                                                         SourceContentKind detected, bool softSuggest)
    : SourceKindMismatchException(expected, detected, mismatchMessageFor(detected, expected), softSuggest) {}

// The text is kept twice: as UTF-8 in the base class for what(), and as given in m_message, so
// that showing it needs no conversion back.
SourceKindMismatchException::SourceKindMismatchException(SourceContentExpectation expected,
                                                         SourceContentKind detected, const QString &message,
                                                         bool softSuggest)
    : std::runtime_error(message.toStdString()), m_expected(expected), m_detected(detected),
      m_message(message), m_softSuggest(softSuggest) {}

} // namespace kivo

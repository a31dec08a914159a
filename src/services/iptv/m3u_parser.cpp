#include "services/iptv/m3u_parser.h"

#include "core/ascii_text.h"
#include "core/stable_hash.h"
#include "core/uri.h"
#include "models/media_hints.h"
#include "services/iptv/local_source_path.h"
#include "services/metadata/external_ids.h"
#include "services/parental/adult_flag.h"
#include "services/playback/audio_only_hints.h"
#include "services/playback/drm_kind.h"

#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace kivo {
namespace {

// A view of UTF-8 bytes.
struct Bytes {
    const char *p = nullptr;
    qsizetype n = 0;

    bool empty() const { return n == 0; }
    unsigned char at(qsizetype i) const { return static_cast<unsigned char>(p[i]); }
    Bytes mid(qsizetype from) const { return {p + from, n - from}; }
    Bytes mid(qsizetype from, qsizetype len) const { return {p + from, len}; }
    bool startsWith(const char *lit) const {
        const auto len = qsizetype(std::strlen(lit));
        return n >= len && std::memcmp(p, lit, size_t(len)) == 0;
    }
    QString str() const { return QString::fromUtf8(p, n); }
};

bool isAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0d);
}

// Length of a multi-byte UTF-8 white space (or U+FEFF) starting at b[i], else 0.
qsizetype unicodeSpaceAt(Bytes b, qsizetype i) {
    const qsizetype left = b.n - i;
    if (left >= 2 && b.at(i) == 0xc2 && (b.at(i + 1) == 0x85 || b.at(i + 1) == 0xa0))
        return 2;
    if (left < 3)
        return 0;
    const unsigned char c0 = b.at(i), c1 = b.at(i + 1), c2 = b.at(i + 2);
    if (c0 == 0xe1 && c1 == 0x9a && c2 == 0x80)
        return 3;
    if (c0 == 0xe2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf))
        return 3;
    if (c0 == 0xe2 && c1 == 0x81 && c2 == 0x9f)
        return 3;
    if (c0 == 0xe3 && c1 == 0x80 && c2 == 0x80)
        return 3;
    if (c0 == 0xef && c1 == 0xbb && c2 == 0xbf)
        return 3;
    return 0;
}

Bytes trimmed(Bytes b) {
    qsizetype s = 0;
    while (s < b.n) {
        if (isAsciiSpace(b.at(s))) {
            ++s;
            continue;
        }
        if (b.at(s) < 0x80)
            break;
        const qsizetype w = unicodeSpaceAt(b, s);
        if (w == 0)
            break;
        s += w;
    }
    qsizetype e = b.n;
    while (e > s) {
        if (isAsciiSpace(b.at(e - 1))) {
            --e;
            continue;
        }
        if (b.at(e - 1) < 0x80)
            break;
        if (e - s >= 2 && unicodeSpaceAt(b, e - 2) == 2) {
            e -= 2;
            continue;
        }
        if (e - s >= 3 && unicodeSpaceAt(b, e - 3) == 3) {
            e -= 3;
            continue;
        }
        break;
    }
    return b.mid(s, e - s);
}

// Bytes of the UTF-8 sequence at b[i]: its length when whole, else 1 (read as U+FFFD).
qsizetype sequenceAt(Bytes b, qsizetype i) {
    const unsigned char c = b.at(i);
    const qsizetype need = c < 0x80             ? 1
                           : (c & 0xe0) == 0xc0 ? 2
                           : (c & 0xf0) == 0xe0 ? 3
                           : (c & 0xf8) == 0xf0 ? 4
                                                : 1;
    if (i + need > b.n)
        return 1;
    for (qsizetype k = 1; k < need; ++k)
        if ((b.at(i + k) & 0xc0) != 0x80)
            return 1;
    return need;
}

// Case-insensitive prefix test as the upper-cased line would pass it. ASCII lines are compared
// byte by byte; others character by character through the full Unicode upper-casing, only as far
// as the prefix reaches. Gives the byte offset of the rest of the line, or -1.
qsizetype upperPrefix(Bytes line, const char *prefix) {
    const auto len = qsizetype(std::strlen(prefix));
    for (qsizetype i = 0; i < len; ++i) {
        if (i == line.n)
            return -1;
        unsigned char c = line.at(i);
        if (c >= 0x80) {
            // A non-ASCII character inside the prefix: upper-case from here on, one
            // character at a time, until the upper-cased text covers the prefix.
            QString upper = QString::fromLatin1(prefix, i);
            qsizetype at = i;
            while (upper.size() < len && at < line.n) {
                const qsizetype w = sequenceAt(line, at);
                upper += line.mid(at, w).str().toUpper();
                at += w;
            }
            return upper.startsWith(QLatin1String(prefix, len)) ? at : -1;
        }
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 32);
        if (c != static_cast<unsigned char>(prefix[i]))
            return -1;
    }
    return len;
}

bool isAttrNameChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

struct Attr {
    Bytes key;
    Bytes value;
};

// Attributes of an #EXTINF line: key="value" pairs before the title comma, plus "name" for the
// text after it. A later attribute replaces an earlier one of the same name.
class ExtInf {
public:
    void parse(Bytes line) {
        m_attrs.clear();
        const qsizetype comma = titleComma(line);
        if (comma >= 0 && comma + 1 < line.n)
            m_attrs.push_back({Bytes{"name", 4}, line.mid(comma + 1)});
        const Bytes region = comma >= 0 ? line.mid(0, comma) : line;
        qsizetype pos = 0;
        while (pos < region.n) {
            const char *eq =
                static_cast<const char *>(std::memchr(region.p + pos, '=', size_t(region.n - pos)));
            if (!eq)
                break;
            const qsizetype e = eq - region.p;
            if (e + 1 >= region.n || region.at(e + 1) != '"' || e == pos ||
                !isAttrNameChar(region.at(e - 1))) {
                pos = e + 1;
                continue;
            }
            qsizetype k = e;
            while (k > pos && isAttrNameChar(region.at(k - 1)))
                --k;
            const char *close =
                static_cast<const char *>(std::memchr(region.p + e + 2, '"', size_t(region.n - e - 2)));
            if (!close)
                break;
            const qsizetype q = close - region.p;
            m_attrs.push_back({region.mid(k, e - k), region.mid(e + 2, q - e - 2)});
            pos = q + 1;
        }
    }

    const Bytes *get(const char *key) const {
        const auto len = qsizetype(std::strlen(key));
        for (auto it = m_attrs.rbegin(); it != m_attrs.rend(); ++it)
            if (it->key.n == len && std::memcmp(it->key.p, key, size_t(len)) == 0)
                return &it->value;
        return nullptr;
    }
    const Bytes *first(std::initializer_list<const char *> keys) const {
        for (const char *k : keys)
            if (const Bytes *v = get(k))
                return v;
        return nullptr;
    }

private:
    // The first comma outside a quoted attribute value, so a title may hold commas;
    // with unbalanced quotes, the last comma of the line.
    static qsizetype titleComma(Bytes line) {
        bool quoted = false;
        qsizetype firstOutside = -1;
        qsizetype pos = 0;
        while (pos < line.n) {
            const void *hit = std::memchr(line.p + pos, '"', size_t(line.n - pos));
            const qsizetype quote = hit ? static_cast<const char *>(hit) - line.p : line.n;
            if (!quoted && firstOutside < 0)
                if (const void *comma = std::memchr(line.p + pos, ',', size_t(quote - pos)))
                    firstOutside = static_cast<const char *>(comma) - line.p;
            if (quote == line.n)
                break;
            quoted = !quoted;
            pos = quote + 1;
        }
        if (!quoted)
            return firstOutside;
        for (qsizetype i = line.n - 1; i >= 0; --i)
            if (line.at(i) == ',')
                return i;
        return -1;
    }

    std::vector<Attr> m_attrs;
};

// "^\s*(-?\d+(?:\.\d+)?)" on the text after the first colon.
std::optional<double> durationOf(Bytes line) {
    const char *colon = static_cast<const char *>(std::memchr(line.p, ':', size_t(line.n)));
    if (!colon)
        return std::nullopt;
    Bytes rest = line.mid(colon - line.p + 1);
    qsizetype i = 0;
    while (i < rest.n) {
        if (isAsciiSpace(rest.at(i))) {
            ++i;
            continue;
        }
        const qsizetype w = rest.at(i) >= 0x80 ? unicodeSpaceAt(rest, i) : 0;
        if (w == 0)
            break;
        i += w;
    }
    const qsizetype start = i;
    if (i < rest.n && rest.at(i) == '-')
        ++i;
    const qsizetype digits = i;
    while (i < rest.n && rest.at(i) >= '0' && rest.at(i) <= '9')
        ++i;
    if (i == digits)
        return std::nullopt;
    if (i + 1 < rest.n && rest.at(i) == '.' && rest.at(i + 1) >= '0' && rest.at(i + 1) <= '9') {
        ++i;
        while (i < rest.n && rest.at(i) >= '0' && rest.at(i) <= '9')
            ++i;
    }
    const std::string number(rest.p + start, size_t(i - start));
    return std::strtod(number.c_str(), nullptr);
}

// The value of `name="..."` in a header line, or none.
std::optional<QString> headerAttr(Bytes line, const char *name) {
    const std::string needle = std::string(name) + "=\"";
    const QByteArrayView hay(line.p, line.n);
    const qsizetype at = hay.indexOf(QByteArrayView(needle.data(), qsizetype(needle.size())));
    if (at < 0)
        return std::nullopt;
    const qsizetype from = at + qsizetype(needle.size());
    const qsizetype close = hay.indexOf('"', from);
    if (close < 0)
        return std::nullopt;
    return line.mid(from, close - from).str();
}

// An address line that holds control characters is no address (binary garbage).
bool usableAddress(Bytes b) {
    for (qsizetype i = 0; i < b.n; ++i) {
        const unsigned char c = b.at(i);
        if ((c < 0x20 && c != '\t') || c == 0x7f)
            return false;
    }
    return true;
}

bool hasStandaloneWord(QStringView text, QLatin1String word, bool optionalS) {
    const auto alnum = [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
    };
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(word, from);
        if (at < 0)
            return false;
        qsizetype end = at + word.size();
        const bool before = at == 0 || !alnum(text[at - 1]);
        if (before) {
            if (end == text.size() || !alnum(text[end]))
                return true;
            if (optionalS && text[end] == QLatin1Char('s') &&
                (end + 1 == text.size() || !alnum(text[end + 1])))
                return true;
        }
        from = at + 1;
    }
}

// Byte helpers of the entry road: ASCII texts are read as they are, others
// through their UTF-16 form, so that both give what the text form gives.
bool bytesAreAscii(Bytes b) {
    for (qsizetype i = 0; i < b.n; ++i)
        if (b.at(i) >= 0x80)
            return false;
    return true;
}

unsigned char lowerAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// One of the lower-case ASCII needles, ASCII letters in either case.
bool bytesContainCaseless(Bytes b, std::initializer_list<const char *> needles) {
    // Most bytes start no needle: one table look-up each.
    bool starts[256] = {};
    for (const char *needle : needles) {
        const auto c = static_cast<unsigned char>(needle[0]);
        starts[c] = true;
        if (c >= 'a' && c <= 'z')
            starts[c - 32] = true;
    }
    for (qsizetype i = 0; i < b.n; ++i) {
        if (!starts[b.at(i)])
            continue;
        const unsigned char c = lowerAscii(b.at(i));
        for (const char *needle : needles) {
            if (c != static_cast<unsigned char>(needle[0]))
                continue;
            qsizetype k = 1;
            while (needle[k] && i + k < b.n &&
                   lowerAscii(b.at(i + k)) == static_cast<unsigned char>(needle[k]))
                ++k;
            if (!needle[k])
                return true;
        }
    }
    return false;
}

// Adds the text as Fnv1a64::add(QStringView) adds its UTF-16 form.
void hashText(Fnv1a64 &h, Bytes b) {
    if (bytesAreAscii(b)) {
        for (qsizetype i = 0; i < b.n; ++i) {
            h.addByte(b.at(i));
            h.addByte(0);
        }
        return;
    }
    h.add(QStringView(b.str()));
}

// LocalSourcePath::isNetworkPlayUrl on the bytes of a trimmed address.
bool isNetworkAddress(Bytes b) {
    const void *hit = std::memchr(b.p, ':', size_t(std::min<qsizetype>(b.n, 8)));
    if (!hit)
        return false;
    const qsizetype colon = static_cast<const char *>(hit) - b.p;
    if (colon < 2 || colon > 6 || !bytesAreAscii(b.mid(0, colon)))
        return false;
    char16_t scheme[8];
    for (qsizetype i = 0; i <= colon; ++i)
        scheme[i] = char16_t(b.at(i));
    return LocalSourcePath::isNetworkPlayUrl(QStringView(scheme, colon + 1));
}

// The address holds an on-demand path ("/movie/" and the like, in any letter case).
bool urlNamesOnDemand(QStringView url) {
    // On ASCII text a caseless search is the same as searching the lower-cased copy.
    if (isAscii(url))
        return containsAsciiCaseless(url, {"/movie/", "/series/", "/vod/", "/movies/"});
    const QString lower = url.toString().toLower();
    for (const char *marker : {"/movie/", "/series/", "/vod/", "/movies/"})
        if (lower.contains(QLatin1String(marker)))
            return true;
    return false;
}

bool addressNamesOnDemand(Bytes b) {
    if (bytesAreAscii(b))
        return bytesContainCaseless(b, {"/movie/", "/series/", "/vod/", "/movies/"});
    return urlNamesOnDemand(b.str());
}

bool addressLooksAudioOnly(Bytes b) {
    // Every audio-only address holds one of these words.
    if (bytesAreAscii(b) &&
        !bytesContainCaseless(b, {"radio", ".mp3", ".aac", ".m4a", ".ogg", ".oga", ".opus", ".flac", ".wav"}))
        return false;
    return looksLikeAudioOnlyUrl(b.str());
}

// Digests to counts, open addressing: the id bookkeeping of a large playlist
// without a node per entry. Slot key 0 is empty; the digest 0 counts apart.
class DigestTable {
public:
    explicit DigestTable(bool counts) : m_counts(counts) {}

    void reserve(qsizetype entries) { grow(size_t(entries) * 4 / 3 + 1); }

    // The count of the digest, added as 0 when missing.
    std::uint64_t &operator[](std::uint64_t key) {
        if (key == 0) {
            m_hasZero = true;
            return m_zeroCount;
        }
        if ((m_size + 1) * 4 > m_keys.size() * 3)
            grow(std::max<size_t>(64, m_keys.size() * 2));
        const size_t i = find(key);
        if (m_keys[i] == 0) {
            m_keys[i] = key;
            ++m_size;
        }
        return m_counts ? m_countOf[i] : m_scratch;
    }
    bool contains(std::uint64_t key) const {
        if (key == 0)
            return m_hasZero;
        return !m_keys.empty() && m_keys[find(key)] == key;
    }

private:
    static size_t mix(std::uint64_t key) { return size_t((key ^ (key >> 29)) * 0xbf58476d1ce4e5b9ull); }
    size_t find(std::uint64_t key) const {
        const size_t mask = m_keys.size() - 1;
        size_t i = mix(key) & mask;
        while (m_keys[i] != 0 && m_keys[i] != key)
            i = (i + 1) & mask;
        return i;
    }
    void grow(size_t wanted) {
        size_t capacity = 64;
        while (capacity < wanted)
            capacity *= 2;
        if (capacity <= m_keys.size())
            return;
        std::vector<std::uint64_t> keys = std::exchange(m_keys, std::vector<std::uint64_t>(capacity));
        std::vector<std::uint64_t> counts =
            std::exchange(m_countOf, std::vector<std::uint64_t>(m_counts ? capacity : 0));
        for (size_t k = 0; k < keys.size(); ++k) {
            if (keys[k] == 0)
                continue;
            const size_t i = find(keys[k]);
            m_keys[i] = keys[k];
            if (m_counts)
                m_countOf[i] = counts[k];
        }
    }

    bool m_counts;
    std::vector<std::uint64_t> m_keys;
    std::vector<std::uint64_t> m_countOf;
    size_t m_size = 0;
    bool m_hasZero = false;
    std::uint64_t m_zeroCount = 0;
    std::uint64_t m_scratch = 0;
};

class ItemIds {
public:
    explicit ItemIds(const QString &sourceId) {
        m_sourceHash.add(sourceId);
        m_sourceHash.addSeparator();
    }

    void reserve(qsizetype entries) {
        m_occurrences.reserve(entries);
        m_used.reserve(entries);
    }

    // A digest to start an entry's key from.
    const Fnv1a64 &base() const { return m_sourceHash; }

    // Forgets every id given; the next ones start afresh.
    void dropTables() {
        m_occurrences = DigestTable(true);
        m_used = DigestTable(false);
    }

    // The id digest of an entry whose key (source, tvg-id or address, title) is hashed in `h`.
    std::uint64_t next(const Fnv1a64 &h) {
        std::uint64_t occurrence = m_occurrences[h.value]++;
        while (true) {
            Fnv1a64 id = h;
            id.addSeparator();
            id.addUInt64(occurrence);
            if (!m_used.contains(id.value)) {
                m_used[id.value] = 1;
                return id.value;
            }
            occurrence = m_occurrences[h.value]++;
        }
    }

private:
    Fnv1a64 m_sourceHash;
    DigestTable m_occurrences{true};
    DigestTable m_used{false};
};

// "m3u-" and the digest as sixteen lower-case hex digits, built in one allocation.
QString idText(std::uint64_t v) {
    static constexpr char kHex[] = "0123456789abcdef";
    QString out(20, Qt::Uninitialized);
    QChar *d = out.data();
    d[0] = u'm';
    d[1] = u'3';
    d[2] = u'u';
    d[3] = u'-';
    for (int i = 0; i < 16; ++i)
        d[4 + i] = QLatin1Char(kHex[(v >> (60 - 4 * i)) & 0xf]);
    return out;
}

bool groupNamesOnDemand(const std::optional<QString> &group) {
    const QString g = group.value_or(QString()).toLower();
    return hasStandaloneWord(g, QLatin1String("vod"), true) || g.contains(QLatin1String("on demand")) ||
           g.contains(QLatin1String("on-demand")) || g.contains(QLatin1String("catch up vod")) ||
           hasStandaloneWord(g, QLatin1String("series"), false);
}

// One group name as the items hold it: a single text shared by every item of the group,
// and what the name says about them, worked out once.
struct GroupInfo {
    std::optional<QString> text;
    qint32 index = -1;
    bool onDemand = false;
    bool radio = false;
};

struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct PendingEntry {
    Bytes extinf;
    Bytes group; // empty: none
    std::optional<DrmKind> drm;
};

Bytes withoutBom(const QByteArray &bytes) {
    Bytes b{bytes.constData(), bytes.size()};
    if (b.n >= 3 && b.at(0) == 0xef && b.at(1) == 0xbb && b.at(2) == 0xbf)
        return b.mid(3);
    return b;
}

} // namespace

// One parse: builds the entries' rows and keeps them, or turns each into its
// item at once (kept in a list, or handed on).
class M3uEntriesBuilder {
public:
    using Row = M3uEntries::Row;
    using Span = M3uEntries::Span;
    using SpanIndex = M3uEntries::SpanIndex;
    enum class Mode { entries, items, each };

    M3uEntriesBuilder(const QByteArray &bytes, const QString &sourceId, PlaylistLocation location, Mode mode)
        : m_sourceId(sourceId), m_location(location), m_mode(mode), m_ids(sourceId) {
        m_out.m_source = bytes;
        m_out.m_sourceId = sourceId;
        m_out.m_audioOnlyTags = QStringList{QString(kAudioOnlyTag)};
    }

    void streamTo(std::function<void(MediaItem &&)> each) { m_each = std::move(each); }

    void run() {
        const Bytes text = withoutBom(m_out.m_source);
        if (m_mode != Mode::each)
            reserveFor(text);
        runRange(text);
        finishRows();
    }

    // The entries road, the text cut into up to `parts` pieces read at once
    // (0: by size) and joined in order; the same entries as run().
    void runInParts(int parts) {
        const Bytes text = withoutBom(m_out.m_source);
        if (parts <= 0)
            parts = int(std::min<qsizetype>(kMaxParts, text.n / kMinPartBytes));
        std::vector<qsizetype> cuts{0};
        for (int k = 1; k < parts; ++k) {
            const qsizetype cut = cutAfter(text, std::max(cuts.back() + 1, text.n / parts * k));
            if (cut < 0)
                break;
            cuts.push_back(cut);
        }
        cuts.push_back(text.n);
        reserveFor(text.mid(0, cuts[1]));
        std::vector<std::unique_ptr<M3uEntriesBuilder>> rest;
        std::vector<std::future<void>> reading;
        for (size_t k = 1; k + 1 < cuts.size(); ++k) {
            rest.push_back(
                std::make_unique<M3uEntriesBuilder>(m_out.m_source, m_sourceId, m_location, m_mode));
            M3uEntriesBuilder *part = rest.back().get();
            const Bytes piece = text.mid(cuts[k], cuts[k + 1] - cuts[k]);
            reading.push_back(std::async(std::launch::async, [part, piece] {
                part->reserveFor(piece);
                part->runRange(piece);
            }));
        }
        runRange(text.mid(0, cuts[1]));
        for (std::future<void> &part : reading)
            part.get();
        size_t total = m_out.m_rows.size();
        for (const auto &part : rest)
            total += part->m_out.m_rows.size();
        m_out.m_rows.reserve(total);
        for (auto &part : rest) {
            // A piece after the end of the scan is not read.
            if (m_stopped)
                break;
            join(*part);
            part.reset();
        }
        finishRows();
    }

    // The streaming road: reads `piece` (whole lines, cut by cutAfter, the
    // first piece of the playlist when `first`) over bytes of its own, keeps
    // only the texts its entries use and appends them to these entries.
    void readPiece(const QByteArray &piece, bool first) {
        if (m_stopped)
            return;
        M3uEntriesBuilder part(piece, m_sourceId, m_location, m_mode);
        Bytes text{part.m_out.m_source.constData(), part.m_out.m_source.size()};
        if (first)
            text = withoutBom(part.m_out.m_source);
        part.reserveFor(text);
        part.runRange(text);
        part.m_out.keepTextsOf([](MediaKind) { return true; });
        const auto baseAt = quint64(m_out.m_source.size());
        m_out.m_source.append(part.m_out.m_source);
        // The rows grow by doubling: sized piece by piece they were copied whole for each.
        const size_t from = m_out.m_rows.size();
        join(part);
        for (size_t i = from; i < m_out.m_rows.size(); ++i)
            m_out.m_rows[i].base += baseAt;
    }

    // Where a piece may start at or after `from`: an "#EXTINF" line after an
    // address line, so no entry or group line is pending there; -1 for none.
    static qsizetype cutAfter(Bytes text, qsizetype from) {
        qsizetype at = from;
        while (at < text.n) {
            const void *hit = std::memchr(text.p + at, '\n', size_t(text.n - at));
            if (!hit)
                return -1;
            const qsizetype lf = static_cast<const char *>(hit) - text.p;
            at = lf + 1;
            if (!text.mid(at).startsWith("#EXTINF"))
                continue;
            // The last non-blank line before it.
            qsizetype end = lf;
            Bytes before;
            while (end > 0 && before.empty()) {
                qsizetype start = end;
                while (start > 0 && text.at(start - 1) != '\n' && text.at(start - 1) != '\r')
                    --start;
                before = trimmed(text.mid(start, end - start));
                end = start - 1;
            }
            if (!before.empty() && before.at(0) != '#')
                return at;
        }
        return -1;
    }

    // Reads the lines of `text`, a whole number of them.
    void runRange(Bytes text) {
        // Lines end at LF, CR or both; the next LF is remembered so CR-only text stays linear.
        // The next CR likewise, so LF-only text is searched for CR once.
        qsizetype start = 0;
        qsizetype lf = -1;
        qsizetype cr = -1;
        while (start < text.n) {
            if (lf < start) {
                const void *hit = std::memchr(text.p + start, '\n', size_t(text.n - start));
                lf = hit ? static_cast<const char *>(hit) - text.p : text.n;
            }
            if (cr < start) {
                const void *hit = std::memchr(text.p + start, '\r', size_t(text.n - start));
                cr = hit ? static_cast<const char *>(hit) - text.p : text.n;
            }
            const qsizetype stop = std::min(cr, lf);
            const Bytes line = trimmed(text.mid(start, stop - start));
            start = stop + 1;
            if (line.empty())
                continue;
            if (!take(line)) {
                m_stopped = true;
                break;
            }
        }
    }

    // Entry rows keep their key digest until here: their ids count the
    // occurrences of each key in playlist order.
    void finishRows() {
        if (m_mode == Mode::entries) {
            try {
                m_ids.reserve(qsizetype(m_out.m_rows.size()));
            } catch (const std::bad_alloc &) {
                // The tables grow as they go.
            }
            for (Row &row : m_out.m_rows) {
                Fnv1a64 key;
                key.value = row.id;
                row.id = m_ids.next(key);
            }
            // Every id is given: the tables go now, not with the parser.
            m_ids.dropTables();
        }
        if (m_items.size() < m_items.capacity() / 2)
            m_items.shrink_to_fit();
        if (m_out.m_rows.size() < m_out.m_rows.capacity() / 2)
            m_out.m_rows.shrink_to_fit();
    }

    M3uEntries takeEntries() { return std::move(m_out); }

    // Pieces of at least this size, at most this many, read at once.
    static constexpr qsizetype kMinPartBytes = 8 << 20;
    static constexpr qsizetype kMaxParts = 4;
    M3uParseResult takeResult() {
        M3uParseResult result;
        result.items = std::move(m_items);
        result.epgUrl = std::move(m_out.epgUrl);
        return result;
    }

private:
    // Every entry starts with an "#EXTINF" line: their count sizes the lists, so the
    // entries are built in place once instead of being moved on every growth.
    void reserveFor(Bytes text) {
        qsizetype count = 0;
        const char *p = text.p;
        const char *const end = text.p + text.n;
        while (const void *hit = std::memchr(p, '#', size_t(end - p))) {
            p = static_cast<const char *>(hit);
            if (end - p >= 7 && std::memcmp(p, "#EXTINF", 7) == 0) {
                ++count;
                p += 7;
            } else {
                ++p;
            }
        }
        try {
            if (m_mode == Mode::entries) {
                m_out.m_rows.reserve(size_t(count));
            } else {
                m_items.reserve(size_t(count));
                m_ids.reserve(count);
            }
        } catch (const std::bad_alloc &) {
            // Too many to set aside at once: the lists grow as they go.
        }
    }

    // One trimmed, non-empty line; false ends the parse.
    bool take(Bytes line) {
        if (m_entry)
            return takeInEntry(line);
        if (line.at(0) != '#') {
            addBare(line);
            return true;
        }
        if (line.startsWith("#EXTM3U")) {
            if (!m_out.epgUrl) {
                m_out.epgUrl = headerAttr(line, "url-tvg");
                if (!m_out.epgUrl)
                    m_out.epgUrl = headerAttr(line, "x-tvg-url");
            }
            return true;
        }
        if (const Bytes group = groupLine(line); !group.empty()) {
            m_pendingGroup = group;
            return true;
        }
        if (line.startsWith("#EXTINF"))
            m_entry = PendingEntry{line, Bytes{}, std::nullopt};
        return true;
    }

    bool takeInEntry(Bytes line) {
        if (const Bytes group = groupLine(line); !group.empty()) {
            m_entry->group = group;
            return true;
        }
        if (line.at(0) != '#') {
            addEntry(*m_entry, line);
            m_entry.reset();
            return true;
        }
        if (upperPrefix(line, "#EXTINF") >= 0 || upperPrefix(line, "#EXTM3U") >= 0)
            return false;
        if (!m_entry->drm && upperPrefix(line, "#KODIPROP:") >= 0)
            m_entry->drm = drmKindFromKodiprop(line.str());
        return true;
    }

    // The group of an "#EXTGRP:" line with a non-blank value, else nothing.
    static Bytes groupLine(Bytes line) {
        const qsizetype rest = upperPrefix(line, "#EXTGRP:");
        if (rest < 0)
            return {};
        return trimmed(line.mid(rest));
    }

    const GroupInfo &groupInfo(Bytes name) {
        if (name.empty())
            return m_noGroup;
        const std::string_view key(name.p, size_t(name.n));
        auto it = m_groups.find(key);
        if (it == m_groups.end()) {
            GroupInfo info;
            info.text = name.str();
            info.index = qint32(m_out.m_groups.size());
            info.onDemand = groupNamesOnDemand(info.text);
            info.radio = looksLikeRadioGroup(info.text);
            m_out.m_groups.push_back(info.text);
            m_groupKeys.emplace_back(key);
            it = m_groups.emplace(std::string(key), std::move(info)).first;
        }
        return it->second;
    }

    static MediaKind kindOf(Bytes url, const GroupInfo &group, bool hasTvgId,
                            std::optional<double> duration) {
        if (addressNamesOnDemand(url) || (duration && *duration > 0))
            return MediaKind::vod;
        if (hasTvgId)
            return MediaKind::live;
        return group.onDemand ? MediaKind::vod : MediaKind::live;
    }

    bool acceptAddress(Bytes address) const {
        if (!usableAddress(address))
            return false;
        return m_location == PlaylistLocation::local || isNetworkAddress(address);
    }

    // The row's texts start at `entryStart`; later spans are offsets from it.
    void startRow(Row &row, Bytes entryStart) const {
        row.base = quint64(entryStart.p - m_out.m_source.constData());
    }
    void setSpan(Row &row, SpanIndex index, Bytes b) const {
        const qint64 at = qint64(b.p - m_out.m_source.constData()) - qint64(row.base);
        // Offsets and lengths past these bounds cannot come from one entry of a real playlist.
        row.spans[index] =
            Span{quint32(std::clamp<qint64>(at, 0, UINT32_MAX)), qint32(std::min<qsizetype>(b.n, INT32_MAX))};
    }
    void setExtra(Row &row, SpanIndex index, const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        row.spans[index] = Span{quint32(m_out.m_extra.size()), qint32(utf8.size())};
        row.extra |= quint8(1u << index);
        m_out.m_extra.append(utf8);
    }

    void addBare(Bytes line) {
        const Bytes pending = std::exchange(m_pendingGroup, Bytes{});
        if (!acceptAddress(line))
            return;
        const GroupInfo &group = groupInfo(pending);
        Row row;
        startRow(row, line);
        setSpan(row, M3uEntries::urlSpan, line);
        row.kind = kindOf(line, group, false, std::nullopt);
        const QString title = M3uParser::titleFromUrl(line.str());
        setExtra(row, M3uEntries::titleSpan, title);
        Fnv1a64 h = m_ids.base();
        h.addByte('u');
        hashText(h, line);
        h.addSeparator();
        h.add(QStringView(title));
        row.id = idOf(h);
        row.group = group.index;
        finish(row, group, line);
    }

    void addEntry(const PendingEntry &entry, Bytes address) {
        const Bytes pending = std::exchange(m_pendingGroup, Bytes{});
        if (!acceptAddress(address))
            return;
        m_attrs.parse(entry.extinf);
        Row row;
        startRow(row, entry.extinf);
        setSpan(row, M3uEntries::urlSpan, address);

        // The title as bytes of the playlist, or made from the address.
        Bytes titleBytes;
        QString madeTitle;
        if (const Bytes *name = m_attrs.get("name"))
            titleBytes = trimmed(*name);
        if (!titleBytes.empty()) {
            setSpan(row, M3uEntries::titleSpan, titleBytes);
        } else {
            madeTitle = M3uParser::titleFromUrl(address.str());
            setExtra(row, M3uEntries::titleSpan, madeTitle);
        }
        const auto titleText = [&] { return titleBytes.empty() ? madeTitle : titleBytes.str(); };
        const auto titleMayHold = [&](std::initializer_list<const char *> words) {
            if (titleBytes.empty())
                return containsAsciiCaseless(madeTitle, words);
            return bytesContainCaseless(titleBytes, words);
        };

        Bytes groupName;
        if (const Bytes *g = m_attrs.get("group-title"))
            groupName = trimmed(*g);
        if (groupName.empty())
            groupName = entry.group.empty() ? pending : entry.group;
        const GroupInfo &group = groupInfo(groupName);
        row.group = group.index;

        if (const Bytes *logo = m_attrs.get("tvg-logo"))
            setSpan(row, M3uEntries::logoSpan, *logo);
        const Bytes *tvgId = m_attrs.get("tvg-id");
        if (tvgId)
            setSpan(row, M3uEntries::tvgIdSpan, *tvgId);
        if (const Bytes *name = m_attrs.get("tvg-name"); name && !trimmed(*name).empty())
            setSpan(row, M3uEntries::tvgNameSpan, trimmed(*name));
        if (const Bytes *days = m_attrs.get("catchup-days")) {
            bool ok = false;
            const int value = QByteArrayView(days->p, days->n).trimmed().toInt(&ok);
            row.catchupDays = ok ? value : 0;
        }

        row.kind = kindOf(address, group, tvgId && !tvgId->empty(), durationOf(entry.extinf));
        if (row.kind == MediaKind::vod) {
            std::optional<qint64> tmdb;
            if (const Bytes *attr = m_attrs.first({"tmdb-id", "tmdb_id", "tmdb"}))
                tmdb = ExternalIds::parsePositiveInt(attr->str());
            // Both need one of these words in the title.
            if (!tmdb && titleMayHold({"tmdb", "themoviedb"}))
                tmdb = ExternalIds::tmdbFromText(titleText());
            row.hasTmdb = tmdb.has_value();
            row.tmdb = tmdb.value_or(0);
            std::optional<QString> imdb;
            if (const Bytes *attr = m_attrs.first({"imdb", "imdb-id", "imdb_id", "tvg-id"});
                attr && bytesContainCaseless(*attr, {"tt"}))
                imdb = ExternalIds::parseImdb(attr->str());
            if (!imdb && titleMayHold({"tt"}))
                imdb = imdbInTitle(titleText());
            if (imdb)
                setExtra(row, M3uEntries::imdbSpan, *imdb);
        }
        if (const Bytes *adult = m_attrs.first({"tvg-adult", "adult", "is_adult", "is-adult"}))
            row.adult = truthyAdultFlag(adult->str());
        row.drm = entry.drm ? qint8(*entry.drm) : qint8(-1);

        Fnv1a64 h = m_ids.base();
        if (tvgId && !tvgId->empty()) {
            h.addByte('t');
            hashText(h, *tvgId);
        } else {
            h.addByte('u');
            hashText(h, address);
        }
        h.addSeparator();
        if (titleBytes.empty())
            h.add(QStringView(madeTitle));
        else
            hashText(h, titleBytes);
        row.id = idOf(h);
        finish(row, group, address);
    }

    // The id digest, or in the entries road the key digest (finishRows).
    std::uint64_t idOf(const Fnv1a64 &h) { return m_mode == Mode::entries ? h.value : m_ids.next(h); }

    // Appends the rows of the piece read after this one's, its groups and texts.
    void join(M3uEntriesBuilder &part) {
        std::vector<qint32> groups(part.m_groupKeys.size());
        for (size_t g = 0; g < part.m_groupKeys.size(); ++g) {
            const std::string &key = part.m_groupKeys[g];
            auto it = m_groups.find(std::string_view(key));
            if (it == m_groups.end()) {
                GroupInfo info = part.m_groups.find(std::string_view(key))->second;
                info.index = qint32(m_out.m_groups.size());
                m_out.m_groups.push_back(info.text);
                m_groupKeys.push_back(key);
                it = m_groups.emplace(key, std::move(info)).first;
            }
            groups[g] = it->second.index;
        }
        const auto extraAt = quint32(m_out.m_extra.size());
        m_out.m_extra.append(part.m_out.m_extra);
        for (Row row : part.m_out.m_rows) {
            if (row.group >= 0)
                row.group = groups[size_t(row.group)];
            for (int k = 0; k < M3uEntries::spanCount; ++k)
                if (row.extra & (1u << k))
                    row.spans[k].at += extraAt;
            m_out.m_rows.push_back(row);
        }
        if (!m_out.epgUrl)
            m_out.epgUrl = std::move(part.m_out.epgUrl);
        m_stopped = part.m_stopped;
    }

    static std::optional<QString> imdbInTitle(const QString &title) {
        if (title.isEmpty() || !containsAsciiCaseless(title, "tt"))
            return std::nullopt;
        static const QRegularExpression re(QStringLiteral("(tt\\d{7,8})"),
                                           QRegularExpression::CaseInsensitiveOption);
        const auto m = re.match(title);
        if (!m.hasMatch())
            return std::nullopt;
        return m.captured(1).toLower();
    }

    void finish(Row &row, const GroupInfo &group, Bytes url) {
        if (row.kind == MediaKind::live && (group.radio || addressLooksAudioOnly(url)))
            row.audioOnly = true;
        switch (m_mode) {
        case Mode::entries:
            m_out.m_rows.push_back(row);
            return;
        case Mode::items:
            m_items.push_back(m_out.itemOf(row));
            break;
        case Mode::each:
            m_each(m_out.itemOf(row));
            break;
        }
        // The texts made for this entry are in its item now.
        m_out.m_extra.resize(0);
    }

    QString m_sourceId;
    PlaylistLocation m_location;
    Mode m_mode;
    bool m_stopped = false;
    ItemIds m_ids;
    ExtInf m_attrs;
    Bytes m_pendingGroup;
    std::optional<PendingEntry> m_entry;
    std::unordered_map<std::string, GroupInfo, ViewHash, std::equal_to<>> m_groups;
    // The keys of m_groups by group index.
    std::vector<std::string> m_groupKeys;
    const GroupInfo m_noGroup;
    M3uEntries m_out;
    std::vector<MediaItem> m_items;
    std::function<void(MediaItem &&)> m_each;
};

struct M3uStreamParser::State {
    State(const QString &sourceId, PlaylistLocation location, qsizetype pieceBytes)
        : pieceBytes(std::max<qsizetype>(pieceBytes, 1)),
          builder(QByteArray(), sourceId, location, M3uEntriesBuilder::Mode::entries) {}

    const qsizetype pieceBytes;
    // Caller's side: the bytes taken since the last batch went to the reader.
    // They are joined and cut on the reader's thread, so the caller never
    // copies, grows or frees a large buffer.
    std::vector<QByteArray> gathering;
    qsizetype gathered = 0;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::deque<std::vector<QByteArray>> batches;
    // Bytes of the batches not read yet, and of the uncut tail the reader holds.
    qint64 backlog = 0;
    qint64 carried = 0;
    bool ended = false;
    bool stopping = false;
    std::exception_ptr failure;

    // The reader's side: the bytes after the last cut, and the size at which
    // a cut is tried again after none was found.
    M3uEntriesBuilder builder;
    bool first = true;
    QByteArray carry;
    qsizetype nextTry = 0;
    std::thread reader;

    void readText(const QByteArray &piece) {
        try {
            if (!failure)
                builder.readPiece(piece, std::exchange(first, false));
        } catch (...) {
            failure = std::current_exception();
        }
    }

    // Joins `batch` to the tail and reads the whole entries it ends with.
    void take(std::vector<QByteArray> &batch) {
        qsizetype size = carry.size();
        for (const QByteArray &bytes : batch)
            size += bytes.size();
        // The tail grows in place, by doubling: a text that has no place to
        // cut for long is not copied again with every batch.
        QByteArray text = std::exchange(carry, QByteArray());
        if (text.capacity() < size)
            text.reserve(std::max(size, 2 * text.capacity()));
        for (QByteArray &bytes : batch)
            text.append(std::exchange(bytes, QByteArray()));
        const qsizetype n = text.size();
        qsizetype cut = -1;
        if (n >= pieceBytes && n >= nextTry) {
            const Bytes view{text.constData(), n};
            // A cut near the end first: entries are far shorter than the tail.
            cut = M3uEntriesBuilder::cutAfter(view, std::max<qsizetype>(1, n - std::max<qsizetype>(pieceBytes / 16, 1)));
            if (cut < 0)
                cut = M3uEntriesBuilder::cutAfter(view, 1);
            // No place to cut yet (one long entry, or lines that end in CR alone).
            nextTry = cut < 0 ? n * 2 : 0;
        }
        if (cut < 0) {
            carry = std::move(text);
            return;
        }
        carry = text.mid(cut);
        text.truncate(cut);
        readText(text);
    }

    void read() {
        while (true) {
            std::vector<QByteArray> batch;
            qint64 size = 0;
            {
                std::unique_lock<std::mutex> held(lock);
                changed.wait(held, [this] { return stopping || ended || !batches.empty(); });
                if (stopping)
                    return;
                if (batches.empty())
                    break;
                batch = std::move(batches.front());
                batches.pop_front();
            }
            for (const QByteArray &bytes : batch)
                size += bytes.size();
            take(batch);
            batch = {};
            {
                const std::lock_guard<std::mutex> held(lock);
                backlog -= size;
                carried = carry.size();
            }
            changed.notify_all();
        }
        // The end: the tail holds the last entries.
        if (!carry.isEmpty())
            readText(std::exchange(carry, QByteArray()));
        {
            const std::lock_guard<std::mutex> held(lock);
            carried = 0;
        }
        changed.notify_all();
    }

    void queue() {
        if (gathering.empty())
            return;
        {
            const std::lock_guard<std::mutex> held(lock);
            backlog += gathered;
            batches.push_back(std::exchange(gathering, {}));
        }
        gathered = 0;
        changed.notify_all();
    }
};

M3uStreamParser::M3uStreamParser(const QString &sourceId, PlaylistLocation location, qsizetype pieceBytes)
    : m_state(std::make_unique<State>(sourceId, location, pieceBytes)) {
    m_state->reader = std::thread([state = m_state.get()] { state->read(); });
}

M3uStreamParser::~M3uStreamParser() {
    if (!m_state->reader.joinable())
        return;
    {
        const std::lock_guard<std::mutex> held(m_state->lock);
        m_state->stopping = true;
    }
    m_state->changed.notify_all();
    m_state->reader.join();
}

void M3uStreamParser::append(QByteArrayView bytes) {
    append(bytes.toByteArray());
}

void M3uStreamParser::append(QByteArray bytes) {
    State &s = *m_state;
    if (bytes.isEmpty())
        return;
    s.gathered += bytes.size();
    s.gathering.push_back(std::move(bytes));
    if (s.gathered >= s.pieceBytes)
        s.queue();
}

qint64 M3uStreamParser::backlog() const {
    const std::lock_guard<std::mutex> held(m_state->lock);
    return m_state->backlog + m_state->carried + m_state->gathered;
}

void M3uStreamParser::waitForBacklogAtMost(qint64 bytes) const {
    std::unique_lock<std::mutex> held(m_state->lock);
    m_state->changed.wait(held, [&] { return m_state->backlog <= bytes || m_state->stopping; });
}

M3uEntries M3uStreamParser::finish() {
    State &s = *m_state;
    s.queue();
    {
        const std::lock_guard<std::mutex> held(s.lock);
        s.ended = true;
    }
    s.changed.notify_all();
    if (s.reader.joinable())
        s.reader.join();
    if (s.failure)
        std::rethrow_exception(s.failure);
    s.builder.finishRows();
    return s.builder.takeEntries();
}

QString M3uEntries::text(const Row &row, SpanIndex index) const {
    const Span s = row.spans[index];
    if (s.len < 0)
        return QString();
    if (row.extra & (1u << index))
        return QString::fromUtf8(m_extra.constData() + s.at, s.len);
    return QString::fromUtf8(m_source.constData() + row.base + s.at, s.len);
}

QString M3uEntries::id(qsizetype i) const {
    return idText(m_rows[size_t(i)].id);
}

std::optional<QString> M3uEntries::group(qsizetype i) const {
    const qint32 g = m_rows[size_t(i)].group;
    return g < 0 ? std::nullopt : m_groups[size_t(g)];
}

MediaItem M3uEntries::item(qsizetype i) const {
    return itemOf(m_rows[size_t(i)]);
}

void M3uEntries::keepTextsOf(const std::function<bool(MediaKind)> &keep) {
    const auto own = [](const Row &row, int k) { return row.spans[k].present() && !(row.extra & (1u << k)); };
    qsizetype size = 0;
    for (const Row &row : m_rows) {
        if (!keep(row.kind))
            continue;
        for (int k = 0; k < spanCount; ++k)
            size += own(row, k) ? row.spans[k].len : 0;
    }
    // Texts are placed by 32-bit offsets.
    if (size > qsizetype(std::numeric_limits<quint32>::max()))
        return;
    QByteArray kept;
    kept.reserve(size);
    for (Row &row : m_rows) {
        if (!keep(row.kind)) {
            for (Span &span : row.spans)
                span = Span{};
            row.extra = 0;
            row.base = 0;
            continue;
        }
        // Each text on its own, so the bytes between them are left behind.
        for (int k = 0; k < spanCount; ++k) {
            if (!own(row, k))
                continue;
            Span &span = row.spans[k];
            const qsizetype at = kept.size();
            kept.append(m_source.constData() + row.base + span.at, span.len);
            span.at = quint32(at);
        }
        row.base = 0;
    }
    m_source = std::move(kept);
}

void M3uEntries::keepOnly(const std::function<bool(MediaKind)> &keep) {
    keepTextsOf(keep);
    std::erase_if(m_rows, [&keep](const Row &row) { return !keep(row.kind); });
    m_rows.shrink_to_fit();
}

MediaItem M3uEntries::itemOf(const Row &row) const {
    MediaItem item;
    item.id = idText(row.id);
    item.title = text(row, titleSpan);
    item.playUrl = text(row, urlSpan);
    item.kind = row.kind;
    item.origin = MediaOrigin::iptvM3u;
    item.sourceId = m_sourceId;
    if (row.group >= 0) {
        item.group = m_groups[size_t(row.group)];
        item.subtitle = item.group;
    }
    item.thumbnailUrl = optionalText(row, logoSpan);
    item.channelId = optionalText(row, tvgIdSpan);
    item.epgChannelId = item.channelId;
    item.channelName = optionalText(row, tvgNameSpan);
    item.catchupDays = row.catchupDays;
    if (row.hasTmdb)
        item.tmdbId = row.tmdb;
    item.imdbId = optionalText(row, imdbSpan);
    item.isAdult = row.adult;
    if (row.drm >= 0)
        item.httpHeaders.append({QString(kDrmPseudoHeader), drmKindName(DrmKind(row.drm))});
    if (row.audioOnly)
        item.tags = m_audioOnlyTags;
    return item;
}

M3uParseResult M3uParser::parse(QStringView text, const QString &sourceId, PlaylistLocation location) const {
    M3uEntriesBuilder parse(text.toUtf8(), sourceId, location, M3uEntriesBuilder::Mode::items);
    parse.run();
    return parse.takeResult();
}

M3uParseResult M3uParser::parseBytes(const QByteArray &bytes, const QString &sourceId,
                                     PlaylistLocation location) {
    M3uEntriesBuilder parse(bytes, sourceId, location, M3uEntriesBuilder::Mode::items);
    parse.run();
    return parse.takeResult();
}

std::optional<QString> M3uParser::parseBytesEach(const QByteArray &bytes, const QString &sourceId,
                                                 PlaylistLocation location,
                                                 std::function<void(MediaItem &&)> each) {
    M3uEntriesBuilder parse(bytes, sourceId, location, M3uEntriesBuilder::Mode::each);
    parse.streamTo(std::move(each));
    parse.run();
    return parse.takeResult().epgUrl;
}

M3uEntries M3uParser::parseEntries(const QByteArray &bytes, const QString &sourceId,
                                   PlaylistLocation location, int parts) {
    M3uEntriesBuilder parse(bytes, sourceId, location, M3uEntriesBuilder::Mode::entries);
    parse.runInParts(parts);
    return parse.takeEntries();
}

QString M3uParser::decodePlaylistBytes(const QByteArray &bytes) {
    const Bytes b = withoutBom(bytes);
    return QString::fromUtf8(b.p, b.n);
}

MediaKind M3uParser::inferKind(QStringView url, const std::optional<QString> &group, bool hasTvgId,
                               std::optional<double> duration) {
    if (urlNamesOnDemand(url) || (duration && *duration > 0))
        return MediaKind::vod;
    if (hasTvgId)
        return MediaKind::live;
    return groupNamesOnDemand(group) ? MediaKind::vod : MediaKind::live;
}

QString M3uParser::titleFromUrl(QStringView input) {
    const QStringView url = input.trimmed();
    if (url.isEmpty())
        return QStringLiteral("Untitled");
    // A backslash is no URI character: a Windows path ("C:\\Videos\\My Film.mkv") is
    // not read as a URI whose scheme is its drive letter.
    const bool windowsPath = url.contains(QLatin1Char('\\'));
    if (const auto uri = windowsPath ? std::nullopt : Uri::parse(url)) {
        const QStringList raw = uri->rawPathSegments();
        for (auto it = raw.crbegin(); it != raw.crend(); ++it)
            if (!it->isEmpty())
                return Uri::decode(*it);
        if (!uri->host().isEmpty())
            return uri->host();
    }
    QString path = url.toString();
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0 || slash == path.size() - 1)
        return url.toString();
    return path.mid(slash + 1);
}

} // namespace kivo

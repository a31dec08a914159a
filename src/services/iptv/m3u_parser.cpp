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

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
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

// Case-insensitive prefix test as the upper-cased line would pass it. ASCII lines are compared
// byte by byte; others go through the full Unicode upper-casing. Gives the byte offset of the
// rest of the line, or -1.
qsizetype upperPrefix(Bytes line, const char *prefix) {
    const auto len = qsizetype(std::strlen(prefix));
    for (qsizetype i = 0; i < len; ++i) {
        if (i == line.n)
            return -1;
        unsigned char c = line.at(i);
        if (c >= 0x80) {
            // A non-ASCII character inside the prefix: compare the upper-cased text.
            const QString text = line.str();
            if (!text.toUpper().startsWith(QLatin1String(prefix)))
                return -1;
            return line.n - text.mid(len).toUtf8().size();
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

    QString next(const std::optional<QString> &tvgId, const QString &url, const QString &title) {
        Fnv1a64 h = m_sourceHash;
        if (tvgId && !tvgId->isEmpty()) {
            h.addByte('t');
            h.add(*tvgId);
        } else {
            h.addByte('u');
            h.add(url);
        }
        h.addSeparator();
        h.add(title);
        std::uint64_t occurrence = m_occurrences[h.value]++;
        while (true) {
            Fnv1a64 id = h;
            id.addSeparator();
            id.addUInt64(occurrence);
            if (!m_used.contains(id.value)) {
                m_used.insert(id.value);
                return idText(id.value);
            }
            occurrence = m_occurrences[h.value]++;
        }
    }

private:
    // "m3u-" and the digest as sixteen lower-case hex digits, built in one allocation.
    static QString idText(std::uint64_t v) {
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

    Fnv1a64 m_sourceHash;
    QHash<std::uint64_t, std::uint64_t> m_occurrences;
    QSet<std::uint64_t> m_used;
};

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

class Parse {
public:
    Parse(const QString &sourceId, PlaylistLocation location)
        : m_sourceId(sourceId), m_location(location), m_ids(sourceId) {}

    // Hands each item to `each` as soon as it is read instead of keeping it.
    void streamTo(std::function<void(MediaItem &&)> each) { m_each = std::move(each); }

    M3uParseResult run(Bytes text) {
        if (!m_each)
            reserveFor(text);
        // Lines end at LF, CR or both; the next LF is remembered so CR-only text stays linear.
        qsizetype start = 0;
        qsizetype lf = -1;
        while (start < text.n) {
            if (lf < start) {
                const void *hit = std::memchr(text.p + start, '\n', size_t(text.n - start));
                lf = hit ? static_cast<const char *>(hit) - text.p : text.n;
            }
            const void *cr = std::memchr(text.p + start, '\r', size_t(lf - start));
            const qsizetype stop = cr ? static_cast<const char *>(cr) - text.p : lf;
            const Bytes line = trimmed(text.mid(start, stop - start));
            start = stop + 1;
            if (line.empty())
                continue;
            if (!take(line))
                break;
        }
        auto &items = m_result.items;
        if (items.size() < items.capacity() / 2)
            items.shrink_to_fit();
        return std::move(m_result);
    }

private:
    // Every entry starts with an "#EXTINF" line: their count sizes the item list, so the
    // items are built in place once instead of being moved on every growth.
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
            m_result.items.reserve(size_t(count));
            m_ids.reserve(count);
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
            if (!m_result.epgUrl) {
                m_result.epgUrl = headerAttr(line, "url-tvg");
                if (!m_result.epgUrl)
                    m_result.epgUrl = headerAttr(line, "x-tvg-url");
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
            info.onDemand = groupNamesOnDemand(info.text);
            info.radio = looksLikeRadioGroup(info.text);
            it = m_groups.emplace(std::string(key), std::move(info)).first;
        }
        return it->second;
    }

    static MediaKind kindOf(QStringView url, const GroupInfo &group, bool hasTvgId,
                            std::optional<double> duration) {
        if (urlNamesOnDemand(url) || (duration && *duration > 0))
            return MediaKind::vod;
        if (hasTvgId)
            return MediaKind::live;
        return group.onDemand ? MediaKind::vod : MediaKind::live;
    }

    bool acceptAddress(Bytes address, const QString &url) const {
        if (!usableAddress(address))
            return false;
        return m_location == PlaylistLocation::local || LocalSourcePath::isNetworkPlayUrl(url);
    }

    void addBare(Bytes line) {
        const Bytes pending = std::exchange(m_pendingGroup, Bytes{});
        QString url = line.str();
        if (!acceptAddress(line, url))
            return;
        const GroupInfo &group = groupInfo(pending);
        MediaItem &item = newItem();
        item.kind = kindOf(url, group, false, std::nullopt);
        item.title = M3uParser::titleFromUrl(url);
        item.id = m_ids.next(std::nullopt, url, item.title);
        item.group = group.text;
        item.subtitle = group.text;
        finish(item, group, std::move(url));
    }

    void addEntry(const PendingEntry &entry, Bytes address) {
        const Bytes pending = std::exchange(m_pendingGroup, Bytes{});
        QString url = address.str();
        if (!acceptAddress(address, url))
            return;
        m_attrs.parse(entry.extinf);
        MediaItem &item = newItem();

        if (const Bytes *name = m_attrs.get("name"))
            item.title = trimmed(*name).str();
        if (item.title.isEmpty())
            item.title = M3uParser::titleFromUrl(url);

        Bytes groupName;
        if (const Bytes *g = m_attrs.get("group-title"))
            groupName = trimmed(*g);
        if (groupName.empty())
            groupName = entry.group.empty() ? pending : entry.group;
        const GroupInfo &group = groupInfo(groupName);
        item.group = group.text;
        item.subtitle = group.text;

        if (const Bytes *logo = m_attrs.get("tvg-logo"))
            item.thumbnailUrl = logo->str();
        const Bytes *tvgId = m_attrs.get("tvg-id");
        if (tvgId) {
            item.channelId = tvgId->str();
            item.epgChannelId = item.channelId;
        }
        if (const Bytes *name = m_attrs.get("tvg-name"); name && !trimmed(*name).empty())
            item.channelName = trimmed(*name).str();
        if (const Bytes *days = m_attrs.get("catchup-days")) {
            bool ok = false;
            const int value = QByteArrayView(days->p, days->n).trimmed().toInt(&ok);
            item.catchupDays = ok ? value : 0;
        }

        item.kind = kindOf(url, group, tvgId && !tvgId->empty(), durationOf(entry.extinf));
        if (item.kind == MediaKind::vod) {
            if (const Bytes *tmdb = m_attrs.first({"tmdb-id", "tmdb_id", "tmdb"}))
                item.tmdbId = ExternalIds::parsePositiveInt(tmdb->str());
            if (!item.tmdbId)
                item.tmdbId = ExternalIds::tmdbFromText(item.title);
            if (const Bytes *imdb = m_attrs.first({"imdb", "imdb-id", "imdb_id", "tvg-id"}))
                item.imdbId = ExternalIds::parseImdb(imdb->str());
            if (!item.imdbId && !item.title.isEmpty())
                item.imdbId = imdbInTitle(item.title);
        }
        if (const Bytes *adult = m_attrs.first({"tvg-adult", "adult", "is_adult", "is-adult"}))
            item.isAdult = truthyAdultFlag(adult->str());
        if (entry.drm)
            item.httpHeaders.append({QString(kDrmPseudoHeader), drmKindName(*entry.drm)});
        item.id = m_ids.next(item.channelId, url, item.title);
        finish(item, group, std::move(url));
    }

    static std::optional<QString> imdbInTitle(const QString &title) {
        if (!containsAsciiCaseless(title, "tt"))
            return std::nullopt;
        static const QRegularExpression re(QStringLiteral("(tt\\d{7,8})"),
                                           QRegularExpression::CaseInsensitiveOption);
        const auto m = re.match(title);
        if (!m.hasMatch())
            return std::nullopt;
        return m.captured(1).toLower();
    }

    // The item being read: a new element of the result, or one scratch item
    // that streaming reuses.
    MediaItem &newItem() {
        if (!m_each)
            return m_result.items.emplace_back();
        m_scratch = MediaItem();
        return m_scratch;
    }

    void finish(MediaItem &item, const GroupInfo &group, QString url) {
        if (item.kind == MediaKind::live && (looksLikeAudioOnlyUrl(url) || group.radio))
            item.tags = m_audioOnlyTags;
        item.playUrl = std::move(url);
        item.origin = MediaOrigin::iptvM3u;
        item.sourceId = m_sourceId;
        if (m_each)
            m_each(std::move(item));
    }

    QString m_sourceId;
    PlaylistLocation m_location;
    ItemIds m_ids;
    ExtInf m_attrs;
    Bytes m_pendingGroup;
    std::optional<PendingEntry> m_entry;
    std::unordered_map<std::string, GroupInfo, ViewHash, std::equal_to<>> m_groups;
    const GroupInfo m_noGroup;
    const QStringList m_audioOnlyTags{QString(kAudioOnlyTag)};
    M3uParseResult m_result;
    std::function<void(MediaItem &&)> m_each;
    MediaItem m_scratch;
};

Bytes withoutBom(const QByteArray &bytes) {
    Bytes b{bytes.constData(), bytes.size()};
    if (b.n >= 3 && b.at(0) == 0xef && b.at(1) == 0xbb && b.at(2) == 0xbf)
        return b.mid(3);
    return b;
}

} // namespace

M3uParseResult M3uParser::parse(QStringView text, const QString &sourceId, PlaylistLocation location) const {
    const QByteArray utf8 = text.toUtf8();
    return Parse(sourceId, location).run(Bytes{utf8.constData(), utf8.size()});
}

M3uParseResult M3uParser::parseBytes(const QByteArray &bytes, const QString &sourceId,
                                     PlaylistLocation location) {
    return Parse(sourceId, location).run(withoutBom(bytes));
}

std::optional<QString> M3uParser::parseBytesEach(const QByteArray &bytes, const QString &sourceId,
                                                 PlaylistLocation location,
                                                 std::function<void(MediaItem &&)> each) {
    Parse parse(sourceId, location);
    parse.streamTo(std::move(each));
    return parse.run(withoutBom(bytes)).epgUrl;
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
    if (const auto uri = Uri::parse(url)) {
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

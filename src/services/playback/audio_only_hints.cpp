/*
 * Guesses from hints whether media is audio only, before and during playback. Address, channel
 * group, engine report and probed HTTP response each have their own test, and none of them calls
 * on another's verdict; combining them is left to the caller. The header tests first build a map
 * with lower-cased names, so lookups have to use lower-case names. Nothing here keeps state
 * between calls, and missing or unreadable input gives false or no value.
 */
#include "services/playback/audio_only_hints.h"

#include "core/ascii_text.h"
#include "core/uri.h"
#include "services/playback/playback_engine.h"

#include <QHash>
#include <QRegularExpression>

namespace kivo {
namespace {

// An extension added here must be added to kAudioWords as well, or looksLikeAudioOnlyUrl rejects
// the address before it compares extensions.
constexpr const char *kAudioExtensions[] = {".mp3", ".aac", ".m4a", ".ogg", ".oga", ".opus", ".flac", ".wav"};
// An audio-only address holds one of these (lower-cased).
constexpr const char *kAudioWords[] = {"radio", ".mp3",  ".aac",  ".m4a", ".ogg",
                                       ".oga",  ".opus", ".flac", ".wav"};

// Capitals do not count as letters here, so the text has to be lower-cased first.
bool isAsciiAlnum(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

// `word` standing between non-alphanumeric characters (or the ends) somewhere in `text`.
bool containsStandaloneWord(QStringView text, QLatin1String word) {
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(word, from);
        if (at < 0)
            return false;
        const qsizetype end = at + word.size();
        if ((at == 0 || !isAsciiAlnum(text[at - 1])) && (end == text.size() || !isAsciiAlnum(text[end])))
            return true;
        // A hit inside a longer word does not end the search: in "musical music" the hit at 0 is
        // refused because an "a" follows, and the one at 8 is accepted.
        from = at + 1;
    }
}

bool holdsAudioWord(const QString &lower) {
    for (const char *word : kAudioWords)
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
}

QHash<QString, QString> lowerCasedNames(const ResponseHeaderList &headers) {
    QHash<QString, QString> out;
    for (const auto &[name, value] : headers)
        out.insert(name.toLower(), value);
    return out;
}

std::optional<std::int64_t> positiveNumber(const QString &text) {
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    // Text that is not a number, or one too large for 64 bits, leaves ok false and gives none, as
    // do zero and negative values.
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

bool looksLikeAudioOnlyUrl(QStringView url) {
    // The path and host are parts of the address, so an address holding neither an
    // extension nor "radio" can be rejected without parsing it. On ASCII text a caseless
    // search is the same as searching the lower-cased copy, and copies nothing.
    const bool ascii = isAscii(url);
    const QString lower = ascii ? QString() : url.toString().toLower();
    if (ascii ? !containsAsciiCaseless(url, kAudioWords) : !holdsAudioWord(lower))
        return false;
    QString path;
    // The trimmed address is parsed; one that does not parse is tested as it is.
    if (const auto uri = Uri::parse(url.trimmed())) {
        // "radio" counts only in the host. An address with it just in the path, such as
        // /radio/list.m3u8, gets past the first test but still needs an audio extension.
        if (uri->host().toLower().contains(QLatin1String("radio")))
            return true;
        path = uri->path().toLower();
    } else {
        path = ascii ? url.toString().toLower() : lower;
    }
    // One closing slash is dropped, so /live.mp3/ still matches .mp3.
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    for (const char *ext : kAudioExtensions)
        if (path.endsWith(QLatin1String(ext)))
            return true;
    return false;
}

bool looksLikeRadioGroup(const std::optional<QString> &group) {
    if (!group)
        return false;
    const QString g = group->trimmed().toLower();
    if (g.isEmpty())
        return false;
    if (g.contains(QLatin1String("radio")) || g.contains(QLatin1String("audio only")) ||
        g.contains(QLatin1String("audio-only")))
        return true;
    // These words must stand alone: "Pop / Music" matches, "Musicals" does not, whereas "radio"
    // above counts even inside a word.
    return containsStandaloneWord(g, QLatin1String("music")) ||
           containsStandaloneWord(g, QLatin1String("audio"));
}

bool demuxerLooksAudioOnly(int width, int height, const EngineTracks &tracks, bool live) {
    // Entries with these ids are choices rather than real tracks, so they prove neither picture
    // nor sound.
    const auto placeholder = [](const QString &id) {
        return id == QLatin1String("auto") || id == QLatin1String("no");
    };
    if (width >= 1 && height >= 1)
        return false;
    // A sized video track settles it before audio is looked at, since a film has audio tracks too.
    for (const auto &track : tracks.video)
        if (!placeholder(track.id) && track.width >= 1 && track.height > 0)
            return false;
    for (const auto &track : tracks.audio)
        if (!placeholder(track.id))
            return true;
    // Reached when no real audio track is listed. Only a live stream with both sizes exactly 0
    // then counts as audio.
    return live && width == 0 && height == 0;
}

std::optional<QString> icyNameFromHeaders(const ResponseHeaderList &headers) {
    const QString name = lowerCasedNames(headers).value(QStringLiteral("icy-name")).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

bool bytesLookLikeMpegAudio(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return false;
    if (bytes.startsWith("ID3"))
        return true;
    // Byte i + 1 is read too, so i stops at 62 and the last byte tested is 63; a single byte gives
    // a limit of 0 and no test.
    const qsizetype limit = std::min<qsizetype>(63, bytes.size() - 1);
    for (qsizetype i = 0; i < limit; ++i)
        if (quint8(bytes[i]) == 0xFF && (quint8(bytes[i + 1]) & 0xE0) == 0xE0)
            return true;
    return false;
}

bool looksLikeInfiniteAudioStream(const QByteArray &firstBytes, std::optional<std::int64_t> totalLength,
                                  const ResponseHeaderList &headers) {
    const auto named = lowerCasedNames(headers);
    for (auto it = named.cbegin(); it != named.cend(); ++it)
        if (it.key().startsWith(QLatin1String("icy-")))
            return true;
    // Parameters are cut off: "audio/mpeg; charset=utf-8" is tested as "audio/mpeg".
    const QString contentType =
        named.value(QStringLiteral("content-type")).section(QLatin1Char(';'), 0, 0).trimmed();
    const bool audio = contentType.startsWith(QLatin1String("audio/")) || bytesLookLikeMpegAudio(firstBytes);
    return audio && (!totalLength || *totalLength <= 0);
}

std::optional<std::int64_t> fullContentLength(const ResponseHeaderList &headers, int status) {
    const auto named = lowerCasedNames(headers);
    const auto range = named.find(QStringLiteral("content-range"));
    if (range != named.end()) {
        if (range.value().contains(QLatin1String("/*")))
            return std::nullopt;
        // Takes the digits after the last slash: "bytes 0-1023/5000" gives 5000. A total of 0 is
        // not accepted and falls through to content-length.
        static const QRegularExpression total(QStringLiteral("/(\\d+)\\s*$"));
        const auto match = total.match(range.value());
        if (match.hasMatch())
            if (auto value = positiveNumber(match.captured(1)))
                return value;
    }
    // With status 206 content-length is the size of the part sent, 1024 in that example, and not
    // of the whole.
    if (status != 206) {
        const auto length = named.find(QStringLiteral("content-length"));
        if (length != named.end())
            return positiveNumber(length.value());
    }
    return std::nullopt;
}

} // namespace kivo

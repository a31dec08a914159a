#include "services/playback/audio_only_hints.h"

#include "core/ascii_text.h"
#include "core/uri.h"

namespace kivo {
namespace {

constexpr const char *kAudioExtensions[] = {".mp3", ".aac", ".m4a", ".ogg", ".oga", ".opus", ".flac", ".wav"};
// An audio-only address holds one of these (lower-cased).
constexpr const char *kAudioWords[] = {"radio", ".mp3",  ".aac",  ".m4a", ".ogg",
                                       ".oga",  ".opus", ".flac", ".wav"};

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
        from = at + 1;
    }
}

bool holdsAudioWord(const QString &lower) {
    for (const char *word : kAudioWords)
        if (lower.contains(QLatin1String(word)))
            return true;
    return false;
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
    if (const auto uri = Uri::parse(url)) {
        if (uri->host().toLower().contains(QLatin1String("radio")))
            return true;
        path = uri->path().toLower();
    } else {
        path = ascii ? url.toString().toLower() : lower;
    }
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
    return containsStandaloneWord(g, QLatin1String("music")) ||
           containsStandaloneWord(g, QLatin1String("audio"));
}

} // namespace kivo

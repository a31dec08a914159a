#include "services/playback/audio_only_hints.h"

#include "core/uri.h"

namespace kivo {
namespace {

constexpr const char *kAudioExtensions[] = {".mp3", ".aac", ".m4a", ".ogg", ".oga", ".opus", ".flac", ".wav"};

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

} // namespace

bool looksLikeAudioOnlyUrl(QStringView url) {
    const QString lower = url.toString().toLower();
    // The path and host are parts of the address, so an address holding neither an
    // extension nor "radio" can be rejected without parsing it.
    bool candidate = lower.contains(QLatin1String("radio"));
    for (const char *ext : kAudioExtensions)
        candidate = candidate || lower.contains(QLatin1String(ext));
    if (!candidate)
        return false;
    QString path;
    if (const auto uri = Uri::parse(url)) {
        if (uri->host().toLower().contains(QLatin1String("radio")))
            return true;
        path = uri->path().toLower();
    } else {
        path = lower;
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

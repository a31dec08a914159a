#include "services/playback/drm_kind.h"

namespace kivo {

QString drmKindName(DrmKind kind) {
    switch (kind) {
    case DrmKind::widevine:
        return QStringLiteral("widevine");
    case DrmKind::playready:
        return QStringLiteral("playready");
    case DrmKind::fairplay:
        return QStringLiteral("fairplay");
    case DrmKind::cenc:
        return QStringLiteral("cenc");
    }
    return QStringLiteral("cenc");
}

std::optional<DrmKind> drmKindFromName(QStringView name) {
    for (DrmKind k : {DrmKind::widevine, DrmKind::playready, DrmKind::fairplay, DrmKind::cenc})
        if (name == drmKindName(k))
            return k;
    return std::nullopt;
}

std::optional<DrmKind> drmKindFromKodiprop(QStringView line) {
    const QString trimmed = line.trimmed().toString();
    static const QLatin1String prefix("#KODIPROP:");
    if (!trimmed.toUpper().startsWith(prefix))
        return std::nullopt;
    // The prefix is ASCII, so its length is the same in the original text.
    const QString rest = trimmed.mid(prefix.size()).toLower();
    bool mentionsDrm = false;
    for (const char *word : {"license_type", "license_key", "widevine", "playready", "fairplay", "clearkey"})
        mentionsDrm = mentionsDrm || rest.contains(QLatin1String(word));
    if (!mentionsDrm)
        return std::nullopt;
    const QString token = rest.trimmed();
    if (token.isEmpty() || token == QLatin1String("none") || token == QLatin1String("clear") ||
        token == QLatin1String("false") || token == QLatin1String("0"))
        return std::nullopt;
    if (token.contains(QLatin1String("widevine")) ||
        token.contains(QLatin1String("edef8ba9-79d6-4ace-a3c8-27dcd51d21ed")))
        return DrmKind::widevine;
    if (token.contains(QLatin1String("playready")) ||
        token.contains(QLatin1String("9a04f079-9840-4286-ab92-e65be0885f95")))
        return DrmKind::playready;
    if (token.contains(QLatin1String("fairplay")) || token.contains(QLatin1String("streamingkeydelivery")) ||
        token.contains(QLatin1String("94ce86fb-07ff-4f43-adb8-93d2fa968ca2")))
        return DrmKind::fairplay;
    return DrmKind::cenc;
}

} // namespace kivo

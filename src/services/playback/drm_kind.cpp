#include "services/playback/drm_kind.h"

#include "models/media_hints.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const Json *firstPresent(const Json &object, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const Json *value = json::find(object, key);
        if (value && !value->is_null())
            return value;
    }
    return nullptr;
}

} // namespace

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
    return drmKindFromToken(trimmed.mid(prefix.size()));
}

std::optional<DrmKind> drmKindFromToken(QStringView value) {
    const QString token = value.trimmed().toString().toLower();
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

std::optional<DrmKind> drmKindFromCatalogJson(const Json &object) {
    if (!object.is_object())
        return std::nullopt;
    const Json *drm = json::find(object, "drm");
    if (drm && drm->is_object()) {
        const Json *scheme = firstPresent(*drm, {"scheme", "type", "drmScheme"});
        if (auto kind = drmKindFromToken(scheme ? json::textForm(*scheme) : QString()))
            return kind;
        if (auto kind = drmKindFromCatalogJson(*drm))
            return kind;
    } else if (const Json *named = firstPresent(object, {"drm", "drmScheme", "protection"})) {
        if (auto kind = drmKindFromToken(json::textForm(*named)))
            return kind;
    }
    for (const char *key : {"licenseUrl", "drmLicenseUrl", "license_url", "licenseKey", "drmLicenseKey"}) {
        const Json *value = json::find(object, key);
        if (!value || value->is_null())
            continue;
        const QString text = json::textForm(*value).trimmed();
        if (text.isEmpty() || text == QLatin1String("false") || text == QLatin1String("0"))
            continue;
        return drmKindFromToken(text).value_or(DrmKind::widevine);
    }
    return std::nullopt;
}

StringMap drmHintHeadersFor(DrmKind kind) { return {{QString(kDrmPseudoHeader), drmKindName(kind)}}; }

} // namespace kivo

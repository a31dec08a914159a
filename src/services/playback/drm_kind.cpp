/*
 * Turns the different ways a stream can declare DRM into one DrmKind, and turns playback failures
 * into text for the user. Names, playlist properties, catalogue JSON and hint headers share one
 * token rule, drmKindFromToken, while manifest text is scanned by its own patterns in
 * detectDrmInManifest. A kind travels with a stream as a pseudo header: drmHintHeadersFor writes
 * it, drmKindFromHeaders reads it back and withoutDrmHintHeaders strips it. Text is lowercased
 * before plain word searches, so the words and ids searched for must be lowercase too.
 */
#include "services/playback/drm_kind.h"

#include "core/errors.h"
#include "models/media_hints.h"

#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// The order of `keys` is their priority. A JSON null counts as absent, so {"scheme": null, "type":
// "x"} yields the "type" value.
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
    // Reached only by a value outside the enum. The switch has no default label, which lets a
    // compiler warn when a new enumerator lacks a case.
    return QStringLiteral("cenc");
}

// Compares exactly with the output of drmKindName, so "Widevine" gives none. A new kind must be
// added to this list as well.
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
    // The gate is needed because drmKindFromToken turns unknown words into `cenc`: without it,
    // "#KODIPROP:inputstream=adaptive" would count as DRM.
    bool mentionsDrm = false;
    for (const char *word : {"license_type", "license_key", "widevine", "playready", "fairplay", "clearkey"})
        mentionsDrm = mentionsDrm || rest.contains(QLatin1String(word));
    if (!mentionsDrm)
        return std::nullopt;
    // The whole remainder, property name included, serves as the token:
    // "inputstream.adaptive.license_type=com.widevine.alpha" gives `widevine`, and the same line
    // with "clearkey" ends at `cenc`.
    return drmKindFromToken(trimmed.mid(prefix.size()));
}

std::optional<DrmKind> drmKindFromToken(QStringView value) {
    const QString token = value.trimmed().toString().toLower();
    // These words must match the whole token, while the system names below match anywhere in it,
    // so that key system strings such as "com.widevine.alpha" are recognised.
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

// Works from the most explicit statement to the weakest: a named scheme first, then the licence
// fields. A nested "drm" object is handled by calling this method on it, and when it yields
// nothing the outer object's licence fields still get their turn.
std::optional<DrmKind> drmKindFromCatalogJson(const Json &object) {
    if (!object.is_object())
        return std::nullopt;
    const Json *drm = json::find(object, "drm");
    if (drm && drm->is_object()) {
        const Json *scheme = firstPresent(*drm, {"scheme", "type", "drmScheme"});
        // With no scheme key the token is an empty string, which gives none and lets the object's
        // own keys decide.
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
        // These texts mean that no licence is set, so the search goes on to the next key instead
        // of reporting DRM.
        if (text.isEmpty() || text == QLatin1String("false") || text == QLatin1String("0"))
            continue;
        return drmKindFromToken(text).value_or(DrmKind::widevine);
    }
    return std::nullopt;
}

// The name survives the trip through drmKindFromToken: three names match their own system and
// "cenc" reaches the final fallback.
StringMap drmHintHeadersFor(DrmKind kind) { return {{QString(kDrmPseudoHeader), drmKindName(kind)}}; }

} // namespace kivo

namespace kivo {

namespace {

const QLatin1String kWidevineId("edef8ba9-79d6-4ace-a3c8-27dcd51d21ed");
const QLatin1String kPlayReadyId("9a04f079-9840-4286-ab92-e65be0885f95");
const QLatin1String kFairPlayId("94ce86fb-07ff-4f43-adb8-93d2fa968ca2");
// Has no DrmKind of its own; a manifest naming only this id is reported as `cenc`.
const QLatin1String kClearKeyId("e2719d58-a985-b3c9-781a-b030af78d30e");

// Counted in characters of decoded text, not in bytes. It bounds the cost of the lowercase copy
// and of the pattern searches.
constexpr qsizetype kManifestScanChars = 65536;

bool containsAnyWord(const QString &text, std::initializer_list<const char *> words) {
    for (const char *word : words)
        if (text.contains(QLatin1String(word)))
            return true;
    return false;
}

} // namespace

// The first hint header decides alone: when its value is "none", the result is none even if
// another hint header follows.
std::optional<DrmKind> drmKindFromHeaders(const StringMap &headers) {
    for (const auto &[name, value] : headers)
        if (isDrmPseudoHeader(name))
            return drmKindFromToken(value);
    return std::nullopt;
}

bool headersIndicateDrm(const StringMap &headers) { return drmKindFromHeaders(headers).has_value(); }

StringMap withoutDrmHintHeaders(const StringMap &headers) {
    StringMap out;
    out.reserve(headers.size());
    for (const auto &entry : headers)
        if (!isDrmPseudoHeader(entry.first))
            out.append(entry);
    return out;
}

// HLS key tags are tested first, then DASH elements. In both parts the systems are tried in the
// order Widevine, PlayReady, FairPlay, so a manifest that offers several reports the first of
// these.
std::optional<DrmKind> detectDrmInManifest(QStringView text) {
    if (text.isEmpty())
        return std::nullopt;
    const QStringView head = text.left(kManifestScanChars);
    const QString lower = head.toString().toLower();

    // "METHOD=SAMPLE-AES-CTR" matches, while "METHOD=AES-128" does not, which keeps plainly
    // encrypted playlists playable.
    static const QRegularExpression hlsMethod(QStringLiteral(R"(METHOD\s*=\s*(SAMPLE-AES(?:-CTR|-CENC)?|ISO-23001-7)\b)"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hlsKeyFormat(
        QStringLiteral(R"(KEYFORMAT\s*=\s*"?(com\.widevine|com\.microsoft\.playready|com\.apple\.streamingkeydelivery|)"
                       R"(urn:uuid:(edef8ba9-79d6-4ace-a3c8-27dcd51d21ed|9a04f079-9840-4286-ab92-e65be0885f95|)"
                       R"(94ce86fb-07ff-4f43-adb8-93d2fa968ca2|e2719d58-a985-b3c9-781a-b030af78d30e)))"),
        QRegularExpression::CaseInsensitiveOption);
    // Either pattern proves protection; the searches inside only find out which system. SAMPLE-AES
    // without a known system name or id therefore still gives `cenc`.
    if (hlsMethod.match(head).hasMatch() || hlsKeyFormat.match(head).hasMatch()) {
        if (lower.contains(QLatin1String("widevine")) || lower.contains(kWidevineId))
            return DrmKind::widevine;
        if (lower.contains(QLatin1String("playready")) || lower.contains(kPlayReadyId))
            return DrmKind::playready;
        if (containsAnyWord(lower, {"fairplay", "streamingkeydelivery"}) || lower.contains(kFairPlayId))
            return DrmKind::fairplay;
        return DrmKind::cenc;
    }

    // A system name alone proves nothing, as it may stand in a title or an address. One of these
    // markers must be present before the names below count.
    const bool pssh = containsAnyWord(lower, {"cenc:pssh", "<pssh"});
    if (!pssh && !lower.contains(QLatin1String("contentprotection")))
        return std::nullopt;
    if (lower.contains(kWidevineId) || lower.contains(QLatin1String("widevine")))
        return DrmKind::widevine;
    if (lower.contains(kPlayReadyId) || lower.contains(QLatin1String("playready")))
        return DrmKind::playready;
    if (lower.contains(kFairPlayId) || lower.contains(QLatin1String("fairplay")))
        return DrmKind::fairplay;
    if (pssh || lower.contains(kClearKeyId) || lower.contains(QLatin1String("clearkey")))
        return DrmKind::cenc;
    // Catches systems outside the known ids: any uuid scheme gives `cenc`. A ContentProtection
    // element with only "urn:mpeg:dash:mp4protection:2011" matches nothing here and gives none.
    static const QRegularExpression uuidScheme(QStringLiteral(R"(schemeiduri\s*=\s*"[^"]*uuid:)"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (uuidScheme.match(lower).hasMatch())
        return DrmKind::cenc;
    return std::nullopt;
}

bool looksLikeDashUrl(const QString &url) {
    const QString lower = url.toLower();
    const QUrl parsed(url);
    // The path leaves out the query, so ".mpd" is recognised at its end whatever parameters
    // follow. An address that does not parse is tested as a whole.
    const QString path = parsed.isValid() ? parsed.path().toLower() : lower;
    if (path.endsWith(QLatin1String(".mpd")))
        return true;
    if (containsAnyWord(lower, {".mpd?", "/mpd/", "format=mpd", "type=mpd"}))
        return true;
    // "dash" must stand between separators or close the address: "/dash/" and "live-dash" match,
    // "/dashboard" does not.
    static const QRegularExpression dashWord(QStringLiteral("[/._-]dash[/._-]|[/._-]dash$"));
    return dashWord.match(lower).hasMatch();
}

QString drmProtectedMessage() {
    return QStringLiteral("This stream is DRM-protected and cannot be played in KIVO.");
}

// what() carries only the fixed user text; the address is kept apart and read through url().
UnsupportedDrmException::UnsupportedDrmException(QString url)
    : std::runtime_error(drmProtectedMessage().toStdString()), m_url(std::move(url)) {}

bool looksLikePlayerDrmError(QStringView message) {
    if (message.trimmed().isEmpty())
        return false;
    const QString lower = message.toString().toLower();
    // Recognising the own message makes surfacePlayerError repeatable: text it has already
    // replaced comes out the same.
    if (lower.contains(drmProtectedMessage().toLower()))
        return true;
    if (containsAnyWord(lower, {"widevine", "playready", "fairplay", "sample-aes", "failed to decrypt", "no key available",
                            "no decryption key", "missing decryption key", "unsupported encryption",
                            "encryption scheme", "cenc", "cbcs", "clearkey"}))
        return true;
    // Letters on either side rule a match out, digits and signs do not: "drm_init failed" matches,
    // "hdrm" does not.
    static const QRegularExpression loneDrm(QStringLiteral("(^|[^a-z])drm([^a-z]|$)"));
    return loneDrm.match(lower).hasMatch();
}

QString surfacePlayerError(const QString &message) {
    return looksLikePlayerDrmError(message) ? drmProtectedMessage() : message;
}

// `error` must hold an exception, since rethrowing a null pointer is undefined. The DRM handler
// has to stand before the std::exception one, because its type derives from std::runtime_error and
// would be caught there.
QString surfacePlayerError(std::exception_ptr error) {
    QString text = QStringLiteral("Playback failed");
    try {
        std::rethrow_exception(error);
    } catch (const UnsupportedDrmException &) {
        return drmProtectedMessage();
    } catch (const UserFacingError &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    // The failure's own text is checked too, so an engine exception saying "failed to decrypt"
    // also shows the DRM message.
    return surfacePlayerError(text);
}

} // namespace kivo

/*
 * Reads the answers of device sign-in services into sessions that hold the codes, the page to open
 * and the polling times. Trakt and BetaSeries share one reader and differ in their built-in page
 * and default expiry; SIMKL has its own order for finding the page. Missing codes and tokens
 * become empty text instead of failing the read, so callers have to test for empty.
 */
#include "models/device_sign_in.h"

#include "core/errors.h"
#include "models/device_sign_in_uri.h"
#include "models/json_fields.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// Throws DecodeError when the text does not parse, unlike completeUri, which gives nothing.
Uri parseVerificationUri(const QString &text) {
    auto uri = Uri::parse(text);
    if (!uri)
        throw DecodeError(QStringLiteral("The sign-in page address does not parse: %1").arg(text));
    return *uri;
}

// A bad complete address never fails the read: it is left out.
std::optional<Uri> completeUri(const Json &answer) {
    const Json *value = fields::present(answer, "verification_uri_complete");
    if (!value || !value->is_string())
        return std::nullopt;
    return parseOptionalUri(json::textForm(*value));
}

// Addresses from the answer are shown (and drawn as QR codes) only when they
// are https on the service's own web host; anything else gives the built-in page.
void readDeviceCode(DeviceCodeSession &s, const Json &answer, const char *defaultPage, std::int64_t defaultExpiry) {
    json::requireObject(answer, "device code answer");
    const Uri builtIn = parseVerificationUri(QString::fromLatin1(defaultPage));
    // The allowed host comes from the built-in page, so changing that page's constant also changes
    // which addresses are accepted.
    const QString webHost = builtIn.host();
    // "verification_url" decides when it is there at all, even when empty.
    std::optional<QString> page = fields::present(answer, "verification_url")
                                      ? fields::trimmedText(answer, "verification_url")
                                      : fields::trimmedText(answer, "verification_uri");
    s.verificationUri = parseSignInPageUri(page, webHost).value_or(builtIn);
    s.deviceCode = fields::trimmedText(answer, "device_code").value_or(QString());
    s.userCode = fields::trimmedText(answer, "user_code").value_or(QString());
    s.verificationUriComplete = completeUri(answer);
    // A rejected complete address is dropped with no replacement, while a rejected plain page
    // falls back to the built-in one.
    if (s.verificationUriComplete && !isHttpsOnWebHost(*s.verificationUriComplete, webHost))
        s.verificationUriComplete.reset();
    // The service's own times win. Without them the caller's expiry applies, 600 for Trakt and
    // 1800 for BetaSeries, with an interval of 5.
    s.expiresIn = record_json::integer(answer, "expires_in").value_or(defaultExpiry);
    s.interval = record_json::integer(answer, "interval").value_or(5);
}

} // namespace

Uri DeviceCodeSession::scanUri() const { return devicePinScanUri(verificationUri, verificationUriComplete); }

TraktDeviceSession TraktDeviceSession::fromJson(const Json &answer) {
    TraktDeviceSession s;
    readDeviceCode(s, answer, kTraktActivationPage, 600);
    return s;
}

BetaseriesDeviceSession BetaseriesDeviceSession::fromJson(const Json &answer) {
    BetaseriesDeviceSession s;
    readDeviceCode(s, answer, kBetaseriesDevicePage, 1800);
    return s;
}

SimklPinSession SimklPinSession::fromJson(const Json &answer) {
    json::requireObject(answer, "SIMKL PIN answer");
    SimklPinSession s;
    QString page = fields::trimmedText(answer, "verification_uri").value_or(QString());
    // Here an empty "verification_uri" moves on to "verification_url" and then to the built-in
    // page. The shared reader differs: it tries "verification_url" first and stops there if the
    // key is present.
    if (page.isEmpty())
        page = fields::trimmedText(answer, "verification_url").value_or(QString());
    if (page.isEmpty())
        page = QString::fromLatin1(kSimklPinPage);
    s.verificationUri = parseVerificationUri(page);
    s.userCode = fields::trimmedText(answer, "user_code").value_or(QString());
    s.verificationUriComplete = completeUri(answer);
    s.expiresIn = record_json::integer(answer, "expires_in").value_or(900);
    s.interval = record_json::integer(answer, "interval").value_or(5);
    return s;
}

Uri SimklPinSession::scanUri() const { return devicePinScanUri(verificationUri, verificationUriComplete); }

BetaseriesTokenResult BetaseriesTokenResult::fromJson(const Json &answer) {
    json::requireObject(answer, "BetaSeries token answer");
    BetaseriesTokenResult r;
    // A present "access_token" is used even when its text is blank; "token" is read only when that
    // key is not present.
    const char *tokenKey = fields::present(answer, "access_token") ? "access_token" : "token";
    r.accessToken = fields::trimmedText(answer, tokenKey).value_or(QString());
    const Json *user = fields::optObject(answer, "user");
    // A login at the top level decides by being present, so the one inside "user" is not consulted
    // even if the first turns out blank.
    if (fields::present(answer, "login"))
        r.login = fields::trimmedText(answer, "login");
    else if (user)
        r.login = fields::trimmedText(*user, "login");
    return r;
}

} // namespace kivo

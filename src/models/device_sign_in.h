#pragma once

#include "core/json.h"
#include "core/uri.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace kivo {

// Default pages where the user types a sign-in code.
inline constexpr const char *kTraktActivationPage = "https://trakt.tv/activate";
inline constexpr const char *kBetaseriesDevicePage = "https://www.betaseries.com/device";
inline constexpr const char *kSimklPinPage = "https://simkl.com/pin";

// An OAuth device-code session (Trakt, BetaSeries), read from the answer to
// the code request. Never stored.
struct DeviceCodeSession {
    QString deviceCode;
    QString userCode;
    Uri verificationUri;
    std::optional<Uri> verificationUriComplete;
    std::int64_t expiresIn = 0; // seconds
    std::int64_t interval = 5;  // seconds

    // The address shown as a QR code.
    Uri scanUri() const;
};

struct TraktDeviceSession : DeviceCodeSession {
    // Fails on a wrong JSON kind or a verification address that does not parse.
    static TraktDeviceSession fromJson(const Json &answer);
};

struct BetaseriesDeviceSession : DeviceCodeSession {
    static BetaseriesDeviceSession fromJson(const Json &answer);
};

// SIMKL's PIN session; SIMKL polls by the user code, so there is no device code.
struct SimklPinSession {
    QString userCode;
    Uri verificationUri;
    std::optional<Uri> verificationUriComplete;
    std::int64_t expiresIn = 900;
    std::int64_t interval = 5;

    static SimklPinSession fromJson(const Json &answer);
    Uri scanUri() const;
};

// BetaSeries' token answer.
struct BetaseriesTokenResult {
    QString accessToken;
    std::optional<QString> login;

    static BetaseriesTokenResult fromJson(const Json &answer);
};

} // namespace kivo

#include "models/device_sign_in_uri.h"

namespace kivo {

namespace {
bool hasSchemeAndHost(const Uri &uri) {
    return !uri.scheme().isEmpty() && !uri.host().isEmpty();
}
} // namespace

std::optional<Uri> parseOptionalUri(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    auto uri = Uri::parse(trimmed);
    if (!uri || !hasSchemeAndHost(*uri))
        return std::nullopt;
    return uri;
}

Uri devicePinScanUri(const Uri &verificationUri, const std::optional<Uri> &verificationUriComplete) {
    if (verificationUriComplete && hasSchemeAndHost(*verificationUriComplete))
        return *verificationUriComplete;
    return verificationUri;
}

} // namespace kivo

/*
 * Turns the optional address texts of a sign-in answer into usable addresses and picks the one to
 * show for scanning. Text is trimmed, parsed and tested for a scheme and host, and a sign-in page
 * must also match https and the expected host. A failed step gives no value instead of an error.
 */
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

bool isHttpsOnWebHost(const Uri &uri, const QString &webHost) {
    if (uri.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    const auto bare = [](QString host) {
        host = host.toLower();
        if (host.endsWith(QLatin1Char('.')))
            host.chop(1);
        return host.startsWith(QLatin1String("www.")) ? host.mid(4) : host;
    };
    const QString host = bare(uri.host());
    // The empty test keeps two blank hosts from counting as a match.
    return !host.isEmpty() && host == bare(webHost);
}

std::optional<Uri> parseSignInPageUri(const std::optional<QString> &text, const QString &webHost) {
    std::optional<Uri> uri = parseOptionalUri(text);
    if (!uri || !isHttpsOnWebHost(*uri, webHost))
        return std::nullopt;
    return uri;
}

Uri devicePinScanUri(const Uri &verificationUri, const std::optional<Uri> &verificationUriComplete) {
    if (verificationUriComplete && hasSchemeAndHost(*verificationUriComplete))
        return *verificationUriComplete;
    return verificationUri;
}

} // namespace kivo

#pragma once

#include "core/uri.h"

#include <QString>
#include <optional>

namespace kivo {

// An address given by a sign-in answer: trimmed, parsed, and kept only when
// it has a scheme and a host. Never fails.
std::optional<Uri> parseOptionalUri(const std::optional<QString> &text);

// Whether the address is https on `webHost` (or on it with or without a
// leading "www."), compared without regard to case.
bool isHttpsOnWebHost(const Uri &uri, const QString &webHost);

// A sign-in page named by an answer, kept only as https on `webHost`.
std::optional<Uri> parseSignInPageUri(const std::optional<QString> &text, const QString &webHost);

// The address a sign-in card shows as a QR code: the complete address (which
// carries the code) when it has a scheme and a host, else the plain one.
Uri devicePinScanUri(const Uri &verificationUri, const std::optional<Uri> &verificationUriComplete);

} // namespace kivo

#pragma once

#include "services/network/http_client.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace kivo {

// The charset the Content-Type header names, lower-case and unquoted; empty
// when it names none.
QByteArray responseCharset(const HttpResponseHead &head);

// The body as text in that charset, UTF-8 when it names none or one this build
// cannot decode; nothing when the bytes are not valid in it.
std::optional<QString> responseText(const HttpResult &result);

} // namespace kivo

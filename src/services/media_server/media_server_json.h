#pragma once

#include "core/json.h"
#include "services/network/http_client.h"

#include <QList>
#include <QString>
#include <optional>
#include <string_view>

namespace kivo::media_json {

// The body of an answer as JSON: decoded in the charset its Content-Type
// names, UTF-8 for a JSON type that names none, Latin-1 otherwise. Nothing
// when it is not JSON.
std::optional<Json> parseBody(const HttpResult &result);

// Compact JSON text of a request body.
QByteArray bytesOf(const Json &value);

// The value under `key` of an object when present and not null.
const Json *field(const Json &object, std::string_view key);
// The text form of a field; empty when absent.
QString textOf(const Json &object, std::string_view key);
std::optional<QString> optTextOf(const Json &object, std::string_view key);
// A number (a fraction cut toward zero), or a text holding one.
std::optional<qint64> intOf(const Json &object, std::string_view key);
std::optional<double> realOf(const Json &object, std::string_view key);
// True only for the JSON value true.
bool isTrue(const Json &object, std::string_view key);
// The object elements of a list; empty for anything else.
QList<Json> objectsOf(const Json *list);
// The text form of every element of a list.
QStringList textsOf(const Json &object, std::string_view key);

} // namespace kivo::media_json

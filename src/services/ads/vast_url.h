#pragma once

#include "core/json.h"

#include <QString>
#include <optional>

namespace kivo {

// The trimmed text when it is an http or https URL with a host; none for
// anything else, a value that is not text included.
std::optional<QString> readHttpUrl(const Json &value);
std::optional<QString> readHttpUrl(const QString &text);

// The VAST ad tag of a JSON object: the first present of "vastUrl", "vast" and
// "prerollUrl", else of "vastUrl" and "vast" in an "ads" object, decides.
// No such key gives none; a key whose value is no http(s) URL (false, null, a
// number, other text) gives the empty text with `allowEmpty`, else none.
std::optional<QString> vastUrlFromJson(const Json &object, bool allowEmpty = false);

} // namespace kivo

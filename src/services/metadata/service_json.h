#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kivo::service_json {

// Lenient readers of metadata service answers: a value of an unexpected
// kind reads as absent, nothing throws.

// The value under `key` of an object; nullptr when absent, null or `value` is no object.
const Json *at(const Json *value, std::string_view key);
const Json *object(const Json *value, std::string_view key);
const Json *array(const Json *value, std::string_view key);
// A string trimmed, or a number's digits; none when empty or of another kind.
std::optional<QString> text(const Json *value);
std::optional<QString> text(const Json *value, std::string_view key);
// A number's integer part, or a text that spells an integer.
std::optional<std::int64_t> integer(const Json *value);
std::optional<std::int64_t> integer(const Json *value, std::string_view key);
// A number, or a text that spells one.
std::optional<double> real(const Json *value, std::string_view key);
// The non-empty trimmed texts of a list; empty when absent.
QStringList texts(const Json *value, std::string_view key);

// YouTube's short-link host.
inline constexpr const char *kYoutubeShortHost = "youtu.be";
// The trimmed "v" query parameter, else for a short link its last path segment.
std::optional<QString> youtubeKeyOfUrl(const QString &url);

} // namespace kivo::service_json

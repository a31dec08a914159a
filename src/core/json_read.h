#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// Text-to-text map in insertion order (headers, labels).
using StringMap = QList<QPair<QString, QString>>;

// The value of `key` in `map`, or nullptr.
const QString *stringMapValue(const StringMap &map, QStringView key, Qt::CaseSensitivity cs = Qt::CaseSensitive);

// Readers of JSON values for record decoders. Readers are lenient about what
// is missing and strict about kinds: null gives the default, a value of the
// wrong JSON kind throws DecodeError naming `key` (used only in the message).
//
// Wide records walk their object once and hand each value to these readers:
//   for (auto it = obj.begin(); it != obj.end(); ++it) switch (fieldOf(it.key())) ...
namespace json {

// The text itself for a string; otherwise the printed JSON form: the digits of
// a number (a real keeps its decimal point: 7.0 prints "7.0"), true, false,
// null; arrays and objects as compact JSON text.
QString textForm(const Json &value);
// textForm, except that null gives the empty text.
QString textFormOrEmpty(const Json &value);

QString toQString(const std::string &utf8);
// UTF-8 for nlohmann keys and values.
std::string toStd(const QString &text);

// The value under `key` of an object, or nullptr when absent or not an object.
// For narrow records; wide ones iterate.
const Json *find(const Json &object, std::string_view key);
// Throws unless `value` is an object; `what` names the record in the message.
void requireObject(const Json &value, const char *what);

[[noreturn]] void throwWrongKind(std::string_view key, const char *expected, const Json &found);

// Must be a string (null fails too).
QString readText(const Json &value, std::string_view key);
// String or null.
std::optional<QString> readOptText(const Json &value, std::string_view key);

// Integers from any JSON number, truncated toward zero; null gives nothing.
// A number outside the 64-bit range fails.
std::optional<std::int64_t> readOptInt(const Json &value, std::string_view key);
std::int64_t readInt(const Json &value, std::string_view key, std::int64_t fallback);
std::optional<double> readOptReal(const Json &value, std::string_view key);
double readReal(const Json &value, std::string_view key, double fallback);
std::optional<bool> readOptBool(const Json &value, std::string_view key);
bool readBool(const Json &value, std::string_view key, bool fallback);

// Null gives nothing; otherwise must be a string, parsed as ISO-8601; text
// that does not parse gives nothing.
std::optional<DateTime> readOptDateLenient(const Json &value, std::string_view key);
// Must be a string holding ISO-8601; anything else fails.
DateTime readDate(const Json &value, std::string_view key);

// Null gives an empty list; an array gives each element's text form, as it
// is; anything else fails.
QStringList readTextFormList(const Json &value, std::string_view key);

// Never fails. An array: each element's text form, trimmed, empty results
// dropped. A non-blank string: split at ",", "|" and "/", pieces trimmed,
// empty pieces dropped. Anything else: empty.
QStringList lenientStringList(const Json &value);

// Never fails. An object: every key and value in text form, trimmed, kept
// when both are non-empty; a later equal key replaces the earlier value in
// its place. Anything else: empty.
StringMap lenientStringMap(const Json &value);

// Writers: a QString as a JSON string, and null for nothing.
Json text(const QString &value);
Json optText(const std::optional<QString> &value);
Json optInt(const std::optional<std::int64_t> &value);
Json optReal(const std::optional<double> &value);
Json optDate(const std::optional<DateTime> &value);
Json textList(const QStringList &values);
Json stringMap(const StringMap &map);

} // namespace json
} // namespace kivo

/*
 * Reads typed values out of parsed JSON and builds JSON from Qt types. The strict readers throw a
 * DecodeError that names the key when the kind is wrong, and their optional forms treat null as
 * absent; the forms with a fallback are built on these. The lenient readers take what they can use
 * and skip the rest. The builders at the end go the other way and write an absent value as null.
 */
#include "core/json_read.h"

#include "core/errors.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

// Scans from the front and returns the first match, or null. The pointer leads into `map`, so it
// must not be used after the map changes or goes away.
const QString *stringMapValue(const StringMap &map, QStringView key, Qt::CaseSensitivity cs) {
    for (const auto &entry : map) {
        if (QStringView(entry.first).compare(key, cs) == 0)
            return &entry.second;
    }
    return nullptr;
}

namespace json {

namespace {

const char *kindName(const Json &v) {
    switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "text";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "an unknown value";
    }
}

// Drops a fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. Each `break` leads to the
// out-of-range error after the switch, while a value that isn't a number fails with the wrong-kind
// error.
std::int64_t truncateToInt(const Json &v, std::string_view key) {
    switch (v.type()) {
    case Json::value_t::number_integer:
        return v.get<std::int64_t>();
    case Json::value_t::number_unsigned: {
        const auto u = v.get<std::uint64_t>();
        // Above this bound the cast to a signed number would no longer keep the value.
        if (u > static_cast<std::uint64_t>(INT64_MAX))
            break;
        return static_cast<std::int64_t>(u);
    }
    case Json::value_t::number_float: {
        const double d = std::trunc(v.get<double>());
        // 2^63 is exactly representable; anything from there on is out of range.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            break;
        return static_cast<std::int64_t>(d);
    }
    default:
        throwWrongKind(key, "a number", v);
    }
    throw DecodeError(QStringLiteral("\"%1\" is out of range: %2")
                          .arg(QString::fromUtf8(key.data(), qsizetype(key.size())), QString::fromStdString(v.dump())));
}

} // namespace

QString toQString(const std::string &utf8) { return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())); }

std::string toStd(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

// Text comes back without quotes, and other kinds as compact JSON: 42 gives "42", [1,2] gives
// "[1,2]" and null gives "null".
QString textForm(const Json &value) {
    if (value.is_string())
        return toQString(value.get_ref<const std::string &>());
    return QString::fromStdString(value.dump());
}

QString textFormOrEmpty(const Json &value) { return value.is_null() ? QString() : textForm(value); }

// A value that isn't an object is treated as having no keys. A key that is present with null still
// gives a pointer, so callers can tell it from a missing one. The pointer leads into `object`.
const Json *find(const Json &object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

void requireObject(const Json &value, const char *what) {
    if (!value.is_object())
        throw DecodeError(QStringLiteral("%1 must be an object, not %2")
                              .arg(QLatin1String(what), QLatin1String(kindName(value))));
}

// Always throws; the readers rely on this and go on to use the value without a further check.
void throwWrongKind(std::string_view key, const char *expected, const Json &found) {
    throw DecodeError(QStringLiteral("\"%1\" must be %2, not %3")
                          .arg(QString::fromUtf8(key.data(), qsizetype(key.size())), QLatin1String(expected),
                               QLatin1String(kindName(found))));
}

QString readText(const Json &value, std::string_view key) {
    if (!value.is_string())
        throwWrongKind(key, "text", value);
    return toQString(value.get_ref<const std::string &>());
}

// Only null counts as absent; a number or a list still fails in readText.
std::optional<QString> readOptText(const Json &value, std::string_view key) {
    if (value.is_null())
        return std::nullopt;
    return readText(value, key);
}

std::optional<std::int64_t> readOptInt(const Json &value, std::string_view key) {
    if (value.is_null())
        return std::nullopt;
    return truncateToInt(value, key);
}

// The fallback stands in for null alone. A wrong kind or a number out of range throws instead of
// being replaced.
std::int64_t readInt(const Json &value, std::string_view key, std::int64_t fallback) {
    return readOptInt(value, key).value_or(fallback);
}

std::optional<double> readOptReal(const Json &value, std::string_view key) {
    if (value.is_null())
        return std::nullopt;
    // Whole numbers are accepted too and converted to double.
    if (!value.is_number())
        throwWrongKind(key, "a number", value);
    return value.get<double>();
}

double readReal(const Json &value, std::string_view key, double fallback) {
    return readOptReal(value, key).value_or(fallback);
}

std::optional<bool> readOptBool(const Json &value, std::string_view key) {
    if (value.is_null())
        return std::nullopt;
    // No conversion from 0, 1 or "true": only a JSON boolean passes.
    if (!value.is_boolean())
        throwWrongKind(key, "a boolean", value);
    return value.get<bool>();
}

bool readBool(const Json &value, std::string_view key, bool fallback) {
    return readOptBool(value, key).value_or(fallback);
}

std::optional<DateTime> readOptDateLenient(const Json &value, std::string_view key) {
    if (value.is_null())
        return std::nullopt;
    // Lenient about the text only: a malformed date gives nothing, but a value that is neither
    // text nor null throws.
    return DateTime::parseIso(readText(value, key));
}

DateTime readDate(const Json &value, std::string_view key) {
    const QString text = readText(value, key);
    auto parsed = DateTime::parseIso(text);
    if (!parsed)
        throw DecodeError(QStringLiteral("\"%1\" is not an ISO-8601 date-time: %2")
                              .arg(QString::fromUtf8(key.data(), qsizetype(key.size())), text));
    return *parsed;
}

// Keeps one entry per element, empty texts included, so positions match the array; a null element
// becomes "null".
QStringList readTextFormList(const Json &value, std::string_view key) {
    QStringList out;
    if (value.is_null())
        return out;
    if (!value.is_array())
        throwWrongKind(key, "an array", value);
    out.reserve(qsizetype(value.size()));
    for (const Json &element : value)
        out.append(textForm(element));
    return out;
}

// Accepts an array or one separated text and never reports a problem; any other kind gives an
// empty list. Entries are trimmed and empty ones dropped, so [" a ", "", 3] gives "a" and "3".
QStringList lenientStringList(const Json &value) {
    QStringList out;
    if (value.is_array()) {
        out.reserve(qsizetype(value.size()));
        for (const Json &element : value) {
            QString text = textForm(element).trimmed();
            if (!text.isEmpty())
                out.append(std::move(text));
        }
    } else if (value.is_string()) {
        const QString text = toQString(value.get_ref<const std::string &>());
        qsizetype start = 0;
        // Runs one step past the last character so that the final piece is closed as well: "rock,
        // pop//jazz" gives "rock", "pop" and "jazz". The end test must come first, since text[i]
        // isn't valid there.
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == u',' || text[i] == u'|' || text[i] == u'/') {
                const QStringView piece = QStringView(text).sliced(start, i - start).trimmed();
                if (!piece.isEmpty())
                    out.append(piece.toString());
                start = i + 1;
            }
        }
    }
    return out;
}

StringMap lenientStringMap(const Json &value) {
    StringMap out;
    if (!value.is_object())
        return out;
    for (auto it = value.begin(); it != value.end(); ++it) {
        QString key = toQString(it.key()).trimmed();
        QString text = textForm(it.value()).trimmed();
        if (key.isEmpty() || text.isEmpty())
            continue;
        // Keys that differ in JSON can become equal once trimmed, as " a" and "a" do. The later
        // text then replaces the earlier one in its place, so each key stays unique.
        bool replaced = false;
        for (auto &entry : out) {
            if (entry.first == key) {
                entry.second = std::move(text);
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out.append({std::move(key), std::move(text)});
    }
    return out;
}

Json text(const QString &value) { return Json(toStd(value)); }

Json optText(const std::optional<QString> &value) { return value ? text(*value) : Json(); }

Json optInt(const std::optional<std::int64_t> &value) { return value ? Json(*value) : Json(); }

Json optReal(const std::optional<double> &value) { return value ? Json(*value) : Json(); }

Json optDate(const std::optional<DateTime> &value) { return value ? text(value->toIso()) : Json(); }

Json textList(const QStringList &values) {
    // Created as an array up front, so that an empty list is written as [] and not as null.
    Json out = Json::array();
    for (const QString &v : values)
        out.push_back(toStd(v));
    return out;
}

Json stringMap(const StringMap &map) {
    Json out = Json::object();
    // Entries are written in the map's order; if a key occurs twice, the later value overwrites
    // the earlier one.
    for (const auto &[key, value] : map)
        out[toStd(key)] = toStd(value);
    return out;
}

} // namespace json
} // namespace kivo

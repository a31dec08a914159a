/*
 * Reads loosely typed service replies without throwing on absent or mistyped fields. Lookups
 * return a pointer into the caller's document or null, and the readers accept null, so calls can
 * be chained down a reply without checks in between. Those pointers own nothing and hold only
 * while the document lives unchanged. The value readers accept numbers sent as text and numbers
 * where text is expected, and report anything unusable as none.
 */
#include "services/metadata/service_json.h"

#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo::service_json {

// An explicit JSON null is treated like a missing key, so callers have a single case for "no
// value".
const Json *at(const Json *value, std::string_view key) {
    if (!value || !value->is_object())
        return nullptr;
    const auto it = value->find(key);
    if (it == value->end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json *object(const Json *value, std::string_view key) {
    const Json *v = at(value, key);
    return v && v->is_object() ? v : nullptr;
}

const Json *array(const Json *value, std::string_view key) {
    const Json *v = at(value, key);
    return v && v->is_array() ? v : nullptr;
}

std::optional<QString> text(const Json *value) {
    if (!value)
        return std::nullopt;
    QString out;
    if (value->is_string())
        out = QString::fromStdString(value->get<std::string>()).trimmed();
    else if (value->is_number_integer())
        out = QString::number(value->get<std::int64_t>());
    else if (value->is_number_unsigned())
        out = QString::number(value->get<std::uint64_t>());
    else if (value->is_number_float()) {
        const double d = value->get<double>();
        // Whole floats lose their fraction, so 7.0 reads as "7" while 7.25 stays "7.25". The bound
        // keeps the cast within the integers a double holds exactly.
        out = d == std::trunc(d) && std::abs(d) < 9e15 ? QString::number(std::int64_t(d)) : QString::number(d);
    }
    // Blank strings, booleans, arrays and objects all end here as none.
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

std::optional<QString> text(const Json *value, std::string_view key) {
    return text(at(value, key));
}

std::optional<std::int64_t> integer(const Json *value) {
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        return u <= std::uint64_t(INT64_MAX) ? std::optional<std::int64_t>(std::int64_t(u)) : std::nullopt;
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // Truncates toward zero, 7.9 to 7 and -7.9 to -7. The bound lies below the 64-bit limit,
        // as casting a larger double would be undefined.
        return std::isfinite(d) && std::abs(d) < 9e18 ? std::optional<std::int64_t>(std::int64_t(d)) : std::nullopt;
    }
    if (value->is_string()) {
        bool ok = false;
        // The whole trimmed text must be an integer: " 42 " gives 42, while "42.0" and "42 min"
        // give none.
        const qint64 n = QString::fromStdString(value->get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? std::optional<std::int64_t>(n) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::int64_t> integer(const Json *value, std::string_view key) {
    return integer(at(value, key));
}

std::optional<double> real(const Json *value, std::string_view key) {
    const Json *v = at(value, key);
    if (!v)
        return std::nullopt;
    if (v->is_number())
        return v->get<double>();
    if (v->is_string()) {
        bool ok = false;
        const double d = QString::fromStdString(v->get<std::string>()).trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    return std::nullopt;
}

// Entries without usable text are dropped, so positions may differ from those in the source array.
// A missing or non-array value gives an empty list.
QStringList texts(const Json *value, std::string_view key) {
    QStringList out;
    if (const Json *list = array(value, key))
        for (const Json &entry : *list)
            if (auto t = text(&entry))
                out.append(*t);
    return out;
}

std::optional<QString> youtubeKeyOfUrl(const QString &url) {
    const QString t = url.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const QUrl parsed(t, QUrl::StrictMode);
    if (!parsed.isValid())
        return std::nullopt;
    // The "v" query entry is tried first, before the host is looked at.
    const QString v = QUrlQuery(parsed).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded).trimmed();
    if (!v.isEmpty())
        return v;
    // Short links carry the key in the path instead, so the last non-empty segment is taken:
    // "/abc123/" gives "abc123".
    if (parsed.host().contains(QLatin1String(kYoutubeShortHost))) {
        const QStringList segments = parsed.path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!segments.isEmpty() && !segments.last().trimmed().isEmpty())
            return segments.last().trimmed();
    }
    return std::nullopt;
}

} // namespace kivo::service_json

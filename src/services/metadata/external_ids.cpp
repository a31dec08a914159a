#include "services/metadata/external_ids.h"

#include "core/ascii_text.h"
#include "core/json_read.h"

#include <QRegularExpression>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

const Json *firstEntry(const Json &map, std::initializer_list<const char *> keys) {
    for (const char *k : keys) {
        const auto it = map.find(k);
        if (it != map.end())
            return &*it;
    }
    return nullptr;
}

std::optional<qint64> positiveFromReal(double v) {
    if (!std::isfinite(v))
        return std::nullopt;
    const double t = std::trunc(v);
    if (t < 1.0 || t > 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(t);
}

std::optional<qint64> scalarPositiveInt(const Json &value) {
    if (value.is_number_integer()) {
        const auto v = value.get<long long>();
        return v > 0 ? std::optional<qint64>(v) : std::nullopt;
    }
    if (value.is_number_unsigned()) {
        const auto v = value.get<unsigned long long>();
        return v > 0 && v <= static_cast<unsigned long long>(INT64_MAX) ? std::optional<qint64>(qint64(v))
                                                                        : std::nullopt;
    }
    if (value.is_number_float())
        return positiveFromReal(value.get<double>());
    if (value.is_string())
        return ExternalIds::parsePositiveInt(QString::fromStdString(value.get<std::string>()));
    return std::nullopt;
}

} // namespace

std::optional<qint64> ExternalIds::parsePositiveInt(QStringView input) {
    const QStringView text = input.trimmed();
    if (text.isEmpty() || text == QLatin1String("null"))
        return std::nullopt;
    bool ok = false;
    const qint64 asInt = text.toLongLong(&ok);
    if (ok)
        return asInt > 0 ? std::optional<qint64>(asInt) : std::nullopt;
    const double asReal = text.toDouble(&ok);
    if (ok)
        return positiveFromReal(asReal);
    return std::nullopt;
}

std::optional<qint64> ExternalIds::parsePositiveInt(const Json &value) {
    if (value.is_object()) {
        const Json *entry = firstEntry(value, {"tmdb", "tmdbId", "tmdb_id", "id"});
        return entry ? scalarPositiveInt(*entry) : std::nullopt;
    }
    return scalarPositiveInt(value);
}

std::optional<QString> ExternalIds::parseImdb(QStringView input) {
    const QStringView text = input.trimmed();
    // Both patterns need "tt" (no other letter matches it caselessly): most texts are
    // rejected without a match.
    if (text.isEmpty() || text == QLatin1String("null") || !containsAsciiCaseless(text, "tt"))
        return std::nullopt;
    static const QRegularExpression inText(QStringLiteral("(tt\\d{7,8})"),
                                           QRegularExpression::CaseInsensitiveOption);
    const auto m = inText.match(text.toString());
    if (m.hasMatch())
        return m.captured(1).toLower();
    static const QRegularExpression whole(QStringLiteral("^tt\\d+$"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (whole.match(text.toString()).hasMatch())
        return text.toString().toLower();
    return std::nullopt;
}

std::optional<QString> ExternalIds::parseImdb(const Json &value) {
    if (value.is_object()) {
        const Json *entry = firstEntry(value, {"imdb", "imdbId", "imdb_id", "id"});
        return entry ? parseImdb(json::textFormOrEmpty(*entry)) : std::nullopt;
    }
    return parseImdb(json::textFormOrEmpty(value));
}

std::optional<qint64> ExternalIds::tmdbFromText(QStringView text) {
    // Both patterns need one of these words (no other letters match them caselessly): most
    // texts are rejected without a match.
    if (!containsAsciiCaseless(text, {"tmdb", "themoviedb"}))
        return std::nullopt;
    static const QRegularExpression page(
        QStringLiteral("themoviedb\\.org/(?:[a-z]{2}(?:-[a-z]{2})?/)?(?:movie|tv)/(\\d{1,8})"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(
        QStringLiteral(
            "(?:\\{|\\(|\\[)?tmdb[-_:=/\\s\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
            "\\x{202f}\\x{205f}\\x{3000}\\x{feff}]+(\\d{1,8})(?:\\}|\\)|\\])?"),
        QRegularExpression::CaseInsensitiveOption);
    auto m = page.match(text.toString());
    if (!m.hasMatch())
        m = tag.match(text.toString());
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLongLong();
}

} // namespace kivo

#include "services/media_server/media_server_json.h"

#include "core/json_answer.h"
#include "core/json_read.h"
#include "services/network/response_text.h"

#include <QStringDecoder>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace kivo::media_json {

std::optional<Json> parseBody(const HttpResult &result) {
    QByteArray charset = responseCharset(result);
    if (charset.isEmpty())
        charset = result.headers.valueOr("content-type").toLower().contains("application/json")
                      ? "utf-8"
                      : "iso-8859-1";
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    const QByteArray utf8 = QString(decoder.decode(result.body)).toUtf8();
    return json::tryParseAnswer(utf8);
}

QByteArray bytesOf(const Json &value) {
    return QByteArray::fromStdString(value.dump());
}

const Json *field(const Json &object, std::string_view key) {
    const Json *v = json::find(object, key);
    return v && !v->is_null() ? v : nullptr;
}

QString textOf(const Json &object, std::string_view key) {
    const Json *v = field(object, key);
    return v ? json::textForm(*v) : QString();
}

std::optional<QString> optTextOf(const Json &object, std::string_view key) {
    const Json *v = field(object, key);
    return v ? std::optional<QString>(json::textForm(*v)) : std::nullopt;
}

namespace {

// The whole part of a real number; none when it is not finite or does not fit.
std::optional<qint64> wholePart(double d) {
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return std::nullopt;
    return qint64(d);
}

} // namespace

std::optional<qint64> intOf(const Json &object, std::string_view key) {
    const Json *v = field(object, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_unsigned()) {
        const quint64 n = v->get<quint64>();
        return n <= quint64(std::numeric_limits<qint64>::max()) ? std::optional<qint64>(qint64(n))
                                                                : std::nullopt;
    }
    if (v->is_number_integer())
        return v->get<qint64>();
    if (v->is_number_float())
        return wholePart(v->get<double>());
    if (v->is_string()) {
        bool ok = false;
        const double d = json::toQString(v->get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
            return wholePart(d);
    }
    return std::nullopt;
}

std::optional<double> realOf(const Json &object, std::string_view key) {
    const Json *v = field(object, key);
    if (!v)
        return std::nullopt;
    if (v->is_number())
        return v->get<double>();
    if (v->is_string()) {
        bool ok = false;
        const double d = json::toQString(v->get<std::string>()).trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

bool isTrue(const Json &object, std::string_view key) {
    const Json *v = field(object, key);
    return v && v->is_boolean() && v->get<bool>();
}

QList<Json> objectsOf(const Json *list) {
    QList<Json> out;
    if (list && list->is_array())
        for (const Json &element : *list)
            if (element.is_object())
                out.append(element);
    return out;
}

QStringList textsOf(const Json &object, std::string_view key) {
    QStringList out;
    const Json *list = field(object, key);
    if (list && list->is_array())
        for (const Json &element : *list)
            out.append(json::textForm(element));
    return out;
}

} // namespace kivo::media_json

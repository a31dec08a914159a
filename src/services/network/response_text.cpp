#include "services/network/response_text.h"

#include <QStringDecoder>

namespace kivo {

QByteArray responseCharset(const HttpResponseHead &head) {
    const QByteArray type = head.headers.valueOr("content-type");
    for (const QByteArray &piece : type.split(';')) {
        const QByteArray p = piece.trimmed();
        if (p.toLower().startsWith("charset="))
            return p.mid(8).trimmed().replace('"', "").toLower();
    }
    return {};
}

std::optional<QString> responseText(const HttpResult &result) {
    const QByteArray charset = responseCharset(result);
    QStringDecoder decoder(charset.isEmpty() ? "utf-8" : charset.constData());
    if (!decoder.isValid())
        decoder = QStringDecoder(QStringDecoder::Utf8);
    QString text = decoder.decode(result.body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace kivo

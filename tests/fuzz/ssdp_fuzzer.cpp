#include "services/cast/dlna/ssdp.h"

#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>

using namespace kivo;

// An SSDP datagram from the local network (a search answer or a NOTIFY),
// read as the renderer discovery reads it: its headers, whether it offers a
// media renderer, and its description address.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QHash<QString, QString> headers = parseSsdpHeaders(text);
    ssdpLooksLikeMediaRenderer(headers);
    const QString location = headers.value(QStringLiteral("location"));
    const QUrl url(location, QUrl::StrictMode);
    if (url.isValid())
        QHostAddress(url.host())
            .isEqual(QHostAddress(QStringLiteral("192.168.1.20")), QHostAddress::ConvertV4MappedToIPv4);
    resolveUpnpUrl(QUrl(QStringLiteral("http://192.168.1.20:49152/desc.xml")), location);
    return 0;
}

#pragma once

#include <QString>
#include <QUrl>

namespace kivo {

// An AirPlay video receiver: its IPv4 address and the port of its service.
struct AirPlayDevice {
    QString id; // "address:port"
    QString name;
    QString host;
    int port = 0;

    QUrl baseUri() const {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(host);
        url.setPort(port);
        return url;
    }
};

} // namespace kivo

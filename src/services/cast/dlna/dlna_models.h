#pragma once

#include <QString>
#include <QUrl>

namespace kivo {

// A UPnP media renderer with an AVTransport service.
struct DlnaRenderer {
    QString id;
    QString name;
    QUrl controlUrl;
    QString serviceType;
};

} // namespace kivo

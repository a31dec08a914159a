#include "services/cast/cast_xml.h"
#include "services/cast/dlna/dlna_discovery.h"

#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>

using namespace kivo;

// A UPnP device's answers: its device description (the renderer it
// offers, with a control address that must stay on its host) and a SOAP
// answer of its AVTransport service (GetTransportInfo's state).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QUrl description(QStringLiteral("http://192.168.1.20:49152/desc.xml"));
    if (const std::optional<DlnaRenderer> renderer =
            rendererFromDescription(text, description, QStringLiteral("uuid:fallback"))) {
        const QUrl &control = renderer->controlUrl;
        if (control.host().compare(description.host(), Qt::CaseInsensitive) != 0 ||
            (control.scheme() != QLatin1String("http") && control.scheme() != QLatin1String("https")))
            __builtin_trap();
    }
    if (const std::optional<XmlElement> root = parseSmallXml(text)) {
        if (const XmlElement *state = root->find(QStringLiteral("CurrentTransportState")))
            state->text().trimmed();
    }
    return 0;
}

#pragma once

#include <QString>
#include <optional>

namespace kivo {

// A SOAP 1.1 envelope around one AVTransport action; `arguments` is inserted as given.
QString soapEnvelope(const QString &action, const QString &arguments, const QString &serviceType);
// DIDL-Lite metadata of one item, on one line.
QString buildDidlLite(bool live, const std::optional<QString> &description, const QString &title,
                      const QString &url);

} // namespace kivo

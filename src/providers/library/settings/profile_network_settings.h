// The network settings of a profile as a property with its own signal.
#pragma once

#include "models/proxy_settings.h"

#include <QObject>

namespace kivo {

// The proxy of one profile, kept in the secure store under
// LibraryStore::kProxySettingsName and saved whole by the proxy form.
class ProfileNetworkSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool proxyActive READ proxyActive NOTIFY proxyChanged)

public:
    using QObject::QObject;

    const ProxySettings &proxy() const { return m_proxy; }
    bool proxyActive() const { return m_proxy.isActive(); }
    // Signals when any field of the record changed.
    void setProxy(const ProxySettings &proxy);

signals:
    void proxyChanged();

private:
    ProxySettings m_proxy;
};

} // namespace kivo

#pragma once

#include "models/proxy_settings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class LibraryProvider;
class Texts;

// The Network tab of "/settings/network": a local proxy form filled once
// from the library's settings, the provider presets, and Save, which stores
// the form through the library and then tests the proxy. Nothing is stored
// before Save; the status line shows the save's outcome, or else the
// library's last runtime proxy failure.
class SettingsNetworkTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)

    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY formChanged)
    // 0 HTTP, 1 SOCKS5.
    Q_PROPERTY(int type READ typeIndex WRITE setTypeIndex NOTIFY formChanged)
    Q_PROPERTY(QString host READ host WRITE setHost NOTIFY formChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY formChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY formChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY formChanged)
    // Each route flag and the fallback flag by its key (see routeKeys()).
    Q_PROPERTY(QVariantMap routes READ routes NOTIFY formChanged)
    // The route rows: {key, title, subtitle}.
    Q_PROPERTY(QVariantList routeRows READ routeRows NOTIFY textsChanged)
    // The index of the selected preset in presetRows.
    Q_PROPERTY(int selectedPreset READ selectedPreset NOTIFY formChanged)
    // The preset rows: {title, subtitle, expandable}.
    Q_PROPERTY(QVariantList presetRows READ presetRows NOTIFY textsChanged)
    Q_PROPERTY(QString credentialsHint READ credentialsHint NOTIFY formChanged)
    Q_PROPERTY(QString enabledSubtitle READ enabledSubtitle NOTIFY formChanged)
    Q_PROPERTY(QString hostHint READ hostHint NOTIFY formChanged)
    Q_PROPERTY(QString portHint READ portHint NOTIFY formChanged)
    Q_PROPERTY(QString usernameLabel READ usernameLabel NOTIFY formChanged)
    Q_PROPERTY(QString passwordLabel READ passwordLabel NOTIFY formChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool statusError READ statusError NOTIFY statusChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY statusChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    static const QStringList &routeKeys();

    explicit SettingsNetworkTabModel(QObject *parent = nullptr);
    ~SettingsNetworkTabModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    // Opens a preset's credentials page; the settings services' browser unless set.
    void setOpenUrl(std::function<bool(const QString &)> open) { m_openUrl = std::move(open); }

    bool enabled() const { return m_enabled; }
    void setEnabled(bool on);
    int typeIndex() const { return m_type == ProxyType::socks5 ? 1 : 0; }
    void setTypeIndex(int index);
    QString host() const { return m_host; }
    // Every edit of the host reselects the preset the host belongs to.
    void setHost(const QString &host);
    QString port() const { return m_port; }
    void setPort(const QString &port);
    QString username() const { return m_username; }
    void setUsername(const QString &username);
    QString password() const { return m_password; }
    void setPassword(const QString &password);
    QVariantMap routes() const;
    QVariantList routeRows() const;
    int selectedPreset() const;
    QVariantList presetRows() const;
    ProxyPresetId presetId() const { return m_preset; }
    QString credentialsHint() const;
    QString enabledSubtitle() const;
    QString hostHint() const;
    QString portHint() const;
    QString usernameLabel() const;
    QString passwordLabel() const;
    QString statusText() const;
    bool statusError() const;
    bool saving() const { return m_saving; }
    static bool tvShell();

    Q_INVOKABLE void setRoute(const QString &key, bool on);
    // A preset row: fills host, port and SOCKS5 for a service.
    Q_INVOKABLE void applyPreset(int index);
    Q_INVOKABLE void openCredentials(int index);
    Q_INVOKABLE void save();
    // The same, awaitable by tests.
    QCoro::Task<> saveTask();

    // The form as settings with `port`.
    ProxySettings currentSettings(int port) const;
    // The status of a runtime failure, or none.
    static std::optional<QString> runtimeProxyStatus(const std::optional<QString> &detail,
                                                     const QString &host, bool isAuth,
                                                     const AppLocalizations &texts);

signals:
    void wiringChanged();
    void formChanged();
    void statusChanged();
    void textsChanged();

private:
    void load();
    AppLocalizations table() const;
    void setStatus(std::optional<QString> text, bool error);
    static bool *routeFlag(ProxySettings &routes, const QString &key);

    QPointer<LibraryProvider> m_library;
    QPointer<Texts> m_texts;
    std::function<bool(const QString &)> m_openUrl;
    bool m_loaded = false;
    bool m_enabled = false;
    ProxyType m_type = ProxyType::http;
    ProxyPresetId m_preset = ProxyPresetId::custom;
    QString m_host;
    QString m_port;
    QString m_username;
    QString m_password;
    ProxySettings m_routes;
    std::optional<QString> m_status;
    bool m_statusError = false;
    bool m_saving = false;
    // Tells an answer that arrives after the tab closed.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo

#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

namespace kivo {

class DiscordPresenceService;

// The Discord presence panel: two display copies of the service's switches.
// A row's immediate change moves the copy at once (so the second row shows
// or hides with the first one's movement); its settled change awaits the
// service's setter, after which the copy follows what the service holds.
class DiscordPresenceSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool hideTitle READ hideTitle NOTIFY changed)
    // The panel belongs to the desktop UI only.
    Q_PROPERTY(bool desktopUi READ desktopUi CONSTANT)

public:
    // On the process's service.
    explicit DiscordPresenceSettingsModel(QObject *parent = nullptr);
    explicit DiscordPresenceSettingsModel(DiscordPresenceService *service, QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    bool hideTitle() const { return m_hideTitle; }
    bool desktopUi() const;

    Q_INVOKABLE void showEnabled(bool on);
    Q_INVOKABLE void showHideTitle(bool on);
    Q_INVOKABLE void commitEnabled(bool on);
    Q_INVOKABLE void commitHideTitle(bool on);

    QCoro::Task<> applyEnabled(bool on);
    QCoro::Task<> applyHideTitle(bool on);

signals:
    void changed();

private:
    QPointer<DiscordPresenceService> m_service;
    bool m_enabled = false;
    bool m_hideTitle = false;
};

} // namespace kivo

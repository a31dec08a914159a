#pragma once

#include "models/iptv_category.h"
#include "screens/settings/settings_services.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;

// The Parental tab of "/settings/parental": the profile's parental PIN (set,
// change, remove), the lock-on-resume and adult switches, the hidden sources
// and hidden Live groups sheets and "Lock now". Everything lives in the
// parental lock; this only shows it and calls it. While the lock is closed
// the switches and sheets ask for the PIN first.
class SettingsParentalModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY changed)
    Q_PROPERTY(bool unlocked READ unlocked NOTIFY changed)
    Q_PROPERTY(bool showLockNow READ showLockNow NOTIFY changed)
    Q_PROPERTY(bool lockOnResume READ lockOnResume NOTIFY changed)
    Q_PROPERTY(bool hideSourceAdult READ hideSourceAdult NOTIFY changed)
    Q_PROPERTY(QString pinTitle READ pinTitle NOTIFY changed)
    Q_PROPERTY(QString pinSubtitle READ pinSubtitle NOTIFY changed)
    Q_PROPERTY(QString hiddenSourcesSubtitle READ hiddenSourcesSubtitle NOTIFY changed)
    Q_PROPERTY(QString hiddenGroupsSubtitle READ hiddenGroupsSubtitle NOTIFY changed)
    // An operation on a PIN is running (the guard may be making it wait).
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    // The open sheet's rows: {id, name, kind, checked} and {index, title, subtitle, checked}.
    Q_PROPERTY(QVariantList sourceRows READ sourceRows NOTIFY changed)
    Q_PROPERTY(QVariantList groupRows READ groupRows NOTIFY changed)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(QObject *texts READ textsObject CONSTANT)

public:
    enum class Switch { lockOnResume, hideSourceAdult };

    explicit SettingsParentalModel(QObject *parent = nullptr);
    SettingsParentalModel(SettingsServices services, QObject *parent = nullptr);
    ~SettingsParentalModel() override;

    bool loaded() const;
    bool hasPin() const;
    bool unlocked() const;
    bool showLockNow() const { return hasPin() && unlocked(); }
    bool lockOnResume() const;
    bool hideSourceAdult() const;
    QString pinTitle() const;
    QString pinSubtitle() const;
    QString hiddenSourcesSubtitle() const;
    QString hiddenGroupsSubtitle() const;
    bool busy() const { return m_busy > 0; }
    QVariantList sourceRows() const;
    QVariantList groupRows() const;
    bool tvShell() const;
    QObject *textsObject() const;
    // The categories of the hidden groups sheet, in its order.
    const QList<IptvCategory> &groupCategories() const { return m_groups; }

    Q_INVOKABLE void setOrChangePin();
    Q_INVOKABLE void removePin();
    Q_INVOKABLE void changeLockOnResume(bool value);
    Q_INVOKABLE void changeHideSourceAdult(bool value);
    Q_INVOKABLE void openHiddenSources();
    Q_INVOKABLE void openHiddenGroups();
    Q_INVOKABLE void toggleSource(const QString &sourceId);
    Q_INVOKABLE void toggleGroup(int index);
    Q_INVOKABLE void lockNow();

    // The awaited forms (tests).
    QCoro::Task<> runSetOrChangePin();
    QCoro::Task<> runRemovePin();
    QCoro::Task<> runSwitch(Switch which, bool value);
    QCoro::Task<> runHiddenSources();
    QCoro::Task<> runHiddenGroups();
    // Access to the sheets: at once while open, else after the unlock dialog.
    QCoro::Task<bool> ensureUnlocked();

signals:
    void changed();
    // A switch change was refused: the rows show the stored values again.
    void switchesReverted();

private:
    AppLocalizations table() const;
    void showText(const QString &text);
    // The Live categories the groups sheet lists.
    QCoro::Task<QList<IptvCategory>> groupChoices();

    SettingsServices m_services;
    QList<IptvCategory> m_groups;
    QVariantList m_sources;
    int m_busy = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo

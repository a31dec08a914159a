#pragma once

#include "models/profile.h"
#include "screens/settings/settings_services.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class LocalFilePicker;

// The Profiles tab of "/settings/profiles": the profiles of this device,
// switching to one, adding one (it becomes active), and each row's menu:
// photo, rename, the active profile's PIN, delete. Everything goes through
// the profile provider and the shell's switch. A locked profile's name,
// photo and data change only after its PIN; deleting the active profile
// switches to another one first.
class SettingsProfilesModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    // {id, name, subtitle, active, locked, hasPhoto}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // The open menu's entries: {value, label}.
    Q_PROPERTY(QVariantList menuRows READ menuRows NOTIFY changed)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY changed)
    Q_PROPERTY(QString dialogText READ dialogText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QObject *profiles READ profilesObject CONSTANT)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(bool restoreAvailable READ restoreAvailable CONSTANT)
    Q_PROPERTY(QObject *texts READ textsObject CONSTANT)

public:
    explicit SettingsProfilesModel(QObject *parent = nullptr);
    SettingsProfilesModel(SettingsServices services, QObject *parent = nullptr);
    ~SettingsProfilesModel() override;

    // The picker of photos; the desktop's open-file dialog when not set.
    void setPhotoPicker(std::shared_ptr<LocalFilePicker> picker) { m_picker = std::move(picker); }

    bool loaded() const;
    QVariantList rows() const;
    QVariantList menuRows() const { return m_menuRows; }
    const QString &dialogTitle() const { return m_dialogTitle; }
    const QString &dialogText() const { return m_dialogText; }
    bool busy() const { return m_busy > 0; }
    QObject *profilesObject() const;
    bool tvShell() const;
    bool restoreAvailable() const { return bool(m_services.openSyncRestore); }
    QObject *textsObject() const;

    // The menu values a profile's row offers, in order.
    QStringList menuValues(const QString &profileId) const;

    // A tap on a row: the active row does nothing.
    Q_INVOKABLE void activate(const QString &profileId);
    Q_INVOKABLE void addProfile();
    // Adds a profile found on another sync target beside the existing ones.
    Q_INVOKABLE void addFromOtherTarget();
    // Opens the row's menu beside the pointer position of the window.
    Q_INVOKABLE void openMenu(const QString &profileId, double x, double y, double width, double height);
    Q_INVOKABLE void choose(const QString &profileId, const QString &value);

    // The awaited forms (tests).
    QCoro::Task<> runActivate(QString profileId);
    QCoro::Task<> runAdd();
    QCoro::Task<> runAddFromOtherTarget();
    QCoro::Task<> runChoice(QString profileId, QString value);
    QCoro::Task<> runRename(Profile profile);
    QCoro::Task<> runPickPhoto(Profile profile);
    QCoro::Task<> runRemovePhoto(Profile profile);
    QCoro::Task<> runSetOrChangePin(Profile profile);
    QCoro::Task<> runRemovePin(Profile profile);
    QCoro::Task<> runDelete(Profile profile);

signals:
    void changed();

private:
    struct Access {
        bool granted = false;
        std::optional<QString> pin;
    };
    AppLocalizations table() const;
    void showText(const QString &text);
    bool isActive(const QString &profileId) const;
    QString activeId() const;
    // A locked profile's PIN through the unlock dialog; granted at once for
    // one without a lock.
    QCoro::Task<Access> askAccess(Profile profile);
    // The trimmed name from the name dialog, or nothing for a blank one.
    QCoro::Task<std::optional<QString>> promptForName(QString title, QString initial);
    QCoro::Task<bool> confirmDelete(QString name);
    // Runs an operation, showing its failure as a snack bar.
    QCoro::Task<> guarded(QCoro::Task<> task);

    SettingsServices m_services;
    std::shared_ptr<LocalFilePicker> m_picker;
    QVariantList m_menuRows;
    QString m_dialogTitle;
    QString m_dialogText;
    int m_busy = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo

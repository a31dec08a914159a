#pragma once

#include "screens/settings/settings_services.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

// The General tab of "/settings/general": the two language choices, the
// local history summary, the library links, the update check, the
// close-to-tray switch and About. It keeps no setting: languages go to the
// locale controller, updates to the update provider, the switch to the tray
// service and history clearing to the library. Nothing happens after a wait
// once the tab is gone.
class SettingsGeneralTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString appLanguageSubtitle READ appLanguageSubtitle NOTIFY changed)
    Q_PROPERTY(QString contentLanguagesSubtitle READ contentLanguagesSubtitle NOTIFY changed)
    Q_PROPERTY(QString myListTitle READ myListTitle NOTIFY changed)
    Q_PROPERTY(QString historyTitle READ historyTitle NOTIFY changed)
    Q_PROPERTY(bool historyEmpty READ historyEmpty NOTIFY changed)
    Q_PROPERTY(QString updateSummary READ updateSummary NOTIFY changed)
    Q_PROPERTY(QString updateSubtitle READ updateSubtitle NOTIFY changed)
    Q_PROPERTY(bool updateChecking READ updateChecking NOTIFY changed)
    // Empty while no update is known.
    Q_PROPERTY(QString installLabel READ installLabel NOTIFY changed)
    Q_PROPERTY(QString versionTitle READ versionTitle NOTIFY changed)
    Q_PROPERTY(QString distributionSubtitle READ distributionSubtitle NOTIFY changed)
    Q_PROPERTY(QString websiteHost READ websiteHost CONSTANT)
    Q_PROPERTY(QString libraryTitlesTitle READ libraryTitlesTitle NOTIFY changed)
    Q_PROPERTY(QString sourcesSubtitle READ sourcesSubtitle NOTIFY changed)
    Q_PROPERTY(bool closeToTray READ closeToTray NOTIFY changed)
    Q_PROPERTY(bool trayAvailable READ trayAvailable CONSTANT)
    // The pickers' rows: {code, name, selected}; the UI picker starts with
    // the system row (code "system").
    Q_PROPERTY(QVariantList uiLanguageRows READ uiLanguageRows NOTIFY changed)
    Q_PROPERTY(QVariantList contentLanguageRows READ contentLanguageRows NOTIFY changed)
    Q_PROPERTY(bool contentFollowsDevice READ contentFollowsDevice NOTIFY changed)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(QObject *texts READ textsObject CONSTANT)

public:
    static inline const QString kWebsite = QStringLiteral("https://kivo.app");
    static inline const QString kCommunity = QStringLiteral("https://discord.gg/kivo");
    // The supported languages in the pickers' order.
    static const QStringList &languageOrder();

    explicit SettingsGeneralTabModel(QObject *parent = nullptr);
    SettingsGeneralTabModel(SettingsServices services, QObject *parent = nullptr);
    ~SettingsGeneralTabModel() override;

    QString appLanguageSubtitle() const;
    QString contentLanguagesSubtitle() const;
    QString myListTitle() const;
    QString historyTitle() const;
    bool historyEmpty() const;
    QString updateSummary() const;
    QString updateSubtitle() const;
    bool updateChecking() const;
    QString installLabel() const;
    QString versionTitle() const;
    QString distributionSubtitle() const;
    QString websiteHost() const;
    QString libraryTitlesTitle() const;
    QString sourcesSubtitle() const;
    bool closeToTray() const { return m_closeToTray; }
    bool trayAvailable() const { return !m_services.tray.isNull(); }
    QVariantList uiLanguageRows() const;
    QVariantList contentLanguageRows() const;
    bool contentFollowsDevice() const;
    bool tvShell() const;
    QObject *textsObject() const;

    // After the tab's first frame: the version information.
    Q_INVOKABLE void loadPackageInfo();
    Q_INVOKABLE void push(const QString &route);
    Q_INVOKABLE void openLanguagePicker();
    Q_INVOKABLE void openContentLanguagePicker();
    Q_INVOKABLE void toggleContentLanguage(const QString &code);
    Q_INVOKABLE void followDeviceLanguages();
    Q_INVOKABLE void confirmClearHistory();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void openInstall();
    Q_INVOKABLE void closeToTrayImmediate(bool value);
    Q_INVOKABLE void commitCloseToTray(bool value);
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE void openCommunity();

    // The awaited forms (tests).
    QCoro::Task<> runLanguagePicker();
    QCoro::Task<> runClearHistory();
    QCoro::Task<> runUpdateCheck();
    QCoro::Task<> runCloseToTray(bool value);

signals:
    void changed();

private:
    void wire();
    void onLibraryChanged();
    std::uint64_t libraryStamp() const;
    void openAddress(const QString &address);

    SettingsServices m_services;
    bool m_closeToTray = false;
    std::uint64_t m_libraryStamp = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo

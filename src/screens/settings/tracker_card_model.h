#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class AppScaffoldMessenger;
class LibraryProvider;
class Texts;

// One device sign-in card of the Integrations tab: SIMKL (PIN), Trakt and
// BetaSeries (device code). Connect asks the library for a code, shows it
// and waits for the token, which it stores; Cancel, or the card going away,
// ends the library's wait at its next poll. Disconnect, Sync now, Save
// overrides and the SIMKL scrobble switch write through the library.
class TrackerCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *messenger READ messengerObject WRITE setMessengerObject NOTIFY wiringChanged)
    // "simkl", "trakt" or "betaseries"; set once.
    Q_PROPERTY(QString service READ serviceName WRITE setServiceName NOTIFY wiringChanged)
    Q_PROPERTY(QString title READ title NOTIFY wiringChanged)
    Q_PROPERTY(QString clientId READ clientId WRITE setClientId NOTIFY fieldsChanged)
    Q_PROPERTY(QString clientSecret READ clientSecret WRITE setClientSecret NOTIFY fieldsChanged)
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY fieldsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(QString code READ code NOTIFY stateChanged)
    Q_PROPERTY(QString scanUri READ scanUri NOTIFY stateChanged)
    Q_PROPERTY(QString status READ status NOTIFY stateChanged)
    Q_PROPERTY(bool linked READ linked NOTIFY libraryStateChanged)
    Q_PROPERTY(bool configured READ configured NOTIFY libraryStateChanged)
    Q_PROPERTY(bool checkOn READ checkOn NOTIFY libraryStateChanged)
    Q_PROPERTY(QString checkLabel READ checkLabel NOTIFY libraryStateChanged)
    Q_PROPERTY(bool connectEnabled READ connectEnabled NOTIFY libraryStateChanged)
    Q_PROPERTY(bool usesBuiltInClientId READ usesBuiltInClientId NOTIFY libraryStateChanged)
    Q_PROPERTY(bool scrobble READ scrobble NOTIFY libraryStateChanged)
    Q_PROPERTY(bool syncing READ syncing NOTIFY libraryStateChanged)
    Q_PROPERTY(QString syncLabel READ syncLabel NOTIFY libraryStateChanged)
    // The code box: its QR code and whether it shows one; no buttons in the TV shell.
    Q_PROPERTY(bool showQr READ showQr NOTIFY stateChanged)
    Q_PROPERTY(QString qrSource READ qrSource NOTIFY stateChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)

public:
    enum class Service { simkl, trakt, betaseries };

    // The service's web site; the cards' pages are paths on it.
    static QString siteOf(Service service);
    // The page where the code is entered when the service named none.
    static QString defaultCodePage(Service service);
    static QString developerPage(Service service);
    // The code box shows a QR code of an address with a scheme, always in
    // the TV shell, else only with the desktop UI.
    static bool codeBoxShowsQr(const QString &scanUri, bool tvShell, bool desktopUi);

    explicit TrackerCardModel(QObject *parent = nullptr);
    ~TrackerCardModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *messengerObject() const;
    void setMessengerObject(QObject *messenger);
    QString serviceName() const;
    void setServiceName(const QString &name);
    void setService(Service service);
    Service service() const { return m_service; }
    QString title() const;

    QString clientId() const { return m_clientId; }
    void setClientId(const QString &text);
    QString clientSecret() const { return m_clientSecret; }
    void setClientSecret(const QString &text);
    QString token() const { return m_token; }
    void setToken(const QString &text);

    bool busy() const { return m_busy; }
    QString code() const { return m_code.value_or(QString()); }
    QString scanUri() const { return m_scanUri.value_or(QString()); }
    QString status() const { return m_status.value_or(QString()); }
    bool linked() const;
    bool configured() const;
    bool checkOn() const;
    QString checkLabel() const;
    bool connectEnabled() const;
    bool usesBuiltInClientId() const;
    bool scrobble() const;
    bool syncing() const;
    QString syncLabel() const;
    bool showQr() const;
    QString qrSource() const;
    bool tvShell() const { return m_tvShell; }
    // The layout, the process's unless set (tests).
    void setLayout(bool tvShell, bool desktopUi);

    Q_INVOKABLE void connectAccount();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void disconnectAccount();
    Q_INVOKABLE void syncNow();
    Q_INVOKABLE void saveOverrides();
    Q_INVOKABLE void setScrobble(bool on);
    Q_INVOKABLE void copyCode();
    Q_INVOKABLE void openCodePage();
    Q_INVOKABLE void openDeveloperPage();
    QCoro::Task<> connectTask();
    QCoro::Task<> disconnectTask();
    QCoro::Task<> syncNowTask();
    QCoro::Task<> saveOverridesTask();

signals:
    void wiringChanged();
    void fieldsChanged();
    void stateChanged();
    void libraryStateChanged();

private:
    AppLocalizations table() const;
    // Fills the fields from the stored credentials, once.
    void loadFields();
    QCoro::Task<> storeAppCredentials();
    QCoro::Task<> signIn(QString clientId);
    void failed(const std::exception &error);
    void showCode(const QString &userCode, const QString &scanUri);
    QString cancelledText() const;
    void setStatus(std::optional<QString> status);
    QString trackerName() const;
    int shelfCount() const;

    QPointer<LibraryProvider> m_library;
    QPointer<Texts> m_texts;
    QPointer<AppScaffoldMessenger> m_messenger;
    Service m_service = Service::simkl;
    bool m_serviceSet = false;
    bool m_tvShell = false;
    bool m_desktopUi = false;
    bool m_loaded = false;
    QString m_clientId;
    QString m_clientSecret;
    QString m_token;
    bool m_busy = false;
    bool m_cancelled = false;
    std::optional<QString> m_code;
    std::optional<QString> m_scanUri;
    std::optional<QString> m_status;
    // Each Connect takes the next value; an older one's answers are dropped.
    int m_attempt = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo

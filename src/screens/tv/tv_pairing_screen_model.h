#pragma once

#include "core/clock.h"
#include "services/pairing/pairing_host.h"
#include "services/pairing/source_pairing_server.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class KivoRouter;
class LibraryProvider;
class ProfileProvider;
class Texts;

// Opens the TV pairing screen and gives its result: true when the user went
// on after sources landed, nothing when the screen was left another way.
class TvPairingEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static inline const QString kRoute = QStringLiteral("/pair-device");
    explicit TvPairingEntry(QObject *parent = nullptr) : QObject(parent) {}
    // Pushes the screen on the root navigator and waits until it closes.
    static QCoro::Task<std::optional<bool>> openPage(QPointer<KivoRouter> router);
    // The same without waiting, for the views.
    Q_INVOKABLE void open(QObject *router);
};

// The TV pairing screen: runs a SourcePairingServer while it is shown, shows
// how a phone reaches it, puts the server's questions to the user and shows
// a ready pane once sources have landed.
class TvPairingScreenModel : public QObject, private PairingConfirmer {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *profiles READ profilesObject WRITE setProfilesObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(bool starting READ starting NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool landed READ landed NOTIFY changed)
    Q_PROPERTY(bool offerSyncSetup READ offerSyncSetup NOTIFY changed)
    Q_PROPERTY(QString readyMessage READ readyMessage NOTIFY changed)
    Q_PROPERTY(QString qrPayload READ qrPayload NOTIFY changed)
    Q_PROPERTY(QString qrSource READ qrSource NOTIFY changed)
    Q_PROPERTY(bool showQr READ showQr NOTIFY changed)
    Q_PROPERTY(bool emulator READ emulator NOTIFY changed)
    Q_PROPERTY(QString adbCommand READ adbCommand NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString help READ help NOTIFY changed)
    Q_PROPERTY(QString pin READ pin NOTIFY changed)
    Q_PROPERTY(QString hostPort READ hostPort NOTIFY changed)
    Q_PROPERTY(QString homeUri READ homeUri NOTIFY changed)
    Q_PROPERTY(QString pairingUri READ pairingUri NOTIFY changed)
    Q_PROPERTY(bool prompting READ prompting NOTIFY changed)
    Q_PROPERTY(QString promptText READ promptText NOTIFY changed)

public:
    // An unanswered question is declined after this long.
    static constexpr std::int64_t kPromptTimeoutMs = 60'000;
    static constexpr std::int64_t kAutoContinueMs = 700;

    explicit TvPairingScreenModel(QObject *parent = nullptr);
    ~TvPairingScreenModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *profilesObject() const;
    void setProfilesObject(QObject *profiles);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);

    bool starting() const { return m_starting; }
    QString error() const { return m_error; }
    QString notice() const { return m_notice; }
    bool landed() const { return m_landed; }
    bool offerSyncSetup() const { return m_offerSyncSetup; }
    QString readyMessage() const;
    QString qrPayload() const;
    QString qrSource() const;
    bool showQr() const;
    bool emulator() const;
    QString adbCommand() const;
    QString heading() const;
    QString help() const;
    QString pin() const;
    QString hostPort() const;
    QString homeUri() const;
    QString pairingUri() const;
    bool prompting() const { return !m_prompts.isEmpty(); }
    int pendingQuestions() const { return int(m_prompts.size()); }
    QString promptText() const;

    // Starts the server (after the screen's first frame).
    Q_INVOKABLE void start();
    Q_INVOKABLE void copyUrl();
    Q_INVOKABLE void copyAdbCommand();
    Q_INVOKABLE void newCode();
    // Leaves the screen with true.
    Q_INVOKABLE void continueOn();
    Q_INVOKABLE void openSyncSetup();
    // Answers the question shown.
    Q_INVOKABLE void answerPrompt(bool yes);

    // Seams for tests and the app.
    struct Backends {
        PairingHost *host = nullptr;
        PairingProfiles *profiles = nullptr;
        // Whether the first-run screen is done.
        std::function<bool()> onboardingCompleted;
    };
    void setBackends(Backends backends) { m_backends = std::move(backends); }
    void setServerOptions(SourcePairingServer::Options options) { m_serverOptions = std::move(options); }
    // Profile sync setup; true when it completed. Unset: sync setup is not offered.
    using SyncSetupOpener = std::function<QCoro::Task<bool>()>;
    void setSyncSetupOpener(SyncSetupOpener opener) { m_openSyncSetup = std::move(opener); }
    static void setDefaultSyncSetupOpener(SyncSetupOpener opener);
    // What screens built from QML start with (tests point them at fakes).
    static void setDefaultBackends(Backends backends, SourcePairingServer::Options options);
    // Called once when the screen is to close with true.
    void setOnContinue(std::function<void()> onContinue) { m_onContinue = std::move(onContinue); }
    SourcePairingServer *server() const { return m_server.get(); }
    // The question waiting for an answer, if any.
    std::optional<PairingQuestion> currentQuestion() const;
    // The result the screen closes with.
    std::optional<bool> result() const { return m_result; }

signals:
    void wiringChanged();
    void changed();

private:
    struct Prompt;
    QCoro::Task<bool> confirm(PairingQuestion question) override;
    void onSourceAdded(const SourcePairingAdded &added);
    void onSourcesImported(const SourcePairingImported &imported);
    void onSourcesLanded(const QString &message, bool offerSyncSetup);
    QCoro::Task<> runSyncSetup();
    bool syncConfigured() const;
    bool onboardingCompleted() const;
    void settle(quint64 id, bool yes);
    void setNotice(const QString &notice);
    void copyText(const QString &text);
    Clock &clock() const;

    QPointer<LibraryProvider> m_library;
    QPointer<ProfileProvider> m_profiles;
    QPointer<Texts> m_texts;
    QPointer<KivoRouter> m_router;
    Backends m_backends;
    std::unique_ptr<PairingHost> m_ownHost;
    std::unique_ptr<PairingProfiles> m_ownProfiles;
    SourcePairingServer::Options m_serverOptions;
    std::unique_ptr<SourcePairingServer> m_server;
    SyncSetupOpener m_openSyncSetup;
    std::function<void()> m_onContinue;
    QList<std::shared_ptr<Prompt>> m_prompts;
    quint64 m_nextPrompt = 0;
    Clock::Timer m_autoContinue;
    bool m_starting = true;
    bool m_started = false;
    bool m_landed = false;
    bool m_offerSyncSetup = false;
    std::optional<bool> m_result;
    QString m_error;
    QString m_notice;
};

} // namespace kivo

#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "core/uri.h"
#include "services/pairing/lan_http_listener.h"
#include "services/pairing/pairing_host.h"
#include "services/pairing/pairing_payload.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

namespace kivo {

// start() found no port to listen on; printed as "Bad state: " and the message.
class PairingStateError : public std::runtime_error {
public:
    explicit PairingStateError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }
    QString printed() const { return QStringLiteral("Bad state: ") + m_message; }

private:
    QString m_message;
};

// One network interface as the LAN address choice sees it.
struct PairingInterface {
    QString name;
    QStringList ipv4;
};

// The HTTP server a phone or a browser pairs with while this device's
// pairing screen is open: it lists, adds, imports and exports the sources
// under a random token or a 6-character PIN valid for 900 seconds. It
// listens on its own threads; every request is handled on the thread the
// server lives on, which the listening thread waits for.
class SourcePairingServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstPort = 19287;
    static constexpr int kPortCount = 20;
    static constexpr std::int64_t kValidityMs = 900'000;
    // Failed attempts from one address before it must wait, and before the
    // PIN is replaced.
    static constexpr int kAttemptsBeforeWait = 5;
    static constexpr int kAttemptsBeforeNewPin = 10;
    static constexpr qsizetype kImportBodyLimit = 1024 * 1024;
    static constexpr qsizetype kBodyLimit = 64 * 1024;

    struct Options {
        // Null: the system clock.
        Clock *clock = nullptr;
        // Ports tried in rising order; a first port of 0 takes any free one.
        int firstPort = kFirstPort;
        int portCount = kPortCount;
        QString bindAddress = QStringLiteral("0.0.0.0");
        // Asked before exports, replaces and pushed sync settings; null refuses them.
        PairingConfirmer *confirmer = nullptr;
        // The interfaces to choose the LAN address from; null lists the machine's.
        std::function<QList<PairingInterface>()> interfaces;
        // How long a request may wait for this thread (a question to the user included).
        int requestWaitMs = 10 * 60 * 1000;
    };

    SourcePairingServer(PairingHost &host, PairingProfiles &profiles, Options options,
                        QObject *parent = nullptr);
    ~SourcePairingServer() override;

    // Listens on the first free port; throws PairingStateError "Could not
    // bind pairing port: ..." when none is.
    void start();
    // Closes the server and forgets the token and PIN.
    void stop();
    // A new token, PIN and 900 seconds; the old ones stop working at once.
    void rotateToken();

    bool running() const;
    const std::optional<QString> &token() const { return m_token; }
    const std::optional<QString> &pin() const { return m_pin; }
    int port() const { return m_port; }
    const std::optional<QString> &lanIp() const { return m_lanIp; }
    // Milliseconds of validity left; 0 when the session is not live.
    std::int64_t remainingMs() const;
    bool sessionLive() const;
    const std::optional<QString> &hostOverride() const { return m_hostOverride; }
    void setHostOverride(std::optional<QString> host) { m_hostOverride = std::move(host); }

    std::optional<QString> effectiveHost() const;
    bool isEmulatorNetwork() const { return looksLikeEmulatorIpv4(m_lanIp); }
    std::optional<QString> adbForwardCommand() const;
    std::optional<Uri> pairingHomeUri() const;
    std::optional<Uri> pairingUri() const;
    std::optional<Uri> appPairUri() const;
    std::optional<Uri> httpsPairUri() const;
    std::optional<Uri> qrPayloadUri() const;

    static bool looksLikeEmulatorIpv4(const std::optional<QString> &address);
    // Names with "virtual", "vethernet", "docker" or "vbox" and loopback and
    // link-local addresses are passed over first; then any non-loopback one.
    static std::optional<QString> chooseLanIpv4(const QList<PairingInterface> &interfaces);
    static QList<PairingInterface> machineInterfaces();

    using Request = LanHttpRequest;
    using Answer = LanHttpAnswer;
    // The answer to one request; what the listening threads run here.
    QCoro::Task<Answer> handleRequest(Request request);

signals:
    void sourceAdded(const kivo::SourcePairingAdded &added);
    void sourcesImported(const kivo::SourcePairingImported &imported);
    // The PIN or token changed (a rotation, or too many failed attempts).
    void codesChanged();

private:
    struct Attempts {
        int failures = 0;
        std::int64_t waitUntilMs = 0;
    };
    // Which secret a request proved: the token, or the PIN upper-cased.
    std::optional<QString> matchedSecret(const std::optional<QString> &candidate) const;
    void noteFailure(const QString &address);
    std::optional<std::int64_t> waitLeftMs(const QString &address) const;
    Answer tooManyAttempts(std::int64_t waitMs, bool page) const;
    QCoro::Task<Answer> handleAuthedJson(Request request);
    QCoro::Task<Answer> routeJson(QString path, Json body, QString secret, QString clientAddress);
    QCoro::Task<Answer> handleExport(Json body, QString secret, QString clientAddress);
    static QString generatePin();
    static QString generateToken();

    PairingHost &m_host;
    PairingProfiles &m_profiles;
    Options m_options;
    Clock &m_clock;
    std::unique_ptr<LanHttpListener> m_listener;
    std::optional<QString> m_token;
    std::optional<QString> m_pin;
    std::optional<std::int64_t> m_expiresAtMs;
    std::optional<QString> m_lanIp;
    std::optional<QString> m_hostOverride;
    int m_port = kFirstPort;
    QHash<QString, Attempts> m_attempts;
};

} // namespace kivo

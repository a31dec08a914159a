#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "core/uri.h"
#include "services/pairing/lan_http_listener.h"
#include "services/pairing/source_pairing_server.h"
#include "services/pairing/tv_remote_page.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kivo {

enum class TvRemoteCommandKind { search, channel, pasteUrl };

QString tvRemoteCommandKindName(TvRemoteCommandKind kind);

// One entry the phone sent.
struct TvRemoteCommand {
    TvRemoteCommandKind kind = TvRemoteCommandKind::search;
    QString value;
    Json toJson() const;
};

// An entry the grammar refuses, with the code the page localises.
class TvRemoteParseException : public std::runtime_error {
public:
    explicit TvRemoteParseException(QString code)
        : std::runtime_error(("TvRemoteParseException(" + code + ")").toStdString()), m_code(std::move(code)) {}
    const QString &code() const noexcept { return m_code; }

private:
    QString m_code;
};

// Parses a decoded request object. Throws TvRemoteParseException for an
// empty or malformed value, std::invalid_argument for an unknown kind and
// std::runtime_error for a member that is not text.
TvRemoteCommand parseTvRemoteCommand(const Json &object);

// The HTTP server a phone's browser types into while the phone remote
// screen is open: a page under a random token valid for 900 seconds, and
// POST /api/remote for search texts, channel numbers and addresses.
class TvRemoteServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstPort = 19288;
    static constexpr int kPortCount = 20;
    static constexpr std::int64_t kValidityMs = 900'000;
    static constexpr std::size_t kBodyLimit = 16 * 1024;

    struct Options {
        // Null: the system clock.
        Clock *clock = nullptr;
        int firstPort = kFirstPort;
        int portCount = kPortCount;
        QString bindAddress = QStringLiteral("0.0.0.0");
        // The interfaces to choose the LAN address from; null lists the machine's.
        std::function<QList<PairingInterface>()> interfaces;
        // An advertised host; blank means none.
        QString hostOverride;
    };

    TvRemoteServer(TvRemoteUiStrings strings, Options options, QObject *parent = nullptr);
    ~TvRemoteServer() override;

    // (Re)starts on the first free port with a new token; throws
    // PairingStateError "Could not bind remote port: ..." when none is free.
    void start();
    // Closes the server and forgets the token.
    void stop();
    // A new token valid for 900 seconds; the old one stops working at once.
    void rotateToken();

    bool running() const { return bool(m_listener); }
    const TvRemoteUiStrings &strings() const { return m_strings; }
    // The next request uses these texts.
    void setStrings(TvRemoteUiStrings strings) { m_strings = std::move(strings); }
    int port() const { return m_port; }
    const std::optional<QString> &lanIp() const { return m_lanIp; }
    const std::optional<QString> &hostOverride() const { return m_hostOverride; }
    const std::optional<QString> &token() const { return m_token; }
    std::optional<QString> effectiveHost() const;
    std::optional<Uri> remoteUri() const;
    bool isEmulatorNetwork() const { return SourcePairingServer::looksLikeEmulatorIpv4(m_lanIp); }
    std::optional<QString> adbForwardCommand() const;

    // The answer to one request; what the listening thread runs here.
    QCoro::Task<LanHttpAnswer> handleRequest(LanHttpRequest request);

signals:
    // Delivered after the reply was queued; dropped when nobody listens.
    void commandReceived(const kivo::TvRemoteCommand &command);

private:
    bool tokenValid(const std::optional<QString> &candidate) const;
    LanHttpAnswer handleCommand(const LanHttpRequest &request);

    TvRemoteUiStrings m_strings;
    Options m_options;
    Clock &m_clock;
    std::unique_ptr<LanHttpListener> m_listener;
    std::optional<QString> m_token;
    std::optional<std::int64_t> m_expiresAtMs;
    std::optional<QString> m_lanIp;
    std::optional<QString> m_hostOverride;
    int m_port = kFirstPort;
};

} // namespace kivo

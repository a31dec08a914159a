#include "services/network/dns_fallback_http_client.h"

#include "core/json.h"
#include "core/json_answer.h"
#include "services/background/completion.h"
#include "services/diagnostics/kivo_log.h"
#include "services/network/platform_http_client.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QCoreApplication>
#include <coroutine>
#include <nlohmann/json.hpp>
#include <qcoro/qcoroabstractsocket.h>

namespace kivo {

NetworkSettings NetworkSettings::fromEnvironment() {
    NetworkSettings s;
    const QByteArray check = qgetenv("KIVO_CONNECTIVITY_CHECK_URL");
    if (!check.isEmpty())
        s.connectivityCheckUrl = QUrl(QString::fromUtf8(check));
    return s;
}

namespace {

using namespace std::chrono_literals;

NetworkError dohFailure(const QString &message) {
    return NetworkError(NetworkErrorKind::hostLookup, message);
}

struct LookupState {
    QHostInfo result;
    std::unique_ptr<QObject> context;
};

// The system resolver's answer; resumes from a posted call, never inside Qt's
// callback. Trivially destructible: GCC 12 mishandles awaiter temporaries
// with destructors, so the state lives in the caller's frame.
struct SystemLookup {
    const QString *host;
    LookupState *state;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        state->context = std::make_unique<QObject>();
        LookupState *s = state;
        QHostInfo::lookupHost(*host, s->context.get(), [s, h](const QHostInfo &info) {
            s->result = info;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
        });
    }
    void await_resume() const noexcept {}
};

QCoro::Task<QHostInfo> systemLookup(QString host) {
    LookupState state;
    co_await SystemLookup{&host, &state};
    co_return std::move(state.result);
}

QCoro::Task<QString> askResolver(const DohResolver &resolver, const QString &host, const NetworkSettings &settings) {
    // Declared before the socket and the timer, so their connections go first.
    Completion settled;
    QSslSocket socket;
    QTimer limit;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    for (const QByteArray &pem : settings.caCertificatesPem)
        conf.addCaCertificates(QSslCertificate::fromData(pem, QSsl::Pem));
    socket.setSslConfiguration(conf);
    socket.setPeerVerifyName(resolver.sni);
    // A refused connection or certificate ends the attempt at once, not after the limit.
    QObject::connect(&socket, &QSslSocket::encrypted, [&settled] { settled.complete(); });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, [&settled] { settled.complete(); });
    QObject::connect(&socket, &QAbstractSocket::disconnected, [&settled] { settled.complete(); });
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&settled] { settled.complete(); });
    limit.start(10s);
    socket.connectToHostEncrypted(resolver.ip, resolver.port, resolver.sni);
    if (!socket.isEncrypted() && socket.state() != QAbstractSocket::UnconnectedState)
        co_await settled.wait();
    limit.stop();
    if (!socket.isEncrypted())
        throw dohFailure(QStringLiteral("DoH connection to %1 failed: %2").arg(resolver.sni, socket.errorString()));

    const QString path = resolver.pathPrefix + QStringLiteral("?name=") +
                         QString::fromLatin1(QUrl::toPercentEncoding(host)) + QStringLiteral("&type=A");
    // HTTP/1.0 keeps the answer free of chunked transfer coding.
    const QByteArray head = "GET " + path.toUtf8() + " HTTP/1.0\r\nHost: " + resolver.sni.toUtf8() +
                            "\r\nAccept: application/dns-json\r\nUser-Agent: kivo/0.1.0\r\nConnection: close\r\n\r\n";
    socket.write(head);
    socket.flush();

    QByteArray answer;
    for (;;) {
        answer += socket.readAll();
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        const bool more = co_await qCoro(&socket).waitForReadyRead(10s);
        if (!more && socket.state() == QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            throw dohFailure(QStringLiteral("DoH answer from %1 timed out").arg(resolver.sni));
    }
    socket.abort();

    const qsizetype split = answer.indexOf("\r\n\r\n");
    if (split < 0)
        throw dohFailure(QStringLiteral("DoH response missing body"));
    const QByteArray statusLine = answer.left(answer.indexOf("\r\n"));
    if (!statusLine.contains("200"))
        throw dohFailure(QStringLiteral("DoH HTTP error: ") + QString::fromUtf8(statusLine));
    QByteArray body = answer.mid(split + 4);
    const QByteArray headers = answer.left(split).toLower();
    if (headers.contains("transfer-encoding: chunked")) {
        QByteArray decoded;
        qsizetype pos = 0;
        for (;;) {
            const qsizetype eol = body.indexOf("\r\n", pos);
            if (eol < 0)
                break;
            bool ok = false;
            const qint64 size = body.mid(pos, eol - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size <= 0)
                break;
            decoded += body.mid(eol + 2, size);
            pos = eol + 2 + size + 2;
        }
        body = decoded;
    }
    const Json doc = json::tryParseAnswer(body).value_or(Json());
    if (!doc.is_object())
        throw dohFailure(QStringLiteral("DoH returned unexpected JSON"));
    const auto answers = doc.find("Answer");
    if (answers == doc.end() || !answers->is_array())
        throw dohFailure(QStringLiteral("DoH has no Answer for ") + host);
    for (const Json &record : *answers) {
        if (!record.is_object())
            continue;
        const auto type = record.find("type");
        const auto data = record.find("data");
        if (type == record.end() || !type->is_number() || type->get<double>() != 1 || data == record.end() ||
            !data->is_string())
            continue;
        const QString text = QString::fromStdString(data->get<std::string>()).trimmed();
        QHostAddress address;
        if (address.setAddress(text))
            co_return text;
    }
    throw dohFailure(QStringLiteral("DoH has no A record for ") + host);
}

} // namespace

QCoro::Task<QString> lookupIpv4ViaDoh(QString host, NetworkSettings settings) {
    QString lastError = QStringLiteral("no resolver");
    for (const DohResolver &resolver : settings.dohResolvers) {
        try {
            co_return co_await askResolver(resolver, host, settings);
        } catch (const std::exception &e) {
            lastError = errorText(e);
        }
    }
    throw NetworkError(NetworkErrorKind::hostLookup,
                       QStringLiteral("Failed host lookup: '%1' (%2)").arg(host, lastError));
}

QCoro::Task<QString> resolveHostIpv4(QString host, NetworkSettings settings) {
    if (isIpLiteral(host))
        co_return host;
    const QHostInfo info = co_await systemLookup(host);
    const auto addresses = info.addresses();
    if (!addresses.isEmpty()) {
        for (const QHostAddress &a : addresses)
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                co_return a.toString();
        co_return addresses.front().toString();
    }
    co_return co_await lookupIpv4ViaDoh(host, settings);
}

std::shared_ptr<HttpClient> createDnsFallbackHttpClient(const NetworkSettings &settings) {
    PlatformHttpClientOptions options;
    options.caCertificatesPem = settings.caCertificatesPem;
    // Only names the system resolver cannot resolve are rewritten to an address.
    options.addressFor = [settings](QString host) -> QCoro::Task<std::optional<QString>> {
        const QHostInfo info = co_await systemLookup(host);
        if (!info.addresses().isEmpty())
            co_return std::nullopt;
        co_return co_await lookupIpv4ViaDoh(host, settings);
    };
    return createPlatformHttpClient(std::move(options));
}

} // namespace kivo

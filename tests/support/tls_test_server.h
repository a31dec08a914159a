#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <functional>
#include <optional>

namespace kivo::test {

// A certificate authority made for one test and a server certificate it signed.
struct TestPki {
    QByteArray caPem;
    QSslCertificate serverCertificate;
    QSslKey serverKey;

    // Made with the openssl program in `dir`; `subjectAltNames` as openssl
    // writes them ("DNS:host", "IP:127.0.0.1"). Nothing when the program
    // fails; `error` then says why.
    static std::optional<TestPki> create(const QString &dir, const QStringList &subjectAltNames,
                                         QString *error);
};

// One HTTP request head as a TLS test server received it.
struct TlsRequest {
    QByteArray requestLine;
    QByteArray host;
};

// HTTPS server on 127.0.0.1 on the calling thread's event loop. Each
// connection gets one answer from the handler (raw bytes: status line,
// headers, body), after which the server closes it.
class TlsTestServer : public QTcpServer {
public:
    using Handler = std::function<QByteArray(const TlsRequest &)>;

    TlsTestServer(const TestPki &pki, Handler handler);
    quint16 port() const { return serverPort(); }
    QList<TlsRequest> requests() const { return m_requests; }

    // "HTTP/1.1 <status>" with a length (or chunked in two pieces) and "Connection: close".
    static QByteArray answer(int status, const QByteArray &body, bool chunked = false);

protected:
    void incomingConnection(qintptr handle) override;

private:
    const TestPki &m_pki;
    Handler m_handler;
    QList<TlsRequest> m_requests;
};

} // namespace kivo::test

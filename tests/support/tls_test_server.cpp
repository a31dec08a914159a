/*
 * Makes a throwaway certificate authority with the openssl program and runs an HTTPS server that
 * presents a certificate signed by it. TestPki::create() lets each openssl run read the files an
 * earlier one left in the directory, then loads the results into Qt objects. TlsTestServer listens
 * from its constructor on; each connection gets its own QSslSocket, whose decrypted bytes gather
 * until a request head is whole, which is then recorded, passed to the handler and answered. The
 * server holds only a reference to the TestPki, so that object must outlive it.
 */
#include "support/tls_test_server.h"

#include "support/test_env.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>

namespace kivo::test {

namespace {

// Blocks for up to 30 seconds. Both output channels are merged, so readAll() in the failure text
// also carries what openssl printed to stderr.
bool runOpenssl(const QString &dir, const QStringList &args, QString *error) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(findProgram(QStringLiteral("openssl")), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("openssl %1 failed: %2").arg(args.value(0), QString::fromUtf8(p.readAll()));
        return false;
    }
    return true;
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

std::optional<TestPki> TestPki::create(const QString &dir, const QStringList &subjectAltNames,
                                       QString *error) {
    if (findProgram(QStringLiteral("openssl")).isEmpty()) {
        *error = QStringLiteral("needs the program 'openssl', which is not installed");
        return std::nullopt;
    }
    // Shared by the authority's key and the server's. -nodes leaves the keys unencrypted, so
    // openssl asks for no passphrase and QSslKey can load the file without one.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QFile ext(dir + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write ") + ext.fileName();
        return std::nullopt;
    }
    ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
              "subjectAltName=" +
              subjectAltNames.join(QLatin1Char(',')).toUtf8() + "\n");
    ext.close();
    // Sixteen hex digits padded with zeros: 255 would become 0x00000000000000ff.
    const QString serial =
        QStringLiteral("0x%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    // The order matters: signing needs ca.pem, ca.key and server.csr from the first two runs. The
    // || chain stops at the first failure, so `error` keeps that run's message.
    if (!runOpenssl(dir,
                    QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                        QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                                    "/CN=Kivo Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                    error) ||
        !runOpenssl(
            dir,
            QStringList{QStringLiteral("req"), QStringLiteral("-new")} + ec +
                QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=kivo test server"},
            error) ||
        !runOpenssl(dir,
                    {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-set_serial",
                     serial, "-days", "2", "-extfile", "server.ext", "-out", "server.pem"},
                    error))
        return std::nullopt;
    TestPki pki;
    pki.caPem = readFile(dir + QStringLiteral("/ca.pem"));
    pki.serverCertificate = QSslCertificate(readFile(dir + QStringLiteral("/server.pem")), QSsl::Pem);
    pki.serverKey = QSslKey(readFile(dir + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem);
    // readFile() gives empty bytes for a file it cannot open, and Qt's classes turn unreadable PEM
    // into null objects, so both kinds of failure end up here.
    if (pki.caPem.isEmpty() || pki.serverCertificate.isNull() || pki.serverKey.isNull()) {
        *error = QStringLiteral("openssl wrote no usable certificate or key");
        return std::nullopt;
    }
    return pki;
}

TlsTestServer::TlsTestServer(const TestPki &pki, Handler handler)
    : m_pki(pki), m_handler(std::move(handler)) {
    listen(QHostAddress::LocalHost, 0);
}

QByteArray TlsTestServer::answer(int status, const QByteArray &body, bool chunked) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error") +
                     "\r\nContent-Type: application/json\r\nConnection: close\r\n";
    if (!chunked)
        return out + "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const qsizetype half = body.size() / 2;
    out += "Transfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are hexadecimal. "hello" has half = 2 and goes out as chunks of 2 and 3 bytes. A
    // one-byte body has half = 0; its empty first piece is skipped, because a chunk of size zero
    // would end the body early.
    for (const QByteArray &piece : {body.left(half), body.mid(half)})
        if (!piece.isEmpty())
            out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    return out + "0\r\n\r\n";
}

void TlsTestServer::incomingConnection(qintptr handle) {
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        socket->deleteLater();
        return;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(m_pki.serverCertificate);
    conf.setPrivateKey(m_pki.serverKey);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket->setSslConfiguration(conf);
    // A head may arrive over several readyRead signals, so the buffer is shared with the lambda
    // and lives as long as the connection to it.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0)
            return;
        TlsRequest request;
        // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes. Only the first
        // colon divides name from value, so "Host: a.example:8443" keeps its port.
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        request.requestLine = lines.value(0).trimmed();
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare("host", Qt::CaseInsensitive) == 0)
                request.host = line.mid(colon + 1).trimmed();
        }
        buffer->clear();
        m_requests.append(request);
        socket->write(m_handler(request));
        // Qt closes the socket only after the pending answer has been written.
        socket->disconnectFromHost();
    });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::errorOccurred, socket, [socket] { socket->deleteLater(); });
    socket->startServerEncryption();
}

} // namespace kivo::test

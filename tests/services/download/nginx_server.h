/*
 * Gives download tests a live HTTP server whose logged requests they can read back. The
 * constructor only prepares: it makes the folders, picks a port and looks up the binary. start()
 * writes the config from those values and launches the process, files are served from what put()
 * stores, and accessLog() reads the log nginx keeps in the same temporary folder.
 */
#pragma once

// Debian's nginx serving a folder on 127.0.0.1 (Range, 206 and 416 as a real
// file server answers them), one process without workers, with an access log
// that records each request's Range header and status.

#include "support/temp_dir.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

namespace kivo::test {

class NginxServer {
public:
    NginxServer() {
        m_dir.mkdir(QStringLiteral("www"));
        m_dir.mkdir(QStringLiteral("tmp"));
        QTcpServer probe;
        // Port 0 lets the system choose a free port. Closing the probe releases it for nginx to
        // bind, and port() is already valid before start().
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        // Given a path list, the search covers only /usr/sbin and not PATH; no match leaves
        // m_binary empty and available() false.
        m_binary = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")});
    }
    ~NginxServer() { stop(); }
    NginxServer(const NginxServer &) = delete;
    NginxServer &operator=(const NginxServer &) = delete;

    bool available() const { return !m_binary.isEmpty(); }
    quint16 port() const { return m_port; }
    QString root() const { return m_dir.filePath(QStringLiteral("www")); }
    QString put(const QString &name, const QByteArray &bytes) const {
        return m_dir.write(QStringLiteral("www/") + name, bytes);
    }

    // Starts nginx and waits until it accepts connections.
    bool start() {
        // With daemon off and no master, the launched process is the server itself, so stop()
        // signals the right one. The first arg() fills every %1 with the folder, the second puts
        // the port in %2.
        const QString conf = m_dir.write(
            QStringLiteral("nginx.conf"),
            QStringLiteral("daemon off;\nmaster_process off;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                           "events { worker_connections 64; }\n"
                           "http {\n"
                           "  log_format ranges '$request_uri|$http_range|$status|$body_bytes_sent';\n"
                           "  access_log %1/access.log ranges;\n"
                           "  client_body_temp_path %1/tmp; proxy_temp_path %1/tmp; fastcgi_temp_path %1/tmp;\n"
                           "  uwsgi_temp_path %1/tmp; scgi_temp_path %1/tmp;\n"
                           "  sendfile on;\n"
                           "  server { listen 127.0.0.1:%2; root %1/www; }\n"
                           "}\n")
                .arg(m_dir.path())
                .arg(m_port)
                .toUtf8());
        m_process.setProgram(m_binary);
        m_process.setArguments({QStringLiteral("-p"), m_dir.path(), QStringLiteral("-c"), conf,
                                QStringLiteral("-e"), m_dir.filePath(QStringLiteral("error.log"))});
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        // A refused connection fails at once, so waitForFinished(20) paces the retries, roughly
        // ten seconds for 500 tries. It also lets QProcess notice an early exit without an event
        // loop.
        for (int i = 0; i < 500; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100))
                return true;
            if (m_process.state() != QProcess::Running)
                return false;
            m_process.waitForFinished(20);
        }
        return false;
    }

    // Returns at once when nothing runs, so calling it before the destructor does is harmless.
    void stop() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // "<uri>|<range>|<status>|<bytes>" per request, in order ("-" for no range).
    QStringList accessLog() const {
        QFile file(m_dir.filePath(QStringLiteral("access.log")));
        QStringList lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        QTextStream in(&file);
        while (!in.atEnd()) {
            const QString line = in.readLine().trimmed();
            if (!line.isEmpty())
                lines.append(line);
        }
        return lines;
    }

private:
    TempDir m_dir;
    QString m_binary;
    quint16 m_port = 0;
    QProcess m_process;
};

} // namespace kivo::test

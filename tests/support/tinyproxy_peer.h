/*
 * Runs a real tinyproxy process for a test, with its config and log in a temporary folder. The
 * constructor picks a port, writes the config, starts the program and waits until it accepts
 * connections. A failed step leaves isUp() false, so check that before using port().
 */
#pragma once

#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

namespace kivo::test {

// Debian's tinyproxy on loopback, handing every request to one loopback
// server as its upstream (so no host of the request is ever resolved), with
// an info-level log file. Stopped when it goes out of scope.
class TinyproxyPeer {
public:
    explicit TinyproxyPeer(quint16 upstreamPort) {
        {
            // Port 0 lets the system pick a free port; the block ends the probe so that tinyproxy
            // can bind it.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return;
            m_port = probe.serverPort();
        }
        m_log = m_dir.filePath(QStringLiteral("tinyproxy.log"));
        const QString conf = m_dir.filePath(QStringLiteral("tinyproxy.conf"));
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\nAllow 127.0.0.1\n"
                               "LogLevel Info\nLogFile \"%2\"\nUpstream http 127.0.0.1:%3\n")
                    .arg(m_port)
                    .arg(m_log)
                    .arg(upstreamPort)
                    .toUtf8());
        // Flushes the config to disk before the process reads it.
        f.close();
        m_process.setProgram(findProgram(QStringLiteral("tinyproxy")));
        // With -d tinyproxy stays in the foreground, so m_process follows the server itself.
        m_process.setArguments({QStringLiteral("-d"), QStringLiteral("-c"), conf});
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return;
        m_up = runUntil([this] {
                   QTcpSocket s;
                   s.connectToHost(QHostAddress::LocalHost, m_port);
                   // A dead process also ends the wait, which is why the state is checked again
                   // afterwards.
                   return s.waitForConnected(50) || m_process.state() != QProcess::Running;
               }) &&
               m_process.state() == QProcess::Running;
    }
    ~TinyproxyPeer() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        // Waits after a kill too, so the process has ended before the members are destroyed.
        m_process.waitForFinished(3000);
    }
    TinyproxyPeer(const TinyproxyPeer &) = delete;
    TinyproxyPeer &operator=(const TinyproxyPeer &) = delete;

    bool isUp() const { return m_up; }
    quint16 port() const { return m_port; }
    // Takes what it returns out of the buffer, so a second call gives only newer output.
    QByteArray output() { return m_process.readAll(); }
    QString logText() const {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Waits until the log names `text` (tinyproxy writes its lines as it goes).
    bool waitForLog(const QString &text) const {
        return runUntil([&] { return logText().contains(text); }, std::chrono::seconds(10));
    }

private:
    // Declared first and so destroyed last: the folder outlives the process that uses it.
    TempDir m_dir;
    QString m_log;
    quint16 m_port = 0;
    QProcess m_process;
    bool m_up = false;
};

} // namespace kivo::test

/*
 * Gives tests real peers for proxy work: a TCP pipe from a test LAN address to a loopback port,
 * and a squid or microsocks process that demands a user and password. LanForwarder needs a running
 * event loop; ForwarderThread supplies one on its own thread and hands back the port once the
 * listener exists. ProxyPeer does its whole start in the constructor, so a test has to look at
 * skipReason and error before it uses port().
 */
#pragma once

#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/test_netns.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>

namespace kivo::test {

// Listens on a test LAN address and pipes every connection to a loopback port.
class LanForwarder : public QTcpServer {
public:
    LanForwarder(const QString &address, quint16 target) : m_target(target) {
        listen(QHostAddress(address), 0);
    }

protected:
    void incomingConnection(qintptr handle) override {
        // Both sockets are children of the server, so they live until the forwarder is destroyed.
        auto *in = new QTcpSocket(this);
        in->setSocketDescriptor(handle);
        auto *out = new QTcpSocket(this);
        // No wait is needed here: bytes written to a QTcpSocket that is still connecting are
        // buffered and sent once it connects.
        out->connectToHost(QHostAddress::LocalHost, m_target);
        connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
        connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        // disconnectFromHost sends what is still in the write buffer before it closes, so the tail
        // of a transfer is not cut off when one side ends.
        connect(in, &QTcpSocket::disconnected, out, &QTcpSocket::disconnectFromHost);
        connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
    }

private:
    quint16 m_target;
};

// The forwarder on a thread of its own, for tests whose main thread blocks
// while another program talks through it.
class ForwarderThread : public QThread {
public:
    ForwarderThread(QString address, quint16 target) : m_address(std::move(address)), m_target(target) {
        start();
        // run() releases this after it has stored the port, so port() can be read as soon as the
        // constructor returns; it is 0 if the listen failed.
        m_ready.acquire();
    }
    ~ForwarderThread() override {
        quit();
        // run() uses the members, so the thread must end before they are destroyed.
        wait();
    }
    quint16 port() const { return m_port; }

protected:
    void run() override {
        // Made here and not in the constructor so that the forwarder and its sockets belong to
        // this thread, whose exec() delivers their events.
        LanForwarder forwarder(m_address, m_target);
        m_port = forwarder.serverPort();
        m_ready.release();
        exec();
    }

private:
    QString m_address;
    quint16 m_target;
    std::atomic<quint16> m_port = 0;
    QSemaphore m_ready;
};

// Debian's squid (Basic auth through basic_ncsa_auth) or microsocks (user
// and password) on a free loopback port, stopped when it goes out of scope.
// `skipReason` names a missing program; `error` a start that failed.
class ProxyPeer {
public:
    enum class Kind { squid, microsocks };

    ProxyPeer(Kind kind, const QString &user, const QString &password) : m_kind(kind) {
        {
            // The probe lives only in this block, so the port is released before the proxy binds
            // it.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            m_port = probe.serverPort();
        }
        const QString program = kind == Kind::squid ? QStringLiteral("squid") : QStringLiteral("microsocks");
        if (findProgram(program).isEmpty()) {
            skipReason = "needs the program '" + program + "', which is not installed";
            return;
        }
        QStringList args;
        if (kind == Kind::squid) {
            if (findProgram(QStringLiteral("openssl")).isEmpty()) {
                skipReason = QStringLiteral("needs the program 'openssl', which is not installed");
                return;
            }
            QProcess hash;
            hash.start(findProgram(QStringLiteral("openssl")),
                       {QStringLiteral("passwd"), QStringLiteral("-apr1"), password});
            hash.waitForFinished(10000);
            // Squid started as root reads its files as its own user.
            QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::ExeOther);
            // One line of user:hash, the form basic_ncsa_auth reads; the trim drops the newline
            // that openssl prints.
            const QString passwd = write(QStringLiteral("squid.passwd"), (user + QLatin1Char(':')).toUtf8() +
                                                                             hash.readAll().trimmed() + "\n");
            const QString conf =
                write(QStringLiteral("squid.conf"),
                      QStringLiteral(
                          "http_port 127.0.0.1:%1\npid_filename none\ncache_log /dev/null\naccess_log none\n"
                          "coredump_dir none\nnetdb_filename none\npinger_enable off\ncache deny all\n"
                          "cache_mem 0 MB\nshutdown_lifetime 0 seconds\n"
                          "auth_param basic program /usr/lib/squid/basic_ncsa_auth %2\n"
                          "auth_param basic children 1 startup=1 idle=1\nauth_param basic realm kivo\n"
                          "acl authed proxy_auth REQUIRED\nhttp_access allow authed\nhttp_access deny all\n")
                          .arg(m_port)
                          .arg(passwd)
                          .toUtf8());
            // -N keeps squid in the foreground, so the QProcess is squid itself and can be
            // stopped; the service name holds the port to keep peers running side by side apart.
            args = {QStringLiteral("-N"),
                    QStringLiteral("-d"),
                    QStringLiteral("1"),
                    QStringLiteral("-n"),
                    QStringLiteral("kivopeer%1").arg(m_port),
                    QStringLiteral("-f"),
                    conf};
        } else {
            args = {QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                    QStringLiteral("-p"), QString::number(m_port),
                    QStringLiteral("-u"), user,
                    QStringLiteral("-P"), password};
        }
        m_process.setProgram(findProgram(program));
        m_process.setArguments(args);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            error = program + QStringLiteral(" did not start");
            return;
        }
        const bool up = runUntil(
            [this] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, m_port);
                // An exit also ends the wait, so a proxy that fails at once is reported without
                // using up the 15 seconds; the state is therefore checked again below.
                return s.waitForConnected(50) || m_process.state() != QProcess::Running;
            },
            std::chrono::seconds(15));
        if (!up || m_process.state() != QProcess::Running)
            error = program + QStringLiteral(" did not start: ") + QString::fromUtf8(m_process.readAll());
    }
    // The body ends the process before the members go, so its configuration folder outlives it.
    ~ProxyPeer() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    ProxyPeer(const ProxyPeer &) = delete;
    ProxyPeer &operator=(const ProxyPeer &) = delete;

    // Chosen before the program checks, so it is set even when nothing was started.
    quint16 port() const { return m_port; }
    Kind kind() const { return m_kind; }

    QString skipReason;
    QString error;

private:
    QString write(const QString &name, const QByteArray &bytes) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                         QFileDevice::ReadOther);
        return path;
    }

    Kind m_kind;
    TempDir m_dir;
    quint16 m_port = 0;
    QProcess m_process;
};

} // namespace kivo::test

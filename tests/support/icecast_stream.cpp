/*
 * Runs a real Icecast server and an ffmpeg that feeds it a tone, and reports success only after a
 * request for the mount gets a 200. start() checks for both programs, then lets tryStart() write a
 * configuration, start the server, wait for its port and start the feeder; mountPlays() is polled
 * last. The port, the folder and the two processes are shared between tries, so stop() has to run
 * after a failed one before the next.
 */
#include "support/icecast_stream.h"

#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>
#include <unistd.h>

namespace kivo::test {

namespace {

// The port is free again once the socket closes on return, and something else may take it before
// Icecast binds it; start() makes up for that with further tries.
quint16 freeIcecastPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A password for the feeder made for this run.
QString icecastFeedPassword() {
    // Id128 gives 32 hex digits without braces or hyphens, so the 20 kept need no escaping in the
    // XML or in the feeder's URL.
    return QUuid::createUuid().toString(QUuid::Id128).left(20);
}

// Asks first and kills after 5 seconds; a process that was not started or has already ended is
// left alone.
void endStreamProcess(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

IcecastStream::IcecastStream(QString mount, QString stationName)
    : m_mount(std::move(mount)), m_stationName(std::move(stationName)) {}

IcecastStream::~IcecastStream() {
    stop();
}

// The feeder goes first, while the server it sends to is still up.
void IcecastStream::stop() {
    endStreamProcess(m_feeder);
    endStreamProcess(m_server);
}

QString IcecastStream::url() const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(m_mount);
}

// Reading takes the output out of the processes' buffers, so a second call gives only what came
// since.
QString IcecastStream::log() {
    return QString::fromUtf8(m_server.readAll()) + QStringLiteral("\n--- ffmpeg:\n") +
           QString::fromUtf8(m_feeder.readAll());
}

QString IcecastStream::start() {
    if (findProgram(QStringLiteral("icecast2")).isEmpty())
        return QStringLiteral("needs the program 'icecast2', which is not installed");
    if (findProgram(QStringLiteral("ffmpeg")).isEmpty())
        return QStringLiteral("needs the program 'ffmpeg', which is not installed");
    QString why;
    for (int i = 0; i < 4; ++i) { // another test may take the port first
        why = tryStart(freeIcecastPort());
        if (why.isEmpty())
            return {};
        // A QProcess cannot be started again while it runs, so both are ended before the next port
        // is tried.
        stop();
    }
    return why;
}

QString IcecastStream::tryStart(quint16 port) {
    m_port = port;
    const QString password = icecastFeedPassword();
    // Icecast refuses to run as root unless it changes owner; its logs go
    // to its standard error, so nobody needs no folder.
    const QString owner = geteuid() == 0 ? QStringLiteral("<changeowner><user>nobody</user>"
                                                          "<group>nogroup</group></changeowner>")
                                         : QString();
    const QString config =
        QStringLiteral(
            "<icecast>\n"
            "  <limits><sources>2</sources><clients>20</clients></limits>\n"
            "  <authentication><source-password>%1</source-password>"
            "<admin-user>admin</admin-user><admin-password>%1</admin-password></authentication>\n"
            "  <hostname>127.0.0.1</hostname>\n"
            "  <listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
            "  <fileserve>0</fileserve>\n"
            "  <paths><logdir>%3</logdir><webroot>/usr/share/icecast2/web</webroot>"
            "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
            "  <logging><accesslog>-</accesslog><errorlog>-</errorlog><loglevel>3</loglevel></logging>\n"
            "  <security><chroot>0</chroot>%4</security>\n"
            "</icecast>\n")
            .arg(password)
            .arg(port)
            .arg(m_dir.path(), owner);
    const QString configPath = m_dir.write(QStringLiteral("icecast.xml"), config.toUtf8());
    m_server.setProgram(findProgram(QStringLiteral("icecast2")));
    m_server.setArguments({QStringLiteral("-c"), configPath});
    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start();
    if (!m_server.waitForStarted(5000))
        return QStringLiteral("icecast2 did not start");

    QDeadlineTimer listening(15000);
    bool up = false;
    while (!up && !listening.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        up = probe.waitForConnected(50);
        // The 20 ms wait is also the pause between probes, and it ends the loop early when the
        // server exits, as on a port already in use.
        if (!up && m_server.waitForFinished(20))
            return QStringLiteral("icecast2 ended: %1").arg(log());
    }
    if (!up)
        return QStringLiteral("icecast2 did not listen on port %1: %2").arg(port).arg(log());

    m_feeder.setProgram(findProgram(QStringLiteral("ffmpeg")));
    // -re reads the tone at its own pace, and the source has no length set, so the feeder keeps
    // streaming until it is stopped.
    m_feeder.setArguments(
        {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
         QStringLiteral("-re"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:sample_rate=44100"), QStringLiteral("-c:a"),
         QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("64k"),
         QStringLiteral("-content_type"), QStringLiteral("audio/mpeg"), QStringLiteral("-ice_name"),
         m_stationName, QStringLiteral("-f"), QStringLiteral("mp3"),
         QStringLiteral("icecast://source:%1@127.0.0.1:%2%3").arg(password).arg(port).arg(m_mount)});
    m_feeder.setProcessChannelMode(QProcess::MergedChannels);
    m_feeder.start();
    if (!m_feeder.waitForStarted(5000))
        return QStringLiteral("ffmpeg did not start");
    QDeadlineTimer playing(20000);
    // A started feeder does not mean that the mount exists yet, so the mount itself is asked until
    // it answers.
    while (!playing.hasExpired()) {
        if (mountPlays())
            return {};
        if (m_feeder.waitForFinished(50))
            return QStringLiteral("ffmpeg ended: %1").arg(log());
    }
    return QStringLiteral("the mount %1 did not play: %2").arg(m_mount, log());
}

bool IcecastStream::mountPlays() const {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(500))
        return false;
    socket.write("GET " + m_mount.toUtf8() + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray head;
    QDeadlineTimer deadline(2000);
    // Ends at the blank line after the headers, after 2 seconds, or when nothing arrives for 200
    // ms; a body with no end must not be waited for.
    while (!head.contains("\r\n\r\n") && !deadline.hasExpired() && socket.waitForReadyRead(200))
        head += socket.readAll();
    return head.startsWith("HTTP/1.0 200") || head.startsWith("HTTP/1.1 200");
}

} // namespace kivo::test

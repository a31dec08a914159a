/*
 * Builds a swarm from child processes: a probe for the Python module, a one-shot run that makes
 * the torrent, then a tracker and a seeder that live as long as the LoopbackSwarm object. The
 * order in start() matters because each step feeds the next: the tracker port goes into the
 * announce URL, the info hash into the whitelist, the torrent file into the seeder. When a checked
 * step fails, the half-built object is dropped and its destructor stops what already runs. The
 * seeder's standard output is shared state: start() reads its first line and peersSeen() the later
 * ones.
 */
#include "loopback_swarm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace kivo::test {

namespace {

QString python() {
    // The Debian interpreter, which sees python3-libtorrent.
    if (QFileInfo::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

bool writeFile(const QString &path, const QByteArray &data) {
    // QFile does not create folders, and a file's path inside the torrent may name some.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as failure; empty data gives 0 == 0 and succeeds.
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// Asks first and kills only after 3 seconds, so one call can block for about 6 seconds.
void stop(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

QByteArray randomBytes(qint64 length, quint32 seed) {
    QRandomGenerator generator(seed);
    QByteArray out(length, Qt::Uninitialized);
    // Fills every byte, which the uninitialized array relies on; bounded(256) yields 0 to 255.
    for (qint64 i = 0; i < length; ++i)
        out[i] = static_cast<char>(generator.bounded(256));
    return out;
}

quint16 freeLoopbackPort() {
    QTcpServer server;
    // Port 0 lets the system choose. The server closes on return, which releases the port for the
    // caller's own process.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool waitForPort(quint16 port, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        // A refused connection fails at once, so without this pause the loop would spin. The
        // deadline is checked between tries only, so a call can overrun it by about 250 ms.
        QThread::msleep(50);
    }
    return false;
}

QString rqbitEnginePath() { return QStringLiteral(KIVO_RQBIT_ENGINE_PATH); }

LoopbackSwarm::~LoopbackSwarm() {
    // Seeder first, so the tracker is still up while it shuts down. A process that never started
    // is skipped.
    stop(m_seeder);
    stop(m_tracker);
}

std::unique_ptr<LoopbackSwarm> LoopbackSwarm::start(const QString &workDir, const Options &options,
                                                    QString *skipReason) {
    const QString py = python();
    if (py.isEmpty()) {
        *skipReason = "needs the program 'python3', which is not installed";
        return nullptr;
    }
    QProcess probe;
    probe.start(py, {"-c", "import libtorrent"});
    if (!probe.waitForFinished(20000) || probe.exitCode() != 0) {
        *skipReason = "needs python3-libtorrent for the loopback seeder";
        return nullptr;
    }
    const QString tracker = QStandardPaths::findExecutable(QStringLiteral("opentracker"));
    if (tracker.isEmpty()) {
        *skipReason = "needs the program 'opentracker', which is not installed";
        return nullptr;
    }

    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<LoopbackSwarm> swarm(new LoopbackSwarm);
    const QString seedRoot = workDir + "/seed";
    for (const auto &file : options.files) {
        // With name "pack", the file "a/b.bin" lands in seed/pack/a/b.bin, or in seed/a/b.bin for
        // a single file.
        const QString path = options.singleFile ? seedRoot + "/" + file.path
                                                : seedRoot + "/" + options.name + "/" + file.path;
        if (!writeFile(path, file.data)) {
            *skipReason = "cannot write the seed files in " + workDir;
            return nullptr;
        }
    }
    // front() needs at least one entry, so singleFile with an empty list is not allowed.
    const QString data = options.singleFile ? seedRoot + "/" + options.files.front().path
                                            : seedRoot + "/" + options.name;
    // Chosen before the tracker runs, since the announce URL is written into the torrent.
    const quint16 trackerPort = freeLoopbackPort();
    swarm->m_torrentPath = workDir + "/swarm.torrent";
    QProcess make;
    make.start(py, {QStringLiteral(KIVO_TORRENT_SEEDER), "make", data, swarm->m_torrentPath,
                    QStringLiteral("http://127.0.0.1:%1/announce").arg(trackerPort), QString::number(options.pieceSize)});
    if (!make.waitForFinished(60000) || make.exitCode() != 0) {
        *skipReason = "the seeder could not make the torrent: " + QString::fromUtf8(make.readAllStandardError());
        return nullptr;
    }
    const QStringList lines = QString::fromUtf8(make.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The make step prints the info hash first and the magnet second; value() gives an empty
    // string for a missing line.
    swarm->m_infoHash = lines.value(0).trimmed();
    swarm->m_magnet = lines.value(1).trimmed();

    // The packaged tracker serves whitelisted torrents only; it chroots into
    // the working folder, so the list is named relative to it.
    writeFile(workDir + "/whitelist", swarm->m_infoHash.toUtf8() + "\n");
    swarm->m_tracker.setWorkingDirectory(workDir);
    swarm->m_tracker.setProcessChannelMode(QProcess::MergedChannels);
    swarm->m_tracker.start(tracker, {"-i", "127.0.0.1", "-p", QString::number(trackerPort), "-P",
                                     QString::number(trackerPort), "-d", workDir, "-w", "whitelist"});
    // waitForStarted() only tells that the process was launched; the port check tells that it
    // accepts connections.
    if (!swarm->m_tracker.waitForStarted(5000) || !waitForPort(trackerPort)) {
        *skipReason = "opentracker did not start: " + QString::fromUtf8(swarm->m_tracker.readAll());
        return nullptr;
    }

    swarm->m_seeder.start(py, {QStringLiteral(KIVO_TORRENT_SEEDER), "seed", seedRoot, swarm->m_torrentPath,
                               QString::number(options.rate)});
    QElapsedTimer timer;
    timer.start();
    // Output arrives in chunks, so it is gathered until the first line is complete, the seeder
    // exits or 20 seconds pass. Anything read beyond that line stays in the buffer for
    // peersSeen().
    while (!swarm->m_seederOutput.contains('\n') && timer.elapsed() < 20000
           && swarm->m_seeder.state() != QProcess::NotRunning) {
        swarm->m_seeder.waitForReadyRead(200);
        swarm->m_seederOutput += swarm->m_seeder.readAllStandardOutput();
    }
    if (!swarm->m_seederOutput.startsWith("port ")) {
        *skipReason = "the seeder did not start: " + QString::fromUtf8(swarm->m_seeder.readAllStandardError());
        return nullptr;
    }
    return swarm;
}

QByteArray LoopbackSwarm::torrentBytes() const {
    QFile f(m_torrentPath);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

QStringList LoopbackSwarm::peersSeen() {
    // The buffer is only appended to and parsed from the start each time, so every call returns
    // the whole list again, repeated addresses included.
    m_seederOutput += m_seeder.readAllStandardOutput();
    QStringList peers;
    for (const auto &line : QString::fromUtf8(m_seederOutput).split('\n', Qt::SkipEmptyParts))
        if (line.startsWith("peer "))
            peers << line.mid(5).trimmed();
    return peers;
}

} // namespace kivo::test

#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace kivo::test {

// A BitTorrent swarm on loopback: opentracker and one python3-libtorrent
// seeder holding generated files.
class LoopbackSwarm {
public:
    struct File {
        QString path; // inside the torrent, "/"-separated
        QByteArray data;
    };
    struct Options {
        QString name = QStringLiteral("pack");
        QList<File> files;
        // A single file without a folder when true (then files holds one).
        bool singleFile = false;
        int pieceSize = 32 * 1024;
        // Upload limit of the seeder in bytes a second; 0 for none.
        qint64 rate = 0;
    };

    ~LoopbackSwarm();

    // Nothing, with `skipReason` set, when a program it needs is missing or
    // does not start.
    static std::unique_ptr<LoopbackSwarm> start(const QString &workDir, const Options &options, QString *skipReason);

    QString torrentPath() const { return m_torrentPath; }
    QByteArray torrentBytes() const;
    QString magnet() const { return m_magnet; }
    QString infoHash() const { return m_infoHash; }
    // Addresses of the connections the seeder accepted so far.
    QStringList peersSeen();

private:
    LoopbackSwarm() = default;
    QString m_torrentPath;
    QString m_magnet;
    QString m_infoHash;
    QProcess m_tracker;
    QProcess m_seeder;
    QByteArray m_seederOutput;
};

// Random bytes of the given length (fixed seed per call site).
QByteArray randomBytes(qint64 length, quint32 seed);
// A free TCP port on 127.0.0.1 (free when asked).
quint16 freeLoopbackPort();
// Waits until something accepts connections on the loopback port.
bool waitForPort(quint16 port, int timeoutMs = 5000);
// The built engine library.
QString rqbitEnginePath();

} // namespace kivo::test

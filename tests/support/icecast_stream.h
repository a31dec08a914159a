#pragma once

#include "support/temp_dir.h"

#include <QProcess>
#include <QString>

namespace kivo::test {

// An endless MP3 stream from a real Icecast 2 server on a free loopback
// port, with its own configuration in a temporary folder, fed by ffmpeg
// with a generated tone. Both programs stop with the object.
class IcecastStream {
public:
    // `mount` starts with "/"; `stationName` is sent as the stream's name.
    IcecastStream(QString mount, QString stationName);
    ~IcecastStream();
    IcecastStream(const IcecastStream &) = delete;
    IcecastStream &operator=(const IcecastStream &) = delete;

    // Empty once the mount plays; else why it could not start.
    QString start();
    // "http://127.0.0.1:<port><mount>"
    QString url() const;
    // What the two programs printed (for failures).
    QString log();

private:
    QString tryStart(quint16 port);
    // The mount answers 200 with an audio body.
    bool mountPlays() const;
    void stop();

    QString m_mount;
    QString m_stationName;
    TempDir m_dir;
    QProcess m_server;
    QProcess m_feeder;
    quint16 m_port = 0;
};

} // namespace kivo::test

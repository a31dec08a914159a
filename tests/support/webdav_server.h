#pragma once

#include "support/temp_dir.h"

#include <QProcess>
#include <QString>
#include <memory>

namespace kivo::test {

enum class WebDavProgram { apache, lighttpd };

// A real WebDAV server from Debian (Apache 2 with mod_dav, or lighttpd with
// mod_webdav) on a free loopback port, with a temporary configuration, one
// Basic-auth account and an empty collection at /dav/. Stopped with the object.
class WebDavServer {
public:
    WebDavServer(WebDavProgram program, QString user, QString password);
    ~WebDavServer();
    WebDavServer(const WebDavServer &) = delete;
    WebDavServer &operator=(const WebDavServer &) = delete;

    // Empty when the server answers; else why it could not start.
    QString start();
    // "http://127.0.0.1:<port>/dav/"
    QString baseUrl() const;
    // The file behind a path under /dav/ on the disk.
    QString diskPath(const QString &relative) const;
    static const char *name(WebDavProgram program);
    // What the server printed and logged, with its exit state (for failures).
    QString log();

private:
    QString tryStart(quint16 port);

    WebDavProgram m_program;
    QString m_user;
    QString m_password;
    TempDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace kivo::test

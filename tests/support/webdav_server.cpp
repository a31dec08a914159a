/*
 * Runs a real Apache or lighttpd as a child process for tests that talk WebDAV. start() checks
 * that the program and its DAV module are installed, lays out the served tree and the lock
 * directory, then calls tryStart() up to four times, each time with a new port. tryStart() writes
 * the account file and the configuration, launches the server and waits until a TCP connection
 * succeeds. m_port holds the port of the latest try, so baseUrl() is of use only after start() has
 * returned an empty string.
 */
#include "support/webdav_server.h"

#include "support/test_env.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <unistd.h>

namespace kivo::test {

namespace {

// The listening socket closes on return, which frees the port for the server but no longer
// reserves it.
quint16 freeLoopbackPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// /usr/sbin is often not on an ordinary user's PATH, hence the second look there. The result is
// empty when neither place has the program.
QString programPath(WebDavProgram program) {
    const QString name =
        program == WebDavProgram::apache ? QStringLiteral("apache2") : QStringLiteral("lighttpd");
    QString path = findProgram(name);
    if (path.isEmpty() && QFileInfo::exists(QStringLiteral("/usr/sbin/") + name))
        path = QStringLiteral("/usr/sbin/") + name;
    return path;
}

// setPermissions() replaces the whole mode, so the base bits are spelled out: `extra` of {} gives
// 0755, and write for group and others gives 0777.
void makeOpen(const QString &path, QFile::Permissions extra) {
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther | extra);
}

const QString kApacheModules = QStringLiteral("/usr/lib/apache2/modules/");

} // namespace

WebDavServer::WebDavServer(WebDavProgram program, QString user, QString password)
    : m_program(program), m_user(std::move(user)), m_password(std::move(password)) {}

// terminate() comes first because it lets the server stop its own worker processes; kill() reaches
// only the process started here.
WebDavServer::~WebDavServer() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
}

const char *WebDavServer::name(WebDavProgram program) {
    return program == WebDavProgram::apache ? "apache" : "lighttpd";
}

QString WebDavServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/dav/").arg(m_port);
}

QString WebDavServer::diskPath(const QString &relative) const {
    return m_dir.filePath(QStringLiteral("root/dav/") + relative);
}

// QProcess notices an exit only while it handles events, so waitForFinished(0) gives it the chance
// without blocking. readAll() takes the output out, so a second call shows just what was printed
// since.
QString WebDavServer::log() {
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(0);
    return QString::fromUtf8(m_process.readAll() + m_dir.read(QStringLiteral("error.log"))) +
           (ended ? QStringLiteral("\n(exited with %1)").arg(m_process.exitCode()) : QString());
}

QString WebDavServer::start() {
    if (programPath(m_program).isEmpty())
        return QStringLiteral("needs %1, which is not installed").arg(QString::fromLatin1(name(m_program)));
    if (m_program == WebDavProgram::apache &&
        !QFileInfo::exists(kApacheModules + QStringLiteral("mod_dav_fs.so")))
        return QStringLiteral("needs Apache's mod_dav_fs, which is not installed");
    if (m_program == WebDavProgram::lighttpd &&
        !QFileInfo::exists(QStringLiteral("/usr/lib/lighttpd/mod_webdav.so")))
        return QStringLiteral("needs lighttpd-mod-webdav, which is not installed");
    // As root the servers drop to nobody, who must reach and write the files.
    makeOpen(m_dir.path(), {});
    makeOpen(m_dir.mkdir(QStringLiteral("root")), {});
    makeOpen(m_dir.mkdir(QStringLiteral("root/dav")), QFile::WriteGroup | QFile::WriteOther);
    makeOpen(m_dir.mkdir(QStringLiteral("lock")), QFile::WriteGroup | QFile::WriteOther);
    QString why;
    for (int i = 0; i < 4; ++i) { // another test may take the port first
        why = tryStart(freeLoopbackPort());
        if (why.isEmpty())
            return {};
    }
    return why;
}

QString WebDavServer::tryStart(quint16 port) {
    m_port = port;
    const bool root = geteuid() == 0;
    const QString dir = m_dir.path();
    QStringList args;
    if (m_program == WebDavProgram::apache) {
        // Apache's {SHA} entries hold the Base64 form of the raw digest, not of its hex text. A
        // colon in the user name would break the line, as the name ends at the first one.
        const QByteArray sha =
            QCryptographicHash::hash(m_password.toUtf8(), QCryptographicHash::Sha1).toBase64();
        m_dir.write(QStringLiteral("users"), m_user.toUtf8() + ":{SHA}" + sha + "\n");
        QString conf = QStringLiteral("ServerRoot %1\nListen 127.0.0.1:%2\nPidFile %1/httpd.pid\n"
                                      "ErrorLog %1/error.log\nServerName 127.0.0.1\nDavLockDB %1/lock/db\n")
                           .arg(dir)
                           .arg(port);
        // "dav" yields "LoadModule dav_module /usr/lib/apache2/modules/mod_dav.so". dav stands
        // before dav_fs, which builds on it.
        for (const char *m : {"mpm_event", "authz_core", "authn_core", "authn_file", "authz_user",
                              "auth_basic", "dav", "dav_fs", "alias"})
            conf +=
                QStringLiteral("LoadModule %1_module %2mod_%1.so\n").arg(QLatin1String(m), kApacheModules);
        // Only a process started as root can change its user, so these lines are left out
        // otherwise.
        if (root)
            conf += QStringLiteral("User nobody\nGroup nogroup\n");
        conf +=
            QStringLiteral("Alias /dav %1/root/dav\n<Directory %1/root/dav>\n  Dav On\n  AuthType Basic\n"
                           "  AuthName kivo\n  AuthUserFile %1/users\n  Require valid-user\n</Directory>\n")
                .arg(dir);
        m_dir.write(QStringLiteral("httpd.conf"), conf.toUtf8());
        // FOREGROUND keeps Apache from detaching, so m_process stays the server itself and its
        // state, output and terminate() apply to it. -D does the same for lighttpd below.
        args = {QStringLiteral("-f"), m_dir.filePath(QStringLiteral("httpd.conf")),
                QStringLiteral("-DFOREGROUND")};
    } else {
        m_dir.write(QStringLiteral("users"), m_user.toUtf8() + ':' + m_password.toUtf8() + "\n");
        QString conf = QStringLiteral("server.document-root = \"%1/root\"\nserver.bind = \"127.0.0.1\"\n"
                                      "server.port = %2\nserver.errorlog = \"%1/error.log\"\n"
                                      "server.modules = (\"mod_webdav\", \"mod_auth\", \"mod_authn_file\")\n"
                                      "webdav.activate = \"enable\"\nwebdav.is-readonly = \"disable\"\n"
                                      "auth.backend = \"plain\"\nauth.backend.plain.userfile = \"%1/users\"\n"
                                      "auth.require = ( \"/dav\" => (\"method\" => \"basic\", \"realm\" => "
                                      "\"kivo\", \"require\" => \"valid-user\") )\n")
                           .arg(dir)
                           .arg(port);
        if (root)
            conf += QStringLiteral("server.username = \"nobody\"\nserver.groupname = \"nogroup\"\n");
        m_dir.write(QStringLiteral("lighttpd.conf"), conf.toUtf8());
        // lighttpd opens its log after giving up root.
        QFile::setPermissions(m_dir.write(QStringLiteral("error.log"), {}),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther);
        args = {QStringLiteral("-D"), QStringLiteral("-f"), m_dir.filePath(QStringLiteral("lighttpd.conf"))};
    }
    m_process.setProgram(programPath(m_program));
    m_process.setArguments(args);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return QStringLiteral("%1 did not start").arg(QString::fromLatin1(name(m_program)));
    // A refused connection fails at once, so a round usually lasts the 20 ms of waitForFinished(),
    // about six seconds for 300 rounds. That wait is also the pause between probes, and it ends
    // the loop early when the server has died.
    for (int i = 0; i < 300; ++i) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(50))
            return {};
        if (m_process.waitForFinished(20))
            break;
    }
    const QString why =
        QStringLiteral("%1 did not answer on port %2: %3")
            .arg(QString::fromLatin1(name(m_program)))
            .arg(port)
            .arg(QString::fromUtf8(m_process.readAll() + m_dir.read(QStringLiteral("error.log"))));
    // The process must be gone before returning: QProcess will not start again while it is still
    // running, and start() reuses m_process for the next port.
    m_process.kill();
    m_process.waitForFinished(3000);
    return why;
}

} // namespace kivo::test

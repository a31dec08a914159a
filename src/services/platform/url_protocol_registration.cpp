/*
 * Registers the program as handler of kivo: links and reads such a link back from the command
 * line. The registration writes a command that ends in the link switch, "--" and a placeholder for
 * the link; splitLaunchCommandLine undoes that form at start, so both sides have to change
 * together. On Linux a desktop entry is written first and then made the default through xdg-mime;
 * on Windows the command goes into the registry. Failures end as debug lines.
 */
#include "services/platform/url_protocol_registration.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <qcoro/qcoroprocess.h>

namespace kivo {

LaunchCommandLine splitLaunchCommandLine(const QStringList &arguments) {
    LaunchCommandLine line;
    // Only the first exact match counts. For {kivo, -v, --kivo-open-url, --, kivo:x} it is at 2,
    // which gives optionCount 2, options {-v} and link kivo:x.
    const qsizetype at = arguments.indexOf(QLatin1String(kOpenUrlSwitch));
    const qsizetype end = at < 0 ? arguments.size() : at;
    line.optionCount = int(end);
    // The lower bound of 0 matters when the switch is the very first argument: a length of -1
    // would make mid return everything after it, link included.
    line.options = arguments.mid(1, std::max<qsizetype>(end - 1, 0));
    if (at >= 0) {
        qsizetype first = at + 1;
        // One "--" is skipped if present. With nothing after it the link stays unset.
        if (first < arguments.size() && arguments[first] == QLatin1String("--"))
            ++first;
        if (first < arguments.size())
            line.link = arguments[first];
    }
    return line;
}

QString windowsProtocolOpenCommand(const QString &executablePath) {
    QString path = executablePath;
    // A quote inside the path would close the quoting early and split the command.
    path.remove(QLatin1Char('"'));
    return QLatin1Char('"') + path + QStringLiteral("\" ") + QLatin1String(kOpenUrlSwitch) +
           QStringLiteral(" -- \"%1\"");
}

// Works in two passes, since the launcher unquotes the argument only after the key file's escapes
// are undone. So a$b becomes "a\$b" in the first pass and "a\\$b" in the file.
QString desktopEntryExecArgument(const QString &argument) {
    QString quoted;
    quoted.reserve(argument.size() + 8);
    quoted += QLatin1Char('"');
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        // A single % would start a field code such as %u.
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // The key file's own escapes of a string value.
    QString value;
    value.reserve(quoted.size() + 8);
    for (const QChar c : std::as_const(quoted)) {
        switch (c.unicode()) {
        case '\\':
            value += QStringLiteral("\\\\");
            break;
        case '\n':
            value += QStringLiteral("\\n");
            break;
        case '\r':
            value += QStringLiteral("\\r");
            break;
        case '\t':
            value += QStringLiteral("\\t");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QString kivoSchemeDesktopEntry(const QString &executablePath) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kivo\n"
                          "Comment=Opens kivo: links in Kivo\n"
                          "Exec=") +
           desktopEntryExecArgument(executablePath) + QLatin1Char(' ') + QLatin1String(kOpenUrlSwitch) +
           QStringLiteral(" -- %u\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=x-scheme-handler/kivo;\n");
}

XdgUrlProtocolRegistration::XdgUrlProtocolRegistration() : XdgUrlProtocolRegistration(Options{}) {}

XdgUrlProtocolRegistration::XdgUrlProtocolRegistration(Options options) : m_options(std::move(options)) {
    if (m_options.executablePath.isEmpty())
        m_options.executablePath = QCoreApplication::applicationFilePath();
    if (m_options.dataHome.isEmpty()) {
        m_options.dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        // A relative XDG_DATA_HOME is ignored in favour of the default. A dataHome passed in the
        // options is not tested this way.
        if (m_options.dataHome.isEmpty() || !QDir::isAbsolutePath(m_options.dataHome))
            m_options.dataHome = QDir::home().filePath(QStringLiteral(".local/share"));
    }
}

QString XdgUrlProtocolRegistration::desktopFilePath() const {
    return QDir(m_options.dataHome).filePath(QStringLiteral("applications/") + kDesktopFileName);
}

QCoro::Task<> XdgUrlProtocolRegistration::ensureRegistered() {
    try {
        const QString path = desktopFilePath();
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            throw std::runtime_error("cannot create the applications folder");
        // QSaveFile writes to a temporary file and replaces the entry on commit, so a failure
        // leaves the old entry whole. Errors from write also surface at commit, which is why its
        // result is not read.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(file.errorString().toStdString());
        file.write(kivoSchemeDesktopEntry(m_options.executablePath).toUtf8());
        if (!file.commit())
            throw std::runtime_error(file.errorString().toStdString());

        // An absolute path is taken as given, a bare name is looked up in PATH.
        const QString program = QFileInfo(m_options.xdgMime).isAbsolute()
                                    ? m_options.xdgMime
                                    : QStandardPaths::findExecutable(m_options.xdgMime);
        if (program.isEmpty() || !QFileInfo(program).isExecutable())
            throw std::runtime_error("xdg-mime is not installed");
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        // This runs after the commit because xdg-mime is given the entry by its file name.
        auto waiting = qCoro(process).start(
            program, {QStringLiteral("default"), kDesktopFileName, kMimeType});
        if (!co_await waiting)
            throw std::runtime_error(process.errorString().toStdString());
        auto finishing = qCoro(process).waitForFinished(30'000);
        // Running past 30 seconds, crashing or a non-zero exit code is only logged; the desktop
        // entry stays in place.
        if (!co_await finishing || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            qDebug().noquote() << QStringLiteral("URL protocol registration: xdg-mime ended with %1")
                                      .arg(process.exitCode());
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("URL protocol registration failed: ") +
                                  QString::fromUtf8(error.what());
    }
}

QCoro::Task<> WindowsUrlProtocolRegistration::ensureRegistered() {
#if defined(Q_OS_WIN)
    // Entries under HKEY_CURRENT_USER need no administrator rights. In this format the name
    // Default stands for a key's unnamed value, and slashes separate subkeys.
    QSettings classes(QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\kivo"), QSettings::NativeFormat);
    classes.setValue(QStringLiteral("Default"), QStringLiteral("URL:KIVO Protocol"));
    // Windows goes by the presence of this value to treat the key as a link scheme.
    classes.setValue(QStringLiteral("URL Protocol"), QString());
    classes.setValue(QStringLiteral("shell/open/command/Default"),
                     windowsProtocolOpenCommand(QDir::toNativeSeparators(QCoreApplication::applicationFilePath())));
    // Writes the entries out now, so that status reports on them.
    classes.sync();
    if (classes.status() != QSettings::NoError)
        qDebug().noquote() << QStringLiteral("Windows protocol registration failed: the registry refused the entries");
#endif
    co_return;
}

std::unique_ptr<UrlProtocolRegistration> makeUrlProtocolRegistration() {
#if defined(Q_OS_WIN)
    return std::make_unique<WindowsUrlProtocolRegistration>();
#else
    return std::make_unique<XdgUrlProtocolRegistration>();
#endif
}

} // namespace kivo

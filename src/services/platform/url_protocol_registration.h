#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// Makes the program the handler of kivo: links for the current user. The
// entries are written again on every start, so a moved program takes the
// links over.
class UrlProtocolRegistration {
public:
    virtual ~UrlProtocolRegistration() = default;
    // Never fails to its caller: a failure is one debug line.
    virtual QCoro::Task<> ensureRegistered() = 0;
};

// The switch and separator before the link of a kivo: link the system hands
// over: "<program> --kivo-open-url -- <link>".
inline constexpr const char *kOpenUrlSwitch = "--kivo-open-url";

// A command line split where the program's own link switch begins.
struct LaunchCommandLine {
    // How many leading arguments (the program name first) Qt and the
    // program's options may read: none from the switch on.
    int optionCount = 0;
    // Those arguments without the program name.
    QStringList options;
    // The first argument after the switch and its "--"; the rest of the
    // line after the switch is never read as anything.
    std::optional<QString> link;
};
LaunchCommandLine splitLaunchCommandLine(const QStringList &arguments);

// The open command of the Windows registry entry: the executable's path
// without its double quotes, quoted, then the link switch, "--" and "%1"
// quoted.
QString windowsProtocolOpenCommand(const QString &executablePath);

// One argument of a desktop entry's Exec key, quoted by the Desktop Entry
// rules (double quotes; ", `, $ and \ escaped with \; % doubled), then
// escaped as a string value of the entry file.
QString desktopEntryExecArgument(const QString &argument);

// The desktop entry that hands kivo: links to `executablePath`, after the
// link switch and "--".
QString kivoSchemeDesktopEntry(const QString &executablePath);

// A desktop entry in $XDG_DATA_HOME/applications made the default handler
// of x-scheme-handler/kivo with xdg-mime.
class XdgUrlProtocolRegistration final : public UrlProtocolRegistration {
public:
    static inline const QString kDesktopFileName = QStringLiteral("kivo-url-handler.desktop");
    static inline const QString kMimeType = QStringLiteral("x-scheme-handler/kivo");

    struct Options {
        // The running program when empty.
        QString executablePath;
        // $XDG_DATA_HOME (else ~/.local/share) when empty.
        QString dataHome;
        QString xdgMime = QStringLiteral("xdg-mime");
    };

    XdgUrlProtocolRegistration();
    explicit XdgUrlProtocolRegistration(Options options);
    QCoro::Task<> ensureRegistered() override;
    QString desktopFilePath() const;

private:
    Options m_options;
};

// The registry entries under HKCU\Software\Classes\kivo (Windows only).
class WindowsUrlProtocolRegistration final : public UrlProtocolRegistration {
public:
    QCoro::Task<> ensureRegistered() override;
};

// The registration of this system.
std::unique_ptr<UrlProtocolRegistration> makeUrlProtocolRegistration();

} // namespace kivo

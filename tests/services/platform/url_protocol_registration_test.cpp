/*
 * Checks how links of the app's own scheme reach it: the command the system runs for a link, how
 * the app splits that command line again, and the desktop entry that registers it on Linux. These
 * parts must agree on the link switch followed by "--", so that a link is never read as an option.
 * Quoting is tested as pure text first, then the real XDG tools judge an entry written to
 * temporary folders.
 */
#include "services/platform/url_protocol_registration.h"

#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::TempDir;

// The quotes around %1 keep a link with spaces in one argument. A quote inside the path would end
// the quoted part early, so it is dropped: C:\A "B"\k.exe becomes C:\A B\k.exe.
TEST(UrlProtocolRegistration, WindowsOpenCommandQuotesThePathWithoutItsQuotes) {
    EXPECT_EQ(windowsProtocolOpenCommand("C:\\Apps\\Player\\player.exe"),
              QStringLiteral("\"C:\\Apps\\Player\\player.exe\" --kivo-open-url -- \"%1\""));
    EXPECT_EQ(windowsProtocolOpenCommand("C:\\A \"B\"\\k.exe"),
              QStringLiteral("\"C:\\A B\\k.exe\" --kivo-open-url -- \"%1\""));
}

// What a link with a raw quote becomes on a Windows command line, and a link
// that starts with a dash: nothing from the switch on is an option.
TEST(UrlProtocolRegistration, NothingAfterTheLinkSwitchIsAnOption) {
    struct Case {
        QStringList arguments;
        // Counts the leading arguments up to the switch, program name included, while `options`
        // leaves the name out: "kivo -style fusion" gives 3 and two options.
        int optionCount;
        QStringList options;
        std::optional<QString> link;
    };
    // The argument after the switch, or after its "--", is the link even if it looks like an
    // option, and what follows it is dropped. A switch with nothing behind it gives no link, and
    // without the switch a magnet address stays among the options.
    const Case cases[] = {
        {{"kivo", "--kivo-open-url", "--", "kivo://add?name=a", "-platformpluginpath", "C:\\evil", ""},
         1,
         {},
         QStringLiteral("kivo://add?name=a")},
        {{"kivo", "--kivo-open-url", "--", "-platform", "offscreen"}, 1, {}, QStringLiteral("-platform")},
        {{"kivo", "--kivo-open-url", "--", "--kivo-sync"}, 1, {}, QStringLiteral("--kivo-sync")},
        {{"kivo", "--kivo-open-url", "kivo://pair?x=\"y\""}, 1, {}, QStringLiteral("kivo://pair?x=\"y\"")},
        {{"kivo", "--kivo-open-url", "--"}, 1, {}, std::nullopt},
        {{"kivo", "-style", "fusion", "--kivo-open-url", "--", "--help"},
         3,
         {"-style", "fusion"},
         QStringLiteral("--help")},
        {{"kivo", "magnet:?xt=urn:btih:abc"}, 2, {"magnet:?xt=urn:btih:abc"}, std::nullopt},
        {{"kivo"}, 1, {}, std::nullopt},
    };
    for (const Case &c : cases) {
        const LaunchCommandLine line = splitLaunchCommandLine(c.arguments);
        EXPECT_EQ(line.optionCount, c.optionCount) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.options, c.options) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.link, c.link) << c.arguments.join(' ').toStdString();
    }
}

// The two escaping steps multiply: one backslash in the path becomes two by the quoting rule and
// four in the file. Characters such as ; & and | need nothing more than the surrounding quotes.
TEST(UrlProtocolRegistration, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
    const QList<QPair<QString, QString>> cases{
        {"/usr/bin/kivo", "\"/usr/bin/kivo\""},
        {"/opt/My Apps/kivo", "\"/opt/My Apps/kivo\""},
        // ", `, $ and \ get a backslash; the key file then doubles every backslash.
        {"/opt/a\"b/kivo", "\"/opt/a\\\\\"b/kivo\""},
        {"/opt/$HOME/`x`/kivo", "\"/opt/\\\\$HOME/\\\\`x\\\\`/kivo\""},
        {"/opt/back\\slash/kivo", "\"/opt/back\\\\\\\\slash/kivo\""},
        // A field code would be expanded: % is doubled.
        {"/opt/100%u/kivo", "\"/opt/100%%u/kivo\""},
        {"/opt/a;b&c|d/kivo", "\"/opt/a;b&c|d/kivo\""},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(desktopEntryExecArgument(path), expected) << path.toStdString();
}

// Runs a program with the test's XDG folders; its trimmed output, or the
// reason it could not run.
struct ToolRun {
    // Stays -1 when there is no exit code to report.
    int code = -1;
    QString output;
};

ToolRun runTool(const QProcessEnvironment &env, const QString &program, const QStringList &args) {
    QProcess process;
    process.setProcessEnvironment(env);
    // Error output is merged in, so a failed expectation can print the tool's own complaint.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // Also false when the program could not be started, so that case ends here too.
    if (!process.waitForFinished(30'000)) {
        process.kill();
        // Lets the killed child end before the QProcess goes out of scope.
        process.waitForFinished();
        return {-1, QStringLiteral("did not finish")};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAll()).trimmed()};
}

TEST(UrlProtocolRegistration, XdgEntryIsValidAndTheDefaultHandler) {
    const QString validate = test::findProgram("desktop-file-validate");
    const QString xdgMime = test::findProgram("xdg-mime");
    if (validate.isEmpty() || xdgMime.isEmpty())
        GTEST_SKIP() << "desktop-file-utils or xdg-utils is not installed";
    TempDir dir;
    const QString dataHome = dir.mkdir("data");
    const QString configHome = dir.mkdir("config");
    const QString home = dir.mkdir("home");
    // The registration runs xdg-mime in this process's environment.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldDesktop = qgetenv("XDG_CURRENT_DESKTOP");
    // The temporary folders keep the registration out of the user's real settings.
    qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
    qputenv("HOME", home.toLocal8Bit());
    // Without a named desktop, xdg-mime takes its generic route, so the result does not depend on
    // where the test runs.
    qunsetenv("XDG_CURRENT_DESKTOP");
    // Runs before the temporary folder is removed, as it is declared later. XDG readers treat an
    // empty folder variable as unset; the desktop name is put back only if it existed, which
    // isNull() tells apart from an empty value.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", oldData);
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("HOME", oldHome);
        if (!oldDesktop.isNull())
            qputenv("XDG_CURRENT_DESKTOP", oldDesktop);
    });

    // A path that needs every kind of quoting.
    const QString exe = dir.write("bin/My \"Kivo\" $1 100% a\\b/kivo", "#!/bin/sh\n");
    // The data folder is left empty here, so it comes from XDG_DATA_HOME, as the next check shows.
    XdgUrlProtocolRegistration registration({exe, {}, xdgMime});
    EXPECT_EQ(registration.desktopFilePath(), dataHome + "/applications/kivo-url-handler.desktop");
    test::runTask(registration.ensureRegistered());
    // Written again on the next start, over the first.
    test::runTask(registration.ensureRegistered());

    // Taken after the variables were changed, so both tools look in the test's folders.
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const ToolRun valid = runTool(env, validate, {registration.desktopFilePath()});
    EXPECT_EQ(valid.code, 0) << valid.output.toStdString();
    EXPECT_FALSE(valid.output.contains("error")) << valid.output.toStdString();
    // Asks the system's own tool, which proves that the entry is found as the default and not
    // merely written.
    const ToolRun query = runTool(env, xdgMime, {"query", "default", "x-scheme-handler/kivo"});
    EXPECT_EQ(query.code, 0) << query.output.toStdString();
    EXPECT_EQ(query.output, QStringLiteral("kivo-url-handler.desktop"));

    const QString entry = QString::fromUtf8(test::readFileBytes(registration.desktopFilePath()));
    // The line breaks on both sides make this match a whole line, not part of another one.
    EXPECT_TRUE(entry.contains("\nMimeType=x-scheme-handler/kivo;\n"));
    // %u is left unescaped because the desktop replaces it with the link; a percent sign in the
    // program's path is doubled instead.
    EXPECT_TRUE(entry.contains("\nExec=" + desktopEntryExecArgument(exe) + " --kivo-open-url -- %u\n"))
        << entry.toStdString();
}

TEST(UrlProtocolRegistration, AMissingXdgMimeIsSwallowed) {
    TempDir dir;
    // The data folder is given directly, so this test needs no change to the environment.
    XdgUrlProtocolRegistration registration({"/usr/bin/kivo", dir.path(), dir.filePath("no-such-xdg-mime")});
    EXPECT_NO_THROW(test::runTask(registration.ensureRegistered()));
    // The entry is written even though the tool that would make it the default cannot run.
    EXPECT_TRUE(QFile::exists(registration.desktopFilePath()));
}

} // namespace
} // namespace kivo

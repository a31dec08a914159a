// The sources transfer section of the Profiles tab: the library's sources
// exported under a passphrase through the desktop's save dialog, and the file
// imported back into another installation through its open dialog.
#include "file_dialog_support.h"
#include "models/iptv_source.h"
#include "program_support.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "services/storage/sources_export.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <sys/stat.h>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

const QString kNightPassword = QStringLiteral("pa ss-42");

QString transferDataFolder(const TempDir &home) {
    return QDir(isolatedEnvironment(home).value(QStringLiteral("XDG_DATA_HOME")))
        .filePath(QStringLiteral("Kivo"));
}

IptvSource transferSource(const QString &id, const QString &name, IptvSourceType type) {
    IptvSource source(id, name, type, DateTime());
    // Disabled, so that no sync runs against the closed port.
    source.enabled = false;
    if (type == IptvSourceType::xtream) {
        source.serverUrl = QStringLiteral("http://127.0.0.1:9");
        source.username = QStringLiteral("night");
        source.password = kNightPassword;
    } else {
        source.playlistUrl = QStringLiteral("http://127.0.0.1:9/") + id + QStringLiteral(".m3u");
    }
    return source;
}

// An onboarded default profile holding `sources`.
void seedTransferHome(const TempDir &home, const QList<IptvSource> &sources) {
    PreferenceStore prefs(QDir(transferDataFolder(home)).filePath(PreferenceStore::kFileName));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    EncryptedFileSecureStore secure(transferDataFolder(home));
    runTask(LibraryStore(QStringLiteral("default"), &prefs, &secure).saveSources(sources));
    runTask(prefs.flush());
}

QList<IptvSource> storedTransferSources(const TempDir &home) {
    PreferenceStore prefs(QDir(transferDataFolder(home)).filePath(PreferenceStore::kFileName));
    runTask(prefs.load());
    EncryptedFileSecureStore secure(transferDataFolder(home));
    return runTask(LibraryStore(QStringLiteral("default"), &prefs, &secure).loadSources());
}

QStringList namesOf(const QList<IptvSource> &sources) {
    QStringList names;
    for (const IptvSource &s : sources)
        names << s.name;
    names.sort();
    return names;
}

QString transferArtefacts() {
    const QString folder = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/sources-transfer");
    QDir().mkpath(folder);
    return folder;
}

QString transferShot(const QString &name, const QSize &size) {
    return QDir(transferArtefacts())
        .filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
}

ItemMatch transferShowing(const QString &text) {
    return [text](const QJsonObject &i) { return textsOf(i).contains(text); };
}

bool transferSnack(DrivenProgram &p, const QString &text) {
    return p.waitForItem("snackBarText", [text](const QJsonObject &i) {
        return i.value("name").toString() == u"snackBarText" && i.value("text").toString() == text;
    });
}

// The export row once its subtitle counts `count` sources.
bool exportRowCounts(DrivenProgram &p, int count) {
    const QString subtitle = QStringLiteral("%1 IPTV sources").arg(count);
    return p.waitForItem("sourcesExport", [subtitle](const QJsonObject &i) {
        return i.value("name").toString() == u"sourcesExport" && textsOf(i).contains(subtitle);
    });
}

// The window at `size` on the Profiles tab, opened from the rail.
bool openProfilesTab(DrivenProgram &p, const QSize &size) {
    if (!p.waitForWindow() || !p.input().resizeWindow(p.windowId(), size.width(), size.height()) ||
        !pollUntil([&] { return QImage(p.grab()).size() == size; }))
        return false;
    return openSettingsDestination(p, QStringLiteral("/settings/profiles"));
}

// Types the passphrase into the prompt's field (and its confirmation) and saves.
bool answerPassphrase(DrivenProgram &p, const QString &title, const QString &passphrase, bool confirm) {
    return p.waitForItem("transferPromptTitle",
                         [title](const QJsonObject &i) {
                             return i.value("name").toString() == u"transferPromptTitle" &&
                                    i.value("text").toString() == title;
                         }) &&
           p.typeInto(QStringLiteral("transferPromptFirst"), passphrase) &&
           (!confirm || p.typeInto(QStringLiteral("transferPromptSecond"), passphrase)) &&
           p.click(QStringLiteral("transferPromptAccept"));
}

// Import: the open dialog answered with `file`, then "Add / update".
bool pickImportAndMerge(DrivenProgram &p, const QString &file) {
    return p.click(QStringLiteral("sourcesImport")) &&
           answerFileDialog(p, QStringLiteral("Import sources"), file) &&
           p.click("settingsChoice:", transferShowing(QStringLiteral("Add / update (keep existing)")));
}

} // namespace

// One installation (1280x720) exports its two sources, the Xtream password
// sealed under a passphrase, into a file it writes for its owner only;
// another (1920x1080) with a source of its own refuses a wrong passphrase
// and changes nothing, then merges the file with the right one: "Imported 2
// sources", three sources, the password back in its secure store. Grabs of
// both dialogs and of the rows stay in the build tree
// (test-artefacts/sources-transfer).
TEST(Program, SourcesExportAndImportThroughTheFileDialogsUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    const QString passphrase = QStringLiteral("kitchen sink 7");
    QDir(transferArtefacts()).removeRecursively();
    TempDir exports;
    const QString file = exports.filePath(QStringLiteral("night-sources.json"));

    TempDir first;
    seedTransferHome(
        first,
        {transferSource(QStringLiteral("s1"), QStringLiteral("Home playlist"), IptvSourceType::m3u),
         transferSource(QStringLiteral("s2"), QStringLiteral("Night Xtream"), IptvSourceType::xtream)});
    {
        const QSize size(1280, 720);
        DrivenProgram p(first, QStringLiteral("1280x720x24"));
        QString why;
        if (!p.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(p.launch());
        ASSERT_TRUE(openProfilesTab(p, size)) << p.dump();
        ASSERT_TRUE(exportRowCounts(p, 2)) << p.dump();
        ASSERT_TRUE(p.click(QStringLiteral("sourcesExport"))) << p.dump();
        ASSERT_TRUE(p.click("settingsChoice:", transferShowing(QStringLiteral("Encrypt with passphrase"))))
            << p.dump();
        ASSERT_TRUE(answerPassphrase(p, QStringLiteral("Encryption passphrase"), passphrase, true))
            << p.dump();

        const QString title = QStringLiteral("Export sources");
        ASSERT_FALSE(waitForFileDialog(p, title).isEmpty()) << p.dump();
        ASSERT_TRUE(grabScreen(p, size, transferShot(QStringLiteral("save-dialog"), size)));
        ASSERT_TRUE(answerFileDialog(p, title, file)) << p.dump();
        ASSERT_TRUE(transferSnack(p, QStringLiteral("Sources exported"))) << p.dump();
        QJsonObject row;
        ASSERT_TRUE(p.waitForItemInView(QStringLiteral("sourcesImport"), named("sourcesImport"), &row))
            << p.dump();
        ASSERT_TRUE(QImage(p.grab()).save(transferShot(QStringLiteral("exported"), size)));
        EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
    }

    // Written whole, for its owner only, the password sealed.
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_FALSE(bytes.contains(kNightPassword.toUtf8()));
    const std::optional<SourcesExportDocument> document =
        SourcesExportDocument::tryDecode(QString::fromUtf8(bytes));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->secretsMode, SourcesSecretsMode::encrypted);
    EXPECT_EQ(namesOf(document->sources), QStringList({"Home playlist", "Night Xtream"}));

    TempDir second;
    seedTransferHome(
        second, {transferSource(QStringLiteral("k1"), QStringLiteral("Kitchen list"), IptvSourceType::m3u)});
    const QSize size(1920, 1080);
    DrivenProgram p(second, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(openProfilesTab(p, size)) << p.dump();
    ASSERT_TRUE(exportRowCounts(p, 1)) << p.dump();

    // A wrong passphrase changes nothing.
    ASSERT_TRUE(p.click(QStringLiteral("sourcesImport"))) << p.dump();
    const QString title = QStringLiteral("Import sources");
    ASSERT_FALSE(waitForFileDialog(p, title).isEmpty()) << p.dump();
    ASSERT_TRUE(grabScreen(p, size, transferShot(QStringLiteral("open-dialog"), size)));
    ASSERT_TRUE(answerFileDialog(p, title, file)) << p.dump();
    ASSERT_TRUE(p.click("settingsChoice:", transferShowing(QStringLiteral("Add / update (keep existing)"))))
        << p.dump();
    ASSERT_TRUE(answerPassphrase(p, QStringLiteral("Enter passphrase"), QStringLiteral("not it"), false))
        << p.dump();
    ASSERT_TRUE(transferSnack(p, QStringLiteral("Wrong passphrase"))) << p.dump();
    ASSERT_TRUE(exportRowCounts(p, 1)) << p.dump();

    ASSERT_TRUE(pickImportAndMerge(p, file)) << p.dump();
    ASSERT_TRUE(answerPassphrase(p, QStringLiteral("Enter passphrase"), passphrase, false)) << p.dump();
    ASSERT_TRUE(transferSnack(p, QStringLiteral("Imported 2 sources"))) << p.dump();
    ASSERT_TRUE(exportRowCounts(p, 3)) << p.dump();
    ASSERT_TRUE(QImage(p.grab()).save(transferShot(QStringLiteral("imported"), size)));
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();

    const QList<IptvSource> stored = storedTransferSources(second);
    EXPECT_EQ(namesOf(stored), QStringList({"Home playlist", "Kitchen list", "Night Xtream"}));
    for (const IptvSource &s : stored)
        if (s.name == u"Night Xtream")
            EXPECT_EQ(s.password, kNightPassword);
}

} // namespace kivo::test

#include "core/errors.h"
#include "l10n/texts.h"
#include "platform/layout_mode.h"
#include "screens/settings/settings_diagnostics_model.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "widgets/app_scaffold_messenger.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The diagnostics tab's model over a real journal in a temporary folder,
// with the share, clipboard and folder opener recorded.
class SettingsDiagnostics : public ::testing::Test {
protected:
    void SetUp() override {
        texts.setLanguageCode(QStringLiteral("en"));
        KivoLog::Options o;
        o.clock = &clock;
        o.directory = dir.filePath(QStringLiteral("logs"));
        o.redactor = &redactor;
        o.console = [](LogLevel, const QString &) {};
        log = std::make_unique<KivoLog>(o);
        KivoLog::installInstance(log.get());
    }
    void TearDown() override {
        model.reset();
        KivoLog::installInstance(nullptr);
        LayoutModeResolver::resetForTesting();
    }
    SettingsDiagnosticsModel &make() {
        DiagnosticsServices services;
        // The model that holds this lambda may go while the share waits:
        // after the wait only the frame's own copy of the fixture is read.
        services.share = [this](ShareRequest request) -> QCoro::Task<> {
            auto *self = this;
            self->shared << request;
            if (self->shareGate)
                co_await *self->shareGate;
            if (self->shareFails)
                throw UserFacingError(QStringLiteral("no file manager"));
            co_return;
        };
        services.copyText = [this](const QString &text) { copied << text; };
        services.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        model = std::make_unique<SettingsDiagnosticsModel>(log.get(), services);
        model->setTextsObject(&texts);
        model->setMessengerObject(&messenger);
        spinFor(30ms);
        return *model;
    }
    void writeLines(int n) {
        for (int i = 0; i < n; ++i)
            log->add(LogLevel::info, QStringLiteral("net"), QStringLiteral("line %1").arg(i));
        runTask(log->flush());
    }

    ManualClock clock{1'700'000'000'000'000};
    TempDir dir;
    LogRedactor redactor;
    std::unique_ptr<KivoLog> log;
    Texts texts;
    AppScaffoldMessenger messenger{clock};
    std::unique_ptr<SettingsDiagnosticsModel> model;
    QList<ShareRequest> shared;
    QStringList copied;
    QList<QUrl> opened;
    bool shareFails = false;
    std::optional<QFuture<void>> shareGate;
};

} // namespace

TEST(SettingsDiagnosticsBytes, FormatsWithOneDecimalBelowTenUpToGigabytes) {
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        {-5, "0 B"},          {0, "0 B"},           {1, "1 B"},          {1023, "1023 B"},
        {1024, "1.0 KB"},     {1536, "1.5 KB"},     {10239, "10.0 KB"},    {10240, "10 KB"},
        {1048575, "1024 KB"}, {1048576, "1.0 MB"},  {5'242'880, "5.0 MB"}, {1073741824, "1.0 GB"},
        {2LL << 40, "2048 GB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SettingsDiagnosticsModel::formatBytes(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST_F(SettingsDiagnostics, ShowsTheJournalAndClearingGivesZeroBytes) {
    writeLines(3);
    auto &m = make();
    EXPECT_TRUE(m.loggingEnabled());
    // The size is read off the event loop's thread.
    EXPECT_TRUE(runUntil([&] { return m.diskUsage() > 0; }));
    EXPECT_TRUE(m.storageText().startsWith("Storage used: "));
    ASSERT_EQ(m.lines().size(), 3);
    EXPECT_TRUE(m.lines().front().contains("line 2")); // newest first

    runTask(m.runClear());
    EXPECT_EQ(m.storageText(), QStringLiteral("Storage used: 0 B"));
    EXPECT_TRUE(m.lines().isEmpty());
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(messenger.text(), QStringLiteral("Logs cleared"));
    EXPECT_EQ(runTask(log->diskUsage()), 0);
}

// Recording off: the journal's switch follows, the verbose switch keeps its
// value and takes no change until recording is on again.
TEST_F(SettingsDiagnostics, RecordingOffHoldsTheVerboseSwitch) {
    auto &m = make();
    m.setVerboseHitchOn(true);
    EXPECT_TRUE(log->verboseHitch());
    m.setLoggingEnabled(false);
    EXPECT_FALSE(log->enabled());
    EXPECT_FALSE(m.loggingEnabled());
    m.setVerboseHitchOn(false);
    EXPECT_TRUE(m.verboseHitch());
    EXPECT_TRUE(log->verboseHitch());
    // A change made elsewhere reaches the copies through the journal's counter.
    log->setEnabled(true);
    EXPECT_TRUE(m.loggingEnabled());
}

// The export is shared as a fresh owner-only text file with its texts; a
// second share writes another file.
TEST_F(SettingsDiagnostics, ShareHandsOverANewOwnerOnlyFileEachTime) {
    writeLines(2);
    auto &m = make();
    bool wasBusy = false;
    QObject::connect(&m, &SettingsDiagnosticsModel::changed, [&] { wasBusy = wasBusy || m.busy(); });
    runTask(m.runShare(QRectF(10, 20, 960, 600)));
    runTask(m.runShare({}));
    ASSERT_EQ(shared.size(), 2);
    EXPECT_TRUE(wasBusy);
    EXPECT_FALSE(m.busy());
    const ShareRequest &first = shared[0];
    EXPECT_NE(first.filePath, shared[1].filePath);
    EXPECT_EQ(first.mimeType, "text/plain");
    EXPECT_EQ(first.text, "KIVO diagnostics log");
    EXPECT_EQ(first.subject, "KIVO diagnostics");
    EXPECT_EQ(first.title, "KIVO diagnostics log");
    EXPECT_EQ(first.anchor, QRectF(10, 20, 960, 600));
    EXPECT_FALSE(first.filePath.contains('\\'));
    for (const ShareRequest &request : shared) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(request.filePath).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(readFileBytes(request.filePath).contains("I/net: line 1"));
    }
    EXPECT_FALSE(messenger.showing());
}

// A share that fails, in the system or in writing the export, ends the busy
// state with the failure note.
TEST_F(SettingsDiagnostics, AFailedShareEndsBusyWithTheNote) {
    auto &m = make();
    shareFails = true;
    runTask(m.runShare({}));
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(messenger.text(), QStringLiteral("Could not open the share sheet"));

    messenger.clearSnackBars();
    clock.advanceMs(5000);
    spinFor(30ms);
    ASSERT_FALSE(messenger.showing());
    shareFails = false;
    shared.clear();
    // The export folder cannot be made: a plain file stands where it goes.
    ASSERT_TRUE(QDir(log->exportDirectory()).removeRecursively());
    dir.write(QStringLiteral("logs/exports"), "not a folder");
    runTask(m.runShare({}));
    EXPECT_TRUE(shared.isEmpty());
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(messenger.text(), QStringLiteral("Could not open the share sheet"));
}

TEST_F(SettingsDiagnostics, CopyPutsTheExportOnTheClipboard) {
    writeLines(2);
    auto &m = make();
    runTask(m.runCopy());
    ASSERT_EQ(copied.size(), 1);
    EXPECT_TRUE(copied[0].contains("I/net: line 0"));
    EXPECT_TRUE(copied[0].contains("I/net: line 1"));
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(messenger.text(), QStringLiteral("Log copied to clipboard"));
}

// The folder button opens the journal's folder and exists only with the
// desktop UI.
TEST_F(SettingsDiagnostics, TheFolderButtonBelongsToTheDesktopUi) {
    auto &m = make();
    EXPECT_TRUE(m.showOpenFolder());
    m.openFolder();
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(dir.filePath("logs"))});
    EXPECT_FALSE(m.busy());
    LayoutModeResolver::resolve(std::nullopt, EnvironmentMap{{LayoutModeResolver::kUiVariable, "tv"}});
    EXPECT_FALSE(m.showOpenFolder());
}

// A tab closed while its action runs touches nothing afterwards, and the
// other actions wait while one runs.
TEST_F(SettingsDiagnostics, ATabGoneMidActionIsLeftAlone) {
    writeLines(1);
    QPromise<void> gate;
    gate.start();
    shareGate = gate.future();
    shareFails = true;
    auto &m = make();
    m.share({});
    ASSERT_TRUE(runUntil([&] { return !shared.isEmpty(); }));
    EXPECT_TRUE(m.busy());
    m.copy();
    m.clear();
    model.reset();
    gate.finish();
    spinFor(30ms);
    EXPECT_EQ(shared.size(), 1);
    EXPECT_TRUE(copied.isEmpty());
    EXPECT_FALSE(messenger.showing());
    EXPECT_GT(runTask(log->diskUsage()), 0); // the clear never ran
}

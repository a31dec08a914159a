/*
 * Runs the export and import of sources through the settings section's model, with the file
 * pickers replaced by coroutines that answer with one fixed path. library() sets up a library,
 * services() wires it to a model, runAnswering() starts a flow and answers its modals in order,
 * and lastSnack() reads the bar that reports the outcome. A round trip is an export from one
 * library and an import into the next, joined by the shared `file`. Both libraries also use the
 * same stores, so what the first one saved is still there for the second.
 */
#include "l10n/texts.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"
#include "screens/settings/settings_choice_sheet.h"
#include "screens/settings/sources_transfer_section_model.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"

#include <QFile>
#include <QFileInfo>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

class SourcesTransferSectionTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        // The out folder is not created here. The export is expected to manage without it, while
        // the test that writes its own files makes it first.
        file = dir.filePath(QStringLiteral("out/kivo-sources.json"));
        QObject::connect(&messenger, &AppScaffoldMessenger::currentChanged, &messenger, [this] {
            // Each bar once, when it comes on screen.
            if (messenger.showing() && !messenger.exiting() && messenger.count() != recorded) {
                recorded = messenger.count();
                snacks << messenger.text();
            }
        });
    }
    // Drops the libraries made before, so a reference kept from an earlier call must not be used
    // again.
    LibraryProvider &library(std::vector<IptvSource> list) {
        libraries.clear();
        LibraryProvider &lib = makeLibrary();
        lib.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
        lib.sources().setList(makeSharedList(std::move(list)));
        // The list is saved as well as set, so memory and store agree at the start and later reads
        // of the store have something to compare with.
        runTask(storeFor().saveSources(
            QList<IptvSource>(lib.sources().list()->begin(), lib.sources().list()->end())));
        // Replaces the sync with one that finishes at once, so an import does not try to load the
        // made-up sources.
        lib.sources().syncSourceHook = [](QString, SourceSyncOptions) -> QCoro::Task<> { co_return; };
        return lib;
    }
    static IptvSource withPassword(const QString &id, const QString &password) {
        IptvSource s = source(id);
        s.password = password;
        return s;
    }
    static QStringList idsOf(const LibraryProvider &lib) {
        QStringList out;
        for (const IptvSource &s : *lib.sources().list())
            out << s.id;
        return out;
    }
    ProfileSyncServices services(LibraryProvider &lib) {
        ProfileSyncServices s;
        s.library = &lib;
        s.texts = &texts;
        s.messenger = &messenger;
        s.modals = &modals;
        s.pickSaveFile = [this](QString, QString name, QStringList) -> QCoro::Task<std::optional<QString>> {
            // The suggested name is only recorded. The export still writes to the fixed path,
            // whatever name it proposed.
            savedName = name;
            co_return std::optional<QString>(file);
        };
        s.pickOpenFile = [this](QString, QStringList) -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(file);
        };
        return s;
    }
    // The open modal's view model, once one is open.
    template <typename T> T *waitForModal() {
        // Looks at the topmost modal only and polls for up to ten seconds. A modal of another type
        // on top keeps it waiting, and the result is null if the wanted one does not come.
        T *found = nullptr;
        runUntil(
            [&] {
                if (modals.rowCount() > 0)
                    found = qobject_cast<T *>(
                        modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ModelRole)
                            .value<QObject *>());
                return found != nullptr;
            },
            10s);
        return found;
    }
    // Runs the flow, answering each modal in turn.
    void runAnswering(QCoro::Task<> flow, const std::vector<std::function<void()>> &answers) {
        bool done = false;
        // The lambda has to stay a named local: the coroutine reaches `flow` and `done` through
        // its captures each time it resumes, so a temporary would be gone too early.
        auto drive = [&]() -> QCoro::Task<> {
            co_await flow;
            done = true;
        };
        // Starts the flow at once and runs it to its first wait, so the first modal can already be
        // on its way when the answers begin.
        auto driving = drive();
        for (const auto &answer : answers)
            answer();
        EXPECT_TRUE(runUntil(
            [&] {
                // The test clock does not move by itself. Stepping it 64 ms per poll lets timed
                // waits in the flow run out, while the 30 s limit guards against a flow that never
                // ends.
                clock.advanceMs(64);
                return done;
            },
            30s));
    }
    // Returns a step to be run later, because the sheet does not exist yet when the list of
    // answers is put together. The row counts headings too, so on export row 0 is the heading and
    // 1 the first real choice.
    std::function<void()> choose(int row) {
        return [this, row] {
            SettingsChoiceSheet *sheet = waitForModal<SettingsChoiceSheet>();
            ASSERT_NE(sheet, nullptr);
            sheet->choose(row);
        };
    }
    // Fills a prompt with two fields. Leaving out the second repeats the first, as when a
    // passphrase is confirmed; answer({}) passes two null texts.
    std::function<void()> answer(QString first, QString second = {}) {
        return [this, first, second] {
            TransferPromptModel *prompt = waitForModal<TransferPromptModel>();
            ASSERT_NE(prompt, nullptr);
            EXPECT_TRUE(prompt->accept(first, second.isNull() ? first : second));
        };
    }
    QString lastSnack() {
        runUntil(
            [&] {
                // Bars come on screen with the test clock, so it has to be moved while waiting.
                clock.advanceMs(64);
                return !snacks.isEmpty();
            },
            10s);
        const QString text = snacks.isEmpty() ? QString() : snacks.last();
        // Emptied after reading, so the next call waits for a new bar and cannot return this one
        // again.
        snacks.clear();
        return text;
    }

    Texts texts;
    AppScaffoldMessenger messenger{clock};
    AppModalHost modals;
    QStringList snacks;
    int recorded = 0;
    QString file;
    QString savedName;
};

TEST_F(SourcesTransferSectionTest, EachSecretsModeRoundTripsThroughAnOwnerOnlyFile) {
    // Export rows: body heading, then omit, encrypt, plaintext.
    const struct {
        const char *name;
        int row;
        // Whether the import has to ask for the passphrase; true only for the sealed file.
        bool passphraseOnImport;
        // Whether the password is in the secure store after the import; false only when the export
        // left it out.
        bool secretArrives;
    } cases[] = {
        {"omitted", 1, false, false},
        {"sealed", 2, true, true},
        {"plaintext", 3, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the file of the previous case, which would otherwise satisfy the exists check
        // even if this export wrote nothing.
        QFile::remove(file);
        LibraryProvider &from = library({withPassword(QStringLiteral("a"), QStringLiteral("pw-secret-a"))});
        SourcesTransferSectionModel exporter(services(from));
        EXPECT_EQ(exporter.exportSubtitle(), u"1 IPTV sources");
        // One answer per modal, in the order they open: the choice of mode, then a passphrase for
        // row 2 or a bare confirmation for row 3. Row 1 asks nothing more.
        std::vector<std::function<void()>> exportAnswers{choose(c.row)};
        if (c.row == 2)
            exportAnswers.push_back(answer(QStringLiteral(" horse ")));
        if (c.row == 3)
            exportAnswers.push_back(answer({}));
        runAnswering(exporter.runExport(), exportAnswers);
        EXPECT_EQ(lastSnack(), u"Sources exported");
        EXPECT_EQ(savedName, u"kivo-sources.json");
        ASSERT_TRUE(QFileInfo::exists(file));
        // Keeps just the group and other bits, so an empty result means that nobody but the owner
        // may read or write the file, whatever the owner bits are.
        EXPECT_EQ(QFileInfo(file).permissions() &
                      (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                  QFile::Permissions());
        QFile read(file);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        // The password may appear in the raw bytes of the plaintext file only. The sealed file
        // carries it too, but not in readable form.
        EXPECT_EQ(read.readAll().contains("pw-secret-a"), QByteArray(c.name) == "plaintext");
        read.close();

        // The first library's password is still in the shared secure store under the same key.
        // Left there, it would look like an imported one and break the omitted case.
        runTask(secure.remove(storeFor().sourcePasswordKey(QStringLiteral("a"))));
        LibraryProvider &to = library({source(QStringLiteral("other"))});
        SourcesTransferSectionModel importer(services(to));
        std::vector<std::function<void()>> answers{choose(0)};
        if (c.passphraseOnImport)
            answers.push_back(answer(QStringLiteral(" horse ")));
        runAnswering(importer.runImport(), answers);
        EXPECT_EQ(lastSnack(), u"Imported 1 sources");
        // The merge keeps the source that was there and adds the imported one after it.
        EXPECT_EQ(idsOf(to), QStringList({"other", "a"}));
        const std::optional<QString> password =
            runTask(secure.read(storeFor().sourcePasswordKey(QStringLiteral("a"))));
        EXPECT_EQ(password.has_value() && *password == u"pw-secret-a", c.secretArrives);
    }
}

TEST_F(SourcesTransferSectionTest, AWrongPassphraseLeavesTheSourcesAsTheyWere) {
    LibraryProvider &from = library({withPassword(QStringLiteral("a"), QStringLiteral("pw-secret-a"))});
    SourcesTransferSectionModel exporter(services(from));
    runAnswering(exporter.runExport(), {choose(2), answer(QStringLiteral("right"))});
    EXPECT_EQ(lastSnack(), u"Sources exported");

    LibraryProvider &to = library({source(QStringLiteral("keep"))});
    SourcesTransferSectionModel importer(services(to));
    // The choice is made before the passphrase is checked, so the flow already knows what to do
    // with the list when decryption fails. It must still leave keep in place, in memory and in the
    // store.
    runAnswering(importer.runImport(), {choose(1), answer(QStringLiteral("wrong"))});
    EXPECT_EQ(lastSnack(), u"Wrong passphrase");
    EXPECT_EQ(idsOf(to), QStringList{"keep"});
    EXPECT_EQ(runTask(storeFor().loadSources()).size(), 1);
    // The failing path has to end the busy state as well, not only a completed import.
    EXPECT_FALSE(importer.busy());
}

TEST_F(SourcesTransferSectionTest, FilesThatAreNoExportAreRefused) {
    LibraryProvider &lib = library({source(QStringLiteral("keep"))});
    SourcesTransferSectionModel importer(services(lib));
    const struct {
        QByteArray bytes;
        // Readable JSON of the wrong kind gets a message of its own; an empty file and one that is
        // not text get the general one.
        const char *snack;
    } cases[] = {
        {R"({"kind":"something-else","schema":1,"sources":[]})", "That file isn’t a KIVO sources export"},
        {"", "Could not import that file"},
        {"\xff\xfe{not text", "Could not import that file"},
    };
    for (const auto &c : cases) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.bytes);
        out.close();
        // No answers are given because the file has to be refused before a modal opens. An
        // unexpected modal would hold the flow until the time limit and fail the test.
        runAnswering(importer.runImport(), {});
        EXPECT_EQ(lastSnack(), QString::fromUtf8(c.snack));
        EXPECT_EQ(modals.rowCount(), 0);
    }
    EXPECT_EQ(idsOf(lib), QStringList{"keep"});
}

TEST_F(SourcesTransferSectionTest, MergingTwoNewSourcesIntoThreeReportsTwo) {
    LibraryProvider &from = library({source(QStringLiteral("n1")), source(QStringLiteral("n2"))});
    SourcesTransferSectionModel exporter(services(from));
    runAnswering(exporter.runExport(), {choose(1)});
    EXPECT_EQ(lastSnack(), u"Sources exported");

    LibraryProvider &to =
        library({source(QStringLiteral("a")), source(QStringLiteral("b")), source(QStringLiteral("c"))});
    SourcesTransferSectionModel importer(services(to));
    runAnswering(importer.runImport(), {choose(0)});
    // The bar counts what was imported and not the resulting total: 2 reported, 3 + 2 = 5 in the
    // list.
    EXPECT_EQ(lastSnack(), u"Imported 2 sources");
    EXPECT_EQ(idsOf(to).size(), 5);

    // With no source the export row is off; import stays on.
    LibraryProvider &empty = library({});
    SourcesTransferSectionModel none(services(empty));
    // An export needs at least one source; the subtitle still shows the count, here 0.
    EXPECT_FALSE(none.exportEnabled());
    EXPECT_EQ(none.exportSubtitle(), u"0 IPTV sources");
}

} // namespace

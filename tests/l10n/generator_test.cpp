/*
 * Runs the Python text table generator as a child process on a small key list and checks its exit
 * code, its error output and the files it leaves. startGenerator writes the inputs into a
 * temporary directory and returns the running process, finish waits for it and collects the
 * outcome, and generate does both in a row. The tests cover a run that succeeds, a batch of broken
 * tables run side by side, and faults in the English table itself.
 */
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QProcess>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Covers the kinds of key the tests need: a constant, the argument types text, value and number, a
// universal key whose row must read the same in all tables, and navLive, which answers the text of
// live and so may not have a row of its own.
const QByteArray kKeys = R"(# test keys
add
addedToName(list: text)
castingTo(device: value) universal
navLive = live
live
pair(a: number, b: number)
)";

const QByteArray kEnglish = R"(add = "Add"
addedToName = "Added to {list}"
castingTo = "Casting to {device}"
live = "Live"
pair = "{a} of {b}"
)";

struct GeneratorRun {
    int exitCode;
    QString errors;
};

// The interpreter itself, not a launcher script in front of it (those can take seconds to start).
QString python() {
    // A static local, so the probe process runs once and later calls reuse the path.
    static const QString path = [] {
        const QString found = test::findProgram(QStringLiteral("python3"));
        QProcess probe;
        probe.start(found, {"-c", "import sys; print(sys.executable)"});
        probe.waitForFinished(60000);
        const QString real = QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
        // If the probe printed nothing, the program found on the path is used as it is.
        return real.isEmpty() ? found : real;
    }();
    return path;
}

// The returned process is still running and reads files under dir, so dir must outlive it. The
// arguments are the script, the key list, the output directory and then one path per table.
std::unique_ptr<QProcess> startGenerator(const test::TempDir &dir, const QList<QPair<QString, QByteArray>> &tables) {
    QStringList args{QStringLiteral(KIVO_L10N_SOURCE_DIR "/generate_text_tables.py"), dir.write("keys.txt", kKeys),
                     dir.filePath("out")};
    for (const auto &[name, text] : tables)
        args << dir.write("tables/" + name, text);
    auto process = std::make_unique<QProcess>();
    process->start(python(), args);
    return process;
}

GeneratorRun finish(QProcess &process) {
    // A timeout is recorded as a failure but does not end the test; the result is still read
    // below.
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError())};
}

GeneratorRun generate(const test::TempDir &dir, const QList<QPair<QString, QByteArray>> &tables) {
    // The temporary process object lives until the end of this full expression, so finish can use
    // it.
    return finish(*startGenerator(dir, tables));
}

} // namespace

TEST(TextTableGenerator, AcceptsCompleteTables) {
    KIVO_REQUIRE_PROGRAM("python3");
    test::TempDir dir;
    // German names its argument by position ({1}), swaps the two of pair and leaves out the
    // universal castingTo; Vietnamese uses names and repeats castingTo word for word. All of this
    // must be accepted.
    const GeneratorRun run = generate(dir, {{"en.txt", kEnglish},
                                   {"de.txt", "add = \"Hinzufügen\"\naddedToName = \"Zu {1} hinzugefügt\"\n"
                                              "live = \"Live\"\npair = \"{b} von {a}\"\n"},
                                   {"vi.txt", "add = \"Thêm\"\naddedToName = \"Đã thêm vào {list}\"\n"
                                              "live = \"Trực tiếp\"\npair = \"{a} / {b}\"\n"
                                              "castingTo = \"Casting to {device}\"\n"}});
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(dir.exists("out/app_localizations_de.cpp"));
    EXPECT_TRUE(dir.exists("out/app_localizations_vi.cpp"));
    const QByteArray header = dir.read("out/l10n/app_localizations.h");
    // The argument types of the key list turn into C++ parameters: text gives const QString &,
    // value gives const TextValue &, number gives qint64.
    EXPECT_TRUE(header.contains("QString addedToName(const QString &list) const;"));
    EXPECT_TRUE(header.contains("QString castingTo(const TextValue &device) const;"));
    EXPECT_TRUE(header.contains("QString pair(qint64 a, qint64 b) const;"));
    EXPECT_TRUE(header.contains("class AppLocalizationsDe final"));
}

TEST(TextTableGenerator, RejectsBrokenTables) {
    KIVO_REQUIRE_PROGRAM("python3");
    // The valid rows most cases share, so that a case differs from a good table in one point.
    const QByteArray rest = "addedToName = \"x {list}\"\nlive = \"L\"\npair = \"{a} {b}\"\n";
    const struct {
        const char *file;
        QByteArray table;
        // A part of the message expected on the error output, not the whole of it.
        const char *error;
    } cases[] = {
        {"de.txt", "addedToName = \"x {list}\"\nlive = \"L\"\npair = \"{a} {b}\"\n", "missing key add"},
        {"de.txt", "add = \"A\"\n" + rest + "remove = \"R\"\n", "unknown key remove"},
        {"de.txt", "add = \"A {list}\"\n" + rest.mid(rest.indexOf("live")) + "addedToName = \"x {list}\"\n",
         "add has no argument {list} (it is constant)"},
        {"de.txt", "add = \"A\"\naddedToName = \"x\"\nlive = \"L\"\npair = \"{a} {b}\"\n",
         "addedToName must use each argument exactly once (missing list)"},
        {"de.txt", "add = \"A\"\naddedToName = \"{list}{list}\"\nlive = \"L\"\npair = \"{a} {b}\"\n",
         "(repeated list)"},
        {"de.txt", "add = \"A\"\n" + QByteArray(rest).replace("{a} {b}", "{a} {3}"), "pair has no argument {3}"},
        {"de.txt", "add = \"A\"\n" + rest + "navLive = \"L\"\n", "navLive answers the text of live"},
        {"de.txt", "add = \"A\"\n" + rest + "castingTo = \"Auf {device}\"\n", "castingTo reads the same in every table"},
        {"de.txt", "add = \"A\"\n" + rest + "add = \"B\"\n", "key add given twice"},
        {"de.txt", "add = \"A \\q\"\n" + rest, "unknown escape \\q"},
        {"de.txt", "add = \"A { b\"\n" + rest, "no placeholder"},
        {"de.txt", "add = \"say \"hi\"\"\n" + rest, "unescaped double quote"},
        {"de.txt", "add: A\n" + rest, "expected  key = \"text\""},
        {"vi.txt", "add = \"The\xcc\x82m\"\n" + rest, "row add is not in Unicode NFC"},
        {"xx.txt", "add = \"A\"\n" + rest, "\"xx\" is not a supported language code"},
    };
    // All cases at once: the interpreter's start-up dominates.
    std::vector<std::unique_ptr<test::TempDir>> dirs;
    // Declared after dirs, so it is destroyed first: no process is left when the directories go.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (const auto &c : cases) {
        dirs.push_back(std::make_unique<test::TempDir>());
        runs.push_back(startGenerator(*dirs.back(), {{"en.txt", kEnglish}, {c.file, c.table}}));
    }
    // Entry i of cases, dirs and runs belong together. The processes are already running, so
    // waiting in order costs about as much as the slowest one.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        const GeneratorRun run = finish(*runs[i]);
        // Python also exits with 1 on an uncaught exception, so the message below is what shows
        // that the intended check fired.
        EXPECT_EQ(run.exitCode, 1) << c.error;
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.error))) << c.error << "\n" << run.errors.toStdString();
        // A rejected table must not leave a generated header behind.
        EXPECT_FALSE(dirs[i]->exists("out/l10n/app_localizations.h")) << c.error;
    }
}

TEST(TextTableGenerator, RejectsAnIncompleteEnglishTableOrBadKeys) {
    KIVO_REQUIRE_PROGRAM("python3");
    test::TempDir dir;
    // castingTo is missing here. Other tables may leave out a universal row, but English has to
    // supply it.
    GeneratorRun run = generate(dir, {{"en.txt", "add = \"Add\"\naddedToName = \"Added to {list}\"\nlive = \"Live\"\n"
                                        "pair = \"{a} of {b}\"\n"}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains("missing key castingTo")) << run.errors.toStdString();

    // The first run wrote en.txt into the same directory, but this time just de.txt is passed on
    // the command line, so English counts as absent.
    run = generate(dir, {{"de.txt", "add = \"A\"\n"}});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.errors.contains("the English table en.txt is required")) << run.errors.toStdString();
}

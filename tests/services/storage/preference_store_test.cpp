/*
 * Exercises a preference store that answers from memory and writes its contents to a JSON file on
 * an I/O thread. A setter changes memory at once and returns a task that finishes, or throws, with
 * the write; the tests run that task before reading the file, unless the timing itself is under
 * test. The file is parsed separately from the store, so what is on disk is judged apart from what
 * memory says. The last tests use flushSync, which has to write without help from the event loop
 * or the I/O thread.
 */
#include "services/storage/preference_store.h"

#include "core/errors.h"
#include "core/json.h"
#include "services/storage/storage_io.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::TempDir;

namespace {

// A turn of the I/O thread, which writes in queue order.
QCoro::Task<> ioTurn(std::function<void()> work) {
    // An IoJob takes a callable that returns a QString, so the plain work is wrapped to fit.
    storage::IoJob job([work] {
        work();
        return QString();
    });
    co_await job;
}

// Parses with exceptions turned off: bad text gives a discarded value, which is not an object, so
// the caller's check fails instead of the helper throwing.
Json readJson(const QString &path) {
    const QByteArray bytes = kivo::test::readFileBytes(path);
    return Json::parse(bytes.toStdString(), nullptr, false);
}

} // namespace

TEST(PreferenceStore, KeepsEachKindAndPersistsIt) {
    TempDir dir;
    // The "app" folder does not exist yet; the first write has to create it.
    const QString path = dir.filePath(QStringLiteral("app/preferences.json"));
    {
        // The inner scope ends this store before the file is read and a second store opens it.
        PreferenceStore store(path);
        runTask(store.load());
        runTask(store.setString(QStringLiteral("s"), QStringLiteral("text é")));
        runTask(store.setStringList(QStringLiteral("l"), {QStringLiteral("a"), QStringLiteral("b")}));
        runTask(store.setBool(QStringLiteral("b"), true));
        EXPECT_EQ(store.getString(QStringLiteral("s")), QStringLiteral("text é"));
        // Another kind under the same key reads as nothing.
        EXPECT_EQ(store.getBool(QStringLiteral("s")), std::nullopt);
        EXPECT_EQ(store.getString(QStringLiteral("l")), std::nullopt);
        EXPECT_EQ(store.getStringList(QStringLiteral("b")), std::nullopt);
        EXPECT_FALSE(store.containsKey(QStringLiteral("missing")));
    }
    const Json file = readJson(path);
    ASSERT_TRUE(file.is_object());
    EXPECT_EQ(file["s"], "text é");
    EXPECT_EQ(file["l"], Json::array({"a", "b"}));
    EXPECT_EQ(file["b"], true);

    PreferenceStore again(path);
    runTask(again.load());
    EXPECT_EQ(again.getStringList(QStringLiteral("l")), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(again.getBool(QStringLiteral("b")), true);
    runTask(again.remove(QStringLiteral("s")));
    EXPECT_FALSE(readJson(path).contains("s"));
}

TEST(PreferenceStore, ReadsFromMemoryAtOnceAndCoalescesWrites) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    PreferenceStore store(path);
    runTask(store.load());
    // Start many changes without waiting; memory answers at once.
    std::vector<QCoro::Task<>> pending;
    // The tasks are kept, not run, so the read of k49 below happens before this thread has waited
    // for a single write.
    for (int i = 0; i < 50; ++i)
        pending.push_back(store.setString(QStringLiteral("k%1").arg(i), QString::number(i)));
    EXPECT_EQ(store.getString(QStringLiteral("k49")), QStringLiteral("49"));
    for (auto &task : pending)
        runTask(std::move(task));
    // With every task finished, the file must hold all 50 keys, however many writes it took.
    const Json file = readJson(path);
    EXPECT_EQ(file.size(), 50u);
    EXPECT_EQ(file["k49"], "49");
}

TEST(PreferenceStore, BrokenOrOddFileGivesDefaultsWithoutLosingIt) {
    TempDir dir;
    const QString path = dir.write(QStringLiteral("preferences.json"), "{not json");
    PreferenceStore store(path);
    runTask(store.load());
    EXPECT_TRUE(store.keys().isEmpty());
    // The unreadable text stays available under this name, so later writes to the original path do
    // not destroy it.
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".broken")));

    // Values of other JSON kinds are ignored, the rest is read.
    const QString odd =
        dir.write(QStringLiteral("odd.json"), R"({"n": 3, "o": {}, "mixed": ["a", 1], "ok": "yes", "list": []})");
    PreferenceStore oddStore(odd);
    runTask(oddStore.load());
    // "n" and "o" are of unsupported kinds, and "mixed" is dropped whole because one element is
    // not a string. The keys come back sorted: the file has "ok" before "list".
    EXPECT_EQ(oddStore.keys(), QStringList({QStringLiteral("list"), QStringLiteral("ok")}));
    // An empty list is a stored value, distinct from the nullopt of a missing key.
    EXPECT_EQ(oddStore.getStringList(QStringLiteral("list")), QStringList());
}

TEST(PreferenceStore, FailedWriteThrowsAndLaterFlushSucceeds) {
    TempDir dir;
    // The parent "folder" is a file, so the write cannot happen.
    dir.write(QStringLiteral("blocker"), "x");
    const QString path = dir.filePath(QStringLiteral("blocker/preferences.json"));
    PreferenceStore store(path);
    runTask(store.load());
    EXPECT_THROW(runTask(store.setBool(QStringLiteral("b"), true)), UserFacingError);
    // The failed write does not undo the change in memory, which is what the later flush can still
    // write.
    EXPECT_EQ(store.getBool(QStringLiteral("b")), true);
    // With the file out of the way, flush can create the folder in its place.
    QFile::remove(dir.filePath(QStringLiteral("blocker")));
    runTask(store.flush());
    EXPECT_EQ(readJson(path)["b"], true);
}

// The exit flush may run while an earlier write waits on the I/O thread: that
// write, of an older copy, must not replace the file the flush wrote.
TEST(PreferenceStore, AWriteStillQueuedAtTheExitFlushKeepsTheFlushedFile) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    PreferenceStore store(path);
    store.loadSync();
    std::promise<void> release;
    // Occupies the I/O thread until release is set, so writes queued after it stay waiting. The
    // future is shared because std::function needs a callable that can be copied, and a plain
    // future can only be moved.
    QCoro::Task<> holding = ioTurn([until = release.get_future().share()] { until.wait(); });
    auto first = store.setString(QStringLiteral("window"), QStringLiteral("old"));
    auto second = store.setString(QStringLiteral("window"), QStringLiteral("new"));
    // Has to write without the I/O thread: that thread is held until further down, so waiting for
    // it here would never end.
    store.flushSync();
    EXPECT_EQ(readJson(path)["window"], "new");
    // The queued write runs; this thread turns no event loop meanwhile, as
    // after the exit, so nothing writes again after it.
    std::promise<void> drained;
    // Queued behind the old write, so once drained is set that write has had its turn.
    QCoro::Task<> draining = ioTurn([&drained] { drained.set_value(); });
    release.set_value();
    drained.get_future().wait();
    EXPECT_EQ(readJson(path)["window"], "new");
    // Lets the coroutines finish while the store and the promises they use still exist.
    runTask(std::move(holding));
    runTask(std::move(draining));
    runTask(std::move(first));
    runTask(std::move(second));
}

TEST(PreferenceStore, FlushSyncWritesPendingChanges) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    PreferenceStore store(path);
    store.loadSync();
    auto pending = store.setString(QStringLiteral("late"), QStringLiteral("v"));
    // The setter's task has not been run, so the flush itself must bring the change to disk.
    store.flushSync();
    EXPECT_EQ(readJson(path)["late"], "v");
    runTask(std::move(pending));
}

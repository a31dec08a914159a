/*
 * Drives the folder-backed and in-memory sync remotes through reads, conditional writes, listings
 * and probes, with runTask finishing each coroutine before the next line runs. A revision returned
 * by readWithRevision goes back into writeIfUnchanged, which answers false instead of throwing
 * when the stored text has changed since. For the folder remote the revision is the fingerprint of
 * the text, so the hash test comes first. The rename and wait steps are replaced through Options,
 * which lets the retry path run without a real lock or real time.
 */
#include "services/sync/local_folder_remote.h"
#include "services/sync/memory_sync_remote.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::TempDir;

namespace {

const QString kDoc = QStringLiteral("kivo/profiles/default.json");

// Hidden entries are included so that a leftover temporary file with a leading dot would also show
// up. Sorting by name makes the result comparable to a fixed list.
QStringList filesIn(const QString &folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// The number before the hyphen is the length in UTF-16 code units, not bytes or characters: the
// quoted emoji counts 1 + 2 + 1 = 4.
TEST(SyncFingerprint, LengthAndCodeUnitHash) {
    EXPECT_EQ(fingerprint(QString()), "0-cbf29ce484222325");
    EXPECT_EQ(fingerprint(QStringLiteral("abc")), "3-e71fa2190541574b");
    // Two code units; the hash has no leading zero.
    EXPECT_EQ(fingerprint(QString::fromUtf8("éx")), "2-a6a4a07b6cdfed4");
    // A surrogate pair counts two units.
    EXPECT_EQ(fingerprint(QString::fromUtf8("\"😀\"")), "4-6dce2fbf24a2f80e");
}

TEST(LocalFolderRemote, ReadWriteAndCompareAndSwap) {
    TempDir dir;
    LocalFolderRemote remote(dir.path());
    // An absent file is an ordinary answer: both text and revision are empty and nothing is
    // thrown.
    const RemoteRead missing = runTask(remote.readWithRevision(kDoc));
    EXPECT_FALSE(missing.text);
    EXPECT_FALSE(missing.revision);
    EXPECT_FALSE(runTask(remote.read(kDoc)));

    // Missing folders are created; none expects the file to be absent.
    EXPECT_TRUE(runTask(remote.writeIfUnchanged(kDoc, QString::fromUtf8("{\"é\":1}"), std::nullopt)));
    EXPECT_TRUE(QFileInfo(dir.filePath("kivo/profiles")).isDir());
    // The file holds UTF-8, so the one code unit for é becomes the two bytes C3 A9 on disk.
    EXPECT_EQ(dir.read("kivo/profiles/default.json"), QByteArray("{\"\xc3\xa9\":1}"));
    const RemoteRead first = runTask(remote.readWithRevision(kDoc));
    EXPECT_EQ(first.text, QString::fromUtf8("{\"é\":1}"));
    // The revision depends on the content alone. This text has seven code units, so its revision
    // starts with "7-" although the file has eight bytes.
    EXPECT_EQ(first.revision, fingerprint(*first.text));

    // The file exists by now, so a write that expects none is turned down with false.
    EXPECT_FALSE(runTask(remote.writeIfUnchanged(kDoc, QStringLiteral("other"), std::nullopt)));
    EXPECT_TRUE(runTask(remote.writeIfUnchanged(kDoc, QStringLiteral("second"), first.revision)));
    // Another writer changed the file since the revision was read.
    runTask(remote.write(kDoc, QStringLiteral("third")));
    // first.revision still describes the accented JSON text while the file holds "third", so the
    // fingerprints differ and "lost" is never stored.
    EXPECT_FALSE(runTask(remote.writeIfUnchanged(kDoc, QStringLiteral("lost"), first.revision)));
    EXPECT_EQ(runTask(remote.read(kDoc)), QStringLiteral("third"));
    // No temporary file stays behind.
    EXPECT_EQ(filesIn(dir.filePath("kivo/profiles")), QStringList{"default.json"});
}

TEST(LocalFolderRemote, ListsFilesOnly) {
    TempDir dir;
    LocalFolderRemote remote(dir.path());
    // Listing a folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(runTask(remote.list(QStringLiteral("kivo/profiles"))).isEmpty());
    dir.write("kivo/profiles/a.json", "{}");
    // A name that looks like a temporary file is still listed, so callers of list must filter
    // names themselves. The folder sub is neither listed nor searched.
    dir.write("kivo/profiles/a.json.123-1-1.tmp", "x");
    dir.write("kivo/profiles/sub/b.json", "{}");
    QStringList names = runTask(remote.list(QStringLiteral("kivo/profiles")));
    names.sort();
    EXPECT_EQ(names, (QStringList{"a.json", "a.json.123-1-1.tmp"}));
}

TEST(LocalFolderRemote, RenameRetriesWithGrowingWaits) {
    TempDir dir;
    // Shared with the rename lambda by reference. Four calls are refused while it counts 4, 3, 2,
    // 1; the fifth call finds 0 and really renames.
    int refusals = 4;
    QList<int> waits;
    LocalFolderRemote::Options options;
    options.rename = [&](const QString &from, const QString &to) -> std::error_code {
        if (refusals-- > 0)
            return std::make_error_code(std::errc::device_or_resource_busy);
        std::error_code code;
        std::filesystem::rename(from.toStdString(), to.toStdString(), code);
        return code;
    };
    // Records the requested wait and completes at once, so the test does not spend the 200 ms that
    // the four waits add up to.
    options.wait = [&](int ms) -> QCoro::Task<> {
        waits.append(ms);
        co_return;
    };
    LocalFolderRemote remote(dir.path(), options);
    runTask(remote.write(kDoc, QStringLiteral("held")));
    // Wait number n lasts 20 * n milliseconds, one after each refusal that is followed by another
    // attempt.
    EXPECT_EQ(waits, (QList<int>{20, 40, 60, 80}));
    EXPECT_EQ(dir.read("kivo/profiles/default.json"), "held");

    // A fifth refusal ends the write, removes the temporary file and keeps the old text.
    refusals = 5;
    // The list would otherwise still hold the four waits of the first write.
    waits.clear();
    EXPECT_THROW(runTask(remote.write(kDoc, QStringLiteral("new"))), std::filesystem::filesystem_error);
    // Five attempts have only four waits between them: the fifth refusal throws without waiting
    // again.
    EXPECT_EQ(waits, (QList<int>{20, 40, 60, 80}));
    EXPECT_EQ(dir.read("kivo/profiles/default.json"), "held");
    EXPECT_EQ(filesIn(dir.filePath("kivo/profiles")), QStringList{"default.json"});
}

TEST(LocalFolderRemote, TemporarySuffixCountsInSixteenBits) {
    const QStringList parts = LocalFolderRemote::nextTemporarySuffix().split('-');
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[1], QString::number(QCoreApplication::applicationPid(), 16));
    const uint first = parts[2].toUInt();
    // 65535 calls here and one more below make 65536 calls after the first, a full turn of a
    // 16-bit counter, so the same number comes back.
    for (int k = 0; k < 65535; ++k)
        LocalFolderRemote::nextTemporarySuffix();
    EXPECT_EQ(LocalFolderRemote::nextTemporarySuffix().split('-')[2].toUInt(), first);
}

TEST(LocalFolderRemote, Probe) {
    TempDir dir;
    // Construction accepts a missing folder; the error appears only when the remote is probed.
    LocalFolderRemote missing(dir.filePath("nowhere"));
    try {
        runTask(missing.probe(true));
        FAIL() << "no error";
    } catch (const SyncRemoteException &e) {
        EXPECT_EQ(e.message(), "Folder not found: " + dir.filePath("nowhere"));
    }
    LocalFolderRemote remote(dir.path());
    runTask(remote.probe(true));
    // A write probe that succeeds leaves no test file under this name.
    EXPECT_FALSE(dir.exists(".kivo-write-test"));

    // Folders a write cannot go into. The write test's own name taken by a
    // folder with a file in it holds for every user, root too; permissions
    // bind only the others.
    struct Unwritable {
        const char *name;
        QString folder;
    };
    std::vector<Unwritable> cases;
    const QString taken = dir.mkdir("taken");
    // The file inside makes the folder non-empty, so it cannot be removed like an empty one. The
    // end of the test checks that the probe left it alone.
    dir.write("taken/" + LocalFolderRemote::kWriteTestName + "/kept", "x");
    cases.push_back({"write test name taken by a folder", taken});
    const QString ro = dir.mkdir("ro");
    // Root is not held back by permission bits, so under root this case would report no error and
    // fail.
    if (::geteuid() != 0) {
        QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        cases.push_back({"folder without write permission", ro});
    }
    for (const Unwritable &c : cases) {
        SCOPED_TRACE(c.name);
        LocalFolderRemote readOnly(c.folder);
        try {
            runTask(readOnly.probe(true));
            // Non-fatal, unlike FAIL above: the loop goes on to the next case and the permissions
            // are still restored at the end.
            ADD_FAILURE() << "no error";
        } catch (const SyncRemoteException &e) {
            EXPECT_TRUE(e.message().startsWith("Folder is not writable: ")) << e.message().toStdString();
            EXPECT_TRUE(e.message().endsWith("(or use Google Drive)."));
        }
        // Reading needs no write.
        runTask(readOnly.probe(false));
    }
    EXPECT_EQ(dir.read("taken/" + LocalFolderRemote::kWriteTestName + "/kept"), "x");
    // Lifts the read-only mode before dir goes out of scope. Under root the mode was never set,
    // and the call does no harm.
    QFile::setPermissions(ro, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(MemorySyncRemote, ConflictsWhenAnotherWriterCameFirst) {
    MemorySyncRemote remote;
    EXPECT_TRUE(runTask(remote.writeIfUnchanged(kDoc, "a", std::nullopt)));
    const RemoteRead read = runTask(remote.readWithRevision(kDoc));
    // The hook changes the stored text after the revision was read but before the conditional
    // write compares it, so "c" meets "b" where it expected "a".
    remote.beforeConditionalWrite = [&](const QString &path) { remote.files[path] = "b"; };
    EXPECT_FALSE(runTask(remote.writeIfUnchanged(kDoc, "c", read.revision)));
    EXPECT_EQ(remote.files[kDoc], "b");
    // Lies one folder deeper, so the listing below must leave it out.
    remote.files["kivo/profiles/x/y.json"] = "{}";
    EXPECT_EQ(runTask(remote.list("kivo/profiles")), QStringList{"default.json"});
}

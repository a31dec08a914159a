/*
 * Checks that the data folder and what is created in it are open to their owner only. One test
 * opens up an existing tree and has directory() close it; the other calls restrictNewFileAccess
 * first and then looks at what the stores create. Modes are read straight from the system, and the
 * process-wide umask is fixed for a test and put back afterwards.
 */
#include "services/storage/data_folder_access.h"

#include "services/storage/app_documents.h"
#include "services/storage/preference_store.h"
#include "services/storage/storage_io.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::TempDir;

namespace {

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// bits; -1 on failure equals no real mode, so a comparison with it fails.
int modeOf(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

void setMode(const QString &path, int mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0) << path.toStdString();
}

class DataFolderAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With 022 a new file would normally get 0644 and a new folder 0755, so the 0600 and 0700
        // expected below must come from the tested code.
        m_umask = ::umask(022);
        AppDocuments::resetForTesting();
        const QString docs = dir.mkdir(QStringLiteral("Documents"));
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
    }
    void TearDown() override {
        ::umask(m_umask);
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
    TempDir dir;

private:
    mode_t m_umask = 022;
};

} // namespace

// A data folder an older version left open: preparing it closes every
// folder and file to others, and leaves what a link points to alone.
TEST_F(DataFolderAccessTest, PreparingTheDataFolderClosesWhatAnOlderVersionLeftOpen) {
    const QString root = dir.filePath(QStringLiteral("Documents/KIVO"));
    dir.write(QStringLiteral("Documents/KIVO/live_channels.db"), "db");
    dir.write(QStringLiteral("Documents/KIVO/profiles/p1/media_catalog.json"), "[]");
    const QString outside = dir.write(QStringLiteral("shared/film.mkv"), "film");
    // chmod follows links, so closing this entry by its path would turn the film outside from 0644
    // into 0600.
    ASSERT_TRUE(QFile::link(outside, root + QStringLiteral("/profiles/p1/film.mkv")));
    for (const QString &folder : {root, root + "/profiles", root + "/profiles/p1"})
        setMode(folder, 0755);
    setMode(root + "/live_channels.db", 0644);
    setMode(root + "/profiles/p1/media_catalog.json", 0666);
    setMode(outside, 0644);

    EXPECT_EQ(runTask(AppDocuments::directory()), root);
    for (const QString &folder : {root, root + "/profiles", root + "/profiles/p1"})
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
    EXPECT_EQ(modeOf(root + "/live_channels.db"), 0600);
    EXPECT_EQ(modeOf(root + "/profiles/p1/media_catalog.json"), 0600);
    EXPECT_EQ(modeOf(outside), 0644);
    // A second pass over a closed tree and a pass over a missing folder both report nothing.
    EXPECT_TRUE(restrictFolderAccess(root).isEmpty());
    EXPECT_TRUE(restrictFolderAccess(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

// From restrictNewFileAccess on, what the stores create is the owner's only.
TEST_F(DataFolderAccessTest, NewFilesAndFoldersAreTheOwnersOnly) {
    restrictNewFileAccess();
    // Only a path so far; the store has to create the folder itself.
    const QString support = dir.filePath(QStringLiteral("support"));
    PreferenceStore prefs(support + QStringLiteral("/preferences.json"));
    runTask(prefs.load());
    runTask(prefs.setString(QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(modeOf(support), 0700);
    EXPECT_EQ(modeOf(prefs.filePath()), 0600);
    // An empty text means that the write succeeded; the cache folder is created on the way.
    EXPECT_EQ(storage::writeFileAtomic(support + QStringLiteral("/cache/list.json"), "[]"), QString());
    EXPECT_EQ(modeOf(support + QStringLiteral("/cache")), 0700);
    EXPECT_EQ(modeOf(support + QStringLiteral("/cache/list.json")), 0600);
    const QString root = runTask(AppDocuments::profileDirectory(QStringLiteral("default")));
    EXPECT_EQ(modeOf(root), 0700);
}

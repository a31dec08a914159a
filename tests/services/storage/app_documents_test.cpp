/*
 * Checks where AppDocuments puts its data and how it takes over files from the older layout, in
 * which they lay directly in the documents folder. A test writes old files, runs directory() to
 * prepare the KIVO folder, then looks at what moved and what stayed. AppDocuments is used through
 * static calls, so its provider, rename hook and prepared state outlive a test; the fixture resets
 * them between tests.
 */
#include "services/storage/app_documents.h"

#include "core/errors.h"
#include "services/storage/profile_id.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::TempDir;

namespace {

class AppDocumentsTest : public ::testing::Test {
protected:
    // The reset comes first, so that the preparation runs again for this test's own folder. The
    // provider captures the path by value, because it is called after this method has returned.
    void SetUp() override {
        AppDocuments::resetForTesting();
        const QString docs = dir.mkdir(QStringLiteral("Documents"));
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
    }
    void TearDown() override {
        AppDocuments::setDocumentsFolderProvider(nullptr);
        // Only one test sets the rename hook, but left in place it would make renames fail in the
        // tests that follow.
        AppDocuments::setRenameForTesting(nullptr);
        AppDocuments::resetForTesting();
    }
    QString docs(const QString &rel = {}) const {
        return rel.isEmpty() ? dir.filePath(QStringLiteral("Documents")) : dir.filePath(QStringLiteral("Documents/") + rel);
    }
    QString root(const QString &rel = {}) const {
        return rel.isEmpty() ? docs(QStringLiteral("KIVO")) : docs(QStringLiteral("KIVO/") + rel);
    }
    TempDir dir;
};

const QString kProfile = QStringLiteral("3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");

} // namespace

TEST_F(AppDocumentsTest, DefaultAtRootOtherProfilesBelowProfiles) {
    EXPECT_EQ(runTask(AppDocuments::directory()), root());
    EXPECT_TRUE(QDir(root()).exists());
    // The id default maps to the root itself, not to a folder below profiles.
    EXPECT_EQ(runTask(AppDocuments::profileDirectory(QStringLiteral("default"))), root());
    const QString folder = runTask(AppDocuments::profileDirectory(kProfile));
    EXPECT_EQ(folder, root(QStringLiteral("profiles/") + kProfile));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(runTask(AppDocuments::profileFilePath(QStringLiteral("vod_catalog.db"), QStringLiteral("default"))),
              root(QStringLiteral("vod_catalog.db")));
    EXPECT_EQ(runTask(AppDocuments::profileFilePath(QStringLiteral("vod_catalog.db"), kProfile)),
              root(QStringLiteral("profiles/") + kProfile + QStringLiteral("/vod_catalog.db")));
}

TEST_F(AppDocumentsTest, RefusesIdsAndNamesThatCouldEscape) {
    // Case matters: default is accepted above, but Default and the upper-case form of kProfile are
    // not.
    for (const QString &id : {QStringLiteral(""), QStringLiteral(".."), QStringLiteral("A.b"), QStringLiteral("a/b"),
                              QStringLiteral("..\\x"), QStringLiteral("Default"), kProfile.toUpper()}) {
        EXPECT_FALSE(isValidProfileId(id)) << id.toStdString();
        EXPECT_THROW(runTask(AppDocuments::profileDirectory(id)), UserFacingError) << id.toStdString();
    }
    // The id is valid here, so the refusal comes from the file name alone.
    EXPECT_THROW(runTask(AppDocuments::profileFilePath(QStringLiteral("../x.db"), kProfile)), UserFacingError);
    EXPECT_FALSE(QDir(docs(QStringLiteral("KIVO/profiles/..")) ).exists(QStringLiteral("x.db")));
}

TEST_F(AppDocumentsTest, MovesLegacyFilesWithCompanionsAndKeepsExistingTargets) {
    // Old files have to be in place before the first directory() call, because preparing the
    // folder is what moves them.
    dir.write(QStringLiteral("Documents/vod_catalog.db"), "vod");
    dir.write(QStringLiteral("Documents/vod_catalog.db-wal"), "wal");
    dir.write(QStringLiteral("Documents/vod_catalog.db-shm"), "shm");
    // A companion without its database stays.
    dir.write(QStringLiteral("Documents/live_channels.db-wal"), "orphan");
    // A file whose target exists stays where it is.
    dir.write(QStringLiteral("Documents/media_catalog.json"), "old");
    // Writing this file also creates the KIVO folder, so the move has to work with a root that
    // already exists.
    dir.write(QStringLiteral("Documents/KIVO/media_catalog.json"), "new");
    dir.write(QStringLiteral("Documents/unrelated.txt"), "mine");

    runTask(AppDocuments::directory());
    EXPECT_EQ(dir.read(QStringLiteral("Documents/KIVO/vod_catalog.db")), "vod");
    EXPECT_EQ(dir.read(QStringLiteral("Documents/KIVO/vod_catalog.db-wal")), "wal");
    EXPECT_EQ(dir.read(QStringLiteral("Documents/KIVO/vod_catalog.db-shm")), "shm");
    EXPECT_FALSE(dir.exists(QStringLiteral("Documents/vod_catalog.db")));
    EXPECT_TRUE(dir.exists(QStringLiteral("Documents/live_channels.db-wal")));
    EXPECT_FALSE(dir.exists(QStringLiteral("Documents/KIVO/live_channels.db-wal")));
    // At the top level neither copy is touched when both exist. The folder merge in the next test
    // differs: it brings both under the new root.
    EXPECT_EQ(dir.read(QStringLiteral("Documents/media_catalog.json")), "old");
    EXPECT_EQ(dir.read(QStringLiteral("Documents/KIVO/media_catalog.json")), "new");
    EXPECT_TRUE(dir.exists(QStringLiteral("Documents/unrelated.txt")));
}

TEST_F(AppDocumentsTest, RenameFailureFallsBackToCopyAndFolderMergeLosesNothing) {
    // With renames refused throughout, a move has to copy the file and then remove the source,
    // which the checks on the old paths confirm.
    AppDocuments::setRenameForTesting([](const QString &, const QString &) { return false; });
    dir.write(QStringLiteral("Documents/epg_programs.db"), "epg");
    dir.write(QStringLiteral("Documents/epg_programs.db-journal"), "journal");
    dir.write(QStringLiteral("Documents/downloads/a.mp4"), "a");
    // The two profiles/p folders cover three cases of a merge: same name with other content, same
    // name with equal content, and a file present only on the old side.
    dir.write(QStringLiteral("Documents/profiles/p/live_channels.db"), "legacy");
    dir.write(QStringLiteral("Documents/profiles/p/same.json"), "same");
    dir.write(QStringLiteral("Documents/profiles/p/only_legacy.json"), "x");
    dir.write(QStringLiteral("Documents/KIVO/profiles/p/live_channels.db"), "current");
    dir.write(QStringLiteral("Documents/KIVO/profiles/p/same.json"), "same");

    runTask(AppDocuments::directory());
    EXPECT_EQ(dir.read(QStringLiteral("Documents/KIVO/epg_programs.db")), "epg");
    EXPECT_EQ(dir.read(QStringLiteral("Documents/KIVO/epg_programs.db-journal")), "journal");
    EXPECT_FALSE(dir.exists(QStringLiteral("Documents/epg_programs.db")));
    EXPECT_EQ(dir.read(QStringLiteral("Documents/KIVO/downloads/a.mp4")), "a");
    EXPECT_FALSE(dir.exists(QStringLiteral("Documents/downloads")));
    EXPECT_EQ(dir.read(QStringLiteral("Documents/KIVO/profiles/p/live_channels.db")), "current");
    // On a conflict the current file keeps its name and the old one gets .legacy before its
    // extension: live_channels.db becomes live_channels.legacy.db.
    EXPECT_EQ(dir.read(QStringLiteral("Documents/KIVO/profiles/p/live_channels.legacy.db")), "legacy");
    // Equal content needs no second copy.
    EXPECT_FALSE(dir.exists(QStringLiteral("Documents/KIVO/profiles/p/same.legacy.json")));
    EXPECT_EQ(dir.read(QStringLiteral("Documents/KIVO/profiles/p/only_legacy.json")), "x");
    EXPECT_FALSE(dir.exists(QStringLiteral("Documents/profiles")));
}

TEST_F(AppDocumentsTest, RelocatesStoredPathsIntoTheDataRoot) {
    const QString moved = docs(QStringLiteral("downloads/x.mp4"));
    // Until directory() has prepared the root, the path comes back trimmed but otherwise
    // unchanged.
    EXPECT_EQ(AppDocuments::tryRelocateSync(QStringLiteral("  ") + moved), moved); // nothing prepared yet
    dir.write(QStringLiteral("Documents/downloads/x.mp4"), "x");
    runTask(AppDocuments::directory());

    EXPECT_EQ(AppDocuments::tryRelocateSync(moved), root(QStringLiteral("downloads/x.mp4")));
    // Left unchanged are a path already below the root, one outside the documents folder, the
    // documents folder itself, the root itself and the empty path.
    for (const QString &same : {root(QStringLiteral("a.db")), dir.filePath(QStringLiteral("elsewhere/f")), docs(),
                                docs(QStringLiteral("KIVO")), QString()})
        EXPECT_EQ(AppDocuments::tryRelocateSync(same), same) << same.toStdString();
    EXPECT_EQ(AppDocuments::tryRelocateSync(QStringLiteral("   ")), QString());

    EXPECT_EQ(runTask(AppDocuments::relocateIfMoved(moved)), root(QStringLiteral("downloads/x.mp4")));
    // A path that still exists is kept even when a relocated copy exists too.
    dir.write(QStringLiteral("Documents/downloads/x.mp4"), "again");
    EXPECT_EQ(runTask(AppDocuments::relocateIfMoved(moved)), moved);
    const QString missing = docs(QStringLiteral("gone.mp4"));
    // Nothing exists at the new place either, so the caller gets back the path it passed in.
    EXPECT_EQ(runTask(AppDocuments::relocateIfMoved(missing)), missing);
}

TEST_F(AppDocumentsTest, ConcurrentCallsShareOnePreparation) {
    dir.write(QStringLiteral("Documents/vod_catalog.db"), "vod");
    // Both calls are made before either result is awaited; they must agree on the root, and the
    // old file must arrive there intact.
    auto a = AppDocuments::directory();
    auto b = AppDocuments::directory();
    EXPECT_EQ(runTask(std::move(a)), root());
    EXPECT_EQ(runTask(std::move(b)), root());
    EXPECT_EQ(dir.read(QStringLiteral("Documents/KIVO/vod_catalog.db")), "vod");
}

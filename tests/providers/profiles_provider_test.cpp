/*
 * Exercises a profile holder end to end against files in a temporary folder, from first start
 * through PIN locks, photos, deletion and the saved layout. Each test starts with opened stores
 * but no bootstrap, so it can seed preferences first or look at the state before loading. Calls
 * are coroutines driven to completion by runTask, and results are checked both on the provider and
 * in the stores beneath it. Persistence is proved by restart, which flushes, reopens the same
 * files and bootstraps a new provider. Signal counters attach to one provider object, so they stop
 * counting at a restart.
 */
#include "providers/profiles_provider.h"

#include "core/clock.h"
#include "core/errors.h"
#include "models/display_settings.h"
#include "models/iptv_source.h"
#include "services/storage/app_documents.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/profile_avatar_store.h"
#include "services/storage/profile_lock_store.h"
#include "services/storage/secure_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <gtest/gtest.h>
#include <memory>

using namespace kivo;
using kivo::test::runTask;

namespace {

// Has an accepted shape: the tests below show three and nine digits or a letter being refused, and
// five digits passing.
const QString kLockPin = QStringLiteral("4821");

// Encodes in memory, with no file involved: the buffer writes straight into bytes and must be open
// before save. A solid colour lets a test tell which photo was stored by sampling a single pixel.
QByteArray pngOf(QColor colour, int w = 64, int h = 48) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The real stores in a temporary folder: a preference file, the encrypted
// file secure store, a data folder and a photo folder.
class ProfileProviderTest : public ::testing::Test {
protected:
    // The documents folder is redirected before any store opens, so paths resolved through
    // AppDocuments land in the temporary folder. Bootstrap is left to each test.
    void SetUp() override {
        AppDocuments::resetForTesting();
        const QString docs = dir.mkdir(QStringLiteral("Documents"));
        // docs is captured by value because the callback outlives this function; it stays
        // installed until TearDown.
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        openStores();
    }
    void TearDown() override {
        // The provider was built from raw pointers to the stores, so it goes first. The flush then
        // writes out pending preferences while the folder still exists.
        provider.reset();
        runTask(prefs->flush());
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
    // Serves both the first opening and a reopening. The order matters: drop the provider that
    // points at the old stores, flush the old preferences, and only then load the same file again.
    // Without the flush the new store could miss recent writes.
    void openStores() {
        provider.reset();
        // Null on the first call, which comes from SetUp.
        if (prefs)
            runTask(prefs->flush());
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
        runTask(prefs->load());
        // A new store object over the same folder, so PINs checked after a restart have to come
        // from the file and not from memory.
        secure = std::make_unique<EncryptedFileSecureStore>(dir.filePath(QStringLiteral("support")));
        // The clock is shared rather than rebuilt, so its time carries on across a restart.
        provider = std::make_unique<ProfileProvider>(ProfileProvider::Options{
            StoreHandles{prefs.get(), secure.get(), &clock}, dir.filePath(QStringLiteral("support"))});
    }
    // A fresh provider over the same files, bootstrapped.
    void restart() {
        // Replaces the provider object, so pointers and signal connections to the old one are gone
        // afterwards. Connect again after this call if signals are to be counted.
        openStores();
        runTask(provider->bootstrap());
    }
    // No current PIN is passed because a new profile is not locked yet. The returned copy predates
    // the lock, so callers use its id and ask the provider for the present state.
    Profile addLocked(const QString &name) {
        const Profile p = runTask(provider->createProfile(name));
        runTask(provider->setLockPin(p.id, kLockPin));
        return p;
    }

    // Members are destroyed in reverse order, which makes the declaration order matter: the
    // provider goes before the stores and clock it points to, and the folder goes last.
    test::TempDir dir;
    ManualClock clock;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<SecureStore> secure;
    std::unique_ptr<ProfileProvider> provider;
};

TEST_F(ProfileProviderTest, FirstStartHasOneUnlockedDefaultProfile) {
    int spyCount = 0;
    // Connected before bootstrap so that the signal sent by loading itself is counted.
    QObject::connect(provider.get(), &ProfileProvider::changed, [&spyCount] { ++spyCount; });
    EXPECT_FALSE(provider->loaded());
    runTask(provider->bootstrap());
    EXPECT_TRUE(provider->loaded());
    EXPECT_EQ(spyCount, 1);
    ASSERT_EQ(provider->profiles().size(), 1);
    EXPECT_EQ(provider->profiles().first().id, QStringLiteral("default"));
    EXPECT_EQ(provider->profiles().first().name, QStringLiteral("Me"));
    EXPECT_EQ(provider->activeProfileId(), QStringLiteral("default"));
    EXPECT_FALSE(provider->isActiveProfileLocked());
    EXPECT_FALSE(provider->needsProfileUnlock());
    EXPECT_FALSE(provider->hasMultipleProfiles());
    EXPECT_FALSE(provider->deviceId().isEmpty());
    // The device id is already in the preferences when bootstrap finishes, so a later start can
    // find the same one.
    EXPECT_EQ(prefs->getString(QStringLiteral("sync_device_id")), provider->deviceId());
}

TEST_F(ProfileProviderTest, StoredActiveIdThatNamesNoProfileActivatesDefault) {
    // Three kinds of bad value: a well-formed id without a profile, only blanks, and a path-like
    // string. Each must end at the default profile instead of failing the start.
    for (const char *stored : {"5d1e2f30-4a5b-4c6d-9e7f-8a9b0c1d2e3f", "   ", "../etc"}) {
        SCOPED_TRACE(stored);
        runTask(prefs->setString(QStringLiteral("active_profile_id"), QString::fromUtf8(stored)));
        restart();
        EXPECT_EQ(provider->activeProfileId(), QStringLiteral("default"));
    }
}

TEST_F(ProfileProviderTest, StoredListWithoutDefaultGetsItFirst) {
    // Seeded before the first bootstrap. The list holds one profile, and loading must yield two,
    // with the default inserted ahead of it.
    runTask(prefs->setString(
        QStringLiteral("profiles"),
        QStringLiteral(
            R"([{"id":"5d1e2f30-4a5b-4c6d-9e7f-8a9b0c1d2e3f","name":"Kids","createdAt":"2024-01-01T00:00:00.000"}])")));
    // The blanks around the id are deliberate: it must still match Kids, which shows that the
    // stored value is trimmed before the lookup.
    runTask(prefs->setString(QStringLiteral("active_profile_id"),
                             QStringLiteral(" 5d1e2f30-4a5b-4c6d-9e7f-8a9b0c1d2e3f ")));
    restart();
    ASSERT_EQ(provider->profiles().size(), 2);
    EXPECT_EQ(provider->profiles().at(0).id, QStringLiteral("default"));
    EXPECT_EQ(provider->profiles().at(1).name, QStringLiteral("Kids"));
    EXPECT_EQ(provider->activeProfileName(), QStringLiteral("Kids"));
}

TEST_F(ProfileProviderTest, CreateRenameAndActivate) {
    runTask(provider->bootstrap());
    const Profile second = runTask(provider->createProfile(QStringLiteral("  Ana  ")));
    EXPECT_EQ(second.name, QStringLiteral("Ana"));
    // A blank name is replaced by a numbered one. Two profiles exist at this point, the default
    // and Ana, so the new one becomes number 3.
    const Profile third = runTask(provider->createProfile(QStringLiteral("   ")));
    EXPECT_EQ(third.name, QStringLiteral("Profile 3"));
    EXPECT_EQ(provider->profiles().size(), 3);
    EXPECT_EQ(provider->activeProfileId(), QStringLiteral("default"));

    // Activated before the counter is connected, so only the renames below are counted.
    runTask(provider->setActiveProfile(second));
    int spyCount = 0;
    QObject::connect(provider.get(), &ProfileProvider::changed, [&spyCount] { ++spyCount; });
    // A name that is blank after trimming is ignored without an error or a signal, unlike in
    // createProfile, where it gets a fallback.
    runTask(provider->renameProfile(second.id, QStringLiteral("   ")));
    EXPECT_EQ(spyCount, 0);
    runTask(provider->renameProfile(second.id, QStringLiteral(" Ana B ")));
    EXPECT_EQ(spyCount, 1);
    EXPECT_EQ(provider->activeProfileName(), QStringLiteral("Ana B"));

    restart();
    EXPECT_EQ(provider->activeProfileId(), second.id);
    EXPECT_EQ(provider->profileById(second.id)->name, QStringLiteral("Ana B"));
    EXPECT_EQ(provider->profiles().size(), 3);
}

TEST_F(ProfileProviderTest, NewProfileStartsWithTheGivenSources) {
    runTask(provider->bootstrap());
    IptvSource source;
    source.id = QStringLiteral("src-1");
    source.name = QStringLiteral("Home");
    source.playlistUrl = QStringLiteral("http://list.test/a.m3u");
    const Profile p = runTask(provider->createProfileWithSources(QStringLiteral("Kids"), {source}));
    // Reads through a separate library store keyed by the new profile's id, so the check covers
    // what was written and not what the provider remembers.
    LibraryStore library(p.id, prefs.get(), secure.get(), &clock);
    const QList<IptvSource> stored = runTask(library.loadSources());
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().id, QStringLiteral("src-1"));

    const Profile empty = runTask(provider->createProfileWithSources(QStringLiteral("Empty"), {}));
    LibraryStore emptyLibrary(empty.id, prefs.get(), secure.get(), &clock);
    EXPECT_TRUE(runTask(emptyLibrary.loadSources()).isEmpty());
}

TEST_F(ProfileProviderTest, LockedActiveProfileNeedsUnlockAfterEveryStart) {
    runTask(provider->bootstrap());
    const Profile kids = addLocked(QStringLiteral("Kids"));
    runTask(provider->setActiveProfile(kids));
    EXPECT_TRUE(provider->isActiveProfileLocked());
    // Switching to a locked profile in a running session leaves no unlock pending; the lock is
    // asked for at the next start.
    EXPECT_FALSE(provider->needsProfileUnlock());

    restart();
    EXPECT_EQ(provider->activeProfileId(), kids.id);
    EXPECT_TRUE(provider->isProfileLocked(kids.id));
    EXPECT_TRUE(provider->needsProfileUnlock());
    EXPECT_FALSE(runTask(provider->verifyLockPin(kids.id, QStringLiteral("0000"))));
    // Blanks around the PIN are trimmed before the comparison.
    EXPECT_TRUE(runTask(provider->verifyLockPin(kids.id, QStringLiteral(" 4821 "))));
    int spyCount = 0;
    QObject::connect(provider.get(), &ProfileProvider::changed, [&spyCount] { ++spyCount; });
    provider->markProfileUnlocked();
    // The second call finds nothing left to unlock and sends no signal, hence a count of 1 for two
    // calls.
    provider->markProfileUnlocked();
    EXPECT_EQ(spyCount, 1);
    EXPECT_FALSE(provider->needsProfileUnlock());
}

TEST_F(ProfileProviderTest, PinShapeErrorsStoreNothing) {
    runTask(provider->bootstrap());
    const Profile p = runTask(provider->createProfile(QStringLiteral("Kids")));
    // Too short, too long, a letter among digits, and empty. Each must throw before the profile
    // becomes locked.
    for (const char *pin : {"123", "123456789", "12a4", ""}) {
        SCOPED_TRACE(pin);
        EXPECT_THROW(runTask(provider->setLockPin(p.id, QString::fromUtf8(pin))), UserFacingError);
        EXPECT_FALSE(provider->isProfileLocked(p.id));
    }
    // Expects the flag to be absent, not merely false, so a refused PIN leaves no trace in the
    // preferences.
    EXPECT_FALSE(
        prefs->getBool(QStringLiteral("profile.") + p.id + QStringLiteral(".has_lock_pin")).has_value());
    // Ids that could leave the data folder or key space are refused.
    EXPECT_THROW(runTask(provider->setLockPin(QStringLiteral("../x"), kLockPin)), UserFacingError);
    EXPECT_THROW(runTask(provider->deleteProfile(QStringLiteral("Kids/.."))), UserFacingError);
}

TEST_F(ProfileProviderTest, LockedProfileChangesNeedItsPin) {
    runTask(provider->bootstrap());
    const Profile kids = addLocked(QStringLiteral("Kids"));
    // Well formed on purpose, so a refusal comes from the mismatch and not from the PIN's shape.
    const QString wrong = QStringLiteral("1111");

    // Rename, photo, PIN change and delete refuse without the right PIN.
    EXPECT_THROW(runTask(provider->renameProfile(kids.id, QStringLiteral("Mine"))), UserFacingError);
    EXPECT_THROW(runTask(provider->renameProfile(kids.id, QStringLiteral("Mine"), wrong)), UserFacingError);
    EXPECT_THROW(runTask(provider->setProfilePhoto(kids.id, pngOf(Qt::red))), UserFacingError);
    EXPECT_THROW(runTask(provider->setLockPin(kids.id, QStringLiteral("9999"))), UserFacingError);
    // A wrong PIN is reported here by returning false, while the other changes throw.
    EXPECT_FALSE(runTask(provider->clearLockPin(kids.id, wrong)));
    EXPECT_THROW(runTask(provider->deleteProfile(kids.id)), UserFacingError);
    EXPECT_EQ(provider->profileById(kids.id)->name, QStringLiteral("Kids"));
    EXPECT_FALSE(provider->profileById(kids.id)->hasAvatar());
    EXPECT_TRUE(provider->isProfileLocked(kids.id));
    EXPECT_EQ(provider->profiles().size(), 2);

    // With the PIN they go through.
    runTask(provider->renameProfile(kids.id, QStringLiteral("Mine"), kLockPin));
    EXPECT_EQ(provider->profileById(kids.id)->name, QStringLiteral("Mine"));
    // The new PIN comes first and the current one second. The old PIN must stop working at once,
    // as the next check shows.
    runTask(provider->setLockPin(kids.id, QStringLiteral("24680"), kLockPin));
    EXPECT_FALSE(runTask(provider->verifyLockPin(kids.id, kLockPin)));
    EXPECT_TRUE(runTask(provider->clearLockPin(kids.id, QStringLiteral("24680"))));
    EXPECT_FALSE(provider->isProfileLocked(kids.id));
    // Unlocked now: no PIN needed.
    runTask(provider->renameProfile(kids.id, QStringLiteral("Open")));
    EXPECT_EQ(provider->profileById(kids.id)->name, QStringLiteral("Open"));
}

TEST_F(ProfileProviderTest, DeleteErasesDataAndFallsBackToDefault) {
    runTask(provider->bootstrap());
    const Profile kids = addLocked(QStringLiteral("Kids"));
    ASSERT_TRUE(runTask(provider->setProfilePhoto(kids.id, pngOf(Qt::blue), kLockPin)));
    // Adds an ordinary profile key, so the key scan after the deletion covers more than the lock's
    // own entries.
    runTask(prefs->setString(QStringLiteral("profile.") + kids.id + QStringLiteral(".favorites"),
                             QStringLiteral("[]")));
    LibraryStore library(kids.id, prefs.get(), secure.get(), &clock);
    const QString folder = runTask(library.profileDirectory());
    // The folder has to exist now, or the later check that it is gone would pass without anything
    // having been erased.
    ASSERT_TRUE(QFileInfo(folder).isDir());
    runTask(provider->setActiveProfile(kids));

    // "default" is never deleted.
    int spyCount = 0;
    QObject::connect(provider.get(), &ProfileProvider::changed, [&spyCount] { ++spyCount; });
    // Returns quietly, with neither an exception nor a signal.
    runTask(provider->deleteProfile(QStringLiteral("default")));
    EXPECT_EQ(spyCount, 0);

    runTask(provider->deleteProfile(kids.id, kLockPin));
    // One signal covers both the removal and the switch back to the default profile.
    EXPECT_EQ(spyCount, 1);
    EXPECT_EQ(provider->profiles().size(), 1);
    EXPECT_EQ(provider->activeProfileId(), QStringLiteral("default"));
    EXPECT_FALSE(provider->isProfileLocked(kids.id));
    EXPECT_FALSE(provider->needsProfileUnlock());
    EXPECT_FALSE(QFileInfo(folder).exists());
    EXPECT_FALSE(
        QFileInfo(ProfileAvatarStore(dir.filePath(QStringLiteral("support"))).filePath(kids.id)).exists());
    for (const QString &key : prefs->keys())
        EXPECT_FALSE(key.startsWith(QStringLiteral("profile.") + kids.id)) << key.toStdString();
    // The PIN lives in the secure store, outside the preferences scanned above, so its removal is
    // checked separately.
    EXPECT_EQ(runTask(secure->read(QStringLiteral("profile.") + kids.id + QStringLiteral(".lock_pin_v1"))),
              std::nullopt);
    EXPECT_EQ(prefs->getString(QStringLiteral("active_profile_id")), QStringLiteral("default"));
}

TEST_F(ProfileProviderTest, DeletingTheActiveProfileReevaluatesTheDefaultLock) {
    runTask(provider->bootstrap());
    runTask(provider->setLockPin(QStringLiteral("default"), kLockPin));
    const Profile other = runTask(provider->createProfile(QStringLiteral("Other")));
    runTask(provider->setActiveProfile(other));
    runTask(provider->deleteProfile(other.id));
    EXPECT_EQ(provider->activeProfileId(), QStringLiteral("default"));
    // Falling back to a locked default must ask for its PIN; otherwise deleting an unlocked
    // profile would open a locked one.
    EXPECT_TRUE(provider->needsProfileUnlock());
    EXPECT_EQ(prefs->getBool(QStringLiteral("profile.default.has_lock_pin")), true);
}

TEST_F(ProfileProviderTest, PhotosRaiseTheRevisionAndRunInOrder) {
    runTask(provider->bootstrap());
    const QString id = QStringLiteral("default");
    EXPECT_EQ(provider->avatarRevision(id), 0);
    // Bytes that are no image give false instead of an exception, and the revision stays
    // unchanged.
    EXPECT_FALSE(runTask(provider->setProfilePhoto(id, QByteArray("not a picture"))));
    EXPECT_EQ(provider->avatarRevision(id), 0);

    ASSERT_TRUE(runTask(provider->setProfilePhoto(id, pngOf(Qt::red))));
    const QString firstToken = *provider->activeProfile()->avatarToken;
    EXPECT_EQ(firstToken.size(), 12);
    EXPECT_EQ(provider->avatarRevision(id), 1);

    // Two changes started at once: the later one's photo wins.
    auto first = provider->setProfilePhoto(id, pngOf(Qt::green));
    // Both tasks exist before either is awaited. Each succeeds and raises the revision by one,
    // from 1 to 3, and the file must end up with the blue photo.
    auto second = provider->setProfilePhoto(id, pngOf(Qt::blue, 80, 60));
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_EQ(provider->avatarRevision(id), 3);
    const QByteArray stored =
        test::readFileBytes(ProfileAvatarStore(dir.filePath(QStringLiteral("support"))).filePath(id));
    // The profile's token has to match the one computed from the file's bytes, so list and file
    // agree after overlapping changes.
    EXPECT_EQ(*provider->activeProfile()->avatarToken, ProfileProvider::avatarTokenOf(stored));
    const QImage decoded = QImage::fromData(stored);
    // A threshold instead of an exact 255 leaves room for re-encoding, while the green photo, with
    // no blue in it, would still fail.
    EXPECT_GT(decoded.pixelColor(2, 2).blue(), 200);

    runTask(provider->clearProfilePhoto(id));
    EXPECT_FALSE(provider->activeProfile()->hasAvatar());
    // Removing a photo keeps a change time, so a cleared photo differs from one that was never
    // set. The restart below shows that this time is stored.
    EXPECT_TRUE(provider->activeProfile()->avatarUpdatedAt.has_value());
    EXPECT_EQ(provider->avatarRevision(id), 4);
    restart();
    EXPECT_FALSE(provider->activeProfile()->hasAvatar());
    EXPECT_TRUE(provider->activeProfile()->avatarUpdatedAt.has_value());
}

TEST_F(ProfileProviderTest, AFailedPhotoChangeDoesNotBlockTheNext) {
    runTask(provider->bootstrap());
    // The co_return after the throw is not reached, but it makes the lambda a coroutine, so the
    // exception is kept in the task and surfaces when awaited.
    auto failing = provider->serializeAvatarMutation([]() -> QCoro::Task<> {
        throw UserFacingError(QStringLiteral("disk full"));
        co_return;
    });
    // Queued before the failure is collected. The error must reach only its own caller, and the
    // queue must move on to this photo.
    auto next = provider->setProfilePhoto(QStringLiteral("default"), pngOf(Qt::red));
    EXPECT_THROW(runTask(std::move(failing)), UserFacingError);
    EXPECT_TRUE(runTask(std::move(next)));
}

TEST_F(ProfileProviderTest, SavedLayoutChoiceComesFromTheStoredActiveProfile) {
    const StoreHandles handles{prefs.get(), secure.get(), &clock};
    // Works from the store handles alone, before any bootstrap, and gives automatic when nothing
    // is stored.
    EXPECT_EQ(runTask(ProfileProvider::loadSavedLayoutPreference(handles)), LayoutModePreference::automatic);

    runTask(provider->bootstrap());
    const Profile kids = runTask(provider->createProfile(QStringLiteral("Kids")));
    DisplaySettings tv;
    tv.layoutMode = LayoutModePreference::tv;
    LibraryStore kidsLibrary(kids.id, prefs.get(), secure.get(), &clock);
    // Written to Kids' own settings while the default profile is active, so the next read shows
    // which profile's value is used.
    runTask(kidsLibrary.saveDisplaySettings(tv));
    // Still the default profile's choice until Kids is active.
    EXPECT_EQ(runTask(ProfileProvider::loadSavedLayoutPreference(handles)), LayoutModePreference::automatic);
    runTask(provider->setActiveProfile(kids));
    EXPECT_EQ(runTask(ProfileProvider::loadSavedLayoutPreference(handles)), LayoutModePreference::tv);
}

} // namespace

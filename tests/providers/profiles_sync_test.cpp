#include "providers/profile_sync_fixture.h"

#include "services/storage/profile_avatar_store.h"
#include "services/sync/profile_sync_service.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

using namespace kivo;
using kivo::test::runTask;

namespace {

QByteArray pictureOf(QColor colour) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class ProfileSyncRunsTest : public test::ProfileSyncFixture {};

// Two calls share one run and its answer: the second call's apply has no
// effect; a call after the run ended starts a new one.
TEST_F(ProfileSyncRunsTest, CallsDuringARunJoinIt) {
    configure(folderSettings());
    otherDeviceFavours({QStringLiteral("c7")});
    std::optional<bool> first;
    std::optional<bool> second;
    auto a = [&]() -> QCoro::Task<> { first = co_await provider->syncNow(false); };
    auto b = [&]() -> QCoro::Task<> { second = co_await provider->syncNow(true); };
    auto ta = a();
    auto tb = b();
    EXPECT_TRUE(provider->syncRunning());
    EXPECT_EQ(provider->syncStatus(), ProfileSyncStatus::running);
    ASSERT_TRUE(test::runUntil([&] { return first && second; }));
    EXPECT_TRUE(*first);
    EXPECT_TRUE(*second);
    // Push-only: the other device's favourites wait, named as not applied.
    EXPECT_TRUE(provider->lastChangedSections().contains(QStringLiteral("favoriteChannels")));
    EXPECT_TRUE(runTask(store().loadFavoriteChannelIds()).isEmpty());
    EXPECT_FALSE(provider->syncRunning());

    EXPECT_TRUE(runTask(provider->syncNow(true)));
    EXPECT_EQ(runTask(store().loadFavoriteChannelIds()), QStringList{QStringLiteral("c7")});
    EXPECT_EQ(provider->syncStatus(), ProfileSyncStatus::ok);
    EXPECT_FALSE(provider->syncPhase());
    ASSERT_TRUE(provider->lastSyncedAt());
}

// Without a target a sync does nothing at all; auto sync needs both the
// switch and a usable target, and is off until the settings are loaded.
TEST_F(ProfileSyncRunsTest, UnconfiguredTargetsStayIdle) {
    runTask(SyncSettingsStore(handles()).save(QStringLiteral("default"), folderSettings()));
    EXPECT_FALSE(provider->autoSyncEnabled());
    runTask(provider->loadSyncSettings());
    EXPECT_TRUE(provider->autoSyncEnabled());

    struct Case {
        const char *name;
        SyncSettings settings;
    };
    SyncSettings blank = folderSettings();
    blank.folderPath = QStringLiteral("   ");
    SyncSettings off = folderSettings(false);
    for (const Case &c : {Case{"none", SyncSettings{}}, Case{"blank folder", blank}}) {
        SCOPED_TRACE(c.name);
        configure(c.settings);
        EXPECT_FALSE(provider->autoSyncEnabled());
        EXPECT_FALSE(runTask(provider->syncNow()));
        EXPECT_EQ(provider->syncStatus(), ProfileSyncStatus::idle);
        EXPECT_TRUE(runTask(provider->discoverRemoteProfiles(true)).isEmpty());
        EXPECT_EQ(runTask(provider->testConnection(c.settings)), QStringLiteral("Sync is not configured yet."));
    }
    configure(off);
    EXPECT_FALSE(provider->autoSyncEnabled());
}

// A target that fails shows its message; the next good run clears it.
TEST_F(ProfileSyncRunsTest, AFailureIsShownUntilTheNextGoodRun) {
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("x");
    blocker.close();
    SyncSettings broken = folderSettings();
    broken.folderPath = blocker.fileName();
    configure(broken);
    EXPECT_FALSE(runTask(provider->syncNow()));
    EXPECT_EQ(provider->syncStatus(), ProfileSyncStatus::failed);
    ASSERT_TRUE(provider->lastSyncError());
    EXPECT_FALSE(provider->lastSyncError()->isEmpty());
    EXPECT_TRUE(runTask(provider->testConnection(broken)).has_value());

    configure(folderSettings());
    EXPECT_FALSE(runTask(provider->testConnection(folderSettings())).has_value());
    runTask(provider->syncNow());
    EXPECT_EQ(provider->syncStatus(), ProfileSyncStatus::ok);
    EXPECT_FALSE(provider->lastSyncError());
}

// The target's profiles without those of this device (default included);
// adopting a known id adds nothing and only stores the settings; a new one
// is appended, not made active; an id that breaks the profile id rules is
// refused.
TEST_F(ProfileSyncRunsTest, DiscoveryAndAdoption) {
    configure(folderSettings());
    runTask(provider->syncNow());
    const QString kidsId = QStringLiteral("0b7e4f2a-93c1-4d5e-8f60-1a2b3c4d5e6f");
    test::Device kids(QStringLiteral("device-c"));
    kids.profile.id = kidsId;
    kids.profile.name = QStringLiteral("Kids");
    {
        LibraryStore kidsStore(kidsId, kids.prefs.get(), &kids.secure, &kids.clock);
        runTask(kidsStore.saveFavoriteChannelIds({QStringLiteral("k1")}));
        ProfileSyncService service({kidsStore, kids.profile, kids.deviceId, ProfileAvatarStore(kids.dir.path()), {},
                                    std::nullopt, &kids.clock});
        LocalFolderRemote remote(target);
        runTask(service.sync(remote, true));
    }
    QFile stray(QDir(target).filePath(QStringLiteral("kivo/profiles/..%2Fx.json")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    const QList<RemoteProfileEntry> fresh = runTask(provider->discoverRemoteProfiles());
    ASSERT_EQ(fresh.size(), 1);
    EXPECT_EQ(fresh.first().profileId, kidsId);
    EXPECT_EQ(runTask(provider->discoverRemoteProfiles(true)).size(), 2);

    const int before = provider->profileCount();
    const Profile known = runAdvancing(provider->adoptRemoteProfile(
        RemoteProfileEntry{QStringLiteral("default"), QStringLiteral("Other"), DateTime::nowUtc(clock)},
        folderSettings(false)));
    EXPECT_EQ(known.id, QStringLiteral("default"));
    EXPECT_EQ(provider->profileCount(), before);
    EXPECT_FALSE(provider->syncSettingsFor(QStringLiteral("default")).syncOnOpen);

    const Profile adopted = runAdvancing(provider->adoptRemoteProfile(fresh.first(), folderSettings()));
    EXPECT_EQ(adopted.name, QStringLiteral("Kids"));
    EXPECT_EQ(provider->profileCount(), before + 1);
    EXPECT_EQ(provider->activeProfileId(), QStringLiteral("default"));
    EXPECT_EQ(provider->syncSettingsFor(kidsId).folderPath, target);
    EXPECT_EQ(runTask(SyncSettingsStore(handles()).load(kidsId)).folderPath, target);

    EXPECT_THROW(runTask(provider->adoptRemoteProfile(
                     RemoteProfileEntry{QStringLiteral("../etc"), QStringLiteral("X"), DateTime::nowUtc(clock)})),
                 UserFacingError);
    EXPECT_EQ(provider->profileCount(), before + 1);
}

// A photo changed here while a run is under way stays; the run's photo is
// dropped.
TEST_F(ProfileSyncRunsTest, APhotoChangedDuringARunStays) {
    configure(folderSettings());
    runTask(provider->setProfilePhoto(QStringLiteral("default"), pictureOf(Qt::red)));
    runTask(provider->syncNow());
    // Another device puts its own photo on the target.
    {
        ProfileAvatarStore theirs(other.dir.path());
        const QByteArray jpeg = *ProfileAvatarStore::encodeAvatar(pictureOf(Qt::blue));
        runTask(theirs.saveEncoded(QStringLiteral("default"), jpeg));
        other.profile.avatarToken = ProfileProvider::avatarTokenOf(jpeg);
        other.profile.avatarUpdatedAt = DateTime::nowUtc(clock).addMs(3'600'000);
        LocalFolderRemote remote(target);
        other.sync(remote);
    }
    std::optional<bool> done;
    auto syncing = [&]() -> QCoro::Task<> { done = co_await provider->syncNow(); };
    auto run = syncing();
    runTask(provider->setProfilePhoto(QStringLiteral("default"), pictureOf(Qt::green)));
    const QByteArray mine = *runTask(provider->avatarStore().load(QStringLiteral("default")));
    const std::optional<QString> token = provider->profileById(QStringLiteral("default"))->avatarToken;
    ASSERT_TRUE(test::runUntil([&] { return done.has_value(); }));
    EXPECT_EQ(*runTask(provider->avatarStore().load(QStringLiteral("default"))), mine);
    EXPECT_EQ(provider->profileById(QStringLiteral("default"))->avatarToken, token);
}

// A synced photo that cannot be stored is journalled; the run whose data
// applied still succeeds and reports its sections.
TEST_F(ProfileSyncRunsTest, AFailingPhotoStepDoesNotFailTheSync) {
    configure(folderSettings());
    runTask(provider->syncNow());
    {
        ProfileAvatarStore theirs(other.dir.path());
        const QByteArray jpeg = *ProfileAvatarStore::encodeAvatar(pictureOf(Qt::blue));
        runTask(theirs.saveEncoded(QStringLiteral("default"), jpeg));
        other.profile.avatarToken = ProfileProvider::avatarTokenOf(jpeg);
        other.profile.avatarUpdatedAt = DateTime::nowUtc(clock).addMs(3'600'000);
        runTask(other.store.saveFavoriteChannelIds({QStringLiteral("c3")}));
        LocalFolderRemote remote(target);
        other.sync(remote);
    }
    // The photo folder cannot be made: a file has its name.
    QFile blocker(dir.filePath(QStringLiteral("support/") + ProfileAvatarStore::kFolderName));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(runTask(provider->syncNow()));
    EXPECT_EQ(provider->syncStatus(), ProfileSyncStatus::ok);
    EXPECT_EQ(runTask(store().loadFavoriteChannelIds()), QStringList{QStringLiteral("c3")});
    EXPECT_EQ(provider->avatarRevision(QStringLiteral("default")), 0);
}

} // namespace

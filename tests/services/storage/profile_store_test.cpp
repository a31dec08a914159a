#include "services/storage/profile_store.h"

#include "core/json.h"
#include "services/storage/profile_id.h"
#include "store_fixture.h"

#include <nlohmann/json.hpp>

using namespace kivo;
using kivo::test::runTask;

namespace {

const QString kStoreA = QStringLiteral("0b6c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3");
const QString kStoreB = QStringLiteral("1c7d2e3f-4051-4b6c-9d7e-8f90a1b2c3d4");

class ProfileStoreTest : public kivo::test::StoreFixture {
protected:
    ProfileStore store() { return ProfileStore(handles()); }
    QStringList ids(const QList<Profile> &profiles) {
        QStringList out;
        for (const Profile &p : profiles)
            out.append(p.id);
        return out;
    }
    QString profileJson(const QString &id, const QString &name) {
        return QStringLiteral(R"({"id":"%1","name":"%2","createdAt":"2024-01-02T03:04:05.000"})")
            .arg(id, name);
    }
};

} // namespace

TEST_F(ProfileStoreTest, NoListGivesDefaultProfileOnlyAndWritesNothing) {
    const QList<Profile> profiles = runTask(store().loadProfiles());
    ASSERT_EQ(profiles.size(), 1);
    EXPECT_EQ(profiles[0].id, QStringLiteral("default"));
    EXPECT_EQ(profiles[0].name, QStringLiteral("Me"));
    EXPECT_FALSE(profiles[0].colorValue);
    EXPECT_FALSE(profiles[0].avatarToken);
    EXPECT_FALSE(prefs->containsKey(ProfileStore::kProfilesKey));
}

TEST_F(ProfileStoreTest, StoredListIsReadLenientlyWithDefaultFirst) {
    const QString invalidId = QStringLiteral("../escape");
    setText(ProfileStore::kProfilesKey,
            QStringLiteral("[%1, 7, %2, %3, %4]")
                .arg(profileJson(kStoreA, QStringLiteral("Ann")), profileJson(kStoreB, QString()),
                     profileJson(invalidId, QStringLiteral("Evil")),
                     profileJson(kStoreB, QStringLiteral("Bob"))));
    EXPECT_EQ(ids(runTask(store().loadProfiles())),
              (QStringList{QStringLiteral("default"), kStoreA, kStoreB}));

    // A value of the wrong kind stops the reading but keeps what came before.
    setText(ProfileStore::kProfilesKey,
            QStringLiteral(R"([%1, {"id":"%2","name":"X","createdAt":5}, %3])")
                .arg(profileJson(kStoreA, QStringLiteral("Ann")), kStoreB,
                     profileJson(QStringLiteral("default"), QStringLiteral("Me"))));
    EXPECT_EQ(ids(runTask(store().loadProfiles())), (QStringList{QStringLiteral("default"), kStoreA}));

    for (const QString &broken : {QStringLiteral("not json"), QStringLiteral("{\"a\":1}")}) {
        setText(ProfileStore::kProfilesKey, broken);
        EXPECT_EQ(ids(runTask(store().loadProfiles())), QStringList{QStringLiteral("default")});
    }
}

TEST_F(ProfileStoreTest, CreateNamesBlankProfilesByCountAndSaves) {
    ProfileStore s = store();
    const Profile ann = runTask(s.createProfile(QStringLiteral("  Ann ")));
    EXPECT_EQ(ann.name, QStringLiteral("Ann"));
    EXPECT_TRUE(isValidProfileId(ann.id));
    const Profile second = runTask(s.createProfile(QStringLiteral("   ")));
    EXPECT_EQ(second.name, QStringLiteral("Profile 3"));
    const Profile third = runTask(s.createProfile(QString()));
    EXPECT_EQ(third.name, QStringLiteral("Profile 4"));
    EXPECT_EQ(ids(runTask(s.loadProfiles())),
              (QStringList{QStringLiteral("default"), ann.id, second.id, third.id}));
    EXPECT_NE(ann.id, second.id);
}

TEST_F(ProfileStoreTest, DeleteKeepsDefaultAndResetsActiveId) {
    ProfileStore s = store();
    const Profile ann = runTask(s.createProfile(QStringLiteral("Ann")));
    const Profile bob = runTask(s.createProfile(QStringLiteral("Bob")));
    runTask(s.saveActiveProfileId(ann.id));

    EXPECT_EQ(runTask(s.deleteProfile(QStringLiteral("default"))).size(), 3);
    EXPECT_EQ(runTask(s.loadActiveProfileId()), ann.id);

    EXPECT_EQ(ids(runTask(s.deleteProfile(bob.id))), (QStringList{QStringLiteral("default"), ann.id}));
    EXPECT_EQ(runTask(s.loadActiveProfileId()), ann.id);

    runTask(s.deleteProfile(ann.id));
    EXPECT_EQ(prefs->getString(ProfileStore::kActiveProfileIdKey), QStringLiteral("default"));
    EXPECT_EQ(runTask(s.loadActiveProfileId()), QStringLiteral("default"));
}

TEST_F(ProfileStoreTest, ActiveIdResolution) {
    setText(ProfileStore::kProfilesKey,
            QStringLiteral("[%1]").arg(profileJson(kStoreA, QStringLiteral("Ann"))));
    const struct {
        std::optional<QString> stored;
        QString expected;
    } cases[] = {
        {std::nullopt, QStringLiteral("default")},
        {QString(), QStringLiteral("default")},
        {QStringLiteral("  ") + kStoreA + QStringLiteral(" "), kStoreA},
        {kStoreA.toUpper(), QStringLiteral("default")},
        {kStoreB, QStringLiteral("default")},
    };
    for (const auto &c : cases) {
        if (c.stored)
            setText(ProfileStore::kActiveProfileIdKey, *c.stored);
        else
            runTask(prefs->remove(ProfileStore::kActiveProfileIdKey));
        EXPECT_EQ(runTask(store().loadActiveProfileId()), c.expected)
            << c.stored.value_or("<none>").toStdString();
    }
}

TEST_F(ProfileStoreTest, DeviceIdIsMadeOnceAndBootstrapCarriesAll) {
    ProfileStore s = store();
    const ProfileBootstrap boot = runTask(s.loadBootstrap());
    EXPECT_EQ(boot.activeProfileId, QStringLiteral("default"));
    EXPECT_EQ(boot.profiles.size(), 1);
    EXPECT_EQ(boot.deviceId.size(), 36);
    EXPECT_EQ(runTask(s.deviceId()), boot.deviceId);
    EXPECT_EQ(runTask(ProfileStore(handles()).deviceId()), boot.deviceId);
    EXPECT_EQ(prefs->getString(ProfileStore::kDeviceIdKey), boot.deviceId);
}

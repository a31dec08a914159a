#include "core/errors.h"
#include "models/profile.h"
#include "models/record_labels.h"
#include "models/sync_settings.h"
#include "services/sync/memory_sync_remote.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

// Records what the settings asked for instead of building real remotes.
class RecordingRemoteFactory : public SyncRemoteFactory {
public:
    struct Remote : MemorySyncRemote {
        QString kind;
    };
    QString lastKind;
    QString folder;
    QString url;
    std::optional<QString> username;
    std::optional<QString> password;
    QString accessToken, clientId, clientSecret, refreshToken;
    std::optional<DateTime> expiresAt;
    GoogleTokenCallback onTokens;

    std::unique_ptr<SyncRemote> createLocalFolderRemote(const QString &path) override {
        folder = path;
        return make("folder");
    }
    std::unique_ptr<SyncRemote> createWebDavRemote(const Uri &u, const std::optional<QString> &user,
                                                   const std::optional<QString> &pass) override {
        url = u.toString();
        username = user;
        password = pass;
        return make("webdav");
    }
    std::unique_ptr<SyncRemote> createGoogleDriveRemote(const QString &access, const QString &id,
                                                        const QString &secret, GoogleTokenCallback callback,
                                                        const QString &refresh,
                                                        std::optional<DateTime> expiry) override {
        accessToken = access;
        clientId = id;
        clientSecret = secret;
        onTokens = std::move(callback);
        refreshToken = refresh;
        expiresAt = expiry;
        return make("googleDrive");
    }

private:
    std::unique_ptr<SyncRemote> make(const char *kind) {
        lastKind = QLatin1String(kind);
        auto r = std::make_unique<Remote>();
        r->kind = lastKind;
        return r;
    }
};

SyncSettings webdav(const char *url) {
    SyncSettings s;
    s.backend = SyncBackend::webdav;
    s.webdavUrl = QLatin1String(url);
    s.username = QStringLiteral("  ");
    s.password = QStringLiteral("  pw  ");
    return s;
}

} // namespace

TEST(SyncSettings, ReadsDefaultsAndWritesTwelveKeys) {
    const auto empty = SyncSettings::fromJson(Json::object());
    EXPECT_EQ(
        empty.toJson().dump(),
        R"({"backend":"none","folderPath":"","webdavUrl":"","username":"","password":"","syncOnOpen":true,)"
        R"("showActivityStatusBar":false,"googleClientId":"","googleClientSecret":"","googleAccessToken":"",)"
        R"("googleRefreshToken":"","googleTokenExpiresAt":null})");
    EXPECT_EQ(SyncSettings::fromJson(Json::parse(R"({"backend":"Dropbox"})")).backend, SyncBackend::none);
    EXPECT_EQ(SyncSettings::fromJson(Json::parse(R"({"backend":"googleDrive"})")).backend,
              SyncBackend::googleDrive);
    EXPECT_FALSE(
        SyncSettings::fromJson(Json::parse(R"({"googleTokenExpiresAt":"soon"})")).googleTokenExpiresAt);
    const auto expiry =
        SyncSettings::fromJson(Json::parse(R"({"googleTokenExpiresAt":"2026-01-02T03:04:05.000Z"})"));
    EXPECT_EQ(expiry.toJson()["googleTokenExpiresAt"], "2026-01-02T03:04:05.000Z");
    for (const char *bad : {R"({"backend":2})", R"({"password":1})", R"({"syncOnOpen":"yes"})",
                            R"({"googleTokenExpiresAt":5})"})
        EXPECT_THROW(SyncSettings::fromJson(Json::parse(bad)), DecodeError) << bad;
    EXPECT_EQ(SyncBackendX::toString(SyncBackend::webdav), "SyncBackend.webdav");
}

TEST(SyncSettings, PlainFormHoldsNoSecret) {
    SyncSettings s = webdav("https://alice:hunter2@dav.example.com/kivo");
    s.password = QStringLiteral("dav-password");
    s.googleClientId = QStringLiteral("client.apps.googleusercontent.com");
    s.googleClientSecret = QStringLiteral("client-secret");
    s.googleAccessToken = QStringLiteral("ya29.access");
    s.googleRefreshToken = QStringLiteral("1//refresh");
    const std::string plain = s.toPlainJson().dump();
    for (const QString &secret : s.secretValues())
        EXPECT_EQ(plain.find(secret.toStdString()), std::string::npos) << secret.toStdString();
    EXPECT_EQ(s.secretValues().size(), 5);
    const auto back = SyncSettings::fromJson(s.toPlainJson());
    EXPECT_EQ(back.webdavUrl, "https://alice@dav.example.com/kivo");
    EXPECT_EQ(back.googleClientId, s.googleClientId);
    EXPECT_TRUE(back.password.isEmpty());
    EXPECT_TRUE(back.googleRefreshToken.isEmpty());
    // The full form keeps everything (secure store and pairing only).
    EXPECT_EQ(SyncSettings::fromJson(s.toJson()).toJson(), s.toJson());
}

TEST(SyncSettings, IsConfiguredTable) {
    struct Case {
        const char *name;
        SyncSettings settings;
        bool configured;
    };
    SyncSettings folder;
    folder.backend = SyncBackend::folder;
    folder.folderPath = "   ";
    SyncSettings folderSet = folder;
    folderSet.folderPath = " /data/sync ";
    SyncSettings drive;
    drive.backend = SyncBackend::googleDrive;
    drive.googleClientId = "own.apps.googleusercontent.com";
    SyncSettings driveRefresh = drive;
    driveRefresh.googleRefreshToken = "1//r";
    const Case cases[] = {
        {"none", SyncSettings{}, false},
        {"blank folder", folder, false},
        {"folder", folderSet, true},
        {"webdav without scheme", webdav("dav.example.com/kivo"), false},
        {"webdav", webdav(" https://dav.example.com/kivo "), true},
        {"drive without tokens", drive, false},
        {"drive with only a refresh token", driveRefresh, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.settings.isConfigured(), c.configured) << c.name;
}

TEST(SyncSettings, CreatesTheRemoteOfItsBackend) {
    RecordingRemoteFactory factory;
    EXPECT_EQ(createSyncRemote(SyncSettings(), factory), nullptr);

    SyncSettings folder;
    folder.backend = SyncBackend::folder;
    folder.folderPath = " /data/sync ";
    ASSERT_NE(createSyncRemote(folder, factory), nullptr);
    EXPECT_EQ(factory.folder, "/data/sync");

    ASSERT_NE(createSyncRemote(webdav(" https://dav.example.com/kivo "), factory), nullptr);
    EXPECT_EQ(factory.lastKind, "webdav");
    EXPECT_EQ(factory.url, "https://dav.example.com/kivo");
    EXPECT_EQ(factory.username, std::nullopt);
    EXPECT_EQ(factory.password, QStringLiteral("  pw  "));
    SyncSettings noPassword = webdav("https://dav.example.com/");
    noPassword.username = " bob ";
    noPassword.password.clear();
    createSyncRemote(noPassword, factory);
    EXPECT_EQ(factory.username, QStringLiteral("bob"));
    EXPECT_EQ(factory.password, std::nullopt);

    SyncSettings drive;
    drive.backend = SyncBackend::googleDrive;
    drive.googleClientId = " own.apps.googleusercontent.com ";
    drive.googleClientSecret = " s ";
    drive.googleAccessToken = "old-access";
    drive.googleRefreshToken = "old-refresh";
    std::optional<SyncSettings> updated;
    ASSERT_NE(createSyncRemote(drive, factory, [&](const SyncSettings &s) { updated = s; }), nullptr);
    EXPECT_EQ(factory.clientId, "own.apps.googleusercontent.com");
    EXPECT_EQ(factory.clientSecret, "s");
    ASSERT_TRUE(factory.onTokens);
    const auto expiry = DateTime::parseIso(u"2026-05-01T00:00:00Z");
    factory.onTokens("new-access", "new-refresh", expiry);
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->googleAccessToken, "new-access");
    EXPECT_EQ(updated->googleRefreshToken, "new-refresh");
    EXPECT_EQ(updated->googleTokenExpiresAt, expiry);
    EXPECT_EQ(updated->googleClientSecret, drive.googleClientSecret);

    createSyncRemote(drive, factory);
    EXPECT_FALSE(factory.onTokens);
}

TEST(SyncSettings, PlainHttpWebDavOnlyOnTheLocalNetwork) {
    RecordingRemoteFactory factory;
    struct Case {
        const char *url;
        bool allowed;
    };
    const Case cases[] = {
        {"http://localhost:8080/dav", true},
        {"http://127.0.0.1/dav", true},
        {"http://[::1]/dav", true},
        {"http://192.168.1.20/dav", true},
        {"http://10.1.2.3/dav", true},
        {"http://172.20.0.5/dav", true},
        {"http://169.254.3.4/dav", true},
        {"http://[fd12::5]/dav", true},
        {"http://nas.local/dav", true},
        {"http://dav.example.com/dav", false},
        {"http://8.8.8.8/dav", false},
        {"http://172.32.0.1/dav", false},
        {"HTTP://dav.example.com/dav", false},
        {"https://dav.example.com/dav", true},
        {"http://192.168.1.20.example.com/", false},
    };
    for (const auto &c : cases) {
        const SyncSettings s = webdav(c.url);
        EXPECT_EQ(!s.webdavSecurityProblem().has_value(), c.allowed) << c.url;
        if (c.allowed) {
            EXPECT_NE(createSyncRemote(s, factory), nullptr) << c.url;
        } else {
            try {
                createSyncRemote(s, factory);
                ADD_FAILURE() << "accepted " << c.url;
            } catch (const UserFacingError &e) {
                EXPECT_TRUE(e.message().contains("https://")) << e.message().toStdString();
            }
        }
    }
}

TEST(SyncSettings, CopyWithAndLabels) {
    SyncSettings s;
    s.googleAccessToken = "a";
    s.googleRefreshToken = "r";
    s.googleTokenExpiresAt = DateTime();
    const auto cleared = s.copyWith({.googleAccessToken = QStringLiteral("new"), .clearGoogleTokens = true});
    EXPECT_TRUE(cleared.googleAccessToken.isEmpty());
    EXPECT_TRUE(cleared.googleRefreshToken.isEmpty());
    EXPECT_FALSE(cleared.googleTokenExpiresAt);
    const auto kept = s.copyWith({.syncOnOpen = false});
    EXPECT_EQ(kept.googleAccessToken, "a");
    EXPECT_FALSE(kept.syncOnOpen);

    const RecordLabels &en = RecordLabels::english();
    EXPECT_EQ(SyncBackendX::label(SyncBackend::none, en), "Off");
    EXPECT_EQ(SyncBackendX::label(SyncBackend::folder, en), "Synced folder");
    EXPECT_EQ(SyncBackendX::label(SyncBackend::webdav, en), "WebDAV");
    EXPECT_EQ(SyncBackendX::label(SyncBackend::googleDrive, en), "Google Drive");
}

TEST(ProfileTest, ReadRules) {
    ManualClock clock;
    EXPECT_FALSE(Profile::tryFromJson(Json::parse(R"({"id":"p1","name":"   "})"), clock));
    EXPECT_FALSE(Profile::tryFromJson(Json::parse(R"({"name":"Ann"})"), clock));
    EXPECT_THROW(Profile::tryFromJson(Json::parse(R"({"id":1,"name":"Ann"})"), clock), DecodeError);
    EXPECT_THROW(Profile::tryFromJson(Json::parse(R"({"id":"a","name":"Ann","colorValue":"red"})"), clock),
                 DecodeError);

    const auto now =
        Profile::tryFromJson(Json::parse(R"({"id":" default ","name":" Ann ","createdAt":"x"})"), clock);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->id, "default");
    EXPECT_TRUE(now->isDefault());
    EXPECT_EQ(now->name, "Ann");
    EXPECT_EQ(now->createdAt.usSinceEpoch(), clock.nowUs());
    EXPECT_TRUE(now->createdAt.isLocal());

    const auto p = Profile::tryFromJson(
        Json::parse(
            R"({"id":"p2","name":"Bo","createdAt":"2025-01-01T10:00:00.000","colorValue":4294901760.7,)"
            R"("avatarEmoji":" 🐱 ","avatarToken":"   ","avatarUpdatedAt":"2025-02-01T10:00:00+01:00"})"),
        clock);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->colorValue, 4294901760);
    EXPECT_EQ(p->avatarEmoji, QString::fromUtf8("🐱"));
    EXPECT_FALSE(p->hasAvatar());
    EXPECT_FALSE(p->avatarToken);
    ASSERT_TRUE(p->avatarUpdatedAt);
    EXPECT_TRUE(p->avatarUpdatedAt->isUtc());
    EXPECT_EQ(p->toJson().dump(),
              R"({"id":"p2","name":"Bo","createdAt":"2025-01-01T10:00:00.000","colorValue":)"
              R"(4294901760,"avatarEmoji":"🐱","avatarUpdatedAt":"2025-02-01T09:00:00.000Z"})");
}

TEST(ProfileTest, WritesOnlySetAvatarKeysAndCopies) {
    Profile p;
    p.id = "p";
    p.name = "N";
    std::vector<std::string> keys;
    const Json j = p.toJson();
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "createdAt", "colorValue", "avatarEmoji"}));

    const auto withPicture =
        p.copyWith({.avatarToken = QStringLiteral("tok"), .avatarUpdatedAt = DateTime()});
    EXPECT_TRUE(withPicture.hasAvatar());
    EXPECT_TRUE(withPicture.toJson().contains("avatarToken"));
    const auto cleared = withPicture.copyWith({.avatarToken = QStringLiteral("x"), .clearAvatar = true});
    EXPECT_FALSE(cleared.hasAvatar());
    EXPECT_TRUE(cleared.avatarUpdatedAt);
    EXPECT_EQ(withPicture.copyWith({.name = QStringLiteral("M")}).name, "M");
}

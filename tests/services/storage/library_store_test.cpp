#include "services/storage/library_store.h"

#include "core/clock.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/json.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "services/diagnostics/log_redactor.h"
#include "services/download/download_settings.h"
#include "services/storage/app_documents.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::TempDir;

namespace {

const QString kP7 = QStringLiteral("3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a6b");
// Differs from kP7 only in its last digit.
const QString kP70 = QStringLiteral("3f2a9c1e-5b7d-4e8f-9a0b-1c2d3e4f5a60");

class LibraryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppDocuments::resetForTesting();
        const QString docs = dir.mkdir(QStringLiteral("Documents"));
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
    }
    void TearDown() override {
        runTask(prefs->flush());
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
    LibraryStore store(const QString &id) { return LibraryStore(id, prefs.get(), &secure, &clock); }
    QByteArray prefsFile() {
        runTask(prefs->flush());
        return kivo::test::readFileBytes(prefs->filePath());
    }
    void setEntry(const QString &key, const Json &value) {
        runTask(prefs->setString(key, QString::fromStdString(value.dump())));
    }

    static IptvSource source(const QString &id, IptvSourceType type, const QString &password,
                             const QString &token = {}) {
        IptvSource s(id, QStringLiteral("Source ") + id, type, DateTime::fromMsSinceEpoch(1'700'000'000'000));
        s.serverUrl = QStringLiteral("http://example.test");
        s.username = QStringLiteral("user");
        if (!password.isEmpty())
            s.password = password;
        if (!token.isEmpty())
            s.plexAccountToken = token;
        return s;
    }

    TempDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    MemorySecureStore secure;
    ManualClock clock;
};

} // namespace

TEST_F(LibraryStoreTest, KeyPrefixesSecureNamesAndFolders) {
    struct Case {
        QString id;
        QString prefix;
    };
    const Case cases[] = {{QString(), QString()},
                          {QStringLiteral("default"), QString()},
                          {QStringLiteral("Default"), QStringLiteral("profile.Default.")},
                          {QStringLiteral("A.b"), QStringLiteral("profile.A.b.")},
                          {kP7, QStringLiteral("profile.") + kP7 + u'.'}};
    for (const Case &c : cases) {
        const LibraryStore s = store(c.id);
        EXPECT_EQ(s.keyPrefix(), c.prefix) << c.id.toStdString();
        EXPECT_EQ(s.sourcePasswordKey(QStringLiteral("s1")),
                  c.prefix + QStringLiteral("iptv_source_password.s1"));
        EXPECT_EQ(s.sourcePlexAccountKey(QStringLiteral("s1")),
                  c.prefix + QStringLiteral("iptv_source_plex_account.s1"));
    }
    EXPECT_EQ(store(QString()).profileId(), QStringLiteral("default"));

    auto p7 = store(kP7);
    EXPECT_EQ(runTask(p7.profileDirectory()),
              QDir::toNativeSeparators(dir.filePath(QStringLiteral("Documents/KIVO/profiles/")) + kP7));
    EXPECT_EQ(runTask(store(QString()).profileDirectory()),
              QDir::toNativeSeparators(dir.filePath(QStringLiteral("Documents/KIVO"))));
}

TEST_F(LibraryStoreTest, ScopedViewsAreSharedOnceAndIsolateProfiles) {
    auto def = store(QString());
    auto p7 = store(kP7);
    // Two first calls before either completes share one acquisition.
    QCoro::Task<ScopedPrefs *> first = p7.ensurePrefs();
    QCoro::Task<ScopedPrefs *> second = p7.ensurePrefs();
    ScopedPrefs *p = runTask(std::move(first));
    EXPECT_EQ(runTask(std::move(second)), p);
    auto copy = p7;
    EXPECT_EQ(runTask(copy.ensurePrefs()), p);
    ScopedPrefs *d = runTask(def.ensurePrefs());

    runTask(d->setString(QStringLiteral("k"), QStringLiteral("default value")));
    EXPECT_FALSE(p->containsKey(QStringLiteral("k")));
    EXPECT_EQ(p->getString(QStringLiteral("k")), std::nullopt);
    runTask(p->setBool(QStringLiteral("k"), true));
    runTask(p->setStringList(QStringLiteral("list"), {QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(d->getString(QStringLiteral("k")), QStringLiteral("default value"));
    EXPECT_EQ(p->getBool(QStringLiteral("k")), true);
    EXPECT_FALSE(d->containsKey(QStringLiteral("list")));
    EXPECT_EQ(prefs->getStringList(QStringLiteral("profile.") + kP7 + QStringLiteral(".list")),
              QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    runTask(p->remove(QStringLiteral("k")));
    EXPECT_FALSE(p->containsKey(QStringLiteral("k")));
    EXPECT_TRUE(d->containsKey(QStringLiteral("k")));
}

TEST_F(LibraryStoreTest, InvalidIdsAreRefusedAndTheFailureIsKept) {
    runTask(prefs->setString(QStringLiteral("profile.A.b.iptv_sources"), QStringLiteral("[]")));
    for (const QString &id : {QStringLiteral("A.b"), QStringLiteral("../x"), QStringLiteral("Default")}) {
        auto s = store(id);
        EXPECT_THROW(runTask(s.ensurePrefs()), UserFacingError) << id.toStdString();
        EXPECT_THROW(runTask(s.ensurePrefs()), UserFacingError);
        EXPECT_THROW(runTask(s.loadSources()), UserFacingError);
        EXPECT_THROW(runTask(s.saveSources({})), UserFacingError);
        EXPECT_THROW(runTask(s.deleteProfileData()), UserFacingError);
    }
    EXPECT_TRUE(prefs->containsKey(QStringLiteral("profile.A.b.iptv_sources")));
}

TEST_F(LibraryStoreTest, JsonHelpers) {
    Json small = Json::array();
    for (int i = 0; i < 63; ++i)
        small.push_back({{"n", i}, {"t", "é"}});
    Json large = small;
    large.push_back({{"n", 63}});
    EXPECT_EQ(runTask(LibraryStore::encodeJson(small, 63)), QString::fromStdString(small.dump()));
    EXPECT_EQ(runTask(LibraryStore::encodeJson(large, 64)), QString::fromStdString(large.dump()));

    EXPECT_TRUE(runTask(LibraryStore::decodeMapList(QString())).empty());
    EXPECT_EQ(runTask(LibraryStore::decodeMapList(QStringLiteral(R"([{"a":1}, 2, "x", {"b":2}])"))).size(),
              2u);
    EXPECT_TRUE(runTask(LibraryStore::decodeMapList(QStringLiteral(R"({"a":1})"))).empty());
    EXPECT_THROW(runTask(LibraryStore::decodeMapList(QStringLiteral("{oops"))), DecodeError);

    MediaItem item(QStringLiteral("i1"), QStringLiteral("Film"), QStringLiteral("http://x/1.mp4"),
                   MediaKind::vod, MediaOrigin::url);
    JsonMaps maps = {item.toJson(), item.toJson()};
    maps[1]["id"] = "i2";
    const auto items = runTask(LibraryStore::hydrateInSlices(maps));
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].id, QStringLiteral("i2"));
    maps.push_back(Json{{"id", "no kind"}});
    EXPECT_THROW(runTask(LibraryStore::hydrateInSlices(maps)), DecodeError);
}

TEST_F(LibraryStoreTest, HydratingSkipsBadMapsInOrderAtOnceAndOnAWorker) {
    // Below the worker threshold the maps are read at once, from it on by a worker.
    for (const qsizetype count : {qsizetype(9), LibraryStore::kHydrateOffThreadCount + 3}) {
        JsonMaps maps;
        QStringList expected;
        for (qsizetype i = 0; i < count; ++i) {
            if (i % 4 == 1) {
                maps.push_back(Json{{"id", "no kind"}});
                continue;
            }
            const QString id = QStringLiteral("m%1").arg(i);
            maps.push_back(MediaItem(id, QStringLiteral("Film"), QStringLiteral("http://x/1.mp4"), MediaKind::vod,
                                     MediaOrigin::url)
                               .toJson());
            expected.append(id);
        }
        int skipped = -1;
        const std::vector<MediaItem> items = runTask(LibraryStore::hydrateSkippingBad(std::move(maps), &skipped));
        QStringList got;
        for (const MediaItem &m : items)
            got.append(m.id);
        EXPECT_EQ(got, expected) << count;
        EXPECT_EQ(skipped, count - expected.size()) << count;
    }
}

TEST_F(LibraryStoreTest, LoadMediaItemListGivesEmptyForMissingOrUnusableEntries) {
    auto s = store(kP7);
    const QString key = QStringLiteral("local_media");
    const QString scoped = QStringLiteral("profile.") + kP7 + QStringLiteral(".local_media");
    EXPECT_TRUE(runTask(s.loadMediaItemList(key)).empty());
    for (const QString &text :
         {QString(), QStringLiteral("[]"), QStringLiteral("not json"), QStringLiteral(R"([{"id":"x"}])")}) {
        runTask(prefs->setString(scoped, text));
        EXPECT_TRUE(runTask(s.loadMediaItemList(key)).empty()) << text.toStdString();
    }
    MediaItem item(QStringLiteral("i1"), QStringLiteral("Film"), QStringLiteral("http://x/1.mp4"),
                   MediaKind::vod, MediaOrigin::url);
    setEntry(scoped, Json::array({item.toJson()}));
    const auto items = runTask(s.loadMediaItemList(key));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, QStringLiteral("Film"));
    // The default profile does not see it.
    EXPECT_TRUE(runTask(store(QString()).loadMediaItemList(key)).empty());
}

TEST_F(LibraryStoreTest, SaveKeepsSecretsOutOfThePreferenceFile) {
    auto s = store(kP7);
    const QList<IptvSource> sources = {
        source(QStringLiteral("x1"), IptvSourceType::xtream, QStringLiteral("xtream-pass-1")),
        source(QStringLiteral("p1"), IptvSourceType::plex, QStringLiteral("plex-server-token"),
               QStringLiteral("plex-account-token")),
        source(QStringLiteral("m1"), IptvSourceType::m3u, QString(), QStringLiteral("stray-token-value"))};
    runTask(secure.write(s.sourcePasswordKey(QStringLiteral("m1")), QStringLiteral("old-password")));
    runTask(secure.write(s.sourcePlexAccountKey(QStringLiteral("m1")), QStringLiteral("old-token")));
    runTask(secure.write(s.sourcePasswordKey(QStringLiteral("gone")), QStringLiteral("not in the list")));
    clock.advanceMs(1234);
    runTask(s.saveSources(sources));

    const QByteArray file = prefsFile();
    for (const char *secret : {"xtream-pass-1", "plex-server-token", "plex-account-token",
                               "stray-token-value", "\"password\"", "plexAccountToken"})
        EXPECT_FALSE(file.contains(secret)) << secret;
    EXPECT_TRUE(file.contains("iptv_sources_updated_at"));
    const auto stored =
        Json::parse(prefs->getString(s.keyPrefix() + LibraryStore::kSourcesKey)->toStdString());
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1]["id"], "p1");
    EXPECT_EQ(stored[1]["type"], "plex");
    const auto savedAt = LibraryStore::readSourcesUpdatedAt(*runTask(s.ensurePrefs()));
    ASSERT_TRUE(savedAt);
    EXPECT_EQ(savedAt->msSinceEpoch(), clock.nowMs());

    const QHash<QString, QString> &entries = secure.entries();
    EXPECT_EQ(entries.value(s.sourcePasswordKey(QStringLiteral("x1"))), QStringLiteral("xtream-pass-1"));
    EXPECT_FALSE(entries.contains(s.sourcePlexAccountKey(QStringLiteral("x1"))));
    EXPECT_EQ(entries.value(s.sourcePasswordKey(QStringLiteral("p1"))), QStringLiteral("plex-server-token"));
    EXPECT_EQ(entries.value(s.sourcePlexAccountKey(QStringLiteral("p1"))),
              QStringLiteral("plex-account-token"));
    EXPECT_FALSE(entries.contains(s.sourcePasswordKey(QStringLiteral("m1"))));
    EXPECT_FALSE(entries.contains(s.sourcePlexAccountKey(QStringLiteral("m1"))));
    EXPECT_TRUE(entries.contains(s.sourcePasswordKey(QStringLiteral("gone"))));
    for (const char *secret : {"xtream-pass-1", "plex-server-token", "plex-account-token"})
        EXPECT_TRUE(LogRedactor::instance().secrets().contains(QString::fromLatin1(secret))) << secret;

    const auto loaded = runTask(s.loadSources());
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[0].password, QStringLiteral("xtream-pass-1"));
    EXPECT_EQ(loaded[1].password, QStringLiteral("plex-server-token"));
    EXPECT_EQ(loaded[1].plexAccountToken, QStringLiteral("plex-account-token"));
    EXPECT_FALSE(loaded[2].password.value_or(QString()).size());
    EXPECT_EQ(loaded[2].plexAccountToken, std::nullopt);
    EXPECT_EQ(LibraryStore::readSourcesUpdatedAt(*runTask(s.ensurePrefs()))->msSinceEpoch(), clock.nowMs());

    // An empty list writes "[]" and leaves every secure entry in place.
    clock.advanceMs(1000);
    runTask(s.saveSources({}));
    EXPECT_EQ(prefs->getString(s.keyPrefix() + LibraryStore::kSourcesKey), QStringLiteral("[]"));
    EXPECT_EQ(LibraryStore::readSourcesUpdatedAt(*runTask(s.ensurePrefs()))->msSinceEpoch(), clock.nowMs());
    EXPECT_EQ(secure.entries().size(), 4);
}

TEST_F(LibraryStoreTest, LoadMovesPlaintextSecretsAndDropsUnknownTypes) {
    auto s = store(QString());
    Json a =
        source(QStringLiteral("a"), IptvSourceType::xtream, QStringLiteral("legacy-plain-pass")).toJson();
    Json b = source(QStringLiteral("b"), IptvSourceType::plex, QStringLiteral("json-copy-pass"),
                    QStringLiteral("legacy-plex-token"))
                 .toJson();
    Json c = source(QStringLiteral("c"), IptvSourceType::m3u, QString(), QStringLiteral("m3u-stray-token"))
                 .toJson();
    Json unknown = a;
    unknown["id"] = "u";
    unknown["type"] = "gopher";
    unknown["password"] = "gopher-password";
    setEntry(QStringLiteral("iptv_sources"), Json::array({a, b, unknown, c}));
    runTask(secure.write(s.sourcePasswordKey(QStringLiteral("b")), QStringLiteral("secure-wins-pass")));
    clock.advanceMs(5000);

    const auto loaded = runTask(s.loadSources());
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[0].id, QStringLiteral("a"));
    EXPECT_EQ(loaded[0].password, QStringLiteral("legacy-plain-pass"));
    EXPECT_EQ(loaded[1].password, QStringLiteral("secure-wins-pass"));
    EXPECT_EQ(loaded[1].plexAccountToken, QStringLiteral("legacy-plex-token"));
    EXPECT_EQ(loaded[2].id, QStringLiteral("c"));
    EXPECT_EQ(secure.entries().value(QStringLiteral("iptv_source_password.a")),
              QStringLiteral("legacy-plain-pass"));
    EXPECT_EQ(secure.entries().value(QStringLiteral("iptv_source_password.b")),
              QStringLiteral("secure-wins-pass"));
    EXPECT_EQ(secure.entries().value(QStringLiteral("iptv_source_plex_account.b")),
              QStringLiteral("legacy-plex-token"));
    EXPECT_FALSE(secure.entries().contains(QStringLiteral("iptv_source_plex_account.c")));

    const QByteArray file = prefsFile();
    for (const char *text : {"legacy-plain-pass", "json-copy-pass", "legacy-plex-token", "m3u-stray-token",
                             "gopher", "\"password\""})
        EXPECT_FALSE(file.contains(text)) << text;
    EXPECT_EQ(LibraryStore::readSourcesUpdatedAt(*runTask(s.ensurePrefs()))->msSinceEpoch(), clock.nowMs());
    for (const char *secret : {"legacy-plain-pass", "secure-wins-pass", "legacy-plex-token"})
        EXPECT_TRUE(LogRedactor::instance().secrets().contains(QString::fromLatin1(secret))) << secret;

    // Loading again finds nothing to move and does not save.
    const QString savedAt = *prefs->getString(QStringLiteral("iptv_sources_updated_at"));
    clock.advanceMs(5000);
    EXPECT_EQ(runTask(s.loadSources()).size(), 3);
    EXPECT_EQ(prefs->getString(QStringLiteral("iptv_sources_updated_at")), savedAt);
}

// Addresses with credentials and a Stalker MAC: a preference file written
// before they were kept apart loads as it was and is rewritten without them.
TEST_F(LibraryStoreTest, CredentialAddressesAndMacsMoveToTheSecureStore) {
    const QString playlist = QStringLiteral("http://alice:userinfo-pw@m3u.test/list.m3u");
    const QString guide = QStringLiteral("http://g.test/xmltv.php?username=guide-user&password=guide-pw");
    const QString tokenList = QStringLiteral("http://t.test/tv.m3u?token=playlist-token-9&type=m3u");
    const QString mac = QStringLiteral("00:1A:79:AB:CD:EF");
    IptvSource m3u(QStringLiteral("m1"), QStringLiteral("Userinfo"), IptvSourceType::m3u,
                   DateTime::fromMsSinceEpoch(1'700'000'000'000));
    m3u.playlistUrl = playlist;
    m3u.epgUrl = guide + QStringLiteral(",http://plain.test/guide.xml");
    IptvSource token(QStringLiteral("m2"), QStringLiteral("Token"), IptvSourceType::m3u, m3u.createdAt);
    token.playlistUrl = tokenList;
    IptvSource portal(QStringLiteral("s1"), QStringLiteral("Box"), IptvSourceType::stalker, m3u.createdAt);
    portal.serverUrl = QStringLiteral("http://portal.test/c/");
    portal.username = mac;
    const IptvSource plain =
        source(QStringLiteral("x1"), IptvSourceType::xtream, QStringLiteral("xt-pass-1"));

    // The old file: records as toJson writes them, less the password.
    Json old = Json::array();
    for (const IptvSource &s : {m3u, token, portal, plain}) {
        Json object = s.toJson();
        object.erase("password");
        old.push_back(object);
    }
    runTask(prefs->flush());
    prefs.reset();
    Json file = Json::object();
    file["iptv_sources"] = old.dump();
    dir.write(QStringLiteral("support/preferences.json"), QByteArray::fromStdString(file.dump()));
    prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
    runTask(prefs->load());
    runTask(secure.write(QStringLiteral("iptv_source_password.x1"), QStringLiteral("xt-pass-1")));

    auto s = store(QString());
    const QList<IptvSource> loaded = runTask(s.loadSources());
    ASSERT_EQ(loaded.size(), 4);
    EXPECT_EQ(loaded[0].playlistUrl, playlist);
    EXPECT_EQ(loaded[0].epgUrl, m3u.epgUrl);
    EXPECT_EQ(loaded[1].playlistUrl, tokenList);
    EXPECT_EQ(loaded[2].username, mac);
    EXPECT_EQ(loaded[2].serverUrl, portal.serverUrl);
    EXPECT_EQ(loaded[3].password, QStringLiteral("xt-pass-1"));
    EXPECT_EQ(loaded[3].serverUrl, plain.serverUrl);

    const QByteArray written = prefsFile();
    for (const char *secret : {"userinfo-pw", "alice", "guide-user", "guide-pw", "playlist-token-9",
                               "00:1A:79:AB:CD:EF", "xt-pass-1"})
        EXPECT_FALSE(written.contains(secret)) << secret;
    const Json stored = Json::parse(prefs->getString(QStringLiteral("iptv_sources"))->toStdString());
    EXPECT_EQ(stored[0]["playlistUrl"], "http://***:***@m3u.test/list.m3u");
    EXPECT_EQ(stored[0]["epgUrl"],
              "http://g.test/xmltv.php?username=***&password=***,http://plain.test/guide.xml");
    EXPECT_EQ(stored[1]["playlistUrl"], "http://t.test/tv.m3u?token=***&type=m3u");
    EXPECT_TRUE(stored[2]["username"].is_null());
    EXPECT_EQ(stored[3]["username"], "user");
    EXPECT_TRUE(secure.entries().contains(s.sourceFieldsKey(QStringLiteral("m1"))));
    EXPECT_FALSE(secure.entries().contains(s.sourceFieldsKey(QStringLiteral("x1"))));
    for (const char *secret :
         {"userinfo-pw", "guide-user", "guide-pw", "playlist-token-9", "00:1A:79:AB:CD:EF"})
        EXPECT_TRUE(LogRedactor::instance().secrets().contains(QString::fromLatin1(secret))) << secret;

    // The new form loads the same sources and is not rewritten.
    const QString savedAt = *prefs->getString(QStringLiteral("iptv_sources_updated_at"));
    clock.advanceMs(5000);
    const QList<IptvSource> again = runTask(s.loadSources());
    ASSERT_EQ(again.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(again[i].toJson(), loaded[i].toJson()) << i;
    EXPECT_EQ(prefs->getString(QStringLiteral("iptv_sources_updated_at")), savedAt);

    // An address changed without credentials drops its secure entry.
    QList<IptvSource> edited = again;
    edited[1].playlistUrl = QStringLiteral("http://t.test/free.m3u");
    runTask(s.saveSources(edited));
    EXPECT_FALSE(secure.entries().contains(s.sourceFieldsKey(QStringLiteral("m2"))));
    EXPECT_EQ(runTask(s.loadSources())[1].playlistUrl, QStringLiteral("http://t.test/free.m3u"));

    // A clear text that does not mask to the stored form is not taken, and a
    // lost entry leaves the masked form: nothing else of the source is lost.
    runTask(secure.write(s.sourceFieldsKey(QStringLiteral("m1")),
                         QStringLiteral(R"({"playlistUrl":"http://eve:x@other.test/list.m3u"})")));
    runTask(secure.remove(s.sourceFieldsKey(QStringLiteral("s1"))));
    const QList<IptvSource> degraded = runTask(s.loadSources());
    ASSERT_EQ(degraded.size(), 4);
    EXPECT_EQ(degraded[0].playlistUrl, QStringLiteral("http://***:***@m3u.test/list.m3u"));
    EXPECT_EQ(degraded[2].username, std::nullopt);
    EXPECT_EQ(degraded[2].name, QStringLiteral("Box"));

    // A deleted source's entries go with it.
    runTask(s.deleteSourcePassword(QStringLiteral("m1")));
    EXPECT_FALSE(secure.entries().contains(s.sourceFieldsKey(QStringLiteral("m1"))));
}

TEST_F(LibraryStoreTest, MissingEmptyAndBrokenSourceListsGiveWhatCanBeRead) {
    auto s = store(kP7);
    const QString key = s.keyPrefix() + LibraryStore::kSourcesKey;
    const QString asideKey = s.secureKey(QStringLiteral("iptv_sources_unreadable"));
    EXPECT_TRUE(runTask(s.loadSources()).isEmpty());
    EXPECT_TRUE(prefs->keys().isEmpty()); // nothing written

    for (const QString &text : {QString(), QStringLiteral("[]"), QStringLiteral("{}")}) {
        runTask(prefs->setString(key, text));
        EXPECT_TRUE(runTask(s.loadSources()).isEmpty()) << text.toStdString();
        EXPECT_FALSE(prefs->containsKey(s.keyPrefix() + LibraryStore::kSourcesUpdatedAtKey)); // no re-save
    }

    // Text that is not JSON, short or long: no sources, and the text is kept
    // in the secure store (it may hold older plaintext passwords).
    const QString shortBroken = QStringLiteral(R"([{"id":"a","password":"plain-in-broken")");
    const QString longBroken = QStringLiteral("[") + QString(40000, u' ') + QStringLiteral("{");
    for (const QString &text : {shortBroken, longBroken}) {
        runTask(secure.remove(asideKey));
        runTask(prefs->setString(key, text));
        EXPECT_TRUE(runTask(s.loadSources()).isEmpty());
        EXPECT_EQ(secure.entries().value(asideKey), text);
        EXPECT_EQ(prefs->getString(key), text); // replaced only by the next save
    }
    // A second broken text does not replace the copy already kept.
    runTask(prefs->setString(key, shortBroken));
    EXPECT_TRUE(runTask(s.loadSources()).isEmpty());
    EXPECT_EQ(secure.entries().value(asideKey), longBroken);
    runTask(secure.remove(asideKey));

    // A known type with unusable fields is dropped; the others load and the
    // original text is kept aside before the re-save.
    Json good = source(QStringLiteral("g"), IptvSourceType::xtream, QString()).toJson();
    Json bad = good;
    bad["id"] = "bad";
    bad["createdAt"] = "not a time";
    const QString mixed = QString::fromStdString(Json::array({bad, good}).dump());
    runTask(prefs->setString(key, mixed));
    const auto loaded = runTask(s.loadSources());
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].id, QStringLiteral("g"));
    EXPECT_EQ(secure.entries().value(asideKey), mixed);
    EXPECT_EQ(Json::parse(prefs->getString(key)->toStdString()).size(), 1u);
}

TEST_F(LibraryStoreTest, SecureStoreFailuresReachTheCaller) {
    auto s = store(kP7);
    runTask(
        s.saveSources({source(QStringLiteral("x1"), IptvSourceType::xtream, QStringLiteral("first-pass"))}));
    const QString before = *prefs->getString(s.keyPrefix() + LibraryStore::kSourcesKey);
    secure.setFailing(true);
    auto renamed = source(QStringLiteral("x1"), IptvSourceType::xtream, QStringLiteral("second-pass"));
    renamed.name = QStringLiteral("Renamed");
    EXPECT_THROW(runTask(s.saveSources({renamed})), UserFacingError);
    EXPECT_EQ(prefs->getString(s.keyPrefix() + LibraryStore::kSourcesKey), before); // list not written
    // A load that cannot read the secrets fails rather than giving sources
    // without passwords that a later save would then delete.
    EXPECT_THROW(runTask(s.loadSources()), UserFacingError);
    EXPECT_THROW(runTask(s.deleteSourcePassword(QStringLiteral("x1"))), UserFacingError);
    secure.setFailing(false);
    EXPECT_EQ(runTask(s.loadSources()).value(0).password, QStringLiteral("first-pass"));
}

TEST_F(LibraryStoreTest, OperationsFinishAfterTheStoreIsDropped) {
    QCoro::Task<> save = [&] {
        LibraryStore s = store(kP7);
        return s.saveSources(
            {source(QStringLiteral("x1"), IptvSourceType::xtream, QStringLiteral("kept-pass"))});
    }();
    runTask(std::move(save));
    QCoro::Task<QList<IptvSource>> load = [&] { return store(kP7).loadSources(); }();
    const auto loaded = runTask(std::move(load));
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].password, QStringLiteral("kept-pass"));
}

TEST_F(LibraryStoreTest, DeleteSourcePasswordAndCategories) {
    auto s = store(kP7);
    runTask(s.saveSources({source(QStringLiteral("s1"), IptvSourceType::plex, QStringLiteral("pw-123456"),
                                  QStringLiteral("tok-123456"))}));
    const QString plexUrlKey = s.keyPrefix() + QStringLiteral("plex_active_url.s1");
    runTask(prefs->setString(plexUrlKey, QStringLiteral("http://plex.test")));
    runTask(s.deleteSourcePassword(QStringLiteral("s1")));
    runTask(s.deleteSourcePassword(QStringLiteral("none")));
    EXPECT_TRUE(secure.entries().isEmpty());
    EXPECT_FALSE(prefs->containsKey(plexUrlKey));

    EXPECT_TRUE(runTask(s.loadCategories()).isEmpty());
    const QString key = s.keyPrefix() + LibraryStore::kCategoriesKey;
    for (const QString &text : {QString(), QStringLiteral("not json"), QStringLiteral("{}")}) {
        runTask(prefs->setString(key, text));
        EXPECT_TRUE(runTask(s.loadCategories()).isEmpty()) << text.toStdString();
    }
    QList<IptvCategory> categories;
    for (int i = 0; i < 130; ++i) {
        IptvCategory c;
        c.id = QString::number(i);
        c.name = QStringLiteral("Group %1").arg(i);
        c.kind = i % 2 ? IptvCategoryKind::vod : IptvCategoryKind::series;
        c.sourceId = QStringLiteral("s1");
        categories.append(c);
    }
    runTask(s.saveCategories(categories));
    auto back = runTask(s.loadCategories());
    ASSERT_EQ(back.size(), 130);
    EXPECT_EQ(back[129].name, QStringLiteral("Group 129"));
    EXPECT_EQ(back[129].kind, IptvCategoryKind::vod);
    EXPECT_EQ(back[0].sourceId, QStringLiteral("s1"));

    // One category of no known kind is dropped, the rest stay.
    Json stored = Json::parse(prefs->getString(key)->toStdString());
    stored[0]["kind"] = "radio";
    setEntry(key, stored);
    back = runTask(s.loadCategories());
    ASSERT_EQ(back.size(), 129);
    EXPECT_EQ(back[0].id, QStringLiteral("1"));
}

TEST_F(LibraryStoreTest, DeleteProfileDataErasesOnlyThatProfileIncludingSourceSecrets) {
    auto p7 = store(kP7);
    auto p70 = store(kP70);
    auto def = store(QString());
    runTask(p7.saveSources({source(QStringLiteral("s1"), IptvSourceType::plex, QStringLiteral("p7-password"),
                                   QStringLiteral("p7-plex-token"))}));
    runTask(p70.saveSources(
        {source(QStringLiteral("s1"), IptvSourceType::xtream, QStringLiteral("p70-password"))}));
    runTask(def.saveSources(
        {source(QStringLiteral("s1"), IptvSourceType::xtream, QStringLiteral("def-password"))}));
    runTask(prefs->setString(QStringLiteral("active_profile_id"), kP7));
    for (const QString &name : LibraryStore::kProfileSecureNames) {
        runTask(secure.write(p7.secureKey(name), QStringLiteral("{}")));
        runTask(secure.write(p70.secureKey(name), QStringLiteral("{}")));
    }
    const QString folder = runTask(p7.profileDirectory());
    dir.write(QStringLiteral("Documents/KIVO/profiles/") + kP7 + QStringLiteral("/media_catalog.json"), "[]");
    const QString otherFolder = runTask(p70.profileDirectory());

    runTask(p7.deleteProfileData());
    for (const QString &key : prefs->keys())
        EXPECT_FALSE(key.startsWith(p7.keyPrefix())) << key.toStdString();
    EXPECT_TRUE(prefs->containsKey(p70.keyPrefix() + QStringLiteral("iptv_sources")));
    EXPECT_TRUE(prefs->containsKey(QStringLiteral("iptv_sources")));
    EXPECT_TRUE(prefs->containsKey(QStringLiteral("active_profile_id")));
    for (const QString &key : secure.entries().keys())
        EXPECT_FALSE(key.startsWith(p7.keyPrefix())) << key.toStdString();
    EXPECT_TRUE(secure.entries().contains(p70.sourcePasswordKey(QStringLiteral("s1"))));
    EXPECT_TRUE(secure.entries().contains(def.sourcePasswordKey(QStringLiteral("s1"))));
    // p70: its named credentials and one password; default: one password.
    EXPECT_EQ(secure.entries().size(), std::size_t(LibraryStore::kProfileSecureNames.size()) + 1 + 1);
    EXPECT_FALSE(QDir(folder).exists());
    EXPECT_TRUE(QDir(otherFolder).exists());

    // Failing secure deletions are passed over; the entries and folder still go.
    secure.setFailing(true);
    runTask(p70.deleteProfileData());
    EXPECT_FALSE(prefs->containsKey(p70.keyPrefix() + QStringLiteral("iptv_sources")));
    EXPECT_FALSE(QDir(otherFolder).exists());
    secure.setFailing(false);

    const int before = int(prefs->keys().size());
    runTask(def.deleteProfileData()); // nothing for the default profile
    runTask(store(QString()).deleteProfileData());
    EXPECT_EQ(prefs->keys().size(), before);
    EXPECT_TRUE(secure.entries().contains(def.sourcePasswordKey(QStringLiteral("s1"))));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("Documents/KIVO"))).exists());
}

// Writes made before the preference file has loaded land in the order they
// were made: the last value is the one stored.
TEST_F(LibraryStoreTest, WritesWaitingForTheFirstLoadLandInTheirOrder) {
    setEntry(QStringLiteral("unrelated"), Json("kept"));
    runTask(prefs->flush());
    prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
    LibraryStore s = store(kP7);
    std::vector<QCoro::Task<>> saves;
    for (const int minutes : {3, 5, 7}) {
        DownloadSettings settings;
        settings.dvrPadBefore = std::chrono::minutes(minutes);
        saves.push_back(s.saveDownloadSettings(settings));
    }
    for (QCoro::Task<> &save : saves)
        runTask(std::move(save));
    EXPECT_EQ(runTask(s.loadDownloadSettings()).dvrPadBefore, std::chrono::minutes(7));
    PreferenceStore reread(dir.filePath(QStringLiteral("support/preferences.json")));
    runTask(prefs->flush());
    runTask(reread.load());
    EXPECT_EQ(runTask(LibraryStore(kP7, &reread, &secure, &clock).loadDownloadSettings()).dvrPadBefore, std::chrono::minutes(7));
    EXPECT_EQ(reread.getString(QStringLiteral("unrelated")), QStringLiteral("\"kept\""));
}

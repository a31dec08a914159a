/*
 * Checks the lists, marks and small maps that the store keeps as preference entries, from watch
 * history and playlists to reminders, sports follows and sync state. Tests either save through the
 * store and inspect the raw entry, or plant raw text under a key and see what a load makes of it.
 * The second way shows the main difference between lists: some drop unreadable elements or load
 * empty, others throw DecodeError so that the entry is not taken for an empty list. Stores for two
 * profiles share one set of preferences, which shows that keys are kept apart.
 */
#include "services/storage/library_store.h"

#include "core/date_time.h"
#include "core/errors.h"
#include "models/epg_program.h"
#include "models/library_collection.h"
#include "models/sports_records.h"
#include "profile_store_fixture.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

class LibraryStoreListsTest : public ProfileStoresFixture {};

// The texts derive from the id, so that a loaded reminder can be recognised: "r1" gives the media
// item "ch-r1" and the title "News r1".
EpgReminder reminder(const QString &id, qint64 startMs) {
    EpgReminder r;
    r.id = id;
    r.mediaItemId = QStringLiteral("ch-") + id;
    r.channelTitle = QStringLiteral("Channel");
    r.programTitle = QStringLiteral("News ") + id;
    r.start = DateTime::fromMsSinceEpoch(startMs);
    return r;
}

Json itemJson(const QString &id) {
    return makeItem(id).toJson();
}

} // namespace

TEST_F(LibraryStoreListsTest, MediaItemListsRoundTripUnderTheirKeys) {
    using Save = std::function<QCoro::Task<>(LibraryStore &, std::vector<MediaItem>)>;
    using Load = std::function<QCoro::Task<std::vector<MediaItem>>(LibraryStore &)>;
    // One row ties a preference key to its pair of member functions. std::function takes the store
    // as its first argument, so the same loop can drive five different lists.
    struct Case {
        QString key;
        Save save;
        Load load;
    };
    const Case cases[] = {
        {QStringLiteral("watch_history"), &LibraryStore::saveHistory, &LibraryStore::loadHistory},
        {QStringLiteral("watchlist"), &LibraryStore::saveWatchlist, &LibraryStore::loadWatchlist},
        {QStringLiteral("local_media"), &LibraryStore::saveLocalMedia, &LibraryStore::loadLocalMedia},
        {QStringLiteral("offline_downloads"), &LibraryStore::saveDownloads, &LibraryStore::loadDownloads},
        {QStringLiteral("pending_remove_after_watch"), &LibraryStore::savePendingRemoveAfterWatch,
         &LibraryStore::loadPendingRemoveAfterWatch},
    };
    // 70 items: long lists encode off the UI thread from 64.
    std::vector<MediaItem> items;
    // Counts down from i69 to i0, so that a store that sorted by id or reversed the list would be
    // caught.
    for (int k = 69; k >= 0; --k)
        items.push_back(makeItem(QStringLiteral("i%1").arg(k)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        LibraryStore other = store(kOtherProfile);
        LibraryStore def = store();
        // A missing entry loads as an empty list, and this also shows that the row starts from a
        // clean key.
        EXPECT_TRUE(runTask(c.load(other)).empty());
        runTask(c.save(other, items));
        // Asserted because the text is dereferenced two lines below.
        ASSERT_TRUE(text(prefixedKey(kOtherProfile, c.key)));
        // The default profile uses the bare key, so a save for the other profile must leave it
        // absent.
        EXPECT_FALSE(text(c.key));
        EXPECT_TRUE(text(prefixedKey(kOtherProfile, c.key))->startsWith(QStringLiteral("[{\"id\":\"i69\",")));
        EXPECT_EQ(itemIds(runTask(c.load(other))), itemIds(items)); // stored order kept
        EXPECT_TRUE(runTask(c.load(def)).empty());
    }
}

TEST_F(LibraryStoreListsTest, OneUnreadableElementIsLeftOutNotTheWholeList) {
    // An element that is no object, an object that is no item, then two items.
    const Json stored = Json::array({7, Json{{"id", "no kind"}}, itemJson("a"), itemJson("b")});
    // The key offline_downloads is left out here: a download list with an object it cannot decode
    // fails as a whole, as a later test shows.
    for (const QString &key : {QStringLiteral("watch_history"), QStringLiteral("watchlist"),
                               QStringLiteral("local_media"), QStringLiteral("pending_remove_after_watch")}) {
        setText(key, QString::fromStdString(stored.dump()));
    }
    auto s = store();
    EXPECT_EQ(itemIds(runTask(s.loadHistory())), QStringList({"a", "b"}));
    EXPECT_EQ(itemIds(runTask(s.loadWatchlist())), QStringList({"a", "b"}));
    EXPECT_EQ(itemIds(runTask(s.loadLocalMedia())), QStringList({"a", "b"}));
    EXPECT_EQ(itemIds(runTask(s.loadPendingRemoveAfterWatch())), QStringList({"a", "b"}));

    Json reminders = Json::array({reminder("r1", 1'700'000'000'000).toJson(), reminder("r2", 0).toJson(),
                                  reminder("r3", 1'700'000'100'000).toJson()});
    // Without its start the second reminder cannot be decoded and is dropped, while r1 and r3 keep
    // their order and their own times.
    reminders[1].erase("start");
    setText(QStringLiteral("epg_reminders"), QString::fromStdString(reminders.dump()));
    const auto loaded = runTask(s.loadEpgReminders());
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].id, QStringLiteral("r1"));
    EXPECT_EQ(loaded[1].id, QStringLiteral("r3"));
    EXPECT_EQ(loaded[1].start, DateTime::fromMsSinceEpoch(1'700'000'100'000));
}

TEST_F(LibraryStoreListsTest, UnreadableEntriesOfLenientListsLoadEmpty) {
    auto s = store();
    // Four ways to be unreadable: an entry that exists but is empty, text that is no JSON, and
    // valid JSON that is an object or a string where a list is needed. The key is present in each
    // case, so this differs from a missing entry.
    for (const QString &stored :
         {QString(), QStringLiteral("not json"), QStringLiteral("{\"a\":1}"), QStringLiteral("\"text\"")}) {
        SCOPED_TRACE(stored.toStdString());
        for (const QString &key :
             {QStringLiteral("watch_history"), QStringLiteral("watchlist"), QStringLiteral("epg_reminders"),
              QStringLiteral("pending_remove_after_watch")})
            setText(key, stored);
        EXPECT_TRUE(runTask(s.loadHistory()).empty());
        EXPECT_TRUE(runTask(s.loadWatchlist()).empty());
        EXPECT_TRUE(runTask(s.loadEpgReminders()).empty());
        EXPECT_TRUE(runTask(s.loadPendingRemoveAfterWatch()).empty());
    }
}

TEST_F(LibraryStoreListsTest, PlaylistsCollectionsAndDownloadsFailOnUndecodableEntries) {
    auto s = store(kOtherProfile);
    // Missing entries are no error even for the strict lists; just text that cannot be decoded is.
    EXPECT_TRUE(runTask(s.loadPlaylists()).empty());
    EXPECT_TRUE(runTask(s.loadCollections()).empty());
    EXPECT_TRUE(runTask(s.loadDownloads()).empty());

    LibraryPlaylist playlist;
    playlist.id = QStringLiteral("p1");
    playlist.name = QStringLiteral("Friday");
    playlist.mediaItemIds = {QStringLiteral("a"), QStringLiteral("b")};
    LibraryCollection collection;
    collection.id = QStringLiteral("c1");
    collection.name = QStringLiteral("Heist films");
    runTask(s.savePlaylists({playlist}));
    runTask(s.saveCollections({collection}));
    const auto playlists = runTask(s.loadPlaylists());
    ASSERT_EQ(playlists.size(), 1u);
    EXPECT_EQ(playlists[0].mediaItemIds, playlist.mediaItemIds);
    EXPECT_EQ(runTask(s.loadCollections()).at(0).name, QStringLiteral("Heist films"));

    const QString playlistsKey = prefixedKey(kOtherProfile, QStringLiteral("library_playlists"));
    const QString collectionsKey = prefixedKey(kOtherProfile, QStringLiteral("library_collections"));
    const QString downloadsKey = prefixedKey(kOtherProfile, QStringLiteral("offline_downloads"));
    struct Case {
        QString stored;
        bool fails;
    };
    // The border between skipping and failing runs between non-objects and bad objects. In [1,
    // "x"] both elements are skipped and the list is empty, whereas an object without an id fails
    // the whole load, although "ok" stands before it.
    const Case cases[] = {
        {QString(), false},
        {QStringLiteral("[]"), false},
        {QStringLiteral("[1, \"x\"]"), false}, // elements that are not objects are skipped
        {QStringLiteral("not json"), true},
        {QStringLiteral(R"([{"id":"ok"},{"name":"no id"}])"), true},
    };
    for (const Case &c : cases) {
        // The three strict lists get the same text, so each row compares them under equal
        // conditions.
        SCOPED_TRACE(c.stored.toStdString());
        setText(playlistsKey, c.stored);
        setText(collectionsKey, c.stored);
        setText(downloadsKey, c.stored);
        if (c.fails) {
            EXPECT_THROW(runTask(s.loadPlaylists()), DecodeError);
            EXPECT_THROW(runTask(s.loadCollections()), DecodeError);
            EXPECT_THROW(runTask(s.loadDownloads()), DecodeError);
            // The entry stays for the user to recover; nothing replaced it.
            EXPECT_EQ(text(playlistsKey), c.stored);
        } else {
            EXPECT_TRUE(runTask(s.loadPlaylists()).empty());
            EXPECT_TRUE(runTask(s.loadCollections()).empty());
            EXPECT_TRUE(runTask(s.loadDownloads()).empty());
        }
    }
}

TEST_F(LibraryStoreListsTest, DownloadsThatMovedWithTheDataFolderAreStoredWithTheirNewPath) {
    // A file downloaded before the data root existed, now inside it.
    const QString oldPath = QDir(docs).filePath(QStringLiteral("downloads/film.mp4"));
    // The folder has to exist before the file can be created in it.
    QDir().mkpath(QDir(docs).filePath(QStringLiteral("KIVO/downloads")));
    const QString newPath = QDir(docs).filePath(QStringLiteral("KIVO/downloads/film.mp4"));
    QFile file(newPath);
    // An empty file is enough here, because the test looks at paths and not at content. Nothing is
    // created at the old path, so the new one is the only place where film.mp4 exists.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    auto s = store();
    MediaItem moved = makeItem(QStringLiteral("d1"), MediaKind::vod, MediaOrigin::download);
    moved.playUrl = oldPath;
    // Not a download: its address is never treated as a path.
    MediaItem other = makeItem(QStringLiteral("u1"));
    runTask(s.saveDownloads({moved, other}));

    const auto loaded = runTask(s.loadDownloads());
    ASSERT_EQ(loaded.size(), 2u);
    // Both sides are cleaned, so that a difference in separators or redundant parts does not fail
    // the comparison.
    EXPECT_EQ(QDir::cleanPath(loaded[0].playUrl), QDir::cleanPath(newPath));
    EXPECT_EQ(loaded[1].playUrl, other.playUrl);
    // Reads the raw entry rather than loading again: a second load could correct the path once
    // more and hide that it was never stored.
    const Json stored = Json::parse(text(QStringLiteral("offline_downloads"))->toStdString());
    EXPECT_EQ(QDir::cleanPath(QString::fromStdString(stored[0]["playUrl"].get<std::string>())),
              QDir::cleanPath(newPath));
}

TEST_F(LibraryStoreListsTest, EmptyListsOfRemovalsAndRemindersAreStoredDifferently) {
    auto s = store();
    runTask(s.savePendingRemoveAfterWatch({makeItem(QStringLiteral("a"))}));
    ASSERT_TRUE(text(QStringLiteral("pending_remove_after_watch")));
    // Saving an empty list of removals deletes the key, whereas the reminders below keep an entry
    // with "[]". The first save makes sure there is a key to delete.
    runTask(s.savePendingRemoveAfterWatch({}));
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("pending_remove_after_watch")));
    runTask(s.saveEpgReminders({}));
    EXPECT_EQ(text(QStringLiteral("epg_reminders")), QStringLiteral("[]"));
    runTask(s.saveEpgReminders({reminder("r1", 1'700'000'000'000)}));
    EXPECT_EQ(runTask(s.loadEpgReminders()).at(0).programTitle, QStringLiteral("News r1"));
}

TEST_F(LibraryStoreListsTest, HistoryDeletionMarks) {
    auto s = store();
    // With no marks no entry is written, and loading the missing entry gives an empty map.
    runTask(s.saveHistoryDeleted({}));
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("watch_history_deleted")));
    EXPECT_TRUE(runTask(s.loadHistoryDeleted()).isEmpty());

    // Built with false for the second argument, yet the stored text must be in UTC: 1 700 000 000
    // 000 ms is 2023-11-14T22:13:20.000Z whatever the zone of the machine.
    const DateTime local = DateTime::fromMsSinceEpoch(1'700'000'000'000, false);
    runTask(s.saveHistoryDeleted({{QStringLiteral("x"), local}}));
    EXPECT_EQ(text(QStringLiteral("watch_history_deleted")),
              QStringLiteral(R"({"x":"2023-11-14T22:13:20.000Z"})"));

    // Four marks of which one survives. The key " a " is trimmed to "a", the empty key is dropped,
    // "soon" is no date and 5 is no text.
    setText(
        QStringLiteral("watch_history_deleted"),
        QStringLiteral(R"({" a ":"2024-03-01T12:00:00+02:00","":"2024-03-01T12:00:00Z","b":"soon","c":5})"));
    const QMap<QString, DateTime> marks = runTask(s.loadHistoryDeleted());
    ASSERT_EQ(marks.keys(), QStringList({"a"}));
    // The offset is resolved on load: 12:00 at +02:00 becomes 10:00 UTC, so marks written in
    // different zones can be compared.
    EXPECT_TRUE(marks[QStringLiteral("a")].isUtc());
    EXPECT_EQ(marks[QStringLiteral("a")], *DateTime::parseIso(u"2024-03-01T10:00:00Z"));

    for (const QString &stored : {QString(), QStringLiteral("oops"), QStringLiteral("[1]")}) {
        setText(QStringLiteral("watch_history_deleted"), stored);
        EXPECT_TRUE(runTask(s.loadHistoryDeleted()).isEmpty()) << stored.toStdString();
    }
}

TEST_F(LibraryStoreListsTest, IdListsKeepTheirOrder) {
    using Save = std::function<QCoro::Task<>(LibraryStore &, QStringList)>;
    using Load = std::function<QCoro::Task<QStringList>(LibraryStore &)>;
    // Four lists of ids with the same contract. They share the loop, so a new list needs just
    // another row.
    const std::tuple<QString, Save, Load> cases[] = {
        {QStringLiteral("favorite_channel_ids"), &LibraryStore::saveFavoriteChannelIds,
         &LibraryStore::loadFavoriteChannelIds},
        {QStringLiteral("favorite_category_ids"), &LibraryStore::saveFavoriteCategoryIds,
         &LibraryStore::loadFavoriteCategoryIds},
        {QStringLiteral("recent_channel_ids"), &LibraryStore::saveRecentChannelIds,
         &LibraryStore::loadRecentChannelIds},
        {QStringLiteral("deep_synced_sources"), &LibraryStore::saveDeepSyncedSourceIds,
         &LibraryStore::loadDeepSyncedSourceIds},
    };
    // Neither ascending nor descending, so sorting in either direction would show.
    const QStringList given = {QStringLiteral("z"), QStringLiteral("a"), QStringLiteral("m")};
    for (const auto &[key, save, load] : cases) {
        auto s = store(kOtherProfile);
        EXPECT_TRUE(runTask(load(s)).isEmpty());
        runTask(save(s, given));
        // Read with getStringList: these lists are stored as native string lists, not as JSON text
        // like the media lists.
        EXPECT_EQ(prefs->getStringList(prefixedKey(kOtherProfile, key)), given) << key.toStdString();
        EXPECT_EQ(runTask(load(s)), given);
    }
}

TEST_F(LibraryStoreListsTest, SportsFollowsNeverHoldTheApiKey) {
    // Brace depth decides the JSON shape here: one string in braces is a list of one, and the
    // extra pair around the team makes a list holding one object.
    const Json legacy = {{"apiKey", "legacy-key-123"},
                         {"followedLeagueIds", {"4328"}},
                         {"followedTeams", {{{"id", "133604"}, {"name", "Arsenal"}}}}};
    setText(QStringLiteral("sports_prefs_v1"), QString::fromStdString(legacy.dump()));

    // The default profile falls back to the older process-wide entry.
    const SportsPrefs def = runTask(store().loadSportsFollows());
    // The key in the older entry must not come through, while the leagues and teams beside it do.
    EXPECT_TRUE(def.apiKey.isEmpty());
    EXPECT_EQ(def.followedLeagueIds, QStringList({"4328"}));
    ASSERT_EQ(def.followedTeams.size(), 1u);
    EXPECT_EQ(def.followedTeams[0].name, QStringLiteral("Arsenal"));
    // The older entry belongs to no profile, so another profile must start empty instead of
    // inheriting it.
    const SportsPrefs other = runTask(store(kOtherProfile).loadSportsFollows());
    EXPECT_TRUE(other.followedLeagueIds.isEmpty());
    EXPECT_TRUE(other.followedTeams.empty());

    // Copied from the loaded follows, so the league 4328 is there to be found again after the
    // save.
    SportsPrefs prefsWithKey = def;
    prefsWithKey.apiKey = QStringLiteral("secret-sports-key");
    runTask(store(kOtherProfile).saveSportsFollows(prefsWithKey));
    const QString stored = *text(prefixedKey(kOtherProfile, QStringLiteral("sports_follows")));
    // Checks the value and the member name separately: an empty "apiKey" member would pass the
    // first check but not the second.
    EXPECT_FALSE(stored.contains(QStringLiteral("secret-sports-key")));
    EXPECT_FALSE(stored.contains(QStringLiteral("apiKey")));
    EXPECT_EQ(runTask(store(kOtherProfile).loadSportsFollows()).followedLeagueIds, QStringList({"4328"}));

    // Once the profile has its own entry, the older one is not read.
    runTask(store().saveSportsFollows(SportsPrefs{}));
    EXPECT_TRUE(runTask(store().loadSportsFollows()).followedLeagueIds.isEmpty());
    // A broken entry of the profile's own gives empty follows; it does not reopen the way to the
    // older one.
    for (const QString &bad : {QStringLiteral("oops"), QStringLiteral("[1]"), QString()}) {
        setText(QStringLiteral("sports_follows"), bad);
        EXPECT_TRUE(runTask(store().loadSportsFollows()).followedTeams.empty()) << bad.toStdString();
    }
}

TEST_F(LibraryStoreListsTest, KnownEpisodeIds) {
    auto s = store();
    EXPECT_TRUE(runTask(s.loadKnownEpisodeIds()).isEmpty());
    // One series per case: s1 has numbers, which load as the texts "1" and "2"; s2 is no list and
    // is left out; s3 is an empty list and stays as a known series without episodes.
    setText(QStringLiteral("known_series_episode_ids"),
            QStringLiteral(R"({"s1":[1,2],"s2":"text","s3":[]})"));
    const auto known = runTask(s.loadKnownEpisodeIds());
    EXPECT_EQ(known.keys(), QStringList({"s1", "s3"}));
    EXPECT_EQ(known[QStringLiteral("s1")], QStringList({"1", "2"}));

    runTask(s.saveKnownEpisodeIds({{QStringLiteral("s9"), {QStringLiteral("e1"), QStringLiteral("e2")}}}));
    EXPECT_EQ(text(QStringLiteral("known_series_episode_ids")), QStringLiteral(R"({"s9":["e1","e2"]})"));
    EXPECT_EQ(runTask(s.loadKnownEpisodeIds())[QStringLiteral("s9")], QStringList({"e1", "e2"}));
    // Text that is no JSON and JSON that is no object both give an empty map instead of an error.
    for (const QString &bad : {QStringLiteral("oops"), QStringLiteral("[[1]]")}) {
        setText(QStringLiteral("known_series_episode_ids"), bad);
        EXPECT_TRUE(runTask(s.loadKnownEpisodeIds()).isEmpty()) << bad.toStdString();
    }
}

TEST_F(LibraryStoreListsTest, SyncStateIsKeptVerbatim) {
    auto s = store(kOtherProfile);
    // nullopt tells "never saved" apart from a saved empty text.
    EXPECT_EQ(runTask(s.loadSyncState()), std::nullopt);
    // The spaces at both ends and the text after the brace would be lost or rejected if the store
    // trimmed, parsed or reformatted the value.
    const QString stamps = QStringLiteral(" {\"history\": 12} not even json ");
    runTask(s.saveSyncState(stamps));
    EXPECT_EQ(runTask(s.loadSyncState()), stamps);
    EXPECT_EQ(text(prefixedKey(kOtherProfile, QStringLiteral("sync_section_stamps"))), stamps);
}

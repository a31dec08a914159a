// The history screen's side of the history and the watched marks: display
// titles, days under a fixed zone, removal with its URL copies and deletion
// marks (written before the history), clearing, the entry of one episode,
// and marks that reach loopback Jellyfin, Plex, SIMKL and Serializd servers
// and survive the next SIMKL sync.
#include "library_fixture.h"

#include "models/series_info.h"
#include "providers/library/history/library_history.h"
#include "providers/library/network/connectivity_probe.h"
#include "providers/library/network/library_network.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/trackers/tracker_sync_frame.h"
#include "services/media_server/jellyfin_client.h"
#include "services/media_server/plex_client.h"
#include "services/serializd/serializd_client.h"
#include "services/simkl/simkl_client.h"
#include "support/fake_jellyfin_server.h"
#include "support/fake_plex_server.h"
#include "support/fake_serializd_server.h"
#include "support/fake_simkl_server.h"
#include "support/local_zone.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

// Uses one library made on first use, with its sync notes counted, and small builders for history
// entries. Tests that need other options make their own library instead.
class LibraryHistoryMarksTest : public LibraryFixture {
protected:
    void TearDown() override {
        // Waiting writes are finished while the libraries still exist, since the base teardown
        // destroys them. A disposed library is passed over.
        for (const auto &library : libraries)
            if (!library->isDisposed())
                runTask(library->persist().flushPendingWrites());
        LibraryFixture::TearDown();
    }
    LibraryProvider &lib() {
        if (!m_lib) {
            // The fixture's list owns the library; this pointer just remembers which one the test
            // uses. Making it late leaves a test free to build a library of its own without a
            // second one beside it.
            m_lib = &makeLibrary();
            watchSyncableNotes(*m_lib);
        }
        return *m_lib;
    }
    void watchSyncableNotes(LibraryProvider &library) {
        library.onSyncableChange = [this](bool) { ++syncableNotes; };
    }
    static QStringList ids(const SharedList<MediaItem> &list) {
        QStringList out;
        for (const MediaItem &m : *list)
            out.append(m.id);
        return out;
    }
    // Belongs to the series id "show" in source "s". Either number can be left out to try the
    // incomplete cases.
    static MediaItem episode(const QString &id, std::optional<qint64> season, std::optional<qint64> number,
                             const QString &title) {
        MediaItem m = item(id, QStringLiteral("s"));
        m.title = title;
        m.seriesId = QStringLiteral("show");
        m.seasonNumber = season;
        m.episodeNumber = number;
        return m;
    }
    static MediaItem at(MediaItem m, std::optional<DateTime> when) {
        m.lastWatchedAt = when;
        return m;
    }
    // An item with no source id, which is what lets removal treat it as a copy of another entry
    // with the same address.
    static MediaItem freeStanding(const QString &id, MediaOrigin origin, const QString &url) {
        MediaItem m = item(id, std::nullopt, MediaKind::vod, origin);
        m.playUrl = url;
        return m;
    }

    LibraryProvider *m_lib = nullptr;
    int syncableNotes = 0;
};

TEST_F(LibraryHistoryMarksTest, DisplayTitlesTagEpisodesAndNameTheirSeries) {
    auto withSubtitle = [](MediaItem m, const QString &subtitle) {
        m.subtitle = subtitle;
        return m;
    };
    // Without a series id the catalogue cannot supply a name, so the title has to come from the
    // episode alone.
    auto orphan = [](std::optional<qint64> season, std::optional<qint64> number, const QString &title) {
        MediaItem m = episode(QStringLiteral("o"), season, number, title);
        m.seriesId.reset();
        return m;
    };
    // The series of the "show" episodes, as the catalogue holds it.
    MediaItem dark = item(QStringLiteral("show"), QStringLiteral("s"), MediaKind::series);
    dark.title = QStringLiteral("Dark");
    // The entry's id equals the series id that episode() sets, and that is how the name Dark is
    // found.
    lib().catalog = makeSharedList<MediaItem>({dark});
    MediaItem film = item(QStringLiteral("f"), QStringLiteral("s"));
    film.title = QStringLiteral("  Arrival ");
    // The subtitle wins over the catalogue: the Breaking Bad rows still point at the series Dark.
    // Numbers are padded to at least two digits, so 1 and 5 give S01E05 while 105 stays whole. The
    // tag needs both numbers, and without them an episode shows its series or, failing that, its
    // own title.
    const struct {
        const char *name;
        MediaItem item;
        QString expected;
    } cases[] = {
        {"a bare episode title, no series known", orphan(1, 5, "Episode 5"), QStringLiteral("S01E05")},
        {"the series the library holds", episode("e", 1, 5, "Episode 5"),
         QStringLiteral("Dark \u00b7 S01E05")},
        {"the series kept in the subtitle",
         withSubtitle(episode("e", 1, 5, "Episode 5"), QStringLiteral("Breaking Bad \u00b7 S01E05")),
         QStringLiteral("Breaking Bad \u00b7 S01E05")},
        {"three digits stay three digits", orphan(1, 105, "Episode 105"), QStringLiteral("S01E105")},
        {"an episode without numbers: the series alone",
         withSubtitle(episode("e", std::nullopt, std::nullopt, "Episode 5"),
                      QStringLiteral("Breaking Bad \u00b7 S01E05")),
         QStringLiteral("Breaking Bad")},
        {"a bare title without both numbers stays", orphan(std::nullopt, 4, "Episode 4"),
         QStringLiteral("Episode 4")},
        {"a film keeps its title as stored", film, QStringLiteral("  Arrival ")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(lib().history().historyDisplayTitle(c.item), c.expected) << c.name;

    // Channels and programmes take the live title.
    MediaItem live = item(QStringLiteral("ch"), QStringLiteral("s"), MediaKind::live, MediaOrigin::iptvM3u);
    live.title = QStringLiteral("News HD");
    // Compared with the guide's own result instead of a literal, so the two screens cannot drift
    // apart unnoticed.
    EXPECT_EQ(lib().history().historyDisplayTitle(live), lib().guide().liveOrCatchupDisplayTitle(live));
}

TEST_F(LibraryHistoryMarksTest, DaysAreTheLocalCalendarDaysInTheOrderTheyFirstAppear) {
    // Fixes the zone, as otherwise the day keys would depend on the machine that runs the test.
    const LocalZone paris("Europe/Paris");
    const auto local = [](int year, int month, int day, int hour, int minute) {
        return DateTime::fromFields({year, month, day, hour, minute}, false);
    };
    const std::optional<DateTime> lateUtc = DateTime::fromFields({2026, 3, 7, 23, 30}, true);
    // Entry e comes after c and d but falls on the day of a and b, so it must join their group
    // instead of opening a second one for the same date.
    lib().historyList = makeSharedList<MediaItem>({
        at(item(QStringLiteral("a")), local(2026, 3, 8, 0, 15)),
        at(item(QStringLiteral("b")), lateUtc), // held in UTC: 00:30 on the 8th in Paris
        at(item(QStringLiteral("c")), local(2026, 3, 7, 23, 59)),
        at(item(QStringLiteral("d")), std::nullopt),
        at(item(QStringLiteral("e")), local(2026, 3, 8, 21, 0)),
    });
    const std::vector<HistoryDay> days = lib().history().historyByDay();
    QStringList keys;
    QList<QStringList> entries;
    for (const HistoryDay &day : days) {
        keys << day.key;
        QStringList dayIds;
        for (const MediaItem &m : day.entries)
            dayIds << m.id;
        entries << dayIds;
    }
    // Days keep the order of their first entry. An entry without a watch time counts as the epoch,
    // which is 01:00 on 1 January 1970 in Paris.
    EXPECT_EQ(keys, (QStringList{"2026-03-08", "2026-03-07", "1970-01-01"}));
    EXPECT_EQ(entries, (QList<QStringList>{{"a", "b", "e"}, {"c"}, {"d"}}));
    // The flat list keeps the stored order, with no regrouping by day.
    EXPECT_EQ(ids(lib().history().recentHistory()), (QStringList{"a", "b", "c", "d", "e"}));

    // West of UTC the local epoch falls on the day before.
    const LocalZone newYork("America/New_York");
    QStringList epochDay;
    // In New York the epoch is 19:00 on 31 December 1969, so the key of the undated entry moves
    // with the zone.
    for (const HistoryDay &day : lib().history().historyByDay())
        if (day.entries.front().id == u"d")
            epochDay << day.key;
    EXPECT_EQ(epochDay, QStringList{QStringLiteral("1969-12-31")});
}

TEST_F(LibraryHistoryMarksTest, RemovingAnEntryTakesItsCopiesByAddressAndMarksEveryIdAndTheAddress) {
    const QString url = QStringLiteral("/films/home.mkv");
    // The spaces before this address and after the one of the link show that addresses are
    // compared trimmed.
    const MediaItem file =
        freeStanding(QStringLiteral("lf"), MediaOrigin::localFile, QStringLiteral(" ") + url);
    const MediaItem twin = freeStanding(QStringLiteral("lf2"), MediaOrigin::localFile, url);
    const MediaItem link = freeStanding(QStringLiteral("u1"), MediaOrigin::url, url + QStringLiteral(" "));
    MediaItem xtream = item(QStringLiteral("xt"), QStringLiteral("s"));
    xtream.playUrl = url; // same address, but owned by its source
    const std::vector<MediaItem> history{file, xtream, twin, link};
    // Marks are listed in key order, so "u1" stands before "url:". The address mark is written
    // even when the Xtream entry goes alone, yet its free-standing copies stay in the list. An
    // unknown id has no entry to take an address from, so it leaves a single mark.
    const struct {
        const char *name;
        QString removed;
        QStringList kept;
        QStringList marks;
    } cases[] = {
        {"a local file with its free-standing twins",
         QStringLiteral("lf"),
         {"xt"},
         {"lf", "lf2", "u1", "url:/films/home.mkv"}},
        {"an Xtream entry goes alone, its address still marked",
         QStringLiteral("xt"),
         {"lf", "lf2", "u1"},
         {"url:/films/home.mkv", "xt"}},
        {"an id not in the history is still marked",
         QStringLiteral("nope"),
         {"lf", "xt", "lf2", "u1"},
         {"nope"}},
    };
    for (const auto &c : cases) {
        // Memory and storage are both reset, because marks add up and those of one case would show
        // in the next.
        runTask(storeFor().saveHistoryDeleted({}));
        runTask(storeFor().saveHistory(history));
        lib().state().historyTombstones.clear();
        lib().historyList = makeSharedList<MediaItem>(history);
        // Puts a history write in waiting, so the check at the end of the case can see that the
        // removal took it over.
        lib().persist().schedulePersist(PersistTarget::history);
        const int notes = syncableNotes;
        const int revision = lib().historyRevision;
        // Created after the setup, so that just the signals of the removal are counted.
        Spy changed(&lib(), &LibraryProvider::changed);
        runTask(lib().history().removeFromHistory(c.removed));
        EXPECT_EQ(ids(lib().historyList), c.kept) << c.name;
        EXPECT_EQ(lib().state().historyTombstones.keys(), c.marks) << c.name;
        // The marks and the shortened history are also read from storage: the removal has written
        // both by the time its task ends, without waiting for the delayed write.
        EXPECT_EQ(runTask(storeFor().loadHistoryDeleted()).keys(), c.marks) << c.name;
        std::vector<MediaItem> stored = runTask(storeFor().loadHistory());
        EXPECT_EQ(ids(makeSharedList<MediaItem>(stored)), c.kept) << c.name;
        EXPECT_EQ(changed.count(), 1) << c.name;
        EXPECT_GT(lib().historyRevision, revision) << c.name;
        EXPECT_EQ(syncableNotes, notes + 1) << c.name;
        // The write that was waiting went with the removal.
        EXPECT_FALSE(lib().persist().persistTimerActive()) << c.name;
    }
    // Removal shows also inside a quiet section.
    lib().historyList = makeSharedList<MediaItem>(history);
    LibraryProvider::QuietScope quiet(lib());
    // The scope is still alive when the count is checked, so the signal was not merely held back
    // until its end.
    Spy changed(&lib(), &LibraryProvider::changed);
    runTask(lib().history().removeFromHistory(QStringLiteral("xt")));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(LibraryHistoryMarksTest, ADeletionMarkIsWrittenBeforeTheHistory) {
    // A preference file that cannot be written: the first save fails.
    dir.write(QStringLiteral("blocker"), "x");
    // The path runs through "blocker", which is a plain file and not a folder, so the preferences
    // cannot be written there.
    PreferenceStore blocked(dir.filePath(QStringLiteral("blocker/preferences.json")));
    runTask(blocked.load());
    LibraryProviderOptions o = options();
    o.prefs = &blocked;
    LibraryProvider &library = makeLibraryWith(std::move(o));
    // storeFor would read the fixture's own preferences; this store shares the blocked ones with
    // the library.
    LibraryStore store(kProfileId, &blocked, &secure, &clock);
    const MediaItem film = item(QStringLiteral("f1"), QStringLiteral("s"));
    library.historyList = makeSharedList<MediaItem>({film});
    // The save fails on disk, but the film stays in the preference store's memory. The load
    // further down relies on this to tell whether the removal touched the stored history.
    EXPECT_THROW(runTask(store.saveHistory({film})), UserFacingError);

    Spy changed(&library, &LibraryProvider::changed);
    // The removal stops at the failed write of the mark and never gets to the history. With the
    // order reversed, the stored history would be empty at the check below.
    EXPECT_THROW(runTask(library.history().removeFromHistory(QStringLiteral("f1"))), UserFacingError);
    // The change showed; the mark is held for the next write, and the
    // history as stored was not touched before it.
    EXPECT_TRUE(library.historyList->empty());
    EXPECT_EQ(changed.count(), 1);
    const QStringList marks{QStringLiteral("f1"), QStringLiteral("url:") + film.playUrl};
    EXPECT_EQ(runTask(store.loadHistoryDeleted()).keys(), marks);
    EXPECT_EQ(runTask(store.loadHistory()).size(), 1u);

    // Once the file can be written the mark reaches it.
    QFile::remove(dir.filePath(QStringLiteral("blocker")));
    // The marks were kept in memory after the failure, so a flush is enough to write them now that
    // the folder can be created.
    runTask(blocked.flush());
    // A second store on the same path reads from disk, which proves the file itself holds the
    // marks.
    PreferenceStore reread(dir.filePath(QStringLiteral("blocker/preferences.json")));
    runTask(reread.load());
    EXPECT_EQ(runTask(LibraryStore(kProfileId, &reread, &secure, &clock).loadHistoryDeleted()).keys(), marks);
    // The library goes before its preference file.
    runTask(library.persist().flushPendingWrites());
    // The preference store is a local and ends with this test, before teardown would destroy the
    // library that points to it. The library made here is the last in the list, and the reference
    // to it is dead from this line on.
    libraries.pop_back();
    // Lets writes started by the disposal finish while their preference store still exists.
    settle();
}

TEST_F(LibraryHistoryMarksTest, ClearingLeavesNoEntryAndNoDeletionMark) {
    lib().historyList = makeSharedList<MediaItem>({item(QStringLiteral("a")), item(QStringLiteral("b"))});
    runTask(storeFor().saveHistory(*lib().historyList));
    // Removing an entry first makes a deletion mark, so that clearing has one to take away.
    runTask(lib().history().removeFromHistory(QStringLiteral("a")));
    const QStringList before = prefs->keys();
    // Makes sure the key exists beforehand; otherwise its absence after clearing would prove
    // nothing.
    ASSERT_TRUE(std::any_of(before.begin(), before.end(),
                            [](const QString &k) { return k.endsWith(u"watch_history_deleted"); }));
    const int notes = syncableNotes;
    Spy changed(&lib(), &LibraryProvider::changed);
    runTask(lib().history().clearHistory());
    EXPECT_TRUE(lib().historyList->empty());
    EXPECT_TRUE(lib().state().historyTombstones.isEmpty());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(syncableNotes, notes + 1);
    EXPECT_TRUE(runTask(storeFor().loadHistory()).empty());
    // The key itself has to go, so an empty list left under it would fail here too.
    for (const QString &key : prefs->keys())
        EXPECT_FALSE(key.endsWith(u"watch_history_deleted")) << key.toStdString();
}

TEST_F(LibraryHistoryMarksTest, TheEntryOfAnEpisodeIsTheLatestByIdOrByItsNumbersInTheSeries) {
    MediaItem series = item(QStringLiteral("show"), QStringLiteral("s"), MediaKind::series);
    series.tmdbId = 1399;
    SeriesEpisode wanted;
    wanted.id = QStringLiteral("e5");
    wanted.seasonNumber = 1;
    wanted.episodeNumber = 5;
    const DateTime t = DateTime::nowLocal(clock);
    // Uses another source than the series, so a match by numbers cannot depend on the source.
    auto numbered = [](const QString &id, qint64 season, qint64 number, auto &&tweak) {
        MediaItem m = item(id, QStringLiteral("s2"));
        m.seasonNumber = season;
        m.episodeNumber = number;
        tweak(m);
        return m;
    };
    // The padded id still has to match "show", so series ids are compared trimmed.
    auto ofSeries = [](MediaItem &m) { m.seriesId = QStringLiteral(" show "); };
    auto byTmdb = [](MediaItem &m) { m.tmdbId = 1399; };
    auto elsewhere = [](MediaItem &m) { m.seriesId = QStringLiteral("other"); };
    // An entry matches by the episode's id, or by season and number together with the series id or
    // TMDB key. Among matches the latest watch time decides, whichever way they matched: the copy,
    // one second newer, beats the exact id. On equal times the first in the list stays, and a
    // missing time loses to any real one.
    const struct {
        const char *name;
        std::vector<MediaItem> history;
        std::optional<QString> expected;
    } cases[] = {
        {"by id", {at(item(QStringLiteral("e5")), t)}, QStringLiteral("e5")},
        {"the newer of id and numbers",
         {at(item(QStringLiteral("e5")), t), at(numbered("copy", 1, 5, ofSeries), t.addMs(1000))},
         QStringLiteral("copy")},
        {"by the series' TMDB key", {at(numbered("tm", 1, 5, byTmdb), t)}, QStringLiteral("tm")},
        {"equal times: the earlier entry stays",
         {at(numbered("first", 1, 5, ofSeries), t), at(numbered("second", 1, 5, byTmdb), t)},
         QStringLiteral("first")},
        {"no time counts as the epoch",
         {at(numbered("old", 1, 5, ofSeries), std::nullopt), at(numbered("new", 1, 5, ofSeries), t)},
         QStringLiteral("new")},
        {"another episode or series",
         {at(numbered("e6", 1, 6, ofSeries), t), at(numbered("x", 1, 5, elsewhere), t)},
         std::nullopt},
    };
    for (const auto &c : cases) {
        lib().historyList = makeSharedList<MediaItem>(c.history);
        const std::optional<MediaItem> found = lib().history().historyForSeriesEpisode(wanted, series);
        // Compares ids as optionals, so finding nothing is an expected result like the others.
        EXPECT_EQ(found ? std::optional<QString>(found->id) : std::nullopt, c.expected) << c.name;
    }
}

TEST_F(LibraryHistoryMarksTest, UnwatchedKeepsTheEntryAtNoProgressAsAFreshWatch) {
    MediaItem done = item(QStringLiteral("done"), QStringLiteral("s"));
    done.progress = 1.0;
    done.lastWatchedAt = DateTime::nowLocal(clock);
    // The up-next tag should go with the mark while the unrelated one stays, so the entry carries
    // both.
    done.tags = {LibraryHistory::kUpNextTag, QStringLiteral("hd")};
    lib().historyList = makeSharedList<MediaItem>({done, item(QStringLiteral("other"))});
    // Moves time on by a minute; without it the new watch time could not be told from the old one.
    clock.advanceMs(60'000);
    runTask(lib().history().markAsUnwatched(done));
    // The entry stays in the history instead of being removed, which is also why no deletion mark
    // may appear below.
    ASSERT_EQ(ids(lib().historyList), (QStringList{"done", "other"}));
    const MediaItem &entry = lib().historyList->front();
    EXPECT_DOUBLE_EQ(entry.progress, 0.0);
    EXPECT_EQ(entry.lastWatchedAt, DateTime::nowLocal(clock));
    EXPECT_EQ(entry.tags, QStringList{QStringLiteral("hd")});
    EXPECT_TRUE(lib().state().historyTombstones.isEmpty());

    runTask(lib().history().markAsWatched(entry));
    EXPECT_DOUBLE_EQ(lib().historyList->front().progress, 1.0);
}

// Marks of media-server items reach their server; a mark of an item whose
// source is gone is recorded here only.
class LibraryHistoryServerMarksTest : public LibraryHistoryMarksTest {
protected:
    // The client factories are replaced before the library is made, and the clients are rebuilt
    // before the sources are set. The clock is captured as a plain pointer, so the factories need
    // no reference to the test object.
    LibraryProvider &serverLibrary(std::vector<IptvSource> list) {
        LibraryProviderOptions o = options();
        ManualClock *manual = &clock;
        o.clients.jellyfin = [manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<JellyfinClient>(std::move(http), false, manual);
        };
        o.clients.plex = [manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<PlexClient>(std::move(http), PlexWebServices::defaults(), manual);
        };
        LibraryProvider &library = makeLibraryWith(std::move(o));
        runTask(library.network().rebuildNetworkClients());
        library.sources().setList(makeSharedList<IptvSource>(std::move(list)));
        return library;
    }
    // The two credential fields serve both kinds of server: for Plex the caller passes the machine
    // id as user and the token as password. The playlist address that source() fills in is
    // cleared, as a server has its own field.
    static IptvSource server(const QString &id, IptvSourceType type, const QString &url, const char *user,
                             const char *password) {
        IptvSource s = source(id);
        s.type = type;
        s.playlistUrl.reset();
        s.serverUrl = url;
        s.username = QString::fromLatin1(user);
        s.password = QString::fromLatin1(password);
        return s;
    }
    // The library id joins source and server id, as in "jf:m1", while the server knows the item by
    // "m1" alone.
    static MediaItem serverFilm(const QString &sourceId, MediaOrigin origin, const QString &serverId) {
        MediaItem m = item(sourceId + QStringLiteral(":") + serverId, sourceId, MediaKind::vod, origin);
        m.serverItemId = serverId;
        return m;
    }
    // Reduces each matching request to its method and last path segment, such as "POST m1". The
    // text is searched anywhere in the path, so "scrobble" also finds "unscrobble".
    static QStringList calls(const FakeHttpServer &http, const QString &pathPart) {
        QStringList out;
        for (const RecordedRequest &r : http.requests())
            if (r.path.contains(pathPart))
                out << QString::fromLatin1(r.method) + QLatin1Char(' ') +
                           r.path.section(QLatin1Char('/'), -1);
        return out;
    }
};

TEST_F(LibraryHistoryServerMarksTest, MarksReachJellyfinAndPlex) {
    FakeJellyfinServer jellyfin;
    FakePlexServer plex;
    LibraryProvider &library =
        serverLibrary({server(QStringLiteral("jf"), IptvSourceType::jellyfin, jellyfin.baseUrl(),
                              FakeJellyfinServer::kUser, FakeJellyfinServer::kPassword),
                       server(QStringLiteral("px"), IptvSourceType::plex, plex.baseUrl(),
                              FakePlexServer::kMachineId, FakePlexServer::kToken)});
    const MediaItem jfFilm = serverFilm(QStringLiteral("jf"), MediaOrigin::jellyfin, QStringLiteral("m1"));
    const MediaItem pxFilm = serverFilm(QStringLiteral("px"), MediaOrigin::plex, QStringLiteral("31"));

    runTask(library.history().markAsWatched(jfFilm));
    // The send may still be under way when the mark's task ends, so the test waits for the
    // request. Comparing the whole list means that a doubled or extra call fails as well.
    EXPECT_TRUE(runUntil([&] { return calls(jellyfin.server, "PlayedItems") == QStringList{"POST m1"}; }));
    runTask(library.history().markAsUnwatched(jfFilm));
    EXPECT_TRUE(runUntil([&] {
        // Jellyfin uses one address for both marks and tells them apart by the method.
        return calls(jellyfin.server, "PlayedItems") == (QStringList{"POST m1", "DELETE m1"});
    }));
    EXPECT_TRUE(jellyfin.violations().isEmpty()) << jellyfin.violations().join(u", ").toStdString();

    runTask(library.history().markAsWatched(pxFilm));
    // Plex names the action in the path instead, so here the last segment changes and the method
    // stays the same.
    EXPECT_TRUE(runUntil([&] { return calls(plex.server, "scrobble") == QStringList{"GET scrobble"}; }));
    runTask(library.history().markAsUnwatched(pxFilm));
    EXPECT_TRUE(runUntil([&] {
        return calls(plex.server, "scrobble") == (QStringList{"GET scrobble", "GET unscrobble"});
    }));
    // Asserted, because the next line dereferences the result.
    ASSERT_TRUE(plex.server.lastRequest(QStringLiteral("/:/unscrobble")));
    // The server gets its own item id and not the library's "px:31".
    EXPECT_EQ(plex.server.lastRequest(QStringLiteral("/:/unscrobble"))->queryValue(QStringLiteral("key")),
              QStringLiteral("31"));

    // A Plex film whose source was removed: watched here, nothing sent. A
    // later mark of a live film shows the first one's send would have come first.
    MediaItem orphan = serverFilm(QStringLiteral("gone"), MediaOrigin::plex, QStringLiteral("77"));
    runTask(library.history().markAsWatched(orphan));
    // The mark is kept in the local history even though there is no server to tell.
    EXPECT_DOUBLE_EQ(library.historyList->front().progress, 1.0);
    EXPECT_EQ(library.historyList->front().id, orphan.id);
    runTask(library.history().markAsWatched(pxFilm));
    // The three calls are scrobble, unscrobble and the new scrobble. A request for the orphan
    // would have made the count differ or shown its key in the loop below.
    EXPECT_TRUE(runUntil([&] { return calls(plex.server, "scrobble").size() == 3; }));
    for (const RecordedRequest &r : plex.server.requests())
        EXPECT_NE(r.queryValue(QStringLiteral("key")), QStringLiteral("77"));
}

// A network that is always up, so that scrobbles are sent, not queued.
class MarksOnlineProbe final : public ConnectivityProbe {
public:
    QList<ConnectivityResult> currentResults() override { return {ConnectivityResult::wifi}; }
};

// The watched mark is forced through SIMKL and Serializd; an unwatched mark
// holds against SIMKL's older completion.
class LibraryHistoryTrackerMarksTest : public LibraryHistoryMarksTest {
protected:
    // Both trackers are signed in by setting their credentials in the state, with no login
    // exchange. Their API addresses lead to the fake servers, while the other endpoints get
    // reserved test names. The source "s" is added because the items these tests build belong to
    // it.
    LibraryProvider &trackerLibrary() {
        LibraryProviderOptions o = options();
        o.connectivity = &online;
        const QString simklBase = simkl.baseUrl();
        ManualClock *manual = &clock;
        o.clients.simkl = [simklBase, manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SimklClient>(std::move(http), *manual, false,
                                                 SimklEndpoints{simklBase, QStringLiteral("https://img.test"),
                                                                QStringLiteral("https://proxy.test")});
        };
        const QString api = serializd.apiBase();
        o.clients.serializd = [api](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SerializdClient>(
                std::move(http), false,
                SerializdEndpoints{api, QStringLiteral("https://web.serializd.test"),
                                   QStringLiteral("https://img.test")});
        };
        LibraryProvider &library = makeLibraryWith(std::move(o));
        library.state().simklCredentials = {QString::fromLatin1(FakeSimklServer::kClientId),
                                            QString::fromLatin1(FakeSimklServer::kToken)};
        SerializdCredentials serializdSignedIn;
        serializdSignedIn.accessToken = QString::fromLatin1(FakeSerializdServer::kToken);
        serializdSignedIn.username = QStringLiteral("me");
        library.state().serializdCredentials = serializdSignedIn;
        library.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s"))}));
        return library;
    }
    // The SIMKL activities with every stamp at `stamp`.
    static Json activities(const char *stamp) {
        // Films have no "hold" list, so that stamp is added to a copy used for series and anime.
        const Json lists{
            {"watching", stamp}, {"plantowatch", stamp}, {"dropped", stamp}, {"completed", stamp}};
        Json withHold = lists;
        withHold["hold"] = stamp;
        return Json{{"tv", withHold}, {"anime", withHold}, {"movies", lists}, {"playback", {{"all", stamp}}}};
    }
    // Replaces the list the server gives for completed films. The SIMKL id 2 is the one the test's
    // film carries, which ties the two together.
    void serveCompletedHeat(const DateTime &watchedAt) {
        simkl.setAllItems(QStringLiteral("movies"), QStringLiteral("completed"),
                          {Json{{"movie", {{"title", "Heat"}, {"year", 1995}, {"ids", {{"simkl", 2}}}}},
                                {"status", "completed"},
                                {"last_watched_at", watchedAt.toUtc().toIso().toStdString()}}});
    }

    // The library keeps pointers and addresses to these three members. That holds because TearDown
    // destroys the libraries before the fixture's members go.
    MarksOnlineProbe online;
    FakeSimklServer simkl;
    FakeSerializdServer serializd;
};

TEST_F(LibraryHistoryTrackerMarksTest, AWatchedMarkIsForcedThroughSimklAndSerializd) {
    LibraryProvider &library = trackerLibrary();
    // Gives season 1 of show 1396 the season id 5001 that the logged entry must contain, as
    // Serializd addresses episodes by season id.
    serializd.setSeasonId(1396, 1, 5001);
    MediaItem pilot = episode(QStringLiteral("bb-1-1"), 1, 1, QStringLiteral("Pilot"));
    pilot.subtitle = QStringLiteral("Breaking Bad \u00b7 S01E01");
    pilot.tmdbId = 1396;
    // The second round marks an episode that is already watched and must still send to both, which
    // is what forcing means here. The counts are compared exactly, so each round adds one entry
    // per tracker.
    for (int round = 1; round <= 2; ++round) {
        runTask(library.history().markAsWatched(pilot));
        ASSERT_TRUE(runUntil([&] {
            return simkl.historyPosts().size() == std::size_t(round) &&
                   serializd.logged().size() == std::size_t(round);
        })) << round;
    }
    // The show's title is taken from the subtitle, since this catalogue has no series and the
    // item's own title is that of the episode.
    const Json show = simkl.historyPosts().back()["shows"][0];
    EXPECT_EQ(show["title"], "Breaking Bad");
    EXPECT_EQ(show["seasons"][0]["episodes"][0]["number"], 1);
    EXPECT_EQ(serializd.logged().back(),
              Json({{"showId", 1396}, {"seasonId", 5001}, {"episodeNumbers", Json::array({1})}}));

    // Unwatched tells no tracker.
    runTask(library.history().markAsUnwatched(pilot));
    EXPECT_DOUBLE_EQ(library.historyList->front().progress, 0.0);
    runTask(library.history().markAsWatched(pilot));
    // Three posts stand for three watched marks. The last mark gives the background sends a
    // definite point to wait for; nothing from the unwatched mark belongs in the count.
    ASSERT_TRUE(runUntil([&] { return simkl.historyPosts().size() == 3 && serializd.logged().size() == 3; }));
}

TEST_F(LibraryHistoryTrackerMarksTest, AnUnwatchedFilmSurvivesTheNextSimklSyncUntilANewerWatch) {
    LibraryProvider &library = trackerLibrary();
    MediaItem heat = item(QStringLiteral("heat"), QStringLiteral("s"));
    heat.title = QStringLiteral("Heat");
    heat.year = 1995;
    heat.simklId = QStringLiteral("2");
    library.catalog = makeSharedList<MediaItem>({heat});
    // Pairs the catalogue's progress with that of the newest history entry, as both have to follow
    // a mark. An empty history gives -1.0, which no real progress can be mistaken for.
    const auto progressOf = [&library] {
        return std::pair(library.catalog->front().progress,
                         library.historyList->empty() ? -1.0 : library.historyList->front().progress);
    };
    simkl.setActivities(activities("s1"));
    // Completed a day ago, so the mark made later in the test is clearly the newer of the two.
    serveCompletedHeat(DateTime::nowUtc(clock).addMs(-24 * 3600 * 1000));
    runTask(library.trackers().simkl().syncActivity(true));
    ASSERT_EQ(progressOf(), std::pair(1.0, 1.0));

    // The unwatched mark is made one minute after the sync, and so a day and a minute after the
    // completion.
    clock.advanceMs(60'000);
    runTask(library.history().markAsUnwatched(library.catalog->front()));
    ASSERT_EQ(progressOf(), std::pair(0.0, 0.0));
    // Moves past the limit between two syncs; otherwise the second one could be turned away and
    // the test would pass without trying anything.
    clock.advanceMs(TrackerSyncFrame::kRateLimitMs);
    runTask(library.trackers().simkl().syncActivity(true));
    // Two end lines show that the second sync really ran to its end, so the unchanged progress is
    // the mark holding and not a skipped sync.
    EXPECT_EQ(linesContaining(QStringLiteral("sync end source=simkl in ")), 2);
    EXPECT_EQ(progressOf(), std::pair(0.0, 0.0));
    // History is written after a delay, so the clock is moved by that much before storage is read.
    advance(LibraryPersist::kPersistDelayMs);
    const std::vector<MediaItem> stored = runTask(storeFor().loadHistory());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_DOUBLE_EQ(stored.front().progress, 0.0);

    // Watched again elsewhere after the mark: SIMKL's newer completion counts.
    clock.advanceMs(60'000);
    // The same film now has a completion one minute later than the mark, so the rule that held it
    // back no longer applies.
    serveCompletedHeat(DateTime::nowUtc(clock));
    // New stamps tell the library that the lists have changed since the last sync.
    simkl.setActivities(activities("s2"));
    clock.advanceMs(TrackerSyncFrame::kRateLimitMs);
    runTask(library.trackers().simkl().syncActivity(true));
    // The comparison goes by time and an unwatched mark is not permanent: both the catalogue and
    // the history return to watched.
    EXPECT_EQ(progressOf(), std::pair(1.0, 1.0));
}

} // namespace

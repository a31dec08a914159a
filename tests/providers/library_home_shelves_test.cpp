/*
 * Checks which items the home shelves show, how variants of a title are merged, labelled and
 * filtered, and when a discovery or recommendation run stores its result. The tests start a whole
 * LibraryProvider from saved sources, then write catalogue, history and credentials straight into
 * it and call its shelves object. The discovery tests put a loopback TMDB server behind it, so
 * requests can be counted before and after a run. Time moves by hand: a detached run goes on while
 * the test advances the clock. Revisions, stored keys and log lines tell a skipped run from one
 * that ran and changed nothing.
 */
#include "library_fixture.h"

#include "compat/detach.h"
#include "models/my_list_ui_prefs.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/home/library_home_shelves.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "services/background/background_action_queue.h"
#include "services/catalog/catalog_browse.h"
#include "services/download/download_manager.h"
#include "services/metadata/tmdb_local_discovery.h"
#include "services/parental/parental_lock_provider.h"
#include "services/trackers/tracker_list_shell.h"
#include "support/fake_tmdb.h"

#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// Reduces items to their ids in shelf order, so one comparison covers both membership and order.
QStringList shelfIds(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &m : items)
        out << m.id;
    return out;
}

// Fixture for tests that need a started library with known sources. Catalogue items are put in
// afterwards by each test, so start-up work cannot replace them.
class LibraryShelves : public LibraryFixture {
protected:
    // Saves the sources before the provider exists, so that the bootstrap finds them in the store.
    // The clock then passes the deferred pause and the event loop runs until the deferred phases
    // are done. Without that wait, late start-up work could overwrite what a test sets next.
    LibraryProvider &libraryWith(const QList<IptvSource> &sources) {
        runTask(storeFor().saveSources(sources));
        LibraryProvider &library = makeLibrary();
        runTask(library.lifecycle().bootstrap());
        advance(LibraryLifecycle::kDeferredPauseMs);
        EXPECT_TRUE(runUntil([&] { return library.lifecycle().deferredBootstrapDone(); }));
        return library;
    }
    // Year and TMDB id are optional because they decide how a title is identified: with both left
    // out, little more than the title is there to match on.
    static MediaItem film(const QString &id, const QString &title, const QString &sourceId,
                          std::optional<qint64> year = std::nullopt, std::optional<qint64> tmdb = std::nullopt) {
        MediaItem m = item(id, sourceId);
        m.title = title;
        m.year = year;
        m.tmdbId = tmdb;
        return m;
    }
    static MediaItem show(const QString &id, const QString &title, const QString &sourceId,
                          std::optional<qint64> year = std::nullopt) {
        MediaItem m = film(id, title, sourceId, year);
        m.kind = MediaKind::series;
        return m;
    }
    LibraryHomeShelves &shelves(LibraryProvider &library) { return library.home().shelves(); }
};

// ---- De-duplication and collapse

TEST_F(LibraryShelves, TheDedupeKeyNamesATitleByFamilyIdsOrTitleAndYear) {
    // One source is enough here, as the key is worked out from the item alone in these cases.
    LibraryProvider &library = libraryWith({source(QStringLiteral("a"))});
    LibraryVodIndex &index = library.vod().index();
    MediaItem anime = show(QStringLiteral("s-al"), QStringLiteral("Frieren"), QStringLiteral("a"));
    anime.anilistId = 154587;
    // An item with a series id and an episode number. Its key is its own id, so two episodes with
    // the same title would not be merged.
    MediaItem episode = film(QStringLiteral("ep"), QStringLiteral("Pilot"), QStringLiteral("a"));
    episode.seriesId = QStringLiteral("s1");
    episode.episodeNumber = 1;
    // Just the start of the key is compared, which shows the branch taken without fixing the whole
    // format. A failure prints the full key.
    struct Case {
        MediaItem item;
        QString prefix;
    };
    const std::vector<Case> cases = {
        {film(QStringLiteral("f1"), QStringLiteral("Alien"), QStringLiteral("a"), 1979, 348), "vod:"},
        {item(QStringLiteral("ch1"), QStringLiteral("a"), MediaKind::live), "id:ch1"},
        {episode, "id:ep"},
        {anime, "series:anilist:154587"}, // its family key
        {show(QStringLiteral("s-old"), QStringLiteral("The Office"), QStringLiteral("a"), 2001), "series:"},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(index.searchDedupeKey(c.item).startsWith(c.prefix))
            << c.item.id.toStdString() << " " << index.searchDedupeKey(c.item).toStdString();

    // Same title, other year: two titles; the same year: one.
    const QString uk = index.searchDedupeKey(show(QStringLiteral("x"), QStringLiteral("The Office"), "a", 2001));
    const QString us = index.searchDedupeKey(show(QStringLiteral("y"), QStringLiteral("The Office"), "a", 2005));
    // The lower-case title gives the same key as "The Office" of 2001, so letter case does not
    // split a title, while 2005 against 2001 does.
    const QString again = index.searchDedupeKey(show(QStringLiteral("z"), QStringLiteral("the office"), "a", 2001));
    EXPECT_NE(uk, us);
    EXPECT_EQ(uk, again);
}

// The limit counts titles that were kept, not entries that were read. Duplicates and items of a
// disabled source are passed over without using up a place.
TEST_F(LibraryShelves, CollapsingStopsAtTheLimitAndSkipsDuplicatesAndHiddenSources) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a")), source(QStringLiteral("off"), false)});
    std::vector<MediaItem> thirty;
    // Title and year both differ from film to film, so none of the thirty can be merged with
    // another by accident.
    for (int i = 0; i < 30; ++i)
        thirty.push_back(film(QStringLiteral("f%1").arg(i), QStringLiteral("Film number %1").arg(i),
                              QStringLiteral("a"), 2000 + i));
    library.catalog = makeSharedList<MediaItem>(thirty);

    struct Case {
        const char *what;
        std::vector<MediaItem> items;
        int limit;
        QStringList expected;
    };
    QStringList first18;
    for (int i = 0; i < 18; ++i)
        first18 << QStringLiteral("f%1").arg(i);
    // Each film takes four entries here, so f17, the eighteenth title, first appears at index 17 *
    // 4 = 68. Counting entries instead of kept titles would stop after f4.
    std::vector<MediaItem> noisy;
    for (int i = 0; i < 30; ++i) {
        noisy.push_back(thirty[std::size_t(i)]);
        noisy.push_back(thirty[std::size_t(i)]); // the same title again
        noisy.push_back(item(QStringLiteral("hidden%1").arg(i), QStringLiteral("off")));
        // A live item is keyed by its id, so it cannot fall out as a duplicate title. It is absent
        // from the result because its source is disabled.
        noisy.push_back(item(QStringLiteral("hiddenLive%1").arg(i), QStringLiteral("off"), MediaKind::live));
    }
    // A limit of 0 means no items at all, not an unlimited shelf.
    const std::vector<Case> cases = {
        {"30 distinct", thirty, 18, first18},
        {"duplicates and hidden sources do not count", noisy, 18, first18},
        {"a smaller limit", thirty, 2, {"f0", "f1"}},
        {"no limit", thirty, 0, {}},
        {"nothing", {}, 18, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shelfIds(shelves(library).collapseHomeShelfItems(c.items, c.limit)), c.expected) << c.what;
}

// Two copies of one film, from two sources, share TMDB id 348 and so form one family. The shelf
// shows one of them, and the stored preference decides which.
TEST_F(LibraryShelves, AFilmFamilyCollapsesToTheVariantTheUserWouldOpen) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a")), source(QStringLiteral("b"))});
    const MediaItem a = film(QStringLiteral("va"), QStringLiteral("Alien"), QStringLiteral("a"), 1979, 348);
    const MediaItem b = film(QStringLiteral("vb"), QStringLiteral("Alien"), QStringLiteral("b"), 1979, 348);
    // Both variants are in the catalogue, so the family can be looked up there and not just in the
    // list passed in.
    library.catalog = makeSharedList<MediaItem>({a, b});
    // The map goes from family key to item id. It names vb, the second in the input, so a collapse
    // that simply kept the first item would return va and fail.
    library.state().preferredVodVariants = {{QStringLiteral("tmdb:movie:348"), QStringLiteral("vb")}};
    EXPECT_EQ(shelfIds(shelves(library).collapseHomeShelfItems({a, b}, 18)), QStringList{"vb"});
    // Discovery shelves follow the same preference as the ordinary ones.
    EXPECT_EQ(shelfIds(shelves(library).filterDiscoveryShelf({a, b})), QStringList{"vb"});
}

// ---- Labels and library-backed items

TEST_F(LibraryShelves, ShelfLabelsCountSourcesAndNameSimklForItsEpisodeProgress) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a")), source(QStringLiteral("b"))});
    const MediaItem a = film(QStringLiteral("va"), QStringLiteral("Alien"), QStringLiteral("a"), 1979, 348);
    const MediaItem b = film(QStringLiteral("vb"), QStringLiteral("Alien"), QStringLiteral("b"), 1979, 348);
    library.catalog = makeSharedList<MediaItem>({a, b});
    // Builds a series with no source id. With the default URL origin it has nothing but a generic
    // label of its own, which the SIMKL label may replace.
    auto simkl = [](const QString &id, std::optional<QString> subtitle, MediaOrigin origin = MediaOrigin::url) {
        MediaItem m = item(id, std::nullopt, MediaKind::series, origin);
        m.subtitle = std::move(subtitle);
        return m;
    };
    // The tag and a progress of 0.5 are enough without any episode count in the subtitle.
    MediaItem tagged = simkl(QStringLiteral("t1"), std::nullopt);
    tagged.tags = {QStringLiteral("simkl-watching")};
    tagged.progress = 0.5;
    MediaItem taggedDone = tagged;
    // At 0.995 the series counts as finished, so the label falls back to the one for its URL
    // origin.
    taggedDone.progress = 0.995;
    // The count has outer spaces, spaces around the slash and capitals, and is still recognised.
    MediaItem byId = simkl(QStringLiteral("x"), QStringLiteral("  3 / 10 EPS "));
    byId.simklId = QStringLiteral("12345");
    // Tagged and with an episode count, but without a play URL. That makes it a placeholder from
    // the tracker, which keeps the library's label.
    MediaItem shell = simkl(QStringLiteral("simkl:99"), QStringLiteral("2/8 eps"));
    shell.playUrl.clear();
    shell.tags = {QStringLiteral("simkl-watching")};
    // The id and subtitle look like SIMKL, yet the item belongs to source a. The name of a real
    // source wins over the SIMKL label.
    MediaItem fromPanel = simkl(QStringLiteral("simkl:7"), QStringLiteral("1/3 eps"), MediaOrigin::iptvXtream);
    fromPanel.sourceId = QStringLiteral("a");

    LibraryHomeShelves &s = shelves(library);
    // Asked from the library instead of written out, so the test does not depend on the wording.
    // It also serves the finished and the plain item, which have the same origin and no source.
    const QString urlLabel = library.sources().streamUrls().sourceLabelFor(tagged);
    struct Case {
        const char *what;
        MediaItem item;
        QString label;
    };
    const std::vector<Case> cases = {
        {"a family of two sources", a, QStringLiteral("2 sources")},
        {"tagged, in progress", tagged, QStringLiteral("SIMKL")},
        {"tagged, finished", taggedDone, urlLabel},
        {"episode count and a SIMKL id", byId, QStringLiteral("SIMKL")},
        {"a tracker placeholder keeps the library label", shell, library.sources().streamUrls().sourceLabelFor(shell)},
        {"a named source is no generic label", fromPanel, library.sources().streamUrls().sourceLabelFor(fromPanel)},
        {"no SIMKL mark", simkl(QStringLiteral("plain"), QStringLiteral("3/10 eps")), urlLabel},
    };
    for (const Case &c : cases)
        EXPECT_EQ(s.shelfSourceLabelFor(c.item), c.label) << c.what;
    // Comparing with sourceLabelFor would also pass if both calls answered SIMKL, so that answer
    // is ruled out here.
    EXPECT_NE(s.shelfSourceLabelFor(fromPanel), QStringLiteral("SIMKL"));

    // The recogniser needs the word "eps" after the numbers: "3/10" alone could be a rating or a
    // date.
    EXPECT_TRUE(looksLikeSimklEpisodeProgress(byId));
    EXPECT_FALSE(looksLikeSimklEpisodeProgress(simkl(QStringLiteral("n"), QStringLiteral("3/10"))));
    // Tag and progress are unchanged, so the kind alone makes the difference: a film has no
    // episode progress.
    MediaItem taggedFilm = tagged;
    taggedFilm.kind = MediaKind::vod;
    EXPECT_FALSE(looksLikeSimklEpisodeProgress(taggedFilm));
}

// An item is backed when its origin is a library source, when it is a tracker placeholder, or when
// the local file or download is still listed. A deletion recorded in the history overrides the
// source.
TEST_F(LibraryShelves, LibraryBackedItemsAreOfSourcesShellsOrStillHeldLocally) {
    LibraryProvider &library = libraryWith({source(QStringLiteral("a"))});
    // The two local files are alike except for their ids. What separates them is that one is put
    // in localMedia below; the two downloads are set apart in the same way by the download
    // manager.
    const MediaItem kept = item(QStringLiteral("kept"), std::nullopt, MediaKind::local, MediaOrigin::localFile);
    const MediaItem removed = item(QStringLiteral("removed"), std::nullopt, MediaKind::local, MediaOrigin::localFile);
    const MediaItem downloaded = item(QStringLiteral("dl-1"), std::nullopt, MediaKind::local, MediaOrigin::download);
    const MediaItem gone = item(QStringLiteral("dl-2"), std::nullopt, MediaKind::local, MediaOrigin::download);
    library.localMedia = makeSharedList<MediaItem>({kept});
    // Registers dl-1 as completed without running a download. dl-2 is left out on purpose.
    library.downloads().manager().restoreCompletedItems({downloaded});
    MediaItem shell = item(QStringLiteral("simkl:1"), std::nullopt, MediaKind::series, MediaOrigin::url);
    shell.playUrl.clear();
    shell.tags = {QStringLiteral("simkl-watching")};
    // Has source a, like the first case in the table, so it would be backed if its id had no
    // tombstone.
    MediaItem deleted = item(QStringLiteral("deleted"), QStringLiteral("a"));
    library.state().historyTombstones.insert(deleted.id, DateTime::nowUtc(clock));

    struct Case {
        const char *what;
        MediaItem item;
        bool backed;
    };
    // The URL and the tracker placeholder share an origin. The placeholder is accepted for its
    // empty play URL together with its SIMKL mark.
    const std::vector<Case> cases = {
        {"Xtream", item(QStringLiteral("x"), QStringLiteral("a")), true},
        {"M3U", item(QStringLiteral("m"), QStringLiteral("a"), MediaKind::vod, MediaOrigin::iptvM3u), true},
        {"Plex", item(QStringLiteral("p"), QStringLiteral("a"), MediaKind::vod, MediaOrigin::plex), true},
        {"Jellyfin", item(QStringLiteral("j"), QStringLiteral("a"), MediaKind::vod, MediaOrigin::jellyfin), true},
        {"custom catalogue", item(QStringLiteral("c"), std::nullopt, MediaKind::vod, MediaOrigin::customCatalog),
         true},
        {"tracker placeholder", shell, true},
        {"local file still held", kept, true},
        {"local file removed", removed, false},
        {"completed download", downloaded, true},
        {"download no longer there", gone, false},
        {"URL", item(QStringLiteral("u"), std::nullopt, MediaKind::vod, MediaOrigin::url), false},
        {"torrent", item(QStringLiteral("t"), std::nullopt, MediaKind::vod, MediaOrigin::torrent), false},
        {"deleted from the history", deleted, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(shelves(library).isLibraryBackedShelfItem(c.item), c.backed) << c.what;
}

// ---- Discovery shelves against a loopback TMDB

QByteArray tmdbPage(const char *prefix, int from, int count, const char *type) {
    // Builds one page of results with the ids from, from + 1 and so on. Each entry has the film
    // fields (title, release_date) and the series fields (name, first_air_date), so one builder
    // serves every list. A count of 0 gives a valid page with an empty result array.
    Json results = Json::array();
    for (int i = 0; i < count; ++i) {
        // The number in the title is the id: tmdbPage("Pop", 101, 30, "movie") gives "Pop 101" to
        // "Pop 130", the titles used in the catalogue below.
        const std::string title = std::string(prefix) + " " + std::to_string(from + i);
        results.push_back(Json{{"id", from + i},
                               {"title", title},
                               {"name", title},
                               {"media_type", type},
                               {"release_date", "2020-01-01"},
                               {"first_air_date", "2020-01-01"}});
    }
    return QByteArray::fromStdString(Json{{"page", 1}, {"results", results}}.dump());
}

// Adds a fake TMDB server and a catalogue that matches its answers, so that each shelf has more
// candidates than it may show.
class LibraryDiscovery : public LibraryShelves {
protected:
    // The address is passed in an environment variable, which is process-wide. It has to be set
    // before a test makes its first request.
    void SetUp() override {
        LibraryShelves::SetUp();
        qputenv("KIVO_TMDB_API_BASE", tmdb.apiBase().toUtf8());
        // Trending: ids 1..30; popular films: ids 101..130; no shows.
        tmdb.answer("/trending/all/week", tmdbPage("Trend", 1, 30, "movie"));
        tmdb.answer("/movie/popular", tmdbPage("Pop", 101, 30, "movie"));
        tmdb.answer("/tv/popular", tmdbPage("Show", 0, 0, "tv"));
    }
    // The base is torn down first, while the variable still points at the fake server. The
    // variable is then removed so that later tests in this process do not inherit it.
    void TearDown() override {
        LibraryShelves::TearDown();
        qunsetenv("KIVO_TMDB_API_BASE");
    }

    // Films of source "a" for trending ids 1..30 and popular ids 101..130,
    // and a few of source "b".
    LibraryProvider &discoveryLibrary() {
        // Playlists the loopback refuses at once, for the idle syncs after the reveal.
        QList<IptvSource> sources = {source(QStringLiteral("a")), source(QStringLiteral("b"))};
        for (IptvSource &s : sources)
            s.playlistUrl = tmdb.server.url(QStringLiteral("/lists/") + s.id + QStringLiteral(".m3u"));
        LibraryProvider &library = libraryWith(sources);
        std::vector<MediaItem> catalogue;
        // Only t1 to t3 belong to source b; t4 to t30 and every p item belong to a. Later tests
        // rely on this split: hiding b takes three items from the trending shelf, and hiding a
        // leaves just those three.
        for (int i = 1; i <= 30; ++i) {
            catalogue.push_back(film(QStringLiteral("t%1").arg(i), QStringLiteral("Trend %1").arg(i),
                                     i <= 3 ? QStringLiteral("b") : QStringLiteral("a"), 2020, i));
            catalogue.push_back(film(QStringLiteral("p%1").arg(i), QStringLiteral("Pop %1").arg(100 + i),
                                     QStringLiteral("a"), 2020, 100 + i));
        }
        library.catalog = makeSharedList<MediaItem>(std::move(catalogue));
        // Set after the bootstrap and directly in the state, so no discovery with this key can
        // have begun during start-up.
        library.state().tmdbCredentials.apiKey = QString::fromLatin1(FakeTmdb::kKey);
        return library;
    }
    // Starts a run and moves the clock past the queue's low-priority gaps
    // until it ended.
    void runDiscovery(LibraryProvider &library) {
        // Detached because the task waits for clock time that only this function supplies. Waiting
        // for it here would never end.
        detach(shelves(library).ensureTmdbDiscoveryShelves(), QStringLiteral("test"));
        // At most 40 steps of 500 ms, 20 seconds on the manual clock, so a run that hangs fails
        // the test instead of blocking it.
        for (int i = 0; i < 40 && shelves(library).discoveryLoading(); ++i)
            advance(500);
        // A failed ASSERT leaves this helper but not the test that called it, so further failures
        // may follow the first.
        ASSERT_FALSE(shelves(library).discoveryLoading());
    }

    FakeTmdb tmdb;
};

// Covers the three outcomes of a call: a first run that fills the shelves, a skipped run for
// unchanged inputs, and a run whose result equals the stored one.
TEST_F(LibraryDiscovery, TrendingAndPopularMatchLocalItemsEighteenPerShelf) {
    LibraryProvider &library = discoveryLibrary();
    const int revision = shelves(library).discoveryRevision();
    runDiscovery(library);
    LibraryHomeShelves &s = shelves(library);
    EXPECT_TRUE(s.discoveryLoaded());
    EXPECT_EQ(s.discoveryRevision(), revision + 1);
    const std::vector<MediaItem> trending = s.tmdbTrendingShelf();
    const std::vector<MediaItem> popular = s.tmdbPopularShelf();
    ASSERT_EQ(trending.size(), 18u);
    ASSERT_EQ(popular.size(), 18u);
    EXPECT_EQ(trending.front().id, QStringLiteral("t1"));
    EXPECT_EQ(popular.front().id, QStringLiteral("p1"));
    // The log line gives the capped sizes next to the 30 hits of each list, and its count shows
    // that the run happened once.
    EXPECT_EQ(linesContaining(QStringLiteral("tmdb-discovery trending=18 popular=18 hits=30+30")), 1);
    // Trending ranks first, then popular.
    const QHash<qint64, int> ranks = s.catalogPopularTmdbRank();
    // Ranks start at 0, so the fallback of -1 keeps an unranked id apart from the first place.
    EXPECT_EQ(ranks.value(1, -1), 0);
    // Trending fills ranks 0 to 17, so the first popular film comes at 18.
    EXPECT_EQ(ranks.value(101, -1), 18);

    // The same inputs: no second run, no request.
    const int requests = tmdb.total();
    runDiscovery(library);
    EXPECT_EQ(tmdb.total(), requests);
    EXPECT_EQ(s.discoveryRevision(), revision + 1);

    // New inputs with the same result: a run, but no new revision.
    ++library.sourceVisibilityRevision;
    // This revision is part of the discovery key, so raising it makes the stored key out of date
    // without changing a single item.
    runDiscovery(library);
    // The second log line proves that the run took place, which gives the unchanged revision below
    // its meaning.
    EXPECT_EQ(linesContaining(QStringLiteral("tmdb-discovery trending=18")), 2);
    EXPECT_EQ(s.discoveryRevision(), revision + 1);
}

// The stored shelf keeps what the last run found. Source visibility and the parental lock are
// applied each time it is read, so neither has to wait for a new run.
TEST_F(LibraryDiscovery, EveryReadFollowsVisibilityAndTheLock) {
    LibraryProvider &library = discoveryLibrary();
    runDiscovery(library);
    LibraryHomeShelves &s = shelves(library);
    ASSERT_EQ(shelfIds(s.tmdbTrendingShelf()).mid(0, 3), (QStringList{"t1", "t2", "t3"}));

    // Source b disabled: its items leave at once, before any new run.
    QList<IptvSource> list(library.sources().list()->begin(), library.sources().list()->end());
    // Index 1 is source b, following the order in which discoveryLibrary saved the two.
    list[1].enabled = false;
    library.sources().setList(makeSharedList<IptvSource>(std::vector<IptvSource>(list.begin(), list.end())));
    const QStringList visible = shelfIds(s.tmdbTrendingShelf());
    // 18 stored items less t1 to t3. The gap is not filled with t19 and later until a run builds
    // the shelf again.
    EXPECT_EQ(visible.size(), 15);
    EXPECT_FALSE(visible.contains(QStringLiteral("t1")));
    list[1].enabled = true;
    library.sources().setList(makeSharedList<IptvSource>(std::vector<IptvSource>(list.begin(), list.end())));
    // All 18 are back without a run, so the hidden items were filtered on reading and not removed
    // from the store.
    EXPECT_EQ(s.tmdbTrendingShelf().size(), 18u);

    // The lock hides source a once engaged.
    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});
    library.parentalLock = &lock;
    // The settings are loaded first, then the PIN and the hidden sources are set, and the session
    // is locked last, since hiding applies to an engaged lock.
    runTask(lock.load());
    runTask(lock.setPin(QStringLiteral("4321")));
    runTask(lock.setHiddenSourceIds({QStringLiteral("a")}));
    lock.lockSession();
    // Of the 18 stored trending items, just the three from b remain. Every popular item is from a,
    // so that shelf is empty.
    EXPECT_EQ(shelfIds(s.tmdbTrendingShelf()), (QStringList{"t1", "t2", "t3"}));
    EXPECT_TRUE(s.tmdbPopularShelf().empty());
    // The lock is a local object while the library belongs to the fixture, so the pointer must be
    // cleared before the lock is destroyed.
    library.parentalLock = nullptr;
}

// A refused key and a rate limit are treated alike: shelves, revision and stored key stay as the
// last good run left them.
TEST_F(LibraryDiscovery, RefusedAndLimitedAnswersKeepTheShelvesAndTryAgain) {
    LibraryProvider &library = discoveryLibrary();
    runDiscovery(library);
    LibraryHomeShelves &s = shelves(library);
    const int revision = s.discoveryRevision();
    const std::optional<QString> key = s.discoveryKey();

    for (const FakeResponse &answer : {FakeTmdb::unauthorized(), FakeTmdb::rateLimited()}) {
        // All three lists must fail, or a partial answer could still give a result to store.
        for (const char *path : {"/trending/all/week", "/movie/popular", "/tv/popular"})
            tmdb.answer(QString::fromLatin1(path), [answer](const RecordedRequest &) { return answer; });
        // Cached answers would let the run finish without asking the server. With the cache empty
        // and a new revision, it has to send requests.
        library.network().tmdbDiscovery().clearCache();
        ++library.sourceVisibilityRevision;
        const int before = tmdb.total();
        runDiscovery(library);
        EXPECT_GT(tmdb.total(), before);
        EXPECT_TRUE(s.discoveryLoaded());
        EXPECT_EQ(s.discoveryKey(), key); // the new key is not stored
        EXPECT_EQ(s.tmdbTrendingShelf().size(), 18u);
        EXPECT_EQ(s.discoveryRevision(), revision);
        // The same inputs run again.
        const int again = tmdb.total();
        // After a good run the same inputs send nothing. Here the stored key is still the old one,
        // so the inputs still count as new and the server is asked again.
        runDiscovery(library);
        EXPECT_GT(tmdb.total(), again);
    }
}

TEST_F(LibraryDiscovery, RemovingTheKeyEmptiesTheShelvesOnce) {
    LibraryProvider &library = discoveryLibrary();
    runDiscovery(library);
    LibraryHomeShelves &s = shelves(library);
    const int revision = s.discoveryRevision();
    // Two spaces, not an empty text: a key that is blank after trimming counts as no key.
    library.state().tmdbCredentials.apiKey = QStringLiteral("  ");
    // No request is needed here, so the task can be awaited without moving the clock.
    runTask(s.ensureTmdbDiscoveryShelves());
    EXPECT_TRUE(s.tmdbTrendingShelf().empty());
    EXPECT_TRUE(s.tmdbPopularShelf().empty());
    EXPECT_FALSE(s.discoveryLoaded());
    EXPECT_FALSE(s.discoveryKey());
    EXPECT_EQ(s.discoveryRevision(), revision + 1);
    runTask(s.ensureTmdbDiscoveryShelves());
    // The second call finds the shelves already empty and does not raise the revision again.
    EXPECT_EQ(s.discoveryRevision(), revision + 1);
    // The ranks come from the shelves, so they vanish with them.
    EXPECT_TRUE(s.catalogPopularTmdbRank().isEmpty());
}

// The app leaves the foreground while an answer is on its way. The run must still end and clear
// its loading flag, but its result is dropped.
TEST_F(LibraryDiscovery, ARunFinishingInTheBackgroundStoresNothing) {
    LibraryProvider &library = discoveryLibrary();
    FakeResponse held = FakeResponse::json(tmdbPage("Trend", 1, 30, "movie"));
    // The server keeps this answer back until releaseHeld, which fixes the moment at which the run
    // is waiting.
    held.held = true;
    tmdb.answer("/trending/all/week", [held](const RecordedRequest &) { return held; });
    detach(shelves(library).ensureTmdbDiscoveryShelves(), QStringLiteral("test"));
    // The clock moves only until the request has arrived. Switching to the background earlier
    // could stop the run before it asked anything.
    for (int i = 0; i < 40 && tmdb.server.heldCount() == 0; ++i)
        advance(500);
    ASSERT_EQ(tmdb.server.heldCount(), 1);
    library.lifecycle().shell().appForeground = false;
    tmdb.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return !shelves(library).discoveryLoading(); }));
    library.lifecycle().shell().appForeground = true;
    EXPECT_FALSE(shelves(library).discoveryLoaded());
    // Reads the state directly, since the shelf getter filters and could show an empty list while
    // items were stored.
    EXPECT_TRUE(library.state().tmdbTrendingShelf->empty());
}

// ---- Remote boosts

TEST_F(LibraryDiscovery, RemoteBoostsStoreTheirKeyAndNotifyOnlyWhenTheyChanged) {
    // Three gates are checked in turn: the home reveal must have settled, the inputs must differ
    // from the stored key, and the boosts must differ before a cache is dropped or a change is
    // announced.
    LibraryProvider &library = discoveryLibrary();
    // The watched film is the seed: its TMDB id 5 leads to the two /movie/5/ requests answered
    // below.
    MediaItem seed = film(QStringLiteral("t5"), QStringLiteral("Trend 5"), QStringLiteral("a"), 2020, 5);
    library.historyList = makeSharedList<MediaItem>({seed});
    // Ids 6 and 7, which the catalogue has as t6 and t7, so the answers can be matched to local
    // items.
    const QByteArray similar = tmdbPage("Trend", 6, 2, "movie");
    tmdb.answer("/movie/5/similar", similar);
    tmdb.answer("/movie/5/recommendations", similar);
    LibraryHomeShelves &s = shelves(library);

    auto run = [&] {
        detach(s.ensureRemoteRecommendations(), QStringLiteral("test"));
        // Up to 80 steps of one second. On failure the recent log lines are printed, as they show
        // where the run stopped.
        for (int i = 0; i < 80 && s.remoteBoostsLoading(); ++i)
            advance(1000);
        ASSERT_FALSE(s.remoteBoostsLoading()) << log->recentLines().join(QStringLiteral("\n")).toStdString();
    };
    run(); // before the home reveal: nothing
    EXPECT_FALSE(s.remoteBoostsKey());
    library.lifecycle().markHomeRevealSettled(QStringLiteral("test"));

    int notified = 0;
    QObject::connect(&library, &LibraryProvider::changed, &library, [&] { ++notified; });
    // An empty list is still a non-null pointer, so the test can see whether the cache was dropped
    // or left alone.
    library.state().recommendationsCache = makeSharedList<MediaItem>();
    run();
    settle();
    ASSERT_TRUE(s.remoteBoostsKey());
    EXPECT_FALSE(library.state().remoteBoosts->isEmpty());
    EXPECT_FALSE(library.state().recommendationsCache);
    EXPECT_GE(notified, 1);
    EXPECT_EQ(linesContaining(QStringLiteral("for-you-remote boosts=")), 1);

    // New inputs, the same boosts: the key moves, nothing else.
    const QString firstKey = *s.remoteBoostsKey();
    // Holds on to the first result so that the contents can be compared after the second run.
    const auto boosts = library.state().remoteBoosts;
    // Another watchlist changes the inputs, and so the key, but leads to the same boosts.
    library.watchlist = makeSharedList<MediaItem>({item(QStringLiteral("w"), QStringLiteral("a"))});
    library.state().recommendationsCache = makeSharedList<MediaItem>();
    notified = 0;
    run();
    settle();
    ASSERT_TRUE(s.remoteBoostsKey());
    EXPECT_NE(*s.remoteBoostsKey(), firstKey);
    EXPECT_EQ(*library.state().remoteBoosts, *boosts);
    EXPECT_TRUE(library.state().recommendationsCache);
    EXPECT_EQ(notified, 0);
    // A second log line shows that the run did happen and that its silence comes from equal
    // results.
    EXPECT_EQ(linesContaining(QStringLiteral("for-you-remote boosts=")), 2);

    // Unchanged inputs: no run.
    run();
    EXPECT_EQ(linesContaining(QStringLiteral("for-you-remote boosts=")), 2);
}

// ---- Catalogue browse inputs

TEST_F(LibraryShelves, TheWatchedIndexFollowsTheBrowseStampAndBrowsingUsesTheCachedGenres) {
    // The browse stamp stands for the inputs of catalogue browsing. While it is unchanged the
    // watched index is reused, and a new history or other preferences move it.
    LibraryProvider &library = libraryWith({source(QStringLiteral("a"))});
    LibraryHomeShelves &s = shelves(library);
    MediaItem seen = film(QStringLiteral("seen"), QStringLiteral("Seen"), QStringLiteral("a"), 2001);
    seen.progress = 0.95;
    MediaItem fresh = film(QStringLiteral("fresh"), QStringLiteral("Fresh"), QStringLiteral("a"), 2002);
    // The details id links the film to its entry in the details cache, from which its genres are
    // read.
    fresh.detailsId = QStringLiteral("d-fresh");
    MediaDetails details;
    details.genres = {QStringLiteral("Horror")};
    library.state().detailsCache.append({QStringLiteral("d-fresh"), details});
    EXPECT_EQ(s.catalogItemExtraGenres(fresh), QStringList{"Horror"});
    EXPECT_TRUE(s.catalogItemExtraGenres(seen).isEmpty());

    const std::int64_t stamp = s.catalogBrowseStamp();
    const CatalogWatchedIndex *index = &s.catalogWatchedIndex();
    // The same address twice means that the index was not built again.
    EXPECT_EQ(&s.catalogWatchedIndex(), index);
    EXPECT_EQ(s.catalogBrowseStamp(), stamp);
    library.historyList = makeSharedList<MediaItem>({seen});
    // List and revision are changed together, as the revision is what marks a new history.
    ++library.historyRevision;
    EXPECT_NE(s.catalogBrowseStamp(), stamp);
    EXPECT_TRUE(s.catalogWatchedIndex().isWatched(seen));

    CatalogBrowsePrefs prefs;
    // Default preferences hide watched titles, and a progress of 0.95 counts as watched.
    EXPECT_EQ(shelfIds(s.applyCatalogBrowseItems({seen, fresh}, 18, prefs)), QStringList{"fresh"});
    prefs.hideWatched = false;
    prefs.includeGenres = {QStringLiteral("horror")};
    // Watched titles are allowed now, so the seen film drops out because it has no cached genre.
    // "horror" matches "Horror", so case is ignored.
    EXPECT_EQ(shelfIds(s.applyCatalogBrowseItems({seen, fresh}, 18, prefs)), QStringList{"fresh"});
    prefs.includeGenres.clear();
    // Neither filter applies any more and both films would pass, so the limit of 1 does the
    // cutting.
    EXPECT_EQ(s.applyCatalogBrowseItems({seen, fresh}, 1, prefs).size(), 1u);

    const std::int64_t before = s.catalogBrowseStamp();
    s.catalogBrowsePrefs.hideWatched = false;
    EXPECT_NE(s.catalogBrowseStamp(), before);
}

TEST_F(LibraryShelves, MyListPreferencesAreSavedInTheProfile) {
    LibraryProvider &library = libraryWith({});
    MyListUiPrefs prefs;
    prefs.kind = MyListKindFilter::series;
    prefs.sort = MyListSort::titleAsc;
    runTask(shelves(library).saveMyListUiPrefs(prefs));
    // Read back through the store and not from the provider, so the values must really have been
    // saved.
    const MyListUiPrefs loaded = runTask(storeFor().loadMyListUiPrefs());
    EXPECT_EQ(loaded.kind, MyListKindFilter::series);
    EXPECT_EQ(loaded.sort, MyListSort::titleAsc);
}

} // namespace

// TMDB collections in the library against a loopback TMDB, and the rows of
// My List.
#include "library_fixture.h"

#include "models/library_collection.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_collections.h"
#include "providers/library/vod/library_vod_index.h"
#include "services/metadata/tmdb_client.h"
#include "support/fake_tmdb.h"

#include <QUuid>
#include <atomic>
#include <functional>
#include <mutex>

using namespace kivo;
using namespace kivo::test;

namespace {

// Fixture for building collections from TMDB data. The fake starts out knowing collection 10 with
// four parts, and the library is made afterwards. Each test then picks its case through the key,
// the catalogue and the item being shown, and checks three results: the collections in memory,
// those in the store, and the number of change signals in `notified`.
class VodTmdbCollections : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Set before makeLibrary, so nothing built along with the library can read the environment
        // without the loopback address in it.
        qputenv("KIVO_TMDB_API_BASE", tmdb.apiBase().toUtf8());
        tmdb.answer("/collection/10", R"({"name": "Saga Collection", "overview": "All parts",
            "poster_path": "/p.jpg", "backdrop_path": "/b.jpg", "parts": [
            {"id": 101, "title": "Saga", "release_date": "2001-05-01"},
            {"id": 102, "title": "Saga Returns", "release_date": "2004-06-01"},
            {"id": 103, "title": "Saga Ends", "release_date": "2009-07-01"},
            {"id": 104, "title": "Saga Lost", "release_date": "2012-01-01"}]})");
        lib = &makeLibrary();
        // The library is also the context object, so the connection ends with it and the counter
        // is not touched after it is gone.
        QObject::connect(lib, &LibraryProvider::changed, lib, [this] { ++notified; });
    }
    void TearDown() override {
        // The environment belongs to the whole process. The address stays set while the base class
        // tears down and is removed afterwards, or later tests in this process would be pointed at
        // a server that no longer exists.
        LibraryFixture::TearDown();
        qunsetenv("KIVO_TMDB_API_BASE");
    }
    LibraryVodCollections &collections() { return lib->vod().collections(); }
    // The year has no default, so each caller must decide on it. The TMDB id is empty unless
    // given, which leaves title and year as the only way to match the item to a part.
    static MediaItem film(const QString &id, const QString &title, std::optional<std::int64_t> year,
                          std::optional<std::int64_t> tmdbId = std::nullopt,
                          MediaKind kind = MediaKind::vod) {
        MediaItem m = item(id, std::nullopt, kind, MediaOrigin::url);
        m.title = title;
        m.year = year;
        m.tmdbId = tmdbId;
        return m;
    }
    // Tests that skip this call run without a key, and then no request is expected to reach the
    // fake at all.
    void useKey() { lib->state().tmdbCredentials.apiKey = QString::fromLatin1(FakeTmdb::kKey); }
    // Reads through a store rather than from the library's state, so a test can tell a saved
    // collection from one that is only held in memory.
    std::vector<LibraryCollection> stored() { return runTask(storeFor().loadCollections()); }

    FakeTmdb tmdb;
    LibraryProvider *lib = nullptr;
    int notified = 0;
};

// With no key the collection is built from the arguments alone: the given name, the given TMDB id
// and the shown item as its single member. It is still saved and announced once.
TEST_F(VodTmdbCollections, WithoutAKeyTheCollectionHoldsTheShownItemUnderTheDetailsName) {
    runTask(collections().ensureTmdbCollection(10, QStringLiteral("From details"), QStringLiteral("shown")));
    EXPECT_EQ(tmdb.total(), 0);
    const std::vector<LibraryCollection> saved = stored();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, QStringLiteral("From details"));
    EXPECT_EQ(saved[0].tmdbCollectionId, 10);
    EXPECT_EQ(saved[0].mediaItemIds, QStringList{"shown"});
    // QUuid::fromString gives a null id for text it can't parse, so this rejects a malformed id
    // before the version is looked at.
    EXPECT_FALSE(QUuid::fromString(saved[0].id).isNull());
    EXPECT_EQ(QUuid::fromString(saved[0].id).version(), QUuid::Random);
    EXPECT_TRUE(saved[0].createdAt);
    EXPECT_EQ(notified, 1);
}

// Only items that count as films may join a collection. The details name differs from the one TMDB
// gives, so the name check also shows which of the two wins when TMDB answers.
TEST_F(VodTmdbCollections, PartsAreMatchedByTmdbIdThenByTitleAndYearNeverAsASeries) {
    useKey();
    lib->catalog = makeSharedList<MediaItem>({
        film(QStringLiteral("first"), QStringLiteral("Saga"), 2001, 101),
        // No TMDB id: matched by its title and year.
        film(QStringLiteral("second"), QStringLiteral("Saga Returns"), 2004),
        // A series and an episode of the same titles never count.
        film(QStringLiteral("show"), QStringLiteral("Saga Ends"), 2009, 103, MediaKind::series),
        [] {
            // An episode has the same kind as a film here, and this one even carries the right
            // TMDB id, 103. Only the season and episode numbers set it apart, so matching by id
            // alone would wrongly take it in.
            MediaItem ep = film(QStringLiteral("ep"), QStringLiteral("Saga Ends"), 2009, 103);
            ep.seasonNumber = 1;
            ep.episodeNumber = 1;
            return ep;
        }(),
        // Another year: not the part.
        film(QStringLiteral("remake"), QStringLiteral("Saga Lost"), 2031),
    });
    // The item "shown" is not in the catalogue and matches no part, yet it must become a member,
    // ahead of the two local matches.
    runTask(collections().ensureTmdbCollection(10, QStringLiteral("Details name"), QStringLiteral("shown")));
    EXPECT_EQ(tmdb.count(QStringLiteral("/collection/10")), 1);
    const std::vector<LibraryCollection> held = lib->state().collections;
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].name, QStringLiteral("Saga Collection"));
    EXPECT_EQ(held[0].overview, QStringLiteral("All parts"));
    // The optional is tested before it is read. Only the ending is compared, because TMDB supplies
    // a bare path and the image address put in front of it is not what this test is about.
    EXPECT_TRUE(held[0].posterUrl && held[0].posterUrl->endsWith(QStringLiteral("/p.jpg")));
    EXPECT_EQ(held[0].mediaItemIds, (QStringList{"shown", "first", "second"}));
    EXPECT_EQ(stored()[0].mediaItemIds, held[0].mediaItemIds);

    // Nothing new: nothing stored, nobody told.
    const int before = notified;
    // Both items are members already. Passing one as the shown item must neither add it twice nor
    // move it to the front, so the order stays shown, first, second.
    runTask(collections().ensureTmdbCollection(10, QStringLiteral("Details name"), QStringLiteral("first")));
    runTask(collections().ensureTmdbCollection(10, QStringLiteral("Details name"), QStringLiteral("second")));
    EXPECT_EQ(notified, before);
    EXPECT_EQ(lib->state().collections[0].mediaItemIds, held[0].mediaItemIds);
    EXPECT_EQ(lib->state().collections[0].id, held[0].id);

    // A new local part updates the collection in place.
    std::vector<MediaItem> more = *lib->catalog;
    // This film fits part 104 by id and also by title and year. The remake from 2031 is still in
    // the catalogue and must stay out, so exactly one member is added.
    more.push_back(film(QStringLiteral("fourth"), QStringLiteral("Saga Lost"), 2012, 104));
    lib->catalog = makeSharedList<MediaItem>(std::move(more));
    runTask(collections().ensureTmdbCollection(10, QStringLiteral("Details name"), QStringLiteral("shown")));
    ASSERT_EQ(lib->state().collections.size(), 1u);
    EXPECT_EQ(lib->state().collections[0].id, held[0].id);
    // The existing members keep their places and the new one goes to the end. Together with the
    // unchanged id this shows an update rather than a rebuilt collection.
    EXPECT_EQ(lib->state().collections[0].mediaItemIds, (QStringList{"shown", "first", "second", "fourth"}));
    EXPECT_EQ(notified, before + 1);
}

// Two overlapping calls for one TMDB collection must run one after the other. If both looked for
// the collection before either had stored it, each would create its own. Holding the answers back
// lets the test stop the first call halfway while the second is already waiting.
TEST_F(VodTmdbCollections, TwoCallsAtOnceGiveOneCollection) {
    useKey();
    // Whether the first call had finished when each request came in.
    std::atomic<bool> firstFinished = false;
    // The list is written in the answer handler and read in the test body, so both sides take this
    // lock.
    std::mutex seenLock;
    std::vector<bool> seen;
    tmdb.answer(QStringLiteral("/collection/20"), [&](const RecordedRequest &) {
        {
            std::lock_guard<std::mutex> hold(seenLock);
            seen.push_back(firstFinished.load());
        }
        FakeResponse r = FakeResponse::json(R"({"name": "Slow Saga", "parts": []})");
        // A held answer is not sent until releaseHeld, so the call that asked for it can't finish
        // before the test allows it.
        r.held = true;
        return r;
    });
    LibraryCollection other;
    other.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    other.name = QStringLiteral("Mine");
    // A collection unrelated to TMDB is already present. It must survive both calls, and it ends
    // up behind the new one.
    lib->state().collections = {other};
    bool secondDone = false;
    // The lambda captures nothing because captures live in the lambda object and not in the
    // coroutine. The id and the callback are taken by value, so they stay valid across the
    // suspension; the collections object is a reference and must outlive the task.
    auto run = [](LibraryVodCollections &c, QString id, std::function<void()> done) -> QCoro::Task<> {
        co_await c.ensureTmdbCollection(20, QStringLiteral("Slow"), std::move(id));
        done();
    };
    // A QCoro task starts running when it is called, so the first call is already under way when
    // the second begins.
    auto first = run(collections(), QStringLiteral("a"), [&] { firstFinished = true; });
    auto second = run(collections(), QStringLiteral("b"), [&] { secondDone = true; });
    ASSERT_TRUE(runUntil([&] { return tmdb.server.heldCount() == 1; }));
    tmdb.server.releaseHeld();
    // The first call needs its answer before it can end, and only then may the second send its
    // request. This wait is for that second request to arrive and be held in turn.
    ASSERT_TRUE(runUntil([&] { return tmdb.server.heldCount() == 1; }));
    tmdb.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return firstFinished && secondDone; }));
    // The second asked TMDB only once the first had finished.
    {
        std::lock_guard<std::mutex> hold(seenLock);
        // The first request arrives with no call finished, giving false. The second arrives after
        // the first call is done, giving true. Overlapping requests would give false twice.
        EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    }

    const std::vector<LibraryCollection> held = lib->state().collections;
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].name, QStringLiteral("Slow Saga"));
    // TMDB lists no parts here, so the members are just the shown items. The first call stores
    // "a", and the second puts its new item in front, giving "b", "a".
    EXPECT_EQ(held[0].mediaItemIds, (QStringList{"b", "a"}));
    EXPECT_EQ(held[1].name, QStringLiteral("Mine"));
    // "Mine" was only placed in memory by this test, so finding two collections in the store shows
    // that saving writes the whole list and not just the collection that changed.
    EXPECT_EQ(stored().size(), 2u);
}

// Unlike the case without a key, a request does go out, but only one: the refusal is not retried.
// The result is the same as without a key, with the name and the single member coming from the
// arguments.
TEST_F(VodTmdbCollections, ARefusedKeyStillMakesTheCollectionFromTheDetails) {
    lib->state().tmdbCredentials.apiKey = QStringLiteral("wrong-key");
    runTask(collections().ensureTmdbCollection(10, QStringLiteral("Details name"), QStringLiteral("shown")));
    EXPECT_EQ(tmdb.count(QStringLiteral("/collection/10")), 1);
    ASSERT_EQ(lib->state().collections.size(), 1u);
    EXPECT_EQ(lib->state().collections[0].name, QStringLiteral("Details name"));
    EXPECT_EQ(lib->state().collections[0].mediaItemIds, QStringList{"shown"});
}

// Fixture for the rows of My List. Tests put the lists straight into the library's state and then
// read the rows back synchronously, so no service is contacted and no sync has to run first.
class VodMyListRows : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        lib = &makeLibrary();
    }
    LibraryVodCollections &collections() { return lib->vod().collections(); }
    // The row carries no TMDB or other outside id, so two rows can be recognised as the same film
    // only by title and year.
    static MediaItem title(const QString &id, const QString &name, std::int64_t year) {
        MediaItem m = item(id, std::nullopt, MediaKind::vod, MediaOrigin::url);
        m.title = name;
        m.year = year;
        return m;
    }
    // Keeps the order of the rows, so comparing the result checks their sequence as well as which
    // ones are present.
    static QStringList ids(const QList<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.append(m.id);
        return out;
    }
    LibraryProvider *lib = nullptr;
};

// The first list to name a title supplies its row. The expected rows imply the order own list,
// Simkl, Trakt, Letterboxd: Dune comes from the own list, Alien from Simkl rather than Trakt, and
// Heat from Trakt rather than Letterboxd.
TEST_F(VodMyListRows, AllShowsEachTitleOnceAndTheOwnListFirst) {
    lib->watchlist =
        makeSharedList<MediaItem>({title(QStringLiteral("own-dune"), QStringLiteral("Dune"), 2021)});
    LibraryState &st = lib->state();
    st.letterboxdWatchlist = {title(QStringLiteral("lb-dune"), QStringLiteral("Dune"), 2021),
                              title(QStringLiteral("lb-heat"), QStringLiteral("Heat"), 1995)};
    st.traktWatchlist = {title(QStringLiteral("tr-heat"), QStringLiteral("Heat"), 1995),
                         title(QStringLiteral("tr-alien"), QStringLiteral("Alien"), 1979)};
    st.simklPlanToWatch = {title(QStringLiteral("sk-alien"), QStringLiteral("Alien"), 1979)};
    EXPECT_EQ(ids(collections().myListBrowseItems(MyListSourceFilter::all)),
              (QStringList{"own-dune", "sk-alien", "tr-heat"}));
    EXPECT_EQ(ids(collections().myListBrowseItems(MyListSourceFilter::local)), QStringList{"own-dune"});
    // Titles are dropped only against lists that are part of the same read. Dune stays here
    // although the own list has it too.
    EXPECT_EQ(ids(collections().myListBrowseItems(MyListSourceFilter::letterboxd)),
              (QStringList{"lb-dune", "lb-heat"}));
}

TEST_F(VodMyListRows, EpisodesShowAsTheirSeriesAndSimklIsItsWatchingList) {
    MediaItem show = item(QStringLiteral("show"), std::nullopt, MediaKind::series, MediaOrigin::url);
    show.title = QStringLiteral("The Show");
    // The series answers to "show" both as its id and as its stream id, the value the episode
    // carries as its seriesId.
    show.streamId = QStringLiteral("show");
    show.progress = 0.2;
    lib->catalog = makeSharedList<MediaItem>({show});
    MediaItem episode = item(QStringLiteral("ep"), std::nullopt, MediaKind::vod, MediaOrigin::url);
    episode.title = QStringLiteral("Pilot");
    episode.seriesId = QStringLiteral("show");
    episode.seasonNumber = 1;
    episode.episodeNumber = 1;
    episode.progress = 0.7;
    episode.subtitle = QStringLiteral("S01E01");
    // No series and no title to make one of: left out.
    MediaItem orphan = item(QStringLiteral("orphan"), std::nullopt, MediaKind::vod, MediaOrigin::url);
    orphan.title = QStringLiteral("Episode 3");
    orphan.seasonNumber = 1;
    orphan.episodeNumber = 3;
    lib->state().simklWatching = {episode, orphan,
                                  title(QStringLiteral("film"), QStringLiteral("Film"), 2000)};

    const QList<MediaItem> rows = collections().myListBrowseItems(MyListSourceFilter::simklWatching);
    ASSERT_EQ(ids(rows), (QStringList{"show", "film"}));
    EXPECT_EQ(rows[0].kind, MediaKind::series);
    // The series row takes its progress from the watched episode: 0.7 replaces the 0.2 the
    // catalogue holds for the show. The subtitle comes from the episode as well.
    EXPECT_EQ(rows[0].progress, 0.7);
    EXPECT_EQ(rows[0].subtitle, QStringLiteral("S01E01"));
    // The plain Simkl filter reads the watching list, while the read of all sources in the test
    // above takes its Simkl row from the plan-to-watch list.
    EXPECT_EQ(ids(collections().myListBrowseItems(MyListSourceFilter::simkl)), ids(rows));
}

// A key remembered by id alone would go stale here. The row "tr-1" is Heat and hidden behind the
// own list, then Alien and shown, then Heat and hidden again, all under one id.
TEST_F(VodMyListRows, AChangedListRowIsKeyedAfreshUnderTheSameId) {
    lib->watchlist = makeSharedList<MediaItem>({title(QStringLiteral("own-heat"), QStringLiteral("Heat"), 1995)});
    LibraryState &st = lib->state();
    st.traktWatchlist = {title(QStringLiteral("tr-1"), QStringLiteral("Heat"), 1995)};
    EXPECT_EQ(ids(collections().myListBrowseItems(MyListSourceFilter::all)), QStringList{"own-heat"});
    // The same id now names another film: no longer the own list's title.
    st.traktWatchlist = {title(QStringLiteral("tr-1"), QStringLiteral("Alien"), 1979)};
    EXPECT_EQ(ids(collections().myListBrowseItems(MyListSourceFilter::all)), (QStringList{"own-heat", "tr-1"}));
    // This changes the row inside the existing list instead of assigning a new one, so noticing
    // only replaced lists would not be enough.
    st.traktWatchlist.edit([](std::vector<MediaItem> &rows) {
        rows[0].title = QStringLiteral("Heat");
        rows[0].year = 1995;
    });
    EXPECT_EQ(ids(collections().myListBrowseItems(MyListSourceFilter::all)), QStringList{"own-heat"});
}

// The key that My List keeps must equal the one the index works out directly, whichever field was
// changed last. A field that affects the index key but is not checked when a kept key is reused
// would show up here as a mismatch.
TEST_F(VodMyListRows, TheKeptKeyIsTheIndexKeyAfterEachFieldChange) {
    MediaItem show = item(QStringLiteral("show"), std::nullopt, MediaKind::series, MediaOrigin::url);
    show.title = QStringLiteral("The Show");
    show.year = 2010;
    MediaItem episode = title(QStringLiteral("ep"), QStringLiteral("Pilot"), 2010);
    episode.seasonNumber = 1;
    episode.episodeNumber = 1;
    MediaItem live = item(QStringLiteral("live"), std::nullopt, MediaKind::live, MediaOrigin::url);
    live.title = QStringLiteral("News");
    using Change = std::function<void(MediaItem &)>;
    // The changes add up, since each is applied to the item the previous ones left, so their order
    // matters. The year becomes 1999 before it is removed, and the kind flips while an episode
    // still has its numbers, which go in the next change.
    const std::vector<Change> changes = {
        [](MediaItem &m) { m.title = QStringLiteral("Another Title"); },
        [](MediaItem &m) { m.year = 1999; },
        [](MediaItem &m) { m.year.reset(); },
        [](MediaItem &m) { m.tmdbId = 77; },
        [](MediaItem &m) { m.imdbId = QStringLiteral("tt0111161"); },
        [](MediaItem &m) { m.anilistId = 12; },
        [](MediaItem &m) { m.tags = {QStringLiteral("imdb:tt0068646")}; },
        [](MediaItem &m) { m.originalTitle = QStringLiteral("Le Titre"); },
        [](MediaItem &m) { m.kind = m.kind == MediaKind::series ? MediaKind::vod : MediaKind::series; },
        [](MediaItem &m) { m.seasonNumber.reset(); m.episodeNumber.reset(); },
        [](MediaItem &m) { m.seriesId = QStringLiteral("show"); },
        [](MediaItem &m) { m.sourceId = QStringLiteral("src-a"); },
    };
    LibraryVodIndex &index = lib->vod().index();
    for (const MediaItem &start :
         {title(QStringLiteral("film"), QStringLiteral("Solaris"), 1972), show, episode, live}) {
        MediaItem m = start;
        // Asking once before any change puts a key in place, so the first change already meets a
        // kept key that has to be given up.
        EXPECT_EQ(collections().myListDedupeKey(m), index.searchDedupeKey(m)) << m.id.toStdString();
        for (size_t i = 0; i < changes.size(); ++i) {
            changes[i](m);
            EXPECT_EQ(collections().myListDedupeKey(m), index.searchDedupeKey(m))
                << m.id.toStdString() << " change " << i;
        }
    }
}

// The kept key holds only while the index state it was worked out in does:
// a catalogue that names the film's family moves the key with it.
TEST_F(VodMyListRows, TheKeptKeyFollowsANewCatalogue) {
    lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("src"))}));
    lib->sources().setSourcesKnown(true);
    LibraryVodIndex &index = lib->vod().index();
    const MediaItem row = title(QStringLiteral("tr-heat"), QStringLiteral("Heat"), 1995);
    const QString before = collections().myListDedupeKey(row);
    EXPECT_EQ(before, index.searchDedupeKey(row));
    // Same title and year as the row, but with a TMDB id the row lacks. The row itself stays
    // untouched throughout, so a changed key can come only from the catalogue.
    MediaItem listed = title(QStringLiteral("cat-heat"), QStringLiteral("Heat"), 1995);
    listed.sourceId = QStringLiteral("src");
    listed.tmdbId = 949;
    lib->catalog = makeSharedList<MediaItem>({listed});
    const QString after = collections().myListDedupeKey(row);
    EXPECT_EQ(after, index.searchDedupeKey(row));
    // Without this check the test would prove little: had the catalogue not moved the key, a stale
    // one would also have equalled the index key.
    EXPECT_NE(after, before);
    lib->catalog = makeSharedList<MediaItem>();
    // Taking the film out of the catalogue must bring the first key back, so the key from the
    // fuller catalogue may not linger either.
    EXPECT_EQ(collections().myListDedupeKey(row), before);
}

// Keys are kept by the row's place in the last read of a source: rows that
// move, come in front, change under the same place or the same id, and reads
// of other sources between, all give the rows worked out without kept keys.
TEST_F(VodMyListRows, KeysKeptByPlaceFollowMovedAndReplacedRows) {
    lib->watchlist = makeSharedList<MediaItem>({title(QStringLiteral("own-heat"), QStringLiteral("Heat"), 1995)});
    LibraryState &st = lib->state();
    LibraryVodIndex &index = lib->vod().index();
    // The rows with every key worked out afresh: of `all`, or of Trakt alone.
    const auto fresh = [&](bool all) {
        QStringList out;
        QSet<QString> seen;
        const auto take = [&](const std::vector<MediaItem> &list) {
            for (const MediaItem &m : list) {
                const qsizetype before = seen.size();
                seen.insert(index.searchDedupeKey(m));
                // QSet::insert does not say whether the value was new, so a grown size is what
                // marks the first row with this key.
                if (seen.size() != before)
                    out.append(m.id);
            }
        };
        if (all)
            take(*lib->watchlist);
        take(st.traktWatchlist);
        if (all)
            take(st.letterboxdWatchlist);
        return out;
    };
    const MediaItem heat = title(QStringLiteral("tr-heat"), QStringLiteral("Heat"), 1995);
    const MediaItem alien = title(QStringLiteral("tr-alien"), QStringLiteral("Alien"), 1979);
    const MediaItem dune = title(QStringLiteral("tr-dune"), QStringLiteral("Dune"), 2021);
    using Step = std::function<void()>;
    // Each step starts from the lists and kept keys the previous one left, so the order is part of
    // the test. Moving or removing a step changes what the following ones exercise.
    const std::vector<std::pair<const char *, Step>> steps = {
        {"first read", [&] { st.traktWatchlist = {heat, alien}; }},
        {"rows swapped", [&] { st.traktWatchlist = {alien, heat}; }},
        {"a row in front", [&] { st.traktWatchlist = {dune, alien, heat}; }},
        {"another id in the same place",
         [&] {
             MediaItem other = title(QStringLiteral("tr-other"), QStringLiteral("Dune"), 2021);
             st.traktWatchlist = {alien, other, heat};
         }},
        {"same id and place, another film",
         [&] {
             // The first row at this point is "tr-alien", which now becomes Heat from 1995.
             // Reading all sources then gives "own-heat", "tr-other": both Heat rows from Trakt
             // fall behind the own list.
             st.traktWatchlist.edit([](std::vector<MediaItem> &rows) {
                 rows[0].title = QStringLiteral("Heat");
                 rows[0].year = 1995;
             });
         }},
        {"a shorter list", [&] { st.traktWatchlist = {heat}; }},
        {"another list after it", [&] { st.letterboxdWatchlist = {alien, dune, heat}; }},
        {"emptied", [&] {
             st.traktWatchlist.clear();
             st.letterboxdWatchlist.clear();
         }},
        {"filled again", [&] { st.traktWatchlist = {dune, heat, alien}; }},
    };
    for (const auto &[name, step] : steps) {
        step();
        EXPECT_EQ(ids(collections().myListBrowseItems(MyListSourceFilter::all)), fresh(true)) << name;
        // A read of one list between moves no place of `all`.
        EXPECT_EQ(ids(collections().myListBrowseItems(MyListSourceFilter::trakt)), fresh(false)) << name;
        // Trakt's first row comes first when Trakt is read alone but follows "own-heat" when all
        // sources are read. The repeated read shows that the one in between did not upset the keys
        // kept for the longer list.
        EXPECT_EQ(ids(collections().myListBrowseItems(MyListSourceFilter::all)), fresh(true)) << name;
    }
}

// The rows read into a list that held rows before are the rows read afresh.
TEST_F(VodMyListRows, RowsReadIntoAFilledListAreTheRowsReadAfresh) {
    LibraryState &st = lib->state();
    st.traktWatchlist = {title(QStringLiteral("tr-heat"), QStringLiteral("Heat"), 1995),
                         title(QStringLiteral("tr-alien"), QStringLiteral("Alien"), 1979)};
    QList<MediaItem> rows;
    collections().myListBrowseItems(MyListSourceFilter::all, rows);
    EXPECT_EQ(ids(rows), (QStringList{"tr-heat", "tr-alien"}));
    // The new list is shorter than the one already in `rows`, so the second old row has to be
    // removed and not merely left behind the new first one.
    st.traktWatchlist = {title(QStringLiteral("tr-dune"), QStringLiteral("Dune"), 2021)};
    collections().myListBrowseItems(MyListSourceFilter::all, rows);
    EXPECT_EQ(ids(rows), QStringList{"tr-dune"});
    // Copying a QList shares its storage until one side is changed. The next read reuses `rows`,
    // and it must detach first or the rows would vanish from this copy too.
    const QList<MediaItem> shared = rows;
    st.traktWatchlist.clear();
    collections().myListBrowseItems(MyListSourceFilter::all, rows);
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_EQ(ids(shared), QStringList{"tr-dune"});
}

TEST_F(VodMyListRows, TheStoredPreferencesReadBackWithAnOldSimklFilterAsWatching) {
    // Nothing has been stored yet, so the load must fall back to showing all sources.
    EXPECT_EQ(runTask(collections().loadMyListUiPrefs()).source, MyListSourceFilter::all);
    MyListUiPrefs prefs;
    prefs.source = MyListSourceFilter::simkl;
    prefs.sort = MyListSort::titleAsc;
    // Written through the store directly, so the plain Simkl value really is what lies in storage.
    // The load then turns it into the watching filter and leaves the sort order as it was saved.
    runTask(storeFor().saveMyListUiPrefs(prefs));
    const MyListUiPrefs read = runTask(collections().loadMyListUiPrefs());
    EXPECT_EQ(read.source, MyListSourceFilter::simklWatching);
    EXPECT_EQ(read.sort, MyListSort::titleAsc);
}

} // namespace

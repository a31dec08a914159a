/*
 * Checks the catalog browse functions, which filter, sort and cut a list of media items, and the
 * watched index that the filter can consult. Small cases fix exact results by hand. Larger
 * generated lists are compared with a plain reference instead: a stable sort by
 * compareCatalogBrowseSort, preceded in one test by straightforward filters. Ranks, popularity
 * norms and the watched index are built first from item lists and then passed to the browse or the
 * comparison. No state is shared between tests, and the generated data depends on the loop counter
 * alone, so a failure repeats identically.
 */
#include "services/catalog/catalog_browse.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <set>

using namespace kivo;

namespace {

// The title is the id in upper case, so for these lower-case ASCII ids title order equals id
// order, which the expected lists rely on. Genres, popularity, rating, year and external ids are
// left for each test to set.
MediaItem film(const char *id, const char *source = "s1") {
    MediaItem item(QString::fromLatin1(id), QString::fromLatin1(id).toUpper(), QStringLiteral("https://v.test/") + id,
                   MediaKind::vod, MediaOrigin::customCatalog);
    item.sourceId = QString::fromLatin1(source);
    return item;
}

QStringList idsOf(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &item : items)
        out.append(item.id);
    return out;
}

CatalogBrowsePrefs prefs(CatalogBrowseSort sort, bool hideWatched = false) {
    CatalogBrowsePrefs p;
    p.sort = sort;
    p.hideWatched = hideWatched;
    return p;
}

} // namespace

TEST(CatalogBrowseTest, LimitsAndGenreFilters) {
    MediaItem drama = film("a");
    MediaItem bare = film("b");
    MediaItem comedy = film("c");
    comedy.genres = {"Comedy"};
    const std::vector<MediaItem> items{drama, bare, comedy};
    // Supplies genres the item itself does not carry: "a" has no genres of its own, so it can pass
    // the drama filter below only through this callback.
    const auto extra = [](const MediaItem &item) {
        return item.id == u"a" ? QStringList{"drama"} : QStringList();
    };
    const CatalogWatchedIndex none;
    CatalogBrowsePrefs p = prefs(CatalogBrowseSort::titleAsc);
    // A limit of 0 means no rows, while a negative limit means no limit. The two must stay
    // distinct.
    EXPECT_TRUE(applyCatalogBrowse(items, extra, 0, {}, p, none).empty());
    EXPECT_EQ(applyCatalogBrowse(items, extra, -1, {}, p, none).size(), 3u);
    EXPECT_EQ(idsOf(applyCatalogBrowse(items, extra, 2, {}, p, none)), (QStringList{"a", "b"}));

    // Filter names are trimmed and lower-cased before matching, and the null name is dropped, so
    // the set reduces to "drama" alone.
    p.includeGenres = {QStringLiteral(" Drama "), QString()};
    EXPECT_EQ(catalogNormGenreSet(p.includeGenres), (QSet<QString>{"drama"}));
    EXPECT_EQ(idsOf(applyCatalogBrowse(items, extra, -1, {}, p, none)), (QStringList{"a"}));
    p.includeGenres.clear();
    // An exclude filter keeps items without any genre: "b" has none and stays, while "c" goes
    // because its "Comedy" matches regardless of case.
    p.excludeGenres = {QStringLiteral("comedy")};
    EXPECT_EQ(idsOf(applyCatalogBrowse(items, extra, -1, {}, p, none)), (QStringList{"a", "b"}));
}

TEST(CatalogBrowseTest, PopularityNormsPerSource) {
    std::vector<MediaItem> items;
    // Only the first element spells out std::pair. It fixes the element type from which the braced
    // pairs after it are built.
    for (const auto &[id, pop] : {std::pair{"p10", 10.0}, {"p5a", 5.0}, {"p5b", 5.0}, {"p1", 1.0}}) {
        MediaItem item = film(id);
        item.popularity = pop;
        items.push_back(item);
    }
    MediaItem single = film("one", "s2");
    single.popularity = 0.1;
    MediaItem negative = film("neg");
    negative.popularity = -1;
    MediaItem infinite = film("inf");
    infinite.popularity = std::numeric_limits<double>::infinity();
    items.insert(items.end(), {single, negative, infinite});
    // Norms come from the position within a source, not from the raw value. For s1 the valid
    // values are 10, 5, 5, 1, so positions 0 to 3 are divided by 3: 10 gives 1 - 0/3 = 1, both
    // fives share 1 - 1/3 = 2/3, and 1 gives 1 - 3/3 = 0. Negative and infinite values take no
    // position; a counted infinity would push p10 below 1.
    const CatalogPopularityNorms norms = catalogPopularityNorms(items);
    EXPECT_EQ(norms.value(catalogPopularityKey(items[0])), 1.0);
    EXPECT_DOUBLE_EQ(norms.value(catalogPopularityKey(items[1])), 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(norms.value(catalogPopularityKey(items[2])), 2.0 / 3.0);
    // The default of -1 tells a stored norm of 0 from an absent key, which would otherwise read as
    // 0 too.
    EXPECT_EQ(norms.value(catalogPopularityKey(items[3]), -1), 0.0);
    // A source with one valid item gives it the full norm, however small its popularity, here 0.1.
    EXPECT_EQ(norms.value(catalogPopularityKey(single)), 1.0);
    EXPECT_FALSE(norms.contains(catalogPopularityKey(negative)));
    EXPECT_FALSE(norms.contains(catalogPopularityKey(infinite)));
    // The key joins source and id with the control character 0x1f, so equal ids from different
    // sources get separate norms.
    EXPECT_EQ(catalogPopularityKey(single), QStringLiteral("s2\x1f" "one"));

    const std::vector<MediaItem> sorted =
        applyCatalogBrowse(items, {}, -1, {}, prefs(CatalogBrowseSort::popular), CatalogWatchedIndex());
    // The first five places belong to the items with a norm. In the input "neg" stands before
    // "inf", so the expected tail cannot come from input order alone.
    EXPECT_EQ(idsOf(sorted).mid(5), (QStringList{"inf", "neg"})) << "items without a norm come last";
}

TEST(CatalogBrowseTest, SortOrders) {
    MediaItem ranked = film("ranked");
    ranked.tmdbId = 30;
    MediaItem topA = film("topa", "s1");
    topA.popularity = 3;
    topA.rating = 6;
    MediaItem topB = film("topb", "s2");
    topB.popularity = 1;
    topB.rating = 8;
    MediaItem old = film("old");
    old.year = 1990;
    MediaItem recent = film("recent");
    recent.year = 2020;
    recent.rating = 5;
    const std::vector<MediaItem> items{old, topA, recent, ranked, topB};

    std::vector<MediaItem> trendingShelf{film("x"), ranked};
    trendingShelf[0].tmdbId = 11;
    // The second list is numbered first: x (11) gets 0 and ranked (30) gets 1. Although ranked
    // also opens the first list, it gets no better place from that.
    const CatalogPopularRanks ranks = catalogPopularRankByTmdbId({ranked}, trendingShelf);
    EXPECT_EQ(ranks.value(11), 0);
    EXPECT_EQ(ranks.value(30), 1);

    const CatalogWatchedIndex none;
    // A shelf rank beats any popularity, so "ranked" leads. topa and topb are each alone in their
    // source and both have norm 1, so raw popularity 3 against 1 does not count and rating 8 beats
    // 6.
    EXPECT_EQ(idsOf(applyCatalogBrowse(items, {}, -1, ranks, prefs(CatalogBrowseSort::popular), none)),
              (QStringList{"ranked", "topb", "topa", "recent", "old"}));
    // Items without a year follow those with one. Among them the title decides: topa precedes
    // ranked in the input but follows it here.
    EXPECT_EQ(idsOf(applyCatalogBrowse(items, {}, -1, ranks, prefs(CatalogBrowseSort::yearDesc), none)),
              (QStringList{"recent", "old", "ranked", "topa", "topb"}));
    EXPECT_EQ(idsOf(applyCatalogBrowse(items, {}, -1, ranks, prefs(CatalogBrowseSort::ratingDesc), none)),
              (QStringList{"topb", "topa", "recent", "old", "ranked"}));
    EXPECT_EQ(idsOf(applyCatalogBrowse(items, {}, -1, ranks, prefs(CatalogBrowseSort::titleAsc), none)),
              (QStringList{"old", "ranked", "recent", "topa", "topb"}));
}

// Many ties at every step: the browse gives the order of a stable sort by
// compareCatalogBrowseSort.
TEST(CatalogBrowseTest, OrdersAsTheComparisonDoesWithManyTies) {
    const char *const titles[] = {"Alpha", "alpha [VOSTFR]", "Beta - 2001", "FR | Beta", "Gamma", "gamma"};
    std::vector<MediaItem> items;
    for (int i = 0; i < 240; ++i) {
        // With i % 200 the ids f0 to f39 occur twice. The source is i % 3 and 200 is not a
        // multiple of 3, so the two rows of an id differ in source and keep separate popularity
        // keys.
        MediaItem item(QStringLiteral("f%1").arg(i % 200), QString::fromLatin1(titles[i % 6]),
                       QStringLiteral("https://v.test/%1").arg(i), MediaKind::vod, MediaOrigin::customCatalog);
        item.sourceId = QStringLiteral("s%1").arg(i % 3);
        // The different moduli leave gaps in each field independently, so missing values meet
        // present ones in many combinations, and the few distinct values make ties frequent.
        if (i % 5)
            item.popularity = i % 7;
        if (i % 4)
            item.rating = 5 + i % 3;
        if (i % 3)
            item.year = 2000 + i % 4;
        if (i % 11 == 0)
            item.tmdbId = 100 + i % 5;
        items.push_back(std::move(item));
    }
    // Rows 0, 11, 22, 33, 44 and 55 of this shelf carry tmdb ids 100, 101, 102, 103, 104 and 100
    // again. Later rows reuse the same five ids, so several items share one rank and the later
    // sort steps must separate them.
    std::vector<MediaItem> shelf(items.begin(), items.begin() + 60);
    const CatalogPopularRanks ranks = catalogPopularRankByTmdbId(shelf, {});
    const CatalogPopularityNorms norms = catalogPopularityNorms(items);
    for (const CatalogBrowseSort sort : {CatalogBrowseSort::popular, CatalogBrowseSort::titleAsc,
                                         CatalogBrowseSort::yearDesc, CatalogBrowseSort::ratingDesc}) {
        std::vector<MediaItem> expected = items;
        std::stable_sort(expected.begin(), expected.end(), [&](const MediaItem &a, const MediaItem &b) {
            // Norms take part in the popular sort only. The other sorts get an empty table, so
            // popularity cannot slip in as a tie-break.
            return compareCatalogBrowseSort(a, b, sort, ranks,
                                            sort == CatalogBrowseSort::popular ? norms : CatalogPopularityNorms()) < 0;
        });
        QStringList want;
        // The id alone is ambiguous here, since f0 is both row 0 and row 200. The play address
        // holds the row number, so a swap of two tied rows shows up.
        for (const MediaItem &item : expected)
            want.append(item.id + QLatin1Char('/') + item.playUrl);
        QStringList got;
        for (const MediaItem &item : applyCatalogBrowse(items, {}, -1, ranks, prefs(sort), CatalogWatchedIndex()))
            got.append(item.id + QLatin1Char('/') + item.playUrl);
        EXPECT_EQ(got, want) << int(sort);
    }
}

TEST(CatalogBrowseTest, WatchedIndexHidesWatchedTitles) {
    MediaItem watchedFilm = film("w");
    watchedFilm.progress = 0.95;
    MediaItem sameTmdb = film("w", "other");
    sameTmdb.id = QStringLiteral("other-id");
    watchedFilm.tmdbId = sameTmdb.tmdbId = 77;
    MediaItem episode = film("ep");
    // An episode of a series is not indexed as a watched title, even at progress 1.0. Finishing
    // one episode must not hide things from the browse.
    episode.seriesId = QStringLiteral("show");
    episode.episodeNumber = 1;
    episode.progress = 1.0;
    MediaItem completed = film("done");
    completed.title = QStringLiteral("Done Title");
    completed.imdbId = QStringLiteral("tt1234567");
    MediaItem fresh = film("fresh");

    // This title has no progress at all and counts as watched only through the completed tracker
    // entry.
    TrackerStatusEntry entry;
    entry.status = TrackerStatusKind::completed;
    entry.title = QStringLiteral("Done Title");
    entry.imdbId = QStringLiteral("tt1234567");
    const CatalogWatchedIndex index({watchedFilm, episode}, {entry});
    EXPECT_TRUE(index.isWatched(watchedFilm));
    EXPECT_TRUE(index.isWatched(sameTmdb)) << "the shared tmdb: key";
    EXPECT_FALSE(index.isWatched(episode));
    EXPECT_TRUE(index.isWatched(completed));
    EXPECT_FALSE(index.isWatched(fresh));
    const QStringList keys = catalogWatchKeys(sameTmdb);
    EXPECT_EQ(keys.value(0), QStringLiteral("id:other-id"));
    // The general tmdb key is directly followed by the one for its kind. If both were absent,
    // indexOf would give -1 on each side and the added 1 would still make the check fail.
    EXPECT_EQ(keys.indexOf(QStringLiteral("tmdb-movie:77")), keys.indexOf(QStringLiteral("tmdb:77")) + 1);

    const std::vector<MediaItem> items{sameTmdb, episode, completed, fresh};
    // "ep" stays although it was played to the end, because the index does not count it. other-id
    // goes through its tmdb id and "done" through the tracker entry.
    EXPECT_EQ(idsOf(applyCatalogBrowse(items, {}, -1, {}, prefs(CatalogBrowseSort::titleAsc, true), index)),
              (QStringList{"ep", "fresh"}));
}

namespace {

// The Part's rules written out plainly: the filters on the normalised genre
// sets, then a stable sort by compareCatalogBrowseSort.
std::vector<MediaItem> browseByTheRules(const std::vector<MediaItem> &items,
                                        const std::function<QStringList(const MediaItem &)> &extra,
                                        const CatalogPopularRanks &ranks, const CatalogBrowsePrefs &p,
                                        const CatalogWatchedIndex &watched) {
    // Norms are taken from the whole list before filtering. Computing them from the kept items
    // would shift positions within a source, so hiding one title could reorder others.
    const CatalogPopularityNorms norms =
        p.sort == CatalogBrowseSort::popular ? catalogPopularityNorms(items) : CatalogPopularityNorms();
    const QSet<QString> include = catalogNormGenreSet(p.includeGenres);
    const QSet<QString> exclude = catalogNormGenreSet(p.excludeGenres);
    std::vector<MediaItem> kept;
    for (const MediaItem &item : items) {
        if (p.hideWatched && watched.isWatched(item))
            continue;
        // An empty std::function throws when called, so a missing callback is replaced by an empty
        // list.
        const QSet<QString> genres = catalogItemGenreSet(item, extra ? extra(item) : QStringList());
        // An empty include set means no restriction and needs its own test, since nothing
        // intersects an empty set and every item would be dropped. The exclude check needs no such
        // guard for the same reason.
        if (!include.isEmpty() && !genres.intersects(include))
            continue;
        if (genres.intersects(exclude))
            continue;
        kept.push_back(item);
    }
    std::stable_sort(kept.begin(), kept.end(), [&](const MediaItem &a, const MediaItem &b) {
        return compareCatalogBrowseSort(a, b, p.sort, ranks, norms) < 0;
    });
    return kept;
}

QStringList rowsOf(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &item : items)
        out.append(item.sourceId.value_or(QStringLiteral("-")) + u'/' + item.id + u'/' + item.playUrl);
    return out;
}

} // namespace

// Rows sharing a source and id (one of them without a popularity), rows
// without a source, genre names in every case and with blanks around them,
// non-ASCII ones: every sort and filter gives what the rules give.
TEST(CatalogBrowseTest, EverySortAndFilterFollowsTheRules) {
    const char *const titles[] = {"Alpha", "alpha [VOSTFR]", "Beta - 2001", "FR | Beta", "Gamma", "Émile"};
    const QStringList genreNames = {QStringLiteral("Drama"), QStringLiteral(" horror "), QStringLiteral("DRAMA"),
                                    QStringLiteral("Comédie"), QString(), QStringLiteral("Sci-Fi")};
    std::vector<MediaItem> items;
    std::vector<MediaItem> history;
    for (int i = 0; i < 300; ++i) {
        // Ids repeat every 120 rows with an unchanged parity, so rows often share both source and
        // id but not popularity: f1 of s1 has popularity 1, 2 and 3 at rows 1, 121 and 241. The
        // titles are read as UTF-8 because the accented letter in the last one takes more than one
        // byte.
        MediaItem item(QStringLiteral("f%1").arg(i % 120), QString::fromUtf8(titles[i % 6]),
                       QStringLiteral("https://v.test/%1").arg(i), i % 9 == 0 ? MediaKind::series : MediaKind::vod,
                       MediaOrigin::customCatalog);
        if (i % 13)
            item.sourceId = QStringLiteral("s%1").arg(i % 2);
        if (i % 5)
            item.popularity = i % 7;
        if (i % 4)
            item.rating = 5 + i % 3;
        if (i % 3)
            item.year = 2000 + i % 4;
        if (i % 11 == 0)
            item.tmdbId = 100 + i % 5;
        if (i % 17 == 0)
            item.imdbId = QStringLiteral(" TT%1 ").arg(1000 + i % 3);
        // The two indexes run through all 36 pairs of genre names in 36 rows, including the same
        // name twice and the null name.
        item.genres = {genreNames[i % 6], genreNames[(i / 6) % 6]};
        // The history copy gets a new id, so a row can be hidden only through another key, such as
        // a tmdb id, imdb id or title. It must be copied before the item is moved into the list
        // below.
        if (i % 23 == 0) {
            MediaItem seen = item;
            seen.progress = 0.95;
            seen.id = QStringLiteral("seen%1").arg(i);
            history.push_back(seen);
        }
        items.push_back(std::move(item));
    }
    const auto extra = [](const MediaItem &item) {
        // Gives "Horror" to one row in ten, whatever its own genres are, so the filters must merge
        // both sources of genres.
        return item.playUrl.endsWith(u'7') ? QStringList{QStringLiteral("Horror")} : QStringList();
    };
    std::vector<MediaItem> shelf(items.begin(), items.begin() + 60);
    const CatalogPopularRanks ranks = catalogPopularRankByTmdbId(shelf, {});
    const CatalogWatchedIndex watched(history, {});
    // Pairs of include and exclude names: no filter, include only, exclude only, both at once, and
    // names that consist of nothing but blanks.
    const std::vector<std::pair<std::set<QString>, std::set<QString>>> genreFilters = {
        {{}, {}},
        {{QStringLiteral("drama ")}, {}},
        {{}, {QStringLiteral("Horror")}},
        {{QStringLiteral("comédie"), QStringLiteral("SCI-FI")}, {QStringLiteral("drama")}},
        {{QStringLiteral(" ")}, {QString()}},
    };
    for (const CatalogBrowseSort sort : {CatalogBrowseSort::popular, CatalogBrowseSort::titleAsc,
                                         CatalogBrowseSort::yearDesc, CatalogBrowseSort::ratingDesc}) {
        for (const bool hide : {false, true}) {
            for (const auto &[include, exclude] : genreFilters) {
                CatalogBrowsePrefs p = prefs(sort, hide);
                p.includeGenres = include;
                p.excludeGenres = exclude;
                const QStringList want = rowsOf(browseByTheRules(items, extra, ranks, p, watched));
                EXPECT_EQ(rowsOf(applyCatalogBrowse(items, extra, -1, ranks, p, watched)), want)
                    << int(sort) << hide << include.size() << exclude.size();
                // The limit cuts the finished order: the first 7 rows must equal the start of the
                // unlimited result. If fewer rows pass the filters, mid returns just those.
                EXPECT_EQ(rowsOf(applyCatalogBrowse(items, extra, 7, ranks, p, watched)), want.mid(0, 7));
            }
        }
    }
}

// The order form gives the places of the items the browse gives.
TEST(CatalogBrowseTest, OrderGivesThePlacesOfTheBrowsedItems) {
    std::vector<MediaItem> items;
    for (const char *id : {"d", "b", "e", "a", "c"})
        items.push_back(film(id));
    items[2].genres = {QStringLiteral("Horror")};
    CatalogBrowsePrefs p = prefs(CatalogBrowseSort::titleAsc);
    p.excludeGenres = {QStringLiteral("horror")};
    // The results are indexes into the input. The titles sort as A (3), B (1), C (4), D (0), while
    // E at index 2 is dropped for its genre.
    EXPECT_EQ(catalogBrowseOrder(items, {}, -1, {}, p, CatalogWatchedIndex()), (std::vector<size_t>{3, 1, 4, 0}));
    EXPECT_EQ(catalogBrowseOrder(items, {}, 2, {}, p, CatalogWatchedIndex()), (std::vector<size_t>{3, 1}));
    EXPECT_TRUE(catalogBrowseOrder({}, {}, -1, {}, p, CatalogWatchedIndex()).empty());
}

// The index holds a title as watched exactly when one of its watch keys is
// among those of the history's watched titles.
TEST(CatalogBrowseTest, WatchedIndexMatchesByAnyWatchKey) {
    const auto item = [](const char *id, MediaKind kind = MediaKind::vod) {
        MediaItem out = film(id);
        out.kind = kind;
        return out;
    };
    std::vector<MediaItem> history;
    MediaItem byTmdb = item("h1");
    byTmdb.tmdbId = 5;
    MediaItem byShow = item("h2", MediaKind::series);
    byShow.tmdbId = 6;
    MediaItem byImdb = item("h3");
    byImdb.imdbId = QStringLiteral(" TT0001 ");
    MediaItem byAnilist = item("h4");
    byAnilist.anilistId = 7;
    MediaItem byTvdb = item("h5");
    byTvdb.tvdbId = 8;
    MediaItem byName = item("h6");
    byName.title = QStringLiteral("The Long Walk");
    byName.year = 1999;
    // Each history item carries one distinguishing field. The progress is set through the pointer
    // before push_back, because the vector stores a copy.
    for (MediaItem *seen : {&byTmdb, &byShow, &byImdb, &byAnilist, &byTvdb, &byName}) {
        seen->progress = 0.92;
        history.push_back(*seen);
    }
    // Half-watched, so its keys must stay out of the index; the later probe with the same id
    // checks this.
    MediaItem halfSeen = item("h7");
    halfSeen.progress = 0.5;
    history.push_back(halfSeen);

    std::vector<MediaItem> probes;
    // Most probes use an id unlike any in the history, and film derives the title from it, so a
    // match has to come from the field that the edit sets.
    const auto probe = [&probes, &item](const char *id, auto edit) {
        MediaItem p = item(id);
        edit(p);
        probes.push_back(p);
    };
    probe("h1", [](MediaItem &) {});
    probe("x-tmdb", [](MediaItem &p) { p.tmdbId = 5; });
    probe("x-tmdb-show", [](MediaItem &p) {
        p.kind = MediaKind::series;
        p.tmdbId = 5;
    });
    probe("x-show", [](MediaItem &p) {
        p.kind = MediaKind::series;
        p.tmdbId = 6;
    });
    probe("x-show-as-film", [](MediaItem &p) { p.tmdbId = 6; });
    probe("x-imdb", [](MediaItem &p) { p.imdbId = QStringLiteral("tt0001"); });
    probe("x-anilist", [](MediaItem &p) { p.anilistId = 7; });
    probe("x-tvdb", [](MediaItem &p) { p.tvdbId = 8; });
    probe("x-name", [](MediaItem &p) {
        p.title = QStringLiteral("the long walk");
        p.year = 1999;
    });
    probe("x-name-other-year", [](MediaItem &p) {
        p.title = QStringLiteral("The Long Walk");
        p.year = 2000;
    });
    probe("h7", [](MediaItem &) {});
    probe("x-none", [](MediaItem &p) { p.tmdbId = 9; });

    QSet<QString> historyKeys;
    for (const MediaItem &seen : history) {
        // Rebuilds the expected keys independently of the index: 0.92 passes this bound and 0.5
        // does not.
        if (seen.progress >= 0.9)
            for (const QString &key : catalogWatchKeys(seen))
                historyKeys.insert(key);
    }
    const CatalogWatchedIndex index(history, {});
    int watchedCount = 0;
    for (const MediaItem &p : probes) {
        bool want = false;
        for (const QString &key : catalogWatchKeys(p))
            want = want || historyKeys.contains(key);
        EXPECT_EQ(index.isWatched(p), want) << p.id.toStdString();
        watchedCount += want ? 1 : 0;
    }
    // Guards against an empty check: if catalogWatchKeys returned nothing, wanted and actual
    // results would agree on false for every probe.
    EXPECT_GE(watchedCount, 7) << "the table reaches every kind of key";
    EXPECT_FALSE(CatalogWatchedIndex().isWatched(probes.front()));
}

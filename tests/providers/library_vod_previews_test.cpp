// The home screen's group rows and the suggestions next to one title: generic
// names, row sizes and order, the parental lock and the cache.
#include "library_fixture.h"

#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_continue.h"
#include "providers/library/vod/library_vod_groups.h"
#include "providers/library/vod/library_vod_previews.h"
#include "services/parental/parental_lock_provider.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// Gives the tests a library without a database and short helpers to fill its catalogue. The row
// tests compare titles and ids, so the helpers make both predictable.
class VodGroupRows : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        lib = &makeLibrary();
    }
    // The locks are local variables of the tests and are already destroyed here. The library's
    // pointer to one must be cleared before the base class takes the library down.
    void TearDown() override {
        lib->parentalLock = nullptr;
        LibraryFixture::TearDown();
    }
    LibraryVodPreviews &previews() { return lib->vod().previews(); }
    // The title is "Title " plus the id, so sorting by title gives the order of the ids. Tests
    // that need another order set the title themselves.
    static MediaItem grouped(const QString &id, const QString &group, QStringList genres = {}) {
        MediaItem m = item(id, std::nullopt, MediaKind::vod, MediaOrigin::url);
        m.title = QStringLiteral("Title ") + id;
        m.group = group;
        m.genres = std::move(genres);
        return m;
    }
    // Ids come from the trimmed name and the group keeps its spaces: " TV " gives TV0, TV1 and so
    // on in group " TV ". Two calls with the same name would repeat ids.
    static void addGroup(std::vector<MediaItem> &into, const QString &group, int n) {
        for (int i = 0; i < n; ++i)
            into.push_back(grouped(group.trimmed() + QString::number(i), group));
    }
    // Puts a whole new list in place of the old one. The vector comes by value, so tests can go on
    // using theirs afterwards.
    void setCatalog(std::vector<MediaItem> items) {
        lib->catalog = makeSharedList<MediaItem>(std::move(items));
    }
    // Returns the titles in row order. The excluded ids stand for titles already shown elsewhere
    // on the home screen.
    QStringList rowTitles(const QSet<QString> &excluded = {}) {
        QStringList out;
        for (const CatalogGroupPreview &row : previews().catalogGroupPreviews(excluded))
            out.append(row.title);
        return out;
    }
    static QStringList ids(const QList<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.append(m.id);
        return out;
    }
    // Leaves the lock with a PIN set and the session locked, the state in which adult titles must
    // be hidden. The lock has to stay alive as long as the library is asked for rows.
    void engageLock(ParentalLockProvider &lock) {
        lib->parentalLock = &lock;
        runTask(lock.load());
        runTask(lock.setPin(QStringLiteral("4321")));
        lock.lockSession();
    }

    LibraryProvider *lib = nullptr;
};

TEST_F(VodGroupRows, GenericGroupNamesNeverGiveARow) {
    std::vector<MediaItem> items;
    // Five titles are more than the three a row needs, so the name alone keeps these groups out.
    // The mixed case and the spaces around "TV" show that names are trimmed and compared without
    // case.
    for (const char *name : {"Movies", " TV ", "vod", "Tv Shows", "FILM"})
        addGroup(items, QString::fromLatin1(name), 5);
    // Three titles, exactly the minimum, so this group does give a row.
    addGroup(items, QStringLiteral("Noir"), 3);
    setCatalog(items);
    EXPECT_EQ(rowTitles(), QStringList{"Noir"});
    for (const char *name : {"movies", "movie", "films", "film", "vod", "series", "shows", "tv shows", "tv"})
        EXPECT_TRUE(LibraryVodPreviews::isGenericGroupName(QStringLiteral("  ") +
                                                           QString::fromLatin1(name).toUpper()))
            << name;
    // The whole name has to match; a generic word with something after it is still a group of its
    // own.
    EXPECT_FALSE(LibraryVodPreviews::isGenericGroupName(QStringLiteral("Movies 4K")));
}

TEST_F(VodGroupRows, ARowNeedsThreeTitlesAndShowsTwelve) {
    std::vector<MediaItem> items;
    // 30 titles are cut to 12 in the row, while the 4 of the smaller group all fit.
    addGroup(items, QStringLiteral("Big"), 30);
    addGroup(items, QStringLiteral("Small"), 4);
    setCatalog(items);
    const QList<CatalogGroupPreview> rows = previews().catalogGroupPreviews();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title, QStringLiteral("Big"));
    EXPECT_EQ(rows[0].items.size(), 12);
    EXPECT_EQ(rows[1].items.size(), 4);
    // Two of Small shown elsewhere leave two: no row.
    EXPECT_EQ(rowTitles({QStringLiteral("Small0"), QStringLiteral("Small1")}), QStringList{"Big"});
}

TEST_F(VodGroupRows, SixGroupsGiveFourRowsLargerFirstThenByName) {
    std::vector<MediaItem> items;
    // "b" is added before "A" with the same size of 5, so "A" ahead of "b" in the result comes
    // from the name and not from the order of adding.
    for (const auto &[name, n] :
         std::vector<std::pair<QString, int>>{{"b", 5}, {"A", 5}, {"c", 7}, {"d", 3}, {"e", 4}, {"f", 6}})
        addGroup(items, name, n);
    setCatalog(items);
    QStringList buckets;
    for (const CatalogGroupBucket &bucket : previews().catalogGroupBuckets())
        buckets.append(bucket.title);
    // Sizes 7, 6, 5, 5, 4, 3. The buckets hold all six groups; the limit of four applies to the
    // rows made from them, which drops "e" and "d".
    EXPECT_EQ(buckets, (QStringList{"c", "f", "A", "b", "e", "d"}));
    EXPECT_EQ(rowTitles(), (QStringList{"c", "f", "A", "b"}));
}

TEST_F(VodGroupRows, ABucketHoldsEachTitleOnceAndAtMost48) {
    std::vector<MediaItem> items;
    addGroup(items, QStringLiteral("Huge"), 60);
    setCatalog(items);
    // The same titles in the VOD cache count once.
    lib->vod().mergeIntoCache(std::vector<MediaItem>(items.begin(), items.begin() + 10));
    // An episode and a live channel in a group of their own, neither of which may lead to a second
    // bucket.
    MediaItem episode = grouped(QStringLiteral("ep"), QStringLiteral("Shows Of Huge"));
    episode.seriesId = QStringLiteral("s");
    episode.episodeNumber = 1;
    MediaItem live = grouped(QStringLiteral("live"), QStringLiteral("Shows Of Huge"));
    live.kind = MediaKind::live;
    lib->vod().mergeIntoCache({episode, live});
    const std::vector<CatalogGroupBucket> &buckets = previews().catalogGroupBuckets();
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].items.size(), 48);
    // As many different ids as items means that no title came in twice.
    const QStringList held = ids(buckets[0].items);
    EXPECT_EQ(QSet<QString>(held.begin(), held.end()).size(), 48);
}

TEST_F(VodGroupRows, ALockedPinKeepsAdultTitlesOutOfTheRowsWithoutADroppedCache) {
    std::vector<MediaItem> items;
    addGroup(items, QStringLiteral("Late"), 3);
    // "Late" gets 3 plain and 3 adult titles, so it loses half of its items under the lock but
    // still has the three a row needs.
    for (int i = 0; i < 3; ++i) {
        MediaItem adult = grouped(QStringLiteral("x") + QString::number(i), QStringLiteral("Late"));
        adult.isAdult = true;
        items.push_back(adult);
    }
    // This group consists of adult titles alone, so under the lock nothing is left of it.
    for (int i = 0; i < 3; ++i) {
        MediaItem adult = grouped(QStringLiteral("only") + QString::number(i), QStringLiteral("Adults only"));
        adult.isAdult = true;
        items.push_back(adult);
    }
    setCatalog(items);
    // Without a lock adult titles count like any other: "Late" has 6 and leads, "Adults only" has
    // 3.
    EXPECT_EQ(rowTitles(), (QStringList{"Late", "Adults only"}));
    EXPECT_EQ(previews().catalogGroupBuckets()[0].items.size(), 6);

    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});
    engageLock(lock);
    // Nothing is reset between the two reads, so the rows built without a lock must not be handed
    // out again. The same holds for the unlock below, which has to bring the second row back.
    EXPECT_EQ(rowTitles(), QStringList{"Late"});
    for (const CatalogGroupBucket &bucket : previews().catalogGroupBuckets())
        for (const MediaItem &m : bucket.items)
            EXPECT_FALSE(m.isAdult) << m.id.toStdString();
    ASSERT_TRUE(runTask(lock.unlock(QStringLiteral("4321"))));
    EXPECT_EQ(rowTitles(), (QStringList{"Late", "Adults only"}));
}

TEST_F(VodGroupRows, OnceTheGroupIndexIsBuiltTheRowsComeFromIt) {
    std::vector<MediaItem> cached;
    // "Series" is the larger group but has a generic name, so it must stay out whether the rows
    // come from the cache or from the index.
    addGroup(cached, QStringLiteral("Series"), 5);
    addGroup(cached, QStringLiteral("Indexed"), 4);
    for (int i = 0; i < 3; ++i) {
        MediaItem adult = grouped(QStringLiteral("x") + QString::number(i), QStringLiteral("Indexed"));
        adult.isAdult = true;
        cached.push_back(adult);
    }
    lib->vod().mergeIntoCache(cached);
    // Read from the cache while the index is built.
    EXPECT_EQ(rowTitles(), QStringList{"Indexed"});
    // No build is asked for explicitly here; merging into the cache and reading the rows has to be
    // enough to get one going.
    ASSERT_TRUE(runUntil([&] { return lib->vod().groups().groupIndexCurrent(); }));
    const std::vector<CatalogGroupBucket> &built = previews().catalogGroupBuckets();
    ASSERT_EQ(built.size(), 1u);
    // 4 plain and 3 adult titles. With the lock on, the index must give the 4 plain ones without a
    // new merge, so the buckets are asked for again below instead of using this reference.
    EXPECT_EQ(built[0].items.size(), 7);

    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});
    engageLock(lock);
    ASSERT_EQ(previews().catalogGroupBuckets().size(), 1u);
    EXPECT_EQ(previews().catalogGroupBuckets()[0].items.size(), 4);
}

// Adds a small catalogue in which each entry stands for one rule on what may be suggested and
// where it is placed.
class VodSuggestionsNext : public VodGroupRows {
protected:
    // The item, its group mates, its series, a drama and a comedy of another
    // group, an adult title of its group, and a watched drama as the taste.
    void SetUp() override {
        VodGroupRows::SetUp();
        shown = grouped(QStringLiteral("shown"), QStringLiteral("Noir"), {QStringLiteral("Drama")});
        // Ties the shown title to the series entry below, which shares its group and still must
        // not be suggested.
        shown.seriesId = QStringLiteral("its-series");
        MediaItem series = grouped(QStringLiteral("its-series"), QStringLiteral("Noir"));
        series.kind = MediaKind::series;
        MediaItem adult = grouped(QStringLiteral("adult"), QStringLiteral("Noir"), {QStringLiteral("Drama")});
        // Sorts before every "Title ..." entry, so this one leads while it is allowed. Its absence
        // under the lock then cannot be put down to its place in the list.
        adult.title = QStringLiteral("A title first in order");
        adult.isAdult = true;
        // "n2" comes before "n1" on purpose, so that a result in title order differs from the
        // catalogue's order. The lower-case "drama" has to match the "Drama" of the shown title.
        setCatalog({shown, series, grouped(QStringLiteral("n2"), QStringLiteral("Noir")),
                    grouped(QStringLiteral("n1"), QStringLiteral("Noir")), adult,
                    grouped(QStringLiteral("drama"), QStringLiteral("Other"), {QStringLiteral("drama")}),
                    grouped(QStringLiteral("comedy"), QStringLiteral("Other"), {QStringLiteral("Comedy")})});
        MediaItem seen =
            grouped(QStringLiteral("seen"), QStringLiteral("Watched"), {QStringLiteral("Drama")});
        // Watched to the end and just now, which makes drama the viewer's taste for the
        // recommendations.
        seen.progress = 1.0;
        seen.lastWatchedAt = DateTime::nowUtc(clock);
        lib->historyList = makeSharedList<MediaItem>({seen});
        // The history list is assigned directly, so its revision is counted up by hand to mark the
        // change.
        ++lib->historyRevision;
    }
    MediaItem shown;
};

TEST_F(VodSuggestionsNext, TheGroupComesFirstThenRecommendationsOfASharedGenre) {
    // The group gives three titles in title order and leaves one place. The drama of another group
    // takes it, as it shares a genre; the comedy does not.
    const QList<MediaItem> next = previews().vodSuggestionsFor(shown, 4);
    ASSERT_EQ(ids(next).mid(0, 4), (QStringList{"adult", "n1", "n2", "drama"}));
    // A limit within the group, one that ends with it and one larger than the catalogue. The title
    // itself and its series stay out in all three, and nothing is listed twice.
    for (int limit : {1, 3, 20}) {
        const QStringList got = ids(previews().vodSuggestionsFor(shown, limit));
        EXPECT_LE(got.size(), limit);
        EXPECT_FALSE(got.contains(QStringLiteral("shown")));
        EXPECT_FALSE(got.contains(QStringLiteral("its-series")));
        EXPECT_EQ(QSet<QString>(got.begin(), got.end()).size(), got.size());
    }
    // A limit of 0 gives an empty list in both forms, and at limit 4 the two forms agree on ids
    // and order.
    EXPECT_TRUE(previews().vodSuggestionsFor(shown, 0).isEmpty());
    EXPECT_TRUE(runTask(previews().vodSuggestionsForAsync(shown, 0)).isEmpty());
    EXPECT_EQ(ids(runTask(previews().vodSuggestionsForAsync(shown, 4))), ids(next));
}

TEST_F(VodSuggestionsNext, WithoutAGroupTheRecommendationsLeadAndWithoutGenresAllQualify) {
    MediaItem loose = grouped(QStringLiteral("loose"), QString());
    // grouped stores an empty string as the group; the reset makes it a title with no group at
    // all.
    loose.group.reset();
    const QList<MediaItem> recommended = lib->vod().continueWatching().recommendations();
    ASSERT_GE(recommended.size(), 2);
    QStringList expected;
    // The first two recommendations other than the title itself, in their own order. With no
    // genres to compare, nothing else is filtered out.
    for (const MediaItem &m : recommended)
        if (expected.size() < 2 && m.id != loose.id)
            expected.append(m.id);
    EXPECT_EQ(ids(previews().vodSuggestionsFor(loose, 2)), expected);
    // A recommendation of another genre is skipped for a drama.
    MediaItem drama = loose;
    // Upper case against the "Drama" and "drama" of the catalogue, so genres have to match
    // regardless of case.
    drama.genres = {QStringLiteral("DRAMA")};
    const QStringList forDrama = ids(previews().vodSuggestionsFor(drama, 1));
    ASSERT_EQ(forDrama.size(), 1);
    // Finds the pick in the list of recommendations, which proves where it came from and gives
    // access to its genres.
    const auto pick = std::find_if(recommended.begin(), recommended.end(),
                                   [&](const MediaItem &m) { return m.id == forDrama[0]; });
    ASSERT_NE(pick, recommended.end());
    EXPECT_TRUE(pick->genres.contains(QStringLiteral("Drama"), Qt::CaseInsensitive));
}

TEST_F(VodSuggestionsNext, ALockedPinKeepsAdultTitlesOutOfTheSuggestions) {
    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});
    engageLock(lock);
    // Both forms go through the same checks, since the lock must hold for each of them.
    for (const QList<MediaItem> &next :
         {previews().vodSuggestionsFor(shown, 20), runTask(previews().vodSuggestionsForAsync(shown, 20))}) {
        // An empty list would pass the loop below without checking anything.
        EXPECT_FALSE(ids(next).isEmpty());
        for (const MediaItem &m : next)
            EXPECT_FALSE(m.isAdult) << m.id.toStdString();
    }
    // Without the lock the adult title would take the first place and push "n2" out.
    EXPECT_EQ(ids(previews().vodSuggestionsFor(shown, 2)), (QStringList{"n1", "n2"}));
}

} // namespace

namespace {

// A separate suite for catalogues stored in the database; here the catalogue list is not filled.
class VodSuggestionsFromDb : public VodGroupRows {};

TEST_F(VodSuggestionsFromDb, TheGroupIsReadFromTheDatabaseWithoutItsAdultTitlesWhileLocked) {
    // The rows below name this source, so it is made known before they are imported.
    lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("src"))}));
    lib->sources().setSourcesKnown(true);
    std::vector<MediaItem> rows;
    // Stored out of order, so the expected "d2", "d3" shows a sort by title.
    for (const char *id : {"d2", "d1", "d3"}) {
        MediaItem m = grouped(QString::fromLatin1(id), QStringLiteral("Noir"));
        m.sourceId = QStringLiteral("src");
        m.origin = MediaOrigin::iptvM3u;
        rows.push_back(m);
    }
    // A copy of the first row, which gives it the same group, source and origin. It needs its own
    // id, or it would collide with "d2".
    MediaItem adult = rows[0];
    adult.id = QStringLiteral("adult");
    adult.title = QStringLiteral("A title first in order");
    adult.isAdult = true;
    rows.push_back(adult);
    runTask(lib->vod().enableVodDb(QStringLiteral("test")));
    runTask(lib->vod().takeImportedVodToSqlite(rows, true, QStringLiteral("src")));
    ASSERT_TRUE(lib->vod().dbActive());

    // Has the id and source of a stored row, so the query has to leave that row out of its own
    // suggestions.
    const MediaItem shown = [] {
        MediaItem m = grouped(QStringLiteral("d1"), QStringLiteral("Noir"));
        m.sourceId = QStringLiteral("src");
        return m;
    }();
    EXPECT_EQ(ids(runTask(previews().vodSuggestionsForAsync(shown, 3))), (QStringList{"adult", "d2", "d3"}));
    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});
    engageLock(lock);
    // Three are asked for but the group has two left. What may fill the third place is not checked
    // here, so the list is cut to two.
    EXPECT_EQ(ids(runTask(previews().vodSuggestionsForAsync(shown, 3))).mid(0, 2), (QStringList{"d2", "d3"}));
    // With room for 20 the adult title cannot be missing merely because the limit was reached.
    EXPECT_FALSE(
        ids(runTask(previews().vodSuggestionsForAsync(shown, 20))).contains(QStringLiteral("adult")));
}

TEST_F(VodSuggestionsFromDb, GroupRowsShowWhenTheCatalogueLivesInTheDatabase) {
    lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("src"))}));
    lib->sources().setSourcesKnown(true);
    std::vector<MediaItem> rows;
    // 30 titles in three groups of 10, all under the imported source.
    for (const char *group : {"Action", "Drama", "Comedy"})
        for (int i = 0; i < 10; ++i) {
            MediaItem m = grouped(QString::fromLatin1(group) + QString::number(i), QString::fromLatin1(group));
            m.sourceId = QStringLiteral("src");
            m.origin = MediaOrigin::iptvM3u;
            rows.push_back(m);
        }
    runTask(lib->vod().enableVodDb(QStringLiteral("test")));
    runTask(lib->vod().takeImportedVodToSqlite(rows, true, QStringLiteral("src")));
    ASSERT_TRUE(lib->vod().dbActive());
    // The build is started after the import, so that the index covers the new rows.
    lib->vod().groups().scheduleVodGroupIndexBuild();
    ASSERT_TRUE(runUntil([&] { return lib->vod().groups().groupIndexCurrent(); }));

    // The index built from the database holds counts; the rows still come,
    // without the titles shown elsewhere on the home.
    QSet<QString> shown;
    // Marks 0 to 5 of each group as shown elsewhere. That leaves 6 to 9, four titles per group,
    // which is still enough for a row.
    for (int i = 0; i < 6; ++i)
        for (const char *group : {"Action", "Drama", "Comedy"})
            shown.insert(QString::fromLatin1(group) + QString::number(i));
    // The rows may not be there on the first call, so each poll asks for them again until all
    // three groups have one.
    ASSERT_TRUE(runUntil([&] { return rowTitles(shown).size() == 3; })) << rowTitles(shown).join(u',').toStdString();
    for (const CatalogGroupPreview &row : previews().catalogGroupPreviews(shown)) {
        EXPECT_EQ(row.items.size(), 4) << row.title.toStdString();
        for (const MediaItem &m : row.items)
            EXPECT_FALSE(shown.contains(m.id)) << m.id.toStdString();
    }
}

} // namespace

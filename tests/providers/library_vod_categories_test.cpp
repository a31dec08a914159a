/*
 * Tests how a library lists its on-demand categories and how it fetches the titles of one
 * category, with the real panel and portal clients talking to fake servers. List tests put
 * categories, catalogue titles, cache titles or database rows into the library, then compare the
 * names that come out, in order. Fetch tests script an answer on a fake server, ask for a
 * category, and then look at the recorded requests, the slots held, the cache and the database. In
 * both kinds the library is built and its sources are set before the categories object is asked
 * for anything.
 */
#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/network/library_network.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_browse.h"
#include "providers/library/vod/library_vod_categories.h"
#include "providers/library/vod/library_vod_groups.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "models/iptv_category.h"
#include "services/database/vod_catalog_db.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/app_documents.h"
#include "support/test_env.h"
#include "sync_worker/sync_scheduler_state.h"

#include "services/iptv/fake_stalker_portal.h"
#include "services/iptv/xtream/fake_xtream_panel.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <atomic>

using namespace kivo;
using namespace kivo::test;

namespace {

// The fake panel and the panel sources both take this value, so the credentials a client sends
// agree with the ones the panel was made with.
const QString kCategoryPanelPassword = QStringLiteral("s3cr3t-pw");

// `n` films of the panel's category `categoryId`.
QByteArray panelFilms(int n, const QString &categoryId, const QString &prefix = QStringLiteral("Film"),
                      int firstId = 1) {
    // Ids count up from `firstId` and also end the name: n=2 with firstId=300 gives ids 300 and
    // 301, named "Film 300" and "Film 301". The number goes in first and fills both places marked
    // %1; prefix and category follow in one call, so a percent sign inside the prefix is not taken
    // for a place marker. With n=0 the result is an empty JSON array.
    QStringList entries;
    for (int i = 0; i < n; ++i)
        entries.append(
            QStringLiteral(
                R"({"stream_id":%1,"name":"%2 %1","category_id":"%3","container_extension":"mkv"})")
                .arg(firstId + i)
                .arg(prefix, categoryId));
    return (QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']')).toUtf8();
}

// One complete portal answer: total_items equals the number of entries in data, so a single page
// holds the whole list, and the fetch test relies on that when it expects one call. Unlike the
// panel's numeric stream_id, the ids here are JSON strings, counted from 1.
QByteArray portalFilms(int n) {
    QStringList entries;
    for (int i = 0; i < n; ++i)
        entries.append(QStringLiteral(R"({"id":"%1","name":"Portal film %1"})").arg(i + 1));
    return QStringLiteral(R"({"js":{"total_items":%1,"data":[%2]}})").arg(n).arg(entries.join(u',')).toUtf8();
}

class VodCategoriesTest : public LibraryFixture {
protected:
    // Gives a library whose clients are the real ones, so that requests truly travel to the fake
    // servers. The options come by value, which lets a caller add its own parts, such as a
    // scheduler, before the client factories are put in.
    LibraryProvider &portalLibrary(LibraryProviderOptions o) {
        o.clients.xtream = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<XtreamClient>(http);
        };
        // The portal client also needs a clock and gets the fixture's, hence the capture of
        // `this`; the factory must not be called after the fixture is gone.
        o.clients.stalker = [this](std::shared_ptr<HttpClient> http) {
            return std::make_shared<StalkerClient>(http, clock);
        };
        // The factories have to be in the options by now, because the library is made from them.
        // The rebuild is then run to its end, so a test's first call already finds the clients in
        // place.
        LibraryProvider &library = makeLibraryWith(o);
        runTask(library.network().rebuildNetworkClients());
        library.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
        return library;
    }
    LibraryProvider &portalLibrary() { return portalLibrary(options()); }

    // The default id "x" is the one the tests write into the sourceId of their panel categories.
    // On-demand is switched on explicitly, since a panel without it is expected to show no
    // categories.
    IptvSource panelSource(const QString &id = QStringLiteral("x")) const {
        IptvSource s = xtreamSource(panel.base(), std::nullopt, QStringLiteral("user"), kCategoryPanelPassword);
        s.id = id;
        s.vodEnabled = true;
        return s;
    }
    // The username carries a device address in MAC form in place of a login name, and no password
    // is set. vodEnabled keeps its default, and the test of shown categories still expects this
    // source to count as serving on-demand.
    IptvSource portalSource(const QString &id = QStringLiteral("st")) const {
        IptvSource s(id, QStringLiteral("Portal"), IptvSourceType::stalker, DateTime());
        s.serverUrl = portal.portalUrl();
        s.username = QStringLiteral("00:1A:79:00:00:42");
        return s;
    }
    // The list goes in before the sources are marked as known, so the library is not told they are
    // known while it still holds the previous list.
    static void setSources(LibraryProvider &library, const QList<IptvSource> &sources) {
        library.sources().setList(
            makeSharedList<IptvSource>(std::vector<IptvSource>(sources.begin(), sources.end())));
        library.sources().setSourcesKnown(true);
    }
    static IptvCategory category(const QString &id, const QString &name, IptvCategoryKind kind,
                                 std::optional<QString> sourceId, bool adult = false) {
        IptvCategory c;
        c.id = id;
        c.name = name;
        c.kind = kind;
        c.sourceId = std::move(sourceId);
        c.isAdult = adult;
        return c;
    }
    // The group text is stored as given, neither trimmed nor changed in case, so a test can pass
    // padded or blank names and see how the lists treat them.
    static MediaItem titled(const QString &id, const QString &group, const QString &sourceId,
                            MediaKind kind = MediaKind::vod, bool adult = false) {
        MediaItem m = item(id, sourceId, kind);
        m.group = group;
        m.isAdult = adult;
        return m;
    }
    static QStringList names(const QList<IptvCategory> &categories) {
        QStringList out;
        for (const IptvCategory &c : categories)
            out.append(c.name);
        return out;
    }
    // The pointer points into the list that was passed in, so that list has to stay alive and
    // unchanged while it is used. The comparison is exact: asking for "Drama" does not find
    // "drama" but gives null.
    static const IptvCategory *named(const QList<IptvCategory> &categories, const QString &name) {
        for (const IptvCategory &c : categories)
            if (c.name == name)
                return &c;
        return nullptr;
    }

    // Runs the call to its end; gives the failure text, empty when it passed.
    QString ensure(LibraryProvider &library, const IptvCategory &c) {
        // A failed fetch leaves runTask as an exception. Turning it into its text lets a test
        // check success and failure alike with one comparison against an empty string.
        try {
            runTask(library.vod().categories().ensureVodCategoryAvailable(c));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }
    // Starts the call; `done` is set when it ended, either way.
    void start(LibraryProvider &library, const IptvCategory &c, bool *done) {
        // The coroutine takes what it needs as parameters and captures nothing. Parameters are
        // copied into its frame, while captures would live in the lambda object, which is gone
        // once start() returns with the fetch still open. The category is copied for the same
        // reason; `done` is a plain pointer, so the caller's flag must outlive the fetch.
        auto run = [](LibraryProvider *lib, IptvCategory c, bool *flag) -> QCoro::Task<> {
            try {
                QCoro::Task<> ensuring = lib->vod().categories().ensureVodCategoryAvailable(c);
                co_await ensuring;
            } catch (...) {
            }
            *flag = true;
        };
        detach(run(&library, c, done), QStringLiteral("test"));
    }

    QString dbPath() { return runTask(AppDocuments::profileFilePath(VodCatalogDb::kFileName, kProfileId)); }
    // Reads the file with the separate sqlite3 program, so a check sees what has reached the
    // database and not what the library holds in memory. The answer is trimmed text, which is why
    // counts are compared as strings such as "401".
    QString sqlite(const QString &query) {
        QProcess tool;
        tool.start(findProgram(QStringLiteral("sqlite3")), {dbPath(), query});
        EXPECT_TRUE(tool.waitForFinished(20'000));
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    // A PIN set, adult titles hidden, the session locked.
    void engage(ParentalLockProvider &lock, const QSet<QString> &hiddenSources = {}) {
        runTask(lock.load());
        runTask(lock.setPin(QStringLiteral("4321")));
        runTask(lock.setHideSourceAdult(true));
        runTask(lock.setHiddenSourceIds(hiddenSources));
        // Locking comes last, when the PIN and both filters are already set; unlock() with the
        // same PIN opens the session again.
        lock.lockSession();
    }

    FakeXtreamPanel panel{QStringLiteral("user"), kCategoryPanelPassword};
    FakeStalkerPortal portal;
    // How many titles the scripted answers give; read on the servers' threads.
    std::atomic<int> panelTitles{0};
};

// ---- The merged lists

TEST_F(VodCategoriesTest, PortalCategoriesAndGroupNamesMergeIntoOneSortedEntryPerName) {
    LibraryProvider &library = portalLibrary();
    setSources(library, {panelSource(), source(QStringLiteral("m"))});
    // "Action" and "action" differ only in case and must become one entry that keeps the name and
    // id of the first, 11. The live category belongs in neither the film list nor the series list.
    library.categories = makeSharedList<IptvCategory>({
        category(QStringLiteral("10"), QStringLiteral("Zeta"), IptvCategoryKind::vod, QStringLiteral("x")),
        category(QStringLiteral("11"), QStringLiteral("Action"), IptvCategoryKind::vod, QStringLiteral("x")),
        category(QStringLiteral("12"), QStringLiteral("action"), IptvCategoryKind::vod, QStringLiteral("x")),
        category(QStringLiteral("20"), QStringLiteral("Crime"), IptvCategoryKind::series,
                 QStringLiteral("x")),
        category(QStringLiteral("30"), QStringLiteral("News"), IptvCategoryKind::live, QStringLiteral("x")),
    });
    // The kind stays that of a film, but the season number makes this title an episode, so its
    // group name is expected in neither list.
    MediaItem episode = titled(QStringLiteral("e1"), QStringLiteral("Episodes only"), QStringLiteral("m"));
    episode.seasonNumber = 1;
    // Group names are trimmed and compared without case: "  action " joins the panel's Action,
    // "DRAMA" joins Drama, and the series group "crime" joins the panel's Crime. A local title
    // counts as a film, so comedy appears, while the blank group and the live group give no entry.
    library.catalog = makeSharedList<MediaItem>({
        titled(QStringLiteral("c1"), QStringLiteral("  action "), QStringLiteral("m")),
        titled(QStringLiteral("c2"), QStringLiteral("Drama"), QStringLiteral("m")),
        titled(QStringLiteral("c3"), QStringLiteral("DRAMA"), QStringLiteral("m")),
        titled(QStringLiteral("c4"), QStringLiteral("comedy"), QStringLiteral("m"), MediaKind::local),
        titled(QStringLiteral("s1"), QStringLiteral("crime"), QStringLiteral("m"), MediaKind::series),
        titled(QStringLiteral("s2"), QStringLiteral("Anime"), QStringLiteral("m"), MediaKind::series),
        titled(QStringLiteral("l1"), QStringLiteral("Live group"), QStringLiteral("m"), MediaKind::live),
        titled(QStringLiteral("n1"), QStringLiteral("   "), QStringLiteral("m")),
        episode,
    });
    // Titles of the cache count while the group index is not built.
    library.vod().mergeIntoCache(
        {titled(QStringLiteral("v1"), QStringLiteral("Western"), QStringLiteral("m")),
         titled(QStringLiteral("v2"), QStringLiteral("drama"), QStringLiteral("m"))});

    LibraryVodCategories &cats = library.vod().categories();
    const QList<IptvCategory> films = cats.vodCategories();
    // The order ignores case as well: "comedy" stands between Action and Drama, where a plain
    // comparison of character codes would put it after Zeta.
    EXPECT_EQ(names(films), (QStringList{"Action", "comedy", "Drama", "Western", "Zeta"}));
    EXPECT_EQ(named(films, QStringLiteral("Action"))->id, QStringLiteral("11"));
    const IptvCategory *drama = named(films, QStringLiteral("Drama"));
    ASSERT_TRUE(drama);
    // An entry that exists only as a group name gets an id made of a fixed prefix, the kind and
    // the name as shown. It has no sourceId, because titles from several sources can share the
    // group.
    EXPECT_EQ(drama->id, QStringLiteral("catalog-group:vod:Drama"));
    EXPECT_EQ(drama->kind, IptvCategoryKind::vod);
    EXPECT_FALSE(drama->sourceId);
    EXPECT_TRUE(LibraryVodCategories::isGroupCategory(*drama));
    const QList<IptvCategory> series = cats.seriesCategories();
    EXPECT_EQ(names(series), (QStringList{"Anime", "Crime"}));
    EXPECT_EQ(named(series, QStringLiteral("Crime"))->id, QStringLiteral("20"));
    EXPECT_EQ(named(series, QStringLiteral("Anime"))->id, QStringLiteral("catalog-group:series:Anime"));

    // Built once per stamp; a built group index gives the same list.
    const std::int64_t stamp = cats.onDemandCategoriesStampNow();
    EXPECT_EQ(library.state().onDemandCategoriesStamp, stamp);
    // The addresses are compared, not the contents: the same pointer after a second call shows
    // that the list was reused and not built again.
    const auto *cached = library.state().vodCategoriesCache.get();
    cats.vodCategories();
    EXPECT_EQ(library.state().vodCategoriesCache.get(), cached);
    // Building the index changes the stamp, so the next call makes a new list. The cache spells
    // the group "drama" and the catalogue "Drama"; the first spelling met is kept, so the entry
    // now reads "drama".
    runTask(cats.ensureVodGroupIndex());
    EXPECT_NE(cats.onDemandCategoriesStampNow(), stamp);
    // The names of the index come before those of the catalogue.
    EXPECT_EQ(names(cats.vodCategories()), (QStringList{"Action", "comedy", "drama", "Western", "Zeta"}));
}

TEST_F(VodCategoriesTest, PortalCategoriesShowOnlyWhileAPortalSourceServesOnDemand) {
    LibraryProvider &library = portalLibrary();
    // This category names no source, so whether it shows depends purely on there being a source in
    // the list that can serve it.
    library.categories = makeSharedList<IptvCategory>(
        {category(QStringLiteral("10"), QStringLiteral("Action"), IptvCategoryKind::vod, std::nullopt)});
    IptvSource vodOff = panelSource();
    vodOff.vodEnabled = false;
    IptvSource panelOff = panelSource();
    panelOff.enabled = false;
    IptvSource portalOff = portalSource();
    portalOff.enabled = false;
    const struct {
        const char *name;
        QList<IptvSource> sources;
        bool shown;
    } cases[] = {
        {"panel", {panelSource()}, true},        {"panel without on-demand", {vodOff}, false},
        {"disabled panel", {panelOff}, false},   {"portal", {portalSource()}, true},
        {"disabled portal", {portalOff}, false}, {"playlist only", {source(QStringLiteral("m"))}, false},
    };
    // Only the source list changes between rounds while the category stays. The expected answer
    // flips from row to row at the start, so a list kept from the previous round's sources would
    // fail the next check.
    for (const auto &c : cases) {
        setSources(library, c.sources);
        EXPECT_EQ(library.vod().categories().vodCategories().size(), c.shown ? 1 : 0) << c.name;
    }
}

TEST_F(VodCategoriesTest, TheLockEmptiesTheListsWhileLoadingAndHidesAdultAndHiddenSources) {
    LibraryProvider &library = portalLibrary();
    setSources(library, {panelSource(), source(QStringLiteral("m")), source(QStringLiteral("h"))});
    library.categories = makeSharedList<IptvCategory>({
        category(QStringLiteral("10"), QStringLiteral("Action"), IptvCategoryKind::vod, QStringLiteral("x")),
        category(QStringLiteral("11"), QStringLiteral("Night"), IptvCategoryKind::vod, QStringLiteral("x"),
                 true),
    });
    // After dark holds nothing but adult titles, Mixed holds one adult title and one that is not,
    // and Hidden only lives in source h alone. Each group therefore tests a different reason to
    // stay or to go under the lock.
    library.catalog = makeSharedList<MediaItem>({
        titled(QStringLiteral("a1"), QStringLiteral("After dark"), QStringLiteral("m"), MediaKind::vod, true),
        titled(QStringLiteral("a2"), QStringLiteral("After dark"), QStringLiteral("m"), MediaKind::vod, true),
        titled(QStringLiteral("b1"), QStringLiteral("Mixed"), QStringLiteral("m"), MediaKind::vod, true),
        titled(QStringLiteral("b2"), QStringLiteral("Mixed"), QStringLiteral("m")),
        titled(QStringLiteral("h1"), QStringLiteral("Hidden only"), QStringLiteral("h")),
        titled(QStringLiteral("s1"), QStringLiteral("Adult shows"), QStringLiteral("m"), MediaKind::series,
               true),
    });
    LibraryVodCategories &cats = library.vod().categories();
    const QStringList all{"Action", "After dark", "Hidden only", "Mixed", "Night"};
    EXPECT_EQ(names(cats.vodCategories()), all);

    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});
    library.parentalLock = &lock;
    // A lock that has not loaded its settings yet cannot tell what must be hidden, so both lists
    // are empty until load() has finished.
    EXPECT_TRUE(cats.vodCategories().isEmpty());
    EXPECT_TRUE(cats.seriesCategories().isEmpty());
    runTask(lock.load());
    // No PIN: nothing is hidden.
    EXPECT_EQ(names(cats.vodCategories()), all);

    engage(lock, {QStringLiteral("h")});
    // Night goes because the category itself is marked adult, After dark because all its titles
    // are, and Hidden only because source h is hidden. Mixed stays on the strength of b2 alone.
    EXPECT_EQ(names(cats.vodCategories()), (QStringList{"Action", "Mixed"}));
    EXPECT_TRUE(cats.seriesCategories().isEmpty());
    // No adult title reaches the samples either.
    EXPECT_TRUE(library.vod().browse().vodShelfSample(QStringLiteral("After dark"), 5).empty());
    // Up to five titles are asked for and Mixed holds two, but b1 is adult, so exactly one comes
    // back.
    const std::vector<MediaItem> mixed = library.vod().browse().vodShelfSample(QStringLiteral("Mixed"), 5);
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_EQ(mixed[0].id, QStringLiteral("b2"));

    runTask(lock.unlock(QStringLiteral("4321")));
    EXPECT_EQ(names(cats.vodCategories()), all);
    // The lock is a local of this test and the library outlives it, so the library's pointer to it
    // is cleared before the lock is destroyed.
    library.parentalLock = nullptr;
}

TEST_F(VodCategoriesTest, DatabaseGroupsListVisibleSourcesAndWhileLockedOnlyGroupsWithTitlesThatAreNotAdult) {
    LibraryProvider &library = portalLibrary();
    setSources(library, {source(QStringLiteral("a")), source(QStringLiteral("h"))});
    // The database is switched on before the titles arrive; the group names below are then read
    // from its rows and not from titles in memory.
    runTask(library.vod().enableVodDb(QStringLiteral("test")));
    runTask(library.vod().takeImportedVodToSqlite(
        {titled(QStringLiteral("a1"), QStringLiteral("Drama"), QStringLiteral("a")),
         titled(QStringLiteral("a2"), QStringLiteral("After dark"), QStringLiteral("a"), MediaKind::vod,
                true),
         titled(QStringLiteral("a3"), QStringLiteral("Mixed"), QStringLiteral("a"), MediaKind::vod, true),
         titled(QStringLiteral("a4"), QStringLiteral("Mixed"), QStringLiteral("a"))},
        true, QStringLiteral("a")));
    runTask(library.vod().takeImportedVodToSqlite(
        {titled(QStringLiteral("h1"), QStringLiteral("Hidden only"), QStringLiteral("h")),
         titled(QStringLiteral("h2"), QStringLiteral("Drama"), QStringLiteral("h"))},
        true, QStringLiteral("h")));
    // Built with the lock open: every group of every source.
    LibraryVodCategories &cats = library.vod().categories();
    runTask(cats.ensureVodGroupIndex());
    EXPECT_EQ(names(cats.vodCategories()), (QStringList{"After dark", "Drama", "Hidden only", "Mixed"}));
    // The second argument asks for series when true. Drama holds films alone, so the same question
    // put for series is answered with no, even for a source that has the group.
    EXPECT_TRUE(cats.hasOnDemandInGroup(QStringLiteral("Hidden only"), false, QStringLiteral("h")));
    EXPECT_FALSE(cats.hasOnDemandInGroup(QStringLiteral("Hidden only"), false, QStringLiteral("a")));
    EXPECT_FALSE(cats.hasOnDemandInGroup(QStringLiteral("Drama"), true, QStringLiteral("a")));
    EXPECT_TRUE(cats.onDemandCategoryMatchesSource(
        LibraryVodCategories::groupCategory(QStringLiteral("Drama"), IptvCategoryKind::vod), false,
        QStringLiteral("h")));

    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});
    library.parentalLock = &lock;
    engage(lock, {QStringLiteral("h")});
    // The group names read under the lock arrive without the adult-only group.
    QStringList shown;
    // The names read under the lock come in after the call that needs them, so the list is asked
    // for again until it settles. Drama remains through a1 although h2 is hidden, and Mixed
    // remains through a4 although a3 is adult.
    EXPECT_TRUE(runUntil([&] {
        shown = names(cats.vodCategories());
        return shown == QStringList{"Drama", "Mixed"};
    })) << shown.join(u',').toStdString();
    library.parentalLock = nullptr;
}

TEST_F(VodCategoriesTest, ASourceMatchesItsOwnCategoriesAndGroupsItHasTitlesIn) {
    LibraryProvider &library = portalLibrary();
    setSources(library, {panelSource(), source(QStringLiteral("m"))});
    library.catalog = makeSharedList<MediaItem>({
        titled(QStringLiteral("c1"), QStringLiteral("Drama"), QStringLiteral("m")),
        titled(QStringLiteral("s1"), QStringLiteral("Crime"), QStringLiteral("m"), MediaKind::series),
    });
    LibraryVodCategories &cats = library.vod().categories();
    const IptvCategory portalDrama =
        category(QStringLiteral("10"), QStringLiteral("Drama"), IptvCategoryKind::vod, QStringLiteral("x"));
    const IptvCategory groupDrama = LibraryVodCategories::groupCategory(QStringLiteral("Drama"), IptvCategoryKind::vod);
    // A category of source x matches x by its sourceId alone, even though x holds no titles here,
    // and it matches m because c1 sits in a group of the same name. A group category has no source
    // of its own, so titles alone decide: m matches and x does not. The kind has to agree too,
    // which is why Crime asked for as films fails.
    const struct {
        const char *name;
        IptvCategory category;
        bool series;
        QString source;
        bool matches;
    } cases[] = {
        {"the portal's own category", portalDrama, false, "x", true},
        {"a category of another source with titles here", portalDrama, false, "m", true},
        {"a group with titles here", groupDrama, false, "m", true},
        {"a group without titles here", groupDrama, false, "x", false},
        {"films asked, series held", LibraryVodCategories::groupCategory(QStringLiteral("Crime"), IptvCategoryKind::vod),
         false, "m", false},
        {"series asked and held",
         LibraryVodCategories::groupCategory(QStringLiteral("Crime"), IptvCategoryKind::series), true, "m", true},
        {"no source", groupDrama, false, "", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cats.onDemandCategoryMatchesSource(c.category, c.series, c.source), c.matches) << c.name;
    // An empty group name matches nothing, even for a source that does hold titles.
    EXPECT_FALSE(cats.hasOnDemandInGroup(QString(), false, QStringLiteral("m")));
}

TEST_F(VodCategoriesTest, TheDatabaseGroupIndexWaitsWhileAManualSyncHoldsTheFocus) {
    LibraryProvider &library = portalLibrary();
    setSources(library, {source(QStringLiteral("a"))});
    runTask(library.vod().enableVodDb(QStringLiteral("test")));
    runTask(library.vod().takeImportedVodToSqlite({titled(QStringLiteral("a1"), QStringLiteral("Drama"),
                                                          QStringLiteral("a"))},
                                                  true, QStringLiteral("a")));
    LibraryVodCategories &cats = library.vod().categories();
    // This is a reference to the library's live set, so inserting an id puts that source under a
    // manual sync at once, and clearing the set ends it.
    QSet<QString> &holds = library.sources().status().state().manualSyncFocusHolds;
    holds.insert(QStringLiteral("a"));
    // The count is taken here as a baseline, so passes made during the set-up do not matter and
    // the checks measure the two calls below.
    const int passes = library.vod().groups().passCount();
    runTask(cats.ensureVodGroupIndex());
    EXPECT_EQ(library.vod().groups().passCount(), passes);
    // The call returned without a pass, but the work is not lost: this flag records that the
    // indexes still have to be built.
    EXPECT_TRUE(library.state().postHydrateIndexesPending);
    holds.clear();
    runTask(cats.ensureVodGroupIndex());
    EXPECT_EQ(library.vod().groups().passCount(), passes + 1);
    EXPECT_EQ(names(cats.vodCategories()), QStringList{"Drama"});
}

TEST_F(VodCategoriesTest, LoadingReasonsTellWhatTheCatalogueWaitsFor) {
    LibraryProvider &library = portalLibrary();
    LibraryVodCategories &cats = library.vod().categories();
    // A hydration that waits for the idle moment.
    bool hydrated = false;
    // Waits up to 5,000 ms for an idle moment and sets the flag when hydration has ended. It has
    // to run detached, because the test must look at the state while the wait is still going on.
    auto hydrate = [](LibraryVod *vod, bool *flag) -> QCoro::Task<> {
        QCoro::Task<> hydrating = vod->ensureVodDiskHydrated(5'000);
        co_await hydrating;
        *flag = true;
    };
    detach(hydrate(&library.vod(), &hydrated), QStringLiteral("test"));
    ASSERT_TRUE(runUntil([&] { return library.vod().state().hydrateIdleWaiting; }));
    // Waiting for the idle moment has a reason text of its own but does not count as loading.
    EXPECT_EQ(cats.vodCatalogLoadingReason(), QStringLiteral("hydrate-idle-wait"));
    EXPECT_FALSE(cats.isVodCatalogLoading());
    // Time is the fixture's clock, so the whole wait passes in one step without the test sleeping.
    clock.advanceMs(5'000);
    ASSERT_TRUE(runUntil([&] { return hydrated; }));

    // No set and an empty set both mean that any source counts, and the reason then gives the
    // number of sources prefetching. With a filled set only the overlap counts: {a, b} prefetching
    // and {a, z} asked for share a, hence "sources=1". Without an overlap the catalogue is idle.
    const struct {
        QSet<QString> prefetching;
        std::optional<QSet<QString>> asked;
        const char *reason;
        bool loading;
    } cases[] = {
        {{}, std::nullopt, "idle", false},
        {{"a", "b"}, std::nullopt, "prefetch n=2", true},
        {{"a", "b"}, QSet<QString>{}, "prefetch n=2", true},
        {{"a", "b"}, QSet<QString>{"a", "z"}, "prefetch sources=1", true},
        {{"a"}, QSet<QString>{"z"}, "idle", false},
    };
    for (const auto &c : cases) {
        library.vodPrefetchingSourceIds = c.prefetching;
        EXPECT_EQ(cats.vodCatalogLoadingReason(c.asked), QString::fromLatin1(c.reason));
        EXPECT_EQ(cats.isVodCatalogLoading(c.asked.value_or(QSet<QString>())), c.loading) << c.reason;
        // This question takes no set of sources, so in the last row it is true although the
        // sources asked for are not loading.
        EXPECT_EQ(cats.isVodPrefetching(), !c.prefetching.isEmpty());
    }
}

// ---- Fetching one category

TEST_F(VodCategoriesTest, TwoRequestsForOneCategoryShareOnePortalCall) {
    LibraryProvider &library = portalLibrary();
    setSources(library, {panelSource()});
    // The titles carry another category, so a second fetch would not find them.
    panel.onAction(QStringLiteral("get_vod_streams"), [](const RecordedRequest &) {
        FakeResponse r = FakeResponse::json(panelFilms(3, QStringLiteral("99")));
        // A held answer stays at the server until releaseHeld(), which keeps the first request
        // open for as long as the test needs to send the second.
        r.held = true;
        return r;
    });
    const IptvCategory drama =
        category(QStringLiteral("10"), QStringLiteral("Drama"), IptvCategoryKind::vod, QStringLiteral("x"));
    bool first = false;
    bool second = false;
    start(library, drama, &first);
    // The second call is made once the first request has reached the server, so the two are
    // certain to overlap.
    ASSERT_TRUE(runUntil([&] { return panel.server.heldCount() == 1; }));
    start(library, drama, &second);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    // Two callers wait, yet one slot is taken: the second joined the fetch already under way
    // instead of queueing for its own.
    EXPECT_EQ(library.vod().categories().slotsHeld(), 1);
    panel.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return first && second; }));
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_vod_streams")).size(), 1);
    EXPECT_EQ(library.vod().categories().slotsHeld(), 0);
    EXPECT_EQ(library.vod().state().cache.size(), 3);
}

TEST_F(VodCategoriesTest, AFetchIntoMemoryKeepsACurrentGroupIndexAndSearchText) {
    LibraryProvider &library = portalLibrary();
    setSources(library, {panelSource()});
    library.vod().mergeIntoCache(
        {titled(QStringLiteral("old1"), QStringLiteral("Drama"), QStringLiteral("x")),
         titled(QStringLiteral("old2"), QStringLiteral("Comedy"), QStringLiteral("x"))});
    // The group index and the search text are both built before the fetch, so the checks below can
    // tell whether it keeps them up to date or leaves them stale.
    runTask(library.vod().categories().ensureVodGroupIndex());
    library.vod().scheduleVodSearchHayBuild();
    ASSERT_TRUE(runUntil([&] { return library.vod().currentSearchHay() != nullptr; }));
    panel.onAction(QStringLiteral("get_vod_streams"),
                   panelFilms(3, QStringLiteral("11"), QStringLiteral("Heist")));
    const int revision = library.vod().cacheRevision();
    EXPECT_EQ(ensure(library, category(QStringLiteral("11"), QStringLiteral("Crime"), IptvCategoryKind::vod,
                                       QStringLiteral("x"))),
              QString());
    const LibraryVodState &vs = library.vod().state();
    EXPECT_GT(vs.cacheRevision, revision);
    ASSERT_TRUE(vs.groupIndex);
    // The index counts as current when its revision equals that of the cache. The fetch raised the
    // cache's revision, so the index must have moved along with it.
    EXPECT_EQ(vs.groupIndexRevision, vs.cacheRevision);
    ASSERT_TRUE(vs.groupIndex->find(QStringLiteral("Crime")));
    EXPECT_EQ(vs.groupIndex->find(QStringLiteral("Crime"))->size(), 3);
    EXPECT_EQ(vs.groupIndex->find(QStringLiteral("Drama"))->size(), 1);
    const QHash<QString, QString> *hay = library.vod().currentSearchHay();
    ASSERT_TRUE(hay);
    // Two titles from before the fetch and three fetched ones make five.
    EXPECT_EQ(hay->size(), 5);
    // The search text is in lower case, so the fetched title named "Heist" is found under "heist".
    EXPECT_TRUE(
        hay->value(vs.groupIndex->find(QStringLiteral("Crime"))->at(0).id).contains(QStringLiteral("heist")));
    // The cache is written behind.
    EXPECT_TRUE(
        runUntil([&] { return runTask(storeFor().loadVodCache({QStringLiteral("x")})).size() == 5; }));
}

TEST_F(VodCategoriesTest, AFourthFetchWaitsForASlotAndWaitersStartInArrivalOrder) {
    LibraryProvider &library = portalLibrary();
    setSources(library, {panelSource()});
    panel.onAction(QStringLiteral("get_vod_streams"), [](const RecordedRequest &req) {
        const QString id = panelParam(req, QStringLiteral("category_id"));
        // The first id is the category number times 100, so category 3 gives 300 and 301. Without
        // that spacing the five answers would carry the same ids, and the titles of one category
        // could replace those of another.
        FakeResponse r = FakeResponse::json(panelFilms(2, id, QStringLiteral("Film"), id.toInt() * 100));
        r.held = true;
        return r;
    });
    LibraryVodCategories &cats = library.vod().categories();
    // Hydrated first, each call reaches its slot in the order it was made.
    runTask(library.vod().ensureVodDiskHydrated());
    bool done[5] = {};
    for (int i = 0; i < 5; ++i) {
        start(library,
              category(QString::number(i + 1), QStringLiteral("Cat %1").arg(i + 1), IptvCategoryKind::vod,
                       QStringLiteral("x")),
              &done[i]);
    }
    // At most three fetches run at once, so of five calls three reach the server and two wait.
    // Both numbers are awaited together, because the calls get there at their own pace.
    ASSERT_TRUE(runUntil([&] { return panel.server.heldCount() == 3 && cats.slotWaiters() == 2; }));
    EXPECT_EQ(cats.slotsHeld(), 3);
    auto askedFor = [&] {
        QStringList ids;
        for (const RecordedRequest &req : panel.requestsFor(QStringLiteral("get_vod_streams")))
            ids.append(panelParam(req, QStringLiteral("category_id")));
        return ids;
    };
    auto finished = [&] { return int(std::count(std::begin(done), std::end(done), true)); };
    // The first three requests are open at the same time and may reach the server in any order, so
    // they are sorted before they are compared.
    QStringList first = askedFor();
    first.sort();
    EXPECT_EQ(first, (QStringList{"1", "2", "3"}));

    // One ends: its slot goes straight to the oldest waiter.
    panel.server.releaseHeld(1);
    ASSERT_TRUE(runUntil([&] { return finished() == 1 && panel.server.heldCount() == 3; }));
    // The number of slots held stays at three, since the finished fetch hands its slot on. The
    // fourth request, at index 3, must be for category 4, the one that has waited longest.
    EXPECT_EQ(askedFor().size(), 4);
    EXPECT_EQ(askedFor().value(3), QStringLiteral("4"));
    EXPECT_EQ(cats.slotsHeld(), 3);
    EXPECT_EQ(cats.slotWaiters(), 1);
    panel.server.releaseHeld(1);
    ASSERT_TRUE(runUntil([&] { return finished() == 2 && panel.server.heldCount() == 3; }));
    EXPECT_EQ(askedFor().size(), 5);
    EXPECT_EQ(askedFor().value(4), QStringLiteral("5"));
    EXPECT_EQ(cats.slotWaiters(), 0);

    panel.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return finished() == 5; }));
    EXPECT_EQ(cats.slotsHeld(), 0);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(library.vod().browse().vodShelfSample(QStringLiteral("Cat %1").arg(i), 5).size(), 2u) << i;
}

// One row of the fetch test: which kind of server is asked, how many titles it answers with, and
// whether they are expected to end up in the database.
struct FetchCase {
    const char *name;
    bool stalker;
    int titles;
    bool database;
};

class VodCategoryFetchTest : public VodCategoriesTest, public ::testing::WithParamInterface<FetchCase> {};

TEST_P(VodCategoryFetchTest, FourHundredTitlesStayInMemoryAndMoreGoIntoTheVodDatabase) {
    const FetchCase &c = GetParam();
    panelTitles = c.titles;
    // Both servers are scripted in each case, though only the one behind the chosen source should
    // be asked. The scripts read the title count when a request arrives, so it is set before any
    // fetch starts.
    panel.onAction(QStringLiteral("get_vod_streams"), [this](const RecordedRequest &) {
        return FakeResponse::json(panelFilms(panelTitles, QStringLiteral("10")));
    });
    portal.onAction("get_ordered_list",
                    [this](const RecordedRequest &) { return FakeResponse::json(portalFilms(panelTitles)); });
    LibraryProvider &library = portalLibrary();
    const IptvSource src = c.stalker ? portalSource() : panelSource();
    setSources(library, {src});
    const IptvCategory drama =
        category(QStringLiteral("10"), QStringLiteral("Drama"), IptvCategoryKind::vod, src.id);
    EXPECT_EQ(ensure(library, drama), QString());
    EXPECT_EQ(library.vod().dbActive(), c.database);
    EXPECT_EQ(linesContaining(QStringLiteral("db enabled reason=category-load")), c.database ? 1 : 0);
    if (c.database) {
        // In database mode the titles leave the memory cache empty, and cacheCount carries the
        // total instead. The query checks that the rows have the category's name as their group
        // and the right source id.
        EXPECT_EQ(library.vod().state().cache.size(), 0);
        EXPECT_EQ(sqlite(QStringLiteral("SELECT count(*) FROM vod_items WHERE group_name = 'Drama' AND "
                                        "source_id = '%1';")
                             .arg(src.id)),
                  QString::number(c.titles));
        EXPECT_EQ(library.vod().state().cacheCount, c.titles);
        EXPECT_TRUE(library.vod().sourceIds().contains(src.id));
    } else {
        EXPECT_EQ(library.vod().state().cache.size(), c.titles);
        EXPECT_EQ(library.vod().browse().vodShelfSample(QStringLiteral("Drama"), 7).size(), 7u);
        // The database file may or may not exist in this case; if it does, it must hold no titles.
        if (QFileInfo::exists(dbPath()))
            EXPECT_EQ(sqlite(QStringLiteral("SELECT count(*) FROM vod_items;")), QStringLiteral("0"));
    }
    // The category has titles now: asking again makes no call.
    auto calls = [&] {
        // The calls of both servers are added up, so a request sent to the wrong one would be
        // counted too.
        return panel.requestsFor(QStringLiteral("get_vod_streams")).size() +
               portal.requestsFor(QStringLiteral("get_ordered_list")).size();
    };
    EXPECT_EQ(calls(), 1);
    EXPECT_EQ(ensure(library, drama), QString());
    EXPECT_EQ(calls(), 1);
}

// The cases sit on both sides of the limit: 400 titles stay in memory and 401 go to the database,
// for panels and portals alike. The row's name becomes part of the test's name, so it may contain
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(PanelsAndPortals, VodCategoryFetchTest,
                         ::testing::Values(FetchCase{"panel400", false, 400, false},
                                           FetchCase{"panel401", false, 401, true},
                                           FetchCase{"portal400", true, 400, false},
                                           FetchCase{"portal401", true, 401, true}),
                         [](const ::testing::TestParamInfo<FetchCase> &info) { return info.param.name; });

TEST_F(VodCategoriesTest, TitlesStayInMemoryWhenTheVodDatabaseCannotOpen) {
    LibraryProvider &library = portalLibrary();
    setSources(library, {panelSource()});
    // A folder where the database file belongs.
    ASSERT_TRUE(QDir().mkpath(dbPath()));
    // With 450 titles the answer is over the limit of 400, so the fetch tries to enable the
    // database. A folder at that path cannot be opened as a file; the attempt is logged as failed,
    // and the titles go into memory without an error for the caller.
    panel.onAction(QStringLiteral("get_vod_streams"), panelFilms(450, QStringLiteral("10")));
    const IptvCategory drama =
        category(QStringLiteral("10"), QStringLiteral("Drama"), IptvCategoryKind::vod, QStringLiteral("x"));
    EXPECT_EQ(ensure(library, drama), QString());
    EXPECT_FALSE(library.vod().dbActive());
    EXPECT_EQ(linesContaining(QStringLiteral("db enable failed reason=category-load")), 1);
    EXPECT_EQ(library.vod().state().cache.size(), 450);
    EXPECT_EQ(library.vod().browse().vodShelfSample(QStringLiteral("Drama"), 3).size(), 3u);
}

TEST_F(VodCategoriesTest, GroupCategoriesManualSyncHoldsABusyWriterAndFilledCategoriesMakeNoCall) {
    FixedSyncSchedulerState scheduler;
    LibraryProviderOptions o = options();
    o.syncScheduler = &scheduler;
    LibraryProvider &library = portalLibrary(o);
    setSources(library, {panelSource()});
    // This title has an empty source id but still counts as filling the category named Held, so
    // the row "category with titles" needs no fetch.
    library.catalog =
        makeSharedList<MediaItem>({titled(QStringLiteral("c1"), QStringLiteral("Held"), QString())});
    panel.onAction(QStringLiteral("get_vod_streams"), panelFilms(2, QStringLiteral("10")));
    const IptvCategory drama =
        category(QStringLiteral("10"), QStringLiteral("Drama"), IptvCategoryKind::vod, QStringLiteral("x"));
    // Each row is a reason to skip the fetch: a group category, a manual sync holding the source,
    // a film or live dump running for the same source, a category that already has titles, and a
    // live category. The running key joins the kind of job and the source id, as in "xtreamVod:x".
    const struct {
        const char *name;
        IptvCategory category;
        bool hold;
        std::optional<QString> running;
    } cases[] = {
        {"group category",
         LibraryVodCategories::groupCategory(QStringLiteral("Drama"), IptvCategoryKind::vod), false,
         std::nullopt},
        {"manual sync", drama, true, std::nullopt},
        {"film dump", drama, false, QStringLiteral("xtreamVod:x")},
        {"live dump", drama, false, QStringLiteral("xtreamLive:x")},
        {"category with titles",
         category(QStringLiteral("11"), QStringLiteral("Held"), IptvCategoryKind::vod, QStringLiteral("x")),
         false, std::nullopt},
        {"live category",
         category(QStringLiteral("12"), QStringLiteral("News"), IptvCategoryKind::live, QStringLiteral("x")),
         false, std::nullopt},
    };
    QSet<QString> &holds = library.sources().status().state().manualSyncFocusHolds;
    for (const auto &c : cases) {
        holds.clear();
        if (c.hold)
            holds.insert(QStringLiteral("x"));
        scheduler.runningKey = c.running;
        // Skipping is not a failure: the call ends normally and sends nothing to the panel.
        EXPECT_EQ(ensure(library, c.category), QString()) << c.name;
        EXPECT_EQ(panel.requestsFor(QStringLiteral("get_vod_streams")).size(), 0) << c.name;
    }
    holds.clear();
    scheduler.runningKey.reset();
    // The same category is fetched as soon as nothing stands in the way. This shows that the zeros
    // above came from the conditions in the rows and not from the set-up.
    EXPECT_EQ(ensure(library, drama), QString());
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_vod_streams")).size(), 1);
}

TEST_F(VodCategoriesTest, AFailedFetchReachesTheCallerAndGivesItsSlotBack) {
    LibraryProvider &library = portalLibrary();
    setSources(library, {panelSource()});
    panel.onAction(QStringLiteral("get_vod_streams"), FakeResponse::withStatus(500));
    const IptvCategory drama =
        category(QStringLiteral("10"), QStringLiteral("Drama"), IptvCategoryKind::vod, QStringLiteral("x"));
    EXPECT_NE(ensure(library, drama), QString());
    // The slot comes back on failure as well. With three slots in all, a few failed fetches that
    // kept theirs would leave later ones waiting for good.
    EXPECT_EQ(library.vod().categories().slotsHeld(), 0);
    EXPECT_EQ(library.vod().state().cache.size(), 0);
    // The new script replaces the failing one. A failed fetch does not mark the category as
    // filled, so the second call goes to the panel again.
    panel.onAction(QStringLiteral("get_vod_streams"), panelFilms(2, QStringLiteral("10")));
    EXPECT_EQ(ensure(library, drama), QString());
    // One request failed and one succeeded; a total of two also shows that the failed one was not
    // repeated on its own.
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_vod_streams")).size(), 2);
    EXPECT_EQ(library.vod().state().cache.size(), 2);
}

} // namespace

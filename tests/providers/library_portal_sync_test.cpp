/*
 * Runs the Xtream and Stalker sync steps of the library with real clients against fake servers,
 * and checks the categories, live rows, revisions and guide address they leave behind. A test
 * builds the library, fills a run record from a source, awaits the step and then reads memory,
 * store and database. The Xtream step leaves its live channels to a prefetch that works after the
 * step has returned, so those tests drive the clock until it is done; the Stalker step writes its
 * rows itself. One test goes through a full sync and a removal, and counts the rows with the
 * sqlite3 program. Several tests end by searching the journal for the panel's password.
 */
#include "library_fixture.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"

#include "core/errors.h"
#include "models/iptv_category.h"
#include "providers/library/sources/source_sync_run.h"
#include "providers/library/vod/library_vod.h"
#include "services/database/live_channel_db.h"
#include "services/database/vod_catalog_db.h"
#include "services/storage/app_documents.h"
#include "support/test_env.h"

#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream/xtream_client.h"
#include <QProcess>

#include "services/iptv/fake_stalker_portal.h"
#include "services/iptv/xtream/fake_xtream_panel.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// Given both to the fake panel and to the sources, and distinctive enough to be searched for in
// journal lines.
const QString kPanelPassword = QStringLiteral("s3cr3t-pw");

// Has no parent and is not marked adult; the name matters only to tests that compare names.
IptvCategory category(const QString &id, IptvCategoryKind kind, std::optional<QString> sourceId,
                      const QString &name = QStringLiteral("Group")) {
    return IptvCategory{id, name, kind, std::nullopt, std::move(sourceId), false};
}

// Turns each category into "source/kind/id", such as "src1/live/1", with "-" where there is no
// source. Names are left out, so a rename does not alter the keys, and a null list gives an empty
// result.
QStringList keysOf(const SharedList<IptvCategory> &list) {
    QStringList out;
    if (list) {
        for (const IptvCategory &c : *list)
            out.append(c.sourceId.value_or(QStringLiteral("-")) + QLatin1Char('/') +
                       kIptvCategoryKindNames.name(c.kind) + QLatin1Char('/') + c.id);
    }
    return out;
}

// The store returns a QList and the library holds a shared list; this overload lets both be
// compared with the same expected keys.
QStringList keysOf(const QList<IptvCategory> &list) {
    return keysOf(makeSharedList(std::vector<IptvCategory>(list.begin(), list.end())));
}

class PortalSyncTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Default answers: two live categories here, then one for films and one for series. A test
        // that needs others registers the same action again.
        panel.onAction(
            QStringLiteral("get_live_categories"),
            R"([{"category_id":"1","category_name":"News"},{"category_id":"2","category_name":"Sport"}])");
        panel.onAction(QStringLiteral("get_vod_categories"),
                       R"([{"category_id":"3","category_name":"Films"}])");
        panel.onAction(QStringLiteral("get_series_categories"),
                       R"([{"category_id":"4","category_name":"Shows"}])");
    }

    // Replaces the client factories with ones that build the real clients, and seeds two foreign
    // categories in memory only. The store stays empty of categories until a sync saves them.
    LibraryProvider &portalLibrary() {
        LibraryProviderOptions o = options();
        o.clients.xtream = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<XtreamClient>(http);
        };
        // The Stalker client also takes the fixture's clock, unlike the Xtream one.
        o.clients.stalker = [this](std::shared_ptr<HttpClient> http) {
            return std::make_shared<StalkerClient>(http, clock);
        };
        LibraryProvider &library = makeLibraryWith(o);
        runTask(library.network().rebuildNetworkClients());
        library.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
        // Another source's category, and one that belongs to no source.
        library.categories = makeSharedList<IptvCategory>(
            {category(QStringLiteral("9"), IptvCategoryKind::live, QStringLiteral("other")),
             category(QStringLiteral("loose"), IptvCategoryKind::live, std::nullopt)});
        return library;
    }

    IptvSource panelSource() {
        IptvSource s = xtreamSource(panel.base(), std::nullopt, QStringLiteral("user"), kPanelPassword);
        return s;
    }

    // The stored and the working copy start out equal; the step puts its counts into the working
    // copy, where the tests read them. The source is copied, so changes to it must be made before
    // this call.
    static SourceSyncRun runFor(const IptvSource &source, const QString &reason) {
        SourceSyncRun run;
        run.sourceId = source.id;
        run.stored = source;
        run.working = source;
        run.reason = reason;
        run.phase = QStringLiteral("connecting");
        return run;
    }

    // Awaits the step alone, without the rest of syncSource, and lets its exceptions through to
    // the test.
    static std::optional<SourceKindStepResult> xtreamStep(LibraryProvider &library, SourceSyncRun &run) {
        return runTask(library.sources().syncXtreamSourceStep(run));
    }

    // The prefetch starts 400 ms after the home reveal.
    void waitForLivePrefetch(LibraryProvider &library) {
        // Each poll moves the clock by 100 ms, so the fourth reaches the start of the prefetch.
        // With no source queued the condition holds at once.
        EXPECT_TRUE(runUntil([&] {
            clock.advanceMs(100);
            return library.livePrefetchingSourceIds.isEmpty();
        }));
    }

    void expectNoSecretInJournal() {
        for (const QString &line : log->recentLines())
            EXPECT_FALSE(line.contains(kPanelPassword)) << line.toStdString();
    }

    // Accepts just this user and password, which the login failure test relies on.
    FakeXtreamPanel panel{QStringLiteral("user"), kPanelPassword};
};

TEST_F(PortalSyncTest, XtreamCategoriesAreSavedOnceAndNotAgainWhenUnchanged) {
    LibraryProvider &library = portalLibrary();
    const IptvSource source = panelSource();
    library.sources().setList(makeSharedList<IptvSource>({source}));

    SourceSyncRun first = runFor(source, QStringLiteral("add-xtream"));
    const int revisionBefore = library.liveDbRevision;
    const std::optional<SourceKindStepResult> result = xtreamStep(library, first);
    ASSERT_TRUE(result);
    // No rows come back through the result, and the on-demand count is -1 here, not 0.
    EXPECT_TRUE(result->items.empty());
    EXPECT_EQ(result->vodCount, -1);
    EXPECT_EQ(first.liveDbMs, 0);
    waitForLivePrefetch(library);

    // The other source's category is kept in front, and the new ones follow as live, films,
    // series. The seeded category without a source is gone.
    const QStringList expected{"other/live/9", "src1/live/1", "src1/live/2", "src1/vod/3", "src1/series/4"};
    EXPECT_EQ(keysOf(library.categories), expected);
    EXPECT_EQ(keysOf(runTask(storeFor().loadCategories())), expected);
    EXPECT_GT(library.liveDbRevision, revisionBefore);

    // The store is emptied behind the library's back: an unchanged answer
    // writes nothing and raises no revision.
    runTask(storeFor().saveCategories({}));
    // Kept to show that an unchanged answer leaves the list in use where it is.
    const SharedList<IptvCategory> held = library.categories;
    const int revisionAfterFirst = library.liveDbRevision;
    SourceSyncRun second = runFor(source, QStringLiteral("add-xtream"));
    ASSERT_TRUE(xtreamStep(library, second));
    waitForLivePrefetch(library);
    EXPECT_EQ(library.categories, held);
    // Still empty, so the second run cannot have saved anything.
    EXPECT_TRUE(runTask(storeFor().loadCategories()).isEmpty());
    EXPECT_EQ(library.liveDbRevision, revisionAfterFirst);

    // A renamed category is saved again.
    panel.onAction(
        QStringLiteral("get_live_categories"),
        R"([{"category_id":"1","category_name":"World news"},{"category_id":"2","category_name":"Sport"}])");
    SourceSyncRun third = runFor(source, QStringLiteral("add-xtream"));
    ASSERT_TRUE(xtreamStep(library, third));
    waitForLivePrefetch(library);
    EXPECT_EQ(keysOf(runTask(storeFor().loadCategories())), expected);
    // The keys do not show names, so the rename is checked here. Index 0 is the other source's
    // category, which puts "src1/live/1" at 1.
    EXPECT_EQ(library.categories->at(1).name, "World news");
    EXPECT_GT(library.liveDbRevision, revisionAfterFirst);
    expectNoSecretInJournal();
}

// The switch covers series as well as films: with it off both are missing, and turning it on
// brings both back at the next sync.
TEST_F(PortalSyncTest, XtreamKeepsOnDemandCategoriesOnlyWithVodEnabled) {
    LibraryProvider &library = portalLibrary();
    IptvSource source = panelSource();
    source.vodEnabled = false;

    SourceSyncRun off = runFor(source, QStringLiteral("manual"));
    ASSERT_TRUE(xtreamStep(library, off));
    waitForLivePrefetch(library);
    EXPECT_EQ(keysOf(library.categories), (QStringList{"other/live/9", "src1/live/1", "src1/live/2"}));

    source.vodEnabled = true;
    SourceSyncRun on = runFor(source, QStringLiteral("manual"));
    ASSERT_TRUE(xtreamStep(library, on));
    waitForLivePrefetch(library);
    EXPECT_EQ(keysOf(library.categories),
              (QStringList{"other/live/9", "src1/live/1", "src1/live/2", "src1/vod/3", "src1/series/4"}));
}

TEST_F(PortalSyncTest, XtreamSoftSyncWithFreshLiveDumpKeepsItAndManualSyncRefetches) {
    LibraryProvider &library = portalLibrary();
    const IptvSource source = panelSource();
    library.sources().setList(makeSharedList<IptvSource>({source}));
    // A live dump written earlier today.
    std::vector<MediaItem> stored{item(QStringLiteral("a"), source.id, MediaKind::live),
                                  item(QStringLiteral("b"), source.id, MediaKind::live)};
    // Two rows go straight into the live database, so the sync finds channels that it did not
    // fetch.
    ASSERT_TRUE(runTask(library.liveDb().replaceSourceLive(stored, {}, {}, source.id)));
    // Stamps the dump with the current time; the stamp is what makes these rows count as fresh.
    runTask(library.liveDb().touchSourceLiveDumpAt(source.id));

    SourceSyncRun soft = runFor(source, QStringLiteral("idle-source-sync"));
    ASSERT_TRUE(xtreamStep(library, soft));
    // Counted from the stored rows, as the panel was not asked for streams.
    EXPECT_EQ(soft.working.channelCount, 2);
    EXPECT_TRUE(library.livePrefetchingSourceIds.isEmpty());
    EXPECT_TRUE(panel.requestsFor(QStringLiteral("get_live_streams")).isEmpty());
    // A reference, so the checks after the manual sync see the updated state.
    const LibraryLiveState &s = library.live().state();
    // The fallback -1 tells a missing group from one filled at generation 0. Keeping the dump
    // marks the source's own groups as filled, so opening one need not fetch it again.
    EXPECT_EQ(s.liveGroupFilledGeneration.value(QStringLiteral("src1|1"), -1), 0);
    EXPECT_EQ(s.liveGroupFilledGeneration.value(QStringLiteral("src1|2"), -1), 0);
    EXPECT_FALSE(s.liveGroupFilledGeneration.contains(QStringLiteral("other|9")));
    EXPECT_EQ(linesContaining(QStringLiteral("soft sync skip live dump — cache fresh source=src1 n=2")), 1);

    // A manual sync raises the generation; the panel's whole live dump is
    // empty, so every live category is fetched.
    SourceSyncRun manual = runFor(source, QStringLiteral("manual"));
    manual.working.channelCount = 2;
    ASSERT_TRUE(xtreamStep(library, manual));
    waitForLivePrefetch(library);
    // Moving from 0 to 1 makes the fill marks of generation 0 out of date, and both groups must be
    // filled anew.
    EXPECT_EQ(s.liveSourceGeneration.value(source.id), 1);
    QStringList asked;
    for (const RecordedRequest &req : panel.requestsFor(QStringLiteral("get_live_streams")))
        asked.append(panelParam(req, QStringLiteral("category_id")));
    // Sorted because the order of the requests is not part of the check. The empty entry is the
    // request for the whole dump, which names no category.
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"", "1", "2"}));
    EXPECT_EQ(s.liveGroupFilledGeneration.value(QStringLiteral("src1|1"), -1), 1);
    EXPECT_EQ(s.liveGroupFilledGeneration.value(QStringLiteral("src1|2"), -1), 1);
    expectNoSecretInJournal();
}

TEST_F(PortalSyncTest, XtreamSoftSyncWithoutFreshDumpRefetchesLiveCategories) {
    LibraryProvider &library = portalLibrary();
    IptvSource source = panelSource();
    // Cut down to a single category, so that both streams below belong to it.
    panel.onAction(QStringLiteral("get_live_categories"), R"([{"category_id":"1","category_name":"News"}])");
    panel.onAction(QStringLiteral("get_live_streams"),
                   R"([{"stream_id": 7, "name": "Seven", "category_id": "1"},
                                                          {"stream_id": 8, "name": "Eight", "category_id": "1"}])");
    library.sources().setList(makeSharedList<IptvSource>({source}));

    SourceSyncRun soft = runFor(source, QStringLiteral("idle-source-sync"));
    const int revisionBefore = library.liveDbRevision;
    ASSERT_TRUE(xtreamStep(library, soft));
    waitForLivePrefetch(library);
    // The reason is the soft one again, but without a fresh dump the sync behaves like a manual
    // one and raises the generation.
    EXPECT_EQ(library.live().state().liveSourceGeneration.value(source.id), 1);
    EXPECT_EQ(library.live().state().liveGroupFilledGeneration.value(QStringLiteral("src1|1"), -1), 1);
    // The whole dump brought rows this time, so the category is not asked for separately.
    EXPECT_EQ(panel.requestsFor(QStringLiteral("get_live_streams")).size(), 1);
    EXPECT_EQ(runTask(library.liveDb().countChannels(source.id)), 2);
    EXPECT_TRUE(library.liveSourceIds.contains(source.id));
    // Categories and written rows each raise the revision once.
    EXPECT_EQ(library.liveDbRevision, revisionBefore + 2);
    // The stored count follows the rows the prefetch wrote.
    EXPECT_EQ(library.sources().list()->front().channelCount, 2);
    // The corrected count must reach the store as well, not just the list in memory.
    EXPECT_EQ(runTask(storeFor().loadSources()).value(0).channelCount, 2);
    EXPECT_TRUE(library.sources().status().state().sourceSyncStatus.isEmpty());
}

// Goes through the choices in their order of precedence: the source's own address, then a link to
// another source's guide, then the panel's zip if it answers, and last its xmltv.php.
TEST_F(PortalSyncTest, XtreamGuideAddress) {
    panel.server.route("HEAD", QStringLiteral("/epgZip.xml"), FakeResponse::withStatus(404));
    const QString xmltv = panel.base() + QStringLiteral("/xmltv.php");
    const struct {
        const char *name;
        // An own address comes back as entered, surrounding blanks included.
        std::optional<QString> epgUrl;
        // With a guide taken from another source the step returns no address at all, although the
        // panel's zip would answer.
        std::optional<QString> epgSourceId;
        // Status for the HEAD probe; it decides between the last two cases, where 200 gives the
        // zip and 404 the fallback.
        int zipStatus;
        std::optional<QString> expected;
    } cases[] = {
        {"own address", QStringLiteral(" http://guide.example/own.xml "), std::nullopt, 200,
         QStringLiteral(" http://guide.example/own.xml ")},
        {"guide of another source", std::nullopt, QStringLiteral("guide-src"), 200, std::nullopt},
        {"panel zip answers", std::nullopt, std::nullopt, 200, panel.base() + QStringLiteral("/epgZip.xml")},
        {"panel zip missing", std::nullopt, std::nullopt, 404, xmltv},
    };
    LibraryProvider &library = portalLibrary();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        panel.server.route("HEAD", QStringLiteral("/epgZip.xml"), FakeResponse::withStatus(c.zipStatus));
        IptvSource source = panelSource();
        source.epgUrl = c.epgUrl;
        source.epgSourceId = c.epgSourceId;
        SourceSyncRun run = runFor(source, QStringLiteral("manual"));
        const std::optional<SourceKindStepResult> result = xtreamStep(library, run);
        // Lets the prefetch of this case finish before the next one changes the route.
        waitForLivePrefetch(library);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->epgUrl, c.expected);
        EXPECT_FALSE(result->epgUrl.value_or(QString()).contains(kPanelPassword));
    }
}

TEST_F(PortalSyncTest, XtreamGuideAddressOfThePanelMustBeAWebAddress) {
    LibraryProvider &library = portalLibrary();
    IptvSource source = panelSource();
    // Nothing to probe: the panel's candidate is all there is.
    EXPECT_EQ(runTask(library.guide().resolveXtreamEpgUrl(
                  [&] {
                      IptvSource s = source;
                      s.serverUrl.reset();
                      return s;
                  }(),
                  QStringLiteral("http://panel.example/xmltv.php"))),
              QStringLiteral("http://panel.example/xmltv.php"));
    // A file address is neither probed nor turned into a guide address, and with no candidate
    // there is nothing to return.
    source.serverUrl = QStringLiteral("file:///etc");
    EXPECT_EQ(runTask(library.guide().resolveXtreamEpgUrl(source, std::nullopt)), std::nullopt);
}

TEST_F(PortalSyncTest, XtreamLoginFailureLeavesCategoriesAlone) {
    LibraryProvider &library = portalLibrary();
    IptvSource source = panelSource();
    source.password = QStringLiteral("wrong-pw");
    // Taken before the failing run, so the check below can show that the list was not replaced.
    const SharedList<IptvCategory> before = library.categories;
    SourceSyncRun run = runFor(source, QStringLiteral("manual"));
    EXPECT_THROW(xtreamStep(library, run), UserFacingError);
    EXPECT_EQ(library.categories, before);
    // The seeded categories were never stored, so an empty store means that the failed step saved
    // nothing.
    EXPECT_TRUE(runTask(storeFor().loadCategories()).isEmpty());
}

// What the sqlite3 program reads from one of the profile's databases.
static QString sqliteOf(const QString &fileName, const QString &query) {
    // Opens the profile's own database file from a separate process, so the answer comes from the
    // file and not from state the library holds.
    const QString path = runTask(AppDocuments::profileFilePath(fileName, kProfileId));
    QProcess tool;
    tool.start(findProgram(QStringLiteral("sqlite3")), {path, query});
    EXPECT_TRUE(tool.waitForFinished(20'000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    // The tool ends its output with a line break; trimming turns a count into plain text such as
    // "2".
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// A panel synced for real, with on-demand rows, a pinned channel and a
// playlist that takes its guide from it; removing the panel leaves nothing of it.
TEST_F(PortalSyncTest, RemovingASyncedPanelLeavesNoRowSecretPinOrGuideLinkOfIt) {
    // The row counts below come from this program, so the test cannot run without it.
    KIVO_REQUIRE_PROGRAM("sqlite3");
    // One channel for each of the two live categories, which gives the two rows counted later.
    panel.onAction(QStringLiteral("get_live_streams"),
                   R"([{"num":1,"name":"One","stream_type":"live","stream_id":501,"category_id":"1"},)"
                   R"({"num":2,"name":"Two","stream_type":"live","stream_id":502,"category_id":"2"}])");
    panel.onAction(QStringLiteral("get_vod_streams"), "[]");
    panel.onAction(QStringLiteral("get_series"), "[]");
    LibraryProvider &library = portalLibrary();
    const IptvSource xtream = panelSource();
    IptvSource playlist = source(QStringLiteral("list"));
    playlist.epgSourceId = xtream.id;
    library.sources().setList(makeSharedList<IptvSource>({xtream, playlist}));
    // Saving the sources also puts the password into the secure store. The assertion that follows
    // proves it was there, so its absence at the end is due to the removal.
    runTask(storeFor().saveSources({xtream, playlist}));
    ASSERT_TRUE(runTask(secure.read(storeFor().sourcePasswordKey(xtream.id))).has_value());
    SourceSyncOptions manual;
    manual.reason = QStringLiteral("manual");
    // Lets a failed sync surface as an exception here and not as a missing row further down.
    manual.rethrowErrors = true;
    runTask(library.sources().syncSource(xtream.id, manual));
    waitForLivePrefetch(library);
    const QString liveOfPanel =
        QStringLiteral("SELECT COUNT(*) FROM live_channels WHERE source_id = '%1';").arg(xtream.id);
    // Polled, as the rows may reach the file some time after the prefetch has been waited for.
    ASSERT_TRUE(runUntil([&] { return sqliteOf(LiveChannelDb::kFileName, liveOfPanel) == u"2"; }))
        << sqliteOf(LiveChannelDb::kFileName, liveOfPanel).toStdString();
    runTask(library.vodDb().replaceSourceVod(
        {item(QStringLiteral("film"), xtream.id), item(QStringLiteral("other"), playlist.id)}, xtream.id));
    runTask(library.vod().enableVodDb(QStringLiteral("test")));
    const QString vodOfPanel =
        QStringLiteral("SELECT COUNT(*) FROM vod_items WHERE source_id = '%1';").arg(xtream.id);
    // Makes sure there are on-demand rows to delete, or the later zero would prove nothing.
    ASSERT_NE(sqliteOf(VodCatalogDb::kFileName, vodOfPanel), QStringLiteral("0"));
    const QStringList channelIds =
        sqliteOf(LiveChannelDb::kFileName, QStringLiteral("SELECT id FROM live_channels ORDER BY id;"))
            .split(u'\n');
    ASSERT_EQ(channelIds.size(), 2);
    // One channel is pinned and the other recent, so both lists hold an id that the removal has to
    // clear.
    library.favoriteChannelIds = {channelIds.at(0)};
    library.recentChannelIds = {channelIds.at(1)};

    runTask(library.sources().removeSource(xtream.id));
    EXPECT_EQ(sqliteOf(LiveChannelDb::kFileName, liveOfPanel), QStringLiteral("0"));
    EXPECT_EQ(sqliteOf(VodCatalogDb::kFileName, vodOfPanel), QStringLiteral("0"));
    EXPECT_FALSE(runTask(secure.read(storeFor().sourcePasswordKey(xtream.id))).has_value());
    EXPECT_TRUE(library.favoriteChannelIds.isEmpty());
    EXPECT_TRUE(library.recentChannelIds.isEmpty());
    // The pin must be gone from the store too, or the next load would bring it back.
    EXPECT_TRUE(runTask(storeFor().loadFavoriteChannelIds()).isEmpty());
    const QList<IptvSource> stored = runTask(storeFor().loadSources());
    // The playlist itself survives; only its link to the removed panel's guide is cleared.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored.front().epgSourceId.has_value());
    // It was the last portal: every category goes, another source's and loose ones too.
    EXPECT_TRUE(library.categories->empty());
    EXPECT_TRUE(runTask(storeFor().loadCategories()).isEmpty());
    expectNoSecretInJournal();
}

// Calls a static function, so no fixture or library is needed.
TEST(LibraryCategoriesEquivalent, ComparesEveryFieldInOrder) {
    const IptvCategory base{"1", "News", IptvCategoryKind::live, std::nullopt, QStringLiteral("s"), false};
    const std::vector<IptvCategory> a{base};
    EXPECT_TRUE(LibrarySources::iptvCategoriesEquivalent(a, a));
    // A separate list with equal content, so the result cannot rest on both arguments being the
    // same object.
    EXPECT_TRUE(LibrarySources::iptvCategoriesEquivalent(a, std::vector<IptvCategory>{base}));
    EXPECT_FALSE(LibrarySources::iptvCategoriesEquivalent(a, {}));
    // Alters one field of a copy and compares it with the original, so each check below stands for
    // exactly one field.
    const auto changed = [&](auto change) {
        IptvCategory c = base;
        change(c);
        return LibrarySources::iptvCategoriesEquivalent(a, std::vector<IptvCategory>{c});
    };
    EXPECT_FALSE(changed([](IptvCategory &c) { c.id = "2"; }));
    EXPECT_FALSE(changed([](IptvCategory &c) { c.name = "World"; }));
    EXPECT_FALSE(changed([](IptvCategory &c) { c.kind = IptvCategoryKind::vod; }));
    EXPECT_FALSE(changed([](IptvCategory &c) { c.parentId = "0"; }));
    EXPECT_FALSE(changed([](IptvCategory &c) { c.sourceId.reset(); }));
    EXPECT_FALSE(changed([](IptvCategory &c) { c.isAdult = true; }));
    const IptvCategory other{"2", "Sport", IptvCategoryKind::live, std::nullopt, QStringLiteral("s"), false};
    // The same two categories in reverse order count as different.
    EXPECT_FALSE(LibrarySources::iptvCategoriesEquivalent({base, other}, {other, base}));
}

// Adds a Stalker portal to the panel fixture and reuses its library, run and clock helpers.
class StalkerSyncTest : public PortalSyncTest {
protected:
    void SetUp() override {
        PortalSyncTest::SetUp();
        // The "*" entry stands for all channels and must not become a category. The other id is a
        // number here but text in the channel rows, and both have to end up as "1".
        portal.onAction("get_genres", [](const RecordedRequest &) {
            return FakeResponse::json(R"({"js":[{"id":"*","title":"All"},{"id":1,"title":"News"}]})");
        });
        setChannels(R"({"js":{"data":[
            {"id":"10","name":"BBC","cmd":"ffmpeg http://localhost/ch/10","tv_genre_id":"1"},
            {"id":"11","name":"CNN","cmd":"ffmpeg http://localhost/ch/11","tv_genre_id":"1"}]}})");
        // Films and series share one action and differ in the type parameter alone.
        portal.onAction("get_categories", [](const RecordedRequest &req) {
            if (portalParam(req, "type") == "vod")
                return FakeResponse::json(R"({"js":[{"id":"5","title":"Films"}]})");
            return FakeResponse::json(R"({"js":[{"id":"7","title":"Shows"}]})");
        });
    }
    // Can be called again during a test to change the channel list; the body is copied into the
    // handler, so the caller's bytes need not last.
    void setChannels(const QByteArray &body) {
        portal.onAction("get_all_channels",
                        [body](const RecordedRequest &) { return FakeResponse::json(body); });
    }
    // The device's MAC address goes into the username field. The guide address is set, so the step
    // has one to pass on.
    IptvSource stalkerSource() const {
        IptvSource s(QStringLiteral("stk"), QStringLiteral("Portal"), IptvSourceType::stalker, DateTime());
        s.serverUrl = portal.portalUrl();
        s.username = QStringLiteral("00:1A:79:00:00:42");
        s.epgUrl = QStringLiteral("http://guide.example/stk.xml");
        return s;
    }

    FakeStalkerPortal portal;
};

TEST_F(StalkerSyncTest, SavesCategoriesAndReplacesLiveRows) {
    LibraryProvider &library = portalLibrary();
    const IptvSource source = stalkerSource();

    SourceSyncRun run = runFor(source, QStringLiteral("add-stalker"));
    const int revisionBefore = library.liveDbRevision;
    const std::optional<SourceKindStepResult> result = runTask(library.sources().syncStalkerSourceStep(run));
    // A result means that the step ran to its end; the overtaken run further down gives none.
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->items.empty());
    EXPECT_EQ(result->vodCount, -1);
    EXPECT_EQ(result->epgUrl, source.epgUrl);
    // Same rules as for Xtream: the other source's category stays, the one without a source goes,
    // and "*" does not appear.
    const QStringList expected{"other/live/9", "stk/live/1", "stk/vod/5", "stk/series/7"};
    EXPECT_EQ(keysOf(library.categories), expected);
    EXPECT_EQ(keysOf(runTask(storeFor().loadCategories())), expected);
    // No wait is needed, since the rows are written before the step returns.
    EXPECT_EQ(run.working.channelCount, 2);
    EXPECT_EQ(runTask(library.liveDb().countChannels(source.id)), 2);
    EXPECT_TRUE(library.liveDbActive);
    EXPECT_TRUE(library.liveSourceIds.contains(source.id));
    EXPECT_GT(library.liveDbRevision, revisionBefore);
    EXPECT_EQ(library.syncStatusMessage, QStringLiteral("Live 2"));

    // A portal that lists no channels any more empties the source's rows.
    setChannels(R"({"js":{"data":[]}})");
    SourceSyncRun again = runFor(source, QStringLiteral("manual"));
    ASSERT_TRUE(runTask(library.sources().syncStalkerSourceStep(again)));
    // An empty answer is taken as a real one: the count drops from 2 to 0 and the source leaves
    // the set of those with live rows.
    EXPECT_EQ(again.working.channelCount, 0);
    EXPECT_EQ(runTask(library.liveDb().countChannels(source.id)), 0);
    EXPECT_FALSE(library.liveSourceIds.contains(source.id));
}

TEST_F(StalkerSyncTest, AnOpportunisticSyncOvertakenByTheUserStopsBeforeTheLiveRows) {
    LibraryProvider &library = portalLibrary();
    const IptvSource source = stalkerSource();
    SourceSyncRun run = runFor(source, QStringLiteral("wave:idle-source-sync"));
    // Any value other than the current one makes the run look overtaken; one higher is enough.
    run.idleGeneration = library.lifecycle().idleGeneration() + 1; // the user came back meanwhile

    EXPECT_FALSE(runTask(library.sources().syncStalkerSourceStep(run)));
    // Categories are saved before the generation is checked, so they are in the store although the
    // run was given up.
    EXPECT_EQ(keysOf(runTask(storeFor().loadCategories())),
              (QStringList{"other/live/9", "stk/live/1", "stk/vod/5", "stk/series/7"}));
    // The portal does offer two channels, so zero rows shows that the run stopped before writing
    // them.
    EXPECT_EQ(runTask(library.liveDb().countChannels(source.id)), 0);
    EXPECT_EQ(run.working.channelCount, 0);
}

} // namespace

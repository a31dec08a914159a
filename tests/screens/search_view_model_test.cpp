/*
 * Tests the search model without a window: when it searches, how local and remote hits join, which
 * texts it shows and which page a hit opens. searchLibrary() builds a library with the source a
 * and a Jellyfin source, caches two films and attaches it to the model; searchFor() then sets a
 * query, moves the clock past the debounce and waits for the run to end. Timers follow the manual
 * clock while replies come through the event loop, so tests use advance() for the first and
 * runUntil() for the second. The counters for runs, refreshes and server requests show what a
 * change really started.
 */
#include "app/kivo_router.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/search/guide_search_hits.h"
#include "providers/library/search/library_search.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library_fixture.h"
#include "screens/search/search_view_model.h"
#include "services/media_server/jellyfin_client.h"
#include "support/fake_jellyfin_server.h"

#include <QColor>

using namespace kivo;
using namespace kivo::test;

namespace {

Json jellyfinMovie(const QString &id, const QString &name) {
    return Json{{"Id", id.toStdString()}, {"Name", name.toStdString()}, {"Type", "Movie"}};
}

// The search page's model over a real library whose Jellyfin source is a
// loopback server; time moves only with the manual clock.
class SearchViewModelTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // This one film is the server's answer to whatever is asked, so its presence in a list
        // shows that a remote search took part.
        server.setSearchResults({jellyfinMovie(QStringLiteral("jf-heat"), QStringLiteral("Heat Remote"))});
        texts.setLanguageCode(QStringLiteral("en"));
    }
    void TearDown() override {
        // A test that stops early may leave a search held, so held requests are let go before the
        // library is torn down.
        server.server.releaseHeld();
        LibraryFixture::TearDown();
    }
    IptvSource jellyfinSource() {
        IptvSource s = source(QStringLiteral("jf"));
        s.name = QStringLiteral("Loopback Jellyfin");
        s.type = IptvSourceType::jellyfin;
        // A Jellyfin source is reached by its server address and login, so the playlist address
        // from source() is removed.
        s.playlistUrl.reset();
        s.serverUrl = server.baseUrl();
        s.username = QString::fromLatin1(FakeJellyfinServer::kUser);
        s.password = QString::fromLatin1(FakeJellyfinServer::kPassword);
        return s;
    }
    static MediaItem film(const QString &id, const QString &title, const QString &sourceId) {
        MediaItem m = item(id, sourceId);
        m.title = title;
        m.group = QStringLiteral("Drama");
        return m;
    }
    LibraryProvider &searchLibrary(std::vector<IptvSource> extra = {}) {
        LibraryProviderOptions o = options();
        o.clients.jellyfin = [](std::shared_ptr<HttpClient> http) -> std::shared_ptr<JellyfinClient> {
            return std::make_shared<JellyfinClient>(std::move(http), false);
        };
        LibraryProvider &lib = makeLibraryWith(std::move(o));
        // The order matters to tests that read the source chips: a comes first, then the Jellyfin
        // source, then the extra ones.
        std::vector<IptvSource> list{source(QStringLiteral("a")), jellyfinSource()};
        list.insert(list.end(), extra.begin(), extra.end());
        lib.sources().setList(makeSharedList<IptvSource>(std::move(list)));
        lib.sources().setSourcesKnown(true);
        lib.vod().mergeIntoCache(
            {film(QStringLiteral("heat-a"), QStringLiteral("Heat"), QStringLiteral("a")),
             film(QStringLiteral("ronin-a"), QStringLiteral("Ronin"), QStringLiteral("a"))});
        // The model is attached last, when sources and films are in place, so the first query
        // already finds them.
        model.setTextsObject(&texts);
        model.setLibraryObject(&lib);
        return lib;
    }
    // Counts requests to the item listing of one user, whatever their query was. The user id in
    // the path contains a slash and a space.
    int remoteSearches() { return int(server.requestsTo(QStringLiteral("/Users/user/1 a/Items")).size()); }
    // Types the query and lets the debounce pass.
    bool searchFor(const QString &text) {
        // The count is taken before the query is set and only compared with later, so the helper
        // can be used several times in one test.
        const int ended = model.runsEnded();
        model.setQuery(text);
        advance(SearchViewModel::kDebounceMs);
        return runUntil([&] { return model.runsEnded() > ended; });
    }
    QStringList mergedTitles() {
        QStringList out;
        for (const MediaItem &m : model.merged())
            out << m.title;
        return out;
    }
    QString role(int row, SearchViewModel::Role r) { return model.data(model.index(row), r).toString(); }

    FakeJellyfinServer server;
    Texts texts;
    SearchViewModel model;
};

// The second change restarts the wait. It comes at 200 ms, so the run is due at 480, not at 280:
// at 479 nothing has started, and one more millisecond starts it.
TEST_F(SearchViewModelTest, ARunStarts280MsAfterTheLastChangeAndTwoCharactersStayLocal) {
    searchLibrary();
    model.setQuery(QStringLiteral("h"));
    advance(200);
    model.setQuery(QStringLiteral("he"));
    advance(279);
    EXPECT_EQ(model.runsStarted(), 0);
    advance(1);
    EXPECT_EQ(model.runsStarted(), 1);
    ASSERT_TRUE(runUntil([&] { return model.runsEnded() == 1; }));
    EXPECT_EQ(mergedTitles(), QStringList{QStringLiteral("Heat")});
    EXPECT_FALSE(model.searching());
    EXPECT_FALSE(model.remotePending());
    // Two characters are too few for a remote search, so the server has seen no request although
    // the run has ended.
    EXPECT_EQ(remoteSearches(), 0);
    EXPECT_EQ(model.statusLine(), u"1 results");

    // Three characters also ask the server; its hit joins the list.
    ASSERT_TRUE(searchFor(QStringLiteral("hea")));
    EXPECT_EQ(remoteSearches(), 1);
    EXPECT_TRUE(mergedTitles().contains(QStringLiteral("Heat")));
    EXPECT_TRUE(mergedTitles().contains(QStringLiteral("Heat Remote")));
    EXPECT_FALSE(model.remotePending());
    // The two titles differ, so the local and the remote film stay separate rows.
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.body(), u"list");
}

TEST_F(SearchViewModelTest, TheLocalChipNeverAsksARemoteSource) {
    LibraryProvider &lib = searchLibrary();
    // The file has no source id; its origin marks it as local.
    MediaItem file =
        item(QStringLiteral("file-heat"), std::nullopt, MediaKind::local, MediaOrigin::localFile);
    file.title = QStringLiteral("Heat home video");
    lib.localMedia = makeSharedList<MediaItem>({file});
    lib.notifyListeners();
    // Place 0 is the choice of all sources. The local choice takes place 1 because the library now
    // has a local file; without one, the source a stands there.
    EXPECT_EQ(model.sourceOptions().at(1).toMap().value(QStringLiteral("value")).toString(), u"__local__");
    model.chooseSource(QStringLiteral("__local__"));
    ASSERT_TRUE(searchFor(QStringLiteral("heat home")));
    EXPECT_EQ(remoteSearches(), 0);
    EXPECT_FALSE(model.expectsRemoteSearch(QStringLiteral("__local__")));
    // No chosen source means all of them, and that includes the Jellyfin one. The playlist source
    // a has no server to search, so it expects no remote answer.
    EXPECT_TRUE(model.expectsRemoteSearch(std::nullopt));
    EXPECT_TRUE(model.expectsRemoteSearch(QStringLiteral("jf")));
    EXPECT_FALSE(model.expectsRemoteSearch(QStringLiteral("a")));
    for (const MediaItem &hit : model.merged())
        EXPECT_EQ(hit.origin, MediaOrigin::localFile) << hit.id.toStdString();
    EXPECT_EQ(mergedTitles(), QStringList{QStringLiteral("Heat home video")});
}

TEST_F(SearchViewModelTest, TheStatusAndEmptyTextsFollowTheirRules) {
    // The two text functions depend only on the localizations and the inputs, so the rules are
    // checked from a table without running a search.
    const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    // Each row starts from default inputs with blank switched off and then changes only what its
    // case is about.
    auto with = [](auto change) {
        SearchTextInputs in;
        in.blank = false;
        change(in);
        return in;
    };
    const struct {
        const char *name;
        SearchTextInputs in;
        QString status;
        QString empty;
    } cases[] = {
        {"blank", SearchTextInputs{}, "Search Catalog, TV channels, KIVO APIs, and local files",
         "No matches"},
        {"hits while syncing", with([](SearchTextInputs &in) {
             // Syncing sources win over pending ones in the status line, while the empty message
             // prefers the pending ones. That is why one row names A and B in the first and J in
             // the second.
             in.count = 4;
             in.syncing = {"A", "B"};
             in.remotePending = true;
             in.pending = {"J"};
         }),
         "4 results · A, B still syncing…", "Still checking J…"},
        {"still checking", with([](SearchTextInputs &in) {
             in.count = 2;
             in.remotePending = true;
             in.pending = {"J", "P"};
         }),
         "2 results · still checking J, P…", "Still checking J, P…"},
        {"searching", with([](SearchTextInputs &in) { in.searching = true; }), "0 results · searching…",
         "Searching…"},
        {"pending without names", with([](SearchTextInputs &in) { in.remotePending = true; }),
         "0 results · searching…", "Searching…"},
        {"nothing yet while syncing", with([](SearchTextInputs &in) { in.syncing = {"A"}; }),
         "0 results · A still syncing…", "0 results · A still syncing…"},
        {"caching", with([](SearchTextInputs &in) {
             // The status shows the real count of 3, but the empty message says 0, as it is meant
             // for a list without rows.
             in.count = 3;
             in.prefetching = true;
         }),
         "3 results · caching Catalog titles…", "0 results · caching Catalog titles…"},
        {"another kind has hits", with([](SearchTextInputs &in) {
             // The merged list has hits of another kind, so the hint to sync a source would
             // mislead; the plain message is expected even though the film cache is empty.
             in.narrowedKind = true;
             in.mergedEmpty = false;
             in.vodCacheEmpty = true;
             in.hasSources = true;
         }),
         "0 results", "No matches"},
        {"empty catalogue with sources", with([](SearchTextInputs &in) {
             // The hint needs both an empty film cache and at least one source. The next row has
             // no sources and gets the plain message.
             in.vodCacheEmpty = true;
             in.hasSources = true;
         }),
         "0 results", "No matches yet.\nOpen Catalog or Sync a source to cache titles."},
        {"empty catalogue, no sources", with([](SearchTextInputs &in) { in.vodCacheEmpty = true; }),
         "0 results", "No matches"},
        {"done", with([](SearchTextInputs &in) { in.count = 7; }), "7 results", "No matches"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(searchStatusLine(t, c.in), c.status) << c.name;
        EXPECT_EQ(searchEmptyMessage(t, c.in), c.empty) << c.name;
    }
}

TEST_F(SearchViewModelTest, TheModelFeedsItsTextsFromTheLibraryAndTheChips) {
    LibraryProvider &lib = searchLibrary();
    // Before the first query the body is idle, and both texts are invitations to search instead of
    // counts.
    EXPECT_EQ(model.body(), u"idle");
    EXPECT_EQ(model.bodyText(), u"Search TV channels, Catalog titles, and all sources");
    EXPECT_EQ(model.statusLine(), u"Search Catalog, TV channels, KIVO APIs, and local files");
    // The loopback server answers every query; this source asks none.
    model.chooseSource(QStringLiteral("a"));
    ASSERT_TRUE(searchFor(QStringLiteral("ron")));
    EXPECT_EQ(mergedTitles(), QStringList{QStringLiteral("Ronin")});
    // The labels count the hits of the last run by kind. Only Ronin matches, so all kinds and
    // movies show 1 and series shows 0.
    const QVariantList kinds = model.kindOptions();
    ASSERT_EQ(kinds.size(), 5);
    EXPECT_EQ(kinds.at(0).toMap().value(QStringLiteral("label")).toString(), u"All 1");
    EXPECT_EQ(kinds.at(2).toMap().value(QStringLiteral("label")).toString(), u"Movies 1");
    EXPECT_EQ(kinds.at(3).toMap().value(QStringLiteral("label")).toString(), u"Series 0");
    // A kind chip starts no search; one without hits says "No matches".
    model.chooseKind(QStringLiteral("series"));
    // Still the one run from the query: a kind chip filters hits that are already there.
    EXPECT_EQ(model.runsStarted(), 1);
    EXPECT_EQ(model.body(), u"empty");
    EXPECT_EQ(model.bodyText(), u"No matches");
    model.chooseKind(QStringLiteral("vod"));
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(role(0, SearchViewModel::BadgeRole), u"MOVIES");
    EXPECT_EQ(role(0, SearchViewModel::BadgeLetterRole), u"M");
    // A source being synced is named.
    lib.vodPrefetchingSourceIds.insert(QStringLiteral("a"));
    lib.notifyListeners();
    EXPECT_EQ(model.statusLine(), u"1 results · a still syncing…");
    QStringList labels;
    for (const QVariant &option : model.sourceOptions())
        labels << option.toMap().value(QStringLiteral("label")).toString();
    // The ellipsis after a marks it as syncing. There is no local choice, because this library has
    // no local files.
    EXPECT_EQ(labels, (QStringList{"All sources", "a…", "Loopback Jellyfin"}));
}

// A refresh is counted apart from a run: it reads the changed catalogue again but sends nothing to
// the server and keeps the remote hits it already has.
TEST_F(SearchViewModelTest, ACatalogueChangeRepeatsOnlyTheLocalSearchAfter450MsOr1200MsWhilePrefetching) {
    LibraryProvider &lib = searchLibrary();
    ASSERT_TRUE(searchFor(QStringLiteral("heat")));
    ASSERT_EQ(remoteSearches(), 1);
    lib.vod().mergeIntoCache({film(QStringLiteral("heat-b"), QStringLiteral("Heat 2"), QStringLiteral("a"))});
    lib.notifyListeners();
    // One millisecond short of the 450 ms wait, so no refresh may have started yet.
    advance(449);
    EXPECT_EQ(model.refreshesStarted(), 0);
    advance(1);
    EXPECT_EQ(model.refreshesStarted(), 1);
    ASSERT_TRUE(runUntil([&] { return mergedTitles().contains(QStringLiteral("Heat 2")); }));
    // Neither the run count nor the request count has moved, which shows that the new film came
    // from a local refresh.
    EXPECT_EQ(model.runsStarted(), 1);
    EXPECT_EQ(remoteSearches(), 1);
    EXPECT_TRUE(mergedTitles().contains(QStringLiteral("Heat Remote")));

    // With a source marked as prefetching, the same kind of change has to wait 1200 ms: the count
    // stays 1 at 1199 and becomes 2 one millisecond later.
    lib.vodPrefetchingSourceIds.insert(QStringLiteral("a"));
    lib.vod().mergeIntoCache({film(QStringLiteral("heat-c"), QStringLiteral("Heat 3"), QStringLiteral("a"))});
    lib.notifyListeners();
    advance(1199);
    EXPECT_EQ(model.refreshesStarted(), 1);
    advance(1);
    EXPECT_EQ(model.refreshesStarted(), 2);
    ASSERT_TRUE(runUntil([&] { return mergedTitles().contains(QStringLiteral("Heat 3")); }));
}

// The query is set at 0 ms and the catalogue changes at 100. The run must still start at 280,
// neither put off by the change nor replaced by a refresh that would skip the server.
TEST_F(SearchViewModelTest, ACatalogueChangeDuringTheDebounceKeepsTheQuerysFullRun) {
    LibraryProvider &lib = searchLibrary();
    model.setQuery(QStringLiteral("heat"));
    advance(100);
    lib.vod().mergeIntoCache({film(QStringLiteral("heat-b"), QStringLiteral("Heat 2"), QStringLiteral("a"))});
    lib.notifyListeners();
    advance(179);
    EXPECT_EQ(model.runsStarted(), 0);
    advance(1);
    EXPECT_EQ(model.runsStarted(), 1);
    ASSERT_TRUE(runUntil([&] { return model.runsEnded() == 1; }));
    EXPECT_EQ(remoteSearches(), 1);
    EXPECT_TRUE(mergedTitles().contains(QStringLiteral("Heat 2")));
    EXPECT_TRUE(mergedTitles().contains(QStringLiteral("Heat Remote")));
    // The run saw the change; no refresh follows it.
    advance(SearchViewModel::kRefreshPrefetchingMs);
    EXPECT_EQ(model.refreshesStarted(), 0);
}

TEST_F(SearchViewModelTest, ClearingDropsTheRunInFlight) {
    searchLibrary();
    // Holding the reply keeps the run open, so the local hits can be seen while the remote part is
    // still pending.
    server.holdSearch(true);
    model.setQuery(QStringLiteral("heat"));
    advance(SearchViewModel::kDebounceMs);
    // Waits for both halves: the local hit is listed and the server has received the request.
    // Clearing earlier would not test a reply that comes late.
    ASSERT_TRUE(runUntil([&] { return !model.localHits().empty() && remoteSearches() == 1; }));
    EXPECT_TRUE(model.remotePending());
    EXPECT_EQ(model.statusLine(), u"1 results · still checking Loopback Jellyfin…");
    model.clear();
    EXPECT_EQ(model.query(), u"");
    // The list empties and the pending mark goes at once, before the held request has been
    // answered.
    EXPECT_TRUE(model.merged().empty());
    EXPECT_FALSE(model.remotePending());
    // The request reaches its hold a moment after the server saw it.
    ASSERT_TRUE(runUntil([&] { return server.server.releaseHeld() > 0; }));
    // Clearing does not end the run by itself; it ends once the released reply is in. The checks
    // below make sure that this late reply adds nothing to the cleared page.
    ASSERT_TRUE(runUntil([&] { return model.runsEnded() == 1; }));
    EXPECT_TRUE(model.merged().empty());
    EXPECT_TRUE(model.remoteHits().empty());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.body(), u"idle");
}

TEST_F(SearchViewModelTest, AFilmInSeveralSourcesShowsOneDotPerSourceAndCountsTheRest) {
    const struct {
        int sources;
        int dots;
        // At most four dots are shown and the rest becomes a number: 3 sources give 3 dots and 0
        // more, 5 give 4 dots and 1 more.
        int more;
    } cases[] = {{3, 3, 0}, {5, 4, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sources);
        std::vector<IptvSource> extra;
        std::vector<MediaItem> copies;
        for (int i = 0; i < c.sources; ++i) {
            IptvSource s = source(QStringLiteral("s%1").arg(i));
            s.name = QStringLiteral("Source %1").arg(i);
            extra.push_back(s);
            MediaItem m = film(QStringLiteral("collateral-%1").arg(i), QStringLiteral("Collateral"), s.id);
            // The same title and year in every copy lets the model show them as one film.
            m.year = 2004;
            copies.push_back(m);
        }
        // A new model for each case starts its run counter at 0, so waiting for one ended run is
        // right in both passes. searchLibrary() attaches the shared model as well, but that one
        // gets no query here.
        SearchViewModel fresh;
        LibraryProvider &lib = searchLibrary(extra);
        lib.vod().mergeIntoCache(copies);
        fresh.setTextsObject(&texts);
        fresh.setLibraryObject(&lib);
        fresh.setQuery(QStringLiteral("collateral"));
        advance(SearchViewModel::kDebounceMs);
        // At least one row is enough, because the server answers this query too and its film may
        // add a row. The checks below read row 0.
        ASSERT_TRUE(runUntil([&] { return fresh.runsEnded() == 1 && fresh.rowCount() >= 1; }));
        const QModelIndex row = fresh.index(0);
        const QVariantList dots = fresh.data(row, SearchViewModel::DotsRole).toList();
        EXPECT_EQ(dots.size(), c.dots);
        EXPECT_EQ(fresh.data(row, SearchViewModel::DotsMoreRole).toInt(), c.more);
        EXPECT_EQ(fresh.data(row, SearchViewModel::SubtitleRole).toString(), u"");
        // The tip lists the source names in order, starting with the first two.
        EXPECT_TRUE(
            fresh.data(row, SearchViewModel::DotsTipRole).toString().startsWith(u"Source 0, Source 1"));
        for (const QVariant &dot : dots)
            EXPECT_TRUE(dot.toMap().value(QStringLiteral("color")).value<QColor>().isValid());
    }
}

TEST_F(SearchViewModelTest, AHitOpensTheScreenThatSuitsIt) {
    LibraryProvider &lib = searchLibrary();
    MediaItem show = film(QStringLiteral("heat-show"), QStringLiteral("Heat Show"), QStringLiteral("a"));
    show.kind = MediaKind::series;
    lib.vod().mergeIntoCache({show});
    KivoRouter router{RouterOptions{}};
    model.setRouterObject(&router);
    // Limiting the search to the source a keeps the server's film out, so exactly two rows remain:
    // the film and the series.
    model.chooseSource(QStringLiteral("a"));
    ASSERT_TRUE(searchFor(QStringLiteral("heat")));
    EXPECT_EQ(remoteSearches(), 0);
    ASSERT_EQ(model.rowCount(), 2);
    // The order of the rows is not assumed; the kind of the item handed to the page decides which
    // path is expected.
    for (int row = 0; row < 2; ++row) {
        model.open(row);
        ASSERT_TRUE(router.topPage());
        // The page's extra data is a variant, so this is null when it holds something other than a
        // media item.
        const MediaItem *opened = std::get_if<MediaItem>(&router.topPage()->extra);
        ASSERT_TRUE(opened);
        EXPECT_EQ(router.topPage()->path, opened->kind == MediaKind::series ? u"/series" : u"/title");
    }
}

TEST_F(SearchViewModelTest, AGuideHitOfAnEndedProgrammeOpensItsRecordingAndALaterOneThePlayer) {
    // Fixes the present at noon, so the programmes below lie clearly before or after it.
    clock.setNowUs(DateTime::parseIso(u"2026-03-01T12:00:00Z")->usSinceEpoch());
    LibraryProviderOptions o = options();
    LibraryProvider &lib = makeLibraryWith(std::move(o));
    IptvSource panel(QStringLiteral("x"), QStringLiteral("Panel"), IptvSourceType::xtream, DateTime());
    panel.serverUrl = QStringLiteral("http://panel.invalid:8080");
    panel.username = QStringLiteral("user");
    panel.password = QStringLiteral("secret");
    lib.sources().setList(makeSharedList<IptvSource>({panel}));
    MediaItem channel =
        item(QStringLiteral("ch-x"), QStringLiteral("x"), MediaKind::live, MediaOrigin::iptvXtream);
    channel.title = QStringLiteral("Sport One");
    channel.streamId = QStringLiteral("77");
    // The archive reaches back 30 days, so a programme that began three hours ago is well inside
    // it.
    channel.catchupDays = 30;
    // Must equal the channel id of the programmes below, which is how guide data is matched to a
    // channel.
    channel.epgChannelId = QStringLiteral("sport.hd");
    lib.catalog = makeSharedList<MediaItem>({channel});
    KivoRouter router{RouterOptions{}};
    model.setRouterObject(&router);
    model.setLibraryObject(&lib);
    const DateTime now = DateTime::nowUtc(clock);
    // Builds a programme of one hour, 3,600,000 ms, that starts at the given offset from now.
    auto programme = [&](qint64 startOffsetMs) {
        EpgProgram p;
        p.channelId = QStringLiteral("sport.hd");
        p.title = QStringLiteral("Match");
        p.start = now.addMs(startOffsetMs);
        p.end = now.addMs(startOffsetMs + 3'600'000);
        return p;
    };

    // An offset of minus three hours gives 09:00 to 10:00, so the programme has ended by noon and
    // its hit is tagged for catch-up.
    const MediaItem ended =
        lib.search().guideHits().epgSearchItem(channel, programme(-3 * 3'600'000), now, true);
    ASSERT_TRUE(ended.tags.contains(QStringLiteral("epg-catchup")));
    model.openHit(ended);
    // The player page does not have to be there when openHit() returns, so the test waits for it.
    ASSERT_TRUE(runUntil([&] { return router.topPage() && router.topPage()->path == u"/player"; }));
    const MediaItem *recording = std::get_if<MediaItem>(&router.topPage()->extra);
    ASSERT_TRUE(recording);
    // The page receives a catch-up item made from the hit, with the programme's title and a
    // suffix, not the channel itself.
    EXPECT_EQ(recording->kind, MediaKind::catchup);
    EXPECT_EQ(recording->title, u"Match (Catchup)");

    // Takes the recording's page away, so that it cannot be mistaken for the page of the next hit.
    router.pop();
    // An offset of two hours gives 14:00 to 15:00, which has not begun, so there is no recording
    // to open.
    const MediaItem later =
        lib.search().guideHits().epgSearchItem(channel, programme(2 * 3'600'000), now, true);
    model.openHit(later);
    ASSERT_TRUE(runUntil([&] {
        // After the pop there may be no page at all, so the top page is tested first. Comparing
        // ids shows that the player got this very hit.
        const MediaItem *played =
            router.topPage() ? std::get_if<MediaItem>(&router.topPage()->extra) : nullptr;
        return played && played->id == later.id;
    }));
    EXPECT_EQ(router.topPage()->path, u"/player");
}

} // namespace

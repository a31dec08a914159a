// The series page's model against a loopback catalogue: loading, refresh by
// age, hydration, seasons, the downloaded-only filter, labels and playing.
#include "app/kivo_router.h"
#include "core/date_time.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_fixture.h"
#include "screens/detail/download_sheets.h"
#include "screens/series/progressive_resolver.h"
#include "screens/series/series_detail_view_model.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/download/download_manager.h"
#include "services/media_server/jellyfin_client.h"
#include "services/storage/library_store.h"
#include "support/fake_catalog_server.h"
#include "support/fake_jellyfin_server.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/item_actions.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// Without an address the "url" key is left out altogether, which makes an episode that has to be
// resolved before it can play.
Json seriesRow(int season, int number, const QString &id, const QString &url = {}) {
    Json r{{"id", id.toStdString()}, {"season", season}, {"episode", number},
           {"title", "Title " + id.toStdString()}};
    if (!url.isEmpty())
        r["url"] = url.toStdString();
    return r;
}

// A series answer with the given seasons, each {number, rows}.
Json seriesAnswer(const QString &id, const std::vector<std::pair<int, Json>> &seasons) {
    // A season with an empty row array is still listed. The hydration and season-loading tests
    // depend on that.
    Json list = Json::array();
    for (const auto &[number, rows] : seasons)
        list.push_back(Json{{"season", number}, {"episodes", rows}});
    return Json{{"item", Json{{"id", id.toStdString()},
                              {"title", "Show " + id.toStdString()},
                              {"kind", "series"},
                              {"genre", "Drama, Crime/Mystery|"},
                              {"seasons", list}}}};
}

// Drives the view model directly, without QML. What it does is read back from the router, the
// messenger and the modal host, which are real objects owned by the fixture.
class SeriesDetailTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        LibraryProviderOptions o = options();
        o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
        lib = &makeLibraryWith(std::move(o));
        // Metadata lookups are off, so titles and seasons come from the cache or the loopback
        // catalogue alone.
        lib->metadataSettings().setValue(
            lib->metadataSettings().value().copyWith({.provider = MetadataProviderId::off}));
        lib->sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
        IptvSource s = source(QStringLiteral("c1"));
        s.type = IptvSourceType::custom;
        s.playlistUrl = catalog.rootUrl();
        lib->sources().setList(makeSharedList<IptvSource>({s}));
        texts.setLanguageCode(QStringLiteral("en"));
        // A home page lies under everything pushed later, so a test can pop the player and be back
        // on a page that is not "/player".
        router.start(QStringLiteral("/home"));
        UiContext base;
        base.library = lib;
        base.messenger = &messenger;
        base.modals = &modals;
        // The item travels as the route's extra, which is where playerItem looks for it.
        base.navigator.push = [this](const QString &location, const std::optional<MediaItem> &item) {
            router.push(location, item ? RouteExtra(*item) : RouteExtra());
        };
        // Made last, because the context it receives must already hold the library, messenger,
        // modals and navigator.
        actions = std::make_unique<ItemActions>(base, &texts);
    }
    // The models hold a bare pointer to the library, so they are destroyed before the base fixture
    // takes it down.
    void TearDown() override {
        models.clear();
        LibraryFixture::TearDown();
    }
    // The stream id equals the id under which the test serves the series, and "c1" is the source
    // set up above. The address is cleared, as a series is a container of episodes.
    static MediaItem show(const QString &id) {
        MediaItem m = item(id, QStringLiteral("c1"), MediaKind::series, MediaOrigin::customCatalog);
        m.streamId = id;
        m.playUrl.clear();
        return m;
    }
    // Puts one season straight into the title cache, without a request. The title starts with
    // "Cached " and tests can ask for fewer episodes than the server has, so cached and fetched
    // content can be told apart. An empty updatedAt gives details of unknown age.
    void cacheDetails(const QString &id, std::optional<DateTime> updatedAt, int episodes = 2) {
        MediaDetails d;
        d.id = id;
        d.title = QStringLiteral("Cached ") + id;
        QList<SeriesEpisodeDetails> rows;
        for (int i = 1; i <= episodes; ++i) {
            SeriesEpisodeDetails r;
            r.id = id + QStringLiteral("-e") + QString::number(i);
            r.seasonNumber = 1;
            r.episodeNumber = i;
            r.title = r.id;
            rows.append(r);
        }
        d.seasons = {SeriesSeasonDetails{1, QStringLiteral("Season 1"), std::nullopt, rows}};
        d.updatedAt = updatedAt;
        lib->vod().titles().cacheDetails(d, false);
    }
    // The series is set last, when the texts, router, actions, library and width are all in place
    // for the load. The returned reference stays valid while more models are opened, because the
    // vector moves the unique_ptrs and not the models; it ends in TearDown.
    SeriesDetailViewModel &open(const MediaItem &series) {
        auto model = std::make_unique<SeriesDetailViewModel>();
        model->setTextsObject(&texts);
        model->setRouterObject(&router);
        model->setActionsObject(actions.get());
        model->setLibraryObject(lib);
        model->setViewWidth(400);
        model->setSeries(series);
        models.push_back(std::move(model));
        return *models.back();
    }
    // Counts the requests for one item, which shows whether a model fetched or made do with the
    // cache.
    int itemRequests(const QString &id) const {
        return int(catalog.requestsTo(QStringLiteral("items/") + id).size());
    }
    // Throws when the row does not exist, so wait for the card count first.
    QString cardMeta(SeriesDetailViewModel &m, int row) {
        return m.cards().cards().at(size_t(row)).meta;
    }
    // Empty when another page is on top, and also when the player was opened without an item. A
    // player page left from an earlier play would still be found, so tests pop it before they wait
    // for the next one.
    std::optional<MediaItem> playerItem() const {
        const RoutePage *top = router.topPage();
        if (!top || top->path != u"/player")
            return std::nullopt;
        if (const auto *item = std::get_if<MediaItem>(&top->extra))
            return *item;
        return std::nullopt;
    }

    FakeCatalogServer catalog;
    // Borrowed from the fixture. A test that makes a second library must point this at it before
    // calling open.
    LibraryProvider *lib = nullptr;
    Texts texts;
    KivoRouter router{RouterOptions{}};
    // Runs on the fixture's clock, so its timing follows test time and not real time.
    AppScaffoldMessenger messenger{clock};
    AppModalHost modals;
    std::unique_ptr<ItemActions> actions;
    // Declared last and so destroyed first, before the router, messenger, modals and actions that
    // the models use.
    std::vector<std::unique_ptr<SeriesDetailViewModel>> models;
};

} // namespace

TEST(SeriesDetailRules, LabelsGenresAndYears) {
    const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    MediaItem entry(QStringLiteral("h"), QStringLiteral("Show"), QString(), MediaKind::series,
                    MediaOrigin::customCatalog);
    // With no episode number the label is the bare word, without a code or a percentage.
    EXPECT_EQ(SeriesDetailViewModel::resumeLabel(t, entry), u"Resume");
    entry.seasonNumber = 1;
    entry.episodeNumber = 3;
    // 0.426 is 42.6 percent and shows as 43%, so the value is rounded; cutting it off would give
    // 42%.
    entry.progress = 0.426;
    EXPECT_EQ(SeriesDetailViewModel::resumeLabel(t, entry), u"Resume S01E03 · 43%");
    // A missing season counts as season 1 once there is an episode number, so the label stays the
    // same.
    entry.seasonNumber.reset();
    EXPECT_EQ(SeriesDetailViewModel::resumeLabel(t, entry), u"Resume S01E03 · 43%");

    // Commas, slashes and bars all separate genres. The text after the last bar is empty and is
    // dropped, and spaces around a name are trimmed.
    EXPECT_EQ(SeriesDetailViewModel::genresFromInfo(QStringLiteral("Drama, Crime/Mystery|")),
              (QStringList{"Drama", "Crime", "Mystery"}));
    EXPECT_TRUE(SeriesDetailViewModel::genresFromInfo(QStringLiteral("  ")).isEmpty());
    EXPECT_TRUE(SeriesDetailViewModel::genresFromInfo(std::nullopt).isEmpty());
    // The year may stand anywhere in the text. "19-4-1" has no run of four digits, so it gives no
    // year rather than a guess at 2019.
    EXPECT_EQ(SeriesDetailViewModel::yearFromRelease(QStringLiteral("aired 2019-04-01")), 2019);
    EXPECT_EQ(SeriesDetailViewModel::yearFromRelease(QStringLiteral("19-4-1")), std::nullopt);
    EXPECT_EQ(SeriesDetailViewModel::yearFromRelease(std::nullopt), std::nullopt);
}

// A resume entry can match an episode by season and episode number, by id or by stream id. The
// steps below take these away one at a time, to show which one decides.
TEST(SeriesDetailRules, TheResumeEpisodeIsTheFirstMatchInOrder) {
    SeriesInfo info;
    SeriesSeason s1{1, QStringLiteral("Season 1"), std::nullopt, {}};
    SeriesEpisode a;
    a.id = QStringLiteral("a");
    a.seasonNumber = 1;
    a.episodeNumber = 2;
    SeriesEpisode b;
    b.id = QStringLiteral("b");
    b.seasonNumber = 1;
    b.episodeNumber = 3;
    s1.episodes = {a, b};
    info.seasons = {s1};
    MediaItem entry(QStringLiteral("b"), QStringLiteral("x"), QString(), MediaKind::series,
                    MediaOrigin::customCatalog);
    // The entry now points two ways: its id is that of b, its numbers S01E02 are those of a.
    entry.seasonNumber = 1;
    entry.episodeNumber = 2;
    // The earlier episode matches by numbers before the later one by id.
    EXPECT_EQ(SeriesDetailViewModel::episodeMatchingResume(info, entry)->id, u"a");
    // No episode has number 9, so the numbers match nothing and the id "b" decides.
    entry.episodeNumber = 9;
    EXPECT_EQ(SeriesDetailViewModel::episodeMatchingResume(info, entry)->id, u"b");
    entry.id = QStringLiteral("zz");
    // The id "zz" is unknown, so the stream id is used, with the spaces around it ignored.
    entry.streamId = QStringLiteral(" a ");
    EXPECT_EQ(SeriesDetailViewModel::episodeMatchingResume(info, entry)->id, u"a");
    // Neither numbers, id nor stream id match now, and the result is empty; it does not fall back
    // to the first episode.
    entry.streamId.reset();
    EXPECT_FALSE(SeriesDetailViewModel::episodeMatchingResume(info, entry));
}

TEST_F(SeriesDetailTest, StaleCatalogueDetailsRefreshOnceAfterOpeningAndFreshOnesDoNot) {
    // Both open together; the fresh one's start-up runs first, so once the
    // stale ones have asked, the fresh one has decided.
    const DateTime now = DateTime::nowLocal(clock);
    // The limit is 30 minutes, and exactly 30 is already stale. Details without a stamp count as
    // stale too.
    const struct {
        const char *id;
        std::optional<std::int64_t> ageMinutes;
        int refreshes;
    } cases[] = {{"fresh29", 29, 0}, {"stale30", 30, 1}, {"unstamped", std::nullopt, 1}};
    for (const auto &c : cases) {
        const QString id = QString::fromLatin1(c.id);
        // The server has three episodes and the cache two, so the card count tells which of them a
        // model shows.
        catalog.setItem(id, seriesAnswer(id, {{1, Json::array({seriesRow(1, 1, id + "-e1"), seriesRow(1, 2, id + "-e2"),
                                                              seriesRow(1, 3, id + "-e3")})}}));
        // The age is subtracted in milliseconds: 29 minutes is 1,740,000. The library reads the
        // same test clock, which is what makes the edge between 29 and 30 exact.
        cacheDetails(id, c.ageMinutes ? std::optional(now.addMs(-*c.ageMinutes * 60'000)) : std::nullopt);
    }
    // Opened in table order, so models[0] is the fresh one, models[1] the 30 minute one and
    // models[2] the one without a stamp.
    for (const auto &c : cases)
        open(show(QString::fromLatin1(c.id)));
    ASSERT_TRUE(runUntil([&] {
        return itemRequests(QStringLiteral("stale30")) == 1 && itemRequests(QStringLiteral("unstamped")) == 1 &&
               models[1]->cards().count() == 3 && models[2]->cards().count() == 3;
    }));
    // No request, two cards and the cached title together show that the fresh details were used as
    // they were.
    EXPECT_EQ(itemRequests(QStringLiteral("fresh29")), 0);
    EXPECT_EQ(models[0]->cards().count(), 2);
    EXPECT_EQ(models[0]->phase(), u"page");
    EXPECT_EQ(models[0]->title(), u"Cached fresh29");
}

TEST_F(SeriesDetailTest, SeasonsWithoutEpisodesHydrateOnceThenShowEpisodesOrNoneFound) {
    // The catalogue lists the seasons; the episodes come with the hydration.
    catalog.setItem(QStringLiteral("full"),
                    seriesAnswer(QStringLiteral("full"),
                               {{1, Json::array({seriesRow(1, 1, "f1"), seriesRow(1, 2, "f2")})}, {2, Json::array()}}));
    // For this series even the server has no episodes, so hydration finds nothing and must end in
    // the empty state instead of loading on or trying again.
    catalog.setItem(QStringLiteral("bare"), seriesAnswer(QStringLiteral("bare"), {{1, Json::array()}}));
    MediaDetails shell;
    shell.id = QStringLiteral("full");
    shell.title = QStringLiteral("Full");
    shell.seasons = {SeriesSeasonDetails{1, QStringLiteral("Season 1"), std::nullopt, {}}};
    // The cached shell knows one season and no episodes. That is enough to open the page, but not
    // to fill it.
    lib->vod().titles().cacheDetails(shell, false);

    SeriesDetailViewModel &full = open(show(QStringLiteral("full")));
    // Checked before any events run: a season without episodes reads as loading while a hydration
    // can still bring them, not as empty.
    EXPECT_EQ(full.body(), u"loading");
    ASSERT_TRUE(runUntil([&] { return full.body() == u"episodes"; }));
    EXPECT_TRUE(full.hydrateAttempted());
    EXPECT_EQ(full.cards().count(), 2);
    EXPECT_EQ(full.countLine(), u"2 Episodes");
    // The shell had one season, so the second shows that the fetched list took its place. Season 2
    // is kept although it has no episodes.
    EXPECT_EQ(full.seasons().size(), 2);

    SeriesDetailViewModel &bare = open(show(QStringLiteral("bare")));
    ASSERT_TRUE(runUntil([&] { return bare.body() == u"empty"; }));
    EXPECT_TRUE(bare.hydrateAttempted());
    // The first load found nothing cached and asked; the hydration asked once more.
    EXPECT_EQ(itemRequests(QStringLiteral("bare")), 2);
    // The main button keeps its plain label even when there is no episode to play.
    EXPECT_EQ(bare.primaryLabel(), u"Play");
}

TEST_F(SeriesDetailTest, ACatalogueSeriesOpenedOnAnEmptySeasonLoadsThatSeason) {
    catalog.setItem(QStringLiteral("two"),
                    seriesAnswer(QStringLiteral("two"), {{1, Json::array({seriesRow(1, 1, "t1")})}, {2, Json::array()}}));
    // These rows are served apart from the item answer, where season 2 is empty. Two cards in
    // season 2 can therefore come only from the request for episodes.
    catalog.setEpisodes(QStringLiteral("two"),
                        Json::array({seriesRow(2, 1, "t21"), seriesRow(2, 2, "t22")}));
    MediaItem series = show(QStringLiteral("two"));
    // The series carries the season to open on, as an entry that points at season 2 would.
    series.seasonNumber = 2;
    // Stamped with the current time, so age gives no reason to refresh and the empty season has to
    // cause the loading itself.
    cacheDetails(QStringLiteral("two"), DateTime::nowLocal(clock), 1);
    // The cached details are read back, given an empty season 2 and stored again. The cacheDetails
    // call above must come first, as the result is dereferenced unchecked.
    MediaDetails held = *lib->vod().titles().detailsFor(series);
    held.seasons.append(SeriesSeasonDetails{2, QStringLiteral("Season 2"), std::nullopt, {}});
    lib->vod().titles().cacheDetails(held, false);
    SeriesDetailViewModel &m = open(series);
    ASSERT_TRUE(runUntil([&] { return m.chosenSeason() == 2 && m.cards().count() == 2; }));
    EXPECT_EQ(m.body(), u"episodes");
    EXPECT_FALSE(m.loadingSeason());
}

TEST_F(SeriesDetailTest, TheDownloadedOnlyFilterKeepsTheSeasonsAndEpisodesSavedOnTheDevice) {
    catalog.setItem(QStringLiteral("dl"),
                    seriesAnswer(QStringLiteral("dl"), {{1, Json::array({seriesRow(1, 1, "d11"), seriesRow(1, 2, "d12")})},
                                                      {2, Json::array({seriesRow(2, 1, "d21"), seriesRow(2, 2, "d22"),
                                                                       seriesRow(2, 3, "d23")})}}));
    SeriesDetailViewModel &m = open(show(QStringLiteral("dl")));
    ASSERT_TRUE(runUntil([&] { return m.body() == u"episodes"; }));
    // Nothing is saved yet, which makes this the case where the filter is switched on with nothing
    // to keep.
    EXPECT_FALSE(m.hasDownloads());
    m.setOnlyDownloaded(true);
    EXPECT_EQ(m.seasons().size(), 2) << "no downloads: the filter has no effect";
    m.setOnlyDownloaded(false);

    // The saved copy has its own id, "dl-d22", so it is tied to episode d22 by the series id and
    // the numbers S02E02.
    MediaItem saved = item(QStringLiteral("dl-d22"), QStringLiteral("c1"), MediaKind::local, MediaOrigin::download);
    saved.playUrl = dir.write(QStringLiteral("dl/d22.mkv"), "episode");
    saved.seriesId = QStringLiteral("dl");
    saved.seasonNumber = 2;
    saved.episodeNumber = 2;
    // The finished download is put into the manager directly, without a transfer. The library's
    // listeners are then notified, so that the open model looks at its downloads again.
    lib->downloads().manager().restoreCompletedItems({saved});
    lib->notifyListeners();
    ASSERT_TRUE(runUntil([&] { return m.hasDownloads(); }));
    m.setOnlyDownloaded(true);
    // Season 1 has no saved episode and disappears. The page was on season 1, so the choice has to
    // move to season 2, where d22 is the one row left of three.
    ASSERT_EQ(m.seasons().size(), 1);
    EXPECT_EQ(m.seasons().first().toMap().value("number").toInt(), 2);
    EXPECT_EQ(m.chosenSeason(), 2);
    ASSERT_EQ(m.visibleEpisodes().size(), 1);
    EXPECT_EQ(m.visibleEpisodes().first().id, u"d22");

    // The saved copy plays as it is: no resolve is asked for.
    const qsizetype asked = catalog.requestsTo(QStringLiteral("items/d22")).size();
    // Row 0 is counted among the visible episodes. With the filter on it is d22, not the first
    // episode of the season.
    m.playCard(0);
    ASSERT_TRUE(runUntil([&] { return playerItem().has_value(); }));
    EXPECT_EQ(playerItem()->playUrl, saved.playUrl);
    EXPECT_EQ(catalog.requestsTo(QStringLiteral("items/d22")).size(), asked);
}

TEST_F(SeriesDetailTest, AnEpisodeWithoutAnAddressResolvesOnPlayAndAFailureShowsItsError) {
    catalog.setItem(QStringLiteral("cold"),
                    seriesAnswer(QStringLiteral("cold"), {{1, Json::array({seriesRow(1, 1, "c1e1"), seriesRow(1, 2, "c1e2")})}}));
    // The series answer gives neither episode an address. Asking for c1e1 by itself returns one,
    // while c1e2 answers with status 500, so one play succeeds and the other fails.
    catalog.setItem(QStringLiteral("c1e1"),
                    Json{{"item", Json{{"id", "c1e1"}, {"title", "One"}, {"url", "https://v.test/c1e1.mp4"}}}});
    catalog.setItem(QStringLiteral("c1e2"), Json::object(), 500);
    SeriesDetailViewModel &m = open(show(QStringLiteral("cold")));
    ASSERT_TRUE(runUntil([&] { return m.body() == u"episodes" && m.cards().count() == 2; }));
    // The first episode carries the resolving mark while the fill waits;
    // the others wait for a resolve.
    ASSERT_TRUE(runUntil([&] { return cardMeta(m, 0) == u"Episode 1 · Resolving…"; }));
    // A card that is being resolved shows a spinner and no version button; the waiting card offers
    // the button for resolving it by hand.
    EXPECT_EQ(m.cards().cards().at(0).versionButton, EpisodeCard::VersionButton::none);
    EXPECT_EQ(m.cards().cards().at(0).trailing, EpisodeCard::Trailing::spinner);
    EXPECT_EQ(cardMeta(m, 1), u"Episode 2 · Loading…");
    EXPECT_EQ(m.cards().cards().at(1).versionButton, EpisodeCard::VersionButton::resolve);

    // Playing ends the fill for the page.
    m.playCard(0);
    // The resolver is used on the next line, so the test stops here if there is none.
    ASSERT_TRUE(m.resolver());
    EXPECT_TRUE(m.resolver()->coldDelayCancelled());
    ASSERT_TRUE(runUntil([&] { return playerItem().has_value(); }));
    EXPECT_EQ(playerItem()->playUrl, u"https://v.test/c1e1.mp4");
    // The preparing mark is gone by the time the player is open, so the card is not left looking
    // busy.
    EXPECT_TRUE(m.playPreparingIds().isEmpty());

    // The player is popped first, otherwise the check below would find the first episode's page
    // and not see that the second opened none.
    router.pop();
    m.playCard(1);
    ASSERT_TRUE(runUntil([&] { return messenger.count() == 1; }));
    EXPECT_EQ(messenger.text(), u"Could not build episode stream URL");
    EXPECT_FALSE(playerItem().has_value());
    // A failure must clear the preparing mark as well, or the card would stay busy. The mark may
    // go after the message appears, so it is waited for.
    ASSERT_TRUE(runUntil([&] { return m.playPreparingIds().isEmpty(); }));
}

TEST_F(SeriesDetailTest, TheVersionChooserPlaysAndRemembersTheChosenVersion) {
    // The first episode has two editions, each with an address of its own, and the second has a
    // single address. That gives one card with a chooser and one without.
    Json editions = Json::array({Json{{"id", "v-en"}, {"label", "English"}, {"url", "https://v.test/en.mp4"}},
                                 Json{{"id", "v-fr"}, {"label", "French"}, {"url", "https://v.test/fr.mp4"}}});
    Json first = seriesRow(1, 1, "m1");
    first["playVariants"] = editions;
    catalog.setItem(QStringLiteral("multi"),
                    seriesAnswer(QStringLiteral("multi"),
                                 {{1, Json::array({first, seriesRow(1, 2, "m2", "https://v.test/m2.mp4")})}}));
    catalog.setItem(QStringLiteral("m9"), Json::object(), 500);
    SeriesDetailViewModel &m = open(show(QStringLiteral("multi")));
    ASSERT_TRUE(runUntil([&] { return m.body() == u"episodes" && m.cards().count() == 2; }));
    EXPECT_EQ(cardMeta(m, 0), u"Episode 1 · 2 versions");
    EXPECT_EQ(m.cards().cards().at(0).versionButton, EpisodeCard::VersionButton::version);
    // One version and nothing to resolve: no chooser.
    EXPECT_EQ(m.cards().cards().at(1).versionButton, EpisodeCard::VersionButton::none);

    // Gives the open chooser, or null when there is not exactly one modal or it is of another
    // type. It looks the modal up on each call, so no pointer is kept to a chooser that has been
    // closed.
    const auto openChoice = [&]() -> EpisodeVersionChoice * {
        if (modals.rowCount() != 1)
            return nullptr;
        return qobject_cast<EpisodeVersionChoice *>(
            modals.data(modals.index(0), AppModalHost::ModelRole).value<QObject *>());
    };
    // Dismissed: nothing plays.
    m.chooseCardVersion(0);
    ASSERT_TRUE(runUntil([&] { return openChoice() != nullptr; }));
    EXPECT_EQ(openChoice()->title(), u"Versions · S01E01");
    ASSERT_EQ(openChoice()->rows().size(), 2u);
    // Dismissing must end the choice without a play, and the modal must be gone before the chooser
    // is opened again.
    modals.dismiss(modals.topModalId());
    ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 0; }));
    EXPECT_FALSE(playerItem().has_value());

    // Chosen: the French edition plays, and the next card build and plain
    // play use it.
    m.chooseCardVersion(0);
    ASSERT_TRUE(runUntil([&] { return openChoice() != nullptr; }));
    // Picks by row, and row 1 is the French edition.
    openChoice()->pick(1);
    ASSERT_TRUE(runUntil([&] { return playerItem().has_value(); }));
    EXPECT_EQ(playerItem()->playUrl, u"https://v.test/fr.mp4");
    router.pop();
    // Opened again just to read the marks: the current one has moved to row 1. It is dismissed, so
    // the play that follows takes the remembered version and not a new pick.
    m.chooseCardVersion(0);
    ASSERT_TRUE(runUntil([&] { return openChoice() != nullptr; }));
    EXPECT_FALSE(openChoice()->rows().at(0).current);
    EXPECT_TRUE(openChoice()->rows().at(1).current);
    modals.dismiss(modals.topModalId());
    ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 0; }));
    m.playCard(0);
    ASSERT_TRUE(runUntil([&] { return playerItem().has_value(); }));
    EXPECT_EQ(playerItem()->playUrl, u"https://v.test/fr.mp4");
}

// A Jellyfin series from the loopback server: its episodes offer the five
// server tiers, and choosing "Low (480p)" plays that tier and makes low the
// media-server stream quality, saved for later playback.
TEST_F(SeriesDetailTest, AJellyfinEpisodeOffersTheServerTiersAndLowBecomesTheStreamQuality) {
    // The fake server holds a tree: the show has one season, and the season has two episodes. The
    // model has to walk through the season to reach them.
    FakeJellyfinServer jf;
    jf.setItem(QStringLiteral("show"), Json{{"Id", "show"}, {"Name", "Den Show"}, {"Type", "Series"}});
    jf.setChildren(QStringLiteral("show"), {Json{{"Id", "s1"}, {"Type", "Season"}, {"IndexNumber", 1}}});
    jf.setChildren(QStringLiteral("s1"),
                   {Json{{"Id", "e1"}, {"Type", "Episode"}, {"IndexNumber", 1}, {"Name", "Pilot"}},
                    Json{{"Id", "e2"}, {"Type", "Episode"}, {"IndexNumber", 2}, {"Name", "Second"}}});
    LibraryProviderOptions o = options();
    o.clients.jellyfin = [](std::shared_ptr<HttpClient> http) {
        return std::make_shared<JellyfinClient>(std::move(http), false);
    };
    // A second library takes the place of the one from SetUp, this time with a Jellyfin client. It
    // must be set before open, which hands lib to the model.
    lib = &makeLibraryWith(std::move(o));
    IptvSource s(QStringLiteral("j"), QStringLiteral("Den"), IptvSourceType::jellyfin, DateTime());
    s.serverUrl = jf.baseUrl();
    s.username = QString::fromLatin1(FakeJellyfinServer::kUser);
    s.password = QString::fromLatin1(FakeJellyfinServer::kPassword);
    lib->sources().setList(makeSharedList<IptvSource>({s}));
    // The actions made in SetUp still point at the first library, so they are built again around
    // the new one. This happens before open, because the model receives a bare pointer to them.
    UiContext base;
    base.library = lib;
    base.messenger = &messenger;
    base.modals = &modals;
    base.navigator.push = [this](const QString &location, const std::optional<MediaItem> &item) {
        router.push(location, item ? RouteExtra(*item) : RouteExtra());
    };
    actions = std::make_unique<ItemActions>(base, &texts);

    MediaItem series =
        item(QStringLiteral("jf-j-show"), QStringLiteral("j"), MediaKind::series, MediaOrigin::jellyfin);
    series.title = QStringLiteral("Den Show");
    // The server knows the series as "show"; the longer id "jf-j-show" is the library's own.
    series.serverItemId = QStringLiteral("show");
    series.playUrl.clear();
    SeriesDetailViewModel &m = open(series);
    ASSERT_TRUE(runUntil([&] { return m.body() == u"episodes" && m.cards().count() == 2; }))
        << m.body().toStdString();

    const auto openChoice = [&]() -> EpisodeVersionChoice * {
        if (modals.rowCount() != 1)
            return nullptr;
        return qobject_cast<EpisodeVersionChoice *>(
            modals.data(modals.index(0), AppModalHost::ModelRole).value<QObject *>());
    };
    m.chooseCardVersion(0);
    ASSERT_TRUE(runUntil([&] { return openChoice() != nullptr; }));
    QStringList labels;
    // Each tier's label, before its " · " note.
    for (const EpisodeVersionChoice::Row &row : openChoice()->rows())
        labels.append(row.label.section(QStringLiteral(" \u00b7 "), 0, 0));
    EXPECT_EQ(labels,
              (QStringList{"Original", "High (1080p)", "Medium (720p)", "Low (480p)", "Data saver (360p)"}));
    // The row is looked up by its label. With the list above, "Low (480p)" is row 3.
    openChoice()->pick(int(labels.indexOf(QStringLiteral("Low (480p)"))));

    // The choice is saved after the next frame, then the tier plays.
    ASSERT_TRUE(runUntil([&] {
        // Test time stands still unless it is moved, and the save waits for a frame. Each pass
        // therefore advances the clock by 16 ms, about one frame at 60 per second.
        clock.advanceMs(16);
        return playerItem().has_value();
    }));
    EXPECT_EQ(playerItem()->serverItemId, QStringLiteral("e1"));
    EXPECT_EQ(playerItem()->resolution, QStringLiteral("low"));
    // The setting in memory is checked first, then the store is read until the value has been
    // written there, since the write may finish later.
    EXPECT_EQ(lib->playbackSettings().mediaServerStreamQuality(), MediaServerStreamQuality::low);
    ASSERT_TRUE(runUntil(
        [&] { return runTask(storeFor().loadMediaServerStreamQuality()) == MediaServerStreamQuality::low; }));
    // A plain play of the next episode takes the saved tier.
    router.pop();
    // The second episode was never given a version of its own, so the low tier it plays with can
    // come only from the saved quality.
    m.playCard(1);
    ASSERT_TRUE(runUntil([&] { return playerItem().has_value(); }));
    EXPECT_EQ(playerItem()->serverItemId, QStringLiteral("e2"));
    EXPECT_EQ(playerItem()->resolution, QStringLiteral("low"));
    // On a failure the server's list of violations is printed, so the offending request can be
    // found.
    EXPECT_TRUE(jf.violations().isEmpty()) << jf.violations().join(u", ").toStdString();
}

TEST_F(SeriesDetailTest, AFailedVersionResolutionShowsItsErrorAndPlaysNothing) {
    catalog.setItem(QStringLiteral("gone"),
                    seriesAnswer(QStringLiteral("gone"), {{1, Json::array({seriesRow(1, 1, "g1")})}}));
    // The episode has no address and its own item answers with status 500. The versions have to be
    // resolved before they can be listed, so the attempt fails before a chooser exists.
    catalog.setItem(QStringLiteral("g1"), Json::object(), 500);
    SeriesDetailViewModel &m = open(show(QStringLiteral("gone")));
    ASSERT_TRUE(runUntil([&] { return m.body() == u"episodes" && m.cards().count() == 1; }));
    m.chooseCardVersion(0);
    ASSERT_TRUE(runUntil([&] { return messenger.count() == 1; }));
    EXPECT_EQ(messenger.text(), u"Could not build episode stream URL");
    // Waiting until the preparing mark is gone means the attempt has ended, so the checks for no
    // modal and no player are not made too early.
    ASSERT_TRUE(runUntil([&] { return m.playPreparingIds().isEmpty(); }));
    EXPECT_EQ(modals.rowCount(), 0);
    EXPECT_FALSE(playerItem().has_value());
}

TEST_F(SeriesDetailTest, TheDownloadButtonAndALongPressOpenTheDownloadSheets) {
    // Both episodes have addresses, so the downloads can be queued without resolving anything
    // first.
    catalog.setItem(QStringLiteral("dl"),
                    seriesAnswer(QStringLiteral("dl"),
                                 {{1, Json::array({seriesRow(1, 1, "dl-e1", "https://v.test/dl1.mp4"),
                                                   seriesRow(1, 2, "dl-e2", "https://v.test/dl2.mp4")})}}));
    SeriesDetailViewModel &m = open(show(QStringLiteral("dl")));
    ASSERT_TRUE(runUntil([&] { return m.body() == u"episodes" && m.cards().count() == 2; }));
    // Gives the open download sheet, or null when there is not exactly one modal or it is of
    // another type. The header's button and the long press use the same model type, so the rows
    // tell them apart.
    const auto sheet = [&]() -> DownloadSheetModel * {
        if (modals.rowCount() != 1)
            return nullptr;
        return qobject_cast<DownloadSheetModel *>(
            modals.data(modals.index(0), AppModalHost::ModelRole).value<QObject *>());
    };

    // The header's Download: the selected season, then the whole series queued.
    m.downloadSeries();
    ASSERT_TRUE(runUntil([&] { return sheet() != nullptr; }));
    ASSERT_EQ(sheet()->rows().size(), 2u);
    EXPECT_EQ(sheet()->rows()[0].action, u"season");
    EXPECT_TRUE(sheet()->rows()[0].title.startsWith(u"Download "));
    EXPECT_EQ(sheet()->rows()[1].title, u"Download entire series");
    // Row 1 is the entire series, so both of its episodes become tasks. The message is waited for
    // first, as it shows that the queueing has been done.
    sheet()->pick(1);
    ASSERT_TRUE(runUntil([&] { return messenger.count() == 1; }));
    EXPECT_EQ(lib->downloads().manager().tasks().size(), 2u);

    // The long press: the marks and five downloads, dismissed without acting.
    m.openCardActions(0);
    ASSERT_TRUE(runUntil([&] { return sheet() != nullptr; }));
    ASSERT_EQ(sheet()->rows().size(), 6u);
    EXPECT_EQ(sheet()->rows()[0].title, u"Mark as watched");
    EXPECT_EQ(sheet()->rows()[3].title, u"Download next 2");
    modals.dismiss(modals.topModalId());
    ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 0; }));
}

// The TV player's episode panel headless against a loopback catalogue: the
// season shown, the playing row, the autofocus row, the errors and playing
// the chosen episode.
#include "l10n/text_lookup.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/playback_fixture.h"
#include "screens/player/tv_episode_picker_state.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/diagnostics/log_redactor.h"
#include "support/fake_catalog_server.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// One episode in the catalogue's JSON form. An empty url is still written, as an empty string.
Json episodeRow(int season, int number, const std::string &id, const QString &url) {
    return Json{{"id", id}, {"season", season}, {"episode", number}, {"title", "Title " + id},
                {"url", url.toStdString()}};
}

// Joins a scripted playback engine, a library and a local catalogue server. A test calls serve()
// to publish the seasons, playing() to start an item and open() to build the panel over that
// playback, in this order, because the panel reads both when it starts.
class TvEpisodePicker : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        LibraryProviderOptions o = options();
        // The catalogue client is the real one, so requests and parsing run against the loopback
        // server. It has to be set before the options are moved into the library.
        o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
        lib = &makeLibraryWith(std::move(o));
        lib->metadataSettings().setValue(
            lib->metadataSettings().value().copyWith({.provider = MetadataProviderId::off}));
        lib->sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
        IptvSource s = source(QStringLiteral("c1"));
        s.type = IptvSourceType::custom;
        s.playlistUrl = catalog.rootUrl();
        lib->sources().setList(makeSharedList<IptvSource>({s}));
        MediaItem series = item(QStringLiteral("show"), QStringLiteral("c1"), MediaKind::series,
                                MediaOrigin::customCatalog);
        // The stream id is the key the series is requested by, and matches the one serve() passes
        // to setItem. The address is cleared, as a series is not playable itself.
        series.streamId = QStringLiteral("show");
        series.playUrl.clear();
        lib->catalog = makeSharedList<MediaItem>({series});
    }
    void TearDown() override {
        // The panel was built on the playback provider, so it is destroyed before the base class
        // tears playback down.
        panel.reset();
        PlaybackFixture::TearDown();
    }
    QString url(const QString &id) const { return catalog.server.url(QStringLiteral("/media/") + id); }
    // The series with the given seasons, each {number, episode count}.
    void serve(const std::vector<std::pair<int, int>> &seasons) {
        // For example, {2, 3} gives season 2 with episodes s2e1, s2e2 and s2e3, each with its own
        // media address.
        Json list = Json::array();
        for (const auto &[number, count] : seasons) {
            Json rows = Json::array();
            for (int e = 1; e <= count; ++e) {
                const QString id = QStringLiteral("s%1e%2").arg(number).arg(e);
                rows.push_back(episodeRow(number, e, id.toStdString(), url(id)));
            }
            list.push_back(Json{{"season", number}, {"episodes", rows}});
        }
        catalog.setItem(QStringLiteral("show"),
                        Json{{"item", Json{{"id", "show"}, {"title", "Show"}, {"kind", "series"}, {"seasons", list}}}});
    }
    // The item being played. Its id is "playing", which no row has, so the panel cannot find the
    // row by id. Season and number are optional so that a test can leave one out.
    static MediaItem episode(std::optional<std::int64_t> season, std::optional<std::int64_t> number,
                             const QString &playUrl, const QString &seriesId = QStringLiteral("show")) {
        MediaItem m = item(QStringLiteral("playing"), QStringLiteral("c1"), MediaKind::vod,
                           MediaOrigin::customCatalog);
        m.seriesId = seriesId;
        m.seasonNumber = season;
        m.episodeNumber = number;
        m.playUrl = playUrl;
        return m;
    }
    // Opens the item and drives the fixture until the open has finished. The engine hook is set
    // before open(), so an engine created by it starts by itself. Failures use EXPECT because
    // ASSERT needs a function that returns void.
    PlaybackProvider &playing(const MediaItem &item) {
        PlaybackProvider &p = makePlayback();
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        auto run = start(p.open(item, true));
        EXPECT_TRUE(driveUntilDone(run));
        return p;
    }
    // Replaces any earlier panel and returns once loading has ended, with rows or with an error.
    // The close counter is connected before start(), so that an early close is counted too.
    TvEpisodePickerState &open(PlaybackProvider &p) {
        panel = std::make_unique<TvEpisodePickerState>(p);
        QObject::connect(panel.get(), &TvEpisodePickerState::closed, [this] { ++closes; });
        panel->start();
        EXPECT_TRUE(runUntil([&] { return !panel->loading(); }));
        return *panel;
    }
    // The row must exist; a row without the "playing" key reads as false.
    static bool rowPlaying(const TvEpisodePickerState &s, int row) {
        return s.rows().at(row).toMap().value(QStringLiteral("playing")).toBool();
    }

    FakeCatalogServer catalog;
    std::unique_ptr<TvEpisodePickerState> panel;
    // Counts closes over the whole test and is not reset by open().
    int closes = 0;
};

} // namespace

TEST_F(TvEpisodePicker, OpensOnThePlayingEpisodeAndSeasonsMoveTheAutofocus) {
    serve({{1, 3}, {2, 3}});
    PlaybackProvider &p = playing(episode(2, 2, url(QStringLiteral("s2e2"))));
    TvEpisodePickerState &s = open(p);
    EXPECT_TRUE(s.error().isEmpty());
    ASSERT_EQ(s.seasons().size(), 2);
    EXPECT_EQ(s.selectedSeason(), 2);
    ASSERT_EQ(s.rows().size(), 3);
    // Rows are counted from zero, so episode 2 is row 1.
    EXPECT_EQ(s.autofocusIndex(), 1);
    EXPECT_TRUE(rowPlaying(s, 1));
    EXPECT_EQ(s.rows().at(1).toMap().value(QStringLiteral("subtitle")).toString(), u"S02E02");

    // The argument is a position in seasons(), not a season number: 0 selects season 1. That
    // season has no playing episode, so the focus goes to its first row, and it returns to row 1
    // when season 2 is selected again.
    s.selectSeason(0);
    EXPECT_EQ(s.selectedSeason(), 1);
    EXPECT_EQ(s.autofocusIndex(), 0);
    EXPECT_FALSE(rowPlaying(s, 1));
    s.selectSeason(1);
    EXPECT_EQ(s.autofocusIndex(), 1);

    // The chosen episode plays and the panel closes.
    s.select(2);
    // Opening the episode takes several turns, so the close is waited for before the session is
    // read.
    ASSERT_TRUE(driveUntil([&] { return closes == 1; }));
    ASSERT_TRUE(p.session().current);
    EXPECT_EQ(p.session().current->episodeNumber, 3);
    EXPECT_EQ(p.session().current->seasonNumber, 2);
}

TEST_F(TvEpisodePicker, WithoutASeasonNumberTheFirstSeasonShowsWithNoPlayingRow) {
    serve({{1, 2}, {2, 2}});
    // Both seasons have an episode 2, but the number alone marks neither as playing.
    PlaybackProvider &p = playing(episode(std::nullopt, 2, url(QStringLiteral("x"))));
    TvEpisodePickerState &s = open(p);
    EXPECT_EQ(s.selectedSeason(), 1);
    ASSERT_EQ(s.rows().size(), 2);
    EXPECT_EQ(s.autofocusIndex(), 0);
    EXPECT_FALSE(rowPlaying(s, 0));
    EXPECT_FALSE(rowPlaying(s, 1));
}

TEST_F(TvEpisodePicker, OneSeasonHasNoChips) {
    serve({{1, 4}});
    PlaybackProvider &p = playing(episode(1, 4, url(QStringLiteral("s1e4"))));
    TvEpisodePickerState &s = open(p);
    // With a single season the list of chips is empty, yet the rows are still filled.
    EXPECT_TRUE(s.seasons().isEmpty());
    EXPECT_EQ(s.rows().size(), 4);
    EXPECT_EQ(s.autofocusIndex(), 3);
}

TEST_F(TvEpisodePicker, ErrorsReplaceTheList) {
    serve({{1, 1}});
    {
        MediaItem film = item(QStringLiteral("film"), QStringLiteral("c1"), MediaKind::vod,
                              MediaOrigin::customCatalog);
        film.playUrl = url(QStringLiteral("film"));
        PlaybackProvider &p = playing(film);
        TvEpisodePickerState &s = open(p);
        // An item that is no episode gets this message, and the same text stands in for the empty
        // list.
        EXPECT_EQ(s.error(), u"Not an episode");
        EXPECT_EQ(s.emptyText(), u"Not an episode");
        EXPECT_TRUE(s.rows().isEmpty());
        // The next block makes its own provider, so this one is shut down first.
        p.dispose();
    }
    {
        // Season and episode are known here but the series id is empty, which gives a different
        // error from the film's.
        PlaybackProvider &p = playing(episode(1, 1, url(QStringLiteral("s1e1")), QString()));
        TvEpisodePickerState &s = open(p);
        EXPECT_EQ(s.error(), u"Series not found");
        EXPECT_TRUE(s.rows().isEmpty());
        p.dispose();
    }
    {
        // A series whose source cannot answer: the loader's message is shown.
        IptvSource x = source(QStringLiteral("x1"));
        x.type = IptvSourceType::xtream;
        // This replaces the whole list, so the custom source from SetUp is gone for the rest of
        // the test.
        lib->sources().setList(makeSharedList<IptvSource>({x}));
        MediaItem series = item(QStringLiteral("xshow"), QStringLiteral("x1"), MediaKind::series,
                                MediaOrigin::iptvXtream);
        series.streamId = QStringLiteral("xshow");
        lib->catalog = makeSharedList<MediaItem>({series});
        PlaybackProvider &p = playing(episode(1, 1, url(QStringLiteral("x")), QStringLiteral("xshow")));
        TvEpisodePickerState &s = open(p);
        // The wording comes from the loader, so the test only asks that there is some.
        EXPECT_FALSE(s.error().isEmpty());
        EXPECT_EQ(s.emptyText(), s.error());
        EXPECT_TRUE(s.rows().isEmpty());
    }
}

TEST_F(TvEpisodePicker, AnEpisodeThatGivesNothingToPlayLeavesThePanelOpen) {
    serve({{1, 3}});
    // The second episode has no address: choosing it plays nothing.
    Json rows = Json::array();
    for (int e = 1; e <= 3; ++e) {
        const std::string id = "s1e" + std::to_string(e);
        rows.push_back(episodeRow(1, e, id, e == 2 ? QString() : url(QString::fromStdString(id))));
    }
    catalog.setItem(QStringLiteral("show"),
                    Json{{"item", Json{{"id", "show"},
                                       {"title", "Show"},
                                       {"kind", "series"},
                                       {"seasons", Json::array({Json{{"season", 1}, {"episodes", rows}}})}}}});
    PlaybackProvider &p = playing(episode(1, 1, url(QStringLiteral("s1e1"))));
    TvEpisodePickerState &s = open(p);
    ASSERT_EQ(s.rows().size(), 3);
    // Its source went away meanwhile: nothing can be built for it.
    const auto sources = lib->sources().list();
    // The old list is kept in a local, so the same sources can be put back further down.
    lib->sources().setList(makeSharedList<IptvSource>({}));
    s.select(1);
    // Read straight after select(), with no event loop turn in between. The film that was playing
    // must still be the current item.
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(s.shown());
    EXPECT_EQ(p.session().current->id, u"playing");
    // The panel still answers: the third episode plays and closes it.
    lib->sources().setList(sources);
    s.select(2);
    // One close in total shows that the failed choice did not close the panel late, and that it
    // did not block the next choice.
    ASSERT_TRUE(driveUntil([&] { return closes == 1; }));
    EXPECT_EQ(p.session().current->episodeNumber, 3);
}

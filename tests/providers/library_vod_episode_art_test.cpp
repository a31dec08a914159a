// Episode artwork laid over a series' episodes from TMDB, Trakt and SIMKL
// (loopback fakes counting their requests): once per key, a transient
// failure asked again on the next open, a definite one not.
#include "library_fixture.h"

#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_episode_art.h"
#include "providers/library/vod/library_vod_titles.h"
#include "services/simkl/simkl_client.h"
#include "services/trakt/trakt_client.h"
#include "support/fake_simkl_server.h"
#include "support/fake_tmdb.h"
#include "support/fake_trakt_server.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// Both the series and its two bare episodes carry this address, so a thumbnail still equal to it
// after enrichment means that no still was laid over the episode.
const QString kPoster = QStringLiteral("https://img.test/show/poster.jpg");

// TMDB's season answer: the stills are paths without a host, and the title and plot of episode 1
// are the texts that expectFilled compares.
QByteArray tmdbSeason() {
    return R"({"episodes":[
        {"episode_number":1,"name":"Pilot","overview":"The first one","still_path":"/s1.jpg","air_date":"2020-01-01"},
        {"episode_number":2,"name":"Second","overview":"The second one","still_path":"/s2.jpg","air_date":"2020-01-08"}]})";
}

// The same two episodes in Trakt's form. The screenshot addresses come without a scheme, and title
// and overview match tmdbSeason so that one check serves every service.
Json artRows() {
    return Json::array({Json{{"number", 1},
                             {"season", 1},
                             {"title", "Pilot"},
                             {"overview", "The first one"},
                             {"images", {{"screenshot", {"img.test/t1.jpg"}}}}},
                        Json{{"number", 2},
                             {"season", 1},
                             {"title", "Second"},
                             {"overview", "The second one"},
                             {"images", {{"screenshot", {"img.test/t2.jpg"}}}}}});
}

// The same two episodes in SIMKL's form, where the plot is called description and img holds a
// short key instead of an address.
Json simklRows() {
    return Json::array({Json{{"type", "episode"},
                             {"season", 1},
                             {"episode", 1},
                             {"title", "Pilot"},
                             {"description", "The first one"},
                             {"img", "k1"}},
                        Json{{"type", "episode"},
                             {"season", 1},
                             {"episode", 2},
                             {"title", "Second"},
                             {"description", "The second one"},
                             {"img", "k2"}}});
}

// Each test starts with no provider selected and nobody signed in. It then adds a TMDB key or
// service credentials and the series ids it needs, and reads the result off the request counters
// of the three fakes.
class VodEpisodeArt : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Set before the library is built, so the fake's address is already in place however early
        // the TMDB base is read.
        qputenv("KIVO_TMDB_API_BASE", tmdb.apiBase().toUtf8());
        LibraryProviderOptions o = options();
        // The factories below capture this pointer by value, and the clients they build hold a
        // reference to the clock, so the fixture's clock has to outlive them.
        ManualClock *manual = &clock;
        // The base address is read here, while the lambda is made, not when the client is built.
        // The fake is a member and so already exists when SetUp runs.
        o.clients.trakt = [base = trakt.baseUrl(), manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<TraktClient>(std::move(http), *manual, TraktEndpoints{base});
        };
        o.clients.simkl = [base = simkl.baseUrl(), manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SimklClient>(std::move(http), *manual, false,
                                                 SimklEndpoints{base, QStringLiteral("https://img.test"),
                                                                QStringLiteral("https://proxy.test")});
        };
        lib = &makeLibraryWith(std::move(o));
        useProvider(MetadataProviderId::off);
    }
    void TearDown() override {
        // The base class is torn down first and the variable removed afterwards, so the fake
        // address holds until that teardown has ended and does not leak into later tests of the
        // same process.
        LibraryFixture::TearDown();
        qunsetenv("KIVO_TMDB_API_BASE");
    }
    // Starts from the current settings and names just the provider, so a test can switch services
    // halfway without building settings anew.
    void useProvider(MetadataProviderId provider) {
        lib->metadataSettings().setValue(lib->metadataSettings().value().copyWith({.provider = provider}));
    }
    // Writes the credentials straight into the library state, with no sign-in exchange that would
    // add requests to the counters.
    void signInTrakt() {
        TraktCredentials c;
        c.clientId = QString::fromLatin1(FakeTraktServer::kClientId);
        c.accessToken = QString::fromLatin1(FakeTraktServer::kToken);
        lib->state().traktCredentials = c;
    }
    void signInSimkl() {
        lib->state().simklCredentials = SimklCredentials{QString::fromLatin1(FakeSimklServer::kClientId),
                                                         QString::fromLatin1(FakeSimklServer::kToken)};
    }
    // The series has no service id of its own. Each test sets the tmdbId, traktId or simklId it
    // wants looked up.
    static MediaItem show(const QString &id) {
        MediaItem m = item(id, std::nullopt, MediaKind::series, MediaOrigin::url);
        m.title = QStringLiteral("The Show");
        m.posterUrl = kPoster;
        m.playUrl.clear();
        return m;
    }
    // Two episodes carrying the series poster, generic titles and no plot.
    static SeriesInfo bareInfo() {
        SeriesInfo info;
        info.seriesId = QStringLiteral("show");
        info.name = QStringLiteral("The Show");
        info.posterUrl = kPoster;
        SeriesSeason season;
        season.seasonNumber = 1;
        for (int n = 1; n <= 2; ++n) {
            SeriesEpisode e;
            e.id = QStringLiteral("e") + QString::number(n);
            e.seasonNumber = 1;
            e.episodeNumber = n;
            // A numbered title such as "Episode 1" counts as a gap to fill: expectFilled wants it
            // replaced by "Pilot".
            e.title = QStringLiteral("Episode ") + QString::number(n);
            e.thumbnailUrl = kPoster;
            season.episodes.append(e);
        }
        info.seasons = {season};
        return info;
    }
    // The default argument is evaluated at each call, so every open starts from bare episodes. A
    // second open that passes expectFilled without a new request therefore took its texts from an
    // answer kept by the library, not from the first result.
    SeriesInfo enrich(const MediaItem &series, const SeriesInfo &info = bareInfo()) {
        return runTask(lib->vod().episodeArt().enrichSeriesEpisodeArt(series, info));
    }
    // An ASSERT leaves just this helper, not the calling test. The two size checks guard the
    // indexing below them, and episode 1 alone is then compared.
    static void expectFilled(const SeriesInfo &info) {
        ASSERT_EQ(info.seasons.size(), 1);
        ASSERT_EQ(info.seasons[0].episodes.size(), 2);
        const SeriesEpisode &first = info.seasons[0].episodes[0];
        EXPECT_EQ(first.title, QStringLiteral("Pilot"));
        EXPECT_EQ(first.plot, QStringLiteral("The first one"));
        EXPECT_NE(first.thumbnailUrl, kPoster);
    }

    FakeTmdb tmdb;
    FakeTraktServer trakt;
    FakeSimklServer simkl;
    // Set in SetUp from the reference that makeLibraryWith returns; this class does not delete it.
    LibraryProvider *lib = nullptr;
};

} // namespace

// Two separate reasons for staying silent: first the series has a TMDB id but there is no key,
// then there is a key but no gap to fill.
TEST_F(VodEpisodeArt, WithoutAServiceOrWithNothingMissingNothingIsAsked) {
    MediaItem series = show(QStringLiteral("show"));
    series.tmdbId = 42;
    const SeriesInfo unchanged = enrich(series);
    EXPECT_EQ(unchanged.seasons[0].episodes[0].title, QStringLiteral("Episode 1"));
    // One sum over the three fakes, so a request to any of them fails the test.
    EXPECT_EQ(tmdb.total() + trakt.total() + simkl.server.requestCount(), 0);

    // A TMDB key, but every episode fully described by its source.
    lib->state().tmdbCredentials.apiKey = QString::fromLatin1(FakeTmdb::kKey);
    SeriesInfo full = bareInfo();
    // Title, plot, thumbnail and air date are all set, and the thumbnail differs from the series
    // poster, which would otherwise count as missing artwork.
    for (SeriesEpisode &e : full.seasons[0].episodes) {
        e.title = QStringLiteral("Named ") + e.id;
        e.plot = QStringLiteral("Plot");
        e.thumbnailUrl = QStringLiteral("https://img.test/own/") + e.id + QStringLiteral(".jpg");
        e.airDate = SeriesEpisode::calendarDate(2020, 1, 1);
    }
    enrich(series, full);
    EXPECT_EQ(tmdb.total(), 0);
}

TEST_F(VodEpisodeArt, TmdbStillsAreAskedOncePerSeason) {
    lib->state().tmdbCredentials.apiKey = QString::fromLatin1(FakeTmdb::kKey);
    tmdb.answer(QStringLiteral("/tv/42/season/1"), tmdbSeason());
    MediaItem series = show(QStringLiteral("show"));
    series.tmdbId = 42;
    // A QCoro task starts running when it is called, so the second call begins before the first
    // has been waited for. The two opens overlap on the same season.
    QCoro::Task<SeriesInfo> first = lib->vod().episodeArt().enrichSeriesEpisodeArt(series, bareInfo());
    QCoro::Task<SeriesInfo> second = lib->vod().episodeArt().enrichSeriesEpisodeArt(series, bareInfo());
    expectFilled(runTask(std::move(first)));
    expectFilled(runTask(std::move(second)));
    expectFilled(enrich(series));
    // One request covers three opens: the two overlapping ones and a later one that finds the
    // answer already there.
    EXPECT_EQ(tmdb.count(QStringLiteral("/tv/42/season/1")), 1);
}

// Per service: a 503 is asked again on the next open, a 404 never.
TEST_F(VodEpisodeArt, ATransientFailureIsAskedAgainAndADefiniteOneIsNot) {
    // Trakt and SIMKL stay signed in for the whole table. Which service is asked is decided in
    // each round by the provider and by whether a TMDB key is set.
    lib->state().tmdbCredentials.apiKey.clear();
    signInTrakt();
    signInSimkl();
    struct Case {
        const char *name;
        MetadataProviderId provider;
        int status;
        int requestsAfterTwoOpens;
    };
    // Gives each case its own id, from 100 for the first to 105 for the last, so an answer or
    // failure remembered in one round cannot change the count of the next.
    int round = 0;
    for (const Case &c : {Case{"TMDB 503", MetadataProviderId::off, 503, 2},
                          Case{"TMDB 404", MetadataProviderId::off, 404, 1},
                          Case{"Trakt 503", MetadataProviderId::trakt, 503, 2},
                          Case{"Trakt 404", MetadataProviderId::trakt, 404, 1},
                          Case{"SIMKL 503", MetadataProviderId::simkl, 503, 2},
                          Case{"SIMKL 404", MetadataProviderId::simkl, 404, 1}}) {
        SCOPED_TRACE(c.name);
        const QString id = QString::number(100 + round++);
        MediaItem series = show(QStringLiteral("show-") + id);
        useProvider(c.provider);
        QString path;
        // The lambdas assigned below capture path by reference, so they must be called within the
        // same round, after path has been filled.
        std::function<int()> count;
        // With the provider off, a TMDB key together with a tmdbId is enough for TMDB to be asked.
        if (c.provider == MetadataProviderId::off) {
            lib->state().tmdbCredentials.apiKey = QString::fromLatin1(FakeTmdb::kKey);
            series.tmdbId = id.toLongLong();
            path = QStringLiteral("/tv/") + id + QStringLiteral("/season/1");
            // The status is captured by value because the fake keeps this handler after the loop
            // has moved on to the next case.
            tmdb.answer(path, [status = c.status](const RecordedRequest &) {
                return FakeResponse::json(R"({"status_code":0})", status);
            });
            count = [&] { return tmdb.count(path); };
        } else if (c.provider == MetadataProviderId::trakt) {
            // The key left by the TMDB rounds is removed, so TMDB cannot take part in this one.
            lib->state().tmdbCredentials.apiKey.clear();
            series.traktId = QStringLiteral("show-") + id;
            path = QStringLiteral("/shows/show-") + id + QStringLiteral("/seasons/1/episodes");
            trakt.answer(path, Json::object(), c.status);
            count = [&] { return trakt.count(path); };
        } else {
            lib->state().tmdbCredentials.apiKey.clear();
            series.simklId = id;
            // The cached record's id, for example "simkl-tv-104", says that the series is tv. That
            // is what the check after the loop relies on: no request may go to the anime path for
            // any of the ids.
            lib->vod().titles().cacheDetails(
                [&] {
                    MediaDetails d;
                    d.id = QStringLiteral("simkl-tv-") + id;
                    d.mediaItemId = series.id;
                    d.title = series.title;
                    return d;
                }(),
                false);
            path = QStringLiteral("/tv/episodes/") + id;
            simkl.setAnswer(path, Json::object(), c.status);
            count = [&] { return simkl.server.requestCount(path); };
        }
        // Two opens in a row with the same failing answer: after a 503 the second asks again,
        // which gives 2, and after a 404 it does not, which leaves 1.
        enrich(series);
        enrich(series);
        EXPECT_EQ(count(), c.requestsAfterTwoOpens);
    }
    // The SIMKL series known as tv was never asked for as anime.
    for (int i = 0; i < round; ++i)
        EXPECT_EQ(simkl.server.requestCount(QStringLiteral("/anime/episodes/") + QString::number(100 + i)),
                  0);
}

TEST_F(VodEpisodeArt, TheChosenServiceFillsTheGapsOnce) {
    signInTrakt();
    signInSimkl();
    trakt.answer(QStringLiteral("/shows/dark/seasons/1/episodes"), artRows());
    simkl.setAnswer(QStringLiteral("/tv/episodes/77"), simklRows());
    MediaItem series = show(QStringLiteral("show"));
    // The spaces have to be trimmed before the id enters the path, since the fake's answer is
    // registered under "dark" without them.
    series.traktId = QStringLiteral(" dark ");
    series.simklId = QStringLiteral("77");

    useProvider(MetadataProviderId::trakt);
    expectFilled(enrich(series));
    expectFilled(enrich(series));
    EXPECT_EQ(trakt.count(QStringLiteral("/shows/dark/seasons/1/episodes")), 1);

    // The series carries both ids throughout, so the provider alone decides. After the switch
    // SIMKL is asked once itself, although Trakt's answer for this series is already known.
    useProvider(MetadataProviderId::simkl);
    expectFilled(enrich(series));
    expectFilled(enrich(series));
    EXPECT_EQ(simkl.server.requestCount(QStringLiteral("/tv/episodes/77")), 1);
}

// A details key is read as prefix, kind, dash and id. An empty id, a missing kind as in "simkl-9"
// or another service's prefix gives no id, and spaces around the id are dropped, so "trakt-movie-
// heat " gives "heat".
TEST_F(VodEpisodeArt, IdsAreReadFromDetailsKeys) {
    struct Case {
        const char *key;
        const char *prefix;
        std::optional<QString> id;
    };
    for (const Case &c :
         {Case{"trakt-show-dark", "trakt-", QStringLiteral("dark")},
          Case{"trakt-show-", "trakt-", std::nullopt},
          Case{"trakt-movie- heat ", "trakt-", QStringLiteral("heat")},
          Case{"simkl-anime-9", "simkl-", QStringLiteral("9")}, Case{"simkl-9", "simkl-", std::nullopt},
          Case{"tmdb-tv-9", "trakt-", std::nullopt}}) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(
            LibraryVodEpisodeArt::idFromDetailsKey(QString::fromLatin1(c.key), QString::fromLatin1(c.prefix)),
            c.id);
    }
}

/*
 * Checks the sports screen's model and its fixture line text over a real sports provider, whose
 * HTTP calls go to a local fake server. The fixture's open() builds the provider, a library with
 * one live channel and the model that joins them. Tests set the day's events on the fake, refresh
 * the model and read back its body state and rows. Holding the fake's answers keeps a refresh
 * running while its rules are checked.
 */
#include "screens/sports/sports_screen_model.h"

#include "providers/library_fixture.h"
#include "providers/sports_provider.h"
#include "services/network/app_http_client.h"
#include "support/fake_sportsdb_server.h"
#include "support/local_zone.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// 2023-11-14 in UTC, the fixture clock's day.
const QString kToday = QStringLiteral("2023-11-14");

// The scores argument is raw JSON spliced in after strTime, so it must begin with a comma, as in
// ,"intHomeScore":"2". Left empty, it gives an event without scores.
QByteArray event(int id, const char *home, const char *away, const char *time, const char *scores = "") {
    return QStringLiteral(R"({"idEvent":"%1","strHomeTeam":"%2","strAwayTeam":"%3","idLeague":"4328",)"
                          R"("strLeague":"English Premier League","dateEvent":"2023-11-14","strTime":"%4"%5})")
        .arg(id)
        .arg(QLatin1String(home), QLatin1String(away), QLatin1String(time), QLatin1String(scores))
        .toUtf8();
}

class SportsScreenTest : public LibraryFixture {
protected:
    // The model holds a plain pointer to the provider, and the provider holds pointers to the base
    // fixture's stores, so they go in that order.
    void TearDown() override {
        screen.reset();
        sports.reset();
        LibraryFixture::TearDown();
    }
    // The returned model lives until TearDown. Nothing is fetched through the model here; each
    // test starts its own refresh.
    SportsScreenModel &open() {
        SportsProvider::Options o;
        o.stores = {prefs.get(), &secure, &clock};
        o.openHttp = [] { return createAppHttpClient(); };
        o.endpoints = {fake.apiBase()};
        o.clock = &clock;
        sports = std::make_unique<SportsProvider>(storeFor(kProfileId), [] {}, o);
        runTask(sports->bootstrap());
        LibraryProvider &library = makeLibrary();
        // The only channel. It matches a fixture with Arsenal and gives Lyon against Nice nothing
        // to play.
        MediaItem arsenal = item(QStringLiteral("ars"), std::nullopt, MediaKind::live);
        arsenal.title = QStringLiteral("Arsenal TV");
        library.catalog = makeSharedList(std::vector<MediaItem>{arsenal});
        screen = std::make_unique<SportsScreenModel>();
        screen->setSportsObject(sports.get());
        screen->setLibraryObject(&library);
        // Only records the channel's id, so a test sees which channel was chosen without any
        // playback.
        screen->setWatch([this](MediaItem channel) -> QCoro::Task<> {
            watched.push_back(channel.id);
            co_return;
        });
        return *screen;
    }

    // The expected lines repeat the events' UTC times unchanged, 19:00 as 19:00, which holds only
    // when the local zone is UTC.
    LocalZone zone{"UTC"};
    FakeSportsDbServer fake;
    std::unique_ptr<SportsProvider> sports;
    std::unique_ptr<SportsScreenModel> screen;
    QStringList watched;
};

} // namespace

TEST(SportsFixtureLine, TimeScoreAndStatus) {
    const DateTime sevenOFive = *DateTime::fromFields({2023, 11, 14, 7, 5, 0, 0}, false);
    // Home score, away score, status and the expected line. A score needs both sides, so "2" with
    // no away score shows only the time and "1H". An empty status adds no separator, just like a
    // missing one.
    const std::tuple<std::optional<QString>, std::optional<QString>, std::optional<QString>, const char16_t *> cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, u"07:05"},
        {QStringLiteral("2"), QStringLiteral("1"), std::nullopt, u"07:05 \u00b7 2\u20131"},
        {QStringLiteral("2"), std::nullopt, QStringLiteral("1H"), u"07:05 \u00b7 1H"},
        {QStringLiteral("0"), QStringLiteral("0"), QString(), u"07:05 \u00b7 0\u20130"},
        {std::nullopt, std::nullopt, QString(), u"07:05"},
        {QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("FT"), u"07:05 \u00b7 3\u20132 \u00b7 FT"},
    };
    for (const auto &[home, away, status, line] : cases) {
        SportsFixture f;
        f.startsAt = sevenOFive;
        f.homeScore = home;
        f.awayScore = away;
        f.status = status;
        EXPECT_EQ(sportsFixtureLine(f), QString::fromUtf16(line));
    }
}

// Nothing followed and no fixtures: the prompt, then the empty-day text;
// fixtures come with their channel's button or the no-match text.
TEST_F(SportsScreenTest, ShowsThePromptTheEmptyDayAndTheFixtures) {
    SportsScreenModel &m = open();
    EXPECT_FALSE(m.hasFollows());
    runTask(m.refreshTask(false));
    EXPECT_EQ(m.body(), "empty");

    // The later match is listed first on purpose: the rows come out by start time, so Lyon at
    // 07:05 is row 0 and Arsenal at 19:00 is row 1.
    fake.setEvents(kToday, "[" + event(1, "Arsenal", "Chelsea", "19:00:00", R"(,"intHomeScore":"2","intAwayScore":"1")") +
                               "," + event(2, "Lyon", "Nice", "07:05:00") + "]");
    runTask(m.refreshTask(true));
    ASSERT_EQ(m.body(), "list");
    const QVariantList rows = m.fixtures();
    ASSERT_EQ(rows.size(), 2);
    const QVariantMap lyon = rows[0].toMap(), arsenal = rows[1].toMap();
    EXPECT_EQ(lyon.value("title").toString(), "Lyon vs Nice");
    EXPECT_EQ(lyon.value("line").toString(), "07:05");
    EXPECT_FALSE(lyon.value("matched").toBool());
    EXPECT_EQ(arsenal.value("league").toString(), "English Premier League");
    EXPECT_EQ(arsenal.value("line").toString(), QStringLiteral("19:00 \u00b7 2\u20131"));
    EXPECT_TRUE(arsenal.value("matched").toBool());
    EXPECT_EQ(arsenal.value("watchLabel").toString(), "Watch on Arsenal TV");
    // Row 0 has no matched channel, so this call must do nothing; the single "ars" below comes
    // from row 1.
    m.watch(0);
    m.watch(1);
    EXPECT_EQ(watched, QStringList{"ars"});
}

// The button refreshes only while no refresh runs; a pull always does. A
// failure shows its text in the list's place.
TEST_F(SportsScreenTest, TheButtonWaitsForARunningRefreshAndAPullDoesNot) {
    SportsScreenModel &m = open();
    fake.setEvents(kToday, "[" + event(1, "Arsenal", "Chelsea", "19:00:00") + "]");
    runTask(m.refreshTask(false));
    ASSERT_EQ(m.fixtures().size(), 1);
    // Requests are counted from here, since the first load has already made some.
    const int before = fake.count("eventsday.php");

    // A held answer keeps the refresh in its loading state for as long as the test needs.
    fake.setHeld(true);
    m.refresh();
    ASSERT_TRUE(runUntil([&] { return m.loading() && fake.count("eventsday.php") == before + 1; }));
    // The fixtures shown stay while it runs.
    EXPECT_EQ(m.body(), "list");
    m.refresh();
    // Gives a wrongly sent second request time to reach the fake before the count is checked.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(fake.count("eventsday.php"), before + 1);
    m.pullRefresh();
    ASSERT_TRUE(runUntil([&] { return fake.count("eventsday.php") == before + 2; }));
    // Holding ends before the release, so later requests are answered at once.
    fake.setHeld(false);
    fake.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return !m.loading(); }));

    // Both held refreshes have finished by now, so the error can only come from the forced refresh
    // below.
    fake.setStatus(500);
    runTask(m.refreshTask(true));
    EXPECT_EQ(m.body(), "error");
    EXPECT_EQ(m.errorText(), "Could not load fixtures: TheSportsDB HTTP 500");
    EXPECT_TRUE(m.fixtures().isEmpty());
}

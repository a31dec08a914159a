#include "app/kivo_app.h"
#include "models/iptv_source.h"
#include "models/metadata_settings.h"
#include "models/tracker_credentials.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library_fixture.h"
#include "providers/library_provider.h"
#include "screens/app_screens.h"
#include "support/fake_plex_server.h"
#include "support/fake_trakt_server.h"
#include "support/run_task.h"
#include "widgets/app_modal.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Points the program's Trakt and Plex discover clients at loopback fakes for
// the test's life.
class ServiceBases {
public:
    ServiceBases(const QString &trakt, const QString &discover) {
        qputenv("KIVO_TRAKT_API_BASE", trakt.toUtf8());
        qputenv("KIVO_PLEX_DISCOVER_BASE", discover.toUtf8());
    }
    ~ServiceBases() {
        qunsetenv("KIVO_TRAKT_API_BASE");
        qunsetenv("KIVO_PLEX_DISCOVER_BASE");
    }
};

class TrackerWiringAppTest : public test::LibraryFixture {
protected:
    // Moves the clock 100 ms at a time, letting the work run between steps,
    // until `ready` holds.
    bool advanceUntil(const std::function<bool()> &ready) {
        for (int i = 0; i < 600; ++i) {
            if (test::runUntil(ready, std::chrono::milliseconds(20)))
                return true;
            clock.advanceMs(100);
        }
        return ready();
    }

    test::FakeTraktServer trakt;
    test::FakePlexCloud cloud;
};

} // namespace

// The program's library syncs the Trakt account and the Plex watchlist of a
// stored Plex source in the start-up work after the home screen revealed.
TEST_F(TrackerWiringAppTest, ThePostRevealWorkSyncsTraktAndThePlexWatchlist) {
    ServiceBases bases(trakt.baseUrl(), cloud.discoverBase());
    trakt.answer(QStringLiteral("/sync/last_activities"),
                 Json{{"movies", {{"watchlisted_at", "w1"}, {"paused_at", "p1"}, {"hidden_at", "h1"}}}});
    for (const char *path :
         {"/sync/watchlist/movies", "/sync/watchlist/shows", "/users/hidden/dropped", "/sync/playback"})
        trakt.answer(QString::fromLatin1(path), Json::array());
    cloud.setWatchlist({Json{{"ratingKey", "501"}, {"type", "movie"}, {"title", "Heat"}, {"year", 1995}}});

    LibraryStore store = storeFor(QStringLiteral("default"));
    TraktCredentials credentials;
    credentials.clientId = QString::fromLatin1(test::FakeTraktServer::kClientId);
    credentials.accessToken = QString::fromLatin1(test::FakeTraktServer::kToken);
    test::runTask(store.saveTrakt(credentials));
    IptvSource plex(QStringLiteral("p1"), QStringLiteral("Plex"), IptvSourceType::plex, DateTime());
    plex.serverUrl = QStringLiteral("http://127.0.0.1:9");
    plex.password = QString::fromLatin1(test::FakePlexCloud::kToken);
    test::runTask(store.saveSources({plex}));

    KivoAppOptions o;
    o.library = options();
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    o.languageCode = QStringLiteral("en");
    auto app = std::make_unique<KivoApp>(o);
    LibraryProvider &library = *app->library();
    ASSERT_TRUE(test::runUntil([&] { return !library.isLoading; }));

    // The home screen revealed: the start-up work runs 700 ms later.
    library.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
    ASSERT_TRUE(advanceUntil([&] {
        return trakt.count(QStringLiteral("/sync/playback")) == 1 &&
               cloud.discover.requestCount(QStringLiteral("/library/sections/watchlist/all")) == 1;
    }));
    ASSERT_TRUE(test::runUntil([&] { return library.state().plexWatchlist.size() == 1; }));
    EXPECT_TRUE(test::runUntil([&] { return library.state().traktLastSyncAt.has_value(); }));
    app->dispose();
    app.reset();
    settle();
}

// The link prompt at start waits for the wishes the deferred start-up reads:
// a check made as soon as the first rows load would find no wish and offer nothing.
TEST_F(TrackerWiringAppTest, TheLinkPromptWaitsForTheStoredWishes) {
    LibraryStore store = storeFor(QStringLiteral("default"));
    MetadataSettings wishes;
    wishes.wantTraktLink = true;
    test::runTask(store.saveMetadataSettings(wishes));
    test::runTask(store.saveOnboardingCompleted());

    KivoAppOptions o;
    o.library = options();
    o.parental = StoreHandles{prefs.get(), &secure, &clock};
    o.languageCode = QStringLiteral("en");
    auto app = std::make_unique<KivoApp>(o);
    installAppScreens(*app);
    LibraryProvider &library = *app->library();
    ASSERT_TRUE(test::runUntil([&] { return !library.isLoading; }));
    ASSERT_FALSE(library.lifecycle().deferredBootstrapDone());
    // The profile sync's waits end at once, before the deferred start-up has
    // read anything: the order a stalled start gives.
    library.lifecycle().markHomeRevealSettled(QStringLiteral("test"));
    for (int i = 0; i < 3; ++i) {
        clock.advanceMs(2000);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(advanceUntil([&] { return app->modals()->topModalId() >= 0; }));
    EXPECT_TRUE(library.trackers().needsTrackerDeviceLink());
    app->modals()->close(app->modals()->topModalId());
    app->dispose();
    app.reset();
    settle();
}

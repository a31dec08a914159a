/*
 * Runs the account actions of LibraryTrackerAccounts against local fake servers: signing in,
 * saving and unlinking credentials, wording failures, labelling syncing sources, and testing the
 * TMDB key and metadata matches. Client factories in the library options, or an environment
 * variable for TMDB, point the clients at the fakes. A call then passes through the library to a
 * fake server, in two tests through a real tinyproxy as well, and its outcome is checked in the
 * library state, the store, the journal and the requests recorded. Saves that wait for a frame
 * need the clock moved while they run, so they go through runWithFrames instead of runTask.
 */
#include "library_fixture.h"
#include "tracker_part_test_support.h"

#include "core/errors.h"
#include "models/proxy_settings.h"
#include "models/tracker_status.h"
#include "providers/library/home/library_home_shelves.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library/trackers/library_tracker_accounts.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/network/network_error.h"
#include "services/serializd/serializd_client.h"
#include "services/simkl/simkl_client.h"
#include "services/trakt/trakt_client.h"
#include "support/fake_serializd_server.h"
#include "support/fake_simkl_server.h"
#include "support/fake_tmdb.h"
#include "support/fake_trakt_server.h"
#include "support/test_env.h"
#include "support/tinyproxy_peer.h"

#include <QFile>
#include <QTcpServer>
#include <atomic>

using namespace kivo;
using namespace kivo::test;
using namespace kivo::test::tracker_parts;

namespace {

// Hosts the proxy hands to its upstream; nothing resolves them.
const QString kSimklHost = QStringLiteral("api.simkl.kivo.test");
const QString kSerializdHost = QStringLiteral("www.serializd.kivo.test");

// Turns the outcome of a call into a text to compare. The first matching handler wins, so a
// UserFacingError gives its own message() before the general what() is considered. A call that
// succeeds gives "(no failure)", which makes a missing exception show up as a wrong text.
QString messageOf(const std::function<void()> &call) {
    try {
        call();
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("(no failure)");
}

// Holds the fake SIMKL and Serializd servers and builds libraries that talk to them, either
// directly or under a host name that only a proxy can serve.
class LibraryTrackerAccountsTest : public LibraryFixture {
protected:
    // The SIMKL and Serializd clients of the library address `simklBase`
    // and `serializdApi`.
    LibraryProvider &makeAccountsLibrary(const QString &simklBase, const QString &serializdApi) {
        LibraryProviderOptions o = options();
        // The client gets the fixture's manual clock, so the pauses between PIN polls pass when a
        // test advances it and not in real time.
        ManualClock *manual = &clock;
        // The factories capture the addresses by value because the library may call them after
        // this function's arguments are gone. One base address fills all three endpoints, so a
        // single fake server sees whichever of them the client uses.
        o.clients.simkl = [simklBase, manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SimklClient>(std::move(http), *manual, false,
                                                 SimklEndpoints{simklBase, simklBase, simklBase});
        };
        o.clients.serializd = [serializdApi](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SerializdClient>(
                std::move(http), false, SerializdEndpoints{serializdApi, serializdApi, serializdApi});
        };
        return makeLibraryWith(std::move(o));
    }
    LibraryProvider &makeLocalLibrary() { return makeAccountsLibrary(simkl.baseUrl(), serializd.apiBase()); }

    // Describes an HTTP proxy on this machine. With routeMetadata on, the tracker calls below take
    // that way; torrents are left out.
    static ProxySettings proxyAt(quint16 port) {
        ProxySettings s;
        s.enabled = true;
        s.type = ProxyType::http;
        s.host = QStringLiteral("127.0.0.1");
        s.port = port;
        s.routeMetadata = true;
        s.routeTorrents = false;
        return s;
    }

    // Runs a task whose settings writes wait for a frame: the manual clock
    // moves 64 ms whenever the task still waits.
    template <typename T> T runWithFrames(QCoro::Task<T> task) {
        // The state is shared between this function and the driving coroutine, which puts the
        // result or the exception into it. The driving task is kept in a local so that it lives as
        // long as the loop.
        auto state = std::make_shared<kivo::test::detail::RunState<T>>();
        QCoro::Task<> driving = kivo::test::detail::drive(std::move(task), state);
        // Each round waits up to 20 ms for real work such as network replies and moves the clock
        // by 64 ms only if the task is still not done. 2000 rounds are the limit, which is 128 s
        // on the manual clock.
        for (int i = 0; i < 2000 && !state->done; ++i)
            if (!runUntil([&] { return state->done; }, std::chrono::milliseconds(20)))
                clock.advanceMs(64);
        if (!state->done)
            throw TaskTimeout();
        // The error is looked at before the value, because a task that failed has no value to move
        // out. For a void task the last branch is not compiled at all.
        if (state->error)
            std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*state->value);
    }

    // Gives the raw bytes of the preferences file, so a test can look for a secret wherever it
    // might have been written. The flush comes first because a write still pending would not be in
    // the file yet.
    QByteArray storedPreferences() {
        runTask(prefs->flush());
        QFile file(dir.filePath(QStringLiteral("support/preferences.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Searches the recent journal lines for a plain substring, case included. It is used to show
    // that tokens and passwords were not logged.
    bool journalMentions(const QString &text) const {
        for (const QString &line : log->recentLines())
            if (line.contains(text))
                return true;
        return false;
    }

    FakeSimklServer simkl;
    FakeSerializdServer serializd;
};

TEST_F(LibraryTrackerAccountsTest, TheSimklPinSignInGoesThroughTheUsersProxy) {
    KIVO_REQUIRE_PROGRAM("tinyproxy");
    // The fake server is the proxy's upstream, so a request for the unresolvable host name can
    // only be answered if it really went through tinyproxy.
    TinyproxyPeer proxy(simkl.server.port());
    ASSERT_TRUE(proxy.isUp()) << proxy.output().toStdString();
    // The Serializd address stays empty, as this test makes no call to it.
    LibraryProvider &library = makeAccountsLibrary(QStringLiteral("http://") + kSimklHost, {});
    runTask(library.settings().saveProxySettings(proxyAt(proxy.port())));
    // The first poll already carries the token, so the wait ends without the clock having to move.
    simkl.setPollAnswers({Json{{"access_token", FakeSimklServer::kToken}}});

    const SimklPinSession session = runTask(library.trackers().accounts().requestSimklPin(QString()));
    EXPECT_EQ(session.userCode, QStringLiteral("ABCD1234"));
    const QString token =
        runTask(library.trackers().accounts().waitForSimklPinToken(QString(), nullptr, session));
    EXPECT_EQ(token, QString::fromLatin1(FakeSimklServer::kToken));

    // Both calls reached SIMKL through tinyproxy, which logged them.
    const std::optional<RecordedRequest> pin = simkl.server.lastRequest(QStringLiteral("/oauth/pin"));
    // The check must stop the test here, since the lines below dereference the optional.
    ASSERT_TRUE(pin);
    // A client that talks to an HTTP proxy sends the full URL as request target, where a direct
    // request would carry the path alone. The Via header is what the proxy adds on its way to the
    // upstream.
    EXPECT_TRUE(pin->target.startsWith("http://" + kSimklHost.toUtf8()));
    EXPECT_TRUE(pin->header("Via").contains("tinyproxy")) << pin->header("Via").toStdString();
    EXPECT_TRUE(proxy.waitForLog(kSimklHost + QStringLiteral("/oauth/pin?")))
        << proxy.logText().toStdString();
    EXPECT_TRUE(proxy.waitForLog(kSimklHost + QStringLiteral("/oauth/pin/ABCD1234")))
        << proxy.logText().toStdString();

    // Kept, the token lives in the secure store only and never in the journal.
    runWithFrames(library.trackers().accounts().saveSimklCredentials(
        SimklCredentials{QString::fromLatin1(FakeSimklServer::kClientId), token}));
    EXPECT_EQ(runTask(storeFor().loadSimkl()).accessToken, token);
    // The token was found in the secure store just above, so its absence from the file means that
    // it was kept apart, not that nothing was saved.
    EXPECT_FALSE(storedPreferences().contains(FakeSimklServer::kToken));
    EXPECT_FALSE(journalMentions(token));
}

TEST_F(LibraryTrackerAccountsTest, TheSerializdLoginGoesThroughTheUsersProxyAndKeepsNoPassword) {
    KIVO_REQUIRE_PROGRAM("tinyproxy");
    TinyproxyPeer proxy(serializd.server.port());
    ASSERT_TRUE(proxy.isUp()) << proxy.output().toStdString();
    LibraryProvider &library = makeAccountsLibrary({}, QStringLiteral("http://") + kSerializdHost + "/api");
    runTask(library.settings().saveProxySettings(proxyAt(proxy.port())));
    const QString password = QString::fromLatin1(FakeSerializdServer::kPassword);

    // A refused login passes the server's message on, and changes nothing.
    EXPECT_EQ(messageOf([&] {
                  runWithFrames(library.trackers().accounts().loginSerializd(
                      QString::fromLatin1(FakeSerializdServer::kEmail), QStringLiteral("wrong-password")));
              }),
              QStringLiteral("Incorrect email or password"));
    EXPECT_FALSE(library.state().serializdCredentials.isAuthenticated());

    // The e-mail is padded with a space on both sides and the login must still succeed, so it has
    // to be trimmed before it is sent.
    const SerializdCredentials credentials = runWithFrames(library.trackers().accounts().loginSerializd(
        QStringLiteral(" %1 ").arg(QString::fromLatin1(FakeSerializdServer::kEmail)), password));
    EXPECT_EQ(credentials.accessToken, QString::fromLatin1(FakeSerializdServer::kToken));
    EXPECT_EQ(credentials.username, QStringLiteral("me"));
    const std::optional<RecordedRequest> login = serializd.server.lastRequest(QStringLiteral("/api/login"));
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->header("Via").contains("tinyproxy")) << login->header("Via").toStdString();
    EXPECT_TRUE(proxy.waitForLog(kSerializdHost + QStringLiteral("/api/login")))
        << proxy.logText().toStdString();

    // Saved and linked; the password is in no store and no journal line.
    EXPECT_EQ(library.state().serializdCredentials.accessToken, credentials.accessToken);
    EXPECT_EQ(runTask(storeFor().loadSerializd()).accessToken, credentials.accessToken);
    EXPECT_TRUE(library.metadataSettings().wantSerializdLink());
    // The file is read once and searched for both secrets. The password is also looked for in the
    // JSON form of the stored credentials, since a field that carried it would survive a restart.
    const QByteArray stored = storedPreferences();
    EXPECT_FALSE(stored.contains(FakeSerializdServer::kPassword));
    EXPECT_FALSE(stored.contains(FakeSerializdServer::kToken));
    EXPECT_FALSE(
        QString::fromStdString(runTask(storeFor().loadSerializd()).toJson().dump()).contains(password));
    EXPECT_FALSE(journalMentions(password));
}

TEST_F(LibraryTrackerAccountsTest, LinkingSimklTurnsTheWishOnClearsThePromptAndSyncsSavingAgainOnlyNotifies) {
    LibraryProvider &library = makeLocalLibrary();
    // The prompt starts as dismissed, so that the save has something to clear. Starting from false
    // would prove nothing.
    runTask(storeFor().saveTrackerLinkPromptDismissed(true));
    // The two spies tell the signals apart: the first counts changes of the link wish, the second
    // the general notification of the library.
    Spy wish(&library.metadataSettings(), &ProfileMetadataSettings::wantSimklLinkChanged);
    Spy changed(&library, &LibraryProvider::changed);
    const SimklCredentials credentials{QString::fromLatin1(FakeSimklServer::kClientId),
                                       QString::fromLatin1(FakeSimklServer::kToken)};

    runWithFrames(library.trackers().accounts().saveSimklCredentials(credentials));
    EXPECT_TRUE(library.metadataSettings().wantSimklLink());
    EXPECT_EQ(wish.count(), 1);
    EXPECT_TRUE(runTask(storeFor().loadMetadataSettings()).wantSimklLink);
    EXPECT_TRUE(runTask(storeFor().loadSimkl()).isAuthenticated());
    // The prompt flag is cleared and the forced first sync reaches SIMKL.
    EXPECT_TRUE(runUntil([&] { return !runTask(storeFor().loadTrackerLinkPromptDismissed()); }));
    EXPECT_TRUE(runUntil([&] { return simkl.server.requestCount(QStringLiteral("/sync/activities")) >= 1; }));
    // The second half must not start before the sync has ended. Notifications of a running sync
    // would raise the count taken below and hide a second save that does not notify.
    ASSERT_TRUE(runUntil([&] { return linesContaining(QStringLiteral("sync end source=simkl")) == 1; }));

    const int notified = changed.count();
    runWithFrames(library.trackers().accounts().saveSimklCredentials(credentials));
    // The wish was already on, so the second save leaves its count at 1, while the library still
    // tells its listeners.
    EXPECT_EQ(wish.count(), 1);
    EXPECT_GT(changed.count(), notified);
}

TEST_F(LibraryTrackerAccountsTest, UnlinkingBetaSeriesForgetsOnlyItsListsAndStatusesSimklKeepsItsLists) {
    LibraryProvider &library = makeLocalLibrary();
    // A reference and not a copy, so the expectations after each unlink read the live state.
    LibraryState &st = library.state();
    const MediaItem shell = item(QStringLiteral("betaseries:1"));
    st.betaseriesWatching = {shell};
    st.betaseriesPlan = {shell};
    st.serializdWatching = {item(QStringLiteral("serializd:1"))};
    st.simklWatching = {item(QStringLiteral("simkl:1"))};
    st.trackerStatuses = {statusOf(QStringLiteral("betaseries"), QStringLiteral("Dark")),
                          statusOf(QStringLiteral("serializd"), QStringLiteral("Lost")),
                          statusOf(QStringLiteral("simkl"), QStringLiteral("Heat")),
                          statusOf(QStringLiteral("letterboxd"), QStringLiteral("Alien"))};
    LibraryStore store = storeFor();
    // The lists are put into the store as well as the state, because unlinking has to empty both.
    // If the stored copy stayed, the next load would bring the forgotten shows back.
    runTask(store.saveBetaseriesWatching(st.betaseriesWatching));
    runTask(store.saveBetaseriesPlan(st.betaseriesPlan));
    runTask(store.saveSerializdWatching(st.serializdWatching));
    runTask(store.saveTrackerStatuses(st.trackerStatuses));
    MetadataSettings wishes = library.metadataSettings().value();
    wishes.wantBetaseriesLink = true;
    wishes.wantSimklLink = true;
    library.metadataSettings().setValue(wishes);

    // Saving credentials without any content is how an account is unlinked. Both BetaSeries lists
    // and its status entries go, in memory and in the store.
    runWithFrames(library.trackers().accounts().saveBetaseriesCredentials(BetaseriesCredentials{}));
    EXPECT_FALSE(library.metadataSettings().wantBetaseriesLink());
    EXPECT_TRUE(st.betaseriesWatching.empty());
    EXPECT_TRUE(st.betaseriesPlan.empty());
    EXPECT_TRUE(runTask(store.loadBetaseriesWatching()).empty());
    EXPECT_TRUE(runTask(store.loadBetaseriesPlan()).empty());
    const std::vector<TrackerStatusEntry> statuses = runTask(store.loadTrackerStatuses());
    EXPECT_TRUE(titlesOf(statuses, QStringLiteral("betaseries")).isEmpty());
    // The other services share one status list with BetaSeries, so the removal has to filter by
    // service. One entry each must be left.
    for (const char *other : {"serializd", "simkl", "letterboxd"})
        EXPECT_EQ(titlesOf(statuses, QString::fromLatin1(other)).size(), 1) << other;
    EXPECT_EQ(tracker_parts::idsOf(runTask(store.loadSerializdWatching())),
              QStringList{QStringLiteral("serializd:1")});

    // The same step for SIMKL turns the wish off but keeps its watching list and its status,
    // unlike BetaSeries above.
    runWithFrames(library.trackers().accounts().saveSimklCredentials(SimklCredentials{}));
    EXPECT_FALSE(library.metadataSettings().wantSimklLink());
    EXPECT_EQ(tracker_parts::idsOf(st.simklWatching), QStringList{QStringLiteral("simkl:1")});
    EXPECT_EQ(titlesOf(st.trackerStatuses, QStringLiteral("simkl")), QStringList{QStringLiteral("Heat")});
}

TEST_F(LibraryTrackerAccountsTest, SimklFailureTexts) {
    const QString dns =
        QStringLiteral(". Check internet / DNS (Settings \u2192 Network: turn off a broken proxy if "
                       "enabled).");
    const QString proxy = QStringLiteral("HTTP 127.0.0.1:3128");
    using K = NetworkErrorKind;
    // Each case throws its error instead of just building it, so that the function under test
    // receives it through a std::exception reference with its real type behind it. The cases
    // differ in error kind, message and whether a proxy label is given.
    const struct {
        std::function<void()> raise;
        std::optional<QString> proxyLabel;
        QString expected;
    } cases[] = {
        {[] { throw NetworkError(K::hostLookup, QStringLiteral("Failed host lookup: 'api.simkl.com'")); },
         std::nullopt, QStringLiteral("Could not resolve api.simkl.com") + dns},
        {[] { throw NetworkError(K::hostLookup, QStringLiteral("DoH has no A record for api.simkl.com")); },
         proxy, QStringLiteral("Could not resolve SIMKL") + dns},
        {[] {
             throw NetworkError(K::connectionRefused, QStringLiteral("Connection refused (api.simkl.com)"));
         },
         std::nullopt, QStringLiteral("Could not reach SIMKL. Check internet.")},
        {[] { throw NetworkError(K::timeout, QStringLiteral("Connection to api.simkl.com timed out")); },
         proxy,
         QStringLiteral("Could not reach SIMKL. Check internet or disable proxy (HTTP 127.0.0.1:3128).")},
        {[] { throw NetworkError(K::proxyConnection, QStringLiteral("Connection refused by the proxy")); },
         proxy,
         QStringLiteral("Could not reach SIMKL. Check internet or disable proxy (HTTP 127.0.0.1:3128).")},
        {[] { throw NetworkError(K::tls, QStringLiteral("TLS handshake with api.simkl.com failed: x")); },
         std::nullopt, QStringLiteral("Could not reach SIMKL. Check internet.")},
        {[] { throw NetworkError(K::cancelled, QStringLiteral("Request cancelled")); }, proxy,
         QStringLiteral("Request cancelled")},
        {[] { throw UserFacingError(QStringLiteral("SIMKL PIN request failed (502)")); }, proxy,
         QStringLiteral("SIMKL PIN request failed (502)")},
        {[] { throw std::runtime_error("Exception: SIMKL said no"); }, std::nullopt,
         QStringLiteral("SIMKL said no")},
    };
    for (const auto &c : cases) {
        try {
            c.raise();
        } catch (const std::exception &e) {
            // The comparison sits in the handler, which is reached for every case because each
            // raise does nothing but throw.
            EXPECT_EQ(LibraryTrackerAccounts::simklNetworkErrorText(e, c.proxyLabel), c.expected);
        }
    }
}

TEST_F(LibraryTrackerAccountsTest, APinRequestThatReachesNothingSaysSoAndNamesAnActiveProxy) {
    // Finds a port that nobody listens on: port 0 lets the system pick a free one, and the inner
    // block closes the probe again before the number is used.
    quint16 closed = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closed = probe.serverPort();
    }
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closed);
    LibraryProvider &library = makeAccountsLibrary(nowhere, nowhere);
    EXPECT_EQ(messageOf([&] { runTask(library.trackers().accounts().requestSimklPin(QString())); }),
              QStringLiteral("Could not reach SIMKL. Check internet."));

    // The closed port now plays the proxy. The expected text is built from displayLabel(), so the
    // test holds whatever form that label takes.
    const ProxySettings dead = proxyAt(closed);
    runTask(library.settings().saveProxySettings(dead));
    EXPECT_EQ(messageOf([&] { runTask(library.trackers().accounts().requestSimklPin(QString())); }),
              QStringLiteral("Could not reach SIMKL. Check internet or disable proxy (") +
                  dead.displayLabel() + QStringLiteral(")."));
}

TEST_F(LibraryTrackerAccountsTest, ACancelledOrExpiredPinWaitPassesItsOwnMessageOn) {
    LibraryProvider &library = makeLocalLibrary();
    SimklPinSession session;
    session.userCode = QStringLiteral("CODE");

    // An answer that brings a device code but a null token means that the PIN has run out, and the
    // wait ends with that message instead of polling on.
    simkl.setPollAnswers({Json{{"device_code", "DEV"}, {"access_token", nullptr}}});
    EXPECT_EQ(messageOf([&] {
                  runTask(library.trackers().accounts().waitForSimklPinToken(QString(), nullptr, session));
              }),
              QStringLiteral("SIMKL PIN expired \u2014 request a new one"));

    // "KO" is the answer for a PIN not entered yet, so this wait goes on polling until the cancel
    // flag is seen.
    simkl.setPollAnswers({Json{{"result", "KO"}}});
    bool cancel = false;
    QString failure;
    bool done = false;
    // The wait runs as its own coroutine because the test has to act while it is pending. done is
    // set after the handler, so it turns true whether the wait returns or is cancelled; another
    // kind of exception would leave it false and fail the loop below.
    auto waitingBody = [&]() -> QCoro::Task<> {
        try {
            co_await library.trackers().accounts().waitForSimklPinToken(
                QString(), [&] { return cancel; }, session);
        } catch (const UserFacingError &e) {
            failure = e.message();
        }
        done = true;
    };
    auto waiting = waitingBody();
    // Waiting for the first poll makes sure that the cancel arrives in the middle of the wait and
    // not before it has begun.
    ASSERT_TRUE(runUntil([&] { return simkl.server.requestCount(QStringLiteral("/oauth/pin/CODE")) >= 1; }));
    cancel = true;
    // The wait tests the cancel before its next poll, 5 s on.
    ASSERT_TRUE(runUntil([&] {
        clock.advanceMs(1000);
        return done;
    }));
    EXPECT_EQ(failure, QStringLiteral("SIMKL PIN cancelled"));
}

TEST_F(LibraryTrackerAccountsTest, TheTraktDeviceCodeUsesTheHeldClientIdAndPassesTraktsFailureOn) {
    FakeTraktServer trakt;
    // Read on the server's thread.
    std::atomic<int> status = 200;
    trakt.server.route("POST", QStringLiteral("/oauth/device/code"), [&status](const RecordedRequest &req) {
        // The last argument turns parse exceptions off, so an unreadable body becomes a value that
        // is no object and is answered with 401 like a wrong client id. A 200 therefore proves
        // that the client id held by the library was sent.
        const Json body = Json::parse(req.body.toStdString(), nullptr, false);
        if (!body.is_object() || body.value("client_id", std::string()) != FakeTraktServer::kClientId)
            return FakeResponse::json(R"({"error":"invalid_client"})", 401);
        return FakeResponse::json(R"({"device_code":"dev-code-1","user_code":"TRAKT12","verification_url":)"
                                  R"("https://trakt.tv/activate","expires_in":600,"interval":5})",
                                  status.load());
    });
    LibraryProviderOptions o = options();
    const QString base = trakt.server.baseUrl();
    ManualClock *manual = &clock;
    o.clients.trakt = [base, manual](std::shared_ptr<HttpClient> http) {
        return std::make_shared<TraktClient>(std::move(http), *manual, TraktEndpoints{base});
    };
    LibraryProvider &library = makeLibraryWith(std::move(o));
    // Put straight into the state without saving it, since the request takes the client id that is
    // held and gets none as an argument.
    library.state().traktCredentials.clientId = QString::fromLatin1(FakeTraktServer::kClientId);

    const TraktDeviceSession session = runTask(library.trackers().accounts().requestTraktDeviceCode());
    EXPECT_EQ(session.userCode, QStringLiteral("TRAKT12"));
    EXPECT_EQ(session.deviceCode, QStringLiteral("dev-code-1"));
    // Nothing is stored by the request.
    EXPECT_FALSE(runTask(storeFor().loadTrakt()).accessToken);

    // The body stays the same and only the status changes, so the failure must come from the
    // status code, which is also the number in the message.
    status = 503;
    EXPECT_EQ(messageOf([&] { runTask(library.trackers().accounts().requestTraktDeviceCode()); }),
              QStringLiteral("Trakt device code failed (503)"));
}

TEST_F(LibraryTrackerAccountsTest, SyncingSourceLabelsGiveTheFirstThreeNames) {
    LibraryProvider &library = makeLocalLibrary();
    std::vector<IptvSource> list;
    for (int i = 0; i < 6; ++i) {
        // s1 is the one source made with false as second argument. It is put into the syncing set
        // like the others, so its absence from the labels is due to that flag.
        IptvSource s = source(QStringLiteral("s%1").arg(i), i != 1);
        // The spaces around the name check that labels are trimmed: " Source 0 " has to come out
        // as "Source 0".
        s.name = QStringLiteral(" Source %1 ").arg(i);
        list.push_back(s);
        library.syncingSourceIds.insert(s.id);
    }
    library.sources().setList(makeSharedList<IptvSource>(list));

    // Of six syncing sources s1 is passed over and does not use up a place, so the three labels
    // are 0, 2 and 3, while 4 and 5 fall beyond the limit.
    EXPECT_EQ(
        library.trackers().accounts().syncingSourceLabels(),
        (QStringList{QStringLiteral("Source 0"), QStringLiteral("Source 2"), QStringLiteral("Source 3")}));
    // With an id given, the answer is narrowed to that source, even one beyond the first three.
    // Asking for s1 by its id still gives nothing.
    EXPECT_EQ(library.trackers().accounts().syncingSourceLabels(QStringLiteral("s4")),
              QStringList{QStringLiteral("Source 4")});
    EXPECT_TRUE(library.trackers().accounts().syncingSourceLabels(QStringLiteral("s1")).isEmpty());
}

} // namespace

namespace {

// Fixture for the TMDB tests. It serves one film, id 42, by search and by detail, with a plot that
// differs from the one a test gives its own item, so an applied match can be recognised.
class LibraryMetadataAccountTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Set before the test body builds its library, so that the TMDB calls of that library go
        // to the fake.
        qputenv("KIVO_TMDB_API_BASE", tmdb.apiBase().toUtf8());
        tmdb.answer(QStringLiteral("/configuration"), R"({"images":{}})");
        tmdb.answer(QStringLiteral("/movie/42"), R"({"id":42,"title":"Answer","overview":"From TMDB"})");
        tmdb.answer(
            QStringLiteral("/search/multi"),
            R"({"results":[{"id":42,"media_type":"movie","title":"Answer","release_date":"2001-01-01"}]})");
    }
    void TearDown() override {
        LibraryFixture::TearDown();
        // The environment belongs to the whole process, so without this a later test would still
        // be pointed at a fake that no longer exists.
        qunsetenv("KIVO_TMDB_API_BASE");
    }
    // Starts from the current settings and names the provider alone, so a test can switch it
    // without spelling out the rest.
    static void useProvider(LibraryProvider &library, MetadataProviderId provider) {
        library.metadataSettings().setValue(
            library.metadataSettings().value().copyWith({.provider = provider}));
    }

    FakeTmdb tmdb;
};

TEST_F(LibraryMetadataAccountTest, TheTmdbKeyIsTestedAndANewKeyForgetsTheDiscoveryShelves) {
    LibraryProvider &library = makeLibrary();
    LibraryTrackerAccounts &accounts = library.trackers().accounts();
    for (const auto &[key, valid] :
         {std::pair{"", false}, std::pair{"wrong-key", false}, std::pair{FakeTmdb::kKey, true}}) {
        // The key is written into the state directly, as testTmdb() tests the key that is held and
        // takes no argument. An empty and a wrong key both give false.
        library.state().tmdbCredentials.apiKey = QString::fromLatin1(key);
        EXPECT_EQ(runTask(accounts.testTmdb()), valid) << key;
    }
    // A refused key is a plain answer and not a failure of the check, so it must leave no such
    // line in the journal.
    EXPECT_EQ(linesContaining(QStringLiteral("validate failed")), 0);

    LibraryState &st = library.state();
    // Both shelves are filled first, so that finding them empty after the save means something.
    st.tmdbTrendingShelf = makeSharedList<MediaItem>({item(QStringLiteral("trending"))});
    st.tmdbPopularShelf = makeSharedList<MediaItem>({item(QStringLiteral("popular"))});
    const int revision = st.tmdbDiscoveryRevision;
    TmdbCredentials next;
    next.apiKey = QStringLiteral("another-tmdb-key-0123");
    // The new key differs from the one left by the loop. Shelves fetched under the old key are
    // dropped, the revision rises so that views can notice, and the loaded mark and remembered key
    // are reset so that discovery can run again.
    runTask(accounts.saveTmdbCredentials(next));
    EXPECT_EQ(runTask(storeFor().loadTmdb()).apiKey, next.apiKey);
    EXPECT_TRUE(st.tmdbTrendingShelf->empty());
    EXPECT_TRUE(st.tmdbPopularShelf->empty());
    EXPECT_GT(st.tmdbDiscoveryRevision, revision);
    EXPECT_FALSE(library.home().shelves().discoveryLoaded());
    EXPECT_FALSE(library.home().shelves().discoveryKey());
}

TEST_F(LibraryMetadataAccountTest, AManualMatchSearchesAndAppliesOnlyWithAProvider) {
    LibraryProvider &library = makeLibrary();
    library.state().tmdbCredentials.apiKey = QString::fromLatin1(FakeTmdb::kKey);
    LibraryTrackerAccounts &accounts = library.trackers().accounts();
    MediaItem film = item(QStringLiteral("film"), std::nullopt, MediaKind::vod, MediaOrigin::url);
    film.title = QStringLiteral("Answer");
    film.plot = QStringLiteral("Own");
    // The catalog holds its own copy of film. The expectations look at the catalog entry, since
    // that is where a match has to arrive.
    library.catalog = makeSharedList<MediaItem>({film});

    // The key is valid all along, so what stops the calls is the provider being off. The request
    // total of 0 shows that nothing was even asked, not merely that an answer was thrown away.
    useProvider(library, MetadataProviderId::off);
    EXPECT_TRUE(runTask(accounts.searchMetadata(QStringLiteral("Answer"))).isEmpty());
    runTask(accounts.applyMetadataMatch(film, QStringLiteral("42"), QStringLiteral("movie")));
    EXPECT_EQ(library.catalog->front().plot, QStringLiteral("Own"));
    EXPECT_EQ(tmdb.total(), 0);

    useProvider(library, MetadataProviderId::tmdb);
    const QList<MetadataSearchHit> hits = runTask(accounts.searchMetadata(QStringLiteral("Answer")));
    // Stops the test on an empty result, because front() on an empty list is undefined.
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits.front().id, QStringLiteral("42"));
    // Applies the hit as the search returned it, id and type together. One detail request is made,
    // and its overview replaces the plot "Own".
    runTask(accounts.applyMetadataMatch(film, hits.front().id, hits.front().type));
    EXPECT_EQ(tmdb.count(QStringLiteral("/movie/42")), 1);
    EXPECT_EQ(library.catalog->front().plot, QStringLiteral("From TMDB"));
}

} // namespace

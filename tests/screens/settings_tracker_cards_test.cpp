// The tracker, Serializd and Letterboxd cards of the Integrations tab and
// the tracker link prompt, over a library whose clients ask loopback fakes.
#include "screens/settings/letterboxd_card_model.h"
#include "screens/settings/serializd_card_model.h"
#include "screens/settings/tracker_card_model.h"
#include "screens/settings/tracker_link_prompt.h"

#include "providers/library_fixture.h"

#include "core/json.h"
#include "l10n/texts.h"
#include "models/tracker_status.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_letterboxd_import.h"
#include "providers/library/trackers/library_tracker_accounts.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/serializd/serializd_client.h"
#include "services/simkl/simkl_client.h"
#include "services/trakt/trakt_client.h"
#include "support/fake_serializd_server.h"
#include "support/fake_simkl_server.h"
#include "support/fake_trakt_server.h"
#include "support/zip_archive.h"
#include "screens/settings/settings_services.h"
#include "services/platform/external_launch.h"
#include "services/platform/external_player.h"
#include "widgets/app_modal.h"

#include <atomic>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Shared between a started coroutine and the test that watches it; held through a shared_ptr, so
// it stays valid whichever of the two lets go first.
struct Running {
    bool done = false;
};
// Starts the task without waiting for it, so a test can look at the card in mid-flow and later
// poll the flag. The task and the flag go in as parameters, not captures: parameters live in the
// coroutine's frame, while captures would die with the temporary lambda at the end of the
// statement.
std::shared_ptr<Running> start(QCoro::Task<> task) {
    auto state = std::make_shared<Running>();
    [](QCoro::Task<> t, std::shared_ptr<Running> s) -> QCoro::Task<> {
        // An exception is swallowed so that the flag is still set and a waiting test doesn't hang
        // until its timeout. So done tells that the task ended, not that it succeeded; the tests
        // check the card's status for that.
        try {
            co_await t;
        } catch (...) {
        }
        s->done = true;
    }(std::move(task), state);
    return state;
}

// A refused token poll as status 400 with the error code in a JSON body: traktPoll("slow_down")
// answers {"error":"slow_down"}.
FakeResponse traktPoll(const char *error) {
    return FakeResponse::json(QByteArray::fromStdString(Json{{"error", error}}.dump()), 400);
}

// The fakes are members, so they exist before SetUp asks them for their addresses. Tests change
// the default routes or the library's state afterwards, then open a card and drive its tasks with
// start() or finish().
class TrackerCards : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        // The default device code answer, good for 600 seconds with a poll every 5. The handler
        // reads holdCode at each request, so a test can hold one answer back and let the next one
        // through.
        trakt.server.route("POST", QStringLiteral("/oauth/device/code"), [this](const RecordedRequest &) {
            FakeResponse r = FakeResponse::json(
                R"({"device_code":"dev-code-1","user_code":"TRAKT12","verification_url":)"
                R"("https://trakt.tv/activate","expires_in":600,"interval":5})");
            r.held = holdCode.load();
            return r;
        });
        trakt.server.route("POST", QStringLiteral("/oauth/revoke"), FakeResponse::json("{}"));
        LibraryProviderOptions o = options();
        const QString traktBase = trakt.server.baseUrl();
        const QString simklBase = simkl.baseUrl();
        const QString serializdApi = serializd.apiBase();
        // The client factories are stored in the options and used outside this scope, so they
        // capture the addresses by value and the clock as a pointer to the fixture's member, not
        // references to these locals. With the manual clock the Trakt and SIMKL clients wait in
        // test time, not real time.
        ManualClock *manual = &clock;
        o.clients.trakt = [traktBase, manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<TraktClient>(std::move(http), *manual, TraktEndpoints{traktBase});
        };
        o.clients.simkl = [simklBase, manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SimklClient>(std::move(http), *manual, false,
                                                 SimklEndpoints{simklBase, simklBase, simklBase});
        };
        o.clients.serializd = [serializdApi](std::shared_ptr<HttpClient> http) {
            return std::make_shared<SerializdClient>(
                std::move(http), false, SerializdEndpoints{serializdApi, serializdApi, serializdApi});
        };
        // Comes last, since the library is built from the options and needs the client factories
        // in place.
        library = &makeLibraryWith(std::move(o));
    }
    void TearDown() override {
        // The card was handed the raw library pointer, so it goes before the base fixture tears
        // down.
        card.reset();
        LibraryFixture::TearDown();
    }
    // Replaces any card opened before; the returned reference is valid until the next call or
    // until card is reset. Under this layout a code with an https address shows its QR code, which
    // the Trakt sign-in test relies on.
    TrackerCardModel &openCard(TrackerCardModel::Service service) {
        card = std::make_unique<TrackerCardModel>();
        card->setTextsObject(&texts);
        card->setService(service);
        card->setLibraryObject(library);
        card->setLayout(false, true);
        return *card;
    }
    // Moves the clock only while something waits on it (a poll's interval,
    // a write after a frame), so a slow answer never runs a code out.
    void tick() {
        // Steps of half a second: a wait of 5 seconds takes ten ticks, with the event loop given a
        // turn between them by runUntil.
        if (clock.pendingTimers() > 0)
            clock.advanceMs(500);
    }
    // Runs a task to its end, moving the clock for the polls and the
    // library's writes after a frame.
    void finish(QCoro::Task<> task) {
        // For tasks whose intermediate states don't matter. A timeout is reported with EXPECT, so
        // the test goes on after it, and a task that threw counts as finished.
        auto running = start(std::move(task));
        EXPECT_TRUE(runUntil([&] {
            tick();
            return running->done;
        }));
    }
    // The answers are given in order, one for each poll. The list must not be empty, because the
    // handler reads its first element.
    void scriptTraktPolls(QList<FakeResponse> answers) {
        // The route keeps the handler after this call returns, so the queue is owned jointly
        // through the shared_ptr and its changes last from one request to the next.
        auto queue = std::make_shared<QList<FakeResponse>>(std::move(answers));
        trakt.server.route("POST", QStringLiteral("/oauth/device/token"), [queue](const RecordedRequest &) {
            // The last answer stays in the queue and repeats: with pending, slow_down and a token,
            // polls one and two take the first two, and poll three and any later one get the
            // token. A single pending answer therefore keeps a sign-in waiting indefinitely.
            return queue->size() > 1 ? queue->takeFirst() : queue->first();
        });
    }
    int traktPolls() const { return trakt.server.requestCount(QStringLiteral("/oauth/device/token")); }

    Texts texts;
    FakeTraktServer trakt;
    FakeSimklServer simkl;
    FakeSerializdServer serializd;
    // Set before connecting to keep the device code answer open, and cleared before a further
    // sign-in that should get its code at once.
    std::atomic<bool> holdCode = false;
    LibraryProvider *library = nullptr;
    std::unique_ptr<TrackerCardModel> card;
};

// An empty client id means the built-in one is used; the sign-in must work with it and yet not
// write it into the user's stored credentials.
TEST_F(TrackerCards, SimklWithAnEmptyClientIdSignsInAndKeepsTheStoredIdEmpty) {
    TrackerCardModel &c = openCard(TrackerCardModel::Service::simkl);
    EXPECT_EQ(c.checkLabel(), QStringLiteral("Not set"));
    EXPECT_TRUE(c.usesBuiltInClientId());
    // The first poll finds the PIN not yet entered (KO), which must keep the flow waiting; the
    // second brings the token.
    simkl.setPollAnswers({Json{{"result", "KO"}}, Json{{"access_token", FakeSimklServer::kToken}}});

    // The coroutine runs at once up to its first suspension, so the card is already busy when
    // start() returns, before any answer has come.
    auto running = start(c.connectTask());
    EXPECT_TRUE(c.busy());
    ASSERT_TRUE(runUntil([&] { return !c.code().isEmpty(); }));
    EXPECT_EQ(c.code(), QStringLiteral("ABCD1234"));
    EXPECT_EQ(c.status(), QStringLiteral("Enter the PIN on SIMKL, then return here…"));
    ASSERT_TRUE(runUntil([&] {
        tick();
        return running->done;
    }));
    EXPECT_EQ(c.status(), QStringLiteral("Connected"));
    EXPECT_TRUE(c.code().isEmpty());
    EXPECT_FALSE(c.busy());
    // Reads the credentials back from the store, so the check covers what was saved and not just
    // what the card holds in memory.
    const SimklCredentials stored = runTask(storeFor().loadSimkl());
    EXPECT_EQ(stored.clientId, QString());
    EXPECT_EQ(stored.accessToken, QString::fromLatin1(FakeSimklServer::kToken));
    EXPECT_EQ(c.token(), QString::fromLatin1(FakeSimklServer::kToken));
}

TEST_F(TrackerCards, TraktSignsInThroughPendingAndSlowDownThenDisconnectRevokes) {
    TrackerCardModel &c = openCard(TrackerCardModel::Service::trakt);
    EXPECT_FALSE(c.checkOn());
    EXPECT_EQ(c.checkLabel(), QStringLiteral("Not set"));
    // Saved app credentials alone: "App key".
    c.setClientId(QStringLiteral(" %1 ").arg(QString::fromLatin1(FakeTraktServer::kClientId)));
    c.setClientSecret(QStringLiteral("trakt-secret"));
    finish(c.saveOverridesTask());
    EXPECT_EQ(c.status(), QStringLiteral("Saved"));
    EXPECT_TRUE(c.checkOn());
    EXPECT_EQ(c.checkLabel(), QStringLiteral("App key"));

    // Pending and slow_down both have to keep the polling alive, although they come as errors with
    // status 400. The third answer ends it, hence the count of exactly three polls below.
    scriptTraktPolls({traktPoll("authorization_pending"), traktPoll("slow_down"),
                      FakeResponse::json(R"({"access_token":"trakt-token","refresh_token":"r1",)"
                                         R"("expires_in":7776000})")});
    auto running = start(c.connectTask());
    ASSERT_TRUE(runUntil([&] { return c.code() == QLatin1String("TRAKT12"); }));
    EXPECT_EQ(c.scanUri(), QStringLiteral("https://trakt.tv/activate"));
    EXPECT_TRUE(c.showQr());
    EXPECT_TRUE(c.qrSource().startsWith(QLatin1String("image://qr/")));
    EXPECT_EQ(c.status(), QStringLiteral("Enter the code on Trakt, then return here…"));
    ASSERT_TRUE(runUntil([&] {
        tick();
        return running->done;
    }));
    EXPECT_EQ(traktPolls(), 3);
    EXPECT_EQ(c.status(), QStringLiteral("Connected"));
    EXPECT_TRUE(c.linked());
    EXPECT_EQ(c.checkLabel(), QStringLiteral("Linked"));
    // The expiry is checked for presence alone: it is derived from expires_in and the clock, which
    // has moved by however many ticks the polls took.
    const TraktCredentials stored = runTask(storeFor().loadTrakt());
    EXPECT_EQ(stored.accessToken, QStringLiteral("trakt-token"));
    EXPECT_EQ(stored.refreshToken, QStringLiteral("r1"));
    EXPECT_TRUE(stored.expiresAt.has_value());

    // Disconnect keeps the app credentials and asks Trakt to forget the token.
    finish(c.disconnectTask());
    EXPECT_EQ(c.status(), QStringLiteral("Disconnected"));
    EXPECT_FALSE(c.linked());
    EXPECT_EQ(c.checkLabel(), QStringLiteral("App key"));
    // Waited for separately, since the revoke request may still be on its way when the disconnect
    // task has ended.
    ASSERT_TRUE(runUntil([&] { return trakt.server.requestCount(QStringLiteral("/oauth/revoke")) == 1; }));
    const std::optional<RecordedRequest> revoke = trakt.server.lastRequest(QStringLiteral("/oauth/revoke"));
    ASSERT_TRUE(revoke);
    // The request must carry the old access token even though the store, read just below, no
    // longer has it. The token has to be taken before the credentials are cleared.
    EXPECT_TRUE(revoke->body.contains("trakt-token"));
    const TraktCredentials after = runTask(storeFor().loadTrakt());
    EXPECT_FALSE(after.accessToken);
    EXPECT_FALSE(after.refreshToken);
    // The id was typed with a blank on each side at the start of the test and is compared here
    // without them, so this also checks that saving trims it.
    EXPECT_EQ(after.clientId, QString::fromLatin1(FakeTraktServer::kClientId));
}

TEST_F(TrackerCards, CancelWhileRequestingShowsNoCodeAndLeavingTheTabEndsThePolling) {
    // Written straight into the library's state before the card opens, which skips the save step
    // that the sign-in test goes through.
    library->state().traktCredentials.clientId = QString::fromLatin1(FakeTraktServer::kClientId);
    library->state().traktCredentials.clientSecret = QStringLiteral("trakt-secret");
    TrackerCardModel &c = openCard(TrackerCardModel::Service::trakt);
    holdCode = true;
    auto first = start(c.connectTask());
    // One held request proves that the server has been asked and the card is still waiting, so the
    // cancel below really falls in the middle of the request.
    ASSERT_TRUE(runUntil([&] {
        tick();
        return trakt.server.heldCount() == 1;
    }));
    EXPECT_EQ(c.status(), QStringLiteral("Requesting device code…"));
    c.cancel();
    EXPECT_EQ(c.status(), QStringLiteral("Cancelled"));
    EXPECT_FALSE(c.busy());
    // Cleared before the release, so that the second sign-in further down gets its code without
    // being held.
    holdCode = false;
    trakt.server.releaseHeld();
    // The late answer now arrives with a valid code. The cancelled flow must drop it: no code on
    // the card, the status left at Cancelled and not one poll sent.
    ASSERT_TRUE(runUntil([&] { return first->done; }));
    EXPECT_TRUE(c.code().isEmpty());
    EXPECT_EQ(c.status(), QStringLiteral("Cancelled"));
    EXPECT_EQ(traktPolls(), 0);

    // A code on screen, then the card goes: the wait ends at its next poll.
    scriptTraktPolls({traktPoll("authorization_pending")});
    // The same card must be able to start again after a cancel. The pending answer repeats, so
    // nothing but the card's destruction ends this flow.
    auto second = start(c.connectTask());
    ASSERT_TRUE(runUntil([&] {
        tick();
        return traktPolls() >= 1;
    }));
    // Taken just before the card goes. One more poll is allowed, since a wait already under way
    // may still send its request before it notices.
    const int polled = traktPolls();
    // The reference c dangles from here on. The coroutine outlives the card and has to end without
    // touching it; its flag stays readable because the test shares it.
    card.reset();
    ASSERT_TRUE(runUntil([&] {
        tick();
        return second->done;
    }));
    EXPECT_LE(traktPolls(), polled + 1);
}

TEST_F(TrackerCards, BetaseriesWithoutAKeyCannotConnect) {
    TrackerCardModel &c = openCard(TrackerCardModel::Service::betaseries);
    EXPECT_FALSE(c.configured());
    EXPECT_FALSE(c.connectEnabled());
    EXPECT_EQ(c.checkLabel(), QStringLiteral("Not set"));
    // The key is set in the library's state behind the open card, and the next two getters must
    // show it at once, so they may not rest on a value cached when the card opened.
    library->state().betaseriesCredentials.apiKey = QStringLiteral("key");
    EXPECT_TRUE(c.connectEnabled());
    EXPECT_EQ(c.checkLabel(), QStringLiteral("App key"));
    EXPECT_EQ(TrackerCardModel::defaultCodePage(TrackerCardModel::Service::betaseries),
              QStringLiteral("https://www.betaseries.com/device"));
}

// Records the addresses in the order they are opened and reports success, so no real browser
// starts.
class CodePageOpener : public UrlOpener {
public:
    QList<QUrl> opened;
    bool openUrl(const QUrl &url) override {
        opened << url;
        return true;
    }
};

TEST_F(TrackerCards, TheOpenButtonOpensOnlyAnHttpAddressElseTheDefaultPage) {
    CodePageOpener opener;
    ExternalBrowser browser(opener);
    // The services are set globally and the factory refers to a browser on this test's stack, so
    // it must be replaced before the test returns.
    setSettingsServices([&browser] {
        SettingsServices s;
        s.browser = &browser;
        return s;
    });
    // Overrides the fixture's route with an address whose scheme is ftp. The code itself is valid,
    // so the sign-in goes on and the address alone is at fault.
    trakt.server.route("POST", QStringLiteral("/oauth/device/code"), FakeResponse::json(
        R"({"device_code":"d","user_code":"FTP1","verification_url":"ftp://trakt.tv/activate","expires_in":600})"));
    scriptTraktPolls({traktPoll("authorization_pending")});
    library->state().traktCredentials.clientId = QString::fromLatin1(FakeTraktServer::kClientId);
    TrackerCardModel &c = openCard(TrackerCardModel::Service::trakt);
    c.setClientId(QString::fromLatin1(FakeTraktServer::kClientId));
    auto running = start(c.connectTask());
    ASSERT_TRUE(runUntil([&] {
        tick();
        return c.code() == QLatin1String("FTP1");
    }));
    c.openCodePage();
    c.openDeveloperPage();
    // The code page falls back to Trakt's default https address, the ftp one having been turned
    // down; the developer page follows as the second entry.
    EXPECT_EQ(opener.opened, (QList<QUrl>{QUrl(QStringLiteral("https://trakt.tv/activate")),
                                          QUrl(QStringLiteral("https://trakt.tv/oauth/applications"))}));
    // The polls would repeat pending without end, so the flow is cancelled and run out before the
    // objects it uses are gone.
    c.cancel();
    ASSERT_TRUE(runUntil([&] {
        tick();
        return running->done;
    }));
    // Drops the factory that refers to the local browser, so later tests don't call into a dead
    // stack frame.
    setSettingsServices({});
}

TEST_F(TrackerCards, TheCodeBoxShowsAQrCodeOnlyForAnAddressWithAScheme) {
    struct Case {
        const char *uri;
        bool tv;
        bool desktop;
        bool qr;
    };
    // Either layout flag is enough for a QR code, and with both off there is none even for a good
    // address. The last two cases turn both flags on, so there the missing scheme or the empty
    // address alone decides.
    for (const Case &k : {Case{"https://trakt.tv/activate", false, true, true},
                          Case{"https://trakt.tv/activate", true, false, true},
                          Case{"https://trakt.tv/activate", false, false, false},
                          Case{"trakt.tv/activate", true, true, false}, Case{"", true, true, false}})
        EXPECT_EQ(TrackerCardModel::codeBoxShowsQr(QString::fromLatin1(k.uri), k.tv, k.desktop), k.qr) << k.uri;
}

TEST_F(TrackerCards, SerializdSendsThePasswordAsTypedAndClearsItAfterSuccess) {
    SerializdCardModel c;
    c.setTextsObject(&texts);
    c.setLibraryObject(library);
    // An email of blanks counts as missing although a password is given, and the card says so
    // instead of trying to sign in.
    c.setEmail(QStringLiteral("   "));
    c.setPassword(QStringLiteral("x"));
    runTask(c.connectTask());
    EXPECT_EQ(c.status(), QStringLiteral("Enter your Serializd email and password"));

    // A wrong password (with a blank at its end, sent as typed) fails.
    c.setEmail(QStringLiteral(" %1 ").arg(QString::fromLatin1(FakeSerializdServer::kEmail)));
    c.setPassword(QString::fromLatin1(FakeSerializdServer::kPassword) + QLatin1Char(' '));
    finish(c.connectTask());
    EXPECT_FALSE(c.linked());
    EXPECT_FALSE(c.status().isEmpty());
    EXPECT_NE(c.status(), QStringLiteral("Connected"));
    EXPECT_FALSE(c.status().contains(QString::fromLatin1(FakeSerializdServer::kPassword)));
    // After a failed sign-in the password stays in the field, so the user can correct it; a
    // success empties it, as checked below.
    EXPECT_FALSE(c.password().isEmpty());

    c.setPassword(QString::fromLatin1(FakeSerializdServer::kPassword));
    finish(c.connectTask());
    EXPECT_EQ(c.status(), QStringLiteral("Connected"));
    EXPECT_TRUE(c.password().isEmpty());
    EXPECT_EQ(c.token(), QString::fromLatin1(FakeSerializdServer::kToken));
    EXPECT_TRUE(c.linked());
    EXPECT_EQ(c.checkLabel(), QStringLiteral("Linked"));

    finish(c.disconnectTask());
    EXPECT_EQ(c.status(), QStringLiteral("Disconnected"));
    EXPECT_FALSE(c.linked());
    // Disconnecting drops the token but keeps the email for the next sign-in. It was typed with
    // blanks around it, which the card may still hold, hence the trim.
    EXPECT_EQ(c.email().trimmed(), QString::fromLatin1(FakeSerializdServer::kEmail));
    EXPECT_FALSE(runTask(storeFor().loadSerializd()).accessToken);
}

TEST_F(TrackerCards, ASignInFailureThatEchoesThePasswordShowsItRedacted) {
    // This server repeats the typed password in its error message, here "bad password
    // echoed-Secret-42". A body that doesn't parse gives an empty password instead of an
    // exception, because parsing is told not to throw.
    serializd.server.route("POST", QStringLiteral("/api/login"), [](const RecordedRequest &req) {
        const Json body = Json::parse(req.body.toStdString(), nullptr, false);
        const std::string typed = body.is_object() ? body.value("password", std::string()) : std::string();
        return FakeResponse::json(QByteArray::fromStdString(Json{{"message", "bad password " + typed}}.dump()), 401);
    });
    SerializdCardModel c;
    c.setTextsObject(&texts);
    c.setLibraryObject(library);
    c.setEmail(QString::fromLatin1(FakeSerializdServer::kEmail));
    c.setPassword(QStringLiteral("echoed-Secret-42"));
    finish(c.connectTask());
    // The start of the server's message must still be there. Without this check a general error
    // text would pass the next one, and the redaction would go untested.
    EXPECT_TRUE(c.status().startsWith(QLatin1String("bad password"))) << c.status().toStdString();
    EXPECT_FALSE(c.status().contains(QLatin1String("echoed-Secret-42"))) << c.status().toStdString();
    EXPECT_FALSE(c.busy());
    EXPECT_EQ(c.password(), QStringLiteral("echoed-Secret-42"));
}

// One film per export, each in a different list, so the two imports can be told apart by their
// counts alone.
const QByteArray kDiaryCsv = "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\n"
                             "2024-04-01,Heat,1995,https://boxd.it/heat,,,,2024-03-30\n";
const QByteArray kWatchlistCsv = "Date,Name,Year,Letterboxd URI\n"
                                 "2024-03-01,Brazil,1985,https://boxd.it/brazil\n";

TEST_F(TrackerCards, ALetterboxdDiaryOnlyExportCountsAsImportedAndASecondReplacesIt) {
    const QByteArray diaryOnly = packWithZipProgram({{QStringLiteral("letterboxd-me/diary.csv"), kDiaryCsv}});
    if (diaryOnly.isEmpty())
        GTEST_SKIP() << "Info-ZIP's zip is not installed (scripts/install-deps.sh installs it)";
    const QByteArray withWatchlist =
        packWithZipProgram({{QStringLiteral("letterboxd-me/watchlist.csv"), kWatchlistCsv}});
    // The picker stays in the library and reads this buffer at each call, so the test changes the
    // chosen file by assigning to it. An empty buffer stands for a picker closed without a choice.
    auto next = std::make_shared<QByteArray>(diaryOnly);
    library->trackers().letterboxdImport().picker = [next](QStringList) -> QCoro::Task<std::optional<LetterboxdPickedFile>> {
        if (next->isEmpty())
            co_return std::nullopt;
        co_return LetterboxdPickedFile{QStringLiteral("letterboxd-me.zip"), *next, QString()};
    };
    LetterboxdCardModel c;
    c.setTextsObject(&texts);
    c.setLibraryObject(library);
    EXPECT_FALSE(c.hasImport());

    finish(c.importTask());
    EXPECT_EQ(c.status(), QStringLiteral("Imported 0 watchlist · 1 watched/rated films"));
    EXPECT_TRUE(c.hasImport());
    EXPECT_EQ(c.watchlistCountText(), QStringLiteral("0 films on Letterboxd watchlist"));

    *next = withWatchlist;
    finish(c.importTask());
    // The new export has no diary, so the film from the first import must be gone: one on the
    // watchlist and none watched.
    EXPECT_EQ(c.status(), QStringLiteral("Imported 1 watchlist · 0 watched/rated films"));
    EXPECT_EQ(c.watchlistCount(), 1);
    // Counts the entries in the library itself, not the card's text. Had the second import been
    // merged into the first, Heat and Brazil would both be here and the count would be 2.
    int letterboxdStatuses = 0;
    for (const TrackerStatusEntry &e : library->state().trackerStatuses)
        letterboxdStatuses += e.source == LibraryLetterboxdImport::kSource ? 1 : 0;
    EXPECT_EQ(letterboxdStatuses, 1);

    next->clear();
    finish(c.importTask());
    EXPECT_EQ(c.status(), QStringLiteral("Cancelled"));
    finish(c.clearTask());
    EXPECT_EQ(c.status(), QStringLiteral("Letterboxd import cleared"));
    EXPECT_FALSE(c.hasImport());
}

class TrackerLinkPrompt : public TrackerCards {
protected:
    // The context points into the fixture, so a flow must end before the test does. Navigation is
    // recorded in routes instead of carried out.
    TrackerLinkPromptContext context() {
        TrackerLinkPromptContext c;
        c.library = library;
        c.modals = &modals;
        c.texts = &texts;
        c.go = [this](const QString &route) { routes.append(route); };
        return c;
    }
    // Null unless exactly one modal is open and it is a link prompt, so the tests can poll it
    // while the flow is still on its way to showing one.
    TrackerLinkPromptModel *shownPrompt() {
        if (modals.rowCount() != 1)
            return nullptr;
        return qobject_cast<TrackerLinkPromptModel *>(
            modals.data(modals.index(0), AppModalHost::ModelRole).value<QObject *>());
    }
    AppModalHost modals;
    QStringList routes;
};

TEST_F(TrackerLinkPrompt, ASoftSetupWithAWantedTrackerShowsTheLinkTextsAndClosingIsNotNow) {
    library->metadataSettings().setValue(library->metadataSettings().value().copyWith({.wantTraktLink = true}));
    bool went = true;
    bool done = false;
    // The lambda is a coroutine that reaches the locals through its captures, so it needs a name
    // and must stay alive until done is set. Calling a temporary would leave the captures dangling
    // at the first suspension.
    auto body = [&]() -> QCoro::Task<> {
        auto offering = offerTrackerLinkFlow(context(), TrackerLinkPromptKind::softSetup);
        went = co_await offering;
        done = true;
    };
    body();
    ASSERT_TRUE(runUntil([&] { return shownPrompt() != nullptr; }));
    EXPECT_EQ(shownPrompt()->title(), QStringLiteral("Link trackers on this device?"));
    EXPECT_EQ(shownPrompt()->actionLabel(), QStringLiteral("Connect trackers"));
    EXPECT_EQ(shownPrompt()->notNowLabel(), QStringLiteral("Not now"));
    // Closed without a choice: a refusal.
    modals.dismiss(modals.topModalId());
    // Closing without a result makes the flow return false. The user is still taken home, and the
    // refusal is remembered in the library.
    modals.close(modals.topModalId());
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_FALSE(went);
    EXPECT_EQ(routes, QStringList{QStringLiteral("/home")});
    EXPECT_TRUE(runTask(library->trackers().isTrackerLinkPromptDismissed()));

    // Dismissed, the prompt stays away unless asked not to respect that.
    routes.clear();
    // With the refusal stored, the flow ends without waiting for a choice, so runTask can run it
    // directly; a prompt appearing here would leave it waiting.
    EXPECT_FALSE(runTask(offerTrackerLinkFlow(context(), TrackerLinkPromptKind::linkOnDevice)));
    EXPECT_EQ(routes, QStringList{QStringLiteral("/home")});
    EXPECT_EQ(modals.rowCount(), 0);
}

TEST_F(TrackerLinkPrompt, ASoftSetupWithoutSourcesGoesHomeSilentlyAndAcceptingOpensTheTab) {
    EXPECT_FALSE(runTask(offerTrackerLinkFlow(context(), TrackerLinkPromptKind::softSetup)));
    EXPECT_EQ(routes, QStringList{QStringLiteral("/home")});
    EXPECT_EQ(modals.rowCount(), 0);

    routes.clear();
    // One source is enough for the soft setup to ask. No tracker has been marked as wanted here,
    // so the title is the general one, unlike in the test before.
    library->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
    bool went = false;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        auto offering = offerTrackerLinkFlow(context(), TrackerLinkPromptKind::softSetup, false);
        went = co_await offering;
        done = true;
    };
    body();
    ASSERT_TRUE(runUntil([&] { return shownPrompt() != nullptr; }));
    EXPECT_EQ(shownPrompt()->title(), QStringLiteral("Set up trackers?"));
    // The value true is the acceptance: the flow returns true and opens the integrations tab
    // instead of home.
    modals.close(modals.topModalId(), true);
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_TRUE(went);
    EXPECT_EQ(routes, QStringList{QStringLiteral("/settings/integrations")});
    // Accepting settles the question too, so the soft setup is marked as dismissed. This flag is
    // read through a different call from the link prompt's flag in the test before.
    EXPECT_TRUE(runTask(library->trackers().isSoftTrackerSetupDismissed()));
}

} // namespace

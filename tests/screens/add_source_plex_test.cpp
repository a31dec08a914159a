/*
 * Exercises the Plex path of the source form: PIN sign-in, server choice, free channels, manual
 * entry and editing. A sign-in gets a PIN and polls it; once an answer carries a token, the form
 * fetches the account's resources and shows the picker, and a pick stores a source and closes the
 * form. No test moves the clock, so after the first check a further one comes from a resume or a
 * nudge, and the approval has to be routed before that. Held answers let a test act while a
 * request is pending, which is how the cancel cases get their timing.
 */
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"

#include "l10n/texts.h"
#include "screens/sources/add_source_form_model.h"
#include "screens/sources/source_form_library.h"
#include "services/media_server/plex_account_client.h"
#include "services/media_server/plex_client.h"
#include "support/fake_http_server.h"
#include "support/fake_plex_server.h"

using namespace kivo;
using namespace kivo::test;

namespace {

using Step = AddSourceFormModel::PlexStep;

// Builds one entry of the account's resource list. All entries share one machine id and token, so
// tests tell them apart by name, flags and addresses.
Json plexServer(const char *name, bool owned, bool presence, const QStringList &uris) {
    // Created as an array from the start, so an entry without addresses would carry an empty list
    // and not null.
    Json connections = Json::array();
    for (const QString &uri : uris)
        connections.push_back(Json{{"uri", uri.toStdString()}, {"local", true}});
    return Json{{"name", name},
                {"provides", "server"},
                {"clientIdentifier", FakePlexServer::kMachineId},
                {"accessToken", FakePlexServer::kToken},
                {"owned", owned},
                {"presence", presence},
                {"connections", connections}};
}

// Without a token the authToken key is left out altogether, which is how a PIN still waiting for
// approval looks: pinAnswer(7, "abcd") holds just the id 7 and the code "abcd".
QByteArray pinAnswer(int id, const char *code, const char *token = nullptr) {
    Json pin{{"id", id}, {"code", code}};
    if (token)
        pin["authToken"] = token;
    return QByteArray::fromStdString(pin.dump());
}

// Runs a task to its end in the background; `done` turns true then.
QCoro::Task<> tracked(QCoro::Task<> task, std::shared_ptr<bool> done) {
    // Exceptions are swallowed so that `done` is set on either path. The flag therefore means that
    // the task ended, not that it succeeded; tests read the step and the error for that.
    try {
        co_await task;
    } catch (...) {
    }
    *done = true;
}

// The form over the real library, against a fake plex.tv (PINs and
// resources), the fake free-channel service and a fake Plex server, with the
// PIN poll paced by the fixture's manual clock.
class PlexSignInForm : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        // The default state is a PIN 7 that exists but is not approved. Checks keep getting this
        // answer until a test replaces the route, usually through approve().
        account.route("POST", QStringLiteral("/api/v2/pins"), FakeResponse::json(pinAnswer(7, "abcd")));
        account.route("GET", QStringLiteral("/api/v2/pins/7"), FakeResponse::json(pinAnswer(7, "abcd")));
    }
    LibraryProvider &library(std::vector<IptvSource> list = {}) {
        LibraryProviderOptions o = options();
        // Starts from the defaults and replaces the six addresses used here with those of the
        // local fakes. The account service and the sign-in page share one server, so the browser
        // address begins with account.baseUrl().
        PlexWebServices services = PlexWebServices::defaults();
        services.account = account.baseUrl();
        services.signInPage = account.baseUrl();
        services.epgProvider = cloud.epgBase();
        services.cloudVod = cloud.vodBase();
        services.discover = cloud.discoverBase();
        services.webApp = cloud.webBase();
        // Both factories capture `services` by value because they are moved into the library with
        // the options and may run after this local is gone.
        o.clients.plex = [services](std::shared_ptr<HttpClient> http) {
            return std::make_shared<PlexClient>(std::move(http), services);
        };
        o.clients.plexAccount = [services](std::shared_ptr<HttpClient> http) {
            return std::make_shared<PlexAccountClient>(std::move(http), services);
        };
        LibraryProvider &lib = makeLibraryWith(std::move(o));
        // Seeds the list directly, without going through the form or an add, so an edit test
        // starts from exactly the fields it wrote.
        if (!list.empty())
            lib.sources().setList(makeSharedList<IptvSource>(std::move(list)));
        return lib;
    }
    std::unique_ptr<AddSourceFormModel> form(LibraryProvider &lib, std::optional<IptvSource> editing = {}) {
        AddSourceFormModel::Config config;
        config.library = std::make_shared<LibrarySourceFormLibrary>(lib);
        config.editing = std::move(editing);
        config.clock = &clock;
        // Records the address instead of opening it. `browserOpens` is read at the time of the
        // call, so a test can still change it after the form has been built.
        config.openBrowser = [this](const QString &url) {
            opened.append(url);
            return browserOpens;
        };
        auto model = std::make_unique<AddSourceFormModel>(std::move(config), &texts);
        model->setCloser([this](bool saved) { closes.push_back(saved); });
        return model;
    }
    // With `held` set, the server keeps the answer back until releaseHeld(), leaving the form in
    // the middle of its server list request.
    void resources(const Json &list, bool held = false) {
        FakeResponse answer = FakeResponse::json(QByteArray::fromStdString(list.dump()));
        answer.held = held;
        account.route("GET", QStringLiteral("/api/v2/resources"), answer);
    }
    // Only changes what the next check will be told. It triggers no check itself, so a resume or a
    // nudge has to follow.
    void approve(int id, const char *code, const char *token) {
        account.route("GET", QStringLiteral("/api/v2/pins/") + QString::number(id),
                      FakeResponse::json(pinAnswer(id, code, token)));
    }
    int pinChecks(int id) const { return account.requestCount(QStringLiteral("/api/v2/pins/") + QString::number(id)); }
    // Starts a sign-in and waits for the PIN's first check.
    std::shared_ptr<bool> startSignIn(AddSourceFormModel &f, int pinId = 7) {
        // Shared with the running task, so the flag stays valid even in tests that ignore the
        // returned pointer.
        auto done = std::make_shared<bool>(false);
        // Taken before the start so that only a check made by this sign-in ends the wait. A check
        // counts when it is requested, even if its answer is held.
        const int before = pinChecks(pinId);
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its task object.
        tracked(f.startPlexSignInTask(), done);
        EXPECT_TRUE(runUntil([&] { return pinChecks(pinId) > before; }));
        EXPECT_EQ(f.plexStep(), Step::waiting);
        return done;
    }

    Texts texts;
    FakeHttpServer account;
    FakePlexCloud cloud;
    FakePlexServer plex;
    QStringList opened;
    bool browserOpens = true;
    std::vector<bool> closes;
};

} // namespace

TEST_F(PlexSignInForm, AResumeBringsThePickerAtOnceAndThePickedServerKeepsItsOwnName) {
    // The shared, offline server is sent first to show that the form reorders the list. Den's two
    // addresses give the "2 connections" in its row, while Attic has only the fake server's
    // address, the one the stored source must end up with.
    resources(Json::array({plexServer("Attic", false, false, {plex.baseUrl()}),
                           plexServer("Den", true, true, {QStringLiteral("http://127.0.0.1:1"), plex.baseUrl()})}));
    LibraryProvider &lib = library();
    auto f = form(lib);
    f->chooseKind(AddSourceKind::plex);
    EXPECT_EQ(f->plexStep(), Step::landing);
    EXPECT_EQ(f->title(), QStringLiteral("Add Plex"));

    std::shared_ptr<bool> done = startSignIn(*f);
    EXPECT_EQ(f->plexCode(), QStringLiteral("abcd"));
    EXPECT_EQ(f->title(), QStringLiteral("Sign in with Plex"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.front().startsWith(account.baseUrl() + QStringLiteral("/auth#?")));

    // Approved in the browser; the clock never moves, so only the resume checks again.
    approve(7, "abcd", "account-token-1");
    f->applicationResumed();
    ASSERT_TRUE(runUntil([&] { return f->plexStep() == Step::picker; }));
    // The picker can appear before the sign-in task has returned, so its end is waited for
    // separately.
    EXPECT_TRUE(*done || runUntil([&] { return *done; }));
    EXPECT_FALSE(f->saving());
    EXPECT_EQ(f->title(), QStringLiteral("Choose Plex server"));
    EXPECT_TRUE(f->plexSignedIn());
    EXPECT_EQ(account.lastRequest(QStringLiteral("/api/v2/resources"))->header("X-Plex-Token"), "account-token-1");

    // Owned and present first; the empty name took its name.
    EXPECT_EQ(f->name(), QStringLiteral("Den"));
    const QVariantList rows = f->plexServerRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("detail")].toString(), QStringLiteral("Owned · online · 2 connections"));
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("name")].toString(), QStringLiteral("Attic"));
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("detail")].toString(), QStringLiteral("Shared · 1 connection"));

    // Row 1 is Attic after the reordering. The form had already filled in "Den" as the name, so
    // this pick also shows that a name filled in by the form gives way to the picked server's own.
    runTask(f->pickPlexServerTask(1));
    EXPECT_EQ(closes, std::vector<bool>{true});
    ASSERT_EQ(lib.sources().list()->size(), 1u);
    const IptvSource added = lib.sources().list()->front();
    EXPECT_EQ(added.type, IptvSourceType::plex);
    EXPECT_EQ(added.name, QStringLiteral("Attic"));
    EXPECT_EQ(added.serverUrl, plex.baseUrl());
    EXPECT_EQ(added.plexAccountToken, QStringLiteral("account-token-1"));
}

TEST_F(PlexSignInForm, AnAccountWithoutServersOffersTheFreeChannels) {
    resources(Json::array());
    LibraryProvider &lib = library();
    auto f = form(lib);
    f->chooseKind(AddSourceKind::plex);
    startSignIn(*f);
    // Approved with the cloud fake's own token, since the free-channel source must end up storing
    // that token as its password.
    approve(7, "abcd", FakePlexCloud::kToken);
    f->nudgePlexSignIn();
    ASSERT_TRUE(runUntil([&] { return f->plexStep() == Step::picker; }));
    EXPECT_TRUE(f->plexServerRows().isEmpty());
    EXPECT_TRUE(f->plexSignedIn());
    // With no server to take a name from, the field stays empty, and the stored source gets its
    // name from the free-channel pick.
    EXPECT_EQ(f->name(), QString());

    runTask(f->pickPlexFastLiveTask());
    EXPECT_EQ(f->error(), std::nullopt);
    EXPECT_EQ(closes, std::vector<bool>{true});
    ASSERT_EQ(lib.sources().list()->size(), 1u);
    const IptvSource fast = lib.sources().list()->front();
    EXPECT_EQ(fast.name, QStringLiteral("Plex Live TV & Movies"));
    EXPECT_EQ(fast.username, QStringLiteral("plex-fast"));
    EXPECT_EQ(fast.serverUrl, cloud.epgBase());
    EXPECT_EQ(fast.password, QString::fromLatin1(FakePlexCloud::kToken));
}

TEST_F(PlexSignInForm, ACancelDuringTheServerListReturnsToTheLandingStepNotBusy) {
    resources(Json::array({plexServer("Den", true, true, {plex.baseUrl()})}), true);
    LibraryProvider &lib = library();
    auto f = form(lib);
    f->chooseKind(AddSourceKind::plex);
    std::shared_ptr<bool> done = startSignIn(*f);
    approve(7, "abcd", "account-token-3");
    f->nudgePlexSignIn();
    // One held request proves that the PIN was accepted and the server list is being fetched, so
    // the cancel below lands in that stage and not in the poll.
    ASSERT_TRUE(runUntil([&] { return account.heldCount() == 1; }));
    EXPECT_TRUE(f->saving());

    f->cancelPlexSignIn();
    EXPECT_EQ(f->plexStep(), Step::landing);
    EXPECT_FALSE(f->saving());
    // Lets the server list arrive after the cancel. The task then runs to its end, but must not
    // open the picker, mark the form as signed in or leave an error.
    account.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return *done; }));
    EXPECT_EQ(f->plexStep(), Step::landing);
    EXPECT_FALSE(f->saving());
    EXPECT_FALSE(f->plexSignedIn());
    EXPECT_EQ(f->error(), std::nullopt);
    EXPECT_TRUE(lib.sources().list()->empty());
}

TEST_F(PlexSignInForm, ASignInStartedRightAfterACancelIsNotFinishedByTheOldPoll) {
    resources(Json::array({plexServer("Den", true, true, {plex.baseUrl()})}));
    LibraryProvider &lib = library();
    auto f = form(lib);
    f->chooseKind(AddSourceKind::plex);
    // The old PIN's check is answered, approved, only after the new sign-in began.
    FakeResponse approvedLate = FakeResponse::json(pinAnswer(7, "abcd", "old-token"));
    // Holding the answer keeps the first poll suspended across the cancel. The PIN is already
    // approved in it, so a poll that ignored the cancel would have a usable token.
    approvedLate.held = true;
    account.route("GET", QStringLiteral("/api/v2/pins/7"), approvedLate);
    std::shared_ptr<bool> first = startSignIn(*f);

    f->cancelPlexSignIn();
    EXPECT_EQ(f->plexStep(), Step::landing);
    // The next sign-in now receives PIN 8, which has its own check route, while the held answer
    // for PIN 7 stays pending.
    account.route("POST", QStringLiteral("/api/v2/pins"), FakeResponse::json(pinAnswer(8, "efgh")));
    account.route("GET", QStringLiteral("/api/v2/pins/8"), FakeResponse::json(pinAnswer(8, "efgh")));
    std::shared_ptr<bool> second = startSignIn(*f, 8);
    EXPECT_EQ(f->plexCode(), QStringLiteral("efgh"));

    // Exactly one answer is released, the approved one for PIN 7. Waiting for `first` makes sure
    // that the old poll has ended before the state of the new one is checked.
    ASSERT_EQ(account.releaseHeld(), 1);
    ASSERT_TRUE(runUntil([&] { return *first; }));
    EXPECT_EQ(f->plexStep(), Step::waiting);
    EXPECT_EQ(f->plexCode(), QStringLiteral("efgh"));
    EXPECT_FALSE(f->plexSignedIn());
    // No resource request at all means that "old-token" was never used to list servers.
    EXPECT_EQ(account.requestCount(QStringLiteral("/api/v2/resources")), 0);
    EXPECT_EQ(f->error(), std::nullopt);

    approve(8, "efgh", "new-token");
    f->applicationResumed();
    ASSERT_TRUE(runUntil([&] { return f->plexStep() == Step::picker; }));
    EXPECT_EQ(account.lastRequest(QStringLiteral("/api/v2/resources"))->header("X-Plex-Token"), "new-token");
    EXPECT_TRUE(runUntil([&] { return *second; }));
}

TEST_F(PlexSignInForm, EditingOpensTheManualStepAndABlankTokenKeepsTheStoredOne) {
    IptvSource stored(QStringLiteral("plex-1"), QStringLiteral("Den"), IptvSourceType::plex,
                      DateTime::fromUsSinceEpoch(0, true));
    stored.serverUrl = plex.baseUrl();
    stored.username = QString::fromLatin1(FakePlexServer::kMachineId);
    stored.password = QString::fromLatin1(FakePlexServer::kToken);
    LibraryProvider &lib = library({stored});
    auto f = form(lib, stored);
    // An edit skips the landing step and opens where the address and token can be changed.
    EXPECT_EQ(f->plexStep(), Step::manual);
    EXPECT_EQ(f->title(), QStringLiteral("Edit source"));
    EXPECT_EQ(f->server(), plex.baseUrl());
    // The stored token is not put into the field. Saving with the field blank must keep it, which
    // the last check confirms.
    EXPECT_EQ(f->password(), QString());

    f->setName(QStringLiteral("Den downstairs"));
    runTask(f->saveTask());
    EXPECT_EQ(f->error(), std::nullopt);
    EXPECT_EQ(closes, std::vector<bool>{true});
    const IptvSource saved = lib.sources().list()->front();
    EXPECT_EQ(saved.name, QStringLiteral("Den downstairs"));
    EXPECT_EQ(saved.password, QString::fromLatin1(FakePlexServer::kToken));
}

TEST_F(PlexSignInForm, StepsGoBackAsTheyShould) {
    LibraryProvider &lib = library();
    auto f = form(lib);
    f->chooseKind(AddSourceKind::plex);
    f->usePlexServerUrlToken();
    EXPECT_EQ(f->plexStep(), Step::manual);
    EXPECT_EQ(f->title(), QStringLiteral("Add Plex (manual)"));
    f->back();
    EXPECT_EQ(f->plexStep(), Step::landing);
    std::shared_ptr<bool> done = startSignIn(*f);
    // Going back while waiting also ends the sign-in: `done` turns true without an error, and the
    // kind stays chosen. Another step back from landing clears the kind, and none of this closes
    // the form.
    f->back();
    EXPECT_EQ(f->plexStep(), Step::landing);
    EXPECT_EQ(f->kind(), AddSourceKind::plex);
    ASSERT_TRUE(runUntil([&] { return *done; }));
    EXPECT_EQ(f->error(), std::nullopt);
    f->back();
    EXPECT_EQ(f->kind(), std::nullopt);
    EXPECT_TRUE(closes.empty());
}

TEST_F(PlexSignInForm, WithoutABrowserThePageIsNamedAndTheWaitGoesOn) {
    resources(Json::array());
    LibraryProvider &lib = library();
    auto f = form(lib);
    const QVariantList options = f->typeSections().front().toMap()[QStringLiteral("options")].toList();
    EXPECT_EQ(options.front().toMap()[QStringLiteral("kind")].toString(), QStringLiteral("plex"));
    // Set after the form exists but before the sign-in, which is when the opener is called.
    browserOpens = false;
    f->chooseKind(AddSourceKind::plex);
    startSignIn(*f);
    const QString page = account.baseUrl().mid(QStringLiteral("http://").size()) + QStringLiteral("/auth");
    EXPECT_EQ(f->error(), QStringLiteral("Could not open a browser. Open ") + page +
                              QStringLiteral(" manually, allow KIVO, then return here."));
    // The failed browser did not stop the poll, so an approval still leads to the picker, and the
    // message is gone by then.
    approve(7, "abcd", "account-token-4");
    f->applicationResumed();
    ASSERT_TRUE(runUntil([&] { return f->plexStep() == Step::picker; }));
    EXPECT_TRUE(f->plexSignedIn());
    EXPECT_EQ(f->error(), std::nullopt);
}

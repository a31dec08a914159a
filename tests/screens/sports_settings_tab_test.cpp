// The Sports tab's view model over the sports provider and a loopback
// TheSportsDB: the key, the follows, and the team search with its errors
// and an overtaken answer.
#include "screens/settings/sports_settings_tab_model.h"

#include "providers/library_fixture.h"

#include "l10n/texts.h"
#include "providers/sports_provider.h"
#include "services/network/app_http_client.h"
#include "services/storage/sports_prefs_store.h"
#include "support/fake_sportsdb_server.h"
#include "widgets/app_scaffold_messenger.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The searches rely on these names: "ar" finds both Arsenal teams and not Chelsea, while "che"
// finds Chelsea alone.
const QByteArray kTeams = R"([
  {"idTeam":"133604","strTeam":"Arsenal","strSport":"Soccer"},
  {"idTeam":"133610","strTeam":"Chelsea","strSport":"Soccer"},
  {"idTeam":"133612","strTeam":"Arsenal Tula","strSport":"Soccer"}
])";

// A task left running while the test drives the fake.
struct SportsTabRunning {
    // Set when the task ends, whether it returned or threw.
    bool done = false;
};
// Starts the task and returns at once, so the test can go on while the task waits for the fake.
// The task and the state are parameters and not captures: parameters are kept in the coroutine's
// frame, while the lambda object itself is gone after this statement. The shared state stays valid
// for whichever side finishes last.
std::shared_ptr<SportsTabRunning> startSportsTabTask(QCoro::Task<> task) {
    auto state = std::make_shared<SportsTabRunning>();
    [](QCoro::Task<> t, std::shared_ptr<SportsTabRunning> s) -> QCoro::Task<> {
        // An error is swallowed here because the tests read it from the model; done must be set
        // either way, or the wait for it would run out.
        try {
            co_await t;
        } catch (...) {
        }
        s->done = true;
    }(std::move(task), state);
    return state;
}

class SportsSettingsTab : public LibraryFixture {
protected:
    // The provider is bootstrapped before the tab gets it, so the tab starts from loaded
    // preferences.
    void SetUp() override {
        LibraryFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        fake.setTeams(kTeams);
        SportsProvider::Options o;
        o.stores = {prefs.get(), &secure, &clock};
        o.openHttp = [] { return createAppHttpClient(); };
        o.endpoints = {fake.apiBase()};
        o.clock = &clock;
        sports = std::make_unique<SportsProvider>(
            storeFor(kProfileId), [] {}, o);
        runTask(sports->bootstrap());
        tab = std::make_unique<SportsSettingsTabModel>();
        tab->setTextsObject(&texts);
        tab->setMessengerObject(&messenger);
        tab->setSportsObject(sports.get());
    }
    // The tab points to the provider and the provider to the base fixture's stores, so the one
    // that uses the other goes first.
    void TearDown() override {
        tab.reset();
        sports.reset();
        LibraryFixture::TearDown();
    }
    // Keeps the order of the rows, which the follow test depends on.
    QStringList names(const QVariantList &rows) const {
        QStringList out;
        for (const QVariant &row : rows)
            out << row.toMap().value("name").toString();
        return out;
    }
    // Compares only the end of each entry's name, so whatever the store puts in front of the key's
    // name does not matter.
    bool keyStored() const {
        for (auto it = secure.entries().cbegin(); it != secure.entries().cend(); ++it)
            if (it.key().endsWith(SportsPrefsStore::kApiKeyKey))
                return true;
        return false;
    }

    Texts texts;
    AppScaffoldMessenger messenger;
    FakeSportsDbServer fake;
    std::unique_ptr<SportsProvider> sports;
    std::unique_ptr<SportsSettingsTabModel> tab;
};

TEST_F(SportsSettingsTab, TheKeyIsStoredTrimmedAndAnEmptyKeyDeletesTheEntry) {
    EXPECT_EQ(tab->apiKey(), QString());
    // The spaces at both ends must be gone from what is stored: "my-key-123" and nothing else.
    tab->setApiKey(QStringLiteral("  my-key-123  "));
    runTask(tab->saveApiKeyTask());
    EXPECT_EQ(sports->prefs().apiKey, QStringLiteral("my-key-123"));
    EXPECT_TRUE(keyStored());
    EXPECT_EQ(messenger.text(), QStringLiteral("API key saved"));

    // A new tab starts from the stored key.
    SportsSettingsTabModel again;
    again.setSportsObject(sports.get());
    EXPECT_EQ(again.apiKey(), QStringLiteral("my-key-123"));

    // Three spaces are trimmed to an empty key. That removes the entry from the secure store
    // instead of keeping an empty value, and the same message is shown.
    tab->setApiKey(QStringLiteral("   "));
    runTask(tab->saveApiKeyTask());
    EXPECT_EQ(sports->prefs().apiKey, QString());
    EXPECT_FALSE(keyStored());
    EXPECT_EQ(messenger.text(), QStringLiteral("API key saved"));
}

TEST_F(SportsSettingsTab, SearchFollowAndUnfollow) {
    // Trimmed, this is a single letter, which is too short: no request is sent and the results
    // stay empty. The two letters of the next query are enough.
    tab->setTeamQuery(QStringLiteral(" a "));
    runTask(tab->searchTeamsTask());
    EXPECT_EQ(fake.count(QStringLiteral("searchteams.php")), 0);
    EXPECT_TRUE(tab->results().isEmpty());

    tab->setTeamQuery(QStringLiteral("ar"));
    runTask(tab->searchTeamsTask());
    EXPECT_EQ(names(tab->results()), (QStringList{"Arsenal", "Arsenal Tula"}));
    EXPECT_FALSE(tab->searching());

    // The numbers are positions in the current results, so 0 is Arsenal and 1 is Arsenal Tula.
    runTask(tab->followResultTask(0));
    runTask(tab->followResultTask(1));
    EXPECT_EQ(names(tab->followedTeams()), (QStringList{"Arsenal", "Arsenal Tula"}));
    // Following again moves the team to the end; the result stays.
    runTask(tab->followResultTask(0));
    EXPECT_EQ(names(tab->followedTeams()), (QStringList{"Arsenal Tula", "Arsenal"}));
    EXPECT_EQ(names(tab->results()), (QStringList{"Arsenal", "Arsenal Tula"}));
    // Unfollowing goes by the team's id and not by its row; this one is Arsenal Tula.
    runTask(tab->unfollowTeamTask(QStringLiteral("133612")));
    EXPECT_EQ(names(tab->followedTeams()), QStringList{"Arsenal"});

    // A failing search keeps the results under the error.
    fake.setStatus(500);
    tab->setTeamQuery(QStringLiteral("che"));
    runTask(tab->searchTeamsTask());
    EXPECT_EQ(tab->searchError(), QStringLiteral("TheSportsDB HTTP 500"));
    EXPECT_EQ(names(tab->results()), (QStringList{"Arsenal", "Arsenal Tula"}));
    // Status 0 puts the fake back to normal answers. The same query then clears the error and
    // replaces the old results.
    fake.setStatus(0);
    runTask(tab->searchTeamsTask());
    EXPECT_EQ(tab->searchError(), QString());
    EXPECT_EQ(names(tab->results()), QStringList{"Chelsea"});
}

TEST_F(SportsSettingsTab, ASlowSearchOvertakenByANewerOneNeverReplacesItsResults) {
    fake.setHeld(true);
    tab->setTeamQuery(QStringLiteral("arsenal"));
    auto slow = startSportsTabTask(tab->searchTeamsTask());
    // The first request must have reached the fake before holding is turned off, or it would be
    // answered straight away and never be overtaken.
    ASSERT_TRUE(runUntil([&] { return fake.server.heldCount() == 1; }));
    // Affects new requests only: the first one stays held until releaseHeld(), so the second
    // search finishes before it.
    fake.setHeld(false);
    tab->setTeamQuery(QStringLiteral("chel"));
    runTask(tab->searchTeamsTask());
    EXPECT_EQ(names(tab->results()), QStringList{"Chelsea"});
    EXPECT_FALSE(tab->searching());

    // The older answer arrives last, with Arsenal teams in it. The results must still be those of
    // the newer search, with no error and no busy state left behind.
    fake.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return slow->done; }));
    EXPECT_EQ(names(tab->results()), QStringList{"Chelsea"});
    EXPECT_FALSE(tab->searching());
    EXPECT_EQ(tab->searchError(), QString());
}

TEST_F(SportsSettingsTab, LeaguesAndTheHelpLink) {
    // Row 5 has no country, so its text must be empty; the same row is then followed and
    // unfollowed, and its stored id is "4480".
    QVariantList leagues = tab->leagues();
    ASSERT_EQ(leagues.size(), 10);
    EXPECT_EQ(leagues[5].toMap().value("country").toString(), QString());
    EXPECT_EQ(leagues[0].toMap().value("country").toString(), QStringLiteral("England"));
    runTask(tab->toggleLeagueTask(5, true));
    EXPECT_TRUE(tab->leagues()[5].toMap().value("followed").toBool());
    EXPECT_EQ(sports->prefs().followedLeagueIds, QStringList{"4480"});
    runTask(tab->toggleLeagueTask(5, false));
    EXPECT_TRUE(sports->prefs().followedLeagueIds.isEmpty());

    // The help text is cut into the part before the link, the link and the rest. Here the rest is
    // just the closing full stop, which must not become part of the link.
    const QVariantMap runs = tab->helpRuns();
    EXPECT_EQ(runs.value("link").toString(), QStringLiteral("https://www.thesportsdb.com"));
    EXPECT_TRUE(runs.value("before").toString().startsWith(QStringLiteral("Optional.")));
    EXPECT_EQ(runs.value("after").toString(), QStringLiteral("."));
    // Text without a link goes whole into the first part and leaves the link empty.
    const QVariantMap plain = SportsSettingsTabModel::helpRunsOf(QStringLiteral("No site here"));
    EXPECT_EQ(plain.value("before").toString(), QStringLiteral("No site here"));
    EXPECT_EQ(plain.value("link").toString(), QString());

    QStringList opened;
    // Stands in for the system's browser and reports success, so nothing is opened during the
    // test.
    tab->setOpenUrl([&](const QString &url) {
        opened << url;
        return true;
    });
    tab->openSite();
    EXPECT_EQ(opened, QStringList{"https://www.thesportsdb.com"});
}

} // namespace

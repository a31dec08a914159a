// The Integrations tab's metadata part and its TMDB card over a library
// whose TMDB client asks a loopback TMDB.
#include "screens/settings/settings_integrations_tab_model.h"
#include "screens/settings/tmdb_card_model.h"

#include "providers/library_fixture.h"

#include "l10n/texts.h"
#include "providers/library/trackers/library_tracker_accounts.h"
#include "providers/library/trackers/library_trackers.h"
#include "support/fake_tmdb.h"
#include "widgets/app_modal.h"

#include <array>
#include <atomic>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

struct TmdbCardRunning {
    bool done = false;
};
std::shared_ptr<TmdbCardRunning> startTmdbCardTask(QCoro::Task<> task) {
    auto state = std::make_shared<TmdbCardRunning>();
    [](QCoro::Task<> t, std::shared_ptr<TmdbCardRunning> s) -> QCoro::Task<> {
        try {
            co_await t;
        } catch (...) {
        }
        s->done = true;
    }(std::move(task), state);
    return state;
}

class SettingsIntegrationsTab : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        qputenv("KIVO_TMDB_API_BASE", tmdb.apiBase().toUtf8());
        tmdb.answer(QStringLiteral("/configuration"), [this](const RecordedRequest &req) {
            if (req.queryValue(QStringLiteral("api_key")) != QLatin1String(FakeTmdb::kKey))
                return FakeTmdb::unauthorized();
            FakeResponse ok = FakeResponse::json(R"({"images":{}})");
            ok.held = holdConfiguration.load();
            return ok;
        });
        texts.setLanguageCode(QStringLiteral("en"));
        library = &makeLibrary();
    }
    void TearDown() override {
        card.reset();
        tab.reset();
        LibraryFixture::TearDown();
        qunsetenv("KIVO_TMDB_API_BASE");
    }
    SettingsIntegrationsTabModel &openTab() {
        tab = std::make_unique<SettingsIntegrationsTabModel>();
        tab->setTextsObject(&texts);
        tab->setLibraryObject(library);
        return *tab;
    }
    TmdbCardModel &openCard() {
        card = std::make_unique<TmdbCardModel>();
        card->setTextsObject(&texts);
        card->setModalsObject(&modals);
        card->setLibraryObject(library);
        return *card;
    }
    // Runs a write to its end: the library stores after the next frame,
    // or 64 ms of the clock.
    void finish(QCoro::Task<> task) {
        auto running = startTmdbCardTask(std::move(task));
        for (int i = 0; i < 20 && !running->done; ++i)
            advance(64);
        EXPECT_TRUE(runUntil([&] { return running->done; }));
    }
    void useProvider(MetadataProviderId provider) {
        finish(library->trackers().accounts().saveMetadataSettings(
            library->metadataSettings().value().copyWith({.provider = provider})));
    }
    QString storedKey() { return runTask(storeFor().loadTmdb()).apiKey; }

    Texts texts;
    AppModalHost modals;
    FakeTmdb tmdb;
    std::atomic<bool> holdConfiguration = false;
    LibraryProvider *library = nullptr;
    std::unique_ptr<SettingsIntegrationsTabModel> tab;
    std::unique_ptr<TmdbCardModel> card;
};

TEST_F(SettingsIntegrationsTab, TheChipsHelpAndWarningsFollowTheLibrary) {
    SettingsIntegrationsTabModel &t = openTab();
    const QStringList helps{"Use catalog / server metadata only", "Works with the built-in app key",
                            "Needs a Trakt API app client id", "Enrich posters, plots & IDs (BYO key)"};
    for (int i = 0; i < SettingsIntegrationsTabModel::kOptionCount; ++i) {
        finish(t.chooseProviderTask(i));
        EXPECT_EQ(t.providerIndex(), i);
        EXPECT_EQ(t.providerHelp(), helps.at(i));
        EXPECT_EQ(library->metadataSettings().value().provider,
                  (std::array{MetadataProviderId::off, MetadataProviderId::simkl, MetadataProviderId::trakt,
                              MetadataProviderId::tmdb})[std::size_t(i)]);
    }
    // TMDB with a key of blanks warns; with a key it does not.
    library->state().tmdbCredentials.apiKey = QStringLiteral("   ");
    EXPECT_TRUE(t.showTmdbWarning());
    library->state().tmdbCredentials.apiKey = QStringLiteral("k");
    EXPECT_FALSE(t.showTmdbWarning());
    EXPECT_FALSE(t.showTraktWarning());
    // Off and SIMKL never warn, whatever the credentials.
    library->state().tmdbCredentials.apiKey = QString();
    for (MetadataProviderId p : {MetadataProviderId::off, MetadataProviderId::simkl}) {
        useProvider(p);
        EXPECT_FALSE(t.showTmdbWarning());
        EXPECT_FALSE(t.showTraktWarning());
    }
    EXPECT_EQ(SettingsIntegrationsTabModel::traktWarningFor(MetadataProviderId::trakt, false), true);
    EXPECT_EQ(SettingsIntegrationsTabModel::traktWarningFor(MetadataProviderId::trakt, true), false);

    t.setEnrich(true);
    for (int i = 0; i < 5; ++i)
        advance(64);
    EXPECT_TRUE(t.enrichMediaServers());
    EXPECT_TRUE(library->metadataSettings().value().enrichMediaServers);
    t.setDesktopUi(false);
    EXPECT_FALSE(t.desktopUi());
}

TEST_F(SettingsIntegrationsTab, TmdbTestStoresTheKeyFirstAndReportsIt) {
    TmdbCardModel &c = openCard();
    EXPECT_FALSE(c.keySet());
    // An empty key is stored empty and cannot be validated.
    runTask(c.testTask());
    EXPECT_EQ(c.status(), QStringLiteral("Could not validate key"));
    EXPECT_FALSE(c.keySet());
    EXPECT_EQ(storedKey(), QString());
    EXPECT_EQ(tmdb.total(), 0);

    // A wrong key stays stored after its failed test.
    c.setKey(QStringLiteral(" wrong-key "));
    runTask(c.testTask());
    EXPECT_EQ(c.status(), QStringLiteral("Could not validate key"));
    EXPECT_EQ(storedKey(), QStringLiteral("wrong-key"));
    EXPECT_TRUE(runUntil([&] { return c.keySet(); }));

    c.setKey(QString::fromLatin1(FakeTmdb::kKey));
    runTask(c.testTask());
    EXPECT_EQ(c.status(), QStringLiteral("Connection OK"));
    EXPECT_FALSE(c.testing());

    // Save does not test; a new card starts from the stored key.
    const int asked = tmdb.total();
    c.setKey(QStringLiteral("another-key"));
    runTask(c.saveTask());
    EXPECT_EQ(c.status(), QStringLiteral("Saved"));
    EXPECT_EQ(tmdb.total(), asked);
    EXPECT_EQ(storedKey(), QStringLiteral("another-key"));
    card.reset();
    EXPECT_EQ(openCard().key(), QStringLiteral("another-key"));
}

TEST_F(SettingsIntegrationsTab, ASaveDuringATestDropsTheTestsAnswer) {
    TmdbCardModel &c = openCard();
    holdConfiguration = true;
    c.setKey(QString::fromLatin1(FakeTmdb::kKey));
    auto testing = startTmdbCardTask(c.testTask());
    ASSERT_TRUE(runUntil([&] { return tmdb.server.heldCount() == 1; }));
    EXPECT_TRUE(c.testing());

    c.setKey(QStringLiteral("changed-key"));
    runTask(c.saveTask());
    EXPECT_EQ(c.status(), QStringLiteral("Saved"));
    EXPECT_FALSE(c.testing());

    tmdb.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return testing->done; }));
    EXPECT_EQ(c.status(), QStringLiteral("Saved"));
    EXPECT_FALSE(c.testing());
    EXPECT_EQ(storedKey(), QStringLiteral("changed-key"));
}

TEST_F(SettingsIntegrationsTab, TheHelpDialogShowsWhatTmdbIsFor) {
    TmdbCardModel &c = openCard();
    c.showHelp();
    ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 1; }));
    EXPECT_EQ(TmdbCardModel::apiSettingsAddress(), QStringLiteral("https://www.themoviedb.org/settings/api"));
}

} // namespace

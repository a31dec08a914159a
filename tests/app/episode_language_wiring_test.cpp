/*
 * Follows one request through the assembled app: asking for French sound makes the player replace
 * the running episode with its French variant. The library's cached details link the episode to
 * two variants, each with its own address. The playback provider opens the English one in a
 * scripted engine, then opens the other after the track request. The library must also remember
 * the choice.
 */
#include "app/kivo_app.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_fixture.h"
#include "providers/playback/playback_tracks.h"
#include "providers/playback_provider.h"
#include "support/run_task.h"
#include "support/scripted_playback_engine.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

class EpisodeLanguageWiringTest : public test::LibraryFixture {
protected:
    std::unique_ptr<KivoApp> startApp(test::ScriptedEngineFactory &engines) {
        KivoAppOptions o;
        o.library = options();
        o.parental = StoreHandles{prefs.get(), &secure, &clock};
        o.languageCode = QStringLiteral("en");
        o.playbackEngines = engines.factory();
        auto app = std::make_unique<KivoApp>(o);
        // The load must have ended before a test fills the library. EXPECT is used because an
        // ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(test::runUntil([&] { return !app->library()->isLoading; }));
        return app;
    }
    // The id also forms the address: e1-fr with fr gives the label FR and a path ending in
    // /show/e1-fr.mp4.
    static EpisodePlayVariant variant(const QString &id, const QString &language) {
        EpisodePlayVariant v;
        v.id = id;
        v.label = language.toUpper();
        v.playUrl = QStringLiteral("http://203.0.113.7/show/") + id + QStringLiteral(".mp4");
        v.audioLanguages = {language};
        return v;
    }
};

} // namespace

// The player's audio menu asking for another language switches a playing
// catalogue episode to its variant in that language, and the choice is kept.
TEST_F(EpisodeLanguageWiringTest, AskingForFrenchSoundPlaysTheEpisodesFrenchVariant) {
    test::ScriptedEngineFactory engines;
    // Engines start by themselves when media is opened, so the test need not drive that step.
    engines.onCreate([](test::ScriptedPlaybackEngine &engine) { engine.setStartsOnOpen(true); });
    std::unique_ptr<KivoApp> app = startApp(engines);
    LibraryProvider &library = *app->library();

    const EpisodePlayVariant en = variant(QStringLiteral("e1-en"), QStringLiteral("en"));
    const EpisodePlayVariant fr = variant(QStringLiteral("e1-fr"), QStringLiteral("fr"));
    SeriesEpisodeDetails row;
    row.id = QStringLiteral("e1");
    row.seasonNumber = 1;
    row.episodeNumber = 1;
    row.title = QStringLiteral("Pilot");
    row.playUrl = en.playUrl;
    row.playVariants = {en, fr};
    MediaDetails details;
    details.id = QStringLiteral("show");
    details.title = QStringLiteral("The Show");
    details.seasons = {SeriesSeasonDetails{1, QStringLiteral("Season 1"), std::nullopt, {row}}};
    // The details are cached before playback, because the episode opened below carries no variants
    // of its own.
    library.vod().titles().cacheDetails(details, false);

    MediaItem episode(QStringLiteral("e1"), QStringLiteral("Pilot"), en.playUrl, MediaKind::vod,
                      MediaOrigin::url);
    // Series, season and episode number tie the playing item to the cached row.
    episode.seriesId = QStringLiteral("show");
    episode.seasonNumber = 1;
    episode.episodeNumber = 1;
    PlaybackProvider &p = *app->playback();
    test::runTask(p.open(episode, true));
    ASSERT_TRUE(p.session().current);
    ASSERT_EQ(p.session().current->playUrl, en.playUrl);

    EngineMediaTrack ask;
    // This id names no track of the open file. The part after the colon is the wanted language,
    // here fr.
    ask.id = QStringLiteral("kivo-edition-audio:fr");
    test::runTask(p.tracks().setAudioTrack(ask));
    // The switch may end later than the track request, so it is polled, and current is tested
    // before each use.
    ASSERT_TRUE(
        test::runUntil([&] { return p.session().current && p.session().current->playUrl == fr.playUrl; }));
    // The session's address alone would not show that an engine really received the new media.
    EXPECT_EQ(engines.last()->openedMedia().back().url, fr.playUrl);
    // The key is built from series, season and episode, ep:show:s1:e1, and maps to the id of the
    // chosen variant.
    EXPECT_TRUE(library.state().preferredVodVariants.contains({QStringLiteral("ep:show:s1:e1"), fr.id}));

    app->dispose();
    app.reset();
    settle();
}

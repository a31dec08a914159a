/*
 * Runs the opening logic without a playback session around it, between a scripted engine below and
 * recording neighbours beside it. An open, retry or stop goes from PlaybackOpening to the engine
 * group, which creates, keeps or releases engines, while engine signals come back through the
 * group to the opening and on to the neighbours. The session record is shared by the fixture, the
 * opening and the group's revision count, so the tests read results straight from it. The opening
 * is built after the seams are filled and is cut off from the group before it is destroyed.
 */
#include "library_fixture.h"

#include "providers/library/sources/library_sources.h"
#include "providers/playback/playback_engine_group.h"
#include "providers/playback/playback_opening.h"
#include "providers/playback_provider.h"
#include "support/run_task.h"
#include "support/scripted_playback_engine.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

namespace {

// The session's other parts as the opening sees them: every call is written
// down, every wait ends at once.
class RecordingNeighbours final : public OpeningChrome,
                                  public OpeningProgress,
                                  public OpeningLive,
                                  public OpeningStream,
                                  public OpeningAds,
                                  public OpeningTracks {
public:
    using ms = std::chrono::milliseconds;
    // One object plays all six parts, so calls to different parts land in a single list and their
    // order across parts can be checked. It has to outlive the opening that is given it.
    OpeningNeighbours neighbours() { return {*this, *this, *this, *this, *this, *this}; }
    // Matches whole lines, so counting "dvr reset" does not take in "dvr reset stop".
    int count(const QString &line) const { return int(lines.count(line)); }

    void notifyListeners() override { ++notifications; }
    void syncSystemChrome() override {}
    void syncSystemChromeIfChanged(bool, bool) override {}
    bool browsePanelCollapsed() const override { return true; }
    void resetVolumeBoost() override {}
    void adoptVolumeBoostScope(const MediaItem &item) override { lines.append("volume scope " + item.id); }
    double engineVolume() const override { return 0.8; }
    void cancelSleepTimer() override {}
    void applyAspectToNewEngine() override {}
    // Casting, like desktop picture-in-picture and ads below, is reported as off, which keeps the
    // opening on its plain path.
    bool isCasting() const override { return false; }
    void maybeRecastAfterOpen() override {}
    bool inDesktopPip() const override { return false; }
    QCoro::Task<> leaveDesktopPip() override { co_return; }

    double sessionProgress(const MediaItem &item) const override { return item.progress; }
    QCoro::Task<> flushProgress(std::optional<MediaItem> item) override {
        // A flush without an item is written as "flush " with nothing after it, so it cannot be
        // taken for a flush of a named film.
        lines.append("flush " + (item ? item->id : QString()));
        co_return;
    }
    QCoro::Task<> refreshAdjacentEpisodes() override { co_return; }
    QCoro::Task<MediaItem> withLocalResume(MediaItem item) override { co_return item; }
    QCoro::Task<> ensureResumedToProgress(std::optional<ms>, double, int) override { co_return; }
    QCoro::Task<> seekTo(ms) override { co_return; }
    void endSeekBusy() override {}
    void reportServerProgress(bool, bool) override {}
    void onPositionTick(ms position, ms) override { lastTick = position; }
    // Only a true signal is written down; a player reporting that it is not completed leaves no
    // line.
    void onCompleted(bool completed) override {
        if (completed)
            lines.append(QStringLiteral("completed"));
    }
    void noteLongerVodRuntime(ms) override {}

    MediaItem asLiveChannel(const MediaItem &item) const override { return item; }
    void beginAwaitingInitialPlayback() override { lines.append(QStringLiteral("awaiting first picture")); }
    // Reports success at once, so an open can end without any playing signal from the engine.
    QCoro::Task<bool> awaitOpenOutcome(bool, int) override { co_return true; }
    void onInitialPlaybackStarted() override {}
    void maybeMarkPlaybackActuallyStarted() override {}
    void clearSlowLoadHint() override {}
    void maybeSuggestLowerQualityOnFailure(const MediaItem &item) override {
        lines.append("lower quality " + item.id);
    }
    // Offers no other quality to fall back to, so a failed open stays a failure that the tests can
    // see.
    QCoro::Task<bool> tryNextLiveQualitySibling(bool, MediaItem) override { co_return false; }
    void maybeFallbackLiveQualityOnOpenError(const MediaItem &, const QString &) override {}
    void startPlexLiveKeepalive(const MediaItem &, const QString &) override {}
    void endMediaServerLiveSession(bool) override {}

    // Two different texts, so a test can tell the reset made by a stop from the one made by an
    // open.
    void resetDvrForOpen(bool stopping) override { lines.append(stopping ? "dvr reset stop" : "dvr reset"); }
    std::optional<std::int64_t> resumeWallClockForCatchup(const MediaItem &) const override { return {}; }
    bool hlsPlaylistEnded() const override { return false; }
    void maybeSeekLiveEdgeOnDuration(ms) override {}
    // Hands the playable back untouched, which is why the address given to the engine equals the
    // film's own.
    QCoro::Task<PreparedPlayable> prepareHlsPlan(PreparedPlayable playable) override { co_return playable; }
    void clearHlsQualitySession() override {}
    void reselectHlsQualityAfterOpen() override {}
    QCoro::Task<> maybePinVideoOutput() override { co_return; }
    void resetVideoOutputPin() override {}

    bool adIsCurrent() const override { return false; }
    void clearVastSession() override {}
    void resolveViewable(bool, bool) override {}
    void pingAdEvent(const QString &) override {}
    void onAdMediaError(const QString &) override {}

    void resetLanguagePreferenceSession(const MediaItem &) override {}
    void rememberCurrentTracksForReload() override {}
    void markLanguagePrefsDirtyForReload() override {}
    QCoro::Task<> applyCaptionLook() override { co_return; }
    QCoro::Task<> applyCaptionLookFresh() override { co_return; }

    QStringList lines;
    int notifications = 0;
    // Starts below zero, so a tick at position zero can be told from no tick at all.
    ms lastTick{-1};
};

// The opening on its own: a library, the session record, the seams, a
// scripted engine and recording neighbours, no playback session around it.
class PlaybackOpeningAlone : public LibraryFixture {
protected:
    // The base set-up comes first because the clock, the preferences and makeLibrary() belong to
    // it. The seams and options are filled next, and the opening is built last from the finished
    // pieces.
    void SetUp() override {
        LibraryFixture::SetUp();
        LibraryProvider &made = makeLibrary();
        // The films made below name s1 as their source, so the library has to hold a source with
        // that id.
        made.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
        library = &made;
        options.clock = &clock;
        options.prefs = prefs.get();
        // The session fills these from its tracks part.
        seams.applyCatalogTracks = []() -> QCoro::Task<> { co_return; };
        seams.applyLanguagePreferences = [](bool) -> QCoro::Task<> { co_return; };
        installDefaultSeams(seams);
        // Set after the defaults are installed, so the recording version is the one that remains
        // in place.
        seams.recordWatch = [this](MediaItem item, double) -> QCoro::Task<> {
            watched.append(item.id);
            co_return;
        };
        opening = std::make_unique<PlaybackOpening>(
            PlaybackOpeningContext{session, seams, options, &clock, library, engines, disposed},
            neighbours.neighbours());
        // The opening needs the group to be constructed and the group reports to the opening, so
        // this half of the link can only be made afterwards.
        engines.setEvents(opening.get());
    }
    void TearDown() override {
        // The flag goes up first, then the group loses its listener, and only then is the opening
        // freed. In another order an engine signal could arrive at a destroyed object.
        disposed = true;
        engines.setEvents(nullptr);
        opening.reset();
        LibraryFixture::TearDown();
    }

    static MediaItem film(const QString &id) {
        MediaItem m = item(id, QStringLiteral("s1"), MediaKind::vod, MediaOrigin::iptvM3u);
        // The address follows from the id, so f1 gives a file called f1.mkv and each film can be
        // found in the engine's calls.
        m.playUrl = QStringLiteral("http://films.example.invalid/") + id + QStringLiteral(".mkv");
        m.duration = minutes(100);
        return m;
    }
    // The newest engine the factory made, even after a stop has taken it out of the group;
    // engines.engine() is the one in use.
    ScriptedPlaybackEngine *engine() const { return factory.last(); }
    // Runs the task on its own; the flag holds once it ended.
    static std::shared_ptr<bool> started(QCoro::Task<> task) {
        // Shared between the caller and the coroutine, so it stays valid whichever of them ends
        // first.
        auto done = std::make_shared<bool>(false);
        // Task and flag are passed as parameters and not captured, because parameters move into
        // the coroutine frame while captures would go with the temporary lambda. The returned task
        // is dropped, which does not stop the coroutine.
        [](QCoro::Task<> t, std::shared_ptr<bool> flag) -> QCoro::Task<> {
            co_await t;
            *flag = true;
        }(std::move(task), done);
        return done;
    }

    ScriptedEngineFactory factory;
    PlaybackSession session;
    PlaybackSeams seams;
    PlaybackProviderOptions options;
    QPointer<LibraryProvider> library;
    // Declared after the factory and the session because it is initialised from both; members are
    // built in order of declaration. The group raises the session's engine revision through this
    // link.
    PlaybackEngineGroup engines{factory.factory(), session.engineRevision};
    bool disposed = false;
    RecordingNeighbours neighbours;
    // Declared after the objects it works on, so it would also be destroyed before them.
    std::unique_ptr<PlaybackOpening> opening;
    QStringList watched;
};

} // namespace

TEST_F(PlaybackOpeningAlone, OpensAFilmOnTheScriptedEngineAndHandsItsSignalsToTheParts) {
    runTask(opening->open(film(QStringLiteral("f1")), true));

    ASSERT_NE(engine(), nullptr);
    EXPECT_TRUE(engine()->calls().contains(QStringLiteral("open http://films.example.invalid/f1.mkv")))
        << engine()->calls().join(u'\n').toStdString();
    ASSERT_TRUE(session.current);
    EXPECT_EQ(session.current->id, QStringLiteral("f1"));
    EXPECT_EQ(session.resolvedPlayUrl, QStringLiteral("http://films.example.invalid/f1.mkv"));
    EXPECT_FALSE(session.opening);
    EXPECT_FALSE(session.errorText) << session.errorText.value_or(QString()).toStdString();
    EXPECT_EQ(session.engineRevision, 1);
    EXPECT_EQ(watched, QStringList{QStringLiteral("f1")});
    // What the other parts were asked, in order, for the item that now plays.
    const qsizetype reset = neighbours.lines.indexOf(QStringLiteral("dvr reset"));
    const qsizetype scope = neighbours.lines.indexOf(QStringLiteral("volume scope f1"));
    const qsizetype awaiting = neighbours.lines.indexOf(QStringLiteral("awaiting first picture"));
    // A missing line has index -1. The first test rules that out for the reset, and the chain of
    // comparisons rules it out for the other two.
    EXPECT_TRUE(reset >= 0 && reset < scope && scope < awaiting)
        << neighbours.lines.join(u'\n').toStdString();
    EXPECT_GT(neighbours.notifications, 0);

    // The engine's signals reach the opening, and through it the parts.
    engine()->emitPlaying(true);
    engine()->emitDuration(minutes(100));
    engine()->emitPosition(seconds(42));
    // The opening keeps playing state and duration itself, while the position and the completion
    // below go on to the neighbours.
    EXPECT_TRUE(opening->enginePlaying());
    EXPECT_EQ(opening->engineDuration(), minutes(100));
    EXPECT_EQ(neighbours.lastTick, seconds(42));
    engine()->emitCompleted(true);
    EXPECT_EQ(neighbours.count(QStringLiteral("completed")), 1);
}

TEST_F(PlaybackOpeningAlone, ANewerOpenWinsOverOneTheEngineStillHolds) {
    runTask(opening->open(film(QStringLiteral("first")), true));
    ASSERT_NE(engine(), nullptr);
    // Set only after the first film is open, so that film plays normally and the two opens after
    // it get stuck.
    engine()->holdOpens(true);
    engine()->clearCalls();

    const auto second = started(opening->open(film(QStringLiteral("second")), true));
    // Makes sure the second open is inside the engine before the third begins; otherwise it could
    // be overtaken earlier, which is another case.
    ASSERT_TRUE(runUntil([&] { return engine()->heldOpens() == 1; }, seconds(10)));
    const auto third = started(opening->open(film(QStringLiteral("third")), true));
    // Two held opens on one engine show that the newer open neither waits for the older one nor
    // replaces the engine.
    ASSERT_TRUE(runUntil([&] { return engine()->heldOpens() == 2; }, seconds(10)));
    // Lets both held opens go on at once.
    engine()->holdOpens(false);
    // The overtaken open has to return as well, not just lose, so both flags are awaited.
    ASSERT_TRUE(runUntil([&] { return *second && *third; }, seconds(10)));

    ASSERT_TRUE(session.current);
    EXPECT_EQ(session.current->id, QStringLiteral("third"));
    // Checked next to the current item because a late second open could overwrite the address
    // alone and leave the two out of step.
    EXPECT_EQ(session.resolvedPlayUrl, QStringLiteral("http://films.example.invalid/third.mkv"));
    EXPECT_FALSE(session.opening);
    EXPECT_FALSE(session.errorText);
    // The item that played before the two was flushed once, when the first of them switched.
    EXPECT_EQ(neighbours.count(QStringLiteral("flush first")), 1)
        << neighbours.lines.join(u'\n').toStdString();
}

TEST_F(PlaybackOpeningAlone, AnEngineThatCannotOpenEndsInAnErrorAndStopClearsTheSession) {
    // The failure is armed when the engine is made and covers one open, so the retry further down
    // succeeds on the same engine.
    factory.onCreate([](ScriptedPlaybackEngine &e) {
        e.failNext(QStringLiteral("open"),
                   QStringLiteral("Failed to open http://films.example.invalid/bad.mkv"));
    });
    runTask(opening->open(film(QStringLiteral("bad")), true));

    EXPECT_FALSE(session.opening);
    ASSERT_TRUE(session.errorText);
    // Asks only that there is something to show, not for the engine's own wording.
    EXPECT_FALSE(session.errorText->isEmpty());
    EXPECT_FALSE(opening->enginePlaying());

    runTask(opening->retry());
    ASSERT_TRUE(session.current);
    EXPECT_EQ(session.current->id, QStringLiteral("bad"));
    // The message is evaluated only when the check fails, and then errorText has a value to read.
    EXPECT_FALSE(session.errorText) << session.errorText->toStdString();
    EXPECT_TRUE(engine()->calls().contains(QStringLiteral("open http://films.example.invalid/bad.mkv")));

    // Stop takes the engine away, stopped, and keeps it started for the
    // next open.
    const QPointer<ScriptedPlaybackEngine> played = engine();
    runTask(opening->stop());
    EXPECT_FALSE(session.current);
    EXPECT_FALSE(session.resolvedPlayUrl);
    // The group no longer has an engine in use, yet the same object is still there as the spare.
    EXPECT_EQ(engines.engine(), nullptr);
    ASSERT_TRUE(played);
    EXPECT_EQ(engines.spare(), played.data());
    EXPECT_FALSE(played->released());
    EXPECT_TRUE(played->calls().contains(QStringLiteral("stop")))
        << played->calls().join(u'\n').toStdString();
    EXPECT_EQ(neighbours.count(QStringLiteral("flush bad")), 1);
    EXPECT_EQ(neighbours.count(QStringLiteral("dvr reset stop")), 1)
        << neighbours.lines.join(u'\n').toStdString();
}

// The core kept after a stop serves the next open; one with other create
// options (software decoding) is released for a new one, and the kept one
// goes when asked (memory pressure).
TEST_F(PlaybackOpeningAlone, TheEngineKeptAfterAStopServesTheNextOpen) {
    runTask(opening->open(film(QStringLiteral("f1")), true));
    const QPointer<ScriptedPlaybackEngine> first = engine();
    ASSERT_TRUE(first);
    // Remembered because taking the kept engine back must still raise the revision, although the
    // object is the same.
    const int revision = session.engineRevision;
    // Leaves a changed speed behind, so the check after the stop shows a real reset and not an
    // untouched default.
    runTask(first->setRate(2.0));
    runTask(opening->stop());
    ASSERT_EQ(engines.spare(), first.data());
    // Kept at normal speed, as a new core starts.
    EXPECT_DOUBLE_EQ(first->rate(), 1.0);

    runTask(opening->open(film(QStringLiteral("f2")), true));
    // Still one engine made in total, so the second film runs on the kept one.
    EXPECT_EQ(factory.created(), 1);
    EXPECT_EQ(engines.engine(), first.data());
    EXPECT_EQ(engines.spare(), nullptr);
    EXPECT_GT(session.engineRevision, revision);
    EXPECT_TRUE(first->calls().contains(QStringLiteral("open http://films.example.invalid/f2.mkv")));
    ASSERT_TRUE(session.current);
    EXPECT_EQ(session.current->id, QStringLiteral("f2"));

    // Other options: the kept core goes, a new one is made.
    runTask(opening->stop());
    ASSERT_EQ(engines.spare(), first.data());
    EngineCreateOptions software;
    software.softwareDecoding = true;
    // Asks the group directly, without an open. The kept engine was made with default options, so
    // it does not fit a request for software decoding and cannot be handed out.
    ASSERT_NE(engines.create(software), nullptr);
    EXPECT_EQ(factory.created(), 2);
    EXPECT_NE(engines.engine(), first.data());
    // The old engine is let go in the background, so its end is awaited; it may be deleted or
    // merely released.
    EXPECT_TRUE(runUntil([&] { return !first || first->released(); }, seconds(10)));

    // Released on request.
    runTask(opening->stop());
    const QPointer<ScriptedPlaybackEngine> second = factory.last();
    // No film was opened on this engine, and the stop still puts it aside as the spare.
    ASSERT_EQ(engines.spare(), second.data());
    // This task is run to its end, so the checks after it need no waiting.
    runTask(engines.releaseSpare());
    EXPECT_EQ(engines.spare(), nullptr);
    EXPECT_TRUE(!second || second->released());
}

/*
 * Feeds scripted position, length, buffering and end reports into playback and checks what comes
 * out: saved progress, completion, resume, recovery and the next episode. Most tests open their
 * item through one helper, which also reports a length, then emit engine events and spin the event
 * loop so that these are handled before the results are read. Rules that depend on time are driven
 * by moving the test clock, not by waiting. The progress records and the engine's call list keep
 * growing during a test, so they are cleared wherever only the later entries count.
 */
#include "playback_fixture.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

namespace {

class PlaybackProgress : public PlaybackFixture {
protected:
    // Opens the item on a started engine that reports `engineDuration`.
    PlaybackProvider &playing(const MediaItem &item, milliseconds engineDuration) {
        // The provider comes first, then the hook for new engines, then the open. Only after the
        // open is engine() used, because the engine may not exist before.
        PlaybackProvider &p = makePlayback();
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        auto run = start(p.open(item, true));
        EXPECT_TRUE(driveUntilDone(run));
        // Ends the loading state and reports the length before any position, so the ticks a test
        // sends later are measured against a known length.
        engine()->emitBuffering(false);
        engine()->emitDuration(engineDuration);
        spin();
        return p;
    }
    // Turns the saved fraction back into whole seconds. For 100 minutes, second 5 is stored as
    // 5000/6000000, and multiplying by 6000000 and dividing by 1000 gives 5 again; the rounding
    // removes the floating-point error. Completion records, with a progress of 1, are left out.
    std::vector<std::int64_t> recordedSeconds(const QString &id, milliseconds engineDuration) const {
        std::vector<std::int64_t> out;
        for (const ProgressRecord &r : progressRecords)
            if (r.itemId == id && r.progress < 1)
                out.push_back(std::llround(r.progress * double(engineDuration.count()) / 1000.0));
        return out;
    }
};

} // namespace

TEST_F(PlaybackProgress, RecordsEveryFiveSecondsOfPlayhead) {
    const milliseconds length = minutes(100);
    PlaybackProvider &p = playing(vod(QStringLiteral("film"), length), length);
    // Second 4 gives nothing and second 5 is saved. 5.2 s and 5.9 s fall in the same second and
    // are not saved again. 10 is saved, 10.4 is not, 14 is no multiple of five, and 15 is saved.
    const milliseconds ticks[] = {milliseconds(4900), seconds(5),  milliseconds(5200),
                                  milliseconds(5900), seconds(10), milliseconds(10400),
                                  seconds(14),        seconds(15), seconds(10)};
    for (const milliseconds t : ticks) {
        engine()->emitPosition(t);
        spin();
    }
    // A seek back records its second again.
    EXPECT_EQ(recordedSeconds(QStringLiteral("film"), length), (std::vector<std::int64_t>{5, 10, 15, 10}));
    for (const ProgressRecord &r : progressRecords) {
        // Periodic records carry the full length and no forced scrobble, unlike the record made by
        // a stop.
        EXPECT_EQ(r.duration, length);
        EXPECT_FALSE(r.forceScrobble);
    }
    // The value follows the playhead back to 10 and does not stay at the highest second, 15. This
    // is what lets a second be saved again after a seek back.
    EXPECT_EQ(p.session().lastProgressSecond, 10);
    EXPECT_EQ(p.position(), seconds(10));
}

// The catalogue says 20 minutes and the engine 40. The longer value must replace the one in the
// current item and also become the longest runtime of the session.
TEST_F(PlaybackProgress, EngineDurationReplacesAShorterCatalogueOne) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film"), minutes(20)), minutes(40));
    engine()->emitPosition(seconds(5));
    spin();
    EXPECT_EQ(p.session().current->duration, milliseconds(minutes(40)));
    EXPECT_EQ(p.session().longestRuntime, milliseconds(minutes(40)));
    // Nineteen minutes in, the runtime used is the engine's: no completion.
    engine()->emitPosition(minutes(19));
    spin();
    // 19 minutes are 95% of the catalogue's length but only 47.5% of the engine's.
    EXPECT_FALSE(p.session().completedItemId);
}

TEST_F(PlaybackProgress, LiveChannelsRecordNoProgress) {
    // A live HLS window: the engine's length is the window's, not the channel's.
    MediaItem live = channel(QStringLiteral("Alpha"), QStringLiteral("a"));
    live.playUrl = QStringLiteral("http://example.invalid/live/alpha.m3u8");
    lib->catalog = makeSharedList<MediaItem>({live});
    playing(live, seconds(0));
    engine()->emitDuration(seconds(30));
    // For a film these ticks would save the seconds 5, 10, 15 and 20.
    for (int s = 1; s <= 20; ++s)
        engine()->emitPosition(seconds(s));
    spin();
    EXPECT_TRUE(progressRecords.empty());
}

// A playlist entry listed as live whose stream the engine plays with a length
// of its own keeps its place like a film; a live stream without one does not.
TEST_F(PlaybackProgress, ALiveEntryWithALengthOfItsOwnKeepsItsPlace) {
    struct Case {
        const char *name;
        QString url;
        milliseconds engineDuration;
        bool fixedLength;
    };
    // A length alone is not enough: the m3u8 entry reports 90 s and still counts as live, because
    // that is the length of its window. The mp4 with three minutes is treated as a film, and the
    // ts stream reports no length at all.
    const Case cases[] = {
        {"a file", QStringLiteral("http://example.invalid/films/news.mp4"), minutes(3), true},
        {"a stream without a length", QStringLiteral("http://example.invalid/live/7.ts"), milliseconds(0),
         false},
        {"a live HLS window", QStringLiteral("http://example.invalid/live/7.m3u8"), seconds(90), false},
    };
    for (const Case &c : cases) {
        // The cases share one item id, so records left from the case before would be counted
        // again.
        progressRecords.clear();
        MediaItem entry = channel(QStringLiteral("News"), QStringLiteral("7"));
        entry.playUrl = c.url;
        PlaybackProvider &p = playing(entry, c.engineDuration);
        EXPECT_EQ(p.dvr().playsFixedLengthLive(), c.fixedLength) << c.name;
        for (int sec = 1; sec <= 10; ++sec)
            engine()->emitPosition(seconds(sec));
        spin();
        // Both branches name the vector type because the conditional operator needs a common type,
        // which bare braces do not give.
        const std::vector<std::int64_t> expected =
            c.fixedLength ? std::vector<std::int64_t>{5, 10} : std::vector<std::int64_t>{};
        EXPECT_EQ(recordedSeconds(entry.id, c.engineDuration), expected) << c.name;
        // The provider goes before the next round, which makes its own.
        p.dispose();
        playback.reset();
    }
}

TEST_F(PlaybackProgress, ALiveEntryWithALengthResumesWhereItWasLeft) {
    MediaItem entry = channel(QStringLiteral("News"), QStringLiteral("7"));
    entry.playUrl = QStringLiteral("http://example.invalid/films/news.mp4");
    PlaybackSeams seams = recordingSeams();
    // Captured by value, since the provider keeps this function. The captures of a coroutine
    // lambda live in the lambda object and not in the coroutine, so the seams must last as long as
    // the call does.
    seams.resumeSnapshotFor = [entry](MediaItem asked) -> QCoro::Task<std::optional<MediaItem>> {
        if (asked.id != entry.id)
            co_return std::nullopt;
        MediaItem left = entry;
        // Half of the three minutes reported below is 90000 ms, the seek the test looks for.
        left.progress = 0.5;
        co_return left;
    };
    PlaybackProvider &p = makePlayback(std::move(seams));
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    auto run = start(p.open(entry, true));
    // The engine reports the file's length while the open waits for it.
    ASSERT_TRUE(driveUntilDone(run, [&] {
        // This step runs while the open is in progress, perhaps before an engine exists, hence the
        // check.
        if (engine()) {
            engine()->emitBuffering(false);
            engine()->emitDuration(minutes(3));
        }
    }));
    // The resume point is saved as a fraction, so the seek can be worked out only once the length
    // is known. The joined call list is printed if the seek is missing.
    EXPECT_TRUE(engine()->calls().contains(QStringLiteral("seek 90000")))
        << engine()->calls().join(", ").toStdString();
}

// The event loop is not spun here: what is counted comes straight from the ticks and from the test
// clock.
TEST_F(PlaybackProgress, TickNotificationsAtMostEvery200Milliseconds) {
    const milliseconds length = minutes(100);
    PlaybackProvider &p = playing(vod(QStringLiteral("film"), length), length);
    Spy changes(&p, &PlaybackProvider::changed);
    engine()->emitPosition(milliseconds(100)); // notifies at once
    clock.advanceMs(50);
    engine()->emitPosition(milliseconds(150)); // held for later
    engine()->emitPosition(milliseconds(180));
    // The second and third ticks fall inside the 200 ms that began with the first, so neither has
    // notified yet.
    EXPECT_EQ(changes.count(), 1);
    clock.advanceMs(200);
    // Both held ticks end in one notification, not two.
    EXPECT_EQ(changes.count(), 2);
    // Nothing is waiting now, so this only lets the interval run out and the next tick notifies at
    // once.
    clock.advanceMs(200);
    engine()->emitPosition(milliseconds(600));
    EXPECT_EQ(changes.count(), 3);
}

// The limit is inclusive: 1600 ms before the end is too early, and exactly 1500 ms completes the
// item.
TEST_F(PlaybackProgress, NearEndCompletesOnceWithinOneAndAHalfSeconds) {
    const milliseconds length = minutes(100);
    PlaybackProvider &p = playing(vod(QStringLiteral("film"), length), length);
    engine()->emitPosition(length - milliseconds(1600));
    spin();
    EXPECT_FALSE(p.session().completedItemId);
    engine()->emitPosition(length - milliseconds(1500));
    spin();
    EXPECT_EQ(p.session().completedItemId, QStringLiteral("film"));
    // The engine's own end report follows the early completion and must not save it a second time.
    engine()->emitCompleted(true);
    spin();
    int completions = 0;
    // A completion is saved with a progress of exactly 1, which sets it apart from the periodic
    // records.
    for (const ProgressRecord &r : progressRecords)
        completions += r.progress == 1 ? 1 : 0;
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(linesContaining(QStringLiteral("near-end item=film")), 1);
}

// An end reported at 50 of 100 minutes is taken as a broken stream. Playback seeks back to the
// last position and unpauses, but only six times in a row.
TEST_F(PlaybackProgress, FalseEndsRecoverUntilTheSeventhInARow) {
    const milliseconds length = minutes(100);
    PlaybackProvider &p = playing(vod(QStringLiteral("film"), length), length);
    engine()->emitPosition(minutes(50));
    spin();
    for (int i = 1; i <= 7; ++i) {
        // Cleared in each round, so that the seek and unpause found below belong to this end and
        // not to an earlier one.
        engine()->clearCalls();
        engine()->emitCompleted(true);
        spin();
        const bool recovered = engine()->calls().contains(QStringLiteral("set pause=no"));
        EXPECT_EQ(recovered, i <= 6) << i;
        if (i <= 6) {
            // 50 minutes are 3000000 ms, the position known before the false end.
            EXPECT_TRUE(engine()->calls().contains(QStringLiteral("seek 3000000"))) << i;
        }
        // The flag has to drop before the next round can report a new end. The 3 s that follow
        // keep the ends well under 30 s apart, so the count goes on.
        engine()->emitCompleted(false);
        clock.advanceMs(3000);
        spin();
    }
    EXPECT_EQ(linesContaining(QStringLiteral("eof recover gave up after 7 (progress)")), 1);
    EXPECT_FALSE(p.session().completedItemId);

    // A pause of more than 30 seconds starts the count again.
    clock.advanceMs(31000);
    engine()->clearCalls();
    // After the seventh end the clock moved 3 s and then 31 s, so this end comes 34 s later and
    // counts as the first of a new row.
    engine()->emitCompleted(true);
    spin();
    EXPECT_TRUE(engine()->calls().contains(QStringLiteral("set pause=no")));
}

TEST_F(PlaybackProgress, EndOfFileTooEarlyIsNotRecovered) {
    const milliseconds length = minutes(100);
    PlaybackProvider &p = playing(vod(QStringLiteral("film"), length), length);
    engine()->emitPosition(milliseconds(1500));
    // Cleared after the tick, so that the calls made by the open do not hide whether the end
    // caused any.
    engine()->clearCalls();
    engine()->emitCompleted(true);
    spin();
    // At 1.5 s the end report leads to no seek, no unpause and no completion, only to a log line
    // with the reason.
    EXPECT_TRUE(engine()->calls().isEmpty());
    EXPECT_FALSE(p.session().completedItemId);
    EXPECT_EQ(linesContaining(QStringLiteral("reason=too-early")), 1);
}

TEST_F(PlaybackProgress, CompletedEpisodeOpensTheNextInTheSameChrome) {
    MediaItem e1 = vod(QStringLiteral("e1"), minutes(40));
    e1.seriesId = QStringLiteral("show");
    e1.seasonNumber = 1;
    e1.episodeNumber = 1;
    // Copied from the first episode, so series, season and length are the same and only id,
    // address and number differ.
    MediaItem e2 = e1;
    e2.id = QStringLiteral("e2");
    e2.playUrl = QStringLiteral("http://example.invalid/e2");
    e2.episodeNumber = 2;
    PlaybackSeams seams = recordingSeams();
    // Answers for the first episode alone. The second gets none, so the chain stops there.
    seams.nextEpisodeItem = [e2](MediaItem episode) -> QCoro::Task<std::optional<MediaItem>> {
        if (episode.id == u"e1")
            co_return e2;
        co_return std::nullopt;
    };
    PlaybackProvider &p = makePlayback(std::move(seams));
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    auto run = start(p.open(e1, false));
    ASSERT_TRUE(driveUntilDone(run));
    EXPECT_TRUE(p.isMinimized());
    engine()->emitBuffering(false);
    engine()->emitDuration(minutes(40));
    // One second before the end lies inside the 1.5 s limit, so the episode completes without an
    // end report from the engine.
    engine()->emitPosition(minutes(40) - seconds(1));
    // The new id alone would not do, because the current item may change while the open is still
    // running. The wait also needs the opening and advancing states to be over.
    ASSERT_TRUE(driveUntil([&] {
        return p.session().current && p.session().current->id == u"e2" && !p.session().opening &&
               !p.session().advancingEpisode;
    }));
    EXPECT_TRUE(p.isMinimized());
    EXPECT_EQ(linesContaining(QStringLiteral("advance-next from=e1 to=e2")), 1);
}

TEST_F(PlaybackProgress, SeekBusyEndsAfterTheBufferingItCaused) {
    const milliseconds length = minutes(100);
    PlaybackProvider &p = playing(vod(QStringLiteral("film"), length), length);
    auto seeking = start(p.progress().seekTo(minutes(10)));
    spin();
    // The seek task is done as soon as the engine has been told, but playback stays busy until the
    // seek has settled.
    ASSERT_TRUE(seeking->done);
    EXPECT_TRUE(p.progress().seekBusy());
    EXPECT_TRUE(p.isLoading());
    engine()->emitBuffering(true);
    EXPECT_TRUE(p.progress().seekBusy());
    // The seek is over only when buffering that began after it has ended.
    engine()->emitBuffering(false);
    EXPECT_FALSE(p.progress().seekBusy());
    // The engine has sent no position, so this is the target of the seek.
    EXPECT_EQ(p.position(), minutes(10));

    // Without buffering the seek settles after 150 ms.
    auto again = start(p.progress().seekTo(milliseconds(-5)));
    spin();
    // A target before the start is raised to 0, so -5 ms becomes "seek 0".
    EXPECT_TRUE(engine()->calls().contains(QStringLiteral("seek 0")));
    EXPECT_TRUE(p.progress().seekBusy());
    clock.advanceMs(150);
    EXPECT_FALSE(p.progress().seekBusy());
}

TEST_F(PlaybackProgress, StopFlushesTheProgressOfTheItem) {
    const milliseconds length = minutes(100);
    PlaybackProvider &p = playing(vod(QStringLiteral("film"), length), length);
    engine()->emitPosition(minutes(25));
    spin();
    // 25 minutes are second 1500, a multiple of five, so the tick made a record of its own.
    // Clearing it leaves just the one from the stop.
    progressRecords.clear();
    auto stopping = start(p.stop());
    ASSERT_TRUE(driveUntilDone(stopping));
    ASSERT_EQ(progressRecords.size(), 1u);
    EXPECT_DOUBLE_EQ(progressRecords.front().progress, 0.25);
    // The flush on stop asks for a forced scrobble, which the periodic records do not.
    EXPECT_TRUE(progressRecords.front().forceScrobble);
}

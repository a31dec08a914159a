/*
 * Drives a whole playback session through open, stop, minimise and retry, with scripted engines in
 * place of real ones. A test sets the engine script or replaces a seam, begins the coroutine with
 * start(), lets it run through spin() or driveUntilDone(), and then reads the session, the
 * engine's call list and the log lines. Where two operations overlap, a Completion gate or a held
 * engine open fixes the point at which the older one stops, so the order in which they finish is
 * the test's choice. Signals can be emitted only once an open has got as far as creating its
 * engine.
 */
#include "playback_fixture.h"

#include "services/parental/parental_lock_provider.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

namespace {

class PlaybackOpen : public PlaybackFixture {};

} // namespace

TEST_F(PlaybackOpen, OpensAnItemAndStopEndsTheSession) {
    PlaybackProvider &p = makePlayback();
    // The script is in time although the provider already exists, because engines are created
    // during an open and not by makePlayback().
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    const MediaItem film = vod(QStringLiteral("film"));
    auto run = start(p.open(film, true));
    ASSERT_TRUE(driveUntilDone(run));
    ASSERT_FALSE(run->error);
    ASSERT_TRUE(p.session().current);
    EXPECT_EQ(p.session().current->id, film.id);
    EXPECT_FALSE(p.session().opening);
    EXPECT_FALSE(p.errorText());
    EXPECT_TRUE(p.isExpanded());
    EXPECT_EQ(p.currentPlayUrl(), film.playUrl);
    EXPECT_TRUE(lib->playbackActive);
    // Calls are recorded as text with the address after the verb, so an exact match shows that the
    // address reached the engine unchanged.
    EXPECT_TRUE(engine()->calls().contains(QStringLiteral("open ") + film.playUrl));
    // Comparing the whole list also fails when the same open is recorded as watched twice.
    EXPECT_EQ(watches, QStringList{film.id});

    auto stopping = start(p.stop());
    ASSERT_TRUE(driveUntilDone(stopping));
    EXPECT_FALSE(p.session().current);
    EXPECT_FALSE(p.isExpanded());
    EXPECT_FALSE(lib->playbackActive);
    EXPECT_EQ(p.session().sessionPosition, milliseconds(0));
    // Still one after the stop, so stopping made no replacement engine.
    EXPECT_EQ(engines.created(), 1);
    // Kept started for the next open, until memory runs short.
    const QPointer<ScriptedPlaybackEngine> kept = engines.engines().front();
    // The tracking pointer turns null if the engine is deleted, so this shows that the stop left
    // the object alive.
    ASSERT_TRUE(kept);
    EXPECT_EQ(p.spareEngine(), kept.data());
    EXPECT_FALSE(kept->released());
    p.releaseSpareEngine();
    EXPECT_EQ(p.spareEngine(), nullptr);
    // The release may go on after releaseSpareEngine() has returned, hence the wait. Null is
    // tested first because the engine may be deleted before its released state can be read.
    EXPECT_TRUE(runUntil([&] { return !kept || kept->released(); }, seconds(10)));
}

TEST_F(PlaybackOpen, OnlyTheSecondOfTwoQuickOpensSurvives) {
    auto gate = std::make_shared<Completion>();
    PlaybackSeams seams = recordingSeams();
    // Only the second item waits here, so the first gets through to the engine. The captured gate
    // lives in the lambda object and not in the coroutine frame, so the stored seam has to outlive
    // a call that is suspended at the gate.
    seams.preparePlayable = [gate](PreparedPlayable playable) -> QCoro::Task<PreparedPlayable> {
        if (playable.item.id == u"second")
            co_await gate->wait();
        co_return playable;
    };
    PlaybackProvider &p = makePlayback(std::move(seams));
    // Keeps the first open pending inside the engine, so that the second one begins while it is
    // unfinished.
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.holdOpens(true); });

    auto first = start(p.open(vod(QStringLiteral("first")), true));
    spin();
    ASSERT_NE(engine(), nullptr);
    // Shows that the first open is past its preparation and waits in the engine. Without this the
    // test could pass with the first open overtaken at some earlier step.
    EXPECT_EQ(engine()->heldOpens(), 1);
    auto second = start(p.open(vod(QStringLiteral("second")), true));
    spin();
    // The first open's engine open ends; it finds itself overtaken.
    engine()->holdOpens(false);
    spin();
    // The first open has ended while the second still waits at the gate, so the opening and
    // loading flags below belong to the second. An overtaken open that reset them on its way out
    // would fail here.
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(second->done);
    EXPECT_TRUE(p.session().opening);
    EXPECT_TRUE(p.isLoading());
    ASSERT_TRUE(p.session().current);
    EXPECT_EQ(p.session().current->id, QStringLiteral("second"));

    gate->complete();
    // This engine is not scripted to start by itself, so the step passed in reports playing while
    // the open is driven to its end.
    ASSERT_TRUE(driveUntilDone(second, [&] { engine()->emitPlaying(true); }));
    EXPECT_FALSE(p.session().opening);
    EXPECT_EQ(p.session().current->id, QStringLiteral("second"));
    // Both opens raise the epoch, the overtaken one included, which gives 2.
    EXPECT_EQ(p.session().openEpoch, 2);
    EXPECT_EQ(engine()->calls().filter(QStringLiteral("open ")),
              (QStringList{QStringLiteral("open http://example.invalid/first"),
                           QStringLiteral("open http://example.invalid/second")}));
    // Two opens ran but one such line is expected, so the overtaken open has to end without
    // logging it.
    EXPECT_EQ(linesContaining(QStringLiteral("open in ")), 1);
}

TEST_F(PlaybackOpen, StopDuringAnOpenLeavesTheSessionEmpty) {
    auto gate = std::make_shared<Completion>();
    PlaybackSeams seams = recordingSeams();
    // Every open waits here whatever its item, which stops it before an engine is made.
    seams.preparePlayable = [gate](PreparedPlayable playable) -> QCoro::Task<PreparedPlayable> {
        co_await gate->wait();
        co_return playable;
    };
    PlaybackProvider &p = makePlayback(std::move(seams));
    auto opening = start(p.open(vod(QStringLiteral("film")), true));
    spin();
    // The item becomes current before its preparation ends, so the stop below has something to
    // clear.
    EXPECT_TRUE(p.session().current);
    auto stopping = start(p.stop());
    ASSERT_TRUE(driveUntilDone(stopping));
    // Opened only after the stop has finished, so the open resumes in a session that is already
    // empty. It must neither put its item back nor report an error.
    gate->complete();
    ASSERT_TRUE(driveUntilDone(opening));
    EXPECT_FALSE(p.session().current);
    EXPECT_FALSE(p.session().opening);
    EXPECT_FALSE(p.errorText());
    EXPECT_EQ(engines.created(), 0);
}

TEST_F(PlaybackOpen, MinimizeDuringAnOpenKeepsThePlayerDocked) {
    PlaybackProvider &p = makePlayback();
    engines.onCreate([](ScriptedPlaybackEngine &e) {
        // The hold leaves time to minimise in the middle of the open. Starting on open then lets
        // the released open finish without a separate playing signal.
        e.holdOpens(true);
        e.setStartsOnOpen(true);
    });
    auto opening = start(p.open(vod(QStringLiteral("film")), true));
    spin();
    // Has to come before the release. An open that finishes undisturbed leaves the player
    // expanded, and here that must not override the user's choice.
    p.minimize();
    engine()->releaseOpens();
    ASSERT_TRUE(driveUntilDone(opening));
    EXPECT_TRUE(p.isMinimized());
    EXPECT_FALSE(p.isExpanded());
}

TEST_F(PlaybackOpen, ReopeningThePlayingItemOnlyShowsIt) {
    PlaybackProvider &p = makePlayback();
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    const MediaItem film = vod(QStringLiteral("film"));
    auto first = start(p.open(film, true));
    ASSERT_TRUE(driveUntilDone(first));
    // Drops the first open from the record, so an open found below can only come from the later
    // calls.
    engine()->clearCalls();
    p.minimize();
    // The docked player of the same session stays docked.
    auto again = start(p.open(film, true));
    ASSERT_TRUE(driveUntilDone(again));
    EXPECT_TRUE(engine()->calls().filter(QStringLiteral("open ")).isEmpty());
    EXPECT_TRUE(p.isMinimized());
    // The log line shows which path was taken. A docked player and no engine open would also
    // result if the second call were simply dropped.
    EXPECT_EQ(linesContaining(QStringLiteral("open keep mini (same-session reload) id=film switching=false")),
              1);

    // Not playing and at position zero: the same item loads again.
    engine()->emitPlaying(false);
    // The item is the same as before and only the playing state has changed, which is enough to
    // turn showing the player into a real load.
    auto reload = start(p.open(film, true));
    ASSERT_TRUE(driveUntilDone(reload));
    EXPECT_EQ(engine()->calls().filter(QStringLiteral("open ")).size(), 1);
}

TEST_F(PlaybackOpen, GatesThatRefuseAnOpen) {
    struct Case {
        const char *name;
        MediaItem item;
        // Set for each row because the torrent refusal is checked on a TV host, while the other
        // rows run on Android.
        KivoHostKind host;
        std::optional<QString> error; // none: the open is ignored
    };
    MediaItem list = vod(QStringLiteral("list"));
    // The upper-case extension and the query after it make sure that the check ignores case and
    // looks at the path, not at the end of the address.
    list.playUrl = QStringLiteral("http://example.invalid/channels.M3U?x=1");
    MediaItem torrent = vod(QStringLiteral("magnet"));
    torrent.playUrl = QStringLiteral("magnet:?xt=urn:btih:abc");
    MediaItem dropped = channel(QStringLiteral("Gone"), QStringLiteral("g1"));
    dropped.sourceId = QStringLiteral("removed-source");
    const Case cases[] = {
        {"channel list", list, KivoHostKind::android,
         QStringLiteral(
             "This URL is an M3U channel list, not a stream. Add it under Sources → M3U playlist (or "
             "use Add stream URL — playlists are imported automatically).")},
        {"torrent on a TV host", torrent, KivoHostKind::tizen,
         QStringLiteral("Torrents are not supported on this device.")},
        {"live channel of a removed source", dropped, KivoHostKind::android, std::nullopt},
    };
    for (const Case &c : cases) {
        PlaybackProvider &p = makePlayback(std::nullopt, c.host);
        auto run = start(p.open(c.item, true));
        ASSERT_TRUE(driveUntilDone(run)) << c.name;
        // Both sides are optional, so an ignored open must have no error at all; an empty text
        // would not match.
        EXPECT_EQ(p.errorText(), c.error) << c.name;
        // A refusal with a message keeps its item current, so the list and torrent rows have one.
        // The removed source's channel is ignored and leaves the session empty.
        EXPECT_EQ(p.session().current.has_value(), c.error.has_value()) << c.name;
        EXPECT_FALSE(p.session().opening) << c.name;
        // The count runs on across the rows, so it stays at zero only if none of them reached an
        // engine.
        EXPECT_EQ(engines.created(), 0) << c.name;
        // Every row needs a session without the previous row's item or error, so the old one is
        // disposed and dropped before the next is made.
        playback->dispose();
        playback.reset();
    }
    // An ".m3u8" path is a stream.
    EXPECT_FALSE(PlaybackProvider::isChannelListUrl(QStringLiteral("https://h/live/index.m3u8")));
    // A local path is no channel list address even with the list extension.
    EXPECT_FALSE(PlaybackProvider::isChannelListUrl(QStringLiteral("/local/list.m3u")));
}

TEST_F(PlaybackOpen, ParentalLockBlocksHiddenItemsUntilUnlocked) {
    ParentalLockProvider lock(kProfileId);
    lib->parentalLock = &lock; // not loaded yet: engaged
    PlaybackProvider &p = makePlayback();
    MediaItem adult = vod(QStringLiteral("adult"));
    adult.isAdult = true;
    auto run = start(p.open(adult, true));
    ASSERT_TRUE(driveUntilDone(run));
    EXPECT_FALSE(p.session().current);
    EXPECT_EQ(linesContaining(QStringLiteral("open blocked by parental lock id=adult")), 1);
    // The lock is a local that ends with this function while the library lives on, so the library
    // must let go of it first.
    lib->parentalLock = nullptr;
}

TEST_F(PlaybackOpen, ResumeTargetOnlyInsideTheWatchedRange) {
    const std::pair<double, bool> cases[] = {
        {0.02, false}, {0.021, true}, {0.5, true}, {0.949, true}, {0.95, false}};
    // Both bounds are exclusive: 0.02 and 0.95 give no resume target, while 0.021 and 0.949 do.
    for (const auto &[progress, resumes] : cases) {
        MediaItem film = vod(QStringLiteral("f"));
        film.progress = progress;
        EXPECT_EQ(PlaybackProvider::resumeFractionFor(film).has_value(), resumes) << progress;
    }
    MediaItem live = channel(QStringLiteral("Alpha"), QStringLiteral("a"));
    // 0.5 is well inside the range, so the missing target below comes from the item being live.
    live.progress = 0.5;
    EXPECT_FALSE(PlaybackProvider::resumeFractionFor(live));
}

TEST_F(PlaybackOpen, ResumesWhereTheItemWasLeft) {
    engines.onCreate([](ScriptedPlaybackEngine &e) {
        // The open is held so that duration and position can be reported before it completes.
        // Starting on open lets it finish once the hold is lifted.
        e.setStartsOnOpen(true);
        e.holdOpens(true);
    });
    MediaItem film = vod(QStringLiteral("film"), minutes(100));
    // Half of 100 minutes is 50 minutes, or 3000000 milliseconds, the number in the seek call
    // below.
    film.progress = 0.5;
    // Where the engine lands after opening at 50 minutes, and whether the
    // session seeks to 50 minutes then.
    const std::pair<milliseconds, bool> cases[] = {{minutes(48), true}, {minutes(50) - seconds(2), false}};
    // Landing at 48 minutes is two minutes short and needs a seek. Landing at 49:58 is two seconds
    // short, which counts as close enough.
    for (const auto &[landing, seeks] : cases) {
        PlaybackProvider &p = makePlayback();
        auto run = start(p.open(film, true));
        spin();
        ASSERT_NE(engine(), nullptr);
        engine()->emitDuration(minutes(100));
        engine()->emitPosition(landing);
        engine()->holdOpens(false);
        ASSERT_TRUE(driveUntilDone(run));
        ASSERT_EQ(engine()->openedMedia().size(), 1);
        // The start position is handed over with the open in both rows; the seek only corrects an
        // engine that did not honour it.
        EXPECT_EQ(engine()->openedMedia().front().start, milliseconds(minutes(50)));
        EXPECT_EQ(engine()->calls().contains(QStringLiteral("seek 3000000")), seeks) << landing.count();
        // Also catches a seek to some other position, which the check for the exact call would
        // miss.
        EXPECT_EQ(engine()->calls().filter(QStringLiteral("seek ")).size(), seeks ? 1 : 0) << landing.count();
        playback->dispose();
        playback.reset();
    }
}

TEST_F(PlaybackOpen, RetryGivesWayToANewerOpen) {
    auto gate = std::make_shared<Completion>();
    bool holdRetry = false;
    PlaybackSeams seams = recordingSeams();
    // The flag is captured by reference, so the first open passes freely and the retry of the same
    // item waits once the flag is set.
    seams.preparePlayable = [gate, &holdRetry](PreparedPlayable playable) -> QCoro::Task<PreparedPlayable> {
        if (holdRetry && playable.item.id == u"first")
            co_await gate->wait();
        co_return playable;
    };
    PlaybackProvider &p = makePlayback(std::move(seams));
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    auto first = start(p.open(vod(QStringLiteral("first")), true));
    ASSERT_TRUE(driveUntilDone(first));

    holdRetry = true;
    auto retrying = start(p.retry());
    spin();
    EXPECT_TRUE(p.session().opening);
    auto second = start(p.open(vod(QStringLiteral("second")), true));
    ASSERT_TRUE(driveUntilDone(second));
    // The newer open is complete by now, so the retry resumes last, when it could do the most
    // damage to the session.
    gate->complete();
    ASSERT_TRUE(driveUntilDone(retrying));
    EXPECT_EQ(p.session().current->id, QStringLiteral("second"));
    EXPECT_FALSE(p.session().opening);
    // The retry never opened its item over the newer one.
    EXPECT_EQ(engine()->calls().filter(QStringLiteral("open ")).last(),
              QStringLiteral("open http://example.invalid/second"));
    // The one entry is the original open. Looking at the last call alone would miss a retry that
    // opened the item before the second one did.
    EXPECT_EQ(engine()->calls().filter(QStringLiteral("open http://example.invalid/first")).size(), 1);
}

TEST_F(PlaybackOpen, RetryReopensAfterAnErrorAndShowsItsOwnFailure) {
    PlaybackProvider &p = makePlayback();
    engines.onCreate([](ScriptedPlaybackEngine &e) {
        e.failNext(QStringLiteral("open"), QStringLiteral("no such file"));
    });
    auto first = start(p.open(vod(QStringLiteral("film")), true));
    ASSERT_TRUE(driveUntilDone(first));
    EXPECT_EQ(p.errorText(), QStringLiteral("no such file"));
    EXPECT_FALSE(p.isLoading());

    // A different text from the first failure, so an old message left standing would be noticed.
    engine()->failNext(QStringLiteral("open"), QStringLiteral("still missing"));
    auto retrying = start(p.retry());
    ASSERT_TRUE(driveUntilDone(retrying));
    EXPECT_EQ(p.errorText(), QStringLiteral("still missing"));
    EXPECT_FALSE(p.session().opening);

    // No failure is armed this time, so the retry goes through and has to clear the error.
    auto again = start(p.retry());
    ASSERT_TRUE(driveUntilDone(again));
    EXPECT_FALSE(p.errorText());
    // The first open, the failed retry and the good one make 3. Failed opens are recorded too, and
    // all three went to the same engine.
    EXPECT_EQ(engine()->calls().filter(QStringLiteral("open ")).size(), 3);
}

TEST_F(PlaybackOpen, CodecFailureFallsBackToSoftwareDecodingOnce) {
    PlaybackProvider &p = makePlayback();
    auto run = start(p.open(vod(QStringLiteral("film")), true));
    ASSERT_TRUE(driveUntilDone(run));
    EXPECT_FALSE(engine()->createOptions().softwareDecoding);
    engine()->emitError(QStringLiteral("Could not open codec."));
    // Waits for the flag as well, since the second engine's existence alone does not show that the
    // fallback has ended.
    ASSERT_TRUE(runUntil([&] { return engines.created() == 2 && !p.session().softwareFallbackInFlight; }));
    EXPECT_TRUE(engine()->createOptions().softwareDecoding);
    // The first engine's entry must read null: it was destroyed, not kept as a spare as after a
    // stop.
    EXPECT_TRUE(engines.engines().front() == nullptr);
    EXPECT_FALSE(p.errorText());
    // A second codec failure in the session is shown.
    engine()->emitError(QStringLiteral("Could not open codec."));
    spin();
    EXPECT_EQ(p.errorText(), QStringLiteral("Could not open codec."));
    EXPECT_EQ(engines.created(), 2);
}

TEST_F(PlaybackOpen, AnAddressOpensWithThePlaybackHeaders) {
    PlaybackProvider &p = makePlayback();
    MediaItem film = vod(QStringLiteral("film"));
    film.playUrl = QStringLiteral("http://media.example/film.mp4");
    // The lower-case name has to be recognised as the User-Agent. A comparison by exact case would
    // send the default next to it.
    film.httpHeaders = {{QStringLiteral("user-agent"), QStringLiteral("Box/1")},
                        {QStringLiteral("Referer"), QStringLiteral("http://media.example/")},
                        {QStringLiteral("X-Kivo-Drm"), QStringLiteral("clear")}};
    auto run = start(p.open(film, true));
    ASSERT_TRUE(driveUntilDone(run));
    ASSERT_FALSE(engine()->openedMedia().isEmpty());
    QStringList sent;
    for (const auto &header : engine()->openedMedia().front().headers)
        sent.append(header.first + QStringLiteral(": ") + header.second);
    // The item's User-Agent stands in for the default, the DRM hint stays behind.
    EXPECT_EQ(sent, (QStringList{"user-agent: Box/1", "Accept: */*", "Referer: http://media.example/"}));
}

// The live DVR window and timeshift clips of the session, on scripted engines
// under a manual clock, with an Xtream source on a loopback fake panel.
#include "playback_fixture.h"
#include "providers/library/guide/library_guide.h"

#include "models/epg_program.h"
#include "models/xtream_credentials.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_media_servers.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "services/media_server/plex_client.h"
#include "support/fake_plex_server.h"
#include "support/local_zone.h"

#include "compat/detach.h"
#include "services/media_server/media_server_live_ids.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// Times in these tests are microseconds, like clock.nowUs(). Clip ids and the steps of the manual
// clock are in milliseconds, hence the divisions by 1000 further down.
constexpr std::int64_t kDvrSecondUs = 1'000'000;
constexpr std::int64_t kDvrMinuteUs = 60 * kDvrSecondUs;
constexpr std::int64_t kDvrHourUs = 60 * kDvrMinuteUs;

// A test builds a channel with xtreamChannel(), starts it with playLive(), seeks through drive()
// and then reads the session, the DVR state and what the scripted engine was asked to do. Time
// moves only with the manual clock, so most times can be compared exactly.
class PlaybackDvr : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        // A fixed noon makes the ids and addresses derived from the time the same on each run.
        clock.setNowUs(DateTime::parseIso(u"2026-03-01T12:00:00Z")->usSinceEpoch());
        // The /alt address is a second one on the same panel. The test of the nine candidates
        // relies on it to have more than nine to choose from.
        IptvSource x = xtreamSource(panel.base(), panel.base() + QStringLiteral("/alt"), QStringLiteral("user"),
                                    QStringLiteral("pass"));
        // Must equal the source id that xtreamChannel() gives its item, or the channel would have
        // no source.
        x.id = QStringLiteral("x");
        lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1")), x}));
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    }

    std::int64_t now() const { return clock.nowUs(); }

    // The stream id and the guide id must match those in addProgramme(). The play address carries
    // no user or password; the addresses the engine gets do.
    MediaItem xtreamChannel(std::int64_t catchupDays, const QString &path = QStringLiteral("/live/77.ts")) {
        MediaItem m = item(QStringLiteral("ch-77"), QStringLiteral("x"), MediaKind::live, MediaOrigin::iptvXtream);
        m.title = QStringLiteral("Sport One");
        m.streamId = QStringLiteral("77");
        m.catchupDays = catchupDays;
        m.epgChannelId = QStringLiteral("sport.hd");
        m.playUrl = panel.base() + path;
        lib->catalog = makeSharedList<MediaItem>({m});
        return m;
    }
    // The guide map is keyed by the stream id, 77, while the programme itself names the guide
    // channel, sport.hd.
    void addProgramme(std::int64_t startUs, std::int64_t endUs, const QString &title = QStringLiteral("Match")) {
        EpgProgram p;
        p.channelId = QStringLiteral("sport.hd");
        p.title = title;
        p.start = DateTime::fromUsSinceEpoch(startUs);
        p.end = DateTime::fromUsSinceEpoch(endUs);
        p.imageUrl = QStringLiteral("http://img.invalid/match.jpg");
        lib->guide().state().guideByChannel[QStringLiteral("77")].append(p);
        // The guide state is changed directly, so the revision that marks a change has to be
        // raised by hand.
        ++lib->epgRevision;
    }

    // Uses EXPECT because gtest's ASSERT macros need a function that returns void.
    PlaybackProvider &playLive(const MediaItem &channel) {
        PlaybackProvider &p = makePlayback();
        auto run = start(p.open(channel, true));
        EXPECT_TRUE(driveUntilDone(run));
        EXPECT_TRUE(p.session().current && p.session().current->kind == MediaKind::live);
        // Drops the calls of the first open, so that opens() starts from zero for the test.
        engine()->clearCalls();
        return p;
    }
    // False when the task did not finish in time as well as when it ended with an error.
    bool drive(QCoro::Task<> task) {
        auto run = start(std::move(task));
        return driveUntilDone(run) && !run->error;
    }
    // Sums over all engines made so far, skipping null entries. startsWith() adds 1 for a call
    // that begins with "open " and 0 for others.
    int opens() const {
        int n = 0;
        for (ScriptedPlaybackEngine *e : engines.engines())
            if (e)
                for (const QString &call : e->calls())
                    n += call.startsWith(u"open ");
        return n;
    }

    // Pins the local zone, so that results which depend on local time do not change with the
    // machine.
    const LocalZone zone{"UTC"};
    FakeXtreamPanel panel;
};

} // namespace

TEST_F(PlaybackDvr, CatchUpDaysGiveADayOfWindowAndNoneGivesNoWindow) {
    // The window stops at one day: 7 and 14 catch-up days still give 24 h. Zero days give no DVR
    // at all.
    const struct {
        std::int64_t days;
        bool dvr;
        milliseconds window;
    } cases[] = {{0, false, 0ms}, {1, true, 24h}, {7, true, 24h}, {14, true, 24h}};
    for (const auto &c : cases) {
        PlaybackProvider &p = playLive(xtreamChannel(c.days));
        EXPECT_EQ(p.dvr().canLiveDvr(), c.dvr) << c.days;
        EXPECT_EQ(p.dvr().liveDvrWindow(), c.window) << c.days;
        // Progress 1, the live edge and a zero delay hold in all four cases, with or without a
        // window.
        EXPECT_EQ(p.dvr().liveDvrProgress(), 1.0) << c.days;
        EXPECT_TRUE(p.dvr().isAtLiveEdge()) << c.days;
        EXPECT_EQ(p.dvr().liveDelay(), 0ms) << c.days;
        // Each case needs a fresh provider, so the old one is shut down and released before the
        // next playLive().
        playback->dispose();
        playback.reset();
    }
}

TEST_F(PlaybackDvr, SeeksNearNowJumpToLiveAndFarBackStopAtTheWindow) {
    PlaybackProvider &p = playLive(xtreamChannel(7));
    // One second behind is near enough to count as live, so no clip starts and nothing is opened
    // again.
    ASSERT_TRUE(drive(p.dvr().seekLiveDvrTo(now() - kDvrSecondUs)));
    EXPECT_FALSE(p.session().timeshiftStartUs);
    EXPECT_EQ(p.session().current->kind, MediaKind::live);
    EXPECT_EQ(opens(), 0) << "the live stream already plays";

    // 30 h is more than the 24 h window holds, so the clip starts at now minus 24 h.
    ASSERT_TRUE(drive(p.dvr().seekLiveDvrTo(now() - 30 * kDvrHourUs)));
    ASSERT_TRUE(p.session().timeshiftStartUs);
    EXPECT_EQ(*p.session().timeshiftStartUs, now() - 24 * kDvrHourUs);
    ASSERT_TRUE(p.session().current);
    // A reference into the session, which the way back to live replaces; it is not read after
    // jumpToLive().
    const MediaItem &clip = *p.session().current;
    EXPECT_EQ(clip.kind, MediaKind::catchup);
    EXPECT_EQ(clip.title, QStringLiteral("Sport One (DVR)"));
    // With no programme in the guide, the id is built from the start of the clip in milliseconds.
    EXPECT_EQ(clip.id, QStringLiteral("dvr-77-") + QString::number((now() - 24 * kDvrHourUs) / 1000));
    EXPECT_EQ(clip.subtitle, QStringLiteral("Sport One"));
    // The clip keeps no credentials; the engine got them.
    EXPECT_FALSE(clip.playUrl.contains(u"pass")) << clip.playUrl.toStdString();
    EXPECT_FALSE(clip.playUrl.contains(u"user")) << clip.playUrl.toStdString();
    EXPECT_TRUE(engine()->openedMedia().back().url.contains(u"/user/pass/"));
    // The session remembers its channel while the clip is current; it is the one that jumpToLive()
    // returns to below.
    EXPECT_EQ(p.live().liveChannel()->id, QStringLiteral("ch-77"));
    EXPECT_FALSE(p.dvr().isAtLiveEdge());
    EXPECT_NEAR(p.dvr().liveDvrProgress(), 0.0, 1e-6);
    EXPECT_EQ(p.dvr().liveDelay(), 24h);

    // The live chip's way back.
    ASSERT_TRUE(drive(p.dvr().jumpToLive()));
    EXPECT_FALSE(p.session().timeshiftStartUs);
    EXPECT_EQ(p.session().current->id, QStringLiteral("ch-77"));
    EXPECT_TRUE(p.dvr().isAtLiveEdge());
    // The item's address ends in /live/77.ts; the user and password were put in for the engine.
    EXPECT_TRUE(engine()->openedMedia().back().url.endsWith(u"/live/user/pass/77.ts"))
        << engine()->openedMedia().back().url.toStdString();
}

TEST_F(PlaybackDvr, TimelineScrubsGoBackThroughTheWindowOrToLive) {
    PlaybackProvider &p = playLive(xtreamChannel(1));
    // With a window of 24 h, 0.99 is 14.4 minutes behind now and still goes to live.
    ASSERT_TRUE(drive(p.dvr().seekLiveScrubProgress(0.99)));
    EXPECT_FALSE(p.session().timeshiftStartUs);
    EXPECT_EQ(opens(), 0);

    ASSERT_TRUE(drive(p.dvr().seekLiveScrubProgress(0.5)));
    ASSERT_TRUE(p.session().timeshiftStartUs);
    // Half of the 24 h window is 12 h back.
    EXPECT_EQ(*p.session().timeshiftStartUs, now() - 12 * kDvrHourUs);
    EXPECT_NEAR(p.dvr().liveDvrProgress(), 0.5, 1e-6);
    EXPECT_FALSE(p.errorText());
}

TEST_F(PlaybackDvr, ProgrammeScrubsStopAtTheLivePoint) {
    const MediaItem channel = xtreamChannel(7);
    // In this mode the scrubber spans the current programme and not the window, so a fraction
    // means a place between the programme's start and end.
    lib->liveSettings().setLiveScrubMode(LiveScrubMode::program);
    // The live point is at 0.4 of 100 minutes. 0.394 is 36 s before it and still goes to live;
    // 0.3939 is 36.6 s before it and starts a clip. 0.6 lies in the future and goes to live as
    // well.
    const struct {
        double fraction;
        bool live;
    } cases[] = {{0.6, true}, {0.395, true}, {0.394, true}, {0.3939, false}, {0.2, false}};
    for (const auto &c : cases) {
        PlaybackProvider &p = playLive(channel);
        // Now is 40 % into a programme of 100 minutes.
        lib->guide().state().guideByChannel.clear();
        // Starting 40 minutes ago and lasting 100 puts the live point at 40 / 100 = 0.4.
        const std::int64_t begin = now() - 40 * kDvrMinuteUs;
        addProgramme(begin, begin + 100 * kDvrMinuteUs);
        ASSERT_TRUE(p.dvr().usesProgramScrubber());
        EXPECT_NEAR(*p.dvr().liveProgramLiveFraction(), 0.4, 1e-9);
        EXPECT_NEAR(*p.dvr().liveProgramProgress(), 0.4, 1e-9);
        ASSERT_TRUE(drive(p.dvr().seekLiveScrubProgress(c.fraction))) << c.fraction;
        // An unset timeshift start is the sign that the session stayed live.
        EXPECT_EQ(!p.session().timeshiftStartUs, c.live) << c.fraction;
        if (!c.live) {
            // The target is rounded to whole milliseconds before it becomes microseconds. For 0.2
            // that is 1,200,000 ms, or 20 minutes after the start.
            EXPECT_EQ(*p.session().timeshiftStartUs, begin + std::llround(100.0 * 60'000 * c.fraction) * 1000)
                << c.fraction;
            EXPECT_EQ(p.session().current->title, QStringLiteral("Match (Catchup)"));
            // With a clip playing, the progress follows the clip and no longer the live point.
            EXPECT_NEAR(*p.dvr().liveProgramProgress(), c.fraction, 1e-6);
        }
        playback->dispose();
        playback.reset();
    }
}

TEST_F(PlaybackDvr, AShortPauseResumesTheEngineAndALongOneReopensAtThePausedPoint) {
    PlaybackProvider &p = playLive(xtreamChannel(7));
    // The first toggle pauses and the next one resumes, so each pair in this test is one pause.
    ASSERT_TRUE(drive(p.controls().togglePlayPause()));
    ASSERT_TRUE(p.dvr().livePausedAtUs());
    const std::int64_t firstPause = *p.dvr().livePausedAtUs();
    EXPECT_EQ(firstPause, now());
    EXPECT_TRUE(engine()->calls().contains(QStringLiteral("pause")));
    // A paused stream falls behind, so it leaves the live edge at once, before any time has
    // passed.
    EXPECT_FALSE(p.dvr().isAtLiveEdge());
    int ticks = 0;
    QObject::connect(&p, &PlaybackProvider::changed, &p, [&] { ++ticks; });
    // Ten seconds should bring about ten changes; nine are enough below, so a tick at either end
    // may be missed.
    clock.advanceMs(10'000);
    spin();
    EXPECT_GE(ticks, 9) << "the paused delay moves every second";
    EXPECT_EQ(p.dvr().liveDelay(), 10s);
    // Cleared so that the "play" found below, and the zero opens, belong to the second toggle
    // alone.
    engine()->clearCalls();
    ASSERT_TRUE(drive(p.controls().togglePlayPause()));
    EXPECT_FALSE(p.dvr().livePausedAtUs());
    EXPECT_TRUE(engine()->calls().contains(QStringLiteral("play")));
    EXPECT_EQ(opens(), 0) << engine()->calls().join(u',').toStdString();
    EXPECT_FALSE(p.session().timeshiftStartUs);

    ASSERT_TRUE(drive(p.controls().togglePlayPause()));
    const std::int64_t pausedAt = *p.dvr().livePausedAtUs();
    // After 10 s the engine simply resumed; 20 s is long enough to reopen the stream as a clip
    // from the paused point.
    clock.advanceMs(20'000);
    spin();
    ASSERT_TRUE(drive(p.controls().togglePlayPause()));
    // The reopening may outlast the toggle's own task, so this waits until the clip has started
    // and the seek is no longer busy.
    ASSERT_TRUE(driveUntil([&] { return p.session().timeshiftStartUs && !p.dvr().liveSeekBusy(); }));
    // Compared in whole milliseconds, as a finer part of the paused time need not survive.
    EXPECT_EQ(*p.session().timeshiftStartUs / 1000, pausedAt / 1000);
    EXPECT_EQ(p.session().current->kind, MediaKind::catchup);
    // The delay is still the length of the pause. The tolerance covers the time that the reopening
    // takes on the manual clock.
    EXPECT_NEAR(double(p.dvr().liveDelay().count()), 20'000.0, 1000.0);
}

TEST_F(PlaybackDvr, OnlyNineCandidatesAreTriedEachWithinItsRule) {
    const MediaItem channel = xtreamChannel(7);
    // The list the seek should work from, for the same start time. The addresses tried must be its
    // first nine, in the same order.
    const QStringList all = lib->guide().timeshiftUrlsFor(channel, 3h, DateTime::fromUsSinceEpoch(now() - kDvrHourUs));
    ASSERT_GT(all.size(), 9) << "two panel addresses";
    PlaybackProvider &p = playLive(channel);
    // No candidate shows a sign of life: each waits its time, and the last of
    // the nine, not a playlist, counts as opened without an error.
    engines.onCreate({});
    // Clearing the onCreate handler concerns engines made later; the current one has to be
    // switched off itself.
    engine()->setStartsOnOpen(false);
    engine()->emitPlaying(false);
    engine()->emitBuffering(false);
    QList<std::int64_t> openedAt;
    QStringList tried;
    const qsizetype before = engine()->openedMedia().size();
    auto run = start(p.dvr().seekLiveDvrTo(now() - kDvrHourUs));
    // Runs while the clock is driven and notes the address and time of each new open. The inner
    // loop catches up if more than one was added since the last look.
    ASSERT_TRUE(driveUntilDone(run, [&] {
        const QList<EngineMedia> &media = engine()->openedMedia();
        while (before + tried.size() < media.size()) {
            tried.append(media.at(before + tried.size()).url);
            openedAt.append(clock.monotonicMs());
        }
    }, 200'000));
    ASSERT_EQ(tried.size(), 9);
    EXPECT_EQ(tried, all.mid(0, 9));
    // Stops one short, since the last candidate has no later open to measure its wait against:
    // nine addresses give eight gaps.
    for (int i = 0; i + 1 < tried.size(); ++i) {
        const std::int64_t waited = openedAt[i + 1] - openedAt[i];
        // A playlist address gets 10 s to show life, any other 5 s.
        const std::int64_t rule = tried[i].contains(u".m3u8") ? 10'000 : 5'000;
        EXPECT_GE(waited, rule) << i << " " << tried[i].toStdString();
        // A wait is noticed only when the engine is polled, so it may end up to three polls late.
        EXPECT_LE(waited, rule + 3 * PlaybackProvider::kEnginePollMs) << i;
    }
    ASSERT_TRUE(p.session().timeshiftStartUs);
    EXPECT_FALSE(p.errorText());
    // The session holds the address of the ninth candidate, with the credentials taken out.
    EXPECT_EQ(p.session().current->playUrl, stripXtreamCredentials(tried.back()));
    EXPECT_FALSE(p.session().current->playUrl.contains(u"pass"));
}

TEST_F(PlaybackDvr, FailingCandidatesAreSkippedAndTheFirstWorkingOneOpens) {
    const MediaItem channel = xtreamChannel(7);
    PlaybackProvider &p = playLive(channel);
    engines.onCreate({});
    engine()->setStartsOnOpen(false);
    // Clears the state left by the live stream, which could otherwise pass for a candidate's sign
    // of life.
    engine()->emitPlaying(false);
    engine()->emitBuffering(false);
    // The live open is already in the list, so candidates are counted from here.
    const int before = int(engine()->openedMedia().size());
    int seen = 0;
    std::int64_t workingAt = 0;
    auto run = start(p.dvr().seekLiveDvrTo(now() - kDvrHourUs));
    ASSERT_TRUE(driveUntilDone(run, [&] {
        const int n = int(engine()->openedMedia().size()) - before;
        // Acts only when the number of opens has changed, so each candidate gets a single answer.
        if (n == seen)
            return;
        seen = n;
        // The first two candidates fail as soon as they open. The third buffers and then plays,
        // which should end the search.
        if (n < 3) {
            engine()->emitError(QStringLiteral("HTTP error 404 Not Found"));
        } else if (n == 3) {
            workingAt = clock.monotonicMs();
            engine()->emitBuffering(true);
            engine()->emitPlaying(true);
        }
    }));
    EXPECT_EQ(seen, 3);
    // A working candidate is accepted within three polls and does not have to sit out its 5 or 10
    // s.
    EXPECT_LE(clock.monotonicMs() - workingAt, 3 * PlaybackProvider::kEnginePollMs);
    ASSERT_TRUE(p.session().timeshiftStartUs);
    EXPECT_FALSE(p.errorText());
    EXPECT_EQ(p.session().current->playUrl, stripXtreamCredentials(engine()->openedMedia().back().url));

    // Every candidate failing leaves the last failure.
    ASSERT_TRUE(drive(p.dvr().jumpToLive()));
    // Silences the engine again after the return to live, for the same reason as before the first
    // seek.
    engine()->emitPlaying(false);
    engine()->emitBuffering(false);
    // This time the count starts from the full list, so the return to live is not taken for a
    // candidate.
    seen = int(engine()->openedMedia().size());
    auto failing = start(p.dvr().seekLiveDvrTo(now() - 2 * kDvrHourUs));
    ASSERT_TRUE(driveUntilDone(failing, [&] {
        const int n = int(engine()->openedMedia().size());
        if (n != seen) {
            seen = n;
            engine()->emitError(QStringLiteral("HTTP error 403 Forbidden"));
        }
    }));
    // The text is the engine's own, unchanged, and comes from this search: the 404 of the earlier
    // one must not show.
    EXPECT_EQ(p.errorText(), QStringLiteral("HTTP error 403 Forbidden"));
    EXPECT_FALSE(p.dvr().liveSeekBusy());
    // A failed search leaves no timeshift start behind and must not leave the seek marked as busy.
    EXPECT_FALSE(p.session().timeshiftStartUs);
    EXPECT_EQ(int(engine()->openedMedia().size()) - before, 3 + 1 + 9) << "three, live, then nine";
}

TEST_F(PlaybackDvr, CatchUpItemsResumeAtTheirProgressAndRecordClipProgress) {
    const MediaItem channel = xtreamChannel(7);
    const std::int64_t begin = now() - 3 * kDvrHourUs;
    addProgramme(begin, begin + kDvrHourUs, QStringLiteral("Evening news"));
    // 0.01 of the hour is 36 s, too little to resume, so the clip starts at the beginning. 0.97 is
    // 58.2 minutes, but the clip resumes at minute 57, three minutes before the end.
    const struct {
        double progress;
        std::int64_t resumeUs;
    } cases[] = {{0.01, begin}, {0.97, begin + 57 * kDvrMinuteUs}};
    for (const auto &c : cases) {
        // Builds the catch-up item as the guide would for the whole hour; the empty result is
        // ruled out before its progress is set.
        std::optional<MediaItem> catchup = lib->guide().liveDvrItem(
            channel, DateTime::fromUsSinceEpoch(begin), QStringLiteral("Evening news (Catchup)"), 1h, false, true);
        ASSERT_TRUE(catchup);
        catchup->progress = c.progress;
        PlaybackProvider &p = makePlayback();
        auto run = start(p.open(*catchup, true));
        ASSERT_TRUE(driveUntilDone(run));
        ASSERT_TRUE(p.session().timeshiftStartUs) << c.progress;
        EXPECT_EQ(*p.session().timeshiftStartUs, c.resumeUs) << c.progress;
        // Opening a catch-up item directly, with no live stream before it, still ties the session
        // to its channel.
        EXPECT_EQ(p.live().liveChannel()->id, channel.id);
        EXPECT_EQ(p.session().current->title, QStringLiteral("Evening news (Catchup)"));
        // The log is not cleared between cases, so the first expects one line and the second two;
        // &c - cases is the index of the case.
        EXPECT_EQ(linesContaining(QStringLiteral("catchup resume wall=")), int(&c - cases) + 1);
        playback->dispose();
        playback.reset();
    }

    // The clip's progress goes to the history every 5 seconds of it.
    PlaybackProvider &p = playLive(channel);
    // Starts the clip 30 minutes into the programme, so the engine's position counts from there
    // and not from the programme's start.
    ASSERT_TRUE(drive(p.dvr().seekLiveDvrTo(begin + 30 * kDvrMinuteUs)));
    ASSERT_TRUE(p.session().timeshiftStartUs);
    // Drops what the earlier opens recorded, so the last record must come from this clip.
    progressRecords.clear();
    // The engine reports 3 h, but progress is measured against the programme's one hour.
    engine()->emitDuration(3h);
    engine()->emitPosition(5s);
    spin();
    ASSERT_FALSE(progressRecords.empty());
    const ProgressRecord &r = progressRecords.back();
    // The id is built from the programme's start and not from the point sought, which lies 30
    // minutes later.
    EXPECT_EQ(r.itemId, QStringLiteral("dvr-77-") + QString::number(begin / 1000));
    // 30 minutes plus the 5 s played is 1805 s of 3600, about 0.501.
    EXPECT_NEAR(r.progress, (30 * 60 + 5) / 3600.0, 1e-3) << "the place in the programme";
}

namespace {

// A Plex channel with its server's live TV; the session's media-server steps
// are the program's own.
class PlaybackPlexDvr : public PlaybackFixture {
protected:
    // Calls the library fixture's SetUp() directly and then builds its own library, because the
    // Plex client has to run on the manual clock.
    void SetUp() override {
        LibraryFixture::SetUp();
        LibraryProviderOptions o = options();
        ManualClock *manual = &clock;
        o.clients.plex = [manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<PlexClient>(std::move(http), PlexWebServices::defaults(), manual);
        };
        lib = &makeLibraryWith(std::move(o));
        runTask(lib->network().rebuildNetworkClients());
        IptvSource s = source(QStringLiteral("a"));
        s.type = IptvSourceType::plex;
        s.playlistUrl.reset();
        s.serverUrl = server.baseUrl();
        // For a Plex source the user name field holds the server's machine id and the password
        // field its token.
        s.username = QString::fromLatin1(FakePlexServer::kMachineId);
        s.password = QString::fromLatin1(FakePlexServer::kToken);
        lib->sources().setList(makeSharedList<IptvSource>({s}));
        // The path names DVR 12 and channel 5.1, which must match the server item id that the test
        // gives its channel. The uuid in the reply stands for the live session.
        server.server.route("POST", QStringLiteral("/livetv/dvrs/12/channels/5.1/tune"),
                            FakeResponse::json(R"({"uuid":"0f3c1a2b-4d5e-6f70-8192-a3b4c5d6e7f8"})"));
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    }
    // Starts from the recording seams and replaces two of them, so that resolving an address and
    // closing a live session go through the library to the fake server.
    PlaybackSeams plexSeams() {
        PlaybackSeams seams = recordingSeams();
        LibraryProvider *library = lib;
        seams.resolveServerStreamUrl = [library](MediaItem item, MediaServerStreamQuality quality) {
            return library->sources().mediaServers().resolveServerStreamUrl(std::move(item), quality);
        };
        seams.closeMediaServerLiveSession = [this, library](const MediaItem &item) {
            // Notes how many addresses the engine had opened at the moment of the close, which is
            // how the test proves the order. Without an engine the number is 0.
            closedWhileOpened.append(engine() ? int(engine()->openedMedia().size()) : 0);
            // The close runs on by itself after the seam returns, so the request may reach the
            // server later.
            detach(library->live().closeMediaServerLiveSession(item), QStringLiteral("test"));
        };
        return seams;
    }
    // False when the 30 s run out as well as when the task ended with an error.
    bool settle(const std::shared_ptr<Running> &run) {
        return test::runUntil([&] { return run->done; }, std::chrono::seconds(30)) && !run->error;
    }

    FakePlexServer server;
    QList<int> closedWhileOpened;
};

} // namespace

TEST_F(PlaybackPlexDvr, ATimeshiftClosesTheLiveSessionBeforeTheClipOpens) {
    MediaItem live = item(QStringLiteral("a-live"), QStringLiteral("a"), MediaKind::live, MediaOrigin::plex);
    live.title = QStringLiteral("Plex News");
    live.serverItemId = PlexClient::liveServerItemId(QStringLiteral("5.1"), QStringLiteral("12"));
    live.streamId = QStringLiteral("5.1");
    live.catchupDays = 1;
    // The channel has no address of its own; opening it depends on the seam that asks the server
    // for one.
    live.playUrl.clear();
    lib->catalog = makeSharedList<MediaItem>({live});
    PlaybackProvider &p = makePlayback(plexSeams());
    ASSERT_TRUE(settle(start(p.open(live, true))));
    ASSERT_EQ(engine()->openedMedia().size(), 1);
    ASSERT_TRUE(p.dvr().canLiveDvr());
    // A close during the first open does not count, so the list is emptied before the seek.
    closedWhileOpened.clear();

    const std::int64_t at = clock.nowUs() - kDvrHourUs;
    ASSERT_TRUE(settle(start(p.dvr().seekLiveDvrTo(at))));
    EXPECT_FALSE(p.errorText()) << p.errorText()->toStdString();
    // Expects exactly one close, made when only the live stream had been opened. A close after the
    // clip's open would read 2.
    ASSERT_EQ(closedWhileOpened, QList<int>{1}) << "closed before the clip's address opened";
    ASSERT_EQ(engine()->openedMedia().size(), 2);
    ASSERT_TRUE(p.session().timeshiftStartUs);
    EXPECT_EQ(*p.session().timeshiftStartUs / 1000, at / 1000);
    ASSERT_TRUE(p.session().current);
    EXPECT_EQ(p.session().current->kind, MediaKind::catchup);
    EXPECT_EQ(p.session().current->origin, MediaOrigin::plex);
    // The clip's server item id must carry a start time, which tells it apart from the live
    // channel's.
    EXPECT_TRUE(PlexLiveServerItemId::parse(p.session().current->serverItemId.value_or(QString()))->startAt);
    EXPECT_EQ(p.live().liveChannel()->id, live.id);
    // The server saw the live session end.
    EXPECT_TRUE(test::runUntil([&] {
        // Searches all requests again on each try, because the detached close may send its DELETE
        // after the seek has finished.
        for (const RecordedRequest &r : server.server.requests())
            if (r.method == "DELETE" && r.path.startsWith(u"/livetv/sessions/"))
                return true;
        return false;
    }, std::chrono::seconds(20)));
}

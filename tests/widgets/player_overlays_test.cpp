/*
 * Checks the logic behind the player's overlays without loading QML: playhead wording and bar
 * position, badge label and artwork, error actions, the lower-quality offer, the statistics reader
 * and the sleep timer message. Many tests run a table of cases through a function and name the
 * failing row. The model and statistics tests change one object step by step and count its signals
 * or reads, so later expectations depend on the earlier steps. The sleep timer tests need a
 * playback session from the fixture, whose clock they advance by hand, and call spin to let
 * pending work run.
 */
#include "providers/playback_fixture.h"

#include "l10n/text_lookup.h"
#include "services/diagnostics/log_redactor.h"
#include "services/playback/player_stream_state.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/player/live_dvr_playhead.h"
#include "widgets/player/player_overlays.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono;

namespace {

// Turns seconds into whole microseconds, so secs(0.5) is 500,000; the cast drops any fraction of a
// microsecond.
PlayheadUs secs(double s) { return PlayheadUs(static_cast<std::int64_t>(s * 1'000'000)); }

// Built once on first use and kept for the whole run, so the returned reference stays valid.
const AppLocalizations &english() {
    static const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    return t;
}

} // namespace

TEST(LiveDvrPlayhead, DurationsDelaysAndVodClocks) {
    struct Case {
        PlayheadUs value;
        const char *text;
    };
    // Seconds are cut, not rounded: 9.99 still reads 0:09. Hours appear from 3600 seconds on, and
    // only then are minutes padded to two digits, as in 10:05:07.
    const Case durations[] = {
        {secs(0), "0:00"},          {secs(9), "0:09"},          {secs(9.99), "0:09"},
        {secs(59 * 60 + 59), "59:59"}, {secs(3600), "1:00:00"}, {secs(10 * 3600 + 5 * 60 + 7), "10:05:07"},
    };
    for (const Case &c : durations)
        EXPECT_EQ(formatPlayheadDuration(c.value), QString::fromUtf8(c.text)) << c.text;

    // The last argument switches from elapsed to remaining time: 600 − 65 = 535 seconds, shown as
    // -8:55.
    EXPECT_EQ(formatVodLeftClock(secs(600), secs(65), false), QStringLiteral("1:05"));
    EXPECT_EQ(formatVodLeftClock(secs(600), secs(65), true), QStringLiteral("-8:55"));
    // A position beyond the end leaves nothing, not a negative time.
    EXPECT_EQ(formatVodLeftClock(secs(600), secs(630), true), QStringLiteral("-0:00"));

    // A delay shorter than one second counts as live and gives the label; from one second on it
    // becomes a negative duration.
    EXPECT_EQ(formatPlayheadDelay(secs(0.99), QStringLiteral("LIVE")), QStringLiteral("LIVE"));
    EXPECT_EQ(formatPlayheadDelay(secs(1), QStringLiteral("LIVE")), QStringLiteral("-0:01"));
}

TEST(LiveDvrPlayhead, ScrubLabels) {
    const QString hint = QStringLiteral("DVR · scrub to go back");
    const QString live = QStringLiteral("LIVE");
    const QString news = QStringLiteral("News");
    // Within a second of live the clock time is left out: the hint stands alone, or a known title
    // takes the place of its wording after "DVR".
    EXPECT_EQ(formatLiveDvrScrubLabel(QStringLiteral("20:15"), secs(0.8), hint, live, std::nullopt), hint);
    EXPECT_EQ(formatLiveDvrScrubLabel(QStringLiteral("20:15"), secs(0.8), hint, live, news),
              QStringLiteral("DVR · News"));
    // Further back the delay leads, 75 seconds giving -1:15, and the clock time moves into
    // brackets after the title, if there is one.
    EXPECT_EQ(formatLiveDvrScrubLabel(QStringLiteral("20:15"), secs(75), hint, live, news),
              QStringLiteral("-1:15 · News (20:15)"));
    EXPECT_EQ(formatLiveDvrScrubLabel(QStringLiteral("20:15"), secs(75), hint, live, std::nullopt),
              QStringLiteral("-1:15 (20:15)"));

    // At the live edge the live label leads whatever the delay.
    EXPECT_EQ(formatLiveProgramScrubLabel(true, QStringLiteral("20:15"), live, secs(300), news),
              QStringLiteral("LIVE · News · 20:15"));
    EXPECT_EQ(formatLiveProgramScrubLabel(false, QStringLiteral("20:15"), live, secs(300), news),
              QStringLiteral("-5:00 · News · 20:15"));
    // The edge flag is false here, yet a delay of half a second still reads as live, by the same
    // one-second rule as the plain delay.
    EXPECT_EQ(formatLiveProgramScrubLabel(false, QStringLiteral("20:15"), live, secs(0.5), news),
              QStringLiteral("LIVE · News · 20:15"));
}

// The order of precedence is: a preview pins the bar to 1; the programme scrubber takes live
// progress, then the programme fraction, then 0; without DVR the fraction is used, or 1 if there
// is none; with DVR the bar is at 1 on the live edge and otherwise follows the DVR position.
// Results stay within 0 to 1.
TEST(LiveDvrPlayhead, BarPosition) {
    struct Case {
        const char *name;
        LivePlayheadInput in;
        double expected;
    };
    // Rows are filled by position, so swapping two fields of the same type in the input struct
    // would still compile but change what the rows mean. The distinct values 0.2, 0.3 and 0.4 show
    // which source won.
    const Case cases[] = {
        {"preview wins", {false, true, 0.2, 0.3, true, true, 0.4}, 1},
        {"programme scrubber: live progress", {false, true, 0.2, 0.3, false, true, 0.4}, 0.3},
        {"programme scrubber: fraction", {false, true, 0.2, std::nullopt, false, true, 0.4}, 0.2},
        {"programme scrubber: nothing", {false, true, std::nullopt, std::nullopt, false, true, 0.4}, 0},
        {"programme scrubber: clamped", {false, true, std::nullopt, 1.7, false, true, 0.4}, 1},
        {"no DVR: fraction", {false, false, 0.6, std::nullopt, false, false, 0.4}, 0.6},
        {"no DVR: clamped", {false, false, -0.2, std::nullopt, false, false, 0.4}, 0},
        {"no DVR, no programme", {false, false, std::nullopt, std::nullopt, false, false, 0.4}, 1},
        {"DVR at the live edge", {true, true, 0.6, std::nullopt, false, false, 0.4}, 1},
        {"DVR behind live", {false, true, 0.6, std::nullopt, false, false, 0.4}, 0.4},
        {"DVR clamped", {false, true, 0.6, std::nullopt, false, false, 1.4}, 1},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(livePlayheadProgress(c.in), c.expected) << c.name;
}

TEST(PlayerLoadingBadge, LabelAndArtwork) {
    PlaybackSession s;
    EXPECT_EQ(PlayerLoadingBadge::labelFor(english(), s), QStringLiteral("Loading…"));
    s.resolving = true;
    EXPECT_EQ(PlayerLoadingBadge::labelFor(english(), s), QStringLiteral("Resolving…"));
    // Resolving is still set at this point, so the label shows that an error text outranks it and
    // brings back the plain loading wording.
    s.errorText = QStringLiteral("no peers");
    EXPECT_EQ(PlayerLoadingBadge::labelFor(english(), s), QStringLiteral("Loading…"));

    auto item = [](MediaKind kind, std::optional<QString> thumb, std::optional<QString> poster,
                   QStringList tags = {}) {
        MediaItem m(QStringLiteral("i"), QStringLiteral("T"), QStringLiteral("http://h/s"), kind,
                    MediaOrigin::iptvM3u);
        m.thumbnailUrl = std::move(thumb);
        m.posterUrl = std::move(poster);
        m.tags = std::move(tags);
        return m;
    };
    const QString logo = QStringLiteral("http://h/logo.png");
    struct Case {
        const char *name;
        std::optional<MediaItem> item;
        bool audioOnly;
        std::optional<QString> expected;
    };
    // Addresses are trimmed and a blank one counts as missing. Catch-up then falls back from the
    // thumbnail to the poster, while a film gets artwork only when it plays sound alone.
    const Case cases[] = {
        {"no item", std::nullopt, false, std::nullopt},
        {"channel logo, trimmed", item(MediaKind::live, QStringLiteral("  ") + logo + QStringLiteral(" "), std::nullopt), false, logo},
        {"channel without logo", item(MediaKind::live, std::nullopt, std::nullopt), false, std::nullopt},
        {"blank logo", item(MediaKind::live, QStringLiteral("  "), std::nullopt), false, std::nullopt},
        {"catch-up falls back to the art", item(MediaKind::catchup, QStringLiteral(" "), logo), false, logo},
        {"film never", item(MediaKind::vod, logo, logo), false, std::nullopt},
        {"film playing sound only", item(MediaKind::vod, logo, std::nullopt), true, logo},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlayerLoadingBadge::artworkForItem(c.item, c.audioOnly), c.expected) << c.name;
}

TEST(ExternalPlayer, OpensOnlyKnownSchemes) {
    // Spaces around the address and the case of the scheme don't matter, and an absolute path
    // passes without a scheme. The last row has an accepted scheme but a broken percent escape, so
    // it fails as a malformed address.
    const std::pair<std::optional<QString>, bool> cases[] = {
        {std::nullopt, false},
        {QStringLiteral("   "), false},
        {QStringLiteral("http://h/a.m3u8"), true},
        {QStringLiteral(" HTTPS://h/a.m3u8 "), true},
        {QStringLiteral("file:///tmp/a.mkv"), true},
        {QStringLiteral("content://media/1"), true},
        {QStringLiteral("rtsp://cam/1"), true},
        {QStringLiteral("rtsps://cam/1"), true},
        {QStringLiteral("udp://239.0.0.1:1234"), true},
        {QStringLiteral("rtp://239.0.0.1:1234"), true},
        {QStringLiteral("/media/a.mkv"), true},
        {QStringLiteral("rtmp://h/live"), false},
        {QStringLiteral("magnet:?xt=urn:btih:abc"), false},
        {QStringLiteral("http://h/%zz"), false},
    };
    for (const auto &[url, expected] : cases)
        EXPECT_EQ(ExternalPlayer::canOpenUrl(url), expected) << url.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(PlayerErrorOverlay, ActionsLeadToTheExternalPlayerOnlyForDrm) {
    using K = PlayerErrorActionKind;
    using A = PlayerErrorAction;
    // The arguments are whether the failure is DRM and whether an external player can be used.
    // Each action's two flags are filled and focused, in that order.
    EXPECT_EQ(playerErrorActions(false, true),
              (std::vector<A>{{K::back, false, false}, {K::external, false, false}, {K::retry, true, true}}));
    EXPECT_EQ(playerErrorActions(true, true),
              (std::vector<A>{{K::back, false, false}, {K::external, true, true}, {K::retry, false, false}}));
    // DRM with no external player is the one case where Retry is filled but gets no focus, so no
    // action is focused at all.
    EXPECT_EQ(playerErrorActions(true, false), (std::vector<A>{{K::back, false, false}, {K::retry, true, false}}));
    EXPECT_EQ(playerErrorActions(false, false), (std::vector<A>{{K::back, false, false}, {K::retry, true, true}}));
}

TEST(PlayerErrorOverlay, DrmWordingAndTheExternalActionFocused) {
    PlayerErrorOverlayModel m;
    m.setExternalAvailable(true);
    m.setPlayUrl(QStringLiteral("https://cdn.example/live.mpd"));
    // The mixed case is deliberate input: the DRM check has to recognise the word however it is
    // written.
    m.setMessage(QStringLiteral("Failed to acquire WideVine license"));
    EXPECT_TRUE(m.drm());
    EXPECT_EQ(m.shownMessage(), QStringLiteral("This stream is DRM-protected and cannot be played in KIVO."));
    EXPECT_TRUE(m.hasExternalAction());
    EXPECT_TRUE(m.externalPrimary());
    EXPECT_TRUE(m.externalAutofocus());
    EXPECT_FALSE(m.retryPrimary());
    EXPECT_FALSE(m.retryAutofocus());

    // This spy keeps counting through the rest of the test, so the later check for a size of 1
    // means no further request was sent.
    QSignalSpy external(&m, &PlayerErrorOverlayModel::externalRequested);
    m.openExternal();
    ASSERT_EQ(external.size(), 1);
    EXPECT_EQ(external.at(0).at(0).toString(), QStringLiteral("https://cdn.example/live.mpd"));

    // An address the external player cannot take: no action, Retry filled but not focused.
    m.setPlayUrl(QStringLiteral("rtmp://h/live"));
    EXPECT_FALSE(m.hasExternalAction());
    EXPECT_TRUE(m.retryPrimary());
    EXPECT_FALSE(m.retryAutofocus());
    // Called directly although no action is offered: the model itself must refuse to send out an
    // address it cannot hand over.
    m.openExternal();
    EXPECT_EQ(external.size(), 1);

    // Without a launcher there is no external action either.
    m.setPlayUrl(QStringLiteral("https://cdn.example/live.mpd"));
    // The address is a usable one again, which leaves the missing launcher as the sole reason for
    // having no action.
    m.setExternalAvailable(false);
    EXPECT_FALSE(m.hasExternalAction());
}

TEST(PlayerErrorOverlay, OtherFailuresShowTheRedactedMessageAndFocusRetry) {
    // The model is never given a redactor, so the password has to be registered with the shared
    // instance for the shown message to hide it.
    LogRedactor::instance().registerSecret(QStringLiteral("s3cretpass"));
    PlayerErrorOverlayModel m;
    m.setExternalAvailable(true);
    m.setPlayUrl(QStringLiteral("http://h/live/user/s3cretpass/1.ts"));
    m.setMessage(QStringLiteral("HTTP error 403 for http://h/live/user/s3cretpass/1.ts"));
    EXPECT_FALSE(m.drm());
    EXPECT_FALSE(m.shownMessage().contains(QStringLiteral("s3cretpass")));
    EXPECT_TRUE(m.shownMessage().startsWith(QStringLiteral("HTTP error 403")));
    // The http address can be opened externally, so the action is offered, but without DRM it is
    // neither filled nor focused.
    EXPECT_TRUE(m.hasExternalAction());
    EXPECT_FALSE(m.externalPrimary());
    EXPECT_FALSE(m.externalAutofocus());
    EXPECT_TRUE(m.retryPrimary());
    EXPECT_TRUE(m.retryAutofocus());

    QSignalSpy back(&m, &PlayerErrorOverlayModel::backRequested);
    QSignalSpy retry(&m, &PlayerErrorOverlayModel::retryRequested);
    m.back();
    m.retry();
    EXPECT_EQ(back.size(), 1);
    EXPECT_EQ(retry.size(), 1);
}

TEST(SlowLoadQualityPrompt, OffersTheNextLowerQualityWhileSuggested) {
    using Q = MediaServerStreamQuality;
    // Nothing is offered unless a lower quality is being suggested; when it is, the offer is one
    // step down, from high to medium.
    EXPECT_EQ(SlowLoadQualityPrompt::offeredQuality(Q::original, false), std::nullopt);
    EXPECT_EQ(SlowLoadQualityPrompt::offeredQuality(Q::high, true), Q::medium);
    // Already at the lowest quality: never shown.
    EXPECT_EQ(SlowLoadQualityPrompt::offeredQuality(Q::dataSaver, true), std::nullopt);
    EXPECT_EQ(SlowLoadQualityPrompt::text(english(), Q::medium),
              QStringLiteral("Taking a while… Try a lower quality? · Medium (720p)"));
}

TEST(StreamStatsOverlay, ReadsAtOnceEverySecondAndStopsWhenDisposed) {
    int reads = 0;
    // The reader below captures this by reference, so changing its fields alters what the next
    // reading returns.
    PlayerStreamState state;
    StreamStatsOverlayState overlay;
    EXPECT_TRUE(overlay.lines().isEmpty());
    EXPECT_EQ(overlay.timer().interval(), 1000);
    // The timer already runs before there is a reader, so a tick without one has to be harmless.
    EXPECT_TRUE(overlay.timer().isActive());

    QSignalSpy changed(&overlay, &StreamStatsOverlayState::linesChanged);
    overlay.setReader([&]() -> std::optional<PlayerStreamState> {
        ++reads;
        return state;
    });
    // Setting the reader takes a reading straight away instead of waiting for the first tick.
    EXPECT_EQ(reads, 1);
    // Nothing known: nothing shown.
    EXPECT_FALSE(overlay.hasLines());

    state.displayWidth = 1920;
    state.displayHeight = 1080;
    overlay.refresh();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(overlay.lines(), QStringList{QStringLiteral("1920×1080")});
    // The first reading found no lines and so sent no signal; this one is the first real change.
    EXPECT_EQ(changed.size(), 1);
    // The same reading changes nothing.
    overlay.refresh();
    EXPECT_EQ(changed.size(), 1);

    // The timer drives the same reading.
    QMetaObject::invokeMethod(const_cast<QTimer *>(&overlay.timer()), "timeout");
    // Invoking the timer's signal by name avoids waiting a second. The four reads are the one on
    // setting the reader, two explicit refreshes and this tick.
    EXPECT_EQ(reads, 4);

    overlay.dispose();
    EXPECT_FALSE(overlay.timer().isActive());
    // After disposal even an explicit refresh must not call the reader, which may refer to things
    // that are already gone.
    overlay.refresh();
    EXPECT_EQ(reads, 4);

    // A reader that has no player shows nothing.
    StreamStatsOverlayState empty;
    empty.setReader([] { return std::optional<PlayerStreamState>(); });
    EXPECT_FALSE(empty.hasLines());
}

namespace {

// Supplies a session whose sleep timer has already run out, the state in which the feedback has
// something to do.
class SleepTimerFeedbackTest : public test::PlaybackFixture {
protected:
    // The film is opened and reported as playing before the timer is set. Advancing the clock by
    // 60,000 ms reaches exactly the one minute asked for, and spin lets the expiry take effect.
    // The checks are EXPECT because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    PlaybackProvider &firedSession() {
        PlaybackProvider &p = makePlayback();
        auto run = start(p.open(vod(QStringLiteral("film")), true));
        EXPECT_TRUE(driveUntilDone(run));
        engine()->emitPlaying(true);
        p.controls().setSleepTimer(minutes(1));
        clock.advanceMs(60'000);
        spin();
        EXPECT_TRUE(p.controls().sleepFired());
        return p;
    }
};

} // namespace

TEST_F(SleepTimerFeedbackTest, ClearsTheFlagAfterTheFrameAndTellsTheUserOnce) {
    PlaybackProvider &p = firedSession();
    // The messenger shares the fixture's clock, so advancing that clock also moves its bars along.
    AppScaffoldMessenger messenger(clock);
    messenger.showText(QStringLiteral("older bar"));
    SleepTimerFeedback feedback;
    feedback.setMessenger(&messenger);
    // The messenger is set first, since attaching a session whose flag is already up is what
    // schedules the message and the clearing.
    feedback.setPlayback(&p);
    // Not during the build: after it.
    EXPECT_TRUE(p.controls().sleepFired());
    spin();
    EXPECT_FALSE(p.controls().sleepFired());
    // The older bar leaves first.
    clock.advanceMs(1000);
    spin();
    // The text appears only now because bars take turns: the older one needs time on the clock and
    // another spin to make room.
    EXPECT_EQ(messenger.text(), QStringLiteral("Sleep timer ended — playback paused."));
}

// Clearing the flag must not depend on having somewhere to show the message, or the session would
// go on reporting an expired timer.
TEST_F(SleepTimerFeedbackTest, WithoutAMessengerOnlyClearsTheFlag) {
    PlaybackProvider &p = firedSession();
    SleepTimerFeedback feedback;
    feedback.setPlayback(&p);
    spin();
    EXPECT_FALSE(p.controls().sleepFired());
}

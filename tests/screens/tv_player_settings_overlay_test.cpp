// The TV player's settings panel headless: which root rows show for which
// session, the rows and marks of each page, the autofocus row, and which
// choices close the panel.
#include "compat/frame_scheduler.h"
#include "l10n/text_lookup.h"
#include "models/playback_preferences.h"
#include "providers/playback/playback_opening.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_fixture.h"
#include "screens/player/tv_player_settings_overlay_state.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

namespace {

class TvPlayerSettings : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        FrameScheduler::install(&frames);
    }
    void TearDown() override {
        panel.reset();
        FrameScheduler::install(nullptr);
        PlaybackFixture::TearDown();
    }

    PlaybackProvider &playing(const MediaItem &item) {
        PlaybackProvider &p = makePlayback();
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        auto run = start(p.open(item, true));
        EXPECT_TRUE(driveUntilDone(run));
        engine()->emitDuration(minutes(100));
        engine()->emitPosition(seconds(60));
        engine()->emitBuffering(false);
        engine()->emitPlaying(true);
        spin();
        return p;
    }
    TvPlayerSettingsOverlayState &open(PlaybackProvider &p, bool allowSpeed = true) {
        TvPlayerSettingsOverlayOptions o;
        o.allowSpeed = allowSpeed;
        o.onCaptionStyle = [this] { ++captionOpens; };
        panel = std::make_unique<TvPlayerSettingsOverlayState>(p, std::move(o));
        QObject::connect(panel.get(), &TvPlayerSettingsOverlayState::closed, [this] { ++closes; });
        return *panel;
    }
    // `audio` and `subs` tracks besides "auto" and "no"; the first of each chosen.
    void listTracks(int audio, int subs, const QString &subtitle = QStringLiteral("no")) {
        static const QString langs[] = {QStringLiteral("eng"), QStringLiteral("jpn"), QStringLiteral("fre")};
        EngineTracks tracks;
        tracks.audio = {{QStringLiteral("auto")}, {QStringLiteral("no")}};
        tracks.subtitles = {{QStringLiteral("auto")}, {QStringLiteral("no")}};
        for (int i = 0; i < audio; ++i)
            tracks.audio.push_back({QString::number(i + 1), QString(), langs[i]});
        for (int i = 0; i < subs; ++i)
            tracks.subtitles.push_back({QString::number(i + 1), QString(), langs[i]});
        engine()->emitTracks(tracks);
        engine()->emitTrackSelection({QStringLiteral("1"), QStringLiteral("1"), subtitle});
        spin();
    }
    static QStringList keysOf(const TvPlayerSettingsOverlayState &s) {
        QStringList out;
        for (const auto &row : s.rowList())
            out << row.key;
        return out;
    }
    static QStringList titlesOf(const TvPlayerSettingsOverlayState &s) {
        QStringList out;
        for (const auto &row : s.rowList())
            out << row.title;
        return out;
    }
    static QString valueOf(const TvPlayerSettingsOverlayState &s, const QString &key) {
        for (const auto &row : s.rowList())
            if (row.key == key)
                return row.subtitle;
        return QStringLiteral("<none>");
    }
    static QList<int> marked(const TvPlayerSettingsOverlayState &s) {
        QList<int> out;
        for (size_t i = 0; i < s.rowList().size(); ++i)
            if (s.rowList()[i].selected)
                out << int(i);
        return out;
    }

    ManualFrameScheduler frames;
    std::unique_ptr<TvPlayerSettingsOverlayState> panel;
    int closes = 0;
    int captionOpens = 0;
    const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
};

TEST(TvPlayerSettingsLabels, AutofocusSpeedAndBoostRules) {
    using S = TvPlayerSettingsOverlayState;
    struct Case {
        int count, current, fallback, want;
    };
    for (const Case c : {Case{0, 3, 0, 0}, Case{-1, 0, 0, 0}, Case{4, 2, 0, 2}, Case{4, 4, 0, 0},
                         Case{4, -1, 9, 3}, Case{8, -1, 2, 2}, Case{3, -1, -5, 0}})
        EXPECT_EQ(S::autofocusIndexFor(c.count, c.current, c.fallback), c.want)
            << c.count << " " << c.current << " " << c.fallback;
    QStringList speeds;
    for (const double rate : PlayerSettingsPanel::kSpeeds)
        speeds << S::speedLabel(rate);
    EXPECT_EQ(speeds, (QStringList{"0.50x", "0.75x", "1x", "1.25x", "1.50x", "1.75x", "2x", "3x"}));
    // The nearest boost choice; a tie keeps the first.
    EXPECT_EQ(S::nearestBoostIndex(170), 1);
    EXPECT_EQ(S::nearestBoostIndex(175), 1);
    EXPECT_EQ(S::nearestBoostIndex(100), 0);
    EXPECT_EQ(S::nearestBoostIndex(400), 4);
}

// A film with one sound and one subtitle track: the subtitle row shows, the
// sound row does not; no version row without siblings; the caption style
// row closes the panel and opens its screen.
TEST_F(TvPlayerSettings, RootRowsOfAFilmFollowItsTracks) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    listTracks(1, 1);
    TvPlayerSettingsOverlayState &s = open(p);
    EXPECT_EQ(s.title(), QStringLiteral("Settings"));
    EXPECT_EQ(keysOf(s), (QStringList{"speed", "boost", "aspect", "deinterlace", "streamStats", "sleep",
                                      "subs", "captionStyle"}));
    EXPECT_EQ(s.autofocusIndex(), 0);
    EXPECT_EQ(valueOf(s, QStringLiteral("speed")), QStringLiteral("1x"));
    EXPECT_EQ(valueOf(s, QStringLiteral("boost")), QStringLiteral("Off"));
    EXPECT_EQ(valueOf(s, QStringLiteral("subs")), QStringLiteral("Off"));
    EXPECT_EQ(valueOf(s, QStringLiteral("captionStyle")), t.open());

    listTracks(2, 1);
    EXPECT_TRUE(keysOf(s).contains(QStringLiteral("audio")));
    EXPECT_EQ(valueOf(s, QStringLiteral("audio")), QStringLiteral("English"));

    // Stream stats switch in place.
    s.select(int(keysOf(s).indexOf(QStringLiteral("streamStats"))));
    EXPECT_TRUE(p.controls().showStreamStats());
    EXPECT_EQ(valueOf(s, QStringLiteral("streamStats")), QStringLiteral("On"));
    EXPECT_TRUE(s.onRoot());
    EXPECT_EQ(closes, 0);

    s.select(int(keysOf(s).indexOf(QStringLiteral("captionStyle"))));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(captionOpens, 1);
    EXPECT_FALSE(s.shown());
}

// Live TV: without a DVR the host passes no speed and the scrubber row is
// absent; with catch-up (the DVR) both show.
TEST_F(TvPlayerSettings, LiveRowsFollowTheDvr) {
    PlaybackProvider &p = playing(channel(QStringLiteral("One"), QStringLiteral("1")));
    ASSERT_FALSE(p.dvr().canLiveDvr());
    TvPlayerSettingsOverlayState &plain = open(p, p.dvr().canLiveDvr());
    EXPECT_FALSE(keysOf(plain).contains(QStringLiteral("speed")));
    EXPECT_FALSE(keysOf(plain).contains(QStringLiteral("scrub")));
    // Even when the host allows speed, live without a DVR has none.
    EXPECT_FALSE(keysOf(open(p, true)).contains(QStringLiteral("speed")));
    p.dispose();

    MediaItem shifted = channel(QStringLiteral("Two"), QStringLiteral("2"));
    shifted.catchupDays = 3;
    PlaybackProvider &q = playing(shifted);
    ASSERT_TRUE(q.dvr().canLiveDvr());
    TvPlayerSettingsOverlayState &s = open(q, q.dvr().canLiveDvr());
    EXPECT_TRUE(keysOf(s).contains(QStringLiteral("speed")));
    EXPECT_TRUE(keysOf(s).contains(QStringLiteral("scrub")));
    EXPECT_EQ(valueOf(s, QStringLiteral("scrub")), t.scrubModeTimeline());
    s.openPage(PlayerSettingsPage::scrub);
    EXPECT_EQ(s.title(), QStringLiteral("Live scrubber"));
    EXPECT_EQ(titlesOf(s), (QStringList{t.scrubModeTimeline(), t.scrubModeProgramme()}));
    EXPECT_EQ(marked(s), QList<int>{0});
    s.select(1);
    ASSERT_TRUE(driveUntil([&] { return closes == 1; }));
    EXPECT_EQ(lib->liveSettings().liveScrubMode(), LiveScrubMode::program);
}

TEST_F(TvPlayerSettings, SleepRowRoundsTheMinutesLeftUp) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    TvPlayerSettingsOverlayState &s = open(p);
    EXPECT_EQ(valueOf(s, QStringLiteral("sleep")), t.sleepTimerOff());
    for (const auto &[left, minutesShown] :
         {std::pair{milliseconds(seconds(10)), 1}, std::pair{milliseconds(minutes(61) + seconds(1)), 62}}) {
        p.controls().setSleepTimer(left);
        spin();
        EXPECT_EQ(valueOf(s, QStringLiteral("sleep")), t.minutesLeft(minutesShown)) << minutesShown;
    }
}

// Back on a sub-page returns to the root list; on the root it is the host's.
TEST_F(TvPlayerSettings, BackStepsToTheRootThenLeavesItToTheHost) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    TvPlayerSettingsOverlayState &s = open(p);
    s.select(int(keysOf(s).indexOf(QStringLiteral("aspect"))));
    EXPECT_EQ(s.currentPage(), PlayerSettingsPage::aspect);
    EXPECT_EQ(s.title(), QStringLiteral("Aspect"));
    EXPECT_TRUE(s.handleBack());
    EXPECT_TRUE(s.onRoot());
    EXPECT_FALSE(s.handleBack());
    EXPECT_TRUE(s.shown()) << "the host closes it";
    // The close icon: back a page, then close.
    s.openPage(PlayerSettingsPage::sleep);
    s.back();
    EXPECT_TRUE(s.onRoot());
    s.back();
    EXPECT_FALSE(s.shown());
    EXPECT_EQ(closes, 1);
}

// Subtitles off: the "off" row is marked and takes the autofocus.
TEST_F(TvPlayerSettings, SubtitlesPageMarksOffWhenSubtitlesAreOff) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    listTracks(2, 2);
    TvPlayerSettingsOverlayState &s = open(p);
    s.openPage(PlayerSettingsPage::subs);
    EXPECT_EQ(titlesOf(s), (QStringList{"Off", "English", QStringLiteral("\u65e5\u672c\u8a9e")}));
    EXPECT_EQ(marked(s), QList<int>{0});
    EXPECT_EQ(s.autofocusIndex(), 0);
    listTracks(2, 2, QStringLiteral("2"));
    EXPECT_EQ(marked(s), QList<int>{2});
    EXPECT_EQ(s.autofocusIndex(), 2);

    s.openPage(PlayerSettingsPage::audio);
    EXPECT_EQ(s.title(), QStringLiteral("Audio"));
    EXPECT_EQ(marked(s), QList<int>{0});
    engine()->clearCalls();
    s.select(1);
    ASSERT_TRUE(driveUntil([&] { return closes == 1; }));
}

// A rate set elsewhere (1.1) marks no speed and focuses 1x; a 25-minute
// timer marks none and focuses "no timer".
TEST_F(TvPlayerSettings, SpeedAndSleepPagesWithoutACurrentChoice) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    TvPlayerSettingsOverlayState &s = open(p);
    auto setting = start(p.controls().setPlaybackRate(1.1));
    ASSERT_TRUE(driveUntil([&] { return std::abs(p.controls().playbackRate() - 1.1) < 1e-6; }));
    s.openPage(PlayerSettingsPage::speed);
    EXPECT_EQ(titlesOf(s), (QStringList{"0.50x", "0.75x", "1x", "1.25x", "1.50x", "1.75x", "2x", "3x"}));
    EXPECT_TRUE(marked(s).isEmpty());
    EXPECT_EQ(s.autofocusIndex(), 2);

    p.controls().setSleepTimer(minutes(25));
    s.openPage(PlayerSettingsPage::sleep);
    EXPECT_EQ(titlesOf(s).size(), 6);
    EXPECT_EQ(titlesOf(s).first(), t.sleepTimerOff());
    EXPECT_EQ(titlesOf(s)[1], t.sleepTimerMinutes(15));
    EXPECT_TRUE(marked(s).isEmpty());
    EXPECT_EQ(s.autofocusIndex(), 0);
    p.controls().setSleepTimer(minutes(30));
    EXPECT_EQ(marked(s), QList<int>{3});

    // A speed choice closes once the rate is set.
    s.openPage(PlayerSettingsPage::speed);
    s.select(4);
    ASSERT_TRUE(driveUntil([&] { return closes == 1; }));
    EXPECT_DOUBLE_EQ(p.controls().playbackRate(), 1.5);
}

// Boost 170 focuses 150 without a mark; choosing 250 keeps the panel open
// and marks it once the session has it.
TEST_F(TvPlayerSettings, BoostPageKeepsThePanelOpen) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    TvPlayerSettingsOverlayState &s = open(p);
    auto boosting = start(p.controls().setVolumeBoost(170));
    ASSERT_TRUE(driveUntilDone(boosting));
    EXPECT_EQ(valueOf(s, QStringLiteral("boost")), QStringLiteral("170%"));
    s.openPage(PlayerSettingsPage::boost);
    EXPECT_EQ(s.hint(), t.volumeBoostHint());
    EXPECT_EQ(titlesOf(s), (QStringList{"Off", "150%", "200%", "250%", "300%"}));
    EXPECT_TRUE(marked(s).isEmpty());
    EXPECT_EQ(s.autofocusIndex(), 1);
    s.select(3);
    ASSERT_TRUE(driveUntil([&] { return marked(s) == QList<int>{3}; }));
    EXPECT_TRUE(s.shown());
    EXPECT_EQ(s.currentPage(), PlayerSettingsPage::boost);
    EXPECT_EQ(closes, 0);
}

// Sleep, aspect and deinterlace choices close the panel at once.
TEST_F(TvPlayerSettings, SleepAspectAndDeinterlaceCloseAtOnce) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    struct Case {
        PlayerSettingsPage page;
        int row;
    };
    for (const Case c : {Case{PlayerSettingsPage::sleep, 2}, Case{PlayerSettingsPage::aspect, 3},
                         Case{PlayerSettingsPage::deinterlace, 1}}) {
        SCOPED_TRACE(PlayerSettingsPageX::name(c.page).toStdString());
        closes = 0;
        TvPlayerSettingsOverlayState &s = open(p);
        s.openPage(c.page);
        s.select(c.row);
        EXPECT_EQ(closes, 1) << "before any event runs";
        EXPECT_FALSE(s.shown());
    }
    spin();
    EXPECT_EQ(p.controls().sleepDuration(), std::optional<milliseconds>(minutes(20)));
    EXPECT_EQ(p.controls().videoAspectMode(), VideoAspectMode::ratio16x9);
    ASSERT_TRUE(driveUntil([&] { return p.opening().deinterlaceMode() == VideoDeinterlaceMode::always; }));
}

// An item from a media server: the stream-quality row opens the server's
// quality page, for a film and for a live channel alike.
TEST_F(TvPlayerSettings, AMediaServerItemOpensTheServerQualityPage) {
    for (const MediaKind kind : {MediaKind::vod, MediaKind::live}) {
        SCOPED_TRACE(int(kind));
        PlaybackSeams seams = recordingSeams();
        seams.resolveServerStreamUrl = [](MediaItem item,
                                          MediaServerStreamQuality q) -> QCoro::Task<std::optional<QString>> {
            co_return QStringLiteral("http://203.0.113.9/Videos/") + item.serverItemId.value_or(QString()) +
                u'/' + MediaServerStreamQualityX::name(q) + QStringLiteral(".mkv");
        };
        PlaybackProvider &p = makePlayback(std::move(seams));
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        MediaItem m = kind == MediaKind::vod ? vod(QStringLiteral("jf:f1"))
                                             : channel(QStringLiteral("Server"), QStringLiteral("9"));
        m.id = QStringLiteral("jf:f1");
        m.origin = MediaOrigin::jellyfin;
        m.playUrl.clear();
        m.serverItemId = QStringLiteral("f1");
        auto run = start(p.open(m, true));
        ASSERT_TRUE(driveUntilDone(run));
        spin();
        ASSERT_TRUE(p.live().canPickMediaServerQuality());
        TvPlayerSettingsOverlayState &s = open(p);
        const int row = int(keysOf(s).indexOf(QStringLiteral("msQuality")));
        ASSERT_GE(row, 0) << keysOf(s).join(u',').toStdString();
        EXPECT_FALSE(keysOf(s).contains(QStringLiteral("quality")));
        s.select(row);
        EXPECT_EQ(s.currentPage(), PlayerSettingsPage::msQuality);
        EXPECT_EQ(s.title(), QStringLiteral("Stream quality"));
        ASSERT_EQ(s.rowList().size(), 5u);
        EXPECT_EQ(s.rowList()[1].subtitle, QStringLiteral("~20 Mbps"));
        EXPECT_EQ(marked(s), QList<int>{0});
        panel.reset();
        p.dispose();
    }
}

} // namespace

TEST_F(TvPlayerSettings, TheExternalPlayerRowHandsOverAndClosesThePanel) {
    PlaybackProvider &p = playing(vod(QStringLiteral("film")));
    int handed = 0;
    for (const bool offered : {false, true}) {
        TvPlayerSettingsOverlayOptions o;
        if (offered)
            o.onExternalPlayer = [&] { ++handed; };
        panel = std::make_unique<TvPlayerSettingsOverlayState>(p, std::move(o));
        QObject::connect(panel.get(), &TvPlayerSettingsOverlayState::closed, [this] { ++closes; });
        const QStringList keys = keysOf(*panel);
        EXPECT_EQ(keys.contains(QStringLiteral("externalPlayer")), offered);
        if (!offered)
            continue;
        EXPECT_EQ(keys.indexOf(QStringLiteral("externalPlayer")), keys.indexOf(QStringLiteral("sleep")) + 1);
        panel->select(int(keys.indexOf(QStringLiteral("externalPlayer"))));
        EXPECT_EQ(handed, 1);
        EXPECT_EQ(closes, 1);
        EXPECT_FALSE(panel->shown());
    }
}

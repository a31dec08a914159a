// The player's settings panel over a libmpv session (null outputs) on media
// ffmpeg made, served on loopback: each choice changes what mpv reports, and
// the panel closes only once the session has applied it.
#include "providers/playback_fixture.h"

#include "providers/playback/player_controls.h"
#include "screens/player/player_settings_panel.h"
#include "screens/player/tv_player_settings_overlay_state.h"
#include "services/playback/mpv_engine.h"
#include "support/generated_media.h"
#include "support/run_task.h"

#include <QDir>
#include <QProcess>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// One limit shared by the waits in this suite. A wait ends as soon as its condition holds, so the
// length only costs time when something fails.
constexpr auto kPlayWait = 60s;

// The media belong to the suite and the playback to a single test. A test calls makeMpvPlayback
// first, then openAndPlay, and only then opens panels, because the panel helpers dereference
// playback and mpv() needs a live engine.
class PlayerSettingsPanelMpv : public PlaybackFixture {
protected:
    // Runs once before the first test. An early return leaves ready false, and SetUp turns that
    // into a skip with the error text, so a machine that cannot encode the media reports no
    // failures.
    static void SetUpTestSuite() {
        media = new GeneratedMedia;
        // Both subtitle files must exist before the first encode, which takes them as inputs.
        // Their single cue lasts 30 s, longer than the 20 s the film is cut to.
        media->writeText(QStringLiteral("en.srt"), "1\n00:00:00,000 --> 00:00:30,000\nHello there\n");
        media->writeText(QStringLiteral("fr.srt"), "1\n00:00:00,000 --> 00:00:30,000\nBonjour\n");
        // The inputs count from 0: the picture, two tones, then the two subtitle files. The order
        // of the -map options sets the order of the streams, and mpv numbers tracks from 1 within
        // each type, so the second sound (jpn) is aid 2 and the second subtitle (fre) is sid 2.
        // Disposition 0 clears the default flag on both subtitles.
        const QString dir = media->dir.path();
        // Sound 1 eng, 2 jpn; subtitles 1 eng, 2 fre.
        const bool film = media->make(
            QStringLiteral("film.mkv"),
            {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=44100", "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100", "-i",
             dir + "/en.srt", "-i", dir + "/fr.srt", "-t", "20", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-map",
             "3:s", "-map", "4:s", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-c:s", "srt",
             "-metadata:s:a:0", "language=eng", "-metadata:s:a:1", "language=jpn", "-metadata:s:s:0", "language=eng",
             "-metadata:s:s:1", "language=fre", "-disposition:s:0", "0", "-disposition:s:1", "0", "-f", "matroska"});
        // A master of three variants, each with its sound.
        const bool master =
            film && media->make(QStringLiteral("hls/v%v/index.m3u8"),
                                {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=10", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100", "-t", "20", "-filter_complex",
                                 "[0:v]split=3[a][b][c];[b]scale=320:180[b2];[c]scale=160:90[c2]", "-map", "[a]",
                                 "-map", "[b2]", "-map", "[c2]", "-map", "1:a", "-map", "1:a", "-map", "1:a", "-b:v:0",
                                 "800k", "-b:v:1", "400k", "-b:v:2", "200k", "-c:v", "libx264", "-preset", "ultrafast",
                                 "-g", "10", "-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "2",
                                 "-hls_playlist_type", "vod", "-master_pl_name", "master.m3u8", "-var_stream_map",
                                 "v:0,a:0 v:1,a:1 v:2,a:2", "-hls_segment_filename",
                                 media->dir.filePath(QStringLiteral("hls/v%v/seg%d.ts"))});
        // True only if both encodes worked, as the && skips the second after a failed first. The
        // master holds 640x360, 320x180 and 160x90 in that order, and the tests rely on 180p being
        // second. The sound is mapped three times because each variant in the stream map names its
        // own audio stream. With 10 frames a second, -g 10 gives a keyframe each second, so
        // segments can be cut at 2 s.
        if (!master)
            return;
        media->serve();
        // Set last, so that a true value means both files exist and the server has been started.
        ready = true;
    }
    static void TearDownTestSuite() {
        delete media;
        // Cleared along with ready, so a repeated run of the suite in one process starts from the
        // same state as the first.
        media = nullptr;
        ready = false;
    }
    void SetUp() override {
        // The base comes first, since makeMpvPlayback uses the prefs and library the fixture
        // holds.
        PlaybackFixture::SetUp();
        // media is not null here even after a failed encode: SetUpTestSuite allocates it before
        // its first early return.
        if (!ready)
            GTEST_SKIP() << media->error.toStdString();
        // A throwaway engine finds out whether libmpv can start at all. It is destroyed at the end
        // of this condition, before the test creates its own.
        if (!MpvEngine({}, MpvOutputs::none).valid())
            GTEST_SKIP() << "libmpv could not start a player";
    }

    PlaybackProvider &makeMpvPlayback() {
        PlaybackProviderOptions o;
        o.prefs = prefs.get();
        // Every engine this provider gets is an MpvEngine, and the cast in mpv() depends on that.
        // MpvOutputs::none keeps the test from needing a display or a sound device.
        o.engineFactory = [](const EngineCreateOptions &options) -> std::unique_ptr<IPlaybackEngine> {
            return std::make_unique<MpvEngine>(options, MpvOutputs::none);
        };
        o.seams = recordingSeams();
        playback = std::make_unique<PlaybackProvider>(*lib, std::move(o));
        return *playback;
    }
    // The cast is unchecked and engine() can still be null before a file is open, so call this
    // only after openAndPlay. The engine is looked up on each call, not kept.
    MpvEngine &mpv() const { return *static_cast<MpvEngine *>(playback->engine()); }

    // Opens a file from the loopback server and returns once it really plays. `until` adds what
    // the test needs, such as the number of tracks, so that a panel opened next already has its
    // rows. The return type has to be void for the ASSERT macros.
    void openAndPlay(const QString &path, const std::function<bool()> &until) {
        MediaItem m = vod(QStringLiteral("film"));
        m.title = QStringLiteral("Loopback Film");
        m.playUrl = media->server.url(path);
        // The task is started without blocking, so the loop below can watch it and the engine
        // together. The order of the && matters: engine() is tested before it is dereferenced, and
        // `until` runs only when there is an engine to ask.
        auto run = start(playback->open(m, true));
        ASSERT_TRUE(runUntil([&] { return run->done && playback->engine() && playback->engine()->position() && until(); },
                             kPlayWait))
            << "error=" << playback->errorText().value_or(QString()).toStdString();
        // A task that ended with an error also counts as done, so the error is checked on its own.
        ASSERT_FALSE(run->error);
    }

    // A panel on `page`; `chosen` runs when it closes, so it sees mpv as the
    // panel left it.
    std::unique_ptr<PlayerSettingsPanel> panelOn(PlayerSettingsPage page) {
        auto panel = std::make_unique<PlayerSettingsPanel>(*playback, PlayerSettingsPanelOptions{});
        // go takes the page by name, hence the conversion from the enum. The tests make a new
        // panel for each choice, because choose waits for the panel to close.
        panel->go(PlayerSettingsPageX::name(page));
        return panel;
    }
    // Taps the choice labelled `label`; returns what `read` gave at the close.
    QString choose(PlayerSettingsPanel &panel, const QString &label, const std::function<QString()> &read) {
        // Rows are found by the text the viewer reads, not by track id. The loop has no break, so
        // with equal labels the last one would be taken; -1 means no row matched.
        int at = -1;
        for (qsizetype i = 0; i < panel.choices().size(); ++i)
            if (panel.choices()[i].toMap().value(QStringLiteral("label")).toString() == label)
                at = int(i);
        EXPECT_GE(at, 0) << label.toStdString();
        // Returned if the panel never closes. It differs from the empty string some `read`
        // functions give, so a failed comparison shows the cause.
        QString atClose = QStringLiteral("<open>");
        // Connected before the tap, because the panel may close during tapChoice itself. `read`
        // runs inside the signal, so it catches mpv's value at that moment and not after further
        // events have been handled.
        QObject::connect(&panel, &PlayerSettingsPanel::closed, &panel, [&] { atClose = read(); });
        panel.tapChoice(at);
        EXPECT_TRUE(runUntil([&] { return panel.isClosed(); }, kPlayWait)) << label.toStdString();
        return atClose;
    }

    // The TV panel on `page`: selects the row titled `title` and returns what
    // `read` gave when the panel closed.
    QString chooseOnTv(PlayerSettingsPage page, const QString &title, const std::function<QString()> &read) {
        // The panel is local, so each choice starts from a new one that reads the current session.
        // The steps match choose, except that rows carry a title and closing shows as shown()
        // turning false.
        TvPlayerSettingsOverlayState panel(*playback, TvPlayerSettingsOverlayOptions{});
        panel.openPage(page);
        int at = -1;
        for (size_t i = 0; i < panel.rowList().size(); ++i)
            if (panel.rowList()[i].title == title)
                at = int(i);
        EXPECT_GE(at, 0) << title.toStdString();
        QString atClose = QStringLiteral("<open>");
        QObject::connect(&panel, &TvPlayerSettingsOverlayState::closed, &panel, [&] { atClose = read(); });
        panel.select(at);
        EXPECT_TRUE(runUntil([&] { return !panel.shown(); }, kPlayWait)) << title.toStdString();
        return atClose;
    }

    // Created and deleted by the suite hooks, not by a test, so the slow encodes are done once.
    static inline GeneratedMedia *media = nullptr;
    static inline bool ready = false;
};

} // namespace

TEST_F(PlayerSettingsPanelMpv, TrackAndOptionChoicesReachMpv) {
    makeMpvPlayback();
    // Waiting for both sounds makes sure the audio page has its two rows before a panel is built.
    openAndPlay(QStringLiteral("/film.mkv"), [&] { return playback->tracks().selectableAudioTracks().size() == 2; });
    // The starting value matters: only because aid is 1 here does the 2 below prove that the
    // choice reached mpv.
    EXPECT_EQ(mpv().propertyText("aid"), u"1");

    auto panel = panelOn(PlayerSettingsPage::audio);
    // Languages are listed under their own names, so the track tagged jpn is found by its Japanese
    // name and fre by the French one.
    EXPECT_EQ(choose(*panel, QStringLiteral("\u65e5\u672c\u8a9e"), [&] { return mpv().propertyText("aid"); }), u"2");

    panel = panelOn(PlayerSettingsPage::subs);
    EXPECT_EQ(panel->choices()[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Off"));
    EXPECT_EQ(choose(*panel, QStringLiteral("Fran\u00e7ais"), [&] { return mpv().propertyText("sid"); }), u"2");
    panel = panelOn(PlayerSettingsPage::subs);
    // mpv reads a switched-off track back as "no", not as an empty text or 0.
    EXPECT_EQ(choose(*panel, QStringLiteral("Off"), [&] { return mpv().propertyText("sid"); }), u"no");

    // Speed and deinterlace close at once; mpv follows.
    panel = panelOn(PlayerSettingsPage::speed);
    // The value at the close is ignored here, since mpv may still hold the old speed then; the
    // wait below does the checking. A prefix is compared because mpv may print more decimals, such
    // as 1.500000.
    choose(*panel, QStringLiteral("1.5x"), [] { return QString(); });
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("speed").startsWith(u"1.5"); }, kPlayWait))
        << "speed=" << mpv().propertyText("speed").toStdString();
    panel = panelOn(PlayerSettingsPage::deinterlace);
    choose(*panel, QStringLiteral("Always"), [] { return QString(); });
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("deinterlace") == u"yes"; }, kPlayWait))
        << "deinterlace=" << mpv().propertyText("deinterlace").toStdString();
    // A fixed ratio stretches the picture in mpv; Fit takes the override off.
    panel = panelOn(PlayerSettingsPage::aspect);
    choose(*panel, QStringLiteral("16:9"), [] { return QString(); });
    // 16/9 is 1.777..., so the prefix 1.77 matches however mpv rounds the last digit.
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("video-aspect-override").startsWith(u"1.77"); }, kPlayWait))
        << "video-aspect-override=" << mpv().propertyText("video-aspect-override").toStdString();
    panel = panelOn(PlayerSettingsPage::aspect);
    choose(*panel, QStringLiteral("Fit"), [] { return QString(); });
    // Only the absence of 1.77 is checked, so the test does not fix what mpv prints when there is
    // no override.
    EXPECT_TRUE(runUntil([&] { return !mpv().propertyText("video-aspect-override").startsWith(u"1.77"); }, kPlayWait))
        << "video-aspect-override=" << mpv().propertyText("video-aspect-override").toStdString();
    panel = panelOn(PlayerSettingsPage::deinterlace);
    choose(*panel, QStringLiteral("Off"), [] { return QString(); });
    // The value was "yes" from the earlier choice, so "no" shows a real change and not just the
    // initial state.
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("deinterlace") == u"no"; }, kPlayWait))
        << "deinterlace=" << mpv().propertyText("deinterlace").toStdString();
}

TEST_F(PlayerSettingsPanelMpv, AVariantChoiceLocksItOnTheMaster) {
    makeMpvPlayback();
    // All three variants must be known before the panel opens, as the label search below looks for
    // one of them.
    openAndPlay(QStringLiteral("/hls/master.m3u8"), [&] { return playback->hls().selectableVideoTracks().size() == 3; });
    auto panel = panelOn(PlayerSettingsPage::video);
    EXPECT_EQ(panel->choices()[0].toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Auto"));
    EXPECT_TRUE(panel->choices()[0].toMap().value(QStringLiteral("selected")).toBool());
    QString label;
    // Matched by prefix, because the label may go on with a bitrate that depends on the encoder.
    for (const QVariant &c : panel->choices())
        if (c.toMap().value(QStringLiteral("label")).toString().startsWith(u"180p"))
            label = c.toMap().value(QStringLiteral("label")).toString();
    ASSERT_FALSE(label.isEmpty());
    // The 180p variant is the demuxer's second video track.
    EXPECT_EQ(choose(*panel, label, [&] { return mpv().propertyText("vid"); }), u"2");
    // vid only tells which track is selected. The height of the decoded picture shows that frames
    // of that variant arrive, which takes a while after the switch.
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("video-params/h") == u"180"; }, kPlayWait));
    panel = panelOn(PlayerSettingsPage::video);
    // The vid property names the track in use, while options/vid keeps what was asked for, so only
    // the latter can read "auto".
    EXPECT_EQ(choose(*panel, QStringLiteral("Auto"), [&] { return mpv().propertyText("options/vid"); }), u"auto");
}

// The TV panel's rows over the same session: sound, subtitles, speed, aspect
// and deinterlace as mpv reads them back.
TEST_F(PlayerSettingsPanelMpv, TvPanelRowsReachMpv) {
    makeMpvPlayback();
    openAndPlay(QStringLiteral("/film.mkv"), [&] { return playback->tracks().selectableAudioTracks().size() == 2; });
    EXPECT_EQ(chooseOnTv(PlayerSettingsPage::audio, QStringLiteral("\u65e5\u672c\u8a9e"),
                         [&] { return mpv().propertyText("aid"); }),
              u"2");
    EXPECT_EQ(chooseOnTv(PlayerSettingsPage::subs, QStringLiteral("Fran\u00e7ais"),
                         [&] { return mpv().propertyText("sid"); }),
              u"2");
    EXPECT_EQ(chooseOnTv(PlayerSettingsPage::subs, QStringLiteral("Off"), [&] { return mpv().propertyText("sid"); }),
              u"no");
    // Speed closes once the rate is set.
    EXPECT_TRUE(chooseOnTv(PlayerSettingsPage::speed, QStringLiteral("1.50x"), [&] {
                    return mpv().propertyText("speed");
                }).startsWith(u"1.5"));
    chooseOnTv(PlayerSettingsPage::aspect, QStringLiteral("4:3"), [] { return QString(); });
    // 4/3 is 1.333..., compared by prefix for the same reason as 16:9 above.
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("video-aspect-override").startsWith(u"1.33"); }, kPlayWait))
        << "video-aspect-override=" << mpv().propertyText("video-aspect-override").toStdString();
    chooseOnTv(PlayerSettingsPage::deinterlace, QStringLiteral("Always"), [] { return QString(); });
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("deinterlace") == u"yes"; }, kPlayWait))
        << "deinterlace=" << mpv().propertyText("deinterlace").toStdString();
}

// On the master of three variants the "auto" row is current while adapting;
// after a variant is locked, that variant's row is.
TEST_F(PlayerSettingsPanelMpv, TvVideoPageLocksAVariant) {
    makeMpvPlayback();
    openAndPlay(QStringLiteral("/hls/master.m3u8"), [&] { return playback->hls().selectableVideoTracks().size() == 3; });
    TvPlayerSettingsOverlayState panel(*playback, TvPlayerSettingsOverlayOptions{});
    panel.openPage(PlayerSettingsPage::video);
    // Auto plus the three variants.
    ASSERT_EQ(panel.rowList().size(), 4u);
    EXPECT_EQ(panel.rowList()[0].title, QStringLiteral("Auto"));
    EXPECT_TRUE(panel.rowList()[0].selected);
    // Focus starts on the current row, which is the first while no variant is locked.
    EXPECT_EQ(panel.autofocusIndex(), 0);
    QString label;
    for (const auto &row : panel.rowList())
        if (row.title.startsWith(u"180p"))
            label = row.title;
    ASSERT_FALSE(label.isEmpty());
    EXPECT_EQ(chooseOnTv(PlayerSettingsPage::video, label, [&] { return mpv().propertyText("vid"); }), u"2");
    EXPECT_TRUE(runUntil([&] { return mpv().propertyText("video-params/h") == u"180"; }, kPlayWait));
    // Opened after the lock, so its rows are built from the session and not carried over from the
    // first panel.
    TvPlayerSettingsOverlayState after(*playback, TvPlayerSettingsOverlayOptions{});
    after.openPage(PlayerSettingsPage::video);
    int current = -1;
    for (size_t i = 0; i < after.rowList().size(); ++i)
        if (after.rowList()[i].selected)
            current = int(i);
    // At least 1 rules out both -1, no current row, and 0, the Auto row.
    ASSERT_GE(current, 1);
    EXPECT_EQ(after.rowList()[size_t(current)].title, label);
    EXPECT_EQ(after.autofocusIndex(), current);
    EXPECT_EQ(chooseOnTv(PlayerSettingsPage::video, QStringLiteral("Auto"),
                         [&] { return mpv().propertyText("options/vid"); }),
              u"auto");
}

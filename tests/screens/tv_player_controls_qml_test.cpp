// The TV player's control layers drawn under the offscreen platform over a
// playing session: the chrome, quick access's focus on play/pause and Back.
#include "l10n/texts.h"
#include "providers/playback_fixture.h"
#include "screens/player/simple_tv_player_controls.h"
#include "screens/player/tv_remote_player_controls.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

class TvPlayerControlsQml : public WidgetGalleryTestOn<PlaybackFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<PlaybackFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        makePlayback();
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        MediaItem film = vod(QStringLiteral("film"));
        film.title = QStringLiteral("Loopback Film");
        auto run = start(playback->open(film, true));
        ASSERT_TRUE(driveUntilDone(run));
        engines.last()->emitDuration(100min);
        engines.last()->emitPosition(90s);
        engines.last()->emitPlaying(true);
        PlaybackFixture::clock.advanceMs(PlaybackProvider::kPositionNotifyMs);
        settle();
    }
    void TearDown() override {
        window.reset();
        controls.reset();
        settle();
        WidgetGalleryTestOn<PlaybackFixture>::TearDown();
    }
    QQuickWindow *openControls(const char *type) {
        return open(
            QByteArray("    Item { id: home; objectName: \"home\"; anchors.fill: parent; focus: true\n"
                       "        ") +
                type +
                " { anchors.fill: parent; controls: root.controls; texts: root.texts; focusHome: home }\n"
                "    }",
            {{QStringLiteral("controls"), QVariant::fromValue<QObject *>(controls.get())},
             {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)}});
    }

    bool shown(const QString &name) const {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }

    Texts texts;
    std::unique_ptr<TvPlayerControlsState> controls;
};

} // namespace

TEST_F(TvPlayerControlsQml, SelectFocusesPlayPauseAndBackHidesTheChrome) {
    struct Case {
        const char *type;
        const char *chrome;
        const char *trailing;
    };
    for (const Case &c : {Case{"TvRemotePlayerControls", "tvVodInfoBar", "tvVodSettings"},
                          Case{"SimpleTvPlayerControls", "simpleTvChrome", "simpleTvClose"}}) {
        SCOPED_TRACE(c.type);
        window.reset();
        settle();
        const bool simpleLayer = QByteArray(c.type).startsWith("Simple");
        if (simpleLayer)
            controls = std::make_unique<SimpleTvPlayerControlsState>(*playback, TvPlayerControlsOptions{});
        else
            controls =
                std::make_unique<TvRemotePlayerControlsState>(*playback, TvRemotePlayerControlsOptions{});
        ASSERT_TRUE(openControls(c.type));
        EXPECT_TRUE(shown(QString::fromLatin1(c.chrome)));
        EXPECT_TRUE(shown(QString::fromLatin1(c.trailing)));
        EXPECT_FALSE(shown(QStringLiteral("tvPlayerPrevious"))) << "no episodes known";
        QQuickItem *position = item(QStringLiteral("tvPlayerPosition"));
        ASSERT_TRUE(position);
        EXPECT_EQ(position->property("text").toString(), u"01:30");
        EXPECT_EQ(item(QStringLiteral("tvPlayerDuration"))->property("text").toString(), u"1:40:00");

        EXPECT_TRUE(controls->handleKey(Qt::Key_Select, false));
        settle();
        QQuickItem *play = item(QStringLiteral("tvPlayerPlayPause"));
        ASSERT_TRUE(play);
        EXPECT_TRUE(play->hasActiveFocus());

        EXPECT_TRUE(controls->consumeBack());
        settle();
        EXPECT_FALSE(shown(QString::fromLatin1(c.chrome)));
        EXPECT_TRUE(item(QStringLiteral("home"))->hasActiveFocus()) << "the focus goes home";
    }
}

// Select on the simple controls' close button in quick access leaves the player.
TEST_F(TvPlayerControlsQml, TheSimpleCloseButtonLeavesFromQuickAccess) {
    int leaves = 0;
    TvPlayerControlsOptions o;
    o.onLeave = [&] { ++leaves; };
    controls = std::make_unique<SimpleTvPlayerControlsState>(*playback, std::move(o));
    ASSERT_TRUE(openControls("SimpleTvPlayerControls"));
    QQuickItem *close = item(QStringLiteral("simpleTvClose"));
    ASSERT_TRUE(close);
    close->forceActiveFocus();
    EXPECT_FALSE(close->hasActiveFocus()) << "no focus outside quick access";
    EXPECT_TRUE(controls->handleKey(Qt::Key_Select, false));
    settle();
    close->forceActiveFocus();
    ASSERT_TRUE(close->hasActiveFocus());
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(leaves, 1);
}

/*
 * Loads the player's error overlay, loading badge, slow-load prompt and statistics overlay as real
 * QML in a window and works them with key presses and mouse clicks. Each test's snippet declares
 * counters or strings on its root, and the callbacks write to them, so a test reads window
 * properties to see what an action triggered. The fixture picks the language before a snippet is
 * loaded, because the expected wording is English.
 */
#include "widget_gallery_fixture.h"

#include "l10n/texts.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The player's shared overlays in a window.
class PlayerOverlaysGalleryTest : public test::WidgetGalleryTest {
protected:
    // The base fixture is set up first; fixing the language keeps the expected strings independent
    // of the default one.
    void SetUp() override {
        WidgetGalleryTest::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
    }
    // The given props are pasted inside the overlay's braces, so they must be valid QML property
    // lines. The root's counters stand outside it, where the callbacks can reach them.
    QQuickWindow *openOverlay(const QByteArray &props) {
        return open("    property int backs: 0\n    property int retries: 0\n    property string opened\n"
                    "    PlayerErrorOverlay {\n        anchors.fill: parent\n        focus: true\n"
                    "        texts: root.texts\n        backAction: () => root.backs++\n"
                    "        retryAction: () => root.retries++\n        openExternal: (url) => root.opened = url\n" +
                        props + "    }",
                    {{QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)}});
    }
    QString textOf(const char *name) const { return item(QString::fromUtf8(name))->property("text").toString(); }
    bool isFilled(const char *name) const { return item(QString::fromUtf8(name))->property("primary").toBool(); }

    // Searches visual children depth first and returns null when nothing matches. It limits a
    // lookup to one overlay, since two badges in the same window can hold parts with the same
    // name.
    static QQuickItem *within(QQuickItem *parent, const QString &name) {
        for (QQuickItem *child : parent->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = within(child, name))
                return found;
        }
        return nullptr;
    }

    // Handed to the QML by pointer, so the snippet sees the language chosen in SetUp.
    Texts texts;
};

} // namespace

// The word "widevine" makes this a DRM failure: the raw message gives way to fixed wording, and
// fill and focus both go to the external player instead of Retry.
TEST_F(PlayerOverlaysGalleryTest, DrmFailureFocusesTheExternalPlayer) {
    ASSERT_TRUE(openOverlay("        message: \"widevine: no license\"\n"
                            "        playUrl: \"https://cdn.example/live.mpd\"\n"));
    EXPECT_EQ(textOf("playerErrorTitle"), QStringLiteral("Couldn’t play this video"));
    EXPECT_EQ(textOf("playerErrorMessage"),
              QStringLiteral("This stream is DRM-protected and cannot be played in KIVO."));
    QQuickItem *external = item(QStringLiteral("playerErrorExternal"));
    ASSERT_TRUE(external->isVisible());
    EXPECT_EQ(window->activeFocusItem(), external);
    EXPECT_TRUE(isFilled("playerErrorExternal"));
    EXPECT_FALSE(isFilled("playerErrorRetry"));

    // The key goes to the window, not to a button, so it opens the address only if focus really is
    // on the external action.
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(window->property("opened").toString(), QStringLiteral("https://cdn.example/live.mpd"));
    click(item(QStringLiteral("playerErrorBack")));
    EXPECT_EQ(window->property("backs").toInt(), 1);
}

// An rtmp address is not one the external player takes, so that button is hidden and Return lands
// on Retry.
TEST_F(PlayerOverlaysGalleryTest, OtherFailuresFocusRetry) {
    ASSERT_TRUE(openOverlay("        message: \"HTTP error 404 Not Found\"\n"
                            "        playUrl: \"rtmp://h/live\"\n"));
    EXPECT_EQ(textOf("playerErrorMessage"), QStringLiteral("HTTP error 404 Not Found"));
    EXPECT_FALSE(item(QStringLiteral("playerErrorExternal"))->isVisible());
    EXPECT_EQ(window->activeFocusItem(), item(QStringLiteral("playerErrorRetry")));
    EXPECT_TRUE(isFilled("playerErrorRetry"));
    QTest::keyClick(window.get(), Qt::Key_Return);
    settle();
    EXPECT_EQ(window->property("retries").toInt(), 1);
}

TEST_F(PlayerOverlaysGalleryTest, BadgeSlowLoadPromptAndStatsShowOnlyWhatTheyHave) {
    // The engine takes ownership of the provider. Registering it before the QML loads lets image
    // requests made during loading find it.
    engine.addImageProvider(QStringLiteral("kivo"), new test::PixelArtwork);
    ASSERT_TRUE(open("    property int lowered: 0\n"
                     "    property int dismissed: 0\n"
                     "    PlayerLoadingBadge { objectName: \"bare\"; label: \" Loading… \" }\n"
                     "    PlayerLoadingBadge { y: 200; objectName: \"withLogo\"; artworkUrl: \"http://h/logo.png\" }\n"
                     "    SlowLoadQualityPrompt { objectName: \"hiddenPrompt\"; y: 300 }\n"
                     "    SlowLoadQualityPrompt { objectName: \"prompt\"; y: 400; texts: root.texts\n"
                     "        offerText: \"Taking a while… Try a lower quality? · Medium (720p)\"\n"
                     "        onTryLower: () => root.lowered++; onDismiss: () => root.dismissed++ }\n"
                     "    StreamStatsOverlay { objectName: \"stats\"; y: 500 }\n",
                     {{QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)}}));
    QQuickItem *bare = item(QStringLiteral("bare"));
    QQuickItem *label = within(bare, QStringLiteral("playerLoadingLabel"));
    QQuickItem *art = within(bare, QStringLiteral("playerLoadingArtwork"));
    ASSERT_TRUE(label && art);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("Loading…"));
    EXPECT_FALSE(art->isVisible());
    EXPECT_TRUE(item(QStringLiteral("withLogo"))->property("hasArtwork").toBool());

    // Without an offer text there is nothing to propose, so the prompt stays hidden.
    EXPECT_FALSE(item(QStringLiteral("hiddenPrompt"))->isVisible());
    QQuickItem *prompt = item(QStringLiteral("prompt"));
    ASSERT_TRUE(prompt->isVisible());
    EXPECT_LE(prompt->width(), 420);
    click(within(prompt, QStringLiteral("slowLoadText")));
    EXPECT_EQ(window->property("lowered").toInt(), 1);
    QQuickItem *close = within(prompt, QStringLiteral("slowLoadClose"));
    click(close);
    EXPECT_EQ(window->property("dismissed").toInt(), 1);
    // The close button sits inside a prompt whose text accepts the offer; an unchanged count shows
    // that dismissing does not also accept.
    EXPECT_EQ(window->property("lowered").toInt(), 1);

    // No player: no statistics, nothing shown.
    EXPECT_FALSE(item(QStringLiteral("stats"))->isVisible());
}

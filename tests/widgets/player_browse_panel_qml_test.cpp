/*
 * Loads the browse panel's QML over its real model and a playback session, and checks what is
 * visible and where it lies. `showing()` plays an item and refreshes the model until it describes
 * that item; `openPanel()` then puts the view in a window, and the helpers find its parts by
 * object name. The film test measures the layout at two window sizes and folds the description;
 * the local file test checks which parts are left out. Both save a picture of the window.
 */
#include "widget_gallery_fixture.h"

#include "l10n/texts.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_fixture.h"
#include "widgets/player_browse_panel.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// The browse panel's view over its model and a real playback session, in a
// window under the offscreen platform; grabs stay in the build tree
// (test-artefacts/player-browse-qml).
class PlayerBrowsePanelQmlTest : public WidgetGalleryTestOn<PlaybackFixture> {
protected:
    // The order matters: the engine hook and the catalogue are in place before `makePlayback()`,
    // and the panel gets its loads and texts before the playback that gives it an item.
    void SetUp() override {
        WidgetGalleryTestOn<PlaybackFixture>::SetUp();
        // The QML engine takes ownership of the provider, so nothing here deletes it.
        engine.addImageProvider(QStringLiteral("kivo"), new PixelArtwork);
        texts.setLanguageCode(QStringLiteral("en"));
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        std::vector<MediaItem> all;
        for (int i = 0; i < 3; ++i)
            all.push_back(film(QStringLiteral("f%1").arg(i), QString(161 + i, u'w')));
        // Exactly 160 characters, the longest plot that does not fold. The first film keeps 161,
        // the shortest that does.
        all[1].plot = QString(160, u'w');
        MediaItem show = film(QStringLiteral("show"), QString());
        show.kind = MediaKind::series;
        all.push_back(show);
        films = all;
        lib->catalog = makeSharedList(all);
        makePlayback();
        // Just the details load has a callback, and it does nothing; the other slots are empty, so
        // the panel shows what the library holds.
        panel.setLoads({{}, {}, [](const MediaItem &) {}, {}});
        panel.setTexts(&texts);
        panel.setPlayback(playback.get());
    }
    void TearDown() override {
        // The window goes first because its QML is bound to `panel`, `texts` and the session, and
        // the base class tears down after it.
        window.reset();
        settle();
        WidgetGalleryTestOn<PlaybackFixture>::TearDown();
    }
    // The long title makes wrapping happen, which is when neighbouring parts could run into each
    // other.
    static MediaItem film(const QString &id, const QString &plot) {
        MediaItem m = vod(id);
        m.title = QStringLiteral("A film with a title long enough to wrap in the panel ") + id;
        m.group = QStringLiteral("Noir");
        m.year = 1950;
        m.genres = {QStringLiteral("Crime"), QStringLiteral("Drama")};
        m.plot = plot;
        return m;
    }
    // Opening an item does not update the panel at once, so the model is refreshed on each turn.
    // The title is needed besides the body, since two films in a row both have the body "vod".
    bool showing(const MediaItem &m, const QString &body) {
        auto run = start(playback->open(m, true));
        return driveUntilDone(run) && driveUntil([&] {
                   panel.refresh();
                   settle();
                   return panel.body() == body && panel.itemTitle() == m.title;
               });
    }
    // The panel stands at the right edge with 30 per cent of the width: 384 of 1280, 576 of 1920.
    // The sizes are bindings, so resizing the window lays it out again.
    bool openPanel() {
        return open("    PlayerBrowsePanel {\n        objectName: \"panelView\"\n        x: root.width - width\n"
                    "        width: Math.round(root.width * 0.3)\n        height: root.height\n"
                    "        panel: root.model\n        texts: root.texts\n    }\n",
                    {{QStringLiteral("model"), QVariant::fromValue<QObject *>(&panel)},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)}}) != nullptr;
    }
    bool shown(const char *name) const {
        QQuickItem *i = item(QString::fromUtf8(name));
        return i && i->isVisible();
    }
    // Scene coordinates make parts with different parents comparable. A missing item gives an
    // empty rectangle.
    QRectF sceneRect(const char *name) const {
        QQuickItem *i = item(QString::fromUtf8(name));
        return i ? i->mapRectToScene(QRectF(0, 0, i->width(), i->height())) : QRectF();
    }
    // `mkpath` also succeeds when the folder is there already. A later run writes over the picture
    // of the same name.
    void grab(const QString &name) {
        const QString folder = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/player-browse-qml");
        ASSERT_TRUE(QDir().mkpath(folder));
        const QImage image = window->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(QDir(folder).filePath(name)));
    }

    Texts texts;
    PlayerBrowsePanel panel;
    std::vector<MediaItem> films;
};

TEST_F(PlayerBrowsePanelQmlTest, TheFilmBodyLaysOutItsPartsAndFoldsOnlyPast160Characters) {
    ASSERT_TRUE(showing(films[0], QStringLiteral("vod")));
    ASSERT_TRUE(openPanel());
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settle();
        ASSERT_TRUE(shown("playerBrowseVodBody"));
        EXPECT_FALSE(shown("playerBrowseLiveBody"));
        EXPECT_TRUE(shown("playerBrowseShowMore")) << "161 characters";
        ASSERT_TRUE(shown("playerBrowseSuggestion0"));
        const QRectF face = sceneRect("panelView");
        // Listed from top to bottom; the loop below relies on this order when it compares each
        // part with the next.
        QList<QRectF> parts;
        for (const char *name : {"playerBrowseItemTitle", "playerBrowseFacts", "playerBrowseItemDescription",
                                 "playerBrowseShowMore", "playerBrowseVodActions", "playerBrowseSuggestion0"}) {
            ASSERT_TRUE(shown(name)) << name;
            const QRectF r = sceneRect(name);
            EXPECT_TRUE(face.contains(r)) << name;
            parts.append(r);
        }
        // Half a pixel is allowed for fractional positions.
        for (int i = 0; i + 1 < parts.size(); ++i)
            EXPECT_LE(parts[i].bottom(), parts[i + 1].top() + 0.5) << i << " runs into the next";
        grab(QStringLiteral("film-%1x%2.png").arg(size.width()).arg(size.height()));
    }

    // Expanded, the whole text shows; the next film keeps the flag.
    window->resize(1280, 720);
    settle();
    // Measured after going back to 1280x720, so that both heights belong to the same width and the
    // difference comes from unfolding alone.
    const qreal cut = sceneRect("playerBrowseItemDescription").height();
    panel.toggleDescription();
    settle();
    EXPECT_GT(sceneRect("playerBrowseItemDescription").height(), cut);
    EXPECT_EQ(item(QStringLiteral("playerBrowseShowMore"))->property("label").toString(),
              QStringLiteral("Show less"));
    ASSERT_TRUE(showing(films[1], QStringLiteral("vod")));
    EXPECT_FALSE(shown("playerBrowseShowMore")) << "160 characters";
    // The button is gone for the shorter text, but the flag belongs to the panel and is still set.
    EXPECT_TRUE(panel.descriptionExpanded());
}

TEST_F(PlayerBrowsePanelQmlTest, ALocalFileShowsItsLinesWithoutMoreLikeThis) {
    // Qualified because a plain `item()` in this fixture finds a QML item by its object name,
    // while this one makes a library item.
    MediaItem file = LibraryFixture::item(QStringLiteral("file"), std::nullopt, MediaKind::local,
                                          MediaOrigin::localFile);
    file.title = QStringLiteral("holiday.mkv");
    file.playUrl = QStringLiteral("file:///videos/holiday.mkv");
    file.resolution = QStringLiteral("720p");
    ASSERT_TRUE(showing(file, QStringLiteral("local")));
    ASSERT_TRUE(openPanel());
    ASSERT_TRUE(shown("playerBrowseLocalBody"));
    EXPECT_EQ(item(QStringLiteral("playerBrowseItemSubtitle"))->property("text").toString(),
              QStringLiteral("Local"));
    EXPECT_TRUE(shown("playerBrowseMyList"));
    // `shown()` is false for a part that is hidden and for one that was not created; either will
    // do here.
    EXPECT_FALSE(shown("playerBrowseMoreLikeThis"));
    EXPECT_FALSE(shown("playerBrowseShowMore"));
    EXPECT_FALSE(shown("playerBrowseEpisodes"));
    grab(QStringLiteral("local-1280x720.png"));
}

} // namespace

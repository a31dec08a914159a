/*
 * Starts the whole app over a stored library of two sources and checks how a media tile labels a
 * film that both of them carry. The fixture fills the stores, shows the app and places a tile
 * built from inline QML in its window. The test reads the tile's state object through Qt
 * properties, then removes a source and waits for the same tile to change. The tile borrows the
 * app's engine, library and texts, so it is deleted before the app.
 */
#include "app/kivo_app.h"
#include "app/route_extra_codec.h"
#include "l10n/texts.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_fixture.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Media tiles of the real root's window, over the root's library.
class VodTilesAppTest : public test::LibraryFixture {
protected:
    // The app holds raw pointers to the fixture's stores and clock, so it must be gone before the
    // base class tears down.
    void TearDown() override {
        delete tile;
        if (app)
            app->dispose();
        app.reset();
        settle();
        LibraryFixture::TearDown();
    }
    void start() {
        // Saved before the app exists, so that it starts with onboarding done and both sources in
        // its store.
        test::runTask(storeFor(QStringLiteral("default")).saveOnboardingCompleted());
        test::runTask(storeFor(QStringLiteral("default"))
                          .saveSources({source(QStringLiteral("panel-a")), source(QStringLiteral("panel-b"))}));
        KivoAppOptions o;
        o.library = options();
        o.parental = StoreHandles{prefs.get(), &secure, &clock};
        o.languageCode = QStringLiteral("en");
        app = std::make_unique<KivoApp>(o);
        ASSERT_TRUE(app->show());
        for (int i = 0; i < 1000 && !app->window(); ++i) // hang guard only
            settle();
        ASSERT_TRUE(app->window());
        ASSERT_TRUE(test::runUntil([&] { return app->library()->sources().sourcesKnown(); }));
    }
    // A shelf card of the item in the window.
    QQuickItem *showTile(const MediaItem &item) {
        // The created object outlives this local component. setParentItem() below sets a visual
        // parent, not an owner, so deletion is left to TearDown(), which knows just the last tile
        // made: call this once per test.
        QQmlComponent component(app->engine());
        component.setData("import QtQuick\nimport Kivo\nMediaTile { compact: true; sourceLabel: \"\" }", {});
        QObject *made = component.createWithInitialProperties(
            {{QStringLiteral("item"), KivoRouteExtraCodec::toVariant(RouteExtra{item})},
             {QStringLiteral("library"), QVariant::fromValue<QObject *>(app->library())},
             {QStringLiteral("texts"), QVariant::fromValue<QObject *>(app->texts())}});
        EXPECT_TRUE(made) << component.errorString().toStdString();
        tile = qobject_cast<QQuickItem *>(made);
        if (tile)
            tile->setParentItem(app->window()->contentItem());
        settle();
        return tile;
    }
    // Depth-first search by objectName below root, which is not compared itself; null when nothing
    // matches.
    static QQuickItem *named(QQuickItem *root, const QString &name) {
        std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *item) -> QQuickItem * {
            for (QQuickItem *child : item->childItems()) {
                if (child->objectName() == name)
                    return child;
                if (QQuickItem *found = find(child))
                    return found;
            }
            return nullptr;
        };
        return find(root);
    }
    static MediaItem film(const QString &id, const QString &sourceId) {
        MediaItem m = item(id, sourceId);
        m.title = QStringLiteral("Heat");
        m.year = 1995;
        m.tmdbId = 949;
        return m;
    }

    std::unique_ptr<KivoApp> app;
    QQuickItem *tile = nullptr;
};

TEST_F(VodTilesAppTest, AFilmOfTwoSourcesShowsItsVersionsAndTheNumberOfSources) {
    start();
    LibraryProvider &library = *app->library();
    // The two films share title, year and TMDB id and differ in item id and source, which gives
    // the "2" in both badges. The tile is handed a1 alone; b1 reaches it through the library.
    library.vod().mergeIntoCache({film(QStringLiteral("a1"), QStringLiteral("panel-a")),
                                  film(QStringLiteral("b1"), QStringLiteral("panel-b"))});
    QQuickItem *card = showTile(film(QStringLiteral("a1"), QStringLiteral("panel-a")));
    ASSERT_TRUE(card);
    QObject *state = card->property("tileState").value<QObject *>();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->property("versionsBadge").toString(), QStringLiteral("2 versions"));
    EXPECT_EQ(state->property("sourceBadge").toString(), QStringLiteral("2 sources"));
    // Two sources have no one colour.
    EXPECT_FALSE(state->property("hasSourceColor").toBool());
    QQuickItem *versions = named(card, QStringLiteral("versionsBadge"));
    ASSERT_TRUE(versions);
    EXPECT_TRUE(versions->isVisible());

    // One source gone: the tile follows and names the one source left.
    test::runTask(library.sources().removeSource(QStringLiteral("panel-b")));
    // With b1's source gone one version is left, and a single version leaves the badge text empty.
    ASSERT_TRUE(test::runUntil([&] { return state->property("versionsBadge").toString().isEmpty(); }));
    EXPECT_EQ(state->property("sourceBadge").toString(), QStringLiteral("panel-a"));
}

} // namespace

/*
 * Loads the whole home screen over a library with programmes on air and checks where the on-now
 * row ends up. The library is filled and marked as loaded before the screen opens; the test then
 * moves the library's clock step by step until the cards appear and walks up from one card to find
 * the slot around it.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "on_now_fixture.h"
#include "screens/home/home_view_model.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQuickItem>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The whole home screen over a library whose channels air programmes now.
class HomeScreenOnNowQmlTest : public WidgetGalleryTestOn<OnNowFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<OnNowFixture>::SetUp();
        // The engine takes ownership of the provider, so it is not deleted here.
        engine.addImageProvider(QStringLiteral("kivo"), new PixelArtwork);
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        router->start(QStringLiteral("/home"));
    }
    void TearDown() override {
        // The window closes while the library and router its QML refers to are still alive.
        window.reset();
        settle();
        WidgetGalleryTestOn<OnNowFixture>::TearDown();
        router.reset();
    }
    QQuickItem *shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
};

} // namespace

TEST_F(HomeScreenOnNowQmlTest, TheOnNowRowStandsInTheHomesLiveSlotOnceRevealed) {
    LibraryProvider &library = onNowLibrary(3);
    MediaItem film = LibraryFixture::item(QStringLiteral("film1"), QStringLiteral("m"), MediaKind::vod, MediaOrigin::iptvM3u);
    film.title = QStringLiteral("A film");
    library.watchlist = makeSharedList<MediaItem>(std::vector<MediaItem>{film});
    library.isLoading = false;
    library.notifyListeners();
    ASSERT_TRUE(open(R"(
    HomeScreen {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        library: root.library
    })",
                     {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                      {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                      {QStringLiteral("library"), QVariant::fromValue<QObject *>(&library)}}));
    // The row comes with the second reveal phase, inside the slot.
    ASSERT_TRUE(runUntil(
        [&] {
            // The reveal phases follow this clock, so real waiting alone would not bring up the
            // row.
            this->LibraryFixture::clock.advanceMs(HomeViewModel::kBumpMs);
            settle();
            return shown(QStringLiteral("onNowCard:2")) != nullptr;
        },
        10s));
    QQuickItem *slot = item(QStringLiteral("homeWatchLiveSlot"));
    ASSERT_TRUE(slot);
    QQuickItem *card = item(QStringLiteral("onNowCard:0"));
    ASSERT_TRUE(card);
    bool inside = false;
    // Climbs the visual parents until there are none left, so the slot counts at whatever depth
    // the card is nested.
    for (QQuickItem *at = card; at; at = at->parentItem())
        inside = inside || at == slot;
    EXPECT_TRUE(inside) << "the on-now row is not in the home's live slot";
    // A slot of no height could still contain the card, so being inside is not enough.
    EXPECT_GT(slot->height(), 0.0);
}

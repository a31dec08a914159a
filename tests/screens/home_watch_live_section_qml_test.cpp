/*
 * Renders the home screen's live section in a real window and checks which parts are visible,
 * where they lie and what they say. A test sets the desktop or TV override, builds a library with
 * a number of channels and opens the section with a tile cap; the helpers then find items by
 * object name and turn them into scene rectangles. Cards, resizes and artwork arrive through the
 * event loop, so tests settle and look items up again until a condition holds. The overrides
 * outlast a window and are cleared after each test.
 */
#include "app/kivo_router.h"
#include "compat/signal_latch.h"
#include "l10n/texts.h"
#include "on_now_fixture.h"
#include "picture_artwork.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "screens/home/on_now_shelf_model.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>

using namespace kivo;
using namespace kivo::test;

namespace {

// The home screen's live sections on their own in a window under the
// offscreen platform over a real library; any QML warning fails the test.
class HomeWatchLiveSectionQmlTest : public WidgetGalleryTestOn<OnNowFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<OnNowFixture>::SetUp();
        // The engine takes ownership of the provider, so it is not deleted here.
        engine.addImageProvider(QStringLiteral("kivo"), new PictureArtwork);
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
    }
    void TearDown() override {
        // The window goes first and gets a chance to settle, because its items hold plain pointers
        // to the router and the texts. The router follows only after the base fixture has been
        // taken down.
        window.reset();
        settle();
        WidgetGalleryTestOn<OnNowFixture>::TearDown();
        router.reset();
        // Both overrides are static state that would carry over into the next test; an empty value
        // withdraws them.
        TvPlatform::setShellOverride(std::nullopt);
        DesktopUi::setEnabledOverride(std::nullopt);
    }
    // The QML text is put together in two halves with the cap written between them as a literal,
    // so a cap of 5 reads "tileCap: 5". The three properties set on the root must keep the names
    // the text binds to: router, texts and library. The root also counts calls of onRevealTop in
    // "reveals", which a test can read from the window.
    QQuickWindow *openSection(LibraryProvider &library, int tileCap) {
        return open(QByteArray(R"(
    color: Theme.scaffold
    property int reveals: 0
    HomeWatchLiveSection {
        objectName: "section"
        y: 24
        onRevealTop: function() { root.reveals += 1 }
        width: parent.width
        router: root.router
        texts: root.texts
        library: root.library
        tileCap: )") + QByteArray::number(tileCap) +
                        R"(
    })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("library"), QVariant::fromValue<QObject *>(&library)}});
    }
    // Takes the model from the section's own property, so a test steers the very model the cards
    // are drawn from. Call it only after openSection, as the section item is dereferenced.
    OnNowShelfModel *onNowModel() {
        return qobject_cast<OnNowShelfModel *>(
            item(QStringLiteral("section"))->property("onNow").value<QObject *>());
    }
    // Gives null both for an item that does not exist and for one that is hidden, so one check
    // covers either way of not being on screen.
    QQuickItem *shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }
    // The named item below the named card, or null.
    QQuickItem *inCard(int row, const QString &name) {
        QQuickItem *card = item(QStringLiteral("onNowCard:%1").arg(row));
        if (!card)
            return nullptr;
        // Searches depth first and returns the first match. The search stays inside one card
        // because each card uses the same object names for its parts. It is a std::function
        // because the lambda has to call itself.
        std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *at) -> QQuickItem * {
            for (QQuickItem *child : at->childItems()) {
                if (child->objectName() == name)
                    return child;
                if (QQuickItem *deeper = find(child))
                    return deeper;
            }
            return nullptr;
        };
        return find(card);
    }
    // Maps the item's origin into the scene and keeps its own size, which is right as long as
    // nothing above it is scaled or rotated. A missing item gives an empty rectangle.
    static QRectF sceneRect(QQuickItem *i) {
        return i ? QRectF(i->mapToScene(QPointF(0, 0)), i->size()) : QRectF();
    }
    // The artwork's image decoded and faded in.
    static bool artShown(QQuickItem *art) {
        QQuickItem *image = art ? qvariant_cast<QQuickItem *>(art->property("shownImage")) : nullptr;
        // Status 1 is Image.Ready. The opacity must have reached 1 as well, so a picture still
        // fading in is not taken as shown.
        return image && image->property("status").toInt() == 1 && image->opacity() == 1.0;
    }
    // Saves a picture of the window among the build's test artefacts. A failed assertion here
    // marks the test as failed but leaves only this helper, so the caller carries on.
    void keep(const QString &name) {
        const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/home");
        ASSERT_TRUE(QDir().mkpath(artefacts));
        ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(name)));
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
};

} // namespace

TEST_F(HomeWatchLiveSectionQmlTest, ACardWhoseCatchupLookupFindsNoneLosesItsStartOverButton) {
    DesktopUi::setEnabledOverride(true);
    LibraryProvider &library = onNowLibrary(3);
    // A cap of 0 creates the model but no cards, which leaves room to replace the lookup before a
    // card needs it.
    ASSERT_TRUE(openSection(library, 0));
    OnNowShelfModel *model = onNowModel();
    ASSERT_TRUE(model);
    EXPECT_FALSE(shown(QStringLiteral("onNowSection"))) << "no cards, no section";

    // The full lookup waits on the gate, then finds no replay.
    SignalLatch gate;
    SignalLatch *held = &gate;
    model->setCatchupLookup([held](MediaItem, EpgProgram) -> QCoro::Task<std::optional<MediaItem>> {
        co_await held->wait();
        co_return std::nullopt;
    });
    // Raised only now, with the gated lookup in place, so the cards that appear ask that one.
    item(QStringLiteral("section"))->setProperty("tileCap", 3);
    // The button is offered while the lookup is still waiting at the gate, so it does not depend
    // on a finished answer.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shown(QStringLiteral("onNowSection")) && inCard(0, QStringLiteral("nowOnStartOver")) &&
               inCard(0, QStringLiteral("nowOnStartOver"))->isVisible();
    }));
    EXPECT_FALSE(inCard(1, QStringLiteral("nowOnStartOver"))->isVisible()) << "a list without archive";
    EXPECT_EQ(inCard(0, QStringLiteral("nowOnStartOver"))->property("tip").toString(), u"Watch from start");

    gate.open();
    // The lookup now returns no replay, which must take the button away again without touching the
    // rest of the card.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !inCard(0, QStringLiteral("nowOnStartOver"))->isVisible();
    }));
    // The card still plays live.
    EXPECT_TRUE(inCard(0, QStringLiteral("nowOnTitle"))->isVisible());
    EXPECT_EQ(inCard(0, QStringLiteral("nowOnTitle"))->property("text").toString(), u"Programme 0");
}

TEST_F(HomeWatchLiveSectionQmlTest, TheOnNowRowLaysOutItsCardsSideBySide) {
    DesktopUi::setEnabledOverride(true);
    LibraryProvider &library = onNowLibrary(8);
    ASSERT_TRUE(openSection(library, 8));
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        // The new width has to be in force and the fourth card has to exist, since the loop below
        // compares cards 0 to 2 with their right-hand neighbours.
        ASSERT_TRUE(runUntil([&] {
            settle();
            return window->width() == size.width() && inCard(3, QStringLiteral("nowOnStartOver"));
        }));
        const QRectF whole(QPointF(0, 0), QSizeF(size));
        const QRectF header = sceneRect(item(QStringLiteral("onNowHeader")));
        const QRectF row = sceneRect(item(QStringLiteral("onNowRow")));
        EXPECT_TRUE(whole.contains(header));
        EXPECT_LE(header.bottom(), row.top());
        EXPECT_TRUE(shown(QStringLiteral("onNowTv")));
        EXPECT_TRUE(header.contains(sceneRect(item(QStringLiteral("onNowTv")))));
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const QRectF card = sceneRect(item(QStringLiteral("onNowCard:%1").arg(i)));
            const QRectF next = sceneRect(item(QStringLiteral("onNowCard:%1").arg(i + 1)));
            // The width is the same at both window sizes: a wider window has room for more cards,
            // not for larger ones.
            EXPECT_DOUBLE_EQ(card.width(), 248);
            EXPECT_NEAR(next.left() - card.right(), 12, 0.5);
            EXPECT_LE(card.bottom(), row.bottom()) << "the card fits the row's height";
            const QRectF picture = sceneRect(inCard(i, QStringLiteral("nowOnPicture")));
            const QRectF badge = sceneRect(inCard(i, QStringLiteral("nowOnBadge")));
            const QRectF title = sceneRect(inCard(i, QStringLiteral("nowOnTitle")));
            // Pictures are 16:9, so 248 wide means 139.5 high; the tolerance of 1 allows for
            // rounding to whole pixels.
            EXPECT_NEAR(picture.height(), 248 * 9.0 / 16, 1);
            EXPECT_TRUE(picture.contains(badge));
            EXPECT_GE(title.top(), picture.bottom());
            QQuickItem *startOver = inCard(i, QStringLiteral("nowOnStartOver"));
            // The fixture's channels with an even number have an archive, so cards 0 and 2 offer
            // the button and card 1 does not.
            EXPECT_EQ(startOver->isVisible(), i % 2 == 0);
            if (startOver->isVisible())
                EXPECT_FALSE(sceneRect(startOver).intersects(title));
        }
        EXPECT_EQ(inCard(0, QStringLiteral("nowOnChannelLabel"))->property("text").toString(), u"Channel 0");
        // Channel 0's programme brings its picture; channel 1's card shows the channel's artwork.
        ASSERT_TRUE(runUntil([&] {
            settle();
            return artShown(inCard(0, QStringLiteral("nowOnArt")));
        }));
        EXPECT_EQ(inCard(0, QStringLiteral("nowOnArt"))->property("url").toString(),
                  u"http://img.invalid/programme-0.jpg");
        EXPECT_EQ(inCard(1, QStringLiteral("nowOnArt"))->property("url").toString(),
                  u"http://img.invalid/logo-1.png");
        EXPECT_EQ(inCard(0, QStringLiteral("nowOnMetaLine"))->property("text").toString(),
                  u"News \u00b7 Headlines of the day");
        keep(QStringLiteral("on-now-%1x%2.png").arg(size.width()).arg(size.height()));
    }
    // The header's action opens live TV.
    click(item(QStringLiteral("onNowTv")));
    ASSERT_TRUE(runUntil([&] { return router->location() == u"/tv"; }));
}

TEST_F(HomeWatchLiveSectionQmlTest, InTheTvShellTheCallToActionLeadsAndCardsOfferNoStartOver) {
    // Set before the section is opened, so that it is built for the TV shell from the start.
    TvPlatform::setShellOverride(true);
    LibraryProvider &library = onNowLibrary(12);
    ASSERT_TRUE(openSection(library, 5));
    QVariantList recent;
    for (int i = 0; i < 12; ++i)
        recent << QVariant::fromValue(channel(i, i % 2 == 0));
    QQuickItem *section = item(QStringLiteral("section"));
    // The recent channels are a property of the section, not something it reads from the library.
    // Twelve go in so that the cut to six can be seen.
    section->setProperty("recentLive", recent);
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        // Index 4 is the last card under a cap of 5, so once it exists the checks over all five
        // can run.
        ASSERT_TRUE(runUntil([&] {
            settle();
            return window->width() == size.width() && shown(QStringLiteral("recentLiveTile:0")) &&
                   inCard(4, QStringLiteral("nowOnTitle"));
        }));
        // Six of the twelve recent channels.
        EXPECT_EQ(item(QStringLiteral("recentLiveRow"))->property("count").toInt(), 6);
        EXPECT_EQ(item(QStringLiteral("watchLiveSubtitle"))->property("text").toString(),
                  u"Resume your last live channel");
        const QRectF button = sceneRect(item(QStringLiteral("watchLiveButton")));
        const QRectF recentRow = sceneRect(item(QStringLiteral("recentLiveRow")));
        const QRectF onNowHeader = sceneRect(item(QStringLiteral("onNowHeader")));
        // These four checks fix the order from top to bottom: subtitle, button, recent channels,
        // then the On Now header, with no overlap.
        EXPECT_LE(sceneRect(item(QStringLiteral("watchLiveSubtitle"))).bottom(), button.top());
        EXPECT_LE(button.bottom(), sceneRect(item(QStringLiteral("recentLiveHeader"))).top());
        EXPECT_LE(recentRow.bottom(), onNowHeader.top());
        // Channels 0, 2 and 4 would show the button on a desktop, so its absence here comes from
        // the TV shell and not from a missing archive.
        for (int i = 0; i < 5; ++i)
            EXPECT_FALSE(inCard(i, QStringLiteral("nowOnStartOver"))->isVisible()) << i;
        keep(QStringLiteral("watch-live-tv-%1x%2.png").arg(size.width()).arg(size.height()));
    }
    // Focusing the call to action shows the home screen's top.
    QQuickItem *button = qvariant_cast<QQuickItem *>(section->property("watchLiveButton"));
    ASSERT_TRUE(button);
    button->forceActiveFocus();
    // Focus calls the section's onRevealTop, which raises the counter on the window's root.
    // Exactly 1 also means that opening and resizing had not called it before.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return window->property("reveals").toInt() == 1;
    }));
}

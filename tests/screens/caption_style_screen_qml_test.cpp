/*
 * Loads the caption style screen in an offscreen window and works it with mouse clicks and remote
 * keys. Input goes through the QML controls to a real provider over a temporary store, and the
 * tests look at both ends: which named items are shown or focused, and what the provider's
 * settings became. The TV tests switch the shell override on before the window opens and wrap the
 * screen in the shell's key handling. Since QML updates and saved edits arrive later than the
 * input, nearly every step waits for its result before the next one is sent. Some tests also save
 * screenshots into the build folder.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "platform/path_provider.h"
#include "platform/tv_platform.h"
#include "providers/caption_style_provider.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>
#include <cmath>
#include <string_view>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Keeps all four application folders below one temporary root, so a test leaves nothing in the
// user's own folders.
class CaptionQmlFolders : public PathProvider {
public:
    explicit CaptionQmlFolders(QString root) : m_root(std::move(root)) {}
    QString temporaryPath() override { return m_root + QStringLiteral("/tmp"); }
    QString applicationDocumentsPath() override { return m_root + QStringLiteral("/docs"); }
    QString applicationCachePath() override { return m_root + QStringLiteral("/cache"); }
    QString applicationSupportPath() override { return m_root + QStringLiteral("/support"); }

private:
    QString m_root;
};

// The part of the fixture that has nothing to do with QML. It is the base handed to
// WidgetGalleryTestOn, so a loaded provider is in place before a test opens its window.
class CaptionProviderBase : public ::testing::Test {
protected:
    void SetUp() override {
        PathProvider::install(std::make_unique<CaptionQmlFolders>(folder.path()));
        prefs = std::make_unique<PreferenceStore>(folder.filePath(QStringLiteral("support/preferences.json")));
        CaptionStyleProvider::Options o;
        o.prefs = prefs.get();
        provider = std::make_unique<CaptionStyleProvider>(QStringLiteral("default"), std::move(o));
        // Waits for the stored look, so the screen never opens over a provider that is still
        // loading.
        ASSERT_TRUE(runUntil([&] { return !provider->loading(); }, 10s));
    }
    void TearDown() override {
        // The provider uses prefs through a raw pointer, so it goes first; the flush then writes
        // what is pending while the folder still exists.
        provider.reset();
        runTask(prefs->flush());
        PathProvider::install(nullptr);
    }
    TempDir folder;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<CaptionStyleProvider> provider;
};

// The caption style screen in a window under the offscreen platform; any
// QML warning fails the test.
class CaptionStyleScreenQmlTest : public WidgetGalleryTestOn<CaptionProviderBase> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<CaptionProviderBase>::SetUp();
        // The tests compare against English texts, so the language is fixed instead of following
        // the machine.
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
    }
    void TearDown() override {
        // The window goes first, and settle() runs before anything else is taken down, because the
        // QML items refer to the router, the texts and the provider.
        window.reset();
        settle();
        WidgetGalleryTestOn<CaptionProviderBase>::TearDown();
        router.reset();
    }
    // The screen alone, or inside the TV shell's key handling as the TV layout shows it.
    QQuickWindow *openScreen(bool tvShell = false) {
        const QByteArray screen = R"(
    CaptionStyleScreen {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        captionStyle: root.captionStyle
    })";
        // The names in this list are what root.router, root.texts and root.captionStyle in the
        // snippet refer to. The objects are passed as plain pointers and stay owned by the
        // fixture, so they must outlive the window.
        return open(tvShell ? "TvShellShortcuts {\n    anchors.fill: parent\n" + screen + "\n}" : screen,
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("captionStyle"), QVariant::fromValue<QObject *>(provider.get())}});
    }
    QQuickWindow *openTvScreen() { return openScreen(true); }
    // Whether the active focus is on the named item or inside it.
    bool focusIn(const QString &name) const {
        // The focus often sits on an inner item of the named control, so an ancestor match counts
        // too. No focus, or no item of that name, gives false.
        QQuickItem *focus = window->activeFocusItem();
        QQuickItem *holder = item(name);
        return holder && focus && (holder == focus || holder->isAncestorOf(focus));
    }
    bool shown(const QString &name) const {
        // An item that does not exist counts as not shown, so a negative check proves something
        // only once the screen is known to be loaded. Visibility includes the parents: an item in
        // a hidden column is not shown.
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }
    void tap(QQuickItem *target) {
        ASSERT_TRUE(target);
        // Settling first lets a pending layout finish, since the click goes to the position
        // computed next; an item that moved in between would be missed.
        settle();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    bool waitFor(const std::function<bool()> &check) {
        // Pending work is processed before every check, so a condition that depends on QML updates
        // can become true; after ten seconds the result is false.
        return runUntil([&] {
            settle();
            return check();
        }, 10s);
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
};

} // namespace

TEST_F(CaptionStyleScreenQmlTest, TwoColumnsOnALandscapeWindowAndOneOnAPortraitOne) {
    ASSERT_TRUE(openScreen());
    ASSERT_TRUE(shown("captionColumns"));
    QQuickItem *left = item("captionLeftColumn");
    QQuickItem *right = item("captionRightColumn");
    ASSERT_TRUE(left && right);
    // The left column takes 5 parts of the width and the right one 6; the tolerance leaves room
    // for rounding.
    EXPECT_NEAR(left->width() / right->width(), 5.0 / 6.0, 0.01);
    EXPECT_EQ(item("captionPreview")->height(), 168);
    EXPECT_TRUE(shown("captionOutlineHint"));
    // The starting look has its background box off, and the opacity row is shown only with the box
    // on.
    EXPECT_FALSE(shown("captionSlider:boxOpacity"));

    // The box on shows its opacity slider; Boxed drops the hint.
    tap(item("captionPresetChip:3"));
    ASSERT_TRUE(waitFor([&] { return shown("captionSlider:boxOpacity") && !shown("captionOutlineHint"); }));
    EXPECT_EQ(item("captionPresetChip:3")->property("selected").toBool(), true);

    // Higher than wide, which switches to the single column. The portrait preview is 200 high
    // unless 9/16 of its width is less, so it needs a width of about 356, which this window leaves
    // it.
    window->resize(600, 1000);
    ASSERT_TRUE(waitFor([&] { return shown("captionSingleColumn") && !shown("captionColumns"); }));
    EXPECT_EQ(item("captionPreview")->height(), 200);
}

TEST_F(CaptionStyleScreenQmlTest, TheAddFontDialogAsksForANameAndAddsIt) {
    ASSERT_TRUE(openScreen());
    tap(item("captionAddFont"));
    ASSERT_TRUE(waitFor([&] { return shown("captionFontAdd"); }));
    tap(item("captionFontAdd"));
    ASSERT_TRUE(waitFor([&] { return shown("captionFontError"); }));
    EXPECT_EQ(item("captionFontError")->property("text").toString(), "Font family name");
    // Sets the field's text directly; typing key by key is covered by the TV dialog test.
    item("captionFontName")->setProperty("text", QStringLiteral("Noto Serif"));
    tap(item("captionFontAdd"));
    ASSERT_TRUE(waitFor([&] { return !shown("captionFontAdd") && provider->customFonts().size() == 1; }));
    // The built-in chips hold 0 to 9, so the first custom font is chip 10. It is looked up anew on
    // each pass because the chip appears only after the provider's list has changed.
    ASSERT_TRUE(waitFor([&] {
        QQuickItem *chip = item("captionFontChip:10");
        return chip && chip->property("selected").toBool() && chip->property("removable").toBool();
    }));
}

// The TV layout by remote alone: the page opens on the preset in use with the
// white ring, Left and Right walk the presets and OK picks one, Down walks the
// fine-tune rows (kept in view), Left and Right move a slider, OK flips a
// switch, and Escape leaves.
TEST_F(CaptionStyleScreenQmlTest, OnTheTvLayoutTheRemoteWalksTheControlsAndOkActs) {
    // Set before the window opens, so the screen is built with the TV layout from the start.
    TvPlatform::setShellOverride(true);
    // The override is static and would carry over into later tests. A destructor clears it even
    // when a failed ASSERT leaves the test early.
    struct Reset {
        ~Reset() { TvPlatform::setShellOverride(std::nullopt); }
    } reset;
    // Two entries, so that Escape at the end has a page to go back to.
    router->push(QStringLiteral("/home"));
    router->push(QStringLiteral("/captions"));
    ASSERT_TRUE(openTvScreen());
    window->resize(1920, 1080);
    // Sends one key and succeeds once the focus has reached the expected item, so the next key
    // cannot be sent too early.
    const auto press = [&](Qt::Key key, const QString &expected) {
        QTest::keyClick(window.get(), key);
        return waitFor([&] { return focusIn(expected); });
    };
    // Looks for the ring inside whatever item has the focus now, so it also fails when the ring is
    // drawn elsewhere. The colour is read through the border's own object, because border is a
    // grouped property in QML.
    const auto ringShown = [&] {
        QQuickItem *focus = window->activeFocusItem();
        const auto *ring = focus ? focus->findChild<QQuickItem *>(QStringLiteral("tvFocusRing")) : nullptr;
        const QObject *border = ring ? ring->property("border").value<QObject *>() : nullptr;
        return ring && ring->isVisible() && border &&
               border->property("color").value<QColor>() == QColor(Qt::white);
    };
    const int preset = int(provider->settings().preset);
    // The preset's number is also its chip's number, and the test moves on to preset + 1, so there
    // must be a chip to the right.
    ASSERT_LT(preset, 4);
    const QString chip = QStringLiteral("captionPresetChip:%1");
    ASSERT_TRUE(waitFor([&] { return focusIn(chip.arg(preset)); }));
    ASSERT_TRUE(waitFor(ringShown));

    ASSERT_TRUE(press(Qt::Key_Right, chip.arg(preset + 1)));
    // Moving the focus does not choose anything by itself; the provider's preset changes on OK,
    // and the focus stays on the chip.
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return int(provider->settings().preset) == preset + 1; }));
    EXPECT_TRUE(focusIn(chip.arg(preset + 1)));

    // Right past the last preset crosses to the fine-tune column; Down walks it to the size slider.
    QQuickItem *right = item("captionRightColumn");
    ASSERT_TRUE(right);
    const auto inRightColumn = [&] {
        QQuickItem *focus = window->activeFocusItem();
        return focus && right->isAncestorOf(focus);
    };
    // Each press moves the focus on to another item.
    const auto step = [&](Qt::Key key) {
        QQuickItem *was = window->activeFocusItem();
        QTest::keyClick(window.get(), key);
        return waitFor([&] { return window->activeFocusItem() != was; });
    };
    // The number of presses depends on how the chips wrap, so the loop stops on arrival. The limit
    // turns a focus that never crosses over into a failure instead of an endless loop.
    for (int i = 0; i < 6 && !inRightColumn(); ++i)
        ASSERT_TRUE(step(Qt::Key_Right));
    ASSERT_TRUE(inRightColumn());
    const QString size = QStringLiteral("captionSliderStop:size");
    for (int i = 0; i < 16 && !focusIn(size); ++i)
        ASSERT_TRUE(step(Qt::Key_Down));
    ASSERT_TRUE(focusIn(size));
    EXPECT_TRUE(waitFor(ringShown));
    const double from = provider->settings().fontSize;
    QTest::keyClick(window.get(), Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return provider->settings().fontSize > from; }));
    // A step goes to whole values, counted from the rounded start: 30 becomes 31, and so would
    // 30.4.
    EXPECT_NEAR(provider->settings().fontSize, std::round(from) + 1, 1e-6);
    QTest::keyClick(window.get(), Qt::Key_Left);
    QTest::keyClick(window.get(), Qt::Key_Left);
    // Two steps back from one above the start end one below it. Starting at 30, the value goes 31,
    // 30, 29, so only the second Left makes this condition true.
    ASSERT_TRUE(waitFor([&] { return provider->settings().fontSize < from; }));
    EXPECT_NEAR(provider->settings().fontSize, std::round(from) - 1, 1e-6);
    EXPECT_TRUE(focusIn(size));

    // Down through the other sliders to the background box; OK flips it.
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("captionSliderStop:outline")));
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("captionSliderStop:bottomMargin")));
    ASSERT_TRUE(press(Qt::Key_Down, QStringLiteral("captionBackgroundBox:tv")));
    // The box's state depends on the preset picked above, so the test compares with the state
    // before the key instead of expecting on or off.
    const bool box = provider->settings().backgroundEnabled;
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return provider->settings().backgroundEnabled != box; }));
    // The focused row is scrolled into the column's view.
    const QRectF shownArea = right->mapRectToScene(QRectF(0, 0, right->width(), right->height()));
    QQuickItem *focus = window->activeFocusItem();
    ASSERT_TRUE(focus);
    // The column's area is taken once, since the column itself stays put, but the row's place is
    // mapped again on each pass because scrolling may still be moving it.
    ASSERT_TRUE(waitFor([&] {
        return shownArea.contains(focus->mapRectToScene(QRectF(0, 0, focus->width(), focus->height())));
    }));

    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/caption-style-tv");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize at : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(at);
        // The picture is taken only after the new size has arrived and the ring is visible,
        // otherwise it could show the old layout.
        ASSERT_TRUE(waitFor([&] { return window->width() == at.width() && ringShown(); }));
        ASSERT_TRUE(window->grabWindow().save(
            QDir(artefacts).filePath(QStringLiteral("caption-style-tv-%1x%2.png").arg(at.width()).arg(at.height()))));
    }
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return router->location() == u"/home"; }));
}

// The desktop layout has no remote stops: the controls keep their own focus.
TEST_F(CaptionStyleScreenQmlTest, TheDesktopLayoutShowsNoRemoteStops) {
    ASSERT_TRUE(openScreen());
    window->resize(1920, 1080);
    // Waiting for an ordinary slider proves that the screen is loaded. Without it the checks below
    // would pass on an empty window, as a missing item also counts as not shown.
    ASSERT_TRUE(waitFor([&] { return shown("captionSlider:size"); }));
    for (const char *name : {"captionSliderStop:size", "captionBackgroundBox:tv"})
        EXPECT_FALSE(shown(name)) << name;
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/caption-style-tv");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize at : {QSize(1280, 720), QSize(1920, 1080)}) {
        window->resize(at);
        ASSERT_TRUE(waitFor([&] { return window->width() == at.width(); }));
        ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(
            QStringLiteral("caption-style-desktop-%1x%2.png").arg(at.width()).arg(at.height()))));
    }
}

// The font dialogs by remote: OK on Add font opens the dialog with its field
// focused, Down and Right reach Add, OK adds the typed family; the menu key on
// the custom chip asks to remove it with Cancel focused, Right and OK remove it.
TEST_F(CaptionStyleScreenQmlTest, OnTheTvLayoutTheFontDialogsWorkByRemote) {
    TvPlatform::setShellOverride(true);
    // Clears the static override however the test ends, so the next test gets its own layout.
    struct Reset {
        ~Reset() { TvPlatform::setShellOverride(std::nullopt); }
    } reset;
    ASSERT_TRUE(openTvScreen());
    window->resize(1920, 1080);
    // The item that takes the remote's focus is a child of the named control, so forcing the focus
    // needs this child and not the control. Gives null when either is missing.
    const auto stopOf = [&](const QString &name) {
        QQuickItem *holder = item(name);
        return holder ? holder->findChild<QQuickItem *>(QStringLiteral("tvFocusable")) : nullptr;
    };
    // The page puts the focus on the current preset by itself. Waiting for that first keeps it
    // from taking the focus back after it is moved by hand.
    ASSERT_TRUE(waitFor([&] { return focusIn(QStringLiteral("captionPresetChip:%1").arg(int(provider->settings().preset))); }));
    QQuickItem *addFont = stopOf(QStringLiteral("captionAddFont"));
    ASSERT_TRUE(addFont);
    // Jumps straight to the button; walking there by keys is covered by the other TV test.
    addFont->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return focusIn(QStringLiteral("captionFontName")); }));
    for (const char key : std::string_view("Noto Serif"))
        QTest::keyClick(window.get(), key);
    // All typed letters must have arrived before Down moves the focus away, or the font would get
    // a shortened name.
    ASSERT_TRUE(waitFor([&] { return item("captionFontName")->property("text").toString() == u"Noto Serif"; }));
    QTest::keyClick(window.get(), Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return focusIn(QStringLiteral("captionImportFont")); }));
    QTest::keyClick(window.get(), Qt::Key_Down);
    // Down from Import may land on either button of the row below, so both are accepted, and Right
    // is pressed only when it was not Add.
    ASSERT_TRUE(waitFor([&] { return focusIn(QStringLiteral("captionFontCancel")) || focusIn(QStringLiteral("captionFontAdd")); }));
    if (!focusIn(QStringLiteral("captionFontAdd")))
        QTest::keyClick(window.get(), Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return focusIn(QStringLiteral("captionFontAdd")); }));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/caption-style-tv");
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(window->grabWindow().save(QDir(artefacts).filePath(QStringLiteral("caption-font-dialog-tv.png"))));
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !shown("captionFontAdd") && provider->customFonts().size() == 1; }));

    QQuickItem *custom = nullptr;
    // The chip may be absent or not yet removable on early passes, so custom is set again each
    // time and is non-null only when the wait succeeds.
    ASSERT_TRUE(waitFor([&] {
        QQuickItem *chip = item("captionFontChip:10");
        custom = chip && chip->property("removable").toBool() ? stopOf(QStringLiteral("captionFontChip:10")) : nullptr;
        return custom != nullptr;
    }));
    custom->forceActiveFocus();
    QTest::keyClick(window.get(), Qt::Key_Menu);
    // Cancel has the focus when the question opens, so pressing OK at once removes nothing; Right
    // is needed to reach the confirmation.
    ASSERT_TRUE(waitFor([&] { return focusIn(QStringLiteral("captionRemoveCancel")); }));
    QTest::keyClick(window.get(), Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return focusIn(QStringLiteral("captionRemoveConfirm")); }));
    QTest::keyClick(window.get(), Qt::Key_Return);
    // Waits for both ends: the dialog is gone from the screen and the provider has dropped the
    // font.
    ASSERT_TRUE(waitFor([&] { return !shown("captionRemoveConfirm") && provider->customFonts().isEmpty(); }));
}

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "platform/path_provider.h"
#include "providers/caption_style_provider.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQuickItem>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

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

class CaptionProviderBase : public ::testing::Test {
protected:
    void SetUp() override {
        PathProvider::install(std::make_unique<CaptionQmlFolders>(folder.path()));
        prefs = std::make_unique<PreferenceStore>(folder.filePath(QStringLiteral("support/preferences.json")));
        CaptionStyleProvider::Options o;
        o.prefs = prefs.get();
        provider = std::make_unique<CaptionStyleProvider>(QStringLiteral("default"), std::move(o));
        ASSERT_TRUE(runUntil([&] { return !provider->loading(); }, 10s));
    }
    void TearDown() override {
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
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
    }
    void TearDown() override {
        window.reset();
        settle();
        WidgetGalleryTestOn<CaptionProviderBase>::TearDown();
        router.reset();
    }
    QQuickWindow *openScreen() {
        return open(R"(
    CaptionStyleScreen {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        captionStyle: root.captionStyle
    })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("captionStyle"), QVariant::fromValue<QObject *>(provider.get())}});
    }
    bool shown(const QString &name) const {
        QQuickItem *i = item(name);
        return i && i->isVisible();
    }
    void tap(QQuickItem *target) {
        ASSERT_TRUE(target);
        settle();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    bool waitFor(const std::function<bool()> &check) {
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
    EXPECT_NEAR(left->width() / right->width(), 5.0 / 6.0, 0.01);
    EXPECT_EQ(item("captionPreview")->height(), 168);
    EXPECT_TRUE(shown("captionOutlineHint"));
    EXPECT_FALSE(shown("captionSlider:boxOpacity"));

    // The box on shows its opacity slider; Boxed drops the hint.
    tap(item("captionPresetChip:3"));
    ASSERT_TRUE(waitFor([&] { return shown("captionSlider:boxOpacity") && !shown("captionOutlineHint"); }));
    EXPECT_EQ(item("captionPresetChip:3")->property("selected").toBool(), true);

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
    item("captionFontName")->setProperty("text", QStringLiteral("Noto Serif"));
    tap(item("captionFontAdd"));
    ASSERT_TRUE(waitFor([&] { return !shown("captionFontAdd") && provider->customFonts().size() == 1; }));
    ASSERT_TRUE(waitFor([&] {
        QQuickItem *chip = item("captionFontChip:10");
        return chip && chip->property("selected").toBool() && chip->property("removable").toBool();
    }));
}

#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "providers/library_fixture.h"
#include "providers/sports_provider.h"
#include "services/network/app_http_client.h"
#include "support/fake_sportsdb_server.h"
#include "support/local_zone.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQuickItem>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The sports screen in a window under the offscreen platform over a real
// sports provider and TheSportsDB stand-in; any QML warning fails the test.
class SportsScreenQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        Clock *libraryClock = &(this->LibraryFixture::clock);
        SportsProvider::Options o;
        o.stores = {prefs.get(), &secure, libraryClock};
        o.openHttp = [] { return createAppHttpClient(); };
        o.endpoints = {fake.apiBase()};
        o.clock = libraryClock;
        sports = std::make_unique<SportsProvider>(storeFor(kProfileId), [] {}, o);
        runTask(sports->bootstrap());
        library = &makeLibrary();
    }
    void TearDown() override {
        window.reset();
        settle();
        sports.reset();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
    }
    QQuickWindow *openScreen() {
        return open(R"(
    SportsScreen {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        sports: root.sports
        library: root.library
    })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("sports"), QVariant::fromValue<QObject *>(sports.get())},
                     {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)}});
    }
    QQuickItem *shownItem(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() ? i : nullptr;
    }

    LocalZone zone{"UTC"};
    FakeSportsDbServer fake;
    Texts texts;
    std::unique_ptr<KivoRouter> router;
    std::unique_ptr<SportsProvider> sports;
    LibraryProvider *library = nullptr;
};

} // namespace

TEST_F(SportsScreenQmlTest, ThePromptSitsAboveTheEmptyDayAndFixturesFollow) {
    ASSERT_TRUE(openScreen());
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shownItem("sportsEmptyDay") && !sports->loading();
    }, 10s));
    QQuickItem *prompt = shownItem("sportsFollowPrompt");
    QQuickItem *empty = shownItem("sportsEmptyDay");
    ASSERT_TRUE(prompt && empty);
    EXPECT_LE(prompt->mapToScene(QPointF(0, prompt->height())).y(), empty->mapToScene(QPointF(0, 0)).y());
    EXPECT_TRUE(item("sportsRefresh")->isEnabled());

    fake.setEvents(QStringLiteral("2023-11-14"),
                   R"([{"idEvent":"1","strHomeTeam":"Arsenal","strAwayTeam":"Chelsea","idLeague":"4328",
                        "strLeague":"English Premier League","dateEvent":"2023-11-14","strTime":"07:05:00",
                        "intHomeScore":"2","intAwayScore":"1"}])");
    fake.setHeld(true);
    QMetaObject::invokeMethod(item("sportsRefresh"), "clicked");
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !item("sportsRefresh")->isEnabled();
    }, 10s));
    fake.setHeld(false);
    fake.server.releaseHeld();
    ASSERT_TRUE(runUntil([&] {
        settle();
        return shownItem("sportsFixtureLine:0") && item("sportsRefresh")->isEnabled();
    }, 10s));
    EXPECT_EQ(item("sportsFixtureLine:0")->property("text").toString(), QStringLiteral("07:05 \u00b7 2\u20131"));
    EXPECT_FALSE(shownItem("sportsEmptyDay"));
}

// A tap on a tracker placeholder of the home screen that no local title
// answers: the resolving dialog shows while the remote lookup runs (held at
// a loopback catalogue), cannot be dismissed, and closes with what the
// lookup found. Offscreen, any QML warning fails the test.
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"
#include "providers/library_provider.h"
#include "screens/home/home_view_model.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/simkl/simkl_match.h"
#include "services/trackers/tracker_list_shell.h"
#include "support/fake_catalog_server.h"
#include "widgets/item_actions.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// One entry in the JSON form the search route answers with. The stream address uses the reserved
// .test domain, so it can't lead to a real host.
Json catalogueFilm(const char *id, const char *title, int tmdb) {
    return Json{{"id", id},
                {"title", title},
                {"kind", "vod"},
                {"url", std::string("https://v.test/") + id + ".mp4"},
                {"tmdb_id", tmdb}};
}

// Joins the offscreen window to a library fixture, with a loopback catalogue as the only remote
// side. A test first registers the search answer as held, then builds the library, opens the home
// and calls `tapAndHold`, which stops with the dialog up and one request waiting. Releasing that
// request lets the lookup finish, and the outcome is read from `pushes`, `host` and `messenger`.
class HomeResolvingDialogQml : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        router->start(QStringLiteral("/home"));
        // The root offers search but lists no items, so the film can only come from the search
        // route.
        catalogue.setRoot(
            Json{{"version", 1}, {"capabilities", Json::array({"search"})}, {"items", Json::array()}});
    }
    void TearDown() override {
        // The window goes first because its QML still refers to the actions, library and router.
        // The actions follow before the base is torn down, since they point at the library, host
        // and messenger.
        window.reset();
        settle();
        actions.reset();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
    }
    // A loaded library whose watching shelf holds one SIMKL placeholder and
    // whose one source is the loopback catalogue.
    LibraryProvider &placeholderLibrary() {
        LibraryProviderOptions o = options();
        // Supplies a real catalogue client, so the lookup travels over HTTP to the loopback
        // server.
        o.clients.customCatalog = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<CustomCatalogClient>(std::move(http));
        };
        LibraryProvider &library = makeLibraryWith(std::move(o));
        library.isLoading = false;
        library.sources().catalogs().readAppVersion = [] { return AppVersionInfo{"1.4.2", "57"}; };
        IptvSource cat = source(QStringLiteral("cat"));
        cat.type = IptvSourceType::custom;
        cat.playlistUrl = catalogue.rootUrl();
        cat.catalogCapabilities = {QStringLiteral("search")};
        library.sources().setList(makeSharedList<IptvSource>({cat}));
        SimklLibraryItem entry;
        // The title and the tmdb id 100 are the same as those of the film the successful search
        // returns.
        entry.title = QStringLiteral("Heat");
        entry.isShow = false;
        entry.ids.tmdb = 100;
        entry.ids.simkl = QStringLiteral("s100");
        const MediaItem shell = simklLibraryShell(entry, QStringLiteral("simkl-watching"));
        // Were this not recognised as a placeholder, a tap on it would not put the remote lookup
        // to the test.
        EXPECT_TRUE(isTrackerListShell(shell));
        library.state().simklWatching = {shell};
        return library;
    }
    // Navigation is recorded instead of carried out, so the home stays loaded while a test looks
    // at what would have opened. Returns false if the window could not be opened.
    bool openHome(LibraryProvider &library) {
        UiContext base;
        base.library = &library;
        base.modals = &host;
        base.messenger = &messenger;
        base.navigator.push = [this](const QString &location, const std::optional<MediaItem> &item) {
            pushes.append({location, item});
        };
        // `go` shares the recorder with `push`, so `pushes` does not tell the two apart.
        base.navigator.go = base.navigator.push;
        base.navigator.location = [] { return QStringLiteral("/home"); };
        actions = std::make_unique<ItemActions>(base, &texts);
        // The modal layer follows the screen and so is drawn over it. It reads the same host that
        // the actions were given, which is how a dialog they raise becomes visible here.
        return open(R"(
    HomeScreen {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        library: root.library
        actions: root.actions
    }
    AppModalLayer { host: root.host })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("library"), QVariant::fromValue<QObject *>(&library)},
                     {QStringLiteral("actions"), QVariant::fromValue<QObject *>(actions.get())},
                     {QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}}) != nullptr;
    }
    // Also asks for a width, because an item can be visible before layout has given it any area to
    // click.
    QQuickItem *shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() && i->width() > 0 ? i : nullptr;
    }
    bool waitFor(const std::function<bool()> &done) {
        return runUntil(
            [&] {
                // The home reveals its content by the library's clock, which stands still unless
                // moved, so each pass adds one step.
                this->LibraryFixture::clock.advanceMs(HomeViewModel::kBumpMs);
                settle();
                return done();
            },
            10s);
    }
    // Taps the placeholder and waits for the dialog over a held lookup.
    void tapAndHold() {
        ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("homeTile:watching:0")) != nullptr; }));
        click(shown(QStringLiteral("homeTile:watching:0")));
        ASSERT_TRUE(waitFor([&] { return shown(QStringLiteral("resolvingDialog")) != nullptr; }));
        QQuickItem *text = item(QStringLiteral("resolvingText"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->property("text").toString(), u"Resolving…");
        QQuickItem *spinner = item(QStringLiteral("resolvingSpinner"));
        ASSERT_TRUE(spinner);
        EXPECT_EQ(spinner->width(), 28);
        EXPECT_EQ(spinner->height(), 28);
        // The dialog may show before the request has reached the server; without this wait a
        // release could find nothing to let go.
        ASSERT_TRUE(waitFor([&] { return catalogue.server.heldCount() == 1; }));
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
    std::unique_ptr<ItemActions> actions;
    FakeCatalogServer catalogue;
    // Each location with the item handed along, if there was one, in the order of the calls.
    QList<QPair<QString, std::optional<MediaItem>>> pushes;
};

} // namespace

// Escape, Back and a tap outside leave the dialog up; the lookup's hit then
// closes it and opens on its title page.
TEST_F(HomeResolvingDialogQml, StaysUpUntilTheLookupAndOpensWhatItFound) {
    FakeResponse held = FakeResponse::json(QByteArray::fromStdString(
        Json{{"items", Json::array({catalogueFilm("c-heat", "Heat", 100)})}}.dump()));
    // Keeps the answer back until `releaseHeld`, which gives the test time to look at the open
    // dialog.
    held.held = true;
    catalogue.server.route("GET", QStringLiteral("/api/search"), held);
    LibraryProvider &library = placeholderLibrary();
    ASSERT_TRUE(openHome(library));
    tapAndHold();
    if (HasFatalFailure())
        return;

    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    QTest::keyClick(window.get(), Qt::Key_Back);
    settle();
    // The point lies close to the window's corner, outside the dialog.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(4, 4));
    settle();
    EXPECT_EQ(host.rowCount(), 1);
    EXPECT_TRUE(shown(QStringLiteral("resolvingDialog")));
    EXPECT_TRUE(pushes.isEmpty());

    // A count of 1 also shows that the key presses and the tap did not start a second lookup.
    EXPECT_EQ(catalogue.server.releaseHeld(), 1);
    // Waits for both effects, since the dialog's closing and the push need not fall in the same
    // pass.
    ASSERT_TRUE(waitFor([&] { return host.rowCount() == 0 && !pushes.isEmpty(); }));
    ASSERT_EQ(pushes.size(), 1);
    EXPECT_EQ(pushes.front().first, u"/title");
    ASSERT_TRUE(pushes.front().second);
    // The id is that of the catalogue's film, not of the placeholder that was tapped.
    EXPECT_EQ(pushes.front().second->id, u"c-heat");
    EXPECT_FALSE(shown(QStringLiteral("resolvingDialog")));
    EXPECT_FALSE(messenger.showing());
}

// A lookup that fails (the catalogue answers 500) closes the dialog without a
// result: nothing opens and the snack bar says there is no local stream.
TEST_F(HomeResolvingDialogQml, AFailedLookupClosesItWithoutAResult) {
    // Held as well, so that the dialog is seen open before the failure arrives.
    FakeResponse held = FakeResponse::withStatus(500);
    held.held = true;
    catalogue.server.route("GET", QStringLiteral("/api/search"), held);
    LibraryProvider &library = placeholderLibrary();
    ASSERT_TRUE(openHome(library));
    tapAndHold();
    if (HasFatalFailure())
        return;

    EXPECT_EQ(catalogue.server.releaseHeld(), 1);
    // There is no navigation to wait for in this case, so the message marks the end of the lookup.
    ASSERT_TRUE(waitFor([&] { return host.rowCount() == 0 && messenger.showing(); }));
    EXPECT_EQ(messenger.text(), u"No local stream yet — add a source that includes this title");
    EXPECT_TRUE(pushes.isEmpty());
    EXPECT_FALSE(shown(QStringLiteral("resolvingDialog")));
}

/*
 * Checks which page the router lands on for a location and how its page stacks change. A location
 * first meets redirects that depend on the library's loading and onboarding flags, then becomes a
 * page in one of the shell's branches or a root page over or instead of the shell; links go to a
 * handler. RouterRefresh watches the library and has the router judge its location again. Tests
 * therefore set flags and lock first, navigate, and then read the top page and the stacks.
 */
#include "app/kivo_router.h"

#include "providers/library/library_lifecycle.h"
#include "providers/library_fixture.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/parental_controls_store.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;

namespace {

const QString kPin = QStringLiteral("4321");

// A router over a real library (for the onboarding and loading flags) and,
// when asked, a real parental lock of the same profile.
class RouterTest : public test::LibraryFixture {
protected:
    // Starts out loaded and onboarded, so no redirect interferes unless a test changes the flags.
    void SetUp() override {
        LibraryFixture::SetUp();
        library = &makeLibrary();
        library->isLoading = false;
        library->lifecycle().setOnboardingCompleted(true);
        refresh = std::make_unique<RouterRefresh>(library);
    }
    // Dependents go first: the router holds plain pointers to the refresh and the lock, and the
    // refresh one to the library, which the base fixture clears last.
    void TearDown() override {
        router.reset();
        refresh.reset();
        parental.reset();
        LibraryFixture::TearDown();
    }

    // The lock pointer is taken at this moment, so lockWithHiddenSource has to run before it;
    // otherwise the router has no lock. The router is already started on return, with its first
    // redirect applied. A second call destroys the previous router and leaves earlier references
    // dangling.
    KivoRouter &makeRouter(const QString &start = QStringLiteral("/home"), bool openedViaLink = false) {
        RouterOptions o;
        o.openedViaExternalDeepLink = openedViaLink;
        // Read at each call, so a test can flip the flag while the router lives.
        o.handlingExternalLink = [this] { return handlingLink; };
        // Only records the link and never navigates, so where a test lands is the router's own
        // doing.
        o.handleExternalLink = [this](const QString &location) { links << location; };
        o.parental = parental.get();
        o.refresh = refresh.get();
        router = std::make_unique<KivoRouter>(o);
        router->start(start);
        return *router;
    }

    // Flags as the library bootstrap sets them, with its notification.
    void setLibraryFlags(bool loading, bool onboarded) {
        library->isLoading = loading;
        library->lifecycle().setOnboardingCompleted(onboarded);
        // Comes after both flags, so that listeners see the final pair and not a mixture.
        library->notifyListeners();
    }

    // A profile whose PIN is set and whose source "hidden" is hidden.
    void lockWithHiddenSource() {
        {
            ParentalControlsStore store(test::kProfileId, {prefs.get(), &secure, &clock});
            runTask(store.setPin(kPin));
            runTask(store.saveHiddenSourceIds({QStringLiteral("hidden")}));
        }
        // Shares the storage handles with the store above, which has to write the PIN and hidden
        // ids before the lock loads them.
        parental = std::make_unique<ParentalLockProvider>(test::kProfileId,
                                                          StoreHandles{prefs.get(), &secure, &clock});
        runTask(parental->load());
    }

    // Empty without a top page, so a check fails by comparison and not on a null pointer.
    QString screen() const { return router->topPage() ? router->topPage()->screen : QString(); }
    QString message() const { return router->topPage() ? router->topPage()->messageKey : QString(); }

    LibraryProvider *library = nullptr;
    std::unique_ptr<RouterRefresh> refresh;
    std::unique_ptr<ParentalLockProvider> parental;
    std::unique_ptr<KivoRouter> router;
    QStringList links;
    bool handlingLink = false;
};

} // namespace

TEST_F(RouterTest, StartLocation) {
    EXPECT_EQ(routerStartLocation(false, QString()), u"/home");
    EXPECT_EQ(routerStartLocation(false, QStringLiteral("/")), u"/home");
    EXPECT_EQ(routerStartLocation(false, QStringLiteral("/tv")), u"/tv");
    // With true as the first argument the given location is dropped: /tv gives /home, while false
    // keeps it.
    EXPECT_EQ(routerStartLocation(true, QStringLiteral("/tv")), u"/home");
}

TEST_F(RouterTest, OnboardingRedirects) {
    setLibraryFlags(false, false);
    KivoRouter &r = makeRouter();
    EXPECT_EQ(r.location(), u"/welcome");
    EXPECT_FALSE(r.shellShown());

    // Before onboarding, /sources may be shown like /welcome itself. That is why /add can end
    // there, while the other pages lead back to /welcome.
    const struct {
        const char *push;
        const char *lands;
        bool handed; // the whole location reached the link handler
    } cases[] = {
        {"/search", "/welcome", false},
        {"/player", "/welcome", false},
        {"/settings/general", "/welcome", false},
        {"/sources", "/sources", false},
        {"/add?type=m3u&url=http%3A%2F%2Fa%2Fb.m3u", "/sources", true},
        {"/pair?h=10.0.0.2&p=8080&t=tok", "/welcome", true}, // pair goes home, home needs onboarding
        {"/welcome", "/welcome", false},
    };
    for (const auto &c : cases) {
        // Every case begins on /welcome with no links, so nothing carries over from the one
        // before.
        links.clear();
        r.go(QStringLiteral("/welcome"));
        r.push(QString::fromLatin1(c.push));
        EXPECT_EQ(r.location(), QString::fromLatin1(c.lands)) << c.push;
        // Comparing the whole list also catches a link handed over twice or without its query.
        EXPECT_EQ(links, c.handed ? QStringList{QString::fromLatin1(c.push)} : QStringList{}) << c.push;
    }

    // Once onboarded, the welcome page leads home, and the refresh moves the user there.
    r.go(QStringLiteral("/welcome"));
    setLibraryFlags(false, true);
    EXPECT_EQ(r.location(), u"/home");
    EXPECT_TRUE(r.shellShown());
    r.push(QStringLiteral("/welcome"));
    EXPECT_EQ(r.location(), u"/home");
}

TEST_F(RouterTest, NoRedirectWhileLoadingOrForLinks) {
    // Not onboarded, which would lead to /welcome if loading did not hold the redirect back.
    setLibraryFlags(true, false);
    KivoRouter &r = makeRouter(QStringLiteral("/tv"));
    EXPECT_EQ(r.location(), u"/tv");
    EXPECT_EQ(r.currentBranch(), 1);

    // Other library changes do not refresh; the loading flag clearing does.
    library->notifyListeners();
    EXPECT_EQ(r.location(), u"/tv");
    // Loading ends with onboarding still open, so the redirect held back until now takes /tv to
    // /welcome.
    setLibraryFlags(false, false);
    EXPECT_EQ(r.location(), u"/welcome");

    // While a link is handled, or when the program was opened for one, nothing redirects.
    handlingLink = true;
    r.go(QStringLiteral("/search"));
    EXPECT_EQ(r.location(), u"/search");
    handlingLink = false;
    // Replaces the fixture's router; r must not be used from here on.
    KivoRouter &opened = makeRouter(QStringLiteral("/home"), true);
    // The library is still loaded and not onboarded, so only the deep link option keeps /search
    // from becoming /welcome.
    opened.push(QStringLiteral("/search"));
    EXPECT_EQ(opened.location(), u"/search");
}

TEST_F(RouterTest, RefreshAttachFollowsTheNewLibrary) {
    KivoRouter &r = makeRouter();
    LibraryProvider &other = makeLibrary(QStringLiteral("default"));
    other.isLoading = false;
    other.lifecycle().setOnboardingCompleted(false);
    int refreshes = 0;
    // Connected before attach, because attach itself refreshes once and so applies the new
    // library's flags without waiting for a notification.
    QObject::connect(refresh.get(), &RouterRefresh::refresh, [&] { ++refreshes; });
    refresh->attach(&other);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(r.location(), u"/welcome");
    // The old library no longer drives the router.
    setLibraryFlags(true, true);
    // setLibraryFlags wrote to the fixture's first library, not to the attached one.
    EXPECT_EQ(refreshes, 1);
}

TEST_F(RouterTest, LegacyAndUnknownLocations) {
    KivoRouter &r = makeRouter();
    // The old path is translated and its query dropped.
    r.go(QStringLiteral("/iptv?group=news"));
    EXPECT_EQ(r.location(), u"/tv");
    EXPECT_EQ(r.currentBranch(), 1);

    r.push(QStringLiteral("/search"));
    r.push(QStringLiteral("kivo://open?x=1"));
    EXPECT_EQ(links, QStringList{QStringLiteral("kivo://open?x=1")});
    EXPECT_EQ(r.location(), u"/search"); // stays where it was

    for (const char *path : {"/nowhere", "/settings/unknown", "/HOME", "/"}) {
        // Starting from /search proves a real move to /home. /HOME counts as unknown because paths
        // are case-sensitive.
        r.go(QStringLiteral("/search"));
        r.go(QString::fromLatin1(path));
        EXPECT_EQ(r.location(), u"/home") << path;
    }
    EXPECT_EQ(links.size(), 1);
}

TEST_F(RouterTest, ItemRoutesReadTheirExtra) {
    KivoRouter &r = makeRouter();
    // The id is trimmed to m7, and the absent fields get defaults: an empty address and the vod
    // kind.
    const QVariantMap blanks{{QStringLiteral("id"), QStringLiteral("  m7 ")},
                             {QStringLiteral("title"), QStringLiteral("Film")}};
    r.pushLocation(QStringLiteral("/player"), QVariant(blanks));
    ASSERT_EQ(screen(), u"PlayerScreen");
    const MediaItem item = std::get<MediaItem>(r.topPage()->extra);
    EXPECT_EQ(item.id, u"m7");
    EXPECT_EQ(item.playUrl, u"");
    EXPECT_EQ(item.kind, MediaKind::vod);
    EXPECT_TRUE(r.topPage()->instant);

    // A numeric id is accepted and becomes the text 42.
    r.push(QStringLiteral("/player"), RouteExtra(Json{{"id", 42}, {"title", "Film"}}));
    EXPECT_EQ(std::get<MediaItem>(r.topPage()->extra).id, u"42");

    const struct {
        const char *path;
        const char *message;
    } missing[] = {{"/player", "nothingToPlay"}, {"/title", "titleNotFound"}, {"/series", "seriesNotFound"}};
    for (const auto &m : missing) {
        // A title does not make up for an empty id: the result is the same message page as with no
        // extra at all.
        r.push(QString::fromLatin1(m.path), RouteExtra(Json{{"id", ""}, {"title", "Film"}}));
        EXPECT_EQ(screen(), KivoRouter::kMessagePage) << m.path;
        EXPECT_EQ(message(), QString::fromLatin1(m.message)) << m.path;
        r.push(QString::fromLatin1(m.path));
        EXPECT_EQ(message(), QString::fromLatin1(m.message)) << m.path;
    }
}

TEST_F(RouterTest, ParentalGuardOnPlayerTitleAndSeries) {
    lockWithHiddenSource();
    KivoRouter &r = makeRouter();
    MediaItem hidden = item(QStringLiteral("h1"), QStringLiteral("hidden"));
    MediaItem shown = item(QStringLiteral("v1"), QStringLiteral("visible"));
    const struct {
        const char *path;
        const char *screen;
        const char *message;
    } routes[] = {{"/player", "PlayerScreen", "nothingToPlay"},
                  {"/title", "TitleDetailScreen", "titleNotFound"},
                  {"/series", "SeriesDetailScreen", "seriesNotFound"}};
    for (const auto &route : routes) {
        r.push(QString::fromLatin1(route.path), hidden);
        // A hidden item gets the same message as a missing one, so the page does not reveal that
        // it exists.
        EXPECT_EQ(message(), QString::fromLatin1(route.message)) << route.path;
        r.push(QString::fromLatin1(route.path), shown);
        EXPECT_EQ(screen(), QString::fromLatin1(route.screen)) << route.path;
    }
    ASSERT_TRUE(runTask(parental->unlock(kPin)));
    for (const auto &route : routes) {
        // Same router as before the unlock: the lock is asked at each push, and lockSession below
        // closes it again just as directly.
        r.push(QString::fromLatin1(route.path), hidden);
        EXPECT_EQ(screen(), QString::fromLatin1(route.screen)) << route.path;
    }
    parental->lockSession();
    r.push(QStringLiteral("/series"), hidden);
    EXPECT_EQ(message(), u"seriesNotFound");
}

TEST_F(RouterTest, CategoryAndListExtras) {
    KivoRouter &r = makeRouter();
    IptvCategory category;
    category.id = QStringLiteral("c1");
    category.name = QStringLiteral("News");
    // A bare category is wrapped into the page's arguments, with the source keys left unset.
    r.push(QStringLiteral("/catalog/category"), category);
    ASSERT_EQ(screen(), u"CatalogCategoryScreen");
    const auto args = std::get<CatalogCategoryArgs>(r.topPage()->extra);
    EXPECT_EQ(args.category.id, u"c1");
    EXPECT_FALSE(args.sourceKeys);

    // Raw JSON of a category is refused, while the codec's encoded form below is read back with
    // its keys.
    r.push(QStringLiteral("/catalog/category"), RouteExtra(Json{{"id", "c1"}, {"name", "News"}}));
    EXPECT_EQ(message(), u"categoryNotFound");
    r.push(QStringLiteral("/catalog/category"),
           KivoRouteExtraCodec::encode(CatalogCategoryArgs{category, QStringList{QStringLiteral("k")}}));
    EXPECT_EQ(std::get<CatalogCategoryArgs>(r.topPage()->extra).sourceKeys, QStringList{QStringLiteral("k")});

    r.push(QStringLiteral("/mylist"), MyListSourceFilter::plex);
    EXPECT_EQ(std::get<MyListSourceFilter>(r.topPage()->extra), MyListSourceFilter::plex);
    // A plain string is not taken for a filter. The page still opens, with an empty extra, unlike
    // the category page, which shows a message.
    r.push(QStringLiteral("/mylist"), RouteExtra(QStringLiteral("plex")));
    EXPECT_EQ(screen(), u"MyListScreen");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(r.topPage()->extra));
}

// Each branch has its own stack, and the shell is the bottom entry of the root stack while it is
// shown. Here 0 is home, 2 the catalog and 5 the settings.
TEST_F(RouterTest, BranchesKeepTheirPages) {
    KivoRouter &r = makeRouter();
    QStringList ops;
    QObject::connect(&r, &KivoRouter::branchChanged,
                     [&](int b, const QString &op) { ops << QStringLiteral("%1:%2").arg(b).arg(op); });

    r.go(QStringLiteral("/settings/network"));
    EXPECT_EQ(r.currentBranch(), 5);
    ASSERT_EQ(r.branchStack(5).size(), 2u); // the settings page under its sub-page
    EXPECT_EQ(r.branchStack(5).back().tab, u"SettingsNetworkTab");
    EXPECT_EQ(r.branchStack(5).back().titleKey, u"settingsNetwork");

    r.goBranch(0);
    EXPECT_EQ(r.location(), u"/home");
    r.goBranch(5);
    EXPECT_EQ(r.location(), u"/settings/network"); // kept while home was shown
    r.push(QStringLiteral("/settings/diagnostics"));
    // Settings, network and diagnostics; the pop below removes only the last.
    EXPECT_EQ(r.branchStack(5).size(), 3u);
    EXPECT_TRUE(r.pop());
    EXPECT_EQ(r.location(), u"/settings/network");

    // Root pages cover the shell and never change the branch.
    r.push(QStringLiteral("/search"));
    r.push(QStringLiteral("/history"));
    // The shell plus search and history, which goBranch(2) later removes together.
    EXPECT_EQ(r.rootStack().size(), 3u);
    EXPECT_EQ(r.currentBranch(), 5);
    EXPECT_TRUE(r.pop());
    EXPECT_EQ(r.location(), u"/search");
    r.goBranch(2); // a destination closes the covering pages
    EXPECT_EQ(r.rootStack().size(), 1u);
    EXPECT_EQ(r.location(), u"/catalog");

    // The selected destination again: back to its first page.
    r.goBranch(5, true);
    // Branch 5 still held its network page; passing true drops it, where the earlier goBranch(5)
    // kept it.
    EXPECT_EQ(r.location(), u"/settings");
    EXPECT_EQ(r.branchStack(5).size(), 1u);
    // The first page of a branch cannot be popped, and the false result tells the caller so.
    EXPECT_FALSE(r.pop());
    EXPECT_TRUE(ops.contains(QStringLiteral("5:reset")));
    EXPECT_TRUE(ops.contains(QStringLiteral("5:push")));
    EXPECT_EQ(KivoLog::currentRoute(), QStringLiteral("/settings"));

    // Going to a root page replaces the shell; going back builds it again with the branches kept.
    r.go(QStringLiteral("/sources?x=1"));
    EXPECT_FALSE(r.shellShown());
    // The logged route leaves out the query.
    EXPECT_EQ(KivoLog::currentRoute(), QStringLiteral("/sources"));
    r.go(QStringLiteral("/library"));
    EXPECT_TRUE(r.shellShown());
    EXPECT_EQ(r.branchStack(2).back().path, u"/catalog");
}

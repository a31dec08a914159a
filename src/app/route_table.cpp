/*
 * Builds the fixed table that ties each path to its screen, presentation, extra and title, and
 * splits location strings into path and query. Small builders fill the entries: root, branchRoute
 * and redirectOnly start one, itemRoute and settingsSubRoute extend one, and built puts a real QML
 * file in place of the pending page. The table is made on the first call of routes(); match and
 * missingScreens read it from there. Lookup compares whole paths, so a location with a query or
 * fragment must first go through RouteLocation::parse.
 */
#include "app/route_table.h"

namespace kivo {

namespace {

// The route of a built screen, loaded from its QML file in the Kivo module.
RouteDef built(RouteDef d, QString qml) {
    // Overwrites the pending page that root or branchRoute put in. The entry comes in and goes out
    // by value, so calls can be nested around any other builder.
    d.qml = std::move(qml);
    return d;
}

// The entry starts on the pending page and stays there unless built() wraps it, so a route can be
// listed before its screen exists.
RouteDef root(QString path, QString screen, bool instant = false, QString titleKey = {}) {
    RouteDef d;
    d.path = std::move(path);
    d.qml = RouteTable::kPendingScreen;
    d.screen = std::move(screen);
    d.presentation = instant ? RoutePresentation::rootInstant : RoutePresentation::rootDefault;
    d.titleKey = std::move(titleKey);
    return d;
}

// Screen and QML file stay empty here, which is why missingScreens has to pass over this
// presentation.
RouteDef redirectOnly(QString path) {
    RouteDef d;
    d.path = std::move(path);
    d.presentation = RoutePresentation::redirectOnly;
    return d;
}

// A root route that also needs a media item. The parental guard is set here for every route made
// this way, so a new item route gets it without asking; one built with root() alone would not.
RouteDef itemRoute(QString path, QString screen, bool instant, QString missingKey, QString titleKey = {}) {
    RouteDef d = root(std::move(path), std::move(screen), instant, std::move(titleKey));
    d.extraKind = RouteExtraKind::mediaItem;
    d.guard = RouteGuard::parental;
    d.missingExtraKey = std::move(missingKey);
    return d;
}

// The branch number must be the position of the branch's path in branchPaths() and lie below
// kBranchCount. Sub-routes carry the number of the branch they belong to.
RouteDef branchRoute(QString path, QString screen, int branch, QString titleKey) {
    RouteDef d;
    d.path = std::move(path);
    d.qml = RouteTable::kPendingScreen;
    d.screen = std::move(screen);
    d.presentation = RoutePresentation::branch;
    d.branch = branch;
    d.titleKey = std::move(titleKey);
    return d;
}

// The sub-pages share one QML file and one screen name; only path, title and tab differ. "general"
// becomes "/settings/general" with the tab "SettingsGeneralTab", so the tab is what tells the
// shared page which content to show.
RouteDef settingsSubRoute(const QString &sub, QString titleKey, QString tab) {
    RouteDef d = built(branchRoute(QStringLiteral("/settings/") + sub, QStringLiteral("SettingsSubpage"),
                                   RouteTable::kSettingsBranch, std::move(titleKey)),
                       QStringLiteral("settings/SettingsSubpage.qml"));
    d.tab = std::move(tab);
    return d;
}

// Paths have to be unique, because match returns the first entry with the path and a later
// duplicate would never be found.
std::vector<RouteDef> buildRoutes() {
    std::vector<RouteDef> r;
    r.push_back(built(root(QStringLiteral("/welcome"), QStringLiteral("WelcomeScreen")),
                      QStringLiteral("welcome/WelcomeScreen.qml")));
    // The redirect-only entries make these paths known to match, although no page stands behind
    // them.
    r.push_back(redirectOnly(QStringLiteral("/add")));
    r.push_back(redirectOnly(QStringLiteral("/pair")));
    // The navigation shell and its branches.
    r.push_back(built(
        branchRoute(QStringLiteral("/home"), QStringLiteral("HomeScreen"), 0, QStringLiteral("navHome")),
        QStringLiteral("home/HomeScreen.qml")));
    // The literal branch numbers 0 to 5 follow the order of branchPaths(); moving a branch means
    // changing both places.
    r.push_back(
        built(branchRoute(QStringLiteral("/tv"), QStringLiteral("TvScreen"), 1, QStringLiteral("navLive")),
              QStringLiteral("tv/TvScreen.qml")));
    r.push_back(built(branchRoute(QStringLiteral("/catalog"), QStringLiteral("CatalogScreen"), 2,
                                  QStringLiteral("navCatalog")),
                      QStringLiteral("catalog/CatalogScreen.qml")));
    // The QML folder does not follow from the path: music lives under library/. This is why files
    // are spelled out in full for each route.
    r.push_back(
        built(branchRoute(QStringLiteral("/music"), QStringLiteral("MusicScreen"), 3, QStringLiteral("navMusic")),
              QStringLiteral("library/MusicScreen.qml")));
    r.push_back(built(branchRoute(QStringLiteral("/library"), QStringLiteral("LibraryScreen"), 4,
                                  QStringLiteral("navLibrary")),
                      QStringLiteral("library/LibraryScreen.qml")));
    // The literal 5 must equal kSettingsBranch, which the sub-routes below use; otherwise they
    // would open on another branch than their parent.
    r.push_back(built(branchRoute(QStringLiteral("/settings"), QStringLiteral("SettingsScreen"), 5,
                                  QStringLiteral("navSettings")),
                      QStringLiteral("settings/SettingsScreen.qml")));
    r.push_back(settingsSubRoute(QStringLiteral("general"), QStringLiteral("settingsGeneral"),
                                 QStringLiteral("SettingsGeneralTab")));
    r.push_back(settingsSubRoute(QStringLiteral("appearance"), QStringLiteral("settingsAppearance"),
                                 QStringLiteral("SettingsAppearanceTab")));
    r.push_back(settingsSubRoute(QStringLiteral("parental"), QStringLiteral("parentalControls"),
                                 QStringLiteral("SettingsParentalTab")));
    r.push_back(settingsSubRoute(QStringLiteral("profiles"), QStringLiteral("settingsProfiles"),
                                 QStringLiteral("SettingsProfilesTab")));
    r.push_back(settingsSubRoute(QStringLiteral("integrations"), QStringLiteral("settingsIntegrations"),
                                 QStringLiteral("SettingsIntegrationsTab")));
    r.push_back(settingsSubRoute(QStringLiteral("playback"), QStringLiteral("settingsPlayback"),
                                 QStringLiteral("SettingsPlaybackTab")));
    r.push_back(settingsSubRoute(QStringLiteral("network"), QStringLiteral("settingsNetwork"),
                                 QStringLiteral("SettingsNetworkTab")));
    r.push_back(settingsSubRoute(QStringLiteral("diagnostics"), QStringLiteral("settingsDiagnostics"),
                                 QStringLiteral("SettingsDiagnosticsTab")));
    // Title key and tab name break the pattern of the other sub-pages here, so neither can be
    // derived from the path.
    r.push_back(settingsSubRoute(QStringLiteral("sports"), QStringLiteral("sportsSettingsTitle"),
                                 QStringLiteral("SportsSettingsTab")));
    r.push_back(redirectOnly(QStringLiteral("/iptv")));
    // Separate from "/settings/sports": this one covers the whole window, while the other stays
    // inside the shell on the settings branch.
    r.push_back(built(
        root(QStringLiteral("/sports"), QStringLiteral("SportsScreen"), false, QStringLiteral("sports")),
        QStringLiteral("sports/SportsScreen.qml")));
    r.push_back(built(
        root(QStringLiteral("/history"), QStringLiteral("HistoryScreen"), true, QStringLiteral("history")),
        QStringLiteral("history/HistoryScreen.qml")));
    r.push_back(built(
        root(QStringLiteral("/sources"), QStringLiteral("SourcesScreen"), true, QStringLiteral("sources")),
        QStringLiteral("sources/SourcesScreen.qml")));
    r.push_back(
        built(root(QStringLiteral("/search"), QStringLiteral("SearchScreen"), true, QStringLiteral("search")),
              QStringLiteral("search/SearchScreen.qml")));
    // Held in a local variable because root() has no parameter for the kind of extra.
    RouteDef myList =
        built(root(QStringLiteral("/mylist"), QStringLiteral("MyListScreen"), true, QStringLiteral("myList")),
              QStringLiteral("mylist/MyListScreen.qml"));
    // No text for a missing extra is set, unlike for the category route below.
    myList.extraKind = RouteExtraKind::myListFilter;
    r.push_back(myList);
    // Despite its path this is a root route, not a page of the catalog branch. The presentation
    // comes from the builder used, not from the path's prefix.
    RouteDef category =
        built(root(QStringLiteral("/catalog/category"), QStringLiteral("CatalogCategoryScreen"), false,
                   QStringLiteral("category")),
              QStringLiteral("catalog/CatalogCategoryScreen.qml"));
    category.extraKind = RouteExtraKind::category;
    category.missingExtraKey = QStringLiteral("categoryNotFound");
    r.push_back(category);
    r.push_back(built(root(QStringLiteral("/captions"), QStringLiteral("CaptionStyleScreen"), false,
                           QStringLiteral("captionStyle")),
                      QStringLiteral("captions/CaptionStyleScreen.qml")));
    r.push_back(built(itemRoute(QStringLiteral("/series"), QStringLiteral("SeriesDetailScreen"), false,
                                QStringLiteral("seriesNotFound"), QStringLiteral("series")),
                      QStringLiteral("series/SeriesDetailScreen.qml")));
    r.push_back(built(itemRoute(QStringLiteral("/title"), QStringLiteral("TitleDetailScreen"), false,
                                QStringLiteral("titleNotFound"), QStringLiteral("details")),
                      QStringLiteral("detail/TitleDetailScreen.qml")));
    // The one item route without a title key; it also opens without a transition.
    r.push_back(built(itemRoute(QStringLiteral("/player"), QStringLiteral("PlayerScreen"), true,
                                QStringLiteral("nothingToPlay")),
                      QStringLiteral("player/PlayerScreen.qml")));
    r.push_back(built(
        root(QStringLiteral("/cast"), QStringLiteral("CastRemoteScreen"), false, QStringLiteral("cast")),
        QStringLiteral("cast/CastRemoteScreen.qml")));
    // Lies under "/tv" by path but is shown over the whole window, and borrows the live branch's
    // title key.
    r.push_back(built(root(QStringLiteral("/tv/watch"), QStringLiteral("TvLiveOverlayScreen"), true,
                           QStringLiteral("navLive")),
                      QStringLiteral("tv/TvLiveOverlayScreen.qml")));
    r.push_back(built(root(QStringLiteral("/genres"), QStringLiteral("GenreBrowseScreen"), false,
                           QStringLiteral("browseByGenre")),
                      QStringLiteral("browse/GenreBrowseScreen.qml")));
    r.push_back(built(root(QStringLiteral("/collections"), QStringLiteral("CollectionsScreen"), false,
                           QStringLiteral("collections")),
                      QStringLiteral("browse/CollectionsScreen.qml")));
    r.push_back(built(root(QStringLiteral("/playlists"), QStringLiteral("PlaylistsScreen"), false,
                           QStringLiteral("playlists")),
                      QStringLiteral("browse/PlaylistsScreen.qml")));
    r.push_back(built(root(QStringLiteral("/downloads"), QStringLiteral("DownloadsScreen"), false,
                           QStringLiteral("downloads")),
                      QStringLiteral("library/DownloadsScreen.qml")));
    r.push_back(built(root(QStringLiteral("/downloaded-series"), QStringLiteral("DownloadedSeriesScreen"),
                           false, QStringLiteral("downloadedSeries")),
                      QStringLiteral("home/DownloadedSeriesScreen.qml")));
    r.push_back(built(root(QStringLiteral("/phone-remote"), QStringLiteral("TvRemoteScreen"), false,
                           QStringLiteral("phoneRemoteTitle")),
                      QStringLiteral("tv/TvRemoteScreen.qml")));
    r.push_back(built(root(QStringLiteral("/sync-restore"), QStringLiteral("SyncRestoreScreen"), false,
                           QStringLiteral("restoreFromSync")),
                      QStringLiteral("onboarding/SyncRestoreScreen.qml")));
    // Its own entry, unrelated to the redirect "/pair", since paths are matched whole and not by
    // prefix.
    r.push_back(built(root(QStringLiteral("/pair/client"), QStringLiteral("DevicePairClientScreen"), false,
                           QStringLiteral("devicePairTitle")),
                      QStringLiteral("pairing/DevicePairClientScreen.qml")));
    r.push_back(built(root(QStringLiteral("/pair/manual"), QStringLiteral("DevicePairManualScreen"), false,
                           QStringLiteral("devicePairManualTitle")),
                      QStringLiteral("pairing/DevicePairManualScreen.qml")));
    r.push_back(built(root(QStringLiteral("/pair-device"), QStringLiteral("TvPairingScreen"), false,
                           QStringLiteral("devicePairTitle")),
                      QStringLiteral("tv/TvPairingScreen.qml")));
    return r;
}

} // namespace

const std::vector<RouteDef> &RouteTable::routes() {
    // Built once and never changed afterwards, so the pointers that match returns stay valid as
    // long as the table lives. The builders copy kPendingScreen, which must be initialised before
    // the first call.
    static const std::vector<RouteDef> table = buildRoutes();
    return table;
}

// Position i is the path of branch i: "/catalog" stands at 2, the number its route carries.
const QStringList &RouteTable::branchPaths() {
    static const QStringList paths{QStringLiteral("/home"),    QStringLiteral("/tv"),
                                   QStringLiteral("/catalog"), QStringLiteral("/music"),
                                   QStringLiteral("/library"), QStringLiteral("/settings")};
    return paths;
}

// Gives null for an unknown path, so callers must test the result. "/tv/", "/TV" and "/tv?x=1" all
// find nothing.
const RouteDef *RouteTable::match(const QString &path) {
    for (const RouteDef &route : routes()) {
        if (route.path == path)
            return &route;
    }
    return nullptr;
}

QStringList RouteTable::missingScreens(const QStringList &files) {
    QStringList missing;
    for (const RouteDef &route : routes()) {
        // A route still on the pending page counts as present when PendingScreen.qml itself is
        // among the files. A missing file is listed as "/tv: tv/TvScreen.qml".
        if (route.presentation != RoutePresentation::redirectOnly && !files.contains(route.qml))
            missing << route.path + QStringLiteral(": ") +
                           (route.qml.isEmpty() ? QStringLiteral("(none)") : route.qml);
    }
    return missing;
}

// Whole paths again: allowing "/pair" does not allow what lies below it, so the two pairing pages
// are named themselves. A new route stays closed before onboarding until it is added here. "/home"
// is not listed, which is why handleKivoPairLink completes onboarding before going there.
bool RouteTable::reachableBeforeOnboarding(const QString &path) {
    return path == QLatin1String("/welcome") || path == QLatin1String("/sources") ||
           path == QLatin1String("/add") || path == QLatin1String("/pair") ||
           path == QLatin1String("/sync-restore") || path == QLatin1String("/pair/client") ||
           path == QLatin1String("/pair/manual") || path == QLatin1String("/pair-device");
}

// Example: "/iptv/?x=1#top" loses "#top", then gives the query "x=1" and leaves "/iptv/", whose
// slash is dropped to give "/iptv".
RouteLocation RouteLocation::parse(const QString &location) {
    RouteLocation l;
    QString rest = location;
    // The fragment goes first, so that a question mark inside it is not taken for a query:
    // "/tv#a?b" has the path "/tv" and no query.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        rest.truncate(hash);
    // Only the first question mark splits; later ones belong to the query, as in "/a?b?c" with the
    // query "b?c".
    const qsizetype q = rest.indexOf(QLatin1Char('?'));
    if (q >= 0) {
        l.query = rest.mid(q + 1);
        rest.truncate(q);
    }
    // The size test keeps the root path: "//" shrinks to "/" and stops there.
    while (rest.size() > 1 && rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    // Covers input such as "" or "?x=1", where nothing is left before the query.
    l.path = rest.isEmpty() ? QStringLiteral("/") : rest;
    return l;
}

QString routerStartLocation(bool openedViaExternalDeepLink, const QString &platformDefaultRoute) {
    if (openedViaExternalDeepLink)
        return QStringLiteral("/home");
    const QString route = platformDefaultRoute.isEmpty() ? QStringLiteral("/") : platformDefaultRoute;
    // Any other route is returned as it came, without a look into the table, so the result may be
    // a path that match does not know.
    return route == QLatin1String("/") ? QStringLiteral("/home") : route;
}

} // namespace kivo

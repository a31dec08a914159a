#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace kivo {

// How a route is shown.
enum class RoutePresentation {
    rootDefault,  // by the root navigator over the whole window
    rootInstant,  // the same, coming and going without a transition
    branch,       // inside the shell frame, on its branch's navigator
    redirectOnly, // shows nothing
};

// The extra a route reads.
enum class RouteExtraKind { none, mediaItem, category, myListFilter };

// Which route guard decides the page of an item route.
enum class RouteGuard { none, parental };

struct RouteDef {
    QString path;
    QString screen; // the screen's type name; empty for redirect-only routes
    // The screen's QML file in the Kivo module ("tv/TvScreen.qml"); a screen
    // not built yet names the pending page (RouteTable::kPendingScreen).
    QString qml;
    RoutePresentation presentation = RoutePresentation::rootDefault;
    RouteExtraKind extraKind = RouteExtraKind::none;
    RouteGuard guard = RouteGuard::none;
    // Text key of the plain page shown for a missing or wrong extra.
    QString missingExtraKey;
    // Text key naming the page (settings sub-pages; the fallback page of a
    // screen that is not built).
    QString titleKey;
    QString tab; // settings sub-pages
    int branch = -1;
};

// The route table: top-level routes, the six branches and their sub-routes.
struct RouteTable {
    static inline const QString kPendingScreen = QStringLiteral("PendingScreen.qml");
    static constexpr int kBranchCount = 6;
    static constexpr int kSettingsBranch = 5;
    static const std::vector<RouteDef> &routes();
    // "/home", "/tv", "/catalog", "/music", "/library", "/settings".
    static const QStringList &branchPaths();
    // The route of a path (no query), in table order; exact and case-sensitive.
    static const RouteDef *match(const QString &path);
    // The locations that stay reachable before onboarding.
    static bool reachableBeforeOnboarding(const QString &path);
    // The routes whose QML file is not among `files` (paths in the Kivo
    // module), as "path: file"; empty when every screen is there.
    static QStringList missingScreens(const QStringList &files);
};

// A location split into its path and query ("/iptv?x=1" -> "/iptv", "x=1").
// An empty path counts as "/"; trailing slashes after the first are dropped.
struct RouteLocation {
    QString path;
    QString query; // without "?"; empty when none
    static RouteLocation parse(const QString &location);
};

// Where the router starts: "/home" when the program was opened for an
// external link; otherwise the platform's route, "" and "/" meaning "/home".
QString routerStartLocation(bool openedViaExternalDeepLink, const QString &platformDefaultRoute);

} // namespace kivo

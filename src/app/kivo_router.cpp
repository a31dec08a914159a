/*
 * Turns location strings into pages and keeps them on one root stack plus one stack for each
 * branch. A go or push passes through navigate: resolve follows redirects and builds a page, apply
 * puts it on a stack, and noteLocation records the result. Popping, or returning to a branch that
 * still has pages, changes the stacks without resolving anything. RouterRefresh caches two library
 * flags that globalRedirect reads, and its signal makes the router test the page on top again. The
 * change signals go out while a move is still in progress; locationChanged comes last.
 */
#include "app/kivo_router.h"

#include "providers/library/library_lifecycle.h"
#include "providers/library_provider.h"
#include "services/deep_links/deep_link_kinds.h"
#include "services/diagnostics/kivo_log.h"
#include "services/parental/parental_lock_provider.h"

namespace kivo {

// Null after dispose, and also once the library is destroyed, because QPointer clears itself.
LibraryProvider *RouterRefresh::library() const { return m_library; }

namespace {

const QString kKivoRouterTag = QStringLiteral("router");

} // namespace

// ---- RouterRefresh

RouterRefresh::RouterRefresh(LibraryProvider *library, QObject *parent) : QObject(parent) {
    follow(library);
}

void RouterRefresh::follow(LibraryProvider *library) {
    // The old connection goes first, so a library that was replaced can no longer trigger a
    // redirect.
    if (m_connection)
        disconnect(m_connection);
    m_library = library;
    // Without a library the state counts as still loading, which makes globalRedirect let each
    // location through instead of sending the user to /welcome.
    m_loading = library ? library->isLoading : true;
    m_onboarding = library ? library->lifecycle().onboardingCompleted() : false;
    if (library)
        m_connection = connect(library, &LibraryProvider::changed, this, &RouterRefresh::onLibraryChanged);
}

void RouterRefresh::attach(LibraryProvider *library) {
    // The flags are taken over before the signal, so the router's redirect already sees the new
    // library's state. The signal goes out even when both flags are the same as before.
    follow(library);
    emit refresh();
}

void RouterRefresh::dispose() {
    if (m_connection)
        disconnect(m_connection);
    // The cached flags keep their last values, so the router can still read them after this.
    m_library = nullptr;
}

void RouterRefresh::onLibraryChanged() {
    if (!m_library)
        return;
    const bool loading = m_library->isLoading;
    const bool onboarding = m_library->lifecycle().onboardingCompleted();
    // The library's changed signal only matters here when one of the two flags differs from its
    // cached copy. Without this test, each library change would run the redirect again.
    if (loading == m_loading && onboarding == m_onboarding)
        return;
    m_loading = loading;
    m_onboarding = onboarding;
    emit refresh();
}

// ---- RoutePage

QVariantMap RoutePage::toVariant() const {
    // These string keys are what QML reads from rootPages and branchPages, so a renamed key breaks
    // the pages there without a compile error.
    return {
        {QStringLiteral("key"), QVariant::fromValue(key)},
        {QStringLiteral("location"), location},
        {QStringLiteral("path"), path},
        {QStringLiteral("screen"), screen},
        {QStringLiteral("qml"), qml},
        {QStringLiteral("messageKey"), messageKey},
        {QStringLiteral("titleKey"), titleKey},
        {QStringLiteral("tab"), tab},
        {QStringLiteral("branch"), branch},
        {QStringLiteral("instant"), instant},
        {QStringLiteral("extra"), KivoRouteExtraCodec::toVariant(extra)},
    };
}

// ---- KivoRouter

KivoRouter::KivoRouter(RouterOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_branches(RouteTable::kBranchCount) {
    // Without a refresh source nothing triggers the redirect later; it then runs only as part of a
    // navigation.
    if (m_options.refresh)
        connect(m_options.refresh.data(), &RouterRefresh::refresh, this, &KivoRouter::refresh);
}

void KivoRouter::start(const QString &location) {
    navigate(location, std::monostate{}, Mode::go);
}

void KivoRouter::go(const QString &location, const RouteExtra &extra) {
    navigate(location, extra, Mode::go);
}

void KivoRouter::push(const QString &location, const RouteExtra &extra) {
    navigate(location, extra, Mode::push);
}

// QML cannot pass a RouteExtra, so the codec converts the loose value first; from there the path
// is the same as for go.
void KivoRouter::goLocation(const QString &location, const QVariant &extra) {
    navigate(location, KivoRouteExtraCodec::fromVariant(extra), Mode::go);
}

void KivoRouter::pushLocation(const QString &location, const QVariant &extra) {
    navigate(location, KivoRouteExtraCodec::fromVariant(extra), Mode::push);
}

// Returns where a path must be sent instead, or nothing when it may stay. Without a refresh source
// the app counts as loaded and onboarded.
std::optional<QString> KivoRouter::globalRedirect(const QString &path) const {
    const RouterRefresh *refresh = m_options.refresh.data();
    const bool loading = refresh ? refresh->libraryLoading() : false;
    const bool onboarded = refresh ? refresh->onboardingCompleted() : true;
    const bool handling = m_options.handlingExternalLink && m_options.handlingExternalLink();
    // While the library loads, the onboarding flag is not settled yet, so no decision is made;
    // refresh asks again when the flags change. A start through an external link switches the
    // redirect off for this router's whole life, a link being handled only for that time.
    if (loading || m_options.openedViaExternalDeepLink || handling)
        return std::nullopt;
    if (!onboarded && !RouteTable::reachableBeforeOnboarding(path))
        return QStringLiteral("/welcome");
    if (onboarded && path == QLatin1String("/welcome"))
        return QStringLiteral("/home");
    return std::nullopt;
}

// Follows redirects until a page can be built. A result with neither a page nor toHome means that
// the router stays where it is.
KivoRouter::Resolved KivoRouter::resolve(QString location, RouteExtra extra) {
    // With a limit of 5 the loop makes up to six passes: five redirects can be followed and the
    // sixth pass can still build the page.
    for (int redirects = 0; redirects <= kRedirectLimit; ++redirects) {
        const RouteLocation loc = RouteLocation::parse(location);
        if (auto target = globalRedirect(loc.path)) {
            // A target equal to the location falls through to the route table; following it would
            // use up all passes on the same place.
            if (*target != location) {
                location = *target;
                continue;
            }
        }
        const RouteDef *route = RouteTable::match(loc.path);
        if (!route) {
            // Only a location the route table does not know is tried as an external link. The
            // handler takes it over and no page changes; anything else unknown leads home.
            if (isExternalDeepLink(location)) {
                if (m_options.handleExternalLink)
                    m_options.handleExternalLink(location);
                return {};
            }
            return {std::nullopt, true};
        }
        if (route->presentation == RoutePresentation::redirectOnly) {
            if (route->path == QLatin1String("/add") || route->path == QLatin1String("/pair")) {
                // The handler gets the full location, query included, before it is replaced by the
                // page to wait on: /sources for /add, /home for /pair.
                if (m_options.handleExternalLink)
                    m_options.handleExternalLink(location);
                location = route->path == QLatin1String("/add") ? QStringLiteral("/sources")
                                                                : QStringLiteral("/home");
            } else {
                location = QStringLiteral("/tv"); // "/iptv", query dropped
            }
            // The extra was meant for the route that was left, so the target starts without one.
            extra = std::monostate{};
            continue;
        }
        return {buildPage(*route, loc, location, extra), false};
    }
    // The parameter hides the method of the same name, hence this->: the log names the page that
    // stays, not the one that failed.
    KivoLog::w(kKivoRouterTag, QStringLiteral("too many redirects; staying at %1").arg(this->location()));
    return {};
}

// A lock without a PIN, or one already unlocked, allows everything. Until the lock has loaded,
// that shortcut is not taken and isItemHidden decides.
bool KivoRouter::itemAllowed(const MediaItem &item) const {
    const ParentalLockProvider *lock = m_options.parental.data();
    if (!lock)
        return true;
    if (lock->loaded() && (!lock->hasPin() || lock->unlocked()))
        return true;
    return !lock->isItemHidden(item);
}

RoutePage KivoRouter::buildPage(const RouteDef &route, const RouteLocation &loc, const QString &location,
                                const RouteExtra &extra) {
    RoutePage page;
    // Each page gets a fresh key, even for a location that is already on a stack, so QML can tell
    // two pages of the same location apart.
    page.key = m_nextKey++;
    page.location = location;
    page.path = loc.path;
    page.screen = route.screen;
    page.qml = route.qml;
    page.titleKey = route.titleKey;
    page.tab = route.tab;
    page.branch = route.presentation == RoutePresentation::branch ? route.branch : -1;
    page.instant = route.presentation == RoutePresentation::rootInstant;
    const RouteExtra decoded = KivoRouteExtraCodec::decode(extra);
    auto refuse = [&] {
        page.screen = kMessagePage;
        page.qml = QStringLiteral("RouteMessagePage.qml");
        page.messageKey = route.missingExtraKey;
    };
    switch (route.extraKind) {
    case RouteExtraKind::none:
        break;
    case RouteExtraKind::mediaItem: {
        std::optional<MediaItem> item;
        if (const auto *m = std::get_if<MediaItem>(&decoded))
            item = *m;
        // A missing item and a locked one end the same way: the page keeps its location and branch
        // but shows the message screen, without the item in extra.
        if (item && (route.guard == RouteGuard::none || itemAllowed(*item)))
            page.extra = *item;
        else
            refuse();
        break;
    }
    case RouteExtraKind::category:
        if (const auto *args = std::get_if<CatalogCategoryArgs>(&decoded))
            page.extra = *args;
        else if (const auto *category = std::get_if<IptvCategory>(&decoded))
            page.extra = CatalogCategoryArgs{*category, std::nullopt};
        else
            refuse();
        break;
    case RouteExtraKind::myListFilter:
        // The filter is optional, so without one the page opens with an empty extra instead of
        // being refused.
        if (const auto *filter = std::get_if<MyListSourceFilter>(&decoded))
            page.extra = *filter;
        break;
    }
    return page;
}

RoutePage KivoRouter::shellPage() {
    RoutePage page;
    page.key = m_nextKey++;
    page.screen = kShellScreen;
    page.qml = QStringLiteral("shell/ShellScreen.qml");
    return page;
}

void KivoRouter::navigate(const QString &location, const RouteExtra &extra, Mode mode) {
    Resolved resolved = resolve(location, extra);
    if (resolved.toHome) {
        // The second resolve runs the redirect for /home too, so an unknown location can still end
        // at /welcome. The mode becomes go because home replaces the stack instead of covering it.
        resolved = resolve(QStringLiteral("/home"), std::monostate{});
        mode = Mode::go;
    }
    if (resolved.page)
        apply(std::move(*resolved.page), mode);
}

void KivoRouter::setCurrentBranch(int branch) {
    if (branch == m_currentBranch)
        return;
    m_currentBranch = branch;
    emit currentBranchChanged();
}

void KivoRouter::apply(RoutePage page, Mode mode) {
    if (page.branch >= 0) {
        const int branch = page.branch;
        auto &stack = m_branches[std::size_t(branch)];
        // Taken before the root stack changes: a push onto a branch whose shell was not shown must
        // reset that branch, even though the shell exists by then.
        const bool shellAtBottom = !m_root.empty() && m_root.front().screen == kShellScreen;
        if (!shellAtBottom || m_root.size() > 1) {
            // The shell alone on the root navigator.
            if (!shellAtBottom) {
                m_root.clear();
                m_root.push_back(shellPage());
                emit rootChanged(QStringLiteral("reset"));
            } else {
                m_root.resize(1);
                emit rootChanged(QStringLiteral("truncate"));
            }
        }
        if (mode == Mode::push && shellAtBottom && !stack.empty()) {
            stack.push_back(std::move(page));
            emit branchChanged(branch, QStringLiteral("push"));
        } else {
            stack.clear();
            // For example, go to a detail location leaves the branch's first page below and the
            // detail page on top, so pop has somewhere to return to. The first page's own location
            // gives a stack of one.
            if (page.path != RouteTable::branchPaths().at(branch)) {
                // A sub-route sits on the branch's first page.
                const RouteDef *first = RouteTable::match(RouteTable::branchPaths().at(branch));
                stack.push_back(
                    buildPage(*first, RouteLocation::parse(first->path), first->path, std::monostate{}));
            }
            stack.push_back(std::move(page));
            emit branchChanged(branch, QStringLiteral("reset"));
        }
        // The branch changes after its stack is filled, so a listener does not switch to an empty
        // or outdated branch.
        setCurrentBranch(branch);
    } else if (mode == Mode::push && !m_root.empty()) {
        m_root.push_back(std::move(page));
        emit rootChanged(QStringLiteral("push"));
    } else {
        m_root.clear();
        m_root.push_back(std::move(page));
        emit rootChanged(QStringLiteral("reset"));
    }
    noteLocation();
}

bool KivoRouter::pop() {
    // Pages over the shell go first. With a root stack of shell and player, the first pop removes
    // the player and the next one a page of the current branch. The last page of a stack stays.
    if (m_root.size() > 1) {
        m_root.pop_back();
        emit rootChanged(QStringLiteral("pop"));
        noteLocation();
        return true;
    }
    if (shellShown()) {
        auto &stack = m_branches[std::size_t(m_currentBranch)];
        if (stack.size() > 1) {
            stack.pop_back();
            emit branchChanged(m_currentBranch, QStringLiteral("pop"));
            noteLocation();
            return true;
        }
    }
    return false;
}

void KivoRouter::goBranch(int branch, bool initialLocation) {
    if (branch < 0 || branch >= RouteTable::kBranchCount)
        return;
    const auto &stack = m_branches[std::size_t(branch)];
    // Only a branch that still has pages under a visible shell can be shown as it was left; the
    // other cases go through a full navigation to its first page, redirects included.
    if (!shellShown() || stack.empty() || initialLocation) {
        go(RouteTable::branchPaths().at(branch));
        return;
    }
    if (m_root.size() > 1) {
        m_root.resize(1);
        emit rootChanged(QStringLiteral("truncate"));
    }
    setCurrentBranch(branch);
    noteLocation();
}

void KivoRouter::refresh() {
    const RoutePage *top = topPage();
    if (!top)
        return;
    const RouteLocation loc = RouteLocation::parse(top->location);
    // When onboarding completes while /welcome is on top, for instance, the target is /home and go
    // replaces the page.
    if (auto target = globalRedirect(loc.path))
        go(*target);
}

bool KivoRouter::shellShown() const {
    return !m_root.empty() && m_root.front().screen == kShellScreen;
}

const std::vector<RoutePage> &KivoRouter::branchStack(int branch) const {
    static const std::vector<RoutePage> none;
    if (branch < 0 || branch >= RouteTable::kBranchCount)
        return none;
    return m_branches[std::size_t(branch)];
}

// The pointer leads into one of the stacks, so it is valid only until the next navigation. With
// the shell alone on the root, the current branch's last page counts as the top.
const RoutePage *KivoRouter::topPage() const {
    if (m_root.empty())
        return nullptr;
    if (m_root.size() == 1 && shellShown()) {
        const auto &stack = m_branches[std::size_t(m_currentBranch)];
        return stack.empty() ? nullptr : &stack.back();
    }
    return &m_root.back();
}

QString KivoRouter::location() const {
    const RoutePage *top = topPage();
    return top ? top->location : QString();
}

QVariantList KivoRouter::rootPages() const {
    QVariantList list;
    for (const RoutePage &page : m_root)
        list << page.toVariant();
    return list;
}

QVariantList KivoRouter::branchPages(int branch) const {
    QVariantList list;
    for (const RoutePage &page : branchStack(branch))
        list << page.toVariant();
    return list;
}

void KivoRouter::noteLocation() {
    const QString current = location();
    const RouteLocation loc = RouteLocation::parse(current);
    // The log gets the path without its query, and gets it on each call; locationChanged waits for
    // a real difference.
    KivoLog::setCurrentRoute(loc.path);
    if (current != m_lastLocation) {
        m_lastLocation = current;
        emit locationChanged();
    }
}

} // namespace kivo

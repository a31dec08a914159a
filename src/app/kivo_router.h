#pragma once

#include "app/route_extra_codec.h"
#include "app/route_table.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace kivo {

class LibraryProvider;
class ParentalLockProvider;

// Follows the library's loading and onboarding flags and signals when either
// changed, so the router runs its redirect again.
class RouterRefresh : public QObject {
    Q_OBJECT
public:
    explicit RouterRefresh(LibraryProvider *library, QObject *parent = nullptr);
    // Follows another library (after a profile switch) and signals at once.
    void attach(LibraryProvider *library);
    void dispose();

    bool libraryLoading() const { return m_loading; }
    bool onboardingCompleted() const { return m_onboarding; }
    LibraryProvider *library() const;

signals:
    void refresh();

private:
    void follow(LibraryProvider *library);
    void onLibraryChanged();

    QPointer<LibraryProvider> m_library;
    QMetaObject::Connection m_connection;
    bool m_loading = true;
    bool m_onboarding = false;
};

// One page of a navigator: what the route shows for one location.
struct RoutePage {
    quint64 key = 0;
    QString location; // path and query
    QString path;
    // The screen's type name, or "RouteMessagePage" for the plain page of a
    // missing or refused extra (messageKey holds its text key).
    QString screen;
    // The screen's QML file in the Kivo module, which the route page loads.
    QString qml;
    QString messageKey;
    QString titleKey;
    QString tab;
    int branch = -1; // -1: the root navigator
    bool instant = false;
    // What the screen receives: the item, the category args (a bare category
    // becomes args without source keys), the list filter, or none.
    RouteExtra extra;

    QVariantMap toVariant() const;
};

// What the router needs of the app root.
struct RouterOptions {
    bool openedViaExternalDeepLink = false;
    // Set while an external link is being handled.
    std::function<bool()> handlingExternalLink;
    // Hands a link location to the link handler, without waiting for it.
    std::function<void(const QString &location)> handleExternalLink;
    QPointer<ParentalLockProvider> parental;
    QPointer<RouterRefresh> refresh;
};

// The one router: the root navigator (pages over the whole window, the shell
// frame at the bottom when a branch is shown) and one navigator per branch,
// kept alive while other branches are shown. Screens call go (replace the
// location: branch switches, redirects) and push (a page on top). QML
// StackViews render the stacks and follow the change signals.
class KivoRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(int currentBranch READ currentBranch NOTIFY currentBranchChanged)
    Q_PROPERTY(bool shellShown READ shellShown NOTIFY rootChanged)

public:
    static constexpr int kRedirectLimit = 5;
    static inline const QString kShellScreen = QStringLiteral("ShellScreen");
    static inline const QString kMessagePage = QStringLiteral("RouteMessagePage");

    explicit KivoRouter(RouterOptions options, QObject *parent = nullptr);

    // The first navigation (see routerStartLocation).
    void start(const QString &location);

    void go(const QString &location, const RouteExtra &extra = std::monostate{});
    void push(const QString &location, const RouteExtra &extra = std::monostate{});
    // For screens: the extra as a MediaItem value, a text or a JS object.
    Q_INVOKABLE void goLocation(const QString &location, const QVariant &extra = {});
    Q_INVOKABLE void pushLocation(const QString &location, const QVariant &extra = {});
    // Pops the top page of the root navigator, else of the current branch;
    // false when there is nothing to pop.
    Q_INVOKABLE bool pop();
    // Shows a branch; `initialLocation` also returns it to its first page.
    Q_INVOKABLE void goBranch(int branch, bool initialLocation = false);
    // Runs the redirect against the current location again.
    void refresh();

    QString location() const;
    int currentBranch() const { return m_currentBranch; }
    bool shellShown() const;
    const std::vector<RoutePage> &rootStack() const { return m_root; }
    const std::vector<RoutePage> &branchStack(int branch) const;
    const RoutePage *topPage() const;

    Q_INVOKABLE QVariantList rootPages() const;
    Q_INVOKABLE QVariantList branchPages(int branch) const;

    void setHandlingExternalLink(std::function<bool()> test) {
        m_options.handlingExternalLink = std::move(test);
    }

signals:
    // op: "push", "pop", "truncate" (pages above the remaining ones were
    // dropped) or "reset" (the whole stack changed).
    void rootChanged(const QString &op);
    void branchChanged(int branch, const QString &op);
    void currentBranchChanged();
    void locationChanged();

private:
    enum class Mode { go, push };
    struct Resolved {
        std::optional<RoutePage> page; // nothing: stay where the router is
        bool toHome = false;           // unmatched location: go home
    };
    Resolved resolve(QString location, RouteExtra extra);
    std::optional<QString> globalRedirect(const QString &path) const;
    RoutePage buildPage(const RouteDef &route, const RouteLocation &loc, const QString &location,
                        const RouteExtra &extra);
    bool itemAllowed(const MediaItem &item) const;
    void navigate(const QString &location, const RouteExtra &extra, Mode mode);
    void apply(RoutePage page, Mode mode);
    void setCurrentBranch(int branch);
    void noteLocation();
    RoutePage shellPage();

    RouterOptions m_options;
    std::vector<RoutePage> m_root;
    std::vector<std::vector<RoutePage>> m_branches;
    int m_currentBranch = 0;
    quint64 m_nextKey = 1;
    QString m_lastLocation;
};

} // namespace kivo

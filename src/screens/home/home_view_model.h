#pragma once

#include "core/clock.h"
#include "models/media_item.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class ItemActions;
class KivoRouter;
class LibraryProvider;
class ProfileProvider;
class Texts;

// Where a home tile's item opens, the first rule that applies: a download,
// a local file or a catch-up recording on the player; a live channel through
// the live player; a series on its page; an episode plays; anything else on
// its title page.
enum class HomeOpenKind { player, live, series, episode, title };
HomeOpenKind homeOpenKind(const MediaItem &item);

// What a tap on a home tile does once tracker placeholders are resolved.
enum class HomeTapKind {
    // A placeholder no local title stands for: the "no local stream" snack bar.
    noLocalStream,
    // The continue-watching shelf's own opening rule.
    continueWatching,
    // The item opens by homeOpenKind.
    open,
    // A series plays its episode to resume (opens when it has none).
    resumeSeries,
    // The item plays at once.
    play,
};
HomeTapKind homeTapKind(const MediaItem &item, bool stillPlaceholder, bool continueWatchingShelf,
                        bool resumeOnTap);

// The next tile cap after an expansion: 5, 9, 13, 17, 18.
int homeNextTileCap(int tiles);

// A paint may become the next run's snapshot unless it shows fewer films,
// series and For-you titles than the stored one while the catalogue is not
// hydrated yet.
bool homePaintMayReplaceSnapshot(bool hasSnapshot, int paintedCount, int snapshotCount, bool hydrated);

// Trending and Popular without the titles the film and series shelves show
// (`shownKeys`), Popular also without Trending's; `keyOf` gives a title's
// de-duplication key and `collapse` caps a list.
struct HomeDiscoveryShelves {
    std::vector<MediaItem> trending, popular;
};
HomeDiscoveryShelves
homeDiscoveryShelves(const std::vector<MediaItem> &trending, const std::vector<MediaItem> &popular,
                     QSet<QString> shownKeys, const std::function<QString(const MediaItem &)> &keyOf,
                     const std::function<std::vector<MediaItem>(std::vector<MediaItem>)> &collapse);

// The home page of "/home": decides which shelves show, stages them in at
// start-up, grows their tiles, keeps the built content while nothing it shows
// changed (and while the user scrolls), and tells the library what it painted
// and when its reveal settled. Timers run on the library's clock.
class HomeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *profiles READ profilesObject WRITE setProfilesObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    // The shell shows the home's branch.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY gateChanged)
    // The home's list is being dragged or flicked.
    Q_PROPERTY(bool scrolling READ scrolling WRITE setScrolling NOTIFY gateChanged)
    Q_PROPERTY(bool covered READ covered NOTIFY gateChanged)
    // "blank" (nothing may be painted yet), "spinner", "firstSync", "empty" or "content".
    Q_PROPERTY(QString body READ body NOTIFY contentChanged)
    // The page's sections in order: {kind: "shelf", key, title, subtitle,
    // actionLabel, portrait, withProgress, items: [{item, portrait,
    // sourceLabel, variantCount}]}, {kind: "liveSlot"} where the watch-live
    // section or the on-now shelf stands, {kind: "tmdbNotice"}.
    Q_PROPERTY(QVariantList shelves READ shelves NOTIFY contentChanged)
    // Where the watch-live section and the on-now shelf stand: the index of
    // the shelf they go before (shelves.length: at the end), -1: not shown.
    Q_PROPERTY(int watchLiveBefore READ watchLiveBefore NOTIFY contentChanged)
    Q_PROPERTY(int onNowBefore READ onNowBefore NOTIFY contentChanged)
    Q_PROPERTY(bool firstSyncBanner READ firstSyncBanner NOTIFY contentChanged)
    Q_PROPERTY(QString syncStatusText READ syncStatusText NOTIFY contentChanged)
    Q_PROPERTY(bool tmdbNotice READ tmdbNotice NOTIFY contentChanged)
    Q_PROPERTY(int revealPhase READ effectivePhase NOTIFY contentChanged)
    Q_PROPERTY(bool revealDone READ revealDone NOTIFY contentChanged)
    Q_PROPERTY(bool revealSettled READ revealSettled NOTIFY contentChanged)
    Q_PROPERTY(int tilesPerShelf READ tilesPerShelf NOTIFY contentChanged)
    // The downloads button: its icon, badge and tooltip.
    Q_PROPERTY(bool downloadsBusy READ downloadsBusy NOTIFY downloadsChanged)
    Q_PROPERTY(bool downloadsBadge READ downloadsBadge NOTIFY downloadsChanged)
    Q_PROPERTY(QString downloadsBadgeText READ downloadsBadgeText NOTIFY downloadsChanged)
    Q_PROPERTY(QString downloadsTooltip READ downloadsTooltip NOTIFY downloadsChanged)
    // The library's reveal has settled: the lists keep more off-screen.
    Q_PROPERTY(bool libraryRevealSettled READ libraryRevealSettled NOTIFY contentChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    // The TV shell's top call to action is on the page: the watch-live button
    // standing first, or the empty state's button.
    Q_PROPERTY(bool topActionReachable READ topActionReachable NOTIFY contentChanged)
    // The watch-live section's channel (a live item or undefined) and its recent row.
    Q_PROPERTY(QVariant watchLiveChannel READ watchLiveChannel NOTIFY contentChanged)
    Q_PROPERTY(QVariantList recentLiveRow READ recentLiveRow NOTIFY contentChanged)

public:
    static constexpr std::int64_t kBumpMs = 220;
    static constexpr std::int64_t kSettleMs = 600;
    static constexpr std::int64_t kExpandMs = 180;
    static constexpr int kFirstTiles = 5;
    static constexpr int kMaxTiles = 18;

    explicit HomeViewModel(QObject *parent = nullptr);
    ~HomeViewModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *profilesObject() const;
    void setProfilesObject(QObject *profiles);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool scrolling() const { return m_scrolling; }
    void setScrolling(bool scrolling);
    bool covered() const;

    QString body() const { return m_body; }
    QVariantList shelves() const { return m_shelvesView; }
    int watchLiveBefore() const { return m_watchLiveBefore; }
    int onNowBefore() const { return m_onNowBefore; }
    bool firstSyncBanner() const { return m_firstSyncBanner; }
    QString syncStatusText() const { return m_syncStatusText; }
    bool tmdbNotice() const { return m_tmdbNotice; }
    int effectivePhase() const { return m_revealDone ? 4 : m_revealPhase; }
    bool revealDone() const { return m_revealDone; }
    bool revealSettled() const { return m_revealSettled; }
    int tilesPerShelf() const { return m_tilesPerShelf; }
    bool tvShell() const;
    bool topActionReachable() const;
    QVariant watchLiveChannel() const { return m_watchLiveChannel; }
    QVariantList recentLiveRow() const { return m_recentLiveRow; }
    bool downloadsBusy() const;
    bool downloadsBadge() const;
    QString downloadsBadgeText() const;
    QString downloadsTooltip() const;
    bool libraryRevealSettled() const;
    // The last "home ui" journal line.
    const QString &stateLine() const { return m_lastStateLine; }
    // The keys of the shown shelves, in order.
    QStringList shelfKeys() const;
    // How often the content was built.
    int rebuilds() const { return m_rebuilds; }

    // A tile of a shelf was tapped.
    Q_INVOKABLE void tap(const QString &shelfKey, int index);
    // A tile's menu: on the continue-watching shelf its play and remove
    // actions, elsewhere the item's own action sheet.
    Q_INVOKABLE void showActions(const QString &shelfKey, int index, QPointF anchor, QSizeF screen);
    // The header link of a shelf.
    Q_INVOKABLE void shelfAction(const QString &shelfKey);
    // The app bar buttons: "downloads", "search", "history", "sources".
    Q_INVOKABLE void openBar(const QString &which);
    // The empty state's button.
    Q_INVOKABLE void addSource();
    // The height of a shelf's row in a view of this size.
    Q_INVOKABLE double shelfHeight(bool portrait, bool withProgress, double viewWidth,
                                   double viewHeight) const;
    // Builds again when the gate lets it (the screen calls it once shown).
    Q_INVOKABLE void refresh();

    // Opens an item by homeOpenKind.
    void openItem(const MediaItem &item);

signals:
    void wiringChanged();
    void gateChanged();
    void contentChanged();
    void downloadsChanged();

private:
    struct Shelf {
        QString key;
        QString title, subtitle, actionLabel;
        QList<MediaItem> items;
        std::optional<bool> portrait;
        bool resumeOnTap = false;
        bool continueWatching = false;
    };

    Clock &clock() const;
    bool profileLockAnswered() const;
    std::uint64_t libraryKey() const;
    void gate();
    void rebuild();
    void scheduleRevealBump();
    void scheduleRevealSettle();
    void noteRevealEmptyOrDone(bool hasContent);
    void scheduleTileExpand();
    void scheduleDeferredRebuild();
    void warmOnNowGuides();
    void queueIdle(std::function<void()> task);
    const Shelf *shelfByKey(const QString &key) const;
    std::optional<MediaItem> itemAt(const QString &shelfKey, int index) const;
    QList<MediaItem> capTiles(const QList<MediaItem> &items) const;
    void publish(QString body, std::vector<Shelf> shelves);
    void afterTapResolved(const Shelf &shelf, MediaItem item);
    QCoro::Task<> resolveAndTap(QString shelfKey, MediaItem item);
    // The remote lookup of a tracker placeholder under the resolving dialog.
    QCoro::Task<std::optional<MediaItem>> resolveInDialog(MediaItem item);
    void showNoLocalStream();

    QPointer<LibraryProvider> m_library;
    QPointer<ProfileProvider> m_profiles;
    QPointer<KivoRouter> m_router;
    QPointer<ItemActions> m_actions;
    QPointer<Texts> m_texts;
    bool m_shown = true;
    bool m_scrolling = false;

    bool m_hasView = false;
    std::optional<std::uint64_t> m_viewKey;
    bool m_dirty = false;
    bool m_wasHidden = false;
    bool m_deferredPending = false;
    bool m_rebuildAfterScroll = false;
    bool m_idleWarmScheduled = false;
    bool m_onNowWarmed = false;
    std::optional<std::uint64_t> m_livePinStamp;
    int m_revealPhase = 0;
    bool m_revealDone = false;
    bool m_bumpPending = false;
    bool m_revealSettled = false;
    int m_tilesPerShelf = kFirstTiles;
    bool m_expandPending = false;
    Clock::Timer m_bumpTimer, m_settleTimer, m_expandTimer;
    QString m_lastStateLine;
    int m_rebuilds = 0;

    QString m_body = QStringLiteral("blank");
    std::vector<Shelf> m_shelves;
    QVariantList m_shelvesView;
    int m_watchLiveBefore = -1;
    int m_onNowBefore = -1;
    int m_noticeBefore = -1;
    bool m_firstSyncBanner = false;
    QString m_syncStatusText;
    bool m_tmdbNotice = false;
    QVariant m_watchLiveChannel;
    QVariantList m_recentLiveRow;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo

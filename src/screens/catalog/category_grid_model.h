#pragma once

#include "models/catalog_browse_prefs.h"
#include "models/catalog_category_args.h"
#include "models/media_item.h"

#include <QAbstractListModel>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;

// What the category grid reads of the library.
class CategoryGridSource {
public:
    virtual ~CategoryGridSource() = default;
    virtual QCoro::Task<> loadBrowsePrefs() = 0;
    // Makes the category's titles available; a failure throws.
    virtual QCoro::Task<> ensureAvailable(IptvCategory category) = 0;
    virtual QCoro::Task<std::vector<MediaItem>> query(CatalogBrowsePrefs prefs, QString group, int limit,
                                                      bool series,
                                                      std::optional<QSet<QString>> sourceKeys) = 0;
    virtual CatalogBrowsePrefs browsePrefs() const = 0;
    virtual std::int64_t browseStamp() const = 0;
    virtual int vodRevision() const = 0;
};

// The library's answers to the grid.
std::unique_ptr<CategoryGridSource> libraryCategoryGridSource(LibraryProvider &library);

// The poster grid of one on-demand category: titles of the chosen sources,
// sorted and filtered by the browse preferences, asked for in growing pages
// (60, 120, …) as the view nears its end, and asked again when the
// preferences (from the first page) or the library's titles (at the current
// limit) change. Only the newest load sets the titles. A trailing row holds
// the loading cell while more may exist.
class CategoryGridModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    // The route's extra: a CatalogCategoryArgs or an IptvCategory in its route form.
    Q_PROPERTY(QVariant args READ args WRITE setArgs NOTIFY argsChanged)
    Q_PROPERTY(QString title READ title NOTIFY argsChanged)
    Q_PROPERTY(bool favorite READ favorite NOTIFY favoriteChanged)
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY layoutChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(bool portrait READ portrait NOTIFY layoutChanged)
    Q_PROPERTY(double cellAspect READ cellAspect NOTIFY layoutChanged)
    Q_PROPERTY(int artDecodeWidth READ artDecodeWidth CONSTANT)
    Q_PROPERTY(double rowSpacing READ rowSpacing CONSTANT)
    Q_PROPERTY(double columnSpacing READ columnSpacing CONSTANT)
    Q_PROPERTY(double pageLeft READ pageLeft CONSTANT)
    Q_PROPERTY(double pageTop READ pageTop CONSTANT)
    Q_PROPERTY(double pageRight READ pageRight CONSTANT)
    Q_PROPERTY(double pageBottom READ pageBottom CONSTANT)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(int limit READ limit NOTIFY stateChanged)
    Q_PROPERTY(int titleCount READ titleCount NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // "loading", "error", "grid" or "empty": what the body shows.
    Q_PROPERTY(QString body READ body NOTIFY stateChanged)
    // The centred text of the loading, error and empty bodies.
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY stateChanged)
    // The browse bar under the top bar.
    Q_PROPERTY(QVariantList sortOptions READ sortOptions NOTIFY stateChanged)
    Q_PROPERTY(QString sortValue READ sortValue NOTIFY stateChanged)
    Q_PROPERTY(bool filtersFilled READ filtersFilled NOTIFY stateChanged)
    Q_PROPERTY(bool filtersMarked READ filtersMarked NOTIFY stateChanged)

public:
    static constexpr int kPageSize = 60;
    static constexpr double kLoadMoreWithinPx = 800;
    enum Role { TitleRole = Qt::UserRole + 1, ArtUrlRole, ItemIdRole, TrailingRole };

    explicit CategoryGridModel(QObject *parent = nullptr);
    ~CategoryGridModel() override;

    // Columns for a content width: 3 below 620, then one more at 620, 820,
    // 1000, 1200 and 1400.
    Q_INVOKABLE static int columnsFor(double contentWidth);

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
    QObject *routerObject() const;
    void setRouterObject(QObject *router);
    QObject *textsObject() const;
    void setTextsObject(QObject *texts);
    QObject *actionsObject() const;
    void setActionsObject(QObject *actions);
    QVariant args() const { return m_argsValue; }
    void setArgs(const QVariant &value);
    // Replaces the library's answers (tests hold some back).
    void setSource(std::unique_ptr<CategoryGridSource> source);

    const std::optional<CatalogCategoryArgs> &categoryArgs() const { return m_args; }
    QString title() const;
    bool favorite() const;
    double viewWidth() const { return m_viewWidth; }
    void setViewWidth(double width);
    int columns() const;
    bool portrait() const;
    double cellAspect() const { return portrait() ? 0.55 : 1.35; }
    int artDecodeWidth() const { return 240; }
    double rowSpacing() const { return 12; }
    double columnSpacing() const { return 10; }
    double pageLeft() const;
    double pageTop() const;
    double pageRight() const;
    double pageBottom() const;
    bool tvShell() const;
    bool loading() const { return m_loading; }
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    int limit() const { return m_limit; }
    int titleCount() const { return int(m_items.size()); }
    QString error() const { return m_error.value_or(QString()); }
    QString body() const;
    QString bodyText() const;
    const std::vector<MediaItem> &items() const { return m_items; }
    // Loads started so far (each full or growing load counts).
    int loadsStarted() const { return m_requests; }
    // Answers of loads a newer one overtook, dropped unseen.
    int answersDropped() const { return m_dropped; }

    // The view scrolled: near its end (within 800 px) with more to come, the limit grows by 60.
    Q_INVOKABLE void onScroll(double offset, double maxExtent);
    Q_INVOKABLE void loadMore();
    // The item of a row, as a MediaItem value.
    Q_INVOKABLE QVariant itemAt(int row) const;
    // A series opens "/series", anything else "/title".
    Q_INVOKABLE void open(int row);
    // The item's action sheet, anchored at a pointer position or not.
    Q_INVOKABLE void showActions(int row);
    Q_INVOKABLE void showActionsAt(int row, QPointF anchor, QSizeF screen);
    Q_INVOKABLE void toggleFavorite();
    QVariantList sortOptions() const;
    QString sortValue() const;
    bool filtersFilled() const;
    bool filtersMarked() const;
    // The browse bar's sort and filters: the library's preferences change,
    // then the grid asks again from its first page.
    Q_INVOKABLE void chooseSort(const QString &value);
    Q_INVOKABLE void openFilters();
    Q_INVOKABLE void leave();
    // Starts the first load once the library and the category are known.
    Q_INVOKABLE void start();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void wiringChanged();
    void argsChanged();
    void favoriteChanged();
    void layoutChanged();
    void stateChanged();

private:
    struct Cell {
        QString id;
        QString title;
        QString artUrl;
        bool operator==(const Cell &other) const = default;
    };
    bool usable() const;
    QCoro::Task<> run();
    QCoro::Task<> load(bool reset);
    QCoro::Task<> setBrowse(CatalogBrowsePrefs prefs);
    QCoro::Task<> openFiltersTask();
    void onLibraryChanged();
    void checkReload();
    bool stampMoved() const;
    bool revisionMoved() const;
    Cell cellFor(const MediaItem &item) const;
    void applyItems(std::vector<MediaItem> items);
    void setTrailing(bool shown);
    std::uint64_t watchHash() const;

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<Texts> m_texts;
    QPointer<ItemActions> m_actions;
    std::unique_ptr<CategoryGridSource> m_source;
    bool m_ownSource = false;
    QVariant m_argsValue;
    std::optional<CatalogCategoryArgs> m_args;
    double m_viewWidth = 0;

    std::vector<MediaItem> m_items;
    std::vector<Cell> m_cells;
    bool m_trailing = false;
    bool m_loading = true;
    bool m_loadingMore = false;
    bool m_hasMore = true;
    int m_limit = kPageSize;
    std::optional<QString> m_error;
    std::optional<std::int64_t> m_loadedStamp;
    std::optional<int> m_loadedRevision;
    bool m_started = false;
    bool m_reloadQueued = false;
    int m_requests = 0;
    int m_dropped = 0;
    std::uint64_t m_watched = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo

#pragma once

#include "core/clock.h"
#include "models/iptv_category.h"
#include "models/media_item.h"
#include "screens/catalog/shelf_sampler.h"
#include "services/iptv/source_selection.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class AppLocalizations;
class ItemActions;
class KivoRouter;
class LibraryProvider;
class Texts;
struct CatalogBrowsePrefs;
struct IptvSource;

// The category grid's header: "Categories" for none, "12 categories"
// without favourites, else "3 favorites · 12".
QString catalogCategoryHeader(const AppLocalizations &texts, int count, int favorites);
// The categories whose cleaned or raw name holds the query (trimmed, any case).
QList<IptvCategory> filterCatalogCategories(const QList<IptvCategory> &categories, const QString &query);
// The catalogue's grid columns: 5, 4 or 3 in the TV layout by content
// width (from 1600, from 1200, below), else the live category columns.
int catalogGridColumns(double width, double height, bool tvShell);

// The catalogue page of "/catalog": films and series in two tabs, as shelves
// (two discovery shelves, then one per category) or as a grid of categories.
// It keeps its built content while nothing it shows changed; a library
// change that arrives while content shows is applied after the next frame
// and only once scrolling stopped. Timers run on the library's clock.
class CatalogViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ libraryObject WRITE setLibraryObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *router READ routerObject WRITE setRouterObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actionsObject WRITE setActionsObject NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ textsObject WRITE setTextsObject NOTIFY wiringChanged)
    // The shell shows the catalogue's branch.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY gateChanged)
    // The content is being dragged or flicked; its offset from the top.
    Q_PROPERTY(bool scrolling READ scrolling WRITE setScrolling NOTIFY gateChanged)
    Q_PROPERTY(double scrollOffset READ scrollOffset WRITE setScrollOffset NOTIFY gateChanged)
    Q_PROPERTY(double viewWidth MEMBER m_viewWidth NOTIFY gateChanged)
    Q_PROPERTY(double viewHeight MEMBER m_viewHeight NOTIFY gateChanged)
    Q_PROPERTY(bool covered READ covered NOTIFY gateChanged)
    // 0 films, 1 series.
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY chromeChanged)
    Q_PROPERTY(bool gridMode READ gridMode NOTIFY chromeChanged)
    Q_PROPERTY(QString categoryFilter READ categoryFilter WRITE setCategoryFilter NOTIFY chromeChanged)
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    // "loading", "empty" or "content", and the text of the first two.
    Q_PROPERTY(QString body READ body NOTIFY contentChanged)
    Q_PROPERTY(QString bodyText READ bodyText NOTIFY contentChanged)
    // The source filter chip.
    Q_PROPERTY(bool sourceChipShown READ sourceChipShown NOTIFY contentChanged)
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY contentChanged)
    Q_PROPERTY(bool sourceFilterActive READ sourceFilterActive NOTIFY contentChanged)
    Q_PROPERTY(bool hasSourceAccent READ hasSourceAccent NOTIFY contentChanged)
    Q_PROPERTY(QColor sourceAccent READ sourceAccent NOTIFY contentChanged)
    // The browse bar.
    Q_PROPERTY(QVariantList sortOptions READ sortOptions NOTIFY contentChanged)
    Q_PROPERTY(QString sortValue READ sortValue NOTIFY contentChanged)
    Q_PROPERTY(bool filtersFilled READ filtersFilled NOTIFY contentChanged)
    Q_PROPERTY(bool filtersMarked READ filtersMarked NOTIFY contentChanged)
    // The shelves mode's sections in order: {kind: "shelf", key, title,
    // subtitle, portrait, items}, {kind: "tmdbNotice"}, {kind: "category",
    // key, categoryId, title, subtitle, actionLabel, favorite, portrait,
    // loading, emptyText, items}; items are {item, portrait, sourceLabel,
    // variantCount}.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY contentChanged)
    // The grid mode: its header, tiles {categoryId, name, favorite} and
    // whether the filter matched nothing.
    Q_PROPERTY(QString gridHeader READ gridHeader NOTIFY contentChanged)
    Q_PROPERTY(QVariantList gridTiles READ gridTiles NOTIFY contentChanged)
    Q_PROPERTY(bool gridNoMatch READ gridNoMatch NOTIFY contentChanged)

public:
    static constexpr std::int64_t kFilterDebounceMs = 160;
    static inline const QString kSourceFilterKey = QStringLiteral("catalog.sourceFilterIds");
    static inline const QString kLocation = QStringLiteral("/catalog");

    explicit CatalogViewModel(QObject *parent = nullptr);
    ~CatalogViewModel() override;

    QObject *libraryObject() const;
    void setLibraryObject(QObject *library);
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
    double scrollOffset() const { return m_scrollOffset; }
    void setScrollOffset(double offset);
    bool covered() const;
    int tab() const { return m_series ? 1 : 0; }
    void setTab(int tab);
    bool gridMode() const { return m_gridMode; }
    QString categoryFilter() const { return m_categoryFilter; }
    void setCategoryFilter(const QString &text);
    bool tvShell() const;

    QString body() const { return m_body; }
    QString bodyText() const { return m_bodyText; }
    bool sourceChipShown() const { return m_sourceChipShown; }
    QString sourceLabel() const { return m_sourceLabel; }
    bool sourceFilterActive() const { return m_sourceFilterActive; }
    bool hasSourceAccent() const { return m_sourceAccent.has_value(); }
    QColor sourceAccent() const;
    QVariantList sortOptions() const { return m_sortOptions; }
    QString sortValue() const { return m_sortValue; }
    bool filtersFilled() const { return m_filtersFilled; }
    bool filtersMarked() const { return m_filtersMarked; }
    QVariantList sections() const { return m_sections; }
    QString gridHeader() const { return m_gridHeader; }
    QVariantList gridTiles() const { return m_gridTiles; }
    bool gridNoMatch() const { return m_gridNoMatch; }

    // The stored selection (as chosen or restored) and the source ids it
    // filters by now.
    const SourceSelection &sourceSelection() const { return m_selection; }
    SourceSelection effectiveSourceKeys() const;
    // The tab's categories after the source filter, favourites first.
    QList<IptvCategory> categories() const;
    const ShelfSampler &sampler() const { return *m_sampler; }
    // How often the content was built; the last "catalog ui" line.
    int rebuilds() const { return m_rebuilds; }
    const QString &stateLine() const { return m_lastStateLine; }
    // A selection chosen in the source picker (empty for all sources).
    void applySourceSelection(const SourceSelection &selection);
    // The browse preferences chosen on the bar or in the sheet.
    void setBrowse(const CatalogBrowsePrefs &prefs);

    Q_INVOKABLE void toggleMode();
    // The app bar buttons: "search" and "mylist".
    Q_INVOKABLE void openBar(const QString &which);
    Q_INVOKABLE void pickSource();
    Q_INVOKABLE void chooseSort(const QString &value);
    Q_INVOKABLE void openFilters();
    // A tile of a section was tapped.
    Q_INVOKABLE void tap(const QString &sectionKey, int index);
    Q_INVOKABLE void openCategory(const QString &categoryId);
    Q_INVOKABLE void toggleFavorite(const QString &categoryId);
    // The height of a shelf's row in a view of this size.
    Q_INVOKABLE double shelfHeight(bool portrait, double viewWidth, double viewHeight) const;
    Q_INVOKABLE int gridColumns(double viewWidth, double viewHeight) const;
    Q_INVOKABLE double gridSpacing(double viewWidth, double viewHeight) const;
    Q_INVOKABLE double gridAspectRatio(double viewWidth, double viewHeight) const;
    // Builds again when the gate lets it (the screen calls it once shown).
    Q_INVOKABLE void refresh();

signals:
    void wiringChanged();
    void gateChanged();
    void chromeChanged();
    void contentChanged();

private:
    Clock &clock() const;
    AppLocalizations table() const;
    std::uint64_t libraryHash() const;
    std::uint64_t libraryStamp() const;
    std::uint64_t inputsHash() const;
    bool demandHydrating() const;
    std::vector<IptvSource> visibleSources() const;
    QStringList contributingSourceIds() const;
    ShelfScope currentScope() const;
    void gate();
    void queueGate();
    void invalidate();
    void rebuild();
    void buildShelves(const QList<IptvCategory> &categories, const QStringList &favorites);
    void buildGrid(const QList<IptvCategory> &categories, const QStringList &favorites);
    void scheduleDeferredRebuild();
    void scheduleWarmPass();
    void startDemandHydration();
    void logUiState(int count, const SourceSelection &keys, bool spinner);
    void openItem(const MediaItem &item);
    std::optional<IptvCategory> categoryById(const QString &id) const;
    void persistSourceFilter();
    QCoro::Task<> restoreSourceFilter();
    QCoro::Task<> restoreBrowsePrefs();
    QCoro::Task<> pickSourceTask();
    QCoro::Task<> openFiltersTask();

    QPointer<LibraryProvider> m_library;
    QPointer<KivoRouter> m_router;
    QPointer<ItemActions> m_actions;
    QPointer<Texts> m_texts;
    std::unique_ptr<LibraryShelfSampleSource> m_sampleSource;
    std::unique_ptr<ShelfSampler> m_sampler;
    bool m_shown = true;
    bool m_scrolling = false;
    double m_scrollOffset = 0;
    double m_viewWidth = 1280;
    double m_viewHeight = 720;

    bool m_series = false;
    bool m_gridMode = false;
    QString m_categoryFilter;
    SourceSelection m_selection;
    // The user chose in the picker: a later restore keeps the choice.
    bool m_userChoseSources = false;
    Clock::Timer m_filterTimer;

    bool m_hasView = false;
    std::optional<std::uint64_t> m_viewKey;
    std::optional<std::uint64_t> m_libraryStamp;
    bool m_dirty = false;
    bool m_gateQueued = false;
    // A build runs.
    bool m_building = false;
    bool m_deferredPending = false;
    bool m_rebuildAfterScroll = false;
    bool m_warmPending = false;
    bool m_hydrateQueued = false;
    bool m_hydratePending = false;
    bool m_browseRestoreQueued = false;
    int m_rebuilds = 0;
    QString m_lastStateLine;

    QString m_body = QStringLiteral("loading");
    QString m_bodyText;
    bool m_sourceChipShown = false;
    QString m_sourceLabel;
    bool m_sourceFilterActive = false;
    std::optional<std::uint32_t> m_sourceAccent;
    QVariantList m_sortOptions;
    QString m_sortValue;
    bool m_filtersFilled = false;
    bool m_filtersMarked = false;
    QVariantList m_sections;
    QString m_gridHeader;
    QVariantList m_gridTiles;
    bool m_gridNoMatch = false;
    QList<IptvCategory> m_shownCategories;
    QHash<QString, QList<MediaItem>> m_sectionItems;
};

} // namespace kivo

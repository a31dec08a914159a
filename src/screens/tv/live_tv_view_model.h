#pragma once

#include "compat/ui_yield.h"
#include "core/clock.h"
#include "models/for_you_shelf.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "widgets/iptv_live_filter.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QSizeF>
#include <QStringList>
#include <QtQml/qqml.h>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class AppLocalizations;
class ItemActions;
class LibraryProvider;
class LiveTvRows;
class Texts;
struct UiContext;

// The live TV screen: what the Channels tab lists for the browse target
// (For you, All, a category, In your language, a live filter, a search and
// the source filter), filled by one filter run at a time and paged from the
// live database by 80, the chips, counts and empty texts, the filter, sort,
// category and source sheets, and the guide prefetch of the rows on screen.
// Every run and page is stamped with the inputs it was made for; one whose
// stamp is outdated when it resumes drops its result.
class LiveTvViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *library READ library WRITE setLibrary NOTIFY wiringChanged)
    Q_PROPERTY(QObject *actions READ actions WRITE setActions NOTIFY wiringChanged)
    Q_PROPERTY(QObject *texts READ texts WRITE setTexts NOTIFY wiringChanged)
    // False while another shell branch or route covers the page: no list work.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY stateChanged)
    // The 10-foot layout: the tabs and chips are focus stops.
    Q_PROPERTY(bool tvShell READ tvShell CONSTANT)
    Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY stateChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QObject *rows READ rowsObject CONSTANT)
    // The chips change far less often than the rest: their own signal.
    Q_PROPERTY(QStringList chipValues READ chipValues NOTIFY chipsChanged)
    Q_PROPERTY(QStringList chipLabels READ chipLabels NOTIFY chipsChanged)
    Q_PROPERTY(QString selectedChip READ selectedChip NOTIFY chipsChanged)
    Q_PROPERTY(bool chipsShown READ chipsShown NOTIFY stateChanged)
    Q_PROPERTY(bool sourceChipShown READ sourceChipShown NOTIFY stateChanged)
    Q_PROPERTY(QString sourceLabel READ sourceLabel NOTIFY stateChanged)
    Q_PROPERTY(bool sourceFilterActive READ sourceFilterActive NOTIFY stateChanged)
    Q_PROPERTY(bool hasSourceAccent READ hasSourceAccent NOTIFY stateChanged)
    Q_PROPERTY(QColor sourceAccent READ sourceAccent NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    Q_PROPERTY(bool filtersActive READ filtersActive NOTIFY stateChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY stateChanged)
    // "loading", "empty" or "list".
    Q_PROPERTY(QString bodyMode READ bodyMode NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)
    Q_PROPERTY(bool shelvesShown READ shelvesShown NOTIFY stateChanged)
    Q_PROPERTY(QString syncStatusText READ syncStatusText NOTIFY stateChanged)

public:
    static constexpr int kPageSize = 80;
    static constexpr int kRowExtent = 72;
    static constexpr int kChipCategoryCap = 14;
    static constexpr int kPrefetchBatch = 12;
    static constexpr int kPrefetchConcurrency = 6;
    static constexpr std::int64_t kSearchDebounceMs = 140;
    static constexpr std::int64_t kPrefetchDebounceMs = 80;
    static constexpr std::int64_t kSecondPassDelayMs = 120;
    // A stale source of the shown selection is asked to sync again once per
    // selection, and for the same selection at most this often.
    static constexpr std::int64_t kRevalidateEveryMs = 60'000;
    static inline const QString kSourceFilterKey = QStringLiteral("tv.sourceFilterIds");
    static inline const QString kChipForYou = QStringLiteral("For you");
    static inline const QString kChipAll = QStringLiteral("All");
    static inline const QString kChipInYourLanguage = QStringLiteral("In your language");

    explicit LiveTvViewModel(QObject *parent = nullptr);
    ~LiveTvViewModel() override;

    QObject *library() const;
    void setLibrary(QObject *library);
    QObject *actions() const;
    void setActions(QObject *actions);
    QObject *texts() const;
    void setTexts(QObject *texts);
    bool active() const { return m_active; }
    bool tvShell() const;
    void setActive(bool active);
    int tabIndex() const { return m_tab; }
    void setTabIndex(int index);
    QString searchText() const { return m_searchText; }
    // Each edit restarts the 140 ms debounce; the list follows after it.
    void setSearchText(const QString &text);
    LiveTvRows &rows() const { return *m_rows; }
    QObject *rowsObject() const;

    QStringList chipValues() const;
    QStringList chipLabels() const;
    QString selectedChip() const;
    bool chipsShown() const;
    bool sourceChipShown() const;
    QString sourceLabel() const;
    bool sourceFilterActive() const { return !m_sourceIds.isEmpty(); }
    bool hasSourceAccent() const;
    QColor sourceAccent() const;
    bool busy() const;
    bool filtersActive() const;
    QString countText() const;
    QString bodyMode() const;
    QString emptyText() const;
    bool shelvesShown() const;
    QString syncStatusText() const;

    // ---- Browse target.
    IptvLiveFilter liveFilter() const { return m_liveFilter; }
    IptvSort liveSort() const { return m_liveSort; }
    // None: For you (or a filter or search over all channels); empty: All.
    const std::optional<QString> &categoryId() const { return m_categoryId; }
    bool localeBrowse() const { return m_localeBrowse; }
    const QStringList &sourceIds() const { return m_sourceIds; }
    bool isHomeBrowse() const;
    bool isAllBrowse() const { return m_categoryId && m_categoryId->isEmpty(); }

    // ---- The list.
    const std::vector<MediaItem> &channels() const { return m_channels; }
    const QList<ForYouShelf> &forYouShelves() const { return m_shelves; }
    bool listComplete() const { return m_listComplete; }
    bool listCurrent() const;
    bool filterRunning() const { return m_filterRunning; }
    const QString &listOrigin() const { return m_listOrigin; }
    const QList<IptvCategory> &scopedCategories() const { return m_scopedCategories; }
    const QHash<QString, qint64> &groupCounts() const { return m_groupCounts; }
    // Stream ids whose guide the prefetch asked for and still waits on.
    const QSet<QString> &prefetchInFlight() const { return m_prefetchInFlight; }
    // The live categories of the selected sources, and sorted favourites first.
    QList<IptvCategory> categoriesFor() const;
    QList<IptvCategory> categoriesSortedFor() const;
    // The search the list was made for (the text after the debounce).
    const QString &appliedSearch() const { return m_appliedSearch; }
    // The browse target as the filters sheet names it.
    QString browseTargetLabel() const;
    AppLocalizations table() const;

    Q_INVOKABLE void selectChip(const QString &value);
    Q_INVOKABLE void openCategory(const QString &categoryId);
    Q_INVOKABLE void openLocaleBrowse();
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void setLiveFilter(int filter);
    Q_INVOKABLE void setLiveSort(int sort);
    Q_INVOKABLE void backToForYou();
    // The rows the list shows, first to last (inclusive); the guide prefetch
    // follows 80 ms after the last report.
    Q_INVOKABLE void setVisibleRows(int first, int last);
    // The list is scrolled within 900 pixels of its end.
    Q_INVOKABLE void nearListEnd();
    Q_INVOKABLE void activateRow(int row);
    Q_INVOKABLE void showRowActions(int row, QPointF anchor, QSizeF screen);
    Q_INVOKABLE void toggleFavoriteRow(int row);
    Q_INVOKABLE void startOverRow(int row);
    Q_INVOKABLE void showFilters();
    Q_INVOKABLE void showSortPicker();
    Q_INVOKABLE void pickCategory();
    Q_INVOKABLE void pickSource();
    // "/sports", "/search" or "/sources".
    Q_INVOKABLE void openRoute(const QString &path);

    // ---- The same as tasks.
    QCoro::Task<> restoreSourceFilter();
    QCoro::Task<> applySourceSelection(QStringList selection);
    // The source picker over the sources the parental lock lets through.
    QCoro::Task<> pickSourceTask();
    QCoro::Task<> pickCategoryTask();
    QCoro::Task<> showFiltersTask();
    QCoro::Task<> showSortPickerTask();
    QCoro::Task<> runLiveFilter();
    QCoro::Task<> loadMoreLive();
    QCoro::Task<> prefetchVisibleEpg();
    QCoro::Task<> reloadScopedCategories(bool counts);
    QCoro::Task<> activateRowTask(int row);
    QCoro::Task<> startOverTask(MediaItem channel);
    QCoro::Task<> pickLiveQualityTask(MediaItem channel);

    // ---- What the Categories tab reads of the screen.
    // A page of the selected sources' channels (no group) in the current
    // sort; an empty first page warms the live listings and is asked again.
    QCoro::Task<std::vector<MediaItem>> fetchCategoryChannels(std::optional<QString> query, int offset,
                                                              int limit);
    // No category to show yet while they load, a sync runs or the parental lock loads.
    bool categoriesTabLoading() const;
    // The source selection as text.
    QString categoriesSourceSelectionKey() const;
    void showChannelActions(const MediaItem &channel, QPointF anchor, QSizeF screen);

signals:
    void wiringChanged();
    void stateChanged();
    void searchTextChanged();
    // Emitted after a state change that changed the chips' values, labels or selection.
    void chipsChanged();
    // A filter run or page finished and the list changed.
    void listChanged();

private:
    friend class LiveTvCategories;
    UiContext context();
    DateTime now() const;
    Clock &clock() const;

    void onLibraryChanged();
    void publishChips();
    QStringList chipLabelsFor(const QStringList &values) const;
    // The build step: schedules list work for a stale list and loads scoped
    // categories when their stamp moved.
    void update();
    std::uint64_t selectedHash() const;
    std::uint64_t bodyHash() const;
    std::uint64_t listStamp() const;
    std::uint64_t scopedStamp() const;
    bool listDependsOnPins() const;
    QString lockStamp() const;
    QStringList effectiveSources() const;
    std::optional<QSet<QString>> selectionSet() const;
    void revalidateIfShown(const std::vector<MediaItem> &page);
    std::vector<IptvSource> visibleSources() const;
    std::vector<IptvSource> pickableSources() const;
    void normalizeStoredSelection();
    std::optional<QString> groupName() const;
    std::optional<IptvCategory> targetCategory() const;

    void markCategorySwitch(const QString &label);
    void beginLiveListReload(bool clearStaleChannels);
    template <typename F> void applyBrowseTarget(F change);
    void scheduleFilter(bool immediate);
    bool primeMemoryLiveList();
    void showList(std::vector<MediaItem> channels, bool complete, const QString &origin);
    void showShelves(const QList<ForYouShelf> &shelves);
    void logCategoryListReady(const QString &origin);
    void ensureScopedCategories();
    void persistSourceFilter();

    QCoro::Task<std::vector<MediaItem>> pageRequest(int limit, int offset);
    QCoro::Task<std::vector<MediaItem>> fetchLivePage(std::uint64_t stamp, int limit, int offset);
    QCoro::Task<> appendLivePage(std::uint64_t stamp, int target);
    QCoro::Task<> warmLivePages(std::uint64_t stamp);
    QCoro::Task<> enrichForYouLocale(std::uint64_t stamp, QString locale);
    std::vector<MediaItem> filterLive();
    std::vector<MediaItem> retitledPins(const QList<MediaItem> &pins);

    QPointer<LibraryProvider> m_library;
    QPointer<ItemActions> m_actions;
    QPointer<Texts> m_texts;
    LiveTvRows *m_rows = nullptr;
    QMetaObject::Connection m_libraryConnection;

    bool m_active = true;
    int m_tab = 1;
    QString m_searchText;
    QString m_appliedSearch;
    Clock::Timer m_searchDebounce;
    Clock::Timer m_prefetchDebounce;
    std::vector<MediaItem> m_channels;
    QList<ForYouShelf> m_shelves;
    std::optional<std::uint64_t> m_channelsStamp;
    bool m_filterScheduled = false;
    bool m_filterRunning = false;
    // The selection last asked to revalidate, and when.
    std::optional<std::optional<QSet<QString>>> m_revalidatedSelection;
    std::int64_t m_revalidatedAtMs = 0;
    QSet<QString> m_prefetchInFlight;
    bool m_listComplete = true;
    bool m_loadingMore = false;
    std::optional<Stopwatch> m_switchWatch;
    std::optional<QString> m_switchTarget;
    QString m_listOrigin = QStringLiteral("sqlite");
    IptvLiveFilter m_liveFilter = IptvLiveFilter::all;
    IptvSort m_liveSort = IptvSort::playlist;
    std::optional<QString> m_categoryId;
    bool m_localeBrowse = false;
    QStringList m_sourceIds;
    QList<IptvCategory> m_scopedCategories;
    // The last sort of the categories and what it was made from: the chip
    // bar reads it on every state change.
    mutable std::optional<std::uint64_t> m_sortedCategoriesKey;
    mutable QList<IptvCategory> m_sortedCategories;
    QHash<QString, qint64> m_groupCounts;
    std::optional<std::uint64_t> m_scopedStamp;
    bool m_scopedLoading = false;
    // The categories tab's counts are on their way.
    bool m_countsLoading = false;
    std::uint64_t m_scopedLoadingStamp = 0;
    int m_scopedGeneration = 0;
    int m_visibleFirst = 0;
    int m_visibleLast = -1;
    std::optional<std::uint64_t> m_selected;
    std::optional<std::uint64_t> m_body;
    const void *m_sourcesSeen = nullptr;
    // What the chips showed at their last signal.
    QStringList m_shownChipLabels;
    QStringList m_shownChipValues;
    QString m_shownChip;
};

} // namespace kivo

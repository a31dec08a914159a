/*
 * Feeds the titles of one film or series category to a view as a list model and loads them in
 * growing pages. Once a library, arguments and a source are set, start() queues the first load:
 * run() loads the browse preferences, load() queries the source, and applyItems() turns the result
 * into row changes. m_items and m_cells run in parallel, the cells holding what the roles show,
 * and an extra trailing row may follow them. Library and preference changes go through
 * checkReload(), which compares the stamp and revision noted by the last successful load with the
 * source's present ones. Coroutines can outlive the page, so after suspending they check a shared
 * flag or a QPointer before they touch members.
 */
#include "screens/catalog/category_grid_model.h"

#include "app/kivo_router.h"
#include "app/route_extra_codec.h"
#include "compat/detach.h"
#include "core/stable_hash.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/home/library_home_shelves.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/live/library_live.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_browse.h"
#include "providers/library/vod/library_vod_categories.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/iptv/live_category_helpers.h"
#include "services/iptv/vod_grouping.h"
#include "theme/adaptive_layout.h"
#include "widgets/assign_field.h"
#include "widgets/catalog_browse_sheet.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"

#include <QTimer>

namespace kivo {

namespace {

const QString kGridTag = QStringLiteral("vod");

// Adapts the library to the source interface. The library is held through a QPointer and checked
// on each call, so once it is deleted the source does nothing or answers with empty results,
// default preferences and zeros.
class LibraryGridSource final : public CategoryGridSource {
public:
    explicit LibraryGridSource(LibraryProvider &library) : m_library(&library) {}

    QCoro::Task<> loadBrowsePrefs() override {
        if (!m_library)
            co_return;
        co_await m_library->vod().browse().loadCatalogBrowsePrefs();
    }
    QCoro::Task<> ensureAvailable(IptvCategory category) override {
        if (!m_library)
            co_return;
        co_await m_library->vod().categories().ensureVodCategoryAvailable(std::move(category));
    }
    // The arguments come by value because the coroutine frame must own them while the query is
    // suspended; references could dangle by then.
    QCoro::Task<std::vector<MediaItem>> query(CatalogBrowsePrefs prefs, QString group, int limit, bool series,
                                              std::optional<QSet<QString>> sourceKeys) override {
        if (!m_library)
            co_return std::vector<MediaItem>();
        co_return co_await m_library->vod().browse().queryVodCatalogAsync(
            std::move(prefs), std::move(group), limit, series, std::move(sourceKeys));
    }
    CatalogBrowsePrefs browsePrefs() const override {
        return m_library ? m_library->vod().browse().catalogBrowsePrefs() : CatalogBrowsePrefs{};
    }
    std::int64_t browseStamp() const override {
        return m_library ? m_library->home().shelves().catalogBrowseStamp() : 0;
    }
    int vodRevision() const override { return m_library ? m_library->vod().cacheRevision() : 0; }

private:
    QPointer<LibraryProvider> m_library;
};

} // namespace

std::unique_ptr<CategoryGridSource> libraryCategoryGridSource(LibraryProvider &library) {
    return std::make_unique<LibraryGridSource>(library);
}

CategoryGridModel::CategoryGridModel(QObject *parent) : QAbstractListModel(parent) {}

// Coroutines hold their own shared_ptr to this flag, so they can still read it after the model is
// gone and return without touching members.
CategoryGridModel::~CategoryGridModel() {
    *m_alive = false;
}

int CategoryGridModel::columnsFor(double contentWidth) {
    return AdaptiveLayout::posterGridColumns(contentWidth);
}

QObject *CategoryGridModel::libraryObject() const {
    return m_library.data();
}

void CategoryGridModel::setLibraryObject(QObject *library) {
    // When rebindTo() returns false nothing below runs, so the signals are not connected again.
    if (!rebindTo(m_library, library, this))
        return;
    if (m_library) {
        connect(m_library.data(), &LibraryProvider::changed, this, &CategoryGridModel::onLibraryChanged);
        connect(&m_library->displaySettings(), &ProfileDisplaySettings::moviesCoverOrientationChanged, this,
                [this] {
                    emit layoutChanged();
                    // A cell's artwork depends on the cover orientation, so the cells are worked
                    // out again from m_items. No reload is needed, and only the artwork role is
                    // announced.
                    for (size_t i = 0; i < m_items.size(); ++i)
                        m_cells[i] = cellFor(m_items[i]);
                    // With no cells the last index would be row -1, so the signal is skipped.
                    if (!m_cells.empty())
                        emit dataChanged(index(0), index(int(m_cells.size()) - 1), {ArtUrlRole});
                });
        // A source given through setSource() stays when the library changes. One made here is tied
        // to its library and is replaced along with it.
        if (!m_source || m_ownSource) {
            m_source = libraryCategoryGridSource(*m_library);
            m_ownSource = true;
        }
        // Takes the starting value, so the next library signal refreshes cells only if something
        // in the hash has moved since.
        m_watched = watchHash();
    }
    emit wiringChanged();
    emit layoutChanged();
    emit favoriteChanged();
    // The library and the arguments may arrive in either order; both setters call start(), and the
    // one that completes the set begins the load.
    start();
}

QObject *CategoryGridModel::routerObject() const {
    return m_router.data();
}

void CategoryGridModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *CategoryGridModel::textsObject() const {
    return m_texts.data();
}

void CategoryGridModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &CategoryGridModel::stateChanged);
    emit wiringChanged();
    emit stateChanged();
}

QObject *CategoryGridModel::actionsObject() const {
    return m_actions.data();
}

void CategoryGridModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

// Accepts full arguments or a bare category. A bare category carries no source selection, so its
// query runs with no source keys. Any other value clears the arguments, and start() then does
// nothing.
void CategoryGridModel::setArgs(const QVariant &value) {
    m_argsValue = value;
    const RouteExtra extra = KivoRouteExtraCodec::fromVariant(value);
    if (const auto *args = std::get_if<CatalogCategoryArgs>(&extra))
        m_args = *args;
    else if (const auto *category = std::get_if<IptvCategory>(&extra))
        m_args = CatalogCategoryArgs{*category, std::nullopt};
    else
        m_args.reset();
    emit argsChanged();
    emit favoriteChanged();
    start();
}

// Marks the source as supplied from outside, so setLibraryObject() does not replace it. This call
// does not start loading itself; a later setLibraryObject() or setArgs() does.
void CategoryGridModel::setSource(std::unique_ptr<CategoryGridSource> source) {
    m_source = std::move(source);
    m_ownSource = false;
}

QString CategoryGridModel::title() const {
    return m_args ? cleanIptvDisplayName(m_args->category.name) : QString();
}

bool CategoryGridModel::favorite() const {
    return usable() && m_args && m_library->live().pins().isFavoriteCategory(m_args->category);
}

void CategoryGridModel::setViewWidth(double width) {
    if (assignField(m_viewWidth, width))
        emit layoutChanged();
}

int CategoryGridModel::columns() const {
    const LayoutContext context = LayoutContext::of(QSizeF(m_viewWidth, 0), 1.0, false);
    return columnsFor(AdaptiveLayout::contentWidth(context));
}

// Portrait is also the answer while no usable library is there to ask.
bool CategoryGridModel::portrait() const {
    return !usable() || m_library->displaySettings().moviesCoverGridPortrait();
}

double CategoryGridModel::pageLeft() const {
    return AppLayout::pagePadding().left;
}

double CategoryGridModel::pageTop() const {
    return AppLayout::pagePadding().top;
}

double CategoryGridModel::pageRight() const {
    return AppLayout::pagePadding().right;
}

double CategoryGridModel::pageBottom() const {
    return AppLayout::pagePadding().bottom;
}

bool CategoryGridModel::tvShell() const {
    return TvPlatform::isTvShell();
}

// Titles on screen win over loading and error, so a reload or a failed further page leaves the
// grid visible. Without titles, loading comes before error: an error noted while m_loading is
// still set shows only once the load ends.
QString CategoryGridModel::body() const {
    if (m_items.empty() && m_loading)
        return QStringLiteral("loading");
    if (m_items.empty() && m_error)
        return QStringLiteral("error");
    if (!m_items.empty())
        return QStringLiteral("grid");
    return QStringLiteral("empty");
}

QString CategoryGridModel::bodyText() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    const QString shown = body();
    if (shown == u"loading")
        return t.loadingEllipsis();
    // Safe to dereference: body() answers "error" only when m_error holds a value.
    if (shown == u"error")
        return *m_error;
    if (shown == u"grid")
        return QString();
    // An empty page has two causes: the user's filters may have hidden everything, or the category
    // may have no titles. The preferences decide which text is shown.
    const CatalogBrowsePrefs prefs = m_source ? m_source->browsePrefs() : CatalogBrowsePrefs{};
    return prefs.hideWatched || prefs.hasGenreFilters() ? t.noTitlesMatchFilters() : t.noTitlesInCategory();
}

// A library object can still exist after it was disposed, so a null check alone is not enough
// before calling into it.
bool CategoryGridModel::usable() const {
    return m_library && !m_library->isDisposed();
}

// Runs the first load once. m_started is set before the timer fires, so further setter calls in
// between cannot queue a second one.
void CategoryGridModel::start() {
    if (m_started || !usable() || !m_args || !m_source)
        return;
    m_started = true;
    // After the first frame, as the page's own first load.
    QTimer::singleShot(0, this, [this] { detach(run(), kGridTag); });
}

// The flag is copied into the coroutine frame before the first suspension, because reading m_alive
// afterwards would already need a living model.
QCoro::Task<> CategoryGridModel::run() {
    const std::shared_ptr<bool> alive = m_alive;
    co_await m_source->loadBrowsePrefs();
    if (!*alive || !usable())
        co_return;
    co_await load(true);
}

// A reset goes back to the first page and makes the category available first; otherwise the
// present limit is queried again. The limit counts from the first title, so each result replaces
// the whole list instead of being appended.
QCoro::Task<> CategoryGridModel::load(bool reset) {
    if (!m_args || !m_source)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // Numbers this load so that a late answer can be told apart. If load 1 is still waiting when
    // load 2 starts, m_requests is 2, and load 1 sees 1 != 2 and drops its result.
    const int request = ++m_requests;
    if (reset) {
        m_loading = true;
        m_error.reset();
        m_limit = kPageSize;
        m_hasMore = true;
        emit stateChanged();
        // A failure here does not end the load: the query still runs and may find titles. If it
        // succeeds with none, the error noted here is what the page shows.
        try {
            co_await m_source->ensureAvailable(m_args->category);
        } catch (const std::exception &e) {
            if (*alive && request == m_requests) {
                m_error = LogRedactor::instance().redact(errorText(e));
                emit stateChanged();
            }
        }
        if (!*alive || !usable())
            co_return;
    }
    // Stamp and revision are read before the query, not after it. A change during the query then
    // differs from the noted values, and checkReload() at the end catches it. The limit is copied
    // because m_limit may change meanwhile.
    const std::int64_t stamp = m_source->browseStamp();
    const int revision = m_source->vodRevision();
    const int limit = m_limit;
    // An absent selection stays nullopt, while a selection that is present but empty is passed on
    // as an empty set.
    std::optional<QSet<QString>> keys;
    if (m_args->sourceKeys)
        keys = QSet<QString>(m_args->sourceKeys->cbegin(), m_args->sourceKeys->cend());
    std::vector<MediaItem> result;
    try {
        result = co_await m_source->query(m_source->browsePrefs(), m_args->category.name, limit,
                                          m_args->category.kind == IptvCategoryKind::series, std::move(keys));
    } catch (const std::exception &e) {
        if (!*alive)
            co_return;
        KivoLog::w(kGridTag, QStringLiteral("category grid load failed"), errorText(e));
        // An overtaken load only counts itself as dropped. The loading flags now belong to the
        // newer load and must not be cleared here.
        if (request != m_requests) {
            ++m_dropped;
            co_return;
        }
        // The titles shown stay; an empty page says why.
        if (m_items.empty())
            m_error = LogRedactor::instance().redact(errorText(e));
        m_loading = false;
        m_loadingMore = false;
        emit stateChanged();
        co_return;
    }
    if (!*alive)
        co_return;
    // A newer load owns the page.
    if (request != m_requests) {
        ++m_dropped;
        co_return;
    }
    // A full result means there may be more. With a limit of 100, 100 titles keep loading open and
    // 99 end it. If exactly 100 exist, one further load with a higher limit returns fewer than
    // asked and closes it. Must be set before applyItems(), which uses it for the trailing row.
    m_hasMore = int(result.size()) >= limit;
    m_loading = false;
    m_loadingMore = false;
    m_loadedStamp = stamp;
    m_loadedRevision = revision;
    applyItems(std::move(result));
    emit stateChanged();
    // A change that came while this load ran.
    checkReload();
}

// Asks for the next page shortly before the end of the content is reached. The flags keep the many
// scroll events of one movement from starting several loads.
void CategoryGridModel::onScroll(double offset, double maxExtent) {
    if (!m_hasMore || m_loading || m_loadingMore)
        return;
    if (offset > maxExtent - kLoadMoreWithinPx)
        loadMore();
}

void CategoryGridModel::loadMore() {
    if (!m_hasMore || m_loadingMore || !m_args || !m_source)
        return;
    m_loadingMore = true;
    // Raised before load() starts, since load() copies the limit for its query.
    m_limit += kPageSize;
    detach(load(false), kGridTag);
}

// False until a load has succeeded, as there is nothing to compare with before that; the first
// load is left to start().
bool CategoryGridModel::stampMoved() const {
    return m_source && m_loadedStamp && *m_loadedStamp != m_source->browseStamp();
}

bool CategoryGridModel::revisionMoved() const {
    return m_source && m_loadedRevision && *m_loadedRevision != m_source->vodRevision();
}

void CategoryGridModel::onLibraryChanged() {
    if (!usable())
        return;
    // The library's signal does not say what changed. The hash covers what the cells and the
    // favourite mark depend on, so unrelated changes cost no pass over the cells.
    const std::uint64_t watched = watchHash();
    if (watched != m_watched) {
        m_watched = watched;
        for (size_t i = 0; i < m_items.size(); ++i) {
            Cell next = cellFor(m_items[i]);
            // Announces only rows whose cell really differs, so the view does not refresh the
            // others.
            if (next == m_cells[i])
                continue;
            m_cells[i] = std::move(next);
            emit dataChanged(index(int(i)), index(int(i)));
        }
        emit favoriteChanged();
        emit stateChanged();
    }
    checkReload();
}

void CategoryGridModel::checkReload() {
    // Several changes before the timer fires lead to one reload. During a load nothing is queued,
    // because a load that succeeds calls this again once its flags are cleared.
    if (m_reloadQueued || m_loading || m_loadingMore || !(stampMoved() || revisionMoved()))
        return;
    m_reloadQueued = true;
    // After the frame; checked again then.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the checks, so a later change can queue again even when this pass returns
        // early.
        m_reloadQueued = false;
        if (!usable() || m_loading || m_loadingMore)
            return;
        // A moved browse stamp means a reset to the first page. If only the revision moved, the
        // titles are queried again at the present limit, so the pages already opened stay.
        const bool stamp = stampMoved();
        if (stamp || revisionMoved())
            detach(load(stamp), kGridTag);
    });
}

std::uint64_t CategoryGridModel::watchHash() const {
    if (!usable())
        return 0;
    Fnv1a64 h;
    h.addUInt64(std::uint64_t(m_library->vod().cacheRevision()));
    h.addUInt64(std::uint64_t(m_library->vod().state().busyRevision));
    h.addUInt64(std::uint64_t(m_library->sourceAppearanceRevision));
    // The count and the separators keep different lists apart: without a separator, the ids "ab",
    // "c" and "a", "bc" would feed in the same characters.
    h.addUInt64(std::uint64_t(m_library->favoriteCategoryIds.size()));
    for (const QString &id : m_library->favoriteCategoryIds)
        h.add(id), h.addSeparator();
    h.addUInt64(std::uint64_t(m_library->home().shelves().catalogBrowseStamp()));
    return h.value;
}

CategoryGridModel::Cell CategoryGridModel::cellFor(const MediaItem &item) const {
    Cell cell;
    cell.id = item.id;
    // Live and catch-up titles need the library's guide; without a usable library they fall
    // through to the item's raw title.
    if ((item.kind == MediaKind::live || item.kind == MediaKind::catchup) && usable())
        cell.title = m_library->guide().liveOrCatchupDisplayTitle(item);
    else if (item.kind == MediaKind::vod || item.kind == MediaKind::series)
        cell.title = VodGrouping::displayTitle(item);
    else
        cell.title = item.title;
    // Artwork for the present orientation comes first, then the thumbnail, then an empty string.
    cell.artUrl = item.artUrlFor(portrait()).value_or(item.thumbnailUrl.value_or(QString()));
    return cell;
}

// The trailing row sits right after the last cell. rowCount() counts it through m_trailing, so the
// flag must change between the begin and end calls for the announced rows to match.
void CategoryGridModel::setTrailing(bool shown) {
    if (shown == m_trailing)
        return;
    const int row = int(m_cells.size());
    if (shown) {
        beginInsertRows({}, row, row);
        m_trailing = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        m_trailing = false;
        endRemoveRows();
    }
}

// Keeps the leading rows whose ids match and replaces the rest. With a, b, c shown and a, b, d, e
// loaded, same becomes 2: row 2 is removed, then rows 2 to 3 are inserted. A longer page that
// starts with the same titles thus only adds rows at the end.
void CategoryGridModel::applyItems(std::vector<MediaItem> items) {
    std::vector<Cell> next;
    next.reserve(items.size());
    for (const MediaItem &item : items)
        next.push_back(cellFor(item));
    // Taken out first, so the row numbers below refer to cells alone and new titles are not
    // inserted around it.
    setTrailing(false);
    size_t same = 0;
    while (same < next.size() && same < m_cells.size() && next[same].id == m_cells[same].id)
        ++same;
    // A kept id may still have a new title or artwork, so the matching rows are compared in full.
    for (size_t i = 0; i < same; ++i) {
        if (next[i] == m_cells[i])
            continue;
        m_cells[i] = next[i];
        emit dataChanged(index(int(i)), index(int(i)));
    }
    if (same < m_cells.size()) {
        beginRemoveRows({}, int(same), int(m_cells.size()) - 1);
        // Both lists shrink together, so a row number stays valid for either of them when views
        // react to the removal.
        m_cells.resize(same);
        m_items.resize(same);
        endRemoveRows();
    }
    if (same < next.size()) {
        beginInsertRows({}, int(same), int(next.size()) - 1);
        // Assigning the whole list is consistent with announcing only the tail, because the rows
        // before it were made equal above.
        m_cells.assign(std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
        m_items = std::move(items);
        endInsertRows();
    } else {
        // No row was added, but the items are replaced anyway: they may have changed in fields
        // that no cell shows, and open() and itemAt() hand them out.
        m_items = std::move(items);
    }
    setTrailing(m_hasMore && !m_items.empty());
}

// The trailing row has no item, so like any row out of range it gives an invalid variant.
QVariant CategoryGridModel::itemAt(int row) const {
    if (row < 0 || size_t(row) >= m_items.size())
        return {};
    return QVariant::fromValue(m_items[size_t(row)]);
}

void CategoryGridModel::open(int row) {
    if (!m_router || row < 0 || size_t(row) >= m_items.size())
        return;
    const MediaItem &item = m_items[size_t(row)];
    // Series have a page of their own; every other kind opens the title page.
    m_router->push(item.kind == MediaKind::series ? ItemRoutes::kSeries : ItemRoutes::kTitle, item);
}

void CategoryGridModel::showActions(int row) {
    if (m_actions && row >= 0 && size_t(row) < m_items.size())
        m_actions->showActions(this, itemAt(row));
}

void CategoryGridModel::showActionsAt(int row, QPointF anchor, QSizeF screen) {
    if (m_actions && row >= 0 && size_t(row) < m_items.size())
        m_actions->showActionsAt(this, itemAt(row), anchor, screen);
}

void CategoryGridModel::toggleFavorite() {
    if (!usable() || !m_args)
        return;
    // The favourite mark is not set here. Favourite ids are part of watchHash(), so the library's
    // change signal brings favoriteChanged through onLibraryChanged().
    detach(m_library->live().pins().toggleFavoriteCategory(m_args->category), kGridTag);
}

QVariantList CategoryGridModel::sortOptions() const {
    return catalogBrowseSortOptions(m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en"));
}

QString CategoryGridModel::sortValue() const {
    return CatalogBrowseSortX::name(m_source ? m_source->browsePrefs().sort : CatalogBrowsePrefs{}.sort);
}

bool CategoryGridModel::filtersFilled() const {
    return catalogBrowseFilterLook(m_source ? m_source->browsePrefs() : CatalogBrowsePrefs{}).filled;
}

bool CategoryGridModel::filtersMarked() const {
    return catalogBrowseFilterLook(m_source ? m_source->browsePrefs() : CatalogBrowsePrefs{}).marked;
}

void CategoryGridModel::chooseSort(const QString &value) {
    if (!usable() || !m_source)
        return;
    // Starts from the current preferences, so the genre and watched filters are handed on together
    // with the new sort.
    detach(setBrowse(catalogBrowseWithSort(m_source->browsePrefs(), value)), kGridTag);
}

QCoro::Task<> CategoryGridModel::setBrowse(CatalogBrowsePrefs prefs) {
    // The page may be closed while the preferences are being stored; the pointer then reads null
    // and nothing more is touched.
    QPointer<CategoryGridModel> self(this);
    co_await m_library->vod().browse().setCatalogBrowsePrefs(std::move(prefs));
    if (!self || !self->usable())
        co_return;
    emit stateChanged();
    // Reloads only if the new preferences moved the stamp or the revision.
    checkReload();
}

void CategoryGridModel::openFilters() {
    detach(openFiltersTask(), kGridTag);
}

QCoro::Task<> CategoryGridModel::openFiltersTask() {
    if (!m_actions || !usable() || !m_args || !m_source)
        co_return;
    const UiContext context = m_actions->contextFor(this);
    if (!context.modals)
        co_return;
    QPointer<CategoryGridModel> self(this);
    // Genres are asked for this category and kind, so the sheet offers choices that fit the page.
    const QStringList genres = m_library->vod().browse().catalogBrowseGenreOptions(
        m_args->category.kind == IptvCategoryKind::series, m_args->category.name);
    // The callback holds the QPointer instead of this, because the sheet can report a choice after
    // the model is gone.
    co_await showCatalogBrowseSheet(*context.modals, context.texts, genres, m_source->browsePrefs(),
                                    [self](const CatalogBrowsePrefs &prefs) {
                                        if (self)
                                            detach(self->setBrowse(prefs), kGridTag);
                                    });
}

void CategoryGridModel::leave() {
    if (!m_router)
        return;
    // When pop() reports false, the catalogue is opened directly, so leaving still leads
    // somewhere.
    if (!m_router->pop())
        m_router->goLocation(QStringLiteral("/catalog"));
}

int CategoryGridModel::rowCount(const QModelIndex &parent) const {
    // A flat list: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : int(m_cells.size()) + (m_trailing ? 1 : 0);
}

QVariant CategoryGridModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    // Past the cells there is only the trailing row. It answers true for its own role and an empty
    // string for the others, so delegates bound to text get a string instead of an undefined
    // value.
    if (size_t(index.row()) >= m_cells.size())
        return role == TrailingRole ? QVariant(true) : QVariant(QString());
    const Cell &cell = m_cells[size_t(index.row())];
    switch (role) {
    case TitleRole:
        return cell.title;
    case ArtUrlRole:
        return cell.artUrl;
    case ItemIdRole:
        return cell.id;
    case TrailingRole:
        return false;
    default:
        return {};
    }
}

QHash<int, QByteArray> CategoryGridModel::roleNames() const {
    return {{TitleRole, "title"}, {ArtUrlRole, "artUrl"}, {ItemIdRole, "itemId"}, {TrailingRole, "trailing"}};
}

} // namespace kivo

/*
 * Builds what a catalog page shows, either shelves of titles or a grid of categories, from the
 * library's on-demand state. Library notices, navigation and user choices lead to gate(), which
 * compares a hash of the inputs with that of the last build and calls rebuild() when they differ,
 * provided the page is shown and not covered. invalidate() forces that build on the next event
 * loop turn, while less urgent ones wait for scrolling to end. A sampler supplies the titles of
 * each category shelf, and its scope must match the tab, sources and browse preferences before it
 * is asked. Coroutines store and restore the user's choices, and the restoring ones check after
 * waiting that the library is still the same.
 */
#include "catalog_view_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "core/stable_hash.h"
#include "l10n/texts.h"
#include "models/catalog_browse_prefs.h"
#include "models/catalog_category_args.h"
#include "models/display_settings.h"
#include "platform/tv_platform.h"
#include "providers/library/home/library_home_shelves.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_state.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_browse.h"
#include "providers/library/vod/library_vod_categories.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "screens/home/home_view_model.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/live_category_helpers.h"
#include "services/storage/library_store.h"
#include "theme/adaptive_layout.h"
#include "widgets/assign_field.h"
#include "widgets/catalog_browse_sheet.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"
#include "widgets/tv_source_picker.h"

#include <QScopedValueRollback>
#include <QTimer>
#include <algorithm>

namespace kivo {

namespace {

const QString kCatalogTag = QStringLiteral("catalog");
const QString kCategoryRoute = QStringLiteral("/catalog/category");
constexpr int kDiscoveryLimit = 18;

QString onOff(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// QSet has no fixed iteration order, so the ids are sorted first; otherwise equal sets could hash
// differently and cause needless rebuilds. The separator keeps "ab","c" apart from "a","bc".
std::uint64_t idsHash(const QSet<QString> &ids) {
    QStringList sorted(ids.cbegin(), ids.cend());
    sorted.sort();
    Fnv1a64 h;
    for (const QString &id : sorted) {
        h.add(id);
        h.addSeparator();
    }
    return h.value;
}

// Everything except series and episodes counts as a movie here, live items included.
bool isCatalogMovie(const MediaItem &item) {
    return item.kind != MediaKind::series && !item.isEpisode();
}

} // namespace

// The count alone is not shown for an empty list. With count 12 and no favorites the result is
// "12" and the lowercase word for categories; with 3 favorites it is "3", the lowercase word for
// favorites, then " · 12".
QString catalogCategoryHeader(const AppLocalizations &texts, int count, int favorites) {
    if (count == 0)
        return texts.categories();
    if (favorites == 0)
        return QString::number(count) + QLatin1Char(' ') + texts.categories().toLower();
    return QString::number(favorites) + QLatin1Char(' ') + texts.favorites().toLower() +
           QStringLiteral(" · ") + QString::number(count);
}

// Matches the cleaned name as well as the raw one, so text that cleaning strips can still be
// searched. A blank query returns the whole list, and the order is kept.
QList<IptvCategory> filterCatalogCategories(const QList<IptvCategory> &categories, const QString &query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty())
        return categories;
    QList<IptvCategory> out;
    for (const IptvCategory &c : categories)
        if (cleanIptvDisplayName(c.name).toLower().contains(q) || c.name.toLower().contains(q))
            out.push_back(c);
    return out;
}

// On a TV shell the columns follow the content width: 1600 and up gives 5, 1200 to just under 1600
// gives 4, anything narrower 3. Other layouts leave the choice to the adaptive rules.
int catalogGridColumns(double width, double height, bool tvShell) {
    LayoutContext context = LayoutContext::of(QSizeF(width, height));
    if (tvShell) {
        const double content = AdaptiveLayout::contentWidth(context);
        return content >= 1600 ? 5 : content >= 1200 ? 4 : 3;
    }
    return AdaptiveLayout::liveCategoryColumns(context);
}

// A sampler without a library is made at once, because setTab() uses m_sampler without a check and
// may run before a library is set.
CatalogViewModel::CatalogViewModel(QObject *parent) : QObject(parent) {
    m_sampleSource = std::make_unique<LibraryShelfSampleSource>(nullptr);
    m_sampler = std::make_unique<ShelfSampler>(*m_sampleSource);
    m_sampler->setInvalidate([this] { invalidate(); });
}

CatalogViewModel::~CatalogViewModel() {
    m_filterTimer.cancel();
    // Loads still running find the sampler gone.
    m_sampler.reset();
}

QObject *CatalogViewModel::libraryObject() const {
    return m_library.data();
}

// Everything learned from the previous library is dropped here. A new per-library field has to be
// reset in this method too, or the next library would start with stale state.
void CatalogViewModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    // The sampler was built on the source object, so it goes before that object is replaced.
    m_sampler.reset();
    m_sampleSource = std::make_unique<LibraryShelfSampleSource>(m_library.data());
    m_sampler = std::make_unique<ShelfSampler>(*m_sampleSource);
    m_sampler->setInvalidate([this] { invalidate(); });
    m_selection.clear();
    // Cleared so that restoreSourceFilter() may apply the choice stored with the new library.
    m_userChoseSources = false;
    m_hasView = false;
    m_viewKey.reset();
    m_libraryStamp.reset();
    // With these flags down, the next rebuild starts hydration and the restoring of browse
    // preferences for the new library.
    m_hydrateQueued = false;
    m_hydratePending = false;
    m_browseRestoreQueued = false;
    if (m_library) {
        // Connected to gate() and not to invalidate(): the library may notify for reasons that do
        // not touch this page, and the hash comparison then ends without a build.
        connect(m_library.data(), &LibraryProvider::changed, this, &CatalogViewModel::gate);
        connect(&m_library->displaySettings(), &ProfileDisplaySettings::moviesCoverOrientationChanged, this,
                &CatalogViewModel::invalidate);
        detach(restoreSourceFilter(), kCatalogTag);
    }
    emit wiringChanged();
    gate();
}

QObject *CatalogViewModel::routerObject() const {
    return m_router.data();
}

void CatalogViewModel::setRouterObject(QObject *router) {
    if (!rebindTo(m_router, router, this))
        return;
    if (m_router)
        connect(m_router.data(), &KivoRouter::locationChanged, this, [this] {
            emit gateChanged();
            gate();
        });
    emit wiringChanged();
    emit gateChanged();
}

QObject *CatalogViewModel::actionsObject() const {
    return m_actions.data();
}

void CatalogViewModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

QObject *CatalogViewModel::textsObject() const {
    return m_texts.data();
}

void CatalogViewModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &CatalogViewModel::invalidate);
    emit wiringChanged();
    invalidate();
}

// Nothing is built while hidden, so becoming visible has to run the gate to catch up.
void CatalogViewModel::setShown(bool shown) {
    if (m_shown == shown)
        return;
    m_shown = shown;
    emit gateChanged();
    gate();
}

void CatalogViewModel::setScrolling(bool scrolling) {
    if (m_scrolling == scrolling)
        return;
    m_scrolling = scrolling;
    emit gateChanged();
    // A deferred rebuild that met a moving list left this flag; the end of the scroll schedules it
    // again.
    if (!scrolling && m_rebuildAfterScroll) {
        m_rebuildAfterScroll = false;
        scheduleDeferredRebuild();
    }
}

// The offset is no part of the inputs hash, so scrolling alone builds nothing. It asks for a warm
// pass, which prepares shelves around the new position.
void CatalogViewModel::setScrollOffset(double offset) {
    if (m_scrollOffset == offset)
        return;
    m_scrollOffset = offset;
    emit gateChanged();
    if (!m_gridMode)
        scheduleWarmPass();
}

// Without a router the page counts as uncovered.
bool CatalogViewModel::covered() const {
    return m_router && m_router->location() != kLocation;
}

bool CatalogViewModel::tvShell() const {
    return TvPlatform::isTvShell();
}

// Tab 1 is series and every other number means movies. The sampler is reset before the rebuild so
// that the samples of one tab do not show in the other.
void CatalogViewModel::setTab(int tab) {
    const bool series = tab == 1;
    if (series == m_series)
        return;
    m_series = series;
    m_sampler->reset();
    emit chromeChanged();
    invalidate();
}

void CatalogViewModel::toggleMode() {
    m_gridMode = !m_gridMode;
    emit chromeChanged();
    invalidate();
}

// The text is announced at once, while the rebuild waits until typing pauses. On the shelves the
// filter has no effect, so it is just kept until toggleMode() builds the grid with it.
void CatalogViewModel::setCategoryFilter(const QString &text) {
    if (text == m_categoryFilter)
        return;
    m_categoryFilter = text;
    emit chromeChanged();
    if (!m_gridMode)
        return;
    // Each keystroke restarts the wait, so three letters typed faster than kFilterDebounceMs cause
    // one rebuild.
    m_filterTimer.cancel();
    QPointer<CatalogViewModel> self(this);
    m_filterTimer = clock().callAfter(kFilterDebounceMs, this, [self] {
        // The mode may have been switched during the wait, and shelves do not depend on the text.
        if (self && self->m_gridMode)
            self->invalidate();
    });
}

// An invalid colour means that no single source is chosen or that it has no colour.
QColor CatalogViewModel::sourceAccent() const {
    return m_sourceAccent ? QColor::fromRgba(*m_sourceAccent) : QColor();
}

Clock &CatalogViewModel::clock() const {
    return m_library ? m_library->clock() : Clock::system();
}

AppLocalizations CatalogViewModel::table() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

// Sums up the library by revisions, sizes and flags instead of walking all titles, so it is cheap
// enough to run on every notice. Library state that a build displays needs an entry here, or a
// change of it alone goes unseen by gate(). Requires a library.
std::uint64_t CatalogViewModel::libraryHash() const {
    const LibraryProvider &lib = *m_library;
    const LibraryVodState &vod = lib.vod().state();
    Fnv1a64 h;
    h.addUInt64(lib.sources().list() ? lib.sources().list()->size() : 0);
    // Every change of the sources replaces their list.
    h.addUInt64(std::uint64_t(reinterpret_cast<quintptr>(lib.sources().list().get())));
    h.addUInt64(std::uint64_t(lib.sourceVisibilityRevision));
    h.addUInt64(std::uint64_t(lib.sourceAppearanceRevision));
    h.addUInt64(lib.catalog ? lib.catalog->size() : 0);
    h.addUInt64(std::uint64_t(vod.cacheRevision));
    h.addUInt64(std::uint64_t(vod.busyRevision));
    h.addUInt64(std::uint64_t(lib.vodDbRevision));
    h.addUInt64(std::uint64_t(vod.groupCacheRevision));
    h.addUInt64(std::uint64_t(lib.vod().categories().vodCategories().size()));
    h.addUInt64(std::uint64_t(lib.vod().categories().seriesCategories().size()));
    h.addUInt64(std::uint64_t(lib.favoriteCategoryIds.size()));
    // Ids are added in list order, so a mere reordering of the favorites changes the hash as well,
    // even though their number stays the same.
    for (const QString &id : lib.favoriteCategoryIds) {
        h.add(id);
        h.addSeparator();
    }
    h.addUInt64(std::uint64_t(lib.displaySettings().moviesCoverOrientation()));
    h.addUInt64(std::uint64_t(lib.home().shelves().discoveryRevision()));
    h.addUInt64(std::uint64_t(lib.home().shelves().catalogBrowseStamp()));
    h.addByte(lib.isLoading ? 1 : 0);
    h.addByte(vod.hydrated ? 1 : 0);
    h.addByte(vod.dbActive ? 1 : 0);
    h.add(m_texts ? m_texts->languageCode() : QString());
    return h.value;
}

// A narrower mark than libraryHash(): only the revisions of the title caches and the database.
// When it moves, gate() lets the sampler try shelves again that it had already tried to warm.
std::uint64_t CatalogViewModel::libraryStamp() const {
    Fnv1a64 h;
    h.addUInt64(std::uint64_t(m_library->vod().state().cacheRevision));
    h.addUInt64(std::uint64_t(m_library->vodDbRevision));
    h.addUInt64(std::uint64_t(m_library->vod().state().groupCacheRevision));
    return h.value;
}

// The library hash plus this page's own state. gate() compares it with m_viewKey to tell whether
// the shown content is still current.
std::uint64_t CatalogViewModel::inputsHash() const {
    Fnv1a64 h;
    h.addUInt64(libraryHash());
    h.addByte(m_series ? 1 : 0);
    h.addByte(m_gridMode ? 1 : 0);
    // The filter counts only in grid mode; on shelves an empty string stands in, so typing there
    // does not make the view stale.
    h.add(m_gridMode ? m_categoryFilter : QString());
    h.addUInt64(sourceSelectionStamp(m_selection));
    h.addByte(m_hydratePending ? 1 : 0);
    // The ids being warmed or loaded are part of the key, so a shelf gets redrawn when its loading
    // state changes even if the library itself did not.
    h.addUInt64(idsHash(m_sampler->warming()));
    h.addUInt64(idsHash(m_sampler->loading()));
    return h.value;
}

// True while this page's own request is pending and hydration has neither finished, nor been
// replaced by an active database, nor been put off to wait for idle time.
bool CatalogViewModel::demandHydrating() const {
    const LibraryVodState &vod = m_library->vod().state();
    return m_hydratePending && !vod.hydrated && !vod.dbActive && !vod.hydrateIdleWaiting;
}

std::vector<IptvSource> CatalogViewModel::visibleSources() const {
    return m_library ? m_library->sources().parentalVisibleSources() : std::vector<IptvSource>{};
}

QStringList CatalogViewModel::contributingSourceIds() const {
    QStringList ids;
    for (const IptvSource &s : visibleSources())
        if (iptvSourceContributesCatalog(s))
            ids.append(s.id);
    return ids;
}

// An empty result means no filter, so all sources. The selection is normalised against the sources
// contributing right now on every read, and m_selection itself stays untouched.
SourceSelection CatalogViewModel::effectiveSourceKeys() const {
    if (m_selection.isEmpty())
        return {};
    return normalizeSourceSelection(m_selection, contributingSourceIds());
}

ShelfScope CatalogViewModel::currentScope() const {
    ShelfScope scope;
    scope.series = m_series;
    scope.sourceKeys = effectiveSourceKeys();
    if (m_library)
        scope.prefs = m_library->vod().browse().catalogBrowsePrefs();
    return scope;
}

// With several sources chosen, a category stays if it matches at least one of them. Favorites are
// moved to the front last, so the order seen on the page comes from here.
QList<IptvCategory> CatalogViewModel::categories() const {
    if (!m_library)
        return {};
    LibraryVodCategories &cats = m_library->vod().categories();
    const QList<IptvCategory> all = m_series ? cats.seriesCategories() : cats.vodCategories();
    const SourceSelection keys = effectiveSourceKeys();
    QList<IptvCategory> kept;
    if (keys.isEmpty()) {
        kept = all;
    } else {
        for (const IptvCategory &c : all)
            if (std::any_of(keys.cbegin(), keys.cend(), [&](const QString &key) {
                    return cats.onDemandCategoryMatchesSource(c, m_series, key);
                }))
                kept.push_back(c);
    }
    return iptvCategoriesWithFavoritesFirst(kept, m_library->favoriteCategoryIds);
}

// The list on screen is searched first, since the id usually comes from a tile of it; the current
// list is the fallback when the two have drifted apart.
std::optional<IptvCategory> CatalogViewModel::categoryById(const QString &id) const {
    for (const IptvCategory &c : m_shownCategories)
        if (c.id == id)
            return c;
    for (const IptvCategory &c : categories())
        if (c.id == id)
            return c;
    return std::nullopt;
}

void CatalogViewModel::refresh() {
    gate();
}

// Calls within one turn collapse into a single gate, so a handler may invalidate several times at
// the cost of one build.
void CatalogViewModel::queueGate() {
    if (m_gateQueued)
        return;
    m_gateQueued = true;
    QPointer<CatalogViewModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_gateQueued = false;
        self->gate();
    });
}

// Dropping m_hasView disables the equal-hash exit in gate(), so the next visible pass builds even
// if no input changed. Nothing is built before this method returns.
void CatalogViewModel::invalidate() {
    m_hasView = false;
    m_dirty = true;
    queueGate();
}

// Ends in one of four ways: nothing to do, asked again later, rebuilt now, or rebuilt after a
// deferral. While the page is hidden the dirty state stays set and is used when it is shown again.
void CatalogViewModel::gate() {
    if (!m_library || m_library->isDisposed() || !m_sampler)
        return;
    // Never inside a build: a sample may make the library notify.
    if (m_building) {
        // Asked again on a later turn, when rebuild() has returned and m_building is false.
        queueGate();
        return;
    }
    // Hidden or covered, the cached content stays and nothing is built.
    if (!m_shown || covered())
        return;
    const std::uint64_t stamp = libraryStamp();
    // m_libraryStamp starts empty and an empty optional differs from any value, so the first pass
    // for a library always enters here.
    if (m_libraryStamp != stamp) {
        m_libraryStamp = stamp;
        m_sampler->clearWarmTried();
        m_hasView = false;
        m_dirty = true;
    }
    if (m_hasView && m_viewKey == inputsHash()) {
        m_dirty = false;
        return;
    }
    // Builds at once when there is no valid view, when a rebuild was asked for, or when loading is
    // under way and the user waits for results. Other changes, such as a background revision, can
    // wait for the deferred path.
    if (!m_hasView || m_dirty || demandHydrating() || !m_sampler->warming().isEmpty() ||
        !m_sampler->loading().isEmpty()) {
        rebuild();
        return;
    }
    scheduleDeferredRebuild();
}

// Puts off a build that is not urgent, so that content is not replaced under a moving list.
void CatalogViewModel::scheduleDeferredRebuild() {
    if (m_deferredPending)
        return;
    m_deferredPending = true;
    QPointer<CatalogViewModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_deferredPending = false;
        // Dropped without a note while hidden: the gate that runs on return compares the hashes
        // and finds the difference by itself.
        if (!self->m_shown || self->covered())
            return;
        if (self->m_scrolling) {
            // The end of the scroll asks again.
            self->m_rebuildAfterScroll = true;
            return;
        }
        // Without this mark gate() would take its deferring branch again and schedule one turn
        // after another without ever building.
        self->m_dirty = true;
        self->gate();
    });
}

// Scroll updates come in bursts, so one pass is queued for all of them and reads the latest offset
// when it runs.
void CatalogViewModel::scheduleWarmPass() {
    if (m_warmPending || !m_library)
        return;
    m_warmPending = true;
    QPointer<CatalogViewModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_warmPending = false;
        // Conditions are checked again because the page may have been hidden or switched to the
        // grid since the pass was queued.
        if (!self->m_library || !self->m_shown || self->m_gridMode || !self->m_sampler)
            return;
        const double height = AdaptiveLayout::compactShelfHeight(
            LayoutContext::of(QSizeF(self->m_viewWidth, self->m_viewHeight)),
            self->m_library->displaySettings().moviesCoverGridPortrait());
        // The scope is set anew as the tab, sources or preferences may have changed since the last
        // build. The shelf height uses the same formula as buildShelves(), so both agree on which
        // shelves are near the view.
        self->m_sampler->setScope(self->currentScope());
        self->m_sampler->warmPass(self->categories(), self->m_scrollOffset, height);
    });
}

// Called by each rebuild but acts once per library; the flag is cleared when the library is
// replaced. Loading from disk therefore starts with the first visible build, not with the creation
// of this object.
void CatalogViewModel::startDemandHydration() {
    if (m_hydrateQueued)
        return;
    m_hydrateQueued = true;
    const LibraryVodState &vod = m_library->vod().state();
    // Already hydrated data needs no pending state, though the run below still follows to build
    // the group index.
    m_hydratePending = !vod.hydrated;
    KivoLog::i(QStringLiteral("vod"), QStringLiteral("catalog demand hydrate queued pending=") +
                                          onOff(m_hydratePending) + QStringLiteral(" hydrated=") +
                                          onOff(vod.hydrated) + QStringLiteral(" idleWait=") +
                                          onOff(vod.hydrateIdleWaiting));
    QPointer<CatalogViewModel> self(this);
    QPointer<LibraryProvider> library(m_library);
    QTimer::singleShot(0, this, [self, library] {
        if (!self || !library || library->isDisposed())
            return;
        // The pointers are parameters and not captures: parameters are copied into the coroutine
        // frame, while captures would die with the lambda object at the first suspension.
        auto run = [](QPointer<CatalogViewModel> self, QPointer<LibraryProvider> library) -> QCoro::Task<> {
            // Ends the pending state on every exit, early returns and exceptions included. It
            // leaves the model alone if the library was replaced meanwhile, because the flag then
            // speaks for the new one.
            struct Clear {
                QPointer<CatalogViewModel> self;
                QPointer<LibraryProvider> library;
                ~Clear() {
                    if (!self || self->m_library != library)
                        return;
                    self->m_hydratePending = false;
                    self->invalidate();
                }
            } clear{self, library};
            // The disk data comes first and the group index second. Both pointers are tested in
            // between, since either object can go away during the wait.
            co_await library->vod().ensureVodDiskHydrated();
            if (!self || !library || library->isDisposed())
                co_return;
            co_await library->vod().categories().ensureVodGroupIndex();
        };
        detach(run(self, library), kCatalogTag);
    });
    if (!m_browseRestoreQueued) {
        m_browseRestoreQueued = true;
        QTimer::singleShot(0, this, [self] {
            if (self && self->m_library)
                detach(self->restoreBrowsePrefs(), kCatalogTag);
        });
    }
}

// Replaces all displayed content in one go and then emits contentChanged once. Must be entered
// through gate(), which has made sure that library and sampler exist.
void CatalogViewModel::rebuild() {
    LibraryProvider &lib = *m_library;
    // Restores the flag on every way out, so an exception cannot leave gate() queuing itself
    // forever.
    const QScopedValueRollback<bool> building(m_building, true);
    m_dirty = false;
    ++m_rebuilds;
    // Comes before the content is worked out because it may set m_hydratePending, which the
    // loading states below read.
    startDemandHydration();
    const AppLocalizations t = table();
    const std::vector<IptvSource> visible = visibleSources();
    const std::vector<IptvSource> pickable = catalogPickerSources(m_selection, visible);
    const SourceSelection keys = effectiveSourceKeys();
    const QList<IptvCategory> cats = categories();
    const QStringList &favorites = lib.favoriteCategoryIds;
    // Samples are taken for this scope, so it has to be set before buildShelves().
    m_sampler->setScope(currentScope());

    // With a single source there is nothing to pick, so the chip needs at least two.
    m_sourceChipShown = pickable.size() > 1;
    m_sourceFilterActive = !keys.isEmpty();
    // A chosen id that is not among the visible sources is shown as the id itself, since no name
    // can be looked up for it.
    m_sourceLabel = sourceFilterChipLabel(
        t.allSources(), [&t](int n) { return t.nSources(n); },
        [&visible](const QString &id) {
            for (const IptvSource &s : visible)
                if (s.id == id)
                    return s.name;
            return id;
        },
        keys);
    // An accent stands for one source; with none or several chosen it stays unset and
    // sourceAccent() gives an invalid colour.
    m_sourceAccent.reset();
    if (keys.size() == 1)
        m_sourceAccent = lib.sources().colorForSourceId(keys.first());
    const CatalogBrowsePrefs &prefs = lib.vod().browse().catalogBrowsePrefs();
    m_sortOptions = catalogBrowseSortOptions(t);
    m_sortValue = CatalogBrowseSortX::name(prefs.sort);
    const CatalogBrowseFilterLook look = catalogBrowseFilterLook(prefs);
    m_filtersFilled = look.filled;
    m_filtersMarked = look.marked;

    m_sections.clear();
    m_sectionItems.clear();
    m_gridTiles.clear();
    m_gridHeader.clear();
    m_gridNoMatch = false;
    // Keeps the list before the grid's text filter, so categoryById() also finds categories the
    // filter hides.
    m_shownCategories = cats;
    if (cats.isEmpty()) {
        // Empty is claimed only when the library is not loading, no demanded hydration is running
        // and no category load is under way for the chosen sources. Otherwise the page would say
        // there are no categories just before they appear.
        const bool loading =
            lib.isLoading || demandHydrating() ||
            lib.vod().categories().isVodCatalogLoading(QSet<QString>(keys.cbegin(), keys.cend()));
        m_body = loading ? QStringLiteral("loading") : QStringLiteral("empty");
        m_bodyText = loading ? t.loadingCategories() : t.noCategoriesYet();
        logUiState(0, keys, loading);
    } else {
        m_body = QStringLiteral("content");
        m_bodyText.clear();
        if (m_gridMode) {
            buildGrid(cats, favorites);
        } else {
            buildShelves(cats, favorites);
            scheduleWarmPass();
        }
        logUiState(int(cats.size()), keys, false);
    }
    m_hasView = true;
    // Taken after the build, not before: sampling can change the warming and loading sets that are
    // part of the hash, and an earlier key would look stale at once and trigger another build.
    m_viewKey = inputsHash();
    emit contentChanged();
}

// Favorites are counted among the matches only. If a filter leaves 6 of 40 categories and 2 of
// those are favorites, the header gets 6 and 2.
void CatalogViewModel::buildGrid(const QList<IptvCategory> &cats, const QStringList &favorites) {
    const QList<IptvCategory> filtered = filterCatalogCategories(cats, m_categoryFilter);
    int favoriteCount = 0;
    for (const IptvCategory &c : filtered) {
        const bool favorite = iptvCategoryIsFavorite(c, favorites);
        favoriteCount += favorite ? 1 : 0;
        QVariantMap tile;
        tile.insert(QStringLiteral("categoryId"), c.id);
        tile.insert(QStringLiteral("name"), cleanIptvDisplayName(c.name));
        tile.insert(QStringLiteral("favorite"), favorite);
        m_gridTiles.push_back(tile);
    }
    m_gridHeader = catalogCategoryHeader(table(), int(filtered.size()), favoriteCount);
    // rebuild() does not come here without categories, so an empty result means the text filter
    // matched nothing.
    m_gridNoMatch = filtered.isEmpty();
}

// Fills two parallel results: m_sections in display order for the view, and m_sectionItems by
// section key, from which tap() finds the item. A section whose tiles can be tapped needs an entry
// in both.
void CatalogViewModel::buildShelves(const QList<IptvCategory> &cats, const QStringList &favorites) {
    LibraryProvider &lib = *m_library;
    const AppLocalizations t = table();
    const SourceSelection keys = effectiveSourceKeys();
    const CatalogBrowsePrefs prefs = lib.vod().browse().catalogBrowsePrefs();
    const MoviesCoverOrientation orientation = lib.displaySettings().moviesCoverOrientation();
    LibraryHomeShelves &shelves = lib.home().shelves();

    auto tileList = [&](const QList<MediaItem> &items, bool portrait) {
        QVariantList out;
        for (const MediaItem &item : items) {
            QVariantMap tile;
            tile.insert(QStringLiteral("item"), QVariant::fromValue(item));
            // Live items stay landscape even on a portrait shelf.
            tile.insert(QStringLiteral("portrait"), item.kind == MediaKind::live ? false : portrait);
            tile.insert(QStringLiteral("sourceLabel"), shelves.shelfSourceLabelFor(item, t));
            const int variants = lib.vod().index().vodVariantCountFor(item);
            // A single version is not worth a badge: a count of 1 becomes 0, a count of 3 stays 3.
            tile.insert(QStringLiteral("variantCount"), variants >= 2 ? variants : 0);
            out.push_back(tile);
        }
        return out;
    };

    // The discovery shelves: trending, then popular without trending's titles.
    detach(shelves.ensureTmdbDiscoveryShelves(), kCatalogTag);
    // Keeps what suits the open tab and the chosen sources. An item without a source id cannot be
    // judged by source and stays in under any choice.
    auto fitting = [&](const std::vector<MediaItem> &source) {
        std::vector<MediaItem> kept;
        for (const MediaItem &item : shelves.filterDiscoveryShelf(source)) {
            const bool tabFits = m_series ? item.kind == MediaKind::series : isCatalogMovie(item);
            const bool sourceFits = keys.isEmpty() || !item.sourceId || keys.contains(*item.sourceId);
            if (tabFits && sourceFits)
                kept.push_back(item);
        }
        return kept;
    };
    // The key function decides which titles count as the same across the two shelves. Both lists
    // are narrowed to the tab and sources beforehand, so a title that is filtered out cannot push
    // anything off the popular shelf.
    const HomeDiscoveryShelves discovery = homeDiscoveryShelves(
        fitting(shelves.tmdbTrendingShelf()), fitting(shelves.tmdbPopularShelf()), {},
        [&](const MediaItem &item) { return lib.vod().index().searchDedupeKey(item); },
        [&](std::vector<MediaItem> items) {
            // Collapsing runs first, so the browse preferences work on the collapsed list. Both
            // steps are held to the same limit of 18.
            return shelves.applyCatalogBrowseItems(shelves.collapseHomeShelfItems(items, kDiscoveryLimit),
                                                   kDiscoveryLimit, prefs);
        });
    const std::vector<MediaItem> &trending = discovery.trending;
    const std::vector<MediaItem> &popular = discovery.popular;
    auto addShelf = [&](const QString &key, const QString &title, const QString &subtitle,
                        const std::vector<MediaItem> &items) {
        // An empty shelf is left out entirely, heading included.
        if (items.empty())
            return;
        const QList<MediaItem> list(items.begin(), items.end());
        // The vertical setting forces portrait. With the automatic one a single item that is not
        // live and has a poster address is enough, so one such item among 18 turns the whole shelf
        // portrait; any other setting gives landscape.
        bool portrait = orientation == MoviesCoverOrientation::vertical;
        if (orientation == MoviesCoverOrientation::automatic)
            portrait = std::any_of(list.begin(), list.end(), [](const MediaItem &item) {
                return item.kind != MediaKind::live && item.posterUrl && !item.posterUrl->trimmed().isEmpty();
            });
        QVariantMap shelf;
        shelf.insert(QStringLiteral("kind"), QStringLiteral("shelf"));
        shelf.insert(QStringLiteral("key"), key);
        shelf.insert(QStringLiteral("title"), title);
        shelf.insert(QStringLiteral("subtitle"), subtitle);
        shelf.insert(QStringLiteral("portrait"), portrait);
        shelf.insert(QStringLiteral("items"), tileList(list, portrait));
        m_sections.push_back(shelf);
        m_sectionItems.insert(key, list);
    };
    addShelf(QStringLiteral("trending"), t.trending(), t.trendingInYourCatalog(), trending);
    addShelf(QStringLiteral("popular"), t.popular(), t.popularInYourCatalog(), popular);
    // Shown only when a key is entered and discovery has finished loading, so the notice neither
    // appears during the load nor bothers users without a key.
    if (trending.empty() && popular.empty() && !lib.state().tmdbCredentials.apiKey.trimmed().isEmpty() &&
        shelves.discoveryLoaded()) {
        QVariantMap notice;
        notice.insert(QStringLiteral("kind"), QStringLiteral("tmdbNotice"));
        notice.insert(QStringLiteral("key"), QStringLiteral("tmdbNotice"));
        m_sections.push_back(notice);
    }

    // One shelf per category.
    const bool hydrating = demandHydrating();
    const QString kindName = m_series ? QStringLiteral("series") : QStringLiteral("vod");
    // With hidden watched titles or genre filters on, an empty shelf may be due to them, so the
    // text says so instead of blaming the cache.
    const QString emptyText =
        prefs.hideWatched || prefs.hasGenreFilters() ? t.noTitlesMatchFilters() : t.noTitlesCachedYet();
    // Only the shelves in and near the view are sampled; the others show
    // what is cached until a warm pass reaches them.
    const double shelfHeight = AdaptiveLayout::compactShelfHeight(LayoutContext::of(QSizeF(m_viewWidth, m_viewHeight)),
                                                                  lib.displaySettings().moviesCoverGridPortrait());
    // The range is half open: from 2 to 6 covers the shelves with index 2, 3, 4 and 5.
    const auto [sampledFrom, sampledTo] =
        ShelfSampler::sampledRange(int(cats.size()), m_scrollOffset, shelfHeight, m_viewHeight);
    int index = -1;
    for (const IptvCategory &c : cats) {
        ++index;
        const bool inView = index >= sampledFrom && index < sampledTo;
        const std::vector<MediaItem> sample = inView ? m_sampler->sampleFor(c) : m_sampler->peek(c);
        // An empty shelf outside the range has not been sampled yet, so it counts as loading and
        // not as empty. For a range of 2 to 6, an empty shelf 9 shows as loading, while for an
        // empty shelf 3 the sampler decides.
        const bool loading = m_sampler->shelfLoading(c.id, hydrating) || (!inView && sample.empty());
        const QList<MediaItem> list(sample.begin(), sample.end());
        const bool portrait = lib.displaySettings().value().resolveMoviesCoverPortrait(list);
        // The kind is part of the key, so a series and a movie category with the same id do not
        // share one.
        const QString key = QStringLiteral("shelf-") + kindName + QLatin1Char('-') + c.id;
        QVariantMap shelf;
        shelf.insert(QStringLiteral("kind"), QStringLiteral("category"));
        shelf.insert(QStringLiteral("key"), key);
        shelf.insert(QStringLiteral("categoryId"), c.id);
        shelf.insert(QStringLiteral("title"), cleanIptvDisplayName(c.name));
        shelf.insert(QStringLiteral("subtitle"), m_series ? t.series() : t.movies());
        shelf.insert(QStringLiteral("actionLabel"), t.seeAll());
        shelf.insert(QStringLiteral("favorite"), iptvCategoryIsFavorite(c, favorites));
        shelf.insert(QStringLiteral("portrait"), portrait);
        shelf.insert(QStringLiteral("loading"), loading);
        shelf.insert(QStringLiteral("emptyText"), emptyText);
        shelf.insert(QStringLiteral("items"), tileList(list, portrait));
        m_sections.push_back(shelf);
        m_sectionItems.insert(key, list);
    }
}

// Writes a line only when it differs from the last one, since rebuilds are frequent and mostly
// repeat the same state.
void CatalogViewModel::logUiState(int count, const SourceSelection &keys, bool spinner) {
    const LibraryProvider &lib = *m_library;
    const LibraryVodState &vod = lib.vod().state();
    const QString state = spinner     ? QStringLiteral("spinner")
                          : count > 0 ? QStringLiteral("content")
                                      : QStringLiteral("empty");
    // No set at all stands for every source, which is different from a set without entries.
    std::optional<QSet<QString>> ids;
    if (!keys.isEmpty())
        ids = QSet<QString>(keys.cbegin(), keys.cend());
    const QString line = state + QStringLiteral(" cats=") + QString::number(count) +
                         QStringLiteral(" reason=") + lib.vod().categories().vodCatalogLoadingReason(ids) +
                         QStringLiteral(" hydratePending=") + onOff(m_hydratePending) +
                         QStringLiteral(" hydrated=") + onOff(vod.hydrated) + QStringLiteral(" hydrating=") +
                         onOff(vod.hydrateRun != nullptr && !vod.hydrateIdleWaiting) +
                         QStringLiteral(" idleWait=") + onOff(vod.hydrateIdleWaiting) +
                         QStringLiteral(" loading=") + onOff(lib.isLoading);
    if (line == m_lastStateLine)
        return;
    m_lastStateLine = line;
    KivoLog::i(QStringLiteral("vod"), QStringLiteral("catalog ui ") + line);
}

void CatalogViewModel::openBar(const QString &which) {
    if (!m_router)
        return;
    if (which == QStringLiteral("search"))
        m_router->push(QStringLiteral("/search"));
    else if (which == QStringLiteral("mylist"))
        m_router->push(QStringLiteral("/mylist"));
}

// Takes the section by key because positions shift between builds. The index is checked too, as a
// tap may arrive after the shelf has become shorter.
void CatalogViewModel::tap(const QString &sectionKey, int index) {
    const auto it = m_sectionItems.constFind(sectionKey);
    if (it == m_sectionItems.constEnd() || index < 0 || index >= it->size())
        return;
    openItem(it->at(index));
}

void CatalogViewModel::openItem(const MediaItem &item) {
    if (!m_router)
        return;
    m_router->push(item.kind == MediaKind::series ? ItemRoutes::kSeries : ItemRoutes::kTitle, item);
}

// The source filter travels along only when one is active; otherwise args.sourceKeys keeps its
// default. An id that is no longer known opens nothing.
void CatalogViewModel::openCategory(const QString &categoryId) {
    const std::optional<IptvCategory> category = categoryById(categoryId);
    if (!category || !m_router)
        return;
    CatalogCategoryArgs args;
    args.category = *category;
    const SourceSelection keys = effectiveSourceKeys();
    if (!keys.isEmpty())
        args.sourceKeys = keys;
    m_router->push(kCategoryRoute, args);
}

// Nothing is redrawn here. The new favorites reach the page through the library's notice and the
// ids in libraryHash().
void CatalogViewModel::toggleFavorite(const QString &categoryId) {
    const std::optional<IptvCategory> category = categoryById(categoryId);
    if (!category || !m_library)
        return;
    detach(m_library->live().pins().toggleFavoriteCategory(*category), kCatalogTag);
}

double CatalogViewModel::shelfHeight(bool portrait, double viewWidth, double viewHeight) const {
    return AdaptiveLayout::compactShelfHeight(LayoutContext::of(QSizeF(viewWidth, viewHeight)), portrait);
}

int CatalogViewModel::gridColumns(double viewWidth, double viewHeight) const {
    return catalogGridColumns(viewWidth, viewHeight, tvShell());
}

// The condition covers both checks: a TV shell or a layout with a rail gets 6, the rest 8.
double CatalogViewModel::gridSpacing(double viewWidth, double viewHeight) const {
    return tvShell() || AdaptiveLayout::useRail(LayoutContext::of(QSizeF(viewWidth, viewHeight))) ? 6 : 8;
}

double CatalogViewModel::gridAspectRatio(double viewWidth, double viewHeight) const {
    return AdaptiveLayout::liveCategoryAspectRatio(LayoutContext::of(QSizeF(viewWidth, viewHeight)));
}

void CatalogViewModel::pickSource() {
    detach(pickSourceTask(), kCatalogTag);
}

// The sheet may stay open for long, so the model is tested again after the wait. No value means it
// was closed without a choice, which differs from an empty selection, the choice of all sources.
QCoro::Task<> CatalogViewModel::pickSourceTask() {
    if (!m_actions || !m_library)
        co_return;
    const UiContext context = m_actions->contextFor(this);
    if (!context.modals)
        co_return;
    QPointer<CatalogViewModel> self(this);
    const SourceSelection keys = effectiveSourceKeys();
    auto sheet = showTvSourcePickerSheet(*context.modals, context.texts, keys,
                                         catalogPickerSources(keys, visibleSources()), false);
    const std::optional<SourceSelection> picked = co_await sheet;
    if (!self || !picked)
        co_return;
    applySourceSelection(*picked);
}

void CatalogViewModel::applySourceSelection(const SourceSelection &selection) {
    if (!m_library)
        return;
    // Set even if the selection turns out the same, so a restore still waiting for storage cannot
    // overwrite what the user has just confirmed.
    m_userChoseSources = true;
    const SourceSelection next = normalizeSourceSelection(selection, contributingSourceIds());
    if (sourceSelectionStamp(next) == sourceSelectionStamp(m_selection))
        return;
    m_selection = next;
    // The samples were taken for the former sources, so they go before the queued build reads
    // them.
    m_sampler->reset();
    invalidate();
    persistSourceFilter();
}

void CatalogViewModel::persistSourceFilter() {
    const QString text = encodeSourceSelection(m_selection);
    // The store and the text are passed by value and live in the coroutine frame, so the write can
    // finish even if this object is gone or the selection changes meanwhile.
    auto write = [](LibraryStore store, QString value) -> QCoro::Task<> {
        ScopedPrefs *prefs = co_await store.ensurePrefs();
        co_await prefs->setString(kSourceFilterKey, value);
    }(m_library->store(), text);
    detach(std::move(write), kCatalogTag);
}

// Runs beside the first build, so the page may briefly show all sources until the stored filter is
// applied.
QCoro::Task<> CatalogViewModel::restoreSourceFilter() {
    QPointer<CatalogViewModel> self(this);
    QPointer<LibraryProvider> library = m_library;
    ScopedPrefs *prefs = co_await m_library->store().ensurePrefs();
    // The model is tested first, because m_library must not be read once it is gone. A replaced
    // library or a choice made by the user during the wait also ends the restore.
    if (!self || !library || library != m_library || m_userChoseSources)
        co_return;
    const SourceSelection stored =
        decodeSourceSelection(prefs->getString(kSourceFilterKey).value_or(QString()));
    if (stored.isEmpty())
        co_return;
    // Taken as stored, since the sources may not be loaded yet; effectiveSourceKeys() normalises
    // it on each read.
    m_selection = stored;
    invalidate();
}

void CatalogViewModel::chooseSort(const QString &value) {
    if (!m_library)
        return;
    setBrowse(catalogBrowseWithSort(m_library->vod().browse().catalogBrowsePrefs(), value));
}

void CatalogViewModel::setBrowse(const CatalogBrowsePrefs &prefs) {
    if (!m_library)
        return;
    // This only queues the build, so the old samples are gone and the change of preferences has
    // been started before any rebuild runs.
    invalidate();
    m_sampler->clearSamples();
    detach(m_library->vod().browse().setCatalogBrowsePrefs(prefs), kCatalogTag);
}

QCoro::Task<> CatalogViewModel::restoreBrowsePrefs() {
    QPointer<CatalogViewModel> self(this);
    QPointer<LibraryProvider> library = m_library;
    co_await m_library->vod().browse().loadCatalogBrowsePrefs();
    if (!self || !library || library != m_library)
        co_return;
    // Earlier samples may have been sorted and filtered by the preferences in force before the
    // load, so they are thrown away.
    m_sampler->clearSamples();
    invalidate();
}

void CatalogViewModel::openFilters() {
    detach(openFiltersTask(), kCatalogTag);
}

QCoro::Task<> CatalogViewModel::openFiltersTask() {
    if (!m_actions || !m_library)
        co_return;
    const UiContext context = m_actions->contextFor(this);
    if (!context.modals)
        co_return;
    QPointer<CatalogViewModel> self(this);
    const QStringList genres = m_library->vod().browse().catalogBrowseGenreOptions(m_series);
    // The sheet reports preferences through the callback, which can outlive this object and
    // therefore tests the pointer before applying them. Genres are those of the open tab.
    co_await showCatalogBrowseSheet(*context.modals, context.texts, genres,
                                    m_library->vod().browse().catalogBrowsePrefs(),
                                    [self](const CatalogBrowsePrefs &prefs) {
                                        if (self)
                                            self->setBrowse(prefs);
                                    });
}

} // namespace kivo

/*
 * Drives the live TV screen: it holds the browse target, filter, sort, search and source choice,
 * and decides when the channel list has to be built again. Each input goes into a hash, and a list
 * counts as current only while the stamp it was built for equals the stamp of the present inputs.
 * Changes run through update(), which announces the state and, on an active screen with a library,
 * schedules a new list if the old one is stale. Library notifications are split by two hashes, so
 * guide news refreshes the rows' facts without a rebuild. Sheets run as detached coroutines that
 * check the view model still exists after waiting.
 */
#include "screens/tv/live_tv_view_model.h"
#include "providers/library/live/library_live.h"

#include "compat/detach.h"
#include "core/date_time.h"
#include "core/stable_hash.h"
#include "l10n/text_helpers.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/library_state.h"
#include "providers/library/library_wait.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "screens/tv/live_tv_rows.h"
#include "screens/tv/live_tv_sheets.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/channel_quality.h"
#include "services/iptv/iptv_locale_hints.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/live_category_helpers.h"
#include "services/iptv/source_selection.h"
#include "services/library/source_colors.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/closable_modal.h"
#include "widgets/iptv_category_picker.h"
#include "widgets/item_actions.h"
#include "widgets/live_quality_picker.h"
#include "widgets/media_item_actions.h"
#include "widgets/play_helpers.h"
#include "widgets/tv_source_picker.h"

#include <QTimer>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorotimer.h>

namespace kivo {

namespace {

const QString kLiveTvViewModelTag = QStringLiteral("tv");

void addText(Fnv1a64 &h, const QString &text) {
    // The separator keeps neighbouring texts apart, so "ab" then "c" does not feed the hash the
    // same input as "a" then "bc".
    h.add(text);
    h.addSeparator();
}

void addOptional(Fnv1a64 &h, const std::optional<QString> &text) {
    // The leading byte tells an unset text from an empty one. For the category id that matters:
    // unset leads to For you, empty means all categories.
    h.addByte(text ? 1 : 0);
    if (text)
        addText(h, *text);
}

} // namespace

LiveTvViewModel::LiveTvViewModel(QObject *parent) : QObject(parent), m_rows(new LiveTvRows(this)) {
    connect(this, &LiveTvViewModel::stateChanged, this, &LiveTvViewModel::publishChips);
    // The reader takes the library and the time at each call, so it stays right after the library
    // is replaced and need not be set again.
    m_rows->setFactsReader([this](const MediaItem &channel) {
        return m_library ? liveTileFacts(*m_library, channel, now()) : LiveTileFacts{};
    });
}

LiveTvViewModel::~LiveTvViewModel() {
    // The pending callbacks use this object, so they are cancelled before its members go.
    m_searchDebounce.cancel();
    m_prefetchDebounce.cancel();
}

QObject *LiveTvViewModel::library() const { return m_library.data(); }
QObject *LiveTvViewModel::actions() const { return m_actions.data(); }
QObject *LiveTvViewModel::texts() const { return m_texts.data(); }
QObject *LiveTvViewModel::rowsObject() const { return m_rows; }

void LiveTvViewModel::setLibrary(QObject *library) {
    // An object of another type casts to null and is handled like no library at all.
    auto *next = qobject_cast<LibraryProvider *>(library);
    if (next == m_library)
        return;
    QObject::disconnect(m_libraryConnection);
    m_library = next;
    m_channels.clear();
    m_shelves.clear();
    m_rows->clear();
    // Stamps and hashes belong to the old library. With them gone, the direct onLibraryChanged()
    // call below takes both of its branches and starts from nothing.
    m_channelsStamp.reset();
    m_scopedStamp.reset();
    m_selected.reset();
    m_body.reset();
    m_sourcesSeen = nullptr;
    if (m_library) {
        m_libraryConnection =
            connect(m_library, &LibraryProvider::changed, this, &LiveTvViewModel::onLibraryChanged);
        // The stored choice of sources arrives later; restoreSourceFilter() starts a new update by
        // itself when it finds one.
        auto restore = restoreSourceFilter();
        detach(std::move(restore), kLiveTvViewModelTag);
    }
    emit wiringChanged();
    onLibraryChanged();
}

void LiveTvViewModel::setActions(QObject *actions) {
    auto *next = qobject_cast<ItemActions *>(actions);
    if (next == m_actions)
        return;
    m_actions = next;
    emit wiringChanged();
}

void LiveTvViewModel::setTexts(QObject *texts) {
    auto *next = qobject_cast<Texts *>(texts);
    if (next == m_texts)
        return;
    if (m_texts)
        disconnect(m_texts, nullptr, this, nullptr);
    m_texts = next;
    // Shelf titles are stored as finished text in the rows, so the shelves are laid out again in
    // the new language. Labels made from table() at each read only need stateChanged.
    if (m_texts)
        connect(m_texts, &Texts::currentChanged, this, [this] {
            if (!m_shelves.isEmpty())
                showShelves(m_shelves);
            emit stateChanged();
        });
    emit wiringChanged();
    emit stateChanged();
}

bool LiveTvViewModel::tvShell() const {
    return TvPlatform::isTvShell();
}

void LiveTvViewModel::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    emit stateChanged();
    // While the screen was inactive, update() built no lists; this call catches up if the list
    // went stale meanwhile.
    update();
}

void LiveTvViewModel::setTabIndex(int index) {
    if (index < 0 || index > 2 || index == m_tab)
        return;
    m_tab = index;
    update();
}

void LiveTvViewModel::setSearchText(const QString &text) {
    if (text == m_searchText)
        return;
    // The typed text shows at once, but the list follows m_appliedSearch, which takes it over only
    // after the pause. Each further change cancels the timer and starts the pause again.
    m_searchText = text;
    emit searchTextChanged();
    m_searchDebounce.cancel();
    m_searchDebounce = clock().callAfter(kSearchDebounceMs, this, [this] {
        m_appliedSearch = m_searchText;
        m_channelsStamp.reset();
        update();
    });
}

void LiveTvViewModel::clearSearch() {
    // Without this cancel, a pending timer would still fire and start one more update after the
    // clearing.
    m_searchDebounce.cancel();
    m_searchText.clear();
    m_appliedSearch.clear();
    m_channelsStamp.reset();
    emit searchTextChanged();
    emit stateChanged();
    update();
}

AppLocalizations LiveTvViewModel::table() const {
    return m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
}

UiContext LiveTvViewModel::context() {
    // The actions' context is preferred. The fallback sets just owner, library and texts, so the
    // sheet tasks test modals before using it.
    if (m_actions)
        return m_actions->contextFor(this);
    UiContext c;
    c.owner = this;
    c.library = m_library;
    c.texts = table();
    return c;
}

// Timers and now() share this clock, so a library with its own clock controls both.
Clock &LiveTvViewModel::clock() const { return m_library ? m_library->clock() : Clock::system(); }

DateTime LiveTvViewModel::now() const { return DateTime::nowUtc(clock()); }

// ---- Library notifications and the build step.

void LiveTvViewModel::onLibraryChanged() {
    if (!m_library)
        return;
    // A new list object means sources may have been added or removed, so the stored choice is
    // checked before the hashes, which depend on it through the list.
    if (m_library->sources().list().get() != m_sourcesSeen)
        normalizeStoredSelection();
    const std::uint64_t selected = selectedHash();
    if (!m_selected || *m_selected != selected) {
        // Stored before update(), so a notification that comes back during the update finds the
        // same hash and does not start another.
        m_selected = selected;
        update();
    }
    const std::uint64_t body = bodyHash();
    if (!m_body || *m_body != body) {
        m_body = body;
        // Only the facts are read again here; the rows and their order stay.
        m_rows->refreshFacts();
    }
}

void LiveTvViewModel::update() {
    emit stateChanged();
    // The state is announced even without a library or on an inactive screen, but building lists
    // waits for both.
    if (!m_library || !m_active)
        return;
    ensureScopedCategories();
    if (!listCurrent())
        scheduleFilter(false);
}

QString LiveTvViewModel::lockStamp() const {
    const ParentalLockProvider *lock = m_library ? m_library->parentalLock.data() : nullptr;
    return lock ? lock->lockFilterStamp() : QStringLiteral("none");
}

// Covers what the screen shows around the list as well as the list's own inputs. Loading state and
// sync message are in here but not in listStamp(), so a new message updates the texts without
// making the list stale. The library must be set.
std::uint64_t LiveTvViewModel::selectedHash() const {
    Fnv1a64 h;
    const LibraryProvider &lib = *m_library;
    h.addUInt64(std::uint64_t(lib.liveDbRevision));
    h.addByte(lib.liveDbActive ? 1 : 0);
    h.addUInt64(lib.sources().list() ? lib.sources().list()->size() : 0);
    h.addUInt64(std::uint64_t(quintptr(lib.sources().list().get())));
    h.addUInt64(std::uint64_t(lib.sourceVisibilityRevision));
    h.addUInt64(std::uint64_t(lib.sourceAppearanceRevision));
    h.addUInt64(lib.categories ? lib.categories->size() : 0);
    h.addUInt64(std::uint64_t(quintptr(lib.categories.get())));
    addText(h, lockStamp());
    // The busy ring and the empty texts follow these.
    h.addByte(lib.isLoading ? 1 : 0);
    addOptional(h, lib.syncStatusMessage);
    // Favourites and recents count only where the list or the first tab uses them, so that pinning
    // a channel elsewhere does not trigger an update.
    if (listDependsOnPins() || m_tab == 0) {
        h.addUInt64(std::uint64_t(lib.favoriteChannelIds.size()));
        h.addUInt64(std::uint64_t(lib.favoriteCategoryIds.size()));
        h.addUInt64(std::uint64_t(lib.recentChannelIds.size()));
        for (const QString &id : lib.favoriteCategoryIds)
            addText(h, id);
    }
    return h.value;
}

std::uint64_t LiveTvViewModel::bodyHash() const {
    Fnv1a64 h;
    // The guide revision and the number of favourite channels affect what a row shows, not which
    // rows there are.
    h.addUInt64(std::uint64_t(m_library->epgRevision));
    h.addUInt64(std::uint64_t(m_library->favoriteChannelIds.size()));
    return h.value;
}

bool LiveTvViewModel::isHomeBrowse() const {
    // The category id must be unset, not just empty, and a search of spaces alone counts as no
    // search. Chosen sources play no part in this test.
    return !m_categoryId && !m_localeBrowse && m_liveFilter == IptvLiveFilter::all &&
           m_appliedSearch.trimmed().isEmpty();
}

bool LiveTvViewModel::listDependsOnPins() const {
    return isHomeBrowse() || m_liveFilter == IptvLiveFilter::favorites || m_liveFilter == IptvLiveFilter::recents;
}

// Whatever decides the content or order of the list belongs in this hash. An input left out would
// let an outdated list pass as current in listCurrent().
std::uint64_t LiveTvViewModel::listStamp() const {
    Fnv1a64 h;
    const LibraryProvider &lib = *m_library;
    h.addUInt64(std::uint64_t(lib.liveDbRevision));
    h.addByte(lib.liveDbActive ? 1 : 0);
    h.addUInt64(std::uint64_t(quintptr(lib.sources().list().get())));
    h.addUInt64(std::uint64_t(lib.sourceVisibilityRevision));
    h.addUInt64(std::uint64_t(lib.sourceAppearanceRevision));
    h.addByte(std::uint8_t(m_liveFilter));
    h.addByte(std::uint8_t(m_liveSort));
    addOptional(h, m_categoryId);
    h.addByte(m_localeBrowse ? 1 : 0);
    // The effective choice is used rather than the stored one, so locking or unlocking a chosen
    // source also changes the stamp.
    h.addUInt64(sourceSelectionStamp(effectiveSources()));
    addText(h, m_appliedSearch);
    if (listDependsOnPins()) {
        h.addUInt64(std::uint64_t(lib.favoriteChannelIds.size()));
        h.addUInt64(std::uint64_t(lib.favoriteCategoryIds.size()));
        h.addUInt64(std::uint64_t(lib.recentChannelIds.size()));
    }
    addText(h, lockStamp());
    return h.value;
}

bool LiveTvViewModel::listCurrent() const {
    // The order of the tests matters: listStamp() uses the library without checking it. A reset
    // stamp always means stale.
    return m_library && m_channelsStamp && *m_channelsStamp == listStamp();
}

// Ids of the library's categories are included, so the scoped ones go stale when a category
// appears, disappears or changes place. The library must be set.
std::uint64_t LiveTvViewModel::scopedStamp() const {
    Fnv1a64 h;
    h.addUInt64(std::uint64_t(m_library->liveDbRevision));
    h.addByte(m_library->liveDbActive ? 1 : 0);
    h.addUInt64(sourceSelectionStamp(effectiveSources()));
    addText(h, lockStamp());
    for (const IptvCategory &c : m_library->live().liveCategories())
        addText(h, c.id);
    return h.value;
}

// ---- Sources.

std::vector<IptvSource> LiveTvViewModel::visibleSources() const {
    return m_library ? m_library->sources().parentalVisibleSources() : std::vector<IptvSource>{};
}

std::vector<IptvSource> LiveTvViewModel::pickableSources() const { return tvPickerSources(false, visibleSources()); }

static bool sourcesLoaded(const LibraryProvider &library) {
    // An empty list alone does not prove that there are no sources; it may simply not be loaded
    // yet.
    return library.sources().sourcesKnown() ||
           (library.sources().list() && !library.sources().list()->empty());
}

QStringList LiveTvViewModel::effectiveSources() const {
    // Before the sources are known there is nothing to check the ids against, so the stored choice
    // is returned as it is.
    if (!m_library || m_sourceIds.isEmpty() || !sourcesLoaded(*m_library))
        return m_sourceIds;
    QStringList ids;
    for (const IptvSource &s : pickableSources())
        ids.append(s.id);
    return normalizeSourceSelection(m_sourceIds, ids);
}

std::optional<QSet<QString>> LiveTvViewModel::selectionSet() const {
    const QStringList ids = effectiveSources();
    // An empty choice means no limit by source, which the missing value expresses; an empty set
    // could be read as matching nothing.
    if (ids.isEmpty())
        return std::nullopt;
    return QSet<QString>(ids.cbegin(), ids.cend());
}

void LiveTvViewModel::normalizeStoredSelection() {
    if (!m_library || !sourcesLoaded(*m_library))
        return;
    // Noted even when nothing is chosen, so the same list is not checked again at the next
    // notification.
    m_sourcesSeen = m_library->sources().list().get();
    if (m_sourceIds.isEmpty())
        return;
    // Sources hidden by the parental lock stay chosen; deleted, disabled and
    // guide-only ones go.
    QStringList existing;
    for (const IptvSource &s : tvPickerSources(
             false, m_library->sources().list() ? *m_library->sources().list() : std::vector<IptvSource>{}))
        existing.append(s.id);
    const QStringList kept = normalizeSourceSelection(m_sourceIds, existing);
    if (kept == m_sourceIds)
        return;
    m_sourceIds = kept;
    // With the live database the old rows are cleared at once; otherwise they stay visible until
    // the new list is there.
    beginLiveListReload(m_library->liveDbActive);
    // When none of the chosen sources remains, the browse target goes back to For you instead of
    // staying on a category of a source that is gone.
    if (kept.isEmpty()) {
        m_categoryId.reset();
        m_localeBrowse = false;
        m_liveFilter = IptvLiveFilter::all;
    }
    m_scopedStamp.reset();
    persistSourceFilter();
    update();
}

void LiveTvViewModel::persistSourceFilter() {
    if (!m_library)
        return;
    const QString text = encodeSourceSelection(m_sourceIds);
    // The coroutine gets store and text as parameters, which are copied into its frame. Captures
    // would live in the lambda object, which is destroyed at the end of this statement while the
    // write may still be waiting.
    auto write = [](LibraryStore store, QString value) -> QCoro::Task<> {
        ScopedPrefs *prefs = co_await store.ensurePrefs();
        co_await prefs->setString(kSourceFilterKey, value);
    }(m_library->store(), text);
    detach(std::move(write), kLiveTvViewModelTag);
}

QCoro::Task<> LiveTvViewModel::restoreSourceFilter() {
    if (!m_library)
        co_return;
    // Both pointers are compared after the wait: the screen may be gone, or it may have been given
    // another library, for which this stored choice would be wrong.
    QPointer<LiveTvViewModel> self(this);
    QPointer<LibraryProvider> library = m_library;
    LibraryStore store = m_library->store();
    ScopedPrefs *prefs = co_await store.ensurePrefs();
    if (!self)
        co_return;
    if (library != m_library)
        co_return;
    const QStringList stored = decodeSourceSelection(prefs->getString(kSourceFilterKey).value_or(QString()));
    if (stored.isEmpty())
        co_return;
    m_sourceIds = stored;
    m_channelsStamp.reset();
    m_scopedStamp.reset();
    // If the sources are not loaded yet, the check below returns early. With this pointer cleared,
    // the next notification that brings a list runs it again.
    m_sourcesSeen = nullptr;
    normalizeStoredSelection();
    update();
}

QCoro::Task<> LiveTvViewModel::applySourceSelection(QStringList selection) {
    if (!m_library)
        co_return;
    QStringList pickable;
    for (const IptvSource &s : pickableSources())
        pickable.append(s.id);
    const QStringList next = normalizeSourceSelection(selection, pickable);
    // Both comparisons are needed. With A and B stored and B hidden by the parental lock, picking
    // A alone equals the effective choice but not the stored one, so the stored one is still
    // replaced.
    if (sourceSelectionStamp(next) == sourceSelectionStamp(effectiveSources()) &&
        sourceSelectionStamp(next) == sourceSelectionStamp(m_sourceIds))
        co_return;
    beginLiveListReload(m_library->liveDbActive);
    m_sourceIds = next;
    // No chosen source leads to For you; a choice leads to all categories, marked by the empty id,
    // so its channels show as a flat list.
    if (next.isEmpty())
        m_categoryId.reset();
    else
        m_categoryId = QString();
    m_localeBrowse = false;
    m_liveFilter = IptvLiveFilter::all;
    if (!m_library->liveDbActive)
        primeMemoryLiveList();
    update();
    // update() schedules nothing on an inactive screen, so a database list that still has no stamp
    // is requested here separately.
    if (m_library->liveDbActive && !m_channelsStamp)
        scheduleFilter(true);
    persistSourceFilter();
    auto reload = reloadScopedCategories(m_tab == 0);
    co_await reload;
}

QCoro::Task<> LiveTvViewModel::pickSourceTask() {
    UiContext ctx = context();
    if (!ctx.modals || !m_library)
        co_return;
    QPointer<LiveTvViewModel> self(this);
    QStringList pickable;
    for (const IptvSource &s : pickableSources())
        pickable.append(s.id);
    // The sheet starts from the stored choice narrowed to pickable sources, so a source hidden by
    // the lock is not passed as selected.
    auto sheet = showTvSourcePickerSheet(*ctx.modals, ctx.texts, normalizeSourceSelection(m_sourceIds, pickable),
                                         visibleSources());
    const std::optional<SourceSelection> picked = co_await sheet;
    // Closing the sheet without a choice gives no value and leaves everything as it was.
    if (!self || !picked)
        co_return;
    auto apply = applySourceSelection(*picked);
    co_await apply;
}

// ---- Labels.

QString LiveTvViewModel::sourceLabel() const {
    const AppLocalizations t = table();
    const std::vector<IptvSource> visible = visibleSources();
    return sourceFilterChipLabel(
        t.allSources(), [&t](int n) { return t.nSources(n); },
        [&visible](const QString &id) {
            for (const IptvSource &s : visible)
                if (s.id == id)
                    return s.name;
            // The id itself serves as the name if the source is not among the visible ones, for
            // instance while the sources are still loading.
            return id;
        },
        effectiveSources());
}

bool LiveTvViewModel::sourceChipShown() const { return pickableSources().size() > 1; }

bool LiveTvViewModel::hasSourceAccent() const {
    const QStringList ids = effectiveSources();
    // The accent belongs to a single source; with none or several chosen there is no one colour to
    // show.
    if (ids.size() != 1 || !m_library)
        return false;
    const IptvSource *s = m_library->sources().sourceById(ids.first());
    return s && s->color && parseSourceColor(*s->color).has_value();
}

QColor LiveTvViewModel::sourceAccent() const {
    // This check also covers the dereferences below: the source exists, has a colour, and that
    // colour can be parsed.
    if (!hasSourceAccent())
        return QColor();
    const IptvSource *s = m_library->sources().sourceById(effectiveSources().first());
    return QColor::fromRgba(*parseSourceColor(*s->color));
}

bool LiveTvViewModel::busy() const {
    return m_library && (m_library->isLoading || m_library->syncStatusMessage || m_filterRunning);
}

QString LiveTvViewModel::syncStatusText() const {
    return m_library ? m_library->syncStatusMessage.value_or(QString()) : QString();
}

bool LiveTvViewModel::filtersActive() const {
    // The sort order counts as a filter here, unlike for the sheet's back row. Search text does
    // not count, and a plain view is still active when sources are chosen.
    const bool plain = m_liveFilter == IptvLiveFilter::all && !m_categoryId && !m_localeBrowse &&
                       m_liveSort == IptvSort::playlist;
    return plain ? !m_sourceIds.isEmpty() : true;
}

QString LiveTvViewModel::countText() const {
    // A count from a stale list would be wrong for the new target, so dots stand in until the list
    // is current. A current list also implies a library, which the next lines rely on.
    if (!listCurrent())
        return QStringLiteral("…");
    const QStringList selection = effectiveSources();
    const std::optional<DateTime> newest =
        m_library->sources().newestCatalogSyncAt(QSet<QString>(selection.cbegin(), selection.cend()));
    return liveCountLabel(int(m_channels.size()), m_listComplete, newest, now(), table());
}

static bool hasEnabledSource(const std::vector<IptvSource> &sources) {
    return std::any_of(sources.begin(), sources.end(), [](const IptvSource &s) { return s.enabled; });
}

QString LiveTvViewModel::bodyMode() const {
    if (!m_library)
        return QStringLiteral("loading");
    // A stale list that still has channels stays on screen as "list" while its replacement is
    // made; only a stale and empty one shows "loading".
    const bool stale = !listCurrent();
    if (stale && m_channels.empty())
        return QStringLiteral("loading");
    if (!m_channels.empty())
        return QStringLiteral("list");
    // An empty list is not final while a sync runs for an enabled source, so the empty text waits
    // until it ends.
    if (hasEnabledSource(visibleSources()) && (m_library->syncStatusMessage || m_library->isLoading))
        return QStringLiteral("loading");
    return QStringLiteral("empty");
}

QString LiveTvViewModel::emptyText() const {
    const AppLocalizations t = table();
    if (m_localeBrowse)
        return t.noChannelsMatchedLanguage();
    if (hasEnabledSource(visibleSources()))
        return t.noChannelsInThisList();
    return t.noLiveChannelsYet();
}

bool LiveTvViewModel::shelvesShown() const { return isHomeBrowse() && !m_shelves.isEmpty(); }

// ---- Categories and chips.

QList<IptvCategory> LiveTvViewModel::categoriesFor() const {
    if (!m_library)
        return {};
    // Scoped categories win once there are some. Until then the library's own are narrowed to the
    // chosen sources; a category without a source id passes for any choice.
    if (!m_scopedCategories.isEmpty())
        return m_scopedCategories;
    QList<IptvCategory> base;
    const QStringList selection = effectiveSources();
    for (const IptvCategory &c : m_library->live().liveCategories())
        if (selection.isEmpty() || !c.sourceId || selection.contains(*c.sourceId))
            base.append(c);
    return base;
}

QList<IptvCategory> LiveTvViewModel::categoriesSortedFor() const {
    if (!m_library)
        return {};
    const QList<IptvCategory> categories = categoriesFor();
    // Sorting is done again only when this key changes, as the chips ask for the order at each
    // state change. The key therefore holds the category fields, the favourites and the content
    // locale.
    Fnv1a64 h;
    for (const IptvCategory &c : categories) {
        addText(h, c.id);
        addText(h, c.name);
        h.addByte(std::uint8_t(c.kind));
        addOptional(h, c.parentId);
        addOptional(h, c.sourceId);
        h.addByte(c.isAdult ? 1 : 0);
    }
    h.addUInt64(std::uint64_t(m_library->favoriteCategoryIds.size()));
    for (const QString &id : m_library->favoriteCategoryIds)
        addText(h, id);
    addText(h, IptvLocaleHints::contentLocale().tag());
    if (!m_sortedCategoriesKey || *m_sortedCategoriesKey != h.value) {
        m_sortedCategories = iptvCategoriesWithFavoritesFirst(categories, m_library->favoriteCategoryIds);
        m_sortedCategoriesKey = h.value;
    }
    return m_sortedCategories;
}

std::optional<QString> LiveTvViewModel::groupName() const {
    // Neither For you (unset) nor all categories (empty) has a group name. An id that is not in
    // the current categories gives none either.
    if (!m_categoryId || m_categoryId->isEmpty())
        return std::nullopt;
    for (const IptvCategory &c : categoriesFor())
        if (c.id == *m_categoryId)
            return c.name;
    return std::nullopt;
}

std::optional<IptvCategory> LiveTvViewModel::targetCategory() const {
    if (!m_categoryId || m_categoryId->isEmpty())
        return std::nullopt;
    for (const IptvCategory &c : categoriesFor())
        if (c.id == *m_categoryId)
            return c;
    return std::nullopt;
}

QString LiveTvViewModel::selectedChip() const {
    // Locale browsing is tested first because it also leaves the category id unset. The last
    // return covers a filter or search without a category, and a category that is not in the list.
    if (m_localeBrowse)
        return kChipInYourLanguage;
    if (isHomeBrowse())
        return kChipForYou;
    if (isAllBrowse())
        return kChipAll;
    for (const IptvCategory &c : categoriesFor())
        if (m_categoryId && c.id == *m_categoryId)
            return cleanIptvDisplayName(c.name);
    return kChipForYou;
}

QStringList LiveTvViewModel::chipValues() const {
    const QList<IptvCategory> sorted = categoriesSortedFor();
    QStringList values;
    // Without categories there are just the fixed chips, but the language chip is still added
    // while it is the target, so the selection is visible.
    if (sorted.isEmpty()) {
        values = {kChipForYou, kChipAll};
        if (m_localeBrowse)
            values.insert(1, kChipInYourLanguage);
        return values;
    }
    values.append(kChipForYou);
    for (qsizetype i = 0; i < sorted.size() && i < kChipCategoryCap; ++i)
        values.append(cleanIptvDisplayName(sorted[i].name));
    values.append(kChipAll);
    const QString selected = selectedChip();
    // A selected category beyond the cap, or the language chip, goes right after For you, so the
    // selected chip is never absent from the row.
    if (!values.contains(selected))
        values.insert(1, selected);
    return values;
}

QStringList LiveTvViewModel::chipLabels() const { return chipLabelsFor(chipValues()); }

QStringList LiveTvViewModel::chipLabelsFor(const QStringList &values) const {
    const AppLocalizations t = table();
    QStringList labels;
    for (const QString &v : values) {
        // The fixed chips are known by constant values that do not depend on the language; only
        // their labels are translated. Category names serve as both value and label.
        if (v == kChipForYou)
            labels.append(t.forYou());
        else if (v == kChipAll)
            labels.append(t.all());
        else if (v == kChipInYourLanguage)
            labels.append(t.inYourLanguage());
        else
            labels.append(v);
    }
    return labels;
}

void LiveTvViewModel::publishChips() {
    const QStringList values = chipValues();
    const QStringList labels = chipLabelsFor(values);
    const QString selected = selectedChip();
    // This slot runs on every stateChanged, so chipsChanged is sent only if values, labels or
    // selection differ from what was last published. Otherwise the chip row would be rebuilt with
    // each loading message.
    if (values == m_shownChipValues && labels == m_shownChipLabels && selected == m_shownChip)
        return;
    m_shownChipValues = values;
    m_shownChipLabels = labels;
    m_shownChip = selected;
    emit chipsChanged();
}

bool LiveTvViewModel::chipsShown() const { return m_liveFilter == IptvLiveFilter::all; }

// ---- Browse-target changes.

void LiveTvViewModel::markCategorySwitch(const QString &label) {
    // A further switch replaces the running watch, so time and label belong to the latest one.
    m_switchWatch.emplace(clock());
    m_switchTarget = label;
}

void LiveTvViewModel::beginLiveListReload(bool clearStaleChannels) {
    // Dropping the stamp makes listCurrent() false whatever the inputs are, so the list is built
    // again even if the target ends up the same.
    m_channelsStamp.reset();
    m_shelves.clear();
    m_listComplete = true;
    // If the channels are kept, bodyMode() stays at "list" and the old rows bridge the wait; if
    // cleared, the screen shows "loading".
    if (clearStaleChannels) {
        m_channels.clear();
        m_rows->clear();
    }
}

// Shared path for changes of browse target. The old list is dropped first, then the change sets
// the new target, and only then is a list requested, so the stamp and the filter see the new
// values. Without a library the change is not run at all.
template <typename F> void LiveTvViewModel::applyBrowseTarget(F change) {
    if (!m_library)
        return;
    const bool db = m_library->liveDbActive;
    beginLiveListReload(db);
    change();
    if (!db)
        primeMemoryLiveList();
    update();
    if (db && !m_channelsStamp)
        scheduleFilter(true);
}

void LiveTvViewModel::selectChip(const QString &value) {
    if (value == kChipForYou) {
        markCategorySwitch(value);
        applyBrowseTarget([this] {
            m_categoryId.reset();
            m_localeBrowse = false;
            m_liveFilter = IptvLiveFilter::all;
        });
    } else if (value == kChipInYourLanguage) {
        openLocaleBrowse();
    } else if (value == kChipAll) {
        markCategorySwitch(value);
        applyBrowseTarget([this] {
            m_categoryId = QString();
            m_localeBrowse = false;
            m_liveFilter = IptvLiveFilter::all;
        });
    } else {
        // The raw and the cleaned name both match, since the chips carry the cleaned one. If
        // several categories share a name, the first wins; a value that matches none changes
        // nothing.
        for (const IptvCategory &c : categoriesFor()) {
            if (c.name == value || cleanIptvDisplayName(c.name) == value) {
                markCategorySwitch(c.name);
                const QString id = c.id;
                applyBrowseTarget([this, id] {
                    m_categoryId = id;
                    m_localeBrowse = false;
                    m_liveFilter = IptvLiveFilter::all;
                });
                return;
            }
        }
    }
}

void LiveTvViewModel::openCategory(const QString &categoryId) {
    // An id outside the current categories is ignored, so the tab does not switch to an empty
    // target.
    for (const IptvCategory &c : categoriesFor()) {
        if (c.id != categoryId)
            continue;
        markCategorySwitch(c.name);
        applyBrowseTarget([this, categoryId] {
            m_categoryId = categoryId;
            m_localeBrowse = false;
            m_liveFilter = IptvLiveFilter::all;
            m_tab = 1;
        });
        return;
    }
}

void LiveTvViewModel::openLocaleBrowse() {
    markCategorySwitch(kChipInYourLanguage);
    applyBrowseTarget([this] {
        m_localeBrowse = true;
        // The category id is unset because a language view is not tied to one category;
        // selectedChip() relies on m_localeBrowse to tell it from For you.
        m_categoryId.reset();
        m_liveFilter = IptvLiveFilter::all;
        m_tab = 1;
    });
}

void LiveTvViewModel::setLiveFilter(int filter) {
    if (filter < 0 || filter >= int(kIptvLiveFilterNames.size()))
        return;
    m_liveFilter = IptvLiveFilter(filter);
    // A filter such as favourites ends locale browsing, but a chosen category stays and keeps its
    // place in the stamp.
    if (m_liveFilter != IptvLiveFilter::all)
        m_localeBrowse = false;
    m_channelsStamp.reset();
    update();
}

void LiveTvViewModel::setLiveSort(int sort) {
    if (sort < 0 || sort >= int(kIptvSortNames.size()) || IptvSort(sort) == m_liveSort)
        return;
    m_liveSort = IptvSort(sort);
    // No stamp has to be dropped here: the sort order is part of listStamp(), so the changed value
    // alone makes the list stale.
    update();
}

void LiveTvViewModel::backToForYou() {
    if (!m_library)
        return;
    // Unlike a chip choice, this keeps the old channels on screen in database mode too. Sort
    // order, search and chosen sources are not touched.
    beginLiveListReload(false);
    m_liveFilter = IptvLiveFilter::all;
    m_categoryId.reset();
    m_localeBrowse = false;
    update();
}

// ---- Sheets.

void LiveTvViewModel::showFilters() {
    // The task runs on by itself, since a call from the interface cannot wait for a sheet to
    // close.
    detach(showFiltersTask(), kLiveTvViewModelTag);
}
void LiveTvViewModel::showSortPicker() {
    detach(showSortPickerTask(), kLiveTvViewModelTag);
}
void LiveTvViewModel::pickCategory() {
    detach(pickCategoryTask(), kLiveTvViewModelTag);
}
void LiveTvViewModel::pickSource() {
    detach(pickSourceTask(), kLiveTvViewModelTag);
}

QString LiveTvViewModel::browseTargetLabel() const {
    const AppLocalizations t = table();
    // The tests have the same order as in selectedChip(), so label and chip agree on the target;
    // here the result is translated text, with a general word if the category is not found.
    if (m_localeBrowse)
        return t.inYourLanguage();
    if (isHomeBrowse())
        return t.forYou();
    if (isAllBrowse())
        return t.allCategories();
    for (const IptvCategory &c : categoriesFor())
        if (m_categoryId && c.id == *m_categoryId)
            return cleanIptvDisplayName(c.name);
    return t.category();
}

QCoro::Task<> LiveTvViewModel::showFiltersTask() {
    UiContext ctx = context();
    if (!ctx.modals || !m_library)
        co_return;
    QPointer<LiveTvViewModel> self(this);
    // The model is held by this coroutine, so it lives until the sheet has closed and the task has
    // ended.
    auto model = makeModalModel<LiveFiltersSheetModel>(this, ctx.texts);
    AppModalOptions options;
    options.isScrollControlled = true;
    auto shown = showClosable(*ctx.modals, LiveFiltersSheetModel::contentUrl(), model.get(), options);
    const std::optional<QVariant> result = co_await shown;
    if (!self || !result)
        co_return;
    // The picker opens only after the filters sheet has closed, so the two never overlap. Other
    // results, such as "back", were already handled by the sheet's model.
    const QString next = result->toString();
    if (next == u"sort") {
        auto sort = showSortPickerTask();
        co_await sort;
    } else if (next == u"category") {
        auto category = pickCategoryTask();
        co_await category;
    }
}

QCoro::Task<> LiveTvViewModel::showSortPickerTask() {
    UiContext ctx = context();
    if (!ctx.modals)
        co_return;
    QPointer<LiveTvViewModel> self(this);
    auto model = makeModalModel<LiveSortPickerModel>(m_liveSort, ctx.texts);
    auto shown = showClosable(*ctx.modals, LiveSortPickerModel::contentUrl(), model.get());
    const std::optional<QVariant> result = co_await shown;
    if (!self || !result)
        co_return;
    bool ok = false;
    // A result that is not a number is ignored, and setLiveSort() checks the range.
    const int sort = result->toInt(&ok);
    if (ok)
        setLiveSort(sort);
}

QCoro::Task<> LiveTvViewModel::pickCategoryTask() {
    UiContext ctx = context();
    if (!ctx.modals || !m_library)
        co_return;
    QPointer<LiveTvViewModel> self(this);
    const QList<IptvCategory> sorted = categoriesSortedFor();
    auto picker = showIptvCategoryPicker(*ctx.modals, ctx.texts,
                                         std::vector<IptvCategory>(sorted.begin(), sorted.end()), m_categoryId,
                                         ctx.texts.liveCategories());
    const std::optional<IptvCategory> picked = co_await picker;
    if (!self || !picked)
        co_return;
    // The picker returns an empty id for all categories. That id goes on unchanged, while the
    // switch is marked with the fixed chip value instead of the picker's name.
    const QString name = picked->id.isEmpty() ? kChipAll : picked->name;
    const QString id = picked->id;
    markCategorySwitch(name);
    applyBrowseTarget([this, id] {
        m_categoryId = id;
        m_localeBrowse = false;
        m_liveFilter = IptvLiveFilter::all;
    });
}

void LiveTvViewModel::openRoute(const QString &path) {
    // Only these three paths can be opened from here; any other is ignored without a message.
    static const QStringList allowed{QStringLiteral("/sports"), QStringLiteral("/search"), QStringLiteral("/sources")};
    if (!allowed.contains(path))
        return;
    UiContext ctx = context();
    if (ctx.navigator.push)
        ctx.navigator.push(path, std::nullopt);
}
} // namespace kivo

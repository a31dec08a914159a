/*
 * Backs the categories tab of the live TV screen: a list of channel categories narrowed by a
 * search text with favourites first, and a paged list of channels that takes its place when there
 * are no categories or none matches. Changes of the screen and the search run publish(), which
 * rebuilds the category rows, and then syncChannelFallback(), which loads, keeps or drops the
 * channels. Loads are coroutines stamped with a generation number, so a page that arrives after a
 * newer load or a reset is thrown away. The category's action sheet and the coroutine that carries
 * out its choice are here too.
 */
#include "screens/tv/live_tv_categories.h"
#include "core/bidi_text.h"
#include "services/network/plain_error_text.h"

#include "compat/detach.h"
#include "core/date_time.h"
#include "core/stable_hash.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/live/library_live.h"
#include "providers/library_provider.h"
#include "screens/tv/live_tv_rows.h"
#include "screens/tv/live_tv_view_model.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/live_category_helpers.h"
#include "services/iptv/source_selection.h"
#include "services/parental/parental_lock_provider.h"
#include "theme/adaptive_layout.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/closable_modal.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"
#include "widgets/ui_context.h"

#include <QTimer>

namespace kivo {

namespace {

const QString kLiveTvCategoriesTag = QStringLiteral("tv");

// The separator keeps neighbouring texts apart: id "ab" with name "c" must not feed the hash the
// same characters as "a" with "bc".
void hashCategoryText(Fnv1a64 &h, const QString &text) {
    h.add(text);
    h.addSeparator();
}

} // namespace

LiveTvCategories::LiveTvCategories(QObject *parent)
    : QAbstractListModel(parent), m_rows(new LiveTvRows(this)) {
    // The screen and its library are looked up at each call, so the rows follow a later
    // setScreen(); without a library they get default facts.
    m_rows->setFactsReader([this](const MediaItem &channel) {
        LibraryProvider *library = m_screen ? m_screen->m_library.data() : nullptr;
        return library ? liveTileFacts(*library, channel, DateTime::nowUtc(clock())) : LiveTileFacts{};
    });
}

LiveTvCategories::~LiveTvCategories() {
    // The pending callback captures this, so it must not outlive the object.
    m_searchDebounce.cancel();
}

QObject *LiveTvCategories::screen() const {
    return m_screen.data();
}

void LiveTvCategories::setScreen(QObject *screen) {
    auto *next = qobject_cast<LiveTvViewModel *>(screen);
    if (next == m_screen)
        return;
    // Without this the old screen's signals would go on running onScreenChanged(), which reads
    // only the new one.
    if (m_screen)
        disconnect(m_screen, nullptr, this, nullptr);
    m_screen = next;
    if (m_screen) {
        connect(m_screen, &LiveTvViewModel::stateChanged, this, &LiveTvCategories::onScreenChanged);
        connect(m_screen, &LiveTvViewModel::wiringChanged, this, &LiveTvCategories::onScreenChanged);
    }
    emit wiringChanged();
    // Called directly, as the new screen need not emit anything soon. With a null screen this
    // takes the not-shown path and clears what the tab held.
    onScreenChanged();
}

QObject *LiveTvCategories::channelRowsObject() const {
    return m_rows;
}

bool LiveTvCategories::tvShell() const {
    return TvPlatform::isTvShell();
}

Clock &LiveTvCategories::clock() const {
    return m_screen && m_screen->m_library ? m_screen->m_library->clock() : Clock::system();
}

// This tab is index 0 of the screen. Loads check this before they start and again after each
// await, because the user can switch tabs in between.
bool LiveTvCategories::shown() const {
    return m_screen && m_screen->active() && m_screen->tabIndex() == 0;
}

bool LiveTvCategories::loading() const {
    return m_screen && m_screen->categoriesTabLoading();
}

QList<IptvCategory> LiveTvCategories::sorted() const {
    return m_screen ? m_screen->categoriesSortedFor() : QList<IptvCategory>{};
}

QVariantMap LiveTvCategories::gridLayout(double windowWidth, double windowHeight) const {
    const LayoutContext c = LayoutContext::of(QSizeF(windowWidth, windowHeight));
    const double content = AdaptiveLayout::contentWidth(c);
    // On TV the columns follow the content width, not the window's: 1700 gives 5, 1400 gives 4 and
    // 1000 gives 3.
    const int columns = c.tvShell ? (content >= 1600   ? 5
                                     : content >= 1200 ? 4
                                                       : 3)
                                  : AdaptiveLayout::liveCategoryColumns(c);
    return {{QStringLiteral("columns"), columns},
            {QStringLiteral("aspectRatio"), AdaptiveLayout::liveCategoryAspectRatio(c)},
            {QStringLiteral("compact"), c.tvShell || AdaptiveLayout::useRail(c)}};
}

// ---- Filtering.

QList<IptvCategory> LiveTvCategories::filterCategories() const {
    const QList<IptvCategory> all = sorted();
    const QString query = trimmedSearch().toLower();
    QList<IptvCategory> out;
    if (query.isEmpty()) {
        out = all;
    } else {
        // A category matches by its shown name or by its raw one, so text that the cleaning takes
        // out can still be searched for. Both sides are lowercased.
        for (const IptvCategory &c : all)
            if (cleanIptvDisplayName(c.name).toLower().contains(query) || c.name.toLower().contains(query))
                out.append(c);
    }
    const QStringList favorites =
        m_screen && m_screen->m_library ? m_screen->m_library->favoriteCategoryIds : QStringList{};
    return iptvCategoriesWithFavoritesFirst(out, favorites);
}

// Channels replace the grid in two cases: there are no categories at all, with or without a
// search, or a search leaves none. With 40 categories, a search that matches 0 shows channels,
// while an empty search shows the grid. Loading comes first, since an empty list means nothing
// until it ends.
bool LiveTvCategories::shouldShowChannels(const QList<IptvCategory> &filtered) const {
    if (loading())
        return false;
    if (sorted().isEmpty())
        return true;
    if (!trimmedSearch().isEmpty())
        return filtered.isEmpty();
    return false;
}

bool LiveTvCategories::showChannels() const {
    return shouldShowChannels(m_filtered);
}

// Counts are keyed by the category's name, not its id, so two categories of the same name get the
// same count. No value means the count is unknown, which differs from 0.
std::optional<qint64> LiveTvCategories::countOf(const IptvCategory &category) const {
    if (!m_screen)
        return std::nullopt;
    const auto &counts = m_screen->groupCounts();
    const auto hit = counts.constFind(category.name);
    if (hit == counts.cend())
        return std::nullopt;
    return *hit;
}

bool LiveTvCategories::isFavorite(const IptvCategory &category) const {
    return m_screen && m_screen->m_library &&
           iptvCategoryIsFavorite(category, m_screen->m_library->favoriteCategoryIds);
}

// Rows come from the view and can be older than the last reset, so one out of range gives no value
// instead of failing.
std::optional<IptvCategory> LiveTvCategories::categoryAt(int row) const {
    if (row < 0 || row >= m_filtered.size())
        return std::nullopt;
    return m_filtered.at(row);
}

// Rebuilds the filtered rows but resets the model only when the hash of what they show has
// changed, because a reset makes the view rebuild its items. Anything new that data() takes from
// outside the category must be hashed here as well, or its changes will not reach the view.
void LiveTvCategories::publish() {
    QList<IptvCategory> next = filterCategories();
    Fnv1a64 h;
    const std::optional<QString> selected = m_screen ? m_screen->categoryId() : std::nullopt;
    // A marker text stands for no selection, which keeps it apart from a selected empty id.
    hashCategoryText(h, selected.value_or(QStringLiteral("\x01")));
    int starred = 0;
    qint64 total = 0;
    for (const IptvCategory &c : next) {
        hashCategoryText(h, c.id);
        hashCategoryText(h, c.name);
        const bool favorite = isFavorite(c);
        starred += favorite ? 1 : 0;
        h.addByte(favorite ? 1 : 0);
        const std::optional<qint64> count = countOf(c);
        total += count.value_or(0);
        // Shifted by one so that unknown and zero differ: unknown adds 0, zero channels adds 1 and
        // 12 channels adds 13. The detail text changes from "Open" to "0 channels" between the
        // first two, so that step needs a reset.
        h.addUInt64(count ? std::uint64_t(*count) + 1 : 0);
    }
    m_starred = starred;
    m_total = total;
    // No key exists before the first run, so that one always fills the model.
    if (m_filteredKey && *m_filteredKey == h.value)
        return;
    beginResetModel();
    m_filtered = std::move(next);
    m_filteredKey = h.value;
    endResetModel();
}

// ---- Texts.

QString LiveTvCategories::title() const {
    const AppLocalizations t = m_screen ? m_screen->table() : appLocalizationsForLanguageCode(u"en");
    const bool hasQuery = !trimmedSearch().isEmpty();
    const bool noCategories = !loading() && sorted().isEmpty();
    if (showChannels()) {
        // A count is given once a load has ended, which a set key without the loading flag tells,
        // or as soon as rows exist. With categories present, 60 rows and more pages to come, the
        // title reads "No categories · 60+ channels".
        if ((!m_channelsLoading && m_channelKey) || !m_channels.empty()) {
            if (m_channels.empty())
                return hasQuery ? QStringLiteral("No matches") : t.channels();
            const QString count = QString::number(m_channels.size()) +
                                  (m_channelsComplete ? QString() : QStringLiteral("+")) +
                                  QStringLiteral(" channels");
            return noCategories ? count : QStringLiteral("No categories · ") + count;
        }
        return noCategories ? t.channels() : QStringLiteral("Searching channels…");
    }
    // The channels are not shown and no category is listed, as during loading, so there is nothing
    // to count.
    if (m_filtered.isEmpty())
        return t.categories();
    const QString total = QString::number(m_total) + QStringLiteral(" channels");
    if (m_starred == 0)
        return QString::number(m_filtered.size()) + QStringLiteral(" categories · ") + total;
    // With 2 starred among 14 categories and 320 channels this reads "2 starred · 14 · 320
    // channels".
    return QString::number(m_starred) + QStringLiteral(" starred · ") + QString::number(m_filtered.size()) +
           QStringLiteral(" · ") + total;
}

QString LiveTvCategories::hint() const {
    const AppLocalizations t = m_screen ? m_screen->table() : appLocalizationsForLanguageCode(u"en");
    const bool noCategories = !loading() && sorted().isEmpty();
    return noCategories ? t.searchChannels() : t.filterCategoriesHint();
}

QString LiveTvCategories::counterText() const {
    if (!showChannels())
        return QString::number(m_filtered.size());
    // No key means that no load has begun yet, which counts as loading here, so the counter does
    // not flash a 0 before the first page.
    if (m_channels.empty() && (m_channelsLoading || !m_channelKey))
        return QStringLiteral("…");
    return QString::number(m_channels.size()) + (m_channelsComplete ? QString() : QStringLiteral("+"));
}

// Rests on the same showChannels() test as the title and the counter, so the three agree. "empty"
// needs a finished load without rows; a failed load ends there too, since it leaves the key set
// and the list empty.
QString LiveTvCategories::bodyMode() const {
    if (loading())
        return QStringLiteral("loading");
    if (!showChannels())
        return QStringLiteral("grid");
    if (m_channels.empty())
        return m_channelsLoading || !m_channelKey ? QStringLiteral("channelsLoading")
                                                  : QStringLiteral("empty");
    return QStringLiteral("channels");
}

QString LiveTvCategories::emptyText() const {
    const AppLocalizations t = m_screen ? m_screen->table() : appLocalizationsForLanguageCode(u"en");
    return trimmedSearch().isEmpty() ? t.noLiveChannelsYet() : t.noCategoriesMatch();
}

// Row 0 is the answer when nothing is selected or the search hides the selected category. An empty
// list gives 0 as well, so the result does not prove that the row exists.
int LiveTvCategories::focusRow() const {
    const std::optional<QString> selected = m_screen ? m_screen->categoryId() : std::nullopt;
    if (selected)
        for (int i = 0; i < m_filtered.size(); ++i)
            if (m_filtered.at(i).id == *selected)
                return i;
    return 0;
}

// ---- The screen, the library and the search.

void LiveTvCategories::onScreenChanged() {
    LibraryProvider *library = m_screen ? m_screen->m_library.data() : nullptr;
    // The library is reached through the screen and can change while the screen stays the same.
    // Clearing the hash lets the first change of the new library refresh the rows whatever its
    // numbers are.
    if (library != m_libraryFollowed) {
        QObject::disconnect(m_libraryConnection);
        m_libraryFollowed = library;
        m_bodyHash.reset();
        if (library)
            m_libraryConnection =
                connect(library, &LibraryProvider::changed, this, &LiveTvCategories::onLibraryChanged);
    }
    const bool nowShown = shown();
    if (!nowShown) {
        // The tab is not built while another one shows: what it held goes.
        if (m_wasShown) {
            m_searchDebounce.cancel();
            // Besides clearing the rows this raises the generation, so a load still under way
            // finds itself outdated when it resumes.
            resetFallback();
        }
        m_wasShown = false;
        return;
    }
    const QString selection = m_screen->categoriesSourceSelectionKey();
    const int sortedCount = int(sorted().size());
    const bool isLoading = loading();
    // Must come before the showChannels() test below, which reads the filtered rows that this
    // rebuilds.
    publish();
    // On the first showing, leaving the tab has already cleared the key, so an unforced sync is
    // enough to load. Later only another source selection forces a reload; a changed category
    // count or loading state just has the need for channels checked again.
    if (!m_wasShown) {
        scheduleSync(false);
    } else {
        if (m_seenSelection != selection || sortedCount != m_seenSortedCount || isLoading != m_seenLoading)
            scheduleSync(m_seenSelection != selection);
    }
    m_wasShown = true;
    m_seenSelection = selection;
    m_seenSortedCount = sortedCount;
    m_seenLoading = isLoading;
    // Covers a switch to channels that the comparisons above miss, such as a renamed category that
    // no longer matches the search while the number of categories stays the same. A sync already
    // scheduled above absorbs this one.
    if (showChannels() && !m_channelKey && !m_channelsLoading)
        scheduleSync(false);
    emit changed();
}

void LiveTvCategories::onLibraryChanged() {
    if (!m_screen || !m_screen->m_library)
        return;
    const LibraryProvider &lib = *m_screen->m_library;
    // The library reports many kinds of change. Only a moved guide revision or a different number
    // of favourite channels makes the rows read their facts again.
    Fnv1a64 h;
    h.addUInt64(std::uint64_t(lib.epgRevision));
    h.addUInt64(std::uint64_t(lib.favoriteChannelIds.size()));
    if (m_bodyHash && *m_bodyHash == h.value)
        return;
    m_bodyHash = h.value;
    m_rows->refreshFacts();
}

void LiveTvCategories::setSearchText(const QString &text) {
    if (text == m_searchText)
        return;
    m_searchText = text;
    emit searchTextChanged();
    // While the tab is hidden the text is only stored; the next onScreenChanged() that finds it
    // shown filters and loads with it.
    if (!shown())
        return;
    // The grid filters on each edit, as that needs no fetch. Only the channel search waits for a
    // pause in typing, and each edit restarts that wait.
    publish();
    emit changed();
    m_searchDebounce.cancel();
    m_searchDebounce = clock().callAfter(kSearchDebounceMs, this, [this] {
        if (shown())
            syncChannelFallback(true);
    });
}

// Requests made before the timer fires collapse into one sync. The force flags are joined, so a
// forced request is not lost among unforced ones.
void LiveTvCategories::scheduleSync(bool force) {
    m_syncForce = m_syncForce || force;
    if (m_syncPending)
        return;
    m_syncPending = true;
    // After the frame, as the tab's build asks.
    QTimer::singleShot(0, this, [this] {
        // Both flags are cleared before the sync runs, so a request made during it arms a new
        // timer instead of being swallowed.
        const bool forced = m_syncForce;
        m_syncPending = false;
        m_syncForce = false;
        if (shown())
            syncChannelFallback(forced);
    });
}

// ---- The fallback.

void LiveTvCategories::resetFallback() {
    // Loads in flight are not cancelled; they compare this number after their await and drop their
    // page when it has moved.
    ++m_channelGeneration;
    m_channels.clear();
    m_rows->clear();
    m_channelQuery.reset();
    m_channelKey.reset();
    m_channelsLoading = false;
    // An empty list counts as complete, which keeps channelScrolled() from asking for further
    // pages of it.
    m_channelsComplete = true;
    m_channelsAppending = false;
}

void LiveTvCategories::syncChannelFallback(bool force) {
    publish();
    if (!shouldShowChannels(m_filtered)) {
        // The reset and the signal come only when something was held, so repeated syncs over a
        // visible grid stay silent.
        if (!m_channels.empty() || m_channelsLoading || m_channelKey || m_channelQuery) {
            resetFallback();
            emit changed();
        }
        return;
    }
    const QString trimmed = trimmedSearch();
    const std::optional<QString> query = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    // The key names what the channels were loaded for: the source selection and the trimmed query.
    // Either one changing makes the loaded rows outdated.
    Fnv1a64 h;
    hashCategoryText(h, m_screen ? m_screen->categoriesSourceSelectionKey() : QString());
    h.addByte(query ? 1 : 0);
    hashCategoryText(h, query.value_or(QString()));
    const std::uint64_t key = h.value;
    // Rows are kept only when they were loaded for this key and the load has ended. In any other
    // case a new load starts, and its higher generation outdates one still running.
    if (!force && m_channelKey == key && !m_channelsLoading)
        return;
    detach(reloadChannels(query, key), kLiveTvCategoriesTag);
}

// Everything up to the first await runs at once: the old rows go, and the key and loading flag are
// set before the signal, so the view shows loading and scrolling cannot ask for a page meanwhile.
QCoro::Task<> LiveTvCategories::reloadChannels(std::optional<QString> query, std::uint64_t key) {
    QPointer<LiveTvCategories> self(this);
    const int generation = ++m_channelGeneration;
    m_channels.clear();
    m_rows->clear();
    m_channelQuery = query;
    m_channelKey = key;
    m_channelsLoading = true;
    m_channelsComplete = false;
    m_channelsAppending = false;
    emit changed();
    // The object can be destroyed during the await, so the guarded pointer is tested first and the
    // members are read only if it still holds.
    const auto current = [&] { return self && shown() && generation == m_channelGeneration; };
    std::vector<MediaItem> page;
    bool failed = false;
    try {
        auto fetch = fetchPage(query, 0);
        page = co_await fetch;
    } catch (const std::exception &e) {
        // Only noted here, because the state may be touched only after the check below shows that
        // this load is still the current one.
        failed = true;
        KivoLog::w(kLiveTvCategoriesTag, QStringLiteral("categories fallback failed"),
                   QString::fromUtf8(e.what()));
    }
    if (!current())
        co_return;
    m_channelsLoading = false;
    // The key stays set after a failure, so an unforced sync for the same query does not try
    // again, while a forced one does.
    if (failed) {
        m_channels.clear();
        m_channelsComplete = true;
    } else {
        // A page shorter than asked is the last one. When the channels end exactly at a page
        // boundary, the next request returns 0 rows and closes the list then.
        m_channelsComplete = int(page.size()) < kPageSize;
        m_channels = std::move(page);
        m_rows->setChannels(m_channels);
    }
    emit changed();
}

// A fetch function set on the object takes precedence over the screen's. Without either the page
// is empty, which callers take as the end of the list.
QCoro::Task<std::vector<MediaItem>> LiveTvCategories::fetchPage(std::optional<QString> query, int offset) {
    if (m_fetch) {
        auto page = m_fetch(std::move(query), offset, kPageSize);
        co_return co_await page;
    }
    if (!m_screen)
        co_return std::vector<MediaItem>{};
    auto page = m_screen->fetchCategoryChannels(std::move(query), offset, kPageSize);
    co_return co_await page;
}

void LiveTvCategories::channelScrolled(double offset, double maxOffset) {
    if (m_channelsComplete || m_channelsAppending || m_channelsLoading)
        return;
    // When the whole scroll range is shorter than the margin, the threshold is negative and any
    // report from offset 0 on asks for the next page.
    if (offset > maxOffset - kNearEndPx)
        detach(appendChannels(), kLiveTvCategoriesTag);
}

QCoro::Task<> LiveTvCategories::appendChannels() {
    if (m_channelsAppending || m_channelsComplete || m_channelsLoading)
        co_return;
    QPointer<LiveTvCategories> self(this);
    // The generation and query are copied because a reload can replace both during the await. The
    // offset is the number of rows held: 200 rows ask from offset 200.
    const int generation = m_channelGeneration;
    const std::optional<QString> query = m_channelQuery;
    const int offset = int(m_channels.size());
    // Set before the await, so scroll reports arriving meanwhile do not request the same offset
    // twice.
    m_channelsAppending = true;
    std::vector<MediaItem> page;
    try {
        auto fetch = fetchPage(query, offset);
        page = co_await fetch;
    } catch (const std::exception &e) {
        // The list stays as it was; the next scroll near the end asks again.
        if (self)
            m_channelsAppending = false;
        KivoLog::w(kLiveTvCategoriesTag, QStringLiteral("categories fallback page failed"),
                   QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self)
        co_return;
    // The tab was left or the list replaced while the page was loading. Its rows continue a list
    // that is gone, so they must not be added to the present one.
    if (!shown() || generation != m_channelGeneration) {
        m_channelsAppending = false;
        co_return;
    }
    // Both lists must grow alike: row actions look channels up in m_rows, while the next offset is
    // the size of m_channels.
    m_channels.insert(m_channels.end(), page.begin(), page.end());
    m_rows->appendChannels(page);
    if (int(page.size()) < kPageSize)
        m_channelsComplete = true;
    m_channelsAppending = false;
    emit changed();
}

// ---- Tiles and rows.

void LiveTvCategories::openCategory(int row) {
    if (const std::optional<IptvCategory> c = categoryAt(row); c && m_screen)
        m_screen->openCategory(c->id);
}

void LiveTvCategories::toggleFavorite(int row) {
    const std::optional<IptvCategory> c = categoryAt(row);
    if (c && m_screen && m_screen->m_library)
        detach(m_screen->m_library->live().pins().toggleFavoriteCategory(*c), kLiveTvCategoriesTag);
}

void LiveTvCategories::categoryActions(int row) {
    if (const std::optional<IptvCategory> c = categoryAt(row))
        detach(categoryActionsTask(*c), kLiveTvCategoriesTag);
}

QCoro::Task<> LiveTvCategories::categoryActionsTask(IptvCategory category) {
    if (!m_screen)
        co_return;
    QPointer<LiveTvCategories> self(this);
    // Copied first because the category is moved into the call below. The callback runs once the
    // sheet has closed, when this object may be gone, hence the guarded pointer.
    const QString id = category.id;
    auto shown = showLiveCategoryActions(std::move(category), m_screen->context(), [self, id] {
        if (self && self->m_screen)
            self->m_screen->openCategory(id);
    });
    co_await shown;
}

namespace {

QCoro::Task<> toggleLiveCategoryHidden(IptvCategory category, UiContext ctx) {
    if (!ctx.library)
        co_return;
    QPointer<ParentalLockProvider> lock(ctx.library->parentalLock.data());
    if (!lock)
        co_return;
    // The name and the earlier state are read before the toggle, which takes the category by move
    // and changes the state they describe.
    const QString name = cleanIptvDisplayName(category.name);
    const bool wasHidden = lock->hiddenLiveCategoryIds().contains(category.id);
    // Only hiding asks for a PIN; a hidden category can be shown again without one.
    if (!wasHidden && !lock->hasPin()) {
        // Hiding needs a PIN: nothing is saved, and the bar says so.
        if (ctx.messenger)
            ctx.messenger->showText(ctx.texts.hideCategoryNeedsPin());
        co_return;
    }
    // Worded for success before the attempt; a failure replaces it with the error's text.
    QString message = wasHidden ? ctx.texts.categoryShown(name) : ctx.texts.categoryHidden(name);
    bool saved = true;
    try {
        auto toggle = lock->toggleHiddenLiveCategory(std::move(category));
        co_await toggle;
    } catch (const std::exception &e) {
        // The stores refused: nothing was hidden or shown.
        KivoLog::w(kLiveTvCategoriesTag, QStringLiteral("category visibility not saved"),
                   QString::fromUtf8(e.what()));
        message = plainErrorText(QString::fromUtf8(e.what()));
        saved = false;
    }
    // The await can outlast the screen, so the messenger and the context are checked again before
    // any text is shown.
    if (!ctx.messenger || !ctx.mounted())
        co_return;
    // An unlocked session shows everything: the hidden category leaves the
    // lists once the lock engages.
    if (saved && !wasHidden && lock && lock->hasPin() && lock->unlocked())
        message += QStringLiteral(" · ") + ctx.texts.hideCategoryHelp();
    ctx.messenger->showText(message);
}

} // namespace

QCoro::Task<> showLiveCategoryActions(IptvCategory category, UiContext ctx, std::function<void()> open) {
    if (!ctx.modals)
        co_return;
    QPointer<LibraryProvider> library = ctx.library;
    const ParentalLockProvider *lock = library ? library->parentalLock.data() : nullptr;
    std::optional<LiveCategoryActionsModel::Visibility> visibility;
    // Without a parental lock this stays empty, and the sheet then leaves out the hide or show
    // tile.
    if (lock)
        visibility = LiveCategoryActionsModel::Visibility{lock->hiddenLiveCategoryIds().contains(category.id),
                                                          lock->hasPin()};
    const bool favourite = library && iptvCategoryIsFavorite(category, library->favoriteCategoryIds);
    // The sheet gets only a raw pointer, so this coroutine has to hold the model until the sheet
    // has closed.
    auto model = makeModalModel<LiveCategoryActionsModel>(cleanIptvDisplayName(category.name), favourite,
                                                          visibility, ctx.texts);
    AppModalOptions options;
    options.showDragHandle = true;
    auto shown = showClosable(*ctx.modals, LiveCategoryActionsModel::contentUrl(), model.get(), options);
    const std::optional<QVariant> result = co_await shown;
    // No result means that the sheet closed without a choice.
    if (!result || !ctx.mounted())
        co_return;
    const QString choice = result->toString();
    // These words must match the action strings that LiveCategoryActionsModel gives its tiles; one
    // that matches nothing here has no effect. The library is tested again because it may have
    // gone while the sheet was open.
    if (choice == u"open") {
        if (open)
            open();
    } else if (choice == u"favorite" && library) {
        auto toggle = library->live().pins().toggleFavoriteCategory(category);
        co_await toggle;
    } else if (choice == u"visibility") {
        auto toggle = toggleLiveCategoryHidden(std::move(category), std::move(ctx));
        co_await toggle;
    }
}

// The row counts in the channel list, not among the categories, so it is looked up in m_rows. The
// same holds for the other row methods below.
void LiveTvCategories::activateRow(int row) {
    if (const std::optional<MediaItem> channel = m_rows->channelAt(row); channel && m_screen)
        detach(openLivePlayback(m_screen->context(), *channel), kLiveTvCategoriesTag);
}

void LiveTvCategories::showRowActions(int row, QPointF anchor, QSizeF screen) {
    if (const std::optional<MediaItem> channel = m_rows->channelAt(row); channel && m_screen)
        m_screen->showChannelActions(*channel, anchor, screen);
}

void LiveTvCategories::toggleFavoriteRow(int row) {
    const std::optional<MediaItem> channel = m_rows->channelAt(row);
    if (channel && m_screen && m_screen->m_library)
        detach(m_screen->m_library->live().pins().toggleFavoriteChannel(*channel), kLiveTvCategoriesTag);
}

void LiveTvCategories::startOverRow(int row) {
    if (const std::optional<MediaItem> channel = m_rows->channelAt(row); channel && m_screen)
        detach(m_screen->startOverTask(*channel), kLiveTvCategoriesTag);
}

int LiveTvCategories::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_filtered.size());
}

QVariant LiveTvCategories::data(const QModelIndex &index, int role) const {
    const std::optional<IptvCategory> c = categoryAt(index.row());
    if (!index.isValid() || !c)
        return {};
    const std::optional<qint64> count = countOf(*c);
    switch (role) {
    case CategoryIdRole:
        return c->id;
    case NameRole:
        return cleanIptvDisplayName(c->name);
    case LabelRole:
        // The isolation keeps a right-to-left name from pulling the dot and the number out of
        // their places.
        return count ? bidiIsolated(cleanIptvDisplayName(c->name)) + QStringLiteral(" · ") +
                           QString::number(*count)
                     : cleanIptvDisplayName(c->name);
    case DetailRole:
        if (!count)
            return QStringLiteral("Open");
        return *count == 1 ? QStringLiteral("1 channel")
                           : QString::number(*count) + QStringLiteral(" channels");
    case FavoriteRole:
        return isFavorite(*c);
    case SelectedRole:
        // Without a selection the comparison is false for every row.
        return m_screen && m_screen->categoryId() == c->id;
    case StarTipRole:
        return isFavorite(*c) ? QStringLiteral("Remove favorite category")
                              : QStringLiteral("Favorite category");
    default:
        return {};
    }
}

QHash<int, QByteArray> LiveTvCategories::roleNames() const {
    return {{CategoryIdRole, "categoryId"}, {NameRole, "name"},         {LabelRole, "label"},
            {DetailRole, "detail"},         {FavoriteRole, "favorite"}, {SelectedRole, "selected"},
            {StarTipRole, "starTip"}};
}

// ---- The category's action sheet.

LiveCategoryActionsModel::LiveCategoryActionsModel(QString title, bool favorite,
                                                   std::optional<Visibility> visibility,
                                                   const AppLocalizations &texts, QObject *parent)
    : QObject(parent), m_title(std::move(title)) {
    const auto tile = [](QString action, QString label, QString help, QString icon, bool active) {
        return QVariantMap{{QStringLiteral("action"), std::move(action)},
                           {QStringLiteral("label"), std::move(label)},
                           {QStringLiteral("help"), std::move(help)},
                           {QStringLiteral("icon"), std::move(icon)},
                           {QStringLiteral("active"), active}};
    };
    m_actions.append(
        tile(QStringLiteral("open"), texts.openCategory(), QString(), QStringLiteral("live_tv"), false));
    m_actions.append(tile(QStringLiteral("favorite"), favorite ? texts.unpinCategory() : texts.pinCategory(),
                          texts.pinCategoryHelp(),
                          favorite ? QStringLiteral("star-fill") : QStringLiteral("star"), favorite));
    // The eye icon shows what a tap will do, whereas the star above shows the present state.
    // Without a PIN the tile still appears, but its help says that one is needed.
    if (visibility)
        m_actions.append(tile(
            QStringLiteral("visibility"), visibility->hidden ? texts.showCategory() : texts.hideCategory(),
            visibility->hasPin ? texts.hideCategoryHelp() : texts.hideCategoryNeedsPin(),
            visibility->hidden ? QStringLiteral("visibility") : QStringLiteral("visibility_off"), false));
}

QUrl LiveCategoryActionsModel::contentUrl() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Kivo/tv/LiveCategoryActions.qml"));
}

void LiveCategoryActionsModel::choose(const QString &action) {
    // The action string becomes the sheet's result, which showLiveCategoryActions() is waiting
    // for; without a closer the choice does nothing.
    if (m_closer)
        m_closer(action);
}

} // namespace kivo

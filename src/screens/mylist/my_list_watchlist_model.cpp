/*
 * Builds the poster grid of the watchlist tab in two stages. readRows fetches the items of the
 * effective source and prepares a row and a finished cell look for each; refresh then picks the
 * visible ones and hands them to applyLooks, which updates the view. rebuild forces both stages,
 * while a new query, kind or sort normally needs the second alone. start shows default preferences
 * first and loads the stored ones afterwards. Coroutines keep a copy of the m_alive flag and test
 * it after waiting, before touching members.
 */
#include "screens/mylist/my_list_watchlist_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/home/library_home_shelves.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_collections.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"
#include "screens/mylist/my_list_screen_model.h"
#include "services/diagnostics/kivo_log.h"
#include "services/trackers/tracker_list_shell.h"
#include "theme/adaptive_layout.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/assign_field.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"
#include "widgets/resolving_dialog.h"

namespace kivo {

namespace {

const QString kMyListTag = QStringLiteral("mylist");

QVariantMap chipOption(const QString &value, const QString &label) {
    return {{QStringLiteral("value"), value}, {QStringLiteral("label"), label}};
}

// The parameters are taken by value because they must outlive the caller while the coroutine is
// suspended. A library that has gone by the time it runs counts as nothing found.
QCoro::Task<std::optional<MediaItem>> lookUpPlaceholder(QPointer<LibraryProvider> library, MediaItem item) {
    if (!library || library->isDisposed())
        co_return std::nullopt;
    auto looking = library->trackers().simkl().resolveWatchingTapAsync(std::move(item));
    co_return co_await looking;
}

// QString::toLower, with plain ASCII lower-cased in one pass.
QString lowerCased(const QString &text) {
    const qsizetype n = text.size();
    const char16_t *in = reinterpret_cast<const char16_t *>(text.constData());
    qsizetype first = 0;
    // Skips the leading part that needs no change. A title that is already lower-case ASCII is
    // returned as it is, without a new buffer.
    while (first < n && in[first] < 0x80 && !(in[first] >= u'A' && in[first] <= u'Z'))
        ++first;
    if (first == n)
        return text;
    // Starting at first is enough, since the units before it are known to be ASCII. One unit from
    // 0x80 up sends the whole text to Qt's own conversion.
    for (qsizetype i = first; i < n; ++i)
        if (in[i] >= 0x80)
            return text.toLower();
    // The buffer starts without defined contents, so the loop below must write all n units.
    QString out(n, Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    // Capital and small ASCII letters lie 32 apart: 'D' is 68 and 'd' is 100, so "Dune 2" becomes
    // "dune 2".
    for (qsizetype i = 0; i < n; ++i)
        to[i] = in[i] >= u'A' && in[i] <= u'Z' ? char16_t(in[i] + 32) : in[i];
    return out;
}

} // namespace

MyListWatchlistModel::MyListWatchlistModel(QObject *parent) : QAbstractListModel(parent) {}

// The flag is shared with suspended coroutines, which outlive this object and learn from it that
// the members are gone.
MyListWatchlistModel::~MyListWatchlistModel() {
    *m_alive = false;
}

int MyListWatchlistModel::columnsFor(double contentWidth) {
    return AdaptiveLayout::posterGridColumns(contentWidth);
}

QObject *MyListWatchlistModel::libraryObject() const {
    return m_library.data();
}

// No connection to the library's change signal is made here; later changes arrive through
// setRevision.
void MyListWatchlistModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    emit wiringChanged();
    if (m_started)
        rebuild();
}

QObject *MyListWatchlistModel::routerObject() const {
    return m_router.data();
}

void MyListWatchlistModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *MyListWatchlistModel::textsObject() const {
    return m_texts.data();
}

void MyListWatchlistModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, [this] {
            // Badges and subtitles are stored as finished text in the cell looks, so a language
            // change has to build them again.
            if (m_started)
                rebuild();
        });
    emit wiringChanged();
}

QObject *MyListWatchlistModel::actionsObject() const {
    return m_actions.data();
}

void MyListWatchlistModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

QString MyListWatchlistModel::initialSourceName() const {
    return m_initial ? MyListSourceFilterX::name(*m_initial) : QString();
}

void MyListWatchlistModel::setInitialSourceName(const QString &name) {
    setInitialSource(name.isEmpty() ? std::nullopt : std::optional(MyListSourceFilterX::fromName(name)));
}

// The value is read when preferences are applied, in start and loadPrefs. Setting it later changes
// the property but not the rows already shown.
void MyListWatchlistModel::setInitialSource(std::optional<MyListSourceFilter> source) {
    // Folded before the comparison, so going from simklWatching to simkl counts as no change.
    if (source == MyListSourceFilter::simkl)
        source = MyListSourceFilter::simklWatching;
    if (source == m_initial)
        return;
    m_initial = source;
    emit wiringChanged();
}

void MyListWatchlistModel::setPortrait(bool portrait) {
    if (!assignField(m_portrait, portrait))
        return;
    emit layoutChanged();
    // The orientation is part of each prepared look, so the looks must be rebuilt, not just laid
    // out again.
    if (m_started)
        rebuild();
}

void MyListWatchlistModel::setRevision(int revision) {
    if (!assignField(m_revision, revision))
        return;
    emit revisionChanged();
    if (m_started)
        rebuild();
}

// The width affects the column count alone, so no rows are touched.
void MyListWatchlistModel::setViewWidth(double width) {
    if (assignField(m_viewWidth, width))
        emit layoutChanged();
}

int MyListWatchlistModel::columns() const {
    const LayoutContext context = LayoutContext::of(QSizeF(m_viewWidth, 0), 1.0, false);
    return columnsFor(AdaptiveLayout::contentWidth(context));
}

double MyListWatchlistModel::pageLeft() const {
    return AppLayout::pagePadding().left;
}

double MyListWatchlistModel::pageTop() const {
    return AppLayout::pagePadding().top;
}

double MyListWatchlistModel::pageRight() const {
    return AppLayout::pagePadding().right;
}

double MyListWatchlistModel::pageBottom() const {
    return AppLayout::pagePadding().bottom;
}

bool MyListWatchlistModel::tvShell() const {
    return TvPlatform::isTvShell();
}

// The pointer becomes null when the library is destroyed, but a library can also be disposed while
// still existing, so both are tested before it is used.
bool MyListWatchlistModel::usable() const {
    return m_library && !m_library->isDisposed();
}

QString MyListWatchlistModel::kindName() const {
    return MyListKindFilterX::name(m_prefs.kind);
}

// Reports the source in effect, not the stored choice. If trakt is stored but not offered, this
// says all while m_prefs still holds trakt.
QString MyListWatchlistModel::sourceName() const {
    return MyListSourceFilterX::name(m_effective);
}

QString MyListWatchlistModel::sortName() const {
    return MyListSortX::name(m_prefs.sort);
}

QVariantList MyListWatchlistModel::kindOptions() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    return {chipOption(MyListKindFilterX::name(MyListKindFilter::all), t.all()),
            chipOption(MyListKindFilterX::name(MyListKindFilter::movies), t.movies()),
            chipOption(MyListKindFilterX::name(MyListKindFilter::series), t.series())};
}

QVariantList MyListWatchlistModel::sourceOptions() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    QVariantList options;
    // Uses the facts of the last refresh, so the chips agree with the rows on display.
    for (MyListSourceFilter source : myListOfferedSources(m_facts))
        options << chipOption(MyListSourceFilterX::name(source), myListSourceLabel(source, t));
    return options;
}

QVariantList MyListWatchlistModel::sortOptions() const {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    return {chipOption(MyListSortX::name(MyListSort::recentlyAdded), t.sortRecentlyAdded()),
            chipOption(MyListSortX::name(MyListSort::titleAsc), t.sortTitleAz())};
}

QString MyListWatchlistModel::searchHint() const {
    return (m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en")).myListSearchHint();
}

QString MyListWatchlistModel::body() const {
    if (!m_looks.empty())
        return QStringLiteral("grid");
    // Until the stored preferences have arrived an empty grid is "none", which keeps the empty
    // pane from appearing before the real filter is known.
    return m_loaded ? QStringLiteral("empty") : QStringLiteral("none");
}

// Works once; later calls return at the guard. The flag must be set before anything else can
// change, because the setters rebuild only after the start.
void MyListWatchlistModel::start() {
    if (m_started)
        return;
    m_started = true;
    m_prefs = applyMyListInitialSource(MyListUiPrefs{}, m_initial);
    m_loaded = false;
    // Rows appear from the defaults right away, without waiting for the read that follows.
    rebuild();
    detach(loadPrefs(), kMyListTag);
}

QCoro::Task<> MyListWatchlistModel::loadPrefs() {
    if (!usable())
        co_return;
    // Copied before the first wait: after it this object may be gone, and reading m_alive itself
    // would then be invalid.
    const std::shared_ptr<bool> alive = m_alive;
    auto reading = m_library->vod().collections().loadMyListUiPrefs();
    MyListUiPrefs stored = co_await reading;
    if (!*alive)
        co_return;
    // The route's source is laid over the stored preferences again, or the stored source would
    // replace the one the page was opened with.
    m_prefs = applyMyListInitialSource(stored, m_initial);
    m_loaded = true;
    // A refresh is enough, since it reads the rows again by itself if the stored source differs
    // from the one shown.
    refresh();
}

// Takes its own copy of the preferences, so later choices do not alter what is being written.
QCoro::Task<> MyListWatchlistModel::savePrefs(MyListUiPrefs prefs) {
    if (!usable())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    auto saving = m_library->home().shelves().saveMyListUiPrefs(std::move(prefs));
    co_await saving;
    if (*alive)
        ++m_saves;
}

void MyListWatchlistModel::setQuery(const QString &text) {
    if (text == m_query)
        return;
    m_query = text;
    refresh();
}

// The grid is updated first and the save runs detached, so a slow write does not hold up the
// display. Fields not named in the changes keep their values.
void MyListWatchlistModel::choose(const MyListUiPrefs::Changes &changes) {
    m_prefs = m_prefs.copyWith(changes);
    refresh();
    detach(savePrefs(m_prefs), kMyListTag);
}

void MyListWatchlistModel::chooseKind(const QString &name) {
    choose({.kind = MyListKindFilterX::fromName(name)});
}

void MyListWatchlistModel::chooseSource(const QString &name) {
    choose({.source = MyListSourceFilterX::fromName(name)});
}

void MyListWatchlistModel::chooseSort(const QString &name) {
    choose({.sort = MyListSortX::fromName(name)});
}

void MyListWatchlistModel::refreshOwnKeys() {
    // The keys are rebuilt only for a different list. The separate flag is needed because a null
    // watchlist equals the initial null pointer even though nothing has been read yet.
    if (m_ownKeysKnown && m_library->watchlist == m_ownKeysOf)
        return;
    m_ownKeys.clear();
    if (m_library->watchlist) {
        LibraryVodIndex &index = m_library->vod().index();
        for (const MediaItem &item : *m_library->watchlist)
            m_ownKeys.insert(index.searchDedupeKey(item));
    }
    // Holding the list also keeps its address from being reused, so a new list cannot be mistaken
    // for this one.
    m_ownKeysOf = m_library->watchlist;
    m_ownKeysKnown = true;
}

// Clearing the source makes the comparison in refresh fail, which leads to readRows.
void MyListWatchlistModel::rebuild() {
    m_rowsSource.reset();
    refresh();
}

// Remembers display titles by row position and trusts an entry only if the item's raw title is the
// same as before. After a reorder the entries that no longer match are computed again.
QString MyListWatchlistModel::titleOf(size_t place, const MediaItem &item, LibraryProvider *library) {
    // Live titles read the guide too, so only the others are kept.
    const bool pure = item.kind == MediaKind::vod || item.kind == MediaKind::series;
    if (place < m_titleMemo.size() && pure && m_titleMemo[place].known && m_titleMemo[place].of == item.title)
        return m_titleMemo[place].title;
    QString title = posterCellTitle(item, library);
    TitleMemo memo;
    // The lower-cased form starts out unknown, so a form belonging to an earlier title is dropped
    // with it.
    if (pure)
        memo = {item.title, title, {}, true, false};
    // For live and other kinds this stores a blank memo, which wipes what an earlier item left at
    // the place. Places must be visited in ascending order from 0, as readRows does, so that
    // appending keeps memo and row aligned.
    if (place < m_titleMemo.size())
        m_titleMemo[place] = std::move(memo);
    else if (place == m_titleMemo.size())
        m_titleMemo.push_back(std::move(memo));
    return title;
}

// Runs from refresh, after the library was found usable and m_effective was set. It fills
// m_entries and m_entryLooks in step, so one index serves both.
void MyListWatchlistModel::readRows(const AppLocalizations &t) {
    ++m_builds;
    LibraryProvider &library = *m_library;
    // The rows point into m_raw, which is refilled in place (its buffer is reused).
    m_entries.clear();
    m_entryLooks.clear();
    library.vod().collections().myListBrowseItems(m_effective, m_raw);
    m_rowsSource = m_effective;
    // Must precede the loop, which looks items up in these keys.
    refreshOwnKeys();
    // The new rows have empty lowerTitle fields, so refresh has to fill them before a search or
    // title sort.
    m_lowerTitles = false;
    LibraryHomeShelves &shelves = library.home().shelves();
    const QString seriesCorner = t.series().toUpper();
    m_entries.reserve(size_t(m_raw.size()));
    m_entryLooks.reserve(size_t(m_raw.size()));
    // Drops memos past the end when the list has become shorter.
    if (m_titleMemo.size() > size_t(m_raw.size()))
        m_titleMemo.resize(size_t(m_raw.size()));
    for (const MediaItem &item : std::as_const(m_raw)) {
        MyListRow row;
        row.item = &item;
        // The row is appended at the end of this pass, so the current size is its position.
        row.title = titleOf(m_entries.size(), item, &library);
        row.placeholder = isTrackerListShell(item);
        // Only a placeholder that no tracker rule badges asks whether the
        // own list holds it too.
        MyListBadge badge = myListBadgeFor(item, row.placeholder, m_effective, true);
        // Passing true above makes shelfLabel mean that no tracker rule matched. Only then is the
        // key computed and the question asked again with the real answer, which yields shelfLabel
        // or watching. For other rows onOwnList stays false without having been checked.
        if (row.placeholder && badge == MyListBadge::shelfLabel) {
            row.onOwnList = m_ownKeys.contains(library.vod().collections().myListDedupeKey(item));
            badge = myListBadgeFor(item, true, m_effective, row.onOwnList);
        }
        PosterCellInput input;
        input.badge =
            badge == MyListBadge::shelfLabel ? shelves.shelfSourceLabelFor(item, t) : myListBadgeText(badge, t);
        // The placeholder test comes first, so a series that is a placeholder says it is not in
        // the library instead of naming its kind.
        if (row.placeholder)
            input.subtitle = t.notInLibrary();
        else if (item.kind == MediaKind::series)
            input.subtitle = t.series();
        else if (item.tags.contains(QStringLiteral("simkl-watching")) && item.subtitle && !item.subtitle->isEmpty())
            input.subtitle = item.subtitle;
        input.portrait = m_portrait;
        // Agrees with showActions and showActionsAt, which ignore placeholders.
        input.hasMenu = !row.placeholder;
        input.seriesCornerText = seriesCorner;
        // Has to come before the next line, which moves the row and its title away.
        m_entryLooks.push_back(posterCellLook(item, input, row.title, t));
        m_entries.push_back(std::move(row));
    }
}

// Brings facts, effective source, rows, visible indexes and looks up to date in that order, each
// step using the one before. Without a usable library everything is emptied, including the rows
// that point into m_raw.
void MyListWatchlistModel::refresh() {
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    std::vector<PosterCellLook> looks;
    if (!usable()) {
        m_raw.clear();
        m_entries.clear();
        m_entryLooks.clear();
        m_rowsSource.reset();
        m_visible.clear();
        m_facts = {};
        m_effective = MyListSourceFilter::all;
    } else {
        m_facts = MyListScreenModel::facts(*m_library);
        m_effective = myListEffectiveSource(m_prefs.source, m_facts);
        // An unset m_rowsSource differs from any source, so a rebuild or a first run gets here as
        // well.
        if (m_rowsSource != m_effective)
            readRows(t);
        // Only the search and the title sort read the lower-cased titles.
        if (!m_lowerTitles && (m_prefs.sort == MyListSort::titleAsc || !m_query.trimmed().isEmpty())) {
            // With the recently-added sort and a blank query this work is skipped, since
            // myListVisibleRows then does not read lowerTitle.
            for (size_t i = 0; i < m_entries.size(); ++i) {
                MyListRow &row = m_entries[i];
                // The lower-cased form is of the display title alone.
                TitleMemo *memo = i < m_titleMemo.size() && m_titleMemo[i].known && m_titleMemo[i].title == row.title
                                      ? &m_titleMemo[i]
                                      : nullptr;
                if (memo && memo->lowerKnown) {
                    row.lowerTitle = memo->lower;
                    continue;
                }
                row.lowerTitle = lowerCased(row.title);
                if (memo) {
                    memo->lower = row.lowerTitle;
                    memo->lowerKnown = true;
                }
            }
            m_lowerTitles = true;
        }
        m_visible = myListVisibleRows(m_entries, m_prefs, m_query);
        looks.reserve(m_visible.size());
        // Looks are copied, not moved, because the next query or filter picks from the same
        // prepared set.
        for (size_t i : m_visible)
            looks.push_back(m_entryLooks[i]);
    }
    // Must be decided before the next line moves looks away.
    m_empty = looks.empty() && m_loaded ? myListEmptyPaneFor(m_effective, m_facts, t) : MyListEmptyPane{};
    applyLooks(std::move(looks));
    // Sent after the model has its new rows, so a reader of body sees the matching state.
    emit stateChanged();
}

// Keeps the view's cells when the same ids stand in the same order. With ids a, b, c and a new
// badge on b, one dataChanged for row 1 goes out; if c disappears, the whole model is reset.
void MyListWatchlistModel::applyLooks(std::vector<PosterCellLook> looks) {
    bool sameIds = looks.size() == m_looks.size();
    for (size_t i = 0; sameIds && i < looks.size(); ++i)
        sameIds = looks[i].id == m_looks[i].id;
    if (!sameIds) {
        beginResetModel();
        m_looks = std::move(looks);
        endResetModel();
        return;
    }
    for (size_t i = 0; i < looks.size(); ++i) {
        if (looks[i] == m_looks[i])
            continue;
        // Stored before the signal, since views answer it by calling data.
        m_looks[i] = std::move(looks[i]);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

// Translates a grid row to an entry through m_visible. The pointer holds until the rows are next
// read or cleared; a row out of range gives null.
const MyListRow *MyListWatchlistModel::visibleRow(int row) const {
    if (row < 0 || size_t(row) >= m_visible.size())
        return nullptr;
    return &m_entries[m_visible[size_t(row)]];
}

QVariant MyListWatchlistModel::itemAt(int row) const {
    const MyListRow *found = visibleRow(row);
    return found ? QVariant::fromValue(*found->item) : QVariant();
}

// openItem receives a copy of the item, so a refill of m_raw during its waits does no harm.
void MyListWatchlistModel::open(int row) {
    if (const MyListRow *found = visibleRow(row))
        detach(openItem(*found->item), kMyListTag);
}

QCoro::Task<std::optional<MediaItem>> MyListWatchlistModel::resolveInDialog(MediaItem item) {
    QPointer<LibraryProvider> library(m_library);
    // Captures copies and not this, so the lookup does not depend on the model still existing.
    ResolvingLookup lookup = [library, item]() { return lookUpPlaceholder(library, item); };
    const UiContext context = m_actions ? m_actions->contextFor(this) : UiContext{};
    // Without a place to show a dialog the lookup runs on its own, with the same result.
    if (!context.modals) {
        auto looking = lookup();
        co_return co_await looking;
    }
    auto showing = showResolvingDialog(*context.modals, context.texts.resolvingEllipsis(), std::move(lookup));
    co_return co_await showing;
}

// An ordinary item goes straight to the router. A placeholder is first matched without waiting,
// then through the dialog's lookup, and ends in a short message if both leave it a placeholder.
QCoro::Task<> MyListWatchlistModel::openItem(MediaItem item) {
    if (!usable())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    if (isTrackerListShell(item)) {
        std::optional<MediaItem> candidate = m_library->trackers().simkl().resolveWatchingTap(item);
        // A match that is itself a placeholder cannot be played, so it counts as no match.
        if (!candidate || isTrackerListShell(*candidate)) {
            try {
                auto resolving = resolveInDialog(item);
                candidate = co_await resolving;
            } catch (const std::exception &e) {
                // A failed lookup is one that found nothing.
                KivoLog::w(kMyListTag, QStringLiteral("placeholder not resolved"), errorText(e));
                candidate.reset();
            }
            // Falling back to the item, itself a placeholder, sends a failed lookup to the message
            // below.
            if (!candidate)
                candidate = item;
        }
        // The dialog may have been open for a long time; from here on members are used again.
        if (!*alive)
            co_return;
        if (isTrackerListShell(*candidate)) {
            const UiContext context = m_actions ? m_actions->contextFor(this) : UiContext{};
            if (context.messenger) {
                context.messenger->clearSnackBars();
                context.messenger->showText(context.texts.noLocalStreamYet());
            }
            co_return;
        }
        item = *candidate;
    }
    if (m_router)
        m_router->push(item.kind == MediaKind::series ? ItemRoutes::kSeries : ItemRoutes::kPlayer, item);
}

// Rows out of range and placeholders are ignored, as is a call while no actions object is wired.
void MyListWatchlistModel::showActions(int row) {
    const MyListRow *found = visibleRow(row);
    if (m_actions && found && !found->placeholder)
        m_actions->showActions(this, itemAt(row));
}

void MyListWatchlistModel::showActionsAt(int row, QPointF anchor, QSizeF screen) {
    const MyListRow *found = visibleRow(row);
    if (m_actions && found && !found->placeholder)
        m_actions->showActionsAt(this, itemAt(row), anchor, screen);
}

// A flat list has no children, so a valid parent must report 0 rows.
int MyListWatchlistModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_looks.size());
}

// Reads m_looks, which changes together with the model signals, and not m_visible, which refresh
// replaces earlier.
QVariant MyListWatchlistModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || size_t(index.row()) >= m_looks.size())
        return {};
    return posterCellData(m_looks[size_t(index.row())], role);
}

QHash<int, QByteArray> MyListWatchlistModel::roleNames() const {
    return posterCellRoleNames();
}

} // namespace kivo

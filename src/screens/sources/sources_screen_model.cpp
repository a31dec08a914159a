/*
 * Feeds the sources screen with one row per source that the parental lock lets through, and
 * carries out the user's actions on them. Library, lock and language changes lead to rebuild,
 * which compares a stamp and merges new rows into the old ones; sync ticks take the shorter way
 * through refreshStatus. Actions enter through plain methods that detach a coroutine, which passes
 * guard before it touches the library. Since the screen or the library can vanish during a wait,
 * the coroutines hold a weak pointer to the model and look the source up again by id afterwards.
 */
#include "screens/sources/sources_screen_model.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_sync_status_tick.h"
#include "services/network/plain_error_text.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "core/errors.h"
#include "core/stable_hash.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library_provider.h"
#include "screens/sources/source_dialogs.h"
#include "screens/sources/source_list_texts.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/library/source_colors.h"
#include "services/parental/parental_lock_provider.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/assign_field.h"
#include "widgets/parental_unlock.h"

#include <QColor>

namespace kivo {

namespace {

const QString kSourcesScreenModelTag = QStringLiteral("sources");

// Runs a change of the list; its message reaches the user when it fails.
QCoro::Task<> showingFailure(QPointer<AppScaffoldMessenger> messenger, QCoro::Task<bool> change) {
    // The messenger is a weak pointer because the screen may close while the change runs.
    try {
        co_await change;
    } catch (const UserFacingError &e) {
        // With nobody to show the message, the error goes on to the caller instead of being lost.
        // Other exception types are not caught here and pass through as well.
        if (!messenger)
            throw;
        messenger->showText(e.message());
    }
}

std::function<SourcesScreenSheets(SourcesScreenModel &)> &defaultSheets() {
    // A static inside the function is created on first use, so it does not depend on the start-up
    // order of other globals. All models in the process share it.
    static std::function<SourcesScreenSheets(SourcesScreenModel &)> factory;
    return factory;
}

QString typeIcon(IptvSourceType type) {
    switch (type) {
    case IptvSourceType::m3u:
        return QStringLiteral("playlist");
    case IptvSourceType::xtream:
        return QStringLiteral("cloud");
    case IptvSourceType::stalker:
        return QStringLiteral("router");
    case IptvSourceType::custom:
        return QStringLiteral("dataObject");
    case IptvSourceType::jellyfin:
        return QStringLiteral("dashboardCustomize");
    case IptvSourceType::emby:
        return QStringLiteral("liveTv");
    case IptvSourceType::plex:
        return QStringLiteral("gridView");
    case IptvSourceType::xmltv:
        return QStringLiteral("eventNote");
    }
    return QStringLiteral("playlist");
}

// Gives the position of the first match, or -1 when the id is not in the list.
int indexOf(const std::vector<IptvSource> &list, const QString &id) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == id)
            return int(i);
    return -1;
}

} // namespace

SourcesScreenModel::SourcesScreenModel(QObject *parent)
    : QAbstractListModel(parent), m_tvShell(TvPlatform::isTvShell()) {}

SourcesScreenModel::~SourcesScreenModel() = default;

// ---- wiring

QObject *SourcesScreenModel::library() const {
    return m_library.data();
}

void SourcesScreenModel::setLibrary(QObject *library) {
    // Taken before rebindTo replaces m_library, as the old tick can be reached just through the
    // old library. It is null if that library has already been destroyed.
    LibraryProvider *old = m_library.data();
    if (!rebindTo(m_library, library, this))
        return;
    // The tick is a sender of its own, separate from the library handed to rebindTo. Left
    // connected, it would keep refreshing this model for a library it no longer shows.
    if (old)
        QObject::disconnect(&old->sources().status().syncStatusTick(), nullptr, this, nullptr);
    if (m_library) {
        connect(m_library.data(), &LibraryProvider::changed, this, &SourcesScreenModel::rebuild);
        connect(&m_library->sources().status().syncStatusTick(), &LibrarySyncStatusTick::changed, this,
                &SourcesScreenModel::refreshStatus);
        pauseIdleOnce();
    }
    // Forgets the old stamp so that rebuild cannot take the new library's rows for unchanged.
    m_stamp.reset();
    emit wiringChanged();
    rebuild();
}

QObject *SourcesScreenModel::parental() const {
    return m_parental.data();
}

void SourcesScreenModel::setParental(QObject *parental) {
    if (!rebindTo(m_parental, parental, this))
        return;
    if (m_parental)
        connect(m_parental.data(), &ParentalLockProvider::changed, this, &SourcesScreenModel::rebuild);
    // The lock decides which sources are visible, so the rows have to be worked out again.
    m_stamp.reset();
    emit wiringChanged();
    rebuild();
}

QObject *SourcesScreenModel::modals() const {
    return m_modals.data();
}

void SourcesScreenModel::setModals(QObject *modals) {
    // Modal host, messenger and router do not affect the rows, so changing them needs no rebuild.
    if (rebindTo(m_modals, modals, this))
        emit wiringChanged();
}

QObject *SourcesScreenModel::messenger() const {
    return m_messenger.data();
}

void SourcesScreenModel::setMessenger(QObject *messenger) {
    if (rebindTo(m_messenger, messenger, this))
        emit wiringChanged();
}

QObject *SourcesScreenModel::texts() const {
    return m_texts.data();
}

void SourcesScreenModel::setTexts(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    // The Texts object stays the same when the language changes. The stamp does not cover the
    // language, so without the reset rebuild would return early and leave subtitles in the old
    // one.
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, [this] {
            m_stamp.reset();
            rebuild();
        });
    m_stamp.reset();
    emit wiringChanged();
    rebuild();
}

QObject *SourcesScreenModel::router() const {
    return m_router.data();
}

void SourcesScreenModel::setRouter(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

void SourcesScreenModel::setSheets(SourcesScreenSheets sheets) {
    m_sheets = std::move(sheets);
    // Keeps rebuild from replacing these with the default openers, even when the given set is
    // empty.
    m_sheetsSet = true;
    emit stateChanged();
}

void SourcesScreenModel::setDefaultSheets(std::function<SourcesScreenSheets(SourcesScreenModel &)> factory) {
    // Used the next time a model without openers rebuilds; a model that already took its openers
    // keeps its copy.
    defaultSheets() = std::move(factory);
}

void SourcesScreenModel::setTvShell(bool value) {
    if (assignField(m_tvShell, value))
        emit stateChanged();
}

bool SourcesScreenModel::canAdd() const {
    // Looks at the opener for the current shell alone: on a TV with just addSource set, nothing
    // can be added.
    return m_tvShell ? bool(m_sheets.tvAddSource) : bool(m_sheets.addSource);
}

QStringList SourcesScreenModel::sourceIds() const {
    QStringList out;
    for (const Row &row : m_rows)
        out << row.source.id;
    return out;
}

// ---- rows

std::uint64_t SourcesScreenModel::selectionStamp() const {
    // A cheap fingerprint of what the rows are built from, so that a library signal without a
    // relevant change costs no row work. Whatever a row shows and can change while the list object
    // stays the same must be mixed in here, or rebuild will skip it. Sync status is left out
    // because refreshStatus handles it. Needs a library.
    Fnv1a64 h;
    const LibraryProvider &lib = *m_library;
    h.addUInt64(std::uint64_t(reinterpret_cast<std::uintptr_t>(lib.sources().list().get())));
    h.addUInt64(std::uint64_t(lib.sources().list()->size()));
    h.addUInt64(std::uint64_t(lib.sourceVisibilityRevision));
    h.addUInt64(std::uint64_t(lib.sourceAppearanceRevision));
    h.addUInt64(std::uint64_t(lib.guide().epgFeedFailureRevision()));
    // Tells no error apart from an error with an empty text, which would add the same nothing to
    // the hash.
    h.addUInt64(lib.error ? 1 : 0);
    h.add(QStringView(lib.error.value_or(QString())));
    // Keeps the two texts apart: without it "ab" then "c" would hash like "a" then "bc".
    h.addSeparator();
    h.add(QStringView(m_parental ? m_parental->lockFilterStamp() : QString()));
    return h.value;
}

void SourcesScreenModel::rebuild() {
    // The stamp stays unset on this way out, so the first call with library and texts in place
    // does the work.
    if (!m_library || m_library->isDisposed() || !m_texts)
        return;
    // Lazily take the app's openers until the screen was given its own.
    if (!m_sheetsSet && defaultSheets() && !m_sheets.addSource && !m_sheets.editSource)
        m_sheets = defaultSheets()(*this);
    const std::uint64_t stamp = selectionStamp();
    // An unset stamp equals no value, so a reset forces the pass below.
    if (m_stamp == stamp)
        return;
    m_stamp = stamp;
    m_error = m_library->error.value_or(QString());
    std::vector<Row> next;
    for (const IptvSource &source : m_library->sources().parentalVisibleSources())
        next.push_back(rowFor(source));
    applyRows(std::move(next));
    if (m_reordering && !canReorder()) {
        // Off after the frame, when the screen still shows.
        QPointer<SourcesScreenModel> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                // Asked again because the list may have changed between queuing and running;
                // reordering then simply stays on.
                if (self && self->m_reordering && !self->canReorder()) {
                    self->m_reordering = false;
                    emit self->stateChanged();
                }
            },
            Qt::QueuedConnection);
    }
    emit stateChanged();
}

// Reads sync state and guide failure from the library at the time of the call, so calling it again
// on a stored source is enough to refresh its row. Callers check library and texts first.
SourcesScreenModel::Row SourcesScreenModel::rowFor(const IptvSource &source) const {
    Row row;
    row.source = source;
    row.syncing = m_library->sources().status().isSourceSyncActivity(source.id);
    row.status = m_library->sources().status().syncStatusFor(source.id);
    row.subtitle = sourceListSubtitle(m_texts->table(), source, row.syncing, row.status);
    if (const std::optional<QString> failure = m_library->guide().epgFeedFailureFor(source.id))
        row.guideError = m_texts->table().guideFeedFailed(plainErrorText(*failure));
    return row;
}

// A field that becomes visible on a card has to be compared here, otherwise its change is not
// announced to the view. syncing is compared beside the subtitle because it also drives the
// accent, and a status text can stay the same while syncing ends.
bool SourcesScreenModel::sameRow(const Row &a, const Row &b) const {
    // What a card shows; the subtitle carries the counts and sync state.
    return a.source.id == b.source.id && a.source.name == b.source.name && a.source.type == b.source.type &&
           a.source.enabled == b.source.enabled && a.source.color == b.source.color &&
           a.syncing == b.syncing && a.subtitle == b.subtitle && a.guideError == b.guideError;
}

// Turns the old rows into the new ones with single removals, moves and inserts instead of a reset,
// so views can keep their delegates and scroll position. From A, B, C to C, A, D: B is removed, C
// moves up to 0, A already fits at 1, and D is inserted at 2. Ids must be unique, as rows are
// matched by id alone.
void SourcesScreenModel::applyRows(std::vector<Row> next) {
    auto idAt = [this](int i) { return m_rows[std::size_t(i)].source.id; };
    // Rows whose source left go first, from the bottom.
    QSet<QString> wanted;
    for (const Row &row : next)
        wanted.insert(row.source.id);
    // Going from the bottom, an erase does not shift the rows still to be visited.
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (wanted.contains(idAt(i)))
            continue;
        beginRemoveRows({}, i, i);
        m_rows.erase(m_rows.begin() + i);
        endRemoveRows();
    }
    // Then each position is brought in line: moved up from below, or inserted.
    for (int i = 0; i < int(next.size()); ++i) {
        const Row &target = next[std::size_t(i)];
        if (i < int(m_rows.size()) && idAt(i) == target.source.id) {
            // A row that looks the same is left alone, which spares the view an update.
            if (!sameRow(m_rows[std::size_t(i)], target)) {
                m_rows[std::size_t(i)] = target;
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        int from = -1;
        for (int j = i + 1; j < int(m_rows.size()); ++j)
            if (idAt(j) == target.source.id) {
                from = j;
                break;
            }
        if (from >= 0) {
            // The row moves upwards, so from is greater than i and Qt's destination is simply i:
            // moving row 3 to 1 passes 3 and 1. For a move downwards Qt would expect the position
            // after the target.
            beginMoveRows({}, from, from, {}, i);
            Row moved = std::move(m_rows[std::size_t(from)]);
            m_rows.erase(m_rows.begin() + from);
            m_rows.insert(m_rows.begin() + i, std::move(moved));
            endMoveRows();
            // The moved row may have new content too, so it is overwritten and announced without a
            // comparison.
            m_rows[std::size_t(i)] = target;
            emit dataChanged(index(i), index(i));
        } else {
            beginInsertRows({}, i, i);
            m_rows.insert(m_rows.begin() + i, target);
            endInsertRows();
        }
    }
    // The neighbours decide the move tiles: the edges may have changed.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), {CanMoveUpRole, CanMoveDownRole});
}

// Renews the state of the rows already shown, without the stamp and without adding, removing or
// moving any. It runs on sync ticks, which can change subtitle and accent while the source list
// stays the same.
void SourcesScreenModel::refreshStatus() {
    if (!m_library || m_library->isDisposed() || !m_texts)
        return;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        Row updated = rowFor(m_rows[std::size_t(i)].source);
        if (sameRow(updated, m_rows[std::size_t(i)]))
            continue;
        m_rows[std::size_t(i)] = std::move(updated);
        // Names just the roles that depend on sync and guide state, so bindings on name, type or
        // colour are not evaluated again.
        emit dataChanged(index(i), index(i), {SyncingRole, SubtitleRole, SubtitleAccentRole, GuideErrorRole});
    }
}

int SourcesScreenModel::rowCount(const QModelIndex &parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SourcesScreenModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(m_rows.size()))
        return {};
    const int i = index.row();
    const Row &row = m_rows[std::size_t(i)];
    switch (role) {
    case SourceIdRole:
        return row.source.id;
    case NameRole:
    case Qt::DisplayRole:
        return row.source.name;
    case TypeRole:
        return QString(kIptvSourceTypeNames.name(row.source.type));
    case TypeIconRole:
        return typeIcon(row.source.type);
    case SourceColorRole: {
        const auto color = parseSourceColor(row.source.color.value_or(QString()));
        // An unset or unreadable colour gives an empty value, which QML sees as undefined.
        // fromRgba keeps the alpha part, which fromRgb would drop.
        return color ? QVariant(QColor::fromRgba(*color)) : QVariant();
    }
    case SourceEnabledRole:
        return row.source.enabled;
    case SyncingRole:
        return row.syncing;
    case SubtitleRole:
        return row.subtitle;
    case SubtitleAccentRole:
        // A disabled source shows the disabled text even while syncing, so that text gets no
        // accent.
        return row.syncing && row.source.enabled;
    case GuideErrorRole:
        return row.guideError;
    case CanMoveUpRole:
        // Worked out from the position and not stored: of three rows, row 0 can just move down,
        // row 1 both ways and row 2 just up. This is why applyRows announces both move roles for
        // all rows at its end.
        return i > 0;
    case CanMoveDownRole:
        return i + 1 < int(m_rows.size());
    }
    return {};
}

QHash<int, QByteArray> SourcesScreenModel::roleNames() const {
    return {
        {SourceIdRole, "sourceId"},       {NameRole, "name"},
        {TypeRole, "sourceType"},         {TypeIconRole, "typeIcon"},
        {SourceColorRole, "sourceColor"}, {SourceEnabledRole, "sourceEnabled"},
        {GuideErrorRole, "guideError"},   {SyncingRole, "syncing"},
        {SubtitleRole, "subtitle"},       {SubtitleAccentRole, "subtitleAccent"},
        {CanMoveUpRole, "canMoveUp"},     {CanMoveDownRole, "canMoveDown"},
    };
}

// ---- actions

void SourcesScreenModel::pauseIdleOnce() {
    // The missing library is tested before the flag is set, so a call without one does not use up
    // the single pause. The flag is not cleared here, so a second library set later is not paused.
    if (m_idlePaused || !m_library)
        return;
    m_idlePaused = true;
    m_library->sources().idle().pauseOpportunisticIdle();
}

// The parental check in front of the actions. True means that the unlock succeeded and that model
// and library are both still there, so a caller may use m_library directly afterwards. After a
// further wait it has to test them again.
QCoro::Task<bool> SourcesScreenModel::guard() {
    if (!m_modals || !m_texts || !m_parental || !m_library)
        co_return false;
    QPointer<SourcesScreenModel> self(this);
    // The table outlives the dialog, which keeps a reference to it.
    const AppLocalizations table = m_texts->table();
    auto check = ensureParentalUnlockedForSources(*m_modals, m_messenger.data(), table, *m_parental);
    const bool ok = co_await check;
    // self is tested before m_library, since reading a member of a destroyed model would be
    // invalid.
    co_return ok &&self &&m_library && !m_library->isDisposed();
}

// Returns a copy, because a pointer into the library's list could dangle once an action waits for
// a dialog.
std::optional<IptvSource> SourcesScreenModel::currentSource(const QString &sourceId) const {
    if (!m_library)
        return std::nullopt;
    if (const IptvSource *source = m_library->sources().sourceById(sourceId))
        return *source;
    return std::nullopt;
}

QCoro::Task<bool> SourcesScreenModel::toggleReorderingTask() {
    QPointer<SourcesScreenModel> self(this);
    // Leaving the reorder mode needs no unlock; entering it does.
    if (m_reordering) {
        m_reordering = false;
        emit stateChanged();
        co_return true;
    }
    if (!canReorder())
        co_return false;
    const bool ok = co_await guard();
    // canReorder is asked again, as sources may have gone while the unlock dialog was open.
    if (!ok || !self || !canReorder())
        co_return false;
    m_reordering = true;
    emit stateChanged();
    co_return true;
}

QCoro::Task<bool> SourcesScreenModel::addTask() {
    QPointer<SourcesScreenModel> self(this);
    if (!canAdd())
        co_return false;
    const bool ok = co_await guard();
    if (!ok || !self)
        co_return false;
    if (m_tvShell) {
        // The opener is copied into the frame, so it survives if the model is destroyed or given
        // other sheets while it runs.
        auto action = m_sheets.tvAddSource;
        co_await action();
        // Reports that the action ran, not that a source was stored, as the TV action gives no
        // result.
        co_return true;
    }
    auto open = m_sheets.addSource;
    const bool stored = co_await open();
    co_return stored;
}

QCoro::Task<bool> SourcesScreenModel::editTask(QString sourceId) {
    QPointer<SourcesScreenModel> self(this);
    if (!m_sheets.editSource)
        co_return false;
    const bool ok = co_await guard();
    if (!ok || !self)
        co_return false;
    // Read after the unlock, so the form starts from the current values, or does not open if the
    // source has gone meanwhile.
    const std::optional<IptvSource> source = currentSource(sourceId);
    if (!source)
        co_return false;
    auto open = m_sheets.editSource;
    const bool stored = co_await open(*source);
    co_return stored;
}

QCoro::Task<bool> SourcesScreenModel::renameTask(QString sourceId) {
    QPointer<SourcesScreenModel> self(this);
    const bool ok = co_await guard();
    if (!ok || !self || !m_modals || !m_texts)
        co_return false;
    const std::optional<IptvSource> source = currentSource(sourceId);
    if (!source)
        co_return false;
    const AppLocalizations table = m_texts->table();
    auto dialog = showRenameSourceDialog(*m_modals, table, source->name);
    const std::optional<QString> name = co_await dialog;
    // No name means the dialog was cancelled. The dialog was a second wait after guard, so model
    // and library are tested again.
    if (!name || !self || !m_library || m_library->isDisposed())
        co_return false;
    co_await m_library->sources().renameSource(sourceId, *name);
    co_return true;
}

QCoro::Task<bool> SourcesScreenModel::removeTask(QString sourceId) {
    QPointer<SourcesScreenModel> self(this);
    const bool ok = co_await guard();
    if (!ok || !self || !m_modals || !m_texts)
        co_return false;
    const std::optional<IptvSource> source = currentSource(sourceId);
    if (!source)
        co_return false;
    const AppLocalizations table = m_texts->table();
    auto dialog = confirmSourceRemoval(*m_modals, table, source->name);
    const bool confirmed = co_await dialog;
    // Same tests as after the rename dialog: removal goes ahead just with a confirmation and with
    // model and library still alive.
    if (!confirmed || !self || !m_library || m_library->isDisposed())
        co_return false;
    co_await m_library->sources().removeSource(sourceId);
    co_return true;
}

QCoro::Task<bool> SourcesScreenModel::syncNowTask(QString sourceId) {
    QPointer<SourcesScreenModel> self(this);
    const bool ok = co_await guard();
    if (!ok || !self)
        co_return false;
    const std::optional<IptvSource> source = currentSource(sourceId);
    if (!source)
        co_return false;
    HwndSyncTrace::clickSync(source->id, source->name);
    SourceSyncOptions options;
    options.refreshVod = true;
    options.blockUi = false;
    options.reason = QStringLiteral("manual");
    // Progress shows through the status tick; a failure becomes the library's error.
    auto sync = m_library->sources().syncSourceHook; // the hook may be replaced while it runs
    if (!sync)
        co_return false;
    // Not awaited: true means the sync was started, not that it finished or succeeded.
    detach(sync(source->id, options), kSourcesScreenModelTag);
    co_return true;
}

QCoro::Task<bool> SourcesScreenModel::setSourceEnabledTask(QString sourceId, bool enabled) {
    QPointer<SourcesScreenModel> self(this);
    const bool ok = co_await guard();
    // The id is looked up just to see that the source still exists; the library call takes the id
    // itself.
    if (!ok || !self || !currentSource(sourceId))
        co_return false;
    co_await m_library->sources().setSourceEnabled(sourceId, enabled);
    co_return true;
}

QCoro::Task<bool> SourcesScreenModel::moveUpTask(QString sourceId) {
    QPointer<SourcesScreenModel> self(this);
    const bool ok = co_await guard();
    if (!ok || !self || !currentSource(sourceId))
        co_return false;
    // The library decides what earlier means in its own order, which can hold sources this screen
    // does not show.
    co_await m_library->sources().moveSourceEarlier(sourceId);
    co_return true;
}

QCoro::Task<bool> SourcesScreenModel::moveDownTask(QString sourceId) {
    QPointer<SourcesScreenModel> self(this);
    const bool ok = co_await guard();
    if (!ok || !self || !currentSource(sourceId))
        co_return false;
    co_await m_library->sources().moveSourceLater(sourceId);
    co_return true;
}

// position is the row's final index among the shown rows. Say A, B, C, D are shown, the library
// holds A, X, B, C, D, and A is dropped at 2. The shown order becomes B, C, A, D, so before is D
// and after is C. Without A the library list is X, B, C, D, where D has index 3, so
// reorderSources(0, 3) gives X, B, C, A, D.
QCoro::Task<bool> SourcesScreenModel::moveToTask(QString sourceId, int position) {
    QPointer<SourcesScreenModel> self(this);
    // The drop is read against the list the user saw: the source lands next
    // to the same neighbour, wherever that is in the library by then.
    QStringList shown = sourceIds();
    const int at = int(shown.indexOf(sourceId));
    // Unknown ids, positions outside the list and a drop on the same place end here, before the
    // user is asked to unlock.
    if (at < 0 || position < 0 || position >= shown.size() || position == at)
        co_return false;
    shown.move(at, position);
    // The row that will follow the moved one; unset when it is dropped at the very end.
    const std::optional<QString> before =
        position + 1 < shown.size() ? std::optional(shown[position + 1]) : std::nullopt;
    const std::optional<QString> after = position > 0 ? std::optional(shown[position - 1]) : std::nullopt;
    const bool ok = co_await guard();
    if (!ok || !self)
        co_return false;
    // Read after the wait, so it is the library's present order and includes sources hidden from
    // this screen.
    const std::vector<IptvSource> list(m_library->sources().list()->begin(),
                                       m_library->sources().list()->end());
    const int from = indexOf(list, sourceId);
    if (from < 0)
        co_return false;
    std::vector<IptvSource> rest = list;
    // Target positions are counted without the moved source, so its removal cannot shift them.
    rest.erase(rest.begin() + from);
    int to = -1;
    // The following row decides when it still exists, otherwise the source goes right behind the
    // preceding one. With both gone, to stays -1 and the move is dropped.
    if (before && indexOf(rest, *before) >= 0)
        to = indexOf(rest, *before);
    else if (after && indexOf(rest, *after) >= 0)
        to = indexOf(rest, *after) + 1;
    // An equal index means the source already stands there: B in A, B, C placed before C gives 1,
    // its present position.
    if (to < 0 || to == from)
        co_return false;
    co_await m_library->sources().reorderSources(from, to);
    co_return true;
}

void SourcesScreenModel::toggleReordering() {
    // The public actions return at once and the task goes on by itself, so callers get no result.
    // The ones that change the stored list directly are also wrapped in showingFailure, which
    // turns a user-facing error into a message.
    detach(toggleReorderingTask(), kSourcesScreenModelTag);
}

void SourcesScreenModel::add() {
    detach(addTask(), kSourcesScreenModelTag);
}

void SourcesScreenModel::edit(const QString &sourceId) {
    detach(editTask(sourceId), kSourcesScreenModelTag);
}

void SourcesScreenModel::rename(const QString &sourceId) {
    detach(showingFailure(m_messenger, renameTask(sourceId)), kSourcesScreenModelTag);
}

void SourcesScreenModel::remove(const QString &sourceId) {
    detach(showingFailure(m_messenger, removeTask(sourceId)), kSourcesScreenModelTag);
}

void SourcesScreenModel::syncNow(const QString &sourceId) {
    detach(syncNowTask(sourceId), kSourcesScreenModelTag);
}

void SourcesScreenModel::setSourceEnabled(const QString &sourceId, bool enabled) {
    detach(showingFailure(m_messenger, setSourceEnabledTask(sourceId, enabled)), kSourcesScreenModelTag);
}

void SourcesScreenModel::moveUp(const QString &sourceId) {
    detach(showingFailure(m_messenger, moveUpTask(sourceId)), kSourcesScreenModelTag);
}

void SourcesScreenModel::moveDown(const QString &sourceId) {
    detach(showingFailure(m_messenger, moveDownTask(sourceId)), kSourcesScreenModelTag);
}

void SourcesScreenModel::moveTo(const QString &sourceId, int position) {
    detach(showingFailure(m_messenger, moveToTask(sourceId, position)), kSourcesScreenModelTag);
}

void SourcesScreenModel::leave() {
    if (!m_router)
        return;
    // When pop() reports that it did not go back, the home page is opened, so the user is not
    // stuck on this screen.
    if (!m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
}

} // namespace kivo

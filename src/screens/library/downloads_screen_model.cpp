/*
 * Feeds the downloads page with one flat list of rows, rebuilt from the download queue and the
 * offline items. Signals from the library, the download manager and the texts lead to reload,
 * which gets a whole new list from buildRows and compares keys to choose between updating single
 * rows and resetting the model. Actions arrive from QML as row numbers and act on the library or
 * the router; the rows themselves change only in reload. Removal is a coroutine that may wait for
 * a dialog, so it copies what it needs out of the row first.
 */
#include "screens/library/downloads_screen_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/texts.h"
#include "platform/tv_platform.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library_provider.h"
#include "screens/library/library_dialogs.h"
#include "screens/library/library_screen_rules.h"
#include "services/download/download_manager.h"
#include "widgets/assign_field.h"
#include "widgets/item_actions.h"
#include "widgets/play_helpers.h"

namespace kivo {

namespace {

const QString kDownloadsScreenTag = QStringLiteral("downloads screen");

// Failed and paused tasks count as queued work too, so they stay on the page until they finish or
// are removed.
bool taskInQueue(DownloadStatus status) {
    return status != DownloadStatus::completed;
}

// There is no default label, so a compiler can warn when a new status lacks an icon; the last
// return covers values outside the enum.
QString taskIconOf(DownloadStatus status) {
    switch (status) {
    case DownloadStatus::completed:
        return QStringLiteral("check");
    case DownloadStatus::failed:
        return QStringLiteral("error");
    case DownloadStatus::downloading:
        return QStringLiteral("download");
    case DownloadStatus::queued:
        return QStringLiteral("schedule");
    case DownloadStatus::paused:
        return QStringLiteral("pause");
    }
    return QStringLiteral("download");
}

} // namespace

// Decides in reload whether a row is announced as changed. A new displayed field has to be
// compared here too, or a change in that field alone would never reach the view.
bool DownloadsScreenModel::Row::operator==(const Row &o) const {
    return kind == o.kind && key == o.key && title == o.title && subtitle == o.subtitle && icon == o.icon &&
           accent == o.accent && showProgress == o.showProgress && progress == o.progress &&
           indeterminate == o.indeterminate && canDownloadAnyway == o.canDownloadAnyway && artUrl == o.artUrl &&
           taskId == o.taskId;
}

DownloadsScreenModel::DownloadsScreenModel(QObject *parent) : QAbstractListModel(parent) {}

DownloadsScreenModel::~DownloadsScreenModel() = default;

QObject *DownloadsScreenModel::libraryObject() const {
    return m_library.data();
}

void DownloadsScreenModel::setLibraryObject(QObject *library) {
    if (!rebindTo(m_library, library, this))
        return;
    // Both signals lead to the same full reload, so it does not matter which of them reports a
    // change.
    if (m_library) {
        connect(m_library.data(), &LibraryProvider::changed, this, &DownloadsScreenModel::reload);
        connect(&m_library->downloads().manager(), &DownloadManager::changed, this, &DownloadsScreenModel::reload);
    }
    emit wiringChanged();
    // Also runs when the library was cleared; buildRows then returns nothing and the page becomes
    // empty.
    reload();
}

QObject *DownloadsScreenModel::routerObject() const {
    return m_router.data();
}

void DownloadsScreenModel::setRouterObject(QObject *router) {
    if (rebindTo(m_router, router, this))
        emit wiringChanged();
}

QObject *DownloadsScreenModel::textsObject() const {
    return m_texts.data();
}

void DownloadsScreenModel::setTextsObject(QObject *texts) {
    if (!rebindTo(m_texts, texts, this))
        return;
    if (m_texts)
        connect(m_texts.data(), &Texts::currentChanged, this, &DownloadsScreenModel::reload);
    emit wiringChanged();
    reload();
}

QObject *DownloadsScreenModel::actionsObject() const {
    return m_actions.data();
}

void DownloadsScreenModel::setActionsObject(QObject *actions) {
    if (rebindTo(m_actions, actions, this))
        emit wiringChanged();
}

bool DownloadsScreenModel::tvShell() const {
    return TvPlatform::isTvShell();
}

// Builds the page from scratch without touching the model, so reload can compare the result with
// the rows on show. A missing or disposed library gives no rows.
std::vector<DownloadsScreenModel::Row> DownloadsScreenModel::buildRows() const {
    std::vector<Row> rows;
    if (!m_library || m_library->isDisposed())
        return rows;
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    const LibraryDownloads &downloads = m_library->downloads();
    const DownloadManager &manager = downloads.manager();
    const bool waiting = manager.waitingForUnmetered();
    // These pointers need the manager's tasks to stay in place until the function returns, so the
    // rows copy what they show and keep only the id.
    std::vector<const DownloadTask *> queue;
    for (const DownloadTask &task : manager.tasks())
        if (taskInQueue(task.status))
            queue.push_back(&task);
    const std::vector<MediaItem> offline = downloads.offlineLibraryItems();
    const bool anyQueued = std::any_of(queue.begin(), queue.end(),
                                       [](const DownloadTask *task) { return task->status == DownloadStatus::queued; });
    // Waiting alone is not enough: with only paused or failed tasks there is nothing the banner's
    // button could start.
    if (waiting && anyQueued) {
        Row banner;
        banner.kind = QStringLiteral("banner");
        banner.key = QStringLiteral("banner");
        banner.title = t.waitingForWifi();
        rows.push_back(banner);
    }
    if (!queue.empty()) {
        Row header;
        header.kind = QStringLiteral("header");
        header.key = QStringLiteral("header-queue");
        header.title = t.queue();
        rows.push_back(header);
        for (const DownloadTask *task : queue) {
            Row row;
            row.kind = QStringLiteral("task");
            // The prefix keeps keys apart between the sections: id 7 gives "queue-7" here and
            // "offline-7" below, so reload never takes one for the other.
            row.key = QStringLiteral("queue-") + task->id;
            row.taskId = task->id;
            row.title = task->item.title;
            row.subtitle = LibraryScreenRules::taskSubtitle(*task);
            row.icon = taskIconOf(task->status);
            row.accent = task->status == DownloadStatus::downloading || task->status == DownloadStatus::completed;
            row.showProgress = task->status == DownloadStatus::downloading;
            row.progress = task->progress;
            // A running task at 0 has nothing to measure yet and shows as indeterminate; at 0.25
            // it shows its progress. A paused task at 0 is not indeterminate, since showProgress
            // is false.
            row.indeterminate = row.showProgress && task->progress <= 0;
            row.canDownloadAnyway = task->status == DownloadStatus::queued && waiting;
            rows.push_back(row);
        }
    }
    if (!offline.empty()) {
        Row header;
        header.kind = QStringLiteral("header");
        header.key = QStringLiteral("header-offline");
        // The count appears only beside a queue: 3 items with an empty queue get the plain title,
        // with a queue the title for 3.
        header.title = queue.empty() ? t.availableOffline() : t.nAvailableOffline(qint64(offline.size()));
        rows.push_back(header);
        for (const MediaItem &item : offline) {
            Row row;
            row.kind = QStringLiteral("offline");
            row.key = QStringLiteral("offline-") + item.id;
            row.title = item.title;
            row.subtitle = LibraryScreenRules::offlineSubtitle(item, t);
            // The first address that is set wins, in the order poster, thumbnail, backdrop; with
            // none, artUrl stays empty.
            for (const std::optional<QString> &url : {item.posterUrl, item.thumbnailUrl, item.backdropUrl})
                if (url) {
                    row.artUrl = *url;
                    break;
                }
            // The whole item is kept because tap and removeTask work on it directly, without a
            // lookup by id.
            row.item = item;
            rows.push_back(row);
        }
    }
    return rows;
}

void DownloadsScreenModel::reload() {
    std::vector<Row> next = buildRows();
    const bool hint = m_library && !m_library->isDisposed() && m_library->downloads().settings().removeAfterWatch;
    const bool hintChanged = assignField(m_removalHint, hint);
    // The same keys in the same order mean that only contents changed, so the rows are updated in
    // place and the view keeps its delegates. If one of three tasks moves from 0.4 to 0.5, one
    // dataChanged goes out; when a task completes, its "queue-" key disappears and the model is
    // reset.
    const bool sameKeys = next.size() == m_rows.size() &&
                          std::equal(next.begin(), next.end(), m_rows.begin(),
                                     [](const Row &a, const Row &b) { return a.key == b.key; });
    if (sameKeys) {
        for (size_t i = 0; i < next.size(); ++i) {
            if (next[i] == m_rows[i])
                continue;
            // Stored before the signal, because views call data() in response to it.
            m_rows[i] = std::move(next[i]);
            emit dataChanged(index(int(i)), index(int(i)));
        }
        // The row count is unchanged on this path, so empty cannot have changed and only the hint
        // needs the signal.
        if (hintChanged)
            emit changed();
        return;
    }
    // The swap has to happen between the begin and end calls, or views would read rows that do not
    // match what they were told.
    beginResetModel();
    m_rows = std::move(next);
    endResetModel();
    emit changed();
}

// Gives null outside the list. The pointer leads into m_rows and holds only until the next reload,
// so nothing may use it after an await.
const DownloadsScreenModel::Row *DownloadsScreenModel::rowAt(int row) const {
    return row >= 0 && size_t(row) < m_rows.size() ? &m_rows[size_t(row)] : nullptr;
}

// Starts from the context of the actions object, or an empty one, and makes this model the owner.
// The page's library only fills a gap, while its texts replace those already there.
UiContext DownloadsScreenModel::context() {
    UiContext c = m_actions ? m_actions->contextFor(this) : UiContext{};
    c.owner = this;
    if (!c.library)
        c.library = m_library;
    if (m_texts)
        c.texts = m_texts->table();
    return c;
}

// Taps on the banner and the headers do nothing, since only the "offline" and "task" kinds are
// handled.
void DownloadsScreenModel::tap(int row) {
    const Row *r = rowAt(row);
    if (!r || !m_router || !m_library || m_library->isDisposed())
        return;
    if (r->kind == u"offline" && r->item) {
        m_router->push(ItemRoutes::kPlayer, *r->item);
        return;
    }
    if (r->kind != u"task")
        return;
    DownloadManager &manager = m_library->downloads().manager();
    // The task is looked up again, so the choice rests on its present status and not on the one
    // the row was built with.
    const std::optional<DownloadTask> task = manager.taskById(r->taskId);
    if (!task)
        return;
    // Task rows are built for unfinished tasks only, so this is a task that completed after its
    // row was built.
    if (task->status == DownloadStatus::completed)
        m_router->push(ItemRoutes::kPlayer, task->asLocalItem());
    else if (task->status == DownloadStatus::queued && manager.waitingForUnmetered())
        detach(manager.downloadAnyway(task->id), kDownloadsScreenTag);
}

void DownloadsScreenModel::remove(int row) {
    detach(removeTask(row), kDownloadsScreenTag);
}

void DownloadsScreenModel::downloadAnyway(int row) {
    const Row *r = rowAt(row);
    if (r && r->kind == u"task" && m_library && !m_library->isDisposed())
        detach(m_library->downloads().manager().downloadAnyway(r->taskId), kDownloadsScreenTag);
}

void DownloadsScreenModel::downloadAnywayFirst() {
    if (!m_library || m_library->isDisposed())
        return;
    DownloadManager &manager = m_library->downloads().manager();
    for (const DownloadTask &task : manager.tasks())
        if (task.status == DownloadStatus::queued) {
            // Returning straight after the call also means that the loop does not go on over a
            // list the call could have changed.
            detach(manager.downloadAnyway(task.id), kDownloadsScreenTag);
            return;
        }
}

void DownloadsScreenModel::leave() {
    if (!m_router)
        return;
    // When the router has nothing to pop, as when the page was opened directly, the home page
    // takes its place.
    if (!m_router->pop())
        m_router->goLocation(QStringLiteral("/home"));
}

QCoro::Task<> DownloadsScreenModel::removeTask(int row) {
    const Row *r = rowAt(row);
    if (!r || !m_library || m_library->isDisposed())
        co_return;
    // The model or the library may be gone by the time a dialog is answered, so both are held
    // weakly and tested again after each question.
    QPointer<DownloadsScreenModel> self(this);
    QPointer<LibraryProvider> library = m_library;
    const UiContext c = context();
    // Refers into the local c, which lives in the coroutine's frame, so the texts last through the
    // await even if the model does not.
    const AppLocalizations &t = c.texts;
    if (r->kind == u"offline" && r->item) {
        // Copied because r points into m_rows, which a reload may replace while the dialog is
        // open.
        const MediaItem item = *r->item;
        // With nowhere to ask, nothing is deleted.
        if (!c.modals)
            co_return;
        const bool yes = co_await confirmWithDialog(*c.modals, t.removeOfflineCopyTitle(),
                                                    t.deleteFromDevice(item.title), t.cancel(), t.delete_());
        if (!self || !yes || !library || library->isDisposed())
            co_return;
        co_await library->downloads().removeOfflineLibraryItem(item);
        co_return;
    }
    if (r->kind != u"task")
        co_return;
    const QString id = r->taskId;
    const std::optional<DownloadTask> task = library->downloads().manager().taskById(id);
    // Only a finished download is worth a question. An unfinished task, or an id the manager no
    // longer finds, goes straight to the removal below.
    if (task && task->status == DownloadStatus::completed) {
        if (!c.modals)
            co_return;
        const bool yes = co_await confirmWithDialog(
            *c.modals, t.deleteDownloadTitle(),
            QStringLiteral("Remove “") + task->item.title + QStringLiteral("” from device?"), t.cancel(),
            t.delete_());
        if (!self || !yes || !library || library->isDisposed())
            co_return;
    }
    // Reached either with no await since the checks at the top or after the checks that follow the
    // dialog, so the library is present here.
    co_await library->downloads().manager().remove(id);
}

int DownloadsScreenModel::rowCount(const QModelIndex &parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

// The task id and the item have no role; QML refers to a row by its number only.
QVariant DownloadsScreenModel::data(const QModelIndex &index, int role) const {
    const Row *r = index.isValid() ? rowAt(index.row()) : nullptr;
    if (!r)
        return {};
    switch (role) {
    case KindRole:
        return r->kind;
    case KeyRole:
        return r->key;
    case TitleRole:
        return r->title;
    case SubtitleRole:
        return r->subtitle;
    case IconRole:
        return r->icon;
    case AccentRole:
        return r->accent;
    case ShowProgressRole:
        return r->showProgress;
    case ProgressRole:
        return r->progress;
    case IndeterminateRole:
        return r->indeterminate;
    case CanDownloadAnywayRole:
        return r->canDownloadAnyway;
    case ArtUrlRole:
        return r->artUrl;
    default:
        return {};
    }
}

// Delegates bind to these names. A new role needs an enum value, a case in data and an entry here.
QHash<int, QByteArray> DownloadsScreenModel::roleNames() const {
    return {{KindRole, "kind"},
            {KeyRole, "key"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {IconRole, "icon"},
            {AccentRole, "accent"},
            {ShowProgressRole, "showProgress"},
            {ProgressRole, "progress"},
            {IndeterminateRole, "indeterminate"},
            {CanDownloadAnywayRole, "canDownloadAnyway"},
            {ArtUrlRole, "artUrl"}};
}

} // namespace kivo

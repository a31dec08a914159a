// The offline face of the queue: offline items, restore, lookups and the
// watch progress copied into tasks.
#include "services/download/download_manager.h"

#include "core/clock.h"
#include "services/download/catchup_windows.h"
#include "services/storage/app_documents.h"
#include "services/torrent/torrent_stream_service.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kivo {

namespace {

// Marks the id of an offline item: the task "42" is the item "dl-42". asLocalItem() puts the
// prefix on and restoreCompletedItems() takes it off, so a stored item finds its task again.
const QLatin1String kOfflinePrefix("dl-");

// The order in which tasks of the same item are preferred, a finished copy first and a failed one
// last. Only the order of the numbers counts, not their distance.
int statusRank(DownloadStatus status) {
    switch (status) {
    case DownloadStatus::completed:
        return 4;
    case DownloadStatus::downloading:
        return 3;
    case DownloadStatus::queued:
        return 2;
    case DownloadStatus::paused:
        return 1;
    case DownloadStatus::failed:
        return 0;
    }
    return 0;
}

// Drops white space inside the text too, so "ab 12" becomes "ab12". Meant for comparing ids and
// addresses; a path to open must not go through it.
QString withoutWhiteSpace(const QString &text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            out.append(c);
    return out;
}

bool hasText(const std::optional<QString> &text) {
    return text && !text->isEmpty();
}

// Tries the item id first, then the offline id, the episode and at last the address.
bool taskMatchesItem(const DownloadTask &task, const MediaItem &item) {
    if (task.item.id == item.id)
        return true;
    if (item.id == kOfflinePrefix + task.id)
        return true;
    const QString seriesA = withoutWhiteSpace(task.item.seriesId.value_or(QString()));
    const QString seriesB = withoutWhiteSpace(item.seriesId.value_or(QString()));
    // When both sides name the same series and carry both numbers, the answer given here is final:
    // S1E2 and S1E3 do not match even if their addresses are equal.
    if (!seriesA.isEmpty() && seriesA == seriesB && task.item.seasonNumber && task.item.episodeNumber &&
        item.seasonNumber && item.episodeNumber) {
        // A source missing on either side is no obstacle; two different ones are.
        const bool sameSource =
            !hasText(task.item.sourceId) || !hasText(item.sourceId) || task.item.sourceId == item.sourceId;
        return *task.item.seasonNumber == *item.seasonNumber && *task.item.episodeNumber == *item.episodeNumber &&
               sameSource;
    }
    const QString url = withoutWhiteSpace(item.playUrl);
    // Without this, an item that has no address would match a task whose address is empty too.
    if (url.isEmpty())
        return false;
    return url == task.remoteUrl || url == task.item.playUrl;
}

// Gives the stored path when a file is there, otherwise the path AppDocuments relocates it to, if
// that differs and holds a file. A folder does not count.
std::optional<QString> existingLocalPath(const QString &path) {
    if (QFileInfo(path).isFile())
        return path;
    const QString moved = AppDocuments::tryRelocateSync(path);
    if (moved != path && QFileInfo(moved).isFile())
        return moved;
    return std::nullopt;
}

} // namespace

MediaItem DownloadTask::asLocalItem() const {
    // Without a local path the item keeps the original address. Fields are copied one by one, so a
    // further MediaItem field reaches the offline item only when it is added here.
    MediaItem out(kOfflinePrefix + id, item.title, localPath.value_or(item.playUrl), MediaKind::local,
                  MediaOrigin::download);
    out.thumbnailUrl = item.thumbnailUrl;
    out.posterUrl = item.posterUrl;
    out.backdropUrl = item.backdropUrl;
    out.group = QStringLiteral("Downloads");
    out.duration = item.duration;
    out.progress = item.progress;
    out.catchupDays = 0;
    out.sourceId = item.sourceId;
    out.detailsId = item.detailsId;
    out.tmdbId = item.tmdbId;
    out.imdbId = item.imdbId;
    out.plot = item.plot;
    out.genres = item.genres;
    out.rating = item.rating;
    out.year = item.year;
    out.seasonNumber = item.seasonNumber;
    out.episodeNumber = item.episodeNumber;
    out.seriesId = item.seriesId;
    const std::optional<QString> airDate = catchupAirDateLabelOf(item);
    out.releaseDate = airDate ? airDate : item.releaseDate;
    QString subtitle = item.subtitle.value_or(QString()).trimmed();
    // The label goes in once: "News" becomes "News · " plus the label, a blank subtitle becomes
    // the label itself, and a subtitle that already contains it stays as it is.
    if (airDate && !airDate->isEmpty() && !subtitle.contains(*airDate))
        subtitle = subtitle.isEmpty() ? *airDate : subtitle + QStringLiteral(" · ") + *airDate;
    if (!subtitle.isEmpty())
        out.subtitle = subtitle;
    return out;
}

std::vector<MediaItem> DownloadManager::completedItems() const {
    std::vector<MediaItem> out;
    // The disk is not looked at here, so an item is listed even when its file is gone;
    // offlinePlayPathFor() makes that check.
    for (const DownloadTask &t : m_tasks)
        if (t.status == DownloadStatus::completed && t.localPath)
            out.push_back(t.asLocalItem());
    return out;
}

void DownloadManager::restoreCompletedItems(const std::vector<MediaItem> &items) {
    bool added = false;
    for (const MediaItem &item : items) {
        if (item.origin != MediaOrigin::download || item.playUrl.trimmed().isEmpty())
            continue;
        // "dl-42" gives the task id "42", an id without the prefix is taken as it is, and "dl-"
        // alone leaves nothing and is skipped.
        const QString taskId = item.id.startsWith(kOfflinePrefix) ? item.id.mid(kOfflinePrefix.size()) : item.id;
        if (taskId.isEmpty())
            continue;
        // Searches m_tasks as it grows, so a list that holds the same item twice adds one task.
        const bool known = std::any_of(m_tasks.begin(), m_tasks.end(), [&](const DownloadTask &t) {
            return t.id == taskId || kOfflinePrefix + t.id == item.id;
        });
        if (known)
            continue;
        DownloadTask task;
        task.id = taskId;
        task.item = item;
        // The stored item carries a single address, that of the copy, so it fills both fields.
        task.remoteUrl = item.playUrl;
        task.localPath = item.playUrl;
        task.status = DownloadStatus::completed;
        task.progress = 1;
        m_tasks.push_back(std::move(task));
        added = true;
    }
    // One signal for the whole batch, and none when nothing was added.
    if (added)
        emit changed();
}

std::optional<DownloadTask> DownloadManager::taskForItemId(const QString &id) const {
    const DownloadTask *best = nullptr;
    for (const DownloadTask &t : m_tasks) {
        if (t.item.id != id && kOfflinePrefix + t.id != id)
            continue;
        // Between equal ranks the later (older) task wins.
        if (!best || statusRank(t.status) >= statusRank(best->status))
            best = &t;
    }
    // The caller gets a copy, since a pointer into m_tasks would not survive a change of the
    // vector.
    return best ? std::optional<DownloadTask>(*best) : std::nullopt;
}

std::optional<DownloadTask> DownloadManager::bestTaskFor(const MediaItem &item, bool completedOnly) const {
    const DownloadTask *best = nullptr;
    for (const DownloadTask &t : m_tasks) {
        if (completedOnly && t.status != DownloadStatus::completed)
            continue;
        if (!taskMatchesItem(t, item))
            continue;
        // A higher rank wins, and between equal ranks the earlier task stays. Two completed tasks
        // are the exception: the greater download progress wins and a tie goes to the later one,
        // so of two at 1 the second is returned.
        if (!best || statusRank(t.status) > statusRank(best->status) ||
            (t.status == DownloadStatus::completed && best->status == DownloadStatus::completed &&
             t.progress >= best->progress))
            best = &t;
    }
    return best ? std::optional<DownloadTask>(*best) : std::nullopt;
}

std::optional<QString> DownloadManager::offlinePlayPathFor(const MediaItem &item) const {
    const QString url = withoutWhiteSpace(item.playUrl);
    // An item that is itself local is tried by its own path first. Web and torrent addresses name
    // no file on disk and go straight to the task lookup.
    if ((item.origin == MediaOrigin::download || item.kind == MediaKind::local) && !url.isEmpty() &&
        !url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")) &&
        !looksLikeTorrentPlayUrl(url)) {
        // The path is trimmed only at its ends, since white space inside it may be part of a file
        // name.
        if (std::optional<QString> found = existingLocalPath(item.playUrl.trimmed()))
            return found;
    }
    // Also reached when the item's own file is missing. The task's path is checked on disk as
    // well, so a completed task whose file is gone gives none.
    const std::optional<DownloadTask> task = bestTaskFor(item, true);
    if (task && task->localPath && !task->localPath->trimmed().isEmpty())
        return existingLocalPath(task->localPath->trimmed());
    return std::nullopt;
}

void DownloadManager::syncItemProgress(const MediaItem &item, std::optional<std::chrono::milliseconds> duration,
                                       double progress, bool notify) {
    // Held in range before the comparison below: 1.2 is stored as 1, and a second call with 1.2
    // then finds nothing to change.
    const double held = std::clamp(progress, 0.0, 1.0);
    bool replaced = false;
    for (DownloadTask &t : m_tasks) {
        if (!taskMatchesItem(t, item))
            continue;
        const std::optional<std::chrono::milliseconds> length = duration ? duration : t.item.duration;
        // Skipping an unchanged task also leaves its lastWatchedAt alone, and a call that changes
        // no task sends no signal.
        if (t.item.progress == held && t.item.duration == length)
            continue;
        MediaItemChanges changes;
        changes.progress = held;
        changes.duration = length;
        changes.lastWatchedAt = DateTime::nowLocal(m_clock);
        MediaItem updated = t.item.copyWith(changes);
        if (!length)
            updated.duration.reset();
        DownloadTask copy = t;
        copy.item = std::move(updated);
        t = std::move(copy);
        replaced = true;
    }
    // With notify off the tasks are updated silently, and listeners see the new values at the next
    // changed().
    if (replaced && notify)
        emit changed();
}

} // namespace kivo

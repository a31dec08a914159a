// Owns the write-behind of the large sections, the immediate local-media and
// history writes and the history deletion marks. Uses no other part.
#pragma once

#include "core/clock.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
struct MediaItem;
template <typename T> using SharedList = std::shared_ptr<const std::vector<T>>;

// Write-behind sections, in flush order.
enum class PersistTarget { catalog, localMedia, history, detailsCache, segmentCache };

// The write-behind of a library; lives and dies with its holder.
class LibraryPersist {
public:
    static constexpr std::int64_t kPersistDelayMs = 5000;
    static constexpr std::int64_t kSoftPersistDelayMs = 45000;
    static constexpr std::int64_t kPersistRetryMaxMs = 300000;

    explicit LibraryPersist(LibraryProvider &library) : m_library(library) {}
    LibraryPersist(const LibraryPersist &) = delete;
    LibraryPersist &operator=(const LibraryPersist &) = delete;

    // Runs at the end of every flush (the home-shelf snapshot); set by the holder.
    std::function<QCoro::Task<>()> afterFlush;

    void schedulePersist(PersistTarget target);
    void scheduleSoftPersist(PersistTarget target);
    QCoro::Task<> flushPendingWrites();
    void stopPersistTimersIfIdle();
    void cancelPendingLocalMediaPersist();
    void cancelPendingHistoryPersist();
    QCoro::Task<> persistLocalMediaNow(SharedList<MediaItem> items);
    QCoro::Task<> persistHistoryNow(SharedList<MediaItem> items);
    const std::vector<PersistTarget> &dirtyPersistTargets() const { return m_dirtyPersistTargets; }
    bool persistTimerActive() const { return m_persistTimer.active(); }
    bool softPersistTimerActive() const { return m_softPersistTimer.active(); }
    bool persistRetryActive() const { return m_persistRetryTimer.active(); }
    bool catalogSaveDeferred() const { return m_catalogSaveDeferred; }
    // Marks the catalogue owed without scheduling (changed in place).
    void deferCatalogSave() { m_catalogSaveDeferred = true; }
    static QString persistTargetName(PersistTarget target);

    // Whether the history entry of the item was deleted: by its id or, for
    // items the profile holds itself (files, links, torrents, downloads),
    // by the deletion mark of its play address.
    bool isHistoryTombstoned(const MediaItem &item) const;
    // "url:" and the trimmed address; nothing for a blank one.
    static std::optional<QString> historyUrlTombstoneKey(const QString &playUrl);
    // Removes the deletion marks of the id and of the address; stores them
    // when one was removed.
    QCoro::Task<> clearHistoryTombstone(QString id, QString url);
    // Marks the ids and the addresses (as "url:" keys) deleted now; stores
    // the marks when one was written.
    QCoro::Task<> tombstoneHistoryIds(QSet<QString> ids, QStringList urls);
    // Local-media and history rows with a deletion mark go; each changed
    // list is written at once, without waiting. Does not notify.
    void purgeTombstonedOwnedLibraryRows();
    // At dispose: the write-behind timers stop (the pending writes stay).
    void stopTimers() {
        m_persistTimer.cancel();
        m_softPersistTimer.cancel();
        m_persistRetryTimer.cancel();
    }

private:
    void restartPersistTimer(Clock::Timer &timer, std::int64_t delayMs);
    QCoro::Task<> writeTarget(PersistTarget target);

    LibraryProvider &m_library;
    std::vector<PersistTarget> m_dirtyPersistTargets;
    Clock::Timer m_persistTimer;
    Clock::Timer m_softPersistTimer;
    Clock::Timer m_persistRetryTimer;
    int m_persistFailures = 0;
    bool m_catalogSaveDeferred = false;
};

} // namespace kivo

// The VOD group index (group name to its titles) built from the cache, or
// from the database's group counts while it is in use; the film and series
// previews of the home shelves (at most 64, best first); the per-source group
// names; and the home preview query.
#pragma once

#include "models/media_item.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
class LibraryVod;
struct LibraryVodState;

class LibraryVodGroups {
public:
    static constexpr qsizetype kPreviewCap = 64;
    // Entries of the cache a preview query looks at without previews.
    static constexpr qsizetype kPreviewScanMax = 2500;

    LibraryVodGroups(LibraryProvider &library, LibraryVod &vod);
    LibraryVodGroups(const LibraryVodGroups &) = delete;
    LibraryVodGroups &operator=(const LibraryVodGroups &) = delete;

    // The in-memory build, when the index is missing or of another revision.
    void scheduleVodGroupIndexBuild();
    bool groupIndexCurrent() const;
    // Ordered insert into a preview list, keeping the 64 best.
    static void vodPreviewInsert(std::vector<MediaItem> &list, const MediaItem &item, const QStringList &langs);
    // Starts or joins the database-backed rebuild; a request during a pass
    // gives one more pass. Owed instead while heavy work or a sync runs.
    QCoro::Task<> rebuildVodGroupIndexCoalesced();
    QCoro::Task<> refreshVodHomePreviewsFromDb();
    QCoro::Task<> refreshVodDbGroupCache();
    QCoro::Task<> fillEmptyVodGroupsFromSourceNames();
    // The home shelf of films or series, at most `limit`, one per family.
    std::shared_ptr<const std::vector<MediaItem>> vodPreview(int limit, bool series);
    void clearVodGroupIndexAbort();
    // Database-backed passes run so far.
    int passCount() const { return m_passes; }
    // Drops the in-memory index, the previews and the preview answers.
    void dropForCacheChange();

private:
    QCoro::Task<> finishVodGroupIndexBuild(QStringList langs, int revision);
    QCoro::Task<> runVodGroupIndexRebuild();
    QCoro::Task<> ensureVodGroupIndexFromDb();
    bool rebuildMayRun() const;
    bool excludeAdult() const;

    LibraryProvider &m_library;
    LibraryVod &m_vod;
    LibraryVodState &m_state;
    int m_passes = 0;
};

} // namespace kivo

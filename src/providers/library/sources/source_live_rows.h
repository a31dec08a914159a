// What a sync, a removal and a prune ask of the live side: the sources part
// writes a source's live rows into it and asks what it needs to know. The
// live part implements it; the sources part does not reach the live part.
#pragma once

#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

struct IptvSource;
struct LiveIngestPlan;
struct MediaItem;

class SourceLiveRows {
public:
    virtual ~SourceLiveRows() = default;

    // Replaces a source's live rows with the items (none removes them), or
    // from a packed plan.
    virtual QCoro::Task<> replaceSourceLiveRows(std::vector<MediaItem> items, QString sourceId) = 0;
    virtual QCoro::Task<> replaceSourceLiveRowsFromPlan(LiveIngestPlan plan, QString sourceId) = 0;
    // Whether the source's live channels must be fetched again.
    virtual QCoro::Task<bool> shouldRefreshSourceLive(IptvSource source, std::int64_t channelCount) = 0;
    // Fills the live categories of an Xtream source in the background.
    virtual QCoro::Task<> prefetchSourceLiveCategories(IptvSource source) = 0;
    // Drops the memory-mode channel index at once (its stored form counts
    // as read) and builds it again a while after a sync.
    virtual QCoro::Task<> rebuildLiveIndexAfterSync() = 0;
    // A soft sync kept the source's live dump: its live categories count as
    // filled in the dump's generation.
    virtual void keepSourceLiveDump(const QString &sourceId) = 0;
    // The source's live dump is fetched again: a new generation starts, in
    // which none of its categories is filled.
    virtual void renewSourceLiveDump(const QString &sourceId) = 0;
    virtual QCoro::Task<> reloadPinnedChannels() = 0;
    // A removed source: its session quality choices, the channel index and
    // the derived family and group caches go.
    virtual void forgetSource(const QString &sourceId) = 0;
    // The source list or its visibility changed: the live channel list,
    // the group counts and names and what is on now are read again.
    virtual void dropSourceListCaches() = 0;
    // Reads which sources have live rows again.
    virtual QCoro::Task<> refreshLiveSourceIds() = 0;
};

} // namespace kivo

// The sync activity the sources part publishes for the rest of the library
// and the screens: which sources sync, deep-sync, prefetch or load their
// guide, the live database flags and revision, the status message, the last
// error and the debug phase. The holder keeps them.
#pragma once

#include <QSet>
#include <QString>
#include <optional>

namespace kivo {

class SourceSyncActivity {
public:
    virtual ~SourceSyncActivity() = default;

    virtual QSet<QString> &syncingSourceIds() = 0;
    virtual QSet<QString> &deepSyncingSourceIds() = 0;
    virtual QSet<QString> &vodPrefetchingSourceIds() = 0;
    virtual QSet<QString> &livePrefetchingSourceIds() = 0;
    virtual QSet<QString> &epgLoadingSourceIds() = 0;
    virtual QSet<QString> &liveSourceIds() = 0;
    virtual bool &liveDbActive() = 0;
    virtual int &liveDbRevision() = 0;
    virtual std::optional<QString> &syncStatusMessage() = 0;
    virtual int &syncStatusRevision() = 0;
    virtual std::optional<QString> &error() = 0;
    virtual QString &debugSyncPhase() = 0;
    // The player holds an item.
    virtual bool playbackActive() const = 0;
    // A running VOD group index build should stop; the post-hydrate indexes
    // wait for the syncs to end.
    virtual bool &vodGroupIndexAbort() = 0;
    virtual bool &postHydrateIndexesPending() = 0;
};

} // namespace kivo

// The library's lists that the sources part reads, heals and prunes: the
// catalogue, categories, history, watchlist, local media, the favourite and
// recent channels with their resolved items, the caches a removal cleans,
// and the revisions readers watch. The holder lends them.
#pragma once

#include "core/json_read.h"
#include "models/media_item.h"
#include "providers/library/library_provider_types.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

namespace kivo {

struct IptvCategory;
struct MediaDetails;
struct MediaSegmentBundle;

class SourceLibraryLists {
public:
    virtual ~SourceLibraryLists() = default;

    // Lists are replaced, never changed in place.
    virtual SharedList<MediaItem> &catalog() = 0;
    virtual SharedList<IptvCategory> &categories() = 0;
    virtual SharedList<MediaItem> &history() = 0;
    virtual SharedList<MediaItem> &watchlist() = 0;
    virtual SharedList<MediaItem> &localMedia() = 0;
    virtual QStringList &favoriteChannelIds() = 0;
    virtual QStringList &recentChannelIds() = 0;
    virtual SharedList<MediaItem> &favoriteChannelItems() = 0;
    virtual SharedList<MediaItem> &recentChannelItems() = 0;
    // The continue-watching list built from the history, and its hash.
    virtual SharedList<MediaItem> &continueWatchingCache() = 0;
    virtual std::int64_t &continueWatchingHash() = 0;
    virtual QList<QPair<QString, MediaDetails>> &detailsCache() = 0;
    virtual QList<QPair<QString, MediaSegmentBundle>> &segmentCache() = 0;
    // Read by playlist ingest: guide channel names and preferred qualities.
    virtual const QHash<QString, QString> &epgChannelNames() const = 0;
    virtual const StringMap &preferredLiveQualities() const = 0;

    virtual int &historyRevision() = 0;
    virtual int &localMediaRevision() = 0;
    virtual int &sourceVisibilityRevision() = 0;
    virtual int &sourceAppearanceRevision() = 0;
};

} // namespace kivo

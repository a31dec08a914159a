// The home screen's rows of titles from one catalogue group (the groups
// ranked for the user's languages, cached as buckets in the library state)
// and the titles offered next to one item: its own group first, then the
// recommendations sharing a genre with it, then the film and series
// previews. Titles the parental lock hides never reach either. Reads only.
#pragma once

#include "models/media_item.h"

#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
class LibraryVod;
struct CatalogGroupBucket;

// One row of further titles of a group.
struct CatalogGroupPreview {
    QList<MediaItem> items;
    QString title;
};

class LibraryVodPreviews {
public:
    static constexpr qsizetype kBucketCap = 48;
    static constexpr qsizetype kCacheScanMax = 8000;
    static constexpr int kPreviewRows = 4;
    static constexpr qsizetype kPreviewTitles = 12;
    static constexpr qsizetype kPreviewMinTitles = 3;

    LibraryVodPreviews(LibraryProvider &library, LibraryVod &vod);
    LibraryVodPreviews(const LibraryVodPreviews &) = delete;
    LibraryVodPreviews &operator=(const LibraryVodPreviews &) = delete;

    // Up to 4 rows of at least 3 titles (12 at most), in bucket order,
    // without the titles of `excludedIds`.
    QList<CatalogGroupPreview> catalogGroupPreviews(const QSet<QString> &excludedIds = {});
    // The groups with their titles, best first; cached.
    const std::vector<CatalogGroupBucket> &catalogGroupBuckets();
    std::int64_t catalogGroupBucketsIdentity() const;

    QList<MediaItem> vodSuggestionsFor(const MediaItem &item, int limit);
    QCoro::Task<QList<MediaItem>> vodSuggestionsForAsync(MediaItem item, int limit);
    // The suggestions given the sample of the item's group.
    QList<MediaItem> vodSuggestionsFor(const MediaItem &item, const QList<MediaItem> &sample, int limit);

    // "movies", "film", "tv shows" and the like (trimmed, any case).
    static bool isGenericGroupName(const QString &name);

private:
    bool hiddenByLock(const MediaItem &item) const;

    LibraryProvider &m_library;
    LibraryVod &m_vod;
};

} // namespace kivo

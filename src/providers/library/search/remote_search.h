// The search of the sources that search on their servers: catalogue services
// that announce a search, and Plex, Jellyfin and Emby servers; catalogues
// without search (or whose search fails) are searched in the titles the
// library holds from them. Hits are listed once by id, merged into the
// catalogue list (films and series also into the VOD cache) so they open like
// any other item, and handed to the caller after each contributing source.
#pragma once

#include "models/media_item.h"

#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;

using SearchPartialFn = std::function<void(const std::vector<MediaItem> &)>;

// Named arguments of a catalogue search.
struct RemoteCatalogSearchOptions {
    std::optional<QString> sourceId;
    // Waits until the catalogue list is saved; otherwise its write-behind is scheduled.
    bool persist = true;
    bool notify = true;
    bool invalidateVariants = true;
    // Replaces hits in the VOD cache with their search text and groups.
    bool touchVod = true;
    // Always true when unset.
    std::function<bool()> isCurrent;
    SearchPartialFn onPartial;
};

// Part of the search part; lives and dies with it.
class RemoteSearch {
public:
    static constexpr int kCatalogLimit = 40;
    static constexpr std::int64_t kServerTimeoutMs = 8000;
    static constexpr std::int64_t kSlowRemoteMs = 1500;

    explicit RemoteSearch(LibraryProvider &library);
    RemoteSearch(const RemoteSearch &) = delete;
    RemoteSearch &operator=(const RemoteSearch &) = delete;

    // A blank query answers nothing and changes nothing.
    QCoro::Task<std::vector<MediaItem>> searchRemoteSources(QString query, SearchPartialFn onPartial = {},
                                                            std::optional<QString> sourceId = std::nullopt);
    QCoro::Task<std::vector<MediaItem>> searchRemoteCatalogs(QString query, int limit,
                                                             RemoteCatalogSearchOptions options = {});
    // Titles of the source held in the catalogue list and the VOD cache whose
    // search text holds every token of the normalised query.
    std::vector<MediaItem> searchCachedCustomCatalogTitles(int limit, const QString &query,
                                                           const QString &sourceId) const;
    bool hasRemoteSearchTargets() const;
    int generation() const { return m_generation; }
    const QSet<QString> &catalogsWithoutSearch() const { return m_catalogsWithoutSearch; }

private:
    QCoro::Task<std::vector<MediaItem>> searchRemoteSourcesBody(QString query, int generation,
                                                                SearchPartialFn onPartial,
                                                                std::optional<QString> sourceId);
    // The source is shown and the lock hides none of its content.
    bool sourceSearchable(const QString &sourceId) const;
    bool hitHidden(const MediaItem &item) const;
    // Drops the source's items of the page's ids from the catalogue list and appends the page.
    void mergeIntoCatalog(const QString &sourceId, const std::vector<MediaItem> &page);

    LibraryProvider &m_library;
    int m_generation = 0;
    QSet<QString> m_catalogsWithoutSearch;
};

} // namespace kivo

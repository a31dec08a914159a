// Owns the stream addresses of items and the labels that say where an item
// comes from, with the source name and colour indexes. Part of sources.
#pragma once

#include "providers/library/sources/library_sources_context.h"
#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class SourceLibraryFacts;
class SourceLibraryLists;
class SourceNotices;
class LibrarySources;
struct IptvSource;
struct MediaItem;
enum class MediaOrigin;
template <typename T> using SharedList = std::shared_ptr<const std::vector<T>>;

// Stream addresses (credentials back into Xtream addresses, Stalker links,
// ad tags) and source labels of a library's sources.
class LibraryStreamUrls {
public:
    // Part of `sources`, which owns it; uses the holder's sides it was given.
    explicit LibraryStreamUrls(const LibrarySources &sources);
    LibraryStreamUrls(const LibraryStreamUrls &) = delete;
    LibraryStreamUrls &operator=(const LibraryStreamUrls &) = delete;

    // The stored address of an Xtream item with its source's credentials put
    // back; the address unchanged for other items and removed sources.
    QString resolveXtreamStreamUrl(const MediaItem &item) const;
    // A playable link from the item's Stalker portal. Throws "Stalker source
    // not found for this item"; the portal's failures pass through.
    QCoro::Task<QString> resolveStalkerStreamUrl(MediaItem item);
    // The item's own ad tag (an empty one means none), else its source's;
    // only absolute http or https addresses with a host.
    std::optional<QString> vastUrlFor(const MediaItem &item) const;
    // Where an item comes from, as tiles and detail screens name it. Never fails.
    QString sourceLabelFor(const MediaItem &item) const;
    // One of the generic origin labels, in English or the UI language.
    bool isGenericOriginSourceLabel(const QString &label) const;
    // The item's source id when it names a source, else the one source whose
    // catalogue items share its id, stream id or series id.
    std::optional<QString> recoveredSourceIdFor(const MediaItem &item) const;
    // The id of the only enabled source of the origin's type.
    std::optional<QString> soleSourceIdForOrigin(MediaOrigin origin) const;
    // Rebuilds the name and colour indexes when `sources` is another list object.
    void ensureSourceNameIndex() const;
    std::optional<QString> resolvedSourceDisplayName(const QString &sourceId) const;
    std::optional<QString> hostLabelForSourceId(const QString &sourceId) const;
    QString playUrlForSourceLabel(const MediaItem &item) const;
    // The only enabled torrent-minded custom catalogue, for a torrent address
    // that names a tracker.
    std::optional<QString> guessCustomCatalogSourceIdFromPlayUrl(const QString &url) const;
    // The latest history entry of the series' episodes.
    std::optional<MediaItem> resumeEpisodeForSeries(const MediaItem &series) const;
    // History and watchlist entries whose source is gone get the source of
    // the catalogue items they share keys with; true when something was
    // changed and saved. Does not notify.
    QCoro::Task<bool> healOrphanedSourceIds();

    // Source id to stored name and colour, built from `sourceIndexSource`.
    mutable std::optional<QHash<QString, QString>> sourceNameIndex;
    mutable QHash<QString, std::optional<QString>> sourceColorIndex;
    mutable SharedList<IptvSource> sourceIndexSource;

private:
    SourceLibraryLists &m_lists;
    SourceNotices &m_notices;
    SourceLibraryFacts &m_facts;
    LibrarySourcesContext m_ctx;
    const LibrarySources &m_sources;
};

} // namespace kivo

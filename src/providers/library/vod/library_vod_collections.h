// The library collections made from TMDB collections (a film's franchise):
// the parts TMDB names are matched to local titles by TMDB id, else by title
// and year, and the collection is created or updated and stored. Also the
// rows of the My List screen for one list source or all of them, whether a
// metadata enricher is available, and the My List preferences.
#pragma once

#include "core/stamped_list.h"
#include "models/media_item.h"
#include "models/my_list_ui_prefs.h"
#include "providers/library/vod/library_vod_index.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class Completion;
class LibraryProvider;
class LibraryVod;
struct TmdbCollectionPart;

class LibraryVodCollections {
public:
    LibraryVodCollections(LibraryProvider &library, LibraryVod &vod);
    ~LibraryVodCollections();
    LibraryVodCollections(const LibraryVodCollections &) = delete;
    LibraryVodCollections &operator=(const LibraryVodCollections &) = delete;

    // Creates or updates the library collection of a TMDB collection with
    // the shown item and the local titles of its parts; stores and notifies
    // only when something changed. Calls for one collection id run one at a
    // time. Only a failing save reaches the caller.
    QCoro::Task<> ensureTmdbCollection(qint64 collectionId, QString name, QString itemId);
    // The library ids of the parts, in the parts' order, each once.
    QCoro::Task<QStringList> localIdsForTmdbCollectionParts(QList<TmdbCollectionPart> parts);
    bool isMetadataEnricherAvailable() const;

    // The rows of one list source (`all`: the own watchlist, then every
    // tracker list, one row per title).
    QList<MediaItem> myListBrowseItems(MyListSourceFilter filter);
    // The same into `rows`, which is emptied first and keeps its capacity.
    void myListBrowseItems(MyListSourceFilter filter, QList<MediaItem> &rows);
    // The row of a list item: itself, or for an episode its series shell
    // with the episode's watch state; none without a shell.
    std::optional<MediaItem> myListBrowseRow(const MediaItem &item);
    // The index's searchDedupeKey of a row, its item part kept from earlier
    // calls while the fields it reads are the same.
    QString myListDedupeKey(const MediaItem &row);
    QCoro::Task<MyListUiPrefs> loadMyListUiPrefs();

private:
    QCoro::Task<> ensureTmdbCollectionOnce(qint64 collectionId, QString name, QString itemId);
    // A title that may be a part: not live, no episode, not a series, of a
    // source whose on-demand content is visible.
    bool mayBePart(const MediaItem &item) const;
    const StampedList<MediaItem> *trackerList(MyListSourceFilter filter) const;
    // `hint` holds the memo entries of the last read of the same source by
    // position; `position` is the row's place in this read.
    struct DedupeMemo;
    using MemoHints = std::vector<std::pair<const QString, DedupeMemo> *>;
    QString memoDedupeKey(const MediaItem &row, const LibraryVodIndex::FamilyKeyLookup &lookup,
                          MemoHints *hints = nullptr, size_t position = 0);
    // The memo entry of a row with its key worked out.
    DedupeMemo &memoFor(const MediaItem &row, const LibraryVodIndex::FamilyKeyLookup &lookup, MemoHints *hints,
                        size_t position);

    // The item fields the dedupe key reads (every field VodGrouping::groupKey,
    // nameGroupAliases and the fallback keys read), beside the part worked out from them.
    struct DedupeMemo {
        MediaKind kind = MediaKind::vod;
        QString title;
        std::optional<QString> originalTitle;
        std::optional<QString> imdbId;
        std::optional<std::int64_t> tmdbId;
        std::optional<std::int64_t> anilistId;
        std::optional<std::int64_t> year;
        std::optional<std::int64_t> seasonNumber;
        std::optional<std::int64_t> episodeNumber;
        std::optional<QString> seriesId;
        std::optional<QString> sourceId;
        QStringList tags;
        LibraryVodIndex::DedupeKeyInput input;
        // The key worked out last, valid while `keyGeneration` is the collections' own.
        QString key;
        quint64 keyGeneration = 0;
        // The read that last took a row of this key (in m_keySeen), set with the key.
        quint64 *keySeenAt = nullptr;

        static DedupeMemo of(const MediaItem &item);
        bool holdsFor(const MediaItem &item) const;
    };

    LibraryProvider &m_library;
    LibraryVod &m_vod;
    struct IdHash {
        size_t operator()(const QString &id) const { return qHash(id); }
    };
    // By item id; cleared when it grows well past one read's rows. Nodes stay
    // put, so the hints may point at them until the memo is cleared.
    std::unordered_map<QString, DedupeMemo, IdHash> m_dedupeMemo;
    std::map<MyListSourceFilter, MemoHints> m_memoHints;
    // By dedupe key, the number of the browse read that last took a row of
    // it; cleared with the memo, whose entries point at its values.
    std::unordered_map<QString, quint64, IdHash> m_keySeen;
    quint64 m_browseReads = 0;
    // The index state the memoised keys were worked out in; a new state
    // starts a new generation. Held, so a freed state's address is not seen again.
    std::shared_ptr<const VodVariantMaps> m_keyMaps;
    std::shared_ptr<const VodCatalogIdentity> m_keyIdentity;
    quint64 m_keyGeneration = 1;
    // The running call of each collection id; later calls wait for it.
    QHash<qint64, std::shared_ptr<Completion>> m_running;
};

} // namespace kivo

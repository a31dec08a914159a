// The continue-watching and recommendations shelves of the home screen,
// answered from the profile's own history, lists and catalogue: each keeps
// its last list with the identity hash it was built for (the caches of the
// library state) and builds again only when that hash moves. Also the
// history titles that keep a continue-watching card alive. Reads only.
#pragma once

#include "models/media_item.h"

#include <QList>
#include <QString>
#include <cstdint>

namespace kivo {

class LibraryProvider;
class LibraryVod;
class TrackerStatusStore;

class LibraryVodContinue {
public:
    static constexpr int kPreviewPool = 48;
    static constexpr int kHistoryPool = 40;
    static constexpr int kHashedStatuses = 12;
    static constexpr int kHashedBoosts = 8;
    static constexpr qint64 kSlowMs = 16;

    LibraryVodContinue(LibraryProvider &library, LibraryVod &vod);
    LibraryVodContinue(const LibraryVodContinue &) = delete;
    LibraryVodContinue &operator=(const LibraryVodContinue &) = delete;

    // The shelf, newest first; a series shows as one card at its last episode.
    QList<MediaItem> continueWatching();
    // The history titles that pass the shelf's tests, in history order, as
    // they are (no series cards, no cap, no de-duplication).
    QList<MediaItem> continueWatchingHistorySupport();
    // Catalogue titles ranked for the user; every read starts the refresh of
    // the remote boosts.
    QList<MediaItem> recommendations();

    // The key under which two shelf entries are one title.
    QString continueWatchingDedupeKey(const MediaItem &item);
    // The candidate card should replace the existing one.
    static bool continueWatchingCardRicher(const MediaItem &candidate, const MediaItem &existing);
    // The series card of an episode: the shell with the episode's progress,
    // numbers and an "S01E02 · Title" subtitle.
    static MediaItem continueWatchingSeriesCard(const MediaItem &shell, const MediaItem &episode);
    // "S01E05" for an item with a season or an episode number; empty without.
    static QString episodeCode(const MediaItem &item);

    std::int64_t continueWatchingIdentity() const;
    std::int64_t recommendationsIdentity() const;

private:
    // The tests of the shelf before the series shell: tombstone, source,
    // catch-up window and closed tracker status.
    bool passesHistoryTests(const MediaItem &item, const TrackerStatusStore &statuses) const;
    // The item as the shelf shows it: a series card for an episode with a
    // shell; none when the item or its shell is excluded.
    std::optional<MediaItem> shelfCard(const MediaItem &item, const TrackerStatusStore &statuses,
                                       bool asCard);

    LibraryProvider &m_library;
    LibraryVod &m_vod;
};

} // namespace kivo

#pragma once

#include "core/clock.h"
#include "models/media_item.h"
#include "models/tracker_status.h"
#include "services/trackers/simkl_match_index.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// One episode of a series' episode list, in list order.
struct TrackerEpisodeRef {
    QString id;
    std::int64_t season = 0;
    std::int64_t episode = 0;
    QString title;
    QString playUrl; // empty when it has none
};

// What one tracker entry changed.
struct TrackerProgressApplySummary {
    QString title;
    QString id; // the entry's identity key
    int marked = 0;
    std::optional<std::int64_t> watched;
    std::optional<std::int64_t> total;
    std::optional<QString> next; // such as S02E05
    bool isMovie = false;
    std::optional<double> progress;

    // "id=… title=… movie progress=46%" or "id=… title=… watched=3/10 next=S01E04 marked=3".
    QString toLogLine() const;
};

struct TrackerProgressMergeResult {
    using List = std::shared_ptr<const std::vector<MediaItem>>;

    List history; // the list passed in when nothing changed
    List catalog; // likewise
    bool changed = false;
    std::vector<TrackerProgressApplySummary> summaries;
    int episodesMarked = 0;
    int moviesUpdated = 0;
};

// Turns the watch states trackers report into local watch state: films take a
// progress clearly ahead of theirs, series get one history entry per watched
// episode (placeholders where the library lacks it), the next episode seeded
// with "continue-up-next", and their own progress. An entry the user marked
// unwatched (no progress since a time the tracker's entry does not pass) is
// left as it is. Pure: the lists passed in
// are never changed; a changed history is newest first (a stable sort) and cut
// to kWatchHistoryCap.
struct TrackerProgressMerger {
    using List = TrackerProgressMergeResult::List;

    static QCoro::Task<TrackerProgressMergeResult>
    applyEntriesAsync(List catalog, std::vector<TrackerStatusEntry> entries, List history,
                      std::shared_ptr<const SimklMatchIndex> matchIndex,
                      const Clock &clock = Clock::system());
    static TrackerProgressMergeResult applyEntries(const List &catalog,
                                                   const std::vector<TrackerStatusEntry> &entries,
                                                   const List &history, const SimklMatchIndex &matchIndex,
                                                   const Clock &clock = Clock::system());
    // One series with its episode list.
    static TrackerProgressMergeResult applySeriesEpisodes(const List &catalog,
                                                          const TrackerStatusEntry &entry,
                                                          const std::vector<TrackerEpisodeRef> &refs,
                                                          const List &history, const MediaItem &series,
                                                          const Clock &clock = Clock::system());

    // Whether the entry says anything about how far the user got.
    static bool entryCarriesProgress(const TrackerStatusEntry &entry);
    using Pair = std::pair<std::int64_t, std::int64_t>;
    static std::vector<Pair> resolveWatchedPairs(const TrackerStatusEntry &entry,
                                                 const std::vector<TrackerEpisodeRef> &refs);
    static std::optional<Pair> resolveNextEpisode(const TrackerStatusEntry &entry,
                                                  const std::vector<TrackerEpisodeRef> &refs,
                                                  const std::vector<Pair> &watched);
    static bool seasonEpisodeIsNextUp(const TrackerStatusEntry &entry);
    // "S01E02"; larger numbers keep all their digits.
    static QString formatSe(std::int64_t season, std::int64_t episode);
};

} // namespace kivo

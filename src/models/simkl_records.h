#pragma once

#include "core/date_time.h"
#include "core/enum_names.h"
#include "core/json.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kivo {

// The status a scrobble reports to SIMKL.
enum class SimklWatchStatus { watching, completed, plantowatch, hold, dropped };

// Stored by name; an unknown name reads as `watching`.
inline constexpr EnumNames<SimklWatchStatus, 5> kSimklWatchStatusNames{
    "SimklWatchStatus", {"watching", "completed", "plantowatch", "hold", "dropped"}};

// The ids of a title as SIMKL (and the other trackers) give them.
struct SimklIds {
    std::optional<QString> simkl;
    std::optional<std::int64_t> tmdb;
    std::optional<QString> imdb;
    std::optional<std::int64_t> tvdb;
    std::optional<std::int64_t> anilist;
    std::optional<QString> slug;

    // Null or absent gives the empty id set.
    static SimklIds fromJson(const Json *json);
    static SimklIds fromJson(const Json &json) { return fromJson(&json); }
    // Only the ids that are present.
    Json toJson() const;
    bool isEmpty() const { return !simkl && !tmdb && !imdb && !tvdb && !anilist && !slug; }

    // A number gives its integer part, a text of digits its value, anything
    // else (or a text that spells no integer) nothing.
    static std::optional<std::int64_t> idInt(const Json *value);
    // The trimmed text form; nothing for null or an empty text.
    static std::optional<QString> idString(const Json *value);
};

// SIMKL's poster address in the medium size; full addresses pass unchanged.
std::optional<QString> simklPosterUrl(const std::optional<QString> &path);

// One entry of a SIMKL status list.
struct SimklLibraryItem {
    QString title;
    bool isShow = true;
    SimklIds ids;
    std::optional<std::int64_t> year;
    std::optional<QString> posterUrl;
    std::optional<std::int64_t> watchedEpisodes;
    std::optional<std::int64_t> totalEpisodes;
    std::optional<QString> nextToWatch;
    std::optional<DateTime> lastWatchedAt;
    std::optional<QString> status;

    // `mediaKey` is the list's media key: "show", "anime" or "movie".
    static SimklLibraryItem fromSyncEntry(const Json &entry, const QString &mediaKey);
    Json toJson() const;

    bool isWatchingStatus() const;
    // Season and episode of a label such as S02E05 or 2x05.
    static std::optional<std::pair<int, int>> parseNextToWatch(const QString &label);
    std::optional<std::int64_t> displayWatchedEpisodes() const;
    std::optional<double> episodeProgress() const;
    // "3/10 eps · Next S01E04"
    std::optional<QString> progressSubtitle() const;
};

// A paused playback on SIMKL.
struct SimklPlayback {
    double progress = 0;
    bool isShow = false;
    SimklIds ids;
    QString title;
    std::optional<std::int64_t> year;
    std::optional<QString> posterUrl;
    std::optional<std::int64_t> seasonNumber;
    std::optional<std::int64_t> episodeNumber;
    std::optional<DateTime> pausedAt;

    static SimklPlayback fromApiEntry(const Json &entry);
    Json toJson() const;
};

// A related title of a SIMKL detail answer.
struct SimklRecHit {
    QString title;
    SimklIds ids;
    std::optional<std::int64_t> year;
    std::optional<QString> type;

    static std::vector<SimklRecHit> listFromDetail(const Json &detail);
};

// SIMKL's activity stamps, compared group by group between syncs.
struct SimklActivities {
    std::optional<QString> tvWatching;
    std::optional<QString> animeWatching;
    std::optional<QString> moviesWatching;
    std::optional<QString> tvPlanToWatch;
    std::optional<QString> animePlanToWatch;
    std::optional<QString> moviesPlanToWatch;
    std::optional<QString> tvDropped;
    std::optional<QString> animeDropped;
    std::optional<QString> moviesDropped;
    std::optional<QString> tvCompleted;
    std::optional<QString> animeCompleted;
    std::optional<QString> moviesCompleted;
    std::optional<QString> tvHold;
    std::optional<QString> animeHold;
    std::optional<QString> playback;
    Json raw; // the whole answer; an empty object by default

    SimklActivities();

    // SIMKL's activities answer; anything but an object gives the empty value.
    static SimklActivities fromApi(const Json &answer);
    static SimklActivities fromJson(const Json &json);
    Json toJson() const;

    // Fresh stamps against stored ones; with nothing stored, always changed.
    bool watchingUnchanged(const std::optional<SimklActivities> &stored) const;
    bool planToWatchUnchanged(const std::optional<SimklActivities> &stored) const;
    bool playbackUnchanged(const std::optional<SimklActivities> &stored) const;
    bool statusBucketsUnchanged(const std::optional<SimklActivities> &stored) const;

    // The latest non-empty stamp (texts compare in time order).
    std::optional<QString> dateFromStamp() const;
};

} // namespace kivo

/*
 * Maps SIMKL and Trakt records to TrackerStatusEntry values, the common form the progress merge
 * reads. The list functions run each record through its single-record mapper by way of
 * appendMapped, which leaves out whatever a mapper turns down. SIMKL library items take their
 * status from the record's text, dropped Trakt titles get a fixed one, and paused playbacks of
 * both services share pausedEntry and then add their own ids. No state is held, so the functions
 * can be called in any order.
 */
#include "services/trackers/tracker_import_mapper.h"

#include <algorithm>

namespace kivo {
namespace {

const QString kSimkl = QStringLiteral("simkl");
const QString kTrakt = QStringLiteral("trakt");

bool blank(const QString &text) {
    return text.trimmed().isEmpty();
}

// An empty result from map adds nothing, so the output can be shorter than the input but keeps its
// order. The entry is a local of the loop, which is why it can be moved out.
template <typename T, typename F>
void appendMapped(std::vector<TrackerStatusEntry> &out, const std::vector<T> &in, F map) {
    for (const T &element : in)
        if (auto entry = map(element))
            out.push_back(std::move(*entry));
}

// The watching entry of a paused playback, ids left to the caller.
template <typename P> TrackerStatusEntry pausedEntry(const QString &source, const P &playback) {
    TrackerStatusEntry e;
    e.source = source;
    e.status = TrackerStatusKind::watching;
    e.title = playback.title;
    e.year = playback.year;
    // Out-of-range values are pulled to the nearest end, so 1.2 is stored as 1.0 and -0.1 as 0.0.
    e.progress = std::clamp(playback.progress, 0.0, 1.0);
    e.seasonNumber = playback.seasonNumber;
    e.episodeNumber = playback.episodeNumber;
    e.updatedAt = playback.pausedAt;
    return e;
}

} // namespace

// Compares the trimmed, lower-cased text with fixed spellings, so " On-Hold " gives hold. An
// absent or unknown text gives no status, which leaves the decision to the caller.
std::optional<TrackerStatusKind> TrackerImportMapper::statusFromSimkl(const std::optional<QString> &status) {
    if (!status)
        return std::nullopt;
    const QString text = status->trimmed().toLower();
    if (text == QLatin1String("watching"))
        return TrackerStatusKind::watching;
    if (text == QLatin1String("completed"))
        return TrackerStatusKind::completed;
    if (text == QLatin1String("hold") || text == QLatin1String("onhold") ||
        text == QLatin1String("on-hold") || text == QLatin1String("on_hold"))
        return TrackerStatusKind::hold;
    if (text == QLatin1String("dropped"))
        return TrackerStatusKind::dropped;
    if (text == QLatin1String("plantowatch") || text == QLatin1String("plan to watch") ||
        text == QLatin1String("plan_to_watch"))
        return TrackerStatusKind::planToWatch;
    return std::nullopt;
}

std::optional<TrackerStatusEntry> TrackerImportMapper::fromSimklLibraryItem(const SimklLibraryItem &item) {
    std::optional<TrackerStatusKind> status = statusFromSimkl(item.status);
    // The record's own watching test is asked only when the text gave no status, so it cannot
    // override a recognised one such as dropped.
    if (!status && item.isWatchingStatus())
        status = TrackerStatusKind::watching;
    if (!status || *status == TrackerStatusKind::planToWatch || *status == TrackerStatusKind::watchlist)
        return std::nullopt;
    TrackerStatusEntry e;
    e.source = kSimkl;
    e.status = *status;
    e.title = item.title;
    e.tmdbId = item.ids.tmdb;
    e.imdbId = item.ids.imdb;
    e.tvdbId = item.ids.tvdb;
    e.anilistId = item.ids.anilist;
    e.simklId = item.ids.simkl;
    e.year = item.year;
    e.progress = item.episodeProgress();
    // Season and episode are set together or not at all: an absent or unparsable next episode
    // leaves both empty. The merge takes this pair as the place the user has reached and marks the
    // episodes before it.
    if (item.nextToWatch)
        if (const auto next = SimklLibraryItem::parseNextToWatch(*item.nextToWatch)) {
            e.seasonNumber = next->first;
            e.episodeNumber = next->second;
        }
    e.watchedEpisodes = item.displayWatchedEpisodes();
    e.totalEpisodes = item.totalEpisodes;
    e.updatedAt = item.lastWatchedAt;
    return e;
}

std::optional<TrackerStatusEntry> TrackerImportMapper::fromSimklPlayback(const SimklPlayback &playback) {
    // A blank title is accepted as long as one of these ids is present; with none of them the
    // playback is left out.
    if (blank(playback.title) && !playback.ids.tmdb && !playback.ids.imdb && !playback.ids.simkl)
        return std::nullopt;
    TrackerStatusEntry e = pausedEntry(kSimkl, playback);
    e.tmdbId = playback.ids.tmdb;
    e.imdbId = playback.ids.imdb;
    e.tvdbId = playback.ids.tvdb;
    e.simklId = playback.ids.simkl;
    return e;
}

std::vector<TrackerStatusEntry> TrackerImportMapper::fromSimklStatusLists(
    const std::vector<SimklLibraryItem> &watching, const std::vector<SimklLibraryItem> &dropped,
    const std::vector<SimklLibraryItem> &completed, const std::vector<SimklLibraryItem> &hold,
    const std::vector<SimklPlayback> &playbacks) {
    std::vector<TrackerStatusEntry> out;
    // The lists are walked by address, so none is copied. The status comes from each item's own
    // text and not from the list it arrived in.
    for (const auto *list : {&watching, &dropped, &completed, &hold})
        appendMapped(out, *list, fromSimklLibraryItem);
    appendMapped(out, playbacks, fromSimklPlayback);
    return out;
}

std::optional<TrackerStatusEntry> TrackerImportMapper::fromTraktDropped(const TraktIdHit &hit) {
    if (blank(hit.title) && !hit.tmdbId && !hit.imdbId && !hit.traktId)
        return std::nullopt;
    TrackerStatusEntry e;
    e.source = kTrakt;
    e.status = TrackerStatusKind::dropped;
    e.title = hit.title;
    e.tmdbId = hit.tmdbId;
    e.imdbId = hit.imdbId;
    e.tvdbId = hit.tvdbId;
    e.year = hit.year;
    // A dropped title has no watch time here, so the time it was listed stands in as the entry's
    // time.
    e.updatedAt = hit.listedAt;
    return e;
}

std::optional<TrackerStatusEntry> TrackerImportMapper::fromTraktPlayback(const TraktPlayback &playback) {
    if (blank(playback.title) && !playback.tmdbId && !playback.imdbId && !playback.traktId)
        return std::nullopt;
    TrackerStatusEntry e = pausedEntry(kTrakt, playback);
    e.tmdbId = playback.tmdbId;
    e.imdbId = playback.imdbId;
    e.tvdbId = playback.tvdbId;
    return e;
}

std::vector<TrackerStatusEntry>
TrackerImportMapper::fromTraktInbound(const std::vector<TraktIdHit> &dropped,
                                      const std::vector<TraktPlayback> &playbacks) {
    std::vector<TrackerStatusEntry> out;
    appendMapped(out, dropped, fromTraktDropped);
    appendMapped(out, playbacks, fromTraktPlayback);
    return out;
}

} // namespace kivo

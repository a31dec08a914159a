#pragma once

#include "services/trackers/tracker_progress_merger.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace kivo {

// The journal lines of the tracker syncs, under the tag "tracker" as
// key=value pairs; titles are cut to 40 characters, episodes read S01E02.
struct TrackerLog {
    static inline const QString kTag = QStringLiteral("tracker");

    static void syncStart(const QString &source, bool force);
    static void syncSkip(const QString &source, const QString &reason);
    // A warning when not ok.
    static void syncEnd(const QString &source, std::int64_t elapsedMs, bool ok, const QString &detail = {});
    static void shelf(const QString &source, const QString &shelfName, std::int64_t count,
                      std::optional<bool> changed = std::nullopt);
    // The merge line, then one "apply" line per summary (8 at most, then a count).
    static void mergeResult(const QString &source, const TrackerProgressMergeResult &result,
                            std::int64_t entries);
    struct ScrobbleDetail {
        QString id;
        std::optional<std::int64_t> season;
        std::optional<std::int64_t> episode;
        std::optional<double> progress;
        QString detail;
    };
    // A warning for the outcome "fail".
    static void scrobble(const QString &source, const QString &outcome, const QString &title,
                         const ScrobbleDetail &detail = {});
    static void scrobbleFlush(const QString &source, std::int64_t remaining, std::int64_t sent);

    // The line texts themselves.
    static QString syncEndLine(const QString &source, std::int64_t elapsedMs, bool ok, const QString &detail);
    static QString shelfLine(const QString &source, const QString &shelfName, std::int64_t count,
                             std::optional<bool> changed);
    static QStringList mergeLines(const QString &source, const TrackerProgressMergeResult &result,
                                  std::int64_t entries);
    static QString scrobbleLine(const QString &source, const QString &outcome, const QString &title,
                                const ScrobbleDetail &detail);

    // Trimmed, blanks folded, longer than 40: the first 39 and "…".
    static QString compactTitle(const QString &title);
    static QString formatSe(std::int64_t season, std::int64_t episode) {
        return TrackerProgressMerger::formatSe(season, episode);
    }
    // The id a scrobble line shows: al:, tmdb:, imdb:, tvdb:, simkl: or "-".
    static QString mediaId(std::optional<std::int64_t> tmdbId,
                           std::optional<std::int64_t> anilistId = std::nullopt,
                           const std::optional<QString> &imdbId = std::nullopt,
                           const std::optional<QString> &simklId = std::nullopt,
                           std::optional<std::int64_t> tvdbId = std::nullopt);
    // Halves away from zero.
    static QString percent(double fraction);
};

} // namespace kivo

// Episodes of the on-demand part: a series episode as a playable item per
// source kind, its play variants and the one to play, catalogue episodes
// resolved on first play, the fallback to a sibling edition of the series,
// the version kind remembered per series (library_vod_episodes.cpp); and the
// episode before and after a playing one, the completion of an incomplete
// episode before it plays and the episode to resume of a series
// (library_vod_adjacent.cpp).
#pragma once

#include "models/episode_play_variant.h"
#include "models/media_item.h"
#include "models/series_info.h"

#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
class LibraryVod;
struct MediaDetails;
struct SeriesEpisodeDetails;

class LibraryVodEpisodes {
public:
    LibraryVodEpisodes(LibraryProvider &library, LibraryVod &vod);
    LibraryVodEpisodes(const LibraryVodEpisodes &) = delete;
    LibraryVodEpisodes &operator=(const LibraryVodEpisodes &) = delete;

    // The downloaded copy of an episode of a series; set by the holder.
    std::function<std::optional<MediaItem>(const SeriesEpisode &episode, const MediaItem &series)>
        offlineItemForEpisode;

    // ---- Episode items and play variants.
    // The episode as last resolved: the catalogue's resolved copy, else the
    // series' cached details row, else as given.
    SeriesEpisode resolvedEpisodeFor(const SeriesEpisode &episode, const MediaItem &series) const;
    std::optional<SeriesEpisodeDetails> episodeDetailsFromSeriesCache(const MediaItem &series,
                                                                      const QString &episodeId) const;
    // Its variants collapsed by stream; the media-server quality tiers when
    // none has an address and the series is a media server's.
    QList<EpisodePlayVariant> episodePlayVariants(const SeriesEpisode &episode,
                                                  const MediaItem &series) const;
    // "ep:<series key>:s<season>:e<episode>" and "ep:<series key>:versionKind".
    static QString episodeVariantPreferenceKey(const SeriesEpisode &episode, const MediaItem &series);
    static QString episodeSeriesVersionKindPreferenceKey(const MediaItem &series);
    // The saved choice, else the series' version kind, else the quality
    // setting's tier, else the best language affinity (ties keep the earlier).
    std::optional<EpisodePlayVariant> preferredEpisodeVariant(const SeriesEpisode &episode,
                                                              const MediaItem &series) const;
    // The episode as an item of the player; none when no address can be made.
    std::optional<MediaItem>
    episodeMediaItem(const SeriesEpisode &episode, const MediaItem &series,
                     const std::optional<EpisodePlayVariant> &variant = std::nullopt) const;
    // The episode with its play address; a catalogue episode is looked up
    // once (concurrent callers of one episode share the lookup).
    QCoro::Task<SeriesEpisode> resolveEpisodePlayback(SeriesEpisode episode, MediaItem series);
    // An address or a media-server id.
    static bool episodeItemIsPlayable(const std::optional<MediaItem> &item);
    // The offline copy (without a variant), else the resolved item; an
    // unplayable one falls back to a sibling edition of the series, which
    // then becomes the family's preferred edition.
    QCoro::Task<std::optional<MediaItem>>
    ensureEpisodePlayable(SeriesEpisode episode, MediaItem series,
                          std::optional<EpisodePlayVariant> variant = std::nullopt);
    // The variants of an episode item from its series' cached details.
    QList<EpisodePlayVariant> playVariantsForEpisodeItem(const MediaItem &item);
    // Stores the version kind of the playing episode for its series.
    QCoro::Task<> rememberSeriesEpisodeVersionKindFromPlaying(MediaItem playing);

    // ---- Adjacent episodes and resume targets.
    // The history episode to resume of a series (the requested season and
    // episode first when the series item carries them).
    std::optional<MediaItem> resumeEpisodeForSeries(const MediaItem &series) const;
    // An incomplete episode completed from its series; else unchanged.
    QCoro::Task<MediaItem> normalizeEpisodeForPlayback(MediaItem item);
    QCoro::Task<std::optional<MediaItem>> nextEpisodeItem(MediaItem playing);
    QCoro::Task<std::optional<MediaItem>> previousEpisodeItem(MediaItem playing);
    // The position in the flattened order, by id, stream id, then numbers; -1.
    static qsizetype episodeIndexInSeries(const QList<SeriesEpisode> &flattened, const MediaItem &item);
    static QSet<QString> seriesIdentityKeys(const MediaItem &series);
    static bool historyBelongsToSeries(const MediaItem &entry, const QSet<QString> &seriesKeys);

private:
    std::optional<MediaItem> seriesOf(const MediaItem &episode);
    QCoro::Task<SeriesInfo> seriesInfoForAdjacentEpisodes(MediaItem series, MediaItem episode);
    QCoro::Task<std::optional<MediaItem>> playableAdjacentEpisode(SeriesEpisode episode, MediaItem series);
    QCoro::Task<std::optional<MediaItem>> nextEpisodeBody(MediaItem playing, MediaItem series);
    QCoro::Task<std::optional<MediaItem>> siblingEpisodeItem(SeriesEpisode episode, MediaItem sibling);

    LibraryProvider &m_library;
    LibraryVod &m_vod;
};

} // namespace kivo

/*
 * Fills the gaps in a series' episodes from one season of a metadata service's art. The predicates
 * decide what counts as a gap: a picture that merely repeats series artwork, a generic title, or a
 * blank plot. mergeSeason applies them field by field to a copy of the seasons and builds a new
 * SeriesInfo only if something was filled. The TMDB variant converts its episodes and takes the
 * same path.
 */
#include "services/metadata/episode_art_overlay.h"

#include "services/metadata/tmdb_client.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <chrono>

namespace kivo {
namespace {

QString artTrimmed(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

QStringList seriesArtworkOf(const SeriesInfo &series, const MediaItem &item) {
    QStringList out;
    for (const std::optional<QString> *url :
         {&item.posterUrl, &item.thumbnailUrl, &item.backdropUrl, &series.posterUrl, &series.backdropUrl}) {
        const QString t = artTrimmed(*url);
        // Blank addresses are left out, so the list holds only trimmed texts that can be compared
        // directly with a trimmed picture.
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

bool isBlankText(const std::optional<QString> &text) {
    return artTrimmed(text).isEmpty();
}

} // namespace

std::optional<QString> EpisodeArtOverlay::artFingerprint(const QString &url) {
    QString text = url.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Only the path is used, which drops host and query: "/t/p/w300/Ab.jpg?x=1" ends as "ab.jpg".
    // A path ending in a slash has an empty last segment and so gives no fingerprint.
    const QUrl parsed(text, QUrl::TolerantMode);
    if (parsed.isValid()) {
        QStringList segments = parsed.path(QUrl::FullyDecoded).split(QLatin1Char('/'));
        if (!segments.isEmpty() && segments.first().isEmpty())
            segments.removeFirst();
        if (!segments.isEmpty())
            text = segments.last();
    }
    const QString name = text.mid(text.lastIndexOf(QLatin1Char('/')) + 1).trimmed().toLower();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

bool EpisodeArtOverlay::needsStill(const SeriesEpisode &episode, const SeriesInfo &series,
                                   const MediaItem &item) {
    const QString picture = artTrimmed(episode.thumbnailUrl);
    if (picture.isEmpty())
        return true;
    const QStringList artwork = seriesArtworkOf(series, item);
    // The exact comparison comes first because it also catches addresses that have no file name to
    // compare.
    if (artwork.contains(picture))
        return true;
    const std::optional<QString> own = artFingerprint(picture);
    // A picture without a file name cannot be tied to the series artwork, so it counts as the
    // episode's own.
    if (!own)
        return false;
    for (const QString &art : artwork)
        if (artFingerprint(art) == own)
            return true;
    return false;
}

bool EpisodeArtOverlay::isGenericEpisodeTitle(const QString &title, std::int64_t episodeNumber) {
    // The "0*" takes leading zeros, so "Ep. 03" captures 3, while the blank between word and
    // number is optional. The anchors keep titles such as "Episode 3: Home" from matching.
    static const QRegularExpression generic(QString::fromUtf8(R"(^(?:episode|épisode|ep\.?)\s*0*(\d+)$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString t = title.trimmed();
    if (t.isEmpty())
        return true;
    const QRegularExpressionMatch m = generic.match(t);
    if (!m.hasMatch())
        return false;
    bool ok = false;
    const qint64 number = m.captured(1).toLongLong(&ok);
    // The number has to agree: "Episode 5" on episode 3 is kept as a real title. A number too
    // large for 64 bits fails to convert and is kept too.
    return ok && number == episodeNumber;
}

bool EpisodeArtOverlay::episodeNeedsArt(const SeriesEpisode &episode, const SeriesInfo &series,
                                        const MediaItem &item) {
    // A missing duration or air date does not ask for art by itself, though mergeSeason fills both
    // when it runs.
    return needsStill(episode, series, item) || isGenericEpisodeTitle(episode.title, episode.episodeNumber) ||
           isBlankText(episode.plot);
}

std::shared_ptr<const SeriesInfo> EpisodeArtOverlay::mergeSeason(std::shared_ptr<const SeriesInfo> series,
                                                                 std::int64_t seasonNumber,
                                                                 const QList<SeasonEpisodeArt> &art,
                                                                 const MediaItem &item) {
    if (!series || art.isEmpty())
        return series;
    // Holds pointers into `art`, which has to stay unmodified while the map is in use. Inserting a
    // number again replaces the earlier entry. The entries' own season numbers are not checked, so
    // the caller passes art of the requested season only.
    QHash<std::int64_t, const SeasonEpisodeArt *> byNumber;
    for (const SeasonEpisodeArt &entry : art)
        byNumber.insert(entry.episodeNumber, &entry);

    bool changed = false;
    // A copy of the list, so the edits below leave the shared series untouched.
    QList<SeriesSeason> seasons = series->seasons;
    for (SeriesSeason &season : seasons) {
        if (season.seasonNumber != seasonNumber)
            continue;
        for (SeriesEpisode &episode : season.episodes) {
            const SeasonEpisodeArt *found = byNumber.value(episode.episodeNumber);
            if (!found)
                continue;
            SeriesEpisodeChanges changes;
            bool any = false;
            const QString still = artTrimmed(found->stillUrl);
            // Compared with the original series, whose artwork does not change during the loop. An
            // existing picture of the episode's own is never replaced.
            if (!still.isEmpty() && needsStill(episode, *series, item)) {
                changes.thumbnailUrl = still;
                any = true;
            }
            const QString overview = artTrimmed(found->overview);
            if (!overview.isEmpty() && isBlankText(episode.plot)) {
                changes.plot = overview;
                any = true;
            }
            const QString title = artTrimmed(found->title);
            if (!title.isEmpty() && isGenericEpisodeTitle(episode.title, episode.episodeNumber)) {
                changes.title = title;
                any = true;
            }
            // Less than a second counts as no duration, so a stored 0 is replaced by the service's
            // runtime.
            if (found->runtime && (!episode.duration || *episode.duration < std::chrono::seconds(1))) {
                changes.duration = found->runtime;
                any = true;
            }
            if (found->airDate && !episode.airDate) {
                changes.airDate = found->airDate;
                any = true;
            }
            if (any) {
                episode = episode.copyWith(changes);
                changed = true;
            }
        }
    }
    if (!changed)
        return series;
    // Other holders of the old pointer keep seeing the old series; only the seasons differ in the
    // new one.
    auto merged = std::make_shared<SeriesInfo>(*series);
    merged->seasons = std::move(seasons);
    return merged;
}

QList<SeasonEpisodeArt> TmdbEpisodeStills::toArt(const QList<TmdbSeasonEpisode> &episodes) {
    QList<SeasonEpisodeArt> art;
    art.reserve(episodes.size());
    // Filled by position: episode number before season number. The merge looks entries up by the
    // first, so swapping the two would attach art to the wrong episodes.
    for (const TmdbSeasonEpisode &e : episodes)
        art.append({e.episodeNumber, e.seasonNumber, e.name, e.overview, e.stillPath, e.runtime, e.airDate});
    return art;
}

std::shared_ptr<const SeriesInfo> TmdbEpisodeStills::mergeSeason(std::shared_ptr<const SeriesInfo> series,
                                                                 std::int64_t seasonNumber,
                                                                 const QList<TmdbSeasonEpisode> &episodes,
                                                                 const MediaItem &item) {
    return EpisodeArtOverlay::mergeSeason(std::move(series), seasonNumber, toArt(episodes), item);
}

} // namespace kivo

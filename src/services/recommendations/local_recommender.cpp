#include "services/recommendations/local_recommender.h"

#include "models/media_item.h"
#include "services/iptv/vod_grouping.h"

namespace kivo {

QString LocalRecommender::tasteIdentityKey(const MediaItem &item) {
    const bool readsGroupKey = item.kind != MediaKind::series && !item.isEpisode() &&
                               item.seriesId.value_or(QString()).trimmed().isEmpty();
    return tasteIdentityKey(item, readsGroupKey ? VodGrouping::groupKey(item) : std::nullopt);
}

QString LocalRecommender::tasteIdentityKey(const MediaItem &item, const std::optional<QString> &groupKey) {
    if (item.kind == MediaKind::series) {
        if (item.anilistId && *item.anilistId > 0)
            return QStringLiteral("al:") + QString::number(*item.anilistId);
        if (item.tmdbId && *item.tmdbId > 0)
            return QStringLiteral("tmdb-tv:") + QString::number(*item.tmdbId);
        return QStringLiteral("series:") + VodGrouping::normalizeTitle(item.title) + QLatin1Char('|') +
               (item.year ? QString::number(*item.year) : QString());
    }
    const QString seriesId = item.seriesId.value_or(QString()).trimmed();
    if (!seriesId.isEmpty())
        return QStringLiteral("series-id:") + seriesId;
    if (!item.isEpisode() && groupKey)
        return QStringLiteral("vod:") + *groupKey;
    return QStringLiteral("id:") + item.id;
}

} // namespace kivo

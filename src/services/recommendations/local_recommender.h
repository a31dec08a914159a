#pragma once

#include "models/media_item.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

namespace kivo {

class Clock;

// The on-device recommender of one library. It holds no state besides its
// clock; the keys it owns let the recommendation code recognise one title
// under different entries.
class LocalRecommender {
public:
    static constexpr int kMaxContinueWatching = 36;
    static constexpr int kMaxRecommendations = 20;

    // A kept candidate with its score and taste key.
    struct Scored {
        MediaItem item;
        QString tasteKey;
        double score = 0;
    };

    explicit LocalRecommender(const Clock &clock);

    // The taste key of an item: "al:<AniList id>" or "tmdb-tv:<TMDB id>" for a
    // series with one, else "series:<normalised title>|<year>"; for other
    // items "series-id:<series id>", "vod:<VOD group key>" (not episodes), or
    // "id:<item id>".
    static QString tasteIdentityKey(const MediaItem &item);
    // The same, given the item's VodGrouping::groupKey already worked out.
    static QString tasteIdentityKey(const MediaItem &item, const std::optional<QString> &groupKey);
    // One key for every entry of a title on the continue-watching shelf; all
    // episodes of a show share it.
    static QString continueWatchingKey(const MediaItem &item);
    // The item carries the "continue-up-next" tag.
    static bool isContinueUpNext(const MediaItem &item);
    // Started and not finished, or an up-next episode not finished.
    static bool isContinueWatchingCandidate(const MediaItem &item);

    // The candidates of the history, newest first, one per title, at most 36.
    QList<MediaItem> continueWatching(const QList<MediaItem> &history) const;
    // At most 20 candidates ranked by the taste of the history (newest
    // first), the remote boosts (by taste key) and the list items (watchlist,
    // then imported list titles). Equal scores keep the candidates' order.
    QList<MediaItem> recommend(const QList<MediaItem> &candidates, const QList<MediaItem> &history,
                               const QHash<QString, double> &remoteBoosts,
                               const QList<MediaItem> &listItems) const;
    // The kept candidates of recommend, best first, before the pick.
    QList<Scored> scored(const QList<MediaItem> &candidates, const QList<MediaItem> &history,
                         const QHash<QString, double> &remoteBoosts, const QList<MediaItem> &listItems) const;
    // The pick of recommend: one entry per taste key, at most 3 of a group
    // and 4 of a primary genre, the entries over a cap after the others.
    static QList<MediaItem> diversify(const QList<Scored> &best);
    // The first non-blank genre, lower-cased.
    static std::optional<QString> primaryGenre(const MediaItem &item);

private:
    const Clock *m_clock;
};

} // namespace kivo

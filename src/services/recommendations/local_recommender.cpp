/*
 * Builds two lists from a library and its watch history: titles to resume, and ranked suggestions.
 * For suggestions, scored turns history and list items into weights for groups, origins and
 * genres, drops candidates the history already covers and scores the rest; diversify then picks
 * from that order under caps. Both paths recognise a title by a string key, but through separate
 * key functions whose results must not be mixed. The history has to arrive newest first, because
 * position alone sets an entry's weight. Nothing is remembered between calls.
 */
#include "services/recommendations/local_recommender.h"

#include "core/clock.h"
#include "core/date_time.h"
#include "models/media_item.h"
#include "services/iptv/vod_grouping.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// Exactly 0.02 is not yet started and exactly 0.95 is already finished, so a title is in progress
// above the first and below the second.
constexpr double kStarted = 0.02;
constexpr double kFinished = 0.95;
const QString kUpNextTag = QStringLiteral("continue-up-next");

bool started(const MediaItem &item) {
    return item.progress > kStarted;
}
bool finished(const MediaItem &item) {
    return item.progress >= kFinished;
}

QString trimmedOrEmpty(const std::optional<QString> &text) {
    return text.value_or(QString()).trimmed();
}

bool isDocumentaryLike(const QString &genre) {
    static const QSet<QString> kGenres{QStringLiteral("biography"),   QStringLiteral("biographical"),
                                       QStringLiteral("biopic"),      QStringLiteral("autobiography"),
                                       QStringLiteral("documentary"), QStringLiteral("docudrama")};
    return kGenres.contains(genre);
}

} // namespace

LocalRecommender::LocalRecommender(const Clock &clock) : m_clock(&clock) {}

QString LocalRecommender::tasteIdentityKey(const MediaItem &item) {
    // The group key is worked out only when the overload below could use it. The condition mirrors
    // that overload's branches, so a change to one needs the same change in the other.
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
    // An episode without a series id falls through to its own item id, so it is not matched with
    // its sibling episodes.
    if (!item.isEpisode() && groupKey)
        return QStringLiteral("vod:") + *groupKey;
    return QStringLiteral("id:") + item.id;
}

// Differs from the taste key in priority: AniList and Simkl ids come first for any kind, and a
// film can match by TMDB id. The prefix "series:" is followed here by a series id, but by a title
// in the taste key.
QString LocalRecommender::continueWatchingKey(const MediaItem &item) {
    if (item.anilistId && *item.anilistId > 0)
        return QStringLiteral("al:") + QString::number(*item.anilistId);
    const QString simkl = trimmedOrEmpty(item.simklId);
    if (!simkl.isEmpty())
        return QStringLiteral("simkl:") + simkl;
    const bool hasTmdb = item.tmdbId && *item.tmdbId > 0;
    if (item.kind != MediaKind::series && !item.isEpisode()) {
        // Live and catch-up items are not matched by TMDB id or group; without an AniList or Simkl
        // id they stay separate by item id.
        if (item.kind != MediaKind::live && item.kind != MediaKind::catchup) {
            if (hasTmdb)
                return QStringLiteral("tmdb:") + QString::number(*item.tmdbId);
            if (const std::optional<QString> group = VodGrouping::groupKey(item))
                return QStringLiteral("vod:") + *group;
        }
        return QStringLiteral("id:") + item.id;
    }
    if (hasTmdb)
        return QStringLiteral("tmdb:") + QString::number(*item.tmdbId);
    const QString series = trimmedOrEmpty(item.seriesId);
    if (!series.isEmpty())
        return QStringLiteral("series:") + series;
    const QString stream = trimmedOrEmpty(item.streamId);
    if (!stream.isEmpty())
        return QStringLiteral("stream:") + stream;
    return QStringLiteral("id:") + item.id;
}

bool LocalRecommender::isContinueUpNext(const MediaItem &item) {
    return item.tags.contains(kUpNextTag);
}

bool LocalRecommender::isContinueWatchingCandidate(const MediaItem &item) {
    if (started(item) && !finished(item))
        return true;
    // Lets an episode in before it is started: with the tag and progress 0 it passes, while a film
    // with the same tag and progress does not.
    return item.isEpisode() && isContinueUpNext(item) && !finished(item);
}

QList<MediaItem> LocalRecommender::continueWatching(const QList<MediaItem> &history) const {
    static const std::int64_t kUndated =
        DateTime::fromFields(DateTime::Fields{}, false).value_or(DateTime()).usSinceEpoch();
    // Entries point into the caller's history, so sorting moves small records instead of whole
    // items.
    struct Entry {
        const MediaItem *item;
        std::int64_t watchedUs;
    };
    std::vector<Entry> entries;
    for (const MediaItem &item : history) {
        if (isContinueWatchingCandidate(item))
            entries.push_back({&item, item.lastWatchedAt ? item.lastWatchedAt->usSinceEpoch() : kUndated});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.watchedUs > b.watchedUs; });
    QList<MediaItem> out;
    QSet<QString> seen;
    for (const Entry &e : entries) {
        if (out.size() >= kMaxContinueWatching)
            break;
        // Entries run newest first, so the one kept for a title is the latest watched. Duplicates
        // are skipped before they count toward the limit.
        const QString key = continueWatchingKey(*e.item);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(*e.item);
    }
    return out;
}

QList<MediaItem> LocalRecommender::recommend(const QList<MediaItem> &candidates,
                                             const QList<MediaItem> &history,
                                             const QHash<QString, double> &remoteBoosts,
                                             const QList<MediaItem> &listItems) const {
    return diversify(scored(candidates, history, remoteBoosts, listItems));
}

QList<LocalRecommender::Scored> LocalRecommender::scored(const QList<MediaItem> &candidates,
                                                         const QList<MediaItem> &history,
                                                         const QHash<QString, double> &remoteBoosts,
                                                         const QList<MediaItem> &listItems) const {
    if (candidates.isEmpty())
        return {};

    QSet<QString> historyIds, finishedKeys, inProgressKeys, listKeys;
    QHash<QString, std::int64_t> groupWeights;
    QHash<int, std::int64_t> originWeights;
    QHash<QString, double> genreWeights;
    const auto addGenres = [&genreWeights](const MediaItem &item, double weight) {
        for (const QString &genre : item.genres) {
            const QString g = genre.trimmed().toLower();
            if (!g.isEmpty())
                genreWeights[g] += weight;
        }
    };

    const qsizetype n = history.size();
    for (qsizetype i = 0; i < n; ++i) {
        const MediaItem &item = history[i];
        // With three history items the weights are 3, 2 and 1, so a genre found on the first and
        // the last collects 4.
        const std::int64_t weight = n - i;
        historyIds.insert(item.id);
        if (item.group)
            groupWeights[*item.group] += weight;
        originWeights[static_cast<int>(item.origin)] += weight;
        addGenres(item, double(weight));
        // A finished entry has already added to the weights; from here it only blocks its title.
        // Episodes with the same series id share a key, so one finished episode blocks every
        // candidate with that key.
        if (finished(item)) {
            finishedKeys.insert(tasteIdentityKey(item));
            continue;
        }
        if (started(item) || (item.isEpisode() && isContinueUpNext(item)))
            inProgressKeys.insert(tasteIdentityKey(item));
    }
    const qsizetype m = listItems.size();
    for (qsizetype i = 0; i < m; ++i) {
        const MediaItem &item = listItems[i];
        // Two list items give their genres 1.1 and 0.55. Group weights are whole numbers, so both
        // round to 1 there.
        const double weight = 0.55 * double(m - i);
        listKeys.insert(tasteIdentityKey(item));
        if (item.group)
            groupWeights[*item.group] += std::llround(weight);
        addGenres(item, weight);
    }
    // Origin weights are left out: a history that yields nothing else counts as no signal, and
    // then each candidate not blocked passes the final test.
    const bool hasSignal =
        !genreWeights.isEmpty() || !groupWeights.isEmpty() || !remoteBoosts.isEmpty() || !listKeys.isEmpty();

    const DateTime now = DateTime::nowLocal(*m_clock);
    const bool evening = now.fields().hour >= 18;
    constexpr std::int64_t kHourUs = 3600LL * 1000 * 1000;

    QList<Scored> kept;
    for (const MediaItem &item : candidates) {
        const QString key = tasteIdentityKey(item);
        if (finishedKeys.contains(key))
            continue;
        // Being on a list rescues a title in progress, but not a finished one, which is already
        // gone.
        if (inProgressKeys.contains(key) && !listKeys.contains(key))
            continue;

        // The score sets the order; affinity only tells whether the candidate has a tie to the
        // viewer's taste, so origin, ids, artwork and recency leave it alone. Progress 0.5 starts
        // with score 60 and affinity 50.
        double score = 0;
        double affinity = 0;
        if (item.progress > 0 && item.progress < kFinished) {
            score = 50 + 20 * item.progress;
            affinity = 50;
        }
        if (item.group) {
            if (const auto it = groupWeights.constFind(*item.group); it != groupWeights.cend()) {
                score += double(*it);
                affinity += double(*it);
            }
        }
        // The cap keeps a long history from one origin from outweighing taste: weight 10 gives
        // 3.5, weight 35 or more gives 12.
        score += std::clamp(0.35 * double(originWeights.value(static_cast<int>(item.origin))), 0.0, 12.0);

        double genreSum = 0;
        bool documentaryLike = false;
        bool hasGenres = false;
        for (const QString &genre : item.genres) {
            const QString g = genre.trimmed().toLower();
            if (g.isEmpty())
                continue;
            hasGenres = true;
            if (const auto it = genreWeights.constFind(g); it != genreWeights.cend())
                genreSum += *it;
            else if (isDocumentaryLike(g))
                documentaryLike = true;
        }
        // Matching genres add up, to 40 at most. Once genre tastes are known, genres that all miss
        // cost 18, but having no genres costs only 2.
        if (genreSum > 0) {
            const double capped = std::min(genreSum, 40.0);
            score += capped;
            affinity += capped;
        } else if (!genreWeights.isEmpty()) {
            score -= hasGenres ? 18 : 2;
        }
        // Adds to the penalty above: an unmatched documentary loses 18 + 35 = 53 when other genres
        // are known. A single matching genre avoids both.
        if (documentaryLike && !(genreSum > 0))
            score -= 35;
        if (listKeys.contains(key)) {
            score += 18;
            affinity += 18;
        }
        if (const double boost = remoteBoosts.value(key); boost > 0) {
            score += boost;
            affinity += boost;
        }
        if (item.tmdbId || item.anilistId)
            score += 3;
        if (item.posterUrl || item.thumbnailUrl)
            score += 1.5;
        // The bonus fades over 72 hours: watched 12 hours ago adds 0.4 * 60 = 24. A time in the
        // future is clamped and adds 28.8.
        if (item.lastWatchedAt) {
            const std::int64_t hours = (now.usSinceEpoch() - item.lastWatchedAt->usSinceEpoch()) / kHourUs;
            score += 0.4 * double(std::clamp<std::int64_t>(72 - hours, 0, 72));
        }
        if (historyIds.contains(item.id) && finished(item))
            score -= 30;
        if (item.kind == MediaKind::live && evening)
            score += 8;

        // Without genres a candidate has fewer ways to gain affinity, so a score of 8 also admits
        // it: an evening live channel with an origin bonus of 3.5 reaches 3.5 - 2 + 8 = 9.5 and
        // stays.
        if (!hasSignal || affinity >= 1 || (!hasGenres && score >= 8))
            kept.append({item, key, score});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Scored &a, const Scored &b) { return a.score > b.score; });
    return kept;
}

QList<MediaItem> LocalRecommender::diversify(const QList<Scored> &best) {
    QList<MediaItem> out;
    QSet<QString> taken;
    QHash<QString, int> groupCounts, genreCounts;
    QList<const Scored *> setAside;
    for (const Scored &s : best) {
        if (out.size() >= kMaxRecommendations)
            break;
        if (taken.contains(s.tasteKey))
            continue;
        const QString group = trimmedOrEmpty(s.item.group);
        const std::optional<QString> genre = primaryGenre(s.item);
        const bool underCaps =
            (group.isEmpty() || groupCounts.value(group) < 3) && (!genre || genreCounts.value(*genre) < 4);
        if (!underCaps) {
            // An entry over a cap does not claim its key, so a lower-scored entry of the same
            // title in another group can still be picked in this pass.
            setAside.append(&s);
            continue;
        }
        out.append(s.item);
        taken.insert(s.tasteKey);
        if (!group.isEmpty())
            ++groupCounts[group];
        if (genre)
            ++genreCounts[*genre];
    }
    // Fills the places still free without regard to the caps. The key is checked again because the
    // title may have been picked after this entry was set aside.
    for (const Scored *s : setAside) {
        if (out.size() >= kMaxRecommendations)
            break;
        if (taken.contains(s->tasteKey))
            continue;
        out.append(s->item);
        taken.insert(s->tasteKey);
    }
    return out;
}

std::optional<QString> LocalRecommender::primaryGenre(const MediaItem &item) {
    for (const QString &genre : item.genres) {
        const QString g = genre.trimmed();
        if (!g.isEmpty())
            return g.toLower();
    }
    return std::nullopt;
}

} // namespace kivo

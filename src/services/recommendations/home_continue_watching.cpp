/*
 * Decides which items the continue-watching row shows, out of a live list, an earlier snapshot and
 * the history. Items are compared by sets of prefixed identity keys, and one shared key makes two
 * items the same title. Titles in the watching list are taken out of both lists first. Live items
 * then lead, and the snapshot fills gaps or stands in while loading.
 */
#include "services/recommendations/home_continue_watching.h"

#include "models/media_item.h"
#include "services/iptv/vod_grouping.h"

namespace kivo {

namespace {

QString trimmed(const std::optional<QString> &text) {
    return text.value_or(QString()).trimmed();
}

QList<MediaItem> withoutWatching(const QList<MediaItem> &items, const QSet<QString> &watchingKeys) {
    if (watchingKeys.isEmpty())
        return items;
    QList<MediaItem> out;
    for (const MediaItem &item : items) {
        if (!HomeContinueWatching::overlaps(item, watchingKeys))
            out.append(item);
    }
    return out;
}

bool meets(const QSet<QString> &keys, const QSet<QString> &set) {
    for (const QString &key : keys) {
        if (set.contains(key))
            return true;
    }
    return false;
}

} // namespace

// Prefixes keep equal numbers from different sources apart. The item's own id is always added, so
// the set is never empty.
QSet<QString> HomeContinueWatching::identityKeys(const MediaItem &item) {
    QSet<QString> keys{QStringLiteral("id:") + item.id};
    // TMDB numbers films and series separately, so film 100 becomes "tmdb:100" and series 100
    // "tmdb-tv:100", and the two do not meet.
    const bool episodic = item.kind == MediaKind::series || item.isEpisode();
    if (item.anilistId && *item.anilistId > 0)
        keys.insert(QStringLiteral("al:") + QString::number(*item.anilistId));
    if (const QString simkl = trimmed(item.simklId); !simkl.isEmpty())
        keys.insert(QStringLiteral("simkl:") + simkl);
    if (item.tmdbId && *item.tmdbId > 0)
        keys.insert((episodic ? QStringLiteral("tmdb-tv:") : QStringLiteral("tmdb:")) +
                    QString::number(*item.tmdbId));
    if (const QString series = trimmed(item.seriesId); !series.isEmpty()) {
        keys.insert(QStringLiteral("series:") + series);
        // Lets an episode meet its series: seriesId "s9" yields "id:s9", which a series item with
        // id "s9" also has.
        keys.insert(QStringLiteral("id:") + series);
    }
    if (const QString stream = trimmed(item.streamId); !stream.isEmpty() && episodic)
        keys.insert(QStringLiteral("stream:") + stream);
    // A series without a year ends in a bare "|", so this key does not meet that of the same title
    // with a year.
    if (item.kind == MediaKind::series) {
        const QString title = VodGrouping::normalizeTitle(item.title);
        if (!title.isEmpty())
            keys.insert(QStringLiteral("series-title:") + title + QLatin1Char('|') +
                        (item.year ? QString::number(*item.year) : QString()));
    }
    if (item.kind != MediaKind::series && item.kind != MediaKind::live && item.kind != MediaKind::catchup &&
        !item.isEpisode()) {
        if (const std::optional<QString> group = VodGrouping::groupKey(item))
            keys.insert(QStringLiteral("vod:") + *group);
        for (const QString &alias : VodGrouping::nameGroupAliases(item)) {
            // Aliases without a "|" are left out and cannot join two items.
            if (alias.contains(QLatin1Char('|')))
                keys.insert(QStringLiteral("vod:") + alias);
        }
    }
    return keys;
}

bool HomeContinueWatching::overlaps(const MediaItem &item, const QSet<QString> &keys) {
    return !keys.isEmpty() && meets(identityKeys(item), keys);
}

QSet<QString> HomeContinueWatching::keySet(const QList<MediaItem> &items) {
    QSet<QString> keys;
    for (const MediaItem &item : items)
        keys.unite(identityKeys(item));
    return keys;
}

QList<MediaItem> HomeContinueWatching::resolve(const QSet<QString> &historyKeys, const QList<MediaItem> &live,
                                               bool loading, const QList<MediaItem> &snapshot,
                                               const QList<MediaItem> &watching) {
    const QSet<QString> watchingKeys = keySet(watching);
    QList<MediaItem> liveRest = withoutWatching(live, watchingKeys);
    const QList<MediaItem> snapshotRest = withoutWatching(snapshot, watchingKeys);

    if (!liveRest.isEmpty()) {
        // A live list at least as long as the snapshot is taken as it is. With 3 live and 5
        // snapshot items, the snapshot is searched for titles that are absent from the live list
        // but still in the history.
        if (liveRest.size() >= snapshotRest.size() || historyKeys.isEmpty())
            return liveRest;
        QSet<QString> seen = keySet(liveRest);
        for (const MediaItem &item : snapshotRest) {
            const QSet<QString> keys = identityKeys(item);
            if (meets(keys, seen) || !meets(keys, historyKeys))
                continue;
            liveRest.append(item);
            // Keeps a second snapshot item of the same title from being added as well.
            seen.unite(keys);
        }
        return liveRest;
    }
    // While loading, an empty live list proves nothing, so the snapshot is shown without the
    // history test that applies afterwards.
    if (loading)
        return snapshotRest;
    if (snapshotRest.isEmpty() || historyKeys.isEmpty())
        return {};
    QList<MediaItem> out;
    for (const MediaItem &item : snapshotRest) {
        if (overlaps(item, historyKeys))
            out.append(item);
    }
    return out;
}

} // namespace kivo

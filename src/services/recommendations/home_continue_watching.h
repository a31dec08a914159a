#pragma once

#include <QList>
#include <QSet>
#include <QString>

namespace kivo {

struct MediaItem;

// Which items the home screen's continue-watching row shows while the
// library may still be loading. Pure.
class HomeContinueWatching {
public:
    // Every key by which another entry of the same title may be recognised.
    static QSet<QString> identityKeys(const MediaItem &item);
    static bool overlaps(const MediaItem &item, const QSet<QString> &keys);
    static QSet<QString> keySet(const QList<MediaItem> &items);

    // The row: the live list (without the watching row's titles), filled up
    // from the snapshot with titles the history still backs; the snapshot
    // while the library loads.
    static QList<MediaItem> resolve(const QSet<QString> &historyKeys, const QList<MediaItem> &live,
                                    bool loading, const QList<MediaItem> &snapshot,
                                    const QList<MediaItem> &watching);
};

} // namespace kivo

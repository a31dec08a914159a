#pragma once

#include "models/media_item.h"
#include "models/packed_row.h"

#include <QCryptographicHash>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// Column names of vod_items, in table order (shared constants, so rows built
// from them share their key text).
struct VodColumns {
    static const QString id;
    static const QString sourceId;
    static const QString kind;
    static const QString origin;
    static const QString title;
    static const QString sortTitle;
    static const QString playUrl;
    static const QString subtitle;
    static const QString groupName;
    static const QString streamId;
    static const QString thumbnailUrl;
    static const QString posterUrl;
    static const QString backdropUrl;
    static const QString year;
    static const QString rating;
    static const QString popularity;
    static const QString tmdbId;
    static const QString imdbId;
    static const QString anilistId;
    static const QString tvdbId;
    static const QString detailsId;
    static const QString seriesId;
    static const QString serverItemId;
    static const QString isAdult;
    static const QString syncGeneration;
    static const QString extrasJson;
    // The 26 columns in table order.
    static const QStringList &all();
    // The 25 keys of a packed row (every column but sync_generation), in order.
    static const QStringList &packed();
    static bool isColumn(QStringView name);
};

// The packed row of an on-demand item and its decode (pure, any thread).
struct VodRows {
    // The 25 packed keys in order; source_id is the trimmed source id, else
    // `fallbackSourceId`, else ""; extras_json is the compact extras object or
    // null when it has no member.
    static PackedRow pack(const MediaItem &item, const std::optional<QString> &fallbackSourceId = std::nullopt);
    // Throws DecodeError when a column or extras member has the wrong type.
    static MediaItem decode(const PackedRow &row);
    // The rank title that sort_title holds.
    static QString sortTitle(const MediaItem &item);
    // The row itself when every key is a vod_items column; otherwise only its
    // vod_items columns, in the row's order.
    static PackedRow sanitize(const PackedRow &row);
    // "0" for no rows; else the lower-case SHA-1 of the row count and, per
    // row, "|id|title|group_name|stream_id" ("null" for null values).
    static QString contentFingerprint(const PackedRows &rows);
    // The same digest, from 400 rows on worked out on a worker thread; the
    // rows must stay as they are until the task ends.
    static QCoro::Task<QString> contentFingerprintAsync(const PackedRows &rows);
};

// VodRows::contentFingerprint of `count` rows given one at a time, in order.
class VodRowsFingerprint {
public:
    explicit VodRowsFingerprint(qint64 count);
    void add(const PackedRow &row);
    // "0" when `count` is 0.
    QString result();

private:
    QCryptographicHash m_hash{QCryptographicHash::Sha1};
    bool m_empty;
};

} // namespace kivo

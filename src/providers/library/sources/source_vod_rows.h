// What syncs, removals, transfers and idle work ask of the on-demand side:
// the sources part writes a source's on-demand rows into it and asks what it
// needs to know. The on-demand part implements it; the sources part does not
// reach the on-demand part.
#pragma once

#include "models/media_item.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

struct IptvSource;
struct VodIngestPlan;
struct VodRowSink;

// What a replace or upsert of imported items gave: the number of films and
// series written (-1: the database is not in use) and the other items.
struct VodImportResult {
    qint64 count = -1;
    std::vector<MediaItem> rest;
};

class SourceVodRows {
public:
    virtual ~SourceVodRows() = default;

    // The VOD cache hydrated, from disk or the database.
    virtual bool vodHydrated() const = 0;
    // The source has on-demand rows in the database.
    virtual bool sourceHasVodRows(const QString &sourceId) const = 0;
    // VOD and series items of the source in the VOD cache.
    virtual qint64 cachedSourceVodCount(const QString &sourceId) const = 0;
    // Writes a source's on-demand rows from a plan (an empty one removes them).
    virtual QCoro::Task<> applySourceVodPlan(QString sourceId, VodIngestPlan plan) = 0;
    // A replace that takes the source's rows while a playlist is read: the
    // sink for the ingest (none: use applySourceVodPlan), then its end with
    // the families, the count and the fingerprint of the rows sent, or its
    // abort.
    virtual QCoro::Task<std::optional<VodRowSink>> beginStreamedSourceVod(QString sourceId) = 0;
    virtual QCoro::Task<> applyStreamedSourceVod(QString sourceId, VodIngestPlan plan, QString fingerprint,
                                                 qint64 count) = 0;
    virtual QCoro::Task<> abortStreamedSourceVod(QString sourceId) = 0;
    virtual QCoro::Task<> removeSourceVodRows(QString sourceId) = 0;
    // A portal source's sync drops the cached category items.
    virtual void dropVodCategoryItems() = 0;
    // Removes the source's items from the VOD cache; gives their ids.
    virtual QStringList forgetSourceVod(const QString &sourceId) = 0;
    // Drops the VOD items of sources not in `known` (cache and rows).
    virtual QCoro::Task<> pruneVodToKnownSources(QSet<QString> known) = 0;
    // The one-time move of the JSON cache into the database, and the read of
    // which sources have rows there.
    virtual QCoro::Task<> migrateVodJsonToDb() = 0;
    virtual QCoro::Task<> refreshVodSourceIds() = 0;
    // The on-demand follow-ups of a sync: a source's prefetch, the idle
    // warm-up and whether that is needed.
    virtual QCoro::Task<> prefetchSourceOnDemand(IptvSource source) = 0;
    virtual void startIdleVodWarm(QString reason) = 0;
    virtual bool idleVodWarmNeeded() const = 0;
    // The VOD database is in use; a deep sync switches to it first.
    virtual bool vodDbInUse() const = 0;
    virtual QCoro::Task<> switchToVodDb(QString reason) = 0;
    // The ids of a source's rows in the VOD database.
    virtual QCoro::Task<QSet<QString>> vodIdsForSource(QString sourceId) const = 0;
    // Films and series of imported items go to the database (replacing the
    // source's rows, or added to them); the rest comes back.
    virtual QCoro::Task<VodImportResult> takeImportedSourceVod(std::vector<MediaItem> items, bool replace,
                                                               QString sourceId) = 0;
};

} // namespace kivo

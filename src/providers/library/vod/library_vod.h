// Owns the switch of the on-demand catalogue to the VOD database, its item
// count, the sources with rows in it and the VOD cache. Uses sources; no other part.
#pragma once

#include "models/media_item.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;
struct VodIngestPlan;

// The fields only the VOD part holds.
struct LibraryVodState {
    // On-demand items come from the VOD database from now on (one way).
    bool dbActive = false;
    // The VOD cache hydrated, from disk or the database.
    bool hydrated = false;
    // VOD items in the database while it is in use.
    qint64 cacheCount = 0;
    // The enabled sources with on-demand rows in the database.
    QSet<QString> sourceIds;
    // On-demand items by id, raised in revision on every change, and the
    // items of the portal categories; a portal source's sync drops them.
    QHash<QString, MediaItem> cache;
    int cacheRevision = 0;
    std::vector<MediaItem> categoryItems;
};

// The on-demand side of a library; lives and dies with its holder.
class LibraryVod {
public:
    explicit LibraryVod(LibraryProvider &library) : m_library(library) {}
    LibraryVod(const LibraryVod &) = delete;
    LibraryVod &operator=(const LibraryVod &) = delete;

    LibraryVodState &state() { return m_state; }
    const LibraryVodState &state() const { return m_state; }
    bool dbActive() const { return m_state.dbActive; }
    bool hydrated() const { return m_state.hydrated; }
    qint64 cacheCount() const { return m_state.cacheCount; }
    const QSet<QString> &sourceIds() const { return m_state.sourceIds; }
    int cacheRevision() const { return m_state.cacheRevision; }
    // VOD and series items of the source in the VOD cache.
    qint64 cachedItemCount(const QString &sourceId) const;
    void clearCategoryItems() { m_state.categoryItems.clear(); }

    // Serves on-demand items from the VOD database from now on; a failure to
    // open it is journalled and leaves the JSON cache in use.
    QCoro::Task<> enableVodDb(QString reason);
    QCoro::Task<> refreshVodDbCountCache();
    // The enabled sources with on-demand rows in the database.
    QCoro::Task<> refreshVodDbSourceIds();
    // Once per database: takes it into use when it already holds items, else
    // moves the JSON cache of the known sources into it.
    QCoro::Task<> maybeMigrateVodJsonToDb();
    // Writes a source's on-demand rows; an empty plan removes the source's
    // previous rows only with `removeWhenEmpty`.
    QCoro::Task<> applyVodPlan(QString sourceId, VodIngestPlan plan, bool removeWhenEmpty);
    // A removed source: its rows leave the database while it is in use.
    QCoro::Task<> removeSourceRows(QString sourceId);

private:
    LibraryProvider &m_library;
    LibraryVodState m_state;
};

} // namespace kivo

#pragma once

#include "models/live_listing.h"
#include "services/database/sql_session.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <vector>

struct sqlite3_stmt;

namespace kivo::live_ranks {

// One part of a listing's order key as SQLite compares it: integers by
// value, text by its UTF-8 bytes.
struct KeyPart {
    bool text = false;
    qint64 number = 0;
    QByteArray bytes;
};
using OrderKey = std::vector<KeyPart>;

int compareKeys(const OrderKey &a, const OrderKey &b);
OrderKey orderKeyOf(const QVariantList &values);
QVariantList valuesOf(const OrderKey &key);

// The order key columns of a sort over every source (position last, which
// makes each key unique) and the name of its rank column's order.
QStringList orderColumns(LiveListingSort sort);
QString sortName(LiveListingSort sort);

// What a parental lock hides of a list: the listings of its groups and,
// with `adult`, those of adult channels.
struct ListLock {
    QStringList groups;
    bool adult = false;
    bool any() const { return adult || !groups.isEmpty(); }
};

// The statements that read the ranks a lock hides in one source (its id
// first): those of the listings of `groups` hidden groups, and those of
// adult channels (the id bound once).
QString groupRanksSql(LiveListingSort sort, qsizetype groups);
QString adultRanksSql(LiveListingSort sort);

// The listings of a few sources in one order, read through each source's
// ranks (its rows in that order, from 0). With a lock the rows it hides are
// left out: a source's visible rows are numbered from 0 too. A small
// source's keys are read at once; a larger one's by one seek per rank, kept
// for the read. Not valid when a rank is missing.
class RankedSources {
public:
    RankedSources(SqlSession &s, LiveListingSort sort, QStringList sources, const ListLock *lock = nullptr);
    ~RankedSources();
    RankedSources(const RankedSources &) = delete;
    RankedSources &operator=(const RankedSources &) = delete;

    bool valid() const { return m_valid; }
    qsizetype count() const { return qsizetype(m_sources.size()); }
    // The visible rows of source k.
    qint64 size(qsizetype k) const;
    // The rank of source k's visible row v; the end of the ranks past its
    // last row.
    qint64 rankOf(qsizetype k, qint64 v) const;
    // The keys of source k's visible row v; none when the ranks have a gap.
    const OrderKey *keyAt(qsizetype k, qint64 v);
    // The visible rows of source k whose keys are below `key` (or, with
    // `orEqual`, not above it).
    std::optional<qint64> rowsBelow(qsizetype k, const OrderKey &key, bool orEqual = false);
    // The keys of the n-th visible row (from 0) of the sources' merged order.
    std::optional<OrderKey> keysOfRow(qint64 n);

private:
    struct Source {
        QString id;
        QByteArray idUtf8;
        qint64 ranks = 0;
        // Ranks the lock hides, ascending.
        std::vector<qint64> hidden;
        // Every rank's keys when the source is small.
        std::vector<OrderKey> all;
        QHash<qint64, OrderKey> seen;
    };
    const OrderKey *keyOfRank(Source &source, qint64 rank);
    bool readAll(SqlSession &s, Source &source);
    bool readHidden(SqlSession &s, Source &source, const ListLock &lock);

    LiveListingSort m_sort;
    QStringList m_keys;
    QString m_column;
    QString m_index;
    std::vector<Source> m_sources;
    sqlite3_stmt *m_probe = nullptr;
    bool m_valid = true;
};

} // namespace kivo::live_ranks

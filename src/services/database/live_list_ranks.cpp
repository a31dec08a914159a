/*
 * Finds the row at a given place in the merged order of several sources by halving over stored
 * ranks instead of sorting the listings. The constructor finds how many ranks a source has, reads
 * a small source's keys at once and gathers the ranks a lock hides. After that a visible row
 * number becomes a rank through rankOf, the rank becomes a key through keyOfRank, and rowsBelow
 * and keysOfRow search over those keys. A failed statement or missing rank clears m_valid, which
 * is not set again once the constructor is done, and lookups then return nothing.
 */
#include "services/database/live_list_ranks.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace kivo::live_ranks {

namespace {

// Sources of at most this many rows are read whole.
constexpr qint64 kReadWhole = 2048;

// Bytes decide first and length breaks the tie, so "ab" comes before "abc". memcmp is skipped at
// length zero, and two empty values are equal.
int compareBytes(const QByteArray &x, const QByteArray &y) {
    const qsizetype n = std::min(x.size(), y.size());
    const int c = n == 0 ? 0 : std::memcmp(x.constData(), y.constData(), static_cast<size_t>(n));
    if (c != 0)
        return c;
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// The key of the statement's columns from `first` on; none for a NULL.
std::optional<OrderKey> keyOfColumns(sqlite3_stmt *statement, int first, qsizetype count) {
    OrderKey key(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
        KeyPart &part = key[size_t(c)];
        switch (sqlite3_column_type(statement, first + c)) {
        case SQLITE_NULL:
            return std::nullopt;
        case SQLITE_INTEGER:
            part.number = sqlite3_column_int64(statement, first + c);
            break;
        // Any type other than NULL and integer is read as text. sqlite3_column_text has to run
        // before sqlite3_column_bytes, so that the size is that of the UTF-8 form. QByteArray
        // copies the bytes, because SQLite's buffer does not outlast the next step.
        default: {
            part.text = true;
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, first + c));
            part.bytes = QByteArray(text, sqlite3_column_bytes(statement, first + c));
        }
        }
    }
    return key;
}

// Runs `sql` with the text values bound in order; `row` takes each row and
// says whether to go on. False when a statement fails.
template <typename F> bool eachRow(SqlSession &s, const QString &sql, const std::vector<QByteArray> &values, F row) {
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(s.handle(), text.constData(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    // SQLITE_STATIC makes SQLite keep the pointers without copying, so `values` must stay
    // unchanged until the statement is finalized below.
    for (size_t i = 0; i < values.size(); ++i)
        sqlite3_bind_text(statement, int(i) + 1, values[i].constData(), int(values[i].size()), SQLITE_STATIC);
    int code = SQLITE_ROW;
    bool going = true;
    while (going && (code = sqlite3_step(statement)) == SQLITE_ROW)
        going = row(statement);
    sqlite3_finalize(statement);
    // A stop asked for by `row` counts as success. Callers that stop on bad data therefore need a
    // flag of their own, as readAll and readHidden have.
    return !going || code == SQLITE_DONE;
}

} // namespace

// The first differing part decides. Keys of unequal length are compared over their common parts,
// so a key equals its own prefix. When one part is text and the other a number, the bytes are
// compared, and the number's empty bytes sort before any non-empty text.
int compareKeys(const OrderKey &a, const OrderKey &b) {
    for (size_t k = 0; k < a.size() && k < b.size(); ++k) {
        int c = 0;
        if (a[k].text || b[k].text)
            c = compareBytes(a[k].bytes, b[k].bytes);
        else
            c = a[k].number == b[k].number ? 0 : (a[k].number < b[k].number ? -1 : 1);
        if (c != 0)
            return c;
    }
    return 0;
}

// Everything that is not a QString goes through toLongLong, so a null or unconvertible value
// becomes the number 0. The values must come in the order of orderColumns to be comparable with
// keys read from the table.
OrderKey orderKeyOf(const QVariantList &values) {
    OrderKey key;
    for (const QVariant &value : values) {
        KeyPart part;
        if (value.typeId() == QMetaType::QString) {
            part.text = true;
            part.bytes = value.toString().toUtf8();
        } else {
            part.number = value.toLongLong();
        }
        key.push_back(std::move(part));
    }
    return key;
}

QVariantList valuesOf(const OrderKey &key) {
    QVariantList values;
    for (const KeyPart &part : key)
        values.append(part.text ? QVariant(QString::fromUtf8(part.bytes)) : QVariant(part.number));
    return values;
}

// The order of the columns is the order of comparison, and it must match the order in which the
// stored ranks were given: rowsBelow halves on the assumption that keys rise with the rank.
QStringList orderColumns(LiveListingSort sort) {
    switch (sort) {
    case LiveListingSort::name:
        return {QStringLiteral("sort_title"), QStringLiteral("position")};
    case LiveListingSort::category:
        return {QStringLiteral("group_key"), QStringLiteral("sort_title"), QStringLiteral("position")};
    case LiveListingSort::catchupFirst:
        return {QStringLiteral("catchup_key"), QStringLiteral("sort_title"), QStringLiteral("position")};
    case LiveListingSort::position:
        break;
    }
    return {QStringLiteral("position")};
}

// The result is pasted into column and index names, so "name" gives name_rank and
// idx_listings_rank_name. Changing a string here breaks the statements unless the schema changes
// with it.
QString sortName(LiveListingSort sort) {
    switch (sort) {
    case LiveListingSort::name:
        return QStringLiteral("name");
    case LiveListingSort::category:
        return QStringLiteral("category");
    case LiveListingSort::catchupFirst:
        return QStringLiteral("catchup");
    case LiveListingSort::position:
        break;
    }
    return QStringLiteral("pos");
}

// Bind the source id first, then one value for each group. readHidden does not call this for an
// empty group list.
QString groupRanksSql(LiveListingSort sort, qsizetype groups) {
    return QStringLiteral("SELECT ") + sortName(sort) +
           QStringLiteral("_rank FROM live_listings INDEXED BY idx_listings_source_group WHERE source_id = ? AND "
                          "group_name IN (") +
           SqlSession::placeholders(groups) + QLatin1Char(')');
}

// SQLite keeps the table order of a CROSS JOIN, so the adult channels are walked first and each
// one is looked up in the listings by id. The last condition leaves out a listing that belongs to
// another source.
QString adultRanksSql(LiveListingSort sort) {
    return QStringLiteral("SELECT l.") + sortName(sort) +
           QStringLiteral("_rank FROM live_channels a INDEXED BY idx_live_adult CROSS JOIN live_listings l ON l.id = "
                          "a.id WHERE a.source_id = ?1 AND a.is_adult != 0 AND l.source_id = ?1");
}

// Preparing fails if the index named by INDEXED BY does not exist, which leaves the object not
// valid. Sources after the first failure are not added, so check valid() before relying on
// count().
RankedSources::RankedSources(SqlSession &s, LiveListingSort sort, QStringList sources, const ListLock *lock)
    : m_sort(sort), m_keys(orderColumns(sort)) {
    const QString rank = sortName(sort);
    m_column = rank + QStringLiteral("_rank");
    m_index = QStringLiteral("idx_listings_rank_") + rank;
    const QString from = QStringLiteral(" FROM live_listings INDEXED BY ") + m_index + QStringLiteral(" WHERE source_id = ?");
    const QByteArray probe = (QStringLiteral("SELECT ") + m_keys.join(QStringLiteral(", ")) + from +
                              QStringLiteral(" AND ") + m_column + QStringLiteral(" = ?"))
                                 .toUtf8();
    if (sqlite3_prepare_v2(s.handle(), probe.constData(), int(probe.size()), &m_probe, nullptr) != SQLITE_OK)
        m_valid = false;
    for (const QString &id : sources) {
        if (!m_valid)
            break;
        Source source;
        source.id = id;
        source.idUtf8 = id.toUtf8();
        const QVariant last = s.queryValue(QStringLiteral("SELECT MAX(") + m_column + QLatin1Char(')') + from, {id});
        // MAX over no ranked rows is NULL, so a source without listings, or one that is not ranked
        // yet, also makes the object not valid.
        m_valid = last.isValid() && !last.isNull();
        // Ranks start at 0, so a highest rank of 41 means 42 ranks.
        source.ranks = m_valid ? last.toLongLong() + 1 : 0;
        if (m_valid && source.ranks <= kReadWhole)
            m_valid = readAll(s, source);
        if (m_valid && lock && lock->any())
            m_valid = readHidden(s, source, *lock);
        m_sources.push_back(std::move(source));
    }
}

RankedSources::~RankedSources() {
    sqlite3_finalize(m_probe);
}

bool RankedSources::readAll(SqlSession &s, Source &source) {
    source.all.reserve(size_t(source.ranks));
    const qsizetype count = m_keys.size();
    bool inOrder = true;
    const bool read = eachRow(s,
                              QStringLiteral("SELECT ") + m_column + QStringLiteral(", ") + m_keys.join(QStringLiteral(", ")) +
                                  QStringLiteral(" FROM live_listings INDEXED BY ") + m_index +
                                  QStringLiteral(" WHERE source_id = ? ORDER BY ") + m_column,
                              {source.idUtf8}, [&](sqlite3_stmt *row) {
                                  std::optional<OrderKey> key = keyOfColumns(row, 1, count);
                                  // Each rank must equal the number of keys read so far, which
                                  // lets `all` be indexed by rank. Ranks 0, 1, 3 stop at the third
                                  // row, since 3 is not 2; a repeated or NULL rank stops the read
                                  // too.
                                  inOrder = key && sqlite3_column_type(row, 0) == SQLITE_INTEGER &&
                                            sqlite3_column_int64(row, 0) == qint64(source.all.size());
                                  if (inOrder)
                                      source.all.push_back(std::move(*key));
                                  return inOrder;
                              });
    return read && inOrder && qint64(source.all.size()) == source.ranks;
}

// Collects the hidden ranks from up to two statements. `ranked` is checked beside eachRow's result
// because a stop on a NULL rank is reported there as success.
bool RankedSources::readHidden(SqlSession &s, Source &source, const ListLock &lock) {
    bool ranked = true;
    auto take = [&](sqlite3_stmt *row) {
        ranked = sqlite3_column_type(row, 0) == SQLITE_INTEGER;
        if (ranked)
            source.hidden.push_back(sqlite3_column_int64(row, 0));
        return ranked;
    };
    if (!lock.groups.isEmpty()) {
        std::vector<QByteArray> values{source.idUtf8};
        for (const QString &group : lock.groups)
            values.push_back(group.toUtf8());
        if (!eachRow(s, groupRanksSql(m_sort, lock.groups.size()), values, take) || !ranked)
            return false;
    }
    if (lock.adult && (!eachRow(s, adultRanksSql(m_sort), {source.idUtf8}, take) || !ranked))
        return false;
    // An adult channel can also be in a hidden group and then appears twice. size() subtracts the
    // length of this list and rankOf halves over it, so it has to be ascending and free of
    // duplicates.
    std::sort(source.hidden.begin(), source.hidden.end());
    source.hidden.erase(std::unique(source.hidden.begin(), source.hidden.end()), source.hidden.end());
    return true;
}

qint64 RankedSources::size(qsizetype k) const {
    const Source &source = m_sources[size_t(k)];
    return source.ranks - qint64(source.hidden.size());
}

// With nine ranks and 2, 3 and 7 hidden, the visible ranks are 0, 1, 4, 5, 6, 8. The values h[i] -
// i are 2, 2, 5; for v = 2 the first one above 2 is at i = 2, so the rank is 2 + 2 = 4.
qint64 RankedSources::rankOf(qsizetype k, qint64 v) const {
    // The hidden ranks before the row: the first hidden rank h[i] with more
    // than v visible rows (h[i] - i) before it comes after the row.
    const std::vector<qint64> &hidden = m_sources[size_t(k)].hidden;
    size_t lo = 0;
    size_t hi = hidden.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (hidden[mid] - qint64(mid) > v)
            hi = mid;
        else
            lo = mid + 1;
    }
    return v + qint64(lo);
}

// Looks in the whole read first, then in the ranks already fetched, and runs the probe last. The
// pointer may lead into `seen`, where a later insert can move the keys, so use or copy it before
// asking the same source for another rank.
const OrderKey *RankedSources::keyOfRank(Source &source, qint64 rank) {
    if (rank < 0 || rank >= source.ranks)
        return nullptr;
    if (!source.all.empty())
        return &source.all[size_t(rank)];
    if (const auto it = source.seen.constFind(rank); it != source.seen.constEnd())
        return &*it;
    sqlite3_bind_text(m_probe, 1, source.idUtf8.constData(), int(source.idUtf8.size()), SQLITE_STATIC);
    sqlite3_bind_int64(m_probe, 2, rank);
    std::optional<OrderKey> key;
    if (sqlite3_step(m_probe) == SQLITE_ROW)
        key = keyOfColumns(m_probe, 0, m_keys.size());
    // The reset lets the shared statement run again for the next rank or source, and clearing the
    // bindings drops its pointer to this source's id.
    sqlite3_reset(m_probe);
    sqlite3_clear_bindings(m_probe);
    // A rank below the maximum without a usable row is a gap. Halving over the ranks would give
    // wrong counts, so the whole object stops answering.
    if (!key) {
        m_valid = false;
        return nullptr;
    }
    return &*source.seen.insert(rank, std::move(*key));
}

const OrderKey *RankedSources::keyAt(qsizetype k, qint64 v) {
    if (!m_valid || v < 0 || v >= size(k))
        return nullptr;
    return keyOfRank(m_sources[size_t(k)], rankOf(k, v));
}

// Halves over the visible rows, so a source of 100,000 rows needs about 17 keys. The result lies
// between 0 and size(k); none means that a key could not be read, which is different from 0.
std::optional<qint64> RankedSources::rowsBelow(qsizetype k, const OrderKey &key, bool orEqual) {
    qint64 lo = 0;
    qint64 hi = size(k);
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        const OrderKey *at = keyAt(k, mid);
        if (!at)
            return std::nullopt;
        const int c = compareKeys(*at, key);
        if (c < 0 || (orEqual && c == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The rows of the largest source before the n-th row are found by halving,
// that source is then left out, until the row is one of a source's.
std::optional<OrderKey> RankedSources::keysOfRow(qint64 n) {
    std::vector<qsizetype> left;
    qint64 total = 0;
    for (qsizetype k = 0; k < count(); ++k) {
        left.push_back(k);
        total += size(k);
    }
    if (!m_valid || n < 0 || n >= total)
        return std::nullopt;
    while (!left.empty()) {
        const auto largest =
            std::max_element(left.begin(), left.end(), [&](qsizetype a, qsizetype b) { return size(a) < size(b); });
        const qsizetype a = *largest;
        if (left.size() == 1) {
            const OrderKey *at = keyAt(a, n);
            return at ? std::optional<OrderKey>(*at) : std::nullopt;
        }
        // Rows of the sources left below the a-row of visible rank i.
        auto before = [&](qint64 i) -> std::optional<qint64> {
            const OrderKey *at = keyAt(a, i);
            if (!at)
                return std::nullopt;
            const OrderKey key = *at;
            qint64 rows = i;
            for (const qsizetype b : left) {
                if (b == a)
                    continue;
                const std::optional<qint64> below = rowsBelow(b, key);
                if (!below)
                    return std::nullopt;
                rows += *below;
            }
            return rows;
        };
        // The last rank whose row has at most n rows before it.
        qint64 lo = 0;
        qint64 hi = size(a) - 1;
        qint64 last = -1;
        while (lo <= hi) {
            const qint64 mid = lo + (hi - lo) / 2;
            const std::optional<qint64> rows = before(mid);
            if (!rows)
                return std::nullopt;
            if (*rows == n) {
                const OrderKey *at = keyAt(a, mid);
                return at ? std::optional<OrderKey>(*at) : std::nullopt;
            }
            if (*rows < n) {
                last = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        // The row is another source's: drop a and its rows before it.
        n -= last + 1;
        left.erase(largest);
    }
    return std::nullopt;
}

} // namespace kivo::live_ranks

/*
 * Writes live channel, listing and variant rows to SQLite and keeps the sort ranks and planner
 * statistics that go with them. Rows arrive either packed (key and value pairs, checked for shape
 * and sent to a slower inserter when they differ) or compact (bound by fixed parameter numbers).
 * Listing ranks are computed in memory before an insert, or later from the stored rows, and both
 * ways go through listingRanks, so they order alike. Listing positions come from a counter the
 * caller carries from call to call, started with nextListingPosition. Old listings of a source are
 * removed with deleteSourceListings, and the statistics are estimated from a few counts once the
 * rows and indexes are in place.
 */
#include "services/database/live_channel_sql.h"

#include "compat/parallel_chunks.h"
#include "core/uri.h"
#include "services/database/row_inserter.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/live_ingest_plan.h"

#include <QHash>
#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace kivo::live_sql {

namespace {

using L = LiveListingColumns;

// The order is a contract: the compact insertListingRows binds these nine columns by the literal
// numbers 1 to 9, so a column moved or added here means renumbering there.
const QStringList &listingColumns() {
    static const QStringList columns{L::id,          L::sourceId,     L::groupName,
                                     L::familyKey,   L::variantCount, L::sortTitle,
                                     L::searchTitle, L::catchupDays,  L::position};
    return columns;
}
// These follow listingColumns() in the insert statement and so take parameters 10 to 13. The code
// that fills them relies on the order position, name, category, catchup.
const QStringList &rankColumns() {
    static const QStringList columns{QStringLiteral("pos_rank"), QStringLiteral("name_rank"),
                                     QStringLiteral("category_rank"), QStringLiteral("catchup_rank")};
    return columns;
}
// The compact insertVariantRows binds these by number, 1 to 3, in this order.
const QStringList &variantColumns() {
    static const QStringList columns{L::familyKey, L::channelId, L::rank};
    return columns;
}

// Only the given columns, in the row's order.
PackedRow onlyColumns(const PackedRow &row, const QStringList &columns) {
    // A row without foreign keys is returned as it is. The first foreign key found starts a
    // filtered copy from the first entry again, so the usual row costs only the lookups.
    for (const auto &entry : row.entries()) {
        if (!columns.contains(entry.first)) {
            PackedRow out;
            for (const auto &e : row.entries()) {
                if (columns.contains(e.first))
                    out.insertNew(e.first, e.second);
            }
            return out;
        }
    }
    return row;
}

// Whether the row's keys are exactly `columns`, in that order.
bool hasExactColumns(const PackedRow &row, const QStringList &columns) {
    // Equal sizes also keep columns[i++] below within range.
    if (row.size() != columns.size())
        return false;
    qsizetype i = 0;
    for (const auto &entry : row.entries()) {
        const QString &column = columns[i++];
        // Keys that share the column constant's own buffer match by pointer; the text is compared
        // only when the pointers differ.
        if (entry.first.constData() != column.constData() && entry.first != column)
            return false;
    }
    return true;
}

// Parameter n of the statement belongs to columns[n - 1]. OR REPLACE removes a stored row that
// conflicts on a unique key before the new one goes in. Table and column names are put into the
// text unquoted, so they have to be fixed names, not input.
QString insertSql(const QString &table, const QStringList &columns) {
    return QStringLiteral("INSERT OR REPLACE INTO ") + table + QStringLiteral(" (") +
           columns.join(QLatin1Char(',')) + QStringLiteral(") VALUES (") +
           SqlSession::placeholders(columns.size()) + QLatin1Char(')');
}

// Channel rows through one prepared statement: rows in column order (as
// packLiveChannelRow makes them) are bound as they are, others through
// sanitizeLiveChannelRow.
class ChannelWriter {
public:
    explicit ChannelWriter(SqlSession &s)
        : m_statement(s, insertSql(QStringLiteral("live_channels"), LiveColumns::all())),
          m_other(s, QStringLiteral("live_channels"), OnConflict::replace) {}
    void insert(const PackedRow &row) {
        // The shape is tested for each row, so one batch may mix rows of both kinds.
        if (!hasExactColumns(row, LiveColumns::all())) {
            m_other.insert(sanitizeLiveChannelRow(row));
            return;
        }
        // SQLite numbers parameters from 1. The check above has shown that entry order equals
        // column order, so counting up is enough.
        int index = 1;
        for (const auto &entry : row.entries())
            m_statement.bind(index++, entry.second);
        m_statement.run();
    }

private:
    SqlSession::Statement m_statement;
    RowInserter m_other;
};

} // namespace

// Repeated ids are not filtered here; insertChannelRowsOnce does that.
void insertChannelRows(SqlSession &s, const PackedRows &rows) {
    ChannelWriter writer(s);
    for (const PackedRow &row : rows)
        writer.insert(row);
}

// Writes only the last row of each id, so no insert replaces a row of the same batch, which
// bulkReplaceWithFts demands of its `insert`. For ids A, B, A the map ends as A=2, B=1, and rows 1
// and 2 are written in that order.
void insertChannelRowsOnce(SqlSession &s, const PackedRows &rows) {
    QHash<QString, size_t> last;
    last.reserve(static_cast<qsizetype>(rows.size()));
    bool repeated = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString id = rows[i].text(LiveColumns::id);
        auto it = last.find(id);
        if (it == last.end()) {
            last.insert(id, i);
        } else {
            *it = i;
            repeated = true;
        }
    }
    // Without repeats the second round of id lookups is saved.
    if (!repeated) {
        insertChannelRows(s, rows);
        return;
    }
    ChannelWriter writer(s);
    for (size_t i = 0; i < rows.size(); ++i) {
        // An earlier duplicate finds a higher index than its own and is skipped.
        if (last.value(rows[i].text(LiveColumns::id)) == i)
            writer.insert(rows[i]);
    }
}

namespace {

// Compact channel rows through one prepared statement in column order.
class CompactChannelWriter {
public:
    explicit CompactChannelWriter(SqlSession &s)
        : m_statement(s, insertSql(QStringLiteral("live_channels"), LiveColumns::all())) {}
    // Binds by counting, without looking at column names, so the sequence here has to follow
    // LiveColumns::all() exactly: the texts up to serverItemId, the catch-up days, the headers,
    // then the adult flag.
    void insert(const LiveChannelRow &row) {
        using T = LiveChannelRow;
        int index = 1;
        const auto text = [&](T::Text t) {
            // A null text is stored as NULL and thus stays distinct from an empty one.
            if (row.isNull(t))
                m_statement.bindNull(index++);
            else
                m_statement.bindUtf8(index++, row.utf8(t));
        };
        // Relies on the Text values running from 0 to serverItemId in column order. A new text
        // value within that range shifts every later parameter, so the column list has to change
        // with it.
        for (int t = 0; t <= T::serverItemId; ++t)
            text(T::Text(t));
        m_statement.bindInteger(index++, row.catchupDays());
        text(T::httpHeadersJson);
        m_statement.bindInteger(index, row.isAdult() ? 1 : 0);
        m_statement.run();
    }

private:
    SqlSession::Statement m_statement;
};

} // namespace

void insertChannelRows(SqlSession &s, const LiveChannelRows &rows) {
    CompactChannelWriter writer(s);
    for (const LiveChannelRow &row : rows)
        writer.insert(row);
}

// Gives the indexes, in ascending order, of the last row of each id. Ids A, B, A give {1, 2};
// without repeats the result is simply 0 to n - 1.
std::vector<size_t> keptChannelRows(const LiveChannelRows &rows) {
    using T = LiveChannelRow;
    // The keys are views of the rows' own bytes, which avoids a copy per id but means that `rows`
    // must stay unchanged while the map is in use.
    std::unordered_map<std::string_view, size_t> last;
    last.reserve(rows.size());
    bool repeated = false;
    const auto key = [&](size_t i) {
        const QByteArrayView id = rows[i].utf8(T::id);
        return std::string_view(id.data(), size_t(id.size()));
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        // try_emplace leaves an existing entry alone, so a repeat has to move the index forward
        // itself; that is what makes the last row win.
        const auto [it, added] = last.try_emplace(key(i), i);
        if (!added) {
            it->second = i;
            repeated = true;
        }
    }
    std::vector<size_t> kept;
    kept.reserve(repeated ? last.size() : rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // Without a repeat the test ends at the first operand and no id is hashed a second time.
        if (!repeated || last.find(key(i))->second == i)
            kept.push_back(i);
    }
    return kept;
}

// The order of `kept` is the insert order and so decides the rowids in an empty table. An index
// made by stageFts fits only if it was given the same rows and the same `kept`. Every entry must
// be a valid index into `rows`.
void insertChannelRowsAt(SqlSession &s, const LiveChannelRows &rows, const std::vector<size_t> &kept) {
    CompactChannelWriter writer(s);
    for (const size_t i : kept)
        writer.insert(rows[i]);
}

void insertChannelRowsOnce(SqlSession &s, const LiveChannelRows &rows) {
    insertChannelRowsAt(s, rows, keptChannelRows(rows));
}

// Looks for a single row of another source and stops there, so nothing is counted. An empty table
// also gives true.
bool holdsOnlySource(SqlSession &s, const QString &sourceId) {
    return !s.queryValue(QStringLiteral("SELECT 1 FROM live_channels WHERE source_id != ? LIMIT 1"),
                         {sourceId})
                .isValid();
}

// `ranks`, when given, is counted from `begin`: ranks[0] belongs to the first row of the range,
// not of the whole container. `group` stands in for group names that are empty. nextPosition goes
// up by one per row, so consecutive calls with the same counter number their rows without gaps.
void insertListingRows(SqlSession &s, PackedRows::const_iterator begin, PackedRows::const_iterator end,
                       qint64 &nextPosition, const QString *group, const ListingRanks *ranks) {
    // Rows with every column go through one prepared statement; others name
    // only the columns they have.
    const QStringList &columns = listingColumns();
    SqlSession::Statement listing(s, insertSql(QStringLiteral("live_listings"), columns + rankColumns()));
    RowInserter other(s, QStringLiteral("live_listings"), OnConflict::replace);
    const qsizetype positionAt = columns.indexOf(L::position);
    const qsizetype groupAt = columns.indexOf(L::groupName);
    // With nine listing columns this is 10, the first parameter after them.
    const int rankAt = static_cast<int>(columns.size()) + 1;
    for (auto it = begin; it != end; ++it) {
        const PackedRow &row = *it;
        const ListingRanks *rank = ranks ? ranks + (it - begin) : nullptr;
        // Position may be absent because the counter supplies it; hence the size test against one
        // less than the column count. Extra keys do not make a row incomplete, as the fixed
        // statement never reads them.
        bool complete = row.size() >= columns.size() - 1;
        for (qsizetype c = 0; complete && c < columns.size(); ++c)
            complete = c == positionAt || row.contains(columns[c]);
        if (!complete) {
            PackedRow only = onlyColumns(row, columns);
            if (group && only.text(L::groupName).isEmpty())
                only.insert(L::groupName, *group);
            // The counter also overrides a position the row brought along.
            only.insert(L::position, nextPosition++);
            if (rank) {
                only.insert(rankColumns()[0], rank->position);
                only.insert(rankColumns()[1], rank->name);
                only.insert(rankColumns()[2], rank->category);
                only.insert(rankColumns()[3], rank->catchup);
            }
            other.insert(only);
            continue;
        }
        // Dereferencing the result of find is valid here: `complete` has confirmed every column
        // but position, and position is taken by the first branch.
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const int index = static_cast<int>(c + 1);
            if (c == positionAt)
                listing.bindInteger(index, nextPosition++);
            else if (c == groupAt && group && row.text(L::groupName).isEmpty())
                listing.bindText(index, *group);
            else
                listing.bind(index, *row.find(columns[c]));
        }
        if (rank) {
            listing.bindInteger(rankAt, rank->position);
            listing.bindInteger(rankAt + 1, rank->name);
            listing.bindInteger(rankAt + 2, rank->category);
            listing.bindInteger(rankAt + 3, rank->catchup);
        } else {
            // NULL marks a row as unranked. rankSource treats NULL as different from any rank and
            // fills it in.
            for (int k = 0; k < 4; ++k)
                listing.bindNull(rankAt + k);
        }
        listing.run();
    }
}

namespace {

// Orders by unsigned bytes and, on a common prefix, puts the shorter text first, so "ab" comes
// before "abc". This is SQLite's BINARY collation for UTF-8 text, which keeps ranks in line with
// an ORDER BY on the same column.
int compareBytes(const QByteArray &a, const QByteArray &b) {
    const int n = static_cast<int>(std::min(a.size(), b.size()));
    const int c = n == 0 ? 0 : std::memcmp(a.constData(), b.constData(), static_cast<size_t>(n));
    if (c != 0)
        return c;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// NULL first, then text as SQLite orders it.
int compareGroups(const std::optional<QByteArray> &a, const std::optional<QByteArray> &b) {
    // With one side missing, the missing one comes first; two missing groups are equal and leave
    // the decision to the next criterion.
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    return compareBytes(*a, *b);
}

// Despite its name, `less` gives a three-way result: negative, zero or positive. Ranks run from 0
// to n - 1 without gaps or ties, and `out` must already have one entry per key.
template <typename Less> void assignRanks(const std::vector<ListingRankKey> &keys, Less less,
                                          std::vector<ListingRanks> &out, qint64 ListingRanks::*field) {
    std::vector<size_t> order(keys.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // std::sort does not keep equal elements in order, so ties are settled by position and then by
    // `order`. As long as `order` is distinct per key, the result is the same on each run.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int c = less(keys[a], keys[b]);
        if (c != 0)
            return c < 0;
        if (keys[a].position != keys[b].position)
            return keys[a].position < keys[b].position;
        return keys[a].order < keys[b].order;
    });
    // `order` lists key indexes by rank, and this turns it round. Titles b, a, c sort to {1, 0,
    // 2}: key 1 gets rank 0, key 0 rank 1 and key 2 rank 2.
    for (size_t i = 0; i < order.size(); ++i)
        out[order[i]].*field = static_cast<qint64>(i);
}

// A NULL group leaves key.group unset, which sorts ahead of an empty group name. Missing catch-up
// days count as 0.
ListingRankKey rankKeyOf(const PackedRow &row, qint64 position, qint64 order) {
    ListingRankKey key;
    key.sortTitle = row.text(L::sortTitle).toUtf8();
    if (!row.isNull(L::groupName))
        key.group = row.text(L::groupName).toUtf8();
    key.catchupDays = row.integer(L::catchupDays, 0);
    key.position = position;
    key.order = order;
    return key;
}

} // namespace

std::vector<ListingRanks> listingRanks(const std::vector<ListingRankKey> &keys) {
    std::vector<ListingRanks> out(keys.size());
    // Four independent sorts, each writing its own field; large sets take
    // one thread per order.
    const std::function<void()> orders[] = {
        [&] {
            // Calling all keys equal leaves the order to the tie-break, which is position.
            assignRanks(keys, [](const ListingRankKey &, const ListingRankKey &) { return 0; }, out,
                        &ListingRanks::position);
        },
        [&] {
            assignRanks(keys, [](const ListingRankKey &a, const ListingRankKey &b) {
                return compareBytes(a.sortTitle, b.sortTitle);
            }, out, &ListingRanks::name);
        },
        [&] {
            // Groups come first and titles order the rows within a group.
            assignRanks(keys, [](const ListingRankKey &a, const ListingRankKey &b) {
                const int g = compareGroups(a.group, b.group);
                return g != 0 ? g : compareBytes(a.sortTitle, b.sortTitle);
            }, out, &ListingRanks::category);
        },
        [&] {
            assignRanks(keys, [](const ListingRankKey &a, const ListingRankKey &b) {
                // More catch-up days come first: 7, then 3, then 0.
                if (a.catchupDays != b.catchupDays)
                    return a.catchupDays > b.catchupDays ? -1 : 1;
                return compareBytes(a.sortTitle, b.sortTitle);
            }, out, &ListingRanks::catchup);
        },
    };
    // The last argument sets how finely the four orders may be split. Below 16384 keys it is 5,
    // more than there are orders, so they stay together; from 16384 on it is 1. Sharing `out`
    // between threads needs no lock, because the vector is never resized here and each order
    // writes a different field.
    forEachChunk(std::size(orders), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            orders[i]();
    }, keys.size() < 16384 ? std::size(orders) + 1 : 1);
    return out;
}

// The index in `rows` serves as position and tie-break, whatever position a row carries. The ranks
// therefore suit rows that are inserted in this same order with a rising counter. Each chunk fills
// only its own slots of `keys`.
std::vector<ListingRanks> listingRanksOfRows(const PackedRows &rows) {
    std::vector<ListingRankKey> keys(rows.size());
    forEachChunk(rows.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i)
            keys[i] = rankKeyOf(rows[i], static_cast<qint64>(i), static_cast<qint64>(i));
    });
    return listingRanks(keys);
}

// Recomputes the ranks of one source from its stored rows, starting at 0 for each source. All rows
// are read before the first update, and the rowid settles equal positions.
void rankSource(SqlSession &s, const QString &sourceId) {
    const std::vector<PackedRow> rows = s.query(
        QStringLiteral("SELECT rowid AS r, sort_title, group_name, catchup_days, position, pos_rank, name_rank, "
                       "category_rank, catchup_rank FROM live_listings WHERE source_id = ?"),
        {sourceId});
    std::vector<ListingRankKey> keys;
    keys.reserve(rows.size());
    for (const PackedRow &row : rows)
        keys.push_back(rankKeyOf(row, row.integer(L::position, 0), row.integer(u"r", 0)));
    const std::vector<ListingRanks> ranks = listingRanks(keys);
    SqlSession::Statement update(
        s, QStringLiteral("UPDATE live_listings SET pos_rank = ?, name_rank = ?, category_rank = ?, "
                          "catchup_rank = ? WHERE rowid = ?"));
    // A NULL rank never counts as the same, so unranked rows are always updated.
    const auto same = [](const PackedRow &row, QStringView column, qint64 value) {
        return !row.isNull(column) && row.integer(column, -1) == value;
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const PackedRow &row = rows[i];
        const ListingRanks &r = ranks[i];
        // Rows whose four ranks already hold are not written, which spares the table and its rank
        // indexes needless changes.
        if (same(row, u"pos_rank", r.position) && same(row, u"name_rank", r.name) &&
            same(row, u"category_rank", r.category) && same(row, u"catchup_rank", r.catchup))
            continue;
        update.bindInteger(1, r.position)
            .bindInteger(2, r.name)
            .bindInteger(3, r.category)
            .bindInteger(4, r.catchup)
            .bindInteger(5, row.integer(u"r", 0));
        update.run();
    }
}

// The source ids are collected in full before the first rankSource call, so its updates cannot
// disturb the list being walked.
void rankAllSources(SqlSession &s) {
    for (const PackedRow &row : s.query(QStringLiteral("SELECT DISTINCT source_id AS s FROM live_listings")))
        rankSource(s, row.text(u"s"));
}

// Rows with exactly the three columns in order take the prepared statement; the rest are cut down
// to those columns and go through RowInserter.
void insertVariantRows(SqlSession &s, PackedRows::const_iterator begin, PackedRows::const_iterator end) {
    SqlSession::Statement variant(s, insertSql(QStringLiteral("live_variants"), variantColumns()));
    RowInserter other(s, QStringLiteral("live_variants"), OnConflict::replace);
    const QStringList &columns = variantColumns();
    for (auto it = begin; it != end; ++it) {
        const PackedRow &row = *it;
        if (!hasExactColumns(row, columns)) {
            other.insert(onlyColumns(row, columns));
            continue;
        }
        int index = 1;
        for (const auto &entry : row.entries())
            variant.bind(index++, entry.second);
        variant.run();
    }
}

// Numbers the rows as the packed overload does, by their index. Group names are looked up through
// `channels`, so it has to be the set the listing rows were made from.
std::vector<ListingRanks> listingRanksOfRows(const std::vector<LiveListingRow> &rows, const LiveChannelRows &channels) {
    std::vector<ListingRankKey> keys(rows.size());
    // The keys read the rows' texts in place; they go before the rows.
    const auto view = [](QByteArrayView text) { return QByteArray::fromRawData(text.data(), text.size()); };
    forEachChunk(rows.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            ListingRankKey &key = keys[i];
            key.sortTitle = view(rows[i].sortTitle());
            if (const std::optional<QByteArrayView> group = rows[i].group(channels))
                key.group = view(*group);
            key.catchupDays = rows[i].catchupDays();
            key.position = static_cast<qint64>(i);
            key.order = static_cast<qint64>(i);
        }
    });
    return listingRanks(keys);
}

// nextPosition is advanced once per row, and ranks[i], when given, belongs to rows[i]. Rows
// without a group or a family key get NULL there, not an empty text.
void insertListingRows(SqlSession &s, const std::vector<LiveListingRow> &rows, const LiveChannelRows &channels,
                       const QString &sourceId, qint64 &nextPosition, const ListingRanks *ranks) {
    // Bound in the order of listingColumns() and rankColumns().
    SqlSession::Statement listing(s, insertSql(QStringLiteral("live_listings"), listingColumns() + rankColumns()));
    // Converted once, since every row binds the same source id.
    const QByteArray source = sourceId.toUtf8();
    for (size_t i = 0; i < rows.size(); ++i) {
        const LiveListingRow &row = rows[i];
        listing.bindUtf8(1, row.id(channels)).bindUtf8(2, source);
        if (const std::optional<QByteArrayView> group = row.group(channels))
            listing.bindUtf8(3, *group);
        else
            listing.bindNull(3);
        if (row.familyKey())
            listing.bindText(4, *row.familyKey());
        else
            listing.bindNull(4);
        listing.bindInteger(5, row.variantCount())
            .bindUtf8(6, row.sortTitle())
            .bindUtf8(7, row.searchTitle())
            .bindInteger(8, row.catchupDays())
            .bindInteger(9, nextPosition++);
        if (ranks) {
            const ListingRanks &rank = ranks[i];
            listing.bindInteger(10, rank.position)
                .bindInteger(11, rank.name)
                .bindInteger(12, rank.category)
                .bindInteger(13, rank.catchup);
        } else {
            for (int k = 10; k < 14; ++k)
                listing.bindNull(k);
        }
        listing.run();
    }
}

// channelRow is an index into `channels`, from which the channel id is taken. Passing another set,
// or one reordered since the variants were made, would link them to the wrong channels.
void insertVariantRows(SqlSession &s, const std::vector<LiveVariantRow> &rows, const LiveChannelRows &channels) {
    SqlSession::Statement variant(s, insertSql(QStringLiteral("live_variants"), variantColumns()));
    for (const LiveVariantRow &row : rows) {
        variant.bindText(1, row.familyKey)
            .bindUtf8(2, channels[row.channelRow].utf8(LiveChannelRow::id))
            .bindInteger(3, row.rank);
        variant.run();
    }
}

// True when the new rows are at least as many as those of all other sources together. With 50000
// channels stored, 20000 of them from this source, the others hold 30000: 30000 new rows qualify
// and 29999 do not, provided kDeferIndexRows is passed too. A first source in an empty table needs
// to pass only that threshold.
bool worthDeferringIndexes(SqlSession &s, const QString &sourceId, size_t rows) {
    if (rows < kDeferIndexRows)
        return false;
    // The counts run only after the cheap size test, so small updates never pay for them.
    const qint64 all = s.queryValue(QStringLiteral("SELECT COUNT(*) FROM live_channels")).toLongLong();
    const qint64 own =
        s.queryValue(QStringLiteral("SELECT COUNT(*) FROM live_channels WHERE source_id = ?"), {sourceId})
            .toLongLong();
    return static_cast<qint64>(rows) >= all - own;
}

// One past the highest position in use: 42 after 41, and 0 for an empty table, where COALESCE
// gives -1. With exceptSource that source's rows are ignored, as if they had been deleted already.
qint64 nextListingPosition(SqlSession &s, const QString *exceptSource) {
    const QVariant m =
        exceptSource
            ? s.queryValue(
                  QStringLiteral(
                      "SELECT COALESCE(MAX(position), -1) AS m FROM live_listings WHERE source_id != ?"),
                  {*exceptSource})
            : s.queryValue(QStringLiteral("SELECT COALESCE(MAX(position), -1) AS m FROM live_listings"));
    if (!m.isValid() || m.isNull())
        return 0;
    return m.toLongLong() + 1;
}

// The variants have to go first: their families are found through the source's listings, which the
// second statement deletes. Listings without a family key have no variants to find.
void deleteSourceListings(SqlSession &s, const QString &sourceId) {
    s.execute(QStringLiteral(
                  "DELETE FROM live_variants WHERE family_key IN "
                  "(SELECT family_key FROM live_listings WHERE source_id = ? AND family_key IS NOT NULL)"),
              {sourceId});
    s.execute(QStringLiteral("DELETE FROM live_listings WHERE source_id = ?"), {sourceId});
}

namespace {

// The number of distinct values of a column along an index whose first
// column it is: one seek per value, so it costs little for the few sources,
// groups and catch-up values a file holds.
qint64 distinctLeading(SqlSession &s, const QString &table, const QString &column) {
    // Each step asks for the smallest value above the last one, until there is none. For a, a, b
    // the recursion yields a, b, NULL, and COUNT(v) skips the NULL, giving 2. An empty table gives
    // 0. The names are put into the SQL text, so only fixed ones may be passed.
    const QString sql = QStringLiteral(
                            "WITH RECURSIVE d(v) AS (SELECT MIN(%2) FROM %1 UNION ALL SELECT (SELECT MIN(%2) FROM %1 "
                            "WHERE %2 > d.v) FROM d WHERE d.v IS NOT NULL) SELECT COUNT(v) FROM d")
                            .arg(table, column);
    qint64 n = s.queryValue(sql).toLongLong();
    // NULLs count as one value, as ANALYZE counts them.
    if (s.queryValue(QStringLiteral("SELECT 1 FROM %1 WHERE %2 IS NULL LIMIT 1").arg(table, column)).isValid())
        ++n;
    return n;
}

// Builds the text of a sqlite_stat1 row: the row count, then the average rows per key prefix,
// rounded up. 1000 rows with {3, 1000} distinct values give "1000 334 1". A distinct count of 0 is
// taken as 1, which avoids a division by zero, and no average falls below 1.
QString averages(qint64 rows, std::initializer_list<qint64> distinct) {
    QString out = QString::number(rows);
    for (const qint64 d : distinct)
        out += QLatin1Char(' ') + QString::number(std::max<qint64>(1, (rows + std::max<qint64>(1, d) - 1) /
                                                                         std::max<qint64>(1, d)));
    return out;
}

} // namespace

// Needs the secondary indexes in place, since one of the counts names an index outright. Call it
// after a bulk load has built them again.
void refreshPlannerStats(SqlSession &s) {
    // The rows per key prefix of every index, from the counts that set them:
    // rows, sources, groups and catch-up values (the other keys are close to
    // unique). ANALYZE would read every entry of every index for the same.
    const qint64 listings = s.queryValue(QStringLiteral("SELECT COUNT(*) FROM live_listings")).toLongLong();
    const qint64 channels = s.queryValue(QStringLiteral("SELECT COUNT(*) FROM live_channels")).toLongLong();
    const qint64 variants = s.queryValue(QStringLiteral("SELECT COUNT(*) FROM live_variants")).toLongLong();
    const qint64 u = listings; // as good as unique
    const qint64 sources = distinctLeading(s, QStringLiteral("live_listings"), QStringLiteral("source_id"));
    const qint64 groups = distinctLeading(s, QStringLiteral("live_listings"), QStringLiteral("group_name"));
    const qint64 catchups = distinctLeading(s, QStringLiteral("live_listings"), QStringLiteral("catchup_key"));
    // INDEXED BY makes the statement fail if the index is missing instead of falling back to a
    // sort. Along this index the pairs come already grouped.
    const qint64 sourceGroups =
        s.queryValue(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM live_listings INDEXED BY "
                                    "idx_listings_source_group GROUP BY source_id, group_name)"))
            .toLongLong();
    // An upper bound in place of another count: 40 groups and 5 catch-up values allow 200 pairs,
    // but 150 listings cannot hold more than 150.
    const qint64 groupCatchups = std::min(listings, groups * catchups);
    const qint64 channelSources = distinctLeading(s, QStringLiteral("live_channels"), QStringLiteral("source_id"));
    // COUNT(DISTINCT) leaves out NULL, so the MAX term adds one when any row has it. On an empty
    // table the sum is NULL and reads as 0.
    const qint64 streams =
        s.queryValue(QStringLiteral("SELECT COUNT(DISTINCT stream_id) + MAX(stream_id IS NULL) FROM live_channels"))
            .toLongLong();
    const qint64 numbers =
        s.queryValue(QStringLiteral("SELECT COUNT(DISTINCT channel_id) + MAX(channel_id IS NULL) FROM live_channels"))
            .toLongLong();
    // Families are many (a few variants each): one pass over the key's
    // index, not a seek per family.
    const qint64 families =
        s.queryValue(QStringLiteral("SELECT COUNT(DISTINCT family_key) FROM live_variants")).toLongLong();
    struct Stat {
        const char *table;
        const char *index;
        QString stat;
    };
    // Each list holds the distinct counts of ever longer key prefixes, not of the single columns:
    // source and group together give sourceGroups. The table and index names must match the
    // schema, or the planner finds no statistics for that index.
    const Stat stats[] = {
        {"live_listings", "sqlite_autoindex_live_listings_1", averages(listings, {u})},
        {"live_listings", "idx_listings_group_pos", averages(listings, {groups, u})},
        {"live_listings", "idx_listings_source_group", averages(listings, {sources, sourceGroups})},
        {"live_listings", "idx_listings_order_pos", averages(listings, {u, u})},
        {"live_listings", "idx_listings_order_name", averages(listings, {u, u, u})},
        {"live_listings", "idx_listings_order_category", averages(listings, {groups, u, u, u})},
        {"live_listings", "idx_listings_order_catchup", averages(listings, {catchups, u, u, u})},
        {"live_listings", "idx_listings_group_catchup", averages(listings, {groups, groupCatchups, u, u, u})},
        {"live_listings", "idx_listings_search", averages(listings, {u})},
        {"live_listings", "idx_listings_rank_pos", averages(listings, {sources, u})},
        {"live_listings", "idx_listings_rank_name", averages(listings, {sources, u})},
        {"live_listings", "idx_listings_rank_category", averages(listings, {sources, u})},
        {"live_listings", "idx_listings_rank_catchup", averages(listings, {sources, u})},
        {"live_channels", "sqlite_autoindex_live_channels_1", averages(channels, {channels})},
        {"live_channels", "idx_live_source", averages(channels, {channelSources})},
        {"live_channels", "idx_live_stream", averages(channels, {streams})},
        {"live_channels", "idx_live_channel_number", averages(channels, {numbers})},
        {"live_variants", "sqlite_autoindex_live_variants_1", averages(variants, {families, variants})},
        {"live_variants", "idx_variants_family", averages(variants, {families, variants})},
    };
    // ANALYZE of the schema table creates the statistics table when missing.
    if (!s.queryValue(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'")).isValid())
        s.exec(QStringLiteral("ANALYZE sqlite_schema"));
    // Deleting by table also clears entries of indexes that no longer exist. The transaction keeps
    // the delete and the inserts together, so a failure between them does not leave the tables
    // without statistics.
    s.transaction([&](SqlSession &t) {
        t.exec(QStringLiteral(
            "DELETE FROM sqlite_stat1 WHERE tbl IN ('live_listings', 'live_channels', 'live_variants')"));
        SqlSession::Statement insert(t, QStringLiteral("INSERT INTO sqlite_stat1 (tbl, idx, stat) VALUES (?, ?, ?)"));
        for (const Stat &stat : stats) {
            // The first number of the text is the row count. An empty table gets no entry, which
            // ensurePlannerStats then reads as never analysed.
            const qint64 rows = stat.stat.section(u' ', 0, 0).toLongLong();
            if (rows == 0)
                continue;
            insert.bindText(1, QString::fromLatin1(stat.table))
                .bindText(2, QString::fromLatin1(stat.index))
                .bindText(3, stat.stat);
            insert.run();
        }
    });
    // The planner reads the statistics again.
    s.exec(QStringLiteral("ANALYZE sqlite_schema"));
}

// Refreshes the statistics only when the listing count has moved far from the one they were made
// with, so calling it often costs a count and two small lookups.
void ensurePlannerStats(SqlSession &s) {
    const qint64 rows = s.queryValue(QStringLiteral("SELECT COUNT(*) FROM live_listings")).toLongLong();
    qint64 analysed = -1;
    // The table is looked up first because a SELECT on a missing sqlite_stat1 would be an error.
    if (s.queryValue(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_stat1'")).isValid()) {
        const QVariant stat = s.queryValue(QStringLiteral(
            "SELECT stat FROM sqlite_stat1 WHERE tbl = 'live_listings' AND idx = 'idx_listings_order_pos'"));
        if (stat.isValid())
            analysed = stat.toString().section(u' ', 0, 0).toLongLong();
    }
    // Without statistics any listing is reason enough. Otherwise the count must have roughly
    // doubled or halved: statistics made for 1000 rows last from 450 to 2100. The margin of 100
    // keeps small tables from being refreshed after every little change.
    if (analysed < 0 ? rows > 0 : (rows > 2 * analysed + 100 || 2 * rows + 100 < analysed))
        refreshPlannerStats(s);
}

// Removes the source's entries from live_meta. keepFingerprint spares only the "sfp:" key; the
// others go in either case.
void deleteSourceMeta(SqlSession &s, const QString &sourceId, bool keepFingerprint) {
    const QString encoded = Uri::encodeComponent(sourceId);
    QStringList exact{QStringLiteral("sbfp:") + encoded, QStringLiteral("slive_at:") + encoded};
    if (!keepFingerprint)
        exact.append(QStringLiteral("sfp:") + encoded);
    for (const QString &key : exact)
        s.execute(QStringLiteral("DELETE FROM live_meta WHERE key = ?"), {key});
    // These keys carry more text after the source, so they are matched by prefix. substr compares
    // literally, whereas LIKE would read a percent sign or underscore in the encoded id as a
    // wildcard. The closing colon keeps source "a" from also matching the keys of "ab".
    for (const QString &prefix : {QStringLiteral("gfp:") + encoded + QLatin1Char(':'),
                                  QStringLiteral("gfilled:") + encoded + QLatin1Char(':')})
        s.execute(QStringLiteral("DELETE FROM live_meta WHERE substr(key, 1, ?) = ?"),
                  {prefix.size(), prefix});
}

} // namespace kivo::live_sql

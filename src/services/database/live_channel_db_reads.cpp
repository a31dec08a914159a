// Pages, groups, counts and channel lookups.
#include "services/database/live_channel_db.h"

#include "services/database/fts_setup.h"
#include "services/database/fts_text.h"
#include "services/database/live_channel_sql.h"
#include "services/database/live_list_ranks.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/xtream_urls.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <limits>

namespace kivo {

namespace {

using C = LiveColumns;

// Keeps SQL NULL apart from empty text: a null column gives nullopt, while a stored "" gives an
// engaged, empty string.
std::optional<QString> optionalText(const PackedRow &row, QStringView key) {
    if (row.isNull(key))
        return std::nullopt;
    return row.text(key);
}

// A JSON string is taken without its quotes and null becomes an empty string. Other values keep
// their JSON spelling, so 5 gives "5" and true gives "true".
QString jsonValueText(const nlohmann::ordered_json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return QString();
    return QString::fromStdString(value.dump());
}

// Reads a stored JSON object into name and value pairs, in the order the object lists them. Empty
// text, broken JSON and JSON that is not an object all give an empty map, so one bad row does not
// stop a page from loading.
StringMap headersFromJson(const QString &text) {
    StringMap headers;
    if (text.isEmpty())
        return headers;
    // The last argument turns parse exceptions off. A failed parse comes back as a discarded
    // value, which the next check catches.
    const auto parsed = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return headers;
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        headers.append({QString::fromStdString(it.key()), jsonValueText(it.value())});
    return headers;
}

// ORDER BY terms for the plain page statement, which names live_listings as l. The position case
// leaves the switch and shares the final return, so a value outside the enum also sorts by
// position.
QString orderTerms(LiveListingSort sort) {
    switch (sort) {
    case LiveListingSort::name:
        return QStringLiteral("l.sort_title ASC");
    case LiveListingSort::category:
        return QStringLiteral("l.group_name ASC, l.sort_title ASC");
    case LiveListingSort::catchupFirst:
        return QStringLiteral("l.catchup_days DESC, l.sort_title ASC");
    case LiveListingSort::position:
        break;
    }
    return QStringLiteral("l.position ASC");
}

// A WHERE clause under construction. The conditions are joined with AND and the values are bound
// by place, so whoever adds a condition must add its values in the same step and in the order of
// its question marks.
struct Sql {
    QStringList conditions;
    QVariantList params;
};

// Adds exactly one condition in each case. groupSql relies on that, because its text ends in an
// AND that needs something after it. A non-empty sourceId takes the place of the allowed list.
void appendSourceFilter(Sql &sql, const QString &column, const QStringList &allowed,
                        const std::optional<QString> &sourceId) {
    if (sourceId && !sourceId->isEmpty()) {
        sql.conditions.append(column + QStringLiteral(" = ?"));
        sql.params.append(*sourceId);
    } else if (allowed.isEmpty()) {
        // With no source allowed the condition is the constant 0, so the read finds no rows
        // instead of all of them.
        sql.conditions.append(QStringLiteral("0"));
    } else {
        sql.conditions.append(column + QStringLiteral(" IN (") + SqlSession::placeholders(allowed.size()) +
                              QLatin1Char(')'));
        for (const QString &id : allowed)
            sql.params.append(id);
    }
}

// Trims the names and drops blanks and repeats, so each name is bound once. The IS NULL part is
// needed because NULL NOT IN (...) is NULL in SQL, which WHERE treats as false and which would
// drop ungrouped listings.
void appendExcludedGroups(Sql &sql, const QStringList &groups) {
    QStringList names;
    for (const QString &group : groups) {
        const QString name = group.trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    if (names.isEmpty())
        return;
    // Ungrouped listings are never hidden by a group.
    sql.conditions.append(QStringLiteral("(l.group_name IS NULL OR l.group_name NOT IN (") +
                          SqlSession::placeholders(names.size()) + QStringLiteral("))"));
    for (const QString &name : names)
        sql.params.append(name);
}

// The pieces of a search for pageStatement. While active is false the other members are empty and
// must be left out of the statement. The two value lists stay apart because the condition stands
// in WHERE and the rank in ORDER BY, with other bound values possibly between them.
struct Search {
    bool active = false;
    bool ftsJoin = false;
    QString condition;
    QVariantList params;
    QString rankSql;
    QVariantList rankParams;
};

// Builds the match condition and the rank expression for one query text. A row matches by its
// words or, when the text is a number, also by its stream or channel id. Blank text gives an
// inactive search, which adds no condition.
Search listingSearch(const std::optional<QString> &query, bool useFts) {
    Search search;
    const QString q = query ? query->trimmed() : QString();
    if (q.isEmpty())
        return search;
    search.active = true;
    const std::optional<QString> digits = IptvSearchQuery::digitsOnly(q);
    const QStringList tokens = IptvSearchQuery::tokens(q);
    // The full-text table is joined only for word searches. For a number, a row may match by id
    // without being a full-text hit, and an inner join would drop it, so MATCH moves into a
    // subquery that can stand beside the id test in an OR.
    search.ftsJoin = useFts && !digits;
    QStringList alternatives;
    if (useFts) {
        const QString match = FtsText::columnPrefixQuery(tokens);
        if (!match.isEmpty()) {
            alternatives.append(
                search.ftsJoin
                    ? QStringLiteral("live_fts MATCH ?")
                    : QStringLiteral("c.rowid IN (SELECT rowid FROM live_fts WHERE live_fts MATCH ?)"));
            search.params.append(match);
        }
    } else if (!tokens.isEmpty()) {
        // Without full-text search each word must occur somewhere in the search title, in any
        // order and also inside longer words.
        QStringList parts;
        for (const QString &token : tokens) {
            parts.append(QStringLiteral("INSTR(l.search_title, ?) > 0"));
            search.params.append(token);
        }
        alternatives.append(QLatin1Char('(') + parts.join(QStringLiteral(" AND ")) + QLatin1Char(')'));
    }
    if (digits) {
        // An id matches when it equals the digits or begins with them: 101 finds 101 and 1015, but
        // not 2101.
        alternatives.append(
            QStringLiteral("(IFNULL(c.stream_id, '') = ? OR IFNULL(c.channel_id, '') = ? OR "
                           "IFNULL(c.stream_id, '') LIKE ? OR IFNULL(c.channel_id, '') LIKE ?)"));
        search.params << *digits << *digits << (*digits + QLatin1Char('%')) << (*digits + QLatin1Char('%'));
    }
    if (alternatives.isEmpty()) {
        // The text is not blank but leaves nothing to look for. The search stays active and finds
        // no rows, where a missing condition would return the whole list.
        search.condition = QStringLiteral("0");
    } else {
        // Each alternative and the whole OR get their own parentheses, because AND binds tighter
        // than OR and the caller joins this text to its other conditions with AND.
        QStringList wrapped;
        for (const QString &a : alternatives)
            wrapped.append(QLatin1Char('(') + a + QLatin1Char(')'));
        search.condition = QLatin1Char('(') + wrapped.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }

    // n is the whole normalized text and t its first word, or n again when there are no words. The
    // rank below tests n before t.
    const QString n = IptvSearchQuery::normalize(q);
    const QString t = tokens.isEmpty() ? n : tokens.front();
    // Lower ranks come first. With n "news one" and t "news", the title "news one" gets 1, "news
    // one hd" gets 2, "news two" gets 3, "the news one" gets 4 and other hits get 5. Ids of a
    // numeric search rank above all of these with -1 and 0. levelOf gives the same levels in C++,
    // so change both together.
    QString rank = QStringLiteral("CASE");
    if (digits) {
        rank +=
            QStringLiteral(" WHEN IFNULL(c.stream_id, '') = ? OR IFNULL(c.channel_id, '') = ? THEN -1"
                           " WHEN IFNULL(c.stream_id, '') LIKE ? OR IFNULL(c.channel_id, '') LIKE ? THEN 0");
        search.rankParams << *digits << *digits << (*digits + QLatin1Char('%'))
                          << (*digits + QLatin1Char('%'));
    }
    rank += QStringLiteral(" WHEN l.search_title = ? THEN 1"
                           " WHEN l.search_title LIKE ? ESCAPE '\\' THEN 2"
                           " WHEN l.search_title LIKE ? ESCAPE '\\' THEN 3"
                           " WHEN INSTR(l.search_title, ?) > 0 THEN 4 ELSE 5 END");
    // Four values for the four question marks just added, in their order. The LIKE patterns are
    // escaped to fit the ESCAPE clause, so that a percent sign or underscore typed by the user
    // stands for itself.
    search.rankParams << n << (FtsText::likeEscape(n) + QLatin1Char('%'))
                      << (FtsText::likeEscape(t) + QLatin1Char('%')) << n;
    // bm25 works only in a statement that runs MATCH on the table itself, which is the joined
    // form. Better matches have lower values, so ascending order fits the rest of the rank.
    if (search.ftsJoin)
        rank += QStringLiteral(", bm25(live_fts)");
    search.rankSql = rank;
    return search;
}

// A finished statement and its values. usedFts tells whether the search went through the full-text
// table.
struct PageStatement {
    QString sql;
    QVariantList params;
    bool usedFts = false;
};

// Builds a whole page as one statement that joins listings to their channels, filters, sorts and
// then skips to the offset. page uses it, with useFts off, for searches that cannot go through
// full-text search.
PageStatement pageStatement(const LivePageQuery &q, bool useFts) {
    Sql where;
    if (q.group && !q.group->isEmpty()) {
        where.conditions.append(QStringLiteral("l.group_name = ?"));
        where.params.append(*q.group);
    }
    appendSourceFilter(where, QStringLiteral("l.source_id"), q.allowedSourceIds, q.sourceId);
    appendExcludedGroups(where, q.excludedGroups);
    if (q.excludeAdult)
        where.conditions.append(QStringLiteral("IFNULL(c.is_adult, 0) = 0"));
    if (q.catchupOnly)
        where.conditions.append(QStringLiteral("l.catchup_days > 0"));
    const Search search = listingSearch(q.query, useFts);
    if (search.active) {
        where.conditions.append(search.condition);
        where.params += search.params;
    }
    PageStatement out;
    // True only when there is a search text as well, since a page without one does not touch the
    // full-text table.
    out.usedFts = search.active && useFts;
    out.sql = QStringLiteral(
        "SELECT c.*, l.variant_count AS variant_count, l.catchup_days AS listing_catchup_days, "
        "l.position AS listing_position "
        "FROM live_listings l INNER JOIN live_channels c ON c.id = l.id");
    if (search.ftsJoin)
        out.sql += QStringLiteral(" INNER JOIN live_fts ON live_fts.rowid = c.rowid");
    if (!where.conditions.isEmpty())
        out.sql += QStringLiteral(" WHERE ") + where.conditions.join(QStringLiteral(" AND "));
    // The catchupFirst flag wins over the chosen sort. In a search the sort terms only order rows
    // of equal rank.
    const QString order = orderTerms(q.catchupFirst ? LiveListingSort::catchupFirst : q.sort);
    out.sql += QStringLiteral(" ORDER BY ") +
               (search.active ? search.rankSql + QStringLiteral(", ") + order : order);
    out.sql += QStringLiteral(" LIMIT ? OFFSET ?");
    // Values are bound by place, so they follow the statement text: first WHERE, then the rank in
    // ORDER BY, then LIMIT and OFFSET.
    out.params = where.params;
    out.params += search.rankParams;
    out.params << q.limit << q.offset;
    return out;
}

// Turns a joined row into a page entry. The row must have the columns of live_channels plus the
// listing's values under their own aliases, as pageStatement and fetchStatement select them.
LivePageEntry pageEntry(const PackedRow &row) {
    LivePageEntry entry;
    entry.item = LiveChannelDb::itemFromRow(row);
    entry.variantCount = row.integer(u"variant_count", 1);
    // The listing's catch-up days come under an alias because c.* brings the channel's own value
    // too. The channel's value is used when the listing has none.
    if (!row.isNull(u"listing_catchup_days"))
        entry.familyCatchupDays = row.integer(u"listing_catchup_days", 0);
    else
        entry.familyCatchupDays = row.integer(C::catchupDays, 0);
    entry.position = row.integer(u"listing_position", 0);
    return entry;
}

// The two forms name their columns differently. With excludeAdult the tables are aliased l and c,
// so select and where must use the l. prefix; without it there is no alias and the names must be
// bare. The where conditions must not be empty, as the text before them ends in AND.
QString groupSql(bool excludeAdult, const QString &select, Sql &where) {
    if (excludeAdult)
        return QStringLiteral("SELECT ") + select +
               QStringLiteral(" FROM live_listings l INNER JOIN live_channels c ON c.id = l.id WHERE "
                              "l.group_name IS NOT "
                              "NULL AND l.group_name != '' AND IFNULL(c.is_adult, 0) = 0 AND ") +
               where.conditions.join(QStringLiteral(" AND "));
    return QStringLiteral("SELECT ") + select +
           QStringLiteral(" FROM live_listings WHERE group_name IS NOT NULL AND group_name != '' AND ") +
           where.conditions.join(QStringLiteral(" AND "));
}

// Compares without regard to case. Names that differ only in case count as equal, so the stable
// sorts that use this keep them in the order the query gave.
bool lowerLess(const QString &a, const QString &b) {
    return a.toLower() < b.toLower();
}

// The family key of the listing with that id, else of the first variant row
// of the channel.
std::optional<QString> familyKeyOf(SqlSession &s, const QString &channelId) {
    const QVariant listed = s.queryValue(
        QStringLiteral("SELECT family_key FROM live_listings WHERE id = ? LIMIT 1"), {channelId});
    // A listing with a null or empty family key counts as having none, and the variants table is
    // asked instead.
    if (listed.typeId() == QMetaType::QString && !listed.toString().isEmpty())
        return listed.toString();
    const QVariant member = s.queryValue(
        QStringLiteral("SELECT family_key FROM live_variants WHERE channel_id = ? LIMIT 1"), {channelId});
    if (member.isValid() && !member.isNull())
        return packedValueText(member);
    return std::nullopt;
}

} // namespace

// Gets the connection, runs fn on it with a session and hands back the result. The local db
// pointer keeps the connection alive until the task ends. fn is moved into the run, so it must own
// what it uses: the callers below capture by value.
template <typename T, typename F> QCoro::Task<T> LiveChannelDb::read(F fn) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<T> running = db->run(std::move(fn));
    co_return co_await running;
}

// Builds an item from a row that has the columns of live_channels, alone or with listing columns
// beside them. Both the page reads and the channel lookups go through here.
MediaItem LiveChannelDb::itemFromRow(const PackedRow &row) {
    MediaItem item;
    item.kind = MediaKind::live;
    item.id = row.text(C::id);
    item.title = row.text(C::title);
    const QString origin = row.text(C::origin);
    // An empty origin is taken as Xtream, while a non-empty name that is not known becomes a plain
    // url.
    item.origin = kMediaOriginNames.fromName(origin).value_or(origin.isEmpty() ? MediaOrigin::iptvXtream
                                                                               : MediaOrigin::url);
    item.playUrl = row.text(C::playUrl);
    // Depends on the origin settled just above, so rows with an empty origin have their url
    // stripped too.
    if (item.origin == MediaOrigin::iptvXtream)
        item.playUrl = stripXtreamCredentials(item.playUrl);
    item.thumbnailUrl = optionalText(row, C::thumbnailUrl);
    item.group = optionalText(row, C::groupName);
    item.channelId = optionalText(row, C::channelId);
    item.channelName = optionalText(row, C::channelName);
    item.streamId = optionalText(row, C::streamId);
    item.epgChannelId = optionalText(row, C::epgChannelId);
    item.catchupDays = row.integer(C::catchupDays, 0);
    item.progress = 0;
    // Unlike the fields read with optionalText, an empty source id leaves the field unset, so
    // callers can test it for presence alone. The server item id below is also trimmed first.
    if (const QString source = row.text(C::sourceId); !source.isEmpty())
        item.sourceId = source;
    if (const QString server = row.text(C::serverItemId).trimmed(); !server.isEmpty())
        item.serverItemId = server;
    // Headers are parsed only from a text value; a missing or null column leaves the item's
    // headers at their default.
    if (const QVariant *headers = row.find(C::httpHeadersJson);
        headers && headers->typeId() == QMetaType::QString)
        item.httpHeaders = headersFromJson(headers->toString());
    item.isAdult = row.integer(C::isAdult, 0) != 0;
    return item;
}

namespace {

// Trims the names and drops blanks and repeats, keeping the first of each. An empty result means
// that no group is hidden, which rankedJump and listStatement use to choose a faster way.
QStringList cleanedGroups(const QStringList &groups) {
    QStringList names;
    for (const QString &group : groups) {
        const QString name = group.trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

// The source, group, lock and catch-up conditions of a list read, on
// columns of l and c that no index of the read serves ("+").
void appendListFilters(Sql &sql, const LivePageQuery &q, const QStringList &sources, bool groupByIndex,
                       bool sourceByIndex) {
    // The unary plus keeps SQLite from using an index on that column, so the filter does not draw
    // the planner away from the index meant for the order.
    if (!groupByIndex && q.group && !q.group->isEmpty()) {
        sql.conditions.append(QStringLiteral("+l.group_name = ?"));
        sql.params.append(*q.group);
    }
    // sources must not be empty here, or the list would become IN (). readList returns early in
    // that case and searchStatements puts a constant 0 in its place.
    if (!sourceByIndex) {
        if (sources.size() == 1) {
            sql.conditions.append(QStringLiteral("+l.source_id = ?"));
            sql.params.append(sources.front());
        } else {
            sql.conditions.append(QStringLiteral("+l.source_id IN (") + SqlSession::placeholders(sources.size()) +
                                  QLatin1Char(')'));
            for (const QString &id : sources)
                sql.params.append(id);
        }
    }
    // Ungrouped rows need their own IS NULL test, since NOT IN gives NULL for them.
    const QStringList names = cleanedGroups(q.excludedGroups);
    if (!names.isEmpty()) {
        sql.conditions.append(QStringLiteral("(l.group_name IS NULL OR +l.group_name NOT IN (") +
                              SqlSession::placeholders(names.size()) + QStringLiteral("))"));
        for (const QString &name : names)
            sql.params.append(name);
    }
    if (q.catchupOnly)
        sql.conditions.append(QStringLiteral("+l.catchup_days > 0"));
}

// The one place where the catchupFirst flag overrides the sort. Paths, keys, jumps, cursors and
// search order all ask here, because a cursor made under one order must be read back under the
// same one.
LiveListingSort effectiveSort(const LivePageQuery &q) {
    return q.catchupFirst ? LiveListingSort::catchupFirst : q.sort;
}

// The least value of a key: every row's key is at least this.
QVariant leastKey(const QString &key) {
    // These two keys are text and the others are integers. SQLite sorts numbers before text, so
    // the bound must be of the key's own kind: an empty string for text and the smallest 64-bit
    // value for numbers.
    const bool text = key == QLatin1String("l.sort_title") || key == QLatin1String("l.group_key");
    return text ? QVariant(QStringLiteral("")) : QVariant(std::numeric_limits<qint64>::min());
}

// Names the key columns k0, k1 and so on. listStatement writes the aliases and readList reads them
// back until one is missing, so the numbers must have no gap.
QString keyAlias(int k) {
    return QStringLiteral("k") + QString::number(k);
}

// Page rows from listing rowids: the rows in the given order, without ids
// that no longer have a row.
std::vector<PackedRow> fetchListings(SqlSession &s, const std::vector<qint64> &rowids) {
    if (rowids.empty())
        return {};
    // The statement comes without values; one rowid is bound for each placeholder.
    const LiveSqlStatement fetch = LiveChannelDb::fetchStatement(static_cast<qsizetype>(rowids.size()));
    QVariantList params;
    for (qint64 rowid : rowids)
        params.append(rowid);
    std::vector<PackedRow> rows = s.query(fetch.sql, params);
    // IN gives rows in no promised order, so each rowid's place is noted and the rows are sorted
    // by it. For rowids 30, 10, 20 the places are 0, 1, 2, and rows that arrive as 10, 20, 30
    // leave as 30, 10, 20.
    QHash<qint64, size_t> at;
    for (size_t k = 0; k < rowids.size(); ++k)
        at.insert(rowids[k], k);
    std::sort(rows.begin(), rows.end(), [&](const PackedRow &a, const PackedRow &b) {
        return at.value(a.integer(u"listing_rowid")) < at.value(b.integer(u"listing_rowid"));
    });
    return rows;
}

// A read transaction: both statements of a page see one state of the file.
template <typename F> auto readTogether(SqlSession &s, F fn) {
    // SQLite does not nest BEGIN, so fn must not start a transaction of its own, and readTogether
    // must not be called from inside another one.
    s.exec(QStringLiteral("BEGIN"));
    try {
        auto out = fn();
        s.exec(QStringLiteral("COMMIT"));
        return out;
    } catch (...) {
        // A failing ROLLBACK is swallowed here so that the throw below passes on the first error,
        // which is the one that tells what went wrong.
        try {
            s.exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

// The requested sources that have listings, in request order.
QStringList presentSources(SqlSession &s, const LivePageQuery &q) {
    QStringList requested;
    if (q.sourceId && !q.sourceId->isEmpty())
        requested.append(*q.sourceId);
    else
        requested = q.allowedSourceIds;
    QStringList out;
    for (const QString &id : requested) {
        // An id given twice is kept once. A repeat would make one source look like two and lose
        // the ranked way.
        if (out.contains(id))
            continue;
        // One index lookup for each source, ended by LIMIT 1 at the first row, so large sources
        // cost no more than small ones.
        if (s.queryValue(QStringLiteral("SELECT 1 FROM live_listings INDEXED BY idx_listings_rank_pos WHERE "
                                        "source_id = ? LIMIT 1"),
                         {id})
                .isValid())
            out.append(id);
    }
    return out;
}

using live_ranks::orderColumns;
using live_ranks::sortName;

// The rows of a page and the place where the next one starts. next stays empty on the last page
// and for searches, which page by offset.
struct ListResult {
    std::vector<PackedRow> rows;
    std::optional<LivePageCursor> next;
};

// Where a jump to the offset starts, found through each source's ranks in
// a few seeks instead of skipping the rows before it: over several sources
// the keys of the row at the offset, over one source with a lock the rank
// of that row (one source without a lock seeks its rank itself). Rows a
// lock hides are not counted. None when the ranks do not answer.
std::optional<QVariantList> rankedJump(SqlSession &s, const LivePageQuery &q, const QStringList &sources) {
    const LiveListingSort sort = effectiveSort(q);
    // Catch-up rows come first in the catch-up order, so that filter keeps
    // a prefix of it.
    const bool catchupPrefix = !q.catchupOnly || sort == LiveListingSort::catchupFirst;
    // The lock holds what hides rows, hidden groups and adult channels, so that the ranks can
    // count only the rows that stay visible.
    const live_ranks::ListLock lock{cleanedGroups(q.excludedGroups), q.excludeAdult};
    // No jump is needed for the first page or for one source without a lock, where listStatement
    // binds the offset as a rank. Pages of one group and catch-up filters outside the catch-up
    // order are not answered by these ranks, so they fall back to OFFSET.
    if (sources.isEmpty() || (sources.size() == 1 && !lock.any()) || q.offset <= 0 ||
        (q.group && !q.group->isEmpty()) || !catchupPrefix)
        return std::nullopt;
    live_ranks::RankedSources ranked(s, sort, sources, &lock);
    if (!ranked.valid())
        return std::nullopt;
    // One value, the rank itself, because a one-source read has the rank as its single key.
    // Several sources need the full set of order keys instead, and listStatement checks that the
    // count fits.
    if (sources.size() == 1)
        return QVariantList{ranked.rankOf(0, q.offset)};
    const std::optional<live_ranks::OrderKey> keys = ranked.keysOfRow(q.offset);
    if (!keys)
        return std::nullopt;
    return live_ranks::valuesOf(*keys);
}

// A cursor names the last row shown by its order keys (after its rank in
// one source's ranks) and by its id. After a write the row may have moved
// (ranks renumbered, positions given again): the cursor takes the row's
// keys now, or, when the row went, a rank cursor the rank after its keys,
// so the next page neither repeats nor skips rows that stayed. False when
// the cursor cannot be followed.
bool realignCursor(SqlSession &s, const LivePageQuery &q, const QStringList &sources, bool ranked,
                   LivePageCursor &cursor) {
    const LiveListingSort sort = effectiveSort(q);
    const QStringList full = orderColumns(sort);
    // A rank cursor holds the rank and then all order columns, while other cursors hold just the
    // keys of their statement. A cursor of another shape cannot be followed.
    const qsizetype count = ranked ? full.size() : cursor.keys.size();
    if (count > full.size() || cursor.keys.size() != count + (ranked ? 1 : 0))
        return false;
    // Takes the last columns, because a read within one group leaves out the leading group key. A
    // category cursor with two keys is thus matched to the title and position, not to the group.
    const QStringList columns = full.mid(full.size() - count);
    const QString rank = sortName(sort) + QStringLiteral("_rank");
    if (!cursor.lastId.isEmpty()) {
        // Looks up the last shown row by id, since its rank and keys may have changed after the
        // cursor was made.
        const std::optional<PackedRow> row =
            s.queryOne(QStringLiteral("SELECT source_id, group_name, ") + rank + QStringLiteral(", ") +
                           columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM live_listings WHERE id = ?"),
                       {cursor.lastId});
        const bool grouped = q.group && !q.group->isEmpty();
        // The row's present keys are of use only while it still belongs to this list: it must be
        // in one of the sources, in the asked group and, for a rank cursor, have a rank. A row
        // that moved to another group is handled like one that went.
        if (row && sources.contains(row->text(u"source_id")) &&
            (!grouped || (!row->isNull(u"group_name") && row->text(u"group_name") == *q.group)) &&
            (!ranked || !row->isNull(rank))) {
            // Same layout as readList writes: the rank first when there is one, then the order
            // columns.
            QVariantList keys;
            if (ranked)
                keys.append(row->integer(rank));
            for (const QString &column : columns)
                keys.append(row->value(column));
            cursor.keys = std::move(keys);
            return true;
        }
    }
    // Order keys still mark a place in the list when their row is gone, so the old ones can be
    // used as they are. A bare rank cannot, as the ranks may have been given again.
    if (!ranked)
        return true;
    live_ranks::RankedSources ranks(s, sort, sources);
    if (!ranks.valid())
        return false;
    // Counts the source's rows up to the stored order keys. mid(1) leaves out the old rank, which
    // stands before them.
    const std::optional<qint64> upTo = ranks.rowsBelow(0, live_ranks::orderKeyOf(cursor.keys.mid(1)), true);
    if (!upTo)
        return false;
    // Ranks start at 0. If 40 rows stand up to the old keys, the last of them has rank 39, and the
    // next page, which reads ranks above the cursor, starts at 40. With no such rows the cursor
    // becomes -1 and the page starts at rank 0.
    cursor.keys.front() = *upTo - 1;
    return true;
}

// Reads a page in two steps within one transaction. A narrow statement finds the rowids in order
// from the index, then fetchListings loads the full rows for just those. The start is the cursor
// if it can be followed, else a ranked jump, else the offset.
ListResult readList(SqlSession &s, const LivePageQuery &q) {
    return readTogether(s, [&] {
        ListResult out;
        const QStringList sources = presentSources(s, q);
        if (sources.isEmpty() || q.limit <= 0)
            return out;
        const LiveListingSort sort = effectiveSort(q);
        const bool grouped = q.group && !q.group->isEmpty();
        // Must agree with the same test in listStatement. The cursor is checked and built here but
        // turned into SQL there.
        const bool ranked = sources.size() == 1 && !grouped;
        // A copy, because the cursor in it may be realigned or dropped while the caller's query is
        // const.
        LivePageQuery read = q;
        const QString way = (ranked ? QStringLiteral("rank:") : grouped ? QStringLiteral("group:") : QStringLiteral("all:")) +
                            sortName(sort);
        // A cursor from another way or sort does not fit this statement's keys. It is dropped, and
        // the page is then found by the query's offset.
        if (read.after && (read.after->path != way || !realignCursor(s, read, sources, ranked, *read.after)))
            read.after.reset();
        QString path;
        std::optional<QVariantList> start;
        // A cursor already says where to start, so the ranks are asked for a jump only without
        // one.
        if (!read.after)
            start = rankedJump(s, read, sources);
        const LiveSqlStatement ids = LiveChannelDb::listStatement(read, sources, &path, start ? &*start : nullptr);
        const std::vector<PackedRow> keyed = s.query(ids.sql, ids.params);
        std::vector<qint64> rowids;
        rowids.reserve(keyed.size());
        for (const PackedRow &row : keyed)
            rowids.push_back(row.integer(u"r"));
        // Only a full page gets a cursor. With a limit of 50, 50 rows give one and 49 do not. When
        // the list ends exactly at a full page, the next read comes back empty and ends the
        // paging.
        if (!keyed.empty() && static_cast<qint64>(keyed.size()) >= q.limit) {
            LivePageCursor next{path, {}};
            // Collects k0, k1 and so on from the last row until an alias is missing, so the count
            // follows the statement by itself.
            for (int k = 0;; ++k) {
                const QVariant *value = keyed.back().find(keyAlias(k));
                if (!value)
                    break;
                next.keys.append(*value);
            }
            // The last row's id, and after a rank its order keys: a write
            // may give the row another rank and position.
            const QStringList columns = orderColumns(sort);
            // Uses the last rowid of the index read, not of the fetched rows, so a listing without
            // a channel row does not move the cursor.
            const std::optional<PackedRow> last =
                s.queryOne(QStringLiteral("SELECT id, ") + columns.join(QStringLiteral(", ")) +
                               QStringLiteral(" FROM live_listings WHERE rowid = ?"),
                           {rowids.back()});
            if (last) {
                next.lastId = last->text(u"id");
                // Gives the cursor one key more than there are order columns, which is the shape
                // realignCursor expects of a rank cursor.
                if (ranked)
                    for (const QString &column : columns)
                        next.keys.append(last->value(column));
            }
            out.next = std::move(next);
        }
        // May return fewer rows than the limit when a listing has no channel row. The cursor above
        // does not depend on this count.
        out.rows = fetchListings(s, rowids);
        return out;
    });
}

// --- Search pages.

// A hit with what ranks it.
struct Candidate {
    qint64 rowid = 0;
    // From -1 for an exact id to 5 for a match that is neither in the id nor in the title as
    // typed. Lower comes first.
    int level = 5;
    // The bm25 value, where lower is better. It stays 0 when hits are not scored, so the sort goes
    // straight on to the next term.
    double score = 0;
    // Kept as UTF-8 bytes so that it compares as SQLite's default collation does. QString compares
    // UTF-16 units, which puts characters beyond the basic plane in another order.
    QByteArray title;
    // Unset for a null group, which sorts before all named groups, as NULL does in SQLite.
    std::optional<QByteArray> group;
    qint64 catchup = 0;
    qint64 position = 0;
};

// Follows SQLite's LIKE, which by default ignores case for ASCII letters only. "News" starts with
// "nEWS", but an accented capital does not match its small form.
bool startsWithNoCase(const QString &text, const QString &prefix) {
    if (prefix.size() > text.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        const char16_t a = text[i].unicode();
        const char16_t b = prefix[i].unicode();
        // Capital ASCII letters lie 32 below the small ones: A is 65 and a is 97.
        const auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (fold(a) != fold(b))
            return false;
    }
    return true;
}

// Gives a hit its level, the C++ form of the CASE in listingSearch. It reads the aliases st, si
// and ci that searchStatements selects. The tests run from best to worst and the first that fits
// wins, so their order must stay.
int levelOf(const PackedRow &row, const std::optional<QString> &digits, const QString &n, const QString &t) {
    const QString title = row.text(u"st");
    if (digits) {
        const QString stream = row.text(u"si");
        const QString channel = row.text(u"ci");
        if (stream == *digits || channel == *digits)
            return -1;
        if (stream.startsWith(*digits) || channel.startsWith(*digits))
            return 0;
    }
    if (title == n)
        return 1;
    if (startsWithNoCase(title, n))
        return 2;
    if (startsWithNoCase(title, t))
        return 3;
    if (title.contains(n))
        return 4;
    return 5;
}

// Orders byte strings by value and, where one is the start of the other, puts the shorter first:
// "ab" comes before "abc".
int compareBytes(const QByteArray &a, const QByteArray &b) {
    const qsizetype n = std::min(a.size(), b.size());
    // memcmp is skipped when either side is empty; the lengths then decide.
    const int c = n == 0 ? 0 : std::memcmp(a.constData(), b.constData(), static_cast<size_t>(n));
    if (c != 0)
        return c;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The order terms of the sort after the search rank.
bool sortLess(LiveListingSort sort, const Candidate &a, const Candidate &b) {
    int c = 0;
    switch (sort) {
    case LiveListingSort::name:
        c = compareBytes(a.title, b.title);
        break;
    case LiveListingSort::category:
        // A missing group comes before a present one, and two missing groups tie, so the title
        // decides.
        if (!a.group || !b.group)
            c = a.group ? 1 : (b.group ? -1 : 0);
        else
            c = compareBytes(*a.group, *b.group);
        if (c == 0)
            c = compareBytes(a.title, b.title);
        break;
    case LiveListingSort::catchupFirst:
        // More catch-up days come first, so the larger value gives the negative result. Equal days
        // fall back to the title.
        c = a.catchup != b.catchup ? (a.catchup > b.catchup ? -1 : 1) : compareBytes(a.title, b.title);
        break;
    case LiveListingSort::position:
        break;
    }
    if (c != 0)
        return c < 0;
    // The position breaks the ties the sort leaves, and it is the whole order when sorting by
    // position.
    return a.position < b.position;
}

// The rows each word of a scored search matches, in phrase order; none when
// a count fails (bm25 then counts them itself).
std::vector<qint64> searchPhraseCounts(SqlSession &s, fts_setup::PhraseCounts &counts, const QStringList &tokens,
                                       qint64 matched) {
    // Static so that the string is built once and shared by later calls.
    static const QString kTable = QStringLiteral("live_fts");
    QStringList words;
    // Empty tokens make no phrase, so they must not take up a place in the counts.
    for (const QString &token : tokens)
        if (!token.isEmpty())
            words.append(token);
    std::vector<qint64> out;
    try {
        // One word: the probe counted its rows.
        if (words.size() == 1) {
            // The given count is exact, because the caller comes here only when the probe stayed
            // within its limit. It is remembered, so a later search that needs the count of this
            // word may find it there.
            const QString phrase = FtsText::columnPrefixQuery(words);
            counts.remember(s, kTable, phrase, matched);
            out.push_back(matched);
            return out;
        }
        for (const QString &word : words)
            out.push_back(counts.count(s, kTable, FtsText::columnPrefixQuery({word})));
    } catch (const DatabaseError &) {
        // A partial list would give counts to the wrong words, so one failure drops them all.
        out.clear();
    }
    return out;
}

// Searches in steps within one transaction: a probe counts the hits up to a limit, the count picks
// the statements, and their rows are merged, ranked and cut to the page in memory. Only the page's
// own rows are then loaded in full. counts may be null, and hits are then scored by the usual
// bm25.
ListResult readSearch(SqlSession &s, const LivePageQuery &q, fts_setup::PhraseCounts *counts) {
    return readTogether(s, [&] {
        ListResult out;
        const QString text = q.query.value_or(QString()).trimmed();
        // Built first without the many-hits form, because its probe is what tells whether that
        // form is needed. Nothing comes back when the text holds no word and no number.
        const std::optional<LiveSearchStatements> probeOnly = LiveChannelDb::searchStatements(q, false);
        if (!probeOnly || q.limit <= 0)
            return out;
        const qint64 matched = s.queryValue(probeOnly->probe.sql, probeOnly->probe.params).toLongLong();
        // The probe stops one row past the limit, so a larger result means that there are more
        // hits than will be read.
        const bool many = matched > LiveChannelDb::kSearchCandidates;
        const std::optional<QString> digits = IptvSearchQuery::digitsOnly(text);
        const QStringList tokens = IptvSearchQuery::tokens(text);
        const QString n = IptvSearchQuery::normalize(text);
        const QString t = tokens.isEmpty() ? n : tokens.front();
        // Scores are left out for numbers, where the id decides, and for very broad searches,
        // where computing them would cost too much for the hits that are kept.
        const bool scored = !many && !digits;
        // Scored hits rank by bm25 with the words' row counts given, so the
        // statement does not walk every row of each word.
        const std::vector<qint64> phraseCounts =
            scored && counts && !probeOnly->hits.sql.isEmpty() ? searchPhraseCounts(s, *counts, tokens, matched)
                                                               : std::vector<qint64>{};
        // Too many hits add the title search. Otherwise the first statements serve as they are,
        // unless word counts were found that a second build can put into the score.
        const LiveSearchStatements st = many                   ? *LiveChannelDb::searchStatements(q, true)
                                        : phraseCounts.empty() ? *probeOnly
                                                               : *LiveChannelDb::searchStatements(q, false, phraseCounts);
        // Maps a rowid to its index in candidates. Indexes stay valid when the vector grows, where
        // pointers would not.
        QHash<qint64, size_t> seen;
        std::vector<Candidate> candidates;
        auto collect = [&](const LiveSqlStatement &statement) {
            if (statement.sql.isEmpty())
                return;
            for (const PackedRow &row : s.query(statement.sql, statement.params)) {
                Candidate c;
                c.rowid = row.integer(u"r");
                c.level = levelOf(row, digits, n, t);
                // Only the hits statement selects b. This is enough, because a scored search has
                // no title or digit statements, so each candidate comes from the hits.
                c.score = scored ? row.value(u"b").toDouble() : 0.0;
                c.title = row.text(u"t").toUtf8();
                if (!row.isNull(u"g"))
                    c.group = row.text(u"g").toUtf8();
                c.catchup = row.integer(u"cd");
                c.position = row.integer(u"p");
                const auto it = seen.constFind(c.rowid);
                // A listing found by more than one statement is kept once, with the best level
                // met, so it cannot appear twice on a page.
                if (it == seen.constEnd()) {
                    seen.insert(c.rowid, candidates.size());
                    candidates.push_back(std::move(c));
                } else if (c.level < candidates[*it].level) {
                    candidates[*it].level = c.level;
                }
            }
        };
        // Statements that were not needed have empty text or are absent, and collect passes over
        // them.
        for (const LiveSqlStatement &statement : st.digits)
            collect(statement);
        collect(st.titles);
        collect(st.hits);
        const LiveListingSort sort = effectiveSort(q);
        // Level first, then score, then the chosen sort. The catch-up or category order thus acts
        // only among hits that match equally well.
        std::sort(candidates.begin(), candidates.end(), [sort](const Candidate &a, const Candidate &b) {
            if (a.level != b.level)
                return a.level < b.level;
            if (a.score != b.score)
                return a.score < b.score;
            return sortLess(sort, a, b);
        });
        // Search pages are cut by offset, and each page gathers and sorts its candidates again.
        // With 120 candidates, offset 100 and limit 50, the page holds the last 20; an offset past
        // the end gives none.
        const qint64 from = std::max<qint64>(0, q.offset);
        std::vector<qint64> rowids;
        for (qint64 k = from; k < static_cast<qint64>(candidates.size()) && k < from + q.limit; ++k)
            rowids.push_back(candidates[static_cast<size_t>(k)].rowid);
        out.rows = fetchListings(s, rowids);
        return out;
    });
}

// Converts rows to entries and passes the cursor on. Lists, full-text searches and plain searches
// all end here.
LivePage pageOf(ListResult result) {
    LivePage page;
    page.entries.reserve(result.rows.size());
    for (const PackedRow &row : result.rows)
        page.entries.push_back(pageEntry(row));
    page.next = std::move(result.next);
    return page;
}

} // namespace

// Loads full rows for rowids already chosen. The values are left empty for the caller, which must
// bind exactly count rowids. The result has no order, so listing_rowid is selected for
// fetchListings to sort by.
LiveSqlStatement LiveChannelDb::fetchStatement(qsizetype count) {
    return {QStringLiteral("SELECT c.*, l.variant_count AS variant_count, l.catchup_days AS listing_catchup_days, "
                           "l.position AS listing_position, l.rowid AS listing_rowid FROM live_listings l "
                           "INNER JOIN live_channels c ON c.id = l.id WHERE l.rowid IN (") +
                SqlSession::placeholders(count) + QLatin1Char(')'),
            {}};
}

// Builds the statement that finds a page's rowids in index order. Each mix of one source, one
// group or several sources with a sort has its own index and key columns, which serve for the
// order, the start of the page and the next cursor alike. sources must not be empty.
LiveSqlStatement LiveChannelDb::listStatement(const LivePageQuery &q, const QStringList &sources, QString *path,
                                              const QVariantList *from) {
    const LiveListingSort sort = effectiveSort(q);
    const bool grouped = q.group && !q.group->isEmpty();
    const bool ranked = !grouped && sources.size() == 1;
    // The index and the keys must be chosen as a pair. INDEXED BY makes SQLite refuse the
    // statement if it cannot use the named index, instead of quietly scanning and sorting.
    QString index;
    QStringList keys;
    Sql where;
    if (ranked) {
        // One source: its ranks in the order, a jump is a seek.
        const QString rank = sort == LiveListingSort::name           ? QStringLiteral("name")
                             : sort == LiveListingSort::category     ? QStringLiteral("category")
                             : sort == LiveListingSort::catchupFirst ? QStringLiteral("catchup")
                                                                     : QStringLiteral("pos");
        index = QStringLiteral("idx_listings_rank_") + rank;
        keys = {QStringLiteral("l.") + rank + QStringLiteral("_rank")};
        where.conditions.append(QStringLiteral("l.source_id = ?"));
        where.params.append(sources.front());
    } else if (grouped) {
        switch (sort) {
        case LiveListingSort::position:
            index = QStringLiteral("idx_listings_group_pos");
            keys = {QStringLiteral("l.position")};
            where.conditions.append(QStringLiteral("l.group_name = ?"));
            where.params.append(*q.group);
            break;
        case LiveListingSort::name:
        case LiveListingSort::category:
            // Within one group the category order is the name order.
            index = QStringLiteral("idx_listings_order_category");
            // The group key is held fixed by the condition below, so it is left out of the keys
            // and only the title and position order the rows.
            keys = {QStringLiteral("l.sort_title"), QStringLiteral("l.position")};
            where.conditions.append(QStringLiteral("l.group_key = ?"));
            where.params.append(QStringLiteral("g") + *q.group);
            break;
        case LiveListingSort::catchupFirst:
            index = QStringLiteral("idx_listings_group_catchup");
            // catchup_key is negative for rows with catch-up, as the extra condition further down
            // uses, so ascending order puts them first.
            keys = {QStringLiteral("l.catchup_key"), QStringLiteral("l.sort_title"), QStringLiteral("l.position")};
            where.conditions.append(QStringLiteral("l.group_name = ?"));
            where.params.append(*q.group);
            break;
        }
    } else {
        // Over several sources no single column is fixed, so each key list starts with the sort's
        // own leading column. The position comes last to order rows that are otherwise equal.
        switch (sort) {
        case LiveListingSort::position:
            index = QStringLiteral("idx_listings_order_pos");
            keys = {QStringLiteral("l.position")};
            break;
        case LiveListingSort::name:
            index = QStringLiteral("idx_listings_order_name");
            keys = {QStringLiteral("l.sort_title"), QStringLiteral("l.position")};
            break;
        case LiveListingSort::category:
            index = QStringLiteral("idx_listings_order_category");
            keys = {QStringLiteral("l.group_key"), QStringLiteral("l.sort_title"), QStringLiteral("l.position")};
            break;
        case LiveListingSort::catchupFirst:
            index = QStringLiteral("idx_listings_order_catchup");
            keys = {QStringLiteral("l.catchup_key"), QStringLiteral("l.sort_title"), QStringLiteral("l.position")};
            break;
        }
    }
    const QString way = (ranked ? QStringLiteral("rank:") : grouped ? QStringLiteral("group:") : QStringLiteral("all:")) +
                        sortName(sort);
    if (path)
        *path = way;
    // The group or source already fixed above for the index is not filtered a second time.
    appendListFilters(where, q, sources, grouped, ranked);
    // The days filter cannot use the index because of its plus sign. This bound on the leading key
    // lets the scan end where the rows without catch-up begin. A one-source read is ordered by
    // rank, so it has no use for it.
    if (q.catchupOnly && sort == LiveListingSort::catchupFirst && !ranked)
        where.conditions.append(QStringLiteral("l.catchup_key < 0"));
    if (q.excludeAdult)
        where.conditions.append(QStringLiteral("NOT EXISTS (SELECT 1 FROM live_channels a WHERE a.id = l.id AND "
                                               "IFNULL(a.is_adult, 0) != 0)"));
    // Rows after the cursor, else from `from` (the keys, or for one source
    // the rank, of the jump's first row), else from the first row; a page of
    // one source without other filters starts at its rank.
    // A rank cursor carries its row's order keys after the rank.
    const bool followsCursor = q.after && q.after->path == way &&
                               (ranked ? !q.after->keys.isEmpty() : q.after->keys.size() == keys.size());
    // Rank equals offset only while no filter removes rows. Then offset 200 is simply rank 200 and
    // up. The catch-up filter is allowed in the catch-up order, where its rows are the first
    // ranks.
    const bool seek = ranked && !followsCursor && !q.excludeAdult && cleanedGroups(q.excludedGroups).isEmpty() &&
                      (!q.catchupOnly || sort == LiveListingSort::catchupFirst);
    QStringList marks;
    for (qsizetype k = 0; k < keys.size(); ++k)
        marks.append(QStringLiteral("?"));
    // Several keys are compared as a row value, (a, b) > (?, ?), which looks at b only where a is
    // equal. That is the order of the index, so the page starts with one seek.
    const QString left = keys.size() == 1 ? keys.front() : QLatin1Char('(') + keys.join(QStringLiteral(", ")) + QLatin1Char(')');
    const QString right = keys.size() == 1 ? marks.front() : QLatin1Char('(') + marks.join(QStringLiteral(", ")) + QLatin1Char(')');
    // Stays 0 when the bound below already puts the page at its start. Skipping rows as well would
    // apply the offset twice.
    qint64 offset = 0;
    // A start that does not have one value for each key is ignored, as is one for a grouped read.
    const bool starts = !followsCursor && from && !grouped && from->size() == keys.size();
    // After a cursor the comparison is strict, since its row was already shown. A jump names the
    // first row to show, so it uses >= instead. Only the leading keys are bound, because a rank
    // cursor carries more behind them.
    if (followsCursor) {
        where.conditions.append(left + QStringLiteral(" > ") + right);
        where.params += q.after->keys.mid(0, keys.size());
    } else if (starts) {
        where.conditions.append(left + QStringLiteral(" >= ") + right);
        where.params += *from;
    } else if (seek) {
        where.conditions.append(left + QStringLiteral(" >= ") + right);
        where.params.append(std::max<qint64>(0, q.offset));
    } else {
        where.conditions.append(left + QStringLiteral(" >= ") + right);
        // The bound excludes no key; it gives the index a range to start from at the first row.
        for (const QString &key : keys)
            where.params.append(leastKey(key));
        offset = std::max<qint64>(0, q.offset);
    }
    // Only the rowid and the keys are selected, so the read does not have to carry full rows for
    // what it skips.
    QStringList selected{QStringLiteral("l.rowid AS r")};
    for (qsizetype k = 0; k < keys.size(); ++k)
        selected.append(keys[k] + QStringLiteral(" AS ") + keyAlias(static_cast<int>(k)));
    LiveSqlStatement out;
    out.sql = QStringLiteral("SELECT ") + selected.join(QStringLiteral(", ")) +
              QStringLiteral(" FROM live_listings l INDEXED BY ") + index + QStringLiteral(" WHERE ") +
              where.conditions.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY ") +
              keys.join(QStringLiteral(", ")) + QStringLiteral(" LIMIT ? OFFSET ?");
    out.params = where.params;
    out.params << q.limit << offset;
    return out;
}

// Builds the statements of a full-text search without running them: the probe, the hits and, where
// needed, title and digit lookups. The same filter text and values go into each of them except the
// probe. manyHits and phraseCounts come from an earlier run of the probe.
std::optional<LiveSearchStatements> LiveChannelDb::searchStatements(const LivePageQuery &q, bool manyHits,
                                                                    const std::vector<qint64> &phraseCounts) {
    const QString text = q.query.value_or(QString()).trimmed();
    const QStringList tokens = IptvSearchQuery::tokens(text);
    const QString match = FtsText::columnPrefixQuery(tokens);
    const std::optional<QString> digits = IptvSearchQuery::digitsOnly(text);
    if (text.isEmpty() || (match.isEmpty() && !digits))
        return std::nullopt;
    const qint64 cap = kSearchCandidates;
    QStringList sources;
    if (q.sourceId && !q.sourceId->isEmpty())
        sources.append(*q.sourceId);
    else
        sources = q.allowedSourceIds;
    Sql filters;
    // No source gives a constant 0. This also means the filter text is never empty, as the
    // statements below put it straight after an AND.
    if (sources.isEmpty())
        filters.conditions.append(QStringLiteral("0"));
    else
        appendListFilters(filters, q, sources, false, false);
    if (q.excludeAdult)
        filters.conditions.append(QStringLiteral("IFNULL(c.is_adult, 0) = 0"));
    const QString where = filters.conditions.join(QStringLiteral(" AND "));
    // These aliases are read by name in levelOf and readSearch, so every statement that yields
    // candidates must select them all.
    const QString columns = QStringLiteral(
        "l.rowid AS r, l.search_title AS st, c.stream_id AS si, c.channel_id AS ci, l.sort_title AS t, "
        "l.group_name AS g, l.catchup_days AS cd, l.position AS p");
    LiveSearchStatements st;
    if (!match.isEmpty()) {
        // The inner LIMIT ends the count one past the cap. That is enough to tell too many from
        // all, and a very common word is not counted to its end.
        st.probe = {QStringLiteral("SELECT COUNT(*) FROM (SELECT rowid FROM live_fts WHERE live_fts MATCH ? LIMIT ?)"),
                    {match, cap + 1}};
        // A constant 0 keeps the column b in place when no score is wanted.
        QString score = manyHits || digits ? QStringLiteral("0") : QStringLiteral("bm25(live_fts)");
        QVariantList params;
        if (!manyHits && !digits && !phraseCounts.empty()) {
            // Takes one row count for each word of the search, in phrase order, as bound values
            // after the table.
            score = QStringLiteral("counted_bm25(live_fts");
            for (const qint64 rows : phraseCounts) {
                score += QStringLiteral(", ?");
                params.append(rows);
            }
            score += u')';
        }
        // The score's values are bound before the match text because they stand in the SELECT
        // part, ahead of WHERE.
        params.append(match);
        params += filters.params;
        params.append(cap);
        // SQLite does not reorder the tables of a CROSS JOIN. The full-text matches are thus found
        // first, and each then leads to its channel by rowid and its listing by id.
        st.hits = {QStringLiteral("SELECT ") + columns + QStringLiteral(", ") + score +
                       QStringLiteral(" AS b FROM live_fts CROSS JOIN live_channels c ON c.rowid = live_fts.rowid "
                                      "CROSS JOIN live_listings l ON l.id = c.id WHERE live_fts MATCH ? AND ") +
                       where + QStringLiteral(" LIMIT ?"),
                   params};
    } else {
        // A number without words to match has no hits statement. A probe of 0 keeps the reader's
        // path the same and never counts as too many.
        st.probe = {QStringLiteral("SELECT 0"), {}};
    }
    // With too many hits, the cap cuts them in no useful order, and the best titles could be
    // missing. This reads titles that begin with the text straight from the title index.
    if (manyHits) {
        // Search texts are folded: the prefix range ends below the prefix
        // followed by the highest code point.
        const QString n = IptvSearchQuery::normalize(text);
        // For "news" the range holds "news" and "news one" but not "newt", since t comes after s.
        QVariantList params{n, n + QString::fromUcs4(U"\U0010FFFF")};
        params += filters.params;
        params.append(cap);
        st.titles = {QStringLiteral("SELECT ") + columns +
                         QStringLiteral(" FROM live_listings l INDEXED BY idx_listings_search CROSS JOIN live_channels c "
                                        "ON c.id = l.id WHERE l.search_title >= ? AND l.search_title < ? AND ") +
                         where + QStringLiteral(" ORDER BY l.search_title LIMIT ?"),
                     params};
    }
    if (digits) {
        // Ids equal to the digits or starting with them: the range up to the
        // digits with the last one raised.
        QString upper = *digits;
        // Raising the last digit gives the first text past the prefix: 105 ends at 106. For 129
        // the end is "12:", as the colon follows 9 in the character table, so 129 and 1290 are
        // inside and 13 is not.
        upper.back() = QChar(upper.back().unicode() + 1);
        // One statement for each id column, so that each can use its own index. A channel found
        // through both is merged later by its rowid.
        for (const auto &[column, index] : {std::pair{QStringLiteral("stream_id"), QStringLiteral("idx_live_stream")},
                                            std::pair{QStringLiteral("channel_id"), QStringLiteral("idx_live_channel_number")}}) {
            QVariantList params{*digits, upper};
            params += filters.params;
            params.append(cap);
            st.digits.push_back({QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM live_channels c INDEXED BY ") +
                                     index + QStringLiteral(" CROSS JOIN live_listings l ON l.id = c.id WHERE c.") + column +
                                     QStringLiteral(" >= ? AND c.") + column + QStringLiteral(" < ? AND ") + where +
                                     QStringLiteral(" LIMIT ?"),
                                 params});
        }
    }
    return st;
}

// For callers that page by offset: the same read as page, with the cursor left out.
QCoro::Task<std::vector<LivePageEntry>> LiveChannelDb::pageListings(LivePageQuery query) {
    QCoro::Task<LivePage> paging = page(std::move(query));
    LivePage result = co_await paging;
    co_return std::move(result.entries);
}

// Chooses the way to read: a list when the trimmed search text is empty, full-text search while it
// works, and plain search otherwise.
QCoro::Task<LivePage> LiveChannelDb::page(LivePageQuery query) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    // Held as its own pointer because the state is read and changed after awaits.
    std::shared_ptr<State> state = m_state;
    const bool search = !query.query.value_or(QString()).trimmed().isEmpty();
    // Rows become entries on the connection's thread.
    if (!search) {
        QCoro::Task<LivePage> reading = db->run([query](SqlSession &s) { return pageOf(readList(s, query)); });
        co_return co_await reading;
    }
    // Without full-text search the plain search of the page statement.
    auto plain = [](std::shared_ptr<DbConnection> conn, LivePageQuery q) -> QCoro::Task<LivePage> {
        // This lambda captures nothing and takes its arguments by value. They are copied into the
        // coroutine and stay valid while it is suspended, even if the lambda itself is gone.
        const PageStatement st = pageStatement(q, false);
        QCoro::Task<LivePage> reading = conn->run([st](SqlSession &s) {
            ListResult out;
            out.rows = s.query(st.sql, st.params);
            return pageOf(std::move(out));
        });
        co_return co_await reading;
    };
    if (!state->fts) {
        QCoro::Task<LivePage> reading = plain(db, query);
        co_return co_await reading;
    }
    bool failed = false;
    LivePage found;
    try {
        // Without the counting score function no cache is passed, and the null pointer makes
        // readSearch keep to the usual bm25.
        std::shared_ptr<fts_setup::PhraseCounts> counts = state->countedBm25 ? state->phraseCounts : nullptr;
        QCoro::Task<LivePage> reading =
            db->run([query, counts](SqlSession &s) { return pageOf(readSearch(s, query, counts.get())); });
        found = co_await reading;
    } catch (const DatabaseError &) {
        // C++ does not allow co_await inside a catch block, so the failure is only noted here and
        // the plain search runs after it.
        failed = true;
    }
    if (!failed)
        co_return found;
    // Full-text search failed: plain search from now until the next open.
    state->fts = false;
    // The same query is run again in plain form, so the caller still gets a page and does not see
    // the failure.
    QCoro::Task<LivePage> reading = plain(db, query);
    co_return co_await reading;
}

// Names of the groups that have listings in the given sources, sorted without regard to case.
QCoro::Task<QStringList> LiveChannelDb::listGroupNames(QStringList allowedSourceIds, bool excludeAdult,
                                                       std::optional<QString> sourceId) {
    Sql where;
    // The column prefix must fit the form groupSql picks for the same flag, as only the joined
    // form has the alias l.
    appendSourceFilter(where, excludeAdult ? QStringLiteral("l.source_id") : QStringLiteral("source_id"),
                       allowedSourceIds, sourceId);
    const QString sql = groupSql(excludeAdult,
                                 excludeAdult ? QStringLiteral("DISTINCT l.group_name AS g")
                                              : QStringLiteral("DISTINCT group_name AS g"),
                                 where);
    const QVariantList params = where.params;
    QCoro::Task<std::vector<PackedRow>> reading =
        read<std::vector<PackedRow>>([sql, params](SqlSession &s) { return s.query(sql, params); });
    const std::vector<PackedRow> rows = co_await reading;
    QStringList names;
    for (const PackedRow &row : rows) {
        const QVariant *g = row.find(u"g");
        // SQL drops null and empty names; this also drops names made only of white space. Names
        // that are kept are returned untrimmed, just as stored.
        if (!g || g->typeId() != QMetaType::QString || g->toString().trimmed().isEmpty())
            continue;
        names.append(g->toString());
    }
    std::stable_sort(names.begin(), names.end(), lowerLess);
    co_return names;
}

// Like listGroupNames, with the number of listings in each group. With excludeAdult the adult
// channels are left out of the numbers, and a group that has nothing else does not appear.
QCoro::Task<std::vector<LiveGroupCount>> LiveChannelDb::listGroupCounts(QStringList allowedSourceIds,
                                                                        bool excludeAdult,
                                                                        std::optional<QString> sourceId) {
    Sql where;
    appendSourceFilter(where, excludeAdult ? QStringLiteral("l.source_id") : QStringLiteral("source_id"),
                       allowedSourceIds, sourceId);
    const QString sql =
        groupSql(excludeAdult,
                 excludeAdult ? QStringLiteral("l.group_name AS g, COUNT(*) AS c")
                              : QStringLiteral("group_name AS g, COUNT(*) AS c"),
                 where) +
        (excludeAdult ? QStringLiteral(" GROUP BY l.group_name") : QStringLiteral(" GROUP BY group_name"));
    const QVariantList params = where.params;
    QCoro::Task<std::vector<PackedRow>> reading =
        read<std::vector<PackedRow>>([sql, params](SqlSession &s) { return s.query(sql, params); });
    const std::vector<PackedRow> rows = co_await reading;
    std::vector<LiveGroupCount> counts;
    for (const PackedRow &row : rows) {
        const QVariant *g = row.find(u"g");
        if (!g || g->typeId() != QMetaType::QString || g->toString().trimmed().isEmpty())
            continue;
        counts.push_back({row.integer(u"c", 0), g->toString()});
    }
    // Groups are ordered by name, not by size; stable sorting keeps names that differ only in case
    // in query order.
    std::stable_sort(counts.begin(), counts.end(), [](const LiveGroupCount &a, const LiveGroupCount &b) {
        return lowerLess(a.name, b.name);
    });
    co_return counts;
}

// Counts one source's listings by group. Null and empty group names are counted together under the
// empty string, and groups without listings have no entry.
QCoro::Task<QHash<QString, qint64>> LiveChannelDb::listingCountsByGroup(QString sourceId) {
    QCoro::Task<std::vector<PackedRow>> reading = read<std::vector<PackedRow>>([sourceId](SqlSession &s) {
        return s.query(QStringLiteral("SELECT IFNULL(group_name, '') AS g, COUNT(*) AS c FROM live_listings "
                                      "WHERE source_id = ? GROUP BY IFNULL(group_name, '')"),
                       {sourceId});
    });
    const std::vector<PackedRow> rows = co_await reading;
    QHash<QString, qint64> counts;
    for (const PackedRow &row : rows)
        counts.insert(row.text(u"g"), row.integer(u"c", 0));
    co_return counts;
}

// Counts channel rows, not listings. A channel that is only a variant of a listing is counted too,
// so this can be larger than the number of rows in the list.
QCoro::Task<qint64> LiveChannelDb::countChannels(QString sourceId) {
    QCoro::Task<qint64> reading = read<qint64>([sourceId](SqlSession &s) {
        return s
            .queryValue(QStringLiteral("SELECT COUNT(*) AS c FROM live_channels WHERE source_id = ?"),
                        {sourceId})
            .toLongLong();
    });
    co_return co_await reading;
}

// An empty group counts the ungrouped listings, by the same rule as listingCountsByGroup, so the
// two agree.
QCoro::Task<qint64> LiveChannelDb::countListingsInGroup(QString group, QString sourceId) {
    QCoro::Task<qint64> reading = read<qint64>([group, sourceId](SqlSession &s) {
        return s
            .queryValue(QStringLiteral("SELECT COUNT(*) AS c FROM live_listings WHERE source_id = ? AND "
                                       "IFNULL(group_name, '') = ?"),
                        {sourceId, group})
            .toLongLong();
    });
    co_return co_await reading;
}

// LIMIT 1 stops at the first row, and no row shows as an invalid value, so nothing has to be
// counted.
QCoro::Task<bool> LiveChannelDb::hasListings() {
    QCoro::Task<bool> reading = read<bool>([](SqlSession &s) {
        return s.queryValue(QStringLiteral("SELECT 1 FROM live_listings LIMIT 1")).isValid();
    });
    co_return co_await reading;
}

// Taken from the channels, so a source shows here even when none of its channels has a listing.
QCoro::Task<QSet<QString>> LiveChannelDb::listSourceIds() {
    QCoro::Task<QSet<QString>> reading = read<QSet<QString>>([](SqlSession &s) {
        QSet<QString> ids;
        for (const PackedRow &row :
             s.query(QStringLiteral("SELECT DISTINCT source_id AS s FROM live_channels WHERE source_id IS "
                                    "NOT NULL AND source_id != ''")))
            ids.insert(row.text(u"s"));
        return ids;
    });
    co_return co_await reading;
}

// Returns channels in the order of the given ids. An id without a row is left out, and an id given
// twice comes back twice.
QCoro::Task<std::vector<MediaItem>> LiveChannelDb::channelsByIds(QStringList ids) {
    if (ids.isEmpty())
        co_return std::vector<MediaItem>{};
    QCoro::Task<std::vector<MediaItem>> reading = read<std::vector<MediaItem>>([ids](SqlSession &s) {
        std::vector<MediaItem> out;
        // Works in slices so that no statement binds more than kSlice values, as SQLite limits how
        // many one statement may have.
        for (qsizetype at = 0; at < ids.size(); at += live_sql::kSlice) {
            const QStringList slice = ids.mid(at, live_sql::kSlice);
            QVariantList params;
            for (const QString &id : slice)
                params.append(id);
            QHash<QString, MediaItem> byId;
            for (const PackedRow &row : s.query(QStringLiteral("SELECT * FROM live_channels WHERE id IN (") +
                                                    SqlSession::placeholders(slice.size()) + QLatin1Char(')'),
                                                params))
                byId.insert(row.text(C::id), itemFromRow(row));
            // IN gives the rows in no promised order, so the slice is walked again to restore the
            // requested one.
            for (const QString &id : slice) {
                const auto it = byId.constFind(id);
                if (it != byId.constEnd())
                    out.push_back(*it);
            }
        }
        return out;
    });
    co_return co_await reading;
}

// Finds at most one channel for each guide id. The ids are trimmed and blank ones dropped first,
// and the result follows the database's order, not that of the ids.
QCoro::Task<std::vector<MediaItem>> LiveChannelDb::channelsByEpgChannelIds(QStringList ids) {
    QStringList wanted;
    for (const QString &id : ids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty())
            wanted.append(trimmed);
    }
    if (wanted.isEmpty())
        co_return std::vector<MediaItem>{};
    QCoro::Task<std::vector<MediaItem>> reading = read<std::vector<MediaItem>>([wanted](SqlSession &s) {
        std::vector<MediaItem> out;
        // Lives outside the slice loop, so a guide id that turns up in two slices still gives one
        // channel.
        QSet<QString> seen;
        for (qsizetype at = 0; at < wanted.size(); at += live_sql::kSlice) {
            const QStringList slice = wanted.mid(at, live_sql::kSlice);
            QVariantList params;
            for (const QString &id : slice)
                params.append(id);
            for (const PackedRow &row :
                 s.query(QStringLiteral("SELECT * FROM live_channels WHERE epg_channel_id IN (") +
                             SqlSession::placeholders(slice.size()) + QLatin1Char(')'),
                         params)) {
                const QString epg = row.text(C::epgChannelId).trimmed();
                if (epg.isEmpty() || seen.contains(epg))
                    continue;
                // The first row met for a guide id is kept, and later channels with the same id
                // are skipped.
                seen.insert(epg);
                out.push_back(itemFromRow(row));
            }
        }
        return out;
    });
    co_return co_await reading;
}

// The family key lookup as a task of its own, for callers that hold no connection.
// variantsForChannel calls familyKeyOf on the connection it already has.
QCoro::Task<std::optional<QString>> LiveChannelDb::familyKeyFor(QString channelId) {
    QCoro::Task<std::optional<QString>> reading =
        read<std::optional<QString>>([channelId](SqlSession &s) { return familyKeyOf(s, channelId); });
    co_return co_await reading;
}

// Finds the listing that stands for a channel, which may be another variant of the same family. It
// tries the channel's own listing first, then the family key by id, then by stream id and source,
// and takes the first listing of that family. Nothing is returned when no step answers.
QCoro::Task<std::optional<MediaItem>> LiveChannelDb::listingForChannel(MediaItem item) {
    const QString selectListed = QStringLiteral(
        "SELECT c.* FROM live_listings l INNER JOIN live_channels c ON c.id = l.id WHERE l.id = ? LIMIT 1");
    const QString id = item.id;
    QCoro::Task<std::optional<PackedRow>> direct = read<std::optional<PackedRow>>(
        [selectListed, id](SqlSession &s) { return s.queryOne(selectListed, {id}); });
    if (std::optional<PackedRow> row = co_await direct)
        co_return itemFromRow(*row);
    QCoro::Task<std::optional<QString>> finding = familyKeyFor(id);
    std::optional<QString> familyKey = co_await finding;
    const QString streamId = item.streamId.value_or(QString()).trimmed();
    const QString sourceId = item.sourceId.value_or(QString()).trimmed();
    // Helps when the item's id is not known to the database but its stream is. Both values are
    // needed, since the same stream id may occur in more than one source.
    if (!familyKey && !streamId.isEmpty() && !sourceId.isEmpty()) {
        QCoro::Task<std::optional<QString>> byStream =
            read<std::optional<QString>>([streamId, sourceId](SqlSession &s) {
                const QVariant v = s.queryValue(
                    QStringLiteral(
                        "SELECT v.family_key FROM live_variants v INNER JOIN live_channels c ON c.id = "
                        "v.channel_id WHERE c.stream_id = ? AND c.source_id = ? LIMIT 1"),
                    {streamId, sourceId});
                // An absent row and a null key both count as no family.
                return v.isValid() && !v.isNull() ? std::optional<QString>(packedValueText(v)) : std::nullopt;
            });
        familyKey = co_await byStream;
    }
    if (!familyKey)
        co_return std::nullopt;
    const QString key = *familyKey;
    QCoro::Task<std::optional<PackedRow>> byFamily = read<std::optional<PackedRow>>([key](SqlSession &s) {
        return s.queryOne(
            QStringLiteral("SELECT c.* FROM live_listings l INNER JOIN live_channels c ON c.id = l.id "
                           "WHERE l.family_key = ? LIMIT 1"),
            {key});
    });
    if (std::optional<PackedRow> row = co_await byFamily)
        co_return itemFromRow(*row);
    co_return std::nullopt;
}

// All channels of a family in the order of their rank. The caller passes its connection, so that a
// lookup before this one and this read use the same database.
QCoro::Task<std::vector<MediaItem>> LiveChannelDb::variantsForFamily(std::shared_ptr<DbConnection> db,
                                                                     QString familyKey) {
    QCoro::Task<std::vector<PackedRow>> reading = db->run([familyKey](SqlSession &s) {
        return s.query(QStringLiteral("SELECT c.* FROM live_variants v INNER JOIN live_channels c ON c.id = "
                                      "v.channel_id WHERE v.family_key = ? ORDER BY v.rank ASC"),
                       {familyKey});
    });
    const std::vector<PackedRow> rows = co_await reading;
    std::vector<MediaItem> items;
    items.reserve(rows.size());
    for (const PackedRow &row : rows)
        items.push_back(itemFromRow(row));
    co_return items;
}

// Finds the channel's family and returns its variants, the channel itself among them if it is
// stored as one. A channel without a family gives an empty list, not a list of itself.
QCoro::Task<std::vector<MediaItem>> LiveChannelDb::variantsForChannel(MediaItem item) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    const QString id = item.id;
    QCoro::Task<std::optional<QString>> finding = db->run([id](SqlSession &s) { return familyKeyOf(s, id); });
    const std::optional<QString> familyKey = co_await finding;
    if (!familyKey)
        co_return std::vector<MediaItem>{};
    QCoro::Task<std::vector<MediaItem>> variants = variantsForFamily(db, *familyKey);
    co_return co_await variants;
}

} // namespace kivo

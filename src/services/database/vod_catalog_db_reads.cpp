// Pages, previews, counts, group lists, lookups and search.
#include "services/database/vod_catalog_db.h"

#include "compat/ui_yield.h"
#include "services/database/fts_text.h"
#include "services/diagnostics/ui_stall_watchdog.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/vod_grouping.h"

#include <QSet>
#include <algorithm>
#include <limits>

namespace kivo {

namespace {

// Builds the catalogue's SELECT statements, runs them as jobs on the connection and decodes the
// packed rows in the calling coroutine. Conditions and their bound values are collected side by
// side, so values must be appended in the order their placeholders appear in the SQL. Pages
// continue from the sort keys of the last row instead of an offset. Search picks candidate rows
// through the full-text index, ranks them again in memory and falls back to a substring scan; a
// failed full-text search clears a shared flag, which sends later searches straight to that scan.
struct Filter {
    QStringList conditions;
    QVariantList params;
    void add(const QString &condition) { conditions.append(condition); }
    QString where() const { return conditions.join(QStringLiteral(" AND ")); }
};

// `prefix` is put straight before the column name: a table alias such as "i.", SQLite's unary "+"
// or both. A condition is added in each case, so a filter that went through here never has an
// empty `where()`, which the statements that put WHERE or AND before it rely on.
void appendKind(Filter &f, const QString &prefix, const std::optional<bool> &series) {
    if (!series)
        f.add(prefix + QStringLiteral("kind IN ('vod', 'series')"));
    else if (*series)
        f.add(prefix + QStringLiteral("kind = 'series'"));
    else
        f.add(prefix + QStringLiteral("kind = 'vod'"));
}

void appendSource(Filter &f, const QString &prefix, const std::optional<QString> &sourceId,
                  const std::optional<QStringList> &allowed) {
    if (sourceId && !sourceId->isEmpty()) {
        f.add(prefix + QStringLiteral("source_id = ?"));
        f.params.append(*sourceId);
    } else if (allowed) {
        if (allowed->isEmpty()) {
            // A constant false joined by AND makes the whole filter match nothing, which keeps an
            // empty allowed list apart from an absent one, where no condition is added.
            f.add(QStringLiteral("0"));
        } else {
            f.add(prefix + QStringLiteral("source_id IN (") + SqlSession::placeholders(allowed->size()) +
                  QLatin1Char(')'));
            for (const QString &id : *allowed)
                f.params.append(id);
        }
    }
}

void appendAdult(Filter &f, const QString &prefix, bool excludeAdult) {
    // A null flag counts as not adult; a plain `is_adult = 0` would drop those rows as well.
    if (excludeAdult)
        f.add(QStringLiteral("IFNULL(") + prefix + QStringLiteral("is_adult, 0) = 0"));
}

// The row's generation is the newest among the rows of its source and group
// (null group read as ""). Each branch is a MAX over an equality prefix of
// idx_vod_source_group_generation, so the check costs a lookup per row
// rather than a scan of the source.
void appendLatestGeneration(Filter &f, const QString &row) {
    // With generations 5 and 7 stored for one source and group, only the rows of 7 pass. For a
    // named group the second branch finds nothing and yields NULL, which the outer MAX ignores;
    // for a null or empty group both branches count, so the two spellings share one newest
    // generation. A row with a null source id would never pass, since nothing equals NULL.
    f.add(row + QStringLiteral(".sync_generation = (SELECT MAX(m) FROM ("
                               "SELECT MAX(g.sync_generation) AS m FROM vod_items g WHERE g.source_id = ") +
          row + QStringLiteral(".source_id AND g.group_name = IFNULL(") + row +
          QStringLiteral(".group_name, '') UNION ALL "
                         "SELECT MAX(g.sync_generation) AS m FROM vod_items g WHERE g.source_id = ") +
          row + QStringLiteral(".source_id AND g.group_name IS NULL AND IFNULL(") + row +
          QStringLiteral(".group_name, '') = ''))"));
}

// The sort keys of an order, each ascending (the rowid follows them).
const QStringList &orderKeyColumns(VodCatalogOrder order) {
    // These lists drive the range condition, the ORDER BY, the start keys and the cursor, so a
    // change here changes all four and makes cursors of the old shape unusable. They are
    // function-local statics, so callers may keep the returned reference.
    static const QStringList title{QStringLiteral("sort_title"), QStringLiteral("title")};
    static const QStringList popularity{QStringLiteral("popularity_key"), QStringLiteral("rating_key"),
                                        QStringLiteral("year_key"), QStringLiteral("sort_title"),
                                        QStringLiteral("title")};
    static const QStringList rating{QStringLiteral("rating_key"), QStringLiteral("year_key"),
                                    QStringLiteral("sort_title"), QStringLiteral("title")};
    static const QStringList year{QStringLiteral("year_key"), QStringLiteral("sort_title"), QStringLiteral("title")};
    static const QStringList rowid;
    switch (order) {
    case VodCatalogOrder::title:
        break;
    case VodCatalogOrder::popularity:
        return popularity;
    case VodCatalogOrder::rating:
        return rating;
    case VodCatalogOrder::year:
        return year;
    case VodCatalogOrder::rowid:
        return rowid;
    }
    return title;
}

// Text keys are compared with NOCASE and start at a text; other keys are taken as numbers and
// start at minus infinity. A new text column in `orderKeyColumns` has to be named here too.
bool isTextKey(const QString &key) {
    return key == QLatin1String("sort_title") || key == QLatin1String("title");
}

// Keys before every row: the least text and number, the least rowid; in
// title order a jump starts at its text instead.
QVariantList firstKeys(VodCatalogOrder order, const std::optional<QString> &fromTitle) {
    // Title order gives {"", "", lowest rowid}, rating order {-inf, -inf, "", "", lowest rowid}.
    // The number of values has to equal the key columns plus one, as the range condition has one
    // placeholder for each.
    QVariantList keys;
    bool first = true;
    for (const QString &key : orderKeyColumns(order)) {
        // Empty text, never a null one (which binds as NULL).
        QString text = QStringLiteral("");
        // Only the first key can take the jump text. In the popularity, rating and year orders
        // that key is a number, so the text has no effect there. A text that normalises to nothing
        // is no jump.
        if (first && fromTitle && !IptvSearchQuery::normalize(*fromTitle).isEmpty())
            text = IptvSearchQuery::normalize(*fromTitle);
        if (isTextKey(key))
            keys.append(text);
        else
            keys.append(-std::numeric_limits<double>::infinity());
        first = false;
    }
    // The range comparison is strict, so the bound must lie below any rowid in use, or a row that
    // ties on all the other keys would be left out.
    keys.append(std::numeric_limits<qint64>::min());
    return keys;
}

QString trimmedText(const PackedRow &row, QStringView key) {
    return row.text(key).trimmed();
}

QCoro::Task<std::shared_ptr<DbConnection>> connectionOf(VodCatalogDb &db) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = db.database();
    co_return co_await getting;
}

} // namespace

// Short lists are decoded in one go; from 64 rows on the work goes through `mapYielding`, so that
// a long decode does not hold the calling thread throughout. The rows are taken by value and are
// used up.
QCoro::Task<std::vector<MediaItem>> VodCatalogDb::decodeRows(std::vector<PackedRow> rows) {
    if (rows.empty())
        co_return std::vector<MediaItem>();
    if (rows.size() < 64) {
        std::vector<MediaItem> items;
        items.reserve(rows.size());
        for (const PackedRow &row : rows)
            items.push_back(VodRows::decode(row));
        co_return items;
    }
    const QString label = QStringLiteral("vod-row-decode");
    UiStallWatchdog::enter(label);
    std::vector<MediaItem> items;
    std::exception_ptr error;
    try {
        auto decode = [](const PackedRow &row) { return VodRows::decode(row); };
        QCoro::Task<std::vector<MediaItem>> mapping = mapYielding(std::move(rows), decode, label);
        items = co_await mapping;
    } catch (...) {
        // The exception is kept until the watchdog label has been left, so `enter` and `leave`
        // stay paired on failure as well, and is then thrown on to the caller.
        error = std::current_exception();
    }
    UiStallWatchdog::leave(label);
    if (error)
        std::rethrow_exception(error);
    co_return items;
}

// Touches neither the object nor the database, so a plan can be checked without a connection. The
// values are bound in this order: group, sources, range keys, limit; the kind, adult and
// generation conditions bind none.
VodSqlStatement VodCatalogDb::pageStatement(const VodPageQuery &query) {
    Filter f;
    // Kind and sources are checked along the order's index ("+" keeps
    // SQLite from choosing their own indexes and a sort); one source in
    // rowid order is a range of its own index.
    const QString unindexed = QStringLiteral("+");
    appendKind(f, unindexed, query.series);
    const bool grouped = query.groupName && !query.groupName->isEmpty();
    if (grouped) {
        f.add(QStringLiteral("group_name = ?"));
        f.params.append(*query.groupName);
    }
    const bool oneSource = query.sourceId && !query.sourceId->isEmpty();
    appendSource(f, query.order == VodCatalogOrder::rowid && oneSource ? QString() : unindexed, query.sourceId,
                 query.allowedSourceIds);
    appendAdult(f, {}, query.excludeAdult);
    if (grouped && query.latestGenerationOnly)
        appendLatestGeneration(f, QStringLiteral("vod_items"));
    const QStringList &keys = orderKeyColumns(query.order);
    QVariantList start;
    // A cursor counts only when it was made for this order and has one value for each key plus the
    // rowid, three in title order. Any other cursor is ignored and the query starts at its first
    // keys. A valid cursor wins over `fromTitle`, so a walk that began with a jump can go on with
    // the same query.
    if (query.after && query.after->order == query.order && query.after->keys.size() == keys.size() + 1)
        start = query.after->keys;
    else
        start = firstKeys(query.order, query.fromTitle);
    // The row's keys after the cursor's, rowid last: one range of the order's index.
    QStringList left;
    QStringList right;
    QStringList order;
    // The range and the ORDER BY must use the same collation for each key. If one compared bytes
    // and the other ignored case, the cut would fall at a different place than the sort, and pages
    // would skip or repeat rows.
    for (const QString &key : keys) {
        const bool text = isTextKey(key);
        left.append(key);
        right.append(text ? QStringLiteral("? COLLATE NOCASE") : QStringLiteral("?"));
        order.append(text ? key + QStringLiteral(" COLLATE NOCASE") : key);
    }
    // The rowid makes the order total: rows with equal titles still have one fixed sequence, so a
    // page can end between them and the next one starts at the right row.
    left.append(QStringLiteral("rowid"));
    right.append(QStringLiteral("?"));
    order.append(QStringLiteral("rowid"));
    if (keys.isEmpty())
        f.add(QStringLiteral("rowid > ?"));
    else
        f.add(QLatin1Char('(') + left.join(QStringLiteral(", ")) + QStringLiteral(") > (") +
              right.join(QStringLiteral(", ")) + QLatin1Char(')'));
    // Adds the values one by one behind those of the filter, because the range is the last
    // condition in the WHERE clause.
    f.params.append(start);
    // The rowid is selected under a name of its own so that `page` can read it from the last row
    // for the cursor.
    const QString sql = QStringLiteral("SELECT *, rowid AS page_rowid FROM vod_items\nWHERE ") + f.where() +
                        QStringLiteral("\nORDER BY ") + order.join(QStringLiteral(", ")) + QStringLiteral("\nLIMIT ?");
    QVariantList params = f.params;
    params.append(query.limit);
    return {sql, params};
}

QCoro::Task<VodPage> VodCatalogDb::page(VodPageQuery query) {
    const VodSqlStatement statement = pageStatement(query);
    const QString sql = statement.sql;
    const QVariantList params = statement.params;
    std::shared_ptr<DbConnection> db = co_await connectionOf(*this);
    QCoro::Task<std::vector<PackedRow>> reading = db->run([sql, params](SqlSession &s) { return s.query(sql, params); });
    std::vector<PackedRow> rows = co_await reading;
    VodPage page;
    // A full page gets a cursor without a look at whether more rows follow. With 120 rows and a
    // limit of 60, the second page still gives one, and the third comes back empty without a
    // cursor.
    if (!rows.empty() && static_cast<qint64>(rows.size()) >= query.limit) {
        VodPageCursor next{query.order, {}};
        // The keys come from the packed row as stored, in the order `pageStatement` binds them,
        // and must be read before the rows are moved into the decoder below.
        for (const QString &key : orderKeyColumns(query.order))
            next.keys.append(rows.back().value(key));
        next.keys.append(rows.back().value(u"page_rowid"));
        page.next = std::move(next);
    }
    QCoro::Task<std::vector<MediaItem>> decoding = decodeRows(std::move(rows));
    page.items = co_await decoding;
    co_return page;
}

QCoro::Task<std::vector<MediaItem>> VodCatalogDb::pageItems(VodPageQuery query) {
    QCoro::Task<VodPage> paging = page(std::move(query));
    VodPage result = co_await paging;
    co_return std::move(result.items);
}

// An absent list is served by one page over every source, and an empty one by a page that matches
// nothing. Otherwise each source gives its share in turn, and the result is grouped by source in
// the order of the list.
QCoro::Task<std::vector<MediaItem>> VodCatalogDb::pageHomePreviewItems(std::optional<QStringList> sourceIds,
                                                                       bool excludeAdult, std::optional<bool> series) {
    constexpr qint64 kMax = 64;
    VodPageQuery query;
    query.excludeAdult = excludeAdult;
    query.limit = kMax;
    query.order = VodCatalogOrder::rowid;
    query.series = series;
    if (!sourceIds || sourceIds->isEmpty()) {
        query.allowedSourceIds = sourceIds;
        QCoro::Task<std::vector<MediaItem>> paging = pageItems(query);
        co_return co_await paging;
    }
    const qint64 n = sourceIds->size();
    // The share is 64 divided by the number of sources, rounded up and kept between 8 and 64.
    // Three sources give 22 each, so the third adds at most 20. Ten would give 7, raised to 8, so
    // eight full sources already fill the preview and the last two add nothing.
    query.limit = std::clamp<qint64>((kMax + n - 1) / n, 8, kMax);
    std::vector<MediaItem> out;
    QSet<QString> seen;
    for (const QString &id : *sourceIds) {
        if (id.isEmpty())
            continue;
        // The query is reused with only the source changed. It never carries a cursor, so each
        // source starts at its lowest rowid.
        query.sourceId = id;
        QCoro::Task<std::vector<MediaItem>> paging = pageItems(query);
        std::vector<MediaItem> page = co_await paging;
        for (MediaItem &item : page) {
            // An id already taken is skipped, for instance when a source appears twice in the
            // list; a skipped item is not made up for by reading further rows.
            if (seen.contains(item.id))
                continue;
            seen.insert(item.id);
            out.push_back(std::move(item));
            if (static_cast<qint64>(out.size()) >= kMax)
                co_return out;
        }
    }
    co_return out;
}

QCoro::Task<qint64> VodCatalogDb::countItems() {
    std::shared_ptr<DbConnection> db = co_await connectionOf(*this);
    QCoro::Task<qint64> counting = db->run([](SqlSession &s) {
        return s.queryValue(QStringLiteral("SELECT COUNT(*) AS c FROM vod_items WHERE kind IN ('vod', 'series')"))
            .toLongLong();
    });
    co_return co_await counting;
}

// The kind is compared as given, so a value not stored in the table counts as 0 rather than as
// both kinds.
QCoro::Task<qint64> VodCatalogDb::countSourceItems(QString sourceId, QString kind) {
    std::shared_ptr<DbConnection> db = co_await connectionOf(*this);
    QCoro::Task<qint64> counting = db->run([sourceId, kind](SqlSession &s) {
        return s
            .queryValue(
                QStringLiteral("SELECT COUNT(*) AS c FROM vod_items WHERE source_id = ? AND kind = ?"),
                {sourceId, kind})
            .toLongLong();
    });
    co_return co_await counting;
}

QCoro::Task<std::vector<VodGroupCount>> VodCatalogDb::listGroupCounts(std::optional<QStringList> allowedSourceIds,
                                                                      bool excludeAdult) {
    Filter f;
    f.add(QStringLiteral("group_name IS NOT NULL AND group_name != ''"));
    appendKind(f, {}, std::nullopt);
    appendSource(f, {}, std::nullopt, allowedSourceIds);
    appendAdult(f, {}, excludeAdult);
    const QString sql = QStringLiteral("SELECT group_name AS g, COUNT(*) AS c\nFROM vod_items\nWHERE ") + f.where() +
                        QStringLiteral("\nGROUP BY group_name\nORDER BY g COLLATE NOCASE");
    const QVariantList params = f.params;
    std::shared_ptr<DbConnection> db = co_await connectionOf(*this);
    QCoro::Task<std::vector<PackedRow>> reading = db->run([sql, params](SqlSession &s) { return s.query(sql, params); });
    const std::vector<PackedRow> rows = co_await reading;
    std::vector<VodGroupCount> out;
    for (const PackedRow &row : rows) {
        // SQL leaves out only null and empty names; a name made of whitespace passes there and is
        // dropped here after trimming.
        const QString name = trimmedText(row, u"g");
        if (name.isEmpty())
            continue;
        out.push_back(VodGroupCount{row.integer(u"c"), name});
    }
    co_return out;
}

QCoro::Task<QHash<QString, QSet<QString>>> VodCatalogDb::listGroupsBySource(bool excludeAdult,
                                                                            std::optional<bool> series) {
    Filter f;
    f.add(QStringLiteral("group_name IS NOT NULL AND group_name != ''"));
    f.add(QStringLiteral("source_id IS NOT NULL AND source_id != ''"));
    appendKind(f, {}, series);
    appendAdult(f, {}, excludeAdult);
    const QString sql = QStringLiteral("SELECT source_id AS s, group_name AS g\nFROM vod_items\nWHERE ") + f.where() +
                        QStringLiteral("\nGROUP BY source_id, group_name");
    std::shared_ptr<DbConnection> db = co_await connectionOf(*this);
    // None of the conditions used here has a placeholder, so the statement runs without values.
    // Adding a source filter would mean passing `f.params` too.
    QCoro::Task<std::vector<PackedRow>> reading = db->run([sql](SqlSession &s) { return s.query(sql); });
    const std::vector<PackedRow> rows = co_await reading;
    QHash<QString, QSet<QString>> out;
    for (const PackedRow &row : rows) {
        const QString source = trimmedText(row, u"s");
        const QString group = trimmedText(row, u"g");
        if (source.isEmpty() || group.isEmpty())
            continue;
        // The set joins group names of a source that differ only in surrounding whitespace, which
        // SQL grouped apart.
        out[source].insert(group);
    }
    co_return out;
}

QCoro::Task<QSet<QString>> VodCatalogDb::listSourceIds() {
    std::shared_ptr<DbConnection> db = co_await connectionOf(*this);
    QCoro::Task<std::vector<PackedRow>> reading = db->run([](SqlSession &s) {
        return s.query(QStringLiteral("SELECT DISTINCT source_id AS s FROM vod_items WHERE source_id IS NOT NULL AND "
                                      "source_id != '' AND kind IN ('vod', 'series')"));
    });
    const std::vector<PackedRow> rows = co_await reading;
    QSet<QString> out;
    for (const PackedRow &row : rows) {
        const QString id = trimmedText(row, u"s");
        if (!id.isEmpty())
            out.insert(id);
    }
    co_return out;
}

// Takes rows of every kind and matches the source id exactly, without trimming it.
QCoro::Task<QSet<QString>> VodCatalogDb::idsForSource(QString sourceId) {
    std::shared_ptr<DbConnection> db = co_await connectionOf(*this);
    QCoro::Task<std::vector<PackedRow>> reading = db->run([sourceId](SqlSession &s) {
        return s.query(QStringLiteral("SELECT id FROM vod_items WHERE source_id = ?"), {sourceId});
    });
    const std::vector<PackedRow> rows = co_await reading;
    QSet<QString> out;
    for (const PackedRow &row : rows)
        out.insert(row.text(u"id"));
    co_return out;
}

// Items come back run by run in whatever order SQLite finds them, not in the order of the ids
// asked for. One id can give several items, as more than one row may carry it.
QCoro::Task<std::vector<MediaItem>> VodCatalogDb::itemsByTmdbIds(std::vector<qint64> tmdbIds,
                                                                 std::optional<QStringList> allowedSourceIds,
                                                                 bool excludeAdult, std::optional<bool> series) {
    std::vector<qint64> ids;
    for (qint64 id : tmdbIds) {
        // Zero and negative ids are dropped, so that a request holding only such ids returns
        // before a connection is opened.
        if (id > 0)
            ids.push_back(id);
    }
    std::vector<MediaItem> out;
    if (ids.empty())
        co_return out;
    constexpr size_t kRun = 200;
    std::shared_ptr<DbConnection> db = co_await connectionOf(*this);
    // SQLite limits the number of bound values in a statement, so the ids go out in runs: 450 ids
    // make runs of 200, 200 and 50. An id given twice matches once within a run, but again if its
    // copy falls into a later run.
    for (size_t at = 0; at < ids.size(); at += kRun) {
        const size_t end = std::min(ids.size(), at + kRun);
        Filter f;
        f.add(QStringLiteral("tmdb_id IN (") + SqlSession::placeholders(static_cast<qsizetype>(end - at)) +
              QLatin1Char(')'));
        for (size_t k = at; k < end; ++k)
            f.params.append(ids[k]);
        appendKind(f, {}, series);
        appendSource(f, {}, std::nullopt, allowedSourceIds);
        appendAdult(f, {}, excludeAdult);
        const QString sql = QStringLiteral("SELECT * FROM vod_items WHERE ") + f.where();
        const QVariantList params = f.params;
        QCoro::Task<std::vector<PackedRow>> reading =
            db->run([sql, params](SqlSession &s) { return s.query(sql, params); });
        std::vector<PackedRow> rows = co_await reading;
        QCoro::Task<std::vector<MediaItem>> decoding = decodeRows(std::move(rows));
        std::vector<MediaItem> items = co_await decoding;
        std::move(items.begin(), items.end(), std::back_inserter(out));
    }
    co_return out;
}

// Looks for a row of any kind and stops at the first, so it is cheaper than `countItems`, which
// counts only films and series.
QCoro::Task<bool> VodCatalogDb::hasItems() {
    std::shared_ptr<DbConnection> db = co_await connectionOf(*this);
    QCoro::Task<bool> probing = db->run(
        [](SqlSession &s) { return s.queryValue(QStringLiteral("SELECT 1 AS x FROM vod_items LIMIT 1")).isValid(); });
    co_return co_await probing;
}

namespace {

// Matches up to which a search ranks every hit with bm25; above it the rows
// that rank best (titles that start with the query, for digits the stream
// ids) are read from their indexes instead of ranking every hit.
constexpr qint64 kRankedMatches = 1000;

// SQLite's NOCASE order: UTF-8 bytes with ASCII letters folded.
int compareNoCase(const QByteArray &a, const QByteArray &b) {
    // Bytes are read as unsigned, as SQLite compares them. With a signed char the bytes of
    // non-ASCII letters would be negative and sort before "a".
    const auto fold = [](char c) {
        const int u = uchar(c);
        return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype k = 0; k < n; ++k) {
        const int x = fold(a[k]);
        const int y = fold(b[k]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When one text is the start of the other, the shorter comes first: "star" before "Star Wars".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QVariantList withParams(const QVariantList &head, const QVariantList &tail) {
    QVariantList out = head;
    out.append(tail);
    return out;
}

// The hits of the ranked statement in its order (bm25, then the sort title
// without regard to ASCII case), at most `limit`.
std::vector<qint64> rankedRowids(SqlSession &s, const VodSqlStatement &ranked, qint64 limit) {
    struct Hit {
        qint64 rowid;
        double rank;
        QByteArray title;
    };
    // The statement has neither ORDER BY nor LIMIT, so every hit is read and sorted here. That
    // stays bounded because `searchFts` takes this way only when the probe counted at most
    // `kRankedMatches` matches.
    std::vector<Hit> hits;
    for (const PackedRow &row : s.query(ranked.sql, ranked.params))
        hits.push_back(Hit{row.integer(u"r"), row.value(u"b").toDouble(), row.text(u"t").toUtf8()});
    // FTS5's bm25 gives smaller, more negative values to better matches, so ascending order puts
    // the best first. The cut to `limit` must come after the sort, or good hits would be lost.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return compareNoCase(a.title, b.title) < 0;
    });
    if (static_cast<qint64>(hits.size()) > limit)
        hits.resize(static_cast<size_t>(limit));
    std::vector<qint64> rowids;
    for (const Hit &hit : hits)
        rowids.push_back(hit.rowid);
    return rowids;
}

// Many hits: the titles that start with the query in title order, stream
// ids equal to or starting with a digit query, then, unless the titles
// filled the limit, hits in index order.
std::vector<qint64> bestRowids(SqlSession &s, const VodSearchStatements &st, qint64 limit) {
    std::vector<qint64> rowids;
    QSet<qint64> seen;
    // Keeps the first sighting of a rowid, so the order of the calls below is the rank order. It
    // returns the rows read, not the rows added, because the caller needs to know whether the
    // statement reached its limit.
    auto collect = [&](const VodSqlStatement &statement) {
        qint64 got = 0;
        for (const PackedRow &row : s.query(statement.sql, statement.params)) {
            ++got;
            const qint64 rowid = row.integer(u"r");
            if (!seen.contains(rowid)) {
                seen.insert(rowid);
                rowids.push_back(rowid);
            }
        }
        return got;
    };
    const qint64 titles = collect(st.titles);
    // The stream id hits are added even when the titles reached the limit, so the result can be
    // longer than `limit`; `searchFts` cuts the list after its own ranking.
    for (const VodSqlStatement &digits : st.streamIds)
        collect(digits);
    if (titles < limit)
        collect(st.hits);
    return rowids;
}

// The rows with these rowids, in the order given.
std::vector<PackedRow> rowsByRowid(SqlSession &s, const std::vector<qint64> &rowids) {
    if (rowids.empty())
        return {};
    QVariantList params;
    for (qint64 rowid : rowids)
        params.append(rowid);
    // IN gives no promise about row order, so the rowids are mapped to their positions and the
    // rows sorted back. The rowids must be unique for this; one that no longer exists simply
    // yields no row.
    std::vector<PackedRow> rows = s.query(QStringLiteral("SELECT *, rowid AS page_rowid FROM vod_items WHERE rowid IN (") +
                                              SqlSession::placeholders(params.size()) + QLatin1Char(')'),
                                          params);
    QHash<qint64, size_t> at;
    for (size_t k = 0; k < rowids.size(); ++k)
        at.insert(rowids[k], k);
    std::sort(rows.begin(), rows.end(), [&](const PackedRow &a, const PackedRow &b) {
        return at.value(a.integer(u"page_rowid")) < at.value(b.integer(u"page_rowid"));
    });
    return rows;
}

} // namespace

// Gives nothing when the text is blank or leaves no usable term, which callers treat as an empty
// result. The same item filter goes into the ranked, stream id and hit statements, while the title
// statement has its own copy with index use held off.
std::optional<VodSearchStatements> VodCatalogDb::searchStatements(const VodSearchQuery &query) {
    const QString q = query.text.trimmed();
    const QString match = FtsText::columnPrefixQuery(IptvSearchQuery::tokens(q));
    if (q.isEmpty() || match.isEmpty())
        return std::nullopt;
    const qint64 n = query.limit >= 1 ? query.limit : 60;
    VodSearchStatements st;
    st.limit = n;
    // More rows are read than asked for, so that the later relevance ranking has a choice: a limit
    // of 60 reads 120, 200 reads 320, and 500 stays at 500 because the bound never falls below the
    // limit itself.
    st.rowLimit = std::max(n, std::min<qint64>(2 * n, 320));
    // The inner LIMIT stops the count at 1001, which is enough to tell "more than 1000" without
    // walking a huge match list. It counts index matches before the kind, source and adult
    // filters.
    st.probe = {QStringLiteral("SELECT COUNT(*) FROM (SELECT rowid FROM vod_fts WHERE vod_fts MATCH ? LIMIT ?)"),
                {match, kRankedMatches + 1}};
    const QString alias = QStringLiteral("i.");
    Filter items;
    appendKind(items, alias, query.series);
    appendSource(items, alias, query.sourceId, query.allowedSourceIds);
    appendAdult(items, alias, query.excludeAdult);
    appendLatestGeneration(items, QStringLiteral("i"));
    // The text ends in AND and relies on `items.where()` having at least one condition. MATCH
    // stands before the filters, so its value has to be bound first.
    const QString ftsJoin =
        QStringLiteral("FROM vod_fts\nINNER JOIN vod_items i ON i.rowid = vod_fts.rowid\nWHERE vod_fts MATCH ? AND ");
    st.ranked = {QStringLiteral("SELECT i.rowid AS r, bm25(vod_fts) AS b, i.sort_title AS t\n") + ftsJoin +
                     items.where(),
                 withParams({match}, items.params)};
    // Rank titles are folded text: the prefix range ends below the prefix
    // followed by the highest code point.
    const QString normalized = IptvSearchQuery::normalize(q);
    Filter byTitle;
    appendKind(byTitle, QStringLiteral("+i."), query.series);
    appendSource(byTitle, QStringLiteral("+i."), query.sourceId, query.allowedSourceIds);
    appendAdult(byTitle, alias, query.excludeAdult);
    appendLatestGeneration(byTitle, QStringLiteral("i"));
    // For "star" the range runs from "star" itself up to, but not including, "star" followed by
    // the highest code point, so it takes "star wars" and leaves out "stas". The lower bound is
    // strict, but its empty title and lowest rowid still let an exact "star" through. The filter's
    // values come first, as its conditions do.
    st.titles = {QStringLiteral("SELECT i.rowid AS r FROM vod_items i\nWHERE ") + byTitle.where() +
                     QStringLiteral(" AND (i.sort_title, i.title, i.rowid) > (? COLLATE NOCASE, ? COLLATE NOCASE, ?) "
                                    "AND i.sort_title < ? COLLATE NOCASE\nORDER BY i.sort_title COLLATE NOCASE, "
                                    "i.title COLLATE NOCASE, i.rowid\nLIMIT ?"),
                 withParams(byTitle.params, {normalized, QStringLiteral(""), std::numeric_limits<qint64>::min(),
                                           normalized + QString::fromUcs4(U"\U0010FFFF"), st.rowLimit})};
    const QString ftsRows = QStringLiteral("SELECT i.rowid AS r\n") + ftsJoin + items.where() + QStringLiteral("\nLIMIT ?");
    if (const std::optional<QString> digits = IptvSearchQuery::digitsOnly(q)) {
        // For the query 123 the first expression matches the stream id term 123 itself and the
        // second any term starting with it. They are kept in this order so that exact ids rank
        // ahead of longer ones.
        const QString exact = QStringLiteral("stream_id : \"") + *digits + QLatin1Char('"');
        st.streamIds.push_back({ftsRows, withParams({exact}, withParams(items.params, {st.rowLimit}))});
        st.streamIds.push_back(
            {ftsRows, withParams({exact + QLatin1Char('*')}, withParams(items.params, {st.rowLimit}))});
    }
    st.hits = {ftsRows, withParams({match}, withParams(items.params, {st.rowLimit}))};
    return st;
}

QCoro::Task<std::vector<MediaItem>> VodCatalogDb::searchFts(VodSearchQuery query) {
    const QString q = query.text.trimmed();
    if (q.isEmpty())
        co_return std::vector<MediaItem>();
    // The database has to be open before the flag is read: it starts out false, and a check before
    // the first open would choose the substring search.
    std::shared_ptr<DbConnection> db = co_await connectionOf(*this);
    std::shared_ptr<State> state = m_state;
    if (!state->fts) {
        QCoro::Task<std::vector<MediaItem>> falling = searchLike(query);
        co_return co_await falling;
    }
    const std::optional<VodSearchStatements> statements = searchStatements(query);
    if (!statements)
        co_return std::vector<MediaItem>();
    const qint64 n = statements->limit;
    std::vector<MediaItem> ranked;
    bool failed = false;
    try {
        // The probe and the reads that depend on it run in one job, which works on its own copy of
        // the statements while this coroutine is suspended.
        QCoro::Task<std::vector<PackedRow>> reading = db->run([st = *statements](SqlSession &s) {
            const qint64 matched = s.queryValue(st.probe.sql, st.probe.params).toLongLong();
            return rowsByRowid(s, matched <= kRankedMatches ? rankedRowids(s, st.ranked, st.rowLimit)
                                                            : bestRowids(s, st, st.rowLimit));
        });
        std::vector<PackedRow> rows = co_await reading;
        QCoro::Task<std::vector<MediaItem>> decoding = decodeRows(std::move(rows));
        std::vector<MediaItem> hits = co_await decoding;
        if (hits.size() > 1) {
            struct Keyed {
                int relevance;
                QString rankTitle;
                size_t index;
            };
            // Relevance and sort title are worked out once per hit, and the small keys are sorted
            // instead of the items. Lower relevance values come first; full ties keep the order in
            // which the rows were read, so the database's ranking still decides between them.
            std::vector<Keyed> keys;
            keys.reserve(hits.size());
            for (size_t k = 0; k < hits.size(); ++k)
                keys.push_back(Keyed{IptvSearchQuery::relevance(q, hits[k], &VodGrouping::displayTitle), VodRows::sortTitle(hits[k]), k});
            std::stable_sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
                if (a.relevance != b.relevance)
                    return a.relevance < b.relevance;
                return a.rankTitle < b.rankTitle;
            });
            for (const Keyed &key : keys)
                ranked.push_back(std::move(hits[key.index]));
        } else {
            ranked = std::move(hits);
        }
        // Cuts the surplus read through `rowLimit`, and only after the ranking, so that a hit read
        // late can still reach the top.
        if (static_cast<qint64>(ranked.size()) > n)
            ranked.resize(static_cast<size_t>(n));
    } catch (...) {
        // C++ does not allow `co_await` inside a catch handler, so only a flag is set here and the
        // fallback runs after it. An error while decoding or ranking counts as a failure just like
        // one from the statement.
        failed = true;
    }
    if (failed) {
        state->fts = false;
        QCoro::Task<std::vector<MediaItem>> falling = searchLike(query);
        co_return co_await falling;
    }
    co_return ranked;
}

// Each word has to occur somewhere, but different words may be found in different columns: for
// "star drama" the title may hold the first and the group the second. The matching tests text
// inside columns, so it scans rows rather than using the full-text index.
QCoro::Task<std::vector<MediaItem>> VodCatalogDb::searchLike(VodSearchQuery query) {
    const QStringList tokens = IptvSearchQuery::tokens(query.text);
    if (tokens.isEmpty())
        co_return std::vector<MediaItem>();
    Filter f;
    appendKind(f, {}, query.series);
    appendSource(f, {}, query.sourceId, query.allowedSourceIds);
    appendAdult(f, {}, query.excludeAdult);
    for (const QString &token : tokens) {
        // INSTR respects case and returns NULL for a null column, hence LOWER and IFNULL on the
        // other columns; `sort_title` is compared as stored. INSTR has no wildcards, so the words
        // need no escaping here. Each word is bound four times, once per column.
        f.add(QStringLiteral("(INSTR(sort_title, ?) > 0 OR INSTR(LOWER(IFNULL(subtitle, '')), ?) > 0 OR "
                             "INSTR(LOWER(IFNULL(group_name, '')), ?) > 0 OR INSTR(LOWER(IFNULL(stream_id, '')), ?) > 0)"));
        for (int k = 0; k < 4; ++k)
            f.params.append(token);
    }
    const QString normalized = IptvSearchQuery::normalize(query.text);
    const QString first = tokens.first();
    QVariantList params = f.params;
    // The ranking values are matched with LIKE: their own wildcards are escaped.
    params << normalized << FtsText::likeEscape(normalized) + QLatin1Char('%')
           << FtsText::likeEscape(first) + QLatin1Char('%') << normalized;
    params.append(query.limit >= 1 ? query.limit : 60);
    // Rank 0 is an exact title, 1 starts with the whole query, 2 starts with its first word, 3
    // contains the query and 4 matched some other way. For "star wars", "star wars rebels" gets 1
    // and "the star wars story" 3. The four ranking values are bound after the filter's and before
    // the limit, as they stand in the text.
    const QString sql = QStringLiteral("SELECT * FROM vod_items\nWHERE ") + f.where() +
                        QStringLiteral("\nORDER BY CASE WHEN sort_title = ? THEN 0 WHEN sort_title LIKE ? ESCAPE '\\' "
                                       "THEN 1 WHEN sort_title LIKE ? ESCAPE '\\' THEN 2 WHEN INSTR(sort_title, ?) > 0 "
                                       "THEN 3 ELSE 4 END ASC, sort_title COLLATE NOCASE, title COLLATE NOCASE\nLIMIT ?");
    std::shared_ptr<DbConnection> db = co_await connectionOf(*this);
    QCoro::Task<std::vector<PackedRow>> reading = db->run([sql, params](SqlSession &s) { return s.query(sql, params); });
    std::vector<PackedRow> rows = co_await reading;
    QCoro::Task<std::vector<MediaItem>> decoding = decodeRows(std::move(rows));
    co_return co_await decoding;
}

} // namespace kivo

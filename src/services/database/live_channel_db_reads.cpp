// Pages, groups, counts and channel lookups.
#include "services/database/live_channel_db.h"

#include "services/database/fts_text.h"
#include "services/database/live_channel_sql.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/live_channel_rows.h"
#include "services/iptv/xtream_urls.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kivo {

namespace {

using C = LiveColumns;

std::optional<QString> optionalText(const PackedRow &row, QStringView key) {
    if (row.isNull(key))
        return std::nullopt;
    return row.text(key);
}

QString jsonValueText(const nlohmann::ordered_json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return QString();
    return QString::fromStdString(value.dump());
}

StringMap headersFromJson(const QString &text) {
    StringMap headers;
    if (text.isEmpty())
        return headers;
    const auto parsed = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return headers;
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
        headers.append({QString::fromStdString(it.key()), jsonValueText(it.value())});
    return headers;
}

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

struct Sql {
    QStringList conditions;
    QVariantList params;
};

void appendSourceFilter(Sql &sql, const QString &column, const QStringList &allowed,
                        const std::optional<QString> &sourceId) {
    if (sourceId && !sourceId->isEmpty()) {
        sql.conditions.append(column + QStringLiteral(" = ?"));
        sql.params.append(*sourceId);
    } else if (allowed.isEmpty()) {
        sql.conditions.append(QStringLiteral("0"));
    } else {
        sql.conditions.append(column + QStringLiteral(" IN (") + SqlSession::placeholders(allowed.size()) +
                              QLatin1Char(')'));
        for (const QString &id : allowed)
            sql.params.append(id);
    }
}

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

struct Search {
    bool active = false;
    bool ftsJoin = false;
    QString condition;
    QVariantList params;
    QString rankSql;
    QVariantList rankParams;
};

Search listingSearch(const std::optional<QString> &query, bool useFts) {
    Search search;
    const QString q = query ? query->trimmed() : QString();
    if (q.isEmpty())
        return search;
    search.active = true;
    const std::optional<QString> digits = IptvSearchQuery::digitsOnly(q);
    const QStringList tokens = IptvSearchQuery::tokens(q);
    search.ftsJoin = useFts && !digits;
    QStringList alternatives;
    if (useFts) {
        const QString match = FtsText::prefixQuery(tokens);
        if (!match.isEmpty()) {
            alternatives.append(
                search.ftsJoin
                    ? QStringLiteral("live_fts MATCH ?")
                    : QStringLiteral("c.rowid IN (SELECT rowid FROM live_fts WHERE live_fts MATCH ?)"));
            search.params.append(match);
        }
    } else if (!tokens.isEmpty()) {
        QStringList parts;
        for (const QString &token : tokens) {
            parts.append(QStringLiteral("INSTR(l.search_title, ?) > 0"));
            search.params.append(token);
        }
        alternatives.append(QLatin1Char('(') + parts.join(QStringLiteral(" AND ")) + QLatin1Char(')'));
    }
    if (digits) {
        alternatives.append(
            QStringLiteral("(IFNULL(c.stream_id, '') = ? OR IFNULL(c.channel_id, '') = ? OR "
                           "IFNULL(c.stream_id, '') LIKE ? OR IFNULL(c.channel_id, '') LIKE ?)"));
        search.params << *digits << *digits << (*digits + QLatin1Char('%')) << (*digits + QLatin1Char('%'));
    }
    if (alternatives.isEmpty()) {
        search.condition = QStringLiteral("0");
    } else {
        QStringList wrapped;
        for (const QString &a : alternatives)
            wrapped.append(QLatin1Char('(') + a + QLatin1Char(')'));
        search.condition = QLatin1Char('(') + wrapped.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }

    const QString n = IptvSearchQuery::normalize(q);
    const QString t = tokens.isEmpty() ? n : tokens.front();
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
    search.rankParams << n << (FtsText::likeEscape(n) + QLatin1Char('%'))
                      << (FtsText::likeEscape(t) + QLatin1Char('%')) << n;
    if (search.ftsJoin)
        rank += QStringLiteral(", bm25(live_fts)");
    search.rankSql = rank;
    return search;
}

struct PageStatement {
    QString sql;
    QVariantList params;
    bool usedFts = false;
};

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
    const bool keyset =
        q.afterPosition && !search.active && !q.catchupFirst && q.sort == LiveListingSort::position;
    if (keyset) {
        where.conditions.append(QStringLiteral("l.position > ?"));
        where.params.append(*q.afterPosition);
    }
    PageStatement out;
    out.usedFts = search.active && useFts;
    out.sql = QStringLiteral(
        "SELECT c.*, l.variant_count AS variant_count, l.catchup_days AS listing_catchup_days, "
        "l.position AS listing_position "
        "FROM live_listings l INNER JOIN live_channels c ON c.id = l.id");
    if (search.ftsJoin)
        out.sql += QStringLiteral(" INNER JOIN live_fts ON live_fts.rowid = c.rowid");
    if (!where.conditions.isEmpty())
        out.sql += QStringLiteral(" WHERE ") + where.conditions.join(QStringLiteral(" AND "));
    const QString order = orderTerms(q.catchupFirst ? LiveListingSort::catchupFirst : q.sort);
    out.sql += QStringLiteral(" ORDER BY ") +
               (search.active ? search.rankSql + QStringLiteral(", ") + order : order);
    out.sql += QStringLiteral(" LIMIT ? OFFSET ?");
    out.params = where.params;
    out.params += search.rankParams;
    out.params << q.limit << (keyset ? 0 : q.offset);
    return out;
}

LivePageEntry pageEntry(const PackedRow &row) {
    LivePageEntry entry;
    entry.item = LiveChannelDb::itemFromRow(row);
    entry.variantCount = row.integer(u"variant_count", 1);
    if (!row.isNull(u"listing_catchup_days"))
        entry.familyCatchupDays = row.integer(u"listing_catchup_days", 0);
    else
        entry.familyCatchupDays = row.integer(C::catchupDays, 0);
    entry.position = row.integer(u"listing_position", 0);
    return entry;
}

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

bool lowerLess(const QString &a, const QString &b) {
    return a.toLower() < b.toLower();
}

// The family key of the listing with that id, else of the first variant row
// of the channel.
std::optional<QString> familyKeyOf(SqlSession &s, const QString &channelId) {
    const QVariant listed = s.queryValue(
        QStringLiteral("SELECT family_key FROM live_listings WHERE id = ? LIMIT 1"), {channelId});
    if (listed.typeId() == QMetaType::QString && !listed.toString().isEmpty())
        return listed.toString();
    const QVariant member = s.queryValue(
        QStringLiteral("SELECT family_key FROM live_variants WHERE channel_id = ? LIMIT 1"), {channelId});
    if (member.isValid() && !member.isNull())
        return packedValueText(member);
    return std::nullopt;
}

} // namespace

template <typename T, typename F> QCoro::Task<T> LiveChannelDb::read(F fn) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<T> running = db->run(std::move(fn));
    co_return co_await running;
}

MediaItem LiveChannelDb::itemFromRow(const PackedRow &row) {
    MediaItem item;
    item.kind = MediaKind::live;
    item.id = row.text(C::id);
    item.title = row.text(C::title);
    const QString origin = row.text(C::origin);
    item.origin = kMediaOriginNames.fromName(origin).value_or(origin.isEmpty() ? MediaOrigin::iptvXtream
                                                                               : MediaOrigin::url);
    item.playUrl = row.text(C::playUrl);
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
    if (const QString source = row.text(C::sourceId); !source.isEmpty())
        item.sourceId = source;
    if (const QString server = row.text(C::serverItemId).trimmed(); !server.isEmpty())
        item.serverItemId = server;
    if (const QVariant *headers = row.find(C::httpHeadersJson);
        headers && headers->typeId() == QMetaType::QString)
        item.httpHeaders = headersFromJson(headers->toString());
    item.isAdult = row.integer(C::isAdult, 0) != 0;
    return item;
}

QCoro::Task<std::vector<LivePageEntry>> LiveChannelDb::pageListings(LivePageQuery query) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    const PageStatement statement = pageStatement(query, m_state->fts);
    std::shared_ptr<State> state = m_state;
    auto runPage = [](std::shared_ptr<DbConnection> conn,
                      PageStatement st) -> QCoro::Task<std::vector<LivePageEntry>> {
        QCoro::Task<std::vector<PackedRow>> reading =
            conn->run([st](SqlSession &s) { return s.query(st.sql, st.params); });
        const std::vector<PackedRow> rows = co_await reading;
        std::vector<LivePageEntry> entries;
        entries.reserve(rows.size());
        for (const PackedRow &row : rows)
            entries.push_back(pageEntry(row));
        co_return entries;
    };
    if (!statement.usedFts) {
        QCoro::Task<std::vector<LivePageEntry>> page = runPage(db, statement);
        co_return co_await page;
    }
    std::exception_ptr ftsFailure;
    try {
        QCoro::Task<std::vector<LivePageEntry>> page = runPage(db, statement);
        co_return co_await page;
    } catch (const DatabaseError &) {
        ftsFailure = std::current_exception();
    }
    // Full-text search failed: plain search from now until the next open.
    state->fts = false;
    QCoro::Task<std::vector<LivePageEntry>> plain = runPage(db, pageStatement(query, false));
    co_return co_await plain;
}

QCoro::Task<QStringList> LiveChannelDb::listGroupNames(QStringList allowedSourceIds, bool excludeAdult,
                                                       std::optional<QString> sourceId) {
    Sql where;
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
        if (!g || g->typeId() != QMetaType::QString || g->toString().trimmed().isEmpty())
            continue;
        names.append(g->toString());
    }
    std::stable_sort(names.begin(), names.end(), lowerLess);
    co_return names;
}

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
    std::stable_sort(counts.begin(), counts.end(), [](const LiveGroupCount &a, const LiveGroupCount &b) {
        return lowerLess(a.name, b.name);
    });
    co_return counts;
}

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

QCoro::Task<qint64> LiveChannelDb::countChannels(QString sourceId) {
    QCoro::Task<qint64> reading = read<qint64>([sourceId](SqlSession &s) {
        return s
            .queryValue(QStringLiteral("SELECT COUNT(*) AS c FROM live_channels WHERE source_id = ?"),
                        {sourceId})
            .toLongLong();
    });
    co_return co_await reading;
}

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

QCoro::Task<bool> LiveChannelDb::hasListings() {
    QCoro::Task<bool> reading = read<bool>([](SqlSession &s) {
        return s.queryValue(QStringLiteral("SELECT 1 FROM live_listings LIMIT 1")).isValid();
    });
    co_return co_await reading;
}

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

QCoro::Task<std::vector<MediaItem>> LiveChannelDb::channelsByIds(QStringList ids) {
    if (ids.isEmpty())
        co_return std::vector<MediaItem>{};
    QCoro::Task<std::vector<MediaItem>> reading = read<std::vector<MediaItem>>([ids](SqlSession &s) {
        std::vector<MediaItem> out;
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
                seen.insert(epg);
                out.push_back(itemFromRow(row));
            }
        }
        return out;
    });
    co_return co_await reading;
}

QCoro::Task<std::optional<QString>> LiveChannelDb::familyKeyFor(QString channelId) {
    QCoro::Task<std::optional<QString>> reading =
        read<std::optional<QString>>([channelId](SqlSession &s) { return familyKeyOf(s, channelId); });
    co_return co_await reading;
}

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
    if (!familyKey && !streamId.isEmpty() && !sourceId.isEmpty()) {
        QCoro::Task<std::optional<QString>> byStream =
            read<std::optional<QString>>([streamId, sourceId](SqlSession &s) {
                const QVariant v = s.queryValue(
                    QStringLiteral(
                        "SELECT v.family_key FROM live_variants v INNER JOIN live_channels c ON c.id = "
                        "v.channel_id WHERE c.stream_id = ? AND c.source_id = ? LIMIT 1"),
                    {streamId, sourceId});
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

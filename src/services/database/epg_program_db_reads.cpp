// Reads of the programme guide database.
#include "services/database/epg_program_db.h"

#include "compat/ui_yield.h"
#include "services/database/fts_text.h"

namespace kivo {

namespace {

// Common head of the programme queries; it ends in a space so that a WHERE clause can be appended
// directly. programFromRow looks values up by these column names, so a renamed column must change
// in both.
const QString &programColumns() {
    static const QString columns = QStringLiteral(
        "SELECT channel_id, start_ms, end_ms, title, description, image_url, catchup_id, has_archive "
        "FROM epg_programs ");
    return columns;
}

// Empty text becomes nullopt, so callers need only one test for "no value".
std::optional<QString> stringOrNull(const PackedRow &row, QStringView key) {
    const QString text = row.text(key);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

std::vector<EpgProgram> programsFromRows(const std::vector<PackedRow> &rows) {
    std::vector<EpgProgram> out;
    out.reserve(rows.size());
    for (const PackedRow &row : rows)
        out.push_back(EpgProgramDb::programFromRow(row));
    return out;
}

} // namespace

// Opens the file if needed, then runs `fn` on the connection and hands back its result. The local
// shared_ptr keeps the connection object alive until the job is done, even if close() forgets it
// meanwhile.
template <typename T, typename F> QCoro::Task<T> EpgProgramDb::read(F fn) {
    QCoro::Task<std::shared_ptr<DbConnection>> getting = database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<T> running = db->run(std::move(fn));
    co_return co_await running;
}

EpgProgram EpgProgramDb::programFromRow(const PackedRow &row) {
    EpgProgram p;
    p.channelId = row.text(u"channel_id");
    const QVariant *title = row.find(u"title");
    // Only an absent column or a NULL takes the fallback; a stored empty title does not.
    p.title = title && !title->isNull() ? packedValueText(*title) : QStringLiteral("Program");
    p.start = DateTime::fromMsSinceEpoch(row.integer(u"start_ms"));
    p.end = DateTime::fromMsSinceEpoch(row.integer(u"end_ms"));
    p.description = stringOrNull(row, u"description");
    p.imageUrl = stringOrNull(row, u"image_url");
    p.catchupId = stringOrNull(row, u"catchup_id");
    p.hasArchive = row.integer(u"has_archive") != 0;
    return p;
}

// Rows are found by hash alone. No row gives a null count and so false, as does a row whose count
// is 0.
QCoro::Task<bool> EpgProgramDb::hasFeed(QString url) {
    QCoro::Task<bool> reading = read<bool>([key = feedKey(url)](SqlSession &s) {
        const QVariant count =
            s.queryValue(QStringLiteral("SELECT program_count FROM epg_feeds WHERE address_hash = ?"), {key});
        return !count.isNull() && count.toLongLong() > 0;
    });
    co_return co_await reading;
}

QCoro::Task<qint64> EpgProgramDb::countPrograms() {
    QCoro::Task<qint64> reading = read<qint64>([](SqlSession &s) {
        const QVariant count = s.queryValue(QStringLiteral("SELECT COUNT(*) AS c FROM epg_programs"));
        return count.isNull() ? qint64(0) : count.toLongLong();
    });
    co_return co_await reading;
}

// Stops at the first row, where countPrograms counts the whole table. It looks at programmes, not
// feed rows, so its answer can differ from hasFeed's.
QCoro::Task<bool> EpgProgramDb::hasPrograms() {
    QCoro::Task<bool> reading = read<bool>([](SqlSession &s) {
        return s.queryOne(QStringLiteral("SELECT 1 FROM epg_programs LIMIT 1")).has_value();
    });
    co_return co_await reading;
}

QCoro::Task<QSet<QString>> EpgProgramDb::listFeedUrls(QSet<QString> known) {
    QHash<QString, QString> byKey;
    // A hash cannot be turned back into an address, so the known addresses are hashed and matched
    // instead. With A known and both A and B stored, the result is A and the hash of B.
    for (const QString &url : std::as_const(known))
        byKey.insert(feedKey(url), url);
    QCoro::Task<QSet<QString>> reading = read<QSet<QString>>([byKey = std::move(byKey)](SqlSession &s) {
        QSet<QString> urls;
        for (const PackedRow &row : s.query(QStringLiteral("SELECT address_hash FROM epg_feeds"))) {
            const QString key = row.text(u"address_hash");
            urls.insert(byKey.value(key, key));
        }
        return urls;
    });
    co_return co_await reading;
}

QCoro::Task<QHash<QString, QString>> EpgProgramDb::loadChannelNames() {
    QCoro::Task<std::vector<PackedRow>> reading = read<std::vector<PackedRow>>([](SqlSession &s) {
        return s.query(QStringLiteral("SELECT exact_id, display_name FROM epg_channels"));
    });
    const std::vector<PackedRow> rows = co_await reading;
    QHash<QString, QString> names;
    const QString label = QStringLiteral("epg-channel-names");
    Stopwatch stopwatch;
    // The map is built after the read has returned, in slices, so that a long list lets other work
    // in between.
    for (qsizetype k = 0; k < static_cast<qsizetype>(rows.size()); ++k) {
        const QString id = rows[static_cast<size_t>(k)].text(u"exact_id").trimmed();
        const QString name = rows[static_cast<size_t>(k)].text(u"display_name").trimmed();
        if (id.isEmpty() || name.isEmpty())
            continue;
        names.insert(id, name);
        QCoro::Task<> yielding = m_options.pacer.slice(stopwatch, k, label);
        co_await yielding;
    }
    co_return names;
}

QCoro::Task<std::vector<EpgProgram>> EpgProgramDb::programsForChannel(QString channelId, qint64 fromMs,
                                                                      qint64 toMs) {
    channelId = channelId.trimmed();
    // Returns before read(), so a blank id does not open the database.
    if (channelId.isEmpty())
        co_return {};
    // The rows are decoded on the database's thread.
    QCoro::Task<std::vector<EpgProgram>> reading =
        read<std::vector<EpgProgram>>([channelId, fromMs, toMs](SqlSession &s) {
            // Both bounds are inclusive: for 1000 to 2000, a programme ending at 1000 or starting
            // at 2000 is found, one ending at 999 is not. SQLite takes the columns outside the
            // GROUP BY from any one row of the group. LIMIT applies after grouping, so folded
            // copies use up no places.
            return programsFromRows(
                s.query(programColumns() + QStringLiteral("WHERE channel_id = ? AND end_ms >= ? AND start_ms <= ? "
                                                          "GROUP BY channel_id, start_ms, end_ms, title "
                                                          "ORDER BY start_ms ASC LIMIT ?"),
                        {channelId, fromMs, toMs, kWindowLimit}));
        });
    co_return co_await reading;
}

QCoro::Task<std::vector<EpgProgram>> EpgProgramDb::searchTitles(QString query, qint64 fromMs, qint64 toMs,
                                                                qint64 limit) {
    query = query.trimmed();
    // A blank query would make the pattern "%%", which matches every title that is not NULL.
    if (query.isEmpty())
        co_return {};
    // "%" and "_" of the query are searched as text.
    const QString pattern = QLatin1Char('%') + FtsText::likeEscape(query) + QLatin1Char('%');
    QCoro::Task<std::vector<PackedRow>> reading = read<std::vector<PackedRow>>([pattern, fromMs, toMs,
                                                                                limit](SqlSession &s) {
        // The ESCAPE character must be the one likeEscape inserts. SQLite reads a negative limit
        // as no limit.
        return s.query(programColumns() +
                           QStringLiteral("WHERE title LIKE ? ESCAPE '\\' AND end_ms >= ? AND start_ms <= ? "
                                          "ORDER BY start_ms ASC LIMIT ?"),
                       {pattern, fromMs, toMs, limit});
    });
    const std::vector<PackedRow> rows = co_await reading;
    co_return programsFromRows(rows);
}

} // namespace kivo

#pragma once

#include "compat/work_pacer.h"
#include "core/clock.h"
#include "models/epg_program.h"
#include "models/packed_row.h"
#include "services/database/db_connection.h"
#include "services/database/lazy_connection.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// One profile's programme guide database, "epg_programs.db" in the profile
// folder: the programmes and channel names of each guide feed, kept per feed
// (rows name it by an integer id, the file keeps only a hash of its address,
// which may carry a login) so that one
// feed is replaced, reused or dropped without touching the others. The
// connection lives on its own thread and is opened on first use; every
// operation is a task. The app and the sync worker open the file at once:
// WAL, a 30 s busy timeout and transactions of at most 400 rows.
//
// A feed is replaced without a window in which it is gone: replaceFeed
// writes a whole guide's rows, already in the order of the table's key, in
// one transaction. Rows may also be written under stagingFeedUrl(url) into
// staging tables of the connection's temporary database, which readers never
// see, and replaceFeedFromStaging moves them in with one transaction, sorted
// by channel and start. Staged rows go with the connection.
class EpgProgramDb {
public:
    static constexpr int kSchemaVersion = 6;
    // Page cache of the connection. Rows come in the order of the key, so a
    // bulk write touches few pages at once; the rest of a guide's pages go
    // to the write-ahead log as the cache fills.
    static constexpr int kBulkCacheKiB = 8192;
    static constexpr int kChunk = 400;
    // Most programmes one window read gives.
    static constexpr int kWindowLimit = 400;
    static inline const QString kFileName = QStringLiteral("epg_programs.db");

    struct Options {
        // How writes give way between their transactions.
        WorkPacer pacer;
    };

    explicit EpgProgramDb(QString profileId, Clock &clock = Clock::system());
    EpgProgramDb(QString profileId, Options options, Clock &clock = Clock::system());
    ~EpgProgramDb();
    EpgProgramDb(const EpgProgramDb &) = delete;
    EpgProgramDb &operator=(const EpgProgramDb &) = delete;

    const QString &profileId() const { return m_profileId; }
    const WorkPacer &pacer() const { return m_options.pacer; }

    // The open connection, opening the file when needed. A failed open is
    // forgotten: the next call opens again.
    QCoro::Task<std::shared_ptr<DbConnection>> database();
    QCoro::Task<> ensureOpen();
    // Forgets the connection and any pending open and closes the
    // connection; the next operation opens the file again.
    void close();

    // --- Writes ---

    // Deletes every programme, channel and feed row in one transaction.
    QCoro::Task<> clear();
    // Deletes the feed's programmes, channels and feed row in one transaction.
    QCoro::Task<> clearFeed(QString url);
    // Deletes every feed not in `urls`, staged rows included; an empty set
    // clears everything.
    QCoro::Task<> keepFeeds(QSet<QString> urls);
    // Writes the feed's row with the count and the current time.
    QCoro::Task<> touchFeed(QString url, qint64 programCount);
    // Inserts or replaces the channel names (trimmed; blank ids or names
    // skipped), 400 per transaction.
    QCoro::Task<> insertChannels(QString url, QMap<QString, QString> names);
    // Inserts programme rows (keys: channel_id, start_ms, end_ms, title,
    // description, image_url, catchup_id, has_archive) under the feed, 400 per
    // transaction; a row whose key is already stored is dropped. A row with
    // another key fails the call before anything is written. Rows of a
    // staging address go to the staging table.
    QCoro::Task<> insertPrograms(QString url, PackedRows rows);

    // What the file stores of a feed's address: its SHA-256, in hex.
    static QString feedKey(const QString &url);
    // Where a feed's next rows are written until they replace its stored ones.
    static QString stagingFeedUrl(const QString &url);
    // In one transaction: drops the feed's stored programmes and channels,
    // moves the staged ones under the feed (programmes sorted by channel and
    // start; of staged copies of one key the first stays) and writes its feed
    // row with the count. A failure leaves the stored feed as it was.
    QCoro::Task<> replaceFeedFromStaging(QString url, qint64 programCount);
    // In one transaction: drops the feed's stored and staged programmes and
    // channels, stores `rows` under the feed (in their order; of rows with one
    // key the first stays) and the channel names (trimmed; blank ids or names
    // skipped) and writes its feed row with the number of rows. A failure
    // leaves the stored feed as it was. The rows are emptied on the
    // database thread once written, so their memory goes there.
    QCoro::Task<> replaceFeed(QString url, std::shared_ptr<EpgGuideRows> rows,
                              QMap<QString, QString> channelNames);

    // --- Reads ---

    // True when the feed has a feed row with a programme count above 0.
    QCoro::Task<bool> hasFeed(QString url);
    QCoro::Task<qint64> countPrograms();
    QCoro::Task<bool> hasPrograms();
    // The feeds with a feed row: each address of `known` among them, and the
    // feedKey of every other one (the file keeps no address).
    QCoro::Task<QSet<QString>> listFeedUrls(QSet<QString> known);
    // Guide channel id to display name over all feeds; a later row of an id
    // replaces an earlier one.
    QCoro::Task<QHash<QString, QString>> loadChannelNames();
    // The channel's programmes overlapping [fromMs, toMs] (ends at the start
    // and starts at the end count), copies from several feeds folded, earliest
    // first, at most 400.
    QCoro::Task<std::vector<EpgProgram>> programsForChannel(QString channelId, qint64 fromMs, qint64 toMs);
    // Programmes overlapping the window whose title contains the query
    // (ASCII letters in any case; "%" and "_" match themselves), earliest
    // first, copies not folded.
    QCoro::Task<std::vector<EpgProgram>> searchTitles(QString query, qint64 fromMs, qint64 toMs,
                                                      qint64 limit);

    // The programme of an epg_programs row; a missing title reads "Program".
    static EpgProgram programFromRow(const PackedRow &row);

    int openCountForTesting() const { return m_connection.openCount(); }

private:
    QCoro::Task<std::shared_ptr<DbConnection>> open();
    template <typename T, typename F> QCoro::Task<T> read(F fn);
    template <typename F> QCoro::Task<> write(F fn);
    // Runs `chunk(session, at, end)` for each run of 400 of `total` items, each
    // in a transaction of its own, giving way (`label`) after each.
    QCoro::Task<> writeInChunks(size_t total, std::function<void(SqlSession &, size_t, size_t)> chunk,
                                QString label);

    QString m_profileId;
    Options m_options;
    Clock *m_clock;
    LazyConnection m_connection;
    // Jobs of the connection resume their callers only while this lives.
    std::shared_ptr<const bool> m_lifetime = std::make_shared<const bool>(true);
};

} // namespace kivo

#include "services/database/live_streaming_merge.h"

#include "compat/ui_yield.h"
#include "services/database/live_channel_db.h"
#include "services/database/live_channel_schema.h"
#include "services/database/live_channel_sql.h"
#include "services/iptv/live_channel_rows.h"

namespace kivo {

namespace {
const QString &mergeLabel() {
    static const QString label = QStringLiteral("live-merge");
    return label;
}
} // namespace

LiveStreamingMerge::LiveStreamingMerge(LiveChannelDb &db, QString sourceId, Progress progress)
    : m_db(db), m_sourceId(std::move(sourceId)), m_progress(std::move(progress)) {}

QCoro::Task<bool> LiveStreamingMerge::skipIfFingerprint(QString fingerprint) {
    if (fingerprint.isEmpty() || fingerprint == QLatin1String("0"))
        co_return false;
    QCoro::Task<std::optional<QString>> reading = m_db.meta(LiveChannelDb::sourceFpMetaKey(m_sourceId));
    const std::optional<QString> stored = co_await reading;
    if (stored && *stored == fingerprint) {
        m_skipped = true;
        m_closed = true;
        co_return true;
    }
    co_return false;
}

QCoro::Task<> LiveStreamingMerge::addChannelChunk(PackedRows rows, qint64 expectedTotal) {
    if (idle(rows))
        co_return;
    QCoro::Task<std::shared_ptr<DbConnection>> getting = m_db.database();
    std::shared_ptr<DbConnection> db = co_await getting;
    auto shared = std::make_shared<const PackedRows>(std::move(rows));
    QCoro::Task<> writing = db->run([shared](SqlSession &s) {
        s.transaction([&](SqlSession &t) { live_sql::insertChannelRows(t, *shared); });
    });
    co_await writing;
    for (const PackedRow &row : *shared) {
        const QString id = row.text(LiveColumns::id);
        if (!id.isEmpty())
            m_keptIds.insert(id);
        const QString group = row.text(LiveColumns::groupName).trimmed();
        if (!group.isEmpty() && !m_seenGroupSet.contains(group)) {
            m_seenGroupSet.insert(group);
            m_seenGroups.push_back(group);
        }
    }
    m_committed += static_cast<qint64>(shared->size());
    if (m_progress) {
        QCoro::Task<> reporting = m_progress(m_committed, expectedTotal);
        co_await reporting;
    }
    co_await pumpUi(mergeLabel());
}

QCoro::Task<> LiveStreamingMerge::addListingChunk(PackedRows rows) {
    if (idle(rows))
        co_return;
    QCoro::Task<std::shared_ptr<DbConnection>> getting = m_db.database();
    std::shared_ptr<DbConnection> db = co_await getting;
    const QString sourceId = m_sourceId;
    if (!m_listingsCleared) {
        m_listingsCleared = true;
        QCoro::Task<qint64> clearing = db->run([sourceId](SqlSession &s) {
            const qint64 next = live_sql::nextListingPosition(s, &sourceId);
            s.transaction([&](SqlSession &t) { live_sql::deleteSourceListings(t, sourceId); });
            return next;
        });
        m_nextPosition = co_await clearing;
    }
    auto shared = std::make_shared<const PackedRows>(std::move(rows));
    const qint64 start = m_nextPosition;
    QCoro::Task<qint64> writing = db->run([shared, start](SqlSession &s) {
        qint64 position = start;
        s.transaction([&](SqlSession &t) {
            live_sql::insertListingRows(t, shared->begin(), shared->end(), position, nullptr);
        });
        return position;
    });
    m_nextPosition = co_await writing;
    co_await pumpUi(mergeLabel());
}

QCoro::Task<> LiveStreamingMerge::addVariantChunk(PackedRows rows) {
    if (idle(rows))
        co_return;
    QCoro::Task<std::shared_ptr<DbConnection>> getting = m_db.database();
    std::shared_ptr<DbConnection> db = co_await getting;
    auto shared = std::make_shared<const PackedRows>(std::move(rows));
    QCoro::Task<> writing = db->run([shared](SqlSession &s) {
        s.transaction([&](SqlSession &t) { live_sql::insertVariantRows(t, shared->begin(), shared->end()); });
    });
    co_await writing;
    co_await pumpUi(mergeLabel());
}

QCoro::Task<bool> LiveStreamingMerge::finish(QString fingerprint) {
    if (m_closed || m_skipped)
        co_return false;
    if (m_keptIds.isEmpty()) {
        m_closed = true;
        co_return false;
    }
    QCoro::Task<std::shared_ptr<DbConnection>> getting = m_db.database();
    std::shared_ptr<DbConnection> db = co_await getting;
    QCoro::Task<> preparing = db->run([](SqlSession &s) {
        s.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS live_merge_keep (id TEXT PRIMARY KEY)"));
        s.exec(QStringLiteral("DELETE FROM live_merge_keep"));
    });
    co_await preparing;
    const QStringList kept(m_keptIds.begin(), m_keptIds.end());
    for (qsizetype at = 0; at < kept.size(); at += live_sql::kSlice) {
        const QStringList slice = kept.mid(at, live_sql::kSlice);
        QCoro::Task<> filling = db->run([slice](SqlSession &s) {
            s.transaction([&](SqlSession &t) {
                for (const QString &id : slice)
                    t.execute(QStringLiteral("INSERT INTO live_merge_keep (id) VALUES (?)"), {id});
            });
        });
        co_await filling;
        co_await pumpUi(mergeLabel());
    }
    const QString sourceId = m_sourceId;
    QCoro::Task<> pruning = db->run([sourceId](SqlSession &s) {
        s.transaction([&](SqlSession &t) {
            t.execute(
                QStringLiteral("DELETE FROM live_variants WHERE channel_id IN (SELECT id FROM live_channels "
                               "WHERE source_id = ? AND id NOT IN (SELECT id FROM live_merge_keep))"),
                {sourceId});
            t.execute(QStringLiteral("DELETE FROM live_channels WHERE source_id = ? AND id NOT IN "
                                     "(SELECT id FROM live_merge_keep)"),
                      {sourceId});
            t.exec(QStringLiteral("DROP TABLE IF EXISTS live_merge_keep"));
        });
    });
    co_await pruning;
    const QString fpKey = LiveChannelDb::sourceFpMetaKey(sourceId);
    const QString indexFp = indexFingerprint;
    QCoro::Task<> storing = db->run([fpKey, fingerprint, indexFp, sourceId](SqlSession &s) {
        s.transaction([&](SqlSession &t) {
            live_sql::rankSource(t, sourceId);
            live_schema::setMetaOn(t, fpKey, fingerprint);
            if (!indexFp.isEmpty())
                live_schema::setMetaOn(t, QStringLiteral("fingerprint"), indexFp);
            live_schema::setMetaOn(t, QStringLiteral("family_key_logic"), LiveChannelDb::kFamilyKeyLogic);
        });
        live_sql::refreshPlannerStats(s);
    });
    co_await storing;
    QCoro::Task<> stamping = m_db.touchSourceLiveDumpAt(sourceId);
    co_await stamping;
    for (const QString &group : m_seenGroups) {
        QCoro::Task<> filled = m_db.touchGroupFilled(group, sourceId);
        co_await filled;
        co_await pumpUi(mergeLabel());
    }
    m_closed = true;
    co_return true;
}

} // namespace kivo

/*
 * Upgrades a database file's schema under its stored version number, and changes connection
 * settings for the length of a scope, putting them back in destructors through execTolerant, which
 * cannot throw.
 */
#include "services/database/schema_migration.h"

namespace kivo {

int migrateSchema(SqlSession &session, int targetVersion, const std::function<void(SqlSession &)> &create,
                  const std::vector<SchemaStep> &steps) {
    return session.transaction([&](SqlSession &s) {
        const int version = s.userVersion();
        if (version >= targetVersion)
            return version;
        if (version == 0) {
            create(s);
        } else {
            // A file at version 2 with steps to 2, 3 and 4 runs the last two; the list must
            // already be in ascending order.
            for (const SchemaStep &step : steps) {
                if (version < step.toVersion)
                    step.apply(s);
            }
        }
        // Written in the same transaction as the steps, so a step that throws leaves the old
        // version and the old schema together.
        s.setUserVersion(targetVersion);
        return version;
    });
}

bool execTolerant(SqlSession &session, const QString &sql) noexcept {
    try {
        session.exec(sql);
        return true;
    } catch (...) {
        return false;
    }
}

BulkSortThreads::BulkSortThreads(SqlSession &session, int threads) : m_session(session) {
    execTolerant(m_session, QStringLiteral("PRAGMA threads = %1").arg(threads));
}

BulkSortThreads::~BulkSortThreads() {
    execTolerant(m_session, QStringLiteral("PRAGMA threads = 0"));
}

DeferredCheckpoint::DeferredCheckpoint(SqlSession &session) : m_session(session) {
    try {
        m_pages = m_session.queryValue(QStringLiteral("PRAGMA wal_autocheckpoint")).toLongLong();
    } catch (...) {
        m_pages = 0;
    }
    // Zero means automatic checkpoints were already off or the setting could not be read; the
    // destructor then changes nothing either.
    if (m_pages > 0)
        execTolerant(m_session, QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
}

DeferredCheckpoint::~DeferredCheckpoint() {
    if (m_pages > 0)
        execTolerant(m_session, QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(m_pages));
}

} // namespace kivo

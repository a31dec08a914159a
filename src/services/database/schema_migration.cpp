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
            for (const SchemaStep &step : steps) {
                if (version < step.toVersion)
                    step.apply(s);
            }
        }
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

} // namespace kivo

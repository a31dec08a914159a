#include "database_fixture.h"

#include <sqlite3.h>

namespace kivo::test {

void DatabaseTest::SetUp() {
    AppDocuments::resetForTesting();
    const QString docs = dir.mkdir(QStringLiteral("Documents"));
    AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
}

void DatabaseTest::TearDown() {
    AppDocuments::setDocumentsFolderProvider(nullptr);
    AppDocuments::resetForTesting();
}

QString DatabaseTest::rootFile(const QString &name) const {
    return dir.filePath(QStringLiteral("Documents/KIVO/") + name);
}

RawSqlite::RawSqlite(const QString &path) {
    if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK)
        ADD_FAILURE() << "cannot open " << path.toStdString();
    sqlite3_busy_timeout(m_db, 30000);
}

RawSqlite::~RawSqlite() {
    sqlite3_close_v2(m_db);
}

bool RawSqlite::tryExec(const QString &sql, QString *error) {
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(m_db));
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

void RawSqlite::exec(const QString &sql) {
    QString error;
    if (!tryExec(sql, &error))
        ADD_FAILURE() << "SQL failed: " << error.toStdString() << " in " << sql.toStdString();
}

std::vector<QStringList> RawSqlite::rows(const QString &sql) {
    std::vector<QStringList> out;
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "prepare failed: " << sqlite3_errmsg(m_db) << " in " << sql.toStdString();
        return out;
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
            const auto *text = sqlite3_column_text(stmt, i);
            row.append(text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString());
        }
        out.push_back(row);
    }
    sqlite3_finalize(stmt);
    return out;
}

QString RawSqlite::value(const QString &sql) {
    const auto r = rows(sql);
    return r.empty() || r.front().isEmpty() ? QString() : r.front().front();
}

QStringList columnNames(RawSqlite &db, const QString &table) {
    QStringList names;
    for (const QStringList &row : db.rows(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        names.append(row.value(1));
    return names;
}

} // namespace kivo::test

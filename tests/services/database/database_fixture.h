#pragma once

#include "services/storage/app_documents.h"
#include "support/temp_dir.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <gtest/gtest.h>
#include <vector>

struct sqlite3;

namespace kivo::test {

// A documents folder of its own for the data root, so databases of the
// profile "default" lie in <temp>/Documents/KIVO.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Path of a file in the data root of the profile "default".
    QString rootFile(const QString &name) const;

    TempDir dir;
};

// A raw second connection to a file, as the sync worker would hold it.
class RawSqlite {
public:
    explicit RawSqlite(const QString &path);
    ~RawSqlite();
    // Runs SQL text; fails the test on an error.
    void exec(const QString &sql);
    // False (with the error in `error`) when the statement fails.
    bool tryExec(const QString &sql, QString *error = nullptr);
    // Every row's columns as text ("" for NULL).
    std::vector<QStringList> rows(const QString &sql);
    QString value(const QString &sql);

private:
    ::sqlite3 *m_db = nullptr;
};

QStringList columnNames(RawSqlite &db, const QString &table);

} // namespace kivo::test

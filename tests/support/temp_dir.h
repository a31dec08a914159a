#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace kivo::test {

// A folder removed with the object; files addressed relative to it.
class TempDir {
public:
    TempDir();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }
    // Writes (creating folders as needed) and returns the full path.
    QString write(const QString &relative, const QByteArray &bytes) const;
    QByteArray read(const QString &relative) const;
    bool exists(const QString &relative) const;
    QString mkdir(const QString &relative) const;

private:
    QTemporaryDir m_dir;
};

// Reads a file by full path; empty when missing.
QByteArray readFileBytes(const QString &path);
// Path of a fixture beside a test: KIVO_TEST_DATA_DIR/<relative>.
QString fixturePath(const char *dataDir, const QString &relative);

} // namespace kivo::test

/*
 * Puts a KivoLog whose console callback appends to a list in the installed slot and reinstates the
 * former one on destruction, so nested captures must end in reverse order.
 */
#pragma once

#include "services/diagnostics/kivo_log.h"
#include "support/temp_dir.h"

#include <QStringList>
#include <memory>

namespace kivo::test {

// Installs a journal that keeps its lines in memory for the test's lifetime.
class LogCapture {
public:
    LogCapture() {
        KivoLogOptions options;
        options.directory = m_dir.filePath(QStringLiteral("logs"));
        options.stderrOnly = true;
        options.console = [this](LogLevel, const QString &line) { m_lines << line; };
        m_log = std::make_unique<KivoLog>(options);
        m_previous = KivoLog::installInstance(m_log.get());
    }
    ~LogCapture() { KivoLog::installInstance(m_previous); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const QStringList &lines() const { return m_lines; }
    // Lines holding `text`.
    QStringList matching(const QString &text) const { return m_lines.filter(text); }
    bool contains(const QString &text) const { return !matching(text).isEmpty(); }

private:
    TempDir m_dir;
    QStringList m_lines;
    // Declared after the list and the folder, so it is destroyed before them: its callback holds
    // this object's address and writes to m_lines, which is also why copying is deleted.
    std::unique_ptr<KivoLog> m_log;
    KivoLog *m_previous = nullptr;
};

} // namespace kivo::test

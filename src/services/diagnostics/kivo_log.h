#pragma once

#include "core/clock.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LogRedactor;

enum class LogLevel { debug, info, warn, error };

// "D", "I", "W" or "E".
QString logLevelLetter(LogLevel level);
// "LogLevel." and the value's name.
QString logLevelText(LogLevel level);

// Text of a caught error for a journal line (message() of our own errors).
QString errorText(const std::exception &error);
QString errorText(std::exception_ptr error);

// "windows" or "linux": the platform named in session and stall lines.
QString diagnosticsPlatformName();

// What the session header line reports besides version and build number.
struct SessionHeader {
    QString version = QStringLiteral("unknown");
    QString buildNumber = QStringLiteral("0");
    QString packageName;                            // empty: the application's own
    QString hostLabel = QStringLiteral("Android");  // app shell's host label
    QString distributionLabel = QStringLiteral("Sideload");
    bool tvShell = false;
};

// Where the two journal switches are persisted (the preference store).
struct LogPreferences {
    std::function<QCoro::Task<std::optional<bool>>(const QString &key)> readBool;
    std::function<QCoro::Task<>(const QString &key, bool value)> writeBool;
};

class LogFileWorker;

struct KivoLogOptions {
    Clock *clock = nullptr;         // the system clock when null
    QString directory;              // the log folder; "logs" in app data when empty
    LogRedactor *redactor = nullptr; // the shared redactor when null
    // Console echo of non-debug lines; standard output (standard error in
    // stderr-only mode) when not set.
    std::function<void(LogLevel, const QString &entry)> console;
    // Writes nothing to files, echoes every line to standard error (a
    // second process on the same folder, e.g. the sync worker).
    bool stderrOnly = false;
};


// The process-wide diagnostics journal: scrubbed tagged lines in a 500-line
// memory ring, appended in batches to kivo.log with four rotated archives and
// cut to the last 24 hours. File work runs on one worker thread, in order.
class KivoLog : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY revisionChanged)
    Q_PROPERTY(bool verboseHitch READ verboseHitch NOTIFY revisionChanged)

public:
    static constexpr int kRecentCap = 500;
    static constexpr int kFlushDelayMs = 2000;
    static constexpr int kFlushPendingLines = 200;
    static constexpr qint64 kRotateBytes = 1'048'576;
    static constexpr int kArchives = 4;
    static constexpr qint64 kKeepMs = 86'400'000;
    static constexpr qint64 kPruneEveryUs = 3'600'000'000LL;
    static constexpr int kExportMaxChars = 524'288;
    static constexpr int kKeptExports = 3;
    static constexpr int kStackLines = 24;
    static constexpr int kHitchSummaryMs = 5000;
    static inline const QString kPrefEnabled = QStringLiteral("diagnostics_logging_enabled");
    static inline const QString kPrefVerboseHitch = QStringLiteral("diagnostics_verbose_hitch");

    using Options = KivoLogOptions;

    explicit KivoLog(Options options = {}, QObject *parent = nullptr);
    ~KivoLog() override;

    // The journal every static call writes to.
    static KivoLog &instance();
    // Makes `log` the instance (null: back to the process default); returns the previous one.
    static KivoLog *installInstance(KivoLog *log);

    // Static writers on the instance.
    static void i(const QString &tag, const QString &message);
    static void w(const QString &tag, const QString &message, const QString &error = {});
    static void e(const QString &tag, const QString &message, const QString &error = {},
                  const QString &stack = {});
    static void capture(const QString &message);
    static void slow(const QString &tag, const QString &message, qint64 elapsedMs,
                     std::optional<qint64> thresholdMs = std::nullopt);

    // Route the app shell notes; stall, jank and hitch lines print it.
    static void setCurrentRoute(const QString &route);
    static std::optional<QString> currentRoute();
    static QString currentRouteOrDash();
    // The stall watchdog's blame summary (argument: at most that many phases).
    static void setStallSummaryProvider(std::function<QString(int)> provider);
    // Sync worker mode: writes nothing to files, every line to standard error.
    static void setUseStderr(bool on);

    // One line on this journal.
    void add(LogLevel level, const QString &tag, const QString &message, const QString &error = {},
             const QString &stack = {});
    // A line another process already formatted (its standard error), scrubbed and kept as is.
    void addForeignEntry(const QString &entry);
    void slowLine(const QString &tag, const QString &message, qint64 elapsedMs,
                  std::optional<qint64> thresholdMs = std::nullopt);

    void noteSlowTag(const QString &tag);
    void noteJank(qint64 frameMs);
    void noteNotify();
    void noteDesktopEvent(const QString &event, const QString &detail = {});
    QString recentTagsBrief() const;

    void start();
    QCoro::Task<> writeHeader(SessionHeader header);
    // Writes pending lines; completes when every queued file step has run.
    QCoro::Task<> flush();
    QCoro::Task<> pruneExpired();
    QStringList recentLines() const;
    QString directoryPath() const { return m_directory; }
    QCoro::Task<qint64> diskUsage();
    QCoro::Task<QString> exportText();
    // Writes the export to a new owner-only file in exportDirectory() and
    // gives its path; the newest kKeptExports files stay. Throws on failure.
    QCoro::Task<QString> exportShareFile();
    QString exportDirectory() const;
    QCoro::Task<> clear();
    void setEnabled(bool on);
    void setVerboseHitch(bool on);
    QCoro::Task<> ensureVerboseHitchReady();

    bool enabled() const { return m_enabled.load(); }
    bool verboseHitch() const { return m_verboseHitch; }
    int revision() const { return m_revision; }
    bool stderrOnly() const { return m_stderrOnly; }
    Clock &clock() const { return *m_clock; }
    void setStderrOnly(bool on) { m_stderrOnly = on; }

    void setPreferences(LogPreferences prefs) { m_prefs = std::move(prefs); }
    // Runs the preference saves (after the next frame in the app); at once by default.
    void setSaveScheduler(std::function<void(std::function<void()>)> schedule) {
        m_saveScheduler = std::move(schedule);
    }

    // Finishes pending writes and stops the file thread; lines after it stay in memory.
    void shutdown();

    // Line helpers, exposed for the export and pruning code and tests.
    static QString formatTimestamp(std::int64_t utcMicros);
    static std::optional<std::int64_t> lineTimestampMs(QStringView line);
    static QString keepRecentLogText(const QString &text, std::int64_t cutoffMs);
    static QString trimStack(const QString &stack);

signals:
    void revisionChanged();
    void verboseHitchRestored();

private:
    QString buildEntry(LogLevel level, const QString &tag, const QString &message, const QString &error,
                       const QString &stack) const;
    void addEntry(LogLevel level, const QString &entry);
    void echo(LogLevel level, const QString &entry);
    void bumpRevision();
    void cancelFlushTimer();
    void syncHitchTimer();
    void stopHitchTimer();
    void armHitchTimer();
    void emitHitchSummary();
    void resetHitchCounters();
    QCoro::Task<> restoreEnabled();
    QCoro::Task<> restoreVerboseHitch();
    void persist(const QString &key, bool value);
    std::int64_t cutoffMs() const;
    static void pruneExports(const QString &folder, const QString &keep);
    QString recentJoined() const;

    Clock *m_clock;
    LogRedactor *m_redactor;
    QString m_directory;
    std::function<void(LogLevel, const QString &)> m_console;
    bool m_stderrOnly;
    std::unique_ptr<LogFileWorker> m_files;

    std::deque<QString> m_recent;
    QStringList m_pending;
    int m_revision = 0;
    Clock::Timer m_flushTimer;
    Clock::Timer m_hitchTimer;
    bool m_started = false;
    std::atomic<bool> m_enabled{true};
    bool m_verboseHitch;
    bool m_verboseHitchSetByUser = false;
    bool m_verboseHitchReady = false;
    bool m_verboseHitchRestoring = false;
    int m_jankCount = 0;
    qint64 m_worstJankMs = 0;
    int m_notifyCount = 0;
    QStringList m_slowTags;
    qint64 m_lastDesktopEventMs = 0;
    LogPreferences m_prefs;
    std::function<void(std::function<void()>)> m_saveScheduler;
};

} // namespace kivo

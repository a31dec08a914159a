/*
 * Turns log calls into timestamped, scrubbed lines, keeps the latest in memory and writes them to
 * disk in batches through LogFileWorker. The static calls go through instance() to add(), which
 * builds the line on the calling thread and passes it to addEntry() on the object's own thread.
 * flush() hands the pending lines to the worker when an error comes, the batch is full or the
 * timer fires. Beside this, janks, notifies and slow tags are counted and summed up periodically
 * while verbose hitch is on. start() restores both switches, and shutdown() hands over what is
 * still pending.
 */
#include "services/diagnostics/kivo_log.h"

#include "core/errors.h"
#include "platform/path_provider.h"
#include "services/diagnostics/log_file_worker.h"
#include "services/diagnostics/log_redactor.h"
#include "services/update/update_channel.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTime>
#include <QTimeZone>
#include <cstdio>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace kivo {

namespace {

// Kept outside KivoLog so that the route and the stall provider can be set before a log exists and
// survive a change of the installed one.
struct Statics {
    std::optional<QString> currentRoute;
    std::function<QString(int)> stallSummaryProvider;
};

Statics &statics() {
    static Statics s;
    return s;
}

// Returns a reference to the pointer, so callers both read and assign through it. It holds no
// ownership.
KivoLog *&installed() {
    static KivoLog *log = nullptr;
    return log;
}

// Logging must work even when the support folder cannot be found, so both a UserFacingError and an
// empty path lead to the temp folder.
QString defaultLogDirectory() {
    QString base;
    try {
        base = PathProvider::current().applicationSupportPath();
    } catch (const UserFacingError &) {
    }
    if (base.isEmpty())
        base = QDir::tempPath();
    return base + QStringLiteral("/logs");
}

void writeStream(FILE *stream, const QString &entry) {
    const QByteArray bytes = entry.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fputc('\n', stream);
    // Flushed per line, so that a line is not left in the stream's buffer if the process dies
    // right after it.
    std::fflush(stream);
}

// ASCII digits only: digits() subtracts '0' from the code unit, which would give nonsense for the
// digits of other scripts that QChar::isDigit accepts.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Digits at [pos, pos+n) as a number; -1 when any is not a digit.
int digits(QStringView s, qsizetype pos, int n) {
    // Lets callers probe positions past the end of a short text without testing its length first.
    if (pos + n > s.size())
        return -1;
    int v = 0;
    for (int k = 0; k < n; ++k) {
        const QChar c = s[pos + k];
        if (!isDigit(c))
            return -1;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

std::optional<std::int64_t> parseIsoMs(QStringView s) {
    // yyyy-MM-ddTHH:mm:ss[.fraction][Z|+hh:mm|-hh:mm]
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const int h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
    // The digit tests must stay in front of the separator tests. A valid se means the text has at
    // least 19 characters, which makes the indexing of s[4] to s[16] valid.
    if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || se < 0 || s[4] != QLatin1Char('-') ||
        s[7] != QLatin1Char('-') || (s[10] != QLatin1Char('T') && s[10] != QLatin1Char(' ')) ||
        s[13] != QLatin1Char(':') || s[16] != QLatin1Char(':'))
        return std::nullopt;
    qsizetype pos = 19;
    int ms = 0;
    if (pos < s.size() && s[pos] == QLatin1Char('.')) {
        ++pos;
        int scale = 100, count = 0;
        // Only the first three digits count, as scale reaches 0 after them: ".5" gives 500 ms and
        // ".123456" gives 123. Later digits are still stepped over, so that pos ends on the zone.
        while (pos < s.size() && isDigit(s[pos])) {
            ms += (s[pos].unicode() - '0') * scale;
            scale /= 10;
            ++pos;
            ++count;
        }
        if (count == 0)
            return std::nullopt;
    }
    const QDate date(y, mo, d);
    const QTime time(h, mi, se, ms);
    // Turns away impossible values such as month 13 or hour 24 before the plain arithmetic below,
    // which would quietly carry them over.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // A time without a zone is taken as local time, and Qt works out the offset for that date.
    if (pos == s.size())
        return QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
    int offsetSec = 0;
    if (s[pos] == QLatin1Char('Z') && pos + 1 == s.size()) {
        offsetSec = 0;
    } else if (s[pos] == QLatin1Char('+') || s[pos] == QLatin1Char('-')) {
        const int oh = digits(s, pos + 1, 2);
        // The colon in the offset is optional, so "+05:30" and "+0530" both give 19800 seconds.
        const qsizetype mpos = (pos + 3 < s.size() && s[pos + 3] == QLatin1Char(':')) ? pos + 4 : pos + 3;
        const int om = digits(s, mpos, 2);
        if (oh < 0 || om < 0 || mpos + 2 != s.size())
            return std::nullopt;
        offsetSec = (oh * 3600 + om * 60) * (s[pos] == QLatin1Char('-') ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // 2440588 is the Julian day of 1970-01-01. "1970-01-02T01:00:00+01:00" is day 1 plus one hour,
    // 90,000,000 ms; taking off the offset of 3,600,000 leaves 86,400,000.
    const std::int64_t days = date.toJulianDay() - 2440588;
    const std::int64_t utcMs = days * 86'400'000 + h * 3'600'000LL + mi * 60'000LL + se * 1000LL + ms;
    return utcMs - offsetSec * 1000LL;
}

} // namespace

QString logLevelLetter(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return QStringLiteral("D");
    case LogLevel::info: return QStringLiteral("I");
    case LogLevel::warn: return QStringLiteral("W");
    case LogLevel::error: return QStringLiteral("E");
    }
    return QStringLiteral("I");
}

QString logLevelText(LogLevel level) {
    // Indexed by the enum's value, so the names must stay in the order of LogLevel.
    static const char *names[] = {"debug", "info", "warn", "error"};
    return QStringLiteral("LogLevel.") + QLatin1String(names[static_cast<int>(level)]);
}

// The program's own error types are tried first because their message() is already a QString;
// other exceptions give their what() read as UTF-8.
QString errorText(const std::exception &error) {
    if (auto *d = dynamic_cast<const DecodeError *>(&error))
        return d->message();
    if (auto *u = dynamic_cast<const UserFacingError *>(&error))
        return u->message();
    return QString::fromUtf8(error.what());
}

QString errorText(std::exception_ptr error) {
    if (!error)
        return {};
    // An exception_ptr cannot be looked into directly, so it is thrown again and caught here.
    // Something thrown that is no std::exception still yields a text.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString diagnosticsPlatformName() {
#ifdef Q_OS_WIN
    return QStringLiteral("windows");
#else
    return QStringLiteral("linux");
#endif
}

// Null or empty options fall back to the shared clock, the shared redactor and the default folder.
// The worker gets the address of m_enabled and so sees the switch change without being told.
// Verbose hitch starts from the build channel and holds that value until restoreVerboseHitch() has
// read the stored one.
KivoLog::KivoLog(Options options, QObject *parent)
    : QObject(parent),
      m_clock(options.clock ? options.clock : &Clock::system()),
      m_redactor(options.redactor ? options.redactor : &LogRedactor::instance()),
      m_directory(options.directory.isEmpty() ? defaultLogDirectory() : options.directory),
      m_console(std::move(options.console)),
      m_stderrOnly(options.stderrOnly),
      m_files(std::make_unique<LogFileWorker>(m_directory, &m_enabled)),
      m_verboseHitch(parseUpdateChannel(buildChannelName()) == UpdateChannel::dev) {}

KivoLog::~KivoLog() {
    // Unregisters only itself, so instance() does not hand out a dead log, while another log
    // installed since then stays in place.
    if (installed() == this)
        installed() = nullptr;
    shutdown();
}

void KivoLog::shutdown() {
    cancelFlushTimer();
    m_hitchTimer.cancel();
    // A destructor cannot await flush(), so the remaining lines are appended directly, and before
    // stop(). Clearing m_pending keeps a second call from writing them twice.
    if (!m_pending.isEmpty() && !m_stderrOnly) {
        const QString text = m_pending.join(QString());
        m_pending.clear();
        m_files->append(text, m_clock->nowUs(), cutoffMs());
    }
    m_files->stop();
}

KivoLog &KivoLog::instance() {
    if (KivoLog *log = installed())
        return *log;
    // Built once, on the first call that finds no installed log. If that happens on another
    // thread, the log is moved to the application's thread, because its queued entries need a
    // running event loop. The move has to happen here, as Qt lets an object be pushed away only
    // from the thread it lives in.
    static KivoLog *fallback = [] {
        static KivoLog log;
        if (auto *app = QCoreApplication::instance(); app && log.thread() != app->thread())
            log.moveToThread(app->thread());
        return &log;
    }();
    return *fallback;
}

// Returns the log that was installed before, so the caller can put it back. Passing null brings
// back the fallback of instance().
KivoLog *KivoLog::installInstance(KivoLog *log) {
    KivoLog *previous = installed();
    installed() = log;
    return previous;
}

void KivoLog::i(const QString &tag, const QString &message) { instance().add(LogLevel::info, tag, message); }

void KivoLog::w(const QString &tag, const QString &message, const QString &error) {
    instance().add(LogLevel::warn, tag, message, error);
}

void KivoLog::e(const QString &tag, const QString &message, const QString &error, const QString &stack) {
    instance().add(LogLevel::error, tag, message, error, stack);
}

// Logged at debug level, which addEntry() does not echo unless the log is stderr-only, so captured
// output is not printed a second time.
void KivoLog::capture(const QString &message) {
    if (message.isEmpty())
        return;
    instance().add(LogLevel::debug, QStringLiteral("print"), message);
}

void KivoLog::slow(const QString &tag, const QString &message, qint64 elapsedMs,
                   std::optional<qint64> thresholdMs) {
    instance().slowLine(tag, message, elapsedMs, thresholdMs);
}

void KivoLog::setCurrentRoute(const QString &route) {
    // An empty route is stored as "/", which keeps it apart from a route that was never set and
    // shows as "-".
    statics().currentRoute = route.isEmpty() ? QStringLiteral("/") : route;
}

std::optional<QString> KivoLog::currentRoute() { return statics().currentRoute; }

QString KivoLog::currentRouteOrDash() { return statics().currentRoute.value_or(QStringLiteral("-")); }

void KivoLog::setStallSummaryProvider(std::function<QString(int)> provider) {
    statics().stallSummaryProvider = std::move(provider);
}

void KivoLog::setUseStderr(bool on) { instance().setStderrOnly(on); }

QString KivoLog::formatTimestamp(std::int64_t utcMicros) {
    std::int64_t ms = utcMicros / 1000;
    int micros = static_cast<int>(utcMicros % 1000);
    // Division rounds toward zero, so times before 1970 need a step down here and again for the
    // day. For -1 the micros become 999 and ms becomes -1, then dayMs becomes 86,399,999 on day
    // -1, which prints 1969-12-31T23:59:59.999999Z.
    if (micros < 0) {
        micros += 1000;
        --ms;
    }
    std::int64_t days = ms / 86'400'000;
    std::int64_t dayMs = ms % 86'400'000;
    if (dayMs < 0) {
        dayMs += 86'400'000;
        --days;
    }
    const QDate date = QDate::fromJulianDay(2440588 + days);
    const int h = static_cast<int>(dayMs / 3'600'000), mi = static_cast<int>(dayMs / 60'000 % 60),
              s = static_cast<int>(dayMs / 1000 % 60), milli = static_cast<int>(dayMs % 1000);
    char buf[48];
    int n;
    // Microseconds are printed only when there are some: 1500 ends in ".001500Z" and 2000 in
    // ".002Z". parseIsoMs() reads both.
    if (micros != 0)
        n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%03dZ", date.year(), date.month(),
                          date.day(), h, mi, s, milli, micros);
    else
        n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year(), date.month(),
                          date.day(), h, mi, s, milli);
    return QString::fromLatin1(buf, n);
}

std::optional<std::int64_t> KivoLog::lineTimestampMs(QStringView line) {
    // A cheap way out for stack lines, which trimStack() indents with spaces.
    if (line.isEmpty() || !isDigit(line[0]))
        return std::nullopt;
    const qsizetype space = line.indexOf(QLatin1Char(' '));
    // The shortest stamp with a zone, such as "2024-01-02T03:04:05Z", has 20 characters, so an
    // earlier space means the line does not start with one.
    if (space < 20)
        return std::nullopt;
    const QStringView head = line.left(space);
    if (auto ms = parseIsoMs(head))
        return ms;
    // Gives Qt's own ISO parser a chance at forms that parseIsoMs() turns down.
    const QDateTime parsed = QDateTime::fromString(head.toString(), Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed.toMSecsSinceEpoch();
}

QString KivoLog::keepRecentLogText(const QString &text, std::int64_t cutoffMs) {
    if (text.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    // A line without a timestamp shares the fate of the last stamped line above it, so a stack
    // goes or stays with its entry. Lines in front of the first stamp are kept.
    bool keep = true;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = n;
        const QStringView line = QStringView(text).mid(start, end - start);
        if (auto ts = lineTimestampMs(line))
            keep = *ts >= cutoffMs;
        if (keep) {
            out += line;
            out += QLatin1Char('\n');
        }
        start = end + 1;
    }
    return out;
}

QString KivoLog::trimStack(const QString &stack) {
    const QStringList pieces = stack.split(QLatin1Char('\n'));
    QStringList kept;
    // The limit counts the pieces as they come, blank ones included, so fewer than kStackLines
    // lines may be left.
    for (qsizetype k = 0; k < pieces.size() && k < kStackLines; ++k) {
        QString piece = pieces[k];
        if (piece.endsWith(QLatin1Char('\r')))
            piece.chop(1);
        if (piece.trimmed().isEmpty())
            continue;
        // The indent marks a continuation: lineTimestampMs() finds no digit in front, so a stack
        // line that begins with a number is not taken for a new entry.
        kept.append(QStringLiteral("    ") + piece);
    }
    return kept.join(QLatin1Char('\n'));
}

// Gives "<time> I/hwnd: message | error", with the stack on indented lines below.
// recentTagsBrief() and lineTimestampMs() depend on this layout, above all on the space right
// after the timestamp, so change them together.
QString KivoLog::buildEntry(LogLevel level, const QString &tag, const QString &message, const QString &error,
                            const QString &stack) const {
    QString head = formatTimestamp(m_clock->nowUs());
    head += QLatin1Char(' ');
    head += logLevelLetter(level);
    head += QLatin1Char('/');
    head += tag;
    head += QLatin1String(": ");
    head += message;
    if (!error.isEmpty()) {
        head += QLatin1String(" | ");
        head += error;
    }
    // Scrubbed as one text after joining, so tag, message and error all pass through the redactor.
    // The stack is scrubbed apart, once it is cut to length.
    QString entry = m_redactor->scrub(head);
    if (!stack.isEmpty()) {
        const QString trimmed = trimStack(stack);
        if (!trimmed.isEmpty()) {
            entry += QLatin1Char('\n');
            entry += m_redactor->scrub(trimmed);
        }
    }
    return entry;
}

void KivoLog::add(LogLevel level, const QString &tag, const QString &message, const QString &error,
                  const QString &stack) {
    if (!m_enabled.load())
        return;
    // Built before the change of thread, so the timestamp tells when the call was made and not
    // when the queue got to it, and the queued text is already scrubbed.
    QString entry = buildEntry(level, tag, message, error, stack);
    if (QThread::currentThread() != thread()) {
        // With this as the context object, Qt drops the queued call if the log is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, level, entry = std::move(entry)] { addEntry(level, entry); }, Qt::QueuedConnection);
        return;
    }
    addEntry(level, entry);
}

// The entry is taken as finished text: it gets no new timestamp or tag but is still scrubbed here.
void KivoLog::addForeignEntry(const QString &entry) {
    if (!m_enabled.load() || entry.trimmed().isEmpty())
        return;
    QString scrubbed = m_redactor->scrub(entry);
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, scrubbed = std::move(scrubbed)] { addEntry(LogLevel::debug, scrubbed); },
            Qt::QueuedConnection);
        return;
    }
    addEntry(LogLevel::debug, scrubbed);
}

void KivoLog::addEntry(LogLevel level, const QString &entry) {
    // Tested again because logging may have been switched off while the entry sat in the queue.
    if (!m_enabled.load())
        return;
    m_recent.push_back(entry);
    while (m_recent.size() > static_cast<size_t>(kRecentCap))
        m_recent.pop_front();
    // In stderr-only mode nothing becomes pending, so shutdown() and flush() have no lines for the
    // files.
    if (!m_stderrOnly)
        m_pending.append(entry + QLatin1Char('\n'));
    // Lines of another process (debug level here) are not echoed again.
    if (level != LogLevel::debug || m_stderrOnly)
        echo(level, entry);
    // flush() raises the revision once per batch; this mode returns before it, so the revision has
    // to move here, once per line.
    if (m_stderrOnly) {
        bumpRevision();
        return;
    }
    // An error is written at once, since the process may not live until the timer fires. For other
    // lines a running timer is left alone, so the delay counts from the first pending line and a
    // steady stream cannot keep pushing the write back.
    if (level == LogLevel::error || m_pending.size() >= kFlushPendingLines) {
        flush();
    } else if (!m_flushTimer.active()) {
        m_flushTimer = m_clock->callAfter(kFlushDelayMs, this, [this] { flush(); });
    }
}

void KivoLog::echo(LogLevel level, const QString &entry) {
    // A console hook takes the place of both streams, in stderr-only mode too.
    if (m_console) {
        m_console(level, entry);
        return;
    }
    writeStream(m_stderrOnly ? stderr : stdout, entry);
}

void KivoLog::slowLine(const QString &tag, const QString &message, qint64 elapsedMs,
                       std::optional<qint64> thresholdMs) {
    // A threshold from the caller wins over both defaults. Without one, a step of 20 ms is logged
    // in verbose mode and dropped otherwise; a step exactly at the threshold is logged.
    const qint64 threshold = thresholdMs.value_or(m_verboseHitch ? 16 : 50);
    if (elapsedMs < threshold)
        return;
    add(LogLevel::info, tag, message);
    noteSlowTag(tag);
}

void KivoLog::bumpRevision() {
    // Raised before the signal, so a listener that asks for the revision sees the new value.
    ++m_revision;
    emit revisionChanged();
}

void KivoLog::cancelFlushTimer() { m_flushTimer.cancel(); }

std::int64_t KivoLog::cutoffMs() const { return m_clock->nowMs() - kKeepMs; }

QString KivoLog::recentJoined() const {
    QStringList lines(m_recent.begin(), m_recent.end());
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> KivoLog::flush() {
    // This flush takes everything the timer was set for; the next line added arms a new one.
    cancelFlushTimer();
    QFuture<void> done;
    if (!m_pending.isEmpty()) {
        const QString text = m_pending.join(QString());
        // Emptied before the wait, so lines added meanwhile go into the next batch and are not
        // written twice. The task may be dropped by its caller, as addEntry() does: a QCoro task
        // runs at once up to its first wait, which is after the append. No member is touched once
        // the wait is over.
        m_pending.clear();
        bumpRevision();
        done = m_files->append(text, m_clock->nowUs(), cutoffMs());
    } else {
        // With nothing pending the caller still waits, here for the worker's idle() future.
        done = m_files->idle();
    }
    co_await done;
}

QCoro::Task<> KivoLog::pruneExpired() {
    if (m_stderrOnly)
        co_return;
    co_await m_files->prune(m_clock->nowUs(), cutoffMs());
}

QStringList KivoLog::recentLines() const { return QStringList(m_recent.begin(), m_recent.end()); }

QCoro::Task<qint64> KivoLog::diskUsage() { co_return co_await m_files->measure(); }

QCoro::Task<QString> KivoLog::exportText() {
    QPointer<KivoLog> self(this);
    // Flushed first, so that the latest lines are handed to the worker before it is asked for the
    // text. The log may be destroyed during either wait, which is why self is tested before
    // members are used again.
    co_await flush();
    if (!self)
        co_return QString();
    if (!m_stderrOnly) {
        const std::optional<QString> text = co_await m_files->exportText(m_clock->nowUs(), cutoffMs(), kExportMaxChars);
        if (!self)
            co_return QString();
        if (text && !text->isEmpty())
            co_return *text;
    }
    // Memory serves as the source in stderr-only mode, and also when the worker returns no text or
    // an empty one.
    co_return recentJoined();
}

QCoro::Task<QString> KivoLog::exportShareFile() {
    QString text = co_await exportText();
    if (text.isEmpty())
        text = QStringLiteral("(empty log)\n");
    // A fresh owner-only file under the user's own log folder: nothing another
    // user planted can be written through or handed on.
    const QString folder = exportDirectory();
    const auto failed = [](const QString &why) {
        return UserFacingError(QStringLiteral("Could not write the diagnostics file (%1)").arg(why));
    };
    if (!QDir().mkpath(folder))
        throw failed(QStringLiteral("no folder"));
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The UTC time leads the random part of the name, so sorting by name is sorting by age, which
    // pruneExports() needs.
    const QString stamp = QDateTime::fromMSecsSinceEpoch(m_clock->nowUs() / 1000, Qt::UTC)
                              .toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QTemporaryFile file(QDir(folder).filePath(QStringLiteral("kivo-diagnostics-%1-XXXXXX.log").arg(stamp)));
    // Stays on until the text is written, so a throw on the way removes the partial file. It is
    // turned off below, before file goes out of scope, or the finished export would be deleted
    // too.
    file.setAutoRemove(true);
    if (!file.open())
        throw failed(file.errorString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Flushed here because a full disk may show only when the buffered bytes are really written.
    if (file.write(text.toUtf8()) < 0 || !file.flush())
        throw failed(file.errorString());
    // Cleaned in the same way as the paths in pruneExports(), which tells the new file from the
    // old ones by comparing text.
    const QString path = QDir::cleanPath(file.fileName());
    file.setAutoRemove(false);
    file.close();
    pruneExports(folder, path);
    co_return path;
}

QString KivoLog::exportDirectory() const {
    return QDir(m_directory).filePath(QStringLiteral("exports"));
}

void KivoLog::pruneExports(const QString &folder, const QString &keep) {
    QDir dir(folder);
    // Reversed name order puts the newest export first.
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("kivo-diagnostics-*.log")}, QDir::Files,
                                                  QDir::Name | QDir::Reversed);
    int kept = 0;
    for (const QFileInfo &info : files) {
        // The new file is skipped before the count goes up, so it takes a place of its own: if
        // kKeptExports were 5, the four newest others would stay and the rest would be removed.
        if (QDir::cleanPath(info.absoluteFilePath()) == keep || ++kept < kKeptExports)
            continue;
        QFile::remove(info.absoluteFilePath());
    }
}

QCoro::Task<> KivoLog::clear() {
    // The timer and the pending lines go before the worker is asked to clear; otherwise a later
    // flush would write the old lines into the emptied log.
    cancelFlushTimer();
    m_pending.clear();
    m_recent.clear();
    bumpRevision();
    co_await m_files->clear();
}

void KivoLog::start() {
    if (m_started)
        return;
    // The three tasks below are not awaited, so logging goes on with the starting values until the
    // stored ones arrive.
    m_started = true;
    restoreEnabled();
    restoreVerboseHitch();
    pruneExpired();
}

QCoro::Task<> KivoLog::restoreEnabled() {
    if (!m_prefs.readBool)
        co_return;
    QPointer<KivoLog> self(this);
    std::optional<bool> stored;
    try {
        stored = co_await m_prefs.readBool(kPrefEnabled);
    } catch (...) {
        co_return;
    }
    // Only a stored false changes anything; a missing value, like a failed read above, leaves
    // logging as it is.
    if (!self || !stored || *stored)
        co_return;
    // Set directly instead of through setEnabled(), which would write the value just read back to
    // the preferences. Unlike there, m_recent is emptied as well, so lines logged before the
    // answer came do not stay in memory.
    m_enabled = false;
    m_pending.clear();
    m_recent.clear();
    cancelFlushTimer();
    stopHitchTimer();
    bumpRevision();
}

namespace {
// A baked-in channel wins, then a name ending in ".dev", and last the channel the build is named
// after. An empty package name is replaced by the application's name.
UpdateChannel resolveUpdateChannel(const QString &packageName) {
    if (auto baked = bakedUpdateChannel())
        return *baked;
    const QString name = packageName.isEmpty() ? QCoreApplication::applicationName() : packageName;
    if (name.endsWith(QLatin1String(".dev")))
        return UpdateChannel::dev;
    return parseUpdateChannel(buildChannelName());
}
} // namespace

QCoro::Task<> KivoLog::restoreVerboseHitch() {
    QPointer<KivoLog> self(this);
    // Set before the wait, so that ensureVerboseHitchReady() waits for this run's signal instead
    // of reading the preference a second time.
    m_verboseHitchRestoring = true;
    // Each path on which the log is still alive must end here, or callers waiting for the signal
    // would hang. The flags are set before the signal, so whoever it wakes finds the restore done.
    auto finish = [&] {
        syncHitchTimer();
        m_verboseHitchRestoring = false;
        m_verboseHitchReady = true;
        emit verboseHitchRestored();
    };
    if (m_verboseHitchSetByUser || !m_prefs.readBool) {
        finish();
        co_return;
    }
    const bool before = m_verboseHitch;
    bool value = before;
    try {
        const std::optional<bool> stored = co_await m_prefs.readBool(kPrefVerboseHitch);
        if (!self)
            co_return;
        value = stored.value_or(resolveUpdateChannel({}) == UpdateChannel::dev);
    } catch (...) {
        if (!self)
            co_return;
        value = parseUpdateChannel(buildChannelName()) == UpdateChannel::dev;
    }
    // The user may have set the switch during the wait, and that choice must not be replaced by
    // the stored value.
    if (!m_verboseHitchSetByUser)
        m_verboseHitch = value;
    finish();
    if (!m_verboseHitchSetByUser && value != before)
        bumpRevision();
}

QCoro::Task<> KivoLog::ensureVerboseHitchReady() {
    if (m_verboseHitchReady)
        co_return;
    // A restore is already under way, so its signal is awaited; a log that was not started yet
    // runs the restore itself below.
    if (m_verboseHitchRestoring) {
        co_await qCoro(this, &KivoLog::verboseHitchRestored);
        co_return;
    }
    co_await restoreVerboseHitch();
}

void KivoLog::persist(const QString &key, bool value) {
    if (!m_prefs.writeBool)
        return;
    // The writer, key and value are copied in, so a scheduler may run this later without reaching
    // back into the log.
    auto write = [writer = m_prefs.writeBool, key, value] {
        // The values are passed as parameters because a coroutine copies those into its own frame.
        // Captures would live in this temporary lambda, which is gone while the write is still
        // waiting. A failed write is swallowed, and the setting still holds for this run.
        [](decltype(writer) w, QString k, bool v) -> QCoro::Task<> {
            try {
                co_await w(k, v);
            } catch (...) {
            }
        }(writer, key, value);
    };
    if (m_saveScheduler)
        m_saveScheduler(write);
    else
        write();
}

void KivoLog::setEnabled(bool on) {
    if (m_enabled.load() == on)
        return;
    m_enabled = on;
    if (on) {
        syncHitchTimer();
    } else {
        // Lines not yet written are dropped, while those in m_recent stay readable.
        cancelFlushTimer();
        m_pending.clear();
        stopHitchTimer();
    }
    bumpRevision();
    persist(kPrefEnabled, on);
}

void KivoLog::setVerboseHitch(bool on) {
    // Set before the comparison, so that choosing the current value also counts as a choice and a
    // restore still in progress does not override it.
    m_verboseHitchSetByUser = true;
    if (m_verboseHitch == on) {
        syncHitchTimer();
        return;
    }
    m_verboseHitch = on;
    // Counts from the time before the switch must not turn up in the first new summary.
    resetHitchCounters();
    syncHitchTimer();
    bumpRevision();
    add(LogLevel::info, QStringLiteral("hitch"),
        on ? QStringLiteral("verbose on threshold=16ms (not a stack sampler; extra journal volume)")
           : QStringLiteral("verbose off threshold=40ms"));
    persist(kPrefVerboseHitch, on);
}

QCoro::Task<> KivoLog::writeHeader(SessionHeader header) {
    QPointer<KivoLog> self(this);
    // The header prints the verbose switch, so it waits until the stored value is in place.
    co_await ensureVerboseHitchReady();
    if (!self)
        co_return;
    const UpdateChannel channel = resolveUpdateChannel(header.packageName);
    // Whole minutes east of UTC: 120 for UTC+2, negative to the west.
    const int tzMinutes = QDateTime::currentDateTime().offsetFromUtc() / 60;
    const QString line = QStringLiteral("KIVO ") + header.version + QStringLiteral(" (") + header.buildNumber +
                         QStringLiteral(") host=") + header.hostLabel + QStringLiteral(" channel=") +
                         header.distributionLabel + QStringLiteral(" update=") + updateChannelName(channel) +
                         QStringLiteral(" verboseHitch=") + (m_verboseHitch ? QStringLiteral("true") : QStringLiteral("false")) +
                         QStringLiteral(" os=") + diagnosticsPlatformName() + QLatin1Char(' ') +
                         QSysInfo::prettyProductName() + QStringLiteral(" tv=") +
                         (header.tvShell ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" locale=") +
                         QLocale::system().name() + QStringLiteral(" tzOffset=") + QString::number(tzMinutes) +
                         QLatin1Char('m');
    add(LogLevel::info, QStringLiteral("session"), line);
}

void KivoLog::noteSlowTag(const QString &tag) {
    if (!m_verboseHitch || !enabled() || tag.isEmpty())
        return;
    // Removing the tag before appending keeps the list free of duplicates and in order of last
    // use: with "a,b" noted, another "a" gives "b,a". Beyond eight, the tag unused for longest
    // goes.
    m_slowTags.removeAll(tag);
    m_slowTags.append(tag);
    while (m_slowTags.size() > 8)
        m_slowTags.removeFirst();
}

void KivoLog::noteJank(qint64 frameMs) {
    if (!m_verboseHitch || !enabled())
        return;
    ++m_jankCount;
    m_worstJankMs = std::max(m_worstJankMs, frameMs);
}

void KivoLog::noteNotify() {
    if (!m_verboseHitch || !enabled())
        return;
    ++m_notifyCount;
}

void KivoLog::resetHitchCounters() {
    m_jankCount = 0;
    m_worstJankMs = 0;
    m_notifyCount = 0;
    m_slowTags.clear();
}

void KivoLog::stopHitchTimer() { m_hitchTimer.cancel(); }

void KivoLog::armHitchTimer() {
    // The timer fires once, so it is armed again after each summary, and the chain ends by itself
    // when either switch is off.
    m_hitchTimer = m_clock->callAfter(kHitchSummaryMs, this, [this] {
        emitHitchSummary();
        if (m_verboseHitch && enabled())
            armHitchTimer();
    });
}

void KivoLog::syncHitchTimer() {
    if (!m_verboseHitch || !enabled()) {
        stopHitchTimer();
        return;
    }
    // A running timer is not restarted, so repeated calls cannot put off the next summary.
    if (!m_hitchTimer.active())
        armHitchTimer();
}

void KivoLog::emitHitchSummary() {
    if (!m_verboseHitch || !enabled())
        return;
    // Quiet intervals write nothing; stalls alone do not cause a line, as the provider is asked
    // only after this test.
    if (m_jankCount == 0 && m_notifyCount == 0 && m_slowTags.isEmpty())
        return;
    QString stalls;
    if (statics().stallSummaryProvider)
        stalls = statics().stallSummaryProvider(4);
    add(LogLevel::info, QStringLiteral("hitch"),
        QStringLiteral("summary 5s janks=%1 worst=%2ms notifies=%3 tags=%4 stalls=%5 route=%6")
            .arg(QString::number(m_jankCount), QString::number(m_worstJankMs), QString::number(m_notifyCount),
                 m_slowTags.isEmpty() ? QStringLiteral("-") : m_slowTags.join(QLatin1Char(',')),
                 stalls.isEmpty() ? QStringLiteral("-") : stalls, currentRouteOrDash()));
    resetHitchCounters();
}

void KivoLog::noteDesktopEvent(const QString &event, const QString &detail) {
    if (!enabled())
        return;
    // Tested before the time limit, so an ignored resize does not use up the slot of another
    // event.
    if (event == QLatin1String("resize") && !m_verboseHitch)
        return;
    const qint64 now = m_clock->nowMs();
    // All events share one limit, counted from the last one written: of events at 0, 400 and 1000
    // ms the middle one is dropped, not delayed.
    if (now - m_lastDesktopEventMs < 1000)
        return;
    m_lastDesktopEventMs = now;
    add(LogLevel::info, QStringLiteral("desktop"), detail.isEmpty() ? event : event + QLatin1Char(' ') + detail);
}

QString KivoLog::recentTagsBrief() const {
    if (m_recent.empty())
        return QStringLiteral("-");
    QStringList items;
    // Walks back from the newest entry but prepends, so the up to six items read from oldest to
    // newest. Each is the text between the first space and the next colon, such as "I/hwnd"; an
    // entry without them is skipped and does not count.
    for (auto it = m_recent.rbegin(); it != m_recent.rend() && items.size() < 6; ++it) {
        const qsizetype space = it->indexOf(QLatin1Char(' '));
        if (space < 0)
            continue;
        const QStringView rest = QStringView(*it).mid(space + 1);
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        if (colon < 1)
            continue;
        items.prepend(rest.left(colon).toString());
    }
    return items.isEmpty() ? QStringLiteral("-") : items.join(QLatin1Char(','));
}

} // namespace kivo

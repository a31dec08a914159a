/*
 * Journals the steps of a source's sync as lines that carry the time since the previous mark and
 * since the trace began. begin() and clickSync() put a trace into a registry keyed by the full
 * source id, of() finds it there for other code, and end() writes a last line and takes it out.
 * Each line also carries the stall watchdog's phase and yield age at the moment of marking, so a
 * slow step can be set beside the state of the UI.
 */
#include "services/diagnostics/hwnd_sync_trace.h"

#include "core/clock.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/ui_stall_watchdog.h"

#include <QRegularExpression>
#include <utility>
#include <vector>

namespace kivo {

namespace {

const QString kHwndSyncTraceTag = QStringLiteral("hwnd");

// Read when a trace is opened; a trace keeps a reference to its clock, so changing this does not
// affect open ones, and a clock set here must outlive them.
Clock *g_clock = nullptr;

Clock &traceClock() { return g_clock ? *g_clock : Clock::system(); }

// Open traces by full source id, in the order they were opened.
std::vector<std::pair<QString, std::shared_ptr<HwndSyncTrace>>> &registry() {
    static std::vector<std::pair<QString, std::shared_ptr<HwndSyncTrace>>> r;
    return r;
}

// A replaced trace gives up its slot to the new one, so there is at most one entry per source and
// the order stays as it was. Whoever still holds the old trace can go on marking it.
void store(const QString &sourceId, std::shared_ptr<HwndSyncTrace> trace) {
    auto &r = registry();
    for (auto &entry : r) {
        if (entry.first == sourceId) {
            entry.second = std::move(trace);
            return;
        }
    }
    r.emplace_back(sourceId, std::move(trace));
}

QString stallContext() {
    return QStringLiteral(" stall=") + UiStallWatchdog::phase() + QStringLiteral(" yieldAge=") +
           QString::number(UiStallWatchdog::lastYieldAgeMs()) + QStringLiteral("ms");
}

} // namespace

HwndSyncTrace::HwndSyncTrace(const QString &tag, const QString &sourceId, Clock &clock)
    : m_tag(tag), m_src(shortId(sourceId)), m_clock(clock), m_startMs(clock.monotonicMs()) {}

// Only the printed id is cut: two sources that share their first eight characters keep separate
// traces but look alike in the journal.
QString HwndSyncTrace::shortId(const QString &id) { return id.size() > 8 ? id.left(8) : id; }

std::shared_ptr<HwndSyncTrace> HwndSyncTrace::begin(const QString &tag, const QString &sourceId) {
    auto trace = std::make_shared<HwndSyncTrace>(tag, sourceId, traceClock());
    store(sourceId, trace);
    trace->mark(QStringLiteral("begin"));
    return trace;
}

std::shared_ptr<HwndSyncTrace> HwndSyncTrace::clickSync(const QString &sourceId, const QString &sourceName) {
    // Marked before store() drops it from the registry, so the old trace's last times still count
    // from its own start.
    if (auto open = of(sourceId))
        open->mark(QStringLiteral("replaced"));
    auto trace = std::make_shared<HwndSyncTrace>(QStringLiteral("user-sync"), sourceId, traceClock());
    store(sourceId, trace);
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString name = sourceName;
    // Fields of a line are split by spaces, so a run of white space becomes one underscore: "My
    // List" is written as "My_List".
    name.replace(spaces, QStringLiteral("_"));
    if (name.isEmpty())
        name = QStringLiteral("-");
    KivoLog::i(kHwndSyncTraceTag, QStringLiteral("*** SYNC_BUTTON_CLICK *** src=") + trace->m_src +
                                      QStringLiteral(" name=") + name + QStringLiteral(" reason=manual") +
                                      stallContext() +
                                      QStringLiteral(" — T0; later hwnd lines are +ms since this click "
                                                     "(focus/click death ≠ Windows Not Responding)"));
    trace->m_lastMarkMs = 0;
    trace->mark(QStringLiteral("click"), QStringLiteral("name=") + name + QStringLiteral(" reason=manual"));
    return trace;
}

std::shared_ptr<HwndSyncTrace> HwndSyncTrace::of(const QString &sourceId) {
    for (const auto &entry : registry())
        if (entry.first == sourceId)
            return entry.second;
    return nullptr;
}

void HwndSyncTrace::noteDesktop(const QString &event) {
    // Copy: marking must not see the registry change under it.
    const auto open = registry();
    for (const auto &entry : open)
        entry.second->mark(QStringLiteral("desktop-") + event);
}

void HwndSyncTrace::setClock(Clock *clock) { g_clock = clock; }

void HwndSyncTrace::resetAll() { registry().clear(); }

void HwndSyncTrace::mark(const QString &phase, const QString &detail) {
    // With a start at 1000, marks at 1040 and 1100 print "+40ms sinceClick=40ms" and "+60ms
    // sinceClick=100ms".
    const qint64 t = m_clock.monotonicMs() - m_startMs;
    const qint64 delta = t - m_lastMarkMs;
    m_lastMarkMs = t;
    QString line = m_tag + QStringLiteral(" src=") + m_src + QStringLiteral(" phase=") + phase + QStringLiteral(" +") +
                   QString::number(delta) + QStringLiteral("ms sinceClick=") + QString::number(t) +
                   QStringLiteral("ms") + stallContext();
    if (!detail.isEmpty())
        line += QLatin1Char(' ') + detail;
    KivoLog::i(kHwndSyncTraceTag, line);
}

void HwndSyncTrace::end(const QString &detail) {
    mark(QStringLiteral("end"), detail);
    auto &r = registry();
    // Matches the trace itself and not its source id, so a late end() of a replaced trace leaves
    // the newer one of that source open.
    std::erase_if(r, [this](const auto &entry) { return entry.second.get() == this; });
}

void HwndSyncTrace::noteSqlChunk(qint64 decodeMs, qint64 pumpMs, qint64 rows, qint64 writeMs) {
    ++m_chunks;
    m_rowsTotal += rows;
    m_decodeMsTotal += decodeMs;
    m_writeMsTotal += writeMs;
    m_pumpMsTotal += pumpMs;
    // Logs chunks 1, 25, 50 and so on to keep the journal small. The sums are updated before this
    // return, so a logged line also covers the chunks skipped since the last one.
    if (m_chunks != 1 && m_chunks % 25 != 0)
        return;
    mark(QStringLiteral("sql-chunk"),
         QStringLiteral("i=%1 rows=%2 decode=%3ms write=%4ms pump=%5ms sumRows=%6 sumDecode=%7ms sumWrite=%8ms sumPump=%9ms")
             .arg(m_chunks)
             .arg(rows)
             .arg(decodeMs)
             .arg(writeMs)
             .arg(pumpMs)
             .arg(m_rowsTotal)
             .arg(m_decodeMsTotal)
             .arg(m_writeMsTotal)
             .arg(m_pumpMsTotal));
}

} // namespace kivo

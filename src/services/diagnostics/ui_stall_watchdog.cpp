/*
 * Finds stretches in which the UI loop was held up and says which named phase was open. A
 * self-renewing timer calls beat(), which takes the time since the previous beat as the gap.
 * noteYield() is the second source, fed by loops that report how long they ran before yielding.
 * Both add to a per-phase blame table and write journal lines through the same threshold and rate
 * limit. The journal collects the table through the provider set in start(), and everything shared
 * sits in one State object.
 */
#include "services/diagnostics/ui_stall_watchdog.h"

#include "services/diagnostics/kivo_log.h"
#include "sync_worker/sync_scheduler_state.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <deque>
#include <vector>

namespace kivo {

namespace {

// Running total for one phase path, such as "sync>write"; two paths that differ in any level are
// counted apart.
struct Blame {
    QString phase;
    int count = 0;
    qint64 totalMs = 0;
    qint64 worstMs = 0;
};

// Everything the watchdog remembers, in one struct so that reset() can replace it whole. The clock
// and the scheduler are plain pointers that are not owned here, so they must live as long as they
// are set.
struct State {
    Clock *clock = &Clock::system();
    std::vector<QString> stack;
    std::deque<QString> marks;
    std::vector<Blame> blame; // in order of first blame
    std::vector<std::pair<int, UiStallWatchdog::StallListener>> listeners;
    int nextListenerId = 1;
    bool started = false;
    qint64 lastBeatMs = 0;
    qint64 lastYieldMs = 0;
    qint64 lastWarnMs = 0;
    qint64 longestGapMs = 0;
    std::function<QString()> desktopHints;
    int hintsToken = 0;
    const SyncSchedulerState *sync = nullptr;
    Clock::Timer timer;
};

State &state() {
    static State s;
    return s;
}

// Without an application object there is no main thread to compare with, and the caller is
// accepted.
bool onMainThread() {
    auto *app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

const QString kStall = QStringLiteral("ui-stall");
const QString kFreeze = QStringLiteral("ui-freeze");

} // namespace

// A second call does nothing until reset(), even with another clock. Both time stamps are set to
// now, so the first gap is counted from the start and not from zero.
void UiStallWatchdog::start(Clock *clock) {
    State &s = state();
    if (s.started || !onMainThread())
        return;
    if (clock)
        s.clock = clock;
    s.started = true;
    const qint64 now = s.clock->nowMs();
    s.lastBeatMs = now;
    s.lastYieldMs = now;
    s.lastWarnMs = 0;
    KivoLog::setStallSummaryProvider([](int max) { return takeBlameSummary(max); });
    struct Beat {
        static void arm() {
            State &st = state();
            st.timer = st.clock->callAfter(kBeatMs, nullptr, [] {
                if (!state().started)
                    return;
                // The next timer is set before beat() runs. If a stall listener calls reset(), it
                // then cancels this timer; arming afterwards would bring the heartbeat back on
                // cleared state.
                arm();
                beat();
            });
        }
    };
    Beat::arm();
    mark(QStringLiteral("watchdog:start"));
}

void UiStallWatchdog::reset() {
    State &s = state();
    // Cancelled before the state that holds the timer is replaced. The listener and token counters
    // start over as well.
    s.timer.cancel();
    s = State{};
}

void UiStallWatchdog::enter(const QString &name) {
    if (name.isEmpty() || !onMainThread())
        return;
    State &s = state();
    s.stack.push_back(name);
    // At 17 nested phases the outermost name is dropped, so the innermost ones, which say most
    // about the current work, stay.
    if (s.stack.size() > static_cast<size_t>(kMaxPhases))
        s.stack.erase(s.stack.begin());
    mark(name);
}

void UiStallWatchdog::leave() {
    if (!onMainThread())
        return;
    State &s = state();
    // The stack can be empty here although the calls are paired, because enter() drops the
    // outermost names when nesting is too deep.
    if (!s.stack.empty())
        s.stack.pop_back();
}

// Removes the innermost entry of that name, wherever it stands. Spans of coroutines can end out of
// order: with "a>b" open, leaving a keeps b on the stack. An unknown name changes nothing.
void UiStallWatchdog::leave(const QString &name) {
    if (!onMainThread())
        return;
    State &s = state();
    for (auto it = s.stack.rbegin(); it != s.stack.rend(); ++it) {
        if (*it == name) {
            // base() of a reverse iterator points one element further on. In {a, b, c} with it at
            // b, it.base() is c and std::next(it).base() is b, the one to erase.
            s.stack.erase(std::next(it).base());
            return;
        }
    }
}

void UiStallWatchdog::mark(const QString &name) {
    if (name.isEmpty() || !onMainThread())
        return;
    State &s = state();
    s.marks.push_back(name);
    while (s.marks.size() > static_cast<size_t>(kMaxMarks))
        s.marks.pop_front();
}

// Outermost phase first, as in "sync>write"; "-" when no phase is open.
QString UiStallWatchdog::phase() {
    const State &s = state();
    if (s.stack.empty())
        return QStringLiteral("-");
    return QStringList(s.stack.begin(), s.stack.end()).join(QLatin1Char('>'));
}

QString UiStallWatchdog::recentMarks() {
    const State &s = state();
    if (s.marks.empty())
        return QStringLiteral("-");
    return QStringList(s.marks.begin(), s.marks.end()).join(QLatin1Char('>'));
}

qint64 UiStallWatchdog::lastYieldAgeMs() {
    const State &s = state();
    // Zero means that neither start() nor noteYield() has set a time yet.
    if (s.lastYieldMs == 0)
        return 0;
    return s.clock->nowMs() - s.lastYieldMs;
}

// Lowest duration in milliseconds that is journalled. Without verbose hitches a gap of 400 ms is
// still blamed and passed to the listeners, but gets no line.
int UiStallWatchdog::warnJournalMs() { return KivoLog::instance().verboseHitch() ? 200 : 500; }

void UiStallWatchdog::beat() {
    State &s = state();
    const qint64 now = s.clock->nowMs();
    // The gap includes the normal 100 ms between beats, so 300 ms means a beat about 200 ms late.
    const qint64 gap = now - s.lastBeatMs;
    s.lastBeatMs = now;
    s.longestGapMs = std::max(s.longestGapMs, gap);
    if (gap < kStallMs)
        return;
    const QString ph = phase();
    noteBlame(ph, gap);
    journalGap(gap, now, now - s.lastYieldMs);
    // Iterates over a copy, because a listener may add or remove listeners while it runs. One
    // removed during this round is still called in it.
    const auto listeners = s.listeners;
    for (const auto &entry : listeners)
        entry.second(gap, phase());
}

qint64 UiStallWatchdog::takeLongestGapMs() {
    State &s = state();
    const qint64 v = s.longestGapMs;
    s.longestGapMs = 0;
    return v;
}

// Freezes pass at any time. Shorter stalls must reach the threshold and come at least 2000 ms
// after the last warning: after one at 10000, a 600 ms stall at 11500 is dropped and one at 12000
// passes. Only journal() moves that time stamp.
bool UiStallWatchdog::shouldJournal(qint64 ms, qint64 nowMs) {
    if (ms >= kFreezeMs)
        return true;
    if (ms < warnJournalMs())
        return false;
    const State &s = state();
    if (s.lastWarnMs > 0 && nowMs - s.lastWarnMs < 2000)
        return false;
    return true;
}

void UiStallWatchdog::journal(qint64 ms, qint64 nowMs, const QString &text) {
    KivoLog &log = KivoLog::instance();
    // A freeze is flushed at once, since the process may be ended before it recovers. It leaves
    // lastWarnMs alone and so does not silence the next warning.
    if (ms >= kFreezeMs) {
        log.add(LogLevel::error, kFreeze, text);
        log.noteSlowTag(kFreeze);
        log.flush();
    } else {
        state().lastWarnMs = nowMs;
        log.add(LogLevel::warn, kStall, text);
        log.noteSlowTag(kStall);
    }
}

void UiStallWatchdog::journalGap(qint64 gap, qint64 nowMs, qint64 sinceYield) {
    // Tested before the text is built, since building it calls the desktop hints.
    if (!shouldJournal(gap, nowMs))
        return;
    // The values go through one arg() call with several strings, which fills the places in a
    // single pass. With chained calls, a "%1" inside a phase or mark name would be replaced too.
    QString text = QStringLiteral("gap=%1ms phase=%2 lastYield=%3ms (ms since last pump/yield — NOT sync duration; "
                                  "focus/click death ≠ Not Responding) route=%4 marks=%5 %6")
                       .arg(QString::number(gap), phase(), QString::number(sinceYield),
                            KivoLog::currentRouteOrDash(), recentMarks(), desktopContextSuffix());
    if (gap >= kFreezeMs)
        text += QStringLiteral(" log=") + KivoLog::instance().recentTagsBrief();
    journal(gap, nowMs, text);
}

// Threshold, rate limit and level go by the held time, not by the length of the slice, which is
// only printed.
void UiStallWatchdog::journalHeld(qint64 held, qint64 nowMs, qint64 sliceMs, const QString &label) {
    if (!shouldJournal(held, nowMs))
        return;
    QString text = QStringLiteral("slice %1ms held=%2ms phase=%3 route=%4 marks=%5 %6 (the loop held the main "
                                  "thread this long before yielding)")
                       .arg(QString::number(sliceMs), QString::number(held), label,
                            KivoLog::currentRouteOrDash(), recentMarks(), desktopContextSuffix());
    if (held >= kFreezeMs)
        text += QStringLiteral(" log=") + KivoLog::instance().recentTagsBrief();
    journal(held, nowMs, text);
}

void UiStallWatchdog::noteYield(const QString &label, std::optional<qint64> sliceMs) {
    if (!onMainThread())
        return;
    State &s = state();
    const qint64 now = s.clock->nowMs();
    // Stamped on each call, also when the slice is short or not given, because lastYield in the
    // gap lines depends on it.
    s.lastYieldMs = now;
    if (!sliceMs || *sliceMs < 200)
        return;
    QString ph;
    if (label.isEmpty())
        ph = phase();
    else if (!s.stack.empty())
        ph = phase() + QLatin1Char('>') + label;
    else
        ph = label;
    // Estimates how much of the slice blocked the loop, from how overdue the heartbeat is. With
    // the last beat at 1000, now 1650 and a slice of 600, 1650 - 1000 - 100 gives 550 held. With
    // the last beat at 1600 the result is -50, clamped to 0: the loop was running. Without a
    // heartbeat the whole slice counts as held.
    qint64 held;
    if (s.started && s.lastBeatMs > 0)
        held = std::clamp<qint64>(now - s.lastBeatMs - kBeatMs, 0, *sliceMs);
    else
        held = *sliceMs;
    // Half the slice is enough for blame: 150 of 300 ms counts, 100 of 300 is taken as waiting.
    // Below 200 ms held, journalHeld() writes no line, so such a slice shows only in the blame
    // table.
    if (held >= 200 || 2 * held >= *sliceMs) {
        noteBlame(ph, held);
        journalHeld(held, now, *sliceMs, ph);
    } else {
        KivoLog::instance().add(
            LogLevel::info, kStall,
            QStringLiteral("slice-io %1ms held=%2ms phase=%3 route=%4 (mostly awaited I/O — event loop stayed live)")
                .arg(QString::number(*sliceMs), QString::number(held), ph, KivoLog::currentRouteOrDash()));
    }
}

void UiStallWatchdog::noteBlame(const QString &phase, qint64 ms) {
    State &s = state();
    for (Blame &b : s.blame) {
        if (b.phase == phase) {
            ++b.count;
            b.totalMs += ms;
            b.worstMs = std::max(b.worstMs, ms);
            return;
        }
    }
    // When the table is full, the phase with the smallest total makes room, so the heavy ones
    // survive many short entries.
    if (s.blame.size() >= static_cast<size_t>(kMaxBlame)) {
        auto smallest = std::min_element(s.blame.begin(), s.blame.end(),
                                         [](const Blame &a, const Blame &b) { return a.totalMs < b.totalMs; });
        s.blame.erase(smallest);
    }
    s.blame.push_back(Blame{phase, 1, ms, ms});
}

// Hands over the table and empties it, so each summary covers the time since the previous one. An
// entry reads total, count and worst: gaps of 300 and 500 ms in "sync" give "sync=800ms/2x/500ms".
// With six phases and a max of 4, "+2" is added at the end.
QString UiStallWatchdog::takeBlameSummary(int max) {
    State &s = state();
    if (s.blame.empty())
        return {};
    std::vector<Blame> sorted = std::move(s.blame);
    s.blame.clear();
    std::stable_sort(sorted.begin(), sorted.end(), [](const Blame &a, const Blame &b) { return a.totalMs > b.totalMs; });
    QStringList parts;
    for (size_t k = 0; k < sorted.size() && static_cast<int>(k) < max; ++k) {
        const Blame &b = sorted[k];
        parts.append(b.phase + QLatin1Char('=') + QString::number(b.totalMs) + QStringLiteral("ms/") +
                     QString::number(b.count) + QStringLiteral("x/") + QString::number(b.worstMs) +
                     QStringLiteral("ms"));
    }
    if (static_cast<int>(sorted.size()) > max)
        parts.append(QStringLiteral("+%1").arg(sorted.size() - max));
    return parts.join(QLatin1Char(','));
}

QString UiStallWatchdog::desktopContextSuffix() {
    const State &s = state();
    QString out = QStringLiteral("platform=") + diagnosticsPlatformName();
    // No scheduler set reads the same as an idle one.
    const int depth = s.sync ? s.sync->depth() : 0;
    if (depth < 1) {
        out += QStringLiteral(" sync=idle");
    } else {
        out += QStringLiteral(" sync=busy syncDepth=%1 syncJob=%2 syncCatalogWriter=%3")
                   .arg(QString::number(depth), s.sync->runningJobKey().value_or(QStringLiteral("-")),
                        s.sync->isCatalogWriterBusy() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    if (s.desktopHints) {
        const QString hints = s.desktopHints();
        if (!hints.isEmpty())
            out += QLatin1Char(' ') + hints;
    }
    return out;
}

int UiStallWatchdog::addStallListener(StallListener listener) {
    State &s = state();
    const int id = s.nextListenerId++;
    s.listeners.emplace_back(id, std::move(listener));
    return id;
}

// An id that is not in the list is ignored, so removing twice does no harm.
void UiStallWatchdog::removeStallListener(int id) {
    auto &l = state().listeners;
    l.erase(std::remove_if(l.begin(), l.end(), [id](const auto &e) { return e.first == id; }), l.end());
}

int UiStallWatchdog::setDesktopHints(std::function<QString()> hints) {
    State &s = state();
    s.desktopHints = std::move(hints);
    return ++s.hintsToken;
}

void UiStallWatchdog::clearDesktopHints(int token) {
    State &s = state();
    // If one owner got token 1 and a later one token 2, a late clear with 1 leaves the newer hints
    // in place.
    if (token == s.hintsToken)
        s.desktopHints = nullptr;
}

void UiStallWatchdog::setSyncScheduler(const SyncSchedulerState *scheduler) { state().sync = scheduler; }

} // namespace kivo

// The frame every tracker sync runs in: the entry (credentials, foreground,
// the 15-minute rate limit, the queued job) and the body (in-flight flag,
// start time, phases, quiet section, start, skip and end lines, the final
// notification). Each tracker names its values in a TrackerSyncSpec.
#pragma once

#include "core/enum_names.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
class LibraryTrackers;

// The one phase of the tracker sync that runs; none when none runs.
enum class TrackerSyncPhase { fetching, indexing, matching, merging };
inline constexpr EnumNames<TrackerSyncPhase, 4> kTrackerSyncPhaseNames{
    "TrackerSyncPhase", {"fetching", "indexing", "matching", "merging"}};

// How one tracker's sync runs in the frame.
struct TrackerSyncSpec {
    // How the phase is cleared when the body ends.
    enum class PhaseEnd { plainReset, notified, untouched };
    enum class EndNotify { afterIdle, atOnce };

    QString tracker; // "simkl": the journal's source name
    QString jobName; // "simkl-sync": the background job
    std::function<bool()> precondition;
    bool setsPhase = true;
    bool notifyAtStart = false;
    // The library stays quiet for the whole body.
    bool quietBody = false;
    PhaseEnd phaseEnd = PhaseEnd::plainReset;
    // A failure writes "sync failed: " with the error under the tracker's tag.
    bool warnOnFailure = false;
    EndNotify endNotify = EndNotify::atOnce;
};

class TrackerSyncFrame {
public:
    // Unforced entries within this long of the last start are skipped.
    static constexpr std::int64_t kRateLimitMs = 15 * 60 * 1000;

    enum class Outcome { skipped, succeeded, failed };
    using Body = std::function<QCoro::Task<>(bool force)>;
    using Work = std::function<QCoro::Task<>()>;

    TrackerSyncFrame(LibraryProvider &library, LibraryTrackers &trackers);
    TrackerSyncFrame(const TrackerSyncFrame &) = delete;
    TrackerSyncFrame &operator=(const TrackerSyncFrame &) = delete;

    // The entry: tests the precondition, the foreground and the rate limit
    // (unless forced), then queues `body` as the tracker's job at priority
    // high and waits until it ran (or a newer request of the same name
    // replaced it).
    QCoro::Task<> enter(const TrackerSyncSpec &spec, bool force, Body body);
    // The body frame around the tracker's work; the work's failure never
    // leaves it.
    QCoro::Task<Outcome> run(const TrackerSyncSpec &spec, bool force, Work work);

    bool inFlight(const QString &tracker) const { return m_flags.value(tracker).inFlight; }
    // Monotonic milliseconds of the last body that started; none before it.
    std::optional<std::int64_t> lastStartMs(const QString &tracker) const {
        return m_flags.value(tracker).lastStartMs;
    }

private:
    struct Flags {
        bool inFlight = false;
        std::optional<std::int64_t> lastStartMs;
    };

    bool foreground() const;

    LibraryProvider &m_library;
    LibraryTrackers &m_trackers;
    QHash<QString, Flags> m_flags;
};

} // namespace kivo

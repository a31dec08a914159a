// What the sources part asks of the app shell: the home reveal, the idle
// generation, the yields of a sync and the window state. The lifecycle
// answers it; the sources part never reaches the lifecycle itself.
#pragma once

#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

namespace kivo {

// The shell as the library's work sees it; the lifecycle's methods set it.
struct LibraryShellState {
    bool appForeground = true;
    bool desktopShellActive = true;
    // The thaw after a return to the foreground runs.
    bool shellThawing = false;
};

class SourceShellGate {
public:
    virtual ~SourceShellGate() = default;

    // The home reveal settled (soft syncs then get two slots, adds sync at once).
    virtual bool homeRevealSettled() const = 0;
    virtual QCoro::Task<> waitUntilHomeRevealSettled() = 0;
    // Moves whenever opportunistic work is dropped; an opportunistic sync
    // that sees it move stops.
    virtual int idleGeneration() const = 0;
    // At a soft sync's yield point; false when the sync must stop.
    virtual QCoro::Task<bool> yieldSoftSyncToShell(bool blockUi, int generation, QString reason) = 0;
    // Waits, at most 2 s, while interactive work runs.
    virtual QCoro::Task<> yieldToBrowse(QString reason) = 0;
    // In front, the window active, no thaw and nothing playing.
    virtual bool allowIdleBackgroundWork() const = 0;
    virtual const LibraryShellState &shell() const = 0;
    // Window focus (true) and blur (false).
    virtual void setDesktopShellActive(bool active) = 0;
    // Cancels opportunistic background work; gives the number dropped.
    virtual int dropOpportunisticIdle(const QString &reason) = 0;
    // The labels of the opportunistic background jobs.
    virtual const QSet<QString> &opportunisticJobLabels() const = 0;
    // Runs the owed post-hydrate indexes once the shell is idle.
    virtual void resumePostHydrateIndexesIfNeeded() = 0;
    // Journals what the profile has configured after the sources changed.
    virtual void logSourcesFeatureSummary(const QString &reason) = 0;
};

} // namespace kivo

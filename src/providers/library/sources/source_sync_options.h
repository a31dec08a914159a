#pragma once

#include <QString>

namespace kivo {

// How a sync of one source is asked for.
struct SourceSyncOptions {
    // Blocking: no soft slot, no quiet mode, listeners notified at each step.
    bool blockUi = false;
    QString reason = QStringLiteral("unspecified");
    // Xtream and Stalker: prefetch on-demand titles afterwards.
    bool refreshVod = false;
    // Failures reach the caller instead of only the journal.
    bool rethrowErrors = false;
};

} // namespace kivo

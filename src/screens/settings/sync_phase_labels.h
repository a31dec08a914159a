#pragma once

#include <QString>
#include <optional>

namespace kivo {

class AppLocalizations;
enum class SyncPhase;
enum class TrackerSyncPhase;

// The texts of a running profile sync's phase; "Syncing…" before the first
// phase (or for a name no phase has).
QString syncPhaseLabel(const AppLocalizations &texts, std::optional<SyncPhase> phase);
QString syncPhaseLabel(const AppLocalizations &texts, const std::optional<QString> &phaseName);
// The texts of a tracker sync's phase; "Syncing…" without one.
QString trackerSyncPhaseLabel(const AppLocalizations &texts, std::optional<TrackerSyncPhase> phase);

} // namespace kivo

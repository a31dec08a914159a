/*
 * Turns sync phases into localized texts. The overload taking a name finds the matching enum value
 * and hands it to the enum overload; tracker phases have their own switch. An absent phase or an
 * unknown name gives the general syncing text.
 */
#include "screens/settings/sync_phase_labels.h"

#include "l10n/app_localizations.h"
#include "providers/library/trackers/tracker_sync_frame.h"
#include "services/sync/profile_sync_service.h"

#include <array>

namespace kivo {

QString syncPhaseLabel(const AppLocalizations &t, std::optional<SyncPhase> phase) {
    if (!phase)
        return t.syncing();
    // There is no default label, so compilers can warn when a new phase is left out; the return
    // below catches values outside the enum.
    switch (*phase) {
    case SyncPhase::downloading:
        return t.syncPhaseDownloading();
    case SyncPhase::readingLocal:
        return t.syncPhaseReadingLocal();
    case SyncPhase::merging:
        return t.syncPhaseMerging();
    case SyncPhase::uploading:
        return t.syncPhaseUploading();
    case SyncPhase::applyingLibrary:
        return t.syncPhaseApplyingLibrary();
    case SyncPhase::applyingPrefs:
        return t.syncPhaseApplyingPrefs();
    }
    return t.syncing();
}

QString syncPhaseLabel(const AppLocalizations &t, const std::optional<QString> &phaseName) {
    // Kept by hand: a phase missing here would get the general text by name even if the enum
    // overload knows it.
    static constexpr std::array kPhases{SyncPhase::downloading,     SyncPhase::readingLocal,
                                        SyncPhase::merging,         SyncPhase::uploading,
                                        SyncPhase::applyingLibrary, SyncPhase::applyingPrefs};
    if (phaseName)
        for (SyncPhase phase : kPhases)
            if (syncPhaseName(phase) == *phaseName)
                return syncPhaseLabel(t, phase);
    return t.syncing();
}

QString trackerSyncPhaseLabel(const AppLocalizations &t, std::optional<TrackerSyncPhase> phase) {
    if (!phase)
        return t.syncing();
    switch (*phase) {
    case TrackerSyncPhase::fetching:
        return t.trackerSyncFetching();
    case TrackerSyncPhase::indexing:
        return t.trackerSyncIndexing();
    case TrackerSyncPhase::matching:
        return t.trackerSyncMatching();
    case TrackerSyncPhase::merging:
        return t.trackerSyncMerging();
    }
    return t.syncing();
}

} // namespace kivo

/*
 * Holds the live quality and scrub modes in memory; setting a mode to its current value does
 * nothing, and the layout picks the starting scrub mode without a signal.
 */
#include "providers/library/settings/profile_live_settings.h"

namespace kivo {

ProfileLiveSettings::ProfileLiveSettings(bool tvLayout, QObject *parent)
    : QObject(parent), m_scrub(tvLayout ? LiveScrubMode::program : LiveScrubMode::timeline) {}

void ProfileLiveSettings::setLiveQualityMode(LiveQualityMode mode) {
    if (mode == m_quality)
        return;
    m_quality = mode;
    emit liveQualityModeChanged();
}

void ProfileLiveSettings::setLiveScrubMode(LiveScrubMode mode) {
    if (mode == m_scrub)
        return;
    m_scrub = mode;
    emit liveScrubModeChanged();
}

} // namespace kivo

/*
 * Replaces the display record whole, then compares it with a copy of the old one, so slots reading
 * a changed field already see its new value.
 */
#include "providers/library/settings/profile_display_settings.h"

namespace kivo {

void ProfileDisplaySettings::setValue(const DisplaySettings &value) {
    const DisplaySettings before = m_value;
    m_value = value;
    if (before.showMusicTab != value.showMusicTab)
        emit showMusicTabChanged();
    if (before.moviesCoverOrientation != value.moviesCoverOrientation)
        emit moviesCoverOrientationChanged();
    if (before.layoutMode != value.layoutMode)
        emit layoutModeChanged();
}

} // namespace kivo

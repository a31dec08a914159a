/*
 * Swaps in a new metadata record and compares it field by field with the old one, emitting one
 * signal for each difference. The signals follow the assignment, so a slot that reads several
 * fields sees the new record complete.
 */
#include "providers/library/settings/profile_metadata_settings.h"

namespace kivo {

void ProfileMetadataSettings::setValue(const MetadataSettings &value) {
    // Copied first, as the assignment below destroys the old values.
    const MetadataSettings before = m_value;
    m_value = value;
    if (before.provider != value.provider)
        emit providerChanged();
    if (before.enrichMediaServers != value.enrichMediaServers)
        emit enrichMediaServersChanged();
    if (before.wantSimklLink != value.wantSimklLink)
        emit wantSimklLinkChanged();
    if (before.wantTraktLink != value.wantTraktLink)
        emit wantTraktLinkChanged();
    if (before.wantSerializdLink != value.wantSerializdLink)
        emit wantSerializdLinkChanged();
    if (before.wantBetaseriesLink != value.wantBetaseriesLink)
        emit wantBetaseriesLinkChanged();
    if (before.simklScrobbleEnabled != value.simklScrobbleEnabled)
        emit simklScrobbleEnabledChanged();
    if (before.serializdScrobbleEnabled != value.serializdScrobbleEnabled)
        emit serializdScrobbleEnabledChanged();
}

} // namespace kivo

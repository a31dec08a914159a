/*
 * Keeps the playback settings in memory and signals what changed; writing to the store is left to
 * the callers. Track languages and skip switches arrive as whole records and are compared field by
 * field, while the other settings return early when the value is unchanged.
 */
#include "providers/library/settings/profile_playback_settings.h"

#include "services/storage/library_store.h"

namespace kivo {

// Starting from the standard speeds gives the cycle a usable list before a stored choice is set.
ProfilePlaybackSettings::ProfilePlaybackSettings(QObject *parent)
    : QObject(parent), m_speeds(LibraryStore::kStandardPlaybackSpeeds) {}

// Changing the audio mode and audio language together emits those two signals and leaves the
// subtitle ones quiet.
void ProfilePlaybackSettings::setTrackLanguages(const TrackLanguageSettings &value) {
    const TrackLanguageSettings before = m_tracks;
    m_tracks = value;
    if (before.subtitleLanguage != value.subtitleLanguage)
        emit subtitleLanguageChanged();
    if (before.audioMode != value.audioMode)
        emit audioModeChanged();
    if (before.audioLanguage != value.audioLanguage)
        emit audioLanguageChanged();
    if (before.rememberLastSubtitlePick != value.rememberLastSubtitlePick)
        emit rememberLastSubtitlePickChanged();
    if (before.rememberLastAudioPick != value.rememberLastAudioPick)
        emit rememberLastAudioPickChanged();
}

void ProfilePlaybackSettings::setSkipSegments(const SkipSegmentSettings &value) {
    const SkipSegmentSettings before = m_skip;
    m_skip = value;
    if (before.autoSkipIntro != value.autoSkipIntro)
        emit autoSkipIntroChanged();
    if (before.autoSkipRecap != value.autoSkipRecap)
        emit autoSkipRecapChanged();
    if (before.autoSkipCredits != value.autoSkipCredits)
        emit autoSkipCreditsChanged();
}

// Takes the list as it comes, without normalising. The comparison heeds order, so the same speeds
// in another order count as a change.
void ProfilePlaybackSettings::setCyclePlaybackSpeeds(const QList<double> &speeds) {
    if (speeds == m_speeds)
        return;
    m_speeds = speeds;
    emit cyclePlaybackSpeedsChanged();
}

void ProfilePlaybackSettings::setSoftwareVideoDecoder(bool on) {
    if (on == m_softwareDecoder)
        return;
    m_softwareDecoder = on;
    emit softwareVideoDecoderChanged();
}

void ProfilePlaybackSettings::setCastServerTranscodeFallback(bool on) {
    if (on == m_castFallback)
        return;
    m_castFallback = on;
    emit castServerTranscodeFallbackChanged();
}

void ProfilePlaybackSettings::setMediaServerStreamQuality(MediaServerStreamQuality quality) {
    if (quality == m_serverQuality)
        return;
    m_serverQuality = quality;
    emit mediaServerStreamQualityChanged();
}

} // namespace kivo

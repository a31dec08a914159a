// The playback settings of a profile as properties with their own signals.
#pragma once

#include "models/playback_preferences.h"
#include "models/skip_segment_settings.h"
#include "models/track_language_settings.h"

#include <QList>
#include <QObject>
#include <QString>

namespace kivo {

// Track languages, segment skipping, the speed cycle, the decoder, the cast
// fallback and the media-server quality of one profile. Each field is a
// property with its own change signal. The track languages and the skip
// switches are stored as one record each (LibraryStore::kTrackLanguageSettingsKey,
// kSkipSegmentSettingsKey); the others under their own entries.
class ProfilePlaybackSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString subtitleLanguage READ subtitleLanguage NOTIFY subtitleLanguageChanged)
    Q_PROPERTY(QString audioMode READ audioModeName NOTIFY audioModeChanged)
    Q_PROPERTY(QString audioLanguage READ audioLanguage NOTIFY audioLanguageChanged)
    Q_PROPERTY(
        bool rememberLastSubtitlePick READ rememberLastSubtitlePick NOTIFY rememberLastSubtitlePickChanged)
    Q_PROPERTY(bool rememberLastAudioPick READ rememberLastAudioPick NOTIFY rememberLastAudioPickChanged)
    Q_PROPERTY(bool autoSkipIntro READ autoSkipIntro NOTIFY autoSkipIntroChanged)
    Q_PROPERTY(bool autoSkipRecap READ autoSkipRecap NOTIFY autoSkipRecapChanged)
    Q_PROPERTY(bool autoSkipCredits READ autoSkipCredits NOTIFY autoSkipCreditsChanged)
    Q_PROPERTY(QList<double> cyclePlaybackSpeeds READ cyclePlaybackSpeeds NOTIFY cyclePlaybackSpeedsChanged)
    Q_PROPERTY(bool softwareVideoDecoder READ softwareVideoDecoder NOTIFY softwareVideoDecoderChanged)
    Q_PROPERTY(bool castServerTranscodeFallback READ castServerTranscodeFallback NOTIFY
                   castServerTranscodeFallbackChanged)
    Q_PROPERTY(QString mediaServerStreamQuality READ mediaServerStreamQualityName NOTIFY
                   mediaServerStreamQualityChanged)

public:
    explicit ProfilePlaybackSettings(QObject *parent = nullptr);

    // Must stay a reference to the member: saveAfterFrame() holds on to it across a frame and
    // reads the record again just before writing. A returned copy would be gone by then.
    const TrackLanguageSettings &trackLanguages() const { return m_tracks; }
    QString subtitleLanguage() const { return m_tracks.subtitleLanguage; }
    AudioTrackMode audioMode() const { return m_tracks.audioMode; }
    QString audioLanguage() const { return m_tracks.audioLanguage; }
    bool rememberLastSubtitlePick() const { return m_tracks.rememberLastSubtitlePick; }
    bool rememberLastAudioPick() const { return m_tracks.rememberLastAudioPick; }
    // Takes the record; signals each field that changed.
    void setTrackLanguages(const TrackLanguageSettings &value);

    // A reference for the same reason as trackLanguages(), since the skip saver also reads it
    // after the frame.
    const SkipSegmentSettings &skipSegments() const { return m_skip; }
    bool autoSkipIntro() const { return m_skip.autoSkipIntro; }
    bool autoSkipRecap() const { return m_skip.autoSkipRecap; }
    bool autoSkipCredits() const { return m_skip.autoSkipCredits; }
    // Replaces all the switches at once, so to change one, start from a copy of skipSegments().
    // Signals each switch that changed.
    void setSkipSegments(const SkipSegmentSettings &value);

    // A non-empty ascending subset of LibraryStore::kStandardPlaybackSpeeds.
    const QList<double> &cyclePlaybackSpeeds() const { return m_speeds; }
    // Expects speeds already passed through LibraryStore::normalizePlaybackSpeeds(), as
    // LibrarySettings does; an unnormalised list would break the rule above. An equal list emits
    // nothing.
    void setCyclePlaybackSpeeds(const QList<double> &speeds);

    // Returned by value, so a delayed save has to call this again through a lambda instead of
    // keeping a reference.
    bool softwareVideoDecoder() const { return m_softwareDecoder; }
    void setSoftwareVideoDecoder(bool on);

    bool castServerTranscodeFallback() const { return m_castFallback; }
    // Changes the value in memory and signals; LibrarySettings::saveCastServerTranscodeFallback()
    // also stores it.
    void setCastServerTranscodeFallback(bool on);

    MediaServerStreamQuality mediaServerStreamQuality() const { return m_serverQuality; }
    // Updates memory and signals a real change, but writes nothing to the store.
    void setMediaServerStreamQuality(MediaServerStreamQuality quality);

signals:
    // This signal and the next four come from setTrackLanguages(); one call can emit several,
    // after the whole record is in place.
    void subtitleLanguageChanged();
    void audioModeChanged();
    void audioLanguageChanged();
    void rememberLastSubtitlePickChanged();
    void rememberLastAudioPickChanged();
    // The three skip signals come from setSkipSegments(), one for each switch that differs.
    void autoSkipIntroChanged();
    void autoSkipRecapChanged();
    void autoSkipCreditsChanged();
    void cyclePlaybackSpeedsChanged();
    void softwareVideoDecoderChanged();
    void castServerTranscodeFallbackChanged();
    void mediaServerStreamQualityChanged();

private:
    // Gives the property its text form; C++ callers use audioMode() and get the enum.
    QString audioModeName() const { return AudioTrackModeX::name(m_tracks.audioMode); }
    QString mediaServerStreamQualityName() const { return MediaServerStreamQualityX::name(m_serverQuality); }

    TrackLanguageSettings m_tracks;
    SkipSegmentSettings m_skip;
    // Filled by the constructor, so the list follows the rule of cyclePlaybackSpeeds() from the
    // start.
    QList<double> m_speeds;
    // This and the two defaults below hold until a setter is called. Setting the same value as the
    // default emits nothing, so a reader has to fetch the starting value itself.
    bool m_softwareDecoder = false;
    bool m_castFallback = false;
    MediaServerStreamQuality m_serverQuality = MediaServerStreamQuality::original;
};

} // namespace kivo

#pragma once

#include "models/caption_style_settings.h"
#include "models/media_item.h"
#include "models/track_language_settings.h"
#include "providers/playback/playback_part.h"
#include "services/playback/playback_engine.h"
#include "services/playback/track_language.h"
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class SignalLatch;

// The audio and subtitle tracks of the session: the menus, the choice by
// the profile's track languages, the hand picks of a language session and
// the caption look on the engine.
class PlaybackTracks : public PlaybackPart {
public:
    explicit PlaybackTracks(PlaybackProvider &session);
    ~PlaybackTracks() override;
    // Before an open: the whole caption look on an engine that has not had
    // it (the engine keeps it from one file to the next).
    QCoro::Task<> applyCaptionLookFresh();
    QCoro::Task<> applyCaptionLook() { return applyCaptionRenderingMode(m_captionStyle); }

    // ---- Audio and subtitle tracks (playback_tracks.cpp).
    // The engine's selection; all "auto" without an engine.
    EngineTrackSelection track() const;
    // What the track menus offer: the engine's real tracks, then the item's
    // external renditions not yet among them.
    QList<EngineMediaTrack> selectableAudioTracks() const;
    QList<EngineMediaTrack> selectableSubtitleTracks() const;
    bool hasSelectableAudio() const { return selectableAudioTracks().size() > 1; }
    bool hasSelectableSubtitles() const { return !selectableSubtitleTracks().isEmpty(); }
    // Chooses audio, then subtitles, from the profile's track languages;
    // unforced runs leave a settled choice alone. Runs one at a time.
    QCoro::Task<> maybeApplyLanguagePreferences(bool force = false);
    QCoro::Task<> applyCatalogTracks();
    // Before a reload in place: the automatic choice runs again, hand picks stay.
    void markLanguagePrefsDirtyForReload();
    struct LanguageFlags {
        bool audioApplied = false;
        bool subtitleApplied = false;
        bool subtitlePrimaryMatch = false;
        bool userPickedAudio = false;
        bool userPickedSubtitle = false;
        bool operator==(const LanguageFlags &) const = default;
    };
    const LanguageFlags &languageFlags() const { return m_langFlags; }

    // ---- Hand picks and language sessions (playback_track_picks.cpp).
    // A track of the selectable lists, the off entry ("no") or an edition
    // entry; the pick wins over the automatic choice for the session.
    QCoro::Task<> setAudioTrack(EngineMediaTrack track);
    QCoro::Task<> setSubtitleTrack(EngineMediaTrack track);
    QString languageSessionKey(const MediaItem &item) const;
    const QString &languageSessionId() const { return m_languageSessionId; }
    const std::optional<SessionTrackPick> &sessionAudioPick() const { return m_sessionAudioPick; }
    const std::optional<SessionTrackPick> &sessionSubtitlePick() const { return m_sessionSubtitlePick; }
    // Opens another edition of the current title at the position reached.
    QCoro::Task<> openEditionKeepingPosition(MediaItem item);

    // ---- Captions (playback_captions.cpp).
    // Keeps the look (and the folder of imported fonts) and applies it to the engine.
    QCoro::Task<> applyCaptionStyle(CaptionStyleSettings settings, std::optional<QString> extraFontsDir);
    const CaptionStyleSettings &captionStyle() const { return m_captionStyle; }
    const std::optional<QString> &captionModeKey() const { return m_captionModeKey; }

    // ---- For the session and its other parts.
    // Tracks (playback_tracks.cpp).
    bool mpvEngineInUse() const;
    QCoro::Task<> runLanguagePreferences(bool force);
    struct SubtitleOutcome {
        bool applied = false;
        bool primaryMatch = false;
    };
    QCoro::Task<bool> applyPreferredAudio(TrackLanguageSettings settings);
    QCoro::Task<bool> applyOriginalAudio();
    QCoro::Task<SubtitleOutcome> applyPreferredSubtitle(TrackLanguageSettings settings);
    bool audioMatchesPreferred(const QStringList &spoken) const;
    QStringList spokenLanguagePreference(const TrackLanguageSettings &settings) const;
    QStringList subtitlePreferenceCodes(const TrackLanguageSettings &settings) const;
    std::optional<QString> uiLocaleCode() const;
    QStringList contentLocaleCodes() const;
    // An external address the session may hand the engine for the current item.
    bool externalTrackAllowed(const QString &url) const;
    // Selects an engine track, or loads an external one.
    QCoro::Task<> selectTrackOnEngine(bool audio, EngineMediaTrack track);
    std::optional<EngineMediaTrack> currentTrackOf(bool audio) const;
    // Hand picks (playback_track_picks.cpp).
    void resetLanguagePreferenceSession(const MediaItem &item);
    void rememberCurrentTracksForReload();
    QCoro::Task<bool> reapplySessionAudio();
    QCoro::Task<bool> reapplySessionSubtitle();
    QCoro::Task<> rememberAudioPick(EngineMediaTrack track);
    QCoro::Task<> rememberSubtitlePick(EngineMediaTrack track);
    QCoro::Task<bool> trySwitchEdition(QString code, bool audio);
    // Captions (playback_captions.cpp).
    QCoro::Task<> applyCaptionRenderingMode(CaptionStyleSettings settings);
    void reapplyCaptionRenderingModeFresh();
    bool currentSubtitleIsAss() const;

private:
    LanguageFlags m_langFlags;
    // The end of the newest preference application; the next one waits for it.
    std::shared_ptr<SignalLatch> m_langApplyTail;
    QString m_languageSessionId;
    std::optional<SessionTrackPick> m_sessionAudioPick;
    std::optional<SessionTrackPick> m_sessionSubtitlePick;
    // The audio track this application selected: the engine may report it a little later.
    std::optional<EngineMediaTrack> m_audioJustSelected;
    CaptionStyleSettings m_captionStyle;
    std::optional<QString> m_captionFontsDir;
    std::optional<QString> m_captionModeKey;
    // The engine the look of m_captionModeKey was set on (null once it goes).
    QPointer<IPlaybackEngine> m_captionEngine;
};

} // namespace kivo

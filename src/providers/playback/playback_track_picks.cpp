// Tracks picked by hand, kept for the language session and remembered in the profile.
#include "providers/playback/playback_tracks.h"
#include "providers/playback_provider.h"

#include "compat/detach.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library_provider.h"

#include <algorithm>

namespace kivo {
namespace {

// Applies an audio or subtitle track chosen by the user and brings that choice back after a reload
// or a change of edition. setAudioTrack and setSubtitleTrack first try another edition when the id
// has an edition prefix; otherwise they select on the engine, then record the flags and the
// session pick and start a detached save to the profile. The reapply methods later look for the
// stored pick among the tracks then on offer. resetLanguagePreferenceSession drops flags and picks
// once the language session key changes. The object may go away during an await, so members are
// used afterwards only behind a QPointer check.
const QString kPicksTag = QStringLiteral("player");
const QString kEditionAudioPrefix = QStringLiteral("kivo-edition-audio:");
const QString kEditionSubPrefix = QStringLiteral("kivo-edition-sub:");

QString numberOrNull(const std::optional<std::int64_t> &n) {
    return n ? QString::number(*n) : QStringLiteral("null");
}

// A value of blanks alone counts as missing; any other value is returned untrimmed.
QString nonBlankOr(const std::optional<QString> &value, const QString &fallback) {
    return value && !value->trimmed().isEmpty() ? *value : fallback;
}

// The language a picked track stands for: its language, else its title.
std::optional<QString> pickedCode(const EngineMediaTrack &track) {
    if (auto code = TrackLanguage::normalize(QStringView(track.language)))
        return code;
    return TrackLanguage::normalize(QStringView(track.title));
}

QList<SessionTrackCandidate> candidatesOf(const QList<EngineMediaTrack> &tracks) {
    QList<SessionTrackCandidate> out;
    out.reserve(tracks.size());
    for (const EngineMediaTrack &t : tracks)
        out.append({t.id, t.language, t.title});
    return out;
}

} // namespace

// Items with equal keys share their hand picks. Live and catch-up of one stream get the same
// "live:" key. An episode is keyed by series, season and number: series s9, season 2, episode 5
// gives "ep:s9:2:5", and a missing number is written as "null". Other items take the group key of
// the library index, so the items it groups together share one session.
QString PlaybackTracks::languageSessionKey(const MediaItem &item) const {
    if (item.kind == MediaKind::live || item.kind == MediaKind::catchup)
        return QStringLiteral("live:") + item.sourceId.value_or(QString()) + u':' +
               nonBlankOr(item.streamId, item.id);
    if (item.isEpisode())
        return QStringLiteral("ep:") + nonBlankOr(item.seriesId, item.id) + u':' + numberOrNull(item.seasonNumber) +
               u':' + numberOrNull(item.episodeNumber);
    if (m_library)
        if (const std::optional<QString> key = m_library->vod().index().canonicalVodGroupKey(item);
            key && !key->isEmpty())
            return *key;
    // Without a library or a group key the item forms a session of its own.
    return QStringLiteral("vod:") + item.id;
}

// The early return on an equal key is what lets picks survive a reopening of the same title; a new
// key starts with cleared flags and no picks.
void PlaybackTracks::resetLanguagePreferenceSession(const MediaItem &item) {
    const QString key = languageSessionKey(item);
    if (key == m_languageSessionId)
        return;
    m_languageSessionId = key;
    m_langFlags = {};
    m_sessionAudioPick.reset();
    m_sessionSubtitlePick.reset();
}

void PlaybackTracks::rememberCurrentTracksForReload() {
    auto takeCurrent = [this](bool audio, std::optional<SessionTrackPick> &pick) {
        // A pick that already identifies a track stays, so whatever the engine plays at the moment
        // cannot replace the user's choice.
        if (pick && pick->hasIdentity())
            return;
        const std::optional<EngineMediaTrack> current = currentTrackOf(audio);
        const EngineMediaTrack t = current.value_or(EngineMediaTrack{});
        pick = TrackLanguage::sessionPickFromTrack(t.id, t.language, t.title, t.external);
    };
    if (m_langFlags.userPickedSubtitle)
        takeCurrent(false, m_sessionSubtitlePick);
    if (m_langFlags.userPickedAudio)
        takeCurrent(true, m_sessionAudioPick);
}

// False means that no edition was opened and that flags and picks are untouched, so the caller can
// go on with the engine. True comes after the opening has finished.
QCoro::Task<bool> PlaybackTracks::trySwitchEdition(QString code, bool audio) {
    if (!m_s.current)
        co_return false;
    QPointer<PlaybackTracks> self(this);
    auto finding = m_seams.switchToLanguageEdition(*m_s.current, code, audio);
    const std::optional<MediaItem> edition = co_await finding;
    if (!self || !edition)
        co_return false;
    // The pick names just the language, since track ids of the current file say nothing about the
    // tracks of the edition about to open.
    SessionTrackPick pick;
    pick.trackLanguage = code;
    // Flags and pick are set before the opening, so that a preference run on the new item takes
    // the hand pick branch instead of the automatic choice.
    if (audio) {
        m_langFlags.userPickedAudio = true;
        m_langFlags.audioApplied = true;
        m_sessionAudioPick = pick;
    } else {
        m_langFlags.userPickedSubtitle = true;
        m_langFlags.subtitleApplied = true;
        m_langFlags.subtitlePrimaryMatch = true;
        m_sessionSubtitlePick = pick;
    }
    auto opening = openEditionKeepingPosition(*edition);
    co_await opening;
    co_return true;
}

QCoro::Task<> PlaybackTracks::setSubtitleTrack(EngineMediaTrack track) {
    QPointer<PlaybackTracks> self(this);
    // The language code follows the prefix: "kivo-edition-sub:de" asks for an edition with "de"
    // subtitles.
    if (track.id.startsWith(kEditionSubPrefix)) {
        auto switching = trySwitchEdition(track.id.mid(kEditionSubPrefix.size()), false);
        if (co_await switching)
            co_return;
        // False can also mean that this object went away during the await, so this is checked
        // before any member is read.
        if (!self)
            co_return;
    }
    if (!mpvEngineInUse())
        co_return;
    // A refused or failed selection throws out of here before the flags and the pick are written,
    // so a track that was not selected is not remembered.
    auto selecting = selectTrackOnEngine(false, track);
    co_await selecting;
    if (!self)
        co_return;
    m_langFlags.userPickedSubtitle = true;
    m_langFlags.subtitleApplied = true;
    m_langFlags.subtitlePrimaryMatch = true;
    m_sessionSubtitlePick = TrackLanguage::sessionPickFromTrack(track.id, track.language, track.title, track.external);
    // The save runs detached, so the new track is announced without waiting for the settings to be
    // stored. The coroutine holds its own copy of the track.
    detach(rememberSubtitlePick(track), kPicksTag);
    reapplyCaptionRenderingModeFresh();
    notifyListeners();
}

QCoro::Task<> PlaybackTracks::setAudioTrack(EngineMediaTrack track) {
    QPointer<PlaybackTracks> self(this);
    if (track.id.startsWith(kEditionAudioPrefix)) {
        auto switching = trySwitchEdition(track.id.mid(kEditionAudioPrefix.size()), true);
        if (co_await switching)
            co_return;
        if (!self)
            co_return;
    }
    if (!mpvEngineInUse())
        co_return;
    // As with subtitles, an exception here leaves the earlier pick and flags in place.
    auto selecting = selectTrackOnEngine(true, track);
    co_await selecting;
    if (!self)
        co_return;
    m_langFlags.userPickedAudio = true;
    m_langFlags.audioApplied = true;
    m_sessionAudioPick = TrackLanguage::sessionPickFromTrack(track.id, track.language, track.title, track.external);
    detach(rememberAudioPick(track), kPicksTag);
    notifyListeners();
}

// The profile keeps a language, not a track, so the choice can apply to other titles too. Nothing
// is saved when remembering is switched off, when neither language nor title yields a code, or
// when the setting already has that code.
QCoro::Task<> PlaybackTracks::rememberSubtitlePick(EngineMediaTrack track) {
    if (!m_library)
        co_return;
    const TrackLanguageSettings settings = m_library->playbackSettings().trackLanguages();
    if (!settings.rememberLastSubtitlePick)
        co_return;
    std::optional<QString> code;
    // The engine's "no" entry is stored as "off", the value the subtitle setting uses for no
    // subtitles.
    if (track.id == u"no")
        code = QStringLiteral("off");
    else
        code = pickedCode(track);
    if (!code || *code == settings.subtitleLanguage)
        co_return;
    TrackLanguageSettings::Changes changes;
    changes.subtitleLanguage = *code;
    auto saving = m_library->settings().saveTrackLanguageSettings(settings.copyWith(changes));
    co_await saving;
}

QCoro::Task<> PlaybackTracks::rememberAudioPick(EngineMediaTrack track) {
    if (!m_library)
        co_return;
    const TrackLanguageSettings settings = m_library->playbackSettings().trackLanguages();
    if (!settings.rememberLastAudioPick)
        co_return;
    const std::optional<QString> code = pickedCode(track);
    // Mode and language must both agree before the save is skipped. With "de" stored but the mode
    // set to original, picking a "de" track still saves, because the stored language has no effect
    // until the mode is preferred.
    if (!code || (settings.audioMode == AudioTrackMode::preferred && settings.audioLanguage == *code))
        co_return;
    TrackLanguageSettings::Changes changes;
    changes.audioMode = AudioTrackMode::preferred;
    changes.audioLanguage = *code;
    auto saving = m_library->settings().saveTrackLanguageSettings(settings.copyWith(changes));
    co_await saving;
}

// True means the engine's selection was changed. False covers a missing pick, a current track that
// already fits the pick, no candidate and a failed selection.
QCoro::Task<bool> PlaybackTracks::reapplySessionSubtitle() {
    if (!m_sessionSubtitlePick || !m_sessionSubtitlePick->hasIdentity() || !mpvEngineInUse())
        co_return false;
    QPointer<PlaybackTracks> self(this);
    const SessionTrackPick pick = *m_sessionSubtitlePick;
    const EngineMediaTrack current = currentTrackOf(false).value_or(EngineMediaTrack{});
    if (TrackLanguage::trackMatchesSession(current.id, current.language, pick, current.title))
        co_return false;
    std::optional<EngineMediaTrack> chosen;
    if (pick.isOff) {
        chosen = EngineMediaTrack{QStringLiteral("no")};
    } else {
        const QList<EngineMediaTrack> tracks = selectableSubtitleTracks();
        if (const auto id = TrackLanguage::bestSessionTrackId(pick, candidatesOf(tracks))) {
            // The selectable list leaves out "no", so the loop below could not find it and it is
            // built by hand.
            if (*id == u"no")
                chosen = EngineMediaTrack{QStringLiteral("no")};
            for (const EngineMediaTrack &t : tracks)
                if (!chosen && t.id == *id)
                    chosen = t;
        }
        // An external track the item does not list is rebuilt from the address kept in the pick;
        // selectTrackOnEngine still decides whether that address is allowed.
        if (!chosen && pick.uriId && !pick.uriId->trimmed().isEmpty())
            chosen = EngineMediaTrack{*pick.uriId, pick.trackTitle.value_or(QString()),
                                      pick.trackLanguage.value_or(QString()), QString(), true};
    }
    if (!chosen)
        co_return false;
    // A failure becomes false, so runLanguagePreferences can carry on and still announce an audio
    // change made before it.
    try {
        auto selecting = selectTrackOnEngine(false, *chosen);
        co_await selecting;
    } catch (const std::exception &) {
        co_return false;
    }
    if (!self)
        co_return false;
    reapplyCaptionRenderingModeFresh();
    co_return true;
}

// Works like the subtitle version, but a pick marked as off is ignored. No member is used after
// the await, so no lifetime check is needed.
QCoro::Task<bool> PlaybackTracks::reapplySessionAudio() {
    if (!m_sessionAudioPick || !m_sessionAudioPick->hasIdentity() || m_sessionAudioPick->isOff ||
        !mpvEngineInUse())
        co_return false;
    const SessionTrackPick pick = *m_sessionAudioPick;
    const EngineMediaTrack current = currentTrackOf(true).value_or(EngineMediaTrack{});
    if (TrackLanguage::trackMatchesSession(current.id, current.language, pick, current.title))
        co_return false;
    const QList<EngineMediaTrack> tracks = selectableAudioTracks();
    std::optional<EngineMediaTrack> chosen;
    if (const auto id = TrackLanguage::bestSessionTrackId(pick, candidatesOf(tracks)))
        for (const EngineMediaTrack &t : tracks)
            if (!chosen && t.id == *id)
                chosen = t;
    if (!chosen && pick.uriId && !pick.uriId->trimmed().isEmpty())
        chosen = EngineMediaTrack{*pick.uriId, pick.trackTitle.value_or(QString()),
                                  pick.trackLanguage.value_or(QString()), QString(), true};
    if (!chosen)
        co_return false;
    try {
        auto selecting = selectTrackOnEngine(true, *chosen);
        co_await selecting;
    } catch (const std::exception &) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<> PlaybackTracks::openEditionKeepingPosition(MediaItem item) {
    // This must come before the open, while the engine still reports the tracks of the old item.
    rememberCurrentTracksForReload();
    const ms duration = m_s.sessionDuration;
    const ms position = m_s.sessionPosition;
    // A known duration avoids a division by zero, and within the first two seconds the item keeps
    // the progress it came with.
    if (duration > ms(0) && position > ms(2000)) {
        MediaItemChanges changes;
        // The position is passed on as a share of the duration, which also suits an edition of
        // another length. The limits keep it off both ends: 30 s of 3000 s is 0.01 and becomes
        // 0.03, 2940 s is 0.98 and becomes 0.94.
        changes.progress = std::clamp(double(position.count()) / double(duration.count()), 0.03, 0.94);
        item = item.copyWith(changes);
    }
    auto opening = m_p.open(std::move(item), true);
    co_await opening;
}

} // namespace kivo

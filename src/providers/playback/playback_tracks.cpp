// Automatic audio and subtitle choice by the profile's track languages.
#include "providers/playback/playback_tracks.h"
#include "providers/playback_provider.h"

#include "compat/detach.h"
#include "compat/signal_latch.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library_provider.h"
#include <QDebug>

namespace kivo {
namespace {

// Chooses audio and subtitles for the current item from the profile's language settings and
// carries out selections on the engine. maybeApplyLanguagePreferences queues the runs, and
// runLanguagePreferences settles audio first, because the subtitle choice depends on the language
// being heard. The apply methods turn settings into an ordered list of codes, let rank find the
// best external or engine track and pass it to selectTrackOnEngine. The shared flags record what
// is settled, so later unforced runs skip it, and hand picks take precedence over the automatic
// choice. After an await a run checks that the same item is still open before it writes flags.
struct RankCandidate {
    QString language;
    QString title;
    bool isDefault = false;
};

// The first candidate with the highest score, or -1 when none scores above 9.
std::pair<int, int> rank(const QList<RankCandidate> &candidates, const QStringList &codes) {
    int best = -1;
    int bestScore = 0;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const RankCandidate &c = candidates[i];
        const int index = TrackLanguage::matchIndex(c.language, codes, c.title);
        // The place in the code list decides and the default mark breaks ties: a match on the
        // first code scores 1000, on the second 990, and a default track gets 1 more. A default
        // track without a language match scores 1 and falls below the limit.
        const int score = (index >= 0 ? 1000 - 10 * index : 0) + (c.isDefault ? 1 : 0);
        // The strict comparison keeps the earlier of two equal candidates, so list order matters.
        if (best < 0 || score > bestScore) {
            best = int(i);
            bestScore = score;
        }
    }
    if (best < 0 || bestScore <= 9)
        return {-1, bestScore};
    return {best, bestScore};
}

// Engine tracks carry no default mark here, so equal language matches are settled by list order.
QList<RankCandidate> rankCandidates(const QList<EngineMediaTrack> &tracks) {
    QList<RankCandidate> out;
    out.reserve(tracks.size());
    for (const EngineMediaTrack &t : tracks)
        out.append({t.language, t.title, false});
    return out;
}

// Order is kept, because applyOriginalAudio takes the first entry as the original language. Names
// that normalize to the same code appear once, and unrecognised ones are dropped.
QStringList normalizedUnique(const QStringList &raw) {
    QStringList out;
    for (const QString &r : raw)
        if (const auto code = TrackLanguage::normalize(QStringView(r)); code && !out.contains(*code))
            out.append(*code);
    return out;
}

} // namespace

PlaybackTracks::PlaybackTracks(PlaybackProvider &session) : PlaybackPart(session) {}

PlaybackTracks::~PlaybackTracks() = default;

// True also guarantees that m_engine is set; the selectable lists use the pointer on the strength
// of this check. Tizen and webOS hosts get false whatever the engine.
bool PlaybackTracks::mpvEngineInUse() const {
    if (m_options.host == KivoHostKind::tizen || m_options.host == KivoHostKind::webos)
        return false;
    return m_engine && m_engine->kind() == PlaybackEngineKind::mpv;
}

EngineTrackSelection PlaybackTracks::track() const {
    if (!m_engine)
        return {QStringLiteral("auto"), QStringLiteral("auto"), QStringLiteral("auto")};
    return m_engine->trackSelection();
}

bool PlaybackTracks::externalTrackAllowed(const QString &url) const {
    const QString low = url.trimmed().toLower();
    if (low.startsWith(u"http://") || low.startsWith(u"https://"))
        return true;
    // Only an item on this device may name a file of this device.
    if (!m_s.localOrigin || low.isEmpty())
        return false;
    return low.startsWith(u"file:") || !low.contains(u':') || (low.size() > 2 && low[1] == u':');
}

namespace {

// Engine tracks go in first, so an external one with the same id is left out. The pseudo entries
// "auto" and "no" are dropped whatever their case, while duplicates are compared by exact id.
template <typename External>
QList<EngineMediaTrack> selectable(const QList<EngineMediaTrack> &engineTracks, const QList<External> &externals,
                                   const std::function<bool(const QString &)> &allowed) {
    QList<EngineMediaTrack> out;
    QSet<QString> taken;
    for (const EngineMediaTrack &t : engineTracks) {
        const QString id = t.id.trimmed().toLower();
        if (id.isEmpty() || id == u"auto" || id == u"no" || taken.contains(t.id))
            continue;
        taken.insert(t.id);
        out.append(t);
    }
    for (const External &e : externals) {
        if (e.url.isEmpty() || taken.contains(e.url) || !allowed(e.url))
            continue;
        taken.insert(e.url);
        // The address doubles as the track id, which is how selectTrackOnEngine later gets it back
        // as something to load.
        out.append({e.url, e.displayLabel(), e.language.value_or(QString()), QString(), true});
    }
    return out;
}

} // namespace

QList<EngineMediaTrack> PlaybackTracks::selectableAudioTracks() const {
    if (!mpvEngineInUse())
        return {};
    const QList<ExternalAudio> externals = m_s.current ? m_s.current->audioTracks : QList<ExternalAudio>();
    return selectable(m_engine->tracks().audio, externals,
                      [this](const QString &url) { return externalTrackAllowed(url); });
}

QList<EngineMediaTrack> PlaybackTracks::selectableSubtitleTracks() const {
    if (!mpvEngineInUse())
        return {};
    const QList<ExternalSubtitle> externals = m_s.current ? m_s.current->subtitles : QList<ExternalSubtitle>();
    return selectable(m_engine->tracks().subtitles, externals,
                      [this](const QString &url) { return externalTrackAllowed(url); });
}

// Empty when there is no engine or it names no selection. Otherwise the listed track with that id
// is returned in full.
std::optional<EngineMediaTrack> PlaybackTracks::currentTrackOf(bool audio) const {
    if (!m_engine)
        return std::nullopt;
    const EngineTrackSelection selection = m_engine->trackSelection();
    const QString &id = audio ? selection.audio : selection.subtitle;
    if (id.isEmpty())
        return std::nullopt;
    const EngineTracks tracks = m_engine->tracks();
    for (const EngineMediaTrack &t : audio ? tracks.audio : tracks.subtitles)
        if (t.id == id)
            return t;
    // An id that is not in the list, such as "no" or "auto", comes back as a track with just the
    // id, so callers must expect a blank language and title.
    return EngineMediaTrack{id};
}

// Ids the engine lists, and "no" and "auto", are selected directly; any other id is taken as the
// address of an external track. A missing engine or a refused address throws, and the callers in
// the automatic choice turn that into a failed attempt.
QCoro::Task<> PlaybackTracks::selectTrackOnEngine(bool audio, EngineMediaTrack track) {
    if (!m_engine)
        throw std::runtime_error("No player engine is available");
    bool known = track.id == u"no" || track.id == u"auto";
    if (!known) {
        const EngineTracks tracks = m_engine->tracks();
        for (const EngineMediaTrack &t : audio ? tracks.audio : tracks.subtitles)
            if (t.id == track.id)
                known = true;
    }
    if (known) {
        auto selecting = audio ? m_engine->selectAudioTrack(track.id) : m_engine->selectSubtitleTrack(track.id);
        co_await selecting;
        // Recorded once the engine call has returned, so that audioMatchesPreferred judges the new
        // track in the same run.
        if (audio)
            m_audioJustSelected = track;
        co_return;
    }
    if (!externalTrackAllowed(track.id))
        throw std::runtime_error("External track address refused");
    // Blank fields are replaced because the engine is given a title and a language with each added
    // track.
    const QString title = track.title.isEmpty() ? QStringLiteral("external") : track.title;
    const QString language = track.language.isEmpty() ? QStringLiteral("auto") : track.language;
    auto adding = audio ? m_engine->addAudioTrack(track.id, title, language, true)
                        : m_engine->addSubtitleTrack(track.id, title, language, true);
    co_await adding;
    if (audio)
        m_audioJustSelected = track;
}

// The locale reader is an optional callback, so an unset one gives no code, as does a blank
// answer.
std::optional<QString> PlaybackTracks::uiLocaleCode() const {
    if (!m_library || !m_library->locale().readCatalogLocale)
        return std::nullopt;
    const std::optional<QString> value = m_library->locale().readCatalogLocale();
    if (!value || value->trimmed().isEmpty())
        return std::nullopt;
    return value->trimmed();
}

QStringList PlaybackTracks::contentLocaleCodes() const {
    if (!m_library || !m_library->locale().readPreferredContentLocales)
        return {};
    const std::optional<QStringList> list = m_library->locale().readPreferredContentLocales();
    return list ? *list : QStringList();
}

QStringList PlaybackTracks::subtitlePreferenceCodes(const TrackLanguageSettings &settings) const {
    return TrackLanguage::preferenceCodes(settings.subtitleLanguage, contentLocaleCodes(), uiLocaleCode());
}

// Lists the languages in which the viewer needs no subtitles. With "auto" they come from the
// content and interface locales, with a fixed language from that language alone. The setting "off"
// or an unknown language gives an empty list, which audioMatchesPreferred answers with false.
QStringList PlaybackTracks::spokenLanguagePreference(const TrackLanguageSettings &settings) const {
    const QString setting = settings.subtitleLanguage.trimmed().toLower();
    if (setting == u"off")
        return {};
    if (setting == u"auto")
        return TrackLanguage::spokenPreferenceCodes(setting, contentLocaleCodes(), uiLocaleCode());
    const std::optional<QString> code = TrackLanguage::normalize(QStringView(setting));
    return code ? TrackLanguage::spokenPreferenceCodes(*code) : QStringList();
}

bool PlaybackTracks::audioMatchesPreferred(const QStringList &spoken) const {
    if (spoken.isEmpty())
        return false;
    // The track selected in this run comes before the engine's own report; runLanguagePreferences
    // clears it at the start, so it cannot stem from an earlier item.
    const std::optional<EngineMediaTrack> current = m_audioJustSelected ? m_audioJustSelected : currentTrackOf(true);
    if (current && TrackLanguage::demuxerAudioMatchesSpoken(current->language, spoken, current->title, current->id))
        return true;
    const QList<EngineMediaTrack> tracks = selectableAudioTracks();
    if (tracks.isEmpty())
        return false;
    // If the current id is not among the selectable tracks, for example "auto", the first one
    // stands in for what is heard.
    const EngineMediaTrack *judged = &tracks.first();
    if (current && !current->id.isEmpty())
        for (const EngineMediaTrack &t : tracks)
            if (t.id == current->id) {
                judged = &t;
                break;
            }
    return TrackLanguage::demuxerAudioMatchesSpoken(judged->language, spoken, judged->title, judged->id);
}

// External audio of the item is tried before the engine's tracks. True means a track was selected;
// false leaves it to the caller to decide whether the matter is settled.
QCoro::Task<bool> PlaybackTracks::applyPreferredAudio(TrackLanguageSettings settings) {
    QPointer<PlaybackTracks> self(this);
    const QStringList codes = TrackLanguage::preferenceCodes(settings.audioLanguage);
    if (codes.isEmpty() || !m_s.current)
        co_return false;
    const MediaItem item = *m_s.current;
    if (item.hasExternalAudio()) {
        // Both lists are filled in step and skip the same entries, so the index returned by rank
        // fits either of them.
        QList<ExternalAudio> externals;
        QList<RankCandidate> candidates;
        for (const ExternalAudio &a : item.audioTracks) {
            if (a.url.isEmpty() || !externalTrackAllowed(a.url))
                continue;
            externals.append(a);
            candidates.append({a.language.value_or(QString()), a.label.value_or(a.displayLabel()), a.isDefault});
        }
        if (const int winner = rank(candidates, codes).first; winner >= 0) {
            const ExternalAudio &a = externals[winner];
            try {
                auto loading =
                    selectTrackOnEngine(true, {a.url, a.displayLabel(), a.language.value_or(QString()), {}, true});
                co_await loading;
                co_return true;
            } catch (const std::exception &) {
            }
            // A failed external load falls through to the engine's tracks, provided the object
            // still exists.
            if (!self)
                co_return false;
        }
    }
    const QList<EngineMediaTrack> tracks = selectableAudioTracks();
    // One track leaves nothing to choose. The caller does not mark audio as settled in that case,
    // so a later run can try again when more tracks are listed.
    if (tracks.size() <= 1)
        co_return false;
    const int winner = rank(rankCandidates(tracks), codes).first;
    if (winner < 0)
        co_return false;
    try {
        auto selecting = selectTrackOnEngine(true, tracks[winner]);
        co_await selecting;
    } catch (const std::exception &) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> PlaybackTracks::applyOriginalAudio() {
    if (!m_s.current)
        co_return false;
    const QStringList languages = normalizedUnique(m_s.current->audioLanguages);
    if (languages.isEmpty())
        co_return false;
    // The first recognised audio language of the item counts as the original one.
    const QStringList original{languages.first()};
    // Original audio already playing counts as success without touching the engine. The limit of 9
    // is the one rank uses.
    if (const auto current = currentTrackOf(true);
        current && TrackLanguage::score(current->language, original, current->title) > 9)
        co_return true;
    const QList<EngineMediaTrack> tracks = selectableAudioTracks();
    if (tracks.size() <= 1)
        co_return false;
    const int winner = rank(rankCandidates(tracks), original).first;
    if (winner < 0)
        co_return false;
    try {
        auto selecting = selectTrackOnEngine(true, tracks[winner]);
        co_await selecting;
    } catch (const std::exception &) {
        co_return false;
    }
    co_return true;
}

// Tries in order: off by setting, off because the audio is understood, external subtitles, engine
// tracks. The outcome's primaryMatch tells the caller whether the first choice was met; while it
// is false, later unforced runs look again.
QCoro::Task<PlaybackTracks::SubtitleOutcome>
PlaybackTracks::applyPreferredSubtitle(TrackLanguageSettings settings) {
    QPointer<PlaybackTracks> self(this);
    const EngineMediaTrack off{QStringLiteral("no")};
    if (settings.subtitlesOff()) {
        try {
            auto selecting = selectTrackOnEngine(false, off);
            co_await selecting;
        } catch (const std::exception &) {
            co_return SubtitleOutcome{};
        }
        co_return SubtitleOutcome{true, true};
    }
    QStringList codes = subtitlePreferenceCodes(settings);
    if (codes.isEmpty() || !m_s.current)
        co_return SubtitleOutcome{};
    // Taken before the item's own languages are appended, so a match on one of those does not pass
    // for the viewer's first choice.
    const QString primary = codes.first();
    // Speech in a language the viewer follows makes subtitles needless: with the setting "de" and
    // German audio they are switched off. The outcome counts as settled even if the engine fails
    // to switch them off.
    if (audioMatchesPreferred(spokenLanguagePreference(settings))) {
        try {
            auto selecting = selectTrackOnEngine(false, off);
            co_await selecting;
        } catch (const std::exception &) {
        }
        co_return SubtitleOutcome{true, true};
    }
    const MediaItem item = *m_s.current;
    // The item's languages serve as a last resort behind the preferences. With preferences de, en
    // and item languages en, fr the list becomes de, en, fr; a French track is then chosen if
    // nothing better exists, but without a primary match.
    for (const QString &code : normalizedUnique(item.subtitleLanguages))
        if (!codes.contains(code))
            codes.append(code);
    if (item.hasExternalSubtitles()) {
        QList<ExternalSubtitle> externals;
        QList<RankCandidate> candidates;
        for (const ExternalSubtitle &s : item.subtitles) {
            if (s.url.isEmpty() || !externalTrackAllowed(s.url))
                continue;
            externals.append(s);
            candidates.append({s.language.value_or(QString()), s.label.value_or(s.displayLabel()), s.isDefault});
        }
        if (const int winner = rank(candidates, codes).first; winner >= 0) {
            const ExternalSubtitle &s = externals[winner];
            try {
                auto loading =
                    selectTrackOnEngine(false, {s.url, s.displayLabel(), s.language.value_or(QString()), {}, true});
                co_await loading;
                co_return SubtitleOutcome{
                    true, TrackLanguage::matches(s.language.value_or(QString()), s.label.value_or(s.displayLabel()),
                                                 primary)};
            } catch (const std::exception &) {
            }
            if (!self)
                co_return SubtitleOutcome{};
        }
    }
    const QList<EngineMediaTrack> tracks = selectableSubtitleTracks();
    if (tracks.isEmpty())
        co_return SubtitleOutcome{};
    int winner = rank(rankCandidates(tracks), codes).first;
    bool primaryMatch = false;
    if (winner >= 0)
        primaryMatch = TrackLanguage::matches(tracks[winner].language, tracks[winner].title, primary);
    else if (tracks.size() == 1)
        winner = 0;
    else
        co_return SubtitleOutcome{};
    try {
        auto selecting = selectTrackOnEngine(false, tracks[winner]);
        co_await selecting;
    } catch (const std::exception &) {
        co_return SubtitleOutcome{};
    }
    co_return SubtitleOutcome{true, primaryMatch};
}

void PlaybackTracks::markLanguagePrefsDirtyForReload() {
    m_langFlags.subtitleApplied = false;
    m_langFlags.subtitlePrimaryMatch = false;
    m_langFlags.audioApplied = false;
}

QCoro::Task<> PlaybackTracks::applyCatalogTracks() {
    auto applying = maybeApplyLanguagePreferences(true);
    co_await applying;
}

QCoro::Task<> PlaybackTracks::maybeApplyLanguagePreferences(bool force) {
    QPointer<PlaybackTracks> self(this);
    // One run at a time: a later one waits for the earlier and reads the flags afresh.
    const std::shared_ptr<SignalLatch> previous = m_langApplyTail;
    const auto mine = std::make_shared<SignalLatch>();
    // The tail is replaced before the first suspension, so runs queue in the order of the calls
    // and each waits for the one directly before it.
    m_langApplyTail = mine;
    if (previous && !previous->isOpen())
        co_await previous->wait();
    // The object may have gone or been disposed of while waiting, in which case the work is
    // skipped but the latch below is still opened.
    if (self && !m_disposed) {
        try {
            auto running = runLanguagePreferences(force);
            co_await running;
        } catch (const std::exception &e) {
            qDebug().noquote() << "Track languages not applied: " + QString::fromUtf8(e.what());
        }
    }
    // This has to be reached after a failed run too, or the next one would wait forever; hence the
    // catch above. The latch is held by a local pointer, so opening it does not need the object.
    mine->open();
}

QCoro::Task<> PlaybackTracks::runLanguagePreferences(bool force) {
    if (!mpvEngineInUse() || !m_s.current || !m_library)
        co_return;
    QPointer<PlaybackTracks> self(this);
    const int epoch = m_s.openEpoch;
    // Asked after each await in this method. A changed epoch means another open has begun, and
    // results of the old item must not reach the flags of the new one. The pointer is tested
    // first, because the other terms read members.
    auto gone = [&] { return !self || m_disposed || m_s.openEpoch != epoch || !m_s.current || !m_library; };
    const TrackLanguageSettings settings = m_library->playbackSettings().trackLanguages();
    bool changed = false;
    m_audioJustSelected.reset();

    // Audio.
    if (m_langFlags.userPickedAudio) {
        auto reapplying = reapplySessionAudio();
        changed = co_await reapplying;
        if (gone())
            co_return;
    } else if (force || !m_langFlags.audioApplied) {
        const bool original = settings.audioMode == AudioTrackMode::original;
        // Without listed audio languages the original cannot be determined, so the current audio
        // stays and the question is closed.
        if (original && m_s.current->audioLanguages.isEmpty()) {
            m_langFlags.audioApplied = true;
        } else {
            auto applying = original ? applyOriginalAudio() : applyPreferredAudio(settings);
            const bool ok = co_await applying;
            if (gone())
                co_return;
            if (ok) {
                m_langFlags.audioApplied = true;
                // New audio can change whether subtitles are needed, so their choice is opened
                // again, unless the user picked them by hand.
                if (!m_langFlags.userPickedSubtitle) {
                    m_langFlags.subtitleApplied = false;
                    m_langFlags.subtitlePrimaryMatch = false;
                }
                changed = true;
            } else if (selectableAudioTracks().size() > 1) {
                // Several tracks without a usable match is a final answer. With one track or none
                // the flag stays off, since more may be listed by the next run.
                m_langFlags.audioApplied = true;
            }
        }
    }

    // Subtitles.
    if (m_langFlags.userPickedSubtitle) {
        auto reapplying = reapplySessionSubtitle();
        const bool selected = co_await reapplying;
        if (gone())
            co_return;
        // This notification covers an audio change from the first half as well, so the method can
        // end here.
        if (selected) {
            notifyListeners();
            co_return;
        }
    } else if (force || !m_langFlags.subtitleApplied || !m_langFlags.subtitlePrimaryMatch) {
        auto applying = applyPreferredSubtitle(settings);
        const SubtitleOutcome outcome = co_await applying;
        if (gone())
            co_return;
        if (outcome.applied) {
            m_langFlags.subtitleApplied = true;
            m_langFlags.subtitlePrimaryMatch = outcome.primaryMatch;
            notifyListeners();
            co_return;
        }
        // Reached when switching subtitles off failed; it is marked as settled so that unforced
        // runs do not keep repeating the attempt.
        if (settings.subtitlesOff()) {
            m_langFlags.subtitleApplied = true;
            m_langFlags.subtitlePrimaryMatch = true;
        }
    }
    // Announces an audio change when the subtitle half had nothing to report.
    if (changed)
        notifyListeners();
}

} // namespace kivo

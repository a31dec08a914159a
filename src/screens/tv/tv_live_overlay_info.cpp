/*
 * Works out the texts, flags and bar values of the TV live overlay from the library, the player
 * and the clock. Previewing is the main fork: guide data, the overlay's clock and a position at
 * the live edge then stand in for the player's state. Outside a preview the player's DVR state
 * comes first and the guide fills the gaps. The programme lines and the bar share one programme
 * lookup, and the bar's progress and label share one wall clock, so they agree with each other.
 */
#include "screens/tv/tv_live_overlay_model.h"

#include "app/kivo_router.h"
#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "models/iptv_source.h"
#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_wait.h"
#include "providers/library/live/library_live.h"
#include "providers/library/settings/profile_live_settings.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/playback_opening.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"
#include "screens/tv/tv_remote_screen_model.h"
#include "services/iptv/live_category_helpers.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/live_list_widgets.h"
#include "widgets/player/live_dvr_playhead.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

namespace kivo {

// ---- What the screen shows.

bool TvLiveOverlayModel::hasSources() const {
    return m_library && m_library->sources().list() && !m_library->sources().list()->empty();
}

// Covers the screen's own loading. It gives way while the player loads without an error, when
// loadingBadgeShown() takes over outside a preview.
bool TvLiveOverlayModel::spinnerShown() const {
    const bool playerLoading = m_playback && m_playback->isLoading() && !m_playback->errorText();
    return m_loading && !browseOpen() && !playerLoading;
}

bool TvLiveOverlayModel::emptyShown() const {
    return !m_loading && m_rows.items().isEmpty() && !browseOpen();
}

bool TvLiveOverlayModel::loadingBadgeShown() const {
    return m_playback && m_playback->isLoading() && !m_playback->errorText() && !browseOpen() &&
           !previewing();
}

QString TvLiveOverlayModel::errorText() const {
    if (!m_playback || browseOpen() || previewing())
        return {};
    return m_playback->errorText().value_or(QString());
}

bool TvLiveOverlayModel::videoShown() const {
    return m_playback && m_playback->session().current && !m_playback->isMinimized();
}

QString TvLiveOverlayModel::channelTitle() const {
    const auto ch = shownChannel();
    if (!ch)
        return {};
    return m_library ? m_library->live().officialLiveTitle(*ch) : ch->title;
}

QString TvLiveOverlayModel::channelLogo() const {
    const auto ch = shownChannel();
    return ch ? ch->thumbnailUrl.value_or(QString()) : QString();
}

int TvLiveOverlayModel::shownIndex() const {
    // A pending zap wins over the playing channel, so the number follows the key presses before
    // playback catches up.
    if (m_pendingZapIndex)
        return *m_pendingZapIndex;
    if (!m_playback)
        return -1;
    const QList<MediaItem> &list = m_playback->live().liveZapList();
    const auto playing = playingChannel();
    for (int i = 0; i < list.size(); ++i)
        if (tvLiveSameChannel(list.at(i), playing))
            return i;
    // -1 stands for a channel outside the zap list; tvLiveChannelNumberText() draws a negative
    // index as a dash.
    return -1;
}

int TvLiveOverlayModel::channelCount() const {
    return m_playback ? int(m_playback->live().liveZapList().size()) : 0;
}

namespace {
struct Programmes {
    std::optional<EpgProgram> now;
    std::optional<EpgProgram> next;
};
} // namespace

static Programmes programmesOf(const TvLiveOverlayModel &m, LibraryProvider *lib, PlaybackProvider *pb) {
    Programmes out;
    const auto ch = m.shownChannel();
    if (!ch || !lib)
        return out;
    // The DVR state belongs to the player, so it cannot describe a previewed channel; the guide is
    // asked about the shown channel instead.
    if (m.previewing() || !pb) {
        out.now = lib->guide().programAt(*ch);
        out.next = lib->guide().nextProgramFor(*ch);
        return out;
    }
    out.now = pb->dvr().currentProgram();
    // Now and next fall back to the guide separately, so one can come from the player and the
    // other from the guide.
    if (!out.now)
        out.now = lib->guide().programAt(*ch);
    out.next = pb->dvr().nextProgram();
    if (!out.next)
        out.next = lib->guide().nextProgramFor(*ch);
    return out;
}

QString TvLiveOverlayModel::nowLine() const {
    const Programmes p = programmesOf(*this, m_library, m_playback);
    // A programme without a title gives no line at all, not bare times. With one, the line reads
    // like "20:00–20:45  ·  News".
    if (!p.now || p.now->title.isEmpty())
        return {};
    return tvLiveHhmm(p.now->start) + QChar(0x2013) + tvLiveHhmm(p.now->end) + QStringLiteral("  ·  ") +
           p.now->title;
}

QString TvLiveOverlayModel::nextLine() const {
    const Programmes p = programmesOf(*this, m_library, m_playback);
    if (!p.next || p.next->title.isEmpty() || !m_texts)
        return {};
    return m_texts->table().nextProgramLabel() + QStringLiteral(" · ") + tvLiveHhmm(p.next->start) +
           QStringLiteral("  ") + p.next->title;
}

bool TvLiveOverlayModel::playing() const {
    // A preview counts as playing and at the live edge, so badgeText() gives the live badge even
    // when the player is paused or behind.
    return previewing() || (m_playback && m_playback->playing());
}
bool TvLiveOverlayModel::atLiveEdge() const {
    return previewing() || (m_playback && m_playback->dvr().isAtLiveEdge());
}
bool TvLiveOverlayModel::canLiveDvr() const {
    return !previewing() && m_playback && m_playback->dvr().canLiveDvr();
}
bool TvLiveOverlayModel::canStartOver() const {
    return !previewing() && m_playback && m_playback->dvr().canStartOver();
}

bool TvLiveOverlayModel::badgeAtEdge() const {
    return atLiveEdge();
}

QString TvLiveOverlayModel::badgeText() const {
    if (atLiveEdge()) {
        if (!m_texts)
            return {};
        return playing() ? m_texts->table().liveBadge() : m_texts->table().livePausedBadge();
    }
    return tvLiveDelayText(m_playback ? m_playback->dvr().liveDelay() : std::chrono::milliseconds(0));
}

namespace {
std::optional<double> programmeFraction(const std::optional<EpgProgram> &now, std::int64_t wallUs) {
    if (!now)
        return std::nullopt;
    const std::int64_t lengthMs = (now->end.usSinceEpoch() - now->start.usSinceEpoch()) / 1000;
    // A programme that ends at or before its start has no fraction; this also keeps a zero divisor
    // out of the next step.
    if (lengthMs < 1)
        return std::nullopt;
    // For a programme from 20:00 to 21:00 and a wall clock of 20:15 this is 900000 / 3600000 =
    // 0.25. Times before the start clamp to 0, times after the end to 1.
    const double f = double((wallUs - now->start.usSinceEpoch()) / 1000) / double(lengthMs);
    return std::clamp(f, 0.0, 1.0);
}
} // namespace

// Outside a preview the player's DVR state supplies the time, so the bar is measured against
// playback and not against the overlay's clock.
static std::int64_t wallClockOf(const TvLiveOverlayModel &m, PlaybackProvider *pb, Clock &clock) {
    if (m.previewing() || !pb)
        return clock.nowUs();
    return pb->dvr().playbackWallClockUs();
}

bool TvLiveOverlayModel::barShown() const {
    const Programmes p = programmesOf(*this, m_library, m_playback);
    // Either is enough: DVR needs no programme, and a programme of usable length needs no DVR.
    return canLiveDvr() || programmeFraction(p.now, wallClockOf(*this, m_playback, clock())).has_value();
}

double TvLiveOverlayModel::barProgress() const {
    const Programmes p = programmesOf(*this, m_library, m_playback);
    LivePlayheadInput in;
    in.atLiveEdge = atLiveEdge();
    in.dvrAvailable = canLiveDvr();
    in.programmeFraction = programmeFraction(p.now, wallClockOf(*this, m_playback, clock()));
    in.preview = previewing();
    if (!in.preview && m_playback) {
        in.liveProgrammeProgress = m_playback->dvr().liveProgramProgress();
        in.programmeScrubberInUse = m_playback->dvr().usesProgramScrubber();
        in.dvrProgress = m_playback->dvr().liveDvrProgress();
    } else {
        // With no player position to read, both progress values sit at the live end, 1.0. The
        // scrubber choice then comes from the profile's setting and also needs a current
        // programme.
        in.liveProgrammeProgress = 1.0;
        in.dvrProgress = 1.0;
        in.programmeScrubberInUse =
            m_library && m_library->liveSettings().liveScrubMode() == LiveScrubMode::program && p.now;
    }
    return livePlayheadProgress(in);
}

bool TvLiveOverlayModel::barShifted() const {
    return canLiveDvr() && !atLiveEdge();
}

QString TvLiveOverlayModel::barLabel() const {
    if (!m_texts)
        return {};
    const AppLocalizations t = m_texts->table();
    const Programmes p = programmesOf(*this, m_library, m_playback);
    const QString clockText = tvLiveHhmm(wallClockOf(*this, m_playback, clock()));
    const auto delay = std::chrono::duration_cast<PlayheadUs>(
        previewing() || !m_playback ? std::chrono::milliseconds(0) : m_playback->dvr().liveDelay());
    // A preview reads the setting here too, as in barProgress(), but the programme is tested
    // separately below.
    const bool scrubber =
        previewing() ? (m_library && m_library->liveSettings().liveScrubMode() == LiveScrubMode::program)
                     : (m_playback && m_playback->dvr().usesProgramScrubber());
    if (scrubber && p.now)
        return formatLiveProgramScrubLabel(atLiveEdge(), clockText, t.liveBadge(), delay, p.now->title);
    // Also reached when the programme scrubber is chosen but no programme is known, which is why
    // the title is optional.
    if (canLiveDvr())
        return formatLiveDvrScrubLabel(clockText, delay, t.dvrScrubHint(), t.liveBadge(),
                                       p.now ? std::optional<QString>(p.now->title) : std::nullopt);
    if (!p.now)
        return t.liveBadge();
    return tvLiveHhmm(p.now->start) + QChar(0x2013) + tvLiveHhmm(p.now->end);
}

double TvLiveOverlayModel::barMarker() const {
    // -1 means no marker: in a preview, without a player, with the programme scrubber not in use,
    // or when the DVR state has no live fraction to give.
    if (previewing() || !m_playback || !m_playback->dvr().usesProgramScrubber())
        return -1;
    return m_playback->dvr().liveProgramLiveFraction().value_or(-1);
}

} // namespace kivo

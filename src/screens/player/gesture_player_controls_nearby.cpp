// The nearby programmes sheet of the gesture player controls, and what a
// programme picked in it plays.
#include "screens/player/gesture_player_controls_state.h"

#include "compat/detach.h"
#include "core/date_time.h"
#include "l10n/text_lookup.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library_provider.h"
#include "providers/playback/playback_live_dvr.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback_provider.h"
#include "screens/player/nearby_programmes_sheet_model.h"
#include "screens/player/now_playing_banner.h"
#include "screens/player/player_time_labels.h"
#include "widgets/app_scaffold_messenger.h"

namespace kivo {

namespace {
const QString kNearbyTag = QStringLiteral("player");
} // namespace

NearbyProgrammesSheetModel *GesturePlayerControlsState::nearbySheet() const { return m_nearbySheet; }

QObject *GesturePlayerControlsState::nearbySheetObject() const { return m_nearbySheet; }

bool GesturePlayerControlsState::nearbySheetOpen() const { return !m_nearbySheet.isNull(); }

// Opens the sheet for the live channel, and does nothing without one or while another sheet or
// panel is up. The model is created and marked as fetching before the fetch starts, and its closed
// signal is connected before the view is told of it.
void GesturePlayerControlsState::openNearbyProgrammes() {
    if (m_disposed || m_locked || !m_playback || m_nearbySheet || m_settingsPanel || m_castSheet ||
        !m_sheet.isEmpty())
        return;
    const std::optional<MediaItem> channel = m_playback->live().liveChannel();
    if (!channel)
        return;
    m_hideTimer.cancel();
    LibraryProvider &library = m_playback->library();
    NearbyProgrammesSheetModelOptions o;
    o.clock = m_clock;
    o.texts = m_options.texts;
    // The channel is copied into the callback, so a pick plays from the channel the sheet was
    // opened for even if the player has moved on since. The guarded pointer is tested before
    // m_disposed, which may only be read while this object lives.
    o.onPick = [this, self = QPointer<GesturePlayerControlsState>(this), c = *channel](EpgProgram programme) {
        if (self && !m_disposed)
            startTask(playGuideProgramme(c, std::move(programme)));
    };
    auto *sheet = new NearbyProgrammesSheetModel(library, *channel, std::move(o), this);
    // The guide fetch runs on while the sheet shows; it is told when the
    // fetch ends, also when nothing came (the library then stays silent).
    sheet->setFetching(true);
    // The lambda captures nothing and takes all it needs as parameters. Those are kept in the
    // coroutine frame, whereas the lambda object is a temporary that is gone while the fetch still
    // waits, so captures would dangle.
    detach(
        [](QPointer<LibraryProvider> lib, MediaItem c, QPointer<NearbyProgrammesSheetModel> shown) -> QCoro::Task<> {
            // The sheet may be closed and deleted before the fetch ends, hence the guarded
            // pointer.
            const auto done = [shown] {
                if (shown)
                    shown->setFetching(false);
            };
            if (!lib) {
                done();
                co_return;
            }
            auto fetching = lib->guide().fetchChannelGuide(std::move(c));
            // Both ways out clear the fetching mark. The exception is thrown on so that it still
            // reaches detach.
            try {
                co_await fetching;
            } catch (...) {
                done();
                throw;
            }
            done();
        }(&library, *channel, sheet),
        kNearbyTag);
    // The sheet is the sender of this signal, so it is deleted later and not inside its own
    // emission. The comparison keeps a late close of an earlier sheet from clearing a newer one.
    connect(sheet, &NearbyProgrammesSheetModel::closed, this, [this, sheet] {
        sheet->deleteLater();
        if (m_nearbySheet != sheet)
            return;
        // Cleared before the timer is armed, since armHideTimer refuses while a nearby sheet is
        // set.
        setState([this] { m_nearbySheet = nullptr; });
        armHideTimer();
    });
    setState([this, sheet] {
        m_nearbySheet = sheet;
        m_chromeVisible = true;
    });
}

void GesturePlayerControlsState::tellSnack(const QString &text) {
    if (m_disposed || !m_options.messenger)
        return;
    m_options.messenger->clearSnackBars();
    m_options.messenger->showText(text);
}

// Takes both arguments by value because it suspends and the caller does not wait. pickFor chooses
// the action from the programme, the present time and whether live DVR is possible; each case then
// breaks to the shared end, which arms the hide timer if the view still lives.
QCoro::Task<> GesturePlayerControlsState::playGuideProgramme(MediaItem channel, EpgProgram programme) {
    QPointer<GesturePlayerControlsState> self(this);
    QPointer<PlaybackProvider> playback = m_playback;
    if (!playback || m_disposed)
        co_return;
    const DateTime now = DateTime::nowLocal(*m_clock);
    switch (NearbyProgrammes::pickFor(programme, now, playback->dvr().canLiveDvr())) {
    case NearbyProgrammes::Pick::jumpToLive: {
        auto jumping = playback->dvr().jumpToLive();
        co_await jumping;
        break;
    }
    case NearbyProgrammes::Pick::startsAt: {
        const AppLocalizations t = texts();
        tellSnack(t.startsAt(PlayerTimeLabels(*m_clock, t).fmtClock(programme.start)));
        break;
    }
    case NearbyProgrammes::Pick::seekDvr: {
        // This call takes microseconds, unlike the seekLiveDvrToMs hook that the seek bursts use.
        auto seeking = playback->dvr().seekLiveDvrTo(programme.start.usSinceEpoch());
        co_await seeking;
        break;
    }
    case NearbyProgrammes::Pick::catchup: {
        auto finding = playback->library().guide().catchupItemAsync(channel, programme);
        const std::optional<MediaItem> item = co_await finding;
        // The lookup can outlast the view or the provider. Both are tested before the message or
        // the open below touches them.
        if (!self || self->m_disposed || !playback)
            co_return;
        if (!item) {
            tellSnack(texts().catchupUnavailable());
            break;
        }
        auto opening = playback->open(*item, true);
        co_await opening;
        break;
    }
    }
    if (self && !self->m_disposed)
        armHideTimer();
}

} // namespace kivo

/*
 * Turns remote control keys into actions on the live screen: stepping channels, typing numbers,
 * seeking, opening panels and going back. handleKey() snapshots the state, lets
 * tvLiveKeyDecision() choose, and carries out the choice. Channel steps only move a pending index,
 * which is tuned when a timer runs out or the confirm key is pressed; digits collect under a timer
 * of their own and drop any pending step. Back passes through a gate and may delay the leave
 * before exitWatch() runs. Slow work runs as detached coroutines, so code after a wait must check
 * that the model still exists.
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

namespace {
const QString kTvLiveZapTag = QStringLiteral("tv live overlay");
} // namespace

// ---- Keys, zapping and number entry.

bool TvLiveOverlayModel::handleKey(int key, bool autoRepeat, bool release, bool playheadFocused) {
    if (m_disposed)
        return false;
    // All the state the decision needs is copied into one input, so the switch below only carries
    // out the result. The return value is the decision's handled flag, whether or not the action
    // had an effect: a seek does nothing when live DVR is not possible, yet the flag stays the
    // same.
    TvLiveKeyInput in;
    in.key = key;
    in.repeat = autoRepeat;
    in.release = release;
    in.routeCurrent = routeCurrent();
    in.panelOpen = panelOpen();
    in.infoActionsOpen = m_infoActionsOpen;
    in.infoMenuExpanded = m_infoMenuExpanded;
    in.playheadFocused = playheadFocused;
    in.phoneRemoteAvailable = phoneRemoteAvailable();
    const TvLiveKeyDecision d = tvLiveKeyDecision(in);
    switch (d.action) {
    case TvLiveKeyAction::none:
        break;
    case TvLiveKeyAction::verticalZap:
        onVerticalZap(d.step, d.repeat);
        break;
    case TvLiveKeyAction::back:
        onBack(false);
        // A back key passes false, so leaving the screen waits for a timer; popRequested() passes
        // true and leaves at once.
        break;
    case TvLiveKeyAction::togglePlayPause:
        if (m_playback)
            detach(m_playback->controls().togglePlayPause(), kTvLiveZapTag);
        if (!panelOpen())
            flashInfo();
        break;
    case TvLiveKeyAction::digit:
        onDigit(d.digit);
        break;
    case TvLiveKeyAction::expandInfoMenu:
        expandInfoMenu();
        break;
    case TvLiveKeyAction::collapseInfoMenu:
        collapseInfoMenu();
        break;
    case TvLiveKeyAction::scheduleInfoHide:
        scheduleInfoHide();
        break;
    case TvLiveKeyAction::openChannels:
        openBrowse();
        break;
    case TvLiveKeyAction::openRecents:
        openBrowse(QStringLiteral("recents"));
        break;
    case TvLiveKeyAction::seekBack:
    case TvLiveKeyAction::seekForward:
        if (m_playback && m_playback->dvr().canLiveDvr()) {
            const auto step = std::chrono::seconds(d.action == TvLiveKeyAction::seekBack ? -10 : 10);
            detach(m_playback->dvr().seekLiveDvrBy(step), kTvLiveZapTag);
            flashInfo();
        }
        break;
    case TvLiveKeyAction::confirm:
        detach(confirmZapThenInfoActions(), kTvLiveZapTag);
        break;
    case TvLiveKeyAction::flashInfo:
        flashInfo();
        break;
    case TvLiveKeyAction::openGuide:
        openGuide();
        break;
    case TvLiveKeyAction::phoneRemote:
        openPhoneRemote();
        break;
    case TvLiveKeyAction::openSettings:
        openSettings();
        break;
    }
    return d.handled;
}

// With a panel open, each step zaps. Otherwise the first press may only reveal the chrome, and
// m_zapRevealHeld then swallows the repeats of that same hold, so holding the key does not run on
// into zapping. A fresh press is no repeat, so it clears the flag and zaps, unless another reveal
// is due.
void TvLiveOverlayModel::onVerticalZap(int step, bool repeat) {
    if (panelOpen()) {
        m_zapRevealHeld = false;
        zap(step);
        return;
    }
    if (tvLiveVerticalZapAction(infoShown(), m_infoActionsOpen) == TvLiveVerticalZapAction::revealChrome) {
        m_zapRevealHeld = true;
        flashInfo();
        return;
    }
    if (repeat && m_zapRevealHeld)
        return;
    m_zapRevealHeld = false;
    zap(step);
}

void TvLiveOverlayModel::zap(int step) {
    if (!m_playback || step == 0)
        return;
    const QList<MediaItem> &list = m_playback->live().liveZapList();
    if (list.isEmpty())
        return;
    // Steps build on the pending target when there is one, so a second quick press continues from
    // where the first landed, not from the playing channel. If nothing is pending and the playing
    // channel is not in the list, -1 is passed on as the start.
    int current = -1;
    if (m_pendingZapIndex) {
        current = *m_pendingZapIndex;
    } else {
        const std::optional<MediaItem> playing = playingChannel();
        for (int i = 0; i < list.size(); ++i)
            if (tvLiveSameChannel(list.at(i), playing)) {
                current = i;
                break;
            }
    }
    const std::optional<int> next = liveZapRelativeIndexSkipping(current, step, int(list.size()));
    // With no next channel, an earlier pending step and its timer stay as they were.
    if (!next)
        return;
    // Each step restarts the wait, so running through ten channels in quick succession tunes only
    // the last.
    m_zapCommitTimer.cancel();
    m_pendingZapIndex = *next;
    flashInfo();
    m_zapCommitTimer =
        clock().callAfter(kZapCommitMs, this, [this] { detach(commitPendingZap(), kTvLiveZapTag); });
}

QCoro::Task<> TvLiveOverlayModel::commitPendingZap() {
    if (!m_pendingZapIndex)
        co_return;
    const std::optional<MediaItem> target = pendingZapChannel();
    // Stepping down and then up again can land on the channel already playing; the pending step is
    // then dropped and playback is not tuned again. The same goes for an index that no longer
    // yields a channel.
    if (!target || tvLiveSameChannel(target, playingChannel())) {
        cancelPendingZap();
        co_return;
    }
    co_await tune(*target);
}

// The timer is cancelled even when no index is pending. onDigit() passes false because it notifies
// once itself, after the digits have changed too.
void TvLiveOverlayModel::cancelPendingZap(bool notifyChange) {
    m_zapCommitTimer.cancel();
    if (!m_pendingZapIndex)
        return;
    m_pendingZapIndex.reset();
    if (notifyChange)
        notify();
}

QCoro::Task<> TvLiveOverlayModel::confirmZapThenInfoActions() {
    // The model can be destroyed while the zap is awaited, so it is reached through a QPointer
    // afterwards, and the actions open only if the screen is still shown.
    QPointer<TvLiveOverlayModel> self(this);
    if (m_pendingZapIndex)
        co_await commitPendingZap();
    if (self && self->shown())
        openInfoActions();
}

void TvLiveOverlayModel::onDigit(QChar digit) {
    // Typing a number and stepping exclude each other: without this, the zap timer could tune the
    // stepped channel in the middle of the entry.
    cancelPendingZap(false);
    m_digitTimer.cancel();
    // Only the last four digits count: typing 1, 2, 3, 4, 5 leaves 2345. Every digit restarts the
    // wait.
    m_digits = (m_digits + digit).right(4);
    notify();
    m_digitTimer = clock().callAfter(kDigitMs, this, [this] {
        bool ok = false;
        // The text is read as decimal, so 007 tunes number 7. It is cleared before tuning starts,
        // so the next digit begins a new number.
        const int number = m_digits.toInt(&ok, 10);
        m_digits.clear();
        notify();
        if (ok)
            detach(tuneByDigits(number), kTvLiveZapTag);
    });
}

QCoro::Task<> TvLiveOverlayModel::tuneByDigits(int number) {
    if (!m_playback)
        co_return;
    QPointer<TvLiveOverlayModel> self(this);
    const bool played = co_await m_playback->live().zapLiveByNumber(number);
    // self is tested first because shown() and m_playback belong to a model that may have gone
    // during the wait.
    if (!played || !self || !self->shown() || !m_playback)
        co_return;
    // The guide is fetched in the background, so the info appears without waiting for it.
    if (auto live = m_playback->live().liveChannel(); live && m_library)
        detach(m_library->guide().fetchChannelGuide(*live), kTvLiveZapTag);
    flashInfo();
}

void TvLiveOverlayModel::onBack(bool allowLeave) {
    // Both the back key and popRequested() come through here, so the gate is asked before anything
    // changes; a press it turns down leaves the overlay and a waiting leave alone.
    if (!routeCurrent() || !m_backGate)
        return;
    if (!m_backGate->claim())
        return;
    if (m_backGate->takeAbsorbLeave())
        return;
    // The callback acts as well as answers: true means the settings panel has already stepped back
    // a page. It must therefore run only in settings mode, which the order of the tests ensures.
    const bool settingsWentBack = m_overlay == TvLiveOverlay::settings && m_settingsBack && m_settingsBack();
    switch (tvLiveBackAction(panelOpen(), settingsWentBack, chromeVisible())) {
    case TvLiveBackAction::popSettingsPage:
        m_backGate->armAbsorbLeave();
        m_leavePending = false;
        break;
    case TvLiveBackAction::closeOverlay:
    case TvLiveBackAction::hideChrome:
        // Dismissing the info also drops a step not yet tuned; otherwise its timer would still
        // change the channel afterwards.
        if (m_overlay == TvLiveOverlay::info)
            cancelPendingZap(false);
        closePanelOverlays(true);
        break;
    case TvLiveBackAction::leaveWatch:
        if (allowLeave) {
            m_leavePending = false;
            exitWatch();
        } else {
            m_backGate->reset();
            // A back pressed again while the leave waits keeps its time: quick
            // presses must not hold the screen.
            if (m_leavePending && m_leaveTimer.active())
                break;
            m_leavePending = true;
            m_leaveTimer.cancel();
            // The conditions are tested again when the time is up, so clearing m_leavePending or
            // hiding the screen in the meantime calls the leave off.
            m_leaveTimer = clock().callAfter(TvBackDispatcher::kLeaveCheckMs, this, [this] {
                if (!shown() || !m_leavePending)
                    return;
                m_leavePending = false;
                exitWatch();
            });
        }
        break;
    }
}

void TvLiveOverlayModel::popRequested() {
    onBack(true);
}

void TvLiveOverlayModel::exitWatch() {
    // The flag makes the exit happen once, even if a delayed leave and a direct one both arrive.
    // Playback is minimised before the route changes.
    if (m_exiting)
        return;
    cancelPendingZap(false);
    m_exiting = true;
    if (m_playback)
        m_playback->minimize();
    if (!shown() || !m_router)
        return;
    // With nothing to pop, home is opened instead, but only while this screen's route is still
    // current. The query is cut off first, so the route followed by ?id=7 still matches.
    if (!m_router->pop() && m_router->location().section(u'?', 0, 0) == kRoute)
        m_router->go(QStringLiteral("/home"));
}

} // namespace kivo

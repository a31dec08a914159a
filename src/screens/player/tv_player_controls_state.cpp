/*
 * Holds the chrome's visibility, its hide timer and the seek step for the TV player's control
 * layers, and runs their transport actions on the playback provider. Keys and taps start
 * coroutines through `startTask`; when an action completes, the chrome is shown and the hide
 * countdown starts afresh. Visibility and quick access change together through `setChrome`, the
 * one place that signals them. Session changes are forwarded as `transportChanged`, on which the
 * view reads the getters again. After `dispose`, or once the provider is gone, the actions do
 * nothing.
 */
#include "screens/player/tv_player_controls_state.h"

#include "compat/detach.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/playback_position.h"
#include "providers/playback/player_controls.h"
#include "providers/playback_provider.h"
#include "services/playback/playback_rules.h"
#include "widgets/player/player_overlays.h"

#include <algorithm>

namespace kivo {

namespace {
const QString kTvPlayerControlsTag = QStringLiteral("tv-player-controls");
}

TvPlayerControlsState::TvPlayerControlsState(PlaybackProvider &playback, TvPlayerControlsOptions options,
                                             SeekRule rule, QObject *parent)
    : QObject(parent), m_playback(&playback), m_clock(&playback.clock()), m_options(std::move(options)),
      m_rule(rule) {
    // `dispose` leaves this connection in place, so the handler has to check for itself.
    connect(&playback, &PlaybackProvider::changed, this, [this] {
        if (!disposed())
            onSessionChanged();
    });
}

TvPlayerControlsState::~TvPlayerControlsState() {
    m_disposed = true;
    m_hideTimer.cancel();
}

void TvPlayerControlsState::dispose() {
    // The flag goes first: `scheduleHide` refuses to arm a new timer once it is set.
    m_disposed = true;
    m_hideTimer.cancel();
}

void TvPlayerControlsState::onSessionChanged() {
    // The transport properties share this one signal, so an override that doesn't call the base or
    // emit it leaves the view with old values.
    emit transportChanged();
}

MediaItem TvPlayerControlsState::currentItem() const {
    // The session may have moved on to another episode, so its item comes before the one the
    // screen was opened with.
    if (m_playback && m_playback->session().current)
        return *m_playback->session().current;
    return m_options.item;
}

QString TvPlayerControlsState::title() const {
    return currentItem().title;
}

QString TvPlayerControlsState::subtitle() const {
    return currentItem().subtitle.value_or(QString()).trimmed();
}

bool TvPlayerControlsState::playing() const {
    return m_playback && m_playback->playing();
}

QString TvPlayerControlsState::positionText() const {
    return formatPlayerClock(m_playback ? std::chrono::microseconds(m_playback->position())
                                        : std::chrono::microseconds(0));
}

QString TvPlayerControlsState::durationText() const {
    return formatPlayerClock(m_playback ? std::chrono::microseconds(m_playback->duration())
                                        : std::chrono::microseconds(0));
}

double TvPlayerControlsState::fraction() const {
    if (!m_playback)
        return 0;
    const auto duration = m_playback->duration().count();
    // An unknown duration gives an empty bar and avoids dividing by zero. Otherwise 30 s of 120 s
    // gives 0.25, and a position past the end is held at 1.
    if (duration <= 0)
        return 0;
    return std::clamp(double(m_playback->position().count()) / double(duration), 0.0, 1.0);
}

bool TvPlayerControlsState::hasPrevious() const {
    return m_playback && m_playback->session().previousEpisode.has_value();
}

bool TvPlayerControlsState::hasNext() const {
    return m_playback && m_playback->session().nextEpisode.has_value();
}

QString TvPlayerControlsState::errorText() const {
    return m_playback ? m_playback->errorText().value_or(QString()) : QString();
}

QString TvPlayerControlsState::slowLoadText() const {
    if (!m_playback)
        return {};
    const auto lower = SlowLoadQualityPrompt::offeredQuality(m_playback->live().mediaServerStreamQuality(),
                                                             m_playback->live().suggestLowerQuality());
    // An empty text tells the view that there is no offer to show.
    if (!lower)
        return {};
    const AppLocalizations table =
        m_options.texts ? m_options.texts->table() : appLocalizationsForLanguageCode(u"en");
    return SlowLoadQualityPrompt::text(table, *lower);
}

void TvPlayerControlsState::tryLowerQuality() {
    // `disposed` also covers a destroyed provider, so the pointer can be used here without another
    // check.
    if (!disposed())
        startTask(m_playback->live().tryLowerMediaServerQuality());
}

void TvPlayerControlsState::dismissLowerQuality() {
    if (!disposed())
        m_playback->live().dismissLowerQualitySuggestion();
}

void TvPlayerControlsState::startTask(QCoro::Task<> task) {
    detach(std::move(task), kTvPlayerControlsTag);
}

void TvPlayerControlsState::setChrome(bool visible, bool quickAccess) {
    // Repeated keys while the chrome is already up would otherwise signal a change each time.
    if (m_chromeVisible == visible && m_quickAccess == quickAccess)
        return;
    m_chromeVisible = visible;
    m_quickAccess = quickAccess;
    emit chromeChanged();
}

void TvPlayerControlsState::showChrome() {
    if (m_disposed)
        return;
    // Quick access is kept as it is, so an action run from the transport row doesn't take the
    // focus away from it.
    setChrome(true, m_quickAccess);
    scheduleHide();
}

void TvPlayerControlsState::scheduleHide() {
    // The old timer is dropped first, so each call restarts the full 4 s, and a call made where
    // hiding isn't allowed leaves no timer running.
    m_hideTimer.cancel();
    if (m_disposed || !hideAllowed())
        return;
    QPointer<TvPlayerControlsState> self(this);
    m_hideTimer = m_clock->callAfter(kHideMs, this, [self] {
        // Checked again when the timer fires, since what `hideAllowed` depends on may have changed
        // during the wait.
        if (self && !self->m_disposed && self->hideAllowed())
            self->setChrome(false, false);
    });
}

void TvPlayerControlsState::hideChrome() {
    m_hideTimer.cancel();
    setChrome(false, false);
}

void TvPlayerControlsState::openQuickAccess() {
    // The timer is cancelled and not armed again, because the chrome must stay while its buttons
    // have the focus.
    m_hideTimer.cancel();
    setChrome(true, true);
}

QCoro::Task<> TvPlayerControlsState::seekBy(int direction) {
    if (disposed() || direction == 0)
        co_return;
    const std::int64_t now = m_clock->monotonicMs();
    // The next step depends on the previous one and on the time since the last seek. Both are
    // stored before the await, so a held key's next press builds on this one even if the seek is
    // still running.
    m_seekStep = nextTvSeekStepSeconds(m_seekStep, m_lastSeekAtMs, now, m_rule.steps);
    m_lastSeekAtMs = now;
    ms target = m_playback->position() + std::chrono::seconds(direction > 0 ? m_seekStep : -m_seekStep);
    // At 5 s a step back of 10 s gives -5 s, which becomes 0.
    if (target < ms(0))
        target = ms(0);
    const ms duration = m_playback->duration();
    // At 95 s of 100 s a step of 10 s gives 105 s, which becomes 100 s under this rule. A duration
    // of 0 means it isn't known yet, and then the target is left as computed.
    if (m_rule.clampToDuration && duration > ms(0) && target > duration)
        target = duration;
    QPointer<TvPlayerControlsState> self(this);
    co_await m_playback->progress().seekTo(target);
    // Shown after the seek, so the 4 s count from its completion. The screen may have gone during
    // the await, hence the guarded pointer.
    if (self && !self->disposed())
        self->showChrome();
}

QCoro::Task<> TvPlayerControlsState::togglePlay() {
    if (disposed())
        co_return;
    // Taken before the await, since `this` may not be used afterwards unless the pointer still
    // holds.
    QPointer<TvPlayerControlsState> self(this);
    co_await m_playback->controls().togglePlayPause();
    if (self && !self->disposed())
        self->showChrome();
}

QCoro::Task<> TvPlayerControlsState::playNextEpisode() {
    if (disposed())
        co_return;
    QPointer<TvPlayerControlsState> self(this);
    co_await m_playback->progress().playNextEpisode();
    if (self && !self->disposed())
        self->showChrome();
}

QCoro::Task<> TvPlayerControlsState::playPreviousEpisode() {
    if (disposed())
        co_return;
    QPointer<TvPlayerControlsState> self(this);
    co_await m_playback->progress().playPreviousEpisode();
    if (self && !self->disposed())
        self->showChrome();
}

void TvPlayerControlsState::seekNow(int direction) {
    startTask(seekBy(direction));
}

void TvPlayerControlsState::togglePlayNow() {
    startTask(togglePlay());
}

void TvPlayerControlsState::previousEpisodeNow() {
    startTask(playPreviousEpisode());
}

void TvPlayerControlsState::nextEpisodeNow() {
    startTask(playNextEpisode());
}

void TvPlayerControlsState::leave() {
    // Tests `m_disposed` alone, unlike the transport actions: the callback needs no provider, so
    // leaving still works after the provider is gone. `retry` does the same.
    if (!m_disposed && m_options.onLeave)
        m_options.onLeave();
}

void TvPlayerControlsState::retry() {
    if (!m_disposed && m_options.onRetry)
        m_options.onRetry();
}

TvVodSelectAction TvPlayerControlsState::selectAction(bool quickAccess) {
    return quickAccess ? TvVodSelectAction::deferToActions : TvVodSelectAction::openQuickAccess;
}

std::optional<bool> TvPlayerControlsState::handleSelectKey(int key) {
    // The empty result means the key is none of these, so the layer goes on to its own keys; false
    // means it is a select key that the focused button should get.
    if (key != Qt::Key_Select && key != Qt::Key_Return && key != Qt::Key_Enter)
        return std::nullopt;
    if (selectAction(m_quickAccess) == TvVodSelectAction::deferToActions)
        return false;
    // Opening quick access also shows hidden chrome, so one press of Select is enough to reach the
    // buttons.
    openQuickAccess();
    return true;
}

} // namespace kivo

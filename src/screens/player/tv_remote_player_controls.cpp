#include "screens/player/tv_remote_player_controls.h"

#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "providers/library_provider.h"
#include "providers/playback/playback_ads.h"
#include "providers/playback/playback_position.h"
#include "providers/playback_provider.h"
#include "widgets/cast_transport_extras.h"

#include <QPointer>

namespace kivo {

QString tvVodPanelName(TvVodPanel panel) {
    switch (panel) {
    case TvVodPanel::none:
        return QStringLiteral("_VodPanel.none");
    case TvVodPanel::settings:
        return QStringLiteral("_VodPanel.settings");
    case TvVodPanel::episodes:
        return QStringLiteral("_VodPanel.episodes");
    case TvVodPanel::related:
        return QStringLiteral("_VodPanel.related");
    case TvVodPanel::search:
        return QStringLiteral("_VodPanel.search");
    }
    return {};
}

TvRemotePlayerControlsState::TvRemotePlayerControlsState(PlaybackProvider &playback,
                                                         TvRemotePlayerControlsOptions options,
                                                         QObject *parent)
    : TvPlayerControlsState(playback, options, SeekRule{TvSeekStepOptions{true, 120}, false}, parent),
      m_remote(std::move(options)) {
    m_itemId = currentItem().id;
    scheduleHide();
    startTask(loadSegments());
}

TvRemotePlayerControlsState::~TvRemotePlayerControlsState() = default;

TvVodBackAction TvRemotePlayerControlsState::backAction(bool panelOpen, bool upNextShown, bool chromeVisible,
                                                        bool quickAccess) {
    if (panelOpen)
        return TvVodBackAction::closePanel;
    if (upNextShown)
        return TvVodBackAction::dismissUpNext;
    if (quickAccess || chromeVisible)
        return TvVodBackAction::hideChrome;
    return TvVodBackAction::leavePlayer;
}

TvVodPanel TvRemotePlayerControlsState::panel() const {
    return m_remote.panels.current ? m_remote.panels.current() : TvVodPanel::none;
}

bool TvRemotePlayerControlsState::hideAllowed() const {
    return !quickAccess() && !panelOpen() && !upNextShown();
}

void TvRemotePlayerControlsState::panelChanged() {
    if (disposed())
        return;
    if (panelOpen()) {
        cancelHide();
        setChrome(true, false);
    } else {
        scheduleHide();
    }
    emit chromeChanged();
}

void TvRemotePlayerControlsState::upNextChanged() {
    if (disposed())
        return;
    if (upNextShown()) {
        cancelHide();
        setChrome(true, false);
    }
    emit chromeChanged();
}

void TvRemotePlayerControlsState::openPanel(TvVodPanel panel) {
    if (disposed() || panel == TvVodPanel::none || !m_remote.panels.open)
        return;
    cancelHide();
    setChrome(true, false);
    m_remote.panels.open(panel);
}

void TvRemotePlayerControlsState::openPanelNamed(const QString &name) {
    if (name == u"settings")
        openPanel(TvVodPanel::settings);
    else if (name == u"episodes")
        openPanel(TvVodPanel::episodes);
    else if (name == u"related")
        openPanel(TvVodPanel::related);
    else if (name == u"search" && m_remote.phoneRemoteEntry)
        openPanel(TvVodPanel::search);
}

bool TvRemotePlayerControlsState::handleKey(int key, bool autoRepeat) {
    // A held key does not repeat here.
    if (disposed() || autoRepeat)
        return false;
    // The panel or the card has the focus.
    if (panelOpen() || upNextShown())
        return false;
    if (const std::optional<bool> taken = handleSelectKey(key))
        return *taken;
    switch (key) {
    default:
        break;
    }
    if (quickAccess() &&
        (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down))
        return false;
    switch (key) {
    case Qt::Key_MediaTogglePlayPause:
    case Qt::Key_MediaPlay:
    case Qt::Key_MediaPause:
    case Qt::Key_Space:
        togglePlayNow();
        return true;
    default:
        break;
    }
    showChrome();
    const bool episode = isEpisode();
    switch (key) {
    case Qt::Key_Right:
    case Qt::Key_AudioForward:
    case Qt::Key_Period:
        forwardNow();
        return true;
    case Qt::Key_Left:
    case Qt::Key_AudioRewind:
    case Qt::Key_Comma:
        rewindNow();
        return true;
    case Qt::Key_MediaNext:
        nextEpisodeNow();
        return true;
    case Qt::Key_MediaPrevious:
        previousEpisodeNow();
        return true;
    case Qt::Key_Up:
        if (episode)
            openPanel(TvVodPanel::episodes);
        else
            nextEpisodeNow();
        return true;
    case Qt::Key_Down:
        previousEpisodeNow();
        return true;
    case Qt::Key_M:
    case Qt::Key_Menu:
    case Qt::Key_TopMenu:
        openPanel(TvVodPanel::settings);
        return true;
    case Qt::Key_E:
        if (!episode)
            return false;
        openPanel(TvVodPanel::episodes);
        return true;
    case Qt::Key_R:
        openPanel(TvVodPanel::related);
        return true;
    case Qt::Key_P:
        if (!m_remote.phoneRemoteEntry)
            return false;
        openPanel(TvVodPanel::search);
        return true;
    case Qt::Key_S: {
        PlaybackAds &ads = playback()->ads();
        if (ads.adIsCurrent()) {
            // Consumed even while the ad cannot be skipped yet.
            if (ads.canSkipAd())
                startTask(ads.skipAd());
            return true;
        }
        if (m_activeSegment) {
            skipSegmentNow();
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

bool TvRemotePlayerControlsState::consumeBack() {
    if (disposed())
        return false;
    switch (backAction(panelOpen(), upNextShown(), chromeVisible(), quickAccess())) {
    case TvVodBackAction::closePanel:
        if (m_remote.panels.back)
            m_remote.panels.back();
        return true;
    case TvVodBackAction::dismissUpNext:
        if (m_upNext.dismiss)
            m_upNext.dismiss();
        emit chromeChanged();
        return true;
    case TvVodBackAction::hideChrome:
        hideChrome();
        return true;
    case TvVodBackAction::leavePlayer:
        break;
    }
    return false;
}

QString TvRemotePlayerControlsState::skipLabel() const {
    if (!m_activeSegment)
        return {};
    const AppLocalizations table = texts() ? texts()->table() : appLocalizationsForLanguageCode(u"en");
    return skipSegmentLabel(table, m_activeSegment->type);
}

void TvRemotePlayerControlsState::skipSegmentNow() {
    startTask(skipActiveSegment());
}

QCoro::Task<> TvRemotePlayerControlsState::skipActiveSegment() {
    if (disposed() || !m_activeSegment)
        co_return;
    const MediaSegment segment = *m_activeSegment;
    QPointer<TvRemotePlayerControlsState> self(this);
    co_await playback()->progress().seekTo(segment.end.value_or(segment.start + std::chrono::seconds(1)));
    if (self && !self->disposed())
        self->showChrome();
}

QCoro::Task<> TvRemotePlayerControlsState::loadSegments() {
    const MediaItem item = currentItem();
    const int request = ++m_segmentsRequest;
    if (item.kind == MediaKind::live || !m_remote.segmentsFor)
        co_return;
    QPointer<TvRemotePlayerControlsState> self(this);
    std::optional<MediaSegmentBundle> bundle;
    try {
        bundle = co_await m_remote.segmentsFor(item);
    } catch (...) {
        // No segments: no skip button.
        co_return;
    }
    if (!self || self->disposed() || self->m_segmentsRequest != request || !bundle)
        co_return;
    self->m_segments = std::move(bundle);
    self->onPosition(self->playback()->position());
}

void TvRemotePlayerControlsState::onPosition(ms position) {
    if (disposed())
        return;
    if (m_segments && !m_segments->segments.isEmpty()) {
        const std::optional<MediaSegment> active = m_segments->activeAt(position);
        const auto typeOf = [](const std::optional<MediaSegment> &s) {
            return s ? std::optional<MediaSegmentType>(s->type) : std::nullopt;
        };
        const bool changed = typeOf(active) != typeOf(m_activeSegment);
        m_activeSegment = active;
        if (changed)
            emit segmentChanged();
        if (!active) {
            m_autoSkipDone = false;
        } else {
            const SkipSegmentSettings &settings = playback()->library().playbackSettings().skipSegments();
            const bool autoSkip = (active->type == MediaSegmentType::intro && settings.autoSkipIntro) ||
                                  (active->type == MediaSegmentType::recap && settings.autoSkipRecap);
            if (autoSkip && !m_autoSkipDone && active->end) {
                m_autoSkipDone = true;
                startTask(playback()->progress().seekTo(*active->end));
            }
        }
    }
    if (m_upNext.sync)
        m_upNext.sync();
}

void TvRemotePlayerControlsState::onSessionChanged() {
    TvPlayerControlsState::onSessionChanged();
    const MediaItem item = currentItem();
    if (item.id != m_itemId) {
        m_itemId = item.id;
        m_segments.reset();
        const bool hadSegment = m_activeSegment.has_value();
        m_activeSegment.reset();
        m_autoSkipDone = false;
        m_lastPosition.reset();
        if (m_upNext.reset)
            m_upNext.reset();
        if (hadSegment)
            emit segmentChanged();
        startTask(loadSegments());
    }
    const ms position = playback()->position();
    if (m_lastPosition != position) {
        m_lastPosition = position;
        onPosition(position);
    }
}

} // namespace kivo

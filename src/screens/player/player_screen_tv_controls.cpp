// The player screen's TV control layers: the remote controls of the TV shell
// and the simple ones of the Tizen and webOS hosts.
#include "screens/player/player_screen_model.h"

#include "platform/layout_mode.h"
#include "platform/tv_platform.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "screens/player/simple_tv_player_controls.h"
#include "screens/player/tv_player_settings_overlay_state.h"
#include "screens/player/tv_remote_player_controls.h"
#include "screens/player/tv_vod_info_bar.h"
#include "screens/player/tv_vod_up_next.h"
#include "widgets/live_list_widgets.h"
#include "widgets/tv/tv_back_gate.h"

namespace kivo {

TvPlayerControlsState *PlayerScreenModel::tvControls() const {
    return m_tvControls.data();
}

QObject *PlayerScreenModel::tvControlsObject() const {
    return m_tvControls.data();
}

// Builds the layer once: a repeat call, a missing session or a disposed screen returns before
// anything is made, which also makes it valid to dereference m_playback below.
void PlayerScreenModel::makeTvControls() {
    if (m_tvControls || !m_playback || m_disposed)
        return;
    // The callbacks are stored in the controls, so they hold the screen weakly and do nothing once
    // it is gone.
    QPointer<PlayerScreenModel> self(this);
    TvRemotePlayerControlsOptions o;
    o.item = displayItem();
    o.texts = m_texts.data();
    o.onRetry = [self] {
        if (self)
            self->retry();
    };
    o.onLeave = [self] {
        if (self)
            self->leavePlayer();
    };
    // The simple layer gets just the item, texts, retry and leave set above; it has no panel hooks
    // and no info bar, so m_tvInfoBar stays null there.
    if (controlLayer() == QStringLiteral("simpleTv")) {
        m_tvControls = new SimpleTvPlayerControlsState(*m_playback, std::move(o), this);
    } else {
        // Captures the library rather than the screen, and weakly, because the lookup is a
        // coroutine that can still be running when the library goes away.
        o.segmentsFor = [library = QPointer<LibraryProvider>(&m_playback->library())](MediaItem item) {
            return playerLibrarySegments(library, std::move(item));
        };
        o.phoneRemoteEntry = phoneRemoteEntryAvailable(TvPlatform::isTvShell(), DesktopUi::enabled());
        // Worked out from the panel pointers on each call, so there is no second record to keep in
        // step. If several are set, settings win over episodes, and episodes over titles.
        o.panels.current = [self] {
            if (!self)
                return TvVodPanel::none;
            if (self->m_tvSettings)
                return TvVodPanel::settings;
            if (self->m_tvEpisodes)
                return TvVodPanel::episodes;
            // Any kind other than "search" counts as related.
            if (self->m_tvTitles)
                return self->m_tvTitlesKind == u"search" ? TvVodPanel::search : TvVodPanel::related;
            return TvVodPanel::none;
        };
        o.panels.open = [self](TvVodPanel panel) {
            if (!self)
                return;
            switch (panel) {
            case TvVodPanel::settings:
                self->openTvSettings();
                break;
            case TvVodPanel::episodes:
                self->openTvEpisodes();
                break;
            case TvVodPanel::related:
                self->openTvTitles(QStringLiteral("related"));
                break;
            case TvVodPanel::search:
                self->openTvTitles(QStringLiteral("search"));
                break;
            case TvVodPanel::none:
                break;
            }
        };
        o.panels.back = [self] {
            if (!self)
                return;
            // Settings see Back first and may use it up themselves; they close when handleBack
            // gives false. Without settings, both other panels are told to close, with no check of
            // which one is showing.
            if (self->m_tvSettings) {
                if (!self->m_tvSettings->handleBack())
                    self->closeTvSettings();
            } else {
                self->closeTvEpisodes();
                self->closeTvTitles();
            }
        };
        // The typed pointer is kept because m_tvControls has the base type, while the signals and
        // setUpNext below belong to the remote controls.
        auto *remote = new TvRemotePlayerControlsState(*m_playback, std::move(o), this);
        m_tvControls = remote;
        // The up-next card is fed from the session and the controls' segment at the
        // playhead; the controls own the keys and Back.
        QPointer<TvRemotePlayerControlsState> controls(remote);
        TvVodInfoBarState::Options feed;
        feed.segmentAtPlayhead = [controls]() -> std::optional<MediaSegment> {
            return controls ? controls->activeSegment() : std::nullopt;
        };
        m_tvInfoBar = new TvVodInfoBarState(*m_playback, std::move(feed), this);
        // The bar pulls the segment through the callback above, so it has to be told when that
        // value changes.
        connect(remote, &TvRemotePlayerControlsState::segmentChanged, m_tvInfoBar, &TvVodInfoBarState::sync);
        {
            // Controls and card refer to each other without ownership; the weak pointer makes a
            // vanished card read as not visible.
            QPointer<TvVodUpNext> card(&m_tvInfoBar->upNext());
            remote->setUpNext({[card] { return card && card->visible(); },
                               [card] {
                                   if (card)
                                       card->dismiss();
                               },
                               {},
                               {}});
            connect(card.data(), &TvVodUpNext::changed, remote, &TvRemotePlayerControlsState::upNextChanged);
        }
        // One slot serves all three signals, since the controls ask panels.current which panel is
        // open.
        connect(this, &PlayerScreenModel::tvSettingsChanged, this, &PlayerScreenModel::tvPanelChanged);
        connect(this, &PlayerScreenModel::tvEpisodesChanged, this, &PlayerScreenModel::tvPanelChanged);
        connect(this, &PlayerScreenModel::tvTitlesChanged, this, &PlayerScreenModel::tvPanelChanged);
    }
    // Has to follow the assignment of m_tvControls, which it reads to choose the handler.
    restoreTvBack();
    emit wiringChanged();
}

void PlayerScreenModel::tvPanelChanged() {
    // The cast gives null for the simple layer and for controls already gone, so neither is
    // notified.
    if (auto *remote = qobject_cast<TvRemotePlayerControlsState *>(m_tvControls.data()))
        remote->panelChanged();
}

void PlayerScreenModel::restoreTvBack() {
    // With neither a dispatcher nor controls, there is no handler to clear or set.
    if (!m_tvBack && !m_tvControls)
        return;
    QPointer<TvPlayerControlsState> controls = m_tvControls;
    if (!controls) {
        tvBack().handler = nullptr;
        return;
    }
    // Gives false once the controls are gone, so Back counts as not consumed.
    tvBack().handler = [controls] { return controls && controls->consumeBack(); };
}

} // namespace kivo

/*
 * Creates and drops the states behind three panels so that they follow the overlay mode of the
 * bound model. Every change of the model runs sync(), where each panel's function compares what is
 * wanted with what exists and reports whether its pointer changed; panelsChanged then goes out at
 * most once. A panel that closes itself only asks the model to close, and its state is released
 * when sync() next finds it unwanted. An open guide is also kept up to date with the channel list
 * and the playing channel.
 */
#include "screens/tv/tv_live_panels.h"

#include "l10n/texts.h"
#include "providers/playback_provider.h"
#include "screens/player/tv_player_settings_overlay_state.h"
#include "screens/tv/tv_epg_overlay_state.h"
#include "screens/tv/tv_live_guide_overlay_state.h"
#include "screens/tv/tv_live_overlay_model.h"
#include "widgets/app_scaffold_messenger.h"

#include <vector>

namespace kivo {
namespace {

QStringList idsOf(const QList<MediaItem> &channels) {
    QStringList out;
    out.reserve(channels.size());
    for (const MediaItem &c : channels)
        out.append(c.id);
    return out;
}

QString idOf(const std::optional<MediaItem> &channel) {
    // A change of either id or stream id gives a new key. The newline keeps the parts apart:
    // without it, 1 with 23 and 12 with 3 would look alike. No channel gives an empty key.
    return channel ? channel->id + u'\n' + channel->streamId.value_or(QString()) : QString();
}

// Drops a panel state once the view that showed it has let go of it.
template <typename T> void release(QPointer<T> &state) {
    if (T *s = state.data()) {
        // The pointer is cleared first, so whoever reacts to panelsChanged reads null. Deletion
        // waits for the event loop because the panel may still be inside its own closed signal.
        state.clear();
        s->deleteLater();
    }
}

} // namespace

TvLivePanels::TvLivePanels(QObject *parent) : QObject(parent) {}

TvLivePanels::~TvLivePanels() {
    QObject::disconnect(m_modelConnection);
}

QObject *TvLivePanels::modelObject() const {
    return m_model.data();
}

QObject *TvLivePanels::settingsObject() const {
    return m_settings.data();
}

QObject *TvLivePanels::scheduleObject() const {
    return m_schedule.data();
}

QObject *TvLivePanels::guideObject() const {
    return m_guide.data();
}

void TvLivePanels::setModelObject(QObject *model) {
    // An object of another type casts to null and so unbinds the current model.
    auto *m = qobject_cast<TvLiveOverlayModel *>(model);
    if (m == m_model)
        return;
    QObject::disconnect(m_modelConnection);
    // The old model must lose its handler, or its Back would go on stepping through this object's
    // settings panel.
    if (m_model)
        m_model->setSettingsBack({});
    m_model = m;
    if (m_model) {
        m_modelConnection = connect(m_model, &TvLiveOverlayModel::changed, this, &TvLivePanels::sync);
        QPointer<TvLivePanels> self(this);
        // Back on a settings sub-page returns to the root list.
        m_model->setSettingsBack([self] { return self && self->m_settings && self->m_settings->handleBack(); });
    }
    emit modelChanged();
    // The new model may already be in an overlay mode, so its panel is built now and not at its
    // next change.
    sync();
}

void TvLivePanels::sync() {
    const TvLiveOverlay overlay = m_model ? m_model->overlay() : TvLiveOverlay::none;
    bool changed = syncSettings(overlay == TvLiveOverlay::settings);
    // The call stands to the left of the || so that it always runs; the other way round, a change
    // in one panel would skip the next.
    changed = syncSchedule(overlay == TvLiveOverlay::epg) || changed;
    changed = syncGuide(overlay == TvLiveOverlay::guide) || changed;
    if (changed)
        emit panelsChanged();
}

bool TvLivePanels::syncSettings(bool wanted) {
    if (!wanted) {
        if (!m_settings)
            return false;
        release(m_settings);
        return true;
    }
    auto *playback = m_model ? qobject_cast<PlaybackProvider *>(m_model->playbackObject()) : nullptr;
    // A panel already there is no change. Without a usable playback nothing is built, and the next
    // change of the model tries again.
    if (m_settings || !playback || playback->isDisposed())
        return false;
    TvPlayerSettingsOverlayOptions o;
    // Speed and the live scrubber only where the channel can be shifted.
    o.allowSpeed = m_model->canLiveDvr();
    o.texts = qobject_cast<Texts *>(m_model->textsObject());
    auto *panel = new TvPlayerSettingsOverlayState(*playback, std::move(o), this);
    QPointer<TvLiveOverlayModel> model = m_model;
    // A released panel lives on until the event loop deletes it. Comparing it with m_settings
    // keeps a late closed signal from closing whatever overlay came after it.
    connect(panel, &TvPlayerSettingsOverlayState::closed, this, [this, model, panel] {
        if (model && m_settings == panel)
            model->closePanels();
    });
    m_settings = panel;
    return true;
}

bool TvLivePanels::syncSchedule(bool wanted) {
    const std::optional<MediaItem> channel = m_model ? m_model->shownChannel() : std::nullopt;
    // A channel can only come from a model, so m_model is set beyond this check. Losing the shown
    // channel drops the schedule even while its mode is still on.
    if (!wanted || !channel) {
        if (!m_schedule)
            return false;
        release(m_schedule);
        return true;
    }
    auto *playback = qobject_cast<PlaybackProvider *>(m_model->playbackObject());
    // An open schedule stays with the channel it was created for.
    if (m_schedule || !playback || playback->isDisposed())
        return false;
    auto *panel = new TvEpgOverlayState(*playback, *channel, qobject_cast<Texts *>(m_model->textsObject()),
                                        qobject_cast<AppScaffoldMessenger *>(m_model->messengerObject()), this);
    QPointer<TvLiveOverlayModel> model = m_model;
    connect(panel, &TvEpgOverlayState::closed, this, [this, model, panel] {
        if (model && m_schedule == panel)
            model->closePanels();
    });
    m_schedule = panel;
    return true;
}

bool TvLivePanels::syncGuide(bool wanted) {
    if (!wanted) {
        if (!m_guide)
            return false;
        release(m_guide);
        return true;
    }
    if (m_guide) {
        followGuide();
        return false;
    }
    // sync() wants the guide only when there is a model, so m_model is used unchecked here. The
    // callbacks hold a QPointer instead, since they can be called after the model has gone.
    QPointer<TvLiveOverlayModel> model = m_model;
    TvLiveGuideOverlayOptions o;
    const QList<MediaItem> &channels = m_model->channelList();
    o.channels.assign(channels.cbegin(), channels.cend());
    o.currentChannel = m_model->playingChannel();
    o.texts = qobject_cast<Texts *>(m_model->textsObject());
    o.onTune = [model](const MediaItem &channel) {
        if (model)
            model->tuneChannel(channel);
    };
    o.onCatchup = [model](const MediaItem &channel, const EpgProgram &programme) {
        if (model)
            model->playCatchup(channel, programme);
    };
    o.onClose = [model] {
        if (model)
            model->closePanels();
    };
    // Without section pages the callback stays unset. This is decided once, when the guide is
    // created.
    if (m_model->sectionPages())
        o.onLoadMore = [model] {
            if (model && model->hasMore())
                model->loadMore();
        };
    // These two record what the guide was given, and followGuide() compares against them.
    m_guideIds = idsOf(channels);
    m_guideCurrent = idOf(o.currentChannel);
    m_guide = new TvLiveGuideOverlayState(std::move(o), this);
    return true;
}

void TvLivePanels::followGuide() {
    const QList<MediaItem> &channels = m_model->channelList();
    // This runs on every model change while the guide is open, so it compares only the count and
    // the two end ids before copying the list. A page of 50 added to 100 channels shows in the
    // count. The emptiness test keeps front() and back() off an empty list.
    if (channels.size() != m_guideIds.size() ||
        (!channels.isEmpty() && (channels.front().id != m_guideIds.front() || channels.back().id != m_guideIds.back()))) {
        m_guideIds = idsOf(channels);
        m_guide->setChannels(std::vector<MediaItem>(channels.cbegin(), channels.cend()));
    }
    const std::optional<MediaItem> current = m_model->playingChannel();
    // The guide is told only when the key differs, so unrelated model changes do not set the same
    // channel again.
    if (const QString id = idOf(current); id != m_guideCurrent) {
        m_guideCurrent = id;
        m_guide->setCurrentChannel(current);
    }
}

} // namespace kivo

/*
 * Joins a guide grid to the callbacks and channel data that its owner passes in as options. The
 * options stay the source for the list and the marked channel: both setters store the new value
 * first and pass it on if a grid is attached, and attach() reads what is stored. The grid calls
 * back through closures that go quiet once close() has run.
 */
#include "screens/tv/tv_live_guide_overlay_state.h"

#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "screens/tv/guide_grid_model.h"

namespace kivo {
namespace {

AppLocalizations tableOf(Texts *texts) {
    return texts ? texts->table() : appLocalizationsForLanguageCode(u"en");
}

} // namespace

TvLiveGuideOverlayState::TvLiveGuideOverlayState(TvLiveGuideOverlayOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {}

QString TvLiveGuideOverlayState::title() const {
    return tableOf(m_options.texts).guide();
}

QString TvLiveGuideOverlayState::hint() const {
    return tableOf(m_options.texts).tvGuideOverlayHint();
}

QString TvLiveGuideOverlayState::closeLabel() const {
    return tableOf(m_options.texts).close();
}

QString TvLiveGuideOverlayState::markedChannelId() const {
    const std::optional<MediaItem> &c = m_options.currentChannel;
    if (!c)
        return {};
    // An empty id counts as none, and a missing stream id then gives an empty string.
    if (!c->id.isEmpty())
        return c->id;
    return c->streamId.value_or(QString());
}

EpgGuideGridModel *TvLiveGuideOverlayState::grid() const {
    return m_grid.data();
}

void TvLiveGuideOverlayState::attach(QObject *grid) {
    auto *model = qobject_cast<EpgGuideGridModel *>(grid);
    if (!model || model == m_grid)
        return;
    m_grid = model;
    // The closures are stored in the grid, which may outlive this object, so they hold a guarded
    // pointer that turns null on destruction.
    QPointer<TvLiveGuideOverlayState> self(this);
    model->setTvShell(true);
    model->setOverlay(true);
    model->setFocusChannelId(markedChannelId());
    model->onPlayChannel = [self](const MediaItem &channel) {
        if (self && !self->m_closed && self->m_options.onTune)
            self->m_options.onTune(channel);
    };
    model->onOpenProgram = [self](const MediaItem &channel, const EpgProgram &programme) {
        if (self && !self->m_closed && self->m_options.onCatchup)
            self->m_options.onCatchup(channel, programme);
    };
    model->onPlayProgram = model->onOpenProgram;
    // Only a section that pages loads more near the end.
    if (m_options.onLoadMore)
        model->onNearEnd = [self] {
            if (self && !self->m_closed && self->m_options.onLoadMore)
                self->m_options.onLoadMore();
        };
    else
        model->onNearEnd = nullptr;
    // The list goes in last, when the flags, the marked channel and the callbacks are already set
    // for whatever the grid does with it.
    model->setChannels(m_options.channels);
}

void TvLiveGuideOverlayState::setChannels(std::vector<MediaItem> channels) {
    m_options.channels = std::move(channels);
    if (m_grid)
        m_grid->setChannels(m_options.channels);
}

void TvLiveGuideOverlayState::setCurrentChannel(std::optional<MediaItem> channel) {
    m_options.currentChannel = std::move(channel);
    if (m_grid)
        m_grid->setFocusChannelId(markedChannelId());
    emit changed();
}

void TvLiveGuideOverlayState::close() {
    if (m_closed)
        return;
    // Set before the callback, so a close() called from inside onClose returns at once.
    m_closed = true;
    if (m_options.onClose)
        m_options.onClose();
}

} // namespace kivo

/*
 * Turns changes of the playback session into inputs for the up-next card and carries the card's
 * two requests back to the session. The constructor builds the card on the session's clock,
 * subscribes to its changes and syncs once, so the card is right without waiting for the first
 * notification. After dispose both directions stop, since sync and the hooks test the session
 * pointer first.
 */
#include "screens/player/tv_vod_info_bar.h"

#include "compat/detach.h"
#include "providers/playback/player_controls.h"
#include "providers/playback/playback_position.h"
#include "providers/playback_provider.h"

namespace kivo {

namespace {
const QString kUpNextTag = QStringLiteral("tv-up-next");
using std::chrono::milliseconds;
} // namespace

TvVodInfoBarState::TvVodInfoBarState(PlaybackProvider &playback, Options options, QObject *parent)
    : QObject(parent), m_playback(&playback), m_options(std::move(options)) {
    // The hooks live inside the card, so they hold a guarded pointer that turns null when this
    // object is destroyed.
    QPointer<TvVodInfoBarState> self(this);
    TvVodUpNext::Hooks hooks;
    hooks.playNext = [self] {
        if (self && self->m_playback)
            detach(self->m_playback->progress().playNextEpisode(), kUpNextTag);
    };
    hooks.startOver = [self] {
        if (!self || !self->m_playback)
            return;
        detach(self->m_playback->progress().seekTo(milliseconds::zero()), kUpNextTag);
        // The toggle is sent only to a session that is not playing; sent to a running one it would
        // pause it.
        if (!self->m_playback->playing())
            detach(self->m_playback->controls().togglePlayPause(), kUpNextTag);
    };
    m_upNext = new TvVodUpNext(playback.clock(), std::move(hooks), this);
    connect(&playback, &PlaybackProvider::changed, this, &TvVodInfoBarState::sync);
    sync();
}

void TvVodInfoBarState::dispose() {
    if (m_playback)
        disconnect(m_playback, nullptr, this, nullptr);
    m_playback = nullptr;
    m_upNext->reset();
}

void TvVodInfoBarState::sync() {
    if (!m_playback || m_playback->isDisposed())
        return;
    const std::optional<MediaItem> &item = m_playback->session().current;
    std::optional<MediaSegment> segment;
    if (item && item->kind != MediaKind::live && m_options.segmentAtPlayhead)
        segment = m_options.segmentAtPlayhead();
    TvVodUpNext::Input in;
    // No item gives an empty id, which differs from the last one and so resets the card.
    in.itemId = item ? std::optional<QString>(item->id) : std::nullopt;
    in.isEpisode = item && item->isEpisode();
    in.next = m_playback->session().nextEpisode;
    in.inCredits = segment && segment->type == MediaSegmentType::credits;
    in.duration = m_playback->duration();
    in.position = m_playback->position();
    m_upNext->sync(in);
}

} // namespace kivo

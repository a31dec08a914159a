#include "screens/player/tv_vod_info_bar.h"

#include "compat/detach.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/playback/player_controls.h"
#include "providers/playback/playback_position.h"
#include "providers/playback_provider.h"
#include "widgets/cast_transport_extras.h"
#include "widgets/player/live_dvr_playhead.h"

#include <algorithm>

namespace kivo {

namespace {
const QString kInfoBarTag = QStringLiteral("tv-info-bar");
using std::chrono::microseconds;
using std::chrono::milliseconds;
} // namespace

TvVodInfoBarState::TvVodInfoBarState(PlaybackProvider &playback, Texts *texts, Options options, QObject *parent)
    : QObject(parent), m_playback(&playback), m_texts(texts), m_options(std::move(options)) {
    QPointer<TvVodInfoBarState> self(this);
    TvVodUpNext::Hooks hooks;
    hooks.playNext = [self] {
        if (self && self->m_playback)
            detach(self->m_playback->progress().playNextEpisode(), kInfoBarTag);
    };
    hooks.startOver = [self] {
        if (!self || !self->m_playback)
            return;
        detach(self->m_playback->progress().seekTo(milliseconds::zero()), kInfoBarTag);
        if (!self->m_playback->playing())
            detach(self->m_playback->controls().togglePlayPause(), kInfoBarTag);
    };
    hooks.shown = [self] {
        if (!self)
            return;
        self->m_hideTimer.cancel();
        self->m_quickAccess = false;
        self->m_chromeVisible = true;
        emit self->changed();
    };
    m_upNext = new TvVodUpNext(playback.clock(), std::move(hooks), this);
    connect(&playback, &PlaybackProvider::changed, this, &TvVodInfoBarState::onSessionChanged);
    onSessionChanged();
    scheduleHide();
}

TvVodInfoBarState::~TvVodInfoBarState() { m_hideTimer.cancel(); }

void TvVodInfoBarState::dispose() {
    m_hideTimer.cancel();
    if (m_playback)
        disconnect(m_playback, nullptr, this, nullptr);
    m_playback = nullptr;
    ++m_segmentsRequest;
    m_upNext->reset();
}

std::optional<MediaItem> TvVodInfoBarState::currentItem() const {
    if (!m_playback)
        return std::nullopt;
    return m_playback->session().current;
}

void TvVodInfoBarState::onSessionChanged() {
    if (!m_playback || m_playback->isDisposed())
        return;
    const std::optional<MediaItem> item = currentItem();
    const std::optional<QString> id = item ? std::optional<QString>(item->id) : std::nullopt;
    if (id != m_segmentsItemId) {
        m_segmentsItemId = id;
        m_segments.reset();
        m_activeSegment.reset();
        ++m_segmentsRequest;
        if (item && item->kind != MediaKind::live && m_options.segmentsFor)
            detach(loadSegments(*item), kInfoBarTag);
    }
    const microseconds position = m_playback->position();
    m_activeSegment = m_segments ? m_segments->activeAt(position) : std::nullopt;
    TvVodUpNext::Input in;
    in.itemId = id;
    in.isEpisode = item && item->isEpisode();
    in.next = m_playback->session().nextEpisode;
    in.inCredits = m_activeSegment && m_activeSegment->type == MediaSegmentType::credits;
    in.duration = m_playback->duration();
    in.position = position;
    m_upNext->sync(in);
    emit changed();
}

QCoro::Task<> TvVodInfoBarState::loadSegments(MediaItem item) {
    QPointer<TvVodInfoBarState> self(this);
    const int request = m_segmentsRequest;
    auto loading = m_options.segmentsFor(std::move(item));
    std::optional<MediaSegmentBundle> bundle = co_await loading;
    if (!self || request != self->m_segmentsRequest)
        co_return;
    self->m_segments = std::move(bundle);
    self->onSessionChanged();
}

void TvVodInfoBarState::scheduleHide() {
    m_hideTimer.cancel();
    if (m_quickAccess || m_upNext->visible() || !m_playback)
        return;
    m_hideTimer = m_playback->clock().callAfter(kHideMs, this, [this] {
        if (m_quickAccess || m_upNext->visible() || !m_chromeVisible)
            return;
        m_chromeVisible = false;
        emit changed();
    });
}

void TvVodInfoBarState::bump() {
    if (!m_chromeVisible) {
        m_chromeVisible = true;
        emit changed();
    }
    scheduleHide();
}

void TvVodInfoBarState::openQuickAccess() {
    m_hideTimer.cancel();
    if (m_chromeVisible && m_quickAccess)
        return;
    m_chromeVisible = true;
    m_quickAccess = true;
    emit changed();
}

bool TvVodInfoBarState::consumeBack() {
    if (m_upNext->visible()) {
        m_upNext->dismiss();
        return true;
    }
    if (m_quickAccess || m_chromeVisible) {
        m_hideTimer.cancel();
        m_chromeVisible = false;
        m_quickAccess = false;
        emit changed();
        return true;
    }
    return false;
}

QString TvVodInfoBarState::title() const {
    const auto item = currentItem();
    return item ? item->title : QString();
}

QString TvVodInfoBarState::subtitle() const {
    const auto item = currentItem();
    return item ? item->subtitle.value_or(QString()).trimmed() : QString();
}

QString TvVodInfoBarState::positionText() const {
    return m_playback ? formatPlayheadDuration(m_playback->position()) : QString();
}

QString TvVodInfoBarState::durationText() const {
    return m_playback ? formatPlayheadDuration(m_playback->duration()) : QString();
}

double TvVodInfoBarState::progress() const {
    if (!m_playback || m_playback->duration() <= milliseconds::zero())
        return 0;
    return std::clamp(double(m_playback->position().count()) / double(m_playback->duration().count()), 0.0, 1.0);
}

bool TvVodInfoBarState::playing() const { return m_playback && m_playback->playing(); }

bool TvVodInfoBarState::isEpisode() const {
    const auto item = currentItem();
    return item && item->isEpisode();
}

bool TvVodInfoBarState::canNext() const { return m_playback && m_playback->session().nextEpisode.has_value(); }

bool TvVodInfoBarState::canPrevious() const {
    return m_playback && m_playback->session().previousEpisode.has_value();
}

QString TvVodInfoBarState::skipLabel() const {
    if (!m_activeSegment)
        return {};
    const AppLocalizations t = m_texts ? m_texts->table() : appLocalizationsForLanguageCode(u"en");
    return skipSegmentLabel(t, m_activeSegment->type);
}

void TvVodInfoBarState::playPause() {
    if (m_playback)
        detach(m_playback->controls().togglePlayPause(), kInfoBarTag);
}

void TvVodInfoBarState::seekBy(std::int64_t deltaMs) {
    if (!m_playback)
        return;
    const auto target = std::max<std::int64_t>(0, m_playback->position().count() + deltaMs);
    detach(m_playback->progress().seekTo(milliseconds(target)), kInfoBarTag);
}

void TvVodInfoBarState::rewind() { seekBy(-kSeekStepMs); }

void TvVodInfoBarState::forward() { seekBy(kSeekStepMs); }

void TvVodInfoBarState::next() {
    if (m_playback && canNext())
        detach(m_playback->progress().playNextEpisode(), kInfoBarTag);
}

void TvVodInfoBarState::previous() {
    if (m_playback && canPrevious())
        detach(m_playback->progress().playPreviousEpisode(), kInfoBarTag);
}

void TvVodInfoBarState::skip() {
    if (!m_playback || !m_activeSegment)
        return;
    const milliseconds end = m_activeSegment->end.value_or(m_playback->duration());
    detach(m_playback->progress().seekTo(end), kInfoBarTag);
}

void TvVodInfoBarState::episodes() {
    if (m_options.onEpisodes && isEpisode())
        m_options.onEpisodes();
}

void TvVodInfoBarState::related() {
    if (m_options.onRelated)
        m_options.onRelated();
}

void TvVodInfoBarState::search() {
    if (m_options.onSearch)
        m_options.onSearch();
}

void TvVodInfoBarState::settings() {
    if (m_options.onSettings)
        m_options.onSettings();
}

} // namespace kivo

/*
 * Decides when the next-episode card is offered and runs its countdown. Each sync first resets the
 * card if the item changed, then compares the rule's answer with what is shown, and only a
 * difference starts or stops the timer. The countdown's end and playNow both go through the
 * playNext hook; startOver and dismiss take the card away for the rest of the item.
 */
#include "screens/player/tv_vod_up_next.h"

#include <QStringList>

namespace kivo {

using std::chrono::microseconds;

namespace {
constexpr microseconds kUpNextWindow{25'000'000};
constexpr std::int64_t kTickMs = 1000;
} // namespace

bool tvVodShouldShowUpNext(bool inCredits, bool dismissed, microseconds duration, bool nextKnown, bool isEpisode,
                           microseconds position) {
    if (dismissed || !isEpisode || !nextKnown)
        return false;
    if (inCredits)
        return true;
    const microseconds left = duration - position;
    // For a 2700 s episode the card is due from 2675 s, where exactly 25 s are left, up to but not
    // including 2700 s. An unknown (zero) duration never qualifies.
    return duration > microseconds::zero() && left > microseconds::zero() && left <= kUpNextWindow;
}

QString tvUpNextMetaLine(const MediaItem &next) {
    QStringList parts;
    // The width of 2 is a minimum: season 1, episode 3 gives S01E03, and episode 120 gives
    // S01E120.
    if (next.seasonNumber && next.episodeNumber)
        parts << QStringLiteral("S%1E%2")
                     .arg(qlonglong(*next.seasonNumber), 2, 10, QLatin1Char('0'))
                     .arg(qlonglong(*next.episodeNumber), 2, 10, QLatin1Char('0'));
    const QString subtitle = next.subtitle.value_or(QString()).trimmed();
    if (!subtitle.isEmpty())
        parts << subtitle;
    return parts.join(QStringLiteral(" \u00B7 "));
}

TvVodUpNext::TvVodUpNext(Clock &clock, Hooks hooks, QObject *parent)
    : QObject(parent), m_clock(&clock), m_hooks(std::move(hooks)) {}

TvVodUpNext::~TvVodUpNext() { m_timer.cancel(); }

void TvVodUpNext::sync(const Input &in) {
    if (in.itemId != m_itemId) {
        reset();
        m_itemId = in.itemId;
    }
    if (in.next)
        m_next = in.next;
    const bool show =
        tvVodShouldShowUpNext(in.inCredits, m_dismissed, in.duration, in.next.has_value(), in.isEpisode, in.position);
    // Further positions while the card is up must not get here, or each would put the countdown
    // back to 15.
    if (show && !m_visible) {
        m_next = in.next;
        m_visible = true;
        emit changed();
        startCountdown();
    } else if (!show && m_visible && !m_dismissed) {
        m_timer.cancel();
        m_visible = false;
        emit changed();
    }
}

void TvVodUpNext::startCountdown() {
    m_timer.cancel();
    m_seconds = kCountdownSeconds;
    emit changed();
    m_timer = m_clock->callAfter(kTickMs, this, [this] { tick(); });
}

void TvVodUpNext::tick() {
    // The first tick turns 15 into 14 and the fourteenth leaves 1; the fifteenth, 15 s after the
    // start, plays the next episode.
    if (m_seconds > 1) {
        --m_seconds;
        emit changed();
        m_timer = m_clock->callAfter(kTickMs, this, [this] { tick(); });
        return;
    }
    m_timer.cancel();
    if (m_hooks.playNext)
        m_hooks.playNext();
}

void TvVodUpNext::playNow() {
    if (!m_visible)
        return;
    // Stopping the timer keeps the countdown from asking for the next episode a second time.
    m_timer.cancel();
    if (m_hooks.playNext)
        m_hooks.playNext();
}

void TvVodUpNext::startOver() {
    if (!m_visible)
        return;
    // Dismissed before the seek, so positions that still lie in the credits cannot bring the card
    // back.
    dismiss();
    if (m_hooks.startOver)
        m_hooks.startOver();
}

void TvVodUpNext::dismiss() {
    m_timer.cancel();
    if (m_dismissed && !m_visible)
        return;
    m_dismissed = true;
    m_visible = false;
    emit changed();
}

void TvVodUpNext::reset() {
    m_timer.cancel();
    // Taken before the fields are overwritten, so resetting an untouched card sends no signal.
    const bool was = m_visible || m_dismissed || m_seconds != kCountdownSeconds;
    m_dismissed = false;
    m_visible = false;
    m_seconds = kCountdownSeconds;
    m_next.reset();
    if (was)
        emit changed();
}

QString TvVodUpNext::title() const { return m_next ? m_next->title : QString(); }

QString TvVodUpNext::metaLine() const { return m_next ? tvUpNextMetaLine(*m_next) : QString(); }

QString TvVodUpNext::posterUrl() const {
    if (!m_next)
        return {};
    return m_next->artUrlFor(true).value_or(m_next->artUrl().value_or(QString()));
}

} // namespace kivo

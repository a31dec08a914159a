/*
 * Counts quick taps and, on the third, shows a mock progress card that clock timers move until it
 * is closed. The reveal coroutine joins the parts: it finds the preference store, reads whether
 * the card was found before, creates the card, waits for its closed signal and then stores the
 * discovery. The card's two timers re-arm themselves from their own ticks, so cancelling both
 * brings it to rest. The owner can be destroyed during a wait, so reveal checks a guarded pointer
 * before it touches members again.
 */
#include "widgets/buffering_easter_egg.h"

#include "compat/detach.h"
#include "compat/persist_after_frame.h"
#include "services/storage/preference_store.h"

#include <QRandomGenerator>
#include <qcoro/qcorosignal.h>
#include <algorithm>
#include <cmath>

namespace kivo {

const std::array<const char *, 10> BufferingOverlayState::kLines{
    "Calibrating vibes\u2026",
    "Asking the router nicely\u2026",
    "Warming up the pixels\u2026",
    "Convincing the last byte\u2026",
    "Untangling HDMI spaghetti\u2026",
    "Bribing the CDN with snacks\u2026",
    "Downloading more buffering\u2026",
    "Consulting the Wi-Fi ghosts\u2026",
    "Almost. So almost. Extremely almost.",
    "Rendering the spinner in 8K\u2026",
};

BufferingTapCounter::BufferingTapCounter(Clock &clock, QObject *context, std::function<void()> onReveal)
    : m_clock(clock), m_context(context), m_onReveal(std::move(onReveal)) {}

// The pending reset captures this counter, while the context object may live longer, so the timer
// has to go with the counter.
BufferingTapCounter::~BufferingTapCounter() {
    m_reset.cancel();
}

// A new tap cancels the reset of the one before, so only the gaps count. Taps at 0, 800 and 1600
// ms reveal, though the last comes 1600 ms after the first; a gap above 900 ms starts again from
// zero.
void BufferingTapCounter::tap() {
    m_reset.cancel();
    ++m_taps;
    if (m_taps < 3) {
        m_reset = m_clock.callAfter(kResetMs, m_context, [this] { m_taps = 0; });
        return;
    }
    // Cleared before the callback, so a tap made from inside it begins a new count.
    m_taps = 0;
    if (m_onReveal)
        m_onReveal();
}

BufferingOverlayState::BufferingOverlayState(bool again, Clock &clock, std::function<double()> random,
                                             QObject *parent)
    : QObject(parent), m_again(again), m_clock(clock), m_random(std::move(random)) {
    // 9 is the last index of kLines and has to change along with the length of that list.
    m_lineIndex = randomInt(9);
    apply();
}

BufferingOverlayState::~BufferingOverlayState() {
    m_lineTimer.cancel();
    m_progressTimer.cancel();
}

QString BufferingOverlayState::kicker() const {
    return m_again ? QStringLiteral("Again? Bold.") : QStringLiteral("Please stand by");
}

QString BufferingOverlayState::title() const {
    return QStringLiteral("Eternal Buffering");
}

QString BufferingOverlayState::stuckLine() const {
    return m_again ? QStringLiteral("Still stuck. We respect the bit.") : QString();
}

QString BufferingOverlayState::closeLabel() const {
    return QStringLiteral("I\u2019ve waited long enough");
}

QString BufferingOverlayState::remainingText() const {
    return QStringLiteral("\u00b7 1 byte remaining");
}

QString BufferingOverlayState::line() const {
    return QString::fromUtf8(kLines[size_t(m_lineIndex)]);
}

QString BufferingOverlayState::percentText() const {
    return QString::number(m_progress * 100.0, 'f', 1) + u'%';
}

QString BufferingOverlayState::etaLine() const {
    return QStringLiteral("ETA ") + m_eta + QStringLiteral("  \u00b7  ") + m_rate;
}

// Scales a real in [0, 1) to 0..maxInclusive: 0.35 with 9 gives floor(3.5) = 3. The clamp catches
// a source that returns exactly 1.0, which would give 10. Without a source the result is 0.
int BufferingOverlayState::randomInt(int maxInclusive) {
    const double r = m_random ? m_random() : 0.0;
    return std::clamp(int(std::floor(r * (maxInclusive + 1))), 0, maxInclusive);
}

void BufferingOverlayState::setReducedMotion(bool reduced) {
    if (reduced == m_reducedMotion)
        return;
    m_reducedMotion = reduced;
    // Applied before the signal, so listeners already read the settled progress.
    apply();
    emit changed();
}

// Runs once after creation and on every change of the screen's settings.
void BufferingOverlayState::apply() {
    if (m_closed)
        return;
    if (m_reducedMotion) {
        m_lineTimer.cancel();
        m_progressTimer.cancel();
        m_progress = 0.99;
        return;
    }
    // The active check keeps a repeated call from starting a second chain of ticks beside the
    // running one.
    if (!m_lineTimer.active())
        m_lineTimer = m_clock.callAfter(kLineMs, this, [this] { tickLine(); });
    if (!m_progressTimer.active())
        m_progressTimer = m_clock.callAfter(kProgressMs, this, [this] { tickProgress(); });
}

void BufferingOverlayState::tickLine() {
    if (m_closed || m_reducedMotion)
        return;
    m_lineIndex = (m_lineIndex + 1) % int(kLines.size());
    m_lineTimer = m_clock.callAfter(kLineMs, this, [this] { tickLine(); });
    emit changed();
}

void BufferingOverlayState::tickProgress() {
    if (m_closed || m_reducedMotion)
        return;
    const double r = m_random ? m_random() : 0.0;
    // Progress swings between 0.987 and 0.99 and never completes. With r = 0.5 the starting 0.99
    // falls to 0.988, the next tick adds 0.00175 to reach 0.98975, and the one after falls back to
    // 0.988.
    if (m_progress >= 0.989) {
        m_progress = 0.987 + r * 0.002;
        m_eta = QStringLiteral("still soon\u2122");
        m_rate = QString::number(8 + randomInt(6)) + QStringLiteral(" kb/s (courageous)");
    } else {
        m_progress = std::min(m_progress + 0.001 + r * 0.0015, 0.99);
        m_eta = QStringLiteral("any second now");
        m_rate = QString::number(10 + randomInt(8)) + QStringLiteral(" kb/s (optimistic)");
    }
    m_progressTimer = m_clock.callAfter(kProgressMs, this, [this] { tickProgress(); });
    emit changed();
}

void BufferingOverlayState::close() {
    if (m_closed)
        return;
    // Set before the signal, so a second close does nothing and closed is emitted once.
    m_closed = true;
    m_lineTimer.cancel();
    m_progressTimer.cancel();
    emit closed();
}

BufferingEasterEgg::BufferingEasterEgg(QObject *parent) : BufferingEasterEgg(nullptr, nullptr, {}, parent) {}

// Members initialise in the order they are declared, so m_clock is bound before m_counter takes
// it. A null store is looked up later, in store().
BufferingEasterEgg::BufferingEasterEgg(Clock *clock, PreferenceStore *prefs, std::function<double()> random,
                                       QObject *parent)
    : QObject(parent), m_clock(clock ? *clock : Clock::system()), m_prefs(prefs),
      m_random(random ? std::move(random) : [] { return QRandomGenerator::global()->generateDouble(); }),
      m_counter(m_clock, this, [this] { detach(reveal(), QStringLiteral("easter egg")); }) {}

BufferingEasterEgg::~BufferingEasterEgg() = default;

void BufferingEasterEgg::tap() {
    m_counter.tap();
}

// Prefers the injected store, then an instance that already exists, and waits for one to be
// obtained only when neither is there.
QCoro::Task<PreferenceStore *> BufferingEasterEgg::store() {
    if (m_prefs)
        co_return m_prefs;
    if (PreferenceStore *existing = PreferenceStore::existingInstance())
        co_return existing;
    co_return co_await PreferenceStore::obtain();
}

QCoro::Task<> BufferingEasterEgg::reveal() {
    if (m_overlay)
        co_return;
    QPointer<BufferingEasterEgg> self(this);
    PreferenceStore *prefs = co_await store();
    // The tile went away meanwhile: nothing shows, nothing is stored.
    if (!self || !prefs)
        co_return;
    // Read before the card is created, because its wording depends on it; a missing value counts
    // as not yet found.
    const bool again = prefs->getBool(kDiscoveredKey).value_or(false);
    auto *overlay = new BufferingOverlayState(again, m_clock, m_random, this);
    m_overlay = overlay;
    emit overlayChanged();
    co_await qCoro(overlay, &BufferingOverlayState::closed);
    // The card is a child of this object, so when the owner is gone neither may be touched.
    if (!self)
        co_return;
    if (m_overlay == overlay) {
        m_overlay = nullptr;
        emit overlayChanged();
    }
    // Deletion is deferred because the card's own close() may still be on the call stack.
    overlay->deleteLater();
    if (again)
        co_return;
    // The write runs later, so the store is held by a guarded pointer and skipped if it is gone by
    // then.
    QPointer<PreferenceStore> store(prefs);
    auto persisting = persistAfterFrame(
        [store]() -> QCoro::Task<> {
            if (store)
                co_await store->setBool(kDiscoveredKey, true);
        },
        &m_clock);
    co_await persisting;
}

} // namespace kivo

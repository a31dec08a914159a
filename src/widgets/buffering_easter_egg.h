#pragma once

#include "core/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>
#include <qcoro/qcorotask.h>

namespace kivo {

class PreferenceStore;

// Counts taps on a tile: three, each within 900 ms of the one before, reveal.
class BufferingTapCounter {
public:
    static constexpr std::int64_t kResetMs = 900;
    BufferingTapCounter(Clock &clock, QObject *context, std::function<void()> onReveal);
    ~BufferingTapCounter();
    BufferingTapCounter(const BufferingTapCounter &) = delete;
    BufferingTapCounter &operator=(const BufferingTapCounter &) = delete;

    void tap();
    int taps() const { return m_taps; }

private:
    Clock &m_clock;
    QObject *m_context;
    std::function<void()> m_onReveal;
    int m_taps = 0;
    Clock::Timer m_reset;
};

// The mock buffering card: a progress that hovers just under 100 % while
// joke lines rotate. Without animations it stands still at 99.0 %.
class BufferingOverlayState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool again READ again CONSTANT)
    Q_PROPERTY(QString kicker READ kicker CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString stuckLine READ stuckLine CONSTANT)
    Q_PROPERTY(QString closeLabel READ closeLabel CONSTANT)
    Q_PROPERTY(QString remainingText READ remainingText CONSTANT)
    Q_PROPERTY(QString line READ line NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(QString etaLine READ etaLine NOTIFY changed)
    Q_PROPERTY(bool animated READ animated NOTIFY changed)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY changed)

public:
    static constexpr std::int64_t kLineMs = 2200;
    static constexpr std::int64_t kProgressMs = 1800;
    static constexpr int kPulseMs = 1400;
    static const std::array<const char *, 10> kLines;

    // `random` gives reals in [0, 1).
    BufferingOverlayState(bool again, Clock &clock, std::function<double()> random, QObject *parent = nullptr);
    ~BufferingOverlayState() override;

    bool again() const { return m_again; }
    QString kicker() const;
    QString title() const;
    QString stuckLine() const;
    QString closeLabel() const;
    QString remainingText() const;
    QString line() const;
    int lineIndex() const { return m_lineIndex; }
    double progress() const { return m_progress; }
    QString percentText() const;
    QString etaLine() const;
    bool animated() const { return !m_reducedMotion; }
    bool reducedMotion() const { return m_reducedMotion; }
    // The screen's settings: without animations nothing moves.
    void setReducedMotion(bool reduced);
    bool isClosed() const { return m_closed; }

    Q_INVOKABLE void close();

signals:
    void changed();
    void closed();

private:
    void apply();
    void tickLine();
    void tickProgress();
    int randomInt(int maxInclusive);

    bool m_again;
    Clock &m_clock;
    std::function<double()> m_random;
    int m_lineIndex = 0;
    double m_progress = 0.99;
    QString m_eta = QStringLiteral("soon\u2122");
    QString m_rate = QStringLiteral("12 kb/s (optimistic)");
    bool m_reducedMotion = false;
    bool m_closed = false;
    Clock::Timer m_lineTimer;
    Clock::Timer m_progressTimer;
};

// The tile's tap target and the card's presenter: three quick taps reveal
// the card; closing it stores that it was found.
class BufferingEasterEgg : public QObject {
    Q_OBJECT
    // The open card, or null.
    Q_PROPERTY(QObject *overlay READ overlayObject NOTIFY overlayChanged)

public:
    static inline const QString kDiscoveredKey = QStringLiteral("easter_egg_buffering_discovered");

    explicit BufferingEasterEgg(QObject *parent = nullptr);
    // A test's clock, store and random source; null takes the process-wide ones.
    BufferingEasterEgg(Clock *clock, PreferenceStore *prefs, std::function<double()> random,
                       QObject *parent = nullptr);
    ~BufferingEasterEgg() override;

    Q_INVOKABLE void tap();
    int taps() const { return m_counter.taps(); }
    BufferingOverlayState *overlay() const { return m_overlay; }
    QObject *overlayObject() const { return m_overlay; }
    // Shows the card; completes once it was closed and the discovery stored.
    QCoro::Task<> reveal();

signals:
    void overlayChanged();

private:
    QCoro::Task<PreferenceStore *> store();

    Clock &m_clock;
    PreferenceStore *m_prefs = nullptr;
    std::function<double()> m_random;
    BufferingTapCounter m_counter;
    QPointer<BufferingOverlayState> m_overlay;
};

} // namespace kivo

#pragma once

#include "core/clock.h"
#include "models/media_item.h"

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>
#include <chrono>
#include <functional>
#include <optional>

namespace kivo {

// Whether the TV remote controls offer the next episode: never once
// dismissed, for a film or without a known next episode; always inside a
// credits segment; otherwise within the last 25 s (inclusive) of a known
// duration.
bool tvVodShouldShowUpNext(bool inCredits, bool dismissed, std::chrono::microseconds duration,
                           bool nextKnown, bool isEpisode, std::chrono::microseconds position);

// "S01E03 · Pilot": the season and episode (both set), then the trimmed
// subtitle; either part may be missing.
QString tvUpNextMetaLine(const MediaItem &next);

// The up-next card of the TV remote controls: shown by the rule above on
// every position, counting 15 s down on a one-second timer of `clock`, then
// playing the next episode. A dismissal lasts until the item changes.
class TvVodUpNext : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the TV player chrome")
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(bool dismissed READ dismissed NOTIFY changed)
    Q_PROPERTY(int secondsLeft READ secondsLeft NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString metaLine READ metaLine NOTIFY changed)
    Q_PROPERTY(QString posterUrl READ posterUrl NOTIFY changed)

public:
    static constexpr int kCountdownSeconds = 15;

    struct Hooks {
        // Plays the next episode (the countdown's end and "Play now").
        std::function<void()> playNext;
        // Seeks to the start and plays ("Start Over").
        std::function<void()> startOver;
    };
    struct Input {
        std::optional<QString> itemId;
        bool isEpisode = false;
        std::optional<MediaItem> next;
        bool inCredits = false;
        std::chrono::microseconds duration{0};
        std::chrono::microseconds position{0};
    };

    TvVodUpNext(Clock &clock, Hooks hooks, QObject *parent = nullptr);
    ~TvVodUpNext() override;

    // Called on every position of the session.
    void sync(const Input &in);
    bool visible() const { return m_visible; }
    bool dismissed() const { return m_dismissed; }
    int secondsLeft() const { return m_seconds; }
    QString title() const;
    QString metaLine() const;
    QString posterUrl() const;

    Q_INVOKABLE void playNow();
    Q_INVOKABLE void startOver();
    Q_INVOKABLE void dismiss();
    // Another item: the card is hidden, not dismissed, back at 15.
    void reset();

signals:
    void changed();

private:
    void startCountdown();
    void tick();

    Clock *m_clock;
    Hooks m_hooks;
    Clock::Timer m_timer;
    std::optional<QString> m_itemId;
    std::optional<MediaItem> m_next;
    bool m_visible = false;
    bool m_dismissed = false;
    int m_seconds = kCountdownSeconds;
};

} // namespace kivo

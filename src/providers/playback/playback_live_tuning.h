#pragma once

#include "core/clock.h"
#include "models/media_item.h"
#include "models/playback_preferences.h"
#include "providers/playback/playback_part.h"
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// Live tuning of the session: the live channel and its quality variants,
// the fallback to the next variant when one fails, zapping, the
// media-server stream quality, its slow-load hint and live sessions.
class PlaybackLiveTuning : public PlaybackPart {
public:
    explicit PlaybackLiveTuning(PlaybackProvider &session);
    ~PlaybackLiveTuning() override;

    // ---- Media-server quality (playback_server_quality.cpp).
    // Jellyfin, Emby and Plex items, and server items without an address.
    static bool isMediaServerPlayback(const MediaItem &item);
    // The step the current item names, else the library's default.
    MediaServerStreamQuality mediaServerStreamQuality() const;
    std::optional<MediaServerStreamQuality> nextLowerMediaServerQuality() const;
    bool canPickMediaServerQuality() const;
    // Saves the step as the default and reloads the current item at it.
    QCoro::Task<> reopenWithMediaServerQuality(MediaServerStreamQuality quality);
    QCoro::Task<> tryLowerMediaServerQuality();
    void dismissLowerQualitySuggestion();
    bool suggestLowerQuality() const { return m_s.suggestLowerQuality; }
    // One edition per quality of the current film's family (none for
    // episodes, live items and families of fewer than two qualities).
    std::vector<MediaItem> editionQualitySiblings() const;
    static constexpr std::int64_t kSlowLoadHintMs = 12000;
    static constexpr std::int64_t kPlexKeepaliveMs = 30000;

    // ---- Live channels and quality fallback (playback_live.cpp).
    std::optional<MediaItem> liveChannel() const;
    QCoro::Task<> switchLiveQuality(MediaItem variant);
    void setLiveZapList(QList<MediaItem> list);
    const QList<MediaItem> &liveZapList() const { return m_liveZapList; }
    // Opens the n-th channel of the zap list, counted from 1.
    QCoro::Task<bool> zapLiveByIndex(int n);
    // Opens the zap list's channel that a typed number names (playback_zap.cpp).
    QCoro::Task<bool> zapLiveByNumber(int n);
    // The live channel rebuilt from a catch-up or timeshift item.
    MediaItem asLiveChannel(const MediaItem &item) const;

    // ---- For the session and its other parts.
    void beginAwaitingInitialPlayback();
    void maybeMarkPlaybackActuallyStarted();
    void cancelSlowLoadHint() { m_slowLoadTimer.cancel(); }
    // Quality hints and live sessions (playback_server_quality.cpp).
    void onInitialPlaybackStarted();
    void clearSlowLoadHint();
    void maybeSuggestLowerQualityOnFailure(const MediaItem &item);
    // A surfaced engine error: the lower-quality offer and the live fallback.
    void startPlexLiveKeepalive(const MediaItem &item, const QString &playUrl);
    void armPlexKeepalive(const QString &path);
    void endMediaServerLiveSession(bool closeOnServer);
    // Live (playback_live.cpp).
    QCoro::Task<bool> awaitOpenOutcome(bool live, int epoch, bool lenient = false);
    // Resumes at the engine's next report (or its error) or after one poll.
    QCoro::Task<> engineReportOrPoll();
    QCoro::Task<bool> tryNextLiveQualitySibling(bool expand, MediaItem item);
    void markLiveVariantTried(const MediaItem &item);
    void maybeFallbackLiveQualityOnOpenError(const MediaItem &item, const QString &message);
    std::optional<QString> liveUrlFromSource(const MediaItem &item) const;

private:
    QList<MediaItem> m_liveZapList;
    // The epoch of the newest open a quality fallback made.
    int m_fallbackOpenEpoch = -1;
    Clock::Timer m_slowLoadTimer;
    Clock::Timer m_plexKeepaliveTimer;
};

} // namespace kivo

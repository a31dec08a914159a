#pragma once

#include "core/clock.h"
#include "models/media_item.h"
#include "providers/playback/playback_ad_state.h"
#include "providers/playback/playback_part.h"
#include "services/ads/vast_client.h"
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// The ad breaks of the session: the item's VAST schedule, the pod that
// plays, its tracking and the content's return after it.
class PlaybackAds : public PlaybackPart {
public:
    explicit PlaybackAds(PlaybackProvider &session);
    ~PlaybackAds() override;

    // ---- Ads (playback_vast.cpp).
    // The ad on the engine, or null; the content item stays `current`.
    const VastLinearAd *currentAd() const;
    bool adIsCurrent() const;
    // The ad has a skip offset and the playhead reached it.
    bool canSkipAd() const;
    // The ad's own duration, else the engine's once it reported one.
    std::optional<ms> adDuration() const;
    std::optional<ms> adRemaining() const;
    // The first companion with an image, or null.
    const VastCompanion *adCompanion() const;
    QCoro::Task<> skipAd();
    QCoro::Task<> openAdClickThrough();
    QCoro::Task<> openAdCompanion(VastCompanion companion);
    QCoro::Task<> openAdIcon(VastIcon icon);
    const PlaybackAdState &adState() const;
    // Where the content played last, for a mid-roll's return.
    void noteContentPosition(ms position) { m_ads->lastContentPosition = position; }

    // ---- For the session and its other parts.
    // Ads (playback_vast.cpp).
    bool shouldPlayAds(const MediaItem &item) const;
    QCoro::Task<bool> maybeStartVast(int epoch, MediaItem item, std::optional<double> fraction,
                                     std::optional<ms> start);
    QCoro::Task<bool> beginAdPod(QList<VastLinearAd> ads);
    QCoro::Task<> openAdCreative(VastLinearAd ad);
    QCoro::Task<> applyAdCaptions(VastLinearAd ad);
    void maybeStartMidroll(ms position, ms engineDuration);
    QCoro::Task<> startMidroll(VastTimedBreak adBreak);
    bool crossedBreak(const VastBreakOffset &offset, ms position, ms engineDuration) const;
    // True when the post-roll pod started; the completion runs again after it.
    QCoro::Task<bool> maybeStartPostroll(MediaItem item);
    void fireAdProgress(ms position, ms engineDuration);
    void fireIconViews(ms position);
    void pingAdEvent(const QString &name);
    void pingUrls(const QStringList &urls, std::optional<int> errorCode = std::nullopt);
    void resolveViewable(bool leftEarly = false, bool undetermined = false);
    QCoro::Task<> finishCurrentAd(bool skipped);
    // The engine failed the current ad's media: 405, then the next ad.
    void onAdMediaError(const QString &message);
    QCoro::Task<> endFailedAd();
    // After the pod's last ad: the content again, or the completion.
    QCoro::Task<> endAdPod();
    QCoro::Task<> openPendingContent(PendingAfterAds pending);
    VastMacroContext vastMacrosForContent(const std::optional<MediaItem> &item) const;
    VastMacroContext vastMacros(std::optional<int> errorCode) const;
    bool openInBrowser(const QString &url);
    void clearAdCreative();
    void clearAdBreak();
    void clearVastSession();

private:
    std::unique_ptr<PlaybackAdState> m_ads;
    Clock::Timer m_adFailureTimer;
};

} // namespace kivo

#pragma once

#include "models/media_item.h"
#include "services/ads/vast_client.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace kivo {

// What to do when an ad pod ends.
struct PendingAfterAds {
    MediaItem item;
    std::optional<std::chrono::milliseconds> startPosition;
    std::optional<double> resumeFraction;
    // The open epoch the pod belongs to.
    int openEpoch = 0;
    // Where a mid-roll interrupted the content.
    std::optional<std::chrono::milliseconds> contentPosition;
    bool postroll = false;
};

// The ad part of the playback session: the schedule of the item, the pod
// that plays and what the current ad has reported.
struct PlaybackAdState {
    std::unique_ptr<VastClient> client;
    std::optional<VastSchedule> schedule;
    QSet<int> midrollsStarted;
    bool midrollActive = false;
    bool postrollPlayed = false;
    std::chrono::milliseconds lastContentPosition{0};
    // The ad on the engine; an ad is current exactly when it is set.
    std::optional<VastLinearAd> currentAd;
    // The current ad followed by the rest of its pod.
    QList<VastLinearAd> queue;
    // Events and markers already reported for the current ad, in order.
    QStringList eventsFired;
    // Monotonic milliseconds of the session's clock.
    std::optional<std::int64_t> viewStartedAtMs;
    bool viewResolved = false;
    QSet<QString> iconViewsFired;
    std::optional<PendingAfterAds> pendingAfterAds;
    // The current ad's media failed; the pod goes on shortly.
    bool failing = false;
    // Counts the ads put on the engine.
    int adSerial = 0;
};

// An icon shows from its offset (zero when none) to its offset plus its
// duration (no end when none), both ends included.
bool vastIconShownAt(const VastIcon &icon, std::chrono::milliseconds position);

} // namespace kivo

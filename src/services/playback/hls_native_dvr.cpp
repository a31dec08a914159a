/*
 * Works out from an address, an engine duration and wall-clock times whether a live HLS window can
 * be rewound and where in it to seek. The functions keep no state: a target time becomes
 * milliseconds behind now, and that distance is measured back from the end of the duration, which
 * stands for now.
 */
#include "services/playback/hls_native_dvr.h"

#include "core/uri.h"

namespace kivo {

using std::chrono::milliseconds;

namespace {

constexpr milliseconds kMinimumSpan{60'000};
constexpr milliseconds kEdgeTolerance{3000};

// Negative when the target lies after now.
std::int64_t behindMs(std::int64_t nowUs, std::int64_t targetUs) {
    return (nowUs - targetUs) / 1000;
}

} // namespace

bool looksLikeHlsPlaylistUrl(const QString &url) {
    const QString lower = url.toLower();
    const std::optional<Uri> uri = Uri::parse(url);
    // Only the path is tested for a segment ending, so "/seg.ts?from=a.m3u8" is refused although
    // ".m3u8" stands in its query.
    const QString path = uri ? uri->path().toLower() : lower;
    for (const char *end : {".ts", ".m2ts", ".mts"})
        if (path.endsWith(QLatin1String(end)))
            return false;
    return lower.contains(u".m3u8") || lower.contains(u"m3u8?") || lower.contains(u"/m3u8");
}

bool hlsNativeDvrEnabled(const QString &url, milliseconds duration) {
    return looksLikeHlsPlaylistUrl(url) && duration >= kMinimumSpan;
}

milliseconds hlsNativeDvrDelay(milliseconds duration, milliseconds position) {
    const milliseconds d = duration - position;
    return d < milliseconds(0) ? milliseconds(0) : d;
}

bool hlsNativeDvrAtLiveEdge(milliseconds duration, milliseconds position) {
    return !(duration >= milliseconds(1) && duration - position > kEdgeTolerance);
}

bool hlsNativeDvrContains(std::int64_t nowUs, std::int64_t targetUs, milliseconds duration) {
    return duration >= kMinimumSpan && (targetUs > nowUs || behindMs(nowUs, targetUs) <= duration.count());
}

std::optional<milliseconds> hlsNativeDvrSeekPosition(std::int64_t nowUs, std::int64_t targetUs,
                                                     milliseconds duration) {
    const std::int64_t behind = behindMs(nowUs, targetUs);
    if (duration < milliseconds(1) || behind <= kEdgeTolerance.count())
        return std::nullopt;
    if (behind >= duration.count())
        return milliseconds(0);
    // With a duration of 120,000 ms, a target 30,000 ms behind now gives position 90,000.
    return duration - milliseconds(behind);
}

} // namespace kivo

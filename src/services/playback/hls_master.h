#pragma once

#include "core/json_read.h"
#include "models/external_tracks.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class HttpClient;

// One "#EXT-X-STREAM-INF" entry of a master playlist.
struct HlsVariant {
    QUrl uri;
    std::optional<qint64> bandwidth;
    std::optional<int> width;
    std::optional<int> height;
    std::optional<QString> codecs;

    QString uriText() const { return uri.toString(); }
    // "4K", "1440p", "1080p", "720p", "480p", else "800 kbps" or "1.5 Mbps", else "Variant".
    QString qualityLabel() const;

    bool operator==(const HlsVariant &) const = default;
};

// The variants and the separate audio and subtitle renditions of a master.
struct HlsMasterPlaylist {
    QList<HlsVariant> variants;
    QList<ExternalAudio> audios;
    QList<ExternalSubtitle> subtitles;

    // Most pixels first, then the highest bandwidth.
    QList<HlsVariant> variantsByQuality() const;
    std::optional<HlsVariant> bestVariant() const;
    // An audio rendition has an address of its own.
    bool hasDemuxedAudio() const;
};

// What the engine opens for an HLS master and what the session may switch to.
struct HlsPlaybackPlan {
    QString masterUrl;
    std::optional<QString> originalUrl;
    QString openUrl;
    QList<HlsVariant> variants;
    QList<ExternalAudio> audios;
    QList<ExternalSubtitle> subtitles;
    bool demuxedAudio = false;
    // The master is opened and libmpv switches its variants in place.
    bool abr = false;
};

namespace HlsMaster {

inline constexpr qint64 kProbeTimeoutMs = 12000;
inline constexpr qint64 kProbeMaxBytes = 512 * 1024;
inline constexpr qsizetype kLongTextChars = 524288;
inline constexpr qsizetype kLongTextHeadChars = 4096;

// None when the text is not a master or names no variant.
std::optional<HlsMasterPlaylist> parseMasterPlaylist(const QString &text, const QUrl &baseUri);
// None when the master has no variant.
std::optional<HlsPlaybackPlan> planFromMaster(const HlsMasterPlaylist &master, const QString &masterUrl,
                                              const std::optional<QString> &originalUrl);
// An address that may name an HLS playlist: ".m3u8" in it, or "/play/" in its path.
bool shouldProbeHls(const QString &url);
bool looksLikeHlsUrl(const QString &url);

// Called with the text of a fetched playlist before it is parsed; throws to
// refuse the stream (a playlist that declares DRM).
using PlaylistCheck = std::function<void(const QString &text, const QString &url)>;

// Fetches a playlist-like http(s) address (12 s, at most 512 KiB, a transport
// stream dropped at once) and makes the plan of a master found there. None on
// every failure; only `check` may throw.
QCoro::Task<std::optional<HlsPlaybackPlan>> resolvePlaybackPlan(HttpClient &client, QString url,
                                                               StringMap headers, PlaylistCheck check = {});

// The item's tracks followed by the plan's that have an address not yet among them.
QList<ExternalAudio> mergeAudioTracks(const QList<ExternalAudio> &item, const QList<ExternalAudio> &plan);
QList<ExternalSubtitle> mergeSubtitleTracks(const QList<ExternalSubtitle> &item,
                                            const QList<ExternalSubtitle> &plan);

bool looksLikeMaster(const QString &text);
// Attribute names upper-cased; quoted values without their quotes; trimmed.
QHash<QString, QString> parseAttrs(QStringView text);
// (width, height) of "1920x1080", both above zero.
std::optional<std::pair<int, int>> parseResolution(const QString &text);
// "vtt", "srt", "ass" or none.
std::optional<QString> subtitleFormatHint(const QString &url);

} // namespace HlsMaster

// A video track of the libmpv demuxer.
struct HlsDemuxerVideo {
    QString id;
    std::optional<int> height;
    std::optional<qint64> bitrate;

    bool operator==(const HlsDemuxerVideo &) const = default;
};

// A picture size.
struct VideoSize {
    int width = 0;
    int height = 0;

    bool operator==(const VideoSize &) const = default;
};

namespace HlsQualitySwitch {

// "(none)", else "720p br=2000000, 480p" and so on.
QString describeVariants(const QList<HlsVariant> &variants);
// "(none)", else "vid=1 h=720 br=2000000, vid=2 h=480".
QString describeDemuxer(const QList<HlsDemuxerVideo> &list);
// The same master: equal texts, or the same scheme, host, port and path
// (query and fragment aside).
bool sameMasterUrl(const std::optional<QString> &a, const std::optional<QString> &b);
// The demuxer track that plays `variant`, by height, then bitrate, then rank.
std::optional<HlsDemuxerVideo> matchDemuxerTrack(const HlsVariant &variant, const QList<HlsDemuxerVideo> &videos,
                                                 const QList<HlsVariant> &allVariants);

// Each dimension above 1 rounded down to even; 1 or less becomes 2.
VideoSize evenSize(int width, int height);
// The entry with the most pixels (even), else a 16:9 size of the largest height.
std::optional<VideoSize> largestVideoSize(const QList<VideoSize> &sizes);
// Fits a size above 1920x1080 into it; none when it already fits.
std::optional<VideoSize> capAndroidTvVideoSurface(int width, int height);
// The size the video output is pinned to: the wanted size made even, unless
// the current pin already covers it (the pin never shrinks while it covers).
std::optional<VideoSize> pinVideoOutputSize(bool capAndroidTv, int height, int width, int pinnedHeight,
                                            int pinnedWidth);

} // namespace HlsQualitySwitch

} // namespace kivo

/*
 * Runs the same text through the master parse, the media parse, the cast rewrite and the DRM
 * checks. The master calls wait for looksLikeMaster and a parsed result, while the rest run for
 * every input, so a master playlist reaches the media parse too. Only validateMediaPlaylist has
 * its refusal caught; an exception from another call ends the process.
 */
#include "core/errors.h"
#include "services/cast/hls_playlist.h"
#include "services/download/hls_downloader.h"
#include "services/playback/drm_kind.h"
#include "services/playback/hls_master.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>

using namespace kivo;

// An HLS playlist as a server gives it (master or media), read by the
// player's master parse, the download's media parse, the cast proxy's
// rewrite and the DRM check of a manifest.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Borrows the fuzzer's buffer without copying it, so bytes must not outlive this call.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    const QUrl base(QStringLiteral("https://cdn.invalid/live/index.m3u8?token=t"));
    const QString masterUrl = base.toString();

    if (HlsMaster::looksLikeMaster(text)) {
        if (const std::optional<HlsMasterPlaylist> master = HlsMaster::parseMasterPlaylist(text, base)) {
            master->variantsByQuality();
            master->hasDemuxedAudio();
            for (const HlsVariant &variant : master->variants)
                variant.qualityLabel();
            if (const std::optional<HlsPlaybackPlan> plan =
                    HlsMaster::planFromMaster(*master, masterUrl, QStringLiteral("https://cdn.invalid/orig")))
                HlsMaster::mergeAudioTracks({}, plan->audios);
            HlsDownloader::pickDefaultAudio(master->audios);
            HlsDownloader::pickDefaultSubtitle(master->subtitles);
        }
    }
    const HlsMediaPlaylist media = HlsDownloader::parseMediaPlaylist(text, base);
    // A refusal ends here, so the segments of a playlist that fails validation are still named
    // below.
    try {
        HlsDownloader::validateMediaPlaylist(media);
    } catch (const UserFacingError &) {
    }
    // Names at most 64 segments, indexes 0 to 63, which bounds the work for a playlist with
    // thousands of them.
    for (qsizetype i = 0; i < media.segments.size() && i < 64; ++i)
        HlsDownloader::segmentFileName(media.segments[i].uri, int(i));

    inspectHlsPlaylist(text);
    rewriteHlsPlaylist(text, base, [](const QString &uri) { return QStringLiteral("/p/") + uri; });
    isHlsBody(bytes, QStringLiteral("application/vnd.apple.mpegurl"), masterUrl);
    detectDrmInManifest(text);
    // The views point into text, which outlives the loop. Splitting on the line feed alone leaves
    // a carriage return at the end of CRLF lines.
    for (const QStringView line : QStringView(text).split(u'\n'))
        drmKindFromKodiprop(line);
    return 0;
}

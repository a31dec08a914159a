#pragma once

#include "providers/playback/playback_part.h"
#include "services/playback/hls_master.h"
#include "services/playback/playback_engine.h"
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// The video quality of the session: the plan made for an HLS master before
// it opens, the variant choice (in place on the master's demuxer, else by
// reloading a variant), the demuxer's video tracks and the video output pin.
class PlaybackHlsQuality : public PlaybackPart {
public:
    explicit PlaybackHlsQuality(PlaybackProvider &session);
    ~PlaybackHlsQuality() override;

    // ---- HLS quality and the video output pin (playback_hls.cpp).
    // The variants of an HLS master ("hls:" + URI, best first) when it has two
    // or more, else the demuxer's video tracks.
    QList<EngineVideoTrack> selectableVideoTracks() const;
    // "hls:" + the locked variant, "auto", or without variants the engine's video track.
    QString selectedVideoTrackId() const;
    bool isVideoTrackSelected(const EngineVideoTrack &track) const {
        return track.id == selectedVideoTrackId();
    }
    bool hasSelectableVideo() const { return selectableVideoTracks().size() > 1; }
    // "auto" or "hls:" + URI switch the HLS quality; other ids select the engine's track.
    QCoro::Task<> setVideoTrack(EngineVideoTrack track);
    // The engine's video tracks without "auto" and "no", tallest first.
    QList<EngineVideoTrack> demuxerVideoTracks() const;
    const QList<HlsVariant> &hlsVariants() const { return m_hlsVariants; }
    bool hlsQualityAuto() const { return m_hlsQualityAuto; }
    bool hlsAbr() const { return m_hlsAbr; }
    const std::optional<QString> &hlsLockedVariantUrl() const { return m_hlsLockedVariantUrl; }
    const std::optional<QString> &hlsMasterUrl() const { return m_hlsMasterUrl; }
    // The size the video output is pinned to; none while unpinned.
    std::optional<VideoSize> videoOutputPin() const;
    // More than one variant and fewer than two demuxer videos.
    static bool shouldWaitForDemuxerTracks(qsizetype variants, qsizetype demuxerVideos) {
        return variants > 1 && demuxerVideos < 2;
    }

    // ---- For the session and its other parts.
    // HLS plan and quality (playback_hls.cpp).
    QCoro::Task<PreparedPlayable> prepareHlsPlan(PreparedPlayable playable);
    void applyHlsPlaybackPlan(const HlsPlaybackPlan &plan);
    void clearHlsQualitySession();
    bool playingHlsMasterUrl() const;
    // After the engine opened media: back to auto, or the in-place switch to the lock.
    void reselectHlsQualityAfterOpen();
    QCoro::Task<QList<HlsDemuxerVideo>> hlsDemuxerVideos(bool forceRefresh = false);
    QList<HlsDemuxerVideo> rememberHlsDemuxer(QList<HlsDemuxerVideo> list);
    QCoro::Task<QList<HlsDemuxerVideo>> waitHlsDemuxerVideos();
    struct HlsCurrentVideo {
        int height = 0;
        QString vid;
        int width = 0;
        bool autoChoice = false;
    };
    HlsCurrentVideo hlsCurrentVideo() const;
    QCoro::Task<bool> applyHlsQualityInPlace(bool autoQuality, QString variantUrl = {});
    QCoro::Task<bool> verifyHlsQualityApplied(bool autoQuality, int wantedHeight, QString wantedVid);
    QCoro::Task<> setHlsQualityLocked(QString url);
    QCoro::Task<> setHlsQualityAuto();
    void setMpvHlsBitrate();
    // Opens the address on the engine at the session's position, keeping the tracks.
    QCoro::Task<> reloadAtCurrentPosition(QString playUrl);
    QCoro::Task<> maybePinVideoOutput();
    std::optional<VideoSize> desiredVideoOutputPin() const;
    void applyVideoOutputPin(int width, int height);
    void resetVideoOutputPin();

private:
    QList<HlsVariant> m_hlsVariants;
    std::optional<QString> m_hlsMasterUrl;
    std::optional<QString> m_hlsOriginalUrl;
    bool m_hlsAbr = false;
    bool m_hlsQualityAuto = true;
    std::optional<QString> m_hlsLockedVariantUrl;
    QList<HlsDemuxerVideo> m_hlsDemuxerCache;
    std::optional<int> m_videoOutputPinWidth;
    std::optional<int> m_videoOutputPinHeight;
    bool m_videoOutputPinning = false;
};

} // namespace kivo

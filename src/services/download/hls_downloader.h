#pragma once

#include "core/errors.h"
#include "core/json_read.h"
#include "models/external_tracks.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class Clock;
class HttpClient;
struct HlsVariant;

// A part of a resource: `length` bytes from `offset`.
struct HlsByteRange {
    qint64 length = 0;
    qint64 offset = 0;
    bool operator==(const HlsByteRange &) const = default;
};

// One file to fetch of a media playlist.
struct HlsMediaSegment {
    // Resolved against the playlist's address.
    QString uri;
    // The "#EXTINF:" line of a media segment, or the "#EXT-X-MAP:" line of an
    // initialisation section.
    QString line;
    bool isMap = false;
    // The tag lines that belong to this entry (discontinuities, dates, key
    // lines...), in the order read; byte-range tags are not among them.
    QStringList tags;
    // Only this part of the address is the entry.
    std::optional<HlsByteRange> byteRange;
};

// A parsed media playlist.
struct HlsMediaPlaylist {
    // Playlist-wide tag lines in the order read; the first is "#EXTM3U".
    QStringList headerLines;
    QList<HlsMediaSegment> segments;
    // Tag lines after the last entry.
    QStringList trailingLines;
    bool hasEndList = false;
    // A key line names a method other than NONE.
    bool encrypted = false;
};

// A removed task ended the download.
class HlsDownloadCancelled : public UserFacingError {
public:
    HlsDownloadCancelled() : UserFacingError(QStringLiteral("HLS download cancelled")) {}
};

// A playlist or segment answer that is not worth retrying (a status, an
// empty body, a refused playlist).
class HlsDownloadError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// Turns an HLS address into a folder that plays offline: one video variant
// of a master with at most one audio and one subtitle rendition (or the one
// media playlist), every segment fetched, and local playlists that name only
// files inside the folder. Only finished, unencrypted playlists are taken.
// Segment files already in the folder are reused, so a retry fetches only
// what is missing.
class HlsDownloader {
public:
    explicit HlsDownloader(std::shared_ptr<HttpClient> http, Clock *clock = nullptr);

    // The path of the playlist to play: "playlist.m3u8" for a media
    // playlist, "master.m3u8" for a master with audio or subtitles, else
    // "video/playlist.m3u8".
    QCoro::Task<QString> download(QString url, QString folder, StringMap headers,
                                  std::function<bool()> isCancelled,
                                  std::function<void(const QString &)> onStatus,
                                  std::function<void(double)> onProgress);

    const std::shared_ptr<HttpClient> &httpClient() const { return m_http; }

    static HlsMediaPlaylist parseMediaPlaylist(const QString &text, const QUrl &baseUri);
    // Throws HlsDownloadError for an encrypted, live or empty playlist.
    static void validateMediaPlaylist(const HlsMediaPlaylist &playlist);
    // "00002_seg_3.ts" for the third entry at ".../seg+3.ts"; "00002.ts" when
    // the last path segment has no ".".
    static QString segmentFileName(const QString &uri, int index);
    // ".vtt", ".srt", ".ass" or ".ssa" from the address, else from the hint,
    // else ".vtt".
    static QString subtitleExt(const QString &uri, const std::optional<QString> &format);
    // The map line pointing at `relative`.
    static QString rewriteMapUri(const QString &line, const QString &relative);
    // `subtitleUri` is the local subtitle name, none when none was written.
    static QString buildLocalDemuxedMaster(const HlsVariant &variant, const ExternalAudio &audio,
                                           const std::optional<ExternalSubtitle> &subtitle,
                                           const std::optional<QString> &subtitleUri);
    static QString buildLocalMuxedMasterWithSubs(const HlsVariant &variant, const ExternalSubtitle &subtitle,
                                                 const QString &subtitleUri);
    static std::optional<ExternalAudio> pickDefaultAudio(const QList<ExternalAudio> &audios);
    static std::optional<ExternalSubtitle> pickDefaultSubtitle(const QList<ExternalSubtitle> &subtitles);

private:
    struct Job;
    QCoro::Task<QString> getText(Job &job, QString uri);
    QCoro::Task<QByteArray> getBytes(Job &job, QString uri, std::optional<HlsByteRange> range = std::nullopt);
    QCoro::Task<> downloadMediaPlaylist(Job &job, HlsMediaPlaylist playlist, QString playlistFile,
                                        QString segmentFolder, double base, double span);
    // The media playlist at `uri` into "<folder>/playlist.m3u8" and "<folder>/segments".
    QCoro::Task<> downloadRendition(Job &job, QString uri, QString folder, double base, double span);
    QCoro::Task<QString> downloadMaster(Job &job, QString folder, QString masterText, QUrl baseUri);

    std::shared_ptr<HttpClient> m_http;
    Clock *m_clock;
};

} // namespace kivo

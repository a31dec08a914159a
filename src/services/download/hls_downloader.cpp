/*
 * Saves an HLS stream as a local folder of playlists and segments. download() fetches the address
 * and branches: a media playlist is parsed, validated and passed to downloadMediaPlaylist, while a
 * master first has one variant and, where present, one audio and one subtitle picked, whose
 * playlists then take that same path in folders of their own. Playlist files are written only
 * after the segments they name, and segments already on disk are skipped, so a later run continues
 * an interrupted one. One Job carries headers and callbacks through the steps.
 */
#include "services/download/hls_downloader.h"

#include "core/clock.h"
#include "models/media_hints.h"
#include "services/background/completion.h"
#include "services/network/http_client.h"
#include "services/network/transient_network_error.h"
#include "services/playback/hls_master.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace kivo {

namespace {

using namespace std::chrono_literals;

// With four tries there are at most three pauses of 400, 800 and 1200 ms, 2.4 s in all, besides
// the time of the requests.
constexpr int kAttempts = 4;
constexpr std::int64_t kRetryStepMs = 400;
constexpr auto kTextTimeout = 30s;
constexpr auto kBytesTimeout = 60s;

// Tags that describe the whole playlist; every other tag travels with the
// entry that follows it.
bool isPlaylistTag(const QString &upper) {
    // The caller passes the line in upper case. A name counts only when the line ends there or a
    // colon follows, so a longer tag that begins with a listed name is not taken for it.
    static const QStringList names{
        QStringLiteral("#EXTM3U"),
        QStringLiteral("#EXT-X-VERSION"),
        QStringLiteral("#EXT-X-TARGETDURATION"),
        QStringLiteral("#EXT-X-MEDIA-SEQUENCE"),
        QStringLiteral("#EXT-X-DISCONTINUITY-SEQUENCE"),
        QStringLiteral("#EXT-X-PLAYLIST-TYPE"),
        QStringLiteral("#EXT-X-I-FRAMES-ONLY"),
        QStringLiteral("#EXT-X-INDEPENDENT-SEGMENTS"),
        QStringLiteral("#EXT-X-START"),
        QStringLiteral("#EXT-X-ALLOW-CACHE"),
        QStringLiteral("#EXT-X-DEFINE"),
        QStringLiteral("#EXT-X-SERVER-CONTROL"),
        QStringLiteral("#EXT-X-PART-INF"),
    };
    for (const QString &name : names)
        if (upper.startsWith(name) && (upper.size() == name.size() || upper[name.size()] == u':'))
            return true;
    return false;
}

bool isSegmentTag(const QString &upper) {
    // Compares prefixes only, so #EXT-X-DISCONTINUITY-SEQUENCE would match here as well;
    // parseMediaPlaylist must ask isPlaylistTag first.
    for (const char *name : {"#EXT-X-DISCONTINUITY", "#EXT-X-PROGRAM-DATE-TIME", "#EXT-X-KEY",
                             "#EXT-X-DATERANGE", "#EXT-X-GAP", "#EXT-X-BITRATE"})
        if (upper.startsWith(QLatin1String(name)))
            return true;
    return false;
}

// The value of a quoted attribute (name matched in any case), or none.
std::optional<QString> quotedAttribute(const QString &line, const QString &name) {
    // The name must start the line or follow a colon or comma, so asking for URI does not match
    // the end of a longer attribute name. It goes into the pattern as it is and must hold no regex
    // characters. An empty pair of quotes gives an empty string, not none.
    const QRegularExpression re(QStringLiteral("(?:^|[:,])\\s*") + name +
                                    QStringLiteral("\\s*=\\s*\"([^\"]*)\""),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

// "<n>[@<o>]"; none when it does not parse.
std::optional<std::pair<qint64, std::optional<qint64>>> parseRangeSpec(QStringView text) {
    // "1000@500" gives length 1000 and offset 500; "1000" gives no offset, which the caller fills
    // in. A length below 1 or a negative offset makes the whole text invalid.
    const QString t = text.trimmed().toString();
    const qsizetype at = t.indexOf(u'@');
    bool ok = false;
    const qint64 length = (at < 0 ? t : t.left(at)).trimmed().toLongLong(&ok);
    if (!ok || length <= 0)
        return std::nullopt;
    if (at < 0)
        return std::pair<qint64, std::optional<qint64>>{length, std::nullopt};
    const qint64 offset = t.mid(at + 1).trimmed().toLongLong(&ok);
    if (!ok || offset < 0)
        return std::nullopt;
    return std::pair<qint64, std::optional<qint64>>{length, offset};
}

QString esc(QString value) {
    // Backslashes go first; otherwise those put before the quotes would be doubled in turn.
    value.replace(u'\\', QLatin1String("\\\\"));
    value.replace(u'"', QLatin1String("\\\""));
    return value;
}

QString renditionName(const std::optional<QString> &label, const std::optional<QString> &language,
                      const QString &fallback) {
    if (label && !label->isEmpty())
        return *label;
    if (language && !language->isEmpty())
        return *language;
    return fallback;
}

// GROUP-ID "subs" has to match the SUBTITLES="subs" that both master builders put on the stream
// line, or a player would not link the two.
QString subtitleMediaLine(const ExternalSubtitle &subtitle, const QString &uri) {
    return QStringLiteral(
               "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"%1\",DEFAULT=YES,AUTOSELECT=YES,"
               "FORCED=NO,LANGUAGE=\"%2\",URI=\"%3\"\n")
        .arg(esc(renditionName(subtitle.label, subtitle.language, QStringLiteral("Subtitles"))),
             esc(subtitle.language.value_or(QString())), esc(uri));
}

QStringList streamAttributes(const HlsVariant &variant) {
    // HLS requires BANDWIDTH on a stream line, so a missing or zero value is written as 1.
    QStringList attrs{
        QStringLiteral("BANDWIDTH=%1").arg(variant.bandwidth.value_or(0) > 0 ? *variant.bandwidth : 1)};
    if (variant.width && variant.height)
        attrs << QStringLiteral("RESOLUTION=%1x%2").arg(*variant.width).arg(*variant.height);
    if (variant.codecs && !variant.codecs->isEmpty())
        attrs << QStringLiteral("CODECS=\"%1\"").arg(esc(*variant.codecs));
    return attrs;
}

// Playlists: written whole and synced before they replace the old one.
void writeFile(const QString &path, const QByteArray &data) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // A short write counts as a failure. Without commit() the earlier file stays in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw HlsDownloadError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// Segments: written under a temporary name and renamed once whole, so an
// interrupted write is never taken for a fetched segment (no sync per file).
void writeSegment(const QString &path, const QByteArray &data) {
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() ||
        !file.flush()) {
        // Read before remove(), which can replace the error text.
        const QString error = file.errorString();
        file.remove();
        throw HlsDownloadError(QStringLiteral("Cannot write %1: %2").arg(path, error));
    }
    file.close();
    // QFile::rename does not overwrite, so an existing target is removed and the rename tried
    // again.
    if (!file.rename(path) && !(QFile::remove(path) && file.rename(path)))
        throw HlsDownloadError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// Tells a subtitle playlist from a plain subtitle file by content, past an optional byte order
// mark and blanks. The first bytes are enough because #EXTM3U has to open a playlist.
bool looksLikePlaylist(const QByteArray &body) {
    QByteArray head = body.left(64);
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.mid(3);
    return head.trimmed().startsWith("#EXTM3U");
}

} // namespace

// Lives in the frame of download() and is passed by reference, which works because download()
// awaits each nested coroutine before it returns. An empty callback is skipped.
struct HlsDownloader::Job {
    HttpHeaders headers;
    std::function<bool()> isCancelled;
    std::function<void(const QString &)> onStatus;
    std::function<void(double)> onProgress;

    // Cancellation travels as an exception, so it leaves all nested coroutines at once. It is
    // asked between steps; a request under way is awaited first.
    void checkCancelled() const {
        if (isCancelled && isCancelled())
            throw HlsDownloadCancelled();
    }
    void status(const QString &text) const {
        if (onStatus)
            onStatus(text);
    }
    void progress(double fraction) const {
        if (onProgress)
            onProgress(fraction);
    }
};

// A null clock selects the system clock; a given one must outlive the downloader.
HlsDownloader::HlsDownloader(std::shared_ptr<HttpClient> http, Clock *clock)
    : m_http(std::move(http)), m_clock(clock ? clock : &Clock::system()) {}

// Walks the lines once and holds tags back until the address they belong to arrives, then stores
// them together as one entry. The result splits into header lines, entries and trailing lines,
// which downloadMediaPlaylist writes back in that order. Nothing is rejected here; encryption and
// the end mark are only recorded for validateMediaPlaylist.
HlsMediaPlaylist HlsDownloader::parseMediaPlaylist(const QString &text, const QUrl &baseUri) {
    QString normalized = text;
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    if (normalized.startsWith(QChar(0xFEFF)))
        normalized.remove(0, 1);

    HlsMediaPlaylist out;
    std::optional<QString> pendingInf;
    std::optional<QString> pendingMap;
    std::optional<HlsByteRange> pendingMapRange;
    std::optional<std::pair<qint64, std::optional<qint64>>> pendingRange;
    QStringList pendingTags;
    // Where the previous sub-range of each address ended.
    QHash<QString, qint64> rangeEnds;

    // Relative addresses become absolute against baseUri. The pending tags move into the entry and
    // are cleared, so each is written once.
    const auto addEntry = [&](const QString &uri, const QString &line, bool isMap,
                              std::optional<HlsByteRange> range) {
        HlsMediaSegment seg;
        seg.uri = baseUri.resolved(QUrl(uri)).toString();
        seg.line = line;
        seg.isMap = isMap;
        seg.tags = pendingTags;
        seg.byteRange = range;
        pendingTags.clear();
        out.segments.append(seg);
    };
    const auto mapRange = [](const QString &line) -> std::optional<HlsByteRange> {
        const std::optional<QString> spec = quotedAttribute(line, QStringLiteral("BYTERANGE"));
        if (!spec)
            return std::nullopt;
        const auto parsed = parseRangeSpec(*spec);
        if (!parsed)
            return std::nullopt;
        // A map range without an offset starts at 0; unlike a segment's, it does not continue an
        // earlier range.
        return HlsByteRange{parsed->first, parsed->second.value_or(0)};
    };

    for (const QString &raw : normalized.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QString upper = line.toUpper();
        if (!line.startsWith(u'#')) {
            // #EXTINF wins over a waiting map, which then stays pending for a later address. An
            // address with neither before it is dropped.
            if (pendingInf) {
                std::optional<HlsByteRange> range;
                const QString resolved = baseUri.resolved(QUrl(line)).toString();
                if (pendingRange) {
                    // A range without an offset begins where the last one of the same address
                    // ended: after "1000@0", a plain "500" gives offset 1000 and moves the end to
                    // 1500. With no earlier range for the address it starts at 0.
                    const qint64 offset = pendingRange->second.value_or(rangeEnds.value(resolved, 0));
                    range = HlsByteRange{pendingRange->first, offset};
                    rangeEnds.insert(resolved, offset + pendingRange->first);
                }
                addEntry(line, *pendingInf, false, range);
            } else if (pendingMap) {
                addEntry(line, *pendingMap, true, pendingMapRange);
                pendingMap.reset();
                pendingMapRange.reset();
            }
            // Cleared after every address line, so a duration or range cannot spill over to the
            // next segment.
            pendingInf.reset();
            pendingRange.reset();
            continue;
        }
        // METHOD=NONE means clear segments and does not set encrypted; any other method does, for
        // the whole playlist, even if clear segments follow.
        if (upper.startsWith(QLatin1String("#EXT-X-KEY"))) {
            const QRegularExpression method(QStringLiteral("METHOD\\s*=\\s*([^,]*)"),
                                            QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch m = method.match(line);
            if (m.hasMatch()) {
                QString value = m.captured(1).trimmed();
                if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
                    value = value.mid(1, value.size() - 2);
                if (value.toUpper() != QLatin1String("NONE"))
                    out.encrypted = true;
            }
            pendingTags.append(line);
        } else if (upper.startsWith(QLatin1String("#EXT-X-ENDLIST"))) {
            // Only the flag is kept, not the line; downloadMediaPlaylist writes its own end mark.
            out.hasEndList = true;
        } else if (upper.startsWith(QLatin1String("#EXT-X-STREAM-INF"))) {
            // Not part of a media playlist.
        } else if (upper.startsWith(QLatin1String("#EXT-X-MAP:"))) {
            const std::optional<QString> uri = quotedAttribute(line, QStringLiteral("URI"));
            // A map with a URI is complete and becomes an entry at once, taking the tags before
            // it; without one it waits for the next address line.
            if (uri && !uri->isEmpty()) {
                addEntry(*uri, line, true, mapRange(line));
            } else {
                pendingMap = line;
                pendingMapRange = mapRange(line);
            }
        } else if (upper.startsWith(QLatin1String("#EXTINF:"))) {
            pendingInf = line;
        } else if (upper.startsWith(QLatin1String("#EXT-X-BYTERANGE:"))) {
            // 17 is the length of "#EXT-X-BYTERANGE:". The line itself is not kept, since the
            // local file holds just that part.
            pendingRange = parseRangeSpec(QStringView(line).mid(17));
        } else if (isPlaylistTag(upper)) {
            out.headerLines.append(line);
        } else if (isSegmentTag(upper) || pendingInf || pendingMap || !pendingTags.isEmpty() ||
                   !out.segments.isEmpty()) {
            // An unknown tag is a header line only while nothing of a segment has been seen; later
            // it goes with the next entry, so its place is kept.
            pendingTags.append(line);
        } else {
            out.headerLines.append(line);
        }
    }
    out.trailingLines = pendingTags;
    // #EXTM3U must be the first line of a playlist, so it is added when the source lacks it or has
    // another line ahead.
    if (out.headerLines.isEmpty() || !out.headerLines.front().startsWith(QLatin1String("#EXTM3U")))
        out.headerLines.prepend(QStringLiteral("#EXTM3U"));
    return out;
}

void HlsDownloader::validateMediaPlaylist(const HlsMediaPlaylist &playlist) {
    if (playlist.encrypted)
        throw HlsDownloadError(QStringLiteral("Encrypted HLS is not supported for offline download"));
    if (!playlist.hasEndList)
        throw HlsDownloadError(QStringLiteral("Live / sliding-window HLS cannot be downloaded offline"));
    if (playlist.segments.isEmpty())
        throw HlsDownloadError(QStringLiteral("HLS playlist has no segments"));
}

// The name depends only on position and address path, so a retry computes the same one and finds
// the file. Index 7 with the path "/v/seg 1.ts" gives "00007_seg_1.ts"; a last part without a dot
// gives "00007.ts". The number keeps segments of equal name apart.
QString HlsDownloader::segmentFileName(const QString &uri, int index) {
    const QString prefix = QStringLiteral("%1").arg(index, 5, 10, QLatin1Char('0'));
    const QString path = QUrl(uri).path();
    const QString last = path.mid(path.lastIndexOf(u'/') + 1);
    if (last.isEmpty() || !last.contains(u'.'))
        return prefix + QStringLiteral(".ts");
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.\\-]+"));
    QString safe = last;
    safe.replace(unsafe, QStringLiteral("_"));
    return prefix + u'_' + safe;
}

// The ending in the address beats the given format, and .vtt serves when neither is one of the
// four known kinds.
QString HlsDownloader::subtitleExt(const QString &uri, const std::optional<QString> &format) {
    const QString path = QUrl(uri).path().toLower();
    for (const char *ext : {".vtt", ".srt", ".ass", ".ssa"})
        if (path.endsWith(QLatin1String(ext)))
            return QLatin1String(ext);
    if (format) {
        const QString f = format->toLower();
        if (f == u"vtt" || f == u"srt" || f == u"ass" || f == u"ssa")
            return u'.' + f;
    }
    return QStringLiteral(".vtt");
}

QString HlsDownloader::rewriteMapUri(const QString &line, const QString &relative) {
    // A byte range named the part of a remote file; the local file is that part.
    if (quotedAttribute(line, QStringLiteral("BYTERANGE")))
        return QStringLiteral("#EXT-X-MAP:URI=\"%1\"").arg(relative);
    // Replaces only the text between the quotes, so other attributes survive; a line without a
    // quoted URI is written anew.
    const QRegularExpression re(QStringLiteral("(URI\\s*=\\s*\")([^\"]*)(\")"),
                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(line);
    if (!m.hasMatch())
        return QStringLiteral("#EXT-X-MAP:URI=\"%1\"").arg(relative);
    QString out = line;
    out.replace(m.capturedStart(2), m.capturedLength(2), relative);
    return out;
}

QString HlsDownloader::buildLocalDemuxedMaster(const HlsVariant &variant, const ExternalAudio &audio,
                                               const std::optional<ExternalSubtitle> &subtitle,
                                               const std::optional<QString> &subtitleUri) {
    // The fixed paths must match the audio and video folders that downloadMaster fills. The
    // subtitle line and the SUBTITLES attribute come or go together, and only when both the choice
    // and its local address are given.
    QString out = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n");
    out += QStringLiteral("#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"audio\",NAME=\"%1\",DEFAULT=YES,AUTOSELECT=YES,"
                          "LANGUAGE=\"%2\",URI=\"audio/playlist.m3u8\"\n")
               .arg(esc(renditionName(audio.label, audio.language, QStringLiteral("Audio"))),
                    esc(audio.language.value_or(QString())));
    const bool withSubs = subtitle && subtitleUri;
    if (withSubs)
        out += subtitleMediaLine(*subtitle, *subtitleUri);
    QStringList attrs = streamAttributes(variant);
    attrs << QStringLiteral("AUDIO=\"audio\"");
    if (withSubs)
        attrs << QStringLiteral("SUBTITLES=\"subs\"");
    out += QStringLiteral("#EXT-X-STREAM-INF:") + attrs.join(u',') + u'\n';
    out += QStringLiteral("video/playlist.m3u8\n");
    return out;
}

QString HlsDownloader::buildLocalMuxedMasterWithSubs(const HlsVariant &variant,
                                                     const ExternalSubtitle &subtitle,
                                                     const QString &subtitleUri) {
    QString out = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n");
    out += subtitleMediaLine(subtitle, subtitleUri);
    QStringList attrs = streamAttributes(variant);
    attrs << QStringLiteral("SUBTITLES=\"subs\"");
    out += QStringLiteral("#EXT-X-STREAM-INF:") + attrs.join(u',') + u'\n';
    out += QStringLiteral("video/playlist.m3u8\n");
    return out;
}

std::optional<ExternalAudio> HlsDownloader::pickDefaultAudio(const QList<ExternalAudio> &audios) {
    // Two passes: first a default with an address, then the first entry with an address. An entry
    // without one has no playlist of its own to fetch.
    for (const ExternalAudio &a : audios)
        if (a.isDefault && !a.url.isEmpty())
            return a;
    for (const ExternalAudio &a : audios)
        if (!a.url.isEmpty())
            return a;
    return std::nullopt;
}

std::optional<ExternalSubtitle> HlsDownloader::pickDefaultSubtitle(const QList<ExternalSubtitle> &subtitles) {
    // Forced subtitles are passed over in both passes, even when no others exist; the result is
    // then none.
    for (const ExternalSubtitle &s : subtitles)
        if (s.isDefault && !s.forced && !s.url.isEmpty())
            return s;
    for (const ExternalSubtitle &s : subtitles)
        if (!s.forced && !s.url.isEmpty())
            return s;
    return std::nullopt;
}

namespace {

QCoro::Task<> pause(Clock &clock, std::int64_t ms) {
    auto done = std::make_shared<Completion>();
    clock.callAfter(ms, nullptr, [done] { done->complete(); });
    co_await done->wait();
}

bool transient(const std::exception &e) {
    // The downloader's own errors are final and are ruled out before the network test.
    if (dynamic_cast<const HlsDownloadError *>(&e) || dynamic_cast<const HlsDownloadCancelled *>(&e))
        return false;
    return isTransientNetworkError(e);
}

// Up to four tries; a transient failure of try k waits k × 400 ms.
QCoro::Task<HttpResult> fetchWithRetries(HttpClient &http, Clock &clock, const HttpRequest &request) {
    for (int attempt = 1;; ++attempt) {
        try {
            // Each try sends its own copy, so request stays intact for the next one. A returned
            // result is not retried whatever its status; callers test ok().
            auto fetching = http.fetch(copyRequest(request));
            HttpResult result = co_await fetching;
            co_return result;
        } catch (const std::exception &e) {
            if (attempt >= kAttempts || !transient(e))
                throw;
        }
        // Stands after the handler because C++ forbids co_await inside a catch block.
        co_await pause(clock, attempt * kRetryStepMs);
    }
}

} // namespace

QCoro::Task<QString> HlsDownloader::getText(Job &job, QString uri) {
    HttpRequest request = HttpRequest::get(QUrl(uri), job.headers);
    request.options.timeout = kTextTimeout;
    const HttpResult result = co_await fetchWithRetries(*m_http, *m_clock, request);
    if (!result.ok())
        throw HlsDownloadError(QStringLiteral("HLS fetch failed (%1) for %2").arg(result.status).arg(uri));
    co_return QString::fromUtf8(result.body);
}

QCoro::Task<QByteArray> HlsDownloader::getBytes(Job &job, QString uri, std::optional<HlsByteRange> range) {
    HttpRequest request = HttpRequest::get(QUrl(uri), job.headers);
    request.options.timeout = kBytesTimeout;
    // The last byte in Range is inclusive: offset 1000 and length 500 ask for "bytes=1000-1499".
    if (range)
        request.headers.set("Range", QByteArray("bytes=") + QByteArray::number(range->offset) + '-' +
                                         QByteArray::number(range->offset + range->length - 1));
    HttpResult result = co_await fetchWithRetries(*m_http, *m_clock, request);
    if (!result.ok())
        throw HlsDownloadError(QStringLiteral("HLS segment failed (%1) for %2").arg(result.status).arg(uri));
    QByteArray body = std::move(result.body);
    if (range && !body.isEmpty()) {
        const QByteArray contentRange = result.headers.valueOr("content-range").trimmed().toLower();
        bool served = false;
        if (result.status == 206) {
            // "bytes <first>-<last>/<total>" must start where the range does.
            const qsizetype dash = contentRange.indexOf('-');
            // "bytes " takes 6 characters, so in "bytes 1000-1499/9000" the dash is at 10 and
            // mid(6, 4) yields 1000. A 206 without the header is accepted on its length alone.
            const bool startsRight = contentRange.isEmpty() ||
                                     (contentRange.startsWith("bytes ") && dash > 6 &&
                                      contentRange.mid(6, dash - 6).trimmed().toLongLong() == range->offset);
            // The size is tested before the cut: a body that is too short is refused, while extra
            // bytes are dropped.
            served = startsRight && body.size() >= range->length;
            body.truncate(range->length);
        } else if (body.size() >= range->offset + range->length) {
            // The server sent the whole resource.
            body = body.mid(range->offset, range->length);
            served = true;
        }
        // A full answer too short to contain the range ends here as well. Without this error,
        // wrong bytes would be stored under the segment's name and skipped by later runs.
        if (!served)
            throw HlsDownloadError(QStringLiteral("HLS byte range %1@%2 not served for %3")
                                       .arg(range->length)
                                       .arg(range->offset)
                                       .arg(uri));
    }
    // An empty file would otherwise count as fetched on the next run.
    if (body.isEmpty())
        throw HlsDownloadError(QStringLiteral("Empty HLS segment: %1").arg(uri));
    co_return body;
}

// Fetches the entries in order and builds the local playlist alongside. base and span place its
// share in the overall progress: with base 0.75 and span 0.2, the fifth of ten entries reports
// 0.85.
QCoro::Task<> HlsDownloader::downloadMediaPlaylist(Job &job, HlsMediaPlaylist playlist, QString playlistFile,
                                                   QString segmentFolder, double base, double span) {
    QDir().mkpath(segmentFolder);
    if (playlist.segments.isEmpty())
        throw HlsDownloadError(QStringLiteral("HLS playlist has no segments"));
    // Addresses in the playlist are relative to its own folder, so segmentFolder must lie directly
    // beside playlistFile.
    const QString folderName = QFileInfo(segmentFolder).fileName();
    QStringList lines = playlist.headerLines;
    const qsizetype count = playlist.segments.size();
    for (qsizetype i = 0; i < count; ++i) {
        job.checkCancelled();
        const HlsMediaSegment &seg = playlist.segments[i];
        const QString name = segmentFileName(seg.uri, int(i));
        const QString path = QDir(segmentFolder).filePath(name);
        // Existence is enough to skip the fetch, because writeSegment renames a file into place
        // only after its last byte; this is what lets a retry continue.
        if (!QFileInfo::exists(path)) {
            auto fetching = getBytes(job, seg.uri, seg.byteRange);
            const QByteArray bytes = co_await fetching;
            writeSegment(path, bytes);
        }
        const QString relative = folderName + u'/' + name;
        lines << seg.tags;
        if (seg.isMap) {
            lines << rewriteMapUri(seg.line, relative);
        } else {
            lines << seg.line << relative;
        }
        if (span > 0)
            job.progress(base + double(i + 1) / double(count) * span);
    }
    lines << playlist.trailingLines;
    bool hasEnd = false;
    for (const QString &l : lines)
        hasEnd = hasEnd || l.startsWith(QLatin1String("#EXT-X-ENDLIST"));
    if (!hasEnd)
        lines << QStringLiteral("#EXT-X-ENDLIST");
    // Written last, after every segment it names is on disk.
    writeFile(playlistFile, (lines.join(u'\n') + u'\n').toUtf8());
}

QCoro::Task<QString> HlsDownloader::download(QString url, QString folder, StringMap headers,
                                             std::function<bool()> isCancelled,
                                             std::function<void(const QString &)> onStatus,
                                             std::function<void(double)> onProgress) {
    Job job;
    job.headers.set("User-Agent", "KIVO").set("Accept", "*/*");
    for (const auto &[name, value] : headers)
        if (name.compare(kDrmPseudoHeader, Qt::CaseInsensitive) != 0)
            job.headers.set(name.toUtf8(), value.toUtf8());
    job.isCancelled = std::move(isCancelled);
    job.onStatus = std::move(onStatus);
    job.onProgress = std::move(onProgress);

    QDir().mkpath(folder);
    auto fetching = getText(job, url);
    const QString text = co_await fetching;
    job.checkCancelled();
    const QUrl baseUri(url);
    // The text decides, not the address: when it does not parse as a master, it is treated as a
    // media playlist.
    if (HlsMaster::parseMasterPlaylist(text, baseUri)) {
        auto master = downloadMaster(job, folder, text, baseUri);
        const QString path = co_await master;
        co_return path;
    }
    HlsMediaPlaylist playlist = parseMediaPlaylist(text, baseUri);
    validateMediaPlaylist(playlist);
    job.status(QStringLiteral("Downloading %1 segments\u2026").arg(playlist.segments.size()));
    const QString playlistFile = QDir(folder).filePath(QStringLiteral("playlist.m3u8"));
    auto downloading = downloadMediaPlaylist(job, std::move(playlist), playlistFile,
                                             QDir(folder).filePath(QStringLiteral("segments")), 0.0, 1.0);
    co_await downloading;
    co_return playlistFile;
}

// Fetches one rendition of a master into its own folder, with the same checks as a direct media
// playlist, so an encrypted or live audio rendition fails the whole download.
QCoro::Task<> HlsDownloader::downloadRendition(Job &job, QString uri, QString folder, double base,
                                               double span) {
    auto fetching = getText(job, uri);
    const QString text = co_await fetching;
    job.checkCancelled();
    HlsMediaPlaylist playlist = parseMediaPlaylist(text, QUrl(uri));
    validateMediaPlaylist(playlist);
    const QDir dir(folder);
    auto downloading =
        downloadMediaPlaylist(job, std::move(playlist), dir.filePath(QStringLiteral("playlist.m3u8")),
                              dir.filePath(QStringLiteral("segments")), base, span);
    co_await downloading;
}

QCoro::Task<QString> HlsDownloader::downloadMaster(Job &job, QString folder, QString masterText,
                                                   QUrl baseUri) {
    // Dereferenced without a test because download() calls this only after the same text and base
    // parsed as a master.
    const HlsMasterPlaylist master = *HlsMaster::parseMasterPlaylist(masterText, baseUri);
    const std::optional<HlsVariant> variant = master.bestVariant();
    if (!variant)
        throw HlsDownloadError(QStringLiteral("HLS master has no video variants"));
    const std::optional<ExternalAudio> audio = pickDefaultAudio(master.audios);
    const std::optional<ExternalSubtitle> subtitle = pickDefaultSubtitle(master.subtitles);

    // Shares of the progress: 0.75 video, 0.2 audio and 0.05 subtitles. Without audio the video
    // takes 0.95, or 1.0 when there are no subtitles either. With audio but no subtitles the parts
    // reach 0.95 and the final call sets 1.0.
    const double videoSpan = audio ? 0.75 : (subtitle ? 0.95 : 1.0);
    const double audioSpan = audio ? 0.2 : 0.0;
    job.status(audio ? QStringLiteral("Downloading %1 + audio\u2026").arg(variant->qualityLabel())
                     : QStringLiteral("Downloading %1\u2026").arg(variant->qualityLabel()));

    const QDir dir(folder);
    auto video =
        downloadRendition(job, variant->uriText(), dir.filePath(QStringLiteral("video")), 0.0, videoSpan);
    co_await video;
    if (audio) {
        job.checkCancelled();
        job.status(QStringLiteral("Downloading audio\u2026"));
        auto audioPart =
            downloadRendition(job, audio->url, dir.filePath(QStringLiteral("audio")), videoSpan, audioSpan);
        co_await audioPart;
    }
    std::optional<QString> subtitleUri;
    if (subtitle) {
        job.checkCancelled();
        job.status(QStringLiteral("Downloading subtitles\u2026"));
        auto fetching = getBytes(job, subtitle->url);
        const QByteArray bytes = co_await fetching;
        if (looksLikePlaylist(bytes)) {
            // A subtitle playlist: its segments are fetched like the video's.
            HlsMediaPlaylist playlist = parseMediaPlaylist(QString::fromUtf8(bytes), QUrl(subtitle->url));
            validateMediaPlaylist(playlist);
            subtitleUri = QStringLiteral("subs/playlist.m3u8");
            auto downloading = downloadMediaPlaylist(job, std::move(playlist), dir.filePath(*subtitleUri),
                                                     dir.filePath(QStringLiteral("subs/segments")),
                                                     videoSpan + audioSpan, 0.05);
            co_await downloading;
        } else {
            // A plain file lands beside the master as, for example, subs.vtt; a playlist gets the
            // subs folder.
            subtitleUri = QStringLiteral("subs") + subtitleExt(subtitle->url, subtitle->format);
            writeFile(dir.filePath(*subtitleUri), bytes);
        }
        job.progress(videoSpan + audioSpan + 0.05);
    }
    QString masterPlaylist;
    if (audio)
        masterPlaylist = buildLocalDemuxedMaster(*variant, *audio, subtitle, subtitleUri);
    else if (subtitle)
        masterPlaylist = buildLocalMuxedMasterWithSubs(*variant, *subtitle, *subtitleUri);
    // With neither audio nor subtitles no master is needed, and the video playlist is returned as
    // the file to play.
    if (masterPlaylist.isEmpty()) {
        job.progress(1.0);
        co_return dir.filePath(QStringLiteral("video/playlist.m3u8"));
    }
    const QString path = dir.filePath(QStringLiteral("master.m3u8"));
    writeFile(path, masterPlaylist.toUtf8());
    job.progress(1.0);
    co_return path;
}

} // namespace kivo

/*
 * Judges a stream by the text of its URL, name and codec words, without sending a request. The URL
 * tests answer where a stream lives (loopback, private network) and what it looks like (MPEG-TS,
 * HLS, live), and the content-type guess and the codec risk build on the same kind of text search.
 * A URL that does not parse is not castable and counts as loopback, so callers treat it as one
 * that a receiver cannot reach by itself.
 */
#include "services/cast/cast_mime.h"

#include "core/uri.h"

#include <initializer_list>

namespace kivo {

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> words) {
    for (const char *w : words) {
        if (text.contains(QLatin1String(w)))
            return true;
    }
    return false;
}

bool endsWithAny(const QString &text, std::initializer_list<const char *> words) {
    for (const char *w : words) {
        if (text.endsWith(QLatin1String(w)))
            return true;
    }
    return false;
}

// The lower-cased path, or the whole lower-cased text when it does not parse.
QString lowerPathOf(const QString &url) {
    const auto parsed = Uri::parse(url);
    return parsed ? parsed->path().toLower() : url.toLower();
}

} // namespace

bool isHttpCastableUrl(const QString &url) {
    const auto parsed = Uri::parse(url);
    return parsed && (parsed->scheme() == QLatin1String("http") || parsed->scheme() == QLatin1String("https"));
}

bool looksLikeLoopbackUrl(const QString &url) {
    const auto parsed = Uri::parse(url);
    if (!parsed)
        return true;
    const QString host = parsed->host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1") ||
           host == QLatin1String("0.0.0.0");
}

bool looksLikeMpegTsUrl(const QString &url) {
    return endsWithAny(lowerPathOf(url), {".ts", ".m2ts", ".mts"});
}

bool looksLikeHlsUrl(const QString &url) {
    // The MPEG-TS test goes first so that a URL never counts as both: /a.ts?from=x.m3u8 is
    // MPEG-TS, although its query names a playlist.
    return !looksLikeMpegTsUrl(url) && url.toLower().contains(QLatin1String(".m3u8"));
}

bool isPrivateLanHost(const QString &host) {
    if (host.startsWith(QLatin1String("192.168.")) || host.startsWith(QLatin1String("10.")))
        return true;
    if (!host.startsWith(QLatin1String("172.")))
        return false;
    const int dot = host.indexOf(QLatin1Char('.'), 4);
    if (dot < 0)
        return false;
    const QStringView second = QStringView(host).mid(4, dot - 4);
    if (second.isEmpty() || second.size() > 2)
        return false;
    for (QChar c : second) {
        // isDigit also accepts digits of other scripts, hence the ASCII limit.
        if (!c.isDigit() || c.unicode() > 0x7f)
            return false;
    }
    const int n = second.toInt();
    return n >= 16 && n <= 31;
}

bool isPrivateLanHttpUrl(const QString &url) {
    const auto parsed = Uri::parse(url);
    const QString host = parsed ? parsed->host().toLower() : QString();
    return !host.isEmpty() && isPrivateLanHost(host);
}

bool looksLikeLivePathUrl(const QString &url) {
    const QString lower = url.toLower();
    return lower.contains(QLatin1String("/live/")) || lower.contains(QLatin1String("/timeshift/"));
}

QString guessCastContentType(const QString &url) {
    const QString lower = url.toLower();
    const QString path = lowerPathOf(url);
    // The whole URL is searched, not just the path, so /play?format=m3u8 is taken for a playlist
    // too.
    if (path.contains(QLatin1String(".m3u8")) || lower.contains(QLatin1String("m3u8")))
        return QStringLiteral("application/x-mpegURL");
    static const std::pair<const char *, const char *> rows[] = {
        {".mpd", "application/dash+xml"}, {".mp3", "audio/mpeg"},       {".aac", "audio/aac"},
        {".webm", "video/webm"},          {".mkv", "video/x-matroska"}, {".mov", "video/quicktime"},
        {".avi", "video/x-msvideo"},
    };
    for (const auto &[ext, type] : rows) {
        if (path.contains(QLatin1String(ext)))
            return QLatin1String(type);
    }
    if (looksLikeMpegTsUrl(url))
        return QStringLiteral("video/mp2t");
    return QStringLiteral("video/mp4");
}

CastCodecRisk classifyCastCodecRisk(const QString &hints, const QString &url, const QString &contentType) {
    const QString all = (hints + QLatin1Char(' ') + url + QLatin1Char(' ') + contentType).toLower();
    // Audio-only streams leave here before the codec words are looked at.
    if (containsAny(all, {"audio/mpeg", "audio/aac", ".mp3", ".aac"}))
        return CastCodecRisk::none;
    // Video is tested before audio, so a stream with both "hevc" and "truehd" reports the video
    // risk.
    if (containsAny(all, {"x265", "h265", "h.265", "hevc", "av1", "av01", "dovi", "dvhe", "dolby vision",
                          "dolbyvision"}))
        return CastCodecRisk::video;
    if (containsAny(all, {"truehd", "atmos", "dts-hd", "dtshd"}))
        return CastCodecRisk::audio;
    return CastCodecRisk::none;
}

QString friendlyCastReceiverError(const QString &text) {
    const QString lower = text.toLower();
    // These texts tell the user what to change, so they pass unaltered even when they also hold
    // one of the technical words below.
    if (containsAny(lower, {"could not connect", "wi-fi", "wifi", "need an http", "only available on"}))
        return text;
    if (containsAny(lower, {"idle", "load failed", "invalid request", "did not start", "playback failed",
                            "statuscode", "status code"}))
        return kCastStandardFailureText;
    return text;
}

} // namespace kivo

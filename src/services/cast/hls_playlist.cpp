/*
 * Recognises HLS playlists, rewrites the addresses inside them and wraps a plain stream in a
 * playlist of one segment. Two checks serve different moments: maybeHlsPlaylist() judges by URL
 * and content type alone, while isHlsBody() can also look at the first bytes of the answer.
 */
#include "services/cast/hls_playlist.h"

#include "services/cast/cast_mime.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

namespace kivo {

QString inspectHlsPlaylist(const QString &text) {
    const QString lower = text.toLower();
    if (lower.contains(QLatin1String("#ext-x-map")))
        return QStringLiteral("fmp4");
    for (const QString &raw : lower.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Searched anywhere in the line, since a query may follow the name, as in seg1.m4s?x=1.
        if (line.contains(QLatin1String(".m4s")) || line.contains(QLatin1String(".cmfv")) ||
            line.contains(QLatin1String(".mp4")))
            return QStringLiteral("fmp4");
    }
    return QStringLiteral("ts");
}

// Each address is made absolute against the base before the mapper sees it, and the mapper's
// result goes in unchanged. Tag lines keep their other attributes.
QString rewriteHlsPlaylist(const QString &text, const QUrl &base, const std::function<QString(const QString &)> &mapper) {
    // URI="..." as an attribute of its own (after the colon or a comma).
    static const QRegularExpression uriAttribute(QStringLiteral(R"re((^|[:,]\s*)URI="([^"]*)")re"),
                                                 QRegularExpression::CaseInsensitiveOption);
    auto resolve = [&](const QString &ref) { return mapper(base.resolved(QUrl(ref)).toString(QUrl::FullyEncoded)); };
    QString normalized = text;
    // CRLF goes first; the other way round, each one would become two newlines and add a blank
    // line.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normalized.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!trimmed.startsWith(QLatin1Char('#'))) {
            line = resolve(trimmed);
            continue;
        }
        QString out;
        qsizetype from = 0;
        auto it = uriAttribute.globalMatch(trimmed);
        while (it.hasNext()) {
            const auto m = it.next();
            // Copies what lies between the previous match and this one: for
            // #EXT-X-KEY:METHOD=AES-128,URI="k" that is the text before the comma, and group 1
            // then restores the comma.
            out += QStringView(trimmed).mid(from, m.capturedStart() - from);
            const QString value = m.captured(2);
            // An empty reference would resolve to the base itself, so it is left as written.
            if (value.isEmpty())
                out += m.captured(0);
            else
                out += m.captured(1) + QStringLiteral("URI=\"") + resolve(value) + QLatin1Char('"');
            from = m.capturedEnd();
        }
        out += QStringView(trimmed).mid(from);
        line = out;
    }
    return lines.join(QLatin1Char('\n'));
}

QString wrapMpegTsAsHlsPlaylist(bool live, const QString &url) {
    QString out = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10800\n#EXT-X-MEDIA-SEQUENCE:0\n");
    // Without the VOD type and the end marker a player treats the playlist as live; with them the
    // single entry of 10800 s (three hours) is the whole programme.
    if (!live)
        out += QStringLiteral("#EXT-X-PLAYLIST-TYPE:VOD\n");
    out += QStringLiteral("#EXTINF:10800.0,\n") + url + QLatin1Char('\n');
    if (!live)
        out += QStringLiteral("#EXT-X-ENDLIST\n");
    return out;
}

bool startsWithExtM3u(const QByteArray &bytes) {
    // A byte-order mark is kept, so it fails the test.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const QString head = utf8.decode(bytes.left(16));
    return head.startsWith(QLatin1String("#EXTM3U"));
}

bool isHlsBody(const QByteArray &bytes, const QString &contentType, const QString &url) {
    const QString type = contentType.toLower();
    // A content type that names a playlist decides alone; otherwise the URL and the first bytes
    // both have to agree.
    if (type.contains(QLatin1String("mpegurl")) || type.contains(QLatin1String("m3u8")))
        return true;
    if (!looksLikeHlsUrl(url))
        return false;
    return startsWithExtM3u(bytes);
}

bool maybeHlsPlaylist(const QString &url, const QString &contentType) {
    // This test comes first, so it overrules even a playlist content type. The live path test at
    // the end counts only when nothing before it decided.
    if (looksLikeMpegTsUrl(url))
        return false;
    if (looksLikeHlsUrl(url))
        return true;
    const QString type = contentType.toLower();
    if (type.contains(QLatin1String("mpegurl")) || type.contains(QLatin1String("m3u8")))
        return true;
    return looksLikeLivePathUrl(url);
}

} // namespace kivo

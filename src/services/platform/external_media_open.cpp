/*
 * Builds a media item from the text of a link or file handed in from outside. The scheme decides
 * the kind: magnet links return early with a title from their query, while the rest take a title
 * from the last path segment and are then sorted into torrent file, local file or network address.
 * Text that does not parse still yields an item, with an empty scheme and so as a network address.
 */
#include "services/platform/external_media_open.h"

#include "core/uri.h"

#include <QDir>
#include <QRegularExpression>

namespace kivo {

MediaItem mediaItemFromExternalUri(const QString &text, const QString &id) {
    const std::optional<Uri> uri = Uri::parse(text);
    const QString scheme = uri ? uri->scheme().toLower() : QString();

    MediaItem item;
    item.id = id;
    item.playUrl = text;
    // A non-empty scheme implies that uri holds a value, so it is dereferenced here without a
    // test.
    if (scheme == QLatin1String("magnet")) {
        QString title;
        // Decoded once by the query reader ("+" as a blank); a name holding
        // "%" stays as it is.
        for (const auto &[name, value] : uri->queryItems()) {
            // The first "dn" wins, even an empty one, which then gives "Torrent".
            if (name == QLatin1String("dn")) {
                title = value;
                break;
            }
        }
        item.title = title.isEmpty() ? QStringLiteral("Torrent") : title;
        item.kind = MediaKind::vod;
        item.origin = MediaOrigin::torrent;
        item.subtitle = QStringLiteral("Opened magnet");
        item.group = QStringLiteral("Torrents");
        return item;
    }

    QString fileName;
    if (uri) {
        const QStringList segments = uri->pathSegments();
        // Walks from the end past empty segments, such as one left by a trailing slash.
        for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
            if (!it->isEmpty()) {
                fileName = *it;
                break;
            }
        }
    }
    if (fileName.isEmpty())
        fileName = QStringLiteral("Opened media");
    const QString shown = displayTitleFromFileName(fileName);
    // A file called ".mkv" has nothing left once its extension is cut, so the full name is shown
    // instead.
    item.title = shown.isEmpty() ? fileName : shown;

    const bool local = scheme == QLatin1String("file") || scheme == QLatin1String("content");
    // Only local schemes count: a web address ending in ".torrent" stays a network item.
    if (local && fileName.toLower().endsWith(QLatin1String(".torrent"))) {
        item.kind = MediaKind::vod;
        item.origin = MediaOrigin::torrent;
        item.subtitle = QStringLiteral("Opened torrent");
        item.group = QStringLiteral("Torrents");
        // A content: address has no file path, so its playUrl stays the original text.
        if (scheme == QLatin1String("file")) {
            const QString path = uri->toFilePath();
            if (!path.isEmpty())
                item.playUrl = QDir::toNativeSeparators(path);
        }
    } else if (local) {
        item.kind = MediaKind::local;
        item.origin = MediaOrigin::localFile;
        item.subtitle = QStringLiteral("Opened from device");
        item.group = QStringLiteral("Local");
    } else {
        item.kind = MediaKind::network;
        item.origin = MediaOrigin::url;
        item.subtitle = QStringLiteral("Opened link");
        item.group = QStringLiteral("Network");
    }
    return item;
}

QString displayTitleFromFileName(const QString &name) {
    static const QRegularExpression kExtension(
        QStringLiteral("\\.(mp4|mkv|avi|mov|webm|m4v|ts|m2ts|mpg|mpeg|wmv|flv|mp3|m4a|aac|flac|ogg|opus|wav|"
                       "torrent)$"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = name.trimmed();
    if (out.isEmpty())
        return out;
    const QRegularExpressionMatch match = kExtension.match(out);
    // Cuts one extension only: "show.mkv.torrent" becomes "show.mkv".
    if (match.hasMatch())
        out.truncate(match.capturedStart());
    return out;
}

} // namespace kivo

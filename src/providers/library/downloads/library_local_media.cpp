// Local files, network addresses, torrents and opened links in the local media.
#include "providers/library/downloads/library_local_media.h"

#include "core/errors.h"
#include "providers/library/library_helpers.h"
#include "providers/library/live/library_live.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_source_probes.h"
#include "providers/library/sources/library_sources.h"
#include "services/ingest/m3u_playlist_io.h"
#include "services/iptv/local_source_path.h"
#include "services/platform/external_media_open.h"
#include "services/playback/audio_only_hints.h"
#include "services/storage/library_store.h"
#include "services/torrent/torrent_stream_service.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

namespace kivo {

namespace {

// Puts picked files, torrents, addresses and opened links at the front of the local media, or
// hands an address to the source, catalog or radio route that fits it. addNetworkUrl tests the
// form of the address first and then lets tryRouteNetworkUrlByContent look at the first bytes;
// what no route claims becomes a plain network item. The list is shared, so it is replaced and not
// edited in place. Item ids are random, so only upsertExternalMedia, which compares addresses,
// avoids a second entry for the same address.
QString newItemId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Gives 0 to 15, or -1 for any other character, which the decoder takes as a broken escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Percent-decoding of a URI component; none for a broken escape or bytes
// that are not UTF-8.
std::optional<QString> decodeComponent(const QString &text) {
    // The work is done on bytes, because one character can span several escapes: %C3%A9 becomes
    // two bytes that only together form one letter.
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        // Two digits must follow the sign. In ab%4 the sign is at index 2 and the size is 4, so 2
        // + 2 reaches the end and the text is refused.
        if (i + 2 >= in.size())
            return std::nullopt;
        const int high = hexDigit(in[i + 1]);
        const int low = hexDigit(in[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For %41 this gives 4 * 16 + 1 = 65, the letter A.
        out.append(char(high * 16 + low));
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error, instead of holding it back for a
    // further call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString does the actual decoding, so the error flag may be read only after
    // this line.
    QString decoded = utf8.decode(out);
    if (utf8.hasError())
        return std::nullopt;
    return decoded;
}

// The first bytes of a local file; empty when it is missing or unreadable.
QByteArray readLocalHeadQuietly(const QString &path) {
    QFile file(path);
    // A folder is turned away too, since only a regular file passes isFile.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.read(kProbePeekBytes);
}

ResponseHeaderList headerListOf(const HttpHeaders &headers) {
    ResponseHeaderList out;
    out.reserve(headers.fields().size());
    for (const HttpHeaders::Field &field : headers)
        out.append({QString::fromLatin1(field.first), QString::fromUtf8(field.second)});
    return out;
}

// A peer on the network may give only web addresses and magnet links.
void checkCallerMayGive(const QString &address, LinkCaller caller) {
    // The device's own user may also give local paths; for other callers the address test below
    // applies.
    if (caller == LinkCaller::thisDevice)
        return;
    if (LocalSourcePath::isRemoteUrl(address) || isMagnetUri(address))
        return;
    throw UserFacingError(
        QStringLiteral("Only http(s) addresses and magnet links can be added from another device"));
}

QString orDefault(const QString &label, const QString &fallback) {
    // Only a truly empty label is replaced, so callers trim it first.
    return label.isEmpty() ? fallback : label;
}

} // namespace

LibraryLocalMedia::LibraryLocalMedia(LibraryProvider &library, LocalMediaRoutes routes)
    : m_library(library), m_routes(std::move(routes)) {}

// Adds one item, and unlike addFirstAndSave also lifts its deletion mark and cancels a delayed
// write. Listeners are told once the save is done.
QCoro::Task<> LibraryLocalMedia::addFirstNow(MediaItem item) {
    QPointer<LibraryProvider> self(&m_library);
    // Done while the item still holds its id and address, as it is moved away below. Without this,
    // a mark left by an earlier removal would remain on an item that is back.
    co_await m_library.persist().clearHistoryTombstone(item.id, item.playUrl);
    if (gone(self))
        co_return;
    ++m_library.localMediaRevision;
    m_library.persist().cancelPendingLocalMediaPersist();
    // The current list is read only after the suspension, so entries added in the meantime are
    // kept.
    std::vector<MediaItem> items;
    items.reserve(m_library.localMedia->size() + 1);
    items.push_back(std::move(item));
    items.insert(items.end(), m_library.localMedia->begin(), m_library.localMedia->end());
    m_library.localMedia = makeSharedList(std::move(items));
    co_await m_library.persist().persistLocalMediaNow(m_library.localMedia);
    if (gone(self))
        co_return;
    m_library.notifyListeners();
}

QCoro::Task<> LibraryLocalMedia::addFirstAndSave(std::vector<MediaItem> items) {
    QPointer<LibraryProvider> self(&m_library);
    items.insert(items.end(), m_library.localMedia->begin(), m_library.localMedia->end());
    // Passes a copy, because the same vector is moved into the store on the next line. The new
    // items keep their order ahead of the old ones.
    m_library.localMedia = makeSharedList(items);
    co_await m_library.store().saveLocalMedia(std::move(items));
    if (gone(self))
        co_return;
    m_library.notifyListeners();
}

// The addresses must be exactly equal. A known entry is returned unchanged and the details of the
// given item are dropped; otherwise the new item is added and returned.
QCoro::Task<MediaItem> LibraryLocalMedia::upsertExternalMedia(MediaItem item) {
    for (const MediaItem &entry : *m_library.localMedia)
        if (entry.playUrl == item.playUrl)
            co_return entry;
    co_await addFirstNow(item);
    co_return item;
}

QCoro::Task<> LibraryLocalMedia::importLocalFiles() {
    if (!pickVideoFiles)
        throw UserFacingError(QStringLiteral("Picking files is not available on this device"));
    QPointer<LibraryProvider> self(&m_library);
    const std::optional<std::vector<PickedMediaFile>> picked = co_await pickVideoFiles();
    // Nothing picked, whether an absent or an empty result, changes and saves nothing.
    if (gone(self) || !picked || picked->empty())
        co_return;
    std::vector<MediaItem> items;
    items.reserve(picked->size());
    for (const PickedMediaFile &file : *picked) {
        // The raw file name steps in when no title can be made from it.
        const QString shown = displayTitleFromFileName(file.name);
        MediaItem item(newItemId(), shown.isEmpty() ? file.name : shown, file.path, MediaKind::local,
                       MediaOrigin::localFile);
        item.subtitle = QStringLiteral("Local file");
        item.group = QStringLiteral("Local");
        items.push_back(std::move(item));
    }
    // The whole selection is added with a single save.
    co_await addFirstAndSave(std::move(items));
}

QCoro::Task<MediaItem> LibraryLocalMedia::addTorrent(QString magnetOrPath, QString title, LinkCaller caller) {
    const QString address = magnetOrPath.trimmed();
    if (address.isEmpty())
        throw UserFacingError(QStringLiteral("Magnet link or .torrent path is required"));
    // Runs on the trimmed address and before any change, so a refused caller leaves the list as it
    // was.
    checkCallerMayGive(address, caller);
    const bool magnet = isMagnetUri(address);
    QString name = title.trimmed();
    // For a file the name is what follows the last slash of either kind: C:\t\film.torrent has its
    // last one at index 4, so film.torrent remains. With no slash both searches give -1 and the
    // whole text is taken.
    if (name.isEmpty())
        name = magnet ? magnetDisplayName(address)
                      : address.mid(std::max(address.lastIndexOf(QLatin1Char('\\')),
                                             address.lastIndexOf(QLatin1Char('/'))) +
                                    1);
    MediaItem item(newItemId(), name, address, MediaKind::vod, MediaOrigin::torrent);
    item.subtitle = magnet ? QStringLiteral("Magnet") : QStringLiteral("Torrent file");
    item.group = QStringLiteral("Torrents");
    std::vector<MediaItem> added(1, item);
    co_await addFirstAndSave(std::move(added));
    co_return item;
}

// Tries the dn parameter first, then the start of the btih hash, and at last falls back to a fixed
// word.
QString LibraryLocalMedia::magnetDisplayName(const QString &magnet) {
    static const QRegularExpression displayName(QStringLiteral("[?&]dn=([^&]+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression infoHash(QStringLiteral("btih:([a-zA-Z0-9]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = displayName.match(magnet); match.hasMatch()) {
        const QString raw = match.captured(1);
        if (!raw.isEmpty()) {
            QString spaced = raw;
            // Plus signs become spaces before the decoding, so an escaped plus survives: A+B%2BC
            // reads A B+C. If decoding fails, the raw text is shown.
            spaced.replace(QLatin1Char('+'), QLatin1Char(' '));
            return decodeComponent(spaced).value_or(raw);
        }
    }
    const QRegularExpressionMatch hash = infoHash.match(magnet);
    // With fewer than 8 characters there is no prefix to show. From btih:abcdef0123 the name is
    // built with abcdef01 and an ellipsis.
    if (!hash.hasMatch() || hash.capturedLength(1) < 8)
        return QStringLiteral("Torrent");
    return QStringLiteral("Torrent ") + hash.captured(1).left(8) + QChar(0x2026);
}

// Goes from the tests on the address alone to the one that has to read content, and stops at the
// first that fits. The plain network item is the last resort.
QCoro::Task<> LibraryLocalMedia::addNetworkUrl(QString title, QString url, LinkCaller caller) {
    const QString address = url.trimmed();
    if (address.isEmpty())
        throw UserFacingError(QStringLiteral("A network address is required"));
    checkCallerMayGive(address, caller);
    const QString label = title.trimmed();
    QPointer<LibraryProvider> self(&m_library);

    if (looksLikeTorrentPlayUrl(address)) {
        co_await addTorrent(address, title, caller);
        co_return;
    }
    if (M3uPlaylistIo::looksLikeChannelListUrl(address)) {
        std::optional<SourceKindMismatchException> mismatch;
        try {
            co_await m_routes.addM3uSource(orDefault(label, QStringLiteral("M3U Source")), address);
            co_return;
        } catch (const SourceKindMismatchException &e) {
            // Only these two kinds have another way to be added here; any other mismatch goes on
            // to the caller.
            if (e.detected() != SourceContentKind::jsonCatalog &&
                e.detected() != SourceContentKind::hlsPlaylist)
                throw;
            // Kept outside the handler because C++ does not allow co_await inside a catch block.
            mismatch = e;
        }
        if (gone(self))
            co_return;
        // A JSON answer is added as a catalog. An HLS playlist passes on to the tests below and
        // can end up as a plain network item.
        if (mismatch->detected() == SourceContentKind::jsonCatalog) {
            co_await m_routes.addCatalogSource(address, orDefault(label, QStringLiteral("Custom catalog")));
            co_return;
        }
    }
    if (looksLikeAudioOnlyUrl(address)) {
        co_await m_routes.addRadioStation(title, address, QStringLiteral("Radio"));
        co_return;
    }
    const bool routed = co_await tryRouteNetworkUrlByContent(title, address);
    if (gone(self) || routed)
        co_return;
    MediaItem item(newItemId(), label.isEmpty() ? url : label, address, MediaKind::network, MediaOrigin::url);
    item.subtitle = QStringLiteral("Direct URL");
    item.group = QStringLiteral("Network");
    co_await addFirstNow(std::move(item));
}

// True means that a route has taken the address; false tells the caller to add it as a plain item.
// Exceptions from the routes are not caught here and reach the caller.
QCoro::Task<bool> LibraryLocalMedia::tryRouteNetworkUrlByContent(QString title, QString url) {
    QPointer<LibraryProvider> self(&m_library);
    QByteArray bytes;
    HttpHeaders headers;
    int status = 200;
    // A local file supplies bytes but no headers, so it can be recognised as a playlist or catalog
    // but not as a radio stream.
    if (const std::optional<QString> path = LocalSourcePath::tryLocalFilePath(url)) {
        bytes = readLocalHeadQuietly(*path);
    } else {
        if (!LocalSourcePath::isRemoteUrl(url))
            co_return false;
        try {
            RemotePeek peek = co_await m_routes.probeRemoteUrl(url);
            bytes = std::move(peek.bytes);
            headers = std::move(peek.headers);
            status = peek.statusCode;
        } catch (const std::exception &) {
            // An address that cannot be probed is no error for the user: it still becomes a plain
            // network item.
            co_return false;
        }
        if (gone(self))
            co_return false;
    }
    if (bytes.isEmpty())
        co_return false;

    const QString label = title.trimmed();
    switch (sniffSourceContent(decodeProbeText(bytes))) {
    case SourceContentKind::iptvM3u:
        co_await m_routes.addM3uSource(orDefault(label, QStringLiteral("M3U Source")), url);
        co_return true;
    case SourceContentKind::jsonCatalog:
        co_await m_routes.addCatalogSource(url, orDefault(label, QStringLiteral("Custom catalog")));
        co_return true;
    case SourceContentKind::unknown: {
        if (headers.isEmpty())
            co_return false;
        const ResponseHeaderList list = headerListOf(headers);
        // The status goes along with the headers, because in a 206 answer Content-Length counts
        // only the part that was sent.
        if (!looksLikeInfiniteAudioStream(bytes, fullContentLength(list, status), list))
            co_return false;
        const std::optional<QString> station = icyNameFromHeaders(list);
        // A typed label wins and moves the station's own name to the subtitle. Without a label the
        // station's name is the title and the subtitle is Radio; if both are missing the title
        // stays empty.
        const QString name = label.isEmpty() ? station.value_or(QString()) : label;
        const QString subtitle = !label.isEmpty() && station ? *station : QStringLiteral("Radio");
        co_await m_routes.addRadioStation(name, url, subtitle);
        co_return true;
    }
    // Recognised content without a route, such as an HLS playlist, is left to the caller.
    default:
        co_return false;
    }
}

// The routes refer to the library itself, so it must outlive them and the tasks they start.
LocalMediaRoutes libraryLocalMediaRoutes(LibraryProvider &library) {
    LocalMediaRoutes routes;
    routes.addM3uSource = [&library](QString name, QString url) {
        return library.sources().addM3uSource(std::move(name), std::move(url));
    };
    // The order here is location, then name, the reverse of the M3U route. Both are strings, so
    // the compiler does not notice a swap.
    routes.addCatalogSource = [&library](QString location, QString name) {
        return library.sources().addCustomCatalogSource(std::move(location), std::move(name));
    };
    routes.probeRemoteUrl = [&library](QString url) {
        return library.sources().probes().probeRemoteUrl(std::move(url));
    };
    routes.addRadioStation = [&library](QString name, QString url, QString subtitle) {
        return library.live().pins().addLocalRadioStation(std::move(name), std::move(url),
                                                          std::move(subtitle));
    };
    return routes;
}

} // namespace kivo

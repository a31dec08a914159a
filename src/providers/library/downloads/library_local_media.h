// The items a user brings into the library by hand: video files from the
// disk, typed network addresses (routed to a source, a radio station, a
// torrent or a plain item), magnet links and torrent files, and links opened
// from outside. Part of downloads, which owns it; reaches the source adders
// and the radio adder through the routes it is given.
#pragma once

#include "models/media_item.h"
#include "services/library/source_probe.h"

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

class LibraryProvider;

// Who hands the library an address. A peer on the network (the phone
// remote, the pairing host) may give only http(s) addresses and magnet
// links; local, file:, drive and UNC paths and local torrent files come only
// from this device's own screens.
enum class LinkCaller { thisDevice, lanPeer };

// The operations of other parts that routing a network address uses.
struct LocalMediaRoutes {
    std::function<QCoro::Task<>(QString name, QString url)> addM3uSource;
    std::function<QCoro::Task<>(QString location, QString name)> addCatalogSource;
    std::function<QCoro::Task<RemotePeek>(QString url)> probeRemoteUrl;
    // A blank name takes its title from the address.
    std::function<QCoro::Task<>(QString name, QString url, QString subtitle)> addRadioStation;
};

// One file the picker gave.
struct PickedMediaFile {
    QString path;
    // The file's name with its ending.
    QString name;
};

class LibraryLocalMedia {
public:
    LibraryLocalMedia(LibraryProvider &library, LocalMediaRoutes routes);
    LibraryLocalMedia(const LibraryLocalMedia &) = delete;
    LibraryLocalMedia &operator=(const LibraryLocalMedia &) = delete;

    // The platform's picker for video files, several at once; nothing when
    // cancelled. Set by the app shell.
    std::function<QCoro::Task<std::optional<std::vector<PickedMediaFile>>>()> pickVideoFiles;

    // The entry that stands for an opened link: the one with the same play
    // address, else the item itself, added first and stored at once.
    QCoro::Task<MediaItem> upsertExternalMedia(MediaItem item);
    // Picks video files and adds them first, in picking order; a cancelled
    // pick changes nothing.
    QCoro::Task<> importLocalFiles();
    // A magnet link or torrent path as a torrent item, added first. Throws
    // UserFacingError for a blank address or one the caller may not give.
    QCoro::Task<MediaItem> addTorrent(QString magnetOrPath, QString title, LinkCaller caller);
    // Decides what a typed address is: a torrent, an M3U or catalogue
    // source, a radio station, or a plain network item. Failures of the
    // source adders pass to the caller; an address the caller may not give
    // throws UserFacingError before anything is read.
    QCoro::Task<> addNetworkUrl(QString title, QString url, LinkCaller caller);

    // The decoded "dn" parameter, else "Torrent " and the first 8 characters
    // of the info hash and an ellipsis, else "Torrent".
    static QString magnetDisplayName(const QString &magnet);

private:
    // True when the address (already checked for its caller) was added as a source or station by what it
    // serves; failures of reading or probing give false.
    QCoro::Task<bool> tryRouteNetworkUrlByContent(QString title, QString url);
    // Clears the history mark of the item, then adds it first and stores the
    // list at once.
    QCoro::Task<> addFirstNow(MediaItem item);
    // Adds the items first and saves the list through the store.
    QCoro::Task<> addFirstAndSave(std::vector<MediaItem> items);

    LibraryProvider &m_library;
    LocalMediaRoutes m_routes;
};

// The routes of a library: its sources part's adders and probe, and its live
// part's radio adder.
LocalMediaRoutes libraryLocalMediaRoutes(LibraryProvider &library);

} // namespace kivo

/*
 * Connects the item actions to the library's watchlist and playlists. The callbacks hold a
 * QPointer and test it on each call, so they may outlive the library: queries then answer false or
 * empty, and changes do nothing.
 */
#include "app/library_list_actions.h"

#include "providers/library/history/library_history.h"
#include "providers/library/history/library_user_lists.h"
#include "providers/library_provider.h"
#include "widgets/media_action_services.h"

#include <QPointer>

namespace kivo {

namespace {

// The arguments are taken by value because a coroutine may go on after its caller has returned,
// when references would be invalid. The library is tested once, before the call, and not touched
// after the wait.
QCoro::Task<> toggleOn(QPointer<LibraryProvider> library, MediaItem item) {
    if (!library || library->isDisposed())
        co_return;
    QCoro::Task<> toggling = library->history().lists().toggleWatchlist(std::move(item));
    co_await toggling;
}

QCoro::Task<> addOn(QPointer<LibraryProvider> library, QString playlistId, QString itemId) {
    if (!library || library->isDisposed())
        co_return;
    QCoro::Task<> adding = library->history().lists().addToPlaylist(std::move(playlistId), std::move(itemId));
    co_await adding;
}

} // namespace

void setLibraryListActions(MediaActionServices &services, LibraryProvider &library) {
    QPointer<LibraryProvider> lib(&library);
    services.isInWatchlist = [lib](const MediaItem &item) {
        return lib && !lib->isDisposed() && lib->history().lists().isInWatchlist(item);
    };
    services.toggleWatchlist = [lib](MediaItem item) { return toggleOn(lib, std::move(item)); };
    services.playlists = [lib] {
        std::vector<ActionPlaylist> out;
        if (!lib || lib->isDisposed())
            return out;
        for (const LibraryPlaylist &playlist : lib->history().lists().playlists())
            out.push_back({playlist.id, playlist.name, int(playlist.mediaItemIds.size())});
        return out;
    };
    services.addToPlaylist = [lib](QString playlistId, QString itemId) {
        return addOn(lib, std::move(playlistId), std::move(itemId));
    };
}

} // namespace kivo

// The watchlist and the playlists of a profile.
#include "providers/library/history/library_user_lists.h"

#include "core/date_time.h"
#include "providers/library/library_state.h"
#include "providers/library_provider.h"
#include "services/library/series_watchlist.h"
#include "services/storage/library_store.h"

#include <QPointer>
#include <QUuid>
#include <algorithm>

namespace kivo {

namespace {

// Decides whether a title is on the watchlist, toggles it, and keeps the playlists. Both lists are
// changed as copies that then replace the held ones. The watchlist compares more than ids: an
// episode is answered for by its series and a film by its family key, and toggling uses the same
// comparisons, so what counts as listed is also what gets removed. Playlist changes all pass
// through one commit step that saves them, notifies, and restores the former list on failure.
QString userListText(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

// A film entry as the watchlist stores one: no numbers, no series.
bool isWatchlistFilmEntry(const MediaItem &entry) {
    // A series id made only of spaces counts as none, because the text is trimmed first.
    return entry.kind == MediaKind::vod && !entry.seasonNumber && !entry.episodeNumber &&
           userListText(entry.seriesId).isEmpty();
}

} // namespace

LibraryUserLists::LibraryUserLists(LibraryProvider &library, SeriesShell seriesShellForEpisode,
                                   FamilyKey familyKey)
    : m_library(library), m_seriesShellForEpisode(std::move(seriesShellForEpisode)),
      m_familyKey(std::move(familyKey)) {}

bool LibraryUserLists::isPlainFilm(const MediaItem &item) {
    return item.kind == MediaKind::vod && !item.isEpisode();
}

bool LibraryUserLists::isEpisodeOf(const MediaItem &item, const MediaItem &series) {
    if (series.kind != MediaKind::series || !item.isEpisode())
        return false;
    const QString seriesId = userListText(item.seriesId);
    // An item without a series id belongs to no series. Ending here also keeps an empty id from
    // being compared with the series' own ids.
    if (seriesId.isEmpty())
        return false;
    if (seriesId == series.id)
        return true;
    const QString streamId = userListText(series.streamId);
    return !streamId.isEmpty() && seriesId == streamId;
}

// ---- Watchlist.

bool LibraryUserLists::isInWatchlist(const MediaItem &item) const {
    const SharedList<MediaItem> &list = m_library.watchlist;
    // A list that is not set answers false to every test.
    const auto any = [&list](auto &&test) { return list && std::any_of(list->begin(), list->end(), test); };
    if (item.isEpisode()) {
        const std::optional<MediaItem> shell =
            m_seriesShellForEpisode ? m_seriesShellForEpisode(item) : std::nullopt;
        // The series answers for its episode, so an episode shows as listed as soon as its series
        // is.
        if (shell && shell->kind == MediaKind::series)
            return isInWatchlist(*shell);
        // With no series to ask, only the very same episode counts.
        return any([&](const MediaItem &entry) { return entry.id == item.id; });
    }
    if (any([&](const MediaItem &entry) { return entry.id == item.id; }))
        return true;
    // A series also counts as listed when the list holds one of its episodes.
    if (item.kind == MediaKind::series)
        return any([&](const MediaItem &entry) { return isEpisodeOf(entry, item); });
    if (isPlainFilm(item) && m_familyKey) {
        const std::optional<QString> key = m_familyKey(item);
        // Two empty optionals compare equal, so without this return a film with no key would match
        // every stored film that has none either.
        if (!key)
            return false;
        return any(
            [&](const MediaItem &entry) { return isWatchlistFilmEntry(entry) && m_familyKey(entry) == key; });
    }
    return false;
}

QCoro::Task<> LibraryUserLists::toggleWatchlist(MediaItem item) {
    if (m_library.isDisposed())
        co_return;
    MediaItem target = item;
    if (item.isEpisode()) {
        const std::optional<MediaItem> shell =
            m_seriesShellForEpisode ? m_seriesShellForEpisode(item) : std::nullopt;
        // The series is toggled in place of the episode. With no series found, an episode with a
        // proper title is toggled as itself.
        if (shell && shell->kind == MediaKind::series)
            target = *shell;
        else if (SeriesWatchlistTitle::isBareEpisodeTitle(item.title.trimmed()))
            co_return;
    }
    const std::vector<MediaItem> current =
        m_library.watchlist ? *m_library.watchlist : std::vector<MediaItem>{};
    std::vector<MediaItem> next;
    next.reserve(current.size() + 1);
    // Membership can rest on an episode or on another copy of the film, so removal must drop those
    // as well, or the title would still show as listed afterwards.
    if (isInWatchlist(target)) {
        const std::optional<QString> key =
            isPlainFilm(target) && m_familyKey ? m_familyKey(target) : std::nullopt;
        for (const MediaItem &entry : current) {
            if (entry.id == target.id || isEpisodeOf(entry, target))
                continue;
            // The key is tested first, so films without one are removed by id only.
            if (key && isPlainFilm(entry) && m_familyKey(entry) == key)
                continue;
            next.push_back(entry);
        }
    } else {
        // A new title goes to the front, and the others keep their order behind it.
        next.push_back(target);
        for (const MediaItem &entry : current)
            if (entry.id != target.id && !isEpisodeOf(entry, target))
                next.push_back(entry);
    }
    QPointer<LibraryProvider> self(&m_library);
    // The held list gets its own copy, because next is moved into the save below.
    m_library.watchlist = makeSharedList<MediaItem>(next);
    m_library.notifyPierceQuiet();
    QCoro::Task<> saving = m_library.store().saveWatchlist(std::move(next));
    co_await saving;
    if (!self || self->isDisposed())
        co_return;
    m_library.noteSyncableChange();
}

// ---- Playlists.

const std::vector<LibraryPlaylist> &LibraryUserLists::playlists() const {
    return m_library.state().playlists;
}

QCoro::Task<> LibraryUserLists::commitPlaylists(std::vector<LibraryPlaylist> next) {
    QPointer<LibraryProvider> self(&m_library);
    // Kept for the failure path, which puts it back.
    std::vector<LibraryPlaylist> previous = m_library.state().playlists;
    m_library.state().playlists = next;
    // Each commit takes its own number. If commit 1 fails after commit 2 has begun, the counter
    // reads 2, so the list set by commit 2 stays in place.
    const int generation = ++m_playlistsGeneration;
    try {
        QCoro::Task<> saving = m_library.store().savePlaylists(std::move(next));
        co_await saving;
    } catch (...) {
        // The provider is tested before the counter is read, because both may be gone after the
        // await.
        if (self && !self->isDisposed() && m_playlistsGeneration == generation)
            m_library.state().playlists = std::move(previous);
        // The error is passed on, so the caller learns of it and the notification below is not
        // reached.
        throw;
    }
    if (!self || self->isDisposed())
        co_return;
    m_library.notifyPierceQuiet();
}

QCoro::Task<LibraryPlaylist> LibraryUserLists::createPlaylist(QString name) {
    LibraryPlaylist playlist;
    playlist.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString trimmed = name.trimmed();
    // A name of only spaces trims to nothing and gets the default too.
    playlist.name = trimmed.isEmpty() ? QStringLiteral("Playlist") : trimmed;
    const DateTime now = DateTime::nowLocal(m_library.clock());
    playlist.createdAt = now;
    playlist.updatedAt = now;
    // The new playlist is placed first, which keeps the newest at the front.
    std::vector<LibraryPlaylist> next{playlist};
    const std::vector<LibraryPlaylist> &current = m_library.state().playlists;
    next.insert(next.end(), current.begin(), current.end());
    QCoro::Task<> committing = commitPlaylists(std::move(next));
    co_await committing;
    // Reached only when the save succeeded; otherwise the error leaves through the await above.
    co_return playlist;
}

QCoro::Task<> LibraryUserLists::addToPlaylist(QString playlistId, QString itemId) {
    // Worked on as a copy, so the held list does not change before the commit. An id that matches
    // no playlist still commits the unchanged list.
    std::vector<LibraryPlaylist> next = m_library.state().playlists;
    const DateTime now = DateTime::nowLocal(m_library.clock());
    for (LibraryPlaylist &playlist : next)
        if (playlist.id == playlistId) {
            if (!playlist.mediaItemIds.contains(itemId))
                playlist.mediaItemIds.append(itemId);
            playlist.updatedAt = now;
        }
    QCoro::Task<> committing = commitPlaylists(std::move(next));
    co_await committing;
}

QCoro::Task<> LibraryUserLists::removePlaylist(QString playlistId) {
    std::vector<LibraryPlaylist> next = m_library.state().playlists;
    // Every playlist with this id goes, and the rest keep their order.
    std::erase_if(next, [&](const LibraryPlaylist &playlist) { return playlist.id == playlistId; });
    QCoro::Task<> committing = commitPlaylists(std::move(next));
    co_await committing;
}

} // namespace kivo

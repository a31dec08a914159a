/*
 * Swaps placeholders on the Letterboxd shelf for local titles and answers taps on placeholders. A
 * relink goes through the library's background queue: the job gets the shared match index, matches
 * each placeholder as a list of one, collects pairs of old id and new item, then merges them into
 * the shelf as it stands after the last wait. Memory is updated before the store, and listeners
 * are notified once the quiet scope has closed. A tap goes another way, straight through the match
 * pools, and changes nothing.
 */
#include "providers/library/trackers/library_tracker_letterboxd.h"

#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/trackers/tracker_shell_hits.h"
#include "services/letterboxd/letterboxd_match.h"
#include "services/simkl/simkl_match.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_list_shell.h"

#include <QHash>
#include <QSet>

namespace kivo {

LibraryTrackerLetterboxd::LibraryTrackerLetterboxd(LibraryProvider &library, LibraryTrackers &trackers)
    : m_library(library), m_trackers(trackers) {}

QCoro::Task<> LibraryTrackerLetterboxd::relinkWatchlist(BackgroundPriority priority) {
    if (m_library.isDisposed() || m_library.state().letterboxdWatchlist.empty())
        co_return;
    QCoro::Task<> queued =
        m_library.backgroundQueue().enqueue([this, priority]() { return relinkJob(priority); },
                                            QStringLiteral("letterboxd-watchlist-relink"), priority);
    co_await queued;
}

QCoro::Task<> LibraryTrackerLetterboxd::relinkJob(BackgroundPriority priority) {
    QPointer<LibraryProvider> self(&m_library);
    // Tested again because the job runs later than the call that queued it; the shelf may have
    // been emptied or the library disposed by then.
    if (gone(self) || m_library.state().letterboxdWatchlist.empty())
        co_return;
    if (priority == BackgroundPriority::low && !m_trackers.idleRelinkAllowed())
        co_return;
    {
        LibraryProvider::QuietScope quiet(m_library);
        QCoro::Task<LibraryTrackers::IndexPtr> indexing = m_trackers.ensureMatchIndex();
        const LibraryTrackers::IndexPtr index = co_await indexing;
        // Every wait can outlive the library, so this test has to come before the next use of its
        // state.
        if (gone(self))
            co_return;
        // Each placeholder of the shelf as it stands now, relinked alone so
        // that its replacement is known by its id.
        const std::vector<MediaItem> shells = [&] {
            std::vector<MediaItem> out;
            for (const MediaItem &item : m_library.state().letterboxdWatchlist)
                if (isLetterboxdWatchlistShell(item))
                    out.push_back(item);
            return out;
        }();
        std::vector<std::pair<QString, MediaItem>> replacements;
        for (const MediaItem &shell : shells) {
            const LetterboxdItemList one = std::make_shared<const std::vector<MediaItem>>(1, shell);
            QCoro::Task<LetterboxdItemList> relinking = relinkLetterboxdWatchlistItemsAsync(one, index);
            const LetterboxdItemList out = co_await relinking;
            if (gone(self))
                co_return;
            // Getting the same list back means no match, and an unchanged id means the item is
            // still the same entry; neither counts as a replacement.
            if (out && out.get() != one.get() && out->size() == 1 && out->front().id != shell.id)
                replacements.emplace_back(shell.id, out->front());
        }
        const std::vector<MediaItem> &current = m_library.state().letterboxdWatchlist;
        std::vector<MediaItem> next = applyReplacements(current, replacements);
        // No wait lies between reading the shelf and writing it here, so no other change can slip
        // in and be lost.
        if (!replacements.empty() && LibraryTrackers::shelfChanged(current, next)) {
            m_library.state().letterboxdWatchlist = next;
            LibraryStore store = m_library.store();
            QCoro::Task<> saving = store.saveLetterboxdWatchlist(std::move(next));
            co_await saving;
            if (gone(self))
                co_return;
        }
    }
    if (!m_library.isDisposed())
        m_library.notifyListenersAfterIdle();
}

std::vector<MediaItem>
LibraryTrackerLetterboxd::applyReplacements(const std::vector<MediaItem> &current,
                                            const std::vector<std::pair<QString, MediaItem>> &replacements) {
    QHash<QString, MediaItem> byShellId;
    for (const auto &[id, item] : replacements)
        byShellId.insert(id, item);
    // Ids on the shelf, grown as replacements land. With placeholders A and B and the title T
    // held, A to T is refused and A stays, while B to U is taken. If two placeholders both match
    // U, the first gets it and the second stays. Length and order never change.
    QSet<QString> held;
    for (const MediaItem &item : current)
        held.insert(item.id);
    std::vector<MediaItem> out;
    out.reserve(current.size());
    for (const MediaItem &item : current) {
        const auto found = byShellId.constFind(item.id);
        if (isLetterboxdWatchlistShell(item) && found != byShellId.constEnd() && !held.contains(found->id)) {
            held.insert(found->id);
            out.push_back(*found);
        } else {
            out.push_back(item);
        }
    }
    return out;
}

std::optional<MediaItem> LibraryTrackerLetterboxd::resolveTap(const MediaItem &item) {
    if (!isLetterboxdWatchlistShell(item))
        return item;
    const TrackerMatchPools pools = m_trackers.matchPools();
    SimklIds ids;
    ids.tmdb = item.tmdbId;
    ids.imdb = item.imdbId;
    const std::optional<MediaItem> found = matchSimklIdsToLocal(
        ids, pools.catalog, pools.history, item.title, pools.watchlist, item.year, pools.vodCacheItems);
    // A match by title and year can be wrong, so a hit is dropped when it is itself a placeholder,
    // a live channel or an episode, or when its ids contradict those of the tapped item.
    if (found && !isTrackerListShell(*found) && found->kind != MediaKind::live && !found->isEpisode() &&
        !tracker_shell_hits::idsContradict(item, *found))
        return found;
    return std::nullopt;
}

} // namespace kivo

/*
 * Brings a Letterboxd export into the library and takes it out again. Both ways in, the picker and
 * ready bytes, end in run(), which reads the export, matches it against the trackers' index,
 * stores the shelf and statuses and then passes the progress to the history. m_inFlight admits one
 * import at a time, and finish() clears it. The library can go away during a wait, so gone(self)
 * is asked before its state is touched again.
 */
#include "providers/library/trackers/library_letterboxd_import.h"

#include "compat/ui_yield.h"
#include "core/date_time.h"
#include "models/tracker_status.h"
#include "providers/library/history/library_history.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/trackers/library_trackers.h"
#include "services/letterboxd/letterboxd_export.h"
#include "services/letterboxd/letterboxd_match.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_log.h"

#include <QFile>

namespace kivo {

LibraryLetterboxdImport::LibraryLetterboxdImport(LibraryProvider &library, LibraryTrackers &trackers)
    : m_library(library), m_trackers(trackers) {}

// An export without a watchlist still counts: one status entry with this source is enough, even
// when the shelf is empty.
bool LibraryLetterboxdImport::hasImport() const {
    const LibraryState &st = m_library.state();
    if (!st.letterboxdWatchlist.empty())
        return true;
    return std::any_of(st.trackerStatuses.begin(), st.trackerStatuses.end(),
                       [](const TrackerStatusEntry &e) { return e.source == kSource; });
}

QCoro::Task<LetterboxdImportResult> LibraryLetterboxdImport::importExport() {
    if (m_inFlight)
        co_return LetterboxdImportResult::failed(LetterboxdImportResult::kBusy);
    // Shared by the quiet exits: no picker set, the library gone while picking, or nothing picked.
    // None of them is reported as a failure.
    LetterboxdImportResult cancelled;
    cancelled.cancelled = true;
    if (!picker)
        co_return cancelled;
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<std::optional<LetterboxdPickedFile>> picking = picker(kExtensions);
    const std::optional<LetterboxdPickedFile> picked = co_await picking;
    if (gone(self))
        co_return cancelled;
    if (!picked)
        co_return cancelled;
    QByteArray bytes = picked->bytes.value_or(QByteArray());
    // The path is read only when the picker gave no bytes at all. A file that does not open leaves
    // the array empty and so ends as kEmpty below.
    if (!picked->bytes && !picked->path.isEmpty()) {
        QFile file(picked->path);
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    if (bytes.isEmpty())
        co_return LetterboxdImportResult::failed(LetterboxdImportResult::kEmpty);
    QCoro::Task<LetterboxdImportResult> importing = importExportBytes(std::move(bytes), picked->name);
    co_return co_await importing;
}

QCoro::Task<LetterboxdImportResult> LibraryLetterboxdImport::importExportBytes(QByteArray bytes,
                                                                               QString fileName) {
    // Asked again although importExport() did, because another import may have started while the
    // picker was open. A QCoro task runs at once up to its first wait, so run() sets the flag
    // before anything else gets a turn.
    if (m_inFlight) {
        TrackerLog::syncSkip(kSource, QStringLiteral("in-flight"));
        co_return LetterboxdImportResult::failed(LetterboxdImportResult::kBusy);
    }
    QCoro::Task<LetterboxdImportResult> running = run(std::move(bytes), std::move(fileName));
    co_return co_await running;
}

QCoro::Task<LetterboxdImportResult> LibraryLetterboxdImport::run(QByteArray bytes, QString fileName) {
    QPointer<LibraryProvider> self(&m_library);
    m_inFlight = true;
    m_trackers.setSyncPhase(TrackerSyncPhase::fetching);
    m_library.notifyListeners();
    Stopwatch watch(m_library.clock());
    TrackerLog::syncStart(kSource, true);

    LibraryState &st = m_library.state();
    // Copies for the rollback, taken before the first wait.
    const std::vector<MediaItem> previousShelf = st.letterboxdWatchlist;
    const std::vector<TrackerStatusEntry> previousStatuses = st.trackerStatuses;
    // Tells the failure path whether state was already replaced. An error while reading or
    // matching leaves it false, and the earlier import stays as it was.
    bool writing = false;
    // Carries the error out of the handler, since C++ allows no co_await inside a catch block and
    // the rollback has to wait for the store.
    std::optional<QString> failure;
    LetterboxdImportResult result;
    try {
        QCoro::Task<LetterboxdImport> reading =
            readLetterboxdExportAsync(std::move(bytes), std::move(fileName));
        LetterboxdImport read = co_await reading;
        if (gone(self))
            co_return LetterboxdImportResult::failed(LetterboxdImportResult::kParse);
        // Ends before any state is replaced, so an empty export does not wipe an earlier import.
        if (read.data.isEmpty()) {
            finish(false, watch.elapsedMs(), LetterboxdImportResult::kEmpty);
            co_return LetterboxdImportResult::failed(LetterboxdImportResult::kEmpty);
        }
        QCoro::Task<LibraryTrackers::IndexPtr> indexing = m_trackers.ensureMatchIndex();
        const LibraryTrackers::IndexPtr index = co_await indexing;
        if (gone(self))
            co_return LetterboxdImportResult::failed(LetterboxdImportResult::kParse);
        m_trackers.setSyncPhase(TrackerSyncPhase::matching);
        QCoro::Task<std::vector<MediaItem>> resolving =
            resolveLetterboxdWatchlistItemsAsync(read.data.watchlist, index);
        std::vector<MediaItem> shelf = co_await resolving;
        if (gone(self))
            co_return LetterboxdImportResult::failed(LetterboxdImportResult::kParse);
        m_trackers.setSyncPhase(TrackerSyncPhase::merging);
        // Merges into the list as it is now, not the copy from the start, so changes made during
        // the waits above are kept. No wait may come between this and the assignment below, or
        // later changes would be lost.
        std::vector<TrackerStatusEntry> statuses =
            mergeTrackerStatuses(st.trackerStatuses, read.statuses, kSource);
        // Both counts are taken before the lists are moved away below. With five statuses of which
        // three are completed, watchedCount is 3.
        result.watchlistCount = int(shelf.size());
        result.watchedCount =
            int(std::count_if(read.statuses.begin(), read.statuses.end(),
                              [](const auto &e) { return e.status == TrackerStatusKind::completed; }));

        // Everything is known: the writes come last.
        writing = true;
        st.letterboxdWatchlist = shelf;
        st.trackerStatuses = statuses;
        LibraryStore store = m_library.store();
        // Both saves are started before either is awaited.
        QCoro::Task<> savingShelf = store.saveLetterboxdWatchlist(std::move(shelf));
        QCoro::Task<> savingStatuses = store.saveTrackerStatuses(std::move(statuses));
        co_await savingShelf;
        co_await savingStatuses;
        if (gone(self))
            co_return LetterboxdImportResult::failed(LetterboxdImportResult::kParse);
        TrackerLog::shelf(kSource, QStringLiteral("watchlist"), result.watchlistCount);
        {
            // The inner block ends the quiet scope as soon as the progress is applied, before the
            // import time is stored.
            LibraryProvider::QuietScope quiet(m_library);
            QCoro::Task<bool> applying =
                m_library.history().applyTrackerProgressEntries(std::move(read.statuses), index, kSource);
            co_await applying;
            if (gone(self))
                co_return LetterboxdImportResult::failed(LetterboxdImportResult::kParse);
        }
        // Comes last, so a failure in an earlier step leaves the previous import time in place.
        // The value in memory follows only once the save has succeeded.
        const DateTime now = DateTime::nowLocal(m_library.clock());
        QCoro::Task<> savingTime = store.saveLetterboxdLastImportAt(now);
        co_await savingTime;
        if (gone(self))
            co_return LetterboxdImportResult::failed(LetterboxdImportResult::kParse);
        st.letterboxdLastImportAt = now;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        if (writing) {
            // Puts the previous shelf and statuses back, in memory and, as
            // far as the store allows, on disk.
            st.letterboxdWatchlist = previousShelf;
            st.trackerStatuses = previousStatuses;
            LibraryStore store = m_library.store();
            // A second failure is swallowed here so that finish() still runs and m_inFlight does
            // not stay set.
            try {
                QCoro::Task<> shelfBack = store.saveLetterboxdWatchlist(previousShelf);
                QCoro::Task<> statusesBack = store.saveTrackerStatuses(previousStatuses);
                co_await shelfBack;
                co_await statusesBack;
            } catch (const std::exception &) {
            }
            if (gone(self))
                co_return LetterboxdImportResult::failed(LetterboxdImportResult::kParse);
        }
        finish(false, watch.elapsedMs(), LetterboxdImportResult::kParse);
        co_return LetterboxdImportResult::failed(LetterboxdImportResult::kParse);
    }
    dropRecommendations();
    m_library.notifyListenersAfterIdle();
    finish(true, watch.elapsedMs(), {});
    co_return result;
}

// Listeners are told last, when the flag and the phase are already reset, so what they read is the
// ended state.
void LibraryLetterboxdImport::finish(bool ok, std::int64_t elapsedMs, const QString &detail) {
    m_inFlight = false;
    m_trackers.setSyncPhase(std::nullopt);
    TrackerLog::syncEnd(kSource, elapsedMs, ok, detail);
    m_library.notifyListeners();
}

// The list and its hash go together, so no hash of a dropped list is left behind.
void LibraryLetterboxdImport::dropRecommendations() {
    LibraryState &st = m_library.state();
    st.recommendationsCache.reset();
    st.recommendationsCacheHash = -1;
}

// Merging an empty list under this source's key leaves it without new entries. Progress already
// applied to the history is not touched here.
QCoro::Task<> LibraryLetterboxdImport::clearImport() {
    QPointer<LibraryProvider> self(&m_library);
    LibraryState &st = m_library.state();
    st.letterboxdWatchlist.clear();
    st.trackerStatuses = mergeTrackerStatuses(st.trackerStatuses, {}, kSource);
    st.letterboxdLastImportAt.reset();
    LibraryStore store = m_library.store();
    QCoro::Task<> shelf = store.saveLetterboxdWatchlist({});
    QCoro::Task<> statuses = store.saveTrackerStatuses(st.trackerStatuses);
    QCoro::Task<> time = store.clearLetterboxdLastImportAt();
    co_await shelf;
    co_await statuses;
    co_await time;
    if (gone(self))
        co_return;
    dropRecommendations();
    m_library.notifyListeners();
}

} // namespace kivo

// The watch-history seams of a session, answered by the library's history part.
#include "providers/playback/library_history_seams.h"

#include "providers/library/history/library_history.h"
#include "providers/library_provider.h"

#include <QPointer>

namespace kivo {

namespace {

using ms = std::chrono::milliseconds;
using Library = QPointer<LibraryProvider>;

// Tested at the start of each helper, before the library is touched. The QPointer covers
// destruction, isDisposed() the time between disposal and destruction.
bool usable(const Library &library) {
    return library && !library->isDisposed();
}

// The arguments are copies held by the coroutine frame, so they stay valid while the history call
// is suspended. With no usable library the task simply completes.
QCoro::Task<> recordWatch(Library library, MediaItem item, double progress) {
    if (usable(library))
        co_await library->history().recordWatch(std::move(item), progress);
}

// The optional duration goes on as it came, unlike in reportServerProgress(), where zero has to be
// translated.
QCoro::Task<> recordProgress(Library library, MediaItem item, double progress, std::optional<ms> duration,
                             bool forceScrobble) {
    if (usable(library))
        co_await library->history().recordProgress(std::move(item), progress, duration, forceScrobble);
}

// The seam carries a plain duration but the history takes an optional one. Zero or less becomes
// nullopt, so ms(0) is sent as no duration while ms(90000) is passed on as it is.
QCoro::Task<> reportServerProgress(Library library, MediaItem item, ms duration, bool paused, ms position,
                                   bool stopped) {
    if (usable(library))
        co_await library->history().reportServerProgress(
            std::move(item), duration > ms(0) ? std::optional<ms>(duration) : std::nullopt, paused, position,
            stopped);
}

// The history answers this one without a wait; the coroutine only wraps the value in the task type
// that the seam returns.
QCoro::Task<std::optional<MediaItem>> resumeSnapshotFor(Library library, MediaItem item) {
    if (!usable(library))
        co_return std::nullopt;
    co_return library->history().resumeSnapshotFor(item);
}

QCoro::Task<> seedContinueWatchingNext(Library library, MediaItem episode) {
    if (usable(library))
        co_await library->history().seedContinueWatchingNext(std::move(episode));
}

// Falls back to the item as given, so a caller can go on with the result whether or not a merge
// took place.
QCoro::Task<MediaItem> mergeRemoteProgress(Library library, MediaItem item) {
    if (!usable(library))
        co_return item;
    co_return co_await library->history().mergeRemoteProgress(std::move(item));
}

} // namespace

// Only unset seams are filled. The lambdas are not coroutines themselves: each copies `held` into
// a helper's parameters, so a suspended task does not depend on its closure, which may be replaced
// or destroyed in the meantime.
void useLibraryHistorySeams(PlaybackSeams &seams, LibraryProvider &library) {
    const Library held(&library);
    if (!seams.recordWatch)
        seams.recordWatch = [held](MediaItem item, double progress) {
            return recordWatch(held, std::move(item), progress);
        };
    if (!seams.recordProgress)
        seams.recordProgress = [held](MediaItem item, double progress, std::optional<ms> duration,
                                      bool force) {
            return recordProgress(held, std::move(item), progress, duration, force);
        };
    if (!seams.reportServerProgress)
        seams.reportServerProgress = [held](MediaItem item, ms duration, bool paused, ms position,
                                            bool stopped) {
            return reportServerProgress(held, std::move(item), duration, paused, position, stopped);
        };
    // The lambda takes its own copy of the item and moves it into the helper's frame, so the
    // caller's item is not needed after the call.
    if (!seams.resumeSnapshotFor)
        seams.resumeSnapshotFor = [held](MediaItem item) { return resumeSnapshotFor(held, std::move(item)); };
    if (!seams.seedContinueWatchingNext)
        seams.seedContinueWatchingNext = [held](MediaItem episode) {
            return seedContinueWatchingNext(held, std::move(episode));
        };
    if (!seams.mergeRemoteProgress)
        seams.mergeRemoteProgress = [held](MediaItem item) {
            return mergeRemoteProgress(held, std::move(item));
        };
}

} // namespace kivo

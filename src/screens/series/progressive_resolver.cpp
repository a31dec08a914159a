/*
 * Gets the episodes of a catalogue series ready to play, in the background and in two ways that
 * share one source. A season fill goes from requestProgressiveFill() to scheduleProgressiveFill(),
 * which queues the first episodes of a warm series at once, or else marks a focus episode and
 * starts the timer that leads to runProgressiveFill(). enqueueEpisodePrefetch() collects single
 * episodes, which sendBatch() sends together. Both report through rebuildNeeded(). Their
 * coroutines can outlive the resolver, so they hold the source themselves and check the guarded
 * pointer and the disposed flag after waiting.
 */
#include "progressive_resolver.h"

#include "compat/detach.h"
#include "compat/frame_scheduler.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_episodes.h"
#include "providers/library/vod/library_vod_series_episodes.h"
#include "providers/library_provider.h"
#include "services/diagnostics/ui_stall_watchdog.h"

#include <QTimer>
#include <algorithm>
#include <exception>

namespace kivo {

namespace {

const QString kResolverTag = QStringLiteral("series");

} // namespace

LibraryEpisodeResolveSource::LibraryEpisodeResolveSource(LibraryProvider *library) : m_library(library) {}

bool LibraryEpisodeResolveSource::usable() const {
    // The QPointer turns null when the library is destroyed; the second test covers one that is
    // disposed but still exists.
    return m_library && !m_library->isDisposed();
}

bool LibraryEpisodeResolveSource::isSeriesWarm(const MediaItem &series) {
    return usable() && m_library->vod().seriesEpisodes().isCustomCatalogSeriesWarm(series);
}

SeriesEpisode LibraryEpisodeResolveSource::resolvedEpisodeFor(const SeriesEpisode &episode,
                                                              const MediaItem &series) const {
    return usable() ? m_library->vod().episodes().resolvedEpisodeFor(episode, series) : episode;
}

bool LibraryEpisodeResolveSource::hasOfflineCopy(const SeriesEpisode &episode,
                                                 const MediaItem &series) const {
    return usable() && m_library->downloads().hasOfflineCopyForEpisode(episode, series);
}

// The series is taken by value because a coroutine's reference parameter could dangle once it
// suspends. The library is used only to start the call, not after the wait.
QCoro::Task<int> LibraryEpisodeResolveSource::bulkResolveSeasonEpisodes(int count, std::int64_t season,
                                                                        MediaItem series, int offset) {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return 0;
    co_return co_await library->vod().seriesEpisodes().bulkResolveSeasonEpisodes(count, season,
                                                                                 std::move(series), offset);
}

QCoro::Task<> LibraryEpisodeResolveSource::prefetchEpisodePlayback(QList<SeriesEpisode> episodes,
                                                                   MediaItem series,
                                                                   std::optional<int> concurrency) {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    co_await library->vod().seriesEpisodes().prefetchEpisodePlayback(std::move(episodes), std::move(series),
                                                                     concurrency);
}

QCoro::Task<> LibraryEpisodeResolveSource::resolveEpisodePlayback(SeriesEpisode episode, MediaItem series) {
    QPointer<LibraryProvider> library = m_library;
    if (!library || library->isDisposed())
        co_return;
    co_await library->vod().episodes().resolveEpisodePlayback(std::move(episode), std::move(series));
}

ProgressiveResolver::ProgressiveResolver(std::shared_ptr<EpisodeResolveSource> source, Clock &clock,
                                         QObject *parent)
    : ProgressiveResolver(std::move(source), clock, Options{}, parent) {}

// The clock is kept by reference, so it must outlive the resolver.
ProgressiveResolver::ProgressiveResolver(std::shared_ptr<EpisodeResolveSource> source, Clock &clock,
                                         Options options, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_clock(clock), m_options(std::move(options)) {}

ProgressiveResolver::~ProgressiveResolver() {
    dispose();
}

// Hiding emits nothing, since rebuild() checks the new state; showing again emits once and so
// brings the page up to date.
void ProgressiveResolver::setShown(bool shown) {
    if (m_shown == shown)
        return;
    m_shown = shown;
    rebuild();
}

// The flag does what cancelling timers cannot: callbacks already waiting for a frame and
// coroutines in progress test it before they touch state. A second call, as from the destructor,
// changes nothing.
void ProgressiveResolver::dispose() {
    m_disposed = true;
    m_prefetchTimer.cancel();
    m_coldDelayTimer.cancel();
}

bool ProgressiveResolver::isCatalogueSeries() const {
    return m_series.origin == MediaOrigin::customCatalog;
}

bool ProgressiveResolver::isWarm() const {
    return m_source->isSeriesWarm(m_series);
}

SeriesEpisode ProgressiveResolver::resolved(const SeriesEpisode &episode) const {
    return m_source->resolvedEpisodeFor(episode, m_series);
}

bool ProgressiveResolver::needsCatalogResolve(const SeriesEpisode &episode) const {
    return isCatalogueSeries() && episode.needsPlaybackResolve();
}

bool ProgressiveResolver::shouldAutoResolve(const SeriesEpisode &episode) const {
    return needsCatalogResolve(episode) && !m_source->hasOfflineCopy(episode, m_series);
}

// Returns the list's own entry for the resume id, not the copy passed in. A resume episode from
// another season is not found and gives the first entry; an empty list gives a default episode.
SeriesEpisode ProgressiveResolver::pickFocusEpisode(const QList<SeriesEpisode> &episodes,
                                                    const std::optional<SeriesEpisode> &resumeEpisode) {
    if (resumeEpisode)
        for (const SeriesEpisode &e : episodes)
            if (e.id == resumeEpisode->id)
                return e;
    return episodes.value(0);
}

// The cold mark covers a single episode, while the in-flight set holds ids from the moment they
// are queued until their batch ends.
bool ProgressiveResolver::isResolving(const QString &episodeId) const {
    return (m_coldDelayActive && m_coldDelayEpisodeId == episodeId) ||
           m_prefetchInFlightIds.contains(episodeId);
}

void ProgressiveResolver::rebuild() {
    if (isShown())
        emit rebuildNeeded();
}

// Leaves m_progressiveFillSeason alone, so removing the mark does not let the same season be
// filled again.
void ProgressiveResolver::clearMark() {
    m_coldDelayActive = false;
    m_coldDelayEpisodeId.reset();
    rebuild();
}

// Callers pass lambdas that capture a bare this, so the guard drops the callback when the resolver
// is destroyed or disposed before it runs.
void ProgressiveResolver::afterFrame(std::function<void()> callback) {
    QPointer<ProgressiveResolver> self(this);
    auto guarded = [self, callback = std::move(callback)] {
        if (self && !self->m_disposed)
            callback();
    };
    if (m_options.afterFrame) {
        m_options.afterFrame(std::move(guarded));
    } else if (FrameScheduler *frames = FrameScheduler::instance()) {
        frames->addPostFrameCallback(std::move(guarded));
        frames->scheduleFrame();
    } else {
        QTimer::singleShot(0, this, std::move(guarded));
    }
}

void ProgressiveResolver::requestProgressiveFill(QList<SeriesEpisode> episodes,
                                                 std::optional<SeriesEpisode> resumeEpisode,
                                                 std::int64_t seasonNumber) {
    if (m_disposed || !isCatalogueSeries() || episodes.isEmpty() || m_progressiveFillSeason == seasonNumber)
        return;
    afterFrame(
        [this, episodes = std::move(episodes), resumeEpisode = std::move(resumeEpisode), seasonNumber] {
            // Several builds can ask before the first callback runs. The first one claims the
            // season and the others stop here.
            if (m_progressiveFillSeason != seasonNumber)
                scheduleProgressiveFill(episodes, resumeEpisode, seasonNumber);
        });
}

void ProgressiveResolver::scheduleProgressiveFill(const QList<SeriesEpisode> &episodes,
                                                  const std::optional<SeriesEpisode> &resumeEpisode,
                                                  std::int64_t seasonNumber) {
    // Tested again because this method can be called directly and because the state may have
    // changed since the request.
    if (m_disposed || !isCatalogueSeries() || episodes.isEmpty() || m_progressiveFillSeason == seasonNumber)
        return;
    // Claimed before any other work, so a season with nothing to resolve is not searched again on
    // each build. Only the latest season is remembered: going from 1 to 2 and back schedules 1
    // again.
    m_progressiveFillSeason = seasonNumber;
    m_coldDelayTimer.cancel();

    SeriesEpisode focus = resolved(pickFocusEpisode(episodes, resumeEpisode));
    // A warm series needs no delay and no mark; its first episodes go straight to the prefetch
    // queue.
    if (isWarm()) {
        m_coldDelayActive = false;
        m_coldDelayEpisodeId.reset();
        rebuild();
        enqueueWarmVisible(episodes);
        return;
    }
    // When the focus is already playable or has an offline copy, the first episode in list order
    // that needs resolving takes its place. With episode 3 offline and 1 unresolved, the focus
    // becomes 1.
    if (!shouldAutoResolve(focus)) {
        std::optional<SeriesEpisode> next;
        for (const SeriesEpisode &e : episodes) {
            SeriesEpisode candidate = resolved(e);
            if (shouldAutoResolve(candidate)) {
                next = std::move(candidate);
                break;
            }
        }
        if (!next)
            return;
        focus = std::move(*next);
    }
    m_coldDelayEpisodeId = focus.id;
    m_coldDelayActive = true;
    rebuild();
    // The lambda copies the list and the focus, since the references passed in may be gone when
    // the delay ends.
    m_coldDelayTimer = m_clock.callAfter(kColdDelayMs, this, [this, episodes, focus, seasonNumber] {
        onColdDelay(episodes, focus, seasonNumber);
    });
}

void ProgressiveResolver::onColdDelay(QList<SeriesEpisode> episodes, SeriesEpisode focus,
                                      std::int64_t seasonNumber) {
    if (m_disposed)
        return;
    // Scheduling does not look at this flag, so a season opened after play was chosen still gets
    // its mark and timer; the fill ends here and the mark goes.
    if (m_coldDelayCancelled) {
        clearMark();
        return;
    }
    detach(runProgressiveFill(std::move(episodes), std::move(focus), seasonNumber), kResolverTag);
}

QCoro::Task<> ProgressiveResolver::runProgressiveFill(QList<SeriesEpisode> episodes, SeriesEpisode focus,
                                                      std::int64_t seasonNumber) {
    // The resolver may be destroyed during a wait, so from here on its members are reached only
    // through self, and the source and series are held locally.
    QPointer<ProgressiveResolver> self(this);
    std::shared_ptr<EpisodeResolveSource> source = m_source;
    const MediaItem series = m_series;
    std::exception_ptr failure;
    try {
        // With 30 episodes and the focus at index 20, the request asks for 12 from offset 20. A
        // season of exactly 24 is still requested whole, from offset 0.
        if (episodes.size() > kWholeSeasonMax) {
            const auto at = std::find_if(episodes.cbegin(), episodes.cend(),
                                         [&](const SeriesEpisode &e) { return e.id == focus.id; });
            const int offset = at == episodes.cend() ? 0 : int(at - episodes.cbegin());
            co_await source->bulkResolveSeasonEpisodes(kWindow, seasonNumber, series, offset);
        } else {
            co_await source->bulkResolveSeasonEpisodes(int(episodes.size()), seasonNumber, series, 0);
        }
        // Play may have been chosen, or the page closed, during the bulk request; the focus step
        // is then skipped.
        if (self && !self->m_disposed && !self->m_coldDelayCancelled) {
            // Looked up again because the bulk request may already have resolved the focus, which
            // leaves nothing to do.
            const SeriesEpisode current = self->resolved(focus);
            if (self->shouldAutoResolve(current)) {
                if (!self->isWarm()) {
                    QList<SeriesEpisode> one;
                    one.append(current);
                    co_await source->prefetchEpisodePlayback(std::move(one), series, std::nullopt);
                } else {
                    co_await source->resolveEpisodePlayback(current, series);
                }
            }
        }
    } catch (...) {
        // Kept for later so that the mark is removed on failure too; otherwise the card would go
        // on showing as resolving.
        failure = std::current_exception();
    }
    if (self && !self->m_disposed) {
        self->clearMark();
        // The fill itself may have made the series warm, and only then does the queue accept
        // episodes.
        if (self->isWarm())
            self->enqueueWarmVisible(episodes);
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Stops a waiting fill through the timer and a running one through the flag, which
// runProgressiveFill() reads after its bulk request. Nothing sets the flag back.
void ProgressiveResolver::cancelColdDelayForPlay() {
    m_coldDelayCancelled = true;
    m_coldDelayTimer.cancel();
    m_coldDelayTimer = {};
    if (m_coldDelayActive && !m_disposed)
        clearMark();
}

// Queues the first six at most; later episodes enter through their own enqueueEpisodePrefetch()
// calls, and duplicates are dropped there.
void ProgressiveResolver::enqueueWarmVisible(const QList<SeriesEpisode> &episodes) {
    for (qsizetype i = 0; i < episodes.size() && i < kEagerPrefetch; ++i)
        enqueueEpisodePrefetch(episodes.at(i));
}

void ProgressiveResolver::enqueueEpisodePrefetch(const SeriesEpisode &episode) {
    if (m_disposed || !isCatalogueSeries() || !isWarm())
        return;
    // The caller's copy may be older than the last resolve, so the decision is made on the current
    // state.
    const SeriesEpisode current = resolved(episode);
    if (!shouldAutoResolve(current))
        return;
    // Ids are not taken out of this set, so an episode is queued at most once in the resolver's
    // life, whatever its batch returned.
    if (m_prefetchEnqueuedIds.contains(current.id))
        return;
    m_prefetchEnqueuedIds.insert(current.id);
    m_prefetchInFlightIds.insert(current.id);
    m_prefetchQueue.append(current);
    UiStallWatchdog::mark(QStringLiteral("series-prefetch:enqueue"));
    // Cards enqueue while they are being built, and asking for a rebuild right there would start
    // another inside it. The request waits for the frame, and the flag merges those of many cards
    // into one.
    if (!m_prefetchRepaintScheduled) {
        m_prefetchRepaintScheduled = true;
        afterFrame([this] {
            m_prefetchRepaintScheduled = false;
            rebuild();
        });
    }
    // Each new episode restarts the wait: calls at 0, 60 and 120 ms give one batch at 220 ms.
    m_prefetchTimer.cancel();
    m_prefetchTimer = m_clock.callAfter(kPrefetchDebounceMs, this, [this] { sendBatch(); });
}

void ProgressiveResolver::sendBatch() {
    if (m_disposed || m_prefetchQueue.isEmpty())
        return;
    // The queue is emptied before the request starts, so episodes added meanwhile form the next
    // batch. A moved-from list has no promised content, hence the clear().
    QList<SeriesEpisode> batch = std::move(m_prefetchQueue);
    m_prefetchQueue.clear();
    UiStallWatchdog::mark(QStringLiteral("series-prefetch:batch"));
    QPointer<ProgressiveResolver> self(this);
    // The coroutine lambda gets its data as parameters, which are stored in the coroutine frame.
    // Captures would live in the temporary lambda, which is gone after this statement while the
    // coroutine may still be waiting.
    detach(
        [](QPointer<ProgressiveResolver> self, std::shared_ptr<EpisodeResolveSource> source,
           QList<SeriesEpisode> batch, MediaItem series) -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                // The batch is passed as a copy because its ids are needed again below.
                co_await source->prefetchEpisodePlayback(batch, std::move(series), kBatchConcurrency);
            } catch (...) {
                failure = std::current_exception();
            }
            if (self && !self->m_disposed) {
                // Runs after success and failure alike, so no card stays marked as resolving; the
                // error is passed on only afterwards.
                for (const SeriesEpisode &e : batch)
                    self->m_prefetchInFlightIds.remove(e.id);
                self->rebuild();
            }
            if (failure)
                std::rethrow_exception(failure);
        }(self, m_source, std::move(batch), m_series),
        kResolverTag);
}

} // namespace kivo

#pragma once

#include "core/clock.h"
#include "models/media_item.h"
#include "models/series_info.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;

// What the series page's episode resolution uses of the library.
class EpisodeResolveSource {
public:
    virtual ~EpisodeResolveSource() = default;
    // Not a catalogue series, or one of its episodes is known playable.
    virtual bool isSeriesWarm(const MediaItem &series) = 0;
    // The episode as last resolved, else as given.
    virtual SeriesEpisode resolvedEpisodeFor(const SeriesEpisode &episode, const MediaItem &series) const = 0;
    virtual bool hasOfflineCopy(const SeriesEpisode &episode, const MediaItem &series) const = 0;
    // Up to `count` episodes of the season from `offset` in one request; never fails.
    virtual QCoro::Task<int> bulkResolveSeasonEpisodes(int count, std::int64_t season, MediaItem series,
                                                       int offset) = 0;
    virtual QCoro::Task<> prefetchEpisodePlayback(QList<SeriesEpisode> episodes, MediaItem series,
                                                  std::optional<int> concurrency) = 0;
    virtual QCoro::Task<> resolveEpisodePlayback(SeriesEpisode episode, MediaItem series) = 0;
};

// The library's answers; a library that went answers cold and resolves nothing.
class LibraryEpisodeResolveSource final : public EpisodeResolveSource {
public:
    explicit LibraryEpisodeResolveSource(LibraryProvider *library);
    bool isSeriesWarm(const MediaItem &series) override;
    SeriesEpisode resolvedEpisodeFor(const SeriesEpisode &episode, const MediaItem &series) const override;
    bool hasOfflineCopy(const SeriesEpisode &episode, const MediaItem &series) const override;
    QCoro::Task<int> bulkResolveSeasonEpisodes(int count, std::int64_t season, MediaItem series,
                                               int offset) override;
    QCoro::Task<> prefetchEpisodePlayback(QList<SeriesEpisode> episodes, MediaItem series,
                                          std::optional<int> concurrency) override;
    QCoro::Task<> resolveEpisodePlayback(SeriesEpisode episode, MediaItem series) override;

private:
    bool usable() const;

    QPointer<LibraryProvider> m_library;
};

// Drives the resolution of a catalogue series' episodes on its detail page:
// once per season, after a cold delay of 1 s, one bulk resolve around the
// focus episode (the resume episode, else the first) and then that episode;
// a resolving mark on the focus episode meanwhile; and, once the series is
// warm, a queue that resolves the episodes of built cards in batches
// debounced by 100 ms. Playing or choosing a version stops the fills for
// good. Series of other origins are left alone. Timers run on `clock`.
class ProgressiveResolver : public QObject {
    Q_OBJECT
public:
    static constexpr std::int64_t kColdDelayMs = 1000;
    static constexpr std::int64_t kPrefetchDebounceMs = 100;
    // Seasons longer than this are filled a window at a time.
    static constexpr int kWholeSeasonMax = 24;
    static constexpr int kWindow = 12;
    static constexpr int kEagerPrefetch = 6;
    static constexpr int kBatchConcurrency = 3;

    struct Options {
        // Runs a callback after the next frame; the frame scheduler's when unset.
        std::function<void(std::function<void()>)> afterFrame;
    };

    ProgressiveResolver(std::shared_ptr<EpisodeResolveSource> source, Clock &clock,
                        QObject *parent = nullptr);
    ProgressiveResolver(std::shared_ptr<EpisodeResolveSource> source, Clock &clock, Options options,
                        QObject *parent = nullptr);
    ~ProgressiveResolver() override;

    // The page's series; read afresh at every use.
    void setSeries(MediaItem series) { m_series = std::move(series); }
    const MediaItem &series() const { return m_series; }
    // Rebuilds are asked only while shown; the resolving states and the
    // queue keep working while hidden, so a page shown again is current.
    void setShown(bool shown);
    bool isShown() const { return m_shown && !m_disposed; }
    // Cancels the timers; work already started runs on in the library.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // Asked by each build of the loaded page: after the next frame, the
    // fill of the season unless it was scheduled already or the page went.
    void requestProgressiveFill(QList<SeriesEpisode> episodes, std::optional<SeriesEpisode> resumeEpisode,
                                std::int64_t seasonNumber);
    void scheduleProgressiveFill(const QList<SeriesEpisode> &episodes,
                                 const std::optional<SeriesEpisode> &resumeEpisode,
                                 std::int64_t seasonNumber);
    // Called for each episode card built.
    void enqueueEpisodePrefetch(const SeriesEpisode &episode);
    // Stops fills from resolving their focus episode for the life of the page.
    void cancelColdDelayForPlay();

    // A catalogue series' episode without a play address.
    bool needsCatalogResolve(const SeriesEpisode &episode) const;
    // ... and without an offline copy.
    bool shouldAutoResolve(const SeriesEpisode &episode) const;
    static SeriesEpisode pickFocusEpisode(const QList<SeriesEpisode> &episodes,
                                          const std::optional<SeriesEpisode> &resumeEpisode);

    // The episode carries the resolving mark or is queued or being prefetched.
    bool isResolving(const QString &episodeId) const;
    std::optional<std::int64_t> progressiveFillSeason() const { return m_progressiveFillSeason; }
    std::optional<QString> coldDelayEpisodeId() const {
        return m_coldDelayActive ? m_coldDelayEpisodeId : std::nullopt;
    }
    bool coldDelayCancelled() const { return m_coldDelayCancelled; }
    const QSet<QString> &prefetchInFlightIds() const { return m_prefetchInFlightIds; }
    // The cold delay of a fill is running.
    bool coldDelayPending() const { return m_coldDelayTimer.active(); }
    // Episodes waiting for the next batch.
    qsizetype queuedCount() const { return m_prefetchQueue.size(); }

signals:
    // The cards' resolving states changed.
    void rebuildNeeded();

private:
    bool isCatalogueSeries() const;
    bool isWarm() const;
    SeriesEpisode resolved(const SeriesEpisode &episode) const;
    void rebuild();
    void clearMark();
    void afterFrame(std::function<void()> callback);
    void onColdDelay(QList<SeriesEpisode> episodes, SeriesEpisode focus, std::int64_t seasonNumber);
    QCoro::Task<> runProgressiveFill(QList<SeriesEpisode> episodes, SeriesEpisode focus,
                                     std::int64_t seasonNumber);
    void enqueueWarmVisible(const QList<SeriesEpisode> &episodes);
    void sendBatch();

    std::shared_ptr<EpisodeResolveSource> m_source;
    Clock &m_clock;
    Options m_options;
    MediaItem m_series;
    bool m_shown = true;
    bool m_disposed = false;

    QSet<QString> m_prefetchEnqueuedIds;
    QSet<QString> m_prefetchInFlightIds;
    QList<SeriesEpisode> m_prefetchQueue;
    Clock::Timer m_prefetchTimer;
    bool m_prefetchRepaintScheduled = false;
    Clock::Timer m_coldDelayTimer;
    std::optional<std::int64_t> m_progressiveFillSeason;
    std::optional<QString> m_coldDelayEpisodeId;
    bool m_coldDelayActive = false;
    bool m_coldDelayCancelled = false;
};

} // namespace kivo

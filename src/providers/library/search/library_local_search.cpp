/*
 * Answers a library query from live channels, guide programmes, the in-memory lists and the VOD
 * catalogue, one search at a time. A call takes a generation number and a place behind its
 * predecessor's Completion; when its turn comes it runs the body, or answers empty if a newer
 * query has arrived. The body starts the live pass early, then lets the passes add to one LocalRun
 * in a fixed order, and finishLocalSearch turns that run into the answer and a journal line. The
 * provider can vanish during a wait, so resumed code tests gone() before it touches members.
 */
#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_log_tags.h"
#include "providers/library/live/library_live.h"
#include "providers/library/search/guide_search_hits.h"
#include "providers/library/search/library_search.h"
#include "providers/library/search/search_hit_collapse.h"
#include "providers/library/search/search_timeout.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "services/background/completion.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/vod_grouping.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"
#include "sync_worker/sync_scheduler_state.h"

#include <QDebug>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <qcoro/qcorotimer.h>

namespace kivo {

namespace {


// Used when the source key is kLocalSourceId: such a search picks items by origin and does not
// look at their source id.
bool isLocalOrigin(MediaOrigin origin) {
    return origin == MediaOrigin::localFile || origin == MediaOrigin::url || origin == MediaOrigin::torrent ||
           origin == MediaOrigin::download;
}

// Keeps page sizes in a workable range: with bounds 16 and 120, a limit of 5 doubled to 10 becomes
// 16, and 100 doubled to 200 becomes 120.
int clampCount(int value, int low, int high) {
    return std::min(std::max(value, low), high);
}

} // namespace

// What one body keeps while it runs.
struct LibrarySearch::LocalRun {
    QPointer<LibraryProvider> self;
    QString query;
    QStringList tokens;
    // Compared with the state's counter after waits; a difference means a newer query has
    // superseded this run.
    int generation = 0;
    int limit = 0;
    bool collapse = true;
    std::optional<QString> sourceKey;
    std::vector<MediaItem> hits;
    // Ids that passesFilters has already judged, rejected ones included.
    QSet<QString> taken;
    // Counts guide programmes as well as channels, and liveMs covers both passes.
    int liveHits = 0;
    int catalogHits = 0;
    int vodHits = 0;
    qint64 liveMs = 0;
    qint64 catalogMs = 0;
    qint64 vodMs = 0;
    // Rows the full-text search returned, or the size of the cache in the memory pass.
    qsizetype scanned = 0;
    // Also set once the full-text search answers, although that route reads no haystack.
    bool hayWarm = false;
    QString vodMode;
    // Created with the run in the body, so time spent queued behind an earlier search is not
    // counted.
    Stopwatch total;
    // Null while the haystack is cold.
    std::shared_ptr<const QHash<QString, QString>> hay;

    bool gone() const { return kivo::gone(self); }
};

// With searches A, B and C started while A still runs, B waits for A, finds generation 3 instead
// of its own 2 and answers empty; C waits for B's Completion and then runs. The counter and the
// tail change without a wait in between, so the chain follows call order.
QCoro::Task<std::vector<MediaItem>> LibrarySearch::searchLocalLibrary(QString query, int limit,
                                                                      LocalSearchOptions options) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        co_return {};
    const int generation = ++m_state.localSearchGeneration;
    // Read before the tail is replaced below; afterwards this search would wait for itself.
    std::shared_ptr<Completion> predecessor = m_state.localSearchTail;
    auto done = std::make_shared<Completion>();
    m_state.localSearchTail = done;
    QCoro::Task<std::vector<MediaItem>> running =
        m_library.runUserFacing([this, trimmed, limit, options, generation, predecessor, done]() {
            // The callee takes its arguments by value, so its coroutine frame owns them and does
            // not depend on this lambda's captures.
            return runQueuedLocalSearch(trimmed, limit, options, generation, predecessor, done);
        });
    co_return co_await running;
}

QCoro::Task<std::vector<MediaItem>>
LibrarySearch::runQueuedLocalSearch(QString query, int limit, LocalSearchOptions options, int generation,
                                    std::shared_ptr<Completion> predecessor,
                                    std::shared_ptr<Completion> done) {
    QPointer<LibraryProvider> self(&m_library);
    if (predecessor) {
        // An error in the predecessor belongs to that search's caller. It is swallowed here so
        // that this search still gets its turn.
        try {
            QCoro::Task<> waiting = predecessor->wait();
            co_await waiting;
        } catch (...) {
        }
    }
    // Has to run on every way out, or the next search waits forever. The tail is cleared only
    // while it is still this search's own, because a later call may have put its Completion there.
    auto release = [&] {
        done->complete();
        if (!gone(self) && m_state.localSearchTail == done)
            m_state.localSearchTail.reset();
    };
    // gone() is tested first because m_state cannot be read once the provider has been destroyed.
    if (gone(self) || generation != m_state.localSearchGeneration) {
        release();
        co_return {};
    }
    std::vector<MediaItem> answer;
    try {
        QCoro::Task<std::vector<MediaItem>> body =
            searchLocalLibraryBody(query, options.collapse, generation, limit, options.sourceKey);
        answer = co_await body;
    } catch (...) {
        // Frees the queue before the error goes on to this search's caller.
        release();
        throw;
    }
    release();
    co_return answer;
}

// Runs alongside the body and so takes its parameters by value. A standard exception becomes an
// empty list, which lets the other passes still deliver their hits.
QCoro::Task<std::vector<MediaItem>>
LibrarySearch::liveSearchPass(qint64 limit, std::optional<QString> sourceKey, QString query) {
    QPointer<LibraryProvider> self(&m_library);
    try {
        LivePageRequest request;
        request.query = query;
        request.sourceId = sourceKey;
        QCoro::Task<std::vector<MediaItem>> paging =
            m_library.live().pageLiveChannels(limit, std::move(request));
        co_return co_await paging;
    } catch (const std::exception &error) {
        qDebug().noquote() << QStringLiteral("Live search failed: ") + errorText(error);
    }
    co_return {};
}

// Not a pure test: the id is recorded before the other checks, so a second item with that id is
// refused even if the first was hidden or, through matches, failed on its text. The order of the
// passes therefore decides which copy of an item is kept. Call it once per candidate.
bool LibrarySearch::passesFilters(LocalRun &run, const MediaItem &item) const {
    if (run.taken.contains(item.id))
        return false;
    run.taken.insert(item.id);
    const bool vodKind = item.kind == MediaKind::vod || item.kind == MediaKind::series;
    // Films and series follow their source's VOD visibility; the other kinds follow the source's
    // general visibility.
    if (vodKind ? !m_library.vod().index().isSourceVodContentVisible(item.sourceId)
                : !m_library.sources().isSourceContentVisible(item.sourceId.value_or(QString())))
        return false;
    if (m_library.parentalLock && m_library.parentalLock->isItemHidden(item))
        return false;
    if (run.sourceKey) {
        if (*run.sourceKey == LibraryStore::kLocalSourceId)
            return isLocalOrigin(item.origin);
        // An item without a source id never equals a set key, so it drops out of a single-source
        // search.
        return item.sourceId == *run.sourceKey;
    }
    return true;
}

// Applies the filters first, then the tokens. A text from the haystack saves building one; an id
// missing there gets its text built from the item, so a haystack with gaps loses no hits.
bool LibrarySearch::matches(LocalRun &run, const MediaItem &item) const {
    if (!passesFilters(run, item))
        return false;
    if (run.hay)
        if (const auto it = run.hay->constFind(item.id); it != run.hay->constEnd())
            return VodSearchIndex::matchesTokens(*it, run.tokens);
    return VodSearchIndex::matchesTokens(IptvSearchQuery::hayForItem(item, &VodGrouping::displayTitle),
                                         run.tokens);
}

QCoro::Task<std::vector<MediaItem>> LibrarySearch::searchLocalLibraryBody(QString query, bool collapse,
                                                                          int generation, int limit,
                                                                          std::optional<QString> sourceKey) {
    // Counts the searches that got through the queue, not the calls.
    ++m_state.localSearchBodies;
    LocalRun run;
    run.self = QPointer<LibraryProvider>(&m_library);
    run.query = query;
    run.tokens = IptvSearchQuery::tokens(query);
    run.generation = generation;
    run.limit = limit;
    run.collapse = collapse;
    run.sourceKey = sourceKey;
    // Tests gone() first, since the generation lives in state that goes away with the provider.
    auto stillCurrent = [&] { return !run.gone() && generation == m_state.localSearchGeneration; };
    const bool localOnly = sourceKey && *sourceKey == LibraryStore::kLocalSourceId;
    // One-character queries and searches limited to local items skip both the live and the guide
    // pass.
    const bool liveAndGuide = !localOnly && query.size() >= 2;

    // QCoro tasks start when they are called, so the live search is already under way during the
    // hydration below. It asks for twice the limit because filters and collapse reduce the list:
    // limit 20 asks for 40.
    std::optional<QCoro::Task<std::vector<MediaItem>>> livePass;
    if (liveAndGuide)
        livePass.emplace(liveSearchPass(clampCount(2 * limit, 16, 120), sourceKey, query));

    LibraryVod &vod = m_library.vod();
    // Without the database the VOD pass reads the in-memory cache, which must be loaded from disk
    // first.
    if (!vod.dbActive()) {
        QCoro::Task<> hydrating = vod.ensureVodDiskHydrated();
        co_await hydrating;
        if (run.gone())
            co_return {};
    }
    vod.scheduleVodSearchHayBuild();
    // A haystack that is not current is ignored and the texts are built per item. The shared
    // pointer keeps the chosen one alive for the whole run, even if the state moves on to another.
    if (vod.currentSearchHay())
        run.hay = vod.state().searchHay;
    run.hayWarm = bool(run.hay);

    // Live channels.
    Stopwatch liveWatch;
    std::vector<MediaItem> liveCandidates;
    if (livePass && stillCurrent())
        liveCandidates = co_await std::move(*livePass);
    // A superseded run still goes through finishLocalSearch, so it leaves a journal line; it has
    // no hits yet at this point.
    if (!stillCurrent()) {
        if (run.gone())
            co_return {};
        run.scanned = 0;
        run.vodMode = QStringLiteral("superseded");
        QCoro::Task<std::vector<MediaItem>> finishing = finishLocalSearch(run);
        co_return co_await finishing;
    }
    for (const MediaItem &channel : liveCandidates)
        if (matches(run, channel)) {
            run.hits.push_back(channel);
            ++run.liveHits;
        }

    // Guide programmes.
    if (liveAndGuide) {
        try {
            QCoro::Task<std::vector<MediaItem>> guide =
                m_guideHits->searchEpgHitsAsync(query, clampCount(2 * limit, 16, 80), liveCandidates);
            const std::vector<MediaItem> programmes = co_await guide;
            for (const MediaItem &hit : programmes) {
                if (!stillCurrent())
                    break;
                if (passesFilters(run, hit)) {
                    run.hits.push_back(hit);
                    ++run.liveHits;
                }
            }
        } catch (const std::exception &error) {
            if (run.gone())
                co_return {};
            qDebug().noquote() << QStringLiteral("EPG search failed: ") + errorText(error);
        }
    }
    run.liveMs = liveWatch.elapsedMs();
    // Live and guide hits gathered so far are still returned when the run is superseded here.
    if (!stillCurrent()) {
        if (run.gone())
            co_return {};
        run.vodMode = QStringLiteral("superseded");
        QCoro::Task<std::vector<MediaItem>> finishing = finishLocalSearch(run);
        co_return co_await finishing;
    }

    // The catalogue list: local media (finished downloads among them), then catalogue items.
    Stopwatch catalogWatch;
    Stopwatch slice;
    // The handles are copied, so a scan that yields keeps walking the lists it started with.
    const SharedList<MediaItem> lists[] = {m_library.localMedia, m_library.catalog};
    const bool dbMode = vod.dbActive();
    qsizetype position = 0;
    for (const SharedList<MediaItem> &list : lists) {
        if (!list)
            continue;
        for (const MediaItem &item : *list) {
            const qsizetype at = position++;
            // Live items were handled above, and with the database active films and series are
            // left to the VOD pass. Without it they are matched here, and the memory pass then
            // skips them as already taken.
            if (item.kind == MediaKind::live ||
                (dbMode && (item.kind == MediaKind::vod || item.kind == MediaKind::series)))
                continue;
            if (!matches(run, item))
                continue;
            run.hits.push_back(item);
            ++run.catalogHits;
            QCoro::Task<> yielding =
                yieldUiSlice(slice, at, kUiSliceCheckMask, QStringLiteral("search-catalog-scan"));
            co_await yielding;
            if (run.gone())
                co_return {};
        }
    }
    run.catalogMs = catalogWatch.elapsedMs();

    // The pass holds a reference to run, which stays valid because this frame is suspended until
    // the pass ends.
    QCoro::Task<> vodPass = vodSearchPass(run);
    co_await vodPass;
    if (run.gone())
        co_return {};
    QCoro::Task<std::vector<MediaItem>> finishing = finishLocalSearch(run);
    co_return co_await finishing;
}

// Leaves its outcome in run.vodMode. The cache in memory is searched when the database is inactive
// or its search throws; a short query, a busy writer, a cooldown or a timeout gives no VOD hits
// instead.
QCoro::Task<> LibrarySearch::vodSearchPass(LocalRun &run) {
    Stopwatch watch;
    LibraryVod &vod = m_library.vod();
    const bool dbMode = vod.dbActive();
    if (dbMode && run.query.size() < 2) {
        run.vodMode = QStringLiteral("skip-short");
        co_return;
    }
    const SyncSchedulerState *scheduler = m_library.syncScheduler();
    const bool writerBusy = scheduler && scheduler->isCatalogWriterBusy();
    const std::int64_t nowMs = m_library.clock().monotonicMs();
    // After a timeout at 10000 the stamp is 12000: a query at 11500 is skipped, one at 12000 tries
    // the database again.
    const bool cooling = m_state.ftsCooldownUntilMs && *m_state.ftsCooldownUntilMs > nowMs;
    const QString qLen = QString::number(run.query.size());
    if (dbMode && (writerBusy || cooling)) {
        KivoLog::i(kSearchLogTag,
                   QStringLiteral("fts skip ") +
                       (writerBusy ? QStringLiteral("writer-busy") : QStringLiteral("cooldown")) +
                       QStringLiteral(" qLen=") + qLen);
        run.vodMode = writerBusy ? QStringLiteral("writer-busy") : QStringLiteral("fts-cooldown");
        run.vodMs = watch.elapsedMs();
        co_return;
    }
    if (dbMode) {
        VodSearchQuery q;
        q.text = run.query;
        q.excludeAdult = m_library.sources().parentalExcludeAdult();
        // Asks for more rows than the answer needs, since filters and collapse remove some: limit
        // 20 gives 60, 50 gives 150, 100 gives 240.
        q.limit = clampCount(3 * run.limit, 60, 240);
        if (!run.sourceKey)
            q.allowedSourceIds = vod.index().vodAllowedSourceIds();
        else if (*run.sourceKey != LibraryStore::kLocalSourceId)
            q.sourceId = run.sourceKey;
        try {
            QCoro::Task<std::optional<std::vector<MediaItem>>> searching = awaitWithin(
                m_library.vodDb().searchFts(std::move(q)), m_library.clock(), kFtsTimeoutMs, &m_library);
            const std::optional<std::vector<MediaItem>> found = co_await searching;
            if (run.gone())
                co_return;
            run.vodMs = watch.elapsedMs();
            // No value means the time ran out; an empty vector is a finished search without hits.
            if (!found) {
                // The clock is read again because nowMs was taken before the wait.
                m_state.ftsCooldownUntilMs = m_library.clock().monotonicMs() + kFtsCooldownMs;
                KivoLog::w(kSearchLogTag,
                           QStringLiteral("fts timeout — cooldown %1ms qLen=%2 writerBusy=%3")
                               .arg(kFtsCooldownMs)
                               .arg(qLen, writerBusy ? QStringLiteral("true") : QStringLiteral("false")));
                run.scanned = 0;
                run.vodMode = QStringLiteral("fts-timeout");
                co_return;
            }
            run.scanned = qsizetype(found->size());
            run.hayWarm = true;
            if (run.generation != m_state.localSearchGeneration) {
                run.vodMode = QStringLiteral("superseded");
                co_return;
            }
            for (const MediaItem &item : *found)
                if (passesFilters(run, item)) {
                    run.hits.push_back(item);
                    ++run.vodHits;
                }
            m_state.ftsCooldownUntilMs.reset();
            run.vodMode = m_library.vodDb().ftsEnabled() ? QStringLiteral("fts5") : QStringLiteral("like");
            co_return;
        } catch (const std::exception &error) {
            if (run.gone())
                co_return;
            // Falls through to the memory pass without starting a cooldown.
            qDebug().noquote() << QStringLiteral("VOD FTS search failed, falling back: ") + errorText(error);
        }
    }
    QCoro::Task<> memory = vodMemoryPass(run);
    co_await memory;
    if (!run.gone())
        run.vodMs = watch.elapsedMs();
}

QCoro::Task<> LibrarySearch::vodMemoryPass(LocalRun &run) {
    LibraryVod &vod = m_library.vod();
    // A copy shares the list; later changes of the cache do not touch it.
    const QList<MediaItem> items = vod.state().cache.items();
    const qsizetype n = items.size();
    run.scanned = n;
    // The worker sees only the haystack, so it is used only if that holds at least as many entries
    // as the cache; otherwise items without a text could be missed.
    if (run.hay && n >= kWorkerFilterMin && run.hay->size() >= n) {
        try {
            std::vector<std::pair<QString, QString>> texts;
            texts.reserve(std::size_t(run.hay->size()));
            for (auto it = run.hay->cbegin(); it != run.hay->cend(); ++it)
                texts.emplace_back(it.key(), it.value());
            QCoro::Task<QStringList> filtering =
                VodSearchIndex::vodSearchFilterInIsolate(VodSearchIndex::packFlat(texts), run.tokens);
            const QStringList ids = co_await filtering;
            if (run.gone())
                co_return;
            for (const QString &id : ids)
                if (const MediaItem *item = vod.state().cache.find(id); item && passesFilters(run, *item)) {
                    run.hits.push_back(*item);
                    ++run.vodHits;
                }
            run.vodMode = QStringLiteral("isolate");
            co_return;
        } catch (const std::exception &error) {
            if (run.gone())
                co_return;
            qDebug().noquote() << QStringLiteral("Isolate VOD search failed, falling back: ") +
                                      errorText(error);
        }
    }
    Stopwatch slice;
    for (qsizetype i = 0; i < n; ++i) {
        const MediaItem &item = items.at(i);
        if (matches(run, item)) {
            run.hits.push_back(item);
            ++run.vodHits;
        }
        // Looks at the time after every 64 items and pauses once 8 ms have passed; after every
        // 2048 items (index 2047, 4095) it pauses regardless. The short sleep lets the event loop
        // run.
        if (((i & 63) == 63 && slice.elapsedMs() >= 8) || (i & 2047) == 2047) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (run.gone())
                co_return;
            slice.reset();
        }
    }
    run.vodMode = QStringLiteral("slice");
}

QCoro::Task<std::vector<MediaItem>> LibrarySearch::finishLocalSearch(LocalRun &run) {
    // Started but not awaited, so the answer does not wait for it.
    if (run.query.size() >= 3)
        detach(m_collapse->enrichMissingTmdbForSearchHits(run.hits), kSearchLogTag);
    // Without collapse the caller gets the raw hits in pass order, not cut to the limit.
    std::vector<MediaItem> answer = run.hits;
    if (run.collapse) {
        QCoro::Task<std::vector<MediaItem>> collapsing =
            m_collapse->collapseSearchHitsYielding(run.hits, run.limit, run.query);
        answer = co_await collapsing;
        if (run.gone())
            co_return {};
    }
    const qint64 totalMs = run.total.elapsedMs();
    QString line = QStringLiteral("local in %1ms qLen=%2 tokens=%3 raw=%4 n=%5 live=%6/%7ms catalog=%8/%9ms")
                       .arg(totalMs)
                       .arg(run.query.size())
                       .arg(run.tokens.size())
                       .arg(run.hits.size())
                       .arg(answer.size())
                       .arg(run.liveHits)
                       .arg(run.liveMs)
                       .arg(run.catalogHits)
                       .arg(run.catalogMs);
    line += QStringLiteral(" vod=%1/%2ms scanned=%3 hay=%4 mode=%5")
                .arg(run.vodHits)
                .arg(run.vodMs)
                .arg(run.scanned)
                .arg(run.hayWarm ? QStringLiteral("warm") : QStringLiteral("cold"), run.vodMode);
    if (run.sourceKey)
        line += QStringLiteral(" source=1");
    m_state.lastLocalSearchLine = line;
    if (totalMs < kSlowSearchMs)
        KivoLog::slow(kSearchLogTag, line, totalMs);
    else
        KivoLog::w(kSearchLogTag, line);
    co_return answer;
}

} // namespace kivo

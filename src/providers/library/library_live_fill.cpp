// Live rows of Xtream panels in the live channel database: filled category
// by category, and the freshness test that lets a soft sync keep them.
#include "providers/library_provider.h"

#include "compat/ui_yield.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "providers/library/library_state.h"
#include "services/database/live_channel_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/storage/library_store.h"

#include <exception>

namespace kivo {

namespace {

PreferredStreams preferredStreams(const StringMap &qualities) {
    PreferredStreams out;
    for (const auto &[key, value] : qualities)
        out.insert(key, value);
    return out;
}

void dropLiveListCache(LibraryState &s) {
    s.liveChannelsCache = nullptr;
    s.liveChannelsCacheSource = nullptr;
    s.liveChannelsCacheStamp = -1;
    s.liveById = nullptr;
    s.liveByIdSource = nullptr;
}

} // namespace

QCoro::Task<bool> LibraryProvider::shouldNetworkRefreshLive(IptvSource source, std::int64_t channelCount) {
    if (channelCount <= 0)
        co_return true;
    QCoro::Task<bool> checking = m_liveDb->sourceLiveDumpIsFresh(source.id);
    co_return !co_await checking;
}

QCoro::Task<> LibraryProvider::prefetchXtreamLiveCategories(IptvSource source) {
    if (source.type != IptvSourceType::xtream)
        co_return;
    const QString id = source.id;
    if (livePrefetchingSourceIds.contains(id))
        co_return;
    livePrefetchingSourceIds.insert(id);
    m_state->livePrefetchPausedSourceIds.remove(id);
    QPointer<LibraryProvider> self(this);
    setSourceSyncStatus(id, uiL10n().sourceSyncFillingLiveChannels());

    Stopwatch watch(*m_clock);
    int filled = 0;
    int skipped = 0;
    int failed = 0;
    bool written = false;
    std::vector<IptvCategory> live;
    if (categories) {
        for (const IptvCategory &category : *categories) {
            if (category.kind == IptvCategoryKind::live && category.sourceId == id)
                live.push_back(category);
        }
    }
    const QString keyPrefix = id + QLatin1Char('|');
    std::exception_ptr escaped;
    try {
        const std::shared_ptr<XtreamClient> client = xtream();
        if (!client)
            throw UserFacingError(QStringLiteral("Xtream sources cannot be synced in this build"));
        for (const IptvCategory &category : live) {
            // Disposal, or the source taken off the running set, ends the run.
            if (!self || m_disposed || !livePrefetchingSourceIds.contains(id))
                break;
            const int generation = m_state->liveSourceGeneration.value(id, 0);
            const QString key = keyPrefix + category.id;
            if (m_state->liveGroupFilledGeneration.value(key, -1) == generation) {
                ++skipped;
                continue;
            }
            try {
                QCoro::Task<PackedRows> fetching = client->loadCategoryLivePacked(source, category);
                PackedRows rows = co_await fetching;
                if (!self || m_disposed)
                    break;
                QCoro::Task<LiveGroupUpsertResult> writing = m_liveDb->upsertSourceGroupLivePacked(
                    std::move(rows), m_state->epgChannelNames, category.name,
                    preferredStreams(m_state->preferredLiveQualities), id);
                const LiveGroupUpsertResult result = co_await writing;
                if (!self || m_disposed)
                    break;
                m_state->liveGroupFilledGeneration[key] = generation;
                if (result == LiveGroupUpsertResult::written)
                    written = true;
                ++filled;
            } catch (...) {
                ++failed;
                KivoLog::w(QStringLiteral("live"),
                           QStringLiteral("prefetch live category failed source=") + id +
                               QStringLiteral(" category=") + category.id,
                           errorText(std::current_exception()));
            }
        }
        if (self && !m_disposed && written) {
            liveDbActive = true;
            liveSourceIds.insert(id);
            dropLiveListCache(*m_state);
            ++liveDbRevision;
            // The stored count follows the rows now held.
            QCoro::Task<qint64> counting = m_liveDb->countChannels(id);
            const qint64 count = co_await counting;
            if (self && !m_disposed && sources) {
                std::vector<IptvSource> next = *sources;
                bool changed = false;
                for (IptvSource &entry : next) {
                    if (entry.id == id && entry.channelCount != count) {
                        entry.channelCount = count;
                        changed = true;
                    }
                }
                if (changed) {
                    sources = makeSharedList(next);
                    QCoro::Task<> saving = m_store->saveSources(QList<IptvSource>(next.begin(), next.end()));
                    co_await saving;
                }
            }
        }
    } catch (...) {
        escaped = std::current_exception();
    }
    if (!self)
        co_return;
    livePrefetchingSourceIds.remove(id);
    clearSourceSyncStatusIfIdle(id);
    KivoLog::i(QStringLiteral("tv"),
               QStringLiteral("prefetch live categories in ") + QString::number(watch.elapsedMs()) +
                   QStringLiteral("ms source=") + id + QStringLiteral(" filled=") + QString::number(filled) +
                   QStringLiteral(" skipped=") + QString::number(skipped) + QStringLiteral(" failed=") +
                   QString::number(failed) + QStringLiteral(" cats=") + QString::number(live.size()));
    if (escaped)
        std::rethrow_exception(escaped);
    if (!m_disposed)
        notifyListenersAfterIdle();
}

} // namespace kivo

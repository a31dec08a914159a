// Kind steps of the source sync for Xtream Codes panels and Stalker portals:
// categories into the store, live rows into the live channel database.
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_guide_hooks.h"
#include "providers/library/sources/source_live_rows.h"
#include "providers/library/sources/source_shell_gate.h"

#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_sync_activity.h"

#include "compat/detach.h"
#include "compat/ui_yield.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "providers/library/sources/source_sync_run.h"
#include "services/database/live_channel_db.h"
#include "services/diagnostics/hwnd_sync_trace.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/local_source_path.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/storage/library_store.h"

#include <QStringList>

namespace kivo {

namespace {

// Turns the answer of an Xtream panel or a Stalker portal into library state. Both steps ask the
// client for the catalogue, put the categories into the shared list and the store, note source
// changes in run.working and hand the guide address back in the step result. The Xtream step saves
// categories only on a difference and leaves the live rows to a detached prefetch, while the
// Stalker step gets its channels with the catalogue and writes them before it returns. The part
// may go during a wait, so the steps give std::nullopt once the guard fails or the holder is
// disposed.
void traceMark(const QString &sourceId, const QString &phase, const QString &detail = {}) {
    if (const auto trace = HwndSyncTrace::of(sourceId))
        trace->mark(phase, detail);
}

// An absent, empty or whitespace-only text counts as blank, so "  " gives false.
bool hasText(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty();
}

// The categories of every other source; those without a source id go.
std::vector<IptvCategory> otherSourcesCategories(const SharedList<IptvCategory> &all,
                                                 const QString &sourceId) {
    std::vector<IptvCategory> out;
    if (!all)
        return out;
    for (const IptvCategory &category : *all) {
        // Leaving out the synced source's own entries lets the caller append its new ones without
        // duplicates: syncing A over [A1, B1] gives [B1], then [B1, A1, A2].
        if (category.sourceId && !category.sourceId->isEmpty() && *category.sourceId != sourceId)
            out.push_back(category);
    }
    return out;
}

void append(std::vector<IptvCategory> &to, const QList<IptvCategory> &from) {
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

// Order counts as well as content. The Xtream step saves only when this gives false, so a field
// added to IptvCategory must be compared here too, or a change in it alone would not be stored.
bool LibrarySources::iptvCategoriesEquivalent(const std::vector<IptvCategory> &a,
                                              const std::vector<IptvCategory> &b) {
    if (&a == &b)
        return true;
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const IptvCategory &x = a[i];
        const IptvCategory &y = b[i];
        if (x.id != y.id || x.name != y.name || x.kind != y.kind || x.parentId != y.parentId ||
            x.sourceId != y.sourceId || x.isAdult != y.isAdult)
            return false;
    }
    return true;
}

QCoro::Task<std::optional<SourceKindStepResult>> LibrarySources::syncXtreamSourceStep(SourceSyncRun &run) {
    // Taken before the first wait. Later checks test self before m_ctx, because m_ctx is a member
    // and must not be read once the part is gone.
    SourcesGuard self = guard();
    const QString id = run.sourceId;
    const IptvSource stored = run.stored;
    const AppLocalizations l10n = m_facts.uiL10n();

    m_status.setSourceSyncStatus(id, l10n.sourceSyncLiveCategories());
    m_notices.notifyListeners();

    // The local shared pointer keeps the client alive while its sync is awaited.
    const std::shared_ptr<XtreamClient> client = m_ctx.network.xtream();
    if (!client)
        throw UserFacingError(l10n.sourceSyncUnavailable(QStringLiteral("Xtream")));
    QCoro::Task<XtreamSyncResult> syncing = client->syncCatalog(stored);
    const XtreamSyncResult result = co_await syncing;
    if (!self || m_ctx.disposal.disposed())
        co_return std::nullopt;
    traceMark(id, QStringLiteral("syncCatalog-apply-start"));

    m_status.setSourceSyncStatus(
        id, l10n.sourceSyncLiveCategoriesCount(QString::number(result.liveCategories.size())));
    QCoro::Task<> painting = pumpUi(QStringLiteral("sync-cats-painted"));
    co_await painting;
    if (!self || m_ctx.disposal.disposed())
        co_return std::nullopt;

    // Guide address. The panel's own answer is taken only as a web address.
    std::optional<QString> epgUrl;
    // A linked guide source or a stored address wins over the panel. With only epgSourceId set,
    // epgUrl stays as stored, even blank, and nothing is resolved.
    if (stored.epgSourceId || hasText(stored.epgUrl)) {
        epgUrl = stored.epgUrl;
    } else {
        std::optional<QString> candidate;
        if (LocalSourcePath::isRemoteUrl(result.epgUrl.trimmed()))
            candidate = result.epgUrl.trimmed();
        // A copy carries the server address the sync reported, so the guide lookup uses it while
        // stored stays as it was at the start. The lookup runs even without a candidate.
        IptvSource probing = stored;
        if (!result.serverUrl.isEmpty())
            probing.serverUrl = result.serverUrl;
        QCoro::Task<std::optional<QString>> resolving = m_guide->resolveXtreamEpgUrl(probing, candidate);
        epgUrl = co_await resolving;
        if (!self || m_ctx.disposal.disposed())
            co_return std::nullopt;
    }
    traceMark(id, QStringLiteral("syncCatalog-epg-done"));

    // Categories: saved only when they changed.
    std::vector<IptvCategory> next = otherSourcesCategories(m_lists.categories(), id);
    append(next, result.liveCategories);
    // The source's old categories were all left out of next, so with on-demand content switched
    // off its film and series categories disappear from the list here.
    if (stored.vodEnabled) {
        append(next, result.vodCategories);
        append(next, result.seriesCategories);
    }
    const std::vector<IptvCategory> none;
    // A missing list compares as an empty one, so a first sync that brings no categories saves
    // nothing.
    if (!iptvCategoriesEquivalent(next, m_lists.categories() ? *m_lists.categories() : none)) {
        // The list is swapped for a new one, never edited, since others may share the old one.
        // There is no wait between reading the old list and this swap, so no change made during a
        // wait is overwritten.
        m_lists.categories() = makeSharedList(next);
        traceMark(id, QStringLiteral("save-categories-start"));
        QCoro::Task<> saving = m_ctx.store.saveCategories(QList<IptvCategory>(next.begin(), next.end()));
        co_await saving;
        if (!self || m_ctx.disposal.disposed())
            co_return std::nullopt;
        QCoro::Task<> painted = pumpUi(QStringLiteral("sync-save-categories"));
        co_await painted;
        if (!self || m_ctx.disposal.disposed())
            co_return std::nullopt;
        traceMark(id, QStringLiteral("save-categories-done"));
        // Raised before the notice goes out, so listeners that look at the revision find the new
        // value.
        ++m_activity.liveDbRevision();
        m_notices.notifyListenersAfterIdle();
    }

    if (!result.serverUrl.isEmpty() && result.serverUrl != stored.serverUrl.value_or(QString()))
        run.working.serverUrl = result.serverUrl;

    // Channel count: from the database only when the source has none stored.
    traceMark(id, QStringLiteral("count-channels-start"));
    std::int64_t count = run.working.channelCount;
    // A stored count of 1200 is used as it is; 0 leads to a database count.
    if (count < 1) {
        QCoro::Task<qint64> counting = m_ctx.liveDb.countChannels(id);
        count = co_await counting;
        if (!self || m_ctx.disposal.disposed())
            co_return std::nullopt;
        QCoro::Task<> counted = pumpUi(QStringLiteral("sync-count-channels"));
        co_await counted;
        if (!self || m_ctx.disposal.disposed())
            co_return std::nullopt;
        traceMark(id, QStringLiteral("count-channels-done"), QStringLiteral("n=") + QString::number(count));
    } else {
        traceMark(id, QStringLiteral("count-channels-cached"), QStringLiteral("n=") + QString::number(count));
    }
    // A database count of 0 leaves the working count untouched.
    if (count >= 1)
        run.working.channelCount = count;

    // Live channels: a soft sync keeps a fresh live dump; a manual one refetches.
    bool refresh = true;
    // A manual run never asks and keeps refresh true. The question gets run.working, which already
    // holds the new server address and count.
    if (!run.manual()) {
        QCoro::Task<bool> deciding = m_liveRows->shouldRefreshSourceLive(run.working, count);
        refresh = co_await deciding;
        if (!self || m_ctx.disposal.disposed())
            co_return std::nullopt;
    }
    if (!refresh) {
        m_liveRows->keepSourceLiveDump(id);
        KivoLog::i(QStringLiteral("tv"), QStringLiteral("soft sync skip live dump — cache fresh source=") +
                                             id + QStringLiteral(" n=") + QString::number(count));
        traceMark(id, QStringLiteral("live-skip-fresh"),
                  QStringLiteral("n=") + QString::number(count) + QStringLiteral(" soft=true"));
    } else {
        m_liveRows->renewSourceLiveDump(id);
        // The step does not wait for the prefetch, so the run can go on before the live rows have
        // arrived.
        detach(m_liveRows->prefetchSourceLiveCategories(run.working), QStringLiteral("tv"));
    }

    traceMark(id, QStringLiteral("syncCatalog-apply-done"));
    // This step awaits no live row write of its own, so there is no time to report.
    run.liveDbMs = 0;
    SourceKindStepResult step;
    step.epgUrl = epgUrl;
    co_return step;
}

QCoro::Task<std::optional<SourceKindStepResult>> LibrarySources::syncStalkerSourceStep(SourceSyncRun &run) {
    SourcesGuard self = guard();
    const QString id = run.sourceId;
    const IptvSource stored = run.stored;
    const AppLocalizations l10n = m_facts.uiL10n();

    m_status.setSourceSyncStatus(id, l10n.sourceSyncLiveChannelsCategories());
    m_notices.notifyListeners();

    const std::shared_ptr<StalkerClient> client = m_ctx.network.stalker();
    if (!client)
        throw UserFacingError(l10n.sourceSyncUnavailable(QStringLiteral("Stalker")));
    QCoro::Task<StalkerSyncResult> syncing = client->syncCatalog(stored);
    const StalkerSyncResult result = co_await syncing;
    if (!self || m_ctx.disposal.disposed())
        co_return std::nullopt;

    // Categories are saved at every sync.
    std::vector<IptvCategory> next = otherSourcesCategories(m_lists.categories(), id);
    // Unlike in the Xtream step, vodEnabled is not consulted: all three category lists go in.
    append(next, result.liveCategories);
    append(next, result.vodCategories);
    append(next, result.seriesCategories);
    m_lists.categories() = makeSharedList(next);
    QCoro::Task<> saving = m_ctx.store.saveCategories(QList<IptvCategory>(next.begin(), next.end()));
    co_await saving;
    if (!self || m_ctx.disposal.disposed())
        co_return std::nullopt;

    const qsizetype channels = result.liveChannels.size();
    m_status.setSourceSyncStatus(
        id, l10n.sourceSyncIndexingLiveCategories(QString::number(channels),
                                                  QString::number(result.liveCategories.size())));
    // The status text is set in either case; listeners are told at once only when the run blocks
    // the UI.
    if (run.blockUi)
        m_notices.notifyListeners();

    QCoro::Task<bool> yielding = m_shell.yieldSoftSyncToShell(run.blockUi, run.idleGeneration, run.reason);
    // A false answer ends the run with the new categories already saved and the live rows not yet
    // replaced.
    if (!co_await yielding)
        co_return std::nullopt;

    // Started after the yield, so time spent waiting for the shell does not count as database
    // time.
    Stopwatch liveWrite(m_ctx.clock);
    QCoro::Task<> replacing = m_liveRows->replaceSourceLiveRows(
        std::vector<MediaItem>(result.liveChannels.begin(), result.liveChannels.end()), id);
    co_await replacing;
    if (!self || m_ctx.disposal.disposed())
        co_return std::nullopt;
    run.liveDbMs = liveWrite.elapsedMs();
    // Set only once the rows are written, so a failed write leaves the old count. It is taken from
    // the answer without a lower limit: no channels gives 0.
    run.working.channelCount = channels;
    m_status.setSourceSyncStatus(id, l10n.sourceSyncLiveCount(QString::number(channels)));

    SourceKindStepResult step;
    // The portal is not asked for a guide address; the stored one is passed on unchanged.
    step.epgUrl = stored.epgUrl;
    co_return step;
}

} // namespace kivo

// The source sync's catalogue and media-server steps, the appends of the
// deep passes and the demo catalogue.
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_shell_gate.h"
#include "providers/library/sources/source_vod_rows.h"

#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_sync_activity.h"

#include "compat/kivo_compute.h"
#include "compat/release_on_worker.h"
#include "compat/ui_yield.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "models/media_segment.h"
#include "providers/library/library_item_helpers.h"
#include "providers/library/network/library_network.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/source_sync_run.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/diagnostics/kivo_log.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/iptv/local_source_path.h"
#include "services/library/source_colors.h"
#include "services/storage/library_store.h"

namespace kivo {

namespace {

const QString kCatalogStepTag = QStringLiteral("source");

// The first map with the second's entries in place of equal keys and after it.
QList<QPair<QString, MediaDetails>> mergedDetails(const QList<QPair<QString, MediaDetails>> &old,
                                                  const QHash<QString, MediaDetails> &added) {
    QList<QPair<QString, MediaDetails>> out;
    out.reserve(old.size() + added.size());
    // Remembers the keys already written, so that the second loop appends just the entries the old
    // list did not have.
    QSet<QString> placed;
    for (const auto &entry : old) {
        const auto it = added.constFind(entry.first);
        out.append(it == added.constEnd() ? entry : QPair<QString, MediaDetails>(entry.first, *it));
        placed.insert(entry.first);
    }
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        if (!placed.contains(it.key()))
            out.append({it.key(), it.value()});
    return out;
}

// A missing group, an empty one and one of spaces alone all count as blank, so a stamped name can
// replace them.
bool blankGroup(const MediaItem &item) {
    return !item.group || item.group->trimmed().isEmpty();
}

} // namespace

// Runs one custom catalogue sync in stages: load the document, copy its facts onto run.working,
// store a ready VOD plan if it has one, otherwise gather loose items and hand them to the VOD
// rows, then return what is left. An empty optional means the run has to stop quietly, because
// this object or the source went away or the shell did not let it go on. Real failures leave as
// exceptions. After each co_await the guard is tested before any member is touched, and new awaits
// need the same test.
QCoro::Task<std::optional<SourceKindStepResult>>
LibrarySources::syncCustomCatalogSourceStep(SourceSyncRun &run) {
    SourcesGuard self = guard();
    const QString id = run.sourceId;
    const QString address = run.stored.playlistUrl.value_or(QString()).trimmed();
    if (address.isEmpty())
        throw UserFacingError(QStringLiteral("Custom catalog URL is missing"));
    // The asset test comes first and excludes the local one, so exactly one of the three loading
    // branches below runs.
    const bool asset = LibrarySourceProbes::isAssetCatalogUrl(address);
    const bool local = !asset && LocalSourcePath::tryLocalFilePath(address).has_value();
    const AppLocalizations l10n = m_facts.uiL10n();
    m_status.setSourceSyncStatus(id, local   ? l10n.sourceSyncReadingCustomCatalog()
                                     : asset ? l10n.sourceSyncLoadingDemoCatalog()
                                             : l10n.sourceSyncFetchingCustomCatalog());
    // A blocking run tells listeners at once. Otherwise the coroutine gives the UI loop a turn,
    // and since the object can be destroyed during that turn, the guard is tested straight after.
    if (run.blockUi) {
        m_notices.notifyListeners();
    } else {
        co_await pumpUi();
        if (gone(self))
            co_return std::nullopt;
    }

    // The phase is written before each stage starts, so when something throws, run.phase still
    // names the stage that failed.
    run.phase = QStringLiteral("custom-profile");
    // The client is required on all three paths, so an asset or local catalogue also fails here
    // when there is none.
    std::shared_ptr<CustomCatalogClient> client = m_ctx.network.customCatalog();
    if (!client)
        throw UserFacingError(l10n.sourceSyncUnavailable(l10n.originCustomCatalog()));
    const CatalogClientProfile profile = m_catalogs->catalogClientProfile();
    // Set before any request, because browse further down gets no profile argument, unlike
    // fetchRoot.
    client->profile = profile;

    CustomCatalogParseResult result;
    if (asset) {
        run.phase = QStringLiteral("custom-asset");
        QCoro::Task<CustomCatalogParseResult> parsing =
            m_catalogs->parseAssetCatalog(address, profile.appVersion, profile, id);
        result = co_await parsing;
    } else if (local) {
        run.phase = QStringLiteral("custom-local");
        QCoro::Task<CustomCatalogParseResult> parsing =
            m_catalogs->parseLocalCatalog(address, profile.appVersion, profile, id);
        result = co_await parsing;
    } else {
        run.phase = QStringLiteral("custom-fetch");
        QCoro::Task<CustomCatalogParseResult> fetching =
            client->fetchRoot(address, profile.appVersion,
                              LibraryCatalogSources::customCatalogHeaders(run.stored), profile, id);
        result = co_await fetching;
    }
    // The source may have been removed while the document was loading. The result is then dropped
    // before anything is applied.
    if (gone(self) || syncRunSourceGone(run))
        co_return std::nullopt;

    run.phase = QStringLiteral("custom-apply");
    // Last stop before the run's working copy changes: a false answer ends the step with
    // run.working as it was.
    QCoro::Task<bool> yielding = m_shell.yieldSoftSyncToShell(run.blockUi, run.idleGeneration, run.reason);
    if (!co_await yielding || gone(self) || syncRunSourceGone(run))
        co_return std::nullopt;

    bool nameChanged = false;
    // The new name goes to the working copy and is compared with the stored one, so an unchanged
    // name does not raise a syncable change below.
    if (const std::optional<QString> name =
            LibraryCatalogSources::preferredCustomCatalogName(result.name, run.stored);
        name && *name != run.stored.name) {
        run.working.name = *name;
        nameChanged = true;
    }
    run.working.catalogVersion = result.version;
    run.working.catalogCapabilities = result.capabilities;
    run.working.catalogItemCount = result.itemCount;
    std::optional<QString> guide;
    // A source with an epgSourceId keeps its stored guide address whatever the document says.
    // Otherwise the document's address is resolved against the catalogue's own, and the stored one
    // is the fallback when that gives nothing.
    if (run.stored.epgSourceId) {
        guide = run.stored.epgUrl;
    } else {
        guide = resolveCatalogEpgUrl(result.epgUrl, address);
        if (!guide)
            guide = run.stored.epgUrl;
    }
    // A blank value leaves the earlier vastUrl in place, so a document cannot clear it by
    // omission.
    if (const QString vast = result.vastUrl.value_or(QString()).trimmed(); !vast.isEmpty())
        run.working.vastUrl = vast;
    if (nameChanged)
        m_notices.noteSyncableChange();

    const QString documentName = result.name.value_or(QString()).trimmed();
    // Falls back to the working name, which already includes a rename made above. It can still be
    // empty when both are blank, which the stamping of loose items checks for.
    const QString groupName = documentName.isEmpty() ? run.working.name.trimmed() : documentName;
    const bool query = result.isQueryApi();
    const QString version = QString::number(result.version);
    const QString countText = result.itemCount ? QString::number(*result.itemCount) : l10n.sourceSyncRemote();

    // -1 means that no VOD rows have been stored yet, while 0 or more means a plan was applied.
    // The difference decides below whether the loose items still have to be offered to the VOD
    // rows.
    qint64 vodCount = -1;
    // An empty plan is applied for a full document, giving a count of 0, but skipped for a query
    // API, whose count stays -1 so that the browse seed can run.
    if (result.vodPlan && (result.vodPlan->vodCount() > 0 || !query)) {
        // The plan is taken over (copied only if something else shares it)
        // and its group names stamped on a worker: both scale with the catalogue.
        std::shared_ptr<VodIngestPlan> shared = std::move(result.vodPlan);
        // The pointer is moved into the lambda, not copied. A copy left in result would keep
        // use_count at 2 and force a copy of the whole plan each time.
        auto stamping = [shared = std::move(shared), groupName]() mutable {
            VodIngestPlan taken = shared.use_count() == 1 ? std::move(*shared) : VodIngestPlan(*shared);
            shared.reset();
            stampEmptyVodGroupNames(taken.rows, groupName);
            return taken;
        };
        QCoro::Task<VodIngestPlan> preparing =
            kivoCompute(std::move(stamping), QStringLiteral("catalog-plan"));
        VodIngestPlan plan = co_await preparing;
        if (gone(self) || syncRunSourceGone(run)) {
            // Freeing a large plan takes time too, so an abandoned one is also handed to a worker.
            releaseOnWorker(std::move(plan));
            co_return std::nullopt;
        }
        m_status.setSourceSyncStatus(id, l10n.sourceSyncSavingVod(QString::number(plan.vodCount())));
        if (run.blockUi)
            m_notices.notifyListeners();
        // Read before the plan is moved away on the next line.
        vodCount = plan.vodCount();
        QCoro::Task<> applying = m_vodRows.applySourceVodPlan(id, std::move(plan));
        co_await applying;
        if (gone(self) || syncRunSourceGone(run))
            co_return std::nullopt;
    }

    std::vector<MediaItem> items;
    // A remote query API that delivered neither items nor rows is seeded with one browse page.
    // Asset and local catalogues never get here, as there is no server to ask.
    if (query && result.items.empty() && vodCount < 1 && !asset && !local) {
        std::optional<CustomCatalogPage> page;
        try {
            QCoro::Task<CustomCatalogPage> browsing =
                client->browse(address, LibraryCatalogSources::customCatalogHeaders(run.stored),
                               LibraryCatalogSources::kSeedLimit, m_facts.catalogLocaleParam(), id);
            page = co_await browsing;
        } catch (const std::exception &e) {
            // The seed is optional, so a failed browse is logged and leaves page empty instead of
            // failing the sync.
            if (!gone(self))
                KivoLog::w(kCatalogStepTag, QStringLiteral("catalog browse seed failed id=") + id,
                           errorText(e));
        }
        if (gone(self) || syncRunSourceGone(run))
            co_return std::nullopt;
        if (!page) {
            // After a failed browse the source's present items are carried over, so the failure
            // does not empty it. A page that arrives empty is different: it leaves items empty and
            // shows the search hint.
            for (const MediaItem &item : *m_lists.catalog())
                if (item.sourceId == id)
                    items.push_back(item);
            m_status.setSourceSyncStatus(id, l10n.sourceSyncQueryCatalog(version, countText));
        } else {
            items = std::move(page->items);
            if (!page->details.isEmpty()) {
                m_lists.detailsCache() = mergedDetails(m_lists.detailsCache(), page->details);
                m_notices.schedulePersist(PersistTarget::detailsCache);
            }
            m_status.setSourceSyncStatus(
                id, items.empty() ? l10n.sourceSyncQueryCatalogSearchToLoad(version, countText)
                                  : l10n.sourceSyncSeededFromBrowse(QString::number(items.size())));
        }
    } else {
        items = std::move(result.items);
        if (!result.details.isEmpty()) {
            // The replaced cache and the document's details are freed off the UI loop.
            releaseOnWorker(
                std::exchange(m_lists.detailsCache(), mergedDetails(m_lists.detailsCache(), result.details)));
            releaseOnWorker(std::move(result.details));
            m_notices.schedulePersist(PersistTarget::detailsCache);
        }
        std::optional<QList<QPair<QString, MediaSegmentBundle>>> segments;
        // One time for the whole batch, so all bundles of this sync carry the same stamp.
        const DateTime now = DateTime::nowUtc(m_ctx.clock);
        for (const MediaItem &item : items) {
            if (!item.hasCatalogSegments())
                continue;
            // The cache is copied at the first item that has segments, so a catalogue without them
            // costs no copy and no persist. No co_await lies between this copy and the write back,
            // so no other UI-loop change can be lost.
            if (!segments)
                segments = m_lists.segmentCache();
            const QString key = QStringLiteral("catalog:") + item.id;
            MediaSegmentBundle bundle(key, now, item.segments);
            // An item with id "x1" is filed under "catalog:x1". An existing entry is replaced in
            // place, so if two items share an id the later one wins. The search is linear and runs
            // once for each item with segments.
            auto at = std::find_if(segments->begin(), segments->end(),
                                   [&key](const auto &entry) { return entry.first == key; });
            if (at == segments->end())
                segments->append({key, std::move(bundle)});
            else
                at->second = std::move(bundle);
        }
        if (segments) {
            m_lists.segmentCache() = std::move(*segments);
            m_notices.schedulePersist(PersistTarget::segmentCache);
        }
        const QString count = QString::number(items.size());
        m_status.setSourceSyncStatus(id, asset ? l10n.sourceSyncDemoItems(count) : l10n.nItems(count));
    }
    if (run.blockUi)
        m_notices.notifyListeners();

    // No plan was applied, so films and series may still be among the items. Those with a blank
    // group get the catalogue's name first, while live items keep theirs as they are. What the VOD
    // rows do not take comes back in rest, and a negative count leaves vodCount at -1.
    if (vodCount == -1) {
        if (!groupName.isEmpty())
            for (MediaItem &item : items)
                if ((item.kind == MediaKind::vod || item.kind == MediaKind::series) && blankGroup(item))
                    item.group = groupName;
        QCoro::Task<VodImportResult> taking = m_vodRows.takeImportedSourceVod(std::move(items), !query, id);
        VodImportResult taken = co_await taking;
        if (gone(self) || syncRunSourceGone(run))
            co_return std::nullopt;
        items = std::move(taken.rest);
        if (taken.count >= 0)
            vodCount = taken.count;
    }

    SourceKindStepResult out;
    out.items = std::move(items);
    out.vodCount = int(vodCount);
    out.epgUrl = guide;
    co_return out;
}

// Follows the same rules as the catalogue step: an empty optional stops the run, exceptions report
// failure, and the guard is tested after each co_await. It sets no guide address in its result.
QCoro::Task<std::optional<SourceKindStepResult>>
LibrarySources::syncMediaServerSourceStep(SourceSyncRun &run) {
    SourcesGuard self = guard();
    const QString id = run.sourceId;
    const AppLocalizations l10n = m_facts.uiL10n();
    const IptvSourceType type = run.stored.type;
    // Any type other than Plex and Emby is treated as Jellyfin, here and in the error text. The
    // test comes before the status change, so a missing client never shows as connecting.
    const bool built = type == IptvSourceType::plex   ? bool(m_ctx.network.plex())
                       : type == IptvSourceType::emby ? bool(m_ctx.network.emby())
                                                      : bool(m_ctx.network.jellyfin());
    if (!built)
        throw UserFacingError(l10n.sourceSyncUnavailable(type == IptvSourceType::plex ? QStringLiteral("Plex")
                                                         : type == IptvSourceType::emby
                                                             ? QStringLiteral("Emby")
                                                             : QStringLiteral("Jellyfin")));
    m_status.setSourceSyncStatus(id, l10n.sourceSyncConnectingTo(QString(kIptvSourceTypeNames.name(type))));
    if (run.blockUi) {
        m_notices.notifyListeners();
    } else {
        co_await pumpUi();
        if (gone(self))
            co_return std::nullopt;
    }
    QCoro::Task<MediaServerLibraryFetch> fetching = m_mediaServers->syncMediaServerLibraries(run.stored);
    MediaServerLibraryFetch fetched = co_await fetching;
    if (gone(self) || syncRunSourceGone(run))
        co_return std::nullopt;
    // A Plex repair during the sign-in stored new addresses and tokens; the
    // run writes its copy back, so it takes them.
    if (const IptvSource *now = sourceById(id)) {
        run.working.serverUrl = now->serverUrl;
        run.working.alternateServerUrl = now->alternateServerUrl;
        run.working.extraServerUrls = now->extraServerUrls;
        run.working.username = now->username;
        run.working.password = now->password;
        run.working.plexAccountToken = now->plexAccountToken;
    }
    QCoro::Task<VodImportResult> taking = m_vodRows.takeImportedSourceVod(std::move(fetched.items), true, id);
    VodImportResult taken = co_await taking;
    if (gone(self) || syncRunSourceGone(run))
        co_return std::nullopt;

    qint64 live = 0;
    for (const MediaItem &item : taken.rest)
        if (item.kind == MediaKind::live)
            ++live;
    // When the VOD rows took the titles, their count is used. With a negative count the titles are
    // still in rest: 50 rows with 8 live ones give 42 titles.
    const qint64 titles = taken.count >= 0 ? taken.count : qint64(taken.rest.size()) - live;
    // Tested first, so a failed live fetch is reported even if no live row arrived, which would
    // otherwise read as a server without live channels.
    if (fetched.liveFetchOk == false)
        m_status.setSourceSyncStatus(id, l10n.sourceSyncTitlesLiveFailed(QString::number(titles)));
    else if (live == 0)
        m_status.setSourceSyncStatus(id, l10n.sourceSyncTitlesPagedLibraries(QString::number(titles)));
    else
        m_status.setSourceSyncStatus(
            id, l10n.sourceSyncTitlesAndLive(QString::number(titles), QString::number(live)));

    SourceKindStepResult out;
    out.items = std::move(taken.rest);
    out.vodCount = int(taken.count);
    out.liveFetchOk = fetched.liveFetchOk;
    co_return out;
}

// ---- The demo catalogue

QCoro::Task<> LibrarySources::loadDemoCatalog() {
    // Adds the demo source under its fixed id if it is not in the list yet, then syncs it. A
    // second call therefore just syncs again and makes no duplicate.
    SourcesGuard self = guard();
    const QString id = LibraryCatalogSources::kDemoSourceId;
    if (!sourceById(id)) {
        IptvSource demo(id, LibraryCatalogSources::kDemoName, IptvSourceType::custom,
                        DateTime::nowLocal(m_ctx.clock));
        demo.playlistUrl = LibraryCatalogSources::kDemoAddress;
        demo.epgEnabled = true;
        // The list is shared, so it is copied, extended and swapped as a whole. Holders of the
        // earlier list keep seeing it unchanged.
        std::vector<IptvSource> next(m_state.list->begin(), m_state.list->end());
        QStringList colors;
        // Sources without a colour add an empty string, which keeps one entry for each source.
        for (const IptvSource &s : next)
            colors.append(s.color.value_or(QString()));
        // Worked out before the demo is appended, so the size counts the other sources alone: with
        // three in the list, 3 is passed.
        demo.color = nextDefaultSourceColor(colors, int(next.size()));
        next.push_back(std::move(demo));
        // The earlier list is kept for saveListOrRestore to go back to. Listeners are told after
        // the save has finished, so an exception from it skips both the notices and the sync.
        SharedList<IptvSource> previous = m_state.list;
        m_state.list = makeSharedList(std::move(next));
        QCoro::Task<> saving = saveListOrRestore(std::move(previous));
        co_await saving;
        if (gone(self))
            co_return;
        m_notices.notifyListeners();
        m_notices.noteSyncableChange(true);
        m_shell.logSourcesFeatureSummary(QStringLiteral("add"));
    }
    SourceSyncOptions options;
    // Set so that a failed sync reaches the caller of this method as an exception.
    options.rethrowErrors = true;
    QCoro::Task<> syncing = syncSource(id, options);
    co_await syncing;
}

} // namespace kivo

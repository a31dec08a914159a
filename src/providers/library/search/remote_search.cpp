/*
 * Runs a text search over the custom catalogues first and the media servers after them, one source
 * at a time, and gathers the hits in one list. searchRemoteSources numbers each search that isn't
 * blank, and its body compares that number after each wait, so a newer search makes an older one
 * stop asking. searchRemoteCatalogs can also run alone, with its options deciding how changes are
 * saved and announced. Both write what they find into the library's catalogue list through
 * mergeIntoCatalog. The coroutines hold a QPointer to the library and test it after a wait before
 * they touch a member again.
 */
#include "providers/library/search/remote_search.h"

#include "providers/library/library_helpers.h"
#include "providers/library/library_log_tags.h"
#include "providers/library/library_locale.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/search/search_timeout.h"
#include "providers/library/sources/library_catalog_sources.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_source_probes.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_index.h"
#include "providers/library/vod/library_vod_values.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/local_source_path.h"
#include "services/iptv/vod_grouping.h"
#include "services/media_server/media_server_client.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/library_store.h"

#include <memory>

namespace kivo {

namespace {

const QString kCatalogLogTag = QStringLiteral("catalog");

bool isMediaServerType(IptvSourceType type) {
    return type == IptvSourceType::jellyfin || type == IptvSourceType::emby || type == IptvSourceType::plex;
}

// The list and the ids taken; a hit whose id is new is added.
struct Collected {
    std::vector<MediaItem> items;
    QSet<QString> ids;
    // The first item with an id wins. Only the id counts, not the source, so a title that a
    // catalogue already gave isn't listed again from a media server. The answer lets callers count
    // real additions.
    bool add(const MediaItem &item) {
        if (ids.contains(item.id))
            return false;
        ids.insert(item.id);
        items.push_back(item);
        return true;
    }
};

} // namespace

RemoteSearch::RemoteSearch(LibraryProvider &library) : m_library(library) {}

bool RemoteSearch::sourceSearchable(const QString &sourceId) const {
    return m_library.sources().isSourceContentVisible(sourceId);
}

// Without a parental lock object nothing is hidden.
bool RemoteSearch::hitHidden(const MediaItem &item) const {
    return m_library.parentalLock && m_library.parentalLock->isItemHidden(item);
}

// Looks at the enabled flag, the type and, for a custom catalogue, a filled address. It doesn't
// test visibility or whether the address is a local file, so true doesn't promise that a source
// will be asked.
bool RemoteSearch::hasRemoteSearchTargets() const {
    const SharedList<IptvSource> &sources = m_library.sources().list();
    if (!sources)
        return false;
    for (const IptvSource &s : *sources) {
        if (!s.enabled)
            continue;
        if (s.type == IptvSourceType::custom && !s.playlistUrl.value_or(QString()).trimmed().isEmpty())
            return true;
        if (isMediaServerType(s.type))
            return true;
    }
    return false;
}

QCoro::Task<std::vector<MediaItem>>
RemoteSearch::searchRemoteSources(QString query, SearchPartialFn onPartial, std::optional<QString> sourceId) {
    const QString trimmed = query.trimmed();
    // Leaves before the number goes up, so a blank query doesn't supersede a search that is still
    // running.
    if (trimmed.isEmpty())
        co_return {};
    // While search 4 is waiting, the next call takes 5; search 4 then finds its number outdated at
    // its next check and stops.
    const int generation = ++m_generation;
    // Not inside the interactive gate: the catalogue and media-server clients
    // send at background priority, which the gate holds back while entered.
    QCoro::Task<std::vector<MediaItem>> running =
        searchRemoteSourcesBody(trimmed, generation, std::move(onPartial), std::move(sourceId));
    co_return co_await running;
}

QCoro::Task<std::vector<MediaItem>> RemoteSearch::searchRemoteSourcesBody(QString query, int generation,
                                                                          SearchPartialFn onPartial,
                                                                          std::optional<QString> sourceId) {
    // m_library is a plain reference and can't tell that the library was destroyed during a wait,
    // so the QPointer is taken before the first one.
    QPointer<LibraryProvider> self(&m_library);
    const std::int64_t startedMs = m_library.clock().monotonicMs();
    // The order matters: m_generation is a member of this object, which may be gone together with
    // the library, so it's read only once the library is known to exist.
    auto stillCurrent = [this, self, generation] { return !gone(self) && generation == m_generation; };
    Collected result;
    // Hands over a copy of the whole list so far, not just the newest hits, so a receiver can
    // replace what it shows. An empty list or a superseded search hands over nothing.
    auto publish = [&] {
        if (onPartial && stillCurrent() && !result.items.empty())
            onPartial(std::vector<MediaItem>(result.items));
    };

    RemoteCatalogSearchOptions options;
    options.sourceId = sourceId;
    // With these three off, the catalogue step only schedules its write, and listeners are told
    // once at the end of this method. touchVod keeps its default of true, so film and series hits
    // still replace their items in the VOD cache.
    options.persist = false;
    options.notify = false;
    options.invalidateVariants = false;
    options.isCurrent = stillCurrent;
    options.onPartial = onPartial;
    QCoro::Task<std::vector<MediaItem>> catalogs = searchRemoteCatalogs(query, kCatalogLimit, options);
    const std::vector<MediaItem> catalogHits = co_await catalogs;
    if (gone(self))
        co_return {};
    int catalogCount = 0;
    for (const MediaItem &hit : catalogHits)
        catalogCount += result.add(hit) ? 1 : 0;
    // Superseded during the catalogue step: the hits gathered so far are returned, but no server
    // is asked and no summary is logged.
    if (!stillCurrent())
        co_return result.items;
    if (catalogCount > 0)
        publish();

    int serverHits = 0;
    int servers = 0;
    // Held by value, unlike in hasRemoteSearchTargets, because this loop waits between sources and
    // the library may take a new list meanwhile.
    const SharedList<IptvSource> sources = m_library.sources().list();
    for (const IptvSource &source : sources ? *sources : std::vector<IptvSource>()) {
        if (!stillCurrent())
            break;
        if (!source.enabled || (sourceId && source.id != *sourceId) || !isMediaServerType(source.type) ||
            !sourceSearchable(source.id))
            continue;
        ++servers;
        std::optional<MediaServerPage> page;
        // One failing server must not end the search for the others. An exception leaves page
        // empty, just as a timeout does, and the loop moves on; the server still counts in
        // servers.
        try {
            QCoro::Task<std::optional<MediaServerPage>> asking =
                awaitWithin(m_library.sources().mediaServers().browseMediaServer(query, source.id),
                            m_library.clock(), kServerTimeoutMs, &m_library);
            page = co_await asking;
        } catch (const std::exception &) {
        }
        // Tested before stillCurrent's other uses below, since a destroyed library ends the search
        // with nothing, while a superseded one keeps its hits and still reaches the log line.
        if (gone(self))
            co_return {};
        if (!stillCurrent())
            break;
        if (!page)
            continue;
        std::vector<MediaItem> shown;
        for (const MediaItem &item : page->items)
            if (!hitHidden(item))
                shown.push_back(item);
        for (const MediaItem &item : shown)
            serverHits += result.add(item) ? 1 : 0;
        // Merging depends on the visible items of the page, not on new additions: a page whose ids
        // are all listed already still refreshes the catalogue list.
        if (!shown.empty()) {
            mergeIntoCatalog(source.id, shown);
            publish();
        }
    }

    if (stillCurrent() && !result.items.empty()) {
        m_library.persist().schedulePersist(PersistTarget::catalog);
        m_library.notifyListenersAfterIdle();
    }
    const qint64 ms = m_library.clock().monotonicMs() - startedMs;
    // The line carries the length of the query, not its text. Both counters count only accepted
    // hits, so they add up to n: 5 from catalogues and 4 from a server, one of them a repeat, give
    // catalog=5 mediaServer=3 n=8.
    QString line = QStringLiteral("remote in %1ms qLen=%2 n=%3 catalog=%4 mediaServer=%5 servers=%6")
                       .arg(ms)
                       .arg(query.size())
                       .arg(result.items.size())
                       .arg(catalogCount)
                       .arg(serverHits)
                       .arg(servers);
    if (sourceId)
        line += QStringLiteral(" source=1");
    if (!stillCurrent())
        line += QStringLiteral(" superseded=1");
    if (ms < kSlowRemoteMs)
        KivoLog::slow(kSearchLogTag, line, ms);
    else
        KivoLog::w(kSearchLogTag, line);
    co_return result.items;
}

// Builds a new list and swaps it in at the end instead of editing the current one. If the source
// holds a and c and the page brings a and b, the old a goes, c stays in place, and the page's a
// and b follow at the end. With no catalogue yet, the page becomes the list.
void RemoteSearch::mergeIntoCatalog(const QString &sourceId, const std::vector<MediaItem> &page) {
    QSet<QString> ids;
    for (const MediaItem &m : page)
        ids.insert(m.id);
    std::vector<MediaItem> next;
    if (m_library.catalog) {
        next.reserve(m_library.catalog->size() + page.size());
        // Both the source and the id must match, so an item of another source that happens to
        // share the id stays.
        for (const MediaItem &m : *m_library.catalog)
            if (!(m.sourceId == sourceId && ids.contains(m.id)))
                next.push_back(m);
    }
    next.insert(next.end(), page.begin(), page.end());
    m_library.catalog = makeSharedList<MediaItem>(std::move(next));
}

QCoro::Task<std::vector<MediaItem>> RemoteSearch::searchRemoteCatalogs(QString query, int limit,
                                                                       RemoteCatalogSearchOptions options) {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        co_return {};
    QPointer<LibraryProvider> self(&m_library);
    // Captures by reference, which holds because options and self live in this coroutine's frame
    // for as long as the lambda is used. A caller without its own test is stopped only by the
    // library going away.
    auto isCurrent = [&] { return !gone(self) && (!options.isCurrent || options.isCurrent()); };
    std::vector<IptvSource> eligible;
    // The sources are picked and copied before the first wait, so later changes to the source list
    // don't disturb the loop. Bundled catalogues, local files and blank addresses drop out here
    // and aren't searched in the cached titles either.
    if (const SharedList<IptvSource> sources = m_library.sources().list())
        for (const IptvSource &s : *sources) {
            const QString address = s.playlistUrl.value_or(QString()).trimmed();
            if (!s.enabled || s.type != IptvSourceType::custom ||
                (options.sourceId && s.id != *options.sourceId) || address.isEmpty() ||
                LibrarySourceProbes::isAssetCatalogUrl(address) ||
                LocalSourcePath::tryLocalFilePath(address) || !sourceSearchable(s.id))
                continue;
            eligible.push_back(s);
        }
    if (eligible.empty())
        co_return {};

    Collected result;
    bool catalogChanged = false;
    auto publish = [&] {
        if (options.onPartial && isCurrent() && !result.items.empty())
            options.onPartial(std::vector<MediaItem>(result.items));
    };
    for (const IptvSource &source : eligible) {
        if (!isCurrent())
            break;
        // A source that doesn't announce a search skips the request and goes straight to the
        // titles already held.
        bool fallback = !source.supportsCatalogSearch();
        if (!fallback) {
            // Turns true once an answer has arrived and its details are stored. An exception
            // before that point leads to the search of cached titles, one after it doesn't.
            bool detailsApplied = false;
            try {
                m_library.sources().catalogs().applyCatalogClientProfile();
                // Applying the client profile comes before the client is fetched, and currency is
                // tested again in between so that a superseded search sends no request.
                if (!isCurrent())
                    break;
                std::shared_ptr<CustomCatalogClient> client = m_library.network().customCatalog();
                if (!client)
                    throw std::runtime_error("no catalogue client");
                QCoro::Task<std::optional<CustomCatalogPage>> asking =
                    awaitWithin(client->search(source.playlistUrl.value_or(QString()),
                                               LibraryCatalogSources::customCatalogHeaders(source), limit,
                                               m_library.locale().catalogLocaleParam(), trimmed, source.id),
                                m_library.clock(), kServerTimeoutMs, &m_library);
                std::optional<CustomCatalogPage> page = co_await asking;
                if (gone(self))
                    co_return {};
                if (!isCurrent())
                    break;
                // An empty result means the time limit passed. Throwing sends it through the same
                // log and fallback as a failed request. The text names 8 s outright, so it has to
                // change along with kServerTimeoutMs.
                if (!page)
                    throw std::runtime_error("timed out after 8 s");
                if (!page->details.isEmpty()) {
                    QList<QPair<QString, MediaDetails>> incoming;
                    for (auto it = page->details.cbegin(); it != page->details.cend(); ++it)
                        incoming.append({it.key(), it.value()});
                    // The new entries are put into a copy that then replaces the cache as a whole.
                    QList<QPair<QString, MediaDetails>> next = m_library.state().detailsCache;
                    vodvalues::putEntries(next, incoming);
                    m_library.state().detailsCache = std::move(next);
                    if (!m_library.isDisposed())
                        m_library.persist().schedulePersist(PersistTarget::detailsCache);
                }
                detailsApplied = true;
                std::vector<MediaItem> shown;
                for (const MediaItem &item : page->items)
                    if (!hitHidden(item))
                        shown.push_back(item);
                for (const MediaItem &item : shown)
                    result.add(item);
                if (!page->items.empty()) {
                    mergeIntoCatalog(source.id, page->items);
                    bool touched = false;
                    for (const MediaItem &item : page->items) {
                        // Only films and series belong in the VOD cache; hits of other kinds reach
                        // just the catalogue list.
                        if (item.kind != MediaKind::vod && item.kind != MediaKind::series)
                            continue;
                        if (options.touchVod) {
                            m_library.vod().index().replaceVodCacheItem(item);
                            touched = true;
                        } else {
                            m_library.vod().state().cache.insert(item);
                        }
                    }
                    // Done once after the page rather than for each item, and only if the caller
                    // wants it.
                    if (touched && options.invalidateVariants)
                        m_library.vod().index().invalidateVodVariantIndex();
                    publish();
                    catalogChanged = true;
                }
            } catch (const CatalogSearchUnsupportedException &) {
                // The exception can arrive after the library was destroyed, so this comes before
                // m_catalogsWithoutSearch is touched.
                if (gone(self))
                    co_return {};
                // The set keeps the message to one per source. It doesn't keep later searches from
                // asking the source again.
                if (!m_catalogsWithoutSearch.contains(source.id)) {
                    m_catalogsWithoutSearch.insert(source.id);
                    KivoLog::w(kCatalogLogTag,
                               QStringLiteral("Custom catalog has no /search (%1); using local titles")
                                   .arg(source.name));
                }
                fallback = !detailsApplied;
            } catch (const std::exception &error) {
                if (gone(self))
                    co_return {};
                KivoLog::w(kCatalogLogTag,
                           QStringLiteral("Custom catalog search failed (%1)").arg(source.name),
                           errorText(error));
                fallback = !detailsApplied;
            }
        }
        if (fallback && isCurrent()) {
            bool added = false;
            // add stands on the left of the || on purpose: the other way round, the first success
            // would short-circuit and the remaining hits would never be added. The limit applies
            // to each source, so two catalogues at 40 can give 80 hits here.
            for (const MediaItem &hit : searchCachedCustomCatalogTitles(limit, trimmed, source.id))
                added = result.add(hit) || added;
            if (added)
                publish();
        }
    }
    if (isCurrent() && catalogChanged) {
        // catalogChanged implies that mergeIntoCatalog has set the list, so the pointer can be
        // dereferenced for saving.
        if (options.persist) {
            QCoro::Task<> saving = m_library.store().saveCatalog(*m_library.catalog);
            co_await saving;
            if (gone(self))
                co_return result.items;
        } else {
            m_library.persist().schedulePersist(PersistTarget::catalog);
        }
        if (options.notify)
            m_library.notifyListeners();
    }
    co_return result.items;
}

std::vector<MediaItem> RemoteSearch::searchCachedCustomCatalogTitles(int limit, const QString &query,
                                                                     const QString &sourceId) const {
    // The titles' search texts are normalised, so the query is too.
    const QStringList tokens = IptvSearchQuery::tokens(query);
    if (tokens.isEmpty() || limit < 1)
        return {};
    std::vector<MediaItem> out;
    QSet<QString> seen;
    // An id is marked as seen before the lock and the text are tested, so each id is judged once.
    // The catalogue list goes first, and its copy of an item decides over the one in the VOD
    // cache.
    auto consider = [&](const MediaItem &item) {
        if (int(out.size()) >= limit || item.sourceId != sourceId || item.kind == MediaKind::live ||
            seen.contains(item.id))
            return;
        seen.insert(item.id);
        if (hitHidden(item))
            return;
        if (VodSearchIndex::matchesTokens(IptvSearchQuery::hayForItem(item, &VodGrouping::displayTitle),
                                          tokens))
            out.push_back(item);
    };
    if (m_library.catalog)
        for (const MediaItem &item : *m_library.catalog)
            consider(item);
    for (const MediaItem &item : m_library.vod().state().cache.items()) {
        if (int(out.size()) >= limit)
            break;
        consider(item);
    }
    return out;
}

} // namespace kivo

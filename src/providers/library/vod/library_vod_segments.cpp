// The skippable segments of a title: the item's own, the segment cache, a
// Jellyfin or Emby server, then the public segment services.
#include "providers/library/vod/library_vod_titles.h"

#include "providers/library/vod/library_vod.h"

#include "core/date_time.h"
#include "models/iptv_source.h"
#include "models/media_segment.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/media_server/media_server_client.h"
#include "services/segments/segment_resolver.h"

#include <QPointer>

namespace kivo {
namespace {

// A resolver bundle is asked for again after this long.
constexpr std::int64_t kResolverBundleFreshUs = 7LL * 24 * 3600 * 1000 * 1000;

// A linear search that returns a pointer into the list, or null when the key is absent. The
// pointer is good only until the list changes, so segmentsFor() copies the bundle out before its
// first await.
const MediaSegmentBundle *cachedBundle(const QList<QPair<QString, MediaSegmentBundle>> &cache,
                                       const QString &key) {
    for (const auto &entry : cache)
        if (entry.first == key)
            return &entry.second;
    return nullptr;
}

} // namespace

// Keeps one entry per key: a known key gets its bundle replaced in place, a new one goes to the
// end. Either way the cache is queued for saving.
void LibraryVodTitles::storeSegmentBundle(const QString &key, const MediaSegmentBundle &bundle) {
    auto &cache = m_library.state().segmentCache;
    auto at =
        std::find_if(cache.begin(), cache.end(), [&key](const auto &entry) { return entry.first == key; });
    if (at == cache.end())
        cache.append({key, bundle});
    else
        at->second = bundle;
    m_library.persist().schedulePersist(PersistTarget::segmentCache);
}

QCoro::Task<MediaSegmentBundle> LibraryVodTitles::segmentsFor(MediaItem item) {
    const DateTime now = DateTime::nowUtc(m_library.clock());
    // Segments that came with the item win over everything else and are returned without touching
    // the cache.
    if (item.hasCatalogSegments())
        co_return MediaSegmentBundle(QStringLiteral("catalog:") + item.id, item.updatedAt.value_or(now),
                                     item.segments);
    const auto &cache = m_library.state().segmentCache;
    // A bundle cached under the catalogue key is returned whatever its age. The seven-day limit
    // below applies only to bundles found by the resolver key.
    if (const MediaSegmentBundle *own = cachedBundle(cache, QStringLiteral("catalog:") + item.id))
        co_return *own;
    const std::optional<QString> key = SegmentResolver::keyForItem(item);
    if (key) {
        if (const MediaSegmentBundle *cached = cachedBundle(cache, *key)) {
            // A bundle without a fetch time is dated to the year 2000, which makes it stale. One
            // fetched six days ago is returned; at exactly seven days it is asked for again.
            const DateTime fetched = cached->fetchedAt.value_or(*DateTime::fromFields({2000, 1, 1}, true));
            if (now.usSinceEpoch() - fetched.usSinceEpoch() < kResolverBundleFreshUs)
                co_return *cached;
        }
    }
    QPointer<LibraryProvider> library(&m_library);

    // A Jellyfin or Emby server's own segments (Plex is not asked).
    const IptvSource *source = item.sourceId ? m_library.sources().sourceById(*item.sourceId) : nullptr;
    if (item.serverItemId && source &&
        (source->type == IptvSourceType::jellyfin || source->type == IptvSourceType::emby)) {
        // Copied because the pointer leads into the source list, which may change while the calls
        // below are awaited.
        const IptvSource server = *source;
        QList<MediaSegment> segments;
        try {
            auto preparing = m_library.sources().mediaServers().preparedClientFor(server.type);
            std::shared_ptr<MediaServerClient> client = co_await preparing;
            // The provider is checked after each await, before it is used for the next step. If it
            // went away, segments stays empty and the check after the try block ends the call.
            if (library && !library->isDisposed()) {
                auto signingIn = library->sources().mediaServers().sessionFor(server);
                MediaServerSession session = co_await signingIn;
                if (library && !library->isDisposed()) {
                    auto asking = client->mediaSegments(server, std::move(session), *item.serverItemId);
                    segments = co_await asking;
                }
            }
        } catch (const std::exception &e) {
            // A failing server is only logged. The segments stay empty, so the title still gets
            // its chance with the resolver below.
            KivoLog::w(QStringLiteral("segments"), QStringLiteral("server segments unavailable"),
                       QString::fromUtf8(e.what()));
        }
        if (!library || library->isDisposed())
            co_return MediaSegmentBundle(SegmentResolver::kUnknownKey, now);
        if (!segments.isEmpty()) {
            // Dated when the answer arrived and not with the time taken at the start of the call.
            // An item without a resolver key is filed under its server id, such as "server-42".
            MediaSegmentBundle bundle(key.value_or(QStringLiteral("server-") + *item.serverItemId),
                                      DateTime::nowUtc(m_library.clock()), std::move(segments));
            storeSegmentBundle(bundle.key, bundle);
            co_return bundle;
        }
    }

    std::shared_ptr<SegmentResolver> resolver = m_library.network().segments();
    if (!resolver)
        co_return MediaSegmentBundle(SegmentResolver::kUnknownKey, now);
    auto resolving = resolver->resolve(item);
    MediaSegmentBundle bundle = co_await resolving;
    // An answer with the unknown key is not stored, so the next request asks again. The bundle
    // still goes to the caller when the provider is gone; only the storing is skipped.
    if (library && !library->isDisposed() && bundle.key != SegmentResolver::kUnknownKey)
        storeSegmentBundle(bundle.key, bundle);
    co_return bundle;
}

} // namespace kivo

// The feeds of the merged guide: which addresses the sources contribute, the
// cheap reachability probe, and one feed's download through the per-address
// cache, so that an unchanged feed is neither parsed nor written again.
#include "providers/library/guide/library_guide.h"

#include "providers/library/sources/library_sources.h"
#include "providers/library_provider.h"

#include "core/errors.h"
#include "core/optional_text.h"
#include "models/iptv_source.h"
#include "models/live_epg.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "services/diagnostics/log_redactor.h"
#include "services/iptv/local_source_path.h"
#include "services/network/http_client.h"
#include "sync_worker/epg_feed_ingest.h"

#include <QFileInfo>
#include <chrono>

namespace kivo {

namespace {

// Each limit applies to one probe request. When the HEAD times out, the ranged GET starts with a
// fresh limit, so one address can take about eight seconds.
constexpr std::chrono::milliseconds kProbeTimeout{4000};
constexpr std::chrono::milliseconds kFeedHeadersTimeout{30000};
constexpr std::chrono::milliseconds kFeedStallTimeout{45000};

// Redirects that were not followed (3xx) count as reachable. Zero and negative values do not: 206
// and 304 pass, 0 and 404 fail.
bool reachableStatus(int status) {
    return status >= 1 && status <= 399;
}

// The client and the request are taken by value, so the coroutine frame owns both while the
// request is in flight.
QCoro::Task<int> probeStatus(std::shared_ptr<HttpClient> http, HttpRequest request) {
    QCoro::Task<HttpResponse> sending = http->send(std::move(request));
    const HttpResponse response = co_await sending;
    // The body is not wanted; dropping it releases the connection.
    co_return response.status;
}

} // namespace

LibraryGuide::LibraryGuide(LibraryProvider &library) : m_library(library) {}

LibraryGuide::~LibraryGuide() = default;

// The result may hold several addresses separated by commas, which collectMergedEpgUrls takes
// apart. No value means that the source brings no guide address.
std::optional<QString> LibraryGuide::resolvedEpgUrlFor(const IptvSource &source) const {
    if (!canAttachEpg(source.type) && source.type != IptvSourceType::xmltv &&
        source.type != IptvSourceType::custom)
        return std::nullopt;
    // An XMLTV source is a feed itself, so a guide attached to it is not looked at.
    if (source.type == IptvSourceType::xmltv)
        return trimmedOrNone(source.epgUrl);
    std::optional<QString> attached;
    // An attached guide counts when it still exists, is enabled and is an XMLTV source. Otherwise
    // the attached address stays empty and the source's own data decides.
    if (const std::optional<QString> attachedId = trimmedOrNone(source.epgSourceId)) {
        const IptvSource *guide = m_library.sources().sourceById(*attachedId);
        if (guide && guide->enabled && guide->type == IptvSourceType::xmltv)
            attached = guide->epgUrl;
    }
    return xmltvUrlForLiveSource(source, attached);
}

bool LibraryGuide::sourceContributesMergedXmltv(const IptvSource &source) const {
    return source.contributesMergedXmltv(resolvedEpgUrlFor(source));
}

// A missing scope means every source. Addresses keep the order of the source list, and one shared
// by several sources is returned once, so it is not downloaded twice.
QStringList LibraryGuide::collectMergedEpgUrls(const EpgReloadScope &scope) const {
    QStringList urls;
    const auto add = [&urls](const QString &url) {
        if (!url.isEmpty() && !urls.contains(url))
            urls.append(url);
    };
    for (const IptvSource &source : *m_library.sources().list()) {
        if ((scope && !scope->contains(source.id)) || !sourceContributesMergedXmltv(source))
            continue;
        // The address of an XMLTV source is added whole. Splitting it would break an address that
        // contains a comma.
        if (source.type == IptvSourceType::xmltv) {
            add(source.epgUrl.value_or(QString()).trimmed());
            continue;
        }
        // Empty pieces and repeats are dropped by the helper: "A, ,B,A" adds A and B.
        const QString resolved = resolvedEpgUrlFor(source).value_or(QString());
        for (const QString &piece : resolved.split(QLatin1Char(',')))
            add(piece.trimmed());
    }
    return urls;
}

// A local path is answered from the file system alone. A remote address gets a HEAD and, when that
// settles nothing, a small GET. Network errors become false and do not reach the caller.
QCoro::Task<bool> LibraryGuide::epgUrlLooksReachable(QString url) {
    if (const std::optional<QString> path = LocalSourcePath::tryLocalFilePath(url))
        co_return QFileInfo(*path).isFile();
    std::shared_ptr<HttpClient> http = m_library.network().http().sources;
    if (!http || !LocalSourcePath::isRemoteUrl(url))
        co_return false;
    const QUrl address(url);
    HttpRequest head = HttpRequest::get(address);
    head.method = "HEAD";
    head.options.timeout = kProbeTimeout;
    std::optional<int> status;
    try {
        QCoro::Task<int> probing = probeStatus(http, std::move(head));
        status = co_await probing;
    } catch (...) {
    }
    // The HEAD's answer is final, so a 404 gives false without a second request. The exceptions
    // are 405 and 501, by which a server says that it does not support the method; these go on to
    // the GET, as does a HEAD that threw.
    if (status && *status != 405 && *status != 501)
        co_return reachableStatus(*status);
    HttpRequest ranged = HttpRequest::get(address, {{"Range", "bytes=0-1023"}});
    ranged.options.timeout = kProbeTimeout;
    try {
        QCoro::Task<int> probing = probeStatus(http, std::move(ranged));
        const int answer = co_await probing;
        co_return reachableStatus(answer);
    } catch (...) {
    }
    co_return false;
}

// The size and the shared buffer are tested first, so the full comparison runs just for separate
// buffers of equal length.
bool LibraryGuide::epgBytesLikelySame(const QByteArray &a, const QByteArray &b) {
    // Every byte counts: a feed that changed only in its middle is new.
    return a.size() == b.size() && (a.isSharedWith(b) || a == b);
}

// Gives no value when there is nothing to use. In the result, the last field is true when the feed
// matches the copy held before, and false when its bytes have to be processed.
QCoro::Task<std::optional<LibraryGuide::FetchedEpgFeed>> LibraryGuide::loadEpgBytes(QString url) {
    QPointer<LibraryProvider> self(&m_library);
    // The entry is copied before the first suspension. The cache can be cleared during the
    // download, and a "not modified" answer still needs the old body.
    const std::optional<EpgHttpCacheEntry> cached =
        m_state.epgHttpCache.contains(url) ? std::optional<EpgHttpCacheEntry>(m_state.epgHttpCache.value(url))
                                           : std::nullopt;
    const bool local = LocalSourcePath::tryLocalFilePath(url).has_value();
    if (!local && !LocalSourcePath::isRemoteUrl(url))
        co_return std::nullopt;

    EpgFeedIngest ingest(m_library.network().http().sources);
    ingest.headersTimeout = kFeedHeadersTimeout;
    ingest.stallTimeout = kFeedStallTimeout;
    EpgFeedValidators validators;
    // An empty cached body sends no validators: a "not modified" answer would then leave nothing
    // to return.
    if (!local && cached && !cached->body.isEmpty()) {
        // A copy without validators is fetched again and compared.
        validators.cached = true;
        validators.etag = cached->etag;
        validators.lastModified = cached->lastModified;
    }
    std::optional<FetchedFeedBody> fetched;
    try {
        QCoro::Task<std::optional<FetchedFeedBody>> fetching = ingest.fetch(url, validators);
        fetched = co_await fetching;
    } catch (const UserFacingError &error) {
        // A local file over the cap.
        if (!local)
            throw;
        // The failure of a local file is noted and ends as no value, while the same error for a
        // remote feed goes on to the caller. The guide state may be written just while the library
        // is still there.
        if (!gone(self))
            noteEpgFeedOutcome(url, error.message());
        co_return std::nullopt;
    }
    if (gone(self))
        co_return std::nullopt;
    if (!fetched) {
        if (ingest.lastFailure)
            noteEpgFeedOutcome(url, ingest.lastFailure);
        co_return std::nullopt;
    }
    if (fetched->notModified) {
        if (!cached)
            co_return std::nullopt;
        co_return FetchedEpgFeed{cached->body, cached->contentEncoding, true};
    }
    // Equal bytes are not enough. If the feed's programmes are no longer held, it is reported as
    // new so that it can be parsed again.
    if (cached && epgFeedIsWarm(url) && epgBytesLikelySame(cached->body, fetched->bytes)) {
        // The old body stays and the validators are brought up to date. A header missing from the
        // new answer keeps its earlier value, so the next request can still be conditional.
        EpgHttpCacheEntry kept = *cached;
        if (!local) {
            if (!kept.contentEncoding)
                kept.contentEncoding = fetched->contentEncoding;
            if (fetched->etag)
                kept.etag = fetched->etag;
            if (fetched->lastModified)
                kept.lastModified = fetched->lastModified;
        }
        m_state.epgHttpCache.insert(url, kept);
        co_return FetchedEpgFeed{kept.body, kept.contentEncoding, true};
    }
    EpgHttpCacheEntry entry;
    entry.body = fetched->bytes;
    if (!local) {
        entry.contentEncoding = fetched->contentEncoding;
        entry.etag = fetched->etag;
        entry.lastModified = fetched->lastModified;
    }
    m_state.epgHttpCache.insert(url, entry);
    co_return FetchedEpgFeed{std::move(fetched->bytes), entry.contentEncoding, false};
}

bool LibraryGuide::epgHasAppliedPrograms() const {
    return m_state.epgDbActive ? m_state.epgDbProgramCount > 0 : !m_state.epgPrograms->empty();
}

// In database mode an empty feed set falls back to the feeds loaded in memory; epgFeedIsWarm has
// no such fallback.
QSet<QString> LibraryGuide::epgWarmFeedUrls() const {
    if (m_state.epgDbActive && !m_state.epgDbFeedUrls.isEmpty())
        return m_state.epgDbFeedUrls;
    return m_state.epgLoadedFeedUrls;
}

bool LibraryGuide::epgFeedIsWarm(const QString &url) const {
    return m_state.epgDbActive ? m_state.epgDbFeedUrls.contains(url) : m_state.epgParseCache.contains(url);
}

// No failure means success and clears the entry. The revision rises just when the stored text
// changes, so a feed that fails twice for the same reason raises it once.
void LibraryGuide::noteEpgFeedOutcome(const QString &url, const std::optional<QString> &failure) {
    QHash<QString, QString> &failures = m_state.epgFeedFailures;
    if (!failure) {
        if (failures.remove(url) > 0)
            ++m_state.epgFeedFailureRevision;
        return;
    }
    const QString reason = LogRedactor::instance().redact(*failure);
    // value() gives an empty string for an unknown address, so contains() is needed to record a
    // first failure whose text is empty.
    if (failures.value(url) == reason && failures.contains(url))
        return;
    failures.insert(url, reason);
    ++m_state.epgFeedFailureRevision;
}

// Returns the first failure in the order of the source's addresses. An address shared by two
// sources reports its failure for both.
std::optional<QString> LibraryGuide::epgFeedFailureFor(const QString &sourceId) const {
    if (m_state.epgFeedFailures.isEmpty())
        return std::nullopt;
    for (const QString &url : collectMergedEpgUrls(QSet<QString>{sourceId})) {
        const auto it = m_state.epgFeedFailures.constFind(url);
        if (it != m_state.epgFeedFailures.constEnd())
            return *it;
    }
    return std::nullopt;
}

// Raises the revision without a log entry. guideWritesSince then finds a gap and gives no value
// for any range across it, which makes this the call for changes that cannot be narrowed to
// channels.
void LibraryGuide::bumpEpgRevision() {
    ++m_library.epgRevision;
    m_library.state().onNowCache.reset();
}

} // namespace kivo

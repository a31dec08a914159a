/*
 * Turns catalogue addresses into parsed items and pages the rest of a hosted query catalogue into
 * the VOD database. The local and the bundled parser each check the address, load the document and
 * hand it to the shared reader, with failures thrown as errors meant for the user. The deep pass
 * takes its known ids from deepPassStart, then asks for page after page, drops known items and
 * appends the rest in batches. Between its waits it tests the lifetime token and whether the
 * source is still listed, as either can change meanwhile. The client profile is renewed before
 * each page from a version that is read once.
 */
#include "providers/library/sources/library_catalog_sources.h"

#include "providers/library/library_item_helpers.h"
#include "providers/library/library_wait.h"
#include "providers/library/network/library_network.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/deep_pass_start.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_shell_gate.h"
#include "providers/library/sources/source_sync_activity.h"
#include "providers/library/sources/source_vod_rows.h"

#include "core/errors.h"
#include "core/uri.h"
#include "l10n/app_localizations.h"
#include "models/iptv_source.h"
#include "providers/library/library_log_tags.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/ingest/vod_ingest_plan.h"
#include "services/iptv/local_source_path.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace kivo {

namespace {

// Turns a missing client into an error the user can read, so callers need no null test. The shared
// pointer they hold keeps the client alive across a wait.
std::shared_ptr<CustomCatalogClient> catalogClientOf(SourceClients &clients) {
    std::shared_ptr<CustomCatalogClient> client = clients.customCatalog();
    if (!client)
        throw UserFacingError(QStringLiteral("Catalog client unavailable"));
    return client;
}

} // namespace

// The lists, notices and facts are references into the holder of `sources`, so that holder must
// outlive this part.
LibraryCatalogSources::LibraryCatalogSources(LibrarySources &sources, SourceShellGate &shell,
                                             SourceVodRows &vodRows)
    : m_lists(sources.holder().lists), m_notices(sources.holder().notices), m_facts(sources.holder().facts),
      m_ctx(sources.context()), m_sources(sources), m_shell(shell), m_vodRows(vodRows) {}

// ---- Device profile

std::optional<QString> LibraryCatalogSources::appVersionText(const AppVersionInfo &info) {
    const QString version = info.version.trimmed();
    const QString build = info.buildNumber.trimmed();
    // Both texts are trimmed first, so a version made of spaces counts as none, even when there is
    // a build number.
    if (version.isEmpty())
        return std::nullopt;
    if (build.isEmpty())
        return version;
    return version + QLatin1Char('+') + build;
}

std::optional<QString> LibraryCatalogSources::currentAppVersion() {
    if (!m_appVersionRead) {
        // Set before the read, so a read that throws is not tried again on the next call.
        m_appVersionRead = true;
        try {
            const AppVersionInfo info = readAppVersion
                                            ? readAppVersion()
                                            : AppVersionInfo{QCoreApplication::applicationVersion(), {}};
            // An empty string stands for "read, but there is none"; the test at the end turns it
            // back into no value.
            m_appVersion = appVersionText(info).value_or(QString());
        } catch (const std::exception &e) {
            m_appVersion = QString();
            KivoLog::w(kCatalogTag, QStringLiteral("app version unreadable"), errorText(e));
        }
    }
    if (!m_appVersion || m_appVersion->isEmpty())
        return std::nullopt;
    return m_appVersion;
}

CatalogClientProfile LibraryCatalogSources::catalogClientProfile() {
    const std::optional<QString> version = currentAppVersion();
    // The device facts the app root gave the client stay; the version is ours.
    std::shared_ptr<CustomCatalogClient> client = m_ctx.network.customCatalog();
    if (client && client->profile) {
        // A copy is changed, so the client's own profile stays as it is until
        // applyCatalogClientProfile assigns the result.
        CatalogClientProfile profile = *client->profile;
        profile.appVersion = version;
        return profile;
    }
    // Reached when there is no client, or when the client has no profile yet. Once a profile has
    // been applied, the branch above is taken instead.
    return catalogClientProfileForDevice(version);
}

// Does nothing without a client. Repeating it keeps the device facts and only sets the version
// again, so it can run before each request.
void LibraryCatalogSources::applyCatalogClientProfile() {
    if (std::shared_ptr<CustomCatalogClient> client = m_ctx.network.customCatalog())
        client->profile = catalogClientProfile();
}

// ---- Headers, lookup and naming

StringMap LibraryCatalogSources::customCatalogHeaders(const IptvSource &source) {
    // The token of a catalogue source is held in its password field. Other types use that field
    // for a password of their own, which must not be sent as a bearer header.
    if (source.type != IptvSourceType::custom)
        return {};
    return CustomCatalogClient::authHeaders(source.password);
}

std::optional<IptvSource> LibraryCatalogSources::customCatalogSourceFor(const QString &sourceId) const {
    const IptvSource *source = m_sources.sourceById(sourceId);
    if (!source || source->type != IptvSourceType::custom ||
        source->playlistUrl.value_or(QString()).isEmpty())
        return std::nullopt;
    // Returned as a copy, because the list behind the pointer can be replaced while a caller
    // waits.
    return *source;
}

std::optional<QString>
LibraryCatalogSources::preferredCustomCatalogName(const std::optional<QString> &documentName,
                                                  const IptvSource &source) {
    // A blank name counts as a default one, and the demo source counts as default whatever it is
    // called.
    const bool defaultName = source.name == QLatin1String("Custom catalog") ||
                             source.name.trimmed().isEmpty() || source.id == kDemoSourceId;
    if (!defaultName)
        return std::nullopt;
    const QString named = documentName.value_or(QString()).trimmed();
    // The document's own name comes first, then the fixed demo name for a bundled address, then
    // the host of the address. With none of these the result is empty and the source can keep its
    // name.
    if (!named.isEmpty())
        return named;
    const QString address = source.playlistUrl.value_or(QString()).trimmed();
    if (LibrarySourceProbes::isAssetCatalogUrl(address))
        return kDemoName;
    if (const std::optional<Uri> uri = Uri::parse(address)) {
        const QString host = uri->host().trimmed();
        if (!host.isEmpty())
            return host;
    }
    return std::nullopt;
}

// ---- Local and bundled documents

QCoro::Task<CustomCatalogParseResult>
LibraryCatalogSources::parseLocalCatalog(QString address, std::optional<QString> appVersion,
                                         CatalogClientProfile profile, QString sourceId) {
    const std::optional<QString> path = LocalSourcePath::tryLocalFilePath(address);
    if (!path)
        throw UserFacingError(QStringLiteral("Enter a valid catalog URL or local .json file path"));
    const QFileInfo info(*path);
    if (!info.exists() || !info.isFile())
        throw UserFacingError(QStringLiteral("Catalog file not found: ") + *path);
    // The same cap as a downloaded catalogue.
    if (info.size() > CustomCatalogClient::kMaxRootBytes)
        throw UserFacingError(QStringLiteral("Catalog is too large"));
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserFacingError(QStringLiteral("Catalog file not found: ") + *path);
    // One byte more than the cap is asked for. A file that grew after the size test then yields
    // kMaxRootBytes + 1 bytes and is refused below, where a read of exactly the cap would cut it
    // off unnoticed.
    QByteArray bytes = file.read(CustomCatalogClient::kMaxRootBytes + 1);
    file.close();
    if (bytes.size() > CustomCatalogClient::kMaxRootBytes)
        throw UserFacingError(QStringLiteral("Catalog is too large"));
    // A failed read also gives an empty array, so it ends here as well.
    if (bytes.isEmpty())
        throw UserFacingError(QStringLiteral("Catalog file is empty"));

    // The reader resolves relative play addresses (items and packed rows)
    // against the file's folder.
    QCoro::Task<CustomCatalogParseResult> parsing =
        parseCatalogBodyInIsolate(std::move(bytes), std::move(appVersion), std::move(profile), sourceId,
                                  CatalogDocumentLocation::localFile(*path));
    CustomCatalogParseResult result = co_await parsing;
    // Titles can arrive as items or as rows of the plan. A query catalogue is refused only when
    // both are empty, since a file has no service behind it to ask for more.
    const bool noRows = !result.vodPlan || result.vodPlan->rows.empty();
    if (result.isQueryApi() && result.items.empty() && noRows)
        throw UserFacingError(QStringLiteral("Local catalogs must be a v1 bulk dump with an \"items\" array. "
                                             "Query API (v2) needs a hosted URL."));
    co_return result;
}

std::optional<QString> LibraryCatalogSources::assetResourcePath(const QString &address) {
    if (!LibrarySourceProbes::isAssetCatalogUrl(address))
        return std::nullopt;
    // Only the scheme is cut off: kDemoAddress leaves demo/catalog.json, which passes the tests
    // below and becomes :/assets/demo/catalog.json.
    const QString rest = address.mid(int(QStringLiteral("asset://").size()));
    if (rest.isEmpty() || rest.contains(QLatin1Char('\\')) || rest.contains(QLatin1Char('?')) ||
        rest.contains(QLatin1Char('#')) || rest.contains(QLatin1Char(':')))
        return std::nullopt;
    const QStringList segments = rest.split(QLatin1Char('/'));
    // An empty segment means a leading, trailing or doubled slash. With those and the dot segments
    // refused, the joined path cannot climb out of :/assets/.
    for (const QString &segment : segments)
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return std::nullopt;
    return QStringLiteral(":/assets/") + segments.join(QLatin1Char('/'));
}

QCoro::Task<CustomCatalogParseResult>
LibraryCatalogSources::parseAssetCatalog(QString address, std::optional<QString> appVersion,
                                         CatalogClientProfile profile, QString sourceId) {
    const std::optional<QString> path = assetResourcePath(address.trimmed());
    if (!path)
        throw UserFacingError(QStringLiteral("Catalog asset address is not valid"));
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw UserFacingError(QStringLiteral("Catalog asset not found: ") + address.trimmed());
    // There is no wait in this coroutine, so the resource is read and parsed on the calling thread
    // before the caller gets its task back.
    const QString text = QString::fromUtf8(file.readAll());
    std::shared_ptr<CustomCatalogClient> client = catalogClientOf(m_ctx.network);
    co_return client->parse(text, std::move(appVersion), std::move(profile), std::move(sourceId),
                            CatalogDocumentLocation{});
}

// ---- Deep pass

QCoro::Task<> LibraryCatalogSources::deepSyncCustomCatalog(IptvSource source) {
    // Kept in the coroutine frame, so that after a wait the token can be asked without touching a
    // member.
    SourcesGuard self = m_sources.guard();
    const QString id = source.id;
    // This comes before the address tests, so the switch is asked for even when a local or bundled
    // catalogue then ends the pass.
    QCoro::Task<> enabling = m_vodRows.switchToVodDb(QStringLiteral("deep-sync"));
    co_await enabling;
    if (gone(self))
        co_return;
    const QString address = source.playlistUrl.value_or(QString()).trimmed();
    // Bundled and local documents are read whole by their parsers, so there are no further pages
    // to ask for.
    if (address.isEmpty() || LibrarySourceProbes::isAssetCatalogUrl(address) ||
        LocalSourcePath::tryLocalFilePath(address))
        co_return;

    QCoro::Task<DeepPassStart> starting = deepPassStart(m_lists, m_vodRows, id);
    DeepPassStart start = co_await starting;
    if (gone(self))
        co_return;
    QSet<QString> known = std::move(start.known);
    qint64 titles = start.titles;

    const StringMap headers = customCatalogHeaders(source);
    std::vector<MediaItem> batch;
    int page = kDeepFirstPage;
    qint64 fetched = 0;
    // The limit counts what the service sent, known items included. A service that keeps repeating
    // itself is therefore left too: 150 full pages of 200 make 30 000.
    while (fetched < kDeepMaxFetched) {
        if (!m_sources.sourceById(id))
            co_return; // removed meanwhile: nothing more is appended
        applyCatalogClientProfile();
        std::shared_ptr<CustomCatalogClient> client = catalogClientOf(m_ctx.network);
        QCoro::Task<CustomCatalogPage> requesting =
            client->browse(address, headers, kDeepPageSize, m_facts.catalogLocaleParam(), id, page);
        CustomCatalogPage answer = co_await requesting;
        if (gone(self))
            co_return;
        // Asked again because the source can be removed during the request; the answer is then
        // dropped.
        if (!m_sources.sourceById(id))
            co_return;
        // Leaves only the loop, so items still waiting in the batch are written below.
        if (answer.items.empty())
            break;
        for (MediaItem &item : answer.items) {
            if (known.contains(item.id))
                continue;
            // Noting the id as the item is taken also drops repeats within one page and between
            // pages.
            known.insert(item.id);
            batch.push_back(std::move(item));
            ++titles;
        }
        // The cache is rebuilt so that new details replace older ones under the same key. With a
        // and b cached and an answer for b and c, the result is a, followed by the new b and c in
        // the answer's order.
        if (!answer.details.isEmpty()) {
            QList<QPair<QString, MediaDetails>> merged;
            merged.reserve(m_lists.detailsCache().size() + answer.details.size());
            for (const auto &entry : std::as_const(m_lists.detailsCache()))
                if (!answer.details.contains(entry.first))
                    merged.append(entry);
            for (auto it = answer.details.cbegin(); it != answer.details.cend(); ++it)
                merged.append({it.key(), it.value()});
            m_lists.detailsCache() = std::move(merged);
            // Once disposal has begun the cache in memory is still updated, but no further save is
            // scheduled.
            if (!m_ctx.disposal.disposed())
                m_notices.schedulePersist(PersistTarget::detailsCache);
        }
        m_sources.status().setSourceSyncStatus(
            id, m_facts.uiL10n().sourceSyncPagingCatalog(QString::number(titles), QString::number(page)));
        // Tested once per page, so a batch can run over: 599 waiting items and a page of 200 new
        // ones are written as 799.
        if (batch.size() >= std::size_t(kDeepBatch)) {
            // The exchange leaves a new empty vector for the pages to come, where a plain move
            // would leave `batch` in an unspecified state.
            QCoro::Task<> appending = m_sources.idle().appendDeepSynced(std::exchange(batch, {}));
            co_await appending;
            if (gone(self))
                co_return;
        }
        // The items were moved out one by one, but the vector keeps its length, so this is still
        // the number received. A page of 137 ends the pass, a full one of 200 goes on.
        const qsizetype received = qsizetype(answer.items.size());
        if (received < kDeepPageSize)
            break;
        ++page;
        co_await sleepOnClock(m_ctx.clock, m_sources.timerContext(), kDeepPauseMs);
        if (gone(self))
            co_return;
        QCoro::Task<> yielding = m_shell.yieldToBrowse(QStringLiteral("deep-sync"));
        co_await yielding;
        if (gone(self))
            co_return;
        fetched += received;
    }
    if (!m_sources.sourceById(id))
        co_return;
    // Writes what is left below a full batch, which may be nothing. The early returns above skip
    // this and drop their unwritten items.
    QCoro::Task<> appending = m_sources.idle().appendDeepSynced(std::move(batch));
    co_await appending;
}

} // namespace kivo

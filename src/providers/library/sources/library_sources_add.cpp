// The library's sources: adding one per kind, probing the address first, and
// the upsert by dedupe key, which starts the soft sync that follows an add.
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"

#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_shell_gate.h"
#include "providers/library/sources/source_sync_activity.h"

#include "compat/detach.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/optional_text.h"
#include "core/stable_hash.h"
#include "core/uri.h"
#include "l10n/app_localizations.h"
#include "models/iptv_source.h"
#include "providers/library/library_item_helpers.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/diagnostics/kivo_log.h"
#include "services/iptv/local_source_path.h"
#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/iptv/xtream_urls.h"
#include "services/library/source_colors.h"
#include "services/library/source_probe.h"
#include "services/storage/library_store.h"

#include <QFileInfo>
#include <QUuid>
#include <algorithm>

namespace kivo {

namespace {

// Each add coroutine cleans its input, fills a new IptvSource and has a probe or a sign-in try it
// before anything is stored. Only upsertSourceByDedupe writes the list, so a probe or sign-in that
// throws leaves m_state.list as it was. The upsert replaces the source with the same key or
// appends a new one, publishes and saves the list, then notifies and starts the sync. The part can
// go during a wait, so gone(self) is asked before members are used again.
const QString kLibrarySourcesAddTag = QStringLiteral("source");

// A name of only spaces counts as none: "  Den " gives "Den", while "   " gives the fallback.
QString nameOr(const QString &name, const QString &fallback) {
    const QString t = name.trimmed();
    return t.isEmpty() ? fallback : t;
}

// The random id and the creation time are provisional, because an upsert that finds a match puts
// the stored source's own in their place.
IptvSource newSource(const QString &name, IptvSourceType type, const Clock &clock) {
    return IptvSource(QUuid::createUuid().toString(QUuid::WithoutBraces), name, type,
                      DateTime::nowLocal(clock));
}

// The dedupe key for the journal: its type and a digest, since the endpoint
// may carry an account in its path.
QString keyForLog(const QString &key) {
    // The hash covers the whole key, not just the part after the bar, so "a|b" is logged as "a|#"
    // and the hex hash of "a|b". Equal keys give equal log text, which lets entries be matched up.
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    const QString type = bar < 0 ? key : key.left(bar);
    return type + QStringLiteral("|#") + QString::number(fnv1a64(QStringView(key)), 16);
}

} // namespace

// ---- Add operations

QCoro::Task<> LibrarySources::addM3uSource(QString name, QString playlistUrl, AddM3uSourceOptions options) {
    // The parameters are taken by value because the coroutine goes on using them after it has been
    // suspended, when the caller's own strings may be gone.
    SourcesGuard self = guard();
    const QString address = playlistUrl.trimmed();
    co_await m_probes.probeM3uPlaylist(address, options.acceptXtreamPlaylistExport);
    if (gone(self))
        co_return;
    IptvSource s = newSource(nameOr(name, QStringLiteral("M3U Source")), IptvSourceType::m3u, m_ctx.clock);
    s.playlistUrl = address;
    s.epgUrl = trimmedOrNone(options.epgUrl);
    s.epgSourceId = trimmedOrNone(options.epgSourceId);
    s.epgEnabled = options.epgEnabled;
    // The reason string ends up in the log lines and in the soft sync's start, so each kind of add
    // passes its own.
    co_await upsertSourceByDedupe(std::move(s), QStringLiteral("add-m3u"));
}

QCoro::Task<> LibrarySources::addXtreamSource(QString name, QString serverUrl, QString username,
                                              QString password, std::optional<QString> alternateServerUrl,
                                              AddXtreamSourceOptions options) {
    SourcesGuard self = guard();
    // The record is built before the sign-in, unlike in addM3uSource, because the client
    // authenticates from the record itself.
    IptvSource s =
        newSource(nameOr(name, QStringLiteral("Xtream Source")), IptvSourceType::xtream, m_ctx.clock);
    const QString server = serverUrl.trimmed();
    s.serverUrl = server;
    s.alternateServerUrl =
        alternateServerUrl ? std::optional<QString>(alternateServerUrl->trimmed()) : std::nullopt;
    s.username = username.trimmed();
    s.password = password;
    s.epgUrl = trimmedOrNone(options.epgUrl);
    s.epgSourceId = trimmedOrNone(options.epgSourceId);
    s.epgEnabled = options.epgEnabled;
    s.vodEnabled = options.vodEnabled;

    // The shared client is used when there is one, else a temporary one over the sources' HTTP
    // client. The local shared_ptr keeps either alive through the wait.
    std::shared_ptr<XtreamClient> client = m_ctx.network.xtream()
                                               ? m_ctx.network.xtream()
                                               : std::make_shared<XtreamClient>(m_ctx.network.sourcesHttp());
    const Json answer = co_await client->authenticate(s, WorkPriority::interactive);
    if (gone(self))
        co_return;
    // The server may report another address for itself. A missing or non-string entry leaves this
    // empty, and the typed address is then used.
    QString resolved;
    if (const auto it = answer.find("_resolved_server_url"); it != answer.end() && it->is_string())
        resolved = QString::fromStdString(it->get<std::string>()).trimmed();
    // The address must be final before the upsert, which takes the dedupe key from the record as
    // it is handed over.
    s.serverUrl = resolved.isEmpty() ? server : resolved;
    co_await upsertSourceByDedupe(std::move(s), QStringLiteral("add-xtream"));
}

// All the leading parameters are strings and the MAC comes first, so swapped arguments would still
// compile. The normalized MAC is stored as the username.
QCoro::Task<> LibrarySources::addStalkerSource(QString mac, QString name, QString portalUrl,
                                               std::optional<QString> password,
                                               AddStalkerSourceOptions options) {
    SourcesGuard self = guard();
    const QString normalizedMac = StalkerClient::normalizeMac(mac);
    IptvSource s =
        newSource(nameOr(name, QStringLiteral("Stalker Source")), IptvSourceType::stalker, m_ctx.clock);
    s.serverUrl = portalUrl.trimmed();
    s.username = normalizedMac;
    s.password = trimmedOrNone(password);
    s.epgUrl = trimmedOrNone(options.epgUrl);
    s.epgSourceId = trimmedOrNone(options.epgSourceId);
    s.epgEnabled = options.epgEnabled;

    std::shared_ptr<StalkerClient> client =
        m_ctx.network.stalker() ? m_ctx.network.stalker()
                                : std::make_shared<StalkerClient>(m_ctx.network.sourcesHttp(), m_ctx.clock);
    // The answer is not used. The sign-in only has to finish without throwing for the portal to be
    // stored.
    co_await client->authenticate(s, WorkPriority::interactive);
    if (gone(self))
        co_return;
    co_await upsertSourceByDedupe(std::move(s), QStringLiteral("add-stalker"));
}

// The location comes before the name here, the reverse of addM3uSource. It is stored in epgUrl,
// not playlistUrl, and the guide is switched on whatever the caller wants, since the source has
// nothing else to offer.
QCoro::Task<> LibrarySources::addXmltvSource(QString location, QString name) {
    SourcesGuard self = guard();
    const QString trimmed = location.trimmed();
    if (trimmed.isEmpty())
        throw UserFacingError(QStringLiteral("Enter an EPG / XMLTV URL or local file"));
    co_await m_probes.probeEpgLocation(trimmed);
    if (gone(self))
        co_return;
    IptvSource s = newSource(nameOr(name, QStringLiteral("EPG / XMLTV")), IptvSourceType::xmltv, m_ctx.clock);
    s.epgUrl = trimmed;
    s.epgEnabled = true;
    co_await upsertSourceByDedupe(std::move(s), QStringLiteral("add-xmltv"));
}

QCoro::Task<> LibrarySources::addCustomCatalogSource(QString location, QString name,
                                                     AddCustomCatalogSourceOptions options) {
    SourcesGuard self = guard();
    const QString address = location.trimmed();
    // The token is worked out once, so the probe tests exactly the value that is later stored as
    // the password.
    const std::optional<QString> token = trimmedOrNone(options.authToken);
    co_await m_probes.probeCatalogLocation(address, token);
    if (gone(self))
        co_return;
    IptvSource s =
        newSource(nameOr(name, QStringLiteral("Custom catalog")), IptvSourceType::custom, m_ctx.clock);
    s.playlistUrl = address;
    s.password = token;
    s.epgEnabled = true;
    co_await upsertSourceByDedupe(std::move(s), QStringLiteral("add-custom"));
}

QCoro::Task<> LibrarySources::addMediaServerSource(IptvSourceType type, QString name, QString serverUrl,
                                                   QString password, AddMediaServerSourceOptions options) {
    SourcesGuard self = guard();
    // A wrong type is refused before any network work and before the type's name is used as the
    // default name.
    if (!isMediaServer(type))
        throw UserFacingError(QStringLiteral("Not a media server type"));
    IptvSource s = newSource(nameOr(name, QString(kIptvSourceTypeNames.name(type))), type, m_ctx.clock);
    s.serverUrl = serverUrl.trimmed();
    s.alternateServerUrl = trimmedOrNone(options.alternateServerUrl);
    s.extraServerUrls = options.extraServerUrls;
    s.epgUrl = trimmedOrNone(options.epgUrl);
    s.epgSourceId = trimmedOrNone(options.epgSourceId);
    s.epgEnabled = options.epgEnabled;
    if (options.username)
        s.username = options.username->trimmed();
    s.password = password;
    s.plexAccountToken = options.plexAccountToken;

    QCoro::Task<MediaServerSession> signing = m_mediaServers->signInFresh(s);
    const MediaServerSession session = co_await signing;
    if (gone(self))
        co_return;
    // The final name needs the session, and it must be set before the record is moved into the
    // upsert.
    s.name = LibraryMediaServers::nameFromSession(s, session);
    QCoro::Task<IptvSource> upserting =
        upsertSourceByDedupe(std::move(s), QStringLiteral("add-media-server"));
    // The stored record can differ from the one sent: on a dedupe match it has the older source's
    // id. The session has to be kept under that id, so the result is used from here on.
    const IptvSource stored = co_await upserting;
    // The upsert returns normally even when the part went during its save, so the caller must ask
    // for itself.
    if (gone(self))
        co_return;
    QCoro::Task<> keeping = m_mediaServers->keepSession(stored, session);
    co_await keeping;
    if (!gone(self))
        m_notices.noteMediaServerAdded(stored);
}

// ---- Upsert and the soft sync after an add

QCoro::Task<IptvSource> LibrarySources::upsertSourceByDedupe(IptvSource source, QString reason) {
    SourcesGuard self = guard();
    // The key is read first because the source is moved from a few lines below.
    const QString key = source.dedupeKey();
    // The change is made on a copy, since holders of the published list must not see it alter
    // under them. The list pointer must be set here.
    std::vector<IptvSource> next(m_state.list->begin(), m_state.list->end());
    // An empty key matches nothing, so a source without one is appended even if another such
    // source exists.
    auto match = key.isEmpty() ? next.end()
                               : std::find_if(next.begin(), next.end(),
                                              [&key](const IptvSource &s) { return s.dedupeKey() == key; });
    IptvSource stored = std::move(source);
    if (match == next.end()) {
        // Sources without a colour enter the list as empty strings, which keeps its length equal
        // to the source count passed beside it.
        if (!stored.color || stored.color->trimmed().isEmpty()) {
            QStringList colors;
            for (const IptvSource &s : next)
                colors.append(s.color.value_or(QString()));
            stored.color = nextDefaultSourceColor(colors, int(next.size()));
        }
        next.push_back(stored);
    } else {
        // This refers into the vector, so what is needed from it must be read before the entry is
        // overwritten. Keeping the old id leaves whatever is filed under it, such as the
        // deep-synced ids, attached to the source.
        const IptvSource &old = *match;
        stored.id = old.id;
        stored.createdAt = old.createdAt;
        // A fresh add has no counts yet. Adding again a source that had 250 channels keeps 250
        // instead of showing 0 until the next sync.
        if (stored.channelCount <= 0)
            stored.channelCount = old.channelCount;
        if (stored.vodCount <= 0)
            stored.vodCount = old.vodCount;
        if (!stored.lastSyncedAt)
            stored.lastSyncedAt = old.lastSyncedAt;
        if (!stored.lastVodSyncedAt)
            stored.lastVodSyncedAt = old.lastVodSyncedAt;
        if (!stored.color)
            stored.color = old.color;
        if (!stored.vastUrl)
            stored.vastUrl = old.vastUrl;
        *match = stored;
        KivoLog::i(kLibrarySourcesAddTag, QStringLiteral("upsert existing id=") + stored.id +
                                              QStringLiteral(" key=") + keyForLog(key) +
                                              QStringLiteral(" reason=") + reason);
    }
    // The new list is published before the wait, so code that runs during the save already sees
    // the source.
    m_state.list = makeSharedList(std::move(next));
    // A local copy of the store lives in this coroutine's frame for the length of the save.
    LibraryStore store = m_ctx.store;
    co_await store.saveSources(QList<IptvSource>(m_state.list->begin(), m_state.list->end()));
    if (gone(self))
        co_return stored;
    m_notices.notifyListeners();
    m_notices.noteSyncableChange(true);
    m_shell.logSourcesFeatureSummary(reason);
    // The sync comes last, when the list is saved and listeners know the source. On a match the id
    // is the older one.
    m_addSoftSync.kickSoftSyncAfterHomeReady(stored.id, reason);
    co_return stored;
}

} // namespace kivo

/*
 * Signs in to Jellyfin, Emby and Plex servers, keeps a session per source id, and uses it to list
 * libraries, page titles, search and resolve stream addresses. Listing, searching and paging go
 * through withSession, which takes the kept session and signs in again once when the server
 * refuses it. For Plex, a failed sign-in first asks the account for the server's present
 * addresses. A sync takes the first page of each video library, and the deep pass carries on
 * behind those pages, skipping the ids from deepPassStart. The lifetime token is tested between
 * steps, since the part can end during a wait.
 */
#include "providers/library/sources/library_media_servers.h"

#include "compat/persist_after_frame.h"
#include "providers/library/library_item_helpers.h"
#include "providers/library/library_wait.h"
#include "providers/library/network/library_network.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "providers/library/sources/deep_pass_start.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"
#include "providers/library/sources/source_library_lists.h"
#include "providers/library/sources/source_notices.h"
#include "providers/library/sources/source_shell_gate.h"
#include "providers/library/sources/source_sync_activity.h"
#include "providers/library/sources/source_vod_rows.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "l10n/app_localizations.h"
#include "services/database/vod_catalog_db.h"
#include "services/diagnostics/kivo_log.h"
#include "services/media_server/jellyfin_client.h"
#include "services/media_server/plex_account_client.h"
#include "services/media_server/plex_client.h"
#include "services/storage/library_store.h"

#include <QUuid>
#include <stdexcept>

namespace kivo {

namespace {

const QString kMediaServerTag = QStringLiteral("media-server");

// Takes off a single trailing slash, so that a base compares equal with and without it: "host/"
// gives "host", while "host//" gives "host/".
QString trimmedBase(const QString &address) {
    QString out = address.trimmed();
    if (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

// Throws an error meant for the user when there is no client, so callers can use the result
// without a null test.
std::shared_ptr<PlexClient> plexOf(const SourceClients &clients) {
    std::shared_ptr<PlexClient> client = clients.plex();
    if (!client)
        throw UserFacingError(QStringLiteral("Plex client unavailable"));
    return client;
}

// The account client lists a user's servers and handles the pin sign-in, whereas the Plex client
// talks to one server. A missing one ends the call with an error, as in plexOf.
std::shared_ptr<PlexAccountClient> plexAccountOf(const SourceClients &clients) {
    std::shared_ptr<PlexAccountClient> client = clients.plexAccount();
    if (!client)
        throw UserFacingError(QStringLiteral("Plex account client unavailable"));
    return client;
}

// The first page of one library; a failing request counts as an empty page.
QCoro::Task<MediaServerPage> firstPageOrEmpty(std::shared_ptr<MediaServerClient> client, IptvSource source,
                                              MediaServerSession session, QString libraryId) {
    try {
        // Awaited inside the try, so that a failing request is caught here and costs only this
        // library's page, not the whole sync.
        co_return co_await client->browse(source, session, LibraryMediaServers::kPageSize, libraryId);
    } catch (const std::exception &e) {
        KivoLog::w(kMediaServerTag, QStringLiteral("library page failed source=") + source.id, errorText(e));
    }
    co_return MediaServerPage::empty();
}

} // namespace

LibraryMediaServers::LibraryMediaServers(LibrarySources &sources, SourceShellGate &shell,
                                         SourceVodRows &vodRows)
    : m_lists(sources.holder().lists), m_notices(sources.holder().notices), m_facts(sources.holder().facts),
      m_ctx(sources.context()), m_sources(sources), m_shell(shell), m_vodRows(vodRows) {}

// ---- Stored connections

PlexStoredConnections PlexStoredConnections::fromResource(const PlexServerResource &resource,
                                                          const std::optional<QString> &reachable) {
    // Splits the server's addresses into a main one, an optional alternate and the rest. With A, B
    // and C ranked in that order, A reachable and C the preferred remote one, the main address is
    // A, the alternate C and the extras hold B.
    const QStringList ranked = PlexAccountClient::orderedConnectionUris(resource);
    PlexStoredConnections out;
    out.serverUrl = trimmedBase(reachable.value_or(QString()));
    // Without a reachable address the best ranked one is stored, so the source still has something
    // to try. If nothing is ranked either, the main address stays empty, which
    // refreshPlexConnections takes as a failed repair.
    if (out.serverUrl.isEmpty() && !ranked.isEmpty())
        out.serverUrl = ranked.first();
    const std::optional<QString> remote = PlexAccountClient::preferredRemoteUri(resource);
    // An alternate equal to the main address would only repeat it, so it is left unset.
    if (remote && !remote->isEmpty() && *remote != out.serverUrl)
        out.alternateServerUrl = *remote;
    for (const QString &uri : ranked)
        if (uri != out.serverUrl && uri != out.alternateServerUrl.value_or(QString()))
            out.extraServerUrls.append(uri);
    return out;
}

// ---- Clients and sessions

std::shared_ptr<MediaServerClient> LibraryMediaServers::clientFor(IptvSourceType type) const {
    std::shared_ptr<MediaServerClient> client;
    switch (type) {
    case IptvSourceType::jellyfin:
        client = m_ctx.network.jellyfin();
        break;
    case IptvSourceType::emby:
        client = m_ctx.network.emby();
        break;
    case IptvSourceType::plex:
        client = m_ctx.network.plex();
        break;
    default:
        // A wrong type is a mistake in the calling code, hence a logic_error. A missing client,
        // below, is reported to the user instead.
        throw std::logic_error(
            (QStringLiteral("Not a media server type: ") + kIptvSourceTypeNames.qualifiedName(type))
                .toStdString());
    }
    if (!client)
        throw UserFacingError(QStringLiteral("Media server client unavailable"));
    return client;
}

// Gives the client with its device identity filled in, which has to happen before a request is
// sent. Plex gets the stored identifier on each call; the other types read the store only while
// their device id is empty.
QCoro::Task<std::shared_ptr<MediaServerClient>> LibraryMediaServers::preparedClientFor(IptvSourceType type) {
    std::shared_ptr<MediaServerClient> client = clientFor(type);
    if (type == IptvSourceType::plex) {
        QCoro::Task<QString> identifying = plexClientIdentifier();
        const QString identifier = co_await identifying;
        // The cast is unchecked and relies on clientFor returning the Plex client for this type.
        std::static_pointer_cast<PlexClient>(client)->setClientIdentifier(identifier);
        co_return client;
    }
    // Both Jellyfin and Emby sources come this way, so the Emby client has to be a JellyfinClient
    // too; the cast does not check it.
    auto jellyfin = std::static_pointer_cast<JellyfinClient>(client);
    if (jellyfin->deviceId().isEmpty()) {
        // The store is copied into the frame, so the read does not lean on this object while it
        // waits.
        LibraryStore store = m_ctx.store;
        QCoro::Task<QString> reading = store.mediaServerDeviceId();
        jellyfin->setDeviceId(co_await reading);
    }
    co_return client;
}

QString LibraryMediaServers::nameFromSession(const IptvSource &source, const MediaServerSession &session) {
    // A Plex source keeps its name; the other types take the name the server reports, unless that
    // is blank.
    if (source.type == IptvSourceType::plex)
        return source.name;
    const QString server = session.serverName.trimmed();
    return server.isEmpty() ? source.name : server;
}

QCoro::Task<MediaServerSession> LibraryMediaServers::sessionFor(IptvSource source) {
    // A kept session is returned without asking the server, so it may have been revoked since.
    // withSession handles that case.
    if (const auto it = m_sessions.constFind(source.id); it != m_sessions.constEnd())
        co_return *it;
    SourcesGuard self = m_sources.guard();
    // Passing true lets the Plex sign-in store the session itself through keepSession, so nothing
    // is inserted here.
    if (source.type == IptvSourceType::plex) {
        QCoro::Task<MediaServerSession> signing = plexSignIn(source, true);
        co_return co_await signing;
    }
    QCoro::Task<std::shared_ptr<MediaServerClient>> preparing = preparedClientFor(source.type);
    std::shared_ptr<MediaServerClient> client = co_await preparing;
    QCoro::Task<MediaServerSession> signing = client->authenticate(source);
    MediaServerSession session = co_await signing;
    // When the part has ended during the sign-in, the session still goes to the caller; only the
    // map is left alone.
    if (!gone(self))
        m_sessions.insert(source.id, session);
    co_return session;
}

// Prefers the stored source, so that changes made during a wait, such as repaired Plex addresses,
// reach the next request. When the source is not in the list, or its type has changed, the
// caller's copy is used.
IptvSource LibraryMediaServers::current(const IptvSource &source) const {
    const IptvSource *stored = m_sources.sourceById(source.id);
    return stored && stored->type == source.type ? *stored : source;
}

template <typename T>
QCoro::Task<T>
LibraryMediaServers::withSession(IptvSource source,
                                 std::function<QCoro::Task<T>(IptvSource, MediaServerSession)> op) {
    SourcesGuard self = m_sources.guard();
    // Noted before sessionFor runs, because that call fills the map and a new session could no
    // longer be told from an old one.
    const bool kept = m_sessions.contains(source.id);
    QCoro::Task<MediaServerSession> opening = sessionFor(source);
    const MediaServerSession session = co_await opening;
    if (gone(self))
        throw UserFacingError(QStringLiteral("The library is closed"));
    try {
        co_return co_await op(current(source), session);
    } catch (const MediaServerSessionRejected &) {
        // Only a session kept from earlier is worth a second sign-in. One that was opened just now
        // and refused is reported to the caller.
        if (!kept || gone(self))
            throw;
    }
    // The kept session was revoked: sign in once more and retry once.
    KivoLog::i(kMediaServerTag, QStringLiteral("session refused, signing in again source=") + source.id);
    // The renewal stands after the catch block because C++ allows no co_await inside a handler.
    // Only the refused token is removed: if another call has signed in meanwhile, its newer
    // session stays and sessionFor returns it.
    const auto it = m_sessions.constFind(source.id);
    if (it != m_sessions.constEnd() && it->token == session.token)
        m_sessions.remove(source.id);
    QCoro::Task<MediaServerSession> renewing = sessionFor(current(source));
    const MediaServerSession fresh = co_await renewing;
    if (gone(self))
        throw UserFacingError(QStringLiteral("The library is closed"));
    // A second refusal is not caught, so `op` runs at most twice. It must therefore be repeatable,
    // which is why the callers' lambdas copy what they capture and do not move it out.
    co_return co_await op(current(source), fresh);
}

// Signs in without reading or filling the session map. The caller decides whether to hand the
// result to keepSession.
QCoro::Task<MediaServerSession> LibraryMediaServers::signInFresh(IptvSource source) {
    if (source.type == IptvSourceType::plex) {
        // This calls the single attempt directly, so a failure reaches the caller without the
        // address repair that plexSignIn would try.
        QCoro::Task<MediaServerSession> signing = plexSignInOnce(source, false);
        co_return co_await signing;
    }
    QCoro::Task<std::shared_ptr<MediaServerClient>> preparing = preparedClientFor(source.type);
    std::shared_ptr<MediaServerClient> client = co_await preparing;
    QCoro::Task<MediaServerSession> signing = client->authenticate(source);
    co_return co_await signing;
}

QCoro::Task<> LibraryMediaServers::keepSession(IptvSource source, MediaServerSession session) {
    // Works from memory at once for all types. Plex goes on below to store the address that
    // answered, which the next sign-in is given as its preferred one.
    m_sessions.insert(source.id, session);
    if (source.type != IptvSourceType::plex)
        co_return;
    const QString base = trimmedBase(session.base.value_or(QString()));
    // A session without a base must not overwrite the address stored from an earlier sign-in.
    if (base.isEmpty())
        co_return;
    // The client learns the base before the save is awaited, so requests made meanwhile can
    // already use it.
    plexOf(m_ctx.network)->rememberResolvedBase(source.id, base);
    LibraryStore store = m_ctx.store;
    QCoro::Task<> saving = store.savePlexActiveUrl(source.id, base);
    co_await saving;
}

QCoro::Task<MediaServerSession> LibraryMediaServers::plexSignInOnce(IptvSource source, bool keep) {
    SourcesGuard self = m_sources.guard();
    QCoro::Task<std::shared_ptr<MediaServerClient>> preparing = preparedClientFor(IptvSourceType::plex);
    std::shared_ptr<MediaServerClient> client = co_await preparing;
    LibraryStore store = m_ctx.store;
    // The address keepSession saved last time is offered first; there is none on a first sign-in.
    QCoro::Task<std::optional<QString>> loading = store.loadPlexActiveUrl(source.id);
    const std::optional<QString> preferred = co_await loading;
    QCoro::Task<MediaServerSession> signing = client->authenticate(source, preferred);
    MediaServerSession session = co_await signing;
    // Without `keep` the session goes to the caller alone, and neither the map nor the stored
    // address changes.
    if (keep && !gone(self)) {
        QCoro::Task<> keeping = keepSession(source, session);
        co_await keeping;
    }
    co_return session;
}

QCoro::Task<MediaServerSession> LibraryMediaServers::plexSignIn(IptvSource source, bool keep) {
    std::exception_ptr first;
    try {
        co_return co_await plexSignInOnce(source, keep);
    } catch (...) {
        // Held so that the caller gets this first failure when the repair finds nothing. The
        // repair runs after any kind of failure, and an exception thrown by the repair itself goes
        // to the caller in its place.
        first = std::current_exception();
    }
    QCoro::Task<std::optional<IptvSource>> repairing = refreshPlexConnections(source);
    const std::optional<IptvSource> repaired = co_await repairing;
    if (!repaired)
        std::rethrow_exception(first);
    // The repaired copy has to be passed on, as `source` still carries the old addresses. This
    // attempt is the last: a failure here is not repaired again.
    co_return co_await plexSignInOnce(*repaired, keep);
}

// ---- Plex accounts

QCoro::Task<QString> LibraryMediaServers::plexClientIdentifier() {
    LibraryStore store = m_ctx.store;
    QCoro::Task<std::optional<QString>> loading = store.loadPlexClientId();
    // A blank stored identifier counts as none and is replaced by a new one.
    if (const std::optional<QString> kept = co_await loading; kept && !kept->trimmed().isEmpty())
        co_return kept->trimmed();
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Saved before it is returned, so that later calls present the same identifier and not a new
    // one each time.
    QCoro::Task<> saving = store.savePlexClientId(made);
    co_await saving;
    co_return made;
}

QCoro::Task<QList<PlexServerResource>> LibraryMediaServers::listPlexServers(QString accountToken) {
    // Fetched before the first wait, so a missing client fails early and no member is needed
    // afterwards.
    std::shared_ptr<PlexAccountClient> account = plexAccountOf(m_ctx.network);
    QCoro::Task<QString> identifying = plexClientIdentifier();
    const QString identifier = co_await identifying;
    co_return co_await account->listServers(accountToken, identifier);
}

QCoro::Task<PlexPinRequest> LibraryMediaServers::beginPlexSignIn() {
    std::shared_ptr<PlexAccountClient> account = plexAccountOf(m_ctx.network);
    QCoro::Task<QString> identifying = plexClientIdentifier();
    const QString identifier = co_await identifying;
    co_return co_await account->createPin(identifier);
}

QCoro::Task<QString> LibraryMediaServers::completePlexSignIn(PlexPinRequest request,
                                                             std::function<bool()> cancelled,
                                                             std::shared_ptr<PlexAuthWake> wake) {
    // The request is the one beginPlexSignIn returned. Waiting, cancelling and waking are left to
    // the account client, which takes over both callbacks.
    std::shared_ptr<PlexAccountClient> account = plexAccountOf(m_ctx.network);
    co_return co_await account->waitForAuthToken(std::move(request), std::move(cancelled), std::move(wake));
}

namespace {

AddMediaServerSourceOptions optionsForPlexServer(const PlexGuideChoice &guide, const QString &accountToken,
                                                 const PlexServerResource &server,
                                                 const PlexStoredConnections &connections) {
    AddMediaServerSourceOptions options;
    options.alternateServerUrl = connections.alternateServerUrl;
    options.extraServerUrls = connections.extraServerUrls;
    // For a Plex source the username field holds the server's identifier. refreshPlexConnections
    // later looks the server up by it, using the account token stored on the next line.
    options.username = server.clientIdentifier;
    options.plexAccountToken = accountToken;
    options.epgEnabled = guide.epgEnabled;
    options.epgSourceId = guide.epgSourceId;
    options.epgUrl = guide.epgUrl;
    return options;
}

} // namespace

QCoro::Task<> LibraryMediaServers::addPlexServerFromAccount(PlexGuideChoice guide, QString name,
                                                            QString accountToken, PlexServerResource server) {
    SourcesGuard self = m_sources.guard();
    std::shared_ptr<PlexAccountClient> account = plexAccountOf(m_ctx.network);
    QCoro::Task<QString> identifying = plexClientIdentifier();
    const QString identifier = co_await identifying;
    // The address found here becomes the main one of the new source; the server's other addresses
    // are stored beside it.
    QCoro::Task<QString> probing = account->resolveReachableUrl(server, identifier);
    const QString reachable = co_await probing;
    // The probe can take a while, and `m_sources` must not be used once the part has ended.
    if (gone(self))
        co_return;
    const PlexStoredConnections connections = PlexStoredConnections::fromResource(server, reachable);
    const QString named = name.trimmed().isEmpty() ? QStringLiteral("Plex") : name.trimmed();
    QCoro::Task<> adding =
        m_sources.addMediaServerSource(IptvSourceType::plex, named, connections.serverUrl, server.accessToken,
                                       optionsForPlexServer(guide, accountToken, server, connections));
    co_await adding;
}

QCoro::Task<> LibraryMediaServers::updatePlexServerFromAccount(PlexGuideChoice guide, QString name,
                                                               QString accountToken,
                                                               PlexServerResource server, QString sourceId) {
    SourcesGuard self = m_sources.guard();
    std::shared_ptr<PlexAccountClient> account = plexAccountOf(m_ctx.network);
    QCoro::Task<QString> identifying = plexClientIdentifier();
    const QString identifier = co_await identifying;
    QCoro::Task<QString> probing = account->resolveReachableUrl(server, identifier);
    const QString reachable = co_await probing;
    if (gone(self))
        co_return;
    const PlexStoredConnections connections = PlexStoredConnections::fromResource(server, reachable);
    // Addresses, server identifier and access token are replaced together, since they belong to
    // one server and would not work when mixed with those of another.
    SourceDetailsUpdate details;
    details.serverUrl = connections.serverUrl;
    details.alternateServerUrl = connections.alternateServerUrl;
    details.extraServerUrls = connections.extraServerUrls;
    details.username = server.clientIdentifier;
    details.password = server.accessToken;
    details.plexAccountToken = accountToken;
    details.epgEnabled = guide.epgEnabled;
    // Absent guide values are passed as empty strings here, whereas the path that adds a server
    // leaves them absent.
    details.epgSourceId = guide.epgSourceId.value_or(QString());
    details.epgUrl = guide.epgUrl.value_or(QString());
    QCoro::Task<> updating = m_sources.updateSourceDetails(
        name.trimmed().isEmpty() ? QStringLiteral("Plex") : name.trimmed(), sourceId, details);
    co_await updating;
}

QCoro::Task<> LibraryMediaServers::addPlexFastLiveFromAccount(QString accountToken, PlexGuideChoice guide,
                                                              QString name) {
    AddMediaServerSourceOptions options;
    // Fills the field where other Plex sources hold a server identifier. The account token is
    // passed below as the access token, and the options' own plexAccountToken stays unset.
    options.username = QStringLiteral("plex-fast");
    options.epgEnabled = guide.epgEnabled;
    options.epgSourceId = guide.epgSourceId;
    options.epgUrl = guide.epgUrl;
    const QString named = name.trimmed().isEmpty() ? QStringLiteral("Plex Live TV & Movies") : name.trimmed();
    QCoro::Task<> adding = m_sources.addMediaServerSource(
        IptvSourceType::plex, named, plexOf(m_ctx.network)->services().epgProvider, accountToken, options);
    co_await adding;
}

// Gives the address that addPlexFastLiveFromAccount stores for its source, and throws when there
// is no Plex client.
QString LibraryMediaServers::plexFastLiveServerUrl() const {
    return plexOf(m_ctx.network)->services().epgProvider;
}

QCoro::Task<std::optional<IptvSource>> LibraryMediaServers::refreshPlexConnections(IptvSource source) {
    SourcesGuard self = m_sources.guard();
    const QString accountToken = source.plexAccountToken.value_or(QString()).trimmed();
    const QString serverId = source.username.value_or(QString()).trimmed();
    // The token is needed to list the account's servers and the identifier to pick one. Without
    // them no repair is possible, and plexSignIn rethrows its first failure.
    if (accountToken.isEmpty() || serverId.isEmpty())
        co_return std::nullopt;
    std::shared_ptr<PlexAccountClient> account = plexAccountOf(m_ctx.network);
    QCoro::Task<QString> identifying = plexClientIdentifier();
    const QString identifier = co_await identifying;
    QCoro::Task<QList<PlexServerResource>> listing = account->listServers(accountToken, identifier);
    const QList<PlexServerResource> servers = co_await listing;
    if (gone(self))
        co_return std::nullopt;
    const PlexServerResource *chosen = nullptr;
    for (const PlexServerResource &server : servers)
        if (server.clientIdentifier == serverId) {
            chosen = &server;
            break;
        }
    // When no identifier matches, the stored access token can still point out the server. The
    // repaired source then takes over that server's present identifier.
    if (!chosen && source.password)
        for (const PlexServerResource &server : servers)
            if (server.accessToken == *source.password) {
                chosen = &server;
                break;
            }
    if (!chosen)
        co_return std::nullopt;
    // `chosen` points into the list, so the server is copied out before the next waits.
    const PlexServerResource server = *chosen;
    QString reachable;
    // A failed probe does not end the repair, because the newly listed addresses may still be
    // better than the stored ones. `reachable` then stays empty and fromResource falls back to the
    // ranking.
    try {
        QCoro::Task<QString> probing = account->resolveReachableUrl(server, identifier);
        reachable = co_await probing;
    } catch (const std::exception &e) {
        KivoLog::w(kMediaServerTag, QStringLiteral("plex repair: no reachable address source=") + source.id,
                   errorText(e));
    }
    if (gone(self))
        co_return std::nullopt;
    const PlexStoredConnections connections = PlexStoredConnections::fromResource(
        server, reachable.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(reachable));
    // Storing an empty main address would leave the source worse off than before, so this counts
    // as no repair.
    if (connections.serverUrl.isEmpty())
        co_return std::nullopt;

    // Starts from the given source and changes only the connection fields, so the name and guide
    // settings carry over.
    IptvSource repaired = source;
    repaired.serverUrl = connections.serverUrl;
    repaired.alternateServerUrl = connections.alternateServerUrl;
    repaired.extraServerUrls = connections.extraServerUrls;
    repaired.username = server.clientIdentifier;
    repaired.password = server.accessToken;
    repaired.plexAccountToken = accountToken;
    KivoLog::i(kMediaServerTag, QStringLiteral("plex connections repaired source=") + source.id);

    LibrarySources &sources = m_sources;
    // When the source is not in the list, nothing is saved and the repaired copy only serves the
    // sign-in under way.
    if (sources.sourceById(source.id)) {
        // The shared list is not edited in place. A changed copy replaces it, so whoever still
        // holds the former list sees it unchanged.
        std::vector<IptvSource> next(sources.list()->begin(), sources.list()->end());
        for (IptvSource &s : next)
            if (s.id == source.id)
                s = repaired;
        sources.setList(makeSharedList(std::move(next)));
        LibraryStore store = m_ctx.store;
        QCoro::Task<> saving =
            store.saveSources(QList<IptvSource>(sources.list()->begin(), sources.list()->end()));
        co_await saving;
        // The repaired source is still returned when the part ended during the save, but the
        // notices must not be touched any more.
        if (gone(self))
            co_return repaired;
        m_notices.noteSyncableChange(true);
    }
    co_return repaired;
}

// ---- Sync and deep pass

void LibraryMediaServers::relabelGroup(MediaItem &item, const QString &libraryTitle) {
    // Episodes keep a group of their own, while other items take the library's title. An item with
    // season 2 and group "Show" stays as it is; a film with group "Drama" in the library "Films"
    // moves to "Films". A series never counts as an episode, even when it carries numbers.
    const bool episodeLike =
        item.kind != MediaKind::series &&
        (item.seasonNumber || item.episodeNumber || (item.seriesId && !item.seriesId->trimmed().isEmpty()));
    if (episodeLike && item.group && !item.group->isEmpty())
        return;
    if (!libraryTitle.isEmpty())
        item.group = libraryTitle;
}

QCoro::Task<QList<MediaServerLibrary>> LibraryMediaServers::videoLibraries(IptvSource source) {
    QCoro::Task<std::shared_ptr<MediaServerClient>> preparing = preparedClientFor(source.type);
    std::shared_ptr<MediaServerClient> client = co_await preparing;
    // The lambda copies the shared pointer, so the client outlives the wait and is still there for
    // a second run after a refused session.
    QCoro::Task<QList<MediaServerLibrary>> listing =
        withSession<QList<MediaServerLibrary>>(source, [client](IptvSource s, MediaServerSession session) {
            return client->libraries(std::move(s), session);
        });
    const QList<MediaServerLibrary> all = co_await listing;
    QList<MediaServerLibrary> video;
    // The server's order is kept; the deep pass shows a library's place in this list as its
    // progress.
    for (const MediaServerLibrary &library : all)
        if (isBrowsedMediaServerLibrary(library))
            video.append(library);
    co_return video;
}

QCoro::Task<MediaServerLibraryFetch> LibraryMediaServers::syncMediaServerLibraries(IptvSource source) {
    SourcesGuard self = m_sources.guard();
    const QString id = source.id;
    QCoro::Task<QList<MediaServerLibrary>> listing = videoLibraries(source);
    const QList<MediaServerLibrary> libraries = co_await listing;
    MediaServerLibraryFetch out;
    if (gone(self))
        co_return out;
    const AppLocalizations l10n = m_facts.uiL10n();
    LibrarySources &sources = m_sources;
    sources.status().setSourceSyncStatus(
        id, libraries.isEmpty() ? l10n.sourceSyncNoVideoLibraries()
                                : l10n.sourceSyncFetchingLibraries(QString::number(libraries.size())));

    QCoro::Task<std::shared_ptr<MediaServerClient>> preparing = preparedClientFor(source.type);
    std::shared_ptr<MediaServerClient> client = co_await preparing;
    // videoLibraries has just been through withSession, so normally the kept session is found
    // here. The page requests below share it and go to the client directly.
    QCoro::Task<MediaServerSession> opening = sessionFor(source);
    const MediaServerSession session = co_await opening;
    if (gone(self))
        co_return out;
    // Read again because the sign-in may have repaired the stored addresses, which the requests
    // below should use.
    source = current(source);
    // Every first page is asked for at once (tasks start as they are made).
    std::vector<QCoro::Task<MediaServerPage>> requests;
    requests.reserve(std::size_t(libraries.size()));
    for (const MediaServerLibrary &library : libraries)
        requests.push_back(firstPageOrEmpty(client, source, session, library.id));
    // Awaited in library order, so the items come out in that order whichever request finishes
    // first.
    for (qsizetype i = 0; i < libraries.size(); ++i) {
        MediaServerPage page = co_await requests[std::size_t(i)];
        const QString title = libraries[i].title.trimmed();
        for (MediaItem &item : page.items) {
            relabelGroup(item, title);
            out.items.push_back(std::move(item));
        }
    }
    if (gone(self))
        co_return out;
    const QString titles = QString::number(out.items.size());
    sources.status().setSourceSyncStatus(
        id, libraries.isEmpty()
                ? l10n.sourceSyncLoadedTitles(titles)
                : l10n.sourceSyncLoadedTitlesLibraries(titles, QString::number(libraries.size())));

    sources.status().setSourceSyncStatus(id, l10n.sourceSyncFetchingLiveTv());
    // Live TV must not cost the titles gathered so far: a failure here is caught, and the caller
    // learns of it through liveFetchOk.
    try {
        if (source.type == IptvSourceType::plex) {
            auto plex = std::static_pointer_cast<PlexClient>(client);
            QCoro::Task<QString> identifying = plexClientIdentifier();
            // Set again before the direct calls below, which do not pass through
            // preparedClientFor.
            plex->setClientIdentifier(co_await identifying);
            QCoro::Task<QList<MediaItem>> channels = plex->liveChannels(source, session);
            for (MediaItem &item : co_await channels)
                out.items.push_back(std::move(item));
            QCoro::Task<QList<MediaItem>> recordings = plex->dvrRecordings(source, session);
            for (MediaItem &item : co_await recordings)
                out.items.push_back(std::move(item));
        } else {
            auto jellyfin = std::static_pointer_cast<JellyfinClient>(client);
            QCoro::Task<QList<MediaItem>> channels = jellyfin->liveChannels(source, session);
            for (MediaItem &item : co_await channels)
                out.items.push_back(std::move(item));
            QCoro::Task<QList<MediaItem>> recordings = jellyfin->dvrRecordings(source, session);
            for (MediaItem &item : co_await recordings)
                out.items.push_back(std::move(item));
        }
        out.liveFetchOk = true;
    } catch (const std::exception &e) {
        // Items added before the failure stay in the result. If the channels arrived and the
        // recordings failed, the channels are included although the flag is false.
        out.liveFetchOk = false;
        if (!gone(self))
            KivoLog::w(kMediaServerTag, QStringLiteral("live TV fetch failed source=") + id, errorText(e));
    }
    co_return out;
}

QCoro::Task<> LibraryMediaServers::deepSyncMediaServer(IptvSource source) {
    SourcesGuard self = m_sources.guard();
    const QString id = source.id;
    QCoro::Task<> enabling = m_vodRows.switchToVodDb(QStringLiteral("deep-sync"));
    co_await enabling;
    if (gone(self))
        co_return;
    QCoro::Task<std::shared_ptr<MediaServerClient>> preparing = preparedClientFor(source.type);
    std::shared_ptr<MediaServerClient> client = co_await preparing;
    QCoro::Task<QList<MediaServerLibrary>> listing = videoLibraries(source);
    const QList<MediaServerLibrary> libraries = co_await listing;
    if (gone(self))
        co_return;

    QCoro::Task<DeepPassStart> starting = deepPassStart(m_lists, m_vodRows, id);
    DeepPassStart start = co_await starting;
    if (gone(self))
        co_return;
    QSet<QString> known = std::move(start.known);
    qint64 titles = start.titles;
    LibrarySources &sources = m_sources;
    const AppLocalizations l10n = m_facts.uiL10n();
    std::vector<MediaItem> batch;
    qint64 total = 0;
    for (qsizetype n = 0; n < libraries.size(); ++n) {
        const MediaServerLibrary &library = libraries[n];
        const QString title = library.title.trimmed();
        // The sync has already taken the first page of each library from index 0, so paging begins
        // one page later. This `start` hides the DeepPassStart of the same name, whose contents
        // were taken out above.
        qint64 start = kPageSize;
        qint64 fetchedHere = 0;
        // The first limit ends one library, the second the whole pass: once `total` reaches it,
        // the remaining libraries do not enter this loop either.
        while (fetchedHere < kDeepMaxPerLibrary && total < kDeepMaxFetched) {
            if (!sources.sourceById(id))
                co_return; // removed meanwhile: nothing more is appended
            MediaServerBrowseOptions options;
            options.startIndex = start;
            const QString libraryId = library.id;
            // Each page asks for the session anew, since a long pass can outlive it. After a
            // refusal the same page is fetched again with a new session, and the pass goes on from
            // there.
            QCoro::Task<MediaServerPage> requesting = withSession<MediaServerPage>(
                source, [client, libraryId, options](IptvSource s, MediaServerSession session) {
                    return client->browse(std::move(s), session, kPageSize, libraryId, options);
                });
            MediaServerPage page = co_await requesting;
            if (gone(self) || !sources.sourceById(id))
                co_return;
            // The server can count entries without any arriving as items, so a page is the end
            // only when both are empty.
            if (page.count < 1 && page.items.isEmpty())
                break;
            for (MediaItem &item : page.items) {
                // The group is set before the item can be moved into the batch.
                relabelGroup(item, title);
                if (known.contains(item.id))
                    continue;
                known.insert(item.id);
                batch.push_back(std::move(item));
                ++titles;
            }
            sources.status().setSourceSyncStatus(
                id, l10n.sourceSyncPagingLibrary(title, QString::number(titles), QString::number(n + 1),
                                                 QString::number(libraries.size())));
            if (batch.size() >= std::size_t(kDeepBatch)) {
                // The exchange hands over the full batch and leaves an empty one for the next
                // pages.
                QCoro::Task<> appending = sources.idle().appendDeepSynced(std::exchange(batch, {}));
                co_await appending;
                if (gone(self))
                    co_return;
            }
            // The position moves by what the server counted, not by the items kept. A page with a
            // count of 200 and 180 items moves it by 200; moving by 180 would fetch 20 entries
            // twice.
            const qint64 received = page.count >= 1 ? page.count : qint64(page.items.size());
            // Added before the end test, so that a library's last page also counts towards the
            // limit of the whole pass.
            total += received;
            // Both signs are needed to stop. With a start index of 400, a short page of 50 ends
            // the library at a reported total of 450 but goes on at 900, and a full page goes on
            // whatever the total says.
            if (page.startIndex + received >= page.total && received < kPageSize)
                break;
            // The pause spaces out the requests, and the yield after it lets browsing go first.
            // The part can end during either, so both are followed by a test.
            co_await sleepOnClock(m_ctx.clock, m_sources.timerContext(), kDeepPauseMs);
            if (gone(self))
                co_return;
            QCoro::Task<> yielding = m_shell.yieldToBrowse(QStringLiteral("deep-sync"));
            co_await yielding;
            if (gone(self))
                co_return;
            fetchedHere += received;
            start += received;
        }
    }
    if (!sources.sourceById(id))
        co_return;
    // The batch is not written between libraries, so this remainder can hold titles from several
    // of them. It may also be empty.
    QCoro::Task<> appending = sources.idle().appendDeepSynced(std::move(batch));
    co_await appending;
    if (!gone(self))
        sources.status().setSourceSyncStatus(id, l10n.sourceSyncPagedTitles(QString::number(titles)));
}

// ---- Search, playback and quality

QCoro::Task<MediaServerPage> LibraryMediaServers::browseMediaServer(QString query, QString sourceId) {
    const IptvSource *found = m_sources.sourceById(sourceId);
    if (!found)
        co_return MediaServerPage::empty();
    // Copied because the pointer leads into the source list, which can be replaced during the
    // waits below.
    const IptvSource source = *found;
    QCoro::Task<std::shared_ptr<MediaServerClient>> preparing = preparedClientFor(source.type);
    std::shared_ptr<MediaServerClient> client = co_await preparing;
    // Not inside the interactive gate: the clients send their requests at
    // background priority, which the gate holds back while it is entered.
    QCoro::Task<MediaServerPage> searching =
        withSession<MediaServerPage>(source, [client, query](IptvSource s, MediaServerSession session) {
            MediaServerBrowseOptions options;
            options.search = query;
            // No library id is given, so the search is not confined to one library.
            return client->browse(std::move(s), session, kSearchPageSize, std::nullopt, options);
        });
    co_return co_await searching;
}

QCoro::Task<std::optional<QString>>
LibraryMediaServers::resolveServerStreamUrl(MediaItem item,
                                            std::optional<MediaServerStreamQuality> fallbackQuality) {
    // The item's own address is the answer when no server can be asked: when an id is missing, the
    // source is gone, or it is no media server. An empty address gives no value.
    const std::optional<QString> own =
        item.playUrl.isEmpty() ? std::nullopt : std::optional<QString>(item.playUrl);
    if (!item.serverItemId || !item.sourceId)
        co_return own;
    const IptvSource *found = m_sources.sourceById(*item.sourceId);
    if (!found || !isMediaServer(found->type))
        co_return own;
    const IptvSource source = *found;
    QCoro::Task<std::shared_ptr<MediaServerClient>> preparing = preparedClientFor(source.type);
    std::shared_ptr<MediaServerClient> client = co_await preparing;
    // The profile's setting is the last resort. The caller's fallback goes before it, and a
    // quality named by the item, tested next, goes before both.
    MediaServerStreamQuality quality =
        fallbackQuality.value_or(m_facts.playbackSettings().mediaServerStreamQuality());
    // The resolution counts only when it is exactly the name of a quality; other text leaves the
    // choice above in place.
    if (item.resolution)
        for (MediaServerStreamQuality q : {MediaServerStreamQuality::original, MediaServerStreamQuality::high,
                                           MediaServerStreamQuality::medium, MediaServerStreamQuality::low,
                                           MediaServerStreamQuality::dataSaver})
            if (MediaServerStreamQualityX::name(q) == *item.resolution)
                quality = q;
    const QString itemId = *item.serverItemId;
    // Not inside the interactive gate (see browseMediaServer).
    QCoro::Task<QString> resolving =
        withSession<QString>(source, [client, itemId, quality](IptvSource s, MediaServerSession session) {
            return client->streamUrl(std::move(s), session, itemId, quality);
        });
    // A failed sign-in or request is thrown to the caller and not replaced by the item's own
    // address.
    co_return co_await resolving;
}

QCoro::Task<> LibraryMediaServers::saveMediaServerStreamQuality(MediaServerStreamQuality quality) {
    if (quality == m_facts.playbackSettings().mediaServerStreamQuality())
        co_return;
    ProfilePlaybackSettings &settings = m_facts.playbackSettings();
    // The setting changes in memory at once, so readers see the new value while the write still
    // waits.
    settings.setMediaServerStreamQuality(quality);
    // Written after the next frame as the setting is then; saves within one
    // frame can finish in any order.
    SourcesGuard self = m_sources.guard();
    // Copied before the wait, so the choice is still written when the part ends meanwhile. In that
    // case the value passed in is used.
    LibraryStore store = m_ctx.store;
    QCoro::Task<> waiting = persistAfterFrame([]() -> QCoro::Task<> { co_return; }, &m_ctx.clock);
    co_await waiting;
    // Read again after the wait, so that of two changes within one frame both write the later one:
    // after high and then low, each save stores low, and their order no longer matters.
    if (!gone(self))
        quality = settings.mediaServerStreamQuality();
    QCoro::Task<> writing = store.saveMediaServerStreamQuality(quality);
    co_await writing;
    if (!gone(self))
        m_notices.noteSyncableChange(false);
}

bool LibraryMediaServers::isMediaServerItem(const MediaItem &item) {
    // The origin alone is not enough, because resolveServerStreamUrl needs both ids to ask the
    // server.
    return item.serverItemId && item.sourceId &&
           (item.origin == MediaOrigin::jellyfin || item.origin == MediaOrigin::emby ||
            item.origin == MediaOrigin::plex);
}

} // namespace kivo

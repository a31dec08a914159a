/*
 * Runs the account side of the tracker integrations: signing in, keeping the credentials, testing
 * the TMDB key and matching metadata by hand. Sign-in calls hand back a session, token or
 * credentials, and a credential saver then puts the record into the library state, writes it to
 * the store and passes a Link to afterCredentials, which brings the link wish in step and starts
 * or undoes the syncing. The methods are coroutines over the shared LibraryState, so those that
 * touch the library again after an await mostly hold a QPointer to it and test gone(self) first.
 * State is changed in memory before the matching store write is awaited.
 */
#include "providers/library/trackers/library_tracker_accounts.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "models/tracker_status.h"
#include "providers/library/home/library_home_shelves.h"
#include "providers/library/home/library_home_snapshot.h"
#include "providers/library/library_helpers.h"
#include "providers/library/library_state.h"
#include "providers/library/network/library_network.h"
#include "providers/library/settings/save_after_frame.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_tracker_betaseries.h"
#include "providers/library/trackers/library_tracker_serializd.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/trackers/library_tracker_trakt.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "services/betaseries/betaseries_client.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/metadata/tmdb_client.h"
#include "services/metadata/tmdb_local_discovery.h"
#include "services/network/network_error.h"
#include "services/serializd/serializd_client.h"
#include "services/simkl/simkl_client.h"
#include "services/storage/library_store.h"
#include "services/trackers/tracker_log.h"
#include "services/trakt/trakt_client.h"

#include <QRegularExpression>

namespace kivo {

namespace {

// Closes a sign-in client when the call ends, whatever its outcome.
template <typename T> struct ClosingClient {
    // May be null when no client could be made; the callers test it before use, and the destructor
    // tests it again.
    std::shared_ptr<T> client;
    // Runs on co_return as well as on a throw, because the holder is a local of the coroutine and
    // goes with its frame.
    ~ClosingClient() {
        if (!client)
            return;
        // A destructor is noexcept by default, so an exception leaving close() would end the
        // program; it is swallowed, and the outcome of the sign-in stands.
        try {
            client->close();
        } catch (...) {
        }
    }
};

// The kinds that mean the request never reached SIMKL or got no answer.
bool unreachable(NetworkErrorKind kind) {
    // The switch has no default and names the kinds one by one, which lets a compiler warn when a
    // new kind is added and not sorted here.
    switch (kind) {
    case NetworkErrorKind::connectionRefused:
    case NetworkErrorKind::connectionClosed:
    case NetworkErrorKind::timeout:
    case NetworkErrorKind::tls:
    case NetworkErrorKind::proxyConnection:
    case NetworkErrorKind::proxyAuthentication:
    case NetworkErrorKind::tooManyRedirects:
    case NetworkErrorKind::protocol:
    case NetworkErrorKind::other:
        return true;
    // A failed host lookup counts as false because simklNetworkErrorText answers it earlier with a
    // message that names the host. The other three fall through to the plain error text there.
    case NetworkErrorKind::hostLookup:
    case NetworkErrorKind::cancelled:
    case NetworkErrorKind::clientClosed:
    case NetworkErrorKind::invalidRequest:
        return false;
    }
    // Reached only with a value that is none of the kinds listed above.
    return false;
}

} // namespace

// Both references are kept, not owned, so the library and the trackers must outlive this object.
LibraryTrackerAccounts::LibraryTrackerAccounts(LibraryProvider &library, LibraryTrackers &trackers)
    : m_library(library), m_trackers(trackers) {}

// ---- Credentials

QCoro::Task<> LibraryTrackerAccounts::saveSimklCredentials(SimklCredentials credentials) {
    // The await below may outlast the library. The pointer is taken before it, and nothing of
    // m_library or m_trackers is touched afterwards until gone(self) has been tested.
    QPointer<LibraryProvider> self(&m_library);
    // The state holds the new record before the store has it. If the write throws, the exception
    // leaves here with the record already replaced, and afterCredentials is not run.
    m_library.state().simklCredentials = credentials;
    LibraryStore store = m_library.store();
    QCoro::Task<> saving = store.saveSimkl(credentials);
    co_await saving;
    if (gone(self))
        co_return;
    // The Link carries what differs between trackers, so that afterCredentials can serve them all:
    // the sign-in state, how to read and set this tracker's wish flag, and which sync to start.
    Link link;
    link.authenticated = credentials.isAuthenticated();
    link.wish = [](const MetadataSettings &s) { return s.wantSimklLink; };
    link.setWish = [](MetadataSettings &s, bool on) { s.wantSimklLink = on; };
    // The lambda is not a coroutine; it only returns the task of the sync. That task can therefore
    // run on detached after the Link and its lambdas are gone.
    link.firstSync = [this] { return m_trackers.simkl().syncActivity(true); };
    QCoro::Task<> after = afterCredentials(std::move(link));
    co_await after;
}

// Same course as the SIMKL saver, with the Trakt wish flag and the watchlist sync as the first
// sync. No forget step is set, so signing out leaves the lists held from Trakt in place.
QCoro::Task<> LibraryTrackerAccounts::saveTraktCredentials(TraktCredentials credentials) {
    QPointer<LibraryProvider> self(&m_library);
    m_library.state().traktCredentials = credentials;
    LibraryStore store = m_library.store();
    QCoro::Task<> saving = store.saveTrakt(credentials);
    co_await saving;
    if (gone(self))
        co_return;
    Link link;
    link.authenticated = credentials.isAuthenticated();
    link.wish = [](const MetadataSettings &s) { return s.wantTraktLink; };
    link.setWish = [](MetadataSettings &s, bool on) { s.wantTraktLink = on; };
    link.firstSync = [this] { return m_trackers.trakt().syncWatchlist(true); };
    QCoro::Task<> after = afterCredentials(std::move(link));
    co_await after;
}

// Differs from the SIMKL and Trakt savers in giving a forget step, which afterCredentials runs
// when the new record is not signed in.
QCoro::Task<> LibraryTrackerAccounts::saveBetaseriesCredentials(BetaseriesCredentials credentials) {
    QPointer<LibraryProvider> self(&m_library);
    m_library.state().betaseriesCredentials = credentials;
    LibraryStore store = m_library.store();
    QCoro::Task<> saving = store.saveBetaseries(credentials);
    co_await saving;
    if (gone(self))
        co_return;
    Link link;
    link.authenticated = credentials.isAuthenticated();
    link.wish = [](const MetadataSettings &s) { return s.wantBetaseriesLink; };
    link.setWish = [](MetadataSettings &s, bool on) { s.wantBetaseriesLink = on; };
    link.firstSync = [this] { return m_trackers.betaSeries().syncLists(true); };
    // Called and awaited inside afterCredentials while this coroutine is still suspended on it.
    link.forget = [this] { return forgetBetaseries(); };
    QCoro::Task<> after = afterCredentials(std::move(link));
    co_await after;
}

// Also the last step of loginSerializd, so a login and a directly saved record take the same path
// through the wish, the first sync and the forgetting.
QCoro::Task<> LibraryTrackerAccounts::saveSerializdCredentials(SerializdCredentials credentials) {
    QPointer<LibraryProvider> self(&m_library);
    m_library.state().serializdCredentials = credentials;
    LibraryStore store = m_library.store();
    QCoro::Task<> saving = store.saveSerializd(credentials);
    co_await saving;
    if (gone(self))
        co_return;
    Link link;
    link.authenticated = credentials.isAuthenticated();
    link.wish = [](const MetadataSettings &s) { return s.wantSerializdLink; };
    link.setWish = [](MetadataSettings &s, bool on) { s.wantSerializdLink = on; };
    link.firstSync = [this] { return m_trackers.serializd().syncActivity(true); };
    link.forget = [this] { return forgetSerializd(); };
    QCoro::Task<> after = afterCredentials(std::move(link));
    co_await after;
}

// Takes the Link by value, so its functions live in this coroutine's frame across the awaits. The
// wish is settled before a sync starts or the lists are forgotten.
QCoro::Task<> LibraryTrackerAccounts::afterCredentials(Link link) {
    QPointer<LibraryProvider> self(&m_library);
    const MetadataSettings held = m_library.metadataSettings().value();
    // With the wish off and a signed-in record, the flag is turned on and saved; with the wish on
    // and a record that is still signed in, as after a renewed token, nothing needs saving and
    // listeners are only told of the new credentials.
    if (link.wish(held) == link.authenticated) {
        m_library.notifyListeners();
    } else {
        // A copy of the whole settings with one flag changed, so the other settings are written
        // back as they were. saveMetadataSettings notifies by itself, which is why this branch
        // does not.
        MetadataSettings next = held;
        link.setWish(next, link.authenticated);
        QCoro::Task<> saving = saveMetadataSettings(next);
        co_await saving;
        if (gone(self))
            co_return;
    }
    if (link.authenticated) {
        // Both tasks are detached: the saver returns without waiting for the sync, and a failure
        // of either does not reach its caller.
        detach(clearTrackerLinkPromptDismissed(), TrackerLog::kTag);
        detach(link.firstSync(), TrackerLog::kTag);
    } else if (link.forget) {
        // Awaited, unlike the first sync, so a saver that returns after an unlink has also emptied
        // the lists. The second notification is needed because the earlier one was asked for while
        // the lists were still filled.
        QCoro::Task<> forgetting = link.forget();
        co_await forgetting;
        if (!gone(self))
            m_library.notifyListeners();
    }
}

// Empties everything in memory before the first await, so no reader sees one list gone and the
// other still there. After that await neither the state nor this object is used, only the local
// store and tasks, so no gone(self) test is needed.
QCoro::Task<> LibraryTrackerAccounts::forgetBetaseries() {
    LibraryState &st = m_library.state();
    st.betaseriesWatching.clear();
    st.betaseriesPlan.clear();
    // Merging an empty list for one source removes that source's statuses and keeps those of the
    // other trackers.
    st.trackerStatuses = mergeTrackerStatuses(st.trackerStatuses, {}, LibraryTrackerBetaSeries::kSource);
    LibraryStore store = m_library.store();
    // QCoro tasks start when they are called, so the three writes are all under way before the
    // first is awaited.
    QCoro::Task<> watching = store.saveBetaseriesWatching({});
    QCoro::Task<> plan = store.saveBetaseriesPlan({});
    QCoro::Task<> statuses = store.saveTrackerStatuses(st.trackerStatuses);
    co_await watching;
    co_await plan;
    co_await statuses;
}

// The Serializd twin of forgetBetaseries, under the same rule: state first, then the writes, with
// no use of the state after the first await.
QCoro::Task<> LibraryTrackerAccounts::forgetSerializd() {
    LibraryState &st = m_library.state();
    st.serializdWatching.clear();
    st.serializdWatchlist.clear();
    st.trackerStatuses = mergeTrackerStatuses(st.trackerStatuses, {}, LibraryTrackerSerializd::kSource);
    LibraryStore store = m_library.store();
    QCoro::Task<> watching = store.saveSerializdWatching({});
    QCoro::Task<> watchlist = store.saveSerializdWatchlist({});
    QCoro::Task<> statuses = store.saveTrackerStatuses(st.trackerStatuses);
    co_await watching;
    co_await watchlist;
    co_await statuses;
}

// ---- SIMKL PIN

QCoro::Task<SimklPinSession> LibraryTrackerAccounts::requestSimklPin(QString clientId) {
    const QString id = SimklClient::effectiveClientId(clientId);
    // Declared outside the try block, so the client stays open until the request has ended and is
    // closed on both the normal and the failing way out.
    ClosingClient<SimklClient> holder{m_library.network().newSimklClient()};
    if (!holder.client)
        throw UserFacingError(QStringLiteral("SIMKL sign-in is not available"));
    try {
        QCoro::Task<SimklPinSession> requesting = holder.client->requestPin(id);
        SimklPinSession session = co_await requesting;
        co_return session;
    } catch (const std::exception &error) {
        // The original exception type ends here; the caller gets a UserFacingError whose text is
        // ready to show.
        throw UserFacingError(simklNetworkError(error));
    }
}

QCoro::Task<QString> LibraryTrackerAccounts::waitForSimklPinToken(QString clientId, CancelTest cancelled,
                                                                  SimklPinSession session) {
    const QString id = SimklClient::effectiveClientId(clientId);
    ClosingClient<SimklClient> holder{m_library.network().newSimklClient()};
    if (!holder.client)
        throw UserFacingError(QStringLiteral("SIMKL sign-in is not available"));
    // Carries the message out of the handler. It is set only where the handler does not rethrow,
    // and the success path has already returned, so it holds a value whenever the last line is
    // reached.
    std::optional<QString> failure;
    try {
        QCoro::Task<QString> waiting =
            holder.client->waitForPinToken(id, std::move(cancelled), std::move(session));
        QString token = co_await waiting;
        co_return token;
    } catch (const std::exception &error) {
        const QString text = errorText(error);
        // A bare throw passes the exception on with its type and text intact, so the caller can
        // tell an ended wait from a network fault. The test is on lower-case words in the text:
        // "code expired" passes through, while a timeout without either word becomes the "Could
        // not reach SIMKL" message.
        if (text.contains(QLatin1String("cancelled")) || text.contains(QLatin1String("expired")))
            throw;
        failure = simklNetworkError(error);
    }
    throw UserFacingError(*failure);
}

QString LibraryTrackerAccounts::simklNetworkError(const std::exception &error) const {
    return simklNetworkErrorText(error, activeProxyLabel());
}

QString LibraryTrackerAccounts::simklNetworkErrorText(const std::exception &error,
                                                      const std::optional<QString> &proxyLabel) {
    // The cases go from specific to general: a failed lookup names the host, other connection
    // faults get one shared sentence, and what remains keeps its own text.
    const QString text = errorText(error);
    if (const auto *network = dynamic_cast<const NetworkError *>(&error)) {
        if (network->kind() == NetworkErrorKind::hostLookup) {
            // Static, so the pattern is built once. From "host lookup: 'example'" it captures
            // example and the message begins "Could not resolve example"; when the text has
            // another form, the name SIMKL stands in for the host.
            static const QRegularExpression hostPattern(QStringLiteral("host lookup: '([^']+)'"));
            const QRegularExpressionMatch match = hostPattern.match(text);
            const QString host = match.hasMatch() ? match.captured(1) : QStringLiteral("SIMKL");
            return QStringLiteral("Could not resolve ") + host +
                   QStringLiteral(
                       ". Check internet / DNS (Settings → Network: turn off a broken proxy if enabled).");
        }
        if (unreachable(network->kind())) {
            // With a proxy labelled P this gives "Could not reach SIMKL. Check internet or disable
            // proxy (P)."; without one it ends after "internet".
            QString message = QStringLiteral("Could not reach SIMKL. Check internet");
            if (proxyLabel)
                message += QStringLiteral(" or disable proxy (") + *proxyLabel + QLatin1Char(')');
            return message + QLatin1Char('.');
        }
    }
    QString out = text;
    const qsizetype at = out.indexOf(QLatin1String("Exception: "));
    // The prefix is 11 characters long with its colon and space, so "Exception: no answer" becomes
    // "no answer". Only the first occurrence is removed.
    if (at >= 0)
        out.remove(at, 11);
    return out;
}

std::optional<QString> LibraryTrackerAccounts::activeProxyLabel() const {
    // An inactive proxy yields no label, which keeps the advice to disable a proxy out of messages
    // where none is in use.
    const ProxySettings proxy = m_library.networkSettings().proxy();
    if (!proxy.isActive())
        return std::nullopt;
    return proxy.displayLabel();
}

// ---- Device codes

QCoro::Task<TraktDeviceSession> LibraryTrackerAccounts::requestTraktDeviceCode() {
    // The local shared pointer keeps the client alive across the await, even if the network object
    // lets go of its own meanwhile. It is a shared client, so it is not closed here.
    const std::shared_ptr<TraktClient> client = m_library.network().trakt();
    if (!client)
        throw UserFacingError(QStringLiteral("Trakt sign-in is not available"));
    QCoro::Task<TraktDeviceSession> requesting =
        client->requestDeviceCode(m_library.state().traktCredentials);
    co_return co_await requesting;
}

// Returns the token result without storing it; the caller has to pass the resulting credentials to
// saveTraktCredentials for the link to take effect.
QCoro::Task<TraktTokenResult> LibraryTrackerAccounts::waitForTraktDeviceToken(CancelTest cancelled,
                                                                              TraktDeviceSession session) {
    const std::shared_ptr<TraktClient> client = m_library.network().trakt();
    if (!client)
        throw UserFacingError(QStringLiteral("Trakt sign-in is not available"));
    QCoro::Task<TraktTokenResult> waiting = client->waitForDeviceToken(
        m_library.state().traktCredentials, std::move(cancelled), std::move(session));
    co_return co_await waiting;
}

// Takes the credentials as a parameter because after an unlink the state no longer holds the
// record whose token is to be revoked.
QCoro::Task<> LibraryTrackerAccounts::revokeTraktToken(TraktCredentials credentials) {
    const std::shared_ptr<TraktClient> client = m_library.network().trakt();
    if (!client)
        co_return;
    try {
        QCoro::Task<bool> revoking = client->revokeToken(std::move(credentials));
        // A refusal, reported as false, and an exception both end as a warning in the log, so an
        // unlink is not held up by the service.
        if (!co_await revoking)
            KivoLog::w(QStringLiteral("trakt"), QStringLiteral("token not revoked"));
    } catch (const std::exception &e) {
        KivoLog::w(QStringLiteral("trakt"), QStringLiteral("token not revoked: ") +
                                                LogRedactor::instance().redact(errorText(e)));
    }
}

// Works on the credentials held at the time of the call, as the Trakt request does, and throws
// when there is no client.
QCoro::Task<BetaseriesDeviceSession> LibraryTrackerAccounts::requestBetaseriesDeviceCode() {
    const std::shared_ptr<BetaseriesClient> client = m_library.network().betaseries();
    if (!client)
        throw UserFacingError(QStringLiteral("BetaSeries sign-in is not available"));
    QCoro::Task<BetaseriesDeviceSession> requesting =
        client->requestDeviceCode(m_library.state().betaseriesCredentials);
    co_return co_await requesting;
}

QCoro::Task<BetaseriesTokenResult>
LibraryTrackerAccounts::waitForBetaseriesDeviceToken(CancelTest cancelled, BetaseriesDeviceSession session) {
    // Taken again rather than carried over from the code request, so the wait uses whichever
    // client is current when it starts.
    const std::shared_ptr<BetaseriesClient> client = m_library.network().betaseries();
    if (!client)
        throw UserFacingError(QStringLiteral("BetaSeries sign-in is not available"));
    QCoro::Task<BetaseriesTokenResult> waiting = client->waitForDeviceToken(
        m_library.state().betaseriesCredentials, std::move(cancelled), std::move(session));
    co_return co_await waiting;
}

// ---- Serializd login

QCoro::Task<SerializdCredentials> LibraryTrackerAccounts::loginSerializd(QString email, QString password) {
    QPointer<LibraryProvider> self(&m_library);
    ClosingClient<SerializdClient> holder{m_library.network().newSerializdClient()};
    if (!holder.client)
        throw UserFacingError(QStringLiteral("Serializd sign-in is not available"));
    // A server that echoes the password back in its message shows it redacted.
    LogRedactor::instance().registerSecret(password);
    // A failed login throws from the await below, before anything is saved, and so leaves the held
    // credentials as they were.
    QCoro::Task<SerializdCredentials> logging = holder.client->login(std::move(email), std::move(password));
    SerializdCredentials credentials = co_await logging;
    // The login itself succeeded, so the credentials are still returned, though unsaved, when the
    // library went away in the meantime.
    if (gone(self))
        co_return credentials;
    QCoro::Task<> saving = saveSerializdCredentials(credentials);
    co_await saving;
    co_return credentials;
}

// ---- Metadata settings

QCoro::Task<> LibraryTrackerAccounts::saveMetadataSettings(MetadataSettings settings) {
    // The held value changes before the write, so readers see the new settings at once. The order
    // also matters because settings is moved into the write further down.
    m_library.metadataSettings().setValue(settings);
    m_library.notifyListenersAfterIdle();
    ProfileMetadataSettings &held = m_library.metadataSettings();
    // The lambda reads the held value when it is called, not a copy from now, and refers to an
    // object of the library, which must live as long as the write may call it.
    QCoro::Task<bool> writing = saveAfterFrame(
        m_library, [&held] { return held.value(); }, std::move(settings),
        &LibraryStore::saveMetadataSettings);
    // A false answer from the write skips the syncable change.
    if (co_await writing)
        m_library.noteSyncableChange();
}

QCoro::Task<> LibraryTrackerAccounts::clearTrackerLinkPromptDismissed() {
    LibraryStore store = m_library.store();
    QCoro::Task<> writing = store.saveTrackerLinkPromptDismissed(false);
    co_await writing;
}

// ---- TMDB key and manual match

QCoro::Task<bool> LibraryTrackerAccounts::testTmdb() {
    const std::shared_ptr<TmdbClient> client = m_library.network().tmdb();
    if (!client)
        co_return false;
    try {
        // Validates the key held in the state, not one passed in, so a newly entered key must be
        // saved before it is tested. The await stays inside the try block so that its failures are
        // caught here.
        QCoro::Task<bool> validating = client->validate(m_library.state().tmdbCredentials);
        co_return co_await validating;
    } catch (const std::exception &error) {
        KivoLog::e(QStringLiteral("tmdb"), QStringLiteral("validate failed"), errorText(error));
    }
    co_return false;
}

QCoro::Task<> LibraryTrackerAccounts::saveTmdbCredentials(TmdbCredentials credentials) {
    QPointer<LibraryProvider> self(&m_library);
    m_library.state().tmdbCredentials = credentials;
    LibraryStore store = m_library.store();
    QCoro::Task<> saving = store.saveTmdb(std::move(credentials));
    co_await saving;
    if (gone(self))
        co_return;
    // Both caches may hold results fetched with the previous key. They are dropped after the key
    // is stored and before listeners are told, so a screen that rebuilds finds them empty.
    m_library.network().tmdbDiscovery().clearCache();
    m_library.home().shelves().forgetTmdbDiscovery();
    m_library.notifyListeners();
}

QCoro::Task<QList<MetadataSearchHit>> LibraryTrackerAccounts::searchMetadata(QString query) {
    const std::shared_ptr<MetadataEnricher> enricher = m_library.vod().titles().activeEnricher();
    // Without a usable enricher the answer is an empty list, which the caller cannot tell from a
    // search without hits.
    if (!enricher || !enricher->isAvailable())
        co_return QList<MetadataSearchHit>{};
    QCoro::Task<QList<MetadataSearchHit>> searching = enricher->search(std::move(query));
    co_return co_await searching;
}

QCoro::Task<> LibraryTrackerAccounts::applyMetadataMatch(MediaItem item, QString externalId, QString type) {
    const std::shared_ptr<MetadataEnricher> enricher = m_library.vod().titles().activeEnricher();
    if (!enricher || !enricher->isAvailable())
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    // Carries the id and type of the hit the user chose into the enricher's call.
    EnrichForce force;
    force.externalId = std::move(externalId);
    force.type = std::move(type);
    QCoro::Task<std::optional<MediaDetails>> enriching = enricher->enrich(item, force);
    const std::optional<MediaDetails> details = co_await enriching;
    // No details means that nothing is cached and the catalogue stays as it was.
    if (gone(self) || !details)
        co_return;
    LibraryVodTitles &titles = m_library.vod().titles();
    QCoro::Task<MediaDetails> supplementing = titles.supplementWithTmdb(item, *details);
    const MediaDetails full = co_await supplementing;
    if (gone(self))
        co_return;
    // The full details are cached before they are laid over the catalogue. The item is moved only
    // in the last call, since both earlier steps still need it.
    titles.cacheDetails(full, false);
    QCoro::Task<> applying = titles.applyDetailsToCatalog(std::move(item), full);
    co_await applying;
}

// ---- Syncing sources

QStringList LibraryTrackerAccounts::syncingSourceLabels(const std::optional<QString> &sourceId) const {
    QStringList names;
    const SharedList<IptvSource> &sources = m_library.sources().list();
    // The list is a shared pointer that can be null; that counts as having no sources.
    if (!sources)
        return names;
    for (const IptvSource &source : *sources) {
        if (!source.enabled || (sourceId && source.id != *sourceId))
            continue;
        if (!m_library.sources().status().isSourceSyncActivity(source.id))
            continue;
        // A source whose name is blank after trimming is left out and does not use up one of the
        // places.
        const QString name = source.name.trimmed();
        if (!name.isEmpty())
            names << name;
        // With five named sources syncing, the loop stops after the third, so the result holds the
        // first three in source order.
        if (names.size() >= kSyncingLabelLimit)
            break;
    }
    return names;
}

} // namespace kivo

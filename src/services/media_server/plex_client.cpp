/*
 * Signs in to a Plex server or to the FAST service and builds the addresses and headers for
 * requests to them. authenticate() checks the token and client identifier, then either asks the
 * FAST service for its lineup or probes the candidate bases of a server. The base that answers and
 * its machine identifier are kept per source id, and base(), contentBase() and absPath() later
 * draw on that stored base. Several candidates are probed at once and share one ProbeRace, which
 * ends at the first success or the last failure. If an image cache is set, sign-in also hands it
 * the token header for the artwork origin.
 */
#include "services/media_server/plex_client.h"

#include "compat/detach.h"
#include "core/errors.h"
#include "core/uri.h"
#include "services/background/completion.h"
#include "services/diagnostics/log_redactor.h"
#include "services/images/kivo_image_cache.h"
#include "services/media_server/media_server_json.h"

#include <nlohmann/json.hpp>

namespace kivo {
namespace {

const QString kProbeTag = QStringLiteral("plex");
constexpr QLatin1String kProduct("KIVO");
constexpr QLatin1String kVersion("0.1.0");

// Rethrows the stored exception so that the catch clauses can pick the text by type. The pointer
// must not be null, as std::rethrow_exception requires.
QString failureText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError &e) {
        return e.message();
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// "scheme://host[:port]" of a base address.
QString originOfBase(const QString &base) {
    const std::optional<Uri> uri = Uri::parse(base.trimmed());
    // Text that does not parse or names no host comes back trimmed instead of failing, so the
    // result is not guaranteed to be an origin.
    if (!uri || uri->host().isEmpty())
        return base.trimmed();
    Uri origin;
    origin.setScheme(uri->scheme());
    origin.setHost(uri->host());
    origin.setPort(uri->port());
    return origin.toString();
}

// Unlike PlexClient::headers() this set leaves the token out, because it goes to candidates that
// have not yet shown which server they are.
HttpHeaders identityHeaders(const QString &clientIdentifier) {
    return {{"Accept", "application/json"},
            {"X-Plex-Product", QByteArray(kProduct.data(), kProduct.size())},
            {"X-Plex-Client-Identifier", clientIdentifier.toUtf8()},
            {"X-Plex-Version", QByteArray(kVersion.data(), kVersion.size())}};
}

UserFacingError clientIdentifierMissing() {
    return UserFacingError(QStringLiteral("Plex client identifier required"));
}

// GET base/identity; gives the answering server's machine identifier (empty
// when it names none). A known identifier that differs fails.
QCoro::Task<QString> probeOnce(std::shared_ptr<HttpClient> http, QString base, HttpHeaders headers,
                               std::optional<QString> expectedId, std::chrono::milliseconds timeout) {
    HttpRequest request = HttpRequest::get(PlexClient::address(base, QStringLiteral("/identity")), headers);
    request.options.timeout = timeout;
    const HttpResult result = co_await http->fetch(std::move(request));
    if (result.status >= 400)
        throw UserFacingError(QStringLiteral("Plex auth failed (%1)").arg(result.status));
    QString machineId;
    if (const std::optional<Json> c = PlexClient::container(result))
        if (const Json *id = json::find(*c, "machineIdentifier"); id && !id->is_null())
            machineId = json::textForm(*id).trimmed();
    // An answer without an identifier leaves machineId empty, so it fails whenever an identifier
    // is expected. With none expected it is accepted, and the caller gets the empty text.
    if (expectedId && machineId != *expectedId)
        throw UserFacingError(QStringLiteral("Plex auth failed (another server answered)"));
    co_return machineId;
}

} // namespace

// State shared by the probes of one sign-in and the coroutine waiting on done. It is held by
// shared pointer because slower probes go on after the waiter has left. The fields have no lock,
// so the probes must not resume on different threads at once.
struct PlexClient::ProbeRace {
    int outstanding = 0;
    std::optional<QString> winner;
    QString machineId;
    QString lastFailure;
    Completion done;
};

PlexClient::PlexClient(std::shared_ptr<HttpClient> httpClient, PlexWebServices services, Clock *clock)
    : m_http(std::move(httpClient)), m_services(std::move(services)),
      m_clock(clock ? clock : &Clock::system()) {}

PlexClient::~PlexClient() = default;

void PlexClient::rememberMachineIdentifier(const QString &sourceId, const QString &machineIdentifier) {
    const QString id = machineIdentifier.trimmed();
    // A blank identifier is ignored rather than stored, so an answer that names none cannot wipe
    // out a known one.
    if (!id.isEmpty())
        m_machineIds.insert(sourceId, id);
}

std::optional<QString> PlexClient::machineIdentifier(const QString &sourceId) const {
    const auto it = m_machineIds.constFind(sourceId);
    return it == m_machineIds.cend() ? std::nullopt : std::optional<QString>(*it);
}

void PlexClient::rememberResolvedBase(const QString &sourceId, const QString &base) {
    const QString normalized = normalizeMediaServerBase(base);
    if (!normalized.isEmpty())
        m_resolvedBases.insert(sourceId, normalized);
}

std::optional<QString> PlexClient::resolvedBase(const QString &sourceId) const {
    // value() gives an empty string for an unknown source. rememberResolvedBase() stores no empty
    // base, so empty can only mean that none is known.
    const QString base = m_resolvedBases.value(sourceId);
    return base.isEmpty() ? std::nullopt : std::optional<QString>(base);
}

void PlexClient::forgetSource(const QString &sourceId) {
    m_resolvedBases.remove(sourceId);
    m_machineIds.remove(sourceId);
    if (m_imageCache)
        m_imageCache->clearOriginHeaders(sourceId);
}

bool PlexClient::isFastProvider(const IptvSource &source, const PlexWebServices &services) {
    const QString url = source.serverUrl.value_or(QString()).trimmed().toLower();
    const QString host = services.epgProviderAuthority();
    // The check for an empty host is needed because contains() with an empty string is true and
    // would turn every source into a FAST one. The address was put in lower case above, so the
    // host must be lower case to match.
    return (!host.isEmpty() && url.contains(host)) ||
           source.username.value_or(QString()).trimmed() == QLatin1String("plex-fast");
}

// Puts the preferred base first and then the source's own addresses in their order, skipping
// duplicates so that no server is probed twice under the same text.
QStringList PlexClient::identityCandidates(const IptvSource &source,
                                           const std::optional<QString> &preferredBase) {
    QStringList out;
    const QString preferred = normalizeMediaServerBase(preferredBase);
    if (!preferred.isEmpty())
        out.append(preferred);
    // Already normalised: a second pass would cut the one slash an address keeps.
    for (const QString &candidate : source.serverUrlCandidates())
        if (!candidate.isEmpty() && !out.contains(candidate))
            out.append(candidate);
    return out;
}

QString PlexClient::liveServerItemId(const QString &channel, const QString &dvrKey,
                                     std::optional<DateTime> startAt) {
    return PlexLiveServerItemId{channel, dvrKey, startAt}.toString();
}

std::optional<PlexLiveServerItemId> PlexClient::parseLiveServerItemId(const QString &itemId) {
    return PlexLiveServerItemId::parse(itemId);
}

QString PlexClient::fastServerItemId(const QString &channelId) {
    return PlexFastServerItemId::build(channelId);
}

std::optional<QString> PlexClient::parseFastServerItemId(const QString &itemId) {
    return PlexFastServerItemId::parse(itemId);
}

std::optional<QString> PlexClient::normalizeFastChannelId(const QString &text) {
    return PlexFastServerItemId::normalizeChannelId(text);
}

QString PlexClient::token(const IptvSource &source) {
    const QString token =
        (source.password ? *source.password : source.username.value_or(QString())).trimmed();
    if (token.isEmpty())
        throw UserFacingError(QStringLiteral("Plex token required (password field)"));
    LogRedactor::instance().registerSecret(token);
    return token;
}

HttpHeaders PlexClient::headers(const IptvSource &source) const {
    const QString tokenText = token(source);
    if (m_clientIdentifier.isEmpty())
        throw clientIdentifierMissing();
    HttpHeaders out{{"Accept", "application/json"},
                    {"X-Plex-Token", tokenText.toUtf8()},
                    {"X-Plex-Product", QByteArray(kProduct.data(), kProduct.size())},
                    {"X-Plex-Client-Identifier", m_clientIdentifier.toUtf8()},
                    {"X-Plex-Version", QByteArray(kVersion.data(), kVersion.size())}};
    // The FAST service gets the web app's origin as Origin and Referer along with the provider
    // headers; an ordinary server gets only the common set above.
    if (isFastProvider(source)) {
        const QString web = originOfBase(m_services.webApp);
        out.add("X-Plex-Provider-Version", "6.5.0");
        out.add("X-Plex-Model", "hosted");
        out.add("Origin", web.toUtf8());
        out.add("Referer", (web + QLatin1Char('/')).toUtf8());
    }
    return out;
}

StringMap PlexClient::itemHeaders(const IptvSource &source) const {
    if (!isFastProvider(source))
        return {};
    const QString web = originOfBase(m_services.webApp);
    return {{QStringLiteral("Origin"), web}, {QStringLiteral("Referer"), web + QLatin1Char('/')}};
}

// Looks in three places in turn: the session, the base remembered for the source, and its first
// configured address, which has not been probed. A base found in the session is also remembered,
// so later calls without a session give the same one.
QString PlexClient::base(const IptvSource &source, const std::optional<MediaServerSession> &session) {
    if (session) {
        const QString fromSession = normalizeMediaServerBase(session->base);
        if (!fromSession.isEmpty()) {
            rememberResolvedBase(source.id, fromSession);
            return fromSession;
        }
    }
    if (const std::optional<QString> resolved = resolvedBase(source.id))
        return *resolved;
    const QStringList candidates = source.serverUrlCandidates();
    if (candidates.isEmpty())
        throw UserFacingError(QStringLiteral("Plex server URL required"));
    return candidates.first();
}

QString PlexClient::contentBase(const IptvSource &source, const std::optional<MediaServerSession> &session) {
    const QString content =
        isFastProvider(source) ? originOfBase(m_services.cloudVod) : base(source, session);
    // A client made after the sign-in (the library rebuilt its clients) hands
    // the artwork header on at its first request with the session.
    if (session)
        publishArtworkHeaders(source, content);
    return content;
}

std::optional<QString> PlexClient::absPath(const IptvSource &source, const std::optional<QString> &path,
                                           const std::optional<QString> &origin) {
    if (!path || path->isEmpty())
        return std::nullopt;
    if (path->startsWith(QLatin1String("http")))
        return *path;
    // contentBase() runs only when no origin is given, so a caller that passes one avoids the
    // lookup and its exception for a missing server address.
    return (origin ? *origin : contentBase(source)) + *path;
}

QUrl PlexClient::address(const QString &base, const QString &path, const Query &query) {
    QString text = base + path;
    // Without a query, the text keeps any it already had. With one, everything from the first
    // question mark is cut: "/a?x=1" with y=2 becomes "/a?y=2". Pairs keep their order, and
    // repeated keys stay.
    if (!query.isEmpty()) {
        const qsizetype mark = text.indexOf(QLatin1Char('?'));
        if (mark >= 0)
            text.truncate(mark);
        QStringList pairs;
        for (const auto &[key, value] : query)
            pairs.append(Uri::encodeForm(key) + QLatin1Char('=') + Uri::encodeForm(value));
        text += QLatin1Char('?') + pairs.join(QLatin1Char('&'));
    }
    return QUrl(text);
}

QString PlexClient::segment(const QString &key) {
    return Uri::encodeComponent(key);
}

std::optional<Json> PlexClient::container(const HttpResult &result) {
    std::optional<Json> parsed = media_json::parseBody(result);
    if (!parsed)
        return std::nullopt;
    const Json &top = *parsed;
    if (!top.is_object())
        return std::nullopt;
    const auto it = top.find("MediaContainer");
    // An object without the wrapper is itself taken as the container, but a wrapper that is not an
    // object counts as a broken answer.
    if (it == top.end())
        return top;
    if (!it->is_object())
        return std::nullopt;
    return *it;
}

void PlexClient::publishArtworkHeaders(const IptvSource &source, const QString &origin) {
    // The address is reduced to its origin, so a path in the base does not become part of what the
    // header is registered under.
    if (m_imageCache)
        m_imageCache->setOriginHeaders(source.id, originOfBase(origin),
                                       {{"X-Plex-Token", token(source).toUtf8()}});
}

// Static, with everything it needs passed in, because a losing probe may still be running when the
// client is gone. It catches every exception, since it runs detached and its failure is reported
// only through the race.
QCoro::Task<> PlexClient::probeIdentity(std::shared_ptr<HttpClient> http, QString base, HttpHeaders headers,
                                        std::optional<QString> expectedId, std::chrono::milliseconds timeout,
                                        std::shared_ptr<ProbeRace> race) {
    try {
        QString machineId =
            co_await probeOnce(std::move(http), base, std::move(headers), expectedId, timeout);
        // Only the first success sets the result and wakes the waiter; later ones just lower the
        // count.
        if (!race->winner) {
            race->winner = base;
            race->machineId = machineId;
            race->done.complete();
        }
    } catch (...) {
        race->lastFailure = failureText(std::current_exception());
        // With three candidates, the first two failures bring the count to 1 and the waiter sleeps
        // on; the third brings it to 0 and ends the race without a winner. Once there is a winner,
        // failures no longer complete it.
        if (--race->outstanding == 0 && !race->winner)
            race->done.complete();
        co_return;
    }
    --race->outstanding;
}

QCoro::Task<QString> PlexClient::resolveReachableBase(IptvSource source,
                                                      std::optional<QString> preferredBase) {
    const QStringList candidates = identityCandidates(source, preferredBase);
    if (candidates.isEmpty())
        throw UserFacingError(QStringLiteral("Plex server URL required"));
    // The probe carries no token: a candidate gets it only once it proved to be the server.
    const HttpHeaders probeHeaders = identityHeaders(m_clientIdentifier);
    const std::optional<QString> expected = machineIdentifier(source.id);
    const QString sourceId = source.id;
    std::shared_ptr<HttpClient> http = m_http;
    // A single candidate is awaited directly, so its own exception reaches the caller instead of
    // the summary text that a lost race throws.
    if (candidates.size() == 1) {
        const QString machineId =
            co_await probeOnce(http, candidates.first(), probeHeaders, expected, m_probeTimeout);
        if (!expected)
            rememberMachineIdentifier(sourceId, machineId);
        co_return candidates.first();
    }
    auto race = std::make_shared<ProbeRace>();
    // The full count must be set before the first probe starts. Counting up inside the loop could
    // let an early failure reach 0 and end the race while other candidates were still to be
    // started.
    race->outstanding = int(candidates.size());
    for (const QString &candidate : candidates)
        detach(probeIdentity(http, candidate, probeHeaders, expected, m_probeTimeout, race), kProbeTag);
    co_await race->done.wait();
    if (!race->winner)
        throw UserFacingError(QStringLiteral("Plex auth failed (%1)").arg(race->lastFailure));
    // The identifier is learned only when none was known; otherwise the winner has already matched
    // the expected one.
    if (!expected)
        rememberMachineIdentifier(sourceId, race->machineId);
    // This moves the text out but leaves the optional engaged, so a late probe still sees a winner
    // and neither replaces it nor completes the race again.
    co_return std::move(*race->winner);
}

QCoro::Task<MediaServerSession> PlexClient::authenticate(IptvSource source,
                                                         std::optional<QString> preferredBase) {
    // The token and the client identifier are checked before the first request, so an incomplete
    // source fails without any network traffic.
    const QString tokenText = token(source);
    if (m_clientIdentifier.isEmpty())
        throw clientIdentifierMissing();
    if (isFastProvider(source))
        co_return co_await authenticateFast(source);
    const QString reachable = co_await resolveReachableBase(source, preferredBase);
    // Both steps wait until a base has answered the probe: only then is it remembered and the
    // token header registered for its origin.
    rememberResolvedBase(source.id, reachable);
    publishArtworkHeaders(source, reachable);
    co_return MediaServerSession{QStringLiteral("plex"), tokenText, source.name, reachable};
}

QCoro::Task<MediaServerSession> PlexClient::authenticateFast(IptvSource source) {
    // A container size of 0 asks for no channels, as only the status matters here: anything from
    // 400 up means the sign-in failed.
    const QUrl url = address(base(source), QStringLiteral("/lineups/plex/channels"),
                             {{QStringLiteral("X-Plex-Container-Size"), QStringLiteral("0")}});
    const HttpResult result = co_await m_http->get(url, headers(source));
    if (result.status > 399)
        throw UserFacingError(QStringLiteral("Plex Live TV auth failed (%1)").arg(result.status));
    publishArtworkHeaders(source, m_services.cloudVod);
    // The session carries no base, so later base() calls fall back to the remembered or first
    // configured address, while contentBase() uses the cloud origin.
    co_return MediaServerSession{QStringLiteral("plex-fast"), token(source), source.name, std::nullopt};
}

} // namespace kivo

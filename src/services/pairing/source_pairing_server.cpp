/*
 * Runs a small HTTP server that lets another device on the network list, add, import and export
 * this device's sources. start() picks an address, makes a token and a PIN with a shared expiry,
 * then binds; the address methods turn that state into links. GET requests get an HTML page, while
 * POSTs pass from handleRequest to handleAuthedJson, which checks the code, and on to routeJson
 * and handleExport. Wrong codes are counted per client address in m_attempts, which both the page
 * and the API consult before they look at a code.
 */
#include "services/pairing/source_pairing_server.h"

#include "compat/detach.h"
#include "core/json_read.h"
#include "services/deep_links/pair_link.h"
#include "services/pairing/pairing_pages.h"
#include "services/storage/crypto_primitives.h"
#include "services/storage/sources_export.h"

#include <QNetworkInterface>
#include <QPointer>
#include <QStringDecoder>
#include <algorithm>

namespace kivo {

namespace {

// 24 letters and 8 digits; I, O, 0 and 1 are left out because they are easily misread. The length
// must stay equal to kPinAlphabetSize and divide 256, or some characters would become likelier.
// Keep the letters upper case, since matchedSecret upper-cases what was typed.
const char kPinAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr int kPinAlphabetSize = 32;
constexpr std::int64_t kLongestWaitMs = 10 * 60 * 1000;

SourcePairingServer::Answer textAnswer(int status, const QByteArray &text,
                                       const QByteArray &type = "text/plain") {
    return LanHttpListener::text(status, text, type);
}

SourcePairingServer::Answer jsonAnswer(int status, const Json &object) {
    return {status, "application/json; charset=utf-8", QByteArray::fromStdString(object.dump()), {}};
}

// The error shape of the JSON API: {"ok": false, "error": text}, with the HTTP status carrying the
// kind of failure.
SourcePairingServer::Answer failure(int status, const QString &error) {
    Json out = Json::object();
    out["ok"] = false;
    out["error"] = json::toStd(error);
    return jsonAnswer(status, out);
}

SourcePairingServer::Answer pageAnswer(const QString &html) {
    return textAnswer(200, html.toUtf8(), "text/html");
}

// When a key is repeated the last value wins: "t=a&t=b" gives "b". A key with an empty value gives
// an empty string, not nullopt.
std::optional<QString> queryValue(const QList<QPair<QString, QString>> &query, const char *key) {
    std::optional<QString> found;
    for (const auto &[name, value] : query)
        if (name == QLatin1String(key))
            found = value;
    return found;
}

} // namespace

SourcePairingServer::SourcePairingServer(PairingHost &host, PairingProfiles &profiles, Options options,
                                         QObject *parent)
    : QObject(parent), m_host(host), m_profiles(profiles), m_options(std::move(options)),
      m_clock(m_options.clock ? *m_options.clock : Clock::system()) {
    // Gives m_port a value before the first start(); start() then replaces it with the port really
    // bound.
    if (m_options.firstPort > 0)
        m_port = m_options.firstPort;
}

SourcePairingServer::~SourcePairingServer() {
    stop();
}

// Lists the non-loopback interfaces with their IPv4 addresses. An interface without any is still
// listed, with an empty address list, which chooseLanIpv4 passes over.
QList<PairingInterface> SourcePairingServer::machineInterfaces() {
    QList<PairingInterface> out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        PairingInterface entry;
        entry.name = iface.humanReadableName().isEmpty() ? iface.name() : iface.humanReadableName();
        for (const QNetworkAddressEntry &address : iface.addressEntries())
            if (address.ip().protocol() == QAbstractSocket::IPv4Protocol && !address.ip().isLoopback())
                entry.ipv4 << address.ip().toString();
        out.append(entry);
    }
    return out;
}

std::optional<QString> SourcePairingServer::chooseLanIpv4(const QList<PairingInterface> &interfaces) {
    for (const PairingInterface &iface : interfaces) {
        const QString name = iface.name.toLower();
        if (name.contains(u"virtual") || name.contains(u"vethernet") || name.contains(u"docker") ||
            name.contains(u"vbox"))
            continue;
        for (const QString &address : iface.ipv4)
            if (!address.startsWith(u"127.") && !address.startsWith(u"169.254."))
                return address;
    }
    // Second pass, for when nothing better exists: virtual adapters and link-local addresses now
    // count, and only 127.x is still refused.
    for (const PairingInterface &iface : interfaces)
        for (const QString &address : iface.ipv4)
            if (!address.startsWith(u"127."))
                return address;
    return std::nullopt;
}

// Tells by prefix whether the address lies in the private networks Android emulators give their
// guests, which other machines cannot reach directly. effectiveHost and adbForwardCommand must
// agree on this test.
bool SourcePairingServer::looksLikeEmulatorIpv4(const std::optional<QString> &address) {
    return address && (address->startsWith(u"10.0.2.") || address->startsWith(u"10.0.3."));
}

QString SourcePairingServer::generatePin() {
    QString pin;
    while (pin.size() < 6) {
        // Each byte gives one character, so 12 bytes fill the 6 places in one round. The cast to
        // unsigned matters where char is signed: byte 229 gives 229 % 32 = 5, "F", whereas as -27
        // it would index before the array.
        for (const char byte : secureRandomBytes(12)) {
            // 256 is a multiple of 32: every letter is as likely.
            if (pin.size() < 6)
                pin += QLatin1Char(kPinAlphabet[static_cast<unsigned char>(byte) % kPinAlphabetSize]);
        }
    }
    return pin;
}

// 16 random bytes become 22 characters of URL-safe base64 without padding, so the token can stand
// in a link.
QString SourcePairingServer::generateToken() {
    return QString::fromLatin1(
        secureRandomBytes(16).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Replaces token and PIN together and restarts their shared validity, so links and codes handed
// out earlier stop matching. The expiry uses the monotonic clock, which a change of the wall clock
// does not move.
void SourcePairingServer::rotateToken() {
    m_token = generateToken();
    m_pin = generatePin();
    m_expiresAtMs = m_clock.monotonicMs() + kValidityMs;
    emit codesChanged();
}

bool SourcePairingServer::running() const {
    return bool(m_listener);
}

// Begins a fresh session, ending a running one first. The codes are made before the listener
// binds, so the first request already finds a live session; codesChanged is therefore emitted
// while running() is still false, and the address methods return nothing at that moment.
void SourcePairingServer::start() {
    stop();
    const QList<PairingInterface> interfaces =
        m_options.interfaces ? m_options.interfaces() : machineInterfaces();
    m_lanIp = chooseLanIpv4(interfaces);
    rotateToken();

    auto listener = std::make_unique<LanHttpListener>(
        this, [this](Request request) { return handleRequest(std::move(request)); });
    LanHttpListener::Options listen;
    listen.bindAddress = m_options.bindAddress;
    listen.firstPort = m_options.firstPort;
    listen.portCount = m_options.portCount;
    // The listener has one limit for all paths, so it gets the import one; handleAuthedJson then
    // holds the other API paths to kBodyLimit.
    listen.bodyLimit = std::size_t(kImportBodyLimit);
    listen.requestWaitMs = m_options.requestWaitMs;
    QString lastFailure;
    // The listener is still a local here, so a failed bind throws with m_listener null and
    // running() false.
    if (!listener->listen(listen, &lastFailure))
        throw PairingStateError(QStringLiteral("Could not bind pairing port: ") + lastFailure);
    // The bound port may differ from firstPort, as portCount lets the listener try several. The
    // links and the adb command read m_port, so it has to be the real one.
    m_port = listener->port();
    m_listener = std::move(listener);
}

// Ends the session and forgets its codes; calling it when nothing runs is harmless. m_attempts is
// kept, so a restart does not cut short a client's wait.
void SourcePairingServer::stop() {
    if (m_listener) {
        m_listener->stop();
        m_listener.reset();
    }
    m_token.reset();
    m_pin.reset();
    m_expiresAtMs.reset();
}

// True until the expiry instant itself, at which the session is already over. It says nothing
// about the listener; that is running(). A true result guarantees m_token and m_expiresAtMs are
// set, which remainingMs and matchedSecret rely on when they dereference them.
bool SourcePairingServer::sessionLive() const {
    return m_token && m_expiresAtMs && m_clock.monotonicMs() < *m_expiresAtMs;
}

std::int64_t SourcePairingServer::remainingMs() const {
    return sessionLive() ? *m_expiresAtMs - m_clock.monotonicMs() : 0;
}

std::optional<QString> SourcePairingServer::effectiveHost() const {
    if (m_hostOverride && !m_hostOverride->trimmed().isEmpty())
        return m_hostOverride->trimmed();
    if (looksLikeEmulatorIpv4(m_lanIp))
        return QStringLiteral("127.0.0.1");
    return m_lanIp;
}

// Offered when the link's host is an override or an emulator's loopback. The same port is used on
// both sides, so a link works unchanged: port 8080 gives "adb forward tcp:8080 tcp:8080".
std::optional<QString> SourcePairingServer::adbForwardCommand() const {
    if (!looksLikeEmulatorIpv4(m_lanIp) && !(m_hostOverride && !m_hostOverride->trimmed().isEmpty()))
        return std::nullopt;
    return QStringLiteral("adb forward tcp:%1 tcp:%1").arg(m_port);
}

std::optional<Uri> SourcePairingServer::pairingHomeUri() const {
    const std::optional<QString> host = effectiveHost();
    if (!running() || !host)
        return std::nullopt;
    Uri uri;
    uri.setScheme(QStringLiteral("http"));
    uri.setHost(*host);
    uri.setPort(m_port);
    uri.setPath(QStringLiteral("/"));
    return uri;
}

// The browser page with the token already in the query as "t", the name handleRequest reads first,
// so opening it skips the unlock page.
std::optional<Uri> SourcePairingServer::pairingUri() const {
    std::optional<Uri> uri = pairingHomeUri();
    if (!uri || !m_token)
        return std::nullopt;
    uri->setPath(QStringLiteral("/pair"));
    uri->setQuery(QStringLiteral("t=") + Uri::encodeComponent(*m_token));
    return uri;
}

std::optional<Uri> SourcePairingServer::appPairUri() const {
    const std::optional<QString> host = effectiveHost();
    if (!running() || !host || !m_token)
        return std::nullopt;
    return buildKivoPairLink(*host, m_pin, m_port, *m_token);
}

std::optional<Uri> SourcePairingServer::httpsPairUri() const {
    const std::optional<QString> host = effectiveHost();
    if (!running() || !host || !m_token)
        return std::nullopt;
    return buildKivoPairHttpsLink(*host, m_pin, m_port, *m_token);
}

// Prefers the https link, then the app link, then the plain page address. All three need a running
// listener, a host and a token, so the result is null without them.
std::optional<Uri> SourcePairingServer::qrPayloadUri() const {
    if (auto uri = httpsPairUri())
        return uri;
    if (auto uri = appPairUri())
        return uri;
    return pairingUri();
}

// Returns the session secret the candidate stands for, or null if it is empty, wrong or expired.
// The token must match exactly, while a PIN may be typed in lower case: "k7pq2m" matches and
// returns "K7PQ2M". The returned text later seals or opens secrets, so it must be the code the
// client itself used, in its canonical form.
std::optional<QString> SourcePairingServer::matchedSecret(const std::optional<QString> &candidate) const {
    if (!candidate || candidate->isEmpty() || !sessionLive())
        return std::nullopt;
    // Both comparisons run before either result is used, so the work done does not depend on which
    // one matched.
    const bool token = constantTimeEquals(candidate->toUtf8(), m_token->toUtf8());
    const QString upper = candidate->toUpper();
    const bool pin = m_pin && constantTimeEquals(upper.toUtf8(), m_pin->toUtf8());
    if (token)
        return *m_token;
    if (pin)
        return upper;
    return std::nullopt;
}

// Null means the address may try now. An elapsed wait leaves the entry in place, so the failure
// count lives on and the next wrong code waits longer.
std::optional<std::int64_t> SourcePairingServer::waitLeftMs(const QString &address) const {
    const auto it = m_attempts.constFind(address);
    if (it == m_attempts.cend())
        return std::nullopt;
    const std::int64_t left = it->waitUntilMs - m_clock.monotonicMs();
    if (left <= 0)
        return std::nullopt;
    return left;
}

// Counts one wrong code for the address. Callers clear the entry on a correct code, which brings
// the count back to zero.
void SourcePairingServer::noteFailure(const QString &address) {
    Attempts &a = m_attempts[address];
    ++a.failures;
    if (a.failures >= kAttemptsBeforeWait) {
        // The wait doubles with each failure: 1 s at kAttemptsBeforeWait, then 2 s, 4 s and so on,
        // until ten failures later 1024 s is cut to the 600 s ceiling. Capping the doublings at 20
        // keeps the shift within 64 bits however high the count climbs.
        const int doublings = std::min(a.failures - kAttemptsBeforeWait, 20);
        a.waitUntilMs = m_clock.monotonicMs() + std::min<std::int64_t>(kLongestWaitMs, 1000LL << doublings);
    }
    // Renewing the PIN throws away what guessing has ruled out. The token and expiry stay, so a
    // link already opened keeps working; the signal lets a display show the new PIN.
    if (a.failures % kAttemptsBeforeNewPin == 0 && m_pin) {
        m_pin = generatePin();
        emit codesChanged();
    }
}

SourcePairingServer::Answer SourcePairingServer::tooManyAttempts(std::int64_t waitMs, bool page) const {
    // Rounds up so a client told to wait does not come back too early: 1500 ms becomes 2 seconds.
    // Text and Retry-After carry the same number.
    const qint64 seconds = std::max<qint64>(1, (waitMs + 999) / 1000);
    const QString text = QStringLiteral("Too many wrong codes. Try again in %1 seconds.").arg(seconds);
    Answer answer = page ? textAnswer(429, text.toUtf8()) : failure(429, text);
    answer.headers.append({"Retry-After", QByteArray::number(seconds)});
    return answer;
}

QCoro::Task<SourcePairingServer::Answer> SourcePairingServer::handleRequest(Request request) {
    const bool get = request.method == QLatin1String("GET");
    const bool post = request.method == QLatin1String("POST");
    if (get && (request.path == QLatin1String("/") || request.path == QLatin1String("/pair"))) {
        std::optional<QString> candidate = queryValue(request.query, "t");
        // "c" is read only when "t" is absent; an empty "t" still hides it and counts as no code
        // given.
        if (!candidate)
            candidate = queryValue(request.query, "c");
        const bool given = candidate && !candidate->isEmpty();
        // Checked before the code is compared, so during a wait even the right code is turned
        // away. Opening the page without a code is not held up.
        if (given) {
            if (const auto wait = waitLeftMs(request.clientAddress))
                co_return tooManyAttempts(*wait, true);
        }
        if (matchedSecret(candidate)) {
            m_attempts.remove(request.clientAddress);
            const std::optional<Uri> app = appPairUri();
            co_return pageAnswer(
                pairingFormHtml(app ? std::optional<QString>(app->toString()) : std::nullopt));
        }
        // An ended session is reported before any failure is counted, so reloading an old link
        // here costs the client nothing.
        if (!sessionLive())
            co_return pageAnswer(pairingInactiveHtml());
        if (given)
            noteFailure(request.clientAddress);
        co_return pageAnswer(pairingUnlockHtml(given));
    }
    static const QStringList kApi{QStringLiteral("/api/session"), QStringLiteral("/api/add"),
                                  QStringLiteral("/api/import"), QStringLiteral("/api/export")};
    // Other methods on these paths fall through to the 404. A path added to this list also needs a
    // branch in routeJson, where what is not matched goes to the export.
    if (post && kApi.contains(request.path)) {
        QCoro::Task<Answer> handling = handleAuthedJson(std::move(request));
        co_return co_await handling;
    }
    co_return textAnswer(404, "Not found");
}

// Checks an API request in order: size, waiting time, encoding, JSON, then the code. A body that
// fails before the last step is not counted as a wrong code.
QCoro::Task<SourcePairingServer::Answer> SourcePairingServer::handleAuthedJson(Request request) {
    const qsizetype limit = request.path == QLatin1String("/api/import") ? kImportBodyLimit : kBodyLimit;
    if (request.body.size() > limit)
        co_return failure(413, QStringLiteral("Request body too large"));
    if (const auto wait = waitLeftMs(request.clientAddress))
        co_return tooManyAttempts(*wait, false);

    // Stateless makes a sequence cut off at the end an error instead of input to be continued. The
    // decoder works lazily, so converting to a QString must come before hasError() is asked.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(request.body);
    if (utf8.hasError())
        throw std::runtime_error("body is not UTF-8");
    Json body = Json::object();
    // A blank body counts as an empty object, so a request may carry its code in the query or
    // header alone.
    if (!text.trimmed().isEmpty()) {
        try {
            body = Json::parse(text.toStdString());
        } catch (const Json::exception &) {
            co_return failure(400, QStringLiteral("Invalid JSON"));
        }
        if (!body.is_object())
            co_return failure(400, QStringLiteral("Invalid JSON"));
    }

    // The first place that holds a code decides: body "token", query "t", query "c", then the
    // header. A wrong one is not made good by a right one further down.
    std::optional<QString> candidate;
    if (const Json *t = json::find(body, "token")) {
        if (!t->is_string())
            throw std::runtime_error("token is not a text");
        candidate = QString::fromStdString(t->get<std::string>());
    } else if (auto t = queryValue(request.query, "t")) {
        candidate = t;
    } else if (auto c = queryValue(request.query, "c")) {
        candidate = c;
    } else if (request.hasHeaderToken) {
        candidate = request.headerToken;
    }
    const std::optional<QString> secret = matchedSecret(candidate);
    // Unlike on the page, a missing code or an expired session also counts as a failure here.
    if (!secret) {
        noteFailure(request.clientAddress);
        co_return failure(401, QStringLiteral("Invalid or expired token"));
    }
    m_attempts.remove(request.clientAddress);
    QCoro::Task<Answer> routing = routeJson(request.path, std::move(body), *secret, request.clientAddress);
    co_return co_await routing;
}

// Runs the request once its code is accepted. The parameters are taken by value because the
// coroutine may be suspended long after the caller's request is gone.
QCoro::Task<SourcePairingServer::Answer>
SourcePairingServer::routeJson(QString path, Json body, QString secret, QString clientAddress) {
    // The server can be destroyed while an import or add is awaited; the guarded pointer goes null
    // then, and the signal is skipped while the answer is still built from locals.
    QPointer<SourcePairingServer> self(this);
    if (path == QLatin1String("/api/session")) {
        const QList<IptvSource> sources = m_host.sources();
        Json list = Json::array();
        for (const IptvSource &s : sources)
            list.push_back(Json{{"id", json::toStd(s.id)},
                                {"name", json::toStd(s.name)},
                                {"type", json::toStd(QString(kIptvSourceTypeNames.name(s.type)))}});
        Json out = Json::object();
        out["ok"] = true;
        out["sourceCount"] = sources.size();
        out["sources"] = list;
        // Gives the backend and whether it is configured, not the settings themselves.
        const Json summary = pairingSyncSessionSummary(m_profiles.syncSettings());
        out["syncBackend"] = summary["syncBackend"];
        out["syncConfigured"] = summary["syncConfigured"];
        out["capabilities"] = Json::array({"add", "import", "export", "syncSettings"});
        co_return jsonAnswer(200, out);
    }
    if (path == QLatin1String("/api/add")) {
        try {
            QCoro::Task<SourcePairingAdded> adding = applyPairingPayload(m_host, std::move(body));
            const SourcePairingAdded added = co_await adding;
            if (self)
                emit self->sourceAdded(added);
            Json out = Json::object();
            out["ok"] = true;
            out["name"] = json::toStd(added.name);
            out["type"] = json::toStd(QString(kIptvSourceTypeNames.name(added.type)));
            co_return jsonAnswer(200, out);
        } catch (const PairingRefusedError &e) {
            co_return failure(403, e.message());
        } catch (const std::exception &e) {
            co_return failure(400, printedPairingError(e));
        }
    }
    if (path == QLatin1String("/api/import")) {
        try {
            PairingImportOptions options;
            options.confirmer = m_options.confirmer;
            options.clientAddress = clientAddress;
            // The code this client signed in with, PIN or token; sealed secrets open with it only
            // if they were sealed under that same code.
            options.sessionSecret = secret;
            QCoro::Task<SourcePairingImported> importing =
                applyPairingImport(m_host, std::move(body), m_profiles, options);
            const SourcePairingImported imported = co_await importing;
            if (self)
                emit self->sourcesImported(imported);
            Json out = Json::object();
            out["ok"] = true;
            out["count"] = imported.count;
            out["mode"] = json::toStd(QString(kSourcesImportModeNames.name(imported.mode)));
            if (imported.profileName)
                out["profileName"] = json::toStd(*imported.profileName);
            if (imported.sync) {
                out["syncApplied"] = imported.sync->syncApplied;
                out["syncNeedsFolder"] = imported.sync->syncNeedsFolder;
                out["syncBackend"] = json::toStd(SyncBackendX::name(imported.sync->syncBackend));
            }
            // The sources are already stored at this point, so the answer stays "ok" with status
            // 200 and the sync failure travels beside it.
            if (imported.syncError)
                out["syncError"] = json::toStd(*imported.syncError);
            co_return jsonAnswer(200, out);
        } catch (const PairingRefusedError &e) {
            co_return failure(403, e.message());
        } catch (const std::exception &e) {
            co_return failure(400, printedPairingError(e));
        }
    }
    // Reached by /api/export, the one remaining path that handleRequest lets through.
    QCoro::Task<Answer> exporting = handleExport(std::move(body), secret, clientAddress);
    co_return co_await exporting;
}

// Asks the user of this device, then builds the document and, if wanted, adds the sync settings.
// The steps before the question only read, so a refusal leaves nothing to undo.
QCoro::Task<SourcePairingServer::Answer> SourcePairingServer::handleExport(Json body, QString secret,
                                                                           QString clientAddress) {
    QPointer<SourcePairingServer> self(this);
    try {
        // No set means every source. A "sourceIds" that is absent or not an array leaves it that
        // way.
        std::optional<QSet<QString>> ids;
        if (const Json *list = json::find(body, "sourceIds"); list && list->is_array()) {
            ids.emplace();
            for (const Json &entry : *list) {
                if (entry.is_null())
                    continue;
                const QString id = json::textForm(entry).trimmed();
                if (!id.isEmpty())
                    ids->insert(id);
            }
            // A list that holds nothing but nulls and blanks is an error; passing on an empty
            // choice would blur the line between "none" and "all".
            if (ids->isEmpty())
                co_return failure(400, QStringLiteral("No sources selected"));
        }
        const Json *sealFlag = json::find(body, "sealSecrets");
        // Both flags count only as a JSON true; the text "true" or the number 1 is taken as no.
        const bool seal = sealFlag && sealFlag->is_boolean() && sealFlag->get<bool>();
        const Json *syncFlag = json::find(body, "includeSyncSettings");
        // Read once, before the question, so the backend the user is shown is the one that is
        // sent.
        const SyncSettings settings = m_profiles.syncSettings();
        const bool withSync =
            syncFlag && syncFlag->is_boolean() && syncFlag->get<bool>() && settings.isConfigured();

        // This count is for the question and leaves out ids that match no source: three ids of
        // which two exist give 2.
        int selected = 0;
        for (const IptvSource &s : m_host.sources())
            if (!ids || ids->contains(s.id))
                ++selected;
        PairingQuestion question{PairingQuestion::Kind::exportSources, selected,
                                 withSync ? SyncBackendX::name(settings.backend) : QString(), clientAddress};
        // Stays false without a confirmer, so the export is then declined.
        bool yes = false;
        if (m_options.confirmer) {
            QCoro::Task<bool> asking = m_options.confirmer->confirm(question);
            yes = co_await asking;
        }
        // The user may take long to answer, and the server may be gone by then. This must come
        // before m_host is touched; after the next await only locals are used, so one check is
        // enough.
        if (!self)
            co_return textAnswer(503, "Stopped");
        if (!yes)
            co_return failure(403, QStringLiteral("The export was declined on this device"));

        // Secrets travel sealed under the session's secret, which the app
        // holds; a browser's download carries none.
        const SourcesSecretsMode mode = seal ? SourcesSecretsMode::encrypted : SourcesSecretsMode::omitted;
        QCoro::Task<SourcesExportDocument> building =
            m_host.buildSourcesExport(ids, mode, seal ? std::optional<QString>(secret) : std::nullopt);
        const SourcesExportDocument document = co_await building;
        Json out = Json::object();
        out["ok"] = true;
        out["count"] = document.sources.size();
        out["document"] = document.toJson();
        if (withSync) {
            const SyncSettings transferable = pairingTransferableSyncSettings(settings);
            out["syncSettings"] = transferable.toPlainJson();
            // The password gets its own sealed object under the same secret as the document, so
            // the client opens both with the code it already has. Without sealing, or with an
            // empty password, "syncSecrets" is absent.
            if (seal && !transferable.password.isEmpty()) {
                QCoro::Task<SourcesExportSecrets> sealing = SourcesExportSecrets::encrypt(
                    StringMap{{QStringLiteral("password"), transferable.password}}, secret);
                out["syncSecrets"] = (co_await sealing).toJson();
            }
        }
        co_return jsonAnswer(200, out);
    } catch (const std::exception &e) {
        co_return failure(400, printedPairingError(e));
    }
}

} // namespace kivo

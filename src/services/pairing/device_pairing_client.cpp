/*
 * Talks to a paired device by posting JSON to it, to check the session or to pull or push sources.
 * Each public call builds a body and sends it through postJson, which adds the session secret as
 * token and throws on unusable answers and error statuses. The caller then requires "ok" and reads
 * the remaining fields, with defaults for many that are missing. The same secret seals and opens
 * passwords in the documents. Once close() has run, postJson refuses further calls, so a closed
 * client cannot be used again.
 */
#include "services/pairing/device_pairing_client.h"

#include "core/json_read.h"
#include "services/network/platform_http_client.h"

#include <QStringDecoder>

namespace kivo {

namespace {

// Empty when the answer has no error or a null one; callers then use their own wording.
QString errorOf(const Json &answer) {
    const Json *error = json::find(answer, "error");
    if (!error || error->is_null())
        return {};
    return json::textForm(*error);
}

// Only a JSON true counts: 1, "true" or a missing field are all a refusal.
bool okOf(const Json &answer) {
    const Json *ok = json::find(answer, "ok");
    return ok && ok->is_boolean() && ok->get<bool>();
}

[[noreturn]] void failWith(const Json &answer, const char *fallback) {
    const QString error = errorOf(answer);
    throw DevicePairingError(error.isEmpty() ? QString::fromUtf8(fallback) : error);
}

std::optional<int> intOf(const Json &answer, const char *key) {
    const Json *value = json::find(answer, key);
    if (!value || !value->is_number())
        return std::nullopt;
    // Read as a double so that whole and fractional numbers are both taken; 3.7 becomes 3.
    return int(value->get<double>());
}

bool trueAt(const Json &answer, const char *key) {
    const Json *value = json::find(answer, key);
    return value && value->is_boolean() && value->get<bool>();
}

} // namespace

std::optional<DevicePairSourceInfo> DevicePairSourceInfo::tryFromJson(const Json &object) {
    if (!object.is_object())
        return std::nullopt;
    // A field that is missing or not a string reads as empty, and white space is trimmed, so an id
    // of blanks rejects the entry below.
    const auto text = [&](const char *key) {
        const Json *value = json::find(object, key);
        return value && value->is_string() ? QString::fromStdString(value->get<std::string>()).trimmed()
                                           : QString();
    };
    DevicePairSourceInfo info{text("id"), text("name"), text("type")};
    if (info.id.isEmpty() || info.name.isEmpty())
        return std::nullopt;
    if (info.type.isEmpty())
        info.type = QStringLiteral("custom");
    return info;
}

// A client passed in is closed by close() too, and so by the destructor; do not share one that
// must outlive this object's use of it.
DevicePairingClient::DevicePairingClient(KivoPairRequest request, std::shared_ptr<HttpClient> http)
    : m_request(std::move(request)), m_http(http ? std::move(http) : createPlatformHttpClient()) {}

DevicePairingClient::~DevicePairingClient() {
    close();
}

void DevicePairingClient::close() {
    // Stop comes first: it makes new postJson calls throw and signals the token given to requests
    // in flight.
    m_stop.request_stop();
    if (m_http)
        m_http->close();
}

QCoro::Task<Json> DevicePairingClient::postJson(QString path, Json body) {
    if (m_stop.stop_requested())
        throw NetworkError(NetworkErrorKind::cancelled, QStringLiteral("Pairing client closed"));
    Json payload = Json::object();
    payload["token"] = json::toStd(sessionSecret());
    // Body entries are copied after the token, so a body with a "token" key of its own would
    // overwrite it.
    for (auto it = body.begin(); it != body.end(); ++it)
        payload[it.key()] = it.value();

    Uri uri = m_request.httpOrigin();
    uri.setPath(path);
    HttpRequest request =
        HttpRequest::post(QUrl(uri.toString()), QByteArray::fromStdString(payload.dump()),
                          {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}});
    request.options.priority = WorkPriority::interactive;
    request.options.headersTimeout = kHeadTimeout;
    // The token is in the body; with redirects off it is not sent on to another address.
    request.options.followRedirects = false;
    request.options.cancel = m_stop.get_token();
    // The local pointer keeps the client alive until the answer is in, and nothing after the await
    // reads a member.
    std::shared_ptr<HttpClient> http = m_http;
    QCoro::Task<HttpResult> fetching = http->fetch(std::move(request));
    const HttpResult result = co_await fetching;

    // Stateless makes a character cut off at the end of the body an error instead of something
    // held over for a next call. Decoding happens when the QString is made, so hasError must be
    // asked after it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(result.body);
    if (utf8.hasError())
        throw NetworkError(NetworkErrorKind::protocol, QStringLiteral("Pairing answer is not UTF-8"));
    Json answer;
    try {
        answer = Json::parse(text.toStdString());
    } catch (const Json::exception &) {
        // Unparsable text joins arrays and bare values in the check below, which accepts only an
        // object.
        answer = nullptr;
    }
    if (!answer.is_object()) {
        // Status 401 keeps its meaning even without a readable body; others are named by number,
        // as in "Bad response from device (502)".
        if (result.status == 401)
            throw DevicePairingError(QStringLiteral("Invalid or expired pairing code"));
        throw DevicePairingError(QStringLiteral("Bad response from device (%1)").arg(result.status));
    }
    if (result.status == 401) {
        const QString error = errorOf(answer);
        throw DevicePairingError(error.isEmpty() ? QStringLiteral("Invalid or expired pairing code") : error);
    }
    // Statuses below 400 pass here; the callers' check of "ok" decides about those.
    if (result.status >= 400) {
        const QString error = errorOf(answer);
        throw DevicePairingError(error.isEmpty() ? QStringLiteral("Request failed (%1)").arg(result.status)
                                                 : error);
    }
    co_return answer;
}

QCoro::Task<DevicePairSession> DevicePairingClient::fetchSession() {
    QCoro::Task<Json> posting = postJson(QStringLiteral("/api/session"), Json::object());
    const Json answer = co_await posting;
    if (!okOf(answer))
        failWith(answer, "Session check failed");
    DevicePairSession session;
    session.sourceCount = intOf(answer, "sourceCount").value_or(0);
    if (const Json *list = json::find(answer, "sources"); list && list->is_array())
        for (const Json &entry : *list)
            if (auto info = DevicePairSourceInfo::tryFromJson(entry))
                session.sources.append(*info);
    // A missing, zero or negative count falls back to the list: no count and 2 readable entries
    // give 2. A count of 5 with 3 readable entries stays 5.
    if (session.sourceCount < 1)
        session.sourceCount = int(session.sources.size());
    session.syncConfigured = trueAt(answer, "syncConfigured");
    co_return session;
}

QCoro::Task<DevicePairPullResult> DevicePairingClient::pullSources(bool includeSyncSettings,
                                                                   std::optional<QSet<QString>> sourceIds) {
    Json body = Json::object();
    // An empty set still sends an empty list, while no set leaves the key out. Sorting gives the
    // same body for the same ids, as a QSet has no fixed order.
    if (sourceIds) {
        QStringList ids(sourceIds->cbegin(), sourceIds->cend());
        ids.sort();
        Json list = Json::array();
        for (const QString &id : ids)
            list.push_back(json::toStd(id));
        body["sourceIds"] = list;
    }
    if (includeSyncSettings)
        body["includeSyncSettings"] = true;
    body["sealSecrets"] = true;
    QCoro::Task<Json> posting = postJson(QStringLiteral("/api/export"), std::move(body));
    const Json answer = co_await posting;
    if (!okOf(answer))
        failWith(answer, "Export failed");
    const Json *document = json::find(answer, "document");
    if (!document || !document->is_object())
        throw DevicePairingError(QStringLiteral("Host returned no sources document"));
    std::optional<SourcesExportDocument> parsed;
    try {
        parsed = SourcesExportDocument::tryFromJson(*document);
    } catch (const DecodeError &) {
        // A decoding error and an empty result end in the same message; other exceptions pass
        // through to the caller.
        parsed.reset();
    }
    if (!parsed)
        throw DevicePairingError(QStringLiteral("Host returned an invalid sources document"));

    // Open the sealed secrets here: the document handed on holds them in
    // memory only and is saved through the library's secure store.
    QCoro::Task<QList<IptvSource>> opening = parsed->materialize(sessionSecret());
    parsed->sources = co_await opening;
    // Mode and sealed block must change along with the sources, or the document would claim
    // secrets that are no longer sealed. pushSources also goes by this mode when it decides
    // whether to seal.
    parsed->secretsMode = SourcesSecretsMode::plaintext;
    parsed->secrets.reset();

    DevicePairPullResult result;
    result.document = std::move(*parsed);
    if (const Json *sync = json::find(answer, "syncSettings"); sync && sync->is_object()) {
        SyncSettings settings = pairingTransferableSyncSettings(SyncSettings::fromJson(*sync));
        // Sealed settings are optional, but an object that cannot be read fails the whole pull.
        if (const Json *sealed = json::find(answer, "syncSecrets"); sealed && sealed->is_object()) {
            const std::optional<SourcesExportSecrets> secrets = SourcesExportSecrets::tryFromJson(*sealed);
            if (!secrets)
                throw DevicePairingError(QStringLiteral("Host returned invalid sealed sync settings"));
            QCoro::Task<StringMap> unsealing = secrets->decrypt(sessionSecret());
            const StringMap opened = co_await unsealing;
            // Set after the transfer filter, so the opened password is the one the result carries;
            // without one the filtered settings stay as they are.
            if (const QString *password = stringMapValue(opened, u"password"))
                settings.password = *password;
        }
        result.syncSettings = settings;
    }
    co_return result;
}

QCoro::Task<DevicePairPushResult> DevicePairingClient::pushSources(SourcesExportDocument document,
                                                                   SourcesImportMode mode,
                                                                   std::optional<SyncSettings> syncSettings,
                                                                   bool addAsNewProfile,
                                                                   std::optional<QString> profileName) {
    // Taken before the document may be replaced; it stands in for the count if the answer has
    // none.
    const int pushed = int(document.sources.size());
    // Sources that hold their secrets go sealed under the session's secret.
    if (document.secretsMode == SourcesSecretsMode::plaintext) {
        // The replacement is built from the sources alone. Documents in another mode are sent as
        // they came.
        QCoro::Task<SourcesExportDocument> sealing =
            SourcesExportDocument::create(sessionSecret(), SourcesSecretsMode::encrypted, document.sources);
        document = co_await sealing;
    }
    Json body = Json::object();
    body["mode"] = json::toStd(QString(kSourcesImportModeNames.name(mode)));
    body["document"] = document.toJson();
    if (syncSettings) {
        const SyncSettings transferable = pairingTransferableSyncSettings(*syncSettings);
        body["syncSettings"] = transferable.toPlainJson();
        // The password travels in its own sealed block, which is left out when there is no
        // password.
        if (!transferable.password.isEmpty()) {
            QCoro::Task<SourcesExportSecrets> sealing = SourcesExportSecrets::encrypt(
                StringMap{{QStringLiteral("password"), transferable.password}}, sessionSecret());
            body["syncSecrets"] = (co_await sealing).toJson();
        }
    }
    if (addAsNewProfile) {
        body["addAsNewProfile"] = true;
        // A name matters only for a new profile, and a blank one is not sent.
        const QString name = profileName.value_or(QString()).trimmed();
        if (!name.isEmpty())
            body["profileName"] = json::toStd(name);
    }
    QCoro::Task<Json> posting = postJson(QStringLiteral("/api/import"), std::move(body));
    const Json answer = co_await posting;
    if (!okOf(answer))
        failWith(answer, "Import failed");
    DevicePairPushResult result;
    // With 4 sources pushed, an answer without a number gives 4, but an explicit 0 stays 0.
    result.count = intOf(answer, "count").value_or(pushed);
    // The sync result stays unset unless the answer has one of these fields, so "not reported"
    // differs from "reported as false".
    if (json::find(answer, "syncApplied") || json::find(answer, "syncNeedsFolder")) {
        PairingSyncApplyResult sync;
        sync.syncApplied = trueAt(answer, "syncApplied");
        sync.syncNeedsFolder = trueAt(answer, "syncNeedsFolder");
        const Json *backend = json::find(answer, "syncBackend");
        sync.syncBackend = SyncBackendX::fromName(
            backend && backend->is_string()
                ? std::optional<QString>(QString::fromStdString(backend->get<std::string>()))
                : std::nullopt);
        result.sync = sync;
    }
    if (const Json *name = json::find(answer, "profileName"); name && name->is_string()) {
        const QString trimmed = QString::fromStdString(name->get<std::string>()).trimmed();
        if (!trimmed.isEmpty())
            result.profileName = trimmed;
    }
    // A sync error does not make the push fail: it is returned beside the import's count.
    if (const Json *error = json::find(answer, "syncError"); error && error->is_string())
        result.syncError = QString::fromStdString(error->get<std::string>());
    co_return result;
}

} // namespace kivo

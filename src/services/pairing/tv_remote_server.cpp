/*
 * Serves the phone remote over HTTP: it hands out the page, checks the token and turns posted JSON
 * into commands. start() picks the LAN address, makes a token and opens the listener, whose
 * requests come back through handleRequest(). A post goes through decoding, the token check and
 * parseTvRemoteCommand(), then leaves as the commandReceived signal while the phone gets a JSON
 * reply. The token and its expiry time are set and cleared together, and remoteUri() gives an
 * address only while the listener runs.
 */
#include "services/pairing/tv_remote_server.h"

#include "core/json_read.h"
#include "services/storage/crypto_primitives.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace kivo {

namespace {

LanHttpAnswer remoteJsonAnswer(int status, const Json &object) {
    return {status, "application/json; charset=utf-8", QByteArray::fromStdString(object.dump()), {}};
}

// The page looks up its own text by "code"; "error" carries the same message for clients that have
// no such table.
LanHttpAnswer codedFailure(int status, const QString &code, const QString &error) {
    Json out = Json::object();
    out["ok"] = false;
    out["code"] = json::toStd(code);
    out["error"] = json::toStd(error);
    return remoteJsonAnswer(status, out);
}

// The first match wins, so "t=a&t=b" gives "a". A name with an empty value still counts as found,
// and tokenValid() then refuses it.
std::optional<QString> remoteQueryValue(const QList<QPair<QString, QString>> &query, const char *key) {
    std::optional<QString> found;
    for (const auto &[name, value] : query)
        if (name == QLatin1String(key)) {
            found = value;
            break;
        }
    return found;
}

// An optional sign, then decimal digits or 0x and hex digits; nothing
// outside the signed 64-bit range.
std::optional<qint64> parsePlainInteger(const QString &text) {
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression hex(QStringLiteral("^([+-]?)0[xX]([0-9a-fA-F]+)$"));
    bool ok = false;
    if (decimal.match(text).hasMatch()) {
        // ok turns false on overflow: 9223372036854775808 is all digits but one too large, so it
        // gives no value.
        const qint64 n = text.toLongLong(&ok, 10);
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    // The sign is captured apart from the digits, so the magnitude is read first and negated
    // after: "-0x1F" reads 31 and returns -31.
    if (const auto m = hex.match(text); m.hasMatch()) {
        const qint64 n = m.captured(2).toLongLong(&ok, 16);
        if (!ok)
            return std::nullopt;
        return m.captured(1) == u"-" ? -n : n;
    }
    return std::nullopt;
}

// A missing member and a null one are treated alike, which lets the caller go on to the next key.
// Another type throws, so a value of 7 without quotes is an error and not the text "7".
std::optional<QString> textMember(const Json &object, const char *key) {
    const Json *member = json::find(object, key);
    if (!member || member->is_null())
        return std::nullopt;
    if (!member->is_string())
        throw std::runtime_error(std::string("\"") + key + "\" is not a text");
    return QString::fromStdString(member->get<std::string>());
}

} // namespace

// These spellings go out in replies and toJson(). parseTvRemoteCommand() lower-cases the kind and
// accepts "pasteurl", so a command written by toJson() can be parsed again.
QString tvRemoteCommandKindName(TvRemoteCommandKind kind) {
    switch (kind) {
    case TvRemoteCommandKind::search:
        return QStringLiteral("search");
    case TvRemoteCommandKind::channel:
        return QStringLiteral("channel");
    case TvRemoteCommandKind::pasteUrl:
        return QStringLiteral("pasteUrl");
    }
    return QStringLiteral("search");
}

Json TvRemoteCommand::toJson() const {
    Json out = Json::object();
    out["kind"] = json::toStd(tvRemoteCommandKindName(kind));
    out["value"] = json::toStd(value);
    return out;
}

TvRemoteCommand parseTvRemoteCommand(const Json &object) {
    const QString kind = textMember(object, "kind").value_or(QString()).trimmed().toLower();
    QString value;
    // The first key holding a text ends the search, even if that text is blank:
    // {"value":"","query":"news"} has an empty value and is refused.
    for (const char *key : {"value", "text", "query"}) {
        if (const auto v = textMember(object, key)) {
            value = v->trimmed();
            break;
        }
    }
    if (kind == u"search" || kind == u"text" || kind == u"query") {
        if (value.isEmpty())
            throw TvRemoteParseException(QStringLiteral("search_required"));
        return {TvRemoteCommandKind::search, value};
    }
    if (kind == u"channel" || kind == u"ch" || kind == u"number") {
        if (value.isEmpty())
            throw TvRemoteParseException(QStringLiteral("channel_required"));
        const std::optional<qint64> n = parsePlainInteger(value);
        if (!n || *n < 1)
            throw TvRemoteParseException(QStringLiteral("channel_invalid"));
        // The number is written out afresh, so "007" becomes "7", "+5" becomes "5" and "0x10"
        // becomes "16".
        return {TvRemoteCommandKind::channel, QString::number(*n)};
    }
    if (kind == u"paste" || kind == u"url" || kind == u"pasteurl" || kind == u"paste_url") {
        if (value.isEmpty())
            throw TvRemoteParseException(QStringLiteral("url_required"));
        const std::optional<Uri> uri = Uri::parse(value);
        // An address that does not parse gets an empty scheme and so fails the same test as a
        // scheme not on the list.
        const QString scheme = uri ? uri->scheme().toLower() : QString();
        if (scheme != u"http" && scheme != u"https" && scheme != u"magnet")
            throw TvRemoteParseException(QStringLiteral("url_invalid"));
        // Passes on the trimmed text as typed, not a form rebuilt from the parsed Uri.
        return {TvRemoteCommandKind::pasteUrl, value};
    }
    throw std::invalid_argument(("Unknown remote kind: " + kind).toStdString());
}

// m_clock reads m_options, not the moved-from parameter, which works because m_options is declared
// before it. A clock passed in must outlive the server, as only a reference is kept.
TvRemoteServer::TvRemoteServer(TvRemoteUiStrings strings, Options options, QObject *parent)
    : QObject(parent), m_strings(std::move(strings)), m_options(std::move(options)),
      m_clock(m_options.clock ? *m_options.clock : Clock::system()) {
    if (!m_options.hostOverride.trimmed().isEmpty())
        m_hostOverride = m_options.hostOverride.trimmed();
    // With a first port of 0, port() reports kFirstPort until start() stores the port really
    // bound.
    if (m_options.firstPort > 0)
        m_port = m_options.firstPort;
}

// Members are destroyed in reverse order, which would drop the token before the listener; stopping
// first closes the listener while everything its handler uses still exists.
TvRemoteServer::~TvRemoteServer() {
    stop();
}

void TvRemoteServer::rotateToken() {
    // 16 bytes make 22 characters once the two "=" are left off. The URL alphabet has no "+" or
    // "/", so remoteUri() can place the token in a query unescaped.
    m_token = QString::fromLatin1(
        secureRandomBytes(16).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // Monotonic time keeps the 900 seconds unaffected by changes to the wall clock.
    m_expiresAtMs = m_clock.monotonicMs() + kValidityMs;
}

// Stopping first lets a restart give up its old port before ports are tried again. The token is
// made before listening, so the first request already has one to be checked against.
void TvRemoteServer::start() {
    stop();
    m_lanIp = SourcePairingServer::chooseLanIpv4(m_options.interfaces ? m_options.interfaces()
                                                                      : SourcePairingServer::machineInterfaces());
    rotateToken();
    auto listener = std::make_unique<LanHttpListener>(
        this, [this](LanHttpRequest request) { return handleRequest(std::move(request)); });
    LanHttpListener::Options listen;
    listen.bindAddress = m_options.bindAddress;
    listen.firstPort = m_options.firstPort;
    listen.portCount = m_options.portCount;
    listen.bodyLimit = kBodyLimit;
    QString lastFailure;
    // On failure the local listener is destroyed by the throw and m_listener stays null, so
    // running() is false.
    if (!listener->listen(listen, &lastFailure))
        throw PairingStateError(QStringLiteral("Could not bind remote port: ") + lastFailure);
    m_port = listener->port();
    m_listener = std::move(listener);
}

// The port and LAN address keep their last values; a second call changes nothing.
void TvRemoteServer::stop() {
    if (m_listener) {
        m_listener->stop();
        m_listener.reset();
    }
    m_token.reset();
    m_expiresAtMs.reset();
}

// The override comes first. An emulator's own address is not reachable from outside it, so the
// loopback address is used together with adbForwardCommand(). Without any address the result is
// empty.
std::optional<QString> TvRemoteServer::effectiveHost() const {
    if (m_hostOverride)
        return m_hostOverride;
    if (isEmulatorNetwork())
        return QStringLiteral("127.0.0.1");
    return m_lanIp;
}

std::optional<Uri> TvRemoteServer::remoteUri() const {
    const std::optional<QString> host = effectiveHost();
    if (!running() || !m_token || !host)
        return std::nullopt;
    Uri uri;
    uri.setScheme(QStringLiteral("http"));
    uri.setHost(*host);
    uri.setPort(m_port);
    uri.setPath(QStringLiteral("/remote"));
    uri.setQuery(QStringLiteral("t=") + *m_token);
    return uri;
}

std::optional<QString> TvRemoteServer::adbForwardCommand() const {
    if (!isEmulatorNetwork() && !m_hostOverride)
        return std::nullopt;
    // Both sides use the same port, so the address from remoteUri() works unchanged on the
    // computer running adb: "adb forward tcp:19288 tcp:19288".
    return QStringLiteral("adb forward tcp:%1 tcp:%1").arg(m_port);
}

bool TvRemoteServer::tokenValid(const std::optional<QString> &candidate) const {
    if (!candidate || candidate->isEmpty() || !m_token)
        return false;
    // The end is exclusive: a token made at 5,000 ms is refused from 905,000 ms on.
    if (m_expiresAtMs && m_clock.monotonicMs() >= *m_expiresAtMs)
        return false;
    return constantTimeEquals(candidate->toUtf8(), m_token->toUtf8());
}

QCoro::Task<LanHttpAnswer> TvRemoteServer::handleRequest(LanHttpRequest request) {
    const bool get = request.method == QLatin1String("GET");
    // Both paths give the form with 200 or the expired page with 401, so an old link still shows
    // an explanation.
    if (get && (request.path == QLatin1String("/") || request.path == QLatin1String("/remote"))) {
        const bool valid = tokenValid(remoteQueryValue(request.query, "t"));
        const QString html = valid ? buildTvRemoteFormHtml(m_strings) : buildTvRemoteExpiredHtml(m_strings);
        co_return LanHttpListener::text(valid ? 200 : 401, html.toUtf8(), "text/html");
    }
    if (request.method == QLatin1String("POST") && request.path == QLatin1String("/api/remote"))
        co_return handleCommand(request);
    co_return LanHttpListener::text(404, "Not found");
}

LanHttpAnswer TvRemoteServer::handleCommand(const LanHttpRequest &request) {
    // Stateless makes a character cut off at the end of the body count as an error instead of
    // being held for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(request.body);
    // Decoding takes place when the QString above is built, so hasError() means something only
    // after it.
    if (utf8.hasError())
        throw std::runtime_error("body is not UTF-8");
    Json body;
    try {
        body = Json::parse(text.toStdString());
    } catch (const Json::exception &) {
        // Broken JSON becomes null and is answered like valid JSON that is not an object, such as
        // a list.
        body = nullptr;
    }
    if (!body.is_object())
        return codedFailure(400, QStringLiteral("invalid_json"), m_strings.errorInvalidJson);

    // The body comes before the query and the query before the header. The first one present
    // decides: a wrong token in the body is refused even if the query holds the right one.
    std::optional<QString> candidate;
    const Json *t = json::find(body, "token");
    if (t && !t->is_null()) {
        if (!t->is_string())
            throw std::runtime_error("token is not a text");
        candidate = QString::fromStdString(t->get<std::string>());
    } else if (auto q = remoteQueryValue(request.query, "t")) {
        candidate = q;
    } else if (request.hasHeaderToken) {
        candidate = request.headerToken;
    }
    if (!tokenValid(candidate))
        return codedFailure(401, QStringLiteral("bad_token"), m_strings.errorBadToken);

    TvRemoteCommand command;
    try {
        // TvRemoteParseException must be caught first, since it is also a std::exception and would
        // lose its code in the general handler.
        command = parseTvRemoteCommand(body);
    } catch (const TvRemoteParseException &e) {
        return codedFailure(400, e.code(), m_strings.errorForCode(e.code()));
    } catch (const std::exception &e) {
        // An unknown kind or a member that is not text has no code, so the page shows this "error"
        // as it stands.
        Json out = Json::object();
        out["ok"] = false;
        out["error"] = e.what();
        return remoteJsonAnswer(400, out);
    }
    // The lambda holds its own copy of the command, because the local one is gone when the event
    // loop runs it. With this as context, the call is dropped if the server is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, command] { emit commandReceived(command); }, Qt::QueuedConnection);
    // Echoes the parsed command, so a channel sent as "007" comes back as "7".
    Json out = Json::object();
    out["ok"] = true;
    out["kind"] = json::toStd(tvRemoteCommandKindName(command.kind));
    out["value"] = json::toStd(command.value);
    return remoteJsonAnswer(200, out);
}

} // namespace kivo

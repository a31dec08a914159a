/*
 * Talks to the torrent engine over HTTP and turns its JSON answers into plain structs. Requests go
 * through json(), which builds the address, adds the access token, sends, and checks encoding,
 * status and syntax before handing back an object. The public calls choose a path and body and
 * pass that object to a parser, which reads it with the small field helpers at the top. Missing
 * fields become defaults there, while a text or list field of the wrong kind throws DecodeError.
 * streamUrl sends nothing and only composes an address.
 */
#include "services/torrent/rqbit_client.h"

#include "core/errors.h"
#include "core/json_answer.h"
#include "services/network/platform_http_client.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <nlohmann/json.hpp>

namespace kivo {

namespace {

constexpr auto kIdleTimeout = std::chrono::seconds(180);
// Used only for the client the constructor makes itself; a client passed in keeps its own connect
// timeout.
constexpr auto kConnectTimeout = std::chrono::seconds(15);
constexpr int kMessageBodyLimit = 240;

// A missing or null field reads as empty text, so callers cannot tell the two from a field that is
// really empty.
QString textField(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw DecodeError(QStringLiteral("rqbit: \"%1\" is not a text").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

// The pointer refers into `object` and is valid only while that object lives; null means the field
// is missing or null.
const Json *listField(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    if (!it->is_array())
        throw DecodeError(QStringLiteral("rqbit: \"%1\" is not a list").arg(QLatin1String(key)));
    return &*it;
}

// Unlike the text and list helpers this never throws for a wrong kind: rqbitAsInt turns it into 0.
qint64 intField(const Json &object, const char *key) {
    const auto it = object.find(key);
    return it == object.end() ? 0 : rqbitAsInt(*it);
}

// Path components need not be texts: the number 7 becomes "7", and null becomes empty, which
// RqbitFile::fromJson then drops.
QString textOfElement(const Json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_null())
        return {};
    return QString::fromStdString(value.dump());
}

QString apiMessage(int statusCode, const QString &path, const QString &body) {
    const QString shown = body.size() > kMessageBodyLimit ? body.left(kMessageBodyLimit) + QStringLiteral("…") : body;
    // Path and body are filled in by one two-argument arg() call, so a "%1" inside the body is not
    // taken for a placeholder.
    return QStringLiteral("Rqbit API %1 %2: %3").arg(statusCode).arg(path, shown);
}

} // namespace

// The base class is initialised first, so the message is built before path and body are moved into
// the members. The stored body stays uncut.
RqbitApiException::RqbitApiException(int statusCode, QString path, QString body)
    : std::runtime_error(apiMessage(statusCode, path, body).toStdString()), m_statusCode(statusCode),
      m_path(std::move(path)), m_body(std::move(body)) {}

QString RqbitApiException::message() const { return apiMessage(m_statusCode, m_path, m_body); }

qint64 rqbitAsInt(const Json &value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        return std::isfinite(d) ? static_cast<qint64>(std::trunc(d)) : 0;
    }
    if (value.is_string()) {
        bool ok = false;
        // Surrounding blanks are accepted, so " 42 " gives 42; "12.5", "4x" or a number too large
        // for 64 bits gives 0.
        const qint64 n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// The path is the components joined with "/", or the name when there are none. The name is cut to
// its last segment at either kind of slash: "Show/e1.mkv" gives "e1.mkv". Without a name, the
// joined path serves as both.
RqbitFile RqbitFile::fromJson(int index, const Json &object) {
    QStringList components;
    if (const Json *list = listField(object, "components"))
        for (const auto &c : *list)
            if (const QString text = textOfElement(c); !text.isEmpty())
                components << text;
    const QString name = textField(object, "name").trimmed();
    const QString joined = components.isEmpty() ? name : components.join('/');
    RqbitFile file;
    file.index = index;
    file.path = joined.isEmpty() ? name : joined;
    if (!name.isEmpty()) {
        const QStringList segments = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
        file.name = segments.last();
    } else {
        file.name = joined;
    }
    file.length = intField(object, "length");
    return file;
}

RqbitTorrent RqbitTorrent::fromDetailsJson(const Json &object) {
    RqbitTorrent t;
    if (!object.is_object())
        return t;
    if (const Json *files = listField(object, "files")) {
        int position = 0;
        for (const auto &element : *files) {
            if (element.is_object())
                t.files.append(RqbitFile::fromJson(position, element));
            // Counts skipped elements too, so an index stays the element's place in the engine's
            // list: object, null, object gives the indices 0 and 2.
            ++position;
        }
    }
    t.id = static_cast<int>(intField(object, "id"));
    t.infoHash = textField(object, "info_hash");
    t.name = textField(object, "name").trimmed();
    t.outputFolder = textField(object, "output_folder");
    return t;
}

RqbitTorrent RqbitTorrent::fromAddJson(const Json &object) {
    const auto details = object.find("details");
    // Falls back to the whole answer when "details" is missing or not an object.
    const Json &part = details != object.end() && details->is_object() ? *details : object;
    RqbitTorrent t = fromDetailsJson(part);
    // An id or output folder at the top level wins over the one in the details.
    if (object.contains("id"))
        t.id = static_cast<int>(rqbitAsInt(object["id"]));
    if (object.contains("output_folder"))
        t.outputFolder = textField(object, "output_folder");
    return t;
}

RqbitStats RqbitStats::fromJson(const Json &object) {
    RqbitStats s;
    if (const Json *progress = listField(object, "file_progress"))
        for (const auto &v : *progress)
            s.fileProgress.append(rqbitAsInt(v));
    s.state = textField(object, "state");
    s.progressBytes = intField(object, "progress_bytes");
    s.totalBytes = intField(object, "total_bytes");
    const auto finished = object.find("finished");
    // Anything but a real JSON boolean counts as not finished, without an error.
    s.finished = finished != object.end() && finished->is_boolean() && finished->get<bool>();
    const auto error = object.find("error");
    // `error` stays unset for a missing or null field; a present but blank one becomes an empty
    // text, which isError() ignores.
    if (error != object.end() && !error->is_null())
        s.error = textField(object, "error").trimmed();
    return s;
}

// Without a known size the fraction cannot be computed, so only `finished` decides. Otherwise 50
// of 200 bytes gives 0.25, and a count beyond the total is held at 1.0.
double RqbitStats::progress() const {
    if (totalBytes < 1)
        return finished ? 1.0 : 0.0;
    return std::clamp(static_cast<double>(progressBytes) / static_cast<double>(totalBytes), 0.0, 1.0);
}

bool RqbitStats::isError() const { return state == QLatin1String("error") || (error && !error->isEmpty()); }

RqbitClient::RqbitClient(QString baseUrl, std::shared_ptr<HttpClient> http)
    : m_baseUrl(std::move(baseUrl)), m_http(std::move(http)) {
    if (!m_http) {
        PlatformHttpClientOptions options;
        options.connectTimeout = kConnectTimeout;
        m_http = createPlatformHttpClient(std::move(options));
    }
}

QCoro::Task<Json> RqbitClient::json(QByteArray method, QString path, QList<QPair<QString, QString>> query,
                                    std::optional<QByteArray> jsonText, std::optional<QByteArray> body) {
    QUrl url(m_baseUrl);
    url.setPath(path);
    if (!query.isEmpty()) {
        QUrlQuery q;
        // Keys and values are encoded beforehand so that characters with a meaning in a query
        // survive: a folder "a&b" goes out as "a%26b" and does not start a new item.
        for (const auto &[key, value] : query)
            q.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(key)),
                           QString::fromUtf8(QUrl::toPercentEncoding(value)));
        url.setQuery(q);
    }
    HttpRequest request;
    request.method = method;
    request.url = url;
    request.options.priority = WorkPriority::interactive;
    request.options.idleTimeout = kIdleTimeout;
    request.headers.set("accept", "application/json");
    if (!m_accessToken.isEmpty())
        request.headers.set("X-Kivo-Engine-Token", m_accessToken);
    if (jsonText) {
        request.body = *jsonText;
        request.headers.set("content-type", "application/json; charset=utf-8");
    } else if (body) {
        request.body = *body;
    }
    const HttpResult result = co_await m_http->fetch(std::move(request));
    // Stateless makes a sequence cut off at the end of the body an error too, instead of being
    // held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString is what runs the decoder, so hasError() is meaningful only after
    // this line. It comes before the status check, so a refusal with malformed UTF-8 is a
    // DecodeError, not an RqbitApiException.
    const QString text = decoder.decode(result.body);
    if (decoder.hasError())
        throw DecodeError(QStringLiteral("rqbit: %1 answered with malformed UTF-8").arg(path));
    if (result.status < 200 || result.status > 299)
        throw RqbitApiException(result.status, path, text);
    // An empty success answer counts as an empty object, which calls such as remove() rely on if
    // the engine sends no body.
    if (result.body.isEmpty())
        co_return Json::object();
    const std::optional<Json> parsed = json::tryParseAnswer(result.body);
    if (!parsed)
        throw DecodeError(QStringLiteral("rqbit: %1 answered with something other than JSON").arg(path));
    // A valid answer that is not an object, such as a list, is also replaced by an empty object,
    // so the parsers always get an object.
    co_return parsed->is_object() ? *parsed : Json::object();
}

// `bytes` is the raw request body; with isUrl it holds a link as text, which is how addMagnet uses
// it. An empty folder is left out of the query.
QCoro::Task<RqbitTorrent> RqbitClient::add(QByteArray bytes, QString outputFolder, bool isUrl) {
    QList<QPair<QString, QString>> query;
    query.append(qMakePair(QStringLiteral("overwrite"), QStringLiteral("true")));
    if (!outputFolder.isEmpty())
        query.append(qMakePair(QStringLiteral("output_folder"), outputFolder));
    if (isUrl)
        query.append(qMakePair(QStringLiteral("is_url"), QStringLiteral("true")));
    const Json answer = co_await json("POST", QStringLiteral("/torrents"), query, std::nullopt, bytes);
    co_return RqbitTorrent::fromAddJson(answer);
}

QCoro::Task<RqbitTorrent> RqbitClient::addMagnet(QString link, QString outputFolder) {
    co_return co_await add(link.toUtf8(), outputFolder, true);
}

QCoro::Task<RqbitTorrent> RqbitClient::details(int id) {
    const Json answer = co_await json("GET", QStringLiteral("/torrents/%1").arg(id));
    co_return RqbitTorrent::fromDetailsJson(answer);
}

QCoro::Task<RqbitStats> RqbitClient::stats(int id) {
    const Json answer = co_await json("GET", QStringLiteral("/torrents/%1/stats/v1").arg(id));
    co_return RqbitStats::fromJson(answer);
}

QCoro::Task<> RqbitClient::updateOnlyFiles(int id, QList<int> indices) {
    Json list = Json::array();
    for (const int i : indices)
        list.push_back(i);
    // The indices 0 and 2 are sent as {"only_files":[0,2]}; an empty list is sent as an empty
    // array, not omitted.
    Json body = Json::object();
    body["only_files"] = list;
    const QByteArray text = QByteArray::fromStdString(body.dump());
    co_await json("POST", QStringLiteral("/torrents/%1/update_only_files").arg(id), {}, text);
}

QCoro::Task<> RqbitClient::remove(int id, bool deleteFiles) {
    co_await json("POST", QStringLiteral("/torrents/%1/%2").arg(id).arg(deleteFiles ? "delete" : "forget"));
}

// The base address is used as it stands, so it must not end in "/". The token is percent-encoded
// because it becomes part of the query.
QString RqbitClient::streamUrl(int id, int fileIndex) const {
    const QString url = QStringLiteral("%1/torrents/%2/stream/%3").arg(m_baseUrl).arg(id).arg(fileIndex);
    if (m_accessToken.isEmpty())
        return url;
    return url + QStringLiteral("?token=") +
           QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(m_accessToken)));
}

} // namespace kivo

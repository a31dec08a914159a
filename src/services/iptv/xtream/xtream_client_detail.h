#pragma once

// Internal to the Xtream client: the request frame its topic files share.
#include "services/iptv/xtream/xtream_client.h"
#include "services/network/http_client.h"

#include <string_view>

namespace kivo::xtream_detail {

// A GET with the client's time limits and the caller's priority.
HttpRequest getRequest(const QUrl &url, WorkPriority priority);
QCoro::Task<HttpResult> get(std::shared_ptr<HttpClient> http, QUrl url, WorkPriority priority);

// The body in the charset its Content-Type names (UTF-8 when none). Throws
// DecodeError when the bytes are not valid in it.
QString answerText(const HttpResult &result);
// Throws DecodeError for malformed JSON.
Json parseJson(const QString &text);

QString usernameOf(const IptvSource &source);
QString passwordOf(const IptvSource &source);
// The normalised serverUrl.
QString mainBase(const IptvSource &source);
// Each key and value form-encoded ("+" for a blank), "=" inside a pair, "&" between.
QString formQuery(const XtreamQuery &query);
// playerApi on the main base with the source's credentials.
QUrl mainPlayerApi(const IptvSource &source, const XtreamQuery &query);

// The member's text form; nothing when absent or null.
std::optional<QString> textOf(const Json &object, const char *key);
// A member that must be a string when present; null gives nothing, any other
// kind throws DecodeError.
std::optional<QString> stringOf(const Json &object, std::string_view key);
// The integer or real number a text holds.
std::optional<qint64> integerIn(const std::optional<QString> &text);
std::optional<double> realIn(const std::optional<QString> &text);
// The member when it is an object, else an empty object.
const Json &objectOr(const Json &object, const char *key);

} // namespace kivo::xtream_detail

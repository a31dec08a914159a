/*
 * Sends AirPlay video commands as HTTP POST requests to the address of the device given with the
 * call. load and stop build their own requests, while setRate and scrub format one query value and
 * go through control. The client keeps no playback state, so the order of calls is up to the
 * caller. Redirects are not followed, and response bodies are cancelled unread because the status
 * is all that is used.
 */
#include "services/cast/airplay/airplay_client.h"

#include "core/errors.h"
#include "services/network/platform_http_client.h"

#include <cmath>

namespace kivo {

// 90 s into 3600 s gives 0.025, written "0.0250". A negative position gives "0.0000" and one past
// the end "1.0000".
QString airPlayStartPosition(std::chrono::milliseconds position, std::optional<std::chrono::milliseconds> duration) {
    double fraction = 0;
    if (duration && duration->count() > 0) {
        fraction = static_cast<double>(position.count()) / static_cast<double>(duration->count());
        if (!std::isfinite(fraction))
            fraction = 0;
    }
    return QString::number(std::clamp(fraction, 0.0, 1.0), 'f', 4);
}

AirPlayClient::AirPlayClient(std::shared_ptr<HttpClient> client)
    : m_client(client ? std::move(client) : createPlatformHttpClient()) {}

// Device and request are taken by value, so they outlive the suspension below.
QCoro::Task<> AirPlayClient::load(AirPlayDevice device, CastMediaRequest request) {
    QUrl url = device.baseUri();
    url.setPath(QStringLiteral("/play"));
    // The parameters travel as "Name: value" lines in the body, not as HTTP headers, and each ends
    // in a newline.
    const QByteArray body = "Content-Location: " + request.url.toUtf8() + "\nStart-Position: " +
                            airPlayStartPosition(request.position, request.duration).toLatin1() + "\n";
    HttpRequest post = HttpRequest::post(url, body, HttpHeaders{{"User-Agent", "MediaControl/1.0"}, {"Content-Type", "text/parameters"}});
    post.options.timeout = std::chrono::seconds(8);
    post.options.priority = WorkPriority::interactive;
    post.options.followRedirects = false;
    // The coroutine frame holds its own reference, so the HTTP client stays alive during the wait
    // even if this object is destroyed; no member is used after the await.
    std::shared_ptr<HttpClient> client = m_client;
    QCoro::Task<HttpResponse> sending = client->send(std::move(post));
    HttpResponse response = co_await sending;
    // Cancelled before the status check, so the body is let go on the throwing path too.
    if (response.body)
        response.body->cancel();
    if (!response.ok())
        throw UserFacingError(QStringLiteral("AirPlay play failed (%1)").arg(response.status));
}

// The status is not looked at: whatever the receiver answers, the call ends normally.
QCoro::Task<> AirPlayClient::stop(AirPlayDevice device) {
    QUrl url = device.baseUri();
    url.setPath(QStringLiteral("/stop"));
    HttpRequest post = HttpRequest::post(url, QByteArray(), HttpHeaders{{"User-Agent", "MediaControl/1.0"}});
    post.options.timeout = std::chrono::seconds(5);
    post.options.followRedirects = false;
    std::shared_ptr<HttpClient> client = m_client;
    QCoro::Task<HttpResponse> sending = client->send(std::move(post));
    HttpResponse response = co_await sending;
    if (response.body)
        response.body->cancel();
}

// The rate goes out with six decimals, so 1 becomes "value=1.000000".
QCoro::Task<> AirPlayClient::setRate(AirPlayDevice device, double rate) {
    QCoro::Task<> sending = control(device, QStringLiteral("/rate"),
                                    QStringLiteral("value=") + QString::number(rate, 'f', 6), QStringLiteral("rate"));
    co_await sending;
}

// The receiver is sent seconds, not milliseconds: 90500 ms becomes "position=90.500000". A
// negative position is sent as 0.
QCoro::Task<> AirPlayClient::scrub(AirPlayDevice device, std::chrono::milliseconds position) {
    const double seconds = static_cast<double>(std::max<qint64>(0, position.count())) / 1000.0;
    QCoro::Task<> sending = control(device, QStringLiteral("/scrub"),
                                    QStringLiteral("position=") + QString::number(seconds, 'f', 6), QStringLiteral("scrub"));
    co_await sending;
}

// Shared by setRate and scrub; the body is empty and the value travels in the query. The last
// argument serves just the error text, as in "AirPlay rate failed (404)".
QCoro::Task<> AirPlayClient::control(AirPlayDevice device, QString path, QString query, QString what) {
    QUrl url = device.baseUri();
    url.setPath(path);
    url.setQuery(query);
    HttpRequest post = HttpRequest::post(url, QByteArray(), HttpHeaders{{"User-Agent", "MediaControl/1.0"}});
    post.options.timeout = std::chrono::seconds(5);
    post.options.priority = WorkPriority::interactive;
    post.options.followRedirects = false;
    std::shared_ptr<HttpClient> client = m_client;
    QCoro::Task<HttpResponse> sending = client->send(std::move(post));
    HttpResponse response = co_await sending;
    if (response.body)
        response.body->cancel();
    if (!response.ok())
        throw UserFacingError(QStringLiteral("AirPlay %1 failed (%2)").arg(what).arg(response.status));
}

} // namespace kivo

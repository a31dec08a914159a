/*
 * Sends AVTransport actions to a renderer as SOAP posts and waits for the answers. Most public
 * methods only build the argument markup and go through action(), which drops the answer, while
 * transportState() uses call() directly to read it. The shared work sits in call(): checking the
 * header text, posting, turning a bad status into an exception and limiting how much of the body
 * is kept. The object must outlive a running load(), which comes back to it between its steps.
 */
#include "services/cast/dlna/dlna_avtransport.h"

#include "core/errors.h"
#include "services/cast/cast_xml.h"
#include "services/cast/dlna/didl.h"
#include "services/network/platform_http_client.h"

#include <algorithm>

namespace kivo {

namespace {

// Device text that would break the header it goes into.
bool hasControlCharacters(const QString &text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

} // namespace

DlnaAvTransport::DlnaAvTransport(std::shared_ptr<HttpClient> client, std::chrono::milliseconds timeout)
    : m_client(client ? std::move(client) : createPlatformHttpClient()), m_timeout(timeout) {}

// Each step is awaited before the next, since Play needs the URI to be set already. A failure of
// either of these two reaches the caller and skips what follows.
QCoro::Task<> DlnaAvTransport::load(DlnaRenderer rendererArg, CastMediaRequest requestArg) {
    // Held by the frame for the whole exchange.
    const DlnaRenderer renderer = rendererArg;
    const CastMediaRequest request = requestArg;
    const QString didl = buildDidlLite(request.live, request.subtitle, request.title, request.url);
    // Tasks are named before they are awaited: GCC 12 destroys temporaries of a
    // co_await expression twice.
    QCoro::Task<> setting = action(renderer, QStringLiteral("SetAVTransportURI"),
                                   QStringLiteral("<InstanceID>0</InstanceID><CurrentURI>") + xmlEscape(request.url) +
                                       QStringLiteral("</CurrentURI><CurrentURIMetaData>") + xmlEscape(didl) +
                                       QStringLiteral("</CurrentURIMetaData>"));
    co_await setting;
    QCoro::Task<> playing = action(renderer, QStringLiteral("Play"), QStringLiteral("<InstanceID>0</InstanceID><Speed>1</Speed>"));
    co_await playing;
    // A live stream has no position to return to, and a start at 0 needs no seek.
    if (!request.live && request.position.count() > 0) {
        // Play has already been accepted here, so a refused seek costs only the start position and
        // must not make the whole load fail.
        try {
            QCoro::Task<> seeking = seek(renderer, request.position);
            co_await seeking;
        } catch (...) {
        }
    }
}

QCoro::Task<> DlnaAvTransport::seek(DlnaRenderer renderer, std::chrono::milliseconds position) {
    QCoro::Task<> seeking = action(renderer, QStringLiteral("Seek"),
                                   QStringLiteral("<InstanceID>0</InstanceID><Unit>REL_TIME</Unit><Target>") +
                                       formatRelTime(position) + QStringLiteral("</Target>"));
    co_await seeking;
}

QCoro::Task<> DlnaAvTransport::stop(DlnaRenderer renderer) {
    QCoro::Task<> stopping = action(renderer, QStringLiteral("Stop"), QStringLiteral("<InstanceID>0</InstanceID>"));
    co_await stopping;
}

QCoro::Task<> DlnaAvTransport::play(DlnaRenderer renderer) {
    QCoro::Task<> playing = action(renderer, QStringLiteral("Play"), QStringLiteral("<InstanceID>0</InstanceID><Speed>1</Speed>"));
    co_await playing;
}

QCoro::Task<> DlnaAvTransport::pause(DlnaRenderer renderer) {
    QCoro::Task<> pausing = action(renderer, QStringLiteral("Pause"), QStringLiteral("<InstanceID>0</InstanceID>"));
    co_await pausing;
}

QCoro::Task<QString> DlnaAvTransport::transportState(DlnaRenderer renderer) {
    QCoro::Task<QByteArray> asking =
        call(renderer, QStringLiteral("GetTransportInfo"), QStringLiteral("<InstanceID>0</InstanceID>"), 65536);
    const QByteArray body = co_await asking;
    // An answer that does not parse, for example because it was cut at 65536 bytes, gives an empty
    // state instead of an exception; a failed request still throws.
    const auto root = parseSmallXml(QString::fromUtf8(body));
    const XmlElement *state = root ? root->find(QStringLiteral("CurrentTransportState")) : nullptr;
    co_return state ? state->text().trimmed() : QString();
}

QCoro::Task<> DlnaAvTransport::action(DlnaRenderer renderer, QString action, QString arguments) {
    // With 0 bytes to keep, call() cancels the body of a successful answer unread.
    QCoro::Task<QByteArray> calling = call(renderer, action, arguments, 0);
    co_await calling;
}

QCoro::Task<QByteArray> DlnaAvTransport::call(DlnaRenderer renderer, QString action, QString arguments,
                                              qint64 keepBytes) {
    // Both texts go into the SOAPAction header, where a line break would end the header early. The
    // check comes before anything is sent.
    if (hasControlCharacters(renderer.serviceType) || hasControlCharacters(action))
        throw UserFacingError(QStringLiteral("DLNA %1 refused: the renderer's service type is malformed").arg(action));
    HttpHeaders headers{
        {"Content-Type", "text/xml; charset=\"utf-8\""},
        {"SOAPAction", '"' + renderer.serviceType.toUtf8() + '#' + action.toUtf8() + '"'},
    };
    HttpRequest request =
        HttpRequest::post(renderer.controlUrl, soapEnvelope(action, arguments, renderer.serviceType).toUtf8(), headers);
    request.options.timeout = m_timeout;
    request.options.priority = WorkPriority::interactive;
    // The frame holds its own reference, so the client survives the wait even if this object goes;
    // no member is used below.
    std::shared_ptr<HttpClient> client = m_client;
    QCoro::Task<HttpResponse> sending = client->send(std::move(request));
    HttpResponse response = co_await sending;
    if (!response.ok()) {
        if (response.body)
            response.body->cancel();
        throw UserFacingError(QStringLiteral("DLNA %1 failed (%2)").arg(action).arg(response.status));
    }
    QByteArray kept;
    if (keepBytes > 0 && response.body) {
        // The last piece may overshoot: 60000 bytes kept plus a piece of 10000 makes 70000, which
        // left() cuts to 65536 at the end. An empty optional marks the end of the body.
        while (kept.size() < keepBytes) {
            QCoro::Task<std::optional<QByteArray>> reading = response.body->next();
            const auto piece = co_await reading;
            if (!piece)
                break;
            kept += *piece;
        }
    }
    // Reading may have stopped at the limit with more to come, so the rest is given up.
    if (response.body)
        response.body->cancel();
    co_return kept.left(keepBytes);
}

} // namespace kivo

/*
 * Builds the SOAP request body for an action and the DIDL-Lite description of a media item. Both
 * are put together by concatenation, so free text has to be escaped once for each XML level it
 * sits in. The DIDL-Lite string is escaped again when it becomes a SOAP argument, so an ampersand
 * in the media URL is escaped once in the item and twice in the envelope.
 */
#include "services/cast/dlna/didl.h"

#include "services/cast/cast_mime.h"
#include "services/cast/cast_xml.h"

namespace kivo {

// The action and its arguments go in unescaped: the arguments are markup already, so callers
// escape the values inside them, and the action must be a valid element name because it forms both
// tags.
QString soapEnvelope(const QString &action, const QString &arguments, const QString &serviceType) {
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                          "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                          "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>") +
           QStringLiteral("<u:") + action + QStringLiteral(" xmlns:u=\"") + xmlEscape(serviceType) +
           QStringLiteral("\">") + arguments + QStringLiteral("</u:") + action +
           QStringLiteral("></s:Body></s:Envelope>");
}

QString buildDidlLite(bool live, const std::optional<QString> &description, const QString &title,
                      const QString &url) {
    const QString contentType = guessCastContentType(url);
    const QString upnpClass = contentType.startsWith(QLatin1String("audio/"))
                                  ? QStringLiteral("object.item.audioItem.musicTrack")
                                  : QStringLiteral("object.item.videoItem");
    // OP=01 announces byte-range seeking, which is not offered for a live stream.
    const QString flags = live ? QStringLiteral("DLNA.ORG_OP=00;DLNA.ORG_CI=0")
                               : QStringLiteral("DLNA.ORG_OP=01;DLNA.ORG_CI=0");
    QString out = QStringLiteral("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                                 "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                                 "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
                                 "<item id=\"0\" parentID=\"-1\" restricted=\"1\">");
    out += QStringLiteral("<dc:title>") + xmlEscape(title) + QStringLiteral("</dc:title>");
    // A missing description, or one of spaces only, leaves the element out.
    const QString trimmed = description ? description->trimmed() : QString();
    if (!trimmed.isEmpty())
        out += QStringLiteral("<dc:description>") + xmlEscape(trimmed) + QStringLiteral("</dc:description>");
    out += QStringLiteral("<upnp:class>") + upnpClass + QStringLiteral("</upnp:class>");
    out += QStringLiteral("<res protocolInfo=\"http-get:*:") + contentType + QLatin1Char(':') + flags +
           QStringLiteral("\">") + xmlEscape(url) + QStringLiteral("</res>");
    out += QStringLiteral("</item></DIDL-Lite>");
    return out;
}

} // namespace kivo

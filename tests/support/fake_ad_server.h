/*
 * Builds VAST and VMAP documents by joining strings, with report URLs that point back at the same
 * loopback server, so what a player reports can be read from the recorded requests. A test fills
 * Ad values, turns them into XML with vast() or vmap(), publishes that with serveTag() and later
 * asks hits(), errorCodes() or eventsOf(). The ad's id ties the two halves together, as it is part
 * of the pixel path on the way out and the search key on the way back. Nothing is escaped, so
 * field values must already fit into XML and into a URL path.
 */
#pragma once

#include "support/fake_http_server.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kivo::test {

// An ad server on loopback: VAST and VMAP answers built from a few fields,
// and a pixel endpoint ("/px/<ad>/<event>") that records every tracking,
// impression, click and error request the player sends.
class FakeAdServer {
public:
    struct Ad {
        QString id;
        QString mediaUrl;
        // "HH:MM:SS"; empty: no Duration element.
        QString duration = QStringLiteral("00:00:40");
        // The Linear's skipoffset; empty: not skippable.
        QString skipOffset;
        // Adds a ClickThrough to the landing URL together with a ClickTracking to the "click"
        // pixel; without it the VideoClicks element is left out.
        bool clickThrough = false;
        // Icon and companion sizes; empty: none of either.
        QString iconXml;
        // Both strings are raw markup: iconXml goes inside the Linear's Icons, companionXml inside
        // CompanionAds in a second Creative beside the linear one.
        QString companionXml;
    };

    // One wildcard route answers the pixels with an empty 204, so ads and events need no
    // registration of their own.
    FakeAdServer() {
        server.route("GET", QStringLiteral("/px/*"), FakeResponse::text("", 204));
    }

    // The path shape must stay the same as in hits(), errorCodes() and eventsOf(), which rebuild
    // it to find the requests.
    QString pixel(const QString &ad, const QString &event) const {
        return server.url(QStringLiteral("/px/") + ad + u'/' + event);
    }
    // Lies outside "/px/", so opening the landing page does not count as an event of the ad.
    QString landing(const QString &ad) const { return server.url(QStringLiteral("/landing/") + ad); }

    // One InLine ad, with a tracking pixel for every event the player reports.
    QByteArray inlineAd(const Ad &ad, int sequence) const {
        // Impression, error, click and the viewability results are not in this list because they
        // have elements of their own below.
        static const QStringList events{
            "loaded", "start", "creativeView", "firstQuartile", "midpoint", "thirdQuartile", "complete", "skip",
            "pause", "resume", "mute", "unmute", "closeLinear", "playerExpand", "playerCollapse"};
        QByteArray tracking;
        for (const QString &e : events)
            tracking += "<Tracking event=\"" + e.toUtf8() + "\"><![CDATA[" + pixel(ad.id, e).toUtf8() +
                        "]]></Tracking>";
        // The leading space belongs to the value, since it is appended directly to "<Linear".
        const QByteArray skip = ad.skipOffset.isEmpty() ? QByteArray() : " skipoffset=\"" + ad.skipOffset.toUtf8() + "\"";
        const QByteArray duration =
            ad.duration.isEmpty() ? QByteArray() : "<Duration>" + ad.duration.toUtf8() + "</Duration>";
        QByteArray clicks;
        if (ad.clickThrough)
            clicks = "<VideoClicks><ClickThrough><![CDATA[" + landing(ad.id).toUtf8() +
                     "]]></ClickThrough><ClickTracking><![CDATA[" + pixel(ad.id, QStringLiteral("click")).toUtf8() +
                     "]]></ClickTracking></VideoClicks>";
        QByteArray icons;
        if (!ad.iconXml.isEmpty())
            icons = "<Icons>" + ad.iconXml.toUtf8() + "</Icons>";
        QByteArray companions;
        if (!ad.companionXml.isEmpty())
            companions = "<Creative><CompanionAds>" + ad.companionXml.toUtf8() + "</CompanionAds></Creative>";
        // In the Error URL the first "]" closes the [ERRORCODE] macro and the next two belong to
        // the "]]>" that ends the CDATA. The player puts its code in place of the macro, and
        // errorCodes() reads it back from the "code" query value.
        return "<Ad id=\"" + ad.id.toUtf8() + "\" sequence=\"" + QByteArray::number(sequence) +
               "\"><InLine><AdSystem>Loopback</AdSystem><AdTitle>" + ad.id.toUtf8() +
               "</AdTitle><Impression><![CDATA[" + pixel(ad.id, QStringLiteral("impression")).toUtf8() +
               "]]></Impression><Error><![CDATA[" + pixel(ad.id, QStringLiteral("error")).toUtf8() +
               "?code=[ERRORCODE]]]></Error><ViewableImpression><Viewable><![CDATA[" +
               pixel(ad.id, QStringLiteral("viewable")).toUtf8() + "]]></Viewable><NotViewable><![CDATA[" +
               pixel(ad.id, QStringLiteral("notViewable")).toUtf8() + "]]></NotViewable><ViewUndetermined><![CDATA[" +
               pixel(ad.id, QStringLiteral("viewUndetermined")).toUtf8() +
               "]]></ViewUndetermined></ViewableImpression><Creatives><Creative><Linear" + skip + ">" + duration +
               "<TrackingEvents>" + tracking + "</TrackingEvents>" + clicks +
               "<MediaFiles><MediaFile delivery=\"progressive\" type=\"video/mp4\" width=\"160\" height=\"120\"><![CDATA[" +
               ad.mediaUrl.toUtf8() + "]]></MediaFile></MediaFiles>" + icons + "</Linear></Creative>" + companions +
               "</Creatives></InLine></Ad>";
    }

    // Ads are numbered from 1 in list order; an empty list gives a VAST element with no Ad in it.
    QByteArray vast(const QList<Ad> &ads) const {
        QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><VAST version=\"4.2\">";
        for (int i = 0; i < ads.size(); ++i)
            body += inlineAd(ads[i], i + 1);
        return body + "</VAST>";
    }

    // A VMAP response: each break an offset ("start", "50%", "end") with
    // its ads given inline.
    QByteArray vmap(const QList<QPair<QString, QList<Ad>>> &breaks) const {
        QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<vmap:VMAP xmlns:vmap=\"http://www.iab.net/videosuite/vmap\" version=\"1.0\">";
        int n = 0;
        for (const auto &[offset, ads] : breaks) {
            // Counts before use, so the first break gets the ids "b1" and "s1".
            const QByteArray id = QByteArray::number(++n);
            // An XML declaration may stand only at the start of a document, so the one vast()
            // writes is cut off by its length before nesting. The literal measured here must stay
            // identical to the one in vast().
            body += "<vmap:AdBreak timeOffset=\"" + offset.toUtf8() + "\" breakType=\"linear\" breakId=\"b" + id +
                    "\"><vmap:AdSource id=\"s" + id +
                    "\"><vmap:VASTAdData>" + vast(ads).mid(int(qstrlen("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"))) +
                    "</vmap:VASTAdData></vmap:AdSource></vmap:AdBreak>";
        }
        return body + "</vmap:VMAP>";
    }

    // Serves a response as the ad tag "/tag/<name>".
    QString serveTag(const QString &name, const QByteArray &xml) {
        server.route("GET", QStringLiteral("/tag/") + name, FakeResponse::text(xml, 200, "application/xml; charset=utf-8"));
        return server.url(QStringLiteral("/tag/") + name);
    }

    // Pixel requests of an ad's event, and the error codes its error URL got.
    int hits(const QString &ad, const QString &event) const {
        return server.requestCount(QStringLiteral("/px/") + ad + u'/' + event);
    }
    // Gives one entry for each error request, repeats included, in the order the server lists
    // them.
    QStringList errorCodes(const QString &ad) const {
        QStringList codes;
        for (const RecordedRequest &r : server.requests())
            if (r.path == QStringLiteral("/px/") + ad + QStringLiteral("/error"))
                codes << r.queryValue(QStringLiteral("code"));
        return codes;
    }
    // The ad's events the pixel endpoint has seen, in arrival order.
    QStringList eventsOf(const QString &ad) const {
        QStringList out;
        // The closing slash keeps ad "a1" from also collecting the events of "a10".
        const QString prefix = QStringLiteral("/px/") + ad + u'/';
        for (const RecordedRequest &r : server.requests())
            if (r.path.startsWith(prefix))
                out << r.path.mid(prefix.size());
        return out;
    }

    FakeHttpServer server;
};

} // namespace kivo::test

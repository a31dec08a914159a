// Casting tests against real receivers inside a private user and network
// namespace, so no datagram leaves the machine: the test runs itself again
// under `unshare -rn`, where a veth pair gives it a LAN of its own.
#pragma once

#include "services/cast/cast_xml.h"
#include "services/cast/dlna/didl.h"
#include "services/cast/dlna/dlna_discovery.h"
#include "services/network/http_client.h"
#include "support/test_netns.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <chrono>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace kivo::test {

// gmediarender on kv0 with null sinks that keep the clock (a plain fakesink
// races to the end of the stream), its log on its standard output.
inline QStringList gmediarenderArguments(const QString &name, const QString &uuid) {
    return {QStringLiteral("-I"),
            QStringLiteral("kv0"),
            QStringLiteral("-f"),
            name,
            QStringLiteral("-u"),
            uuid,
            QStringLiteral("--gstout-audiopipe"),
            QStringLiteral("fakesink sync=true"),
            QStringLiteral("--gstout-videopipe"),
            QStringLiteral("fakesink sync=true"),
            QStringLiteral("--logfile"),
            QStringLiteral("stdout")};
}

// One AVTransport query of the renderer: the text of the answer's `element`.
inline QCoro::Task<QString> avTransportQuery(HttpClient &client, DlnaRenderer renderer, QString action,
                                             QString element) {
    HttpRequest request = HttpRequest::post(
        renderer.controlUrl,
        soapEnvelope(action, QStringLiteral("<InstanceID>0</InstanceID>"), renderer.serviceType).toUtf8(),
        HttpHeaders{{"Content-Type", "text/xml; charset=\"utf-8\""},
                    {"SOAPAction", '"' + renderer.serviceType.toUtf8() + '#' + action.toUtf8() + '"'}});
    request.options.timeout = std::chrono::seconds(5);
    QCoro::Task<HttpResult> fetching = client.fetch(std::move(request));
    const HttpResult result = co_await fetching;
    const auto root = parseSmallXml(result.text());
    const XmlElement *found = root ? root->find(element) : nullptr;
    co_return found ? found->text() : QStringLiteral("<status %1>").arg(result.status);
}

inline QCoro::Task<QString> transportState(HttpClient &client, DlnaRenderer renderer) {
    return avTransportQuery(client, std::move(renderer), QStringLiteral("GetTransportInfo"),
                            QStringLiteral("CurrentTransportState"));
}

inline QCoro::Task<QString> relTime(HttpClient &client, DlnaRenderer renderer) {
    return avTransportQuery(client, std::move(renderer), QStringLiteral("GetPositionInfo"), QStringLiteral("RelTime"));
}

// Seconds of an "H:MM:SS(.fff)" time, -1 for anything else.
inline int relTimeSeconds(const QString &relTime) {
    const QStringList parts = relTime.section(QLatin1Char('.'), 0, 0).split(QLatin1Char(':'));
    if (parts.size() != 3)
        return -1;
    return parts[0].toInt() * 3600 + parts[1].toInt() * 60 + parts[2].toInt();
}

// A child process that is ended with the test.
struct TestProcess {
    QProcess process;
    ~TestProcess() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
};

} // namespace kivo::test

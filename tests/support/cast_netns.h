// Casting tests against real receivers inside a private user and network
// namespace, so no datagram leaves the machine: the test runs itself again
// under `unshare -rn`, where a veth pair gives it a LAN of its own.
#pragma once

#include "services/cast/cast_xml.h"
#include "services/cast/dlna/didl.h"
#include "services/cast/dlna/dlna_discovery.h"
#include "services/network/http_client.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <chrono>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace kivo::test {

inline constexpr const char *kCastNamespaceVariable = "KIVO_CAST_NETNS";

inline bool insideCastNamespace() {
    return qEnvironmentVariable(kCastNamespaceVariable) == QLatin1String("1");
}

// Runs this one test again inside a fresh user and network namespace,
// waiting at most `limitMs` for it. Skips when the namespace or a tool is
// unavailable.
inline void runInsideCastNamespace(const char *testName, int limitMs = 180000) {
    for (const char *tool : {"unshare", "ip"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QStringLiteral("true")});
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0)
        GTEST_SKIP() << "a network namespace cannot be created here: " << probe.readAllStandardError().toStdString();
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kCastNamespaceVariable), QStringLiteral("1"));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::MergedChannels);
    inner.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QCoreApplication::applicationFilePath(),
                                            QStringLiteral("--gtest_filter=") + QLatin1String(testName)});
    ASSERT_TRUE(inner.waitForFinished(limitMs)) << "the test inside the namespace did not finish";
    const QString out = QString::fromUtf8(inner.readAll());
    if (out.contains(QLatin1String("[  SKIPPED ]"))) {
        const auto m = QRegularExpression(QStringLiteral("Skipped\\s*\\n([^\\n]*)")).match(out);
        GTEST_SKIP() << (m.hasMatch() ? m.captured(1).toStdString() : std::string("skipped inside the namespace"));
    }
    EXPECT_EQ(inner.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("[  PASSED  ] 1 test"))) << out.toStdString();
}

inline bool runTool(const QString &program, const QStringList &args, QString *error = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                 QString::fromUtf8(p.readAll());
    return ok;
}

// A LAN inside the namespace: a veth pair, 10.77.0.1 on kv0, multicast routed there.
inline bool setUpCastLan(QString *error) {
    const auto ip = [&](const QString &args) { return runTool(QStringLiteral("ip"), args.split(QLatin1Char(' ')), error); };
    return ip(QStringLiteral("link set lo up")) && ip(QStringLiteral("link add kv0 type veth peer name kv1")) &&
           ip(QStringLiteral("addr add 10.77.0.1/24 dev kv0")) && ip(QStringLiteral("link set kv0 up")) &&
           ip(QStringLiteral("link set kv1 up")) && ip(QStringLiteral("route add 224.0.0.0/4 dev kv0"));
}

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

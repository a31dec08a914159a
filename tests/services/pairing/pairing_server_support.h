/*
 * Lets tests drive a real pairing server over HTTP from a single thread. The fixture builds the
 * server on loopback with a manual clock, fakes and a recording confirmer, and sends it requests
 * through curl as a child process. startServer must run before url or post, since both read the
 * port of the running server. runCurl turns the event loop while curl works, then splits its
 * output for the test to compare.
 */
#pragma once

#include "pairing_fakes.h"

#include "core/clock.h"
#include "services/pairing/source_pairing_server.h"
#include "support/recording_pairing_confirmer.h"
#include "support/test_env.h"

#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace kivo::test {

struct CurlAnswer {
    int status = 0;
    QByteArray body;
    QByteArray headers;
};

// Runs curl while the event loop turns (the server answers on this thread).
inline CurlAnswer runCurl(QStringList args) {
    QProcess curl;
    QEventLoop loop;
    QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&curl, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(60'000);
    args = QStringList{"-s", "-S", "--max-time", "50", "-D", "/dev/stderr", "-w", "\n%{http_code}"} + args;
    curl.start(findProgram(QStringLiteral("curl")), args);
    // When curl cannot start, errorOccurred may fire before the loop runs and its quit is lost;
    // entering the loop would then last until the 60-second guard.
    if (curl.state() != QProcess::NotRunning)
        loop.exec();
    CurlAnswer answer;
    QByteArray out = curl.readAllStandardOutput();
    // The -w format puts a newline and the status after the body, so the last newline is the cut
    // even if the body has its own.
    const qsizetype cut = out.lastIndexOf('\n');
    answer.status = out.mid(cut + 1).toInt();
    answer.body = out.left(cut);
    answer.headers = curl.readAllStandardError();
    return answer;
}

// A pairing server on a free loopback port over an in-memory library.
class PairingServerTest : public ::testing::Test {
protected:
    void SetUp() override { KIVO_REQUIRE_PROGRAM("curl"); }

    SourcePairingServer &startServer(SourcePairingServer::Options o = {}) {
        o.clock = &clock;
        o.confirmer = &confirmer;
        // Port 0 lets the system pick a free port; a test that needs the fixed range builds its
        // own server.
        if (o.firstPort == SourcePairingServer::kFirstPort)
            o.firstPort = 0;
        o.bindAddress = QStringLiteral("127.0.0.1");
        if (!o.interfaces)
            o.interfaces = [] { return QList<PairingInterface>{{"eth0", {"192.168.1.20"}}}; };
        server = std::make_unique<SourcePairingServer>(host, profiles, o);
        server->start();
        return *server;
    }
    QString url(const QString &pathAndQuery) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server->port()).arg(pathAndQuery);
    }
    CurlAnswer post(const QString &path, const QByteArray &body, QStringList extra = {}) {
        return runCurl(QStringList{"-X", "POST", "-H", "Content-Type: application/json", "--data-binary",
                                   body, url(path)} +
                       extra);
    }
    static Json jsonOf(const CurlAnswer &a) {
        try {
            return Json::parse(a.body.toStdString());
        } catch (...) {
            return nullptr;
        }
    }
    QByteArray tokenBody(const QString &secret, const QByteArray &rest = {}) const {
        QByteArray body = "{\"token\":\"" + secret.toUtf8() + "\"";
        if (!rest.isEmpty())
            body += "," + rest;
        return body + "}";
    }

    ManualClock clock;
    FakePairingHost host;
    FakePairingProfiles profiles;
    RecordingPairingConfirmer confirmer;
    // Declared last so that it is destroyed first, while the clock, fakes and confirmer it was
    // given still exist.
    std::unique_ptr<SourcePairingServer> server;
};

} // namespace kivo::test

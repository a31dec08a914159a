/*
 * Checks the pairing server from the outside: port choice, codes and their expiry, routes, body
 * limits, waits after wrong codes, confirmed exports and the advertised links. Most tests start
 * the fixture's server, copy its token or PIN, send curl requests and compare status and body
 * exactly. Time moves only through the manual clock, so expiry and waits of many seconds are
 * tested to the millisecond without sleeping. Two tests build servers of their own, one to use the
 * real port range and one to present an emulator's address, and the last checks the address choice
 * without a server.
 */
#include "pairing_server_support.h"

#include "services/deep_links/pair_link.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>

using namespace kivo;
using namespace kivo::test;

TEST_F(PairingServerTest, TakesTheFirstFreePortOfItsRange) {
    // Ports 19287 to 19305 held: the server gets 19306.
    std::vector<std::unique_ptr<QTcpServer>> held;
    // These 19 sockets leave one port of the 20-port range free, so the server has to walk past
    // every held port to reach it.
    for (int port = 19287; port <= 19305; ++port) {
        auto socket = std::make_unique<QTcpServer>();
        if (!socket->listen(QHostAddress::AnyIPv4, quint16(port)))
            GTEST_SKIP() << "port " << port << " is taken by another program";
        held.push_back(std::move(socket));
    }
    SourcePairingServer::Options o;
    o.clock = &clock;
    o.interfaces = [] { return QList<PairingInterface>{}; };
    SourcePairingServer first(host, profiles, o);
    try {
        // With the other 19 ports held by this test, a failure here can only mean that the last
        // one is in use elsewhere, so the test skips instead of failing.
        first.start();
    } catch (const PairingStateError &) {
        GTEST_SKIP() << "port 19306 is taken by another program";
    }
    EXPECT_EQ(first.port(), 19306);
    // The port has to be given back before the next socket can hold it and fill the range.
    first.stop();

    auto last = std::make_unique<QTcpServer>();
    if (!last->listen(QHostAddress::AnyIPv4, 19306))
        GTEST_SKIP() << "port 19306 is taken by another program";
    held.push_back(std::move(last));
    SourcePairingServer second(host, profiles, o);
    try {
        second.start();
        // Reached only when start does not throw, which would mean that the server found a port
        // outside the held ones.
        ADD_FAILURE() << "started on " << second.port();
    } catch (const PairingStateError &e) {
        EXPECT_TRUE(e.printed().startsWith(u"Bad state: Could not bind pairing port: ")) << e.what();
    }
    EXPECT_FALSE(second.running());
    // Without a LAN address the links are none.
    EXPECT_FALSE(first.qrPayloadUri().has_value());
}

TEST_F(PairingServerTest, PinAndTokenUnlockUntilTheyExpire) {
    SourcePairingServer &s = startServer();
    host.list = {pairingSource("a", "A")};
    // Token and PIN are copied now because rotateToken replaces them, and the old values are
    // needed later to show that they stop working.
    const QString token = *s.token();
    const QString pin = *s.pin();
    ASSERT_EQ(token.size(), 22);
    ASSERT_EQ(pin.size(), 6);
    // The alphabet has no I, O, 0 or 1, characters that are easily confused when a PIN is read off
    // a screen.
    for (const QChar c : pin)
        EXPECT_TRUE(QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789").contains(c)) << pin.toStdString();

    // A lower-case PIN unlocks the page and the API.
    CurlAnswer page = runCurl({url(QStringLiteral("/pair?c=") + pin.toLower())});
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("<title>Pair with this device · KIVO</title>"));
    EXPECT_TRUE(page.headers.toLower().contains("cache-control: no-store"));
    EXPECT_TRUE(page.headers.toLower().contains("content-type: text/html; charset=utf-8"));
    CurlAnswer session = post(QStringLiteral("/api/session"), tokenBody(pin.toLower()));
    EXPECT_EQ(session.status, 200);
    EXPECT_EQ(
        jsonOf(session).dump(),
        R"({"ok":true,"sourceCount":1,"sources":[{"id":"a","name":"A","type":"m3u"}],"syncBackend":"none",)"
        R"("syncConfigured":false,"capabilities":["add","import","export","syncSettings"]})");

    // The token with one letter in the other case does not.
    QString changed = token;
    // Only the first letter changes its case, so the two tokens differ in a single character and a
    // comparison that ignores case would wrongly accept it.
    for (int i = 0; i < changed.size(); ++i) {
        if (changed[i].isLetter()) {
            changed[i] = changed[i].isUpper() ? changed[i].toLower() : changed[i].toUpper();
            break;
        }
    }
    EXPECT_EQ(post(QStringLiteral("/api/session"), tokenBody(changed)).status, 401);
    EXPECT_EQ(post(QStringLiteral("/api/session"), tokenBody(token)).status, 200);
    // The header and the query carry it too; a blank body is an empty object.
    EXPECT_EQ(post(QStringLiteral("/api/session"), "  ", {"-H", "x-kivo-token: " + token}).status, 200);
    EXPECT_EQ(post(QStringLiteral("/api/session?t=") + token, "").status, 200);

    // Past 900 seconds: 401 and the inactive page.
    clock.advanceMs(SourcePairingServer::kValidityMs);
    const CurlAnswer expired = post(QStringLiteral("/api/session"), tokenBody(token));
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(jsonOf(expired).dump(), R"({"ok":false,"error":"Invalid or expired token"})");
    EXPECT_TRUE(runCurl({url(QStringLiteral("/?t=") + token)}).body.contains("Pairing not active"));

    // A new code works at once and the old one no more.
    s.rotateToken();
    EXPECT_EQ(post(QStringLiteral("/api/session"), tokenBody(*s.token())).status, 200);
    EXPECT_EQ(post(QStringLiteral("/api/session"), tokenBody(token)).status, 401);
    // A live session with a wrong code shows the unlock page with its error line.
    const CurlAnswer wrong = runCurl({url(QStringLiteral("/pair?c=WRONG1"))});
    EXPECT_TRUE(wrong.body.contains("That code or link is invalid"));
    // Opening the page without a code is not a failed attempt to unlock it, so the error line has
    // to be absent.
    EXPECT_FALSE(runCurl({url(QStringLiteral("/"))}).body.contains("That code or link is invalid"));
}

TEST_F(PairingServerTest, RoutesAndRequestFailures) {
    SourcePairingServer &s = startServer();
    host.list = {pairingSource("a", "A"), pairingSource("b", "B")};
    const QString token = *s.token();
    // A wrong body token beats a right header.
    EXPECT_EQ(post(QStringLiteral("/api/session"), tokenBody(QStringLiteral("nope")),
                   {"-H", "x-kivo-token: " + token})
                  .status,
              401);
    // A null answer stands for the plain "Not found" text. The two "Invalid JSON" rows carry no
    // token and still get 400 instead of 401, so the body is parsed before the token is checked;
    // "[1,2]" is valid JSON but not an object. A source list of null, blank and empty entries
    // counts as an empty one. A known path with the wrong method gives 404, as does "/pair/" with
    // its trailing slash.
    const struct {
        QString method;
        QString path;
        QByteArray body;
        int status;
        const char *answer;
    } cases[] = {
        {"POST", "/api/export", tokenBody(token, R"("sourceIds":[])"), 400,
         R"({"ok":false,"error":"No sources selected"})"},
        {"POST", "/api/export", tokenBody(token, R"("sourceIds":[null," ",""])"), 400,
         R"({"ok":false,"error":"No sources selected"})"},
        {"POST", "/api/session", "[1,2]", 400, R"({"ok":false,"error":"Invalid JSON"})"},
        {"POST", "/api/session", "{bad", 400, R"({"ok":false,"error":"Invalid JSON"})"},
        {"POST", "/api/add", tokenBody(token, R"("type":"m3u")"), 400,
         R"({"ok":false,"error":"Invalid argument(s): Playlist URL required"})"},
        {"GET", "/api/session", {}, 404, nullptr},
        {"POST", "/", tokenBody(token), 404, nullptr},
        {"GET", "/pair/", {}, 404, nullptr},
        {"PUT", "/api/add", tokenBody(token), 404, nullptr},
    };
    for (const auto &c : cases) {
        QStringList args{"-X", c.method};
        // Without this option curl sends no body, which the GET rows need.
        if (!c.body.isEmpty())
            args << "--data-binary" << c.body;
        const CurlAnswer a = runCurl(args << url(c.path));
        EXPECT_EQ(a.status, c.status) << c.method.toStdString() << " " << c.path.toStdString();
        if (c.answer)
            EXPECT_EQ(a.body, QByteArray(c.answer)) << c.path.toStdString();
        else
            EXPECT_EQ(a.body, QByteArray("Not found"));
        EXPECT_TRUE(a.headers.toLower().contains("cache-control: no-store"));
    }
    // A token that is no text ends in the plain failure.
    EXPECT_EQ(post(QStringLiteral("/api/session"), R"({"token":5})").body, QByteArray("Error"));

    // Adding through the API raises the event and answers the payload's name.
    int added = 0;
    // The server emits on this thread while runCurl turns the loop, so the counter can be read as
    // soon as the post returns.
    QObject::connect(&s, &SourcePairingServer::sourceAdded, [&](const SourcePairingAdded &a) {
        ++added;
        EXPECT_EQ(a.name, QStringLiteral("Mine"));
    });
    const CurlAnswer add =
        post(QStringLiteral("/api/add"),
             tokenBody(token, R"("type":"custom","url":"http://c/root.json","name":"Mine")"));
    EXPECT_EQ(add.body, QByteArray(R"({"ok":true,"name":"Mine","type":"custom"})"));
    EXPECT_EQ(added, 1);
}

TEST_F(PairingServerTest, BodiesAreCapped) {
    SourcePairingServer &s = startServer();
    const QString token = *s.token();
    // The padding alone is 2 MiB, so with the token and braces around it the body is slightly
    // larger than that.
    QByteArray big = tokenBody(token, "\"pad\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"");
    QByteArray medium = tokenBody(token, "\"pad\":\"" + QByteArray(100 * 1024, 'x') + "\"");
    // The process id in the name keeps test runs that happen at the same time from overwriting
    // each other's file.
    const QString file =
        QDir::temp().filePath(QStringLiteral("kivo-pairing-%1.json").arg(QCoreApplication::applicationPid()));
    // The same 100 KiB body is too large for add but not for import, so the limit depends on the
    // route. Its 400 from import shows that the body got past the size check and failed on its
    // content.
    for (const auto &[path, body, status] : {std::tuple{QStringLiteral("/api/import"), big, 413},
                                             std::tuple{QStringLiteral("/api/add"), medium, 413},
                                             std::tuple{QStringLiteral("/api/import"), medium, 400}}) {
        // curl reads the body from a file because 2 MiB is more than a single command-line
        // argument may hold on Linux. Opening for writing empties the file left by the previous
        // round.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
        // Closing flushes the data, so curl finds the whole body.
        f.close();
        const CurlAnswer a = runCurl(
            {"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", "@" + file, url(path)});
        EXPECT_EQ(a.status, status) << path.toStdString() << " " << body.size();
    }
    QFile::remove(file);
}

TEST_F(PairingServerTest, WrongCodesMakeTheAddressWaitAndRenewThePin) {
    SourcePairingServer &s = startServer();
    const QString token = *s.token();
    const QString firstPin = *s.pin();
    int changes = 0;
    QObject::connect(&s, &SourcePairingServer::codesChanged, [&] { ++changes; });
    // The failure that reaches the limit is itself still answered with 401; the wait only applies
    // to requests after it.
    for (int i = 0; i < SourcePairingServer::kAttemptsBeforeWait; ++i)
        EXPECT_EQ(post(QStringLiteral("/api/session"), tokenBody(QStringLiteral("WRONG%1").arg(i))).status,
                  401);
    // That address now waits, even with the right code; another one does not.
    const CurlAnswer waiting = post(QStringLiteral("/api/session"), tokenBody(token));
    EXPECT_EQ(waiting.status, 429);
    EXPECT_TRUE(waiting.headers.toLower().contains("retry-after: 1"));
    EXPECT_EQ(jsonOf(waiting)["ok"], false);
    EXPECT_EQ(post(QStringLiteral("/api/session"), tokenBody(token), {"--interface", "127.0.0.2"}).status,
              200);
    // The page shares the wait with the API, so switching routes does not get around it.
    EXPECT_EQ(runCurl({url(QStringLiteral("/pair?c=") + firstPin)}).status, 429);

    // Each later failure doubles the wait; the tenth renews the PIN.
    std::int64_t waitMs = 1000;
    for (int i = SourcePairingServer::kAttemptsBeforeWait; i < SourcePairingServer::kAttemptsBeforeNewPin;
         ++i) {
        // Advancing by exactly the wait is enough for the next attempt to be judged again. The
        // requests refused with 429 above therefore did not lengthen the wait.
        clock.advanceMs(waitMs);
        EXPECT_EQ(post(QStringLiteral("/api/session"), tokenBody(QStringLiteral("BAD"))).status, 401) << i;
        waitMs *= 2;
    }
    // One signal for ten failures: the first nine leave the codes alone, and the tenth replaces
    // the PIN but keeps the token.
    EXPECT_EQ(changes, 1);
    EXPECT_NE(*s.pin(), firstPin);
    EXPECT_EQ(*s.token(), token);
    // The tenth failure set a wait of 32 seconds.
    ASSERT_EQ(waitMs, 32'000);
    // At 31,999 ms the right token is still refused, and one more millisecond ends the wait.
    clock.advanceMs(waitMs - 1);
    EXPECT_EQ(post(QStringLiteral("/api/session"), tokenBody(token)).status, 429);
    clock.advanceMs(1);
    // The old PIN counts as one more failure and starts another wait, so the clock then moves 64
    // seconds, the next doubling. All the steps add up to 127 seconds, far below the 900 after
    // which the token would expire.
    EXPECT_EQ(post(QStringLiteral("/api/session"), tokenBody(firstPin)).status, 401);
    clock.advanceMs(2 * waitMs);
    EXPECT_EQ(post(QStringLiteral("/api/session"), tokenBody(*s.pin())).status, 200);
}

TEST_F(PairingServerTest, AnExportWaitsForThisDevice) {
    SourcePairingServer &s = startServer();
    host.list = {pairingSource("a", "A", IptvSourceType::xtream, QStringLiteral("secret-pw")),
                 pairingSource("b", "B")};
    profiles.settings.backend = SyncBackend::webdav;
    profiles.settings.webdavUrl = QStringLiteral("https://dav.example/kivo");
    profiles.settings.password = QStringLiteral("dav-pw");
    const QString token = *s.token();

    // Holding the question keeps the request open, so the state before the user's answer can be
    // inspected.
    confirmer.hold();
    // runCurl would not return before the answer arrives, and the answer depends on the release
    // further down, so this process is started directly.
    QProcess curl;
    curl.start(findProgram(QStringLiteral("curl")),
               {"-s", "-w", "\n%{http_code}", "-X", "POST", "--data-binary",
                tokenBody(token, R"("sourceIds":["a"],"includeSyncSettings":true)"),
                url(QStringLiteral("/api/export"))});
    QElapsedTimer waited;
    waited.start();
    // The server needs this event loop to accept the request and ask its question. The same timer
    // also limits the second loop, which gives both together 60 seconds.
    while (confirmer.waiting() == 0 && waited.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Has to stop the test on failure, because the lines below read the first recorded question.
    ASSERT_EQ(confirmer.waiting(), 1);
    EXPECT_EQ(curl.state(), QProcess::Running);
    // Nothing may be exported before the user has agreed.
    EXPECT_TRUE(host.exports.isEmpty());
    EXPECT_EQ(confirmer.asked[0].kind, PairingQuestion::Kind::exportSources);
    EXPECT_EQ(confirmer.asked[0].sourceCount, 1);
    EXPECT_EQ(confirmer.asked[0].detail, QStringLiteral("webdav"));
    confirmer.release();
    while (curl.state() != QProcess::NotRunning && waited.elapsed() < 60'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const QByteArray out = curl.readAllStandardOutput();
    EXPECT_TRUE(out.endsWith("\n200")) << out.toStdString();
    // A download without the app's seal carries no secret.
    EXPECT_FALSE(out.contains("secret-pw"));
    EXPECT_FALSE(out.contains("dav-pw"));
    // The status line added by -w is cut off first, since it is not part of the JSON.
    const Json answer = Json::parse(out.left(out.lastIndexOf('\n')).toStdString());
    EXPECT_EQ(answer["count"], 1);
    EXPECT_EQ(answer["document"]["secretsMode"], "omitted");
    EXPECT_EQ(answer["syncSettings"]["backend"], "webdav");

    // A refusal answers 403.
    confirmer.answer = false;
    // This body has no "sourceIds" member at all. Unlike an empty list, which gets 400, it reaches
    // the question and is then declined.
    const CurlAnswer refused = post(QStringLiteral("/api/export"), tokenBody(token));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, QByteArray(R"({"ok":false,"error":"The export was declined on this device"})"));
}

TEST_F(PairingServerTest, LinksAndAddresses) {
    SourcePairingServer &s = startServer();
    const QString port = QString::number(s.port());
    // The advertised host comes from the interface list and not from the loopback address the
    // server is bound to.
    EXPECT_EQ(s.effectiveHost(), QStringLiteral("192.168.1.20"));
    EXPECT_EQ(s.adbForwardCommand(), std::nullopt);
    EXPECT_FALSE(s.isEmulatorNetwork());
    EXPECT_EQ(s.pairingUri()->toString(), "http://192.168.1.20:" + port + "/pair?t=" + *s.token());
    EXPECT_EQ(s.pairingHomeUri()->toString(), "http://192.168.1.20:" + port + "/");
    // Parsing the app link again proves that port, token and PIN survive being written into it and
    // read back.
    const std::optional<KivoPairRequest> parsed = parseKivoPairLink(*s.appPairUri());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->port, s.port());
    EXPECT_EQ(parsed->token, *s.token());
    EXPECT_EQ(parsed->code, *s.pin());
    EXPECT_EQ(s.qrPayloadUri()->toString(), s.httpsPairUri()->toString());

    // Stopping takes the links away, so no address is offered that nobody answers.
    s.stop();
    EXPECT_FALSE(s.pairingUri().has_value());
    SourcePairingServer::Options o;
    o.interfaces = [] { return QList<PairingInterface>{{"eth0", {"10.0.2.15"}}}; };
    o.firstPort = 0;
    o.bindAddress = QStringLiteral("127.0.0.1");
    SourcePairingServer emulator(host, profiles, o);
    emulator.start();
    EXPECT_EQ(emulator.effectiveHost(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(emulator.adbForwardCommand(), QStringLiteral("adb forward tcp:%1 tcp:%1").arg(emulator.port()));
    EXPECT_TRUE(emulator.isEmulatorNetwork());
}

TEST(PairingLanAddress, ChoiceTable) {
    const struct {
        QList<PairingInterface> interfaces;
        std::optional<QString> chosen;
    } cases[] = {
        {{}, std::nullopt},
        {{{"vEthernet (WSL)", {"172.20.0.1"}}, {"Wi-Fi", {"192.168.1.20"}}}, QStringLiteral("192.168.1.20")},
        // Only a skipped interface has an address: the second pass takes it.
        {{{"vEthernet (WSL)", {"172.20.0.1"}}}, QStringLiteral("172.20.0.1")},
        {{{"eth0", {"169.254.1.1", "10.1.1.5"}}}, QStringLiteral("10.1.1.5")},
        {{{"docker0", {"172.17.0.1"}}, {"eth0", {"169.254.9.9"}}}, QStringLiteral("172.17.0.1")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SourcePairingServer::chooseLanIpv4(c.interfaces), c.chosen);
    // The 10.0.3 network counts as an emulator too, besides the 10.0.2 one used in
    // LinksAndAddresses.
    EXPECT_TRUE(SourcePairingServer::looksLikeEmulatorIpv4(QStringLiteral("10.0.3.2")));
    EXPECT_FALSE(SourcePairingServer::looksLikeEmulatorIpv4(QStringLiteral("192.168.1.20")));
    // Having no address must not be taken for an emulator.
    EXPECT_FALSE(SourcePairingServer::looksLikeEmulatorIpv4(std::nullopt));
}

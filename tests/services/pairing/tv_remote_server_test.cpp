/*
 * Checks the phone remote server: its token-protected pages, the JSON commands it accepts, its
 * ports and addresses, and the HTML it builds. A test starts the server on loopback, sends
 * requests with curl and compares the answers byte for byte, so a changed text or member order
 * fails here. Accepted commands also come out as a signal, which the command test collects and
 * compares with the answers. The manual clock drives token expiry. The page test needs no server,
 * since it calls the text and HTML functions directly.
 */
#include "pairing_server_support.h"

#include "l10n/text_lookup.h"
#include "services/pairing/tv_remote_server.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryFile>

using namespace kivo;
using namespace kivo::test;

namespace {

// The answers are compared with English texts, so the language is fixed here and does not depend
// on the machine.
TvRemoteUiStrings englishStrings() {
    return tvRemoteUiStringsFor(lookupAppLocalizations(u"en"), QStringLiteral("en"));
}

class TvRemoteServerTest : public ::testing::Test {
protected:
    void SetUp() override { KIVO_REQUIRE_PROGRAM("curl"); }

    TvRemoteServer &startServer(QList<PairingInterface> interfaces = {{"eth0", {"192.168.1.20"}}}) {
        TvRemoteServer::Options o;
        o.clock = &clock;
        o.firstPort = 0;
        o.bindAddress = QStringLiteral("127.0.0.1");
        // The list is captured by value because the callback outlives this call.
        o.interfaces = [interfaces] { return interfaces; };
        server = std::make_unique<TvRemoteServer>(englishStrings(), o);
        server->start();
        return *server;
    }
    QString url(const QString &pathAndQuery) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server->port()).arg(pathAndQuery);
    }
    // The body becomes a curl argument, so one that starts with "@" is taken as the name of a file
    // to send. TokenSourcesAndBadBodies uses this.
    CurlAnswer post(const QByteArray &body, QStringList extra = {}, const QString &path = "/api/remote") {
        return runCurl(QStringList{"-X", "POST", "-H", "Content-Type: application/json", "--data-binary", body,
                                   url(path)} +
                       extra);
    }
    // Reads the token at the moment of the call, so after a rotation it carries the new one. The
    // server must hold a token, and the added members must not be empty because a comma comes
    // before them.
    QByteArray withToken(const QByteArray &rest) const {
        return "{\"token\":\"" + server->token()->toUtf8() + "\"," + rest + "}";
    }

    // Declared before the server so that it outlives it; the server keeps a pointer to this clock.
    ManualClock clock;
    std::unique_ptr<TvRemoteServer> server;
};

} // namespace

TEST_F(TvRemoteServerTest, PagesNeedTheCurrentToken) {
    TvRemoteServer &s = startServer();
    const QString token = *s.token();
    ASSERT_EQ(token.size(), 22);
    // These characters need no escaping in a URL, so the token can stand in the query as it is.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22}$")).match(token).hasMatch());
    EXPECT_EQ(s.remoteUri()->toString(),
              QStringLiteral("http://192.168.1.20:%1/remote?t=%2").arg(s.port()).arg(token));

    // Both paths serve the same page and follow the same token rule.
    for (const QString path : {QStringLiteral("/remote"), QStringLiteral("/")}) {
        const CurlAnswer page = runCurl({url(path + "?t=" + token)});
        EXPECT_EQ(page.status, 200) << path.toStdString();
        EXPECT_TRUE(page.body.contains("<title>Phone remote · KIVO</title>"));
        EXPECT_TRUE(page.headers.toLower().contains("cache-control: no-store"));
        EXPECT_TRUE(page.headers.toLower().contains("content-type: text/html; charset=utf-8"));
        // A missing, a wrong and an empty token all end in the expired page, so an empty value is
        // never taken as a match.
        for (const QString &bad : {QString(), QStringLiteral("?t=other"), QStringLiteral("?t=")}) {
            const CurlAnswer refused = runCurl({url(path + bad)});
            EXPECT_EQ(refused.status, 401) << (path + bad).toStdString();
            EXPECT_TRUE(refused.body.contains("<title>Session expired · KIVO</title>"));
        }
    }
    // The -I option sends a HEAD request. It gets 404 although a GET of the same address gives the
    // page.
    EXPECT_EQ(runCurl({"-I", url("/remote?t=" + token)}).status, 404);
    const CurlAnswer other = runCurl({url("/api/remote")});
    EXPECT_EQ(other.status, 404);
    EXPECT_EQ(other.body, QByteArray("Not found"));

    // 900 seconds on the monotonic clock end the token.
    clock.advanceMs(TvRemoteServer::kValidityMs - 1);
    EXPECT_EQ(runCurl({url("/remote?t=" + token)}).status, 200);
    clock.advanceMs(1);
    EXPECT_EQ(runCurl({url("/remote?t=" + token)}).status, 401);
    // An expired token is still held by the server, which is why withToken can send it; the
    // refusal comes from the clock alone.
    EXPECT_EQ(post(withToken(R"("kind":"search","value":"x")")).status, 401);

    // A new code works at once and the old one no more.
    s.rotateToken();
    EXPECT_NE(*s.token(), token);
    EXPECT_EQ(runCurl({url("/remote?t=" + *s.token())}).status, 200);
    EXPECT_EQ(runCurl({url("/remote?t=" + token)}).status, 401);
    // Built by hand because withToken would put in the new token.
    const CurlAnswer old = post("{\"token\":\"" + token.toUtf8() + R"(","kind":"search","value":"x"})");
    EXPECT_EQ(old.status, 401);
    EXPECT_EQ(old.body, QByteArray(R"({"ok":false,"code":"bad_token","error":"Invalid or expired token"})"));
}

TEST_F(TvRemoteServerTest, CommandTable) {
    TvRemoteServer &s = startServer();
    std::vector<TvRemoteCommand> received;
    QObject::connect(&s, &TvRemoteServer::commandReceived,
                     [&](const TvRemoteCommand &c) { received.push_back(c); });
    // The kind is trimmed, lower-cased and mapped from its aliases, so "ch" and "number" both
    // answer "channel", while an unknown one is echoed as "zap". Channel numbers come back in
    // plain decimal: "007" gives 7 and "0x2A" gives 42. Zero, negative numbers and one too large
    // for 64 bits are all refused as invalid.
    const struct {
        // The text is looked up in "value" first and then in members such as "text" or "query". A
        // null "value" counts as absent and lets "query" step in, but an empty one counts as
        // given, so "text" is ignored and the search is refused.
        QByteArray rest;
        int status;
        const char *answer;
    } cases[] = {
        {R"("kind":"Search","value":"  news  ")", 200, R"({"ok":true,"kind":"search","value":"news"})"},
        {R"("kind":"ch","value":"007")", 200, R"({"ok":true,"kind":"channel","value":"7"})"},
        {R"("kind":"number","value":"0x2A")", 200, R"({"ok":true,"kind":"channel","value":"42"})"},
        {R"("kind":"channel","value":"0")", 400,
         R"({"ok":false,"code":"channel_invalid","error":"Channel number must be a positive integer"})"},
        {R"("kind":"channel","value":"-3")", 400,
         R"({"ok":false,"code":"channel_invalid","error":"Channel number must be a positive integer"})"},
        {R"("kind":"channel","value":"abc")", 400,
         R"({"ok":false,"code":"channel_invalid","error":"Channel number must be a positive integer"})"},
        {R"("kind":"channel","value":"99999999999999999999")", 400,
         R"({"ok":false,"code":"channel_invalid","error":"Channel number must be a positive integer"})"},
        {R"("kind":"channel","value":"  ")", 400,
         R"({"ok":false,"code":"channel_required","error":"Channel number required"})"},
        {R"("kind":"paste","value":"magnet:?xt=urn:btih:abc")", 200,
         R"({"ok":true,"kind":"pasteUrl","value":"magnet:?xt=urn:btih:abc"})"},
        {R"("kind":"url","value":"ftp://host/file.ts")", 400,
         R"({"ok":false,"code":"url_invalid","error":"URL must start with http(s):// or magnet:"})"},
        {R"("kind":"paste_url","value":"")", 400, R"({"ok":false,"code":"url_required","error":"URL required"})"},
        {R"("kind":"search","text":"from text")", 200, R"({"ok":true,"kind":"search","value":"from text"})"},
        {R"("kind":"search","value":"","text":"ignored")", 400,
         R"({"ok":false,"code":"search_required","error":"Search text required"})"},
        {R"("kind":"query","value":null,"query":"q")", 200, R"({"ok":true,"kind":"search","value":"q"})"},
        {R"("kind":"channel","value":7)", 400, R"({"ok":false,"error":"\"value\" is not a text"})"},
        {R"("value":"x")", 400, R"({"ok":false,"error":"Unknown remote kind: "})"},
        {R"("kind":" Zap ","value":"x")", 400, R"({"ok":false,"error":"Unknown remote kind: zap"})"},
    };
    int accepted = 0;
    for (const auto &c : cases) {
        const CurlAnswer a = post(withToken(c.rest));
        EXPECT_EQ(a.status, c.status) << c.rest.toStdString();
        EXPECT_EQ(a.body, QByteArray(c.answer)) << c.rest.toStdString();
        EXPECT_TRUE(a.headers.toLower().contains("content-type: application/json; charset=utf-8"));
        EXPECT_TRUE(a.headers.toLower().contains("cache-control: no-store"));
        // Adds 1 for each row that expects 200, six in this table, which is the number of commands
        // that must arrive.
        accepted += c.status == 200;
    }
    QElapsedTimer waited;
    waited.start();
    // The loop keeps turning until the expected commands have arrived, so the test does not rely
    // on the signal coming before the HTTP answer. The time limit keeps a lost command from
    // hanging the run.
    while (int(received.size()) < accepted && waited.elapsed() < 30'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // An exact count also catches a refused row that raised a command anyway, and it guards the
    // access to the first element.
    ASSERT_EQ(int(received.size()), accepted);
    const TvRemoteCommand first = received.front();
    // The signal carries the cleaned text, so a receiver gets "news" without the blanks around it.
    EXPECT_EQ(first.kind, TvRemoteCommandKind::search);
    EXPECT_EQ(first.value, QStringLiteral("news"));
    EXPECT_EQ(first.toJson().dump(), R"({"kind":"search","value":"news"})");
}

TEST_F(TvRemoteServerTest, TokenSourcesAndBadBodies) {
    TvRemoteServer &s = startServer();
    const QString token = *s.token();
    const QByteArray bare = R"({"kind":"search","value":"x"})";
    // Without a token in the body, the query or the header is enough; with none of the three the
    // same request gets 401.
    EXPECT_EQ(post(bare, {}, "/api/remote?t=" + token).status, 200);
    EXPECT_EQ(post(bare, {"-H", "x-kivo-token: " + token}).status, 200);
    EXPECT_EQ(post(bare).status, 401);
    // The body's member wins, an empty one included.
    EXPECT_EQ(post(R"({"token":"","kind":"search","value":"x"})", {"-H", "x-kivo-token: " + token}).status, 401);
    // A null token counts as absent, so the header is used. The empty text above counts as given
    // and fails.
    EXPECT_EQ(post(R"({"token":null,"kind":"search","value":"x"})", {"-H", "x-kivo-token: " + token}).status, 200);

    // No token is sent here and the answer is still 400, so the body is parsed before the token is
    // checked.
    const CurlAnswer array = post("[1,2]");
    EXPECT_EQ(array.status, 400);
    EXPECT_EQ(array.body, QByteArray(R"({"ok":false,"code":"invalid_json","error":"Invalid JSON"})"));
    EXPECT_EQ(post("{nope").status, 400);
    // The bytes ff and fe are not valid UTF-8 and would be replaced on their way through a QString
    // argument. Sending them from a file keeps them as they are.
    QTemporaryFile notUtf8;
    ASSERT_TRUE(notUtf8.open());
    notUtf8.write(QByteArray("{\"token\":\"") + token.toUtf8() + "\",\"kind\":\"search\",\"value\":\"\xff\xfe\"}");
    // Closing flushes the data but does not delete the file; that happens when the object is
    // destroyed.
    notUtf8.close();
    const CurlAnswer binary = post("@" + notUtf8.fileName().toUtf8());
    EXPECT_EQ(binary.status, 500);
    EXPECT_EQ(binary.body, QByteArray("Error"));
    // A token that is a number is not treated as a wrong one: it ends in the plain 500 failure,
    // not in 401.
    EXPECT_EQ(post(R"({"token":5,"kind":"search","value":"x"})").status, 500);
    // Bodies over 16 KiB are refused before they are read.
    const QByteArray big = withToken(R"("kind":"search","value":")" + QByteArray(17 * 1024, 'a') + "\"");
    EXPECT_EQ(post(big).status, 413);
}

TEST_F(TvRemoteServerTest, PortsAndAddresses) {
    // All 20 ports of the range held: start fails.
    std::vector<std::unique_ptr<QTcpServer>> held;
    for (int port = TvRemoteServer::kFirstPort; port < TvRemoteServer::kFirstPort + TvRemoteServer::kPortCount;
         ++port) {
        auto socket = std::make_unique<QTcpServer>();
        // Binding to all IPv4 addresses blocks the port for the server; if another program already
        // has it, the range cannot be prepared and the test skips.
        if (!socket->listen(QHostAddress::AnyIPv4, quint16(port)))
            GTEST_SKIP() << "port " << port << " is taken by another program";
        held.push_back(std::move(socket));
    }
    TvRemoteServer::Options o;
    o.clock = &clock;
    o.interfaces = [] { return QList<PairingInterface>{{"eth0", {"10.0.2.15"}}}; };
    TvRemoteServer blocked(englishStrings(), o);
    try {
        blocked.start();
        // Reached only if start does not throw although the whole range is held.
        ADD_FAILURE() << "started on " << blocked.port();
    } catch (const PairingStateError &e) {
        EXPECT_TRUE(e.message().startsWith(u"Could not bind remote port: ")) << e.what();
    }
    EXPECT_FALSE(blocked.remoteUri().has_value());
    // Destroying the last socket frees the highest port, 19288 + 19 = 19307, while the 19 below it
    // stay held.
    held.pop_back();

    // The last port is free now; an emulator address advertises loopback and the adb command.
    TvRemoteServer emulator(englishStrings(), o);
    emulator.start();
    EXPECT_EQ(emulator.port(), 19307);
    EXPECT_TRUE(emulator.isEmulatorNetwork());
    EXPECT_EQ(emulator.effectiveHost(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(emulator.adbForwardCommand(), QStringLiteral("adb forward tcp:19307 tcp:19307"));
    EXPECT_TRUE(emulator.remoteUri()->toString().startsWith(u"http://127.0.0.1:19307/remote?t="));
    // Stopping drops the token as well as the link, so a code from before the stop cannot be read
    // any more.
    emulator.stop();
    EXPECT_FALSE(emulator.remoteUri().has_value());
    EXPECT_FALSE(emulator.token().has_value());

    const struct {
        QList<PairingInterface> interfaces;
        std::optional<QString> lanIp;
    } cases[] = {
        {{{"vEthernet (Default Switch)", {"172.28.0.1"}}, {"Ethernet", {"192.168.1.4"}}}, QStringLiteral("192.168.1.4")},
        {{{"Ethernet", {"169.254.7.7"}}}, QStringLiteral("169.254.7.7")},
        {{}, std::nullopt},
    };
    for (const auto &c : cases) {
        // The first round releases the remaining sockets; in later rounds there is nothing left to
        // clear.
        held.clear();
        // A copy, so that the emulator interface and the default port range in the shared options
        // stay as they are for the servers built further down.
        TvRemoteServer::Options any = o;
        any.firstPort = 0;
        any.bindAddress = QStringLiteral("127.0.0.1");
        any.interfaces = [list = c.interfaces] { return list; };
        TvRemoteServer s(englishStrings(), any);
        s.start();
        // The virtual switch is passed over for the real network card. A link-local address is
        // used when it is the only one, and an empty list gives none.
        EXPECT_EQ(s.lanIp(), c.lanIp);
        EXPECT_FALSE(s.adbForwardCommand().has_value());
        // Without a LAN address there is nothing a phone could open, so there is no link although
        // the server is running.
        EXPECT_EQ(s.remoteUri().has_value(), c.lanIp.has_value());
    }
    // An advertised host is kept trimmed and brings the adb command.
    TvRemoteServer::Options advertised = o;
    advertised.hostOverride = QStringLiteral("  tv.local ");
    // This server is never started. The host and the adb command are available anyway, and the
    // port in the command is then the first of the range.
    TvRemoteServer named(englishStrings(), advertised);
    EXPECT_EQ(named.hostOverride(), QStringLiteral("tv.local"));
    EXPECT_EQ(named.effectiveHost(), QStringLiteral("tv.local"));
    EXPECT_EQ(named.adbForwardCommand(), QStringLiteral("adb forward tcp:19288 tcp:19288"));
    // Only blanks trim down to nothing, which counts as no override and not as an empty host name.
    advertised.hostOverride = QStringLiteral("   ");
    EXPECT_FALSE(TvRemoteServer(englishStrings(), advertised).hostOverride().has_value());
}

TEST(TvRemotePage, EscapesTextsAndCarriesTheScriptMap) {
    // The ampersand is escaped once only: the entities made for the other characters must not be
    // escaped a second time.
    EXPECT_EQ(htmlEscape(QStringLiteral("<b>&'\"")), QStringLiteral("&lt;b&gt;&amp;&#39;&quot;"));
    TvRemoteUiStrings s = tvRemoteUiStringsFor(lookupAppLocalizations(u"en"), QStringLiteral("en"));
    EXPECT_EQ(s.subtitle, QStringLiteral("Same Wi\u2011Fi as the TV. Text stays on your LAN."));
    EXPECT_EQ(s.pasteHint, QStringLiteral("https://\u2026/stream.m3u8"));
    // An empty or unknown code falls back to the general text, so the page has something to show
    // for errors without a code.
    EXPECT_EQ(s.errorForCode(QString()), QStringLiteral("Failed"));
    EXPECT_EQ(s.errorForCode(QStringLiteral("other")), QStringLiteral("Failed"));
    EXPECT_EQ(s.errorForCode(QStringLiteral("url_invalid")), s.errorUrlInvalid);
    Json keys = Json::array();
    const Json map = s.toJsMap();
    for (const auto &[key, value] : map.items())
        keys.push_back(key);
    // The order is part of the check, so the map has to keep the order in which its members were
    // added. From "search_required" on, the keys are the same codes that the API sends in its
    // refusals.
    EXPECT_EQ(keys.dump(), R"(["sending","sent","lastSentPrefix","errorFailed","search_required",)"
                           R"("channel_required","channel_invalid","url_required","url_invalid","bad_token",)"
                           R"("invalid_json"])");

    // One text with all five special characters goes into both titles, which covers the title
    // element and the heading of each page.
    s.title = QStringLiteral("<b>&'\"");
    s.expiredTitle = s.title;
    const QString form = buildTvRemoteFormHtml(s);
    EXPECT_TRUE(form.contains(u"<title>&lt;b&gt;&amp;&#39;&quot; · KIVO</title>"));
    EXPECT_TRUE(form.contains(u"<h1>&lt;b&gt;&amp;&#39;&quot;</h1>"));
    EXPECT_TRUE(form.contains(u"<html lang=\"en\">"));
    // No raw copy may remain anywhere in the page, including the places not checked one by one
    // above.
    EXPECT_FALSE(form.contains(u"<b>"));
    const QString expired = buildTvRemoteExpiredHtml(s);
    EXPECT_TRUE(expired.contains(u"<h1>&lt;b&gt;&amp;&#39;&quot;</h1>"));
    EXPECT_FALSE(expired.contains(u"<script"));
    // A text that closes a script stays inside it.
    s.sent = QStringLiteral("</script><i>");
    // A browser ends a script at the first closing tag, even inside a string literal. The count of
    // 1 means that only the page's own tag is left and the text was written in another form.
    EXPECT_EQ(buildTvRemoteFormHtml(s).count(u"</script>"), 1);

    const TvRemoteUiStrings de = tvRemoteUiStringsFor(lookupAppLocalizations(u"de"), QStringLiteral("de"));
    EXPECT_TRUE(buildTvRemoteFormHtml(de).contains(u"<html lang=\"de\">"));
    // Differing texts show that the German lookup does not simply fall back to the English one for
    // this message.
    EXPECT_NE(de.errorChannelInvalid, s.errorChannelInvalid);
}

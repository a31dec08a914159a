#include "services/ads/vast_client.h"

#include "models/proxy_settings.h"
#include "services/network/app_http_client.h"

#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// An ad server and its pixel endpoint: every request to /px/<name> is one
// expanded tracking URL, recorded with its query.
class AdServer {
public:
    AdServer() { server.route("GET", "/px/*", FakeResponse::withStatus(204)); }

    QString url(const QString &path) const { return server.url(path); }
    QString pixel(const QString &name) const { return server.url("/px/" + name + "?code=[ERRORCODE]"); }
    void serve(const QString &path, const QString &xml, const QByteArray &type = "application/xml; charset=utf-8") {
        server.route("GET", path, FakeResponse::text(xml.toUtf8(), 200, type));
    }
    // The pixels that arrived, as "name:code", in arrival order.
    QStringList pixels() const {
        QStringList out;
        for (const RecordedRequest &r : server.requests())
            if (r.path.startsWith("/px/"))
                out.append(r.path.mid(4) + ":" + r.queryValue("code"));
        return out;
    }
    bool waitForPixels(int n) const {
        return runUntil([&] { return pixels().size() >= n; });
    }

    FakeHttpServer server;
};

QString wrapperXml(const QString &tag, const QString &extra, const QString &attributes = {}) {
    return QStringLiteral("<VAST version=\"4.2\"><Ad><Wrapper %1><AdSystem>w</AdSystem><VASTAdTagURI>%2</VASTAdTagURI>%3"
                          "</Wrapper></Ad></VAST>")
        .arg(attributes, tag.toHtmlEscaped(), extra);
}

QString inlineXml(const QString &media, const QString &extra, const QString &linearExtra = {},
                  const QString &adAttributes = {}) {
    return QStringLiteral("<Ad %1><InLine><AdSystem>s</AdSystem>%2<Creatives><Creative><Linear><Duration>00:00:10"
                          "</Duration>%3<MediaFiles><MediaFile type=\"video/mp4\">%4</MediaFile></MediaFiles></Linear>"
                          "</Creative></Creatives></InLine></Ad>")
        .arg(adAttributes, extra, linearExtra, media.toHtmlEscaped());
}

QString vastOf(const QString &ads) { return QStringLiteral("<VAST version=\"3.0\">%1</VAST>").arg(ads); }

QString errorTag(const AdServer &ads, const QString &name) {
    return QStringLiteral("<Error>%1</Error>").arg(ads.pixel(name).toHtmlEscaped());
}
QString impressionTag(const AdServer &ads, const QString &name) {
    return QStringLiteral("<Impression>%1</Impression>").arg(ads.pixel(name).toHtmlEscaped());
}

VastMacroContext context() {
    return VastMacroContext::now(QStringLiteral("item"), 0ms, QStringLiteral("https://cdn.test/film.mp4"),
                                 VastMacros::playerState(false, false, true));
}

VastSchedule fetch(VastClient &client, const QString &tag) {
    return runTask(client.fetchSchedule(tag, context()));
}

} // namespace

TEST(VastClientTest, WrapperChainsMergeEveryLevelIntoTheFinalAds) {
    AdServer ads;
    // Top wrapper: impression, a blocked category, an AdChoices icon, a start tracker and its click-through.
    ads.serve("/top", wrapperXml(ads.url("/middle"),
                                 impressionTag(ads, "imp-top") + errorTag(ads, "err-top") +
                                     "<BlockedAdCategories>IAB1</BlockedAdCategories><Creatives><Creative><Linear>"
                                     "<TrackingEvents><Tracking event=\"start\">" + ads.pixel("start-top").toHtmlEscaped() +
                                     "</Tracking></TrackingEvents><VideoClicks><ClickThrough>https://adv.test/top"
                                     "</ClickThrough></VideoClicks><Icons><Icon program=\"AdChoices\"><StaticResource>"
                                     "https://c.test/top.png</StaticResource></Icon></Icons></Linear></Creative>"
                                     "</Creatives>"));
    ads.serve("/middle", wrapperXml(ads.url("/inline"), impressionTag(ads, "imp-middle")));
    const QString verification =
        "<AdVerifications><Verification><TrackingEvents><Tracking event=\"verificationNotExecuted\">" +
        ads.url("/px/vne?code=[ERRORCODE]&amp;reason=[REASON]") + "</Tracking></TrackingEvents></Verification>"
                                                                   "</AdVerifications>";
    ads.serve("/inline",
              vastOf(inlineXml("https://cdn.test/one.mp4", impressionTag(ads, "imp-inline") + errorTag(ads, "err-one") +
                                                               verification,
                               "<Icons><Icon program=\"adchoices\"><StaticResource>https://c.test/own.png"
                               "</StaticResource></Icon></Icons>",
                               "sequence=\"1\"") +
                     inlineXml("https://cdn.test/blocked.mp4",
                               errorTag(ads, "err-blocked") + "<Category authority=\"iab\">  iab1 </Category>", {},
                               "sequence=\"2\"")));

    VastClient client;
    const VastSchedule schedule = fetch(client, ads.url("/top"));
    ASSERT_EQ(schedule.preRolls.size(), 1);
    EXPECT_TRUE(schedule.midRolls.isEmpty() && schedule.postRolls.isEmpty());
    const VastLinearAd &ad = schedule.preRolls[0];
    EXPECT_EQ(ad.mediaUrl, "https://cdn.test/one.mp4");
    EXPECT_EQ(ad.impressions, (QStringList{ads.pixel("imp-top"), ads.pixel("imp-middle"), ads.pixel("imp-inline")}));
    EXPECT_EQ(ad.errorUrls, (QStringList{ads.pixel("err-top"), ads.pixel("err-one")}));
    EXPECT_EQ(ad.tracking.urls("start"), QStringList{ads.pixel("start-top")});
    EXPECT_EQ(ad.clickThrough, "https://adv.test/top");
    ASSERT_EQ(ad.icons.size(), 1);
    EXPECT_EQ(ad.icons[0].imageUrl, "https://c.test/own.png");
    EXPECT_FALSE(ad.blocked);

    // The blocked ad reports 205 to the wrapper's and its own error URLs; the
    // verification of each ad taken up reports 410 with reason 2.
    ASSERT_TRUE(ads.waitForPixels(3));
    QStringList pixels = ads.pixels();
    pixels.sort();
    EXPECT_EQ(pixels, (QStringList{"err-blocked:205", "err-top:205", "vne:410"}));
    for (const RecordedRequest &r : ads.server.requests()) {
        if (r.path == "/px/vne") {
            EXPECT_EQ(r.queryValue("reason"), "2");
        }
    }
    // Tags go out as written with the two headers, and nothing of the program's own.
    const std::optional<RecordedRequest> tag = ads.server.lastRequest("/middle");
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->header("User-Agent"), "KIVO");
    EXPECT_EQ(tag->header("Accept"), "application/xml, application/vast+xml, text/xml, */*");
    EXPECT_FALSE(tag->hasHeader("Cookie") || tag->hasHeader("Authorization"));

    // Impressions and trackers expand through the same context when the player pings them.
    client.pingAll(ad.impressions, std::nullopt, context());
    ASSERT_TRUE(ads.waitForPixels(6));
    EXPECT_EQ(ads.pixels().mid(3).size(), 3);
    for (const QString &p : ads.pixels().mid(3))
        EXPECT_TRUE(p.endsWith(":900")) << p.toStdString();
}

TEST(VastClientTest, ASixthNestedWrapperReports302ToEveryWrapperAbove) {
    AdServer ads;
    for (int i = 0; i <= 5; ++i)
        ads.serve(QStringLiteral("/w%1").arg(i),
                  wrapperXml(ads.url(QStringLiteral("/w%1").arg(i + 1)), errorTag(ads, QStringLiteral("w%1").arg(i))));
    ads.serve("/w6", vastOf(inlineXml("https://cdn.test/deep.mp4", {})));
    VastClient client;
    EXPECT_TRUE(fetch(client, ads.url("/w0")).isEmpty());
    ASSERT_TRUE(ads.waitForPixels(6));
    QStringList pixels = ads.pixels();
    pixels.sort();
    EXPECT_EQ(pixels, (QStringList{"w0:302", "w1:302", "w2:302", "w3:302", "w4:302", "w5:302"}));
    EXPECT_EQ(ads.server.requestCount("/w5"), 1);
    EXPECT_EQ(ads.server.requestCount("/w6"), 0);

    // Five levels below the tag still play.
    AdServer shallow;
    for (int i = 0; i <= 4; ++i)
        shallow.serve(QStringLiteral("/w%1").arg(i), wrapperXml(shallow.url(QStringLiteral("/w%1").arg(i + 1)), {}));
    shallow.serve("/w5", vastOf(inlineXml("https://cdn.test/deep.mp4", {})));
    EXPECT_EQ(fetch(client, shallow.url("/w0")).preRolls.size(), 1);
}

TEST(VastClientTest, FailuresBelowTheTopReportToTheWrappersAbove) {
    AdServer ads;
    const QString cut = vastOf(inlineXml("https://cdn.test/x.mp4", {}));
    ads.serve("/cut", cut.left(cut.size() / 2));
    ads.serve("/empty", QStringLiteral("<VAST version=\"4.0\">%1</VAST>").arg(errorTag(ads, "empty-root")));
    ads.serve("/interactive",
              vastOf("<Ad><InLine><Creatives><Creative><Linear><MediaFiles><MediaFile type=\"application/javascript\" "
                     "apiFramework=\"VPAID\">https://c.test/v.js</MediaFile></MediaFiles></Linear></Creative>"
                     "</Creatives></InLine></Ad>"));
    ads.serve("/again", wrapperXml(ads.url("/never"), errorTag(ads, "again")));
    ads.server.route("GET", "/missing", FakeResponse::withStatus(404));
    const struct {
        const char *target;
        QStringList pixels;
        QString extra;
    } cases[] = {
        {"/cut", {"wrap:100"}},
        {"/missing", {"wrap:300"}},
        {"/empty", {"empty-root:303", "wrap:303"}},
        {"/interactive", {"wrap:403", "wrap:409"}},
        // followAdditionalWrappers false: the next wrapper is refused.
        {"/again", {"again:302", "wrap:302"}, "followAdditionalWrappers=\"false\""},
    };
    VastClient client;
    for (const auto &c : cases) {
        ads.server.clearRequests();
        ads.serve("/wrap", wrapperXml(ads.url(c.target), errorTag(ads, "wrap"), c.extra));
        EXPECT_TRUE(fetch(client, ads.url("/wrap")).isEmpty()) << c.target;
        ASSERT_TRUE(ads.waitForPixels(int(c.pixels.size()))) << c.target;
        QStringList pixels = ads.pixels();
        pixels.sort();
        EXPECT_EQ(pixels, c.pixels) << c.target;
    }
    EXPECT_EQ(ads.server.requestCount("/never"), 0);
    // A body that is no text in its declared character set ends the whole
    // fetch, reporting nothing; ISO-8859-1 and unnamed sets read as Latin-1.
    ads.server.clearRequests();
    ads.server.route("GET", "/bytes", FakeResponse::text("<VAST><Error>\xff</Error></VAST>", 200,
                                                         "text/xml; charset=UTF-8"));
    ads.serve("/wrap", wrapperXml(ads.url("/bytes"), errorTag(ads, "wrap")));
    EXPECT_TRUE(fetch(client, ads.url("/wrap")).isEmpty());
    ads.server.route("GET", "/latin", FakeResponse::text(vastOf(inlineXml(QStringLiteral("https://cdn.test/caf\u00e9.mp4"), {})).toLatin1(),
                                                         200, "application/xml"));
    ads.serve("/latin-wrap", wrapperXml(ads.url("/latin"), {}));
    const VastSchedule latin = fetch(client, ads.url("/latin-wrap"));
    ASSERT_EQ(latin.preRolls.size(), 1);
    EXPECT_EQ(latin.preRolls[0].mediaUrl, QStringLiteral("https://cdn.test/caf\u00e9.mp4"));
    spinFor(300ms);
    EXPECT_TRUE(ads.pixels().isEmpty());

    // At the top level a failed or malformed answer reaches nobody.
    ads.server.clearRequests();
    EXPECT_TRUE(fetch(client, ads.url("/missing")).isEmpty());
    EXPECT_TRUE(fetch(client, ads.url("/cut")).isEmpty());
    EXPECT_TRUE(fetch(client, QStringLiteral("ftp://ads.test/tag")).isEmpty());
    EXPECT_TRUE(fetch(client, QStringLiteral("http://127.0.0.1:1/refused")).isEmpty());
    spinFor(300ms);
    EXPECT_TRUE(ads.pixels().isEmpty());
}

TEST(VastClientTest, TimeOutsReport301AtEveryLevel) {
    AdServer ads;
    FakeResponse stall;
    stall.stall = true;
    ads.server.route("GET", "/slow", stall);
    ads.serve("/wrap", wrapperXml(ads.url("/slow"), errorTag(ads, "wrap")));
    VastClientOptions options;
    options.timeout = 300ms;
    VastClient client(options);
    EXPECT_TRUE(fetch(client, ads.url("/wrap")).isEmpty());
    ASSERT_TRUE(ads.waitForPixels(1));
    EXPECT_EQ(ads.pixels(), QStringList{"wrap:301"});
}

TEST(VastClientTest, AllowMultipleAdsOffStopsAtTheFirstTagThatBringsAnAd) {
    AdServer ads;
    ads.serve("/none", vastOf({}));
    ads.serve("/first", vastOf(inlineXml("https://cdn.test/first.mp4", {}) + inlineXml("https://cdn.test/b.mp4", {})));
    ads.serve("/second", vastOf(inlineXml("https://cdn.test/second.mp4", {})));
    ads.serve("/pod", vastOf("<Ad><Wrapper allowMultipleAds=\"0\"><VASTAdTagURI>" + ads.url("/none") +
                             "</VASTAdTagURI></Wrapper></Ad><Ad><Wrapper><VASTAdTagURI>" + ads.url("/first") +
                             "</VASTAdTagURI></Wrapper></Ad><Ad><Wrapper><VASTAdTagURI>" + ads.url("/second") +
                             "</VASTAdTagURI></Wrapper></Ad>"));
    VastClient client;
    const VastSchedule schedule = fetch(client, ads.url("/pod"));
    ASSERT_EQ(schedule.preRolls.size(), 1);
    EXPECT_EQ(schedule.preRolls[0].mediaUrl, "https://cdn.test/first.mp4");
    EXPECT_EQ(ads.server.requestCount("/none"), 1);
    EXPECT_EQ(ads.server.requestCount("/first"), 1);
    EXPECT_EQ(ads.server.requestCount("/second"), 0);
}

TEST(VastClientTest, VmapBreaksBecomePreMidAndPostRolls) {
    AdServer ads;
    auto inlineData = [](const QString &media) {
        return "<vmap:AdSource><vmap:VASTAdData>" + vastOf(inlineXml(media, {})) + "</vmap:VASTAdData></vmap:AdSource>";
    };
    ads.serve("/mid-tag", vastOf(inlineXml("https://cdn.test/mid-tag.mp4", {})));
    ads.server.route("GET", "/gone", FakeResponse::withStatus(500));
    ads.serve("/vmap",
              "<vmap:VMAP xmlns:vmap=\"http://www.iab.net/videosuite/vmap\" version=\"1.0\">"
              "<vmap:AdBreak timeOffset=\"start\">" + inlineData("https://cdn.test/pre.mp4") + "</vmap:AdBreak>"
              "<vmap:AdBreak timeOffset=\"50%\">" + inlineData("https://cdn.test/mid.mp4") +
                  "<vmap:AdSource><vmap:AdTagURI>" + ads.url("/mid-tag") + "</vmap:AdTagURI></vmap:AdSource>"
                  "</vmap:AdBreak>"
              "<vmap:AdBreak timeOffset=\"00:20:00\"><vmap:AdSource><vmap:AdTagURI>" + ads.url("/gone") +
                  "</vmap:AdTagURI></vmap:AdSource></vmap:AdBreak>"
              "<vmap:AdBreak timeOffset=\"end\">" + inlineData("https://cdn.test/post.mp4") + "</vmap:AdBreak>"
              "<vmap:AdBreak timeOffset=\"0%\">" + inlineData("https://cdn.test/pre2.mp4") + "</vmap:AdBreak>"
              "</vmap:VMAP>");
    VastClient client;
    const VastSchedule schedule = fetch(client, ads.url("/vmap"));
    ASSERT_EQ(schedule.preRolls.size(), 2);
    EXPECT_EQ(schedule.preRolls[0].mediaUrl, "https://cdn.test/pre.mp4");
    EXPECT_EQ(schedule.preRolls[1].mediaUrl, "https://cdn.test/pre2.mp4");
    ASSERT_EQ(schedule.midRolls.size(), 1);
    EXPECT_EQ(schedule.midRolls[0].offset, (VastBreakOffset{std::nullopt, 50.0, VastBreakKind::linear}));
    ASSERT_EQ(schedule.midRolls[0].ads.size(), 2);
    EXPECT_EQ(schedule.midRolls[0].ads[0].mediaUrl, "https://cdn.test/mid.mp4");
    EXPECT_EQ(schedule.midRolls[0].ads[1].mediaUrl, "https://cdn.test/mid-tag.mp4");
    ASSERT_EQ(schedule.postRolls.size(), 1);
    EXPECT_EQ(schedule.postRolls[0].mediaUrl, "https://cdn.test/post.mp4");
}

TEST(VastClientTest, AnXtreamItemsContentAddressReachesThePixelWithoutItsAccount) {
    AdServer ads;
    ads.serve("/err", vastOf("<Error>" + ads.url("/px/content?code=[ERRORCODE]&amp;c=[CONTENTURI]&amp;cb=[CACHEBUSTING]") +
                             "</Error>"));
    VastClient client;
    const VastMacroContext macros =
        VastMacroContext::now(QStringLiteral("42"), 0ms,
                              QStringLiteral("http://panel.test:8080/movie/alice/pa55word/42.mkv?token=t0k3n"), {});
    EXPECT_TRUE(runTask(client.fetchSchedule(ads.url("/err"), macros)).isEmpty());
    ASSERT_TRUE(ads.waitForPixels(1));
    const std::optional<RecordedRequest> pixel = ads.server.lastRequest("/px/content");
    ASSERT_TRUE(pixel);
    EXPECT_EQ(pixel->queryValue("code"), "303");
    EXPECT_EQ(pixel->queryValue("c"), "http://panel.test:8080/movie/42.mkv");
    EXPECT_EQ(pixel->queryValue("cb"), macros.cacheBuster);
    EXPECT_FALSE(pixel->target.contains("alice") || pixel->target.contains("pa55word") ||
                 pixel->target.contains("t0k3n"));
}

TEST(VastClientTest, TheTagRequestGoesThroughTheUsersProxy) {
    KIVO_REQUIRE_PROGRAM("tinyproxy");
    AdServer ads;
    // The proxy hands every request to the ad server as its upstream, so the
    // ad host never needs resolving and nothing leaves loopback.
    const QString host = QStringLiteral("http://ads.kivo.test");
    ads.serve("/tag", vastOf(inlineXml("https://cdn.test/proxied.mp4", {})));
    quint16 proxyPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        proxyPort = probe.serverPort();
    }
    TempDir dir;
    const QString conf = dir.filePath("tinyproxy.conf");
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\nAllow 127.0.0.1\n"
                               "LogLevel Critical\nUpstream http 127.0.0.1:%2\n")
                    .arg(proxyPort)
                    .arg(ads.server.port())
                    .toUtf8());
    }
    QProcess proxy;
    proxy.setProgram(findProgram("tinyproxy"));
    proxy.setArguments({"-d", "-c", conf});
    proxy.setProcessChannelMode(QProcess::MergedChannels);
    proxy.start();
    ASSERT_TRUE(proxy.waitForStarted(5000));
    const bool listening = runUntil([&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, proxyPort);
        return s.waitForConnected(50) || proxy.state() != QProcess::Running;
    });
    ASSERT_TRUE(listening && proxy.state() == QProcess::Running) << proxy.readAll().toStdString();

    ProxySettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = proxyPort;
    settings.routeCatalogs = true;
    NetworkSettings network;
    network.dohResolvers.clear();
    std::shared_ptr<HttpClient> proxied = runTask(createAppHttpClient(settings, network));
    VastClientOptions options;
    options.http = [proxied] { return proxied; };
    VastClient client(options);
    const VastSchedule schedule = fetch(client, host + "/tag");
    ASSERT_EQ(schedule.preRolls.size(), 1) << proxy.readAll().toStdString();
    EXPECT_EQ(schedule.preRolls[0].mediaUrl, "https://cdn.test/proxied.mp4");
    const std::optional<RecordedRequest> tag = ads.server.lastRequest("/tag");
    ASSERT_TRUE(tag);
    EXPECT_TRUE(tag->target.startsWith("http://ads.kivo.test")) << tag->target.toStdString();
    EXPECT_TRUE(tag->header("Via").contains("tinyproxy")) << tag->header("Via").toStdString();
    EXPECT_EQ(tag->header("User-Agent"), "KIVO");
    proxy.terminate();
    proxy.waitForFinished(3000);
}

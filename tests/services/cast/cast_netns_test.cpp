// Casting to a real UPnP renderer and an AirPlay stand-in inside a private
// network namespace (support/cast_netns.h).
#include "services/cast/airplay/airplay_client.h"
#include "services/cast/airplay/airplay_discovery.h"
#include "services/cast/cast_hls_proxy.h"
#include "services/cast/cast_service.h"
#include "services/cast/cast_xml.h"
#include "services/cast/dlna/didl.h"
#include "services/cast/dlna/dlna_avtransport.h"
#include "services/cast/dlna/dlna_discovery.h"
#include "services/network/platform_http_client.h"
#include "support/cast_netns.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

TEST(CastNamespace, RealRendererPlaysAProxiedStream) {
    // Outside the namespace the test only hands over its own full name and returns. The string
    // must match the suite and test name above, so a rename has to change both.
    if (!insideCastNamespace())
        return runInsideCastNamespace("CastNamespace.RealRendererPlaysAProxiedStream");
    // A missing tool skips the test, so machines without a renderer do not report a failure.
    for (const char *tool : {"gmediarender", "ffmpeg"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    QString error;
    ASSERT_TRUE(setUpCastLan(&error)) << error.toStdString();

    TempDir dir;
    const QString movie = dir.path() + QStringLiteral("/movie.mp4");
    // The options are split at spaces, so the path is appended afterwards and may contain spaces
    // itself. With +faststart the index comes first in the file, which lets a player begin before
    // it has read the rest.
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
                    QStringLiteral("-v error -y -f lavfi -i testsrc=duration=60:size=320x240:rate=25 -f lavfi -i "
                                   "sine=frequency=440:duration=60 -c:v mpeg4 -q:v 8 -c:a aac -b:a 64k "
                                   "-movflags +faststart")
                            .split(QLatin1Char(' '))
                        << movie,
                    &error))
        << error.toStdString();
    QFile file(movie);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray media = file.readAll();

    FakeHttpServer upstream;
    // Every method is accepted, and byte ranges are answered from the copy in memory, since a
    // player may probe a file or jump within it instead of reading it from front to back.
    upstream.route("*", QStringLiteral("/movie.mp4"), [media](const RecordedRequest &req) {
        return FakeResponse::bytesWithRange(req, media, "video/mp4");
    });

    TestProcess renderer;
    // Error output is merged in, so that the readAll() calls in the messages below show what the
    // renderer complained about.
    renderer.process.setProcessChannelMode(QProcess::MergedChannels);
    // The renderer is tied to the interface kv0. Both sinks discard their data, so neither a
    // display nor a sound device is needed. The value after -u comes back in the discovered id,
    // behind "uuid:".
    renderer.process.start(QStringLiteral("gmediarender"),
                           {QStringLiteral("-I"), QStringLiteral("kv0"), QStringLiteral("-f"), QStringLiteral("Kivo Test Renderer"),
                            QStringLiteral("-u"), QStringLiteral("0f3c0d2e-kivo-test"), QStringLiteral("--gstout-audiosink"),
                            QStringLiteral("fakesink"), QStringLiteral("--gstout-videosink"), QStringLiteral("fakesink"),
                            QStringLiteral("--logfile"), QStringLiteral("stdout")});
    ASSERT_TRUE(renderer.process.waitForStarted(5000));

    DlnaDiscoveryOptions options;
    // The renderer may still be starting when the first search goes out. A short period brings the
    // next search soon, well within the 40 s limit.
    options.searchPeriod = 500ms;
    DlnaDiscovery discovery({}, options);
    discovery.start();
    ASSERT_TRUE(discovery.isRunning());
    ASSERT_TRUE(runUntil([&] { return !discovery.renderers().isEmpty(); }, 40s))
        << "renderer not found: " << renderer.process.readAll().toStdString();
    const DlnaRenderer found = discovery.renderers().first();
    EXPECT_EQ(found.name, QStringLiteral("Kivo Test Renderer"));
    EXPECT_EQ(found.id, QStringLiteral("uuid:0f3c0d2e-kivo-test"));
    EXPECT_EQ(found.controlUrl.host(), QStringLiteral("10.77.0.1"));

    // The stream sits on loopback, so the renderer gets it through the proxy on the LAN address.
    CastHlsProxy proxy;
    const auto published = runTask(proxy.startFor(upstream.url(QStringLiteral("/movie.mp4"))));
    ASSERT_TRUE(published.has_value());
    EXPECT_TRUE(published->startsWith(QStringLiteral("http://10.77.0.1:"))) << published->toStdString();

    DlnaAvTransport transport;
    CastMediaRequest request;
    request.url = *published;
    request.title = QStringLiteral("Test pattern");
    // The ampersand has to be escaped on its way into the XML metadata that goes to the renderer
    // along with the address.
    request.subtitle = QStringLiteral("A & B");
    runTask(transport.load(found, request));

    // A client of its own asks the renderer for its state, so the checks do not rest on what the
    // transport believes.
    auto http = createPlatformHttpClient();
    QString state;
    // Polls until the renderer reports the wanted state. The last answer stays in the outer
    // variable, so a failed check can print where the renderer got stuck.
    const auto waitFor = [&](const QString &wanted) {
        return runUntil(
            [&] {
                state = runTask(transportState(*http, found));
                // Each try is a real request. The pause of 200 ms keeps the polling from flooding
                // the renderer, and it is left out once the state fits.
                if (state != wanted)
                    spinFor(200ms);
                return state == wanted;
            },
            30s);
    };
    EXPECT_TRUE(waitFor(QStringLiteral("PLAYING"))) << state.toStdString() << "\n" << renderer.process.readAll().toStdString();
    // The renderer fetches the stream through the proxy.
    ASSERT_TRUE(runUntil([&] { return upstream.requestCount(QStringLiteral("/movie.mp4")) >= 1; }, 30s))
        << renderer.process.readAll().toStdString();
    // If no request was recorded, value_or supplies an empty one, so the check fails in the normal
    // way and does not read an empty optional.
    EXPECT_TRUE(upstream.lastRequest(QStringLiteral("/movie.mp4")).value_or(RecordedRequest{}).header("user-agent").contains("Android"));

    // 20 s lies within the clip of 60 s. A renderer may report a transitional state after a seek,
    // so the check below polls for PLAYING and does not expect it at once.
    EXPECT_NO_THROW(runTask(transport.seek(found, 20s)));
    EXPECT_TRUE(waitFor(QStringLiteral("PLAYING"))) << state.toStdString();
    EXPECT_NO_THROW(runTask(transport.stop(found)));
    EXPECT_TRUE(waitFor(QStringLiteral("STOPPED"))) << state.toStdString();
    discovery.stop();
    // The proxy goes last: the renderer has reported STOPPED by then and no longer needs the
    // stream.
    runTask(proxy.stop());
}

namespace {

// An AirPlay receiver: an HTTP server that logs /play and /stop, announced
// over DNS-SD with python3-zeroconf.
constexpr const char *kAirPlayFake = R"py(
import http.server, socket, sys, threading
from zeroconf import ServiceInfo, Zeroconf

class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length') or 0)).decode()
        print('REQUEST %s %s %s' % (self.path, self.headers.get('User-Agent'), body.replace('\n', '|')), flush=True)
        self.send_response(200)
        self.send_header('Content-Length', '0')
        self.end_headers()
    def log_message(self, *args):
        pass

server = http.server.HTTPServer(('10.77.0.1', 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
info = ServiceInfo('_airplay._tcp.local.', 'Kivo Test TV._airplay._tcp.local.',
                   addresses=[socket.inet_aton('10.77.0.1')], port=server.server_address[1],
                   server='kivo-tv.local.', properties={'model': 'AppleTV3,2'})
zc = Zeroconf(interfaces=['10.77.0.1'])
zc.register_service(info)
print('READY %d' % server.server_address[1], flush=True)
sys.stdin.read()
zc.unregister_service(info)
zc.close()
)py";

} // namespace

TEST(CastNamespace, AirPlayReceiverFoundOverDnsSd) {
    if (!insideCastNamespace())
        return runInsideCastNamespace("CastNamespace.AirPlayReceiverFoundOverDnsSd");
    QProcess check;
    // Importing the module is the test for it: Python exits with a non-zero code if that fails.
    // The full path picks the system interpreter, the one a distribution package installs for, and
    // not another from PATH.
    check.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import zeroconf")});
    if (!check.waitForFinished(20000) || check.exitCode() != 0)
        GTEST_SKIP() << "python3-zeroconf is not installed";
    QString error;
    ASSERT_TRUE(setUpCastLan(&error)) << error.toStdString();

    TestProcess fake;
    fake.process.setProcessChannelMode(QProcess::MergedChannels);
    // With -u Python does not buffer its output. Otherwise the lines printed for READY and for the
    // requests could sit in the process while the test waits for them.
    fake.process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-u"), QStringLiteral("-c"), QLatin1String(kAirPlayFake)});
    QString output;
    // Reading empties the pipe, so the text is collected in output. Each later read has to go
    // through this function, or the checks would miss lines that were taken out elsewhere.
    const auto readFake = [&] {
        output += QString::fromUtf8(fake.process.readAll());
        return output;
    };
    // The script prints READY only after it has registered the service, so the search below starts
    // with a receiver that is already announced.
    ASSERT_TRUE(runUntil([&] { return readFake().contains(QLatin1String("READY")); }, 30s)) << output.toStdString();

    AirPlayDiscovery discovery;
    int changes = 0;
    discovery.start([&] { ++changes; });
    ASSERT_TRUE(discovery.isRunning());
    ASSERT_TRUE(runUntil([&] { return !discovery.devices().isEmpty(); }, 20s)) << readFake().toStdString();
    const AirPlayDevice device = discovery.devices().first();
    EXPECT_EQ(device.name, QStringLiteral("Kivo Test TV"));
    EXPECT_EQ(device.host, QStringLiteral("10.77.0.1"));
    // The script binds to port 0 and gets a free port from the system, so the expected id is built
    // from the port that discovery reported.
    EXPECT_EQ(device.id, QStringLiteral("10.77.0.1:%1").arg(device.port));
    EXPECT_GE(changes, 1);

    AirPlayClient client;
    CastMediaRequest request;
    // The fake receiver only prints the requests and never opens the address, so nothing needs to
    // listen on port 4000.
    request.url = QStringLiteral("http://10.77.0.1:4000/u/abc/v.mp4?sig=x");
    request.position = 15s;
    request.duration = 60s;
    runTask(client.load(device, request));
    runTask(client.stop(device));
    // The receiver prints a request before it answers, and stop is sent after load has returned.
    // Once /stop is in the output, the /play line is there too and can be checked without another
    // read.
    ASSERT_TRUE(runUntil([&] { return readFake().contains(QLatin1String("REQUEST /stop")); }, 10s)) << output.toStdString();
    // The script prints line breaks in the body as '|', which keeps a request on one line. The
    // start position is 15 s of 60 s, so 0.2500.
    EXPECT_TRUE(output.contains(QStringLiteral(
        "REQUEST /play MediaControl/1.0 Content-Location: http://10.77.0.1:4000/u/abc/v.mp4?sig=x|Start-Position: 0.2500|")))
        << output.toStdString();
    discovery.stop();
    // The script is waiting for the end of its input. Closing it lets the script withdraw the
    // announcement and exit by itself.
    fake.process.closeWriteChannel();
}


TEST(CastNamespace, TheServiceCastsAnHlsStreamToARealRenderer) {
    if (!insideCastNamespace())
        return runInsideCastNamespace("CastNamespace.TheServiceCastsAnHlsStreamToARealRenderer");
    for (const char *tool : {"gmediarender", "ffmpeg"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    QString error;
    ASSERT_TRUE(setUpCastLan(&error)) << error.toStdString();

    // Two minutes of HLS in fragmented MP4 segments, served from loopback.
    TempDir dir;
    // At 25 frames a second, -g 25 gives a key frame every second, so segments can be cut at the
    // wanted 4 s, about 30 of them for 120 s. The vod type makes it a complete playlist, not one
    // that is still growing.
    ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
                    QStringLiteral("-v error -y -f lavfi -i testsrc=duration=120:size=320x240:rate=25 -f lavfi -i "
                                   "sine=frequency=440:duration=120 -c:v mpeg4 -q:v 8 -g 25 -c:a aac -b:a 64k -f hls "
                                   "-hls_time 4 -hls_playlist_type vod -hls_segment_type fmp4")
                            .split(QLatin1Char(' '))
                        << dir.path() + QStringLiteral("/index.m3u8"),
                    &error))
        << error.toStdString();
    FakeHttpServer upstream;
    const QString folder = dir.path();
    upstream.route("*", QStringLiteral("/hls/*"), [folder](const RecordedRequest &req) {
        // Only the last part of the path is used, so /hls/index.m3u8 is read from index.m3u8 in
        // the folder. The same route thus serves the playlist, the init file and the segments, and
        // a name without a file gets a 404.
        QFile file(folder + QLatin1Char('/') + req.path.section(QLatin1Char('/'), -1));
        if (!file.open(QIODevice::ReadOnly))
            return FakeResponse::withStatus(404);
        const bool playlist = req.path.endsWith(QLatin1String(".m3u8"));
        return FakeResponse::bytesWithRange(req, file.readAll(), playlist ? "application/vnd.apple.mpegurl" : "video/mp4");
    });

    TestProcess renderer;
    renderer.process.setProcessChannelMode(QProcess::MergedChannels);
    renderer.process.start(QStringLiteral("gmediarender"),
                           {QStringLiteral("-I"), QStringLiteral("kv0"), QStringLiteral("-f"), QStringLiteral("Kivo Test Renderer"),
                            QStringLiteral("-u"), QStringLiteral("5c1e7a90-kivo-test"), QStringLiteral("--gstout-audiosink"),
                            QStringLiteral("fakesink"), QStringLiteral("--gstout-videosink"), QStringLiteral("fakesink"),
                            QStringLiteral("--logfile"), QStringLiteral("stdout")});
    ASSERT_TRUE(renderer.process.waitForStarted(5000));

    CastServiceOptions options;
    // Both answers are fixed here, so the service leaves Chromecast out and uses LAN casting
    // whatever the machine itself would allow.
    options.chromecastCapability = [] { return false; };
    options.lanCastCapability = [] { return true; };
    options.dlnaDiscovery.searchPeriod = 500ms;
    CastService service(options);
    runTask(service.startDiscovery());
    // The end of startDiscovery does not mean that a renderer has answered, so the device list is
    // polled.
    ASSERT_TRUE(runUntil([&] { return !service.devices().isEmpty(); }, 40s))
        << "renderer not found: " << renderer.process.readAll().toStdString();
    const CastTarget target = service.devices().first();
    EXPECT_EQ(target.protocol, CastProtocol::dlna);
    // The target carries only what the protocols share. Its id leads to the DLNA entry, which the
    // state and position requests below need to reach the renderer directly.
    const DlnaRenderer found = *service.dlnaDiscovery().renderer(target.id);

    CastMediaRequest request;
    // The plain upstream address is passed in. Unlike the first test, this one starts no proxy, so
    // making the stream reachable is left to the service.
    request.url = upstream.url(QStringLiteral("/hls/index.m3u8"));
    request.title = QStringLiteral("Test pattern");
    request.duration = 120s;
    ASSERT_TRUE(runTask(service.castMedia(request, target), 60s)) << service.lastError().value_or(QString()).toStdString();
    EXPECT_EQ(service.activeProtocol(), CastProtocol::dlna);
    // An empty result means that playback came up. Otherwise the value is the error text, printed
    // together with the output of the renderer.
    const auto waited = runTask(service.waitForPlaybackOrError(false), 30s);
    EXPECT_EQ(waited, std::nullopt) << waited.value_or(QString()).toStdString() << "\n"
                                    << renderer.process.readAll().toStdString();
    // The renderer reads the playlist and its segments through the proxy.
    ASSERT_TRUE(runUntil([&] { return upstream.requestCount(QStringLiteral("/hls/index.m3u8")) >= 1; }, 30s));

    auto http = createPlatformHttpClient();
    QString state;
    const auto waitFor = [&](const QString &wanted) {
        return runUntil(
            [&] {
                state = runTask(transportState(*http, found));
                if (state != wanted)
                    spinFor(200ms);
                return state == wanted;
            },
            30s);
    };
    ASSERT_TRUE(waitFor(QStringLiteral("PLAYING"))) << state.toStdString() << "\n" << renderer.process.readAll().toStdString();

    runTask(service.pause());
    // The flag of the service must change as soon as pause() has finished. The renderer is asked
    // separately below, as it may take a moment to follow.
    EXPECT_FALSE(service.playing());
    EXPECT_TRUE(waitFor(QStringLiteral("PAUSED_PLAYBACK"))) << state.toStdString();

    // The seek is sent while playback is paused, so the new position has to hold until play() and
    // beyond.
    runTask(service.seek(60s));
    runTask(service.play());
    EXPECT_TRUE(waitFor(QStringLiteral("PLAYING"))) << state.toStdString();
    // A -1 in the failure message means that no position was ever read.
    int at = -1;
    EXPECT_TRUE(runUntil(
        [&] {
            at = relTimeSeconds(runTask(relTime(*http, found)));
            // The limit is 50 and not 60, because a renderer may land somewhat before the
            // requested point. It still proves the seek: playing on from near the start would not
            // reach 50 within the 30 s allowed here.
            if (at < 50)
                spinFor(200ms);
            return at >= 50;
        },
        30s))
        << "position " << at << "\n" << renderer.process.readAll().toStdString();

    runTask(service.stop());
    // The service gives up the session at once, while STOPPED is polled from the renderer.
    EXPECT_FALSE(service.isCasting());
    EXPECT_TRUE(waitFor(QStringLiteral("STOPPED"))) << state.toStdString();
    runTask(service.stopDiscovery());
    // Comes last, after casting and discovery have been stopped and awaited.
    service.dispose();
}

TEST(CastNamespace, TheServiceDrivesAnAirPlayReceiver) {
    if (!insideCastNamespace())
        return runInsideCastNamespace("CastNamespace.TheServiceDrivesAnAirPlayReceiver");
    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import zeroconf")});
    // waitForFinished is also false if Python cannot be started or takes longer than 20 s. The
    // exit code is looked at only when the process has really ended.
    if (!check.waitForFinished(20000) || check.exitCode() != 0)
        GTEST_SKIP() << "python3-zeroconf is not installed";
    QString error;
    ASSERT_TRUE(setUpCastLan(&error)) << error.toStdString();

    TestProcess fake;
    fake.process.setProcessChannelMode(QProcess::MergedChannels);
    fake.process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-u"), QStringLiteral("-c"), QLatin1String(kAirPlayFake)});
    QString output;
    const auto readFake = [&] {
        output += QString::fromUtf8(fake.process.readAll());
        return output;
    };
    ASSERT_TRUE(runUntil([&] { return readFake().contains(QLatin1String("READY")); }, 30s)) << output.toStdString();

    CastServiceOptions options;
    options.chromecastCapability = [] { return false; };
    options.lanCastCapability = [] { return true; };
    CastService service(options);
    runTask(service.startDiscovery());
    // Waits for an AirPlay entry in particular, since the list holds the devices of each protocol
    // that the service searches for.
    ASSERT_TRUE(runUntil(
        [&] {
            // Kept in a local because begin() and end() must belong to the same list, which two
            // separate calls to devices() would not ensure.
            const auto all = service.devices();
            return std::any_of(all.begin(), all.end(), [](const CastTarget &t) { return t.protocol == CastProtocol::airplay; });
        },
        20s))
        << readFake().toStdString();
    // The wait above has seen an AirPlay entry, so the loop is expected to fill this in. With
    // several of them the last would win.
    CastTarget tv;
    for (const CastTarget &t : service.devices())
        if (t.protocol == CastProtocol::airplay)
            tv = t;
    EXPECT_EQ(tv.name, QStringLiteral("Kivo Test TV"));

    CastMediaRequest request;
    request.url = QStringLiteral("http://10.77.0.1:4000/film.mp4");
    request.title = QStringLiteral("Film");
    ASSERT_TRUE(runTask(service.castMedia(request, tv))) << service.lastError().value_or(QString()).toStdString();
    // For AirPlay a pause is sent as a rate of 0 and a seek as a scrub to a position in seconds,
    // both with six decimals, as the lines searched for below show.
    runTask(service.pause());
    runTask(service.seek(42s));
    runTask(service.stop());
    // The calls were awaited one after the other and /stop is the last, so its line implies that
    // the output is complete for the comparison below.
    ASSERT_TRUE(runUntil([&] { return readFake().contains(QLatin1String("REQUEST /stop")); }, 10s)) << output.toStdString();
    const qsizetype play = output.indexOf(QLatin1String("REQUEST /play"));
    const qsizetype pause = output.indexOf(QLatin1String("REQUEST /rate?value=0.000000"));
    const qsizetype scrub = output.indexOf(QLatin1String("REQUEST /scrub?position=42.000000"));
    const qsizetype stop = output.indexOf(QLatin1String("REQUEST /stop"));
    // indexOf gives -1 for a line that is missing. The chain catches that too: with play at 0 or
    // more, a missing pause, scrub or stop cannot be greater than the one before it.
    EXPECT_TRUE(play >= 0 && play < pause && pause < scrub && scrub < stop) << output.toStdString();
    runTask(service.stopDiscovery());
    service.dispose();
    fake.process.closeWriteChannel();
}

/*
 * Pins the pure text functions behind casting: URL classification, the ordered list of load modes,
 * content types, codec risk, failure kinds, and the XML built for DLNA renderers. Each call gets
 * its whole input as arguments, so the tests need no server and no order among themselves. The
 * table tests stream the input of a row on failure, so a broken row names itself. Results are
 * compared whole where the exact text matters and by fragment where one part is of interest.
 */
#include "services/cast/cast_ladder.h"
#include "services/cast/cast_mime.h"
#include "services/cast/cast_xml.h"
#include "services/cast/dlna/didl.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;
using Modes = QList<CastLoadMode>;

namespace {

// Joins the modes in list order, so a ladder compares against one literal and a mismatch prints
// readable names. The comma goes in only once out has text: direct then proxy gives
// "direct,proxy", and an empty list gives an empty string.
std::string names(const Modes &modes) {
    std::string out;
    for (CastLoadMode m : modes)
        out += std::string(out.empty() ? "" : ",") + std::string(kCastLoadModeNames.stdName(m));
    return out;
}

} // namespace

// Order counts as much as content. A plain LAN file tries direct before proxy, while a loopback
// source has no direct rung, because loopback on the receiver would mean the receiver itself.
// Under a live or timeshift path proxy comes first; direct moves to the end, after any transcode,
// or drops out for the .ts row.
TEST(CastLadder, Table) {
    struct Row {
        const char *url;
        // No value, a null string and a URL equal to the source all add no serverTranscode rung,
        // so the ladder does not load the same address twice under another name.
        std::optional<QString> transcode;
        const char *ladder;
    } rows[] = {
        {"http://192.168.1.5/films/a.mp4", std::nullopt, "direct,proxy"},
        {"http://192.168.1.5/films/a.mp4", QStringLiteral("http://srv/t.m3u8"), "direct,proxy,serverTranscode"},
        {"http://192.168.1.5/films/a.mp4", QStringLiteral("http://192.168.1.5/films/a.mp4"), "direct,proxy"},
        {"http://192.168.1.5/films/a.mp4", QString(), "direct,proxy"},
        {"http://127.0.0.1:8080/x/index.m3u8", std::nullopt, "proxy"},
        {"http://127.0.0.1:8080/x/index.m3u8", QStringLiteral("http://srv/t"), "proxy,serverTranscode"},
        {"http://tv.example/live/u/p/1.ts", std::nullopt, "proxy"},
        {"http://tv.example/LIVE/u/p/1.m3u8", std::nullopt, "proxy,direct"},
        {"http://tv.example/timeshift/u/p/60/1.mp4", QStringLiteral("http://srv/t"), "proxy,serverTranscode,direct"},
        {"http://host:notaport/a.mp4", std::nullopt, "proxy"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(names(castLoadLadder(row.transcode, QString::fromLatin1(row.url))), row.ladder) << row.url;
}

TEST(CastUrlTests, Table) {
    // A port that is not a number makes the URL unparseable. It is then refused as castable yet
    // counted as loopback, which agrees with the ladder row above that leaves it proxy alone.
    EXPECT_FALSE(isHttpCastableUrl(QStringLiteral("http://host:notaport/a.mp4")));
    EXPECT_TRUE(looksLikeLoopbackUrl(QStringLiteral("http://host:notaport/a.mp4")));
    EXPECT_FALSE(isHttpCastableUrl(QStringLiteral("rtsp://cam/stream")));
    EXPECT_TRUE(isHttpCastableUrl(QStringLiteral("HTTPS://example.com/a")));
    // Host case, IPv6 brackets with a port, and the wildcard address must all be recognised, not
    // just the usual dotted form.
    for (const char *u : {"http://LOCALHOST/a", "http://[::1]:80/a", "http://0.0.0.0/a", "http://127.0.0.1/a"})
        EXPECT_TRUE(looksLikeLoopbackUrl(QString::fromLatin1(u))) << u;
    EXPECT_FALSE(looksLikeLoopbackUrl(QStringLiteral("file:///tmp/a.mp4")));
    EXPECT_FALSE(looksLikeLoopbackUrl(QStringLiteral("http://127.0.0.2/a")));

    // The extension is read from the path without regard to case. A query neither hides it, as
    // with the token here, nor supplies it, as with f=1.ts behind an .mp4 path below.
    EXPECT_TRUE(looksLikeMpegTsUrl(QStringLiteral("http://h/a/1.ts?token=x")));
    EXPECT_TRUE(looksLikeMpegTsUrl(QStringLiteral("http://h/a/1.M2TS")));
    EXPECT_FALSE(looksLikeMpegTsUrl(QStringLiteral("http://h/a/1.mp4?f=1.ts")));
    // HLS detection does look into the query, but a .ts path wins over it. The next line has no
    // extension in its path, so the m3u8 in its query decides.
    EXPECT_FALSE(looksLikeHlsUrl(QStringLiteral("http://h/a/1.ts?variant=x.m3u8")));
    EXPECT_TRUE(looksLikeHlsUrl(QStringLiteral("http://h/play?f=x.M3U8")));

    // The private 172 block covers second octets 16 to 31, so 15 and 32 are the nearest values
    // outside it and 31 is the last one inside.
    EXPECT_FALSE(isPrivateLanHttpUrl(QStringLiteral("http://172.15.0.1/a")));
    EXPECT_TRUE(isPrivateLanHttpUrl(QStringLiteral("http://172.31.255.1/a")));
    EXPECT_FALSE(isPrivateLanHttpUrl(QStringLiteral("http://172.32.0.1/a")));
    EXPECT_TRUE(isPrivateLanHttpUrl(QStringLiteral("http://10.example.com/a")));
    EXPECT_TRUE(isPrivateLanHttpUrl(QStringLiteral("ftp://192.168.0.3/a")));
    // A relative path has no host to judge and so is not private.
    EXPECT_FALSE(isPrivateLanHttpUrl(QStringLiteral("/relative/path")));
}

// Only m3u8 is honoured inside a query: type=m3u8 gives the HLS type, while file=a.mkv falls
// through to the default. That default is video/mp4, also used when there is no extension.
TEST(CastContentType, Table) {
    struct Row {
        const char *url;
        const char *type;
    } rows[] = {
        {"http://h/a/index.m3u8", "application/x-mpegURL"},
        {"http://h/play?x=1&type=m3u8", "application/x-mpegURL"},
        {"http://h/play?file=a.mkv", "video/mp4"},
        {"http://h/manifest.mpd", "application/dash+xml"},
        {"http://h/song.MP3", "audio/mpeg"},
        {"http://h/a.aac", "audio/aac"},
        {"http://h/a.webm", "video/webm"},
        {"http://h/a.mkv", "video/x-matroska"},
        {"http://h/a.mov", "video/quicktime"},
        {"http://h/a.avi", "video/x-msvideo"},
        {"http://h/live/1.ts", "video/mp2t"},
        {"http://h/a.mp4", "video/mp4"},
        {"http://h/noext", "video/mp4"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(guessCastContentType(QString::fromLatin1(row.url)), QLatin1String(row.type)) << row.url;
}

// An audio content type ends the check with none, even when the hints say HEVC. Otherwise a video
// risk outranks an audio one, so HEVC with EAC3 reports video.
TEST(CastCodecRisk, Table) {
    struct Row {
        const char *hints;
        // The URL text is searched as well as the hints: with empty hints, x265 in the file name
        // is enough for a video risk.
        const char *url;
        const char *type;
        CastCodecRisk risk;
    } rows[] = {
        {"HEVC", "http://h/a", "audio/mpeg", CastCodecRisk::none},
        {"HEVC EAC3", "http://h/a.mkv", "video/x-matroska", CastCodecRisk::video},
        {"", "http://h/Movie.x265.mkv", "", CastCodecRisk::video},
        {"h264 TrueHD", "http://h/a.mkv", "", CastCodecRisk::audio},
        {"h264 aac", "http://h/a.mp4", "video/mp4", CastCodecRisk::none},
        {"Dolby Vision", "http://h/a.mp4", "video/mp4", CastCodecRisk::video},
        {"", "http://h/nav1gator.mp4", "", CastCodecRisk::video},
    };
    for (const Row &row : rows)
        EXPECT_EQ(classifyCastCodecRisk(QString::fromLatin1(row.hints), QString::fromLatin1(row.url),
                                        QString::fromLatin1(row.type)),
                  row.risk)
            << row.hints << " " << row.url;
}

TEST(CastFailure, Classification) {
    const QString nbHyphen = QStringLiteral("Phone has no Wi\u2011Fi address to share this stream with Chromecast.");
    // Connection wording in the message is tested ahead of codec risk; the last case of this test
    // shows it winning over a video risk.
    EXPECT_EQ(classifyCastFailure(CastCodecRisk::none, QStringLiteral("Could not connect to a Google Cast device."), {}),
              CastFailureKind::connect);
    EXPECT_EQ(classifyCastFailure(CastCodecRisk::video, QStringLiteral("idle"), {}), CastFailureKind::codecVideo);
    EXPECT_EQ(classifyCastFailure(CastCodecRisk::audio, std::nullopt, {}), CastFailureKind::codecAudio);
    // With no risk and no message the mode list decides: direct and proxy together mean fetch,
    // proxy alone means rejected.
    EXPECT_EQ(classifyCastFailure(CastCodecRisk::none, std::nullopt, {CastLoadMode::direct, CastLoadMode::proxy}),
              CastFailureKind::fetch);
    EXPECT_EQ(classifyCastFailure(CastCodecRisk::none, std::nullopt, {CastLoadMode::proxy}), CastFailureKind::rejected);
    // Spelled with a non-breaking hyphen, this text is not taken for a connection failure, unlike
    // the plain spelling on the next line.
    EXPECT_EQ(classifyCastFailure(CastCodecRisk::none, nbHyphen, {}), CastFailureKind::rejected);
    EXPECT_EQ(classifyCastFailure(CastCodecRisk::video, QStringLiteral("no WiFi"), {}), CastFailureKind::connect);
}

// Raw receiver errors become the standard text whatever their case. Wording that already explains
// itself passes unchanged, and "Could not connect" keeps its text even though "load failed"
// follows it.
TEST(CastFailure, FriendlyReceiverErrors) {
    const QString nbHyphen = QStringLiteral("Phone has no Wi\u2011Fi address to share this stream with Chromecast.");
    struct Row {
        QString in;
        QString out;
    } rows[] = {
        {QStringLiteral("LOAD FAILED: 104"), kCastStandardFailureText},
        {QStringLiteral("Receiver went idle"), kCastStandardFailureText},
        {QStringLiteral("Bad statusCode 3"), kCastStandardFailureText},
        {QStringLiteral("Something odd"), QStringLiteral("Something odd")},
        {nbHyphen, nbHyphen},
        {QStringLiteral("Could not connect: load failed"), QStringLiteral("Could not connect: load failed")},
        {QStringLiteral("This stream cannot be cast (need an HTTP URL)"),
         QStringLiteral("This stream cannot be cast (need an HTTP URL)")},
        {QStringLiteral("Google Cast is only available on Android."),
         QStringLiteral("Google Cast is only available on Android.")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(friendlyCastReceiverError(row.in), row.out) << row.in.toStdString();
}

TEST(CastXml, EscapeAndRelTime) {
    EXPECT_EQ(xmlEscape(QStringLiteral("a&b<c>\"d'")), QStringLiteral("a&amp;b&lt;c&gt;&quot;d&apos;"));
    // Escaping is not idempotent: an entity passed in is escaped again. Callers must hand over raw
    // text and escape once for each level of nesting.
    EXPECT_EQ(xmlEscape(QStringLiteral("&amp;")), QStringLiteral("&amp;amp;"));
    EXPECT_EQ(formatRelTime(0ms), QStringLiteral("00:00:00"));
    // A negative position is clamped to zero, not printed with a sign.
    EXPECT_EQ(formatRelTime(-5000ms), QStringLiteral("00:00:00"));
    // Fractions are cut, not rounded: 3723.9 seconds is 1 h, 2 min and 3 s. Rounding would also
    // turn the 59999 ms below into a full minute.
    EXPECT_EQ(formatRelTime(1h + 2min + 3900ms), QStringLiteral("01:02:03"));
    // Hours stop at 99, which keeps the field two digits wide.
    EXPECT_EQ(formatRelTime(100h), QStringLiteral("99:00:00"));
    EXPECT_EQ(formatRelTime(59999ms), QStringLiteral("00:00:59"));
}

TEST(CastDidl, Forms) {
    // A subtitle of blanks counts as absent, so the full comparison below has no dc:description.
    // Title and URL are both escaped, hence &amp; in each.
    const QString video = buildDidlLite(false, QStringLiteral("  "), QStringLiteral("Tom & Jerry"),
                                        QStringLiteral("http://10.0.0.2:5000/u/x/v.mp4?a=1&b=2"));
    EXPECT_EQ(video,
              QStringLiteral("<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                             "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                             "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\">"
                             "<item id=\"0\" parentID=\"-1\" restricted=\"1\"><dc:title>Tom &amp; Jerry</dc:title>"
                             "<upnp:class>object.item.videoItem</upnp:class>"
                             "<res protocolInfo=\"http-get:*:video/mp4:DLNA.ORG_OP=01;DLNA.ORG_CI=0\">"
                             "http://10.0.0.2:5000/u/x/v.mp4?a=1&amp;b=2</res></item></DIDL-Lite>"));
    // The extension sets both the item class and the MIME type in protocolInfo; the subtitle is
    // trimmed before use.
    const QString audio = buildDidlLite(false, QStringLiteral(" Episode 2 "), QStringLiteral("Song"),
                                        QStringLiteral("http://h/a.mp3"));
    EXPECT_TRUE(audio.contains(QStringLiteral("<dc:description>Episode 2</dc:description>")));
    EXPECT_TRUE(audio.contains(QStringLiteral("<upnp:class>object.item.audioItem.musicTrack</upnp:class>")));
    EXPECT_TRUE(audio.contains(QStringLiteral("protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_OP=01;DLNA.ORG_CI=0\"")));
    // The live flag turns DLNA.ORG_OP from 01 to 00.
    const QString live = buildDidlLite(true, std::nullopt, QStringLiteral("News"), QStringLiteral("http://h/i.m3u8"));
    EXPECT_TRUE(live.contains(QStringLiteral("application/x-mpegURL:DLNA.ORG_OP=00;DLNA.ORG_CI=0")));
    EXPECT_FALSE(live.contains(QStringLiteral("dc:description")));
}

TEST(CastDidl, SoapEnvelope) {
    // The arguments go in as ready-made XML, so whoever builds them must escape the values first.
    const QString env = soapEnvelope(QStringLiteral("Stop"), QStringLiteral("<InstanceID>0</InstanceID>"),
                                     QStringLiteral("urn:schemas-upnp-org:service:AVTransport:1"));
    EXPECT_EQ(env, QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                  "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                  "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>"
                                  "<u:Stop xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\">"
                                  "<InstanceID>0</InstanceID></u:Stop></s:Body></s:Envelope>"));
    // The service type lands inside a quoted attribute, where a bare quote would end the value
    // early.
    EXPECT_TRUE(soapEnvelope(QStringLiteral("Play"), {}, QStringLiteral("a\"b")).contains(QStringLiteral("xmlns:u=\"a&quot;b\"")));
}

/*
 * Checks the pure helpers behind casting: picking a LAN address, deciding which URLs need the
 * proxy, building and verifying signed proxy addresses, and rewriting or classifying HLS
 * playlists. Most tests are tables or short lists of inputs with their expected answers, so a
 * changed rule shows up as one failing entry. Addresses built by proxify and mpegTsHlsPlaylistUrl
 * are read back through idOf, which splits the path and verifies the signature with the same key.
 * The two rewriting tests pass a mapper to rewriteHlsPlaylist, first a plain wrapper that makes
 * the resolved URL visible, then proxify itself.
 */
#include "services/cast/cast_proxy_urls.h"
#include "services/cast/hls_playlist.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Signing and checking must share this key: were they to differ, idOf would answer "<bad
// signature>" for every address.
const QByteArray kKey = QByteArray(32, 'k');

// The id a proxied URL names, checked against its signature.
QString idOf(const QString &proxied) {
    const QUrl url(proxied);
    const auto split = splitProxiedPath(url.path());
    if (!split)
        return QStringLiteral("<bad path>");
    // The kind taken from the path goes into the check, so an address signed for one kind and
    // served under another fails here. The two marker texts tell a failing comparison which step
    // refused.
    if (!proxiedSignatureValid(kKey, split->kind, split->id,
                               QUrlQuery(url).queryItemValue(QStringLiteral("sig"))))
        return QStringLiteral("<bad signature>");
    return split->id;
}

} // namespace

TEST(CastLanAddress, Choice) {
    using C = QList<LanCandidate>;
    struct Row {
        C candidates;
        std::optional<QString> chosen;
    } rows[] = {
        {C{{"172.20.0.1", "vEthernet (WSL)"}, {"10.0.0.5", "Ethernet"}, {"192.168.1.7", "wlan0"}}, "192.168.1.7"},
        {C{{"10.0.0.5", "Ethernet"}}, "10.0.0.5"},
        {C{{"10.1.1.2", "wlan0"}, {"192.168.0.4", "Ethernet"}}, "10.1.1.2"},
        {C{{"10.0.0.5", "Ethernet"}, {"192.168.1.7", "Wi-Fi"}}, "10.0.0.5"},
        {C{{"169.254.3.3", "eth0"}}, std::nullopt},
        {C{{"8.8.8.8", "eth0"}, {"172.15.0.2", "eth1"}}, std::nullopt},
        {C{{"192.168.5.5", "docker0"}, {"172.16.0.9", "eth0"}}, "172.16.0.9"},
        {C{{"10.0.0.1", "wlan0"}, {"10.0.0.2", "wifi1"}}, "10.0.0.2"},
        {C{}, std::nullopt},
    };
    for (const Row &row : rows)
        EXPECT_EQ(pickLanIpv4(row.candidates), row.chosen) << row.candidates.size();
}

// A loopback address means nothing to another device, so it needs the proxy, while a plain MP4 on
// the LAN is handed over as it is. Playlists and transport streams are proxied even on the LAN,
// including a /live/ path without an extension. The rtsp address answers false because proxying
// applies to HTTP addresses.
TEST(CastProxyUrls, NeedsProxy) {
    EXPECT_TRUE(needsLanProxy(QStringLiteral("http://127.0.0.1/movie.mp4")));
    EXPECT_FALSE(needsLanProxy(QStringLiteral("http://192.168.1.20/movie.mp4")));
    EXPECT_TRUE(needsLanProxy(QStringLiteral("https://cdn.example.com/movie.mkv")));
    EXPECT_TRUE(needsLanProxy(QStringLiteral("http://192.168.1.20/a/index.m3u8")));
    EXPECT_TRUE(needsLanProxy(QStringLiteral("http://192.168.1.20/live/u/p/5.ts")));
    EXPECT_TRUE(needsLanProxy(QStringLiteral("http://192.168.1.20/live/u/p/5")));
    EXPECT_FALSE(needsLanProxy(QStringLiteral("rtsp://example.com/a")));
}

// The hint supplies the type when the address has no telling extension, and case does not matter:
// "Film.MKV" gives v.mkv. A playlist is recognised with something after its extension, but a
// segment is not, so index.m3u8.php becomes playlist.m3u8 while a.ts.php falls back to v.mp4.
TEST(CastProxyUrls, FileNames) {
    struct Row {
        const char *uri;
        std::optional<QString> hint;
        const char *name;
    } rows[] = {
        {"http://h/a/index.m3u8", std::nullopt, "playlist.m3u8"},
        {"http://h/a/index.m3u8.php", std::nullopt, "playlist.m3u8"},
        {"http://h/play", QStringLiteral("Show.M3U8"), "playlist.m3u8"},
        {"http://h/a.m2ts", std::nullopt, "seg.m2ts"},
        {"http://h/a.mts", std::nullopt, "seg.mts"},
        {"http://h/a.ts", std::nullopt, "seg.ts"},
        {"http://h/a.ts.php", std::nullopt, "v.mp4"},
        {"http://h/stream", QStringLiteral("file.ts"), "seg.ts"},
        {"http://h/a.webm", std::nullopt, "v.webm"},
        {"http://h/stream", QStringLiteral("Film.MKV"), "v.mkv"},
        {"http://h/a.mp4", std::nullopt, "v.mp4"},
        {"http://h/a", std::nullopt, "v.mp4"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(proxyFilename(QString::fromLatin1(row.uri), row.hint), QLatin1String(row.name)) << row.uri;
}

TEST(CastProxyUrls, IdsAndSignatures) {
    const QString id = newProxiedId();
    EXPECT_TRUE(looksLikeProxiedId(id)) << id.toStdString();
    EXPECT_NE(newProxiedId(), id);
    // Empty, too short, a character outside the id alphabet, and a run of plain letters with the
    // wrong length.
    for (const char *bad : {"", "short", "aaaaaaaaaaaaaaaaaaaaa!", "aaaaaaaaaaaaaaaaaaaaaaa"})
        EXPECT_FALSE(looksLikeProxiedId(QString::fromLatin1(bad))) << bad;

    // The address names the id and a file name, never the upstream address.
    const QString upstream = QStringLiteral("http://panel.example/live/user/secret/1.ts");
    const QString loop = proxify(id, upstream, QStringLiteral("192.168.1.7"), 4000, kKey);
    // The upstream path ends in .ts, so the file name is seg.ts; the signature follows as a query
    // value.
    EXPECT_TRUE(
        loop.startsWith(QStringLiteral("http://192.168.1.7:4000/u/") + id + QStringLiteral("/seg.ts?sig=")))
        << loop.toStdString();
    EXPECT_EQ(idOf(loop), id);
    // Base64 can be decoded by anyone who sees the address, so an encoded upstream would give away
    // the account in its path as surely as the plain text would.
    EXPECT_FALSE(
        loop.contains(QString::fromLatin1(upstream.toUtf8().toBase64(QByteArray::Base64UrlEncoding))));
    EXPECT_FALSE(loop.contains(QStringLiteral("secret")));
    EXPECT_TRUE(
        proxify(id, QStringLiteral("https://cdn.example.com/movie.mkv"), QStringLiteral("10.0.0.2"), 80, kKey)
            .contains(QStringLiteral("/v.mkv?sig=")));

    // The flag becomes live=1 ahead of the signature; for a recording the parameter is left out
    // altogether rather than sent as zero.
    const QString ts = mpegTsHlsPlaylistUrl(QStringLiteral("10.0.0.2"), true, id, 81, kKey);
    EXPECT_TRUE(ts.contains(QStringLiteral("/ts/") + id + QStringLiteral("/playlist.m3u8?live=1&sig=")))
        << ts.toStdString();
    EXPECT_EQ(idOf(ts), id);
    EXPECT_FALSE(
        mpegTsHlsPlaylistUrl(QStringLiteral("h"), false, id, 81, kKey).contains(QStringLiteral("live=")));

    // A signature holds for its own kind, id and key only.
    const QString sig = signProxiedPath(kKey, QStringLiteral("u"), id);
    EXPECT_TRUE(proxiedSignatureValid(kKey, QStringLiteral("u"), id, sig));
    EXPECT_FALSE(proxiedSignatureValid(kKey, QStringLiteral("ts"), id, sig));
    EXPECT_FALSE(proxiedSignatureValid(QByteArray(32, 'x'), QStringLiteral("u"), id, sig));
    EXPECT_FALSE(proxiedSignatureValid(kKey, QStringLiteral("u"), newProxiedId(), sig));
    EXPECT_FALSE(proxiedSignatureValid(kKey, QStringLiteral("u"), id, QString()));
    // The signature here is made with the same empty key and still fails, so an empty key is
    // refused outright instead of being compared.
    EXPECT_FALSE(proxiedSignatureValid(QByteArray(), QStringLiteral("u"), id,
                                       signProxiedPath({}, QStringLiteral("u"), id)));

    EXPECT_EQ(splitProxiedPath(QStringLiteral("/u/") + id + QStringLiteral("/v.mp4"))->id, id);
    // The file name is optional: kind and id are enough to split. A path without an id, or with a
    // kind other than the known ones, gives nothing.
    EXPECT_EQ(splitProxiedPath(QStringLiteral("/ts/") + id)->kind, QStringLiteral("ts"));
    EXPECT_FALSE(splitProxiedPath(QStringLiteral("/u")));
    EXPECT_FALSE(splitProxiedPath(QStringLiteral("/x/") + id));
}

TEST(CastProxyUrls, LocalAddresses) {
    const QList<QHostAddress> own{QHostAddress(QStringLiteral("192.168.1.7")),
                                  QHostAddress(QStringLiteral("2001:db8::7"))};
    struct Row {
        const char *address;
        bool local;
    } rows[] = {
        {"127.0.0.1", true},    {"127.8.9.10", true},
        {"::1", true},          {"::ffff:127.0.0.1", true},
        {"169.254.1.2", true},  {"fe80::1", true},
        {"0.0.0.0", true},      {"::", true},
        {"192.168.1.7", true},  {"::ffff:192.168.1.7", true},
        {"2001:db8::7", true},  {"192.168.1.8", false},
        {"10.0.0.1", false},    {"203.0.113.9", false},
        {"2001:db8::8", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(isLocalHostAddress(QHostAddress(QString::fromLatin1(row.address)), own), row.local)
            << row.address;
}

TEST(CastHlsRewrite, Forms) {
    const QUrl base(QStringLiteral("http://up.example:8080/a/b/index.m3u8"));
    auto mapper = [](const QString &uri) { return QStringLiteral("P(") + uri + QLatin1Char(')'); };
    // Line ends are mixed on purpose (CRLF, a lone CR, LF), and one attribute name is in lower
    // case. The output has LF throughout and URI in capitals. An empty URI and a line of blanks
    // pass through unmapped, while an indented address is trimmed before it is resolved.
    const QString in = QStringLiteral(
        "#EXTM3U\r\n"
        "#EXT-X-KEY:METHOD=AES-128,uri=\"key.bin\",IV=0x1\r\n"
        "#EXT-X-MAP:URI=\"init.mp4\"\r"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"../audio/en.m3u8\"\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"/iframes.m3u8\"\n"
        "#EXT-X-SESSION-KEY:METHOD=NONE,URI=\"\"\n"
        "   \n"
        "#EXT-X-STREAM-INF:BANDWIDTH=1280000\n"
        "  hi/video.m3u8  \n"
        "../seg1.ts\n"
        "https://other.example/abs.ts?x=1\n");
    const QString out = rewriteHlsPlaylist(in, base, mapper);
    // Addresses resolve against /a/b/: "../seg1.ts" becomes /a/seg1.ts, "/iframes.m3u8" replaces
    // the whole path but keeps port 8080, and an absolute address keeps its own host and query.
    EXPECT_EQ(out, QStringLiteral(
                       "#EXTM3U\n"
                       "#EXT-X-KEY:METHOD=AES-128,URI=\"P(http://up.example:8080/a/b/key.bin)\",IV=0x1\n"
                       "#EXT-X-MAP:URI=\"P(http://up.example:8080/a/b/init.mp4)\"\n"
                       "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"P(http://up.example:8080/a/audio/en.m3u8)\"\n"
                       "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1,URI=\"P(http://up.example:8080/iframes.m3u8)\"\n"
                       "#EXT-X-SESSION-KEY:METHOD=NONE,URI=\"\"\n"
                       "   \n"
                       "#EXT-X-STREAM-INF:BANDWIDTH=1280000\n"
                       "P(http://up.example:8080/a/b/hi/video.m3u8)\n"
                       "P(http://up.example:8080/a/seg1.ts)\n"
                       "P(https://other.example/abs.ts?x=1)\n"));
}

TEST(CastHlsRewrite, ProxiedKeyKeepsHostAndFileName) {
    const QUrl base(QStringLiteral("http://127.0.0.1:9000/a/b/index.m3u8"));
    const QString id = newProxiedId();
    QString named;
    const QString out = rewriteHlsPlaylist(
        QStringLiteral("#EXT-X-KEY:METHOD=AES-128,uri=\"key.bin\""), base, [&](const QString &uri) {
            // Records what the mapper is given, to show that the relative name was already
            // resolved against the base before proxify saw it.
            named = uri;
            return proxify(id, uri, QStringLiteral("10.0.0.2"), 5000, kKey);
        });
    // Five is the length of URI=" and the key line has no attribute after the address, so the last
    // quote in the output closes it.
    const int start = out.indexOf(QLatin1String("URI=\"")) + 5;
    const QString proxied = out.mid(start, out.lastIndexOf(QLatin1Char('"')) - start);
    EXPECT_TRUE(proxied.startsWith(QStringLiteral("http://10.0.0.2:5000/u/"))) << out.toStdString();
    EXPECT_TRUE(proxied.contains(QStringLiteral("/v.mp4?sig="))) << out.toStdString();
    EXPECT_EQ(idOf(proxied), id);
    EXPECT_EQ(named, QStringLiteral("http://127.0.0.1:9000/a/b/key.bin"));
}

TEST(CastHlsPlaylist, FormatsAndSniffing) {
    // An EXT-X-MAP line is enough for fmp4; otherwise the segment extension decides, trimmed and
    // without regard to case. A master playlist names no segments and falls back to ts.
    EXPECT_EQ(inspectHlsPlaylist(QStringLiteral("#EXTM3U\n#EXT-X-MAP:URI=\"i.mp4\"\nseg1.m4s\n")), QStringLiteral("fmp4"));
    EXPECT_EQ(inspectHlsPlaylist(QStringLiteral("#EXTM3U\n#EXTINF:4,\nseg1.ts\n")), QStringLiteral("ts"));
    EXPECT_EQ(inspectHlsPlaylist(QStringLiteral("#EXTM3U\n#EXTINF:4,\n  part1.CMFV \n")), QStringLiteral("fmp4"));
    EXPECT_EQ(inspectHlsPlaylist(QStringLiteral("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n")), QStringLiteral("ts"));

    // A matching content type settles it whatever the body holds. Without one, the body must begin
    // with #EXTM3U at its very first byte and the address must look like a playlist; a leading
    // space or byte order mark is enough to fail.
    EXPECT_TRUE(isHlsBody("anything", QStringLiteral("Application/VND.Apple.MpegURL"), QStringLiteral("http://h/x")));
    EXPECT_TRUE(isHlsBody("#EXTM3U\n", QString(), QStringLiteral("http://h/x.m3u8")));
    EXPECT_FALSE(isHlsBody(" #EXTM3U\n", QString(), QStringLiteral("http://h/x.m3u8")));
    EXPECT_FALSE(isHlsBody("\xef\xbb\xbf#EXTM3U\n", QString(), QStringLiteral("http://h/x.m3u8")));
    EXPECT_FALSE(isHlsBody("#EXTM3U\n", QString(), QStringLiteral("http://h/x")));

    // The .ts ending outweighs a playlist content type. In the other direction, a /timeshift/ path
    // is enough without any type.
    EXPECT_FALSE(maybeHlsPlaylist(QStringLiteral("http://h/live/1.ts"), QStringLiteral("application/x-mpegurl")));
    EXPECT_TRUE(maybeHlsPlaylist(QStringLiteral("http://h/a.m3u8"), QString()));
    EXPECT_TRUE(maybeHlsPlaylist(QStringLiteral("http://h/a"), QStringLiteral("audio/mpegurl")));
    EXPECT_TRUE(maybeHlsPlaylist(QStringLiteral("http://h/timeshift/a"), QString()));
    EXPECT_FALSE(maybeHlsPlaylist(QStringLiteral("http://h/a.mp4"), QStringLiteral("video/mp4")));
}

TEST(CastHlsPlaylist, TsWrapper) {
    // The whole stream is presented as a single segment of 10800 seconds, three hours, and the
    // target duration matches because HLS allows no segment to exceed it.
    EXPECT_EQ(wrapMpegTsAsHlsPlaylist(false, QStringLiteral("http://p/seg.ts")),
              QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10800\n#EXT-X-MEDIA-SEQUENCE:0\n"
                             "#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:10800.0,\nhttp://p/seg.ts\n#EXT-X-ENDLIST\n"));
    // A live stream drops the VOD type and the end marker, since EXT-X-ENDLIST would tell the
    // player that nothing more will come.
    EXPECT_EQ(wrapMpegTsAsHlsPlaylist(true, QStringLiteral("http://p/seg.ts")),
              QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10800\n#EXT-X-MEDIA-SEQUENCE:0\n"
                             "#EXTINF:10800.0,\nhttp://p/seg.ts\n"));
}

// HLS master playlists: the parse, the order and labels of the variants, the
// plan, the merge of renditions, the probe on a loopback server, and the
// demuxer match and output pin rules of quality switching.
#include "services/network/platform_http_client.h"
#include "services/playback/hls_master.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Has a query of its own, so the tests can show that resolved addresses do not inherit the token.
const QUrl kBase(QStringLiteral("http://cdn.test/live/master.m3u8?token=1"));

// Width comes before height here. An absent value and a zero are kept apart, as both occur in the
// cases below.
HlsVariant variant(const QString &uri, std::optional<qint64> bandwidth, std::optional<int> width = std::nullopt,
                   std::optional<int> height = std::nullopt) {
    HlsVariant v;
    v.uri = QUrl(uri);
    v.bandwidth = bandwidth;
    v.width = width;
    v.height = height;
    return v;
}

HlsDemuxerVideo demuxed(const QString &id, std::optional<int> height, std::optional<qint64> bitrate) {
    return {id, height, bitrate};
}

} // namespace

TEST(HlsMaster, ParsesVariantsAndRenditionsOfAMaster) {
    // Mixes CRLF, LF and lone CR line ends, an indented tag in lower case, a blank line and a tag
    // between an entry and its URI. The parser must cope with each of them.
    const QString text = QStringLiteral(
        "#EXTM3U\r\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,URI=\"audio/en.m3u8\"\r\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Muxed\",LANGUAGE=\"de\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Français\",LANGUAGE=\"fr\",FORCED=true,"
        "URI=\"subs/fr.vtt?sig=2\"\r"
        "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",INSTREAM-ID=\"CC1\",URI=\"cc.m3u8\"\n"
        "  #ext-x-stream-inf:bandwidth=800000,CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"aud\"  \n"
        "\n"
        "low/index.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=5000000,RESOLUTION=1920X1080,CODECS=avc1.640028,mp4a.40.2\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,NAME=\"Skipped\",URI=\"skipped.m3u8\"\n"
        "https://other.test/hi.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=abc,RESOLUTION=0x720\n"
        "mid.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=9000000\n");
    const std::optional<HlsMasterPlaylist> master = HlsMaster::parseMasterPlaylist(text, kBase);
    ASSERT_TRUE(master);
    ASSERT_EQ(master->variants.size(), 3); // the last entry has no URI line
    const HlsVariant &low = master->variants[0];
    // Resolving replaces the last path segment and the query of kBase: /live/master.m3u8?token=1
    // becomes /live/low/index.m3u8.
    EXPECT_EQ(low.uriText(), u"http://cdn.test/live/low/index.m3u8");
    EXPECT_EQ(low.bandwidth, 800000);
    EXPECT_EQ(low.codecs, u"avc1.4d401e,mp4a.40.2"); // quoted: the commas stay
    // Without a resolution the label is made from the bandwidth.
    EXPECT_EQ(low.qualityLabel(), u"800 kbps");
    const HlsVariant &hi = master->variants[1];
    // The media tag between this entry and its URI is passed over, so the URI still belongs to the
    // entry.
    EXPECT_EQ(hi.uriText(), u"https://other.test/hi.m3u8");
    EXPECT_EQ(hi.width, 1920);
    EXPECT_EQ(hi.height, 1080);
    EXPECT_EQ(hi.codecs, u"avc1.640028"); // unquoted: ends at the first comma
    const HlsVariant &mid = master->variants[2];
    // The unreadable bandwidth and the zero width are dropped one by one; the variant itself stays
    // and gets the fallback label.
    EXPECT_EQ(mid.bandwidth, std::nullopt);
    EXPECT_EQ(mid.height, std::nullopt);
    EXPECT_EQ(mid.qualityLabel(), u"Variant");

    ASSERT_EQ(master->audios.size(), 1); // the rendition without URI and the skipped line add nothing
    EXPECT_EQ(master->audios[0].url, u"http://cdn.test/live/audio/en.m3u8");
    EXPECT_EQ(master->audios[0].language, u"en");
    EXPECT_EQ(master->audios[0].label, u"English");
    EXPECT_TRUE(master->audios[0].isDefault);
    // True because the English rendition has its own URI and so is not inside the variant's
    // stream.
    EXPECT_TRUE(master->hasDemuxedAudio());
    // The closed captions entry stays out of the list although it has a URI.
    ASSERT_EQ(master->subtitles.size(), 1);
    EXPECT_EQ(master->subtitles[0].url, u"http://cdn.test/live/subs/fr.vtt?sig=2");
    EXPECT_EQ(master->subtitles[0].label, u"Français");
    // The text says FORCED=true rather than YES, and both spellings must count.
    EXPECT_TRUE(master->subtitles[0].forced);
    EXPECT_FALSE(master->subtitles[0].isDefault);
    EXPECT_FALSE(master->subtitles[0].hearingImpaired);
    // Taken from the path's extension; the query after it does not get in the way.
    EXPECT_EQ(master->subtitles[0].format, u"vtt");
    EXPECT_EQ(master->bestVariant()->uriText(), u"https://other.test/hi.m3u8");
}

TEST(HlsMaster, TextsThatAreNoMasterGiveNone) {
    const struct {
        const char *name;
        QString text;
    } cases[] = {
        {"media lines only", "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,URI=\"a.m3u8\"\n"},
        {"a media playlist", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg0.ts\n"},
        {"the only entry lacks its URI", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-ENDLIST\n"},
        {"empty", ""},
    };
    // A master needs at least one entry with a URI. In the third text a tag follows the entry, and
    // a tag is not taken for its URI.
    for (const auto &c : cases)
        EXPECT_FALSE(HlsMaster::parseMasterPlaylist(c.text, kBase)) << c.name;
}

TEST(HlsMaster, AttributesResolutionsAndSubtitleHints) {
    // Keys are stored in upper case, so the two spellings of bandwidth are one key. Quoted values
    // keep their commas and lose outer spaces.
    const QHash<QString, QString> attrs =
        HlsMaster::parseAttrs(u"bandwidth=1, NAME=\" Spaced \",CODECS=\"a,b\",x-y=2,BANDWIDTH=3");
    EXPECT_EQ(attrs.value("BANDWIDTH"), u"3"); // a later key wins
    EXPECT_EQ(attrs.value("NAME"), u"Spaced");
    EXPECT_EQ(attrs.value("CODECS"), u"a,b");
    EXPECT_EQ(attrs.value("X-Y"), u"2");

    const struct {
        QString text;
        std::optional<std::pair<int, int>> size;
    } resolutions[] = {
        {"1920X1080", std::pair{1920, 1080}}, {"640x360", std::pair{640, 360}}, {"0x720", std::nullopt},
        {"1280x", std::nullopt},               {"1x2x3", std::nullopt},          {"", std::nullopt},
        {"axb", std::nullopt},
    };
    // Wants exactly two positive numbers around the x; the zero, the missing half and the third
    // part are each refused.
    for (const auto &r : resolutions)
        EXPECT_EQ(HlsMaster::parseResolution(r.text), r.size) << r.text.toStdString();

    const struct {
        QString url;
        std::optional<QString> hint;
    } hints[] = {
        {"https://cdn.test/subs/en.vtt?token=abc", "vtt"},
        {"https://cdn.test/subs/en.vtt.m3u8", "vtt"},
        {"https://cdn.test/subs/en.SRT", "srt"},
        {"https://cdn.test/subs/signs.ssa", "ass"},
        {"https://cdn.test/subs/signs.ass", "ass"},
        {"https://cdn.test/subs/en.ttml", std::nullopt},
    };
    // The extension may be in upper case or sit before a final .m3u8. Both ssa and ass map to
    // "ass", and an unlisted extension gives no hint.
    for (const auto &h : hints)
        EXPECT_EQ(HlsMaster::subtitleFormatHint(h.url), h.hint) << h.url.toStdString();
}

TEST(HlsMaster, VariantsAreOrderedAndLabelled) {
    HlsMasterPlaylist master;
    master.variants = {variant("a", 2'000'000, 1280, 720), variant("b", std::nullopt),
                       variant("c", 3'000'000, 1280, 720), variant("d", 9'000'000, 3840, 2160),
                       variant("e", 500'000, std::nullopt, 480)};
    QStringList order;
    for (const HlsVariant &v : master.variantsByQuality())
        order.append(v.uriText());
    // Height decides first, 2160 before 720 before 480. The two 720 variants are then split by
    // bandwidth, 3,000,000 before 2,000,000, and the one with nothing known comes last.
    EXPECT_EQ(order, (QStringList{"d", "c", "a", "e", "b"}));

    const struct {
        HlsVariant v;
        const char *label;
    } labels[] = {
        {variant("x", 1, 3840, 2160), "4K"},   {variant("x", 1, 2560, 1440), "1440p"},
        {variant("x", 1, 1920, 1080), "1080p"}, {variant("x", 1, 1280, 720), "720p"},
        {variant("x", 1, 854, 480), "480p"},    {variant("x", 800'000), "800 kbps"},
        {variant("x", 1'500'000), "1.5 Mbps"},  {variant("x", 12'000'000), "12 Mbps"},
        {variant("x", 1'000'000), "1.0 Mbps"},  {variant("x", 0), "Variant"},
    };
    // A height outranks the bandwidth as label. Below that, 1,500,000 shows one decimal and
    // 12,000,000 shows none, while a bandwidth of 0 counts as unknown.
    for (const auto &l : labels)
        EXPECT_EQ(l.v.qualityLabel(), QLatin1String(l.label));
    EXPECT_EQ(HlsQualitySwitch::describeVariants({}), u"(none)");
    // A zero bandwidth is left out of the text rather than printed as br=0.
    EXPECT_EQ(HlsQualitySwitch::describeVariants({variant("a", 2'000'000, 1280, 720), variant("b", 0, 0, 480)}),
              u"720p br=2000000, 480p");
}

TEST(HlsMaster, PlansOpenTheMasterOrTheBestVariant) {
    HlsMasterPlaylist muxed;
    muxed.variants = {variant("http://h/lo.m3u8", 1'000'000, 640, 360), variant("http://h/hi.m3u8", 3'000'000, 1280, 720)};
    // With sound inside the variants the plan opens the master itself, so that the player can
    // switch between them.
    const auto abr = HlsMaster::planFromMaster(muxed, "http://h/master.m3u8", std::nullopt);
    ASSERT_TRUE(abr);
    EXPECT_TRUE(abr->abr);
    EXPECT_FALSE(abr->demuxedAudio);
    EXPECT_EQ(abr->openUrl, u"http://h/master.m3u8");
    // Listed second in the master but first in the plan, since the plan holds the variants best
    // first.
    EXPECT_EQ(abr->variants.first().uriText(), u"http://h/hi.m3u8");

    HlsMasterPlaylist demuxedMaster = muxed;
    // Same variants, now with a separate audio rendition. The plan then opens the best variant
    // directly and hands the audio over beside it, with abr off.
    demuxedMaster.audios = {ExternalAudio{"http://h/en.m3u8", QStringLiteral("en"), std::nullopt, true}};
    const auto plan = HlsMaster::planFromMaster(demuxedMaster, "http://h/master.m3u8", QStringLiteral("http://x/m"));
    ASSERT_TRUE(plan);
    EXPECT_FALSE(plan->abr);
    EXPECT_TRUE(plan->demuxedAudio);
    EXPECT_EQ(plan->openUrl, u"http://h/hi.m3u8");
    EXPECT_EQ(plan->originalUrl, u"http://x/m");
    EXPECT_EQ(plan->audios.size(), 1);
    // No variants means nothing to open, so there is no plan.
    EXPECT_FALSE(HlsMaster::planFromMaster(HlsMasterPlaylist{}, "http://h/master.m3u8", std::nullopt));
}

TEST(HlsMaster, WhichAddressesAreProbed) {
    const struct {
        const char *url;
        bool probe;
    } cases[] = {
        {"http://h/live/index.m3u8", true},
        {"http://h/get?format=m3u8?x", true},
        {"http://h/hls/m3u8/1", true},
        {"http://h/film.mp4", false},
        {"http://h/play/abc123/ts", true},
        {"http://h/movie/PLAY/1.mp4", true},
        {"http://h/film.mp4?next=/play/", false},
    };
    // "m3u8" counts anywhere in these addresses, query included. A "play" segment counts in either
    // case but just in the path, which is why "?next=/play/" does not trigger a probe.
    for (const auto &c : cases)
        EXPECT_EQ(HlsMaster::shouldProbeHls(QString::fromLatin1(c.url)), c.probe) << c.url;
}

TEST(HlsMaster, MergesRenditionsWithoutDuplicates) {
    const ExternalAudio en{"http://h/en.m3u8", QStringLiteral("en"), std::nullopt, false};
    const ExternalAudio de{"http://h/de.m3u8", QStringLiteral("de"), std::nullopt, false};
    EXPECT_EQ(HlsMaster::mergeAudioTracks({en}, {}).size(), 1);
    EXPECT_EQ(HlsMaster::mergeAudioTracks({}, {en, de}).size(), 2);
    // The repeat of en across the lists and the repeat of de within the second list are both
    // dropped: four entries give two, the existing one first.
    const QList<ExternalAudio> merged = HlsMaster::mergeAudioTracks({en}, {en, de, de});
    ASSERT_EQ(merged.size(), 2);
    EXPECT_EQ(merged[1].url, de.url);
    ExternalSubtitle fr;
    fr.url = QStringLiteral("http://h/fr.vtt");
    EXPECT_EQ(HlsMaster::mergeSubtitleTracks({fr}, {fr}).size(), 1);
}

TEST(HlsQualitySwitch, SameMasterUrl) {
    const struct {
        std::optional<QString> a;
        std::optional<QString> b;
        bool same;
    } cases[] = {
        {"http://h/live/master.m3u8?token=1", "http://H:80/live/master.m3u8/?token=2", true},
        {"https://h/a%20b/m.m3u8", "https://h:443/a b/m.m3u8", true},
        {"http://h/live/master.m3u8", "http://other/live/master.m3u8", false},
        {"http://h/live/master.m3u8", "https://h/live/master.m3u8", false},
        {"http://h:8080/m.m3u8", "http://h/m.m3u8", false},
        {std::nullopt, "http://h/m.m3u8", false},
        {"", "", false},
    };
    // The query is ignored, so a renewed token does not make a new master. Host case, a default
    // port, a trailing slash and percent encoding are evened out, while scheme, host and other
    // ports must agree. A missing or empty address matches nothing, not even another empty one.
    for (const auto &c : cases)
        EXPECT_EQ(HlsQualitySwitch::sameMasterUrl(c.a, c.b), c.same)
            << c.a.value_or("-").toStdString() << " " << c.b.value_or("-").toStdString();
}

TEST(HlsQualitySwitch, MatchesVariantsToDemuxerTracks) {
    const HlsVariant v720lo = variant("lo", 2'000'000, 1280, 720);
    const HlsVariant v720hi = variant("hi", 3'000'000, 1280, 720);
    const QList<HlsDemuxerVideo> twins{demuxed("1", 720, 2'000'000), demuxed("2", 720, 3'000'000)};
    // Turns "no match" into "-" so that each case can be compared as a plain id.
    const auto match = [](const HlsVariant &v, const QList<HlsDemuxerVideo> &list, const QList<HlsVariant> &all) {
        const auto m = HlsQualitySwitch::matchDemuxerTrack(v, list, all);
        return m ? m->id : QStringLiteral("-");
    };
    // Both tracks are 720 high, so the bitrate decides: 2,900,000 is 100,000 away from track 2 and
    // 900,000 away from track 1.
    EXPECT_EQ(match(variant("x", 2'900'000, 1280, 720), twins, {v720lo, v720hi}), u"2");
    // Heights need not be equal: 1088 is 8 rows off 1080 and accepted, 1200 in the next case is
    // 120 off and refused.
    EXPECT_EQ(match(variant("x", 0, 1920, 1080), {demuxed("1", 1088, 0), demuxed("2", 480, 0)}, {}), u"1");
    EXPECT_EQ(match(variant("x", 0, 1920, 1080), {demuxed("1", 1200, 0), demuxed("2", 480, 0)}, {}), u"-");
    // With no heights the bitrate must be near enough. 3,100,000 is 22.5% below 4,000,000 and
    // matches; 2,900,000 in the next case is 27.5% below and does not.
    EXPECT_EQ(match(variant("x", 4'000'000), {demuxed("1", 0, 3'100'000), demuxed("2", 0, 8'000'000)}, {}), u"1");
    EXPECT_EQ(match(variant("x", 4'000'000), {demuxed("1", 0, 2'900'000), demuxed("2", 0, 8'000'000)}, {}), u"-");
    // The rank match still places it: the second best of two.
    const HlsVariant best = variant("best", 8'000'000);
    const HlsVariant second = variant("x", 4'000'000);
    // By bitrate the tracks rank 8,000,000 then 2,900,000, so the second variant gets track "1"
    // although the gap refused it above. The difference is the variant list, which was empty there
    // and gave no rank.
    EXPECT_EQ(match(second, {demuxed("1", 0, 2'900'000), demuxed("2", 0, 8'000'000)}, {best, second}), u"1");
    // A single real track beside "auto" gives no match, even though its height is exactly right.
    EXPECT_EQ(match(v720lo, {demuxed("auto", 0, 0), demuxed("1", 720, 0)}, {v720lo}), u"-");
}

TEST(HlsQualitySwitch, OutputPins) {
    using S = VideoSize;
    EXPECT_EQ(HlsQualitySwitch::largestVideoSize({S{1280, 720}, S{1920, 1080}}), (S{1920, 1080}));
    // A missing width is filled in as 16:9, and the taller entry wins: 720 * 16 / 9 = 1280.
    EXPECT_EQ(HlsQualitySwitch::largestVideoSize({S{0, 720}, S{0, 480}}), (S{1280, 720}));
    // The width is worked out before the height is made even: 1081 * 16 / 9 = 1921.8, rounded to
    // 1922, and then 1081 drops to 1080.
    EXPECT_EQ(HlsQualitySwitch::largestVideoSize({S{0, 1081}}), (S{1922, 1080}));
    EXPECT_EQ(HlsQualitySwitch::largestVideoSize({S{0, 0}}), std::nullopt);
    EXPECT_EQ(HlsQualitySwitch::evenSize(1279, 719), (S{1278, 718}));
    // Rounding down to even would give 0, so each side is held at 2 or more.
    EXPECT_EQ(HlsQualitySwitch::evenSize(1, 0), (S{2, 2}));

    // (wanted width, height, pinned width, height) -> pin.
    const struct {
        // The rows put width first, but pinVideoOutputSize takes height before width for both
        // pairs; the call below swaps them.
        int w, h, pw, ph;
        std::optional<S> pin;
    } pins[] = {
        {1920, 1080, 0, 0, S{1920, 1080}},    {3840, 2160, 1920, 1080, S{3840, 2160}},
        {1280, 720, 3840, 2160, S{3840, 2160}}, {1279, 719, 0, 0, S{1278, 718}},
        {0, 0, 1280, 720, S{1280, 720}},       {0, 0, 0, 0, std::nullopt},
        {1280, 1080, 1920, 720, S{1280, 1080}},
    };
    // The output grows but does not shrink: a 720p wish keeps the 2160p pin. An unknown wish keeps
    // the pin as well. In the last row both areas are 1,382,400, and the tie goes to the wanted
    // size.
    for (const auto &p : pins)
        EXPECT_EQ(HlsQualitySwitch::pinVideoOutputSize(false, p.h, p.w, p.ph, p.pw), p.pin)
            << p.w << "x" << p.h << " over " << p.pw << "x" << p.ph;
    // Gives a size just when a cap is needed, so 1920x1080 returns none rather than itself.
    EXPECT_EQ(HlsQualitySwitch::capAndroidTvVideoSurface(3840, 2160), (S{1920, 1080}));
    EXPECT_EQ(HlsQualitySwitch::capAndroidTvVideoSurface(1920, 1080), std::nullopt);
    // The first argument turns on the TV cap, which brings a 2160p wish down to 1080p.
    EXPECT_EQ(HlsQualitySwitch::pinVideoOutputSize(true, 2160, 3840, 0, 0), (S{1920, 1080}));
}

// Gives each test its own loopback server and client, so routes and request counts do not carry
// over from one test to the next.
class HlsProbe : public ::testing::Test {
protected:
    FakeHttpServer server;
    std::shared_ptr<HttpClient> client = createPlatformHttpClient();

    std::optional<HlsPlaybackPlan> resolve(const QString &path, StringMap headers = {},
                                           HlsMaster::PlaylistCheck check = {}) {
        // The coroutine is handed the client by reference; the fixture holds it until runTask has
        // returned.
        return runTask(HlsMaster::resolvePlaybackPlan(*client, server.url(path), std::move(headers), check));
    }
};

TEST_F(HlsProbe, FetchesAMasterWithTheHeadersAndMakesItsPlan) {
    server.route("GET", "/live/master.m3u8",
                 FakeResponse::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=640x360\nlo.m3u8\n"
                                    "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1280x720\nhi.m3u8\n",
                                    200, "application/vnd.apple.mpegurl"));
    const auto plan = resolve("/live/master.m3u8", {{"User-Agent", "KIVO"}, {"X-Kivo-Drm", "widevine"}});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->masterUrl, server.url("/live/master.m3u8"));
    // No redirect took place, so there is no separate original address to report.
    EXPECT_EQ(plan->originalUrl, std::nullopt);
    EXPECT_TRUE(plan->abr);
    EXPECT_EQ(plan->variants.first().uriText(), server.url("/live/hi.m3u8"));
    const auto request = server.lastRequest("/live/master.m3u8");
    ASSERT_TRUE(request);
    // The caller's own header reaches the server; the internal DRM hint must not.
    EXPECT_EQ(request->header("User-Agent"), "KIVO");
    EXPECT_FALSE(request->hasHeader("X-Kivo-Drm"));
}

TEST_F(HlsProbe, ARedirectedMasterResolvesAgainstWhereItCameFrom) {
    // The relative v.m3u8 shows which base was used: /cdn/v.m3u8 follows from the final address,
    // while the one asked for would give /v.m3u8.
    server.route("GET", "/go.m3u8", FakeResponse::withStatus(302).header("Location", "/cdn/master.m3u8"));
    server.route("GET", "/cdn/master.m3u8",
                 FakeResponse::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", 200, "text/plain"));
    const auto plan = resolve("/go.m3u8");
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->masterUrl, server.url("/cdn/master.m3u8"));
    EXPECT_EQ(plan->originalUrl, server.url("/go.m3u8"));
    EXPECT_EQ(plan->variants.first().uriText(), server.url("/cdn/v.m3u8"));
}

TEST_F(HlsProbe, AnswersThatAreNoMasterGiveNone) {
    // The body is a valid master, so the 403 status is what rejects it.
    server.route("GET", "/denied.m3u8", FakeResponse::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n", 403));
    server.route("GET", "/media.m3u8", FakeResponse::text("#EXTM3U\n#EXTINF:2,\nseg0.ts\n"));
    // A long text whose head shows no master tag.
    server.route("GET", "/long.m3u8",
                 FakeResponse::text("#EXTM3U\n" + QByteArray(600'000, '#') + "\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv\n"));
    EXPECT_FALSE(resolve("/denied.m3u8"));
    EXPECT_FALSE(resolve("/media.m3u8"));
    // Read whole, this text would be a master; its variant tag comes after 600,000 filler bytes.
    EXPECT_FALSE(resolve("/long.m3u8"));
    EXPECT_FALSE(resolve("/film.mp4"));
    // Zero requests show that the address alone ruled it out, before any fetch.
    EXPECT_EQ(server.requestCount("/film.mp4"), 0);
    // The .m3u8 ending fits the address rule, but ftp is not fetched over HTTP; the answer is no
    // plan rather than an exception.
    EXPECT_FALSE(runTask(HlsMaster::resolvePlaybackPlan(*client, "ftp://h/x.m3u8", {})));
}

TEST_F(HlsProbe, TheCheckSeesThePlaylistAndMayRefuseIt) {
    server.route("GET", "/drm.m3u8",
                 FakeResponse::text("#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv\n"));
    QString seenUrl;
    // Gets the playlist text together with its address. It may capture by reference because
    // runTask finishes before this scope ends.
    const auto refuse = [&](const QString &text, const QString &url) {
        seenUrl = url;
        if (text.contains(u"SAMPLE-AES"))
            throw std::runtime_error("protected");
    };
    // The text also holds a usable variant, so without the check a plan would follow. An exception
    // from the check must reach the caller instead of turning into "no plan".
    EXPECT_THROW(resolve("/drm.m3u8", {}, refuse), std::runtime_error);
    EXPECT_EQ(seenUrl, server.url("/drm.m3u8"));
}

// A live transport stream behind a "/play/" address, paced so that the probe
// would hold it for its whole 12 s limit if it read on.
TEST_F(HlsProbe, ALiveTransportStreamLeavesTheProbeAtOnce) {
    // Builds 1000 packets of 188 bytes, each starting with 0x47, so the sync byte repeats at the
    // right distance; the filler byte differs from one packet to the next.
    QByteArray packets;
    for (int i = 0; i < 1000; ++i)
        packets += char(0x47) + QByteArray(187, char(i));
    // The first type names a transport stream outright. The second says nothing about the content,
    // so there the packets have to give it away.
    for (const QByteArray type : {QByteArray("video/mp2t"), QByteArray("application/octet-stream")}) {
        FakeResponse endless;
        endless.headers.append({"Content-Type", type});
        endless.body = packets;
        endless.pieceSize = 188;
        endless.bodyPieceDelayMs = 25; // 25 s for the whole body
        server.route("GET", "/play/user/pass/42", endless);
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(resolve("/play/user/pass/42")) << type.constData();
        // Half of the 12 s limit: a slow machine still passes, but a probe that waits the limit
        // out fails.
        EXPECT_LT(timer.elapsed(), 6000) << type.constData();
    }
}

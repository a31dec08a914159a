/*
 * Runs small and large playlists through the ingest on a worker and checks the counts, the rows
 * and the errors that reach the caller. The local `ingest` helper waits for the worker's result,
 * while `Slices` hooks into the options and notes the tag and size of the slices as they arrive.
 * Two tests hold the outcome against a second route: the worker against the direct ingest, and the
 * direct ingest against parsing, packing and planning done step by step. The source id is "src" on
 * both sides of those comparisons, because the rows are built with it.
 */
#include "services/ingest/m3u_playlist_io.h"

#include "services/database/vod_catalog_rows.h"
#include "core/errors.h"
#include "services/iptv/live_channel_rows.h"
#include "m3u_ingest_support.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

QByteArray livePlaylist(int channels, const char *header = "#EXTM3U url-tvg=\"http://g/guide.xml\"") {
    QByteArray out(header);
    out += '\n';
    // A single arg() call fills all three %1 marks, so entry 7 has the guide id "c7", the title
    // "Channel 7" and the address ending in "live/7.ts". Every entry is in the one group "News"
    // and none is a film.
    for (int i = 0; i < channels; ++i)
        out += QStringLiteral("#EXTINF:-1 tvg-id=\"c%1\" group-title=\"News\",Channel %1\nhttp://h/live/%1.ts\n")
                   .arg(i)
                   .toUtf8();
    return out;
}

QStringList titlesOf(const PackedRows &rows, const QString &column) {
    QStringList out;
    for (const PackedRow &row : rows)
        out.append(row.text(column));
    return out;
}

QStringList titlesOf(const LiveChannelRows &rows) {
    QStringList out;
    for (const LiveChannelRow &row : rows)
        out.append(row.text(LiveChannelRow::title));
    return out;
}

// Records the slices an ingest reports. The callback made by options() holds a pointer to this
// object, so the object has to stay in place until the ingest has ended.
struct Slices {
    std::vector<std::pair<QString, qsizetype>> seen;
    M3uIngestOptions options() {
        M3uIngestOptions o;
        o.onSlice = [this](const QString &tag, qsizetype size) { seen.emplace_back(tag, size); };
        return o;
    }
    // The tags in arrival order, each run of one tag counted once.
    std::vector<QString> runs() const {
        // A tag is added only when it differs from the last one kept: channels, channels, listings
        // gives two runs, but channels, listings, channels gives three. Interleaved tags therefore
        // show up as repeats.
        std::vector<QString> out;
        for (const auto &[tag, n] : seen)
            if (out.empty() || out.back() != tag)
                out.push_back(tag);
        return out;
    }
    std::vector<qsizetype> of(const char *tag) const {
        std::vector<qsizetype> out;
        for (const auto &[t, n] : seen)
            if (t == QLatin1String(tag))
                out.push_back(n);
        return out;
    }
};

// Blocks until the ingest is done and lets its exception through to the test. Without a `baseDir`
// the playlist counts as fetched over the network.
M3uIngestResult ingest(const QByteArray &bytes, const std::optional<QString> &baseDir = std::nullopt,
                       M3uIngestOptions options = {}) {
    return test::runTask(ingestM3uBytesInIsolate(bytes, baseDir, {}, {}, QStringLiteral("src"), std::move(options)));
}

} // namespace

TEST(M3uIngest, EmptyBytesStillAnswer) {
    Slices slices;
    const M3uIngestResult result = ingest(QByteArray(), std::nullopt, slices.options());
    EXPECT_EQ(result.liveCount(), 0);
    EXPECT_EQ(result.vodCount(), 0);
    EXPECT_TRUE(result.vodPlan.families.isEmpty());
    EXPECT_FALSE(result.epgUrl.has_value());
    // An empty playlist still has a fingerprint, the text "0" and not an empty string.
    EXPECT_EQ(result.livePlan.contentFingerprint, QStringLiteral("0"));
    // No slice is reported at all, not even one of size 0.
    EXPECT_TRUE(slices.seen.empty());
}

TEST(M3uIngest, GuideAddressOfTheHeader) {
    EXPECT_EQ(ingest(livePlaylist(1)).epgUrl, QStringLiteral("http://g/guide.xml"));
    // An empty address in the header counts as no address: the optional is unset and does not hold
    // an empty string.
    EXPECT_FALSE(ingest(livePlaylist(1, "#EXTM3U url-tvg=\"\"")).epgUrl.has_value());
    EXPECT_FALSE(ingest(livePlaylist(1, "#EXTM3U")).epgUrl.has_value());
}

TEST(M3uIngest, SlicesOfFourHundredInPlaylistOrder) {
    for (int count : {400, 401}) {
        Slices slices;
        const M3uIngestResult result = ingest(livePlaylist(count), std::nullopt, slices.options());
        // 400 channels fill one slice exactly and leave no empty slice behind; the 401st channel
        // opens a second slice of size 1.
        const std::vector<qsizetype> expected =
            count == 400 ? std::vector<qsizetype>{400} : std::vector<qsizetype>{400, 1};
        EXPECT_EQ(slices.of("channels"), expected);
        ASSERT_EQ(result.liveCount(), count);
        const QStringList titles = titlesOf(result.livePlan.channelRows);
        EXPECT_EQ(titles.front(), QStringLiteral("Channel 0"));
        EXPECT_EQ(titles.back(), QStringLiteral("Channel %1").arg(count - 1));
        // Tags arrive one after another, never interleaved.
        EXPECT_EQ(slices.runs(), (std::vector<QString>{"channels", "listings", "variants"}));
    }
}

// 30 channels and 900 films go through the worker and through the direct call, and both results
// must agree row for row.
TEST(M3uIngest, WorkerResultMatchesTheDirectIngest) {
    QByteArray bytes = livePlaylist(30);
    // Three entries in a row share a work number, with the language alternating and the year
    // moving on: entries 0, 1 and 2 are "EN | Work 0 (1990)", "FR | Work 0 (1991)" and "EN | Work
    // 0 (1992)".
    for (int i = 0; i < 900; ++i)
        bytes += QStringLiteral("#EXTINF:-1 group-title=\"Films\",%1 | Work %2 (%3)\nhttp://h/movie/%4.mkv\n")
                     .arg(i % 2 ? QStringLiteral("FR") : QStringLiteral("EN"))
                     .arg(i / 3)
                     .arg(1990 + i % 20)
                     .arg(i)
                     .toUtf8();
    Slices slices;
    const M3uIngestResult streamed = ingest(bytes, std::nullopt, slices.options());
    const M3uIngestResult direct = ingestM3uBytesSync(bytes, QStringLiteral("src"), std::nullopt, {}, {});
    EXPECT_EQ(streamed.livePlan.channelRows, direct.livePlan.channelRows);
    EXPECT_EQ(streamed.livePlan.listingRows, direct.livePlan.listingRows);
    EXPECT_EQ(streamed.livePlan.variantRows, direct.livePlan.variantRows);
    EXPECT_EQ(streamed.livePlan.contentFingerprint, direct.livePlan.contentFingerprint);
    EXPECT_EQ(streamed.livePlan.indexFingerprint, direct.livePlan.indexFingerprint);
    EXPECT_EQ(streamed.vodPlan.rows, direct.vodPlan.rows);
    EXPECT_EQ(streamed.vodPlan.families.entries(), direct.vodPlan.families.entries());
    EXPECT_EQ(streamed.vodPlan.canonical.entries(), direct.vodPlan.canonical.entries());
    EXPECT_EQ(streamed.vodCount(), 900);
    // 900 films are cut at 400, which leaves 100 for the last slice.
    EXPECT_EQ(slices.of("vod"), (std::vector<qsizetype>{400, 400, 100}));
    EXPECT_EQ(slices.runs(), (std::vector<QString>{"channels", "listings", "variants", "vod", "vodFamilies",
                                                   "vodCanonical"}));
    // For families and canonical entries the test asks only that slices came; their number depends
    // on how the titles are grouped.
    EXPECT_FALSE(slices.of("vodFamilies").empty());
    EXPECT_FALSE(slices.of("vodCanonical").empty());
}

TEST(M3uIngest, RelativeEntriesOfALocalPlaylist) {
    test::TempDir dir;
    const QByteArray bytes = "#EXTM3U\n#EXTINF:-1 group-title=\"VOD\",Home Movie (2001)\nfilms/home.mkv\n"
                             "#EXTINF:-1 group-title=\"VOD\",Remote Film (2002)\nhttp://h/movie/r.mkv\n";
    // The folder is worked out from the path of the playlist. No list.m3u is written here, as the
    // ingest gets the bytes directly.
    const std::optional<QString> base = M3uPlaylistIo::localBaseDir(dir.path() + QStringLiteral("/list.m3u"));
    ASSERT_TRUE(base.has_value());
    const M3uIngestResult local = ingest(bytes, base);
    const QStringList urls = titlesOf(local.vodPlan.rows, VodColumns::playUrl);
    // Stops the test here on a wrong count, since both entries are read by index below.
    ASSERT_EQ(urls.size(), 2);
    // Both sides are cleaned, so a redundant "./" or a doubled slash does not count as a
    // difference.
    EXPECT_EQ(QDir::cleanPath(urls[0]), QDir::cleanPath(dir.path() + QStringLiteral("/films/home.mkv")));
    EXPECT_EQ(urls[1], QStringLiteral("http://h/movie/r.mkv"));
    // Fetched over the network, the relative entry is not joined to any folder.
    const M3uIngestResult remote = ingest(bytes);
    for (const QString &url : titlesOf(remote.vodPlan.rows, VodColumns::playUrl))
        EXPECT_FALSE(url.contains(dir.path())) << url.toStdString();
}

TEST(M3uIngest, LargeLocalPlaylistGivesTheRowsOfItsItemsInOrder) {
    // Large enough to be turned into rows in several ranges at once.
    test::TempDir dir;
    const QByteArray bytes = test::generatedPlaylist(60'000, true);
    const std::optional<QString> base = M3uPlaylistIo::localBaseDir(dir.path() + QStringLiteral("/list.m3u"));
    ASSERT_TRUE(base.has_value());
    const M3uIngestResult result = ingestM3uBytesSync(bytes, QStringLiteral("src"), base, {}, {});

    // The expected rows are built by the long way: parse all items, split them by kind in playlist
    // order, then make each plan in one go.
    const M3uParseResult parsed = parseM3uBytesSync(bytes, QStringLiteral("src"), base);
    PackedRows channels;
    std::vector<MediaItem> vod;
    for (const MediaItem &item : parsed.items) {
        if (item.kind == MediaKind::live)
            channels.push_back(packLiveChannelRow(item));
        else
            vod.push_back(item);
    }
    const LiveIngestPlan live = buildLiveIngestPlan(std::move(channels), {}, {}, QStringLiteral("src"));
    const VodIngestPlan plan = buildVodIngestPlan(vod, QStringLiteral("src"));
    // 60,000 entries hold 60,000 / 5 * 2 = 24,000 films, which leaves 36,000 channels.
    ASSERT_EQ(result.liveCount(), 60'000 - test::generatedFilmCount(60'000));
    ASSERT_EQ(result.vodCount(), test::generatedFilmCount(60'000));
    EXPECT_EQ(result.livePlan.channelRows, live.channelRows);
    EXPECT_EQ(result.livePlan.listingRows, live.listingRows);
    EXPECT_EQ(result.livePlan.variantRows, live.variantRows);
    EXPECT_EQ(result.livePlan.contentFingerprint, live.contentFingerprint);
    EXPECT_EQ(result.vodPlan.rows, plan.rows);
    EXPECT_EQ(result.vodPlan.families.entries(), plan.families.entries());
    EXPECT_EQ(result.vodPlan.canonical.entries(), plan.canonical.entries());
    // Entry 59,996 is the last film, because 59,996 % 5 is 1, while the three entries after it
    // have remainders 2 to 4 and are channels.
    EXPECT_EQ(QDir::cleanPath(result.vodPlan.rows.back().text(VodColumns::playUrl)),
              QDir::cleanPath(dir.path() + QStringLiteral("/films/59996.mkv")));
}

TEST(M3uPlaylistIo, ChannelListAddresses) {
    // Blanks around the address, capital letters and a query after the name are all accepted.
    for (const char16_t *text : {u"http://h/list.m3u", u" HTTPS://h/a/LIST.M3U ", u"http://h/get.m3u?x=1"})
        EXPECT_TRUE(M3uPlaylistIo::looksLikeChannelListUrl(QStringView(text))) << QString::fromUtf16(text).toStdString();
    // Refused are the .m3u8 ending, local paths, schemes such as ftp, a slash after the name, text
    // that is no address, and empty text.
    for (const char16_t *text : {u"http://h/list.m3u8", u"/home/me/list.m3u", u"ftp://h/list.m3u", u"not a uri",
                                 u"http://h/list.m3u/", u""})
        EXPECT_FALSE(M3uPlaylistIo::looksLikeChannelListUrl(QStringView(text)))
            << QString::fromUtf16(text).toStdString();
}

TEST(M3uIngest, WorkerFailureIsRaisedBeforeAnyResult) {
    Slices slices;
    M3uIngestOptions options = slices.options();
    // Takes the place of the usual ingest work. It uses the direct ingest, so a complete plan
    // exists by the time it throws.
    options.work = [](const QByteArray &bytes, const QString &sourceId, const std::optional<QString> &baseDir,
                      const GuideDisplayNames &names, const PreferredStreams &preferred) -> M3uIngestResult {
        // The plan is built, then the worker fails before anything is sent.
        M3uIngestResult built = ingestM3uBytesSync(bytes, sourceId, baseDir, names, preferred);
        if (built.liveCount() > 0)
            throw DecodeError(QStringLiteral("planning failed"));
        return built;
    };
    // Caught by hand because the message is checked as well as the type. An exception of another
    // type leaves the try block and fails the test.
    try {
        ingest(livePlaylist(900), std::nullopt, options);
        FAIL() << "the ingest succeeded";
    } catch (const DecodeError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("planning failed"));
    }
    EXPECT_TRUE(slices.seen.empty());
    // The next ingest has a worker of its own.
    EXPECT_EQ(ingest(livePlaylist(3)).liveCount(), 3);
}

TEST(M3uIngest, FailingCallerStopsTheWorker) {
    M3uIngestOptions options;
    int taken = 0;
    // 2,000 channels would make five slices of 400. The callback throws on the second, and a final
    // count of 2 shows that it was not called again afterwards.
    options.onSlice = [&taken](const QString &, qsizetype) {
        if (++taken == 2)
            throw UserFacingError(QStringLiteral("stopped"));
    };
    EXPECT_THROW(ingest(livePlaylist(2000), std::nullopt, options), UserFacingError);
    EXPECT_EQ(taken, 2);
}

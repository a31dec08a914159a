// The HLS downloader: the media playlist parse and the local playlists it
// writes, and whole downloads of ffmpeg-made playlists from a loopback
// server that then play offline in mpv.
#include "core/clock.h"
#include "services/download/hls_downloader.h"
#include "services/network/platform_http_client.h"
#include "services/playback/hls_master.h"
#include "support/fake_http_server.h"
#include "support/generated_media.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <atomic>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

const QUrl kBase(QStringLiteral("http://cdn.test/vod/a/index.m3u8"));

// Runs the task to its end and returns the text of the exception it threw, or an empty string when
// it succeeded. Comparing the result with an expected message therefore also fails when nothing
// was thrown. The path that a successful download returns is dropped.
QString failureOf(QCoro::Task<QString> task) {
    try {
        runTask(std::move(task), std::chrono::seconds(60));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

QString readText(const QString &path) {
    return QString::fromUtf8(readFileBytes(path));
}

// Every address and URI attribute of a local playlist names an existing file
// inside `root`; nested playlists are checked too.
void expectOnlyLocalFiles(const QString &playlist, const QString &root, int depth = 0) {
    const QString text = readText(playlist);
    // A failed ASSERT leaves this helper but not the test that called it, so the caller carries on
    // after the failure is recorded.
    ASSERT_FALSE(text.isEmpty()) << playlist.toStdString();
    const QDir base = QFileInfo(playlist).dir();
    QStringList refs;
    static const QRegularExpression uriAttr(QStringLiteral("URI=\"([^\"]*)\""));
    for (const QString &line : text.split(u'\n', Qt::SkipEmptyParts)) {
        // A line without a leading # is an address. The URI search below runs on each line as
        // well, since tags such as EXT-X-MAP and EXT-X-MEDIA carry their address in an attribute.
        if (!line.startsWith(u'#'))
            refs << line;
        for (auto it = uriAttr.globalMatch(line); it.hasNext();)
            refs << it.next().captured(1);
    }
    for (const QString &ref : refs) {
        EXPECT_FALSE(ref.contains(QLatin1String("://"))) << ref.toStdString();
        const QString path = QDir::cleanPath(base.filePath(ref));
        // Cleaning the path first resolves "..", so a reference that climbs out of the folder is
        // caught. The added slash keeps a sibling folder from matching: without it,
        // "/out/hls-10/x" would pass for the root "/out/hls-1".
        EXPECT_TRUE(path.startsWith(QDir::cleanPath(root) + u'/')) << ref.toStdString();
        EXPECT_TRUE(QFileInfo(path).isFile()) << ref.toStdString() << " in " << playlist.toStdString();
        // A master leads to media playlists one level down. The depth limit ends the recursion
        // even if a playlist names itself.
        if (ref.endsWith(QLatin1String(".m3u8")) && depth < 2)
            expectOnlyLocalFiles(path, root, depth + 1);
    }
}

// mpv with null outputs plays the file to its end: "End of file" and status 0.
void expectPlaysToTheEnd(const QString &path) {
    QProcess mpv;
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    // The untimed options let mpv decode as fast as it can instead of in real time. The message
    // level must keep cplayer at info, because the "Exiting..." line checked below is printed
    // there.
    mpv.start(findProgram(QStringLiteral("mpv")),
              {"--no-config", "--vo=null", "--ao=null", "--untimed", "--ao-null-untimed=yes",
               "--term-status-msg=", "--msg-level=all=error,cplayer=info", path});
    ASSERT_TRUE(mpv.waitForFinished(120'000));
    const QString out = QString::fromUtf8(mpv.readAll());
    // Both checks are needed: the status tells of errors, and the exit reason tells that playback
    // stopped because the file ended.
    EXPECT_EQ(mpv.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("Exiting... (End of file)"))) << out.toStdString();
}

// Collects what a download reports while it runs. The callbacks passed in run() hold a pointer to
// this object, so it must stay in place and outlive the task.
struct Download {
    QStringList statuses;
    QList<double> progress;
    // May be left unset: run() tests the function before calling it, and an unset one means the
    // download is not cancelled.
    std::function<bool()> cancelled;

    QCoro::Task<QString> run(HlsDownloader &downloader, const QString &url, const QString &folder,
                             StringMap headers = {}) {
        return downloader.download(
            url, folder, std::move(headers), [this] { return cancelled && cancelled(); },
            [this](const QString &s) { statuses << s; }, [this](double p) { progress << p; });
    }
};

// Arguments for a generated test picture with a tone. At 10 frames a second, a key frame every 10
// frames falls on each full second, which lets ffmpeg cut one-second segments: ffmpegAv(4) gives
// the four segments that the retry test counts on.
QStringList ffmpegAv(int seconds) {
    return {"-f",
            "lavfi",
            "-i",
            "testsrc=size=160x120:rate=10",
            "-f",
            "lavfi",
            "-i",
            "sine=frequency=440:sample_rate=44100",
            "-t",
            QString::number(seconds),
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-g",
            "10",
            "-c:a",
            "aac",
            "-f",
            "hls",
            "-hls_time",
            "1",
            "-hls_playlist_type",
            "vod"};
}

} // namespace

TEST(HlsMediaPlaylistParse, KeepsEntriesTheirTagsAndTheHeader) {
    // The playlist mixes CRLF, a lone CR and LF line ends, an indented tag and a blank line, which
    // the parser has to take in its stride. The first three escapes are separate characters in
    // this UTF-16 literal; toLatin1 below turns them back into the bytes EF BB BF, the UTF-8 byte
    // order mark.
    const QString text = QStringLiteral("\xEF\xBB\xBF#EXTM3U\r\n"
                                        "#EXT-X-VERSION:7\r\n"
                                        "#EXT-X-TARGETDURATION:4\r"
                                        "#EXT-X-KEY:METHOD=NONE\n"
                                        "#EXT-X-MAP:URI=\"init.mp4\"\n"
                                        "  #EXTINF:4.0,\n"
                                        "seg0.m4s\n"
                                        "\n"
                                        "#EXT-X-DISCONTINUITY\n"
                                        "#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:04Z\n"
                                        "#EXTINF:4.0,\n"
                                        "#EXT-X-BITRATE:800\n"
                                        "https://other.test/x/seg+1.m4s?sig=a\n"
                                        "stray.ts\n"
                                        "#EXT-X-MAP:URI=\"\"\n"
                                        "init2.mp4\n"
                                        "#EXTINF:2.0,\n"
                                        "seg2.m4s\n"
                                        "#EXT-X-ENDLIST\n");
    const HlsMediaPlaylist p = HlsDownloader::parseMediaPlaylist(QString::fromUtf8(text.toLatin1()), kBase);
    // The header stops at the first tag that belongs to an entry. EXT-X-KEY is thus missing here
    // and turns up among the tags of the map that follows it.
    EXPECT_EQ(p.headerLines, (QStringList{"#EXTM3U", "#EXT-X-VERSION:7", "#EXT-X-TARGETDURATION:4"}));
    EXPECT_TRUE(p.hasEndList);
    EXPECT_FALSE(p.encrypted);
    // Three media segments and two maps. The address stray.ts has no EXTINF before it and is
    // dropped.
    ASSERT_EQ(p.segments.size(), 5);
    struct Want {
        QString uri;
        QString line;
        bool isMap;
        QStringList tags;
    };
    // Tags stay with the next entry, whether they stand before its EXTINF or, like EXT-X-BITRATE,
    // between the EXTINF and the address. The map with an empty URI takes its address from the
    // following line, init2.mp4, while its own line is kept unchanged.
    const QList<Want> want{
        {"http://cdn.test/vod/a/init.mp4", "#EXT-X-MAP:URI=\"init.mp4\"", true, {"#EXT-X-KEY:METHOD=NONE"}},
        {"http://cdn.test/vod/a/seg0.m4s", "#EXTINF:4.0,", false, {}},
        {"https://other.test/x/seg+1.m4s?sig=a",
         "#EXTINF:4.0,",
         false,
         {"#EXT-X-DISCONTINUITY", "#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:04Z", "#EXT-X-BITRATE:800"}},
        {"http://cdn.test/vod/a/init2.mp4", "#EXT-X-MAP:URI=\"\"", true, {}},
        {"http://cdn.test/vod/a/seg2.m4s", "#EXTINF:2.0,", false, {}},
    };
    for (int i = 0; i < want.size(); ++i) {
        EXPECT_EQ(p.segments[i].uri, want[i].uri) << i;
        EXPECT_EQ(p.segments[i].line, want[i].line) << i;
        EXPECT_EQ(p.segments[i].isMap, want[i].isMap) << i;
        EXPECT_EQ(p.segments[i].tags, want[i].tags) << i;
        EXPECT_FALSE(p.segments[i].byteRange) << i;
    }
}

// A range without an offset starts where the previous range of the same address ended: 800 + 1000
// puts the 500 bytes at 1800. For other.ts there is no previous range, so its 300 bytes start at
// 0. The range tag may stand before or after EXTINF.
TEST(HlsMediaPlaylistParse, ByteRangesFollowOnWithoutAnOffset) {
    const HlsMediaPlaylist p = HlsDownloader::parseMediaPlaylist(
        QStringLiteral("#EXTM3U\n#EXT-X-MAP:URI=\"all.mp4\",BYTERANGE=\"800@0\"\n"
                       "#EXTINF:2,\n#EXT-X-BYTERANGE:1000@800\nall.mp4\n"
                       "#EXT-X-BYTERANGE:500\n#EXTINF:2,\nall.mp4\n"
                       "#EXTINF:2,\n#EXT-X-BYTERANGE:300\nother.ts\n"
                       "#EXTINF:2,\nplain.ts\n#EXT-X-ENDLIST\n"),
        kBase);
    ASSERT_EQ(p.segments.size(), 5);
    EXPECT_EQ(p.segments[0].byteRange, (HlsByteRange{800, 0}));
    EXPECT_EQ(p.segments[1].byteRange, (HlsByteRange{1000, 800}));
    EXPECT_EQ(p.segments[2].byteRange, (HlsByteRange{500, 1800}));
    EXPECT_EQ(p.segments[3].byteRange, (HlsByteRange{300, 0}));
    EXPECT_FALSE(p.segments[4].byteRange);
    // The range goes into byteRange and not into the tags. Were it kept as a tag, it would be
    // written into the local playlist, where each part is already a file of its own.
    for (const HlsMediaSegment &s : p.segments)
        EXPECT_TRUE(s.tags.isEmpty()) << s.tags.join(' ').toStdString();
    // BYTERANGE="800@0" disappears together with the old address, because the local map file holds
    // just those bytes.
    EXPECT_EQ(HlsDownloader::rewriteMapUri(p.segments[0].line, "segments/00000_all.mp4"),
              "#EXT-X-MAP:URI=\"segments/00000_all.mp4\"");
}

// Pins which refusal wins when several apply. The second case is encrypted and also lacks its end
// tag, and the encryption message is the one expected. The method name is matched without regard
// to case and wherever it stands in the tag, and a key that appears after the first segment counts
// too.
TEST(HlsMediaPlaylistParse, RefusalsInTheirOrder) {
    struct Case {
        const char *text;
        const char *error; // empty: accepted
    };
    const QList<Case> cases{
        {"#EXTM3U\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n", ""},
        {"#EXTM3U\n#EXT-X-KEY:URI=\"k\",method=aes-128\n#EXTINF:2,\na.ts\n",
         "Encrypted HLS is not supported for offline download"},
        {"#EXTM3U\n#EXTINF:2,\na.ts\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"k\"\n#EXTINF:2,\nb.ts\n#EXT-X-"
         "ENDLIST\n",
         "Encrypted HLS is not supported for offline download"},
        {"#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:40\n#EXTINF:2,\na.ts\n",
         "Live / sliding-window HLS cannot be downloaded offline"},
        {"#EXTM3U\n#EXT-X-ENDLIST\n", "HLS playlist has no segments"},
        {"#EXTM3U\na.ts\n#EXT-X-ENDLIST\n", "HLS playlist has no segments"},
    };
    for (const Case &c : cases) {
        QString error;
        try {
            // Parsing and validation are separate steps: the parser still returns a playlist for
            // these texts, and the refusal comes from validateMediaPlaylist. An exception of
            // another type is not caught below and would fail the test.
            HlsDownloader::validateMediaPlaylist(
                HlsDownloader::parseMediaPlaylist(QString::fromUtf8(c.text), kBase));
        } catch (const HlsDownloadError &e) {
            error = e.message();
        }
        EXPECT_EQ(error, QString::fromUtf8(c.error)) << c.text;
    }
}

TEST(HlsDownloaderNames, SegmentFilesAndSubtitleExtensions) {
    struct Name {
        const char *uri;
        int index;
        const char *name;
    };
    for (const Name &n : QList<Name>{{"http://h/v/seg+3.ts", 2, "00002_seg_3.ts"},
                                     {"http://h/v/chunk", 2, "00002.ts"},
                                     {"http://h/v/", 7, "00007.ts"},
                                     {"http://h/v/a%20b%C3%A9%3F.m4s?x=1", 12, "00012_a_b_.m4s"},
                                     {"http://h/v/init.mp4", 123456, "123456_init.mp4"}})
        EXPECT_EQ(HlsDownloader::segmentFileName(n.uri, n.index), n.name) << n.uri;

    struct Ext {
        const char *uri;
        std::optional<QString> format;
        const char *ext;
    };
    // A known subtitle extension in the address wins over the stated format, so en.ssa stays
    // ".ssa" despite "vtt". The format is used when the address does not help, and ".vtt" is the
    // fallback when neither is known. Case is ignored in both.
    for (const Ext &e : QList<Ext>{{"http://h/s/EN.SRT?x", std::nullopt, ".srt"},
                                   {"http://h/s/en.ssa", QStringLiteral("vtt"), ".ssa"},
                                   {"http://h/s/en", QStringLiteral("ASS"), ".ass"},
                                   {"http://h/s/en.txt", QStringLiteral("ttml"), ".vtt"},
                                   {"http://h/s/en.m3u8", std::nullopt, ".vtt"}})
        EXPECT_EQ(HlsDownloader::subtitleExt(e.uri, e.format), e.ext) << e.uri;
}

TEST(HlsDownloaderMasters, LocalMasterTexts) {
    HlsVariant full;
    full.bandwidth = 2'000'000;
    full.width = 1280;
    full.height = 720;
    full.codecs = QStringLiteral("avc1.4d401f,mp4a.40.2");
    HlsVariant bare;
    // The quotes and the backslash in this name must come out escaped in the master, or the quoted
    // attribute would end too early.
    ExternalAudio audio{"http://h/a.m3u8", QStringLiteral("en"), QStringLiteral("Main \"Mix\" \\ 5.1"), true};
    ExternalAudio unnamed{"http://h/b.m3u8", std::nullopt, std::nullopt, false};
    ExternalSubtitle subs;
    subs.url = QStringLiteral("http://h/s.vtt");
    subs.language = QStringLiteral("fr");

    EXPECT_EQ(
        HlsDownloader::buildLocalDemuxedMaster(full, audio, subs, QStringLiteral("subs.vtt")),
        "#EXTM3U\n#EXT-X-VERSION:3\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"audio\",NAME=\"Main \\\"Mix\\\" \\\\ 5.1\",DEFAULT=YES,"
        "AUTOSELECT=YES,LANGUAGE=\"en\",URI=\"audio/playlist.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"fr\",DEFAULT=YES,AUTOSELECT=YES,FORCED=NO,"
        "LANGUAGE=\"fr\",URI=\"subs.vtt\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720,CODECS=\"avc1.4d401f,mp4a.40.2\","
        "AUDIO=\"audio\",SUBTITLES=\"subs\"\n"
        "video/playlist.m3u8\n");
    // With nothing known about the stream, BANDWIDTH is still written, as 1, while RESOLUTION and
    // CODECS are left out. The single audio track becomes DEFAULT=YES although its own flag is
    // false. An absent language is written as an empty attribute.
    EXPECT_EQ(HlsDownloader::buildLocalDemuxedMaster(bare, unnamed, std::nullopt, std::nullopt),
              "#EXTM3U\n#EXT-X-VERSION:3\n"
              "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"audio\",NAME=\"Audio\",DEFAULT=YES,AUTOSELECT=YES,"
              "LANGUAGE=\"\",URI=\"audio/playlist.m3u8\"\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"audio\"\n"
              "video/playlist.m3u8\n");
    // With neither a name nor a language the track is called "Subtitles"; the French one above
    // took its language as its name.
    ExternalSubtitle nameless;
    nameless.url = QStringLiteral("http://h/s.srt");
    EXPECT_EQ(HlsDownloader::buildLocalMuxedMasterWithSubs(bare, nameless, QStringLiteral("subs.srt")),
              "#EXTM3U\n#EXT-X-VERSION:3\n"
              "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"Subtitles\",DEFAULT=YES,AUTOSELECT=YES,"
              "FORCED=NO,LANGUAGE=\"\",URI=\"subs.srt\"\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=1,SUBTITLES=\"subs\"\n"
              "video/playlist.m3u8\n");
}

TEST(HlsDownloaderMasters, RenditionChoice) {
    // The first entry is flagged as default but has no address, so there is nothing to download
    // and it is passed over. The flagged entry with an address wins, and without one the first
    // entry that has an address does.
    const QList<ExternalAudio> audios{{"", std::nullopt, QStringLiteral("muxed"), true},
                                      {"http://h/a1.m3u8", std::nullopt, QStringLiteral("one"), false},
                                      {"http://h/a2.m3u8", std::nullopt, QStringLiteral("two"), true}};
    EXPECT_EQ(HlsDownloader::pickDefaultAudio(audios)->url, "http://h/a2.m3u8");
    EXPECT_EQ(HlsDownloader::pickDefaultAudio(audios.mid(0, 2))->url, "http://h/a1.m3u8");
    EXPECT_FALSE(HlsDownloader::pickDefaultAudio({}));

    ExternalSubtitle forced;
    forced.url = QStringLiteral("http://h/forced.vtt");
    forced.isDefault = true;
    forced.forced = true;
    ExternalSubtitle normal;
    normal.url = QStringLiteral("http://h/normal.vtt");
    // Forced subtitles are not chosen, even when flagged as default. If they are the only ones,
    // the result is empty and not a fallback to them.
    EXPECT_EQ(HlsDownloader::pickDefaultSubtitle({forced, normal})->url, "http://h/normal.vtt");
    EXPECT_FALSE(HlsDownloader::pickDefaultSubtitle({forced}));
}

// ffmpeg's playlists, each downloaded, checked to name only local files and
// played by mpv with the server gone.
TEST(HlsDownloaderOffline, FfmpegPlaylistsPlayOfflineToTheirEnd) {
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    KIVO_REQUIRE_PROGRAM("mpv");
    struct Case {
        const char *what;
        QString playlist;
        QStringList args;
        const char *played; // relative to the download folder
    };
    GeneratedMedia media;
    const QString subs = media.dir.write("src.srt", "1\n00:00:00,000 --> 00:00:01,500\nHello\n\n"
                                                    "2\n00:00:01,500 --> 00:00:03,000\nWorld\n");
    // The order matters: a case's position names its download folder, and the checks after the
    // loop refer to hls-2, hls-3 and hls-4. Put new cases at the end, or adjust those names.
    const QList<Case> cases{
        {"transport stream", "ts/index.m3u8",
         ffmpegAv(3) + QStringList{"-hls_segment_filename", media.dir.filePath("ts/seg%d.ts")},
         "playlist.m3u8"},
        {"fragmented MP4 with a map", "fmp4/index.m3u8",
         ffmpegAv(3) + QStringList{"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
                                   "-hls_segment_filename", media.dir.filePath("fmp4/seg%d.m4s")},
         "playlist.m3u8"},
        {"byte ranges of one transport stream", "range/index.m3u8",
         ffmpegAv(3) + QStringList{"-hls_flags", "single_file"}, "playlist.m3u8"},
        {"byte ranges of one MP4 with a ranged map", "rangemp4/index.m3u8",
         ffmpegAv(3) + QStringList{"-hls_segment_type", "fmp4", "-hls_flags", "single_file"},
         "playlist.m3u8"},
        {"master with audio and subtitle renditions", "master/st%v.m3u8",
         QStringList{"-f",
                     "lavfi",
                     "-i",
                     "testsrc=size=160x120:rate=10",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=440:sample_rate=44100",
                     "-i",
                     subs,
                     "-t",
                     "3",
                     "-map",
                     "0:v",
                     "-map",
                     "1:a",
                     "-map",
                     "2:s",
                     "-c:v",
                     "libx264",
                     "-preset",
                     "ultrafast",
                     "-g",
                     "10",
                     "-c:a",
                     "aac",
                     "-c:s",
                     "webvtt",
                     "-f",
                     "hls",
                     "-hls_time",
                     "1",
                     "-hls_playlist_type",
                     "vod",
                     "-master_pl_name",
                     "master.m3u8",
                     "-var_stream_map",
                     "v:0,s:0,agroup:aud,sgroup:sub a:0,agroup:aud,language:en",
                     "-hls_segment_filename",
                     media.dir.filePath("master/st%v_%d.ts")},
         "master.m3u8"},
    };
    for (const Case &c : cases)
        ASSERT_TRUE(media.make(c.playlist, c.args)) << c.what << ": " << media.error.toStdString();
    media.serve();

    HlsDownloader downloader(createPlatformHttpClient());
    TempDir out;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString url = media.server.url("/" + c.playlist);
        // The %v is ffmpeg's placeholder for the stream number, so no file has that name. This
        // case starts from the master that -master_pl_name asks for.
        if (url.contains(QLatin1String("%v")))
            url = media.server.url("/master/master.m3u8");
        // The index comes from the element's address, which works because the loop variable is a
        // reference into the list. With a copy the subtraction would be meaningless.
        const QString folder = out.filePath(QStringLiteral("hls-") + QString::number(&c - cases.data()));
        Download d;
        const QString path = runTask(d.run(downloader, url, folder), std::chrono::seconds(60));
        EXPECT_EQ(path, QDir(folder).filePath(c.played));
        ASSERT_FALSE(d.progress.isEmpty());
        EXPECT_DOUBLE_EQ(d.progress.back(), 1.0);
        // Progress may repeat a value but must not go back.
        EXPECT_TRUE(std::is_sorted(d.progress.begin(), d.progress.end()));
        ASSERT_FALSE(d.statuses.isEmpty());
        expectOnlyLocalFiles(path, folder);
        // Counted after the download and again after playback: an equal count shows that mpv
        // fetched nothing from the server.
        const int served = media.server.requestCount();
        expectPlaysToTheEnd(path);
        EXPECT_EQ(media.server.requestCount(), served) << "played from the network";
    }
    // The ranged playlists were fetched part by part.
    for (const auto &r : media.server.requests())
        if (r.path.startsWith(QLatin1String("/range/index.ts"))) {
            EXPECT_TRUE(r.header("Range").startsWith("bytes=")) << r.path.toStdString();
        }
    // Each range was saved as its own file, such as 00001_index.ts, so a leftover BYTERANGE tag
    // would make the player seek to an offset that the small file does not have.
    const QString ranged = readText(out.filePath("hls-2/playlist.m3u8"));
    EXPECT_FALSE(ranged.contains(QLatin1String("BYTERANGE"))) << ranged.toStdString();
    EXPECT_TRUE(QFile::exists(out.filePath("hls-2/segments/00001_index.ts")));
    const QString rangedMp4 = readText(out.filePath("hls-3/playlist.m3u8"));
    // The map is numbered along with the segments and takes index 0. EXTINF must follow directly,
    // with no range tag in between.
    EXPECT_TRUE(rangedMp4.contains(QLatin1String("#EXT-X-MAP:URI=\"segments/00000_index.m4s\"\n#EXTINF:")))
        << rangedMp4.toStdString();
    // The master kept the video variant, its audio and the subtitle playlist.
    const QString master = readText(out.filePath("hls-4/master.m3u8"));
    EXPECT_TRUE(master.contains(QLatin1String("URI=\"audio/playlist.m3u8\""))) << master.toStdString();
    EXPECT_TRUE(master.contains(QLatin1String("URI=\"subs/playlist.m3u8\""))) << master.toStdString();
    EXPECT_TRUE(master.contains(QLatin1String("RESOLUTION=160x120"))) << master.toStdString();
    // Checks the content too, since a subtitle segment is a text file that has to begin with its
    // WEBVTT header.
    EXPECT_TRUE(
        readText(out.filePath("hls-4/subs/segments/00000_st00.vtt")).startsWith(QLatin1String("WEBVTT")));
}

TEST(HlsDownloaderOffline, RetryFetchesOnlyTheMissingSegments) {
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.make(
        "v/index.m3u8", ffmpegAv(4) + QStringList{"-hls_segment_filename", media.dir.filePath("v/seg%d.ts")}))
        << media.error.toStdString();
    media.serve();
    // The third segment fails the first time.
    media.server.route("GET", "/v/seg2.ts", FakeResponse::withStatus(503));

    HlsDownloader downloader(createPlatformHttpClient());
    TempDir out;
    const QString folder = out.filePath("hls-task");
    Download first;
    // The segments are fetched one after the other and the first failure ends the download. That
    // is why seg0 has been requested once below and seg3 not at all.
    EXPECT_EQ(failureOf(first.run(downloader, media.server.url("/v/index.m3u8"), folder)),
              QStringLiteral("HLS segment failed (503) for %1").arg(media.server.url("/v/seg2.ts")));
    EXPECT_EQ(media.server.requestCount("/v/seg0.ts"), 1);
    EXPECT_EQ(media.server.requestCount("/v/seg3.ts"), 0);

    // Dropping the route lets the real seg2.ts be served again, and clearing the requests leaves
    // just those of the second run. The download folder is kept on purpose: the files in it are
    // what the second run picks up.
    media.server.clearRoutes();
    media.server.clearRequests();
    Download second;
    runTask(second.run(downloader, media.server.url("/v/index.m3u8"), folder), std::chrono::seconds(60));
    QStringList fetched;
    for (const auto &r : media.server.requests())
        fetched << r.path;
    // The playlist is read again, but seg0 and seg1 are already on disk and are not requested.
    EXPECT_EQ(fetched, (QStringList{"/v/index.m3u8", "/v/seg2.ts", "/v/seg3.ts"}));
    EXPECT_EQ(second.statuses, QStringList{"Downloading 4 segments\u2026"});
    // Segments found on disk still count as steps, so progress starts at 1/4 and ends at 1.0 as in
    // a full run. The status text likewise names all four segments.
    EXPECT_EQ(second.progress, (QList<double>{0.25, 0.5, 0.75, 1.0}));
    expectOnlyLocalFiles(QDir(folder).filePath("playlist.m3u8"), folder);
}

TEST(HlsDownloaderOffline, RefusesEncryptedLiveAndEmptyPlaylistsBeforeAnySegment) {
    FakeHttpServer server;
    struct Case {
        const char *path;
        QByteArray body;
        QString error;
    };
    // The master leads to live.m3u8, which shows that the chosen variant's playlist is checked as
    // well as the one first asked for. The empty body of the last case means that no route is set
    // up for it, and the server answers 404.
    const QList<Case> cases{
        {"/enc.m3u8", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n#EXTINF:2,\na.ts\n#EXT-X-ENDLIST\n",
         "Encrypted HLS is not supported for offline download"},
        {"/live.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\na.ts\n#EXTINF:2,\nb.ts\n",
         "Live / sliding-window HLS cannot be downloaded offline"},
        {"/empty.m3u8", "#EXTM3U\n#EXT-X-ENDLIST\n", "HLS playlist has no segments"},
        {"/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nlive.m3u8\n",
         "Live / sliding-window HLS cannot be downloaded offline"},
        {"/missing.m3u8", {}, "HLS fetch failed (404) for " + server.url("/missing.m3u8")},
    };
    for (const Case &c : cases)
        if (!c.body.isEmpty())
            server.route("GET", c.path, FakeResponse::text(c.body, 200, "application/vnd.apple.mpegurl"));
    HlsDownloader downloader(createPlatformHttpClient());
    TempDir out;
    for (const Case &c : cases) {
        Download d;
        EXPECT_EQ(failureOf(d.run(downloader, server.url(c.path), out.filePath("f"))), c.error) << c.path;
    }
    // The refusals must come before any media is fetched, so a.ts and b.ts may not appear among
    // the requests.
    for (const auto &r : server.requests())
        EXPECT_TRUE(r.path.endsWith(QLatin1String(".m3u8"))) << r.path.toStdString();
}

TEST(HlsDownloaderOffline, RequestHeadersRangesAndCancel) {
    FakeHttpServer server;
    // Twenty bytes whose positions can be read off: 5@3 covers bytes 3 to 7, "34567", and the
    // following range of 4 continues at 8 with "89ab".
    const QByteArray whole = "0123456789abcdefghij";
    server.route("GET", "/p.m3u8",
                 FakeResponse::text("#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:5@3\nall.ts\n#EXTINF:1,\n"
                                    "#EXT-X-BYTERANGE:4\nall.ts\n#EXTINF:1,\nplain.ts\n#EXT-X-ENDLIST\n"));
    // A server that ignores Range: the parts are cut from the whole body.
    server.route("GET", "/all.ts", FakeResponse::text(whole, 200, "video/mp2t"));
    server.route("GET", "/plain.ts", FakeResponse::text("plain", 200, "video/mp2t"));
    HlsDownloader downloader(createPlatformHttpClient());
    TempDir out;
    Download d;
    const QString path = runTask(d.run(
        downloader, server.url("/p.m3u8"), out.filePath("a"),
        StringMap{{"User-Agent", "Custom/1"}, {"Referer", "http://site.test/"}, {"X-Kivo-Drm", "none"}}));
    EXPECT_EQ(readFileBytes(out.filePath("a/segments/00000_all.ts")), "34567");
    EXPECT_EQ(readFileBytes(out.filePath("a/segments/00001_all.ts")), "89ab");
    EXPECT_EQ(readFileBytes(out.filePath("a/segments/00002_plain.ts")), "plain");
    // The range tags are gone from the local playlist, while the EXTINF lines and the end tag are
    // kept.
    EXPECT_EQ(readText(path),
              "#EXTM3U\n#EXTINF:1,\nsegments/00000_all.ts\n#EXTINF:1,\nsegments/00001_all.ts\n"
              "#EXTINF:1,\nsegments/00002_plain.ts\n#EXT-X-ENDLIST\n");
    // The first request is the one for the playlist. The caller's User-Agent and Referer are sent,
    // Accept is filled in although it was not given, and X-Kivo-Drm is held back from the server.
    const RecordedRequest first = server.requests().front();
    EXPECT_EQ(first.header("User-Agent"), "Custom/1");
    EXPECT_EQ(first.header("Accept"), "*/*");
    EXPECT_EQ(first.header("Referer"), "http://site.test/");
    EXPECT_FALSE(first.hasHeader("X-Kivo-Drm"));
    // The Range header names its last byte inclusively: offset 3 with length 5 ends at 3 + 5 - 1 =
    // 7.
    EXPECT_EQ(server.requests()[1].header("Range"), "bytes=3-7");
    EXPECT_EQ(server.requests()[2].header("Range"), "bytes=8-11");

    // A part past the end of what the server has is refused.
    server.route("GET", "/p.m3u8",
                 FakeResponse::text("#EXTM3U\n#EXTINF:1,\n#EXT-X-BYTERANGE:50@10\nall.ts\n#EXT-X-ENDLIST\n"));
    Download past;
    // The range would need bytes 10 to 59 of a body that has 20. The download fails instead of
    // saving the ten bytes that exist.
    EXPECT_EQ(failureOf(past.run(downloader, server.url("/p.m3u8"), out.filePath("b"))),
              "HLS byte range 50@10 not served for " + server.url("/all.ts"));

    // Cancelled after the first segment: no further segment is asked for.
    server.route("GET", "/p.m3u8",
                 FakeResponse::text("#EXTM3U\n#EXTINF:1,\nplain.ts\n#EXTINF:1,\nall.ts\n#EXT-X-ENDLIST\n"));
    server.route("GET", "/plain.ts", FakeResponse::text("", 200, "video/mp2t"));
    Download empty;
    // A 200 answer without a body is treated as a failure, so no empty file is taken for a
    // finished segment.
    EXPECT_EQ(failureOf(empty.run(downloader, server.url("/p.m3u8"), out.filePath("c"))),
              "Empty HLS segment: " + server.url("/plain.ts"));
    server.route("GET", "/plain.ts", FakeResponse::text("plain", 200, "video/mp2t"));
    server.clearRequests();
    Download cancelled;
    // Progress is first reported once plain.ts is done. From then on this returns true, and the
    // download stops before it asks for all.ts.
    cancelled.cancelled = [&cancelled] { return !cancelled.progress.isEmpty(); };
    EXPECT_EQ(failureOf(cancelled.run(downloader, server.url("/p.m3u8"), out.filePath("d"))),
              "HLS download cancelled");
    EXPECT_EQ(server.requestCount("/all.ts"), 0);
    EXPECT_EQ(server.requestCount("/plain.ts"), 1);
}

TEST(HlsDownloaderOffline, TransientFailuresAreTriedFourTimesWithGrowingPauses) {
    FakeHttpServer server;
    std::atomic<int> calls{0};
    std::atomic<int> failing{0};
    server.route("GET", "/p.m3u8", FakeResponse::text("#EXTM3U\n#EXTINF:1,\ns.ts\n#EXT-X-ENDLIST\n"));
    server.route("GET", "/s.ts", [&](const RecordedRequest &) {
        FakeResponse r = FakeResponse::text("segment", 200, "video/mp2t");
        // The counter is compared before it is raised: with failing at 2, the first two requests
        // break off and the third is answered in full.
        if (calls++ < failing)
            r.closeAfterBodyBytes = 0; // the connection drops before the body
        return r;
    });
    // The downloader takes its pauses from this clock, so they pass when the test advances it and
    // no real time is spent waiting.
    ManualClock clock;
    HlsDownloader downloader(createPlatformHttpClient(), &clock);
    TempDir out;

    struct Case {
        int failures;
        bool succeeds;
    };
    // Two failures leave room for a third try that succeeds. Four use up all the tries, and the
    // download fails.
    for (const Case c : {Case{2, true}, Case{4, false}}) {
        SCOPED_TRACE(c.failures);
        calls = 0;
        failing = c.failures;
        bool done = false;
        QString error;
        Download d;
        const QString folder = out.filePath(QString::number(c.failures));
        // The coroutine reaches its captures through this lambda object, so the lambda needs a
        // name and has to outlive the task. Called as a temporary, it would be gone when the
        // coroutine resumes after its first suspension.
        auto wrapper = [&]() -> QCoro::Task<> {
            try {
                auto running = d.run(downloader, server.url("/p.m3u8"), folder);
                co_await running;
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            done = true;
        };
        auto task = wrapper();
        // Try k failed: the next one follows k x 400 ms later, not sooner.
        for (int k = 1; k < std::min(c.failures + 1, 4); ++k) {
            // Waits until the try has been made and its pause is registered. If the clock moved
            // before the timer existed, that time would not count towards the pause.
            ASSERT_TRUE(
                runUntil([&] { return calls == k && clock.pendingTimers() == 1; }, std::chrono::seconds(30)));
            // Stops one millisecond short, at 399, 799 and 1199 ms for the three pauses, to show
            // that the next try does not come early. The last millisecond then releases it.
            clock.advanceMs(k * 400 - 1);
            EXPECT_EQ(clock.pendingTimers(), 1u);
            EXPECT_EQ(calls.load(), k);
            clock.advanceMs(1);
            EXPECT_EQ(clock.pendingTimers(), 0u);
        }
        ASSERT_TRUE(runUntil([&] { return done; }, std::chrono::seconds(30)));
        // Two failures make 3 calls; four failures stop at 4, not 5.
        EXPECT_EQ(calls.load(), std::min(c.failures + 1, 4));
        if (c.succeeds) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(readFileBytes(QDir(folder).filePath("segments/00000_s.ts")), "segment");
        } else {
            EXPECT_FALSE(error.isEmpty());
            // No file may remain after a failed segment, because a later run skips the segments it
            // finds on disk.
            EXPECT_FALSE(QFile::exists(QDir(folder).filePath("segments/00000_s.ts")));
        }
    }
}

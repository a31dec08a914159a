#include "services/iptv/xtream_urls.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(StripXtreamCredentials, RemovesPathAndQueryCredentials) {
    const std::pair<const char *, const char *> cases[] = {
        {"http://panel.tv:8080/live/alice/secret/1234.ts", "http://panel.tv:8080/live/1234.ts"},
        {"http://panel.tv/movie/alice/secret/99.mkv", "http://panel.tv/movie/99.mkv"},
        {"http://panel.tv/series/alice/secret/7.mp4#t=10", "http://panel.tv/series/7.mp4"},
        {"http://panel.tv/LIVE/alice/secret/1.m3u8", "http://panel.tv/LIVE/1.m3u8"},
        {"http://panel.tv/timeshift/alice/secret/120/2024-01-01:10-00/55.ts",
         "http://panel.tv/timeshift/120/2024-01-01:10-00/55.ts"},
        {"http://panel.tv/streaming/timeshift.php?username=alice&password=secret&stream=5&start=x",
         "http://panel.tv/streaming/timeshift.php?stream=5&start=x"},
        {"http://panel.tv/get.php?USER=a&Pass=b&PWD=c&type=m3u", "http://panel.tv/get.php?type=m3u"},
        {"http://panel.tv/play?username=a&password=b", "http://panel.tv/play"},
        // Both at once; the other parameters keep their written form.
        {"http://panel.tv/live/alice/secret/1.ts?token=a%20b&password=x", "http://panel.tv/live/1.ts?token=a%20b"},
        // Prefix segments before the marker stay.
        {"http://panel.tv/sub/live/alice/secret/1.ts", "http://panel.tv/sub/live/1.ts"},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(stripXtreamCredentials(QString::fromLatin1(in)), QString::fromLatin1(out));
    }
}

TEST(StripXtreamCredentials, LeavesOtherTextUnchanged) {
    const char *same[] = {
        "http://panel.tv/live/1234.ts",                   // no credentials
        "http://panel.tv/live/alice/secret/1234",         // id without "."
        "http://panel.tv/timeshift/alice/secret/120/55.ts", // too short for timeshift
        "HTTP://Panel.TV/Path?Keep=1#frag",                // untouched text keeps its case
        "",
        "   ",
        "http://bad host/live/a/b/1.ts",
        "not a url at all",
    };
    for (const char *text : same) {
        SCOPED_TRACE(text);
        EXPECT_EQ(stripXtreamCredentials(QString::fromLatin1(text)), QString::fromLatin1(text));
    }
    // Only the first marker segment is considered.
    EXPECT_EQ(stripXtreamCredentials(QStringLiteral("http://p/live/1.ts/movie/u/p/2.ts")),
              QStringLiteral("http://p/live/1.ts/movie/u/p/2.ts"));
}

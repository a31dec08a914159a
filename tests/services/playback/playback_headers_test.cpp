#include "services/playback/playback_headers.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(PlaybackHeaders, DefaultsReplacedInAnyCaseAndDrmHintDropped) {
    struct Case {
        const char *name;
        QString url;
        EngineHeaders item;
        EngineHeaders expected;
    };
    const Case cases[] = {
        {"defaults", "http://h/a.m3u8", {}, {{"User-Agent", "KIVO"}, {"Accept", "*/*"}}},
        {"own agent",
         "https://h/a.m3u8",
         {{"User-Agent", "VLC/3"}, {"Referer", "https://r/"}},
         {{"User-Agent", "VLC/3"}, {"Accept", "*/*"}, {"Referer", "https://r/"}}},
        {"lower-case agent replaces the default",
         "http://h/a",
         {{"user-agent", "X/1"}, {"ACCEPT", "video/*"}},
         {{"user-agent", "X/1"}, {"ACCEPT", "video/*"}}},
        {"drm hint never sent",
         "http://h/a",
         {{"x-kivo-drm", "widevine"}},
         {{"User-Agent", "KIVO"}, {"Accept", "*/*"}}},
        {"other scheme: own headers only",
         "rtsp://h/live",
         {{"Referer", "r"}, {"X-Kivo-Drm", "clearkey"}},
         {{"Referer", "r"}}},
        // The scheme test is exact, as written.
        {"upper-case scheme", "HTTP://h/a", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(headersForPlayUrl(c.url, c.item), c.expected);
    }
}

TEST(PlaybackHeaders, EngineFieldsSplitTheAgentAndDropUnsafeEntries) {
    const auto fields = engineHeaderFields({{"Accept", "*/*"},
                                            {"user-agent", "  "},
                                            {"User-Agent", "Bad\r\nX-Evil: 1"},
                                            {"USER-AGENT", "Good/1"},
                                            {"User-Agent", "Later/2"},
                                            {"X-List", "a, b"},
                                            {"X-Kivo-Drm", "widevine"},
                                            {"X-Bad\nName", "v"},
                                            {"", "v"},
                                            {"X-Value", "line\nbreak"}});
    EXPECT_EQ(fields.userAgent, "Good/1");
    EXPECT_EQ(fields.fields, (QStringList{"Accept: */*", "X-List: a, b"}));
    EXPECT_EQ(engineHeaderFields({}).userAgent, "KIVO");
}

/*
 * Covers the HTTP headers of a playback request. headersForPlayUrl adds defaults to an item's own
 * headers, engineHeaderFields separates the user agent from the other fields, mergePlaybackHeaders
 * lays one map over another, and userAgentFromHttpHeaders looks the agent up. The user agent gets
 * special care throughout, because its name may arrive in several spellings and one value has to
 * win.
 */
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
    // The defaults are added for http and https URLs. In the second row the item's agent takes the
    // place of KIVO, Accept keeps its default and Referer is added. A replaced default takes the
    // item's spelling of the name, so no second agent header stands beside it.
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
    // The agent is the first usable entry of that name: the blank one and the one with a line
    // break are passed over, Good/1 is taken and Later/2 is ignored. A line break in a name or
    // value would begin a new header line, here X-Evil, so such an entry is dropped whole.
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
    // The comma in X-List stays inside one list entry; the value is not split on it.
    EXPECT_EQ(fields.fields, (QStringList{"Accept: */*", "X-List: a, b"}));
    EXPECT_EQ(engineHeaderFields({}).userAgent, "KIVO");
}

TEST(PlaybackHeaders, MergeTrimsOverlaysAndKeepsOneUserAgent) {
    struct Case {
        const char *name;
        StringMap base;
        StringMap overlay;
        std::optional<QString> userAgent;
        StringMap expected;
    };
    // An agent that comes from the overlay or the argument is stored as User-Agent, whatever its
    // spelling was. When neither brings one, the base entry keeps its own spelling, as in the last
    // row.
    const Case cases[] = {
        {"base kept untrimmed, blank pairs dropped, overlay trimmed",
         {{" Referer ", " r "}},
         {{"  ", "x"}, {"Cookie", "  "}, {" Origin ", " o "}},
         std::nullopt,
         {{" Referer ", " r "}, {"Origin", "o"}}},
        {"exact name replaced in place, other letter case kept apart",
         {{"Referer", "a"}, {"Cookie", "c"}},
         {{"Referer", "b"}, {"referer", "d"}},
         std::nullopt,
         {{"Referer", "b"}, {"Cookie", "c"}, {"referer", "d"}}},
        {"a user agent in any case removes both earlier ones and goes last",
         {{"user-agent", "A"}, {"Referer", "r"}, {"USER-AGENT", "B"}},
         {{"User-AGENT", " C "}},
         std::nullopt,
         {{"Referer", "r"}, {"User-Agent", "C"}}},
        {"the argument wins over base and overlay",
         {{"User-Agent", "A"}},
         {{"user-agent", "B"}, {"Accept", "*/*"}},
         QStringLiteral(" KIVO/2 "),
         {{"Accept", "*/*"}, {"User-Agent", "KIVO/2"}}},
        {"a blank argument changes nothing",
         {{"user-agent", "A"}},
         {},
         QStringLiteral("  "),
         {{"user-agent", "A"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StringMap base = c.base;
        const StringMap overlay = c.overlay;
        EXPECT_EQ(mergePlaybackHeaders(base, overlay, c.userAgent), c.expected);
        // The merge must build a new map and leave both arguments as they were.
        EXPECT_EQ(base, c.base);
        EXPECT_EQ(overlay, c.overlay);
    }
}

TEST(PlaybackHeaders, UserAgentIsTheFirstNonBlankEntryOfThatName) {
    EXPECT_EQ(userAgentFromHttpHeaders({}), std::nullopt);
    EXPECT_EQ(userAgentFromHttpHeaders({{"Referer", "r"}}), std::nullopt);
    // The blank entry is skipped, the second is trimmed to VLC/3 and the third is not reached.
    EXPECT_EQ(
        userAgentFromHttpHeaders({{"User-Agent", "  "}, {"user-agent", " VLC/3 "}, {"USER-AGENT", "X"}}),
        QStringLiteral("VLC/3"));
    // The name is compared untrimmed, so a trailing space makes it a different header.
    EXPECT_EQ(userAgentFromHttpHeaders({{"User-Agent ", "padded name"}}), std::nullopt);
}

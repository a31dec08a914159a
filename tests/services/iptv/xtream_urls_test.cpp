#include "services/iptv/xtream_urls.h"

#include "models/iptv_source.h"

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
        {"http://panel.tv/live/alice/secret/1.ts?token=a%20b&password=x",
         "http://panel.tv/live/1.ts?token=a%20b"},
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
        "http://panel.tv/live/1234.ts",                     // no credentials
        "http://panel.tv/live/alice/secret/1234",           // id without "."
        "http://panel.tv/timeshift/alice/secret/120/55.ts", // too short for timeshift
        "HTTP://Panel.TV/Path?Keep=1#frag",                 // untouched text keeps its case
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

namespace {

IptvSource panelSource(const char *user = "alice", const char *pass = "secret") {
    IptvSource source(QStringLiteral("src1"), QStringLiteral("Panel"), IptvSourceType::xtream, DateTime());
    source.serverUrl = QStringLiteral("http://panel.tv:8080/");
    source.alternateServerUrl = QStringLiteral("https://backup.tv");
    source.username = QString::fromUtf8(user);
    source.password = QString::fromUtf8(pass);
    return source;
}

} // namespace

TEST(XtreamStoredStreamUrl, BuildsFromParts) {
    EXPECT_EQ(xtreamStoredStreamUrl(QStringLiteral("http://p:1//"), QStringLiteral(".m3u8"),
                                    QStringLiteral("live"), QStringLiteral("42")),
              QStringLiteral("http://p:1/live/42.m3u8"));
    EXPECT_EQ(xtreamStoredStreamUrl(QStringLiteral("http://p"), QStringLiteral("mkv"),
                                    QStringLiteral("movie"), QStringLiteral("7")),
              QStringLiteral("http://p/movie/7.mkv"));
}

TEST(InjectXtreamCredentials, PutsCredentialsBack) {
    const IptvSource source = panelSource();
    const std::pair<const char *, const char *> cases[] = {
        {"http://panel.tv:8080/live/1.ts", "http://panel.tv:8080/live/alice/secret/1.ts"},
        {"http://panel.tv:8080/movie/7.mkv#frag", "http://panel.tv:8080/movie/alice/secret/7.mkv"},
        {"http://panel.tv:8080/series/9.mp4?x=1", "http://panel.tv:8080/series/alice/secret/9.mp4?x=1"},
        // Already carrying (other) credentials: overwritten.
        {"http://panel.tv:8080/live/x/y/1.ts", "http://panel.tv:8080/live/alice/secret/1.ts"},
        {"http://panel.tv:8080/timeshift/60/2024-01-01:10-00/5.ts",
         "http://panel.tv:8080/timeshift/alice/secret/60/2024-01-01:10-00/5.ts"},
        {"http://panel.tv:8080/timeshift/u/p/60/2024-01-01:10-00/5.ts",
         "http://panel.tv:8080/timeshift/alice/secret/60/2024-01-01:10-00/5.ts"},
        // Query endpoints: existing keys keep their place, missing ones go last.
        {"http://panel.tv:8080/player_api.php?action=get_live_streams",
         "http://panel.tv:8080/player_api.php?action=get_live_streams&username=alice&password=secret"},
        {"http://panel.tv:8080/streaming/timeshift.php?password=old&stream=5",
         "http://panel.tv:8080/streaming/timeshift.php?password=secret&stream=5&username=alice"},
        // The alternate address (default https port) counts as the panel.
        {"https://backup.tv:443/live/1.ts", "https://backup.tv:443/live/alice/secret/1.ts"},
        // No keyword or no file segment: nothing inserted, fragment dropped.
        {"http://panel.tv:8080/live", "http://panel.tv:8080/live"},
        {"http://panel.tv:8080/other/1.ts#f", "http://panel.tv:8080/other/1.ts"},
    };
    for (const auto &[in, out] : cases) {
        SCOPED_TRACE(in);
        EXPECT_EQ(injectXtreamCredentials(QString::fromLatin1(in), source), QString::fromLatin1(out));
    }
}

TEST(InjectXtreamCredentials, EncodesPathCredentialsAndRoundTripsWithStrip) {
    const IptvSource source = panelSource("a/b c", "p@ss?#%");
    const QString injected =
        injectXtreamCredentials(QStringLiteral("http://panel.tv:8080/live/1.ts"), source);
    EXPECT_EQ(injected, QStringLiteral("http://panel.tv:8080/live/a%2Fb%20c/p%40ss%3F%23%25/1.ts"));
    EXPECT_EQ(stripXtreamCredentials(injected), QStringLiteral("http://panel.tv:8080/live/1.ts"));
    const QString query = injectXtreamCredentials(QStringLiteral("http://panel.tv:8080/xmltv.php"), source);
    EXPECT_EQ(query,
              QStringLiteral("http://panel.tv:8080/xmltv.php?username=a%2Fb+c&password=p%40ss%3F%23%25"));
    EXPECT_EQ(stripXtreamCredentials(query), QStringLiteral("http://panel.tv:8080/xmltv.php"));
}

TEST(InjectXtreamCredentials, NeverSendsCredentialsElsewhere) {
    const IptvSource source = panelSource();
    const char *unchanged[] = {
        "http://other.tv:8080/live/1.ts", // another host
        "http://panel.tv/live/1.ts",      // another port
        "http://panel.tv.evil.com:8080/live/1.ts",
        "https://backup.tv:8443/player_api.php?action=x",
        "/live/1.ts", // no host at all
        "http://bad host/live/1.ts",
    };
    for (const char *text : unchanged) {
        SCOPED_TRACE(text);
        EXPECT_EQ(injectXtreamCredentials(QString::fromLatin1(text), source), QString::fromLatin1(text));
    }
    IptvSource anonymous = panelSource("", "");
    anonymous.username.reset();
    EXPECT_EQ(injectXtreamCredentials(QStringLiteral("http://panel.tv:8080/live/1.ts#f"), anonymous),
              QStringLiteral("http://panel.tv:8080/live/1.ts#f"));
}

TEST(IsXtreamStreamUrl, RecognisesForms) {
    const std::pair<const char *, bool> cases[] = {
        {"http://p/live/1.ts", true},
        {"http://p/sub/MOVIE/x", true},
        {"http://p/series", true},
        {"http://p/timeshift/60/s/1.ts", true},
        {"http://p/streaming/TimeShift.php?stream=1", true},
        {"http://p/xmltv.php", true},
        {"http://p/player_api.php", true},
        {"http://p/lively/1.ts", false},
        {"http://p", false},
        {"http://p/", false},
        {"", false},
        {"http://bad host/live/1.ts", false},
    };
    for (const auto &[url, expected] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(isXtreamStreamUrl(QString::fromLatin1(url)), expected);
    }
}

TEST(TryDetectXtreamUrl, FindsPanels) {
    struct Case {
        const char *text;
        XtreamUrlShape shape;
        const char *base;
        const char *user; // nullptr: absent
        const char *pass;
    };
    const Case cases[] = {
        {"http://p.tv:8080/get.php?username=u&password=p&type=m3u_plus", XtreamUrlShape::playlistExport,
         "http://p.tv:8080", "u", "p"},
        {"  http://p.tv:8080/playlist.php?USER=u&PASS=p  ", XtreamUrlShape::playlistExport,
         "http://p.tv:8080", "u", "p"},
        {"http://p.tv:8080/panel/player_api.php", XtreamUrlShape::playerApi, "http://p.tv:8080/panel",
         nullptr, nullptr},
        {"http://p.tv/player_api.php?username=u&password=p", XtreamUrlShape::playerApi, "http://p.tv", "u",
         "p"},
        {"http://p.tv/panel_api.php?login=u", XtreamUrlShape::playerApi, "http://p.tv", "u", nullptr},
        {"https://p.tv:8443/sub/live/u/p/1.ts", XtreamUrlShape::streamPath, "https://p.tv:8443/sub", "u",
         "p"},
        {"http://p.tv/movie/u%20x/p/7.mkv", XtreamUrlShape::streamPath, "http://p.tv", "u x", "p"},
        // The first keyword with three segments after it counts.
        {"http://p.tv/live/x/series/u/p/9.mp4", XtreamUrlShape::streamPath, "http://p.tv", "x", "series"},
        {"http://p.tv:8080/?username=u&password=p", XtreamUrlShape::credentialsQuery, "http://p.tv:8080", "u",
         "p"},
        {"http://p.tv:8080/c/?user=u&pass=p", XtreamUrlShape::credentialsQuery, "http://p.tv:8080", "u", "p"},
        {"http://p.tv/portal?username=u&username=last&pwd=p", XtreamUrlShape::credentialsQuery, "http://p.tv",
         "last", "p"},
        // The exact key wins over a key that only matches in lower case.
        {"http://p.tv/?USERNAME=big&user=small&password=p", XtreamUrlShape::credentialsQuery, "http://p.tv",
         "small", "p"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const auto found = tryDetectXtreamUrl(QString::fromLatin1(c.text));
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->shape, c.shape);
        EXPECT_EQ(found->baseUrl, QString::fromLatin1(c.base));
        EXPECT_EQ(found->username,
                  c.user ? std::optional<QString>(QString::fromLatin1(c.user)) : std::nullopt);
        EXPECT_EQ(found->password,
                  c.pass ? std::optional<QString>(QString::fromLatin1(c.pass)) : std::nullopt);
        EXPECT_EQ(found->hasCredentials(), c.user && c.pass);
    }
}

TEST(TryDetectXtreamUrl, GivesNothingForOtherAddresses) {
    const char *texts[] = {
        "",
        "   ",
        "http://p.tv/get.php",
        "http://p.tv/get.php?username=u",
        "http://p.tv/a/b?username=u&password=p",
        "ftp://p.tv/player_api.php",
        "file:///live/u/p/1.ts",
        "http://p.tv/live/u/p",
        "http:///player_api.php",
        "not an address",
    };
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(tryDetectXtreamUrl(QString::fromLatin1(text)).has_value());
    }
}

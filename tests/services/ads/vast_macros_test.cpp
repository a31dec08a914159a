#include "services/ads/vast_macros.h"

#include "core/clock.h"
#include "services/diagnostics/log_redactor.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

TEST(VastMacrosTest, EveryMacroOfTheTableExpandsEncoded) {
    ManualClock clock(1'700'000'000'123'000);
    VastMacroContext context = VastMacroContext::now(QStringLiteral("movie:42"), 3723004ms,
                                                     QStringLiteral("https://cdn.test/film one.mp4?x=1"),
                                                     VastMacros::playerState(false, true, true), &clock);
    context = context.copyWith(5000ms, std::nullopt, std::nullopt, QStringLiteral("https://ads.test/a.mp4"),
                               QStringLiteral("video/webm"), QStringLiteral("ad-id.org X1"));
    const QString buster = context.cacheBuster;
    const struct {
        const char *macro;
        QString value;
    } cases[] = {
        {"[CACHEBUSTING]", buster},
        {"[cachebusting]", buster},
        {"[CacheBuster]", buster},
        {"[RANDOM]", buster},
        {"%%CACHEBUSTER%%", buster},
        {"[TIMESTAMP]", "2023-11-14T22%3A13%3A20.123Z"},
        {"[ERRORCODE]", "900"},
        {"[REASON]", "2"},
        {"[ADPLAYHEAD]", "00%3A00%3A05.000"},
        {"[CONTENTPLAYHEAD]", "01%3A02%3A03.004"},
        {"[MEDIAPLAYHEAD]", "01%3A02%3A03.004"},
        {"[ASSETURI]", "https%3A%2F%2Fads.test%2Fa.mp4"},
        {"[CONTENTURI]", "https%3A%2F%2Fcdn.test%2Ffilm%20one.mp4%3Fx%3D1"},
        {"[CONTENTID]", "movie%3A42"},
        {"[PODSEQUENCE]", "1"},
        {"[ADTYPE]", "video"},
        {"[UNIVERSALADID]", "ad-id.org%20X1"},
        {"[IFA]", ""},
        {"[IFATYPE]", ""},
        {"[LATLONG]", ""},
        {"[DOMAIN]", ""},
        {"[PAGEURL]", "0"},
        {"[APPBUNDLE]", "com.kivo.kivo"},
        {"[VASTVERSIONS]", "2%2C3%2C4%2C4.1%2C4.2"},
        {"[APIFRAMEWORKS]", ""},
        {"[OMIDPARTNER]", ""},
        {"[MEDIAMIME]", "video%2Fwebm"},
        {"[PLAYERSIZE]", "1920x1080"},
        {"[PLAYERSTATE]", "muted%2Cnormal%2Cplaying"},
        {"[INVENTORYSTATE]", ""},
        {"[PLAYERCAPABILITIES]", "skip%2Cmute%2Cautoplay%2Cmautoplay%2Cfullscreen%2Cicon"},
        {"[CLICKTYPE]", "2"},
        {"[CLICKPOS]", ""},
        {"[CLIENTUA]", "KIVO"},
        {"[DEVICEUA]", "KIVO"},
        {"[SERVERUA]", ""},
        {"[DEVICEIP]", ""},
        {"[SERVERIP]", ""},
        {"[LIMITADTRACKING]", "0"},
        {"[REGULATIONS]", ""},
        {"[GDPRCONSENT]", "[GDPRCONSENT]"},
        {"[ERRORCODE", "[ERRORCODE"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VastMacros::expand(QStringLiteral("https://px.test/p?v=%1&e=1").arg(QLatin1String(c.macro)), context),
                  QStringLiteral("https://px.test/p?v=%1&e=1").arg(c.value))
            << c.macro;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]{7}$")).match(buster).hasMatch()) << buster.toStdString();

    // One URL gets one cache buster everywhere; another batch a new one.
    const QString twice = VastMacros::expand(QStringLiteral("a=[CACHEBUSTING]&b=[CACHEBUSTING]"), context);
    EXPECT_EQ(twice, QStringLiteral("a=%1&b=%1").arg(buster));
    bool differs = false;
    for (int i = 0; i < 5 && !differs; ++i)
        differs = VastMacroContext::now({}, 0ms, {}, {}).cacheBuster != buster;
    EXPECT_TRUE(differs);

    // Error code and reason through replaceVastMacros; the copy keeps buster and time.
    EXPECT_EQ(replaceVastMacros(QStringLiteral("e=[ERRORCODE]&r=[REASON]&t=[TIMESTAMP]&c=[CACHEBUSTER]&p=[ADPLAYHEAD]"),
                                context, 405, 1500ms, 3),
              QStringLiteral("e=405&r=3&t=2023-11-14T22%3A13%3A20.123Z&c=%1&p=00%3A00%3A01.500").arg(buster));
    EXPECT_EQ(replaceVastMacros(QStringLiteral("e=[ERRORCODE]"), context, std::nullopt), QStringLiteral("e=900"));
    // A context built now starts outside any ad.
    const VastMacroContext fresh = VastMacroContext::now({}, 0ms, {}, {});
    EXPECT_EQ(VastMacros::expand(QStringLiteral("[ASSETURI]|[MEDIAMIME]|[UNIVERSALADID]|[ADPLAYHEAD]"), fresh),
              QStringLiteral("|video%2Fmp4||00%3A00%3A00.000"));
}

TEST(VastMacrosTest, PlayheadTimestampAndPlayerState) {
    EXPECT_EQ(VastMacros::playhead(5000ms), "00:00:05.000");
    EXPECT_EQ(VastMacros::playhead(3723004ms), "01:02:03.004");
    EXPECT_EQ(VastMacros::playhead(std::chrono::hours(123) + 59s + 999ms), "123:00:59.999");
    EXPECT_EQ(VastMacros::timestampOf(1'700'000'000'123'000), "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(VastMacros::timestampOf(1'700'000'000'123'456), "2023-11-14T22:13:20.123456Z");
    EXPECT_EQ(VastMacros::timestampOf(1'700'000'000'000'007), "2023-11-14T22:13:20.000007Z");
    EXPECT_EQ(VastMacros::playerState(true, false, false), "unmuted,fullscreen,paused");
    EXPECT_EQ(VastMacros::playerState(false, true, true), "muted,normal,playing");
}

TEST(VastMacrosTest, ContentUriCarriesNoCredentials) {
    LogRedactor::instance().registerSecret(QStringLiteral("k41-stalker-secret"));
    const struct {
        const char *address;
        const char *expected;
    } cases[] = {
        {"http://panel.test:8080/movie/alice/pa55word/1234.mkv", "http://panel.test:8080/movie/1234.mkv"},
        {"http://panel.test/live/alice/pa55word/77.ts?x=1#frag", "http://panel.test/live/77.ts?x=1"},
        {"http://panel.test/series/alice/pa55word/9.mp4", "http://panel.test/series/9.mp4"},
        {"http://panel.test/timeshift/alice/pa55word/60/2024-01-01:10-00/5.ts",
         "http://panel.test/timeshift/60/2024-01-01:10-00/5.ts"},
        {"http://panel.test/live/77.ts", "http://panel.test/live/77.ts"},
        {"http://panel.test/timeshift.php?username=alice&password=pa55word&stream=5&start=x",
         "http://panel.test/timeshift.php?stream=5&start=x"},
        {"https://bob:hunter2@media.test/a.mp4", "https://media.test/a.mp4"},
        {"https://media.test/v.m3u8?X-Plex-Token=abc&api_key=k&play_token=t&MAC=00:1A&id=3",
         "https://media.test/v.m3u8?id=3"},
        {"https://media.test/v.m3u8?token=abc", "https://media.test/v.m3u8"},
        {"http://portal.test/play/k41-stalker-secret/5.ts", ""},
        {"/home/alice/film.mkv", ""},
        {"file:///home/alice/film.mkv", ""},
        {"not an address", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(vastContentUri(QString::fromUtf8(c.address)), QString::fromUtf8(c.expected)) << c.address;

    // The context holds only the clean form.
    const VastMacroContext context = VastMacroContext::now(
        QStringLiteral("1234"), 0ms, QStringLiteral("http://panel.test/movie/alice/pa55word/1234.mkv"), {});
    EXPECT_EQ(VastMacros::expand(QStringLiteral("[CONTENTURI]"), context),
              QStringLiteral("http%3A%2F%2Fpanel.test%2Fmovie%2F1234.mkv"));
}

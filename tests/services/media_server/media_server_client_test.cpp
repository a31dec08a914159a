/*
 * Checks the small rules around the media server clients: how a JSON field becomes a whole number,
 * which client serves a source type, and which library types are browsed. Nothing here contacts a
 * server.
 */
#include "services/media_server/media_server_client.h"
#include "services/media_server/media_server_json.h"
#include "services/media_server/plex_client.h"
#include "services/network/platform_http_client.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

using namespace kivo;

TEST(MediaServerJson, WholeNumbersOfAnswerFieldsAndNothingForOnesThatDoNotFit) {
    // Fractions are cut towards zero, so -12.9 gives -12, and numeric strings are trimmed and read
    // the same way. Values outside the qint64 range give nothing: 18446744073709551615 would turn
    // into -1 in a plain cast, and casting 1e300 is undefined behaviour.
    const struct {
        const char *json;
        std::optional<qint64> value;
    } cases[] = {
        {R"({"n": 72000000000})", 72000000000},
        {R"({"n": -5})", -5},
        {R"({"n": 9223372036854775807})", std::numeric_limits<qint64>::max()},
        {R"({"n": -9223372036854775808})", std::numeric_limits<qint64>::min()},
        {R"({"n": 12.9})", 12},
        {R"({"n": -12.9})", -12},
        {R"({"n": " 42.5 "})", 42},
        {R"({"n": 18446744073709551615})", std::nullopt},
        {R"({"n": -9223372037465785808})", std::nullopt},
        {R"({"n": 1e300})", std::nullopt},
        {R"({"n": "1e300"})", std::nullopt},
        {R"({"n": "-1e19"})", std::nullopt},
        {R"({"n": "nan"})", std::nullopt},
        {R"({"n": "inf"})", std::nullopt},
        {R"({"n": "x"})", std::nullopt},
        {R"({"n": null})", std::nullopt},
        {R"({"n": [1]})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(media_json::intOf(Json::parse(c.json), "n"), c.value) << c.json;
}

TEST(MediaServerClient, TheEmptyPageHasNothing) {
    const MediaServerPage page = MediaServerPage::empty();
    EXPECT_TRUE(page.items.isEmpty());
    EXPECT_EQ(page.total, 0);
    EXPECT_EQ(page.startIndex, 0);
    EXPECT_EQ(page.count, 0);
}

TEST(MediaServerClient, EachMediaServerTypeHasItsClientAndOtherTypesAreAnError) {
    // Three clients of the same class are enough, because the choice is judged by the address of
    // the returned object.
    PlexClient plex(createPlatformHttpClient()), jellyfin(createPlatformHttpClient()),
        emby(createPlatformHttpClient());
    EXPECT_EQ(&mediaServerClientFor(IptvSourceType::plex, plex, jellyfin, emby), &plex);
    EXPECT_EQ(&mediaServerClientFor(IptvSourceType::jellyfin, plex, jellyfin, emby), &jellyfin);
    EXPECT_EQ(&mediaServerClientFor(IptvSourceType::emby, plex, jellyfin, emby), &emby);
    try {
        mediaServerClientFor(IptvSourceType::m3u, plex, jellyfin, emby);
        // Reached only when nothing was thrown; without it a missing error would pass unnoticed.
        FAIL() << "no error";
    } catch (const std::logic_error &e) {
        EXPECT_STREQ(e.what(), "Not a media server type: m3u");
    }
}

TEST(MediaServerClient, SyncBrowsesLibrariesWithoutTypeOrOfAVideoType) {
    // A missing or empty type counts as browsable. Case and surrounding blanks do not matter for
    // the refused types, as "Music " and "PHOTOS" show.
    const struct {
        std::optional<QString> type;
        bool browsed;
    } cases[] = {
        {std::nullopt, true},
        {QStringLiteral(""), true},
        {QStringLiteral("movie"), true},
        {QStringLiteral("show"), true},
        {QStringLiteral("Music "), false},
        {QStringLiteral("books"), false},
        {QStringLiteral("PHOTOS"), false},
        {QStringLiteral("playlists"), false},
        {QStringLiteral(" livetv"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isBrowsedMediaServerLibrary({QStringLiteral("1"), QStringLiteral("L"), c.type}), c.browsed)
            << c.type.value_or(QStringLiteral("<none>")).toStdString();
}

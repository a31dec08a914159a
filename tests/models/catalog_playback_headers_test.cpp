/*
 * Feeds JSON catalog objects to the header reader and compares the whole resulting map, so a stray
 * or missing header fails as surely as a wrong value. Up to three sources meet in a call: the
 * headers passed in as inherited, one header map inside the object, and a user agent field of the
 * object itself. A later source replaces entries of an earlier one, and the second test runs the
 * full chain and then the user agent field alone.
 */
#include "models/catalog_playback_headers.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

TEST(CatalogPlaybackHeaders, Table) {
    const StringMap inherited{{"Referer", "https://site.test/"}, {"user-agent", "Inherited/1"}};
    struct Case {
        const char *name;
        const char *json;
        StringMap inherit;
        StringMap expected;
    };
    // A null under httpHeaders counts as absent, so the search moves on to headers and ends there,
    // and playHeaders is not merged in.
    const Case cases[] = {
        {"nothing", "{}", {}, {}},
        {"inherit kept", "{}", inherited, inherited},
        {"first present key wins",
         R"({"httpHeaders":null,"headers":{"X-A":" 1 "},"playHeaders":{"X-B":"2"}})",
         {},
         {{"X-A", "1"}}},
        {"non-object under the chosen key stops the search",
         R"({"httpHeaders":"X-A: 1","headers":{"X-B":"2"}})",
         {},
         {}},
        {"blank names and values dropped, numbers as text",
         R"({"headers":{" ":"x","X-E":"  ","X-N":5}})",
         {},
         {{"X-N", "5"}}},
        {"header user agent replaces inherited ones",
         R"({"headers":{"USER-AGENT":" Cat/2 ","X-A":"1"}})",
         inherited,
         {{"Referer", "https://site.test/"}, {"User-Agent", "Cat/2"}, {"X-A", "1"}}},
        {"same name replaces in place",
         R"({"headers":{"Referer":"https://other.test/"}})",
         {{"Referer", "https://site.test/"}, {"X-A", "1"}},
         {{"Referer", "https://other.test/"}, {"X-A", "1"}}},
        {"user agent key last",
         R"({"headers":{"User-Agent":"H/1"},"ua":" UA/3 ","userAgent":"  "})",
         {},
         {{"User-Agent", "UA/3"}}},
        {"first non-blank user agent key",
         R"({"userAgent":"A/1","User-Agent":"B/2"})",
         {},
         {{"User-Agent", "A/1"}}},
        {"user agent must be text", R"({"userAgent":7})", inherited, inherited},
    };
    // The row name is printed on failure, since the compared maps alone do not tell which row
    // broke.
    for (const auto &c : cases)
        EXPECT_EQ(catalogPlaybackHeadersFromJson(Json::parse(c.json), c.inherit), c.expected) << c.name;
}

TEST(CatalogPlaybackHeaders, OwnUserAgentWinsOverTheMapsAndTheInheritedOne) {
    const Json object = Json::parse(R"({"headers":{"user-agent":"Map/2","Referer":"https://r.test/"},"ua":" Own/3 "})");
    EXPECT_EQ(catalogPlaybackHeadersFromJson(object, {{"User-Agent", "Inherited/1"}}),
              (StringMap{{"Referer", "https://r.test/"}, {"User-Agent", "Own/3"}}));
    EXPECT_EQ(catalogUserAgentFieldFromJson(object), QStringLiteral("Own/3"));
    // Blank text and a number both yield nothing here, whereas a number inside the header map
    // becomes text.
    EXPECT_FALSE(catalogUserAgentFieldFromJson(Json::parse(R"({"userAgent":" ","ua":5})")));
}

/*
 * Runs a table of JSON objects through vastUrlFromJson, once with the default arguments and once
 * with true as the second, and compares both results.
 */
#include "services/ads/vast_url.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

TEST(VastUrlTest, FirstPresentKeyDecidesAndOnlyHttpAddressesCount) {
    const struct {
        const char *json;
        std::optional<QString> strict;
        // A key that is present but holds no usable address ends the search: null under vastUrl
        // hides the good address under vast. The strict call then gives nullopt, the lenient one
        // an empty string.
        std::optional<QString> lenient;
    } cases[] = {
        {R"({"vast":false})", std::nullopt, QString()},
        {R"({"title":"x"})", std::nullopt, std::nullopt},
        {R"({"ads":{"vastUrl":"  https://ads.test/tag?x=1  "}})", "https://ads.test/tag?x=1", "https://ads.test/tag?x=1"},
        {R"({"vastUrl":null,"vast":"https://ads.test/b"})", std::nullopt, QString()},
        {R"({"prerollUrl":"http://ads.test/p","ads":{"vast":"https://ads.test/q"}})", "http://ads.test/p", "http://ads.test/p"},
        {R"({"vast":"ftp://ads.test/a"})", std::nullopt, QString()},
        {R"({"vast":"https:///nohost"})", std::nullopt, QString()},
        {R"({"vast":7})", std::nullopt, QString()},
        {R"({"ads":"https://ads.test/a"})", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const Json object = Json::parse(c.json);
        EXPECT_EQ(vastUrlFromJson(object), c.strict) << c.json;
        EXPECT_EQ(vastUrlFromJson(object, true), c.lenient) << c.json;
    }
}

#include "models/home_type_affinity.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using T = HomeContentType;

TEST(HomeTypeAffinity, EncodeCompletesTheOrder) {
    struct Case {
        QList<T> order;
        QStringList names;
    };
    const Case cases[] = {
        {{T::series, T::live, T::movies}, {"series", "live", "movies"}},
        {{}, {"live", "movies", "series"}},
        {{T::series}, {"series", "live", "movies"}},
        {{T::movies, T::movies, T::live, T::movies}, {"movies", "live", "series"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HomeTypeAffinity::encodeOrder(c.order), c.names);
}

TEST(HomeTypeAffinity, ParseNeedsExactlyTheThreeTypes) {
    struct Case {
        const char *json;
        std::optional<QList<T>> order;
    };
    const Case cases[] = {
        {R"(["series","movies","live"])", QList<T>{T::series, T::movies, T::live}},
        {R"(["live","bogus","live","movies",3,"series"])", QList<T>{T::live, T::movies, T::series}},
        {R"(["live","movies"])", std::nullopt},
        {R"(["Live","movies","series"])", std::nullopt},
        {R"("live,movies,series")", std::nullopt},
        {R"(null)", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HomeTypeAffinity::parseOrder(Json::parse(c.json)), c.order) << c.json;
}

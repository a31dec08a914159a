/*
 * Runs tables of inputs through the helpers that decide whether content is adult. The first three
 * tests take one kind of hint each: a raw JSON flag, a rating text and a label. The last covers
 * resolveIsAdult, which weighs the flag together with optional rating, genres, labels and tags and
 * gives one answer. The table loops print the input of a failing row, so rows need no names.
 */
#include "services/parental/adult_flag.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

TEST(AdultContentTest, Flags) {
    // Type matters as well as value: the number 2 counts as set, the string "2" does not, yet "1"
    // does. Words match after trimming and in any case, so " Yes " passes. Null and an array give
    // false.
    const struct {
        Json value;
        bool adult;
    } cases[] = {
        {Json(), false},           {Json(true), true},    {Json(false), false},  {Json(2), true},
        {Json(0), false},          {Json(0.0), false},    {Json(-1.5), true},    {Json("2"), false},
        {Json(" Yes "), true},     {Json("TRUE"), true},  {Json("Adult"), true}, {Json("1"), true},
        {Json("no"), false},       {Json("null"), false}, {Json("0"), false},    {Json(""), false},
        {Json::array({1}), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(truthyAdultFlag(c.value), c.adult) << c.value.dump();
}

TEST(AdultContentTest, Ratings) {
    // A marker has to stand on its own: the 18 in "2018+" follows other digits and "xxxl" runs on
    // past the marker, so both stay false.
    const struct {
        std::optional<QString> rating;
        bool adult;
    } cases[] = {
        {QStringLiteral("NC-17"), true},
        {QStringLiteral("R18+"), true},
        {QStringLiteral("R-18"), true},
        {QStringLiteral("X"), true},
        {QStringLiteral("AO"), true},
        {QStringLiteral("Adults Only"), true},
        {QStringLiteral("18"), true},
        {QStringLiteral("18 +"), true},
        {QStringLiteral("Rated 18+"), true},
        {QStringLiteral("xxx rated"), true},
        {QStringLiteral("for adults only!"), true},
        {QStringLiteral("2018+"), false},
        {QStringLiteral("TV-MA"), false},
        {QStringLiteral("R"), false},
        {QStringLiteral("PG-13"), false},
        {QStringLiteral("xxxl"), false},
        {QStringLiteral("  "), false},
        {std::nullopt, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isAdultContentRating(c.rating), c.adult) << c.rating.value_or("<none>").toStdString();
}

TEST(AdultContentTest, Labels) {
    // Whole words decide, so "Adultswim" fails. The young adult exemption covers just that phrase:
    // in "Young Adult | Erotica" the second part still makes the label adult.
    const struct {
        QString label;
        bool adult;
    } cases[] = {
        {QStringLiteral("Adult"), true},
        {QStringLiteral("adults"), true},
        {QStringLiteral("NSFW"), true},
        {QStringLiteral("+18"), true},
        {QStringLiteral("Adult Movies"), true},
        {QStringLiteral("Movies | XXX"), true},
        {QStringLiteral("drama/erotic"), true},
        {QStringLiteral("18+ only"), true},
        {QStringLiteral("Adultswim"), false},
        {QStringLiteral("Pornographic"), false},
        {QStringLiteral("Documentary"), false},
        {QStringLiteral(""), false},
        // A readership, not a rating.
        {QStringLiteral("Young Adult"), false},
        {QStringLiteral("young-adults"), false},
        {QStringLiteral("Fiction, Young Adult"), false},
        {QStringLiteral("Young Adult | Erotica"), true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isAdultLabelToken(c.label), c.adult) << c.label.toStdString();
    EXPECT_FALSE(anyAdultLabel(std::nullopt));
    EXPECT_TRUE(anyAdultLabel(QStringList{QStringLiteral("Drama"), QStringLiteral("xxx")}));
}

TEST(AdultContentTest, ResolveStopsAtFirstAdultHint) {
    EXPECT_FALSE(resolveIsAdult(Json()));
    // Each true case supplies a single hint and leaves the rest absent, so one source alone must
    // be enough.
    EXPECT_TRUE(resolveIsAdult(Json(), {.tags = QStringList{QStringLiteral("nsfw")}}));
    EXPECT_TRUE(resolveIsAdult(Json("yes")));
    EXPECT_TRUE(resolveIsAdult(Json(), {.contentRating = QStringLiteral("NC-17")}));
    EXPECT_TRUE(resolveIsAdult(Json(), {.genres = QStringList{QStringLiteral("Erotica")}}));
    EXPECT_FALSE(resolveIsAdult(Json(false), {.contentRating = QStringLiteral("PG"),
                                              .genres = QStringList{QStringLiteral("Young Adult")},
                                              .labels = QStringList{QStringLiteral("Kids")}}));
}

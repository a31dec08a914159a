/*
 * Checks the helpers that read typed values out of parsed JSON and write them back. The strict
 * readers take a value and its key, and throw a DecodeError when the kind is wrong; the optional
 * ones turn null into no value or a default. The lenient ones, for lists, maps and dates, drop
 * what they cannot use. The text form turns a value of any kind into a string.
 */
#include "core/errors.h"
#include "core/json_read.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {
Json parse(const char *text) { return Json::parse(text); }
} // namespace

TEST(JsonRead, TextFormOfEveryKind) {
    // A string loses its outer quotes, while arrays and objects stay compact JSON with their inner
    // quotes. 7.0 keeps its fraction and so differs from 7.
    const std::pair<const char *, const char *> cases[] = {
        {R"("plain")", "plain"}, {"7", "7"},         {"-3", "-3"},         {"7.0", "7.0"},
        {"7.25", "7.25"},        {"true", "true"},   {"false", "false"},   {"null", "null"},
        {"[1,\"a\"]", "[1,\"a\"]"}, {R"({"a":1})", R"({"a":1})"}, {R"("  padded ")", "  padded "},
    };
    for (const auto &[json, text] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(json::textForm(parse(json)), QString::fromUtf8(text));
    }
    // textForm gives the word null here, so a caller that wants nothing for null needs this
    // variant.
    EXPECT_EQ(json::textFormOrEmpty(Json()), QString());
    EXPECT_EQ(json::textForm(Json(std::string("\xC3\xA9"))), QStringLiteral("\u00e9"));
}

TEST(JsonRead, IntegersAreTruncatedTowardZero) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; it survives only if integers are
    // not read through a double.
    const std::pair<const char *, std::int64_t> cases[] = {
        {"90000.7", 90000}, {"-2.9", -2}, {"5", 5}, {"-5", -5}, {"0.999", 0}, {"9007199254740993", 9007199254740993},
        {"9223372036854775807", INT64_MAX},
    };
    for (const auto &[json, value] : cases) {
        SCOPED_TRACE(json);
        EXPECT_EQ(json::readOptInt(parse(json), "k"), value);
    }
    EXPECT_FALSE(json::readOptInt(Json(), "k").has_value());
    EXPECT_EQ(json::readInt(Json(), "k", 42), 42);
    // Wrong kinds and out-of-range numbers fail.
    for (const char *bad : {"\"12\"", "true", "[]", "{}", "1e300", "18446744073709551615"}) {
        SCOPED_TRACE(bad);
        // 18446744073709551615 is 2^64 - 1: a valid unsigned number in JSON, but too large for the
        // signed result, so it throws and does not wrap to -1.
        EXPECT_THROW(json::readOptInt(parse(bad), "k"), DecodeError);
    }
}

TEST(JsonRead, TypedReadersAreStrictAboutKinds) {
    EXPECT_EQ(json::readText(Json("x"), "k"), QStringLiteral("x"));
    EXPECT_THROW(json::readText(Json(), "k"), DecodeError);
    EXPECT_THROW(json::readText(Json(1), "k"), DecodeError);
    EXPECT_FALSE(json::readOptText(Json(), "k").has_value());
    EXPECT_THROW(json::readOptText(Json(false), "k"), DecodeError);

    // An integer is accepted as a real, but digits in a string are not.
    EXPECT_EQ(json::readOptReal(Json(3), "k"), 3.0);
    EXPECT_THROW(json::readOptReal(Json("3"), "k"), DecodeError);
    // The default stands in for null only; a stored false wins over it.
    EXPECT_EQ(json::readBool(Json(), "k", true), true);
    EXPECT_EQ(json::readBool(Json(false), "k", true), false);
    EXPECT_THROW(json::readOptBool(Json(1), "k"), DecodeError);

    try {
        json::readText(Json(5), "title");
        FAIL();
    } catch (const DecodeError &e) {
        // The message has to name the key, since the value alone does not tell which field was
        // wrong.
        EXPECT_TRUE(e.message().contains(QLatin1String("\"title\""))) << e.what();
    }

    EXPECT_EQ(json::readOptDateLenient(Json("2024-01-01T00:00:00Z"), "k")->toIso(),
              QStringLiteral("2024-01-01T00:00:00.000Z"));
    // Lenient covers bad date text, not a wrong kind: "garbage" gives no value, while the number
    // 17 still throws.
    EXPECT_FALSE(json::readOptDateLenient(Json("garbage"), "k").has_value());
    EXPECT_FALSE(json::readOptDateLenient(Json(), "k").has_value());
    EXPECT_THROW(json::readOptDateLenient(Json(17), "k"), DecodeError);
    EXPECT_THROW(json::readDate(Json("garbage"), "k"), DecodeError);
    EXPECT_EQ(json::readDate(Json("2024-01-01T00:00:00Z"), "k").usSinceEpoch(), 1704067200'000000);
}

TEST(JsonRead, StringLists) {
    // Elements keep their spaces, and null becomes the word null, so the list is as long as the
    // array.
    EXPECT_EQ(json::readTextFormList(parse(R"([7, "a", null, " b "])"), "k"),
              (QStringList{"7", "a", "null", " b "}));
    EXPECT_TRUE(json::readTextFormList(Json(), "k").isEmpty());
    EXPECT_THROW(json::readTextFormList(Json("a,b"), "k"), DecodeError);

    // Here entries are trimmed and blank ones dropped. A bare string is cut at commas, bars and
    // slashes, so the second case gives four entries. Other kinds give an empty list and do not
    // throw.
    const std::pair<const char *, QStringList> lenient[] = {
        {R"([" en ", "", "  ", 5, null])", {"en", "5", "null"}},
        {R"("en, fr|de / es,,")", {"en", "fr", "de", "es"}},
        {R"("   ")", {}},
        {"7", {}},
        {"null", {}},
        {R"({"a":1})", {}},
    };
    for (const auto &[json, expected] : lenient) {
        SCOPED_TRACE(json);
        EXPECT_EQ(json::lenientStringList(parse(json)), expected);
    }
}

TEST(JsonRead, StringMaps) {
    const StringMap map = json::lenientStringMap(
        parse(R"({" User-Agent ": " kivo ", "": "x", "Blank": "  ", "n": 5, "Referer": "a", "Referer ": "b"})"));
    // Names and values are trimmed, and a pair with either one blank is dropped. "Referer" and
    // "Referer " become the same name, and the later value, b, replaces a.
    const StringMap expected = {{"User-Agent", "kivo"}, {"n", "5"}, {"Referer", "b"}};
    EXPECT_EQ(map, expected);
    EXPECT_TRUE(json::lenientStringMap(parse("[1]")).isEmpty());
    EXPECT_EQ(*stringMapValue(map, u"user-agent", Qt::CaseInsensitive), QStringLiteral("kivo"));
    // The lookup minds case unless told otherwise, and a miss is a null pointer, so check it
    // before use.
    EXPECT_EQ(stringMapValue(map, u"user-agent"), nullptr);
    // Names come out in the order they were read, not sorted.
    EXPECT_EQ(json::stringMap(map).dump(), R"({"User-Agent":"kivo","n":"5","Referer":"b"})");
}

TEST(JsonRead, Writers) {
    EXPECT_EQ(json::optText(std::nullopt).dump(), "null");
    EXPECT_EQ(json::optText(QStringLiteral("\u00e9")).dump(), "\"\xC3\xA9\"");
    EXPECT_EQ(json::optInt(4).dump(), "4");
    EXPECT_EQ(json::optReal(0.5).dump(), "0.5");
    EXPECT_EQ(json::optReal(1.0).dump(), "1.0");
    EXPECT_EQ(json::optDate(DateTime::fromMsSinceEpoch(0)).dump(), "\"1970-01-01T00:00:00.000Z\"");
    EXPECT_EQ(json::textList({"a", "b"}).dump(), R"(["a","b"])");
    EXPECT_EQ(json::find(parse(R"({"a":1})"), "a")->dump(), "1");
    EXPECT_EQ(json::find(parse(R"({"a":1})"), "b"), nullptr);
    // A value that is not an object gives the same null pointer as a missing key, so callers need
    // no check of the kind first.
    EXPECT_EQ(json::find(parse("[1]"), "a"), nullptr);
    EXPECT_THROW(json::requireObject(parse("[1]"), "MediaItem"), DecodeError);
}

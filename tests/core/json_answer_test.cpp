/*
 * Checks how the text of an answer is turned into JSON and how a failure is worded. The nesting
 * depth is measured on the text, strings left out, against a fixed bound. parseAnswer throws a
 * DecodeError with a readable reason, and tryParseAnswer shows the same failures as a false
 * result.
 */
#include "core/errors.h"
#include "core/json_answer.h"
#include "core/json_read.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

// `depth` arrays, one inside the other, under {"user_info":{"auth": ...}}.
std::string deepAuth(int depth) {
    std::string text = R"({"user_info":{"auth":)";
    text.append(std::size_t(depth), '[');
    text.append(std::size_t(depth), ']');
    text += "}}";
    return text;
}

// Gives the reason of a failed parse. The marker makes an unexpected success show up as a
// mismatch, and other exception types pass through.
QString failureOf(std::string_view text) {
    try {
        json::parseAnswer(text);
    } catch (const DecodeError &error) {
        return error.message();
    }
    return QStringLiteral("(parsed)");
}

} // namespace

TEST(JsonAnswer, NestingIsCountedOutsideStrings) {
    // The object and two arrays make three levels, and the bound itself is still allowed.
    EXPECT_TRUE(json::nestsWithin(R"({"a":[[1]]})", 3));
    EXPECT_FALSE(json::nestsWithin(R"({"a":[[1]]})", 2));
    // Brackets in strings, escaped quotes too, do not count.
    EXPECT_TRUE(json::nestsWithin(R"(["[[[[", "\"[[[[", {"k[{":"]"}])", 2));
    EXPECT_TRUE(json::nestsWithin("", 0));
}

TEST(JsonAnswer, AnswersWithinTheBoundParse) {
    // Two levels are taken by user_info and its object.
    const Json value = json::parseAnswer(deepAuth(json::kMaxAnswerDepth - 2));
    EXPECT_TRUE(value.at("user_info").at("auth").is_array());
    // The byte order mark and the space after it are skipped before parsing.
    EXPECT_EQ(json::parseAnswer(QByteArray("\xEF\xBB\xBF {\"a\":1}")).at("a"), 1);
    EXPECT_EQ(json::parseAnswer(QStringLiteral("[\"\u00e9\"]")).at(0), "\xC3\xA9");
}

TEST(JsonAnswer, AMillionLevelsFailWithTheirReason) {
    const std::string deep = deepAuth(1'000'000);
    EXPECT_EQ(failureOf(deep), QStringLiteral("the answer nests deeper than 512 levels"));
    EXPECT_FALSE(json::tryParseAnswer(deep));
    // With the two enclosing objects this is one level over the bound; the test above reaches it
    // exactly.
    EXPECT_EQ(failureOf(deepAuth(json::kMaxAnswerDepth - 1)),
              QStringLiteral("the answer nests deeper than 512 levels"));
}

TEST(JsonAnswer, ReasonsArePlainWords) {
    // Byte positions count from 1. In {"a":1} x the stray x is byte 9; in {"a":nope} the n could
    // still begin null, so the error is at the o, byte 7.
    const std::pair<std::string_view, const char *> cases[] = {
        {"", "the answer is empty"},
        {"  \r\n", "the answer is empty"},
        {"<!DOCTYPE html><html><body>Log in</body></html>", "the answer is a web page or XML, not JSON"},
        {"\x1f\x8b\x08\x00\x00\x00", "the answer is compressed data, not JSON"},
        {R"({"user_info":{"auth":1)", "the answer ends before its JSON is complete"},
        {R"([1,2,)", "the answer ends before its JSON is complete"},
        {R"({"a":1} x)", "the answer is not valid JSON (at byte 9)"},
        {R"({"a":nope})", "the answer is not valid JSON (at byte 7)"},
    };
    for (const auto &[text, reason] : cases) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(failureOf(text).toStdString(), reason);
        EXPECT_FALSE(json::tryParseAnswer(text));
    }
}

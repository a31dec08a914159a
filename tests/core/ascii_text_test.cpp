/*
 * Checks a search for any of several ASCII needles in UTF-16 text, with case folded for ASCII
 * letters only, and a test for wholly ASCII text.
 */
#include "core/ascii_text.h"

#include <gtest/gtest.h>
#include <vector>

using namespace kivo;

TEST(AsciiText, CaselessContains) {
    struct Case {
        const char16_t *text;
        std::vector<const char *> needles;
        bool found;
    };
    const Case cases[] = {
        {u"http://h/MOVIE/1.ts", {"/movie/"}, true},
        {u"/Movie/", {"/movie/"}, true},
        {u"http://h/movi", {"/movie/"}, false},
        {u"", {"a"}, false},
        {u"abc", {""}, true},
        {u"x.FLAC", {".mp3", ".flac"}, true},
        {u"x.fla", {".mp3", ".flac"}, false},
        {u"tTtT", {"tt"}, true},
        {u"\u0074\u0442", {"tt"}, false},    // Latin t, Cyrillic te
        {u"\u212Aelvin", {"kelvin"}, false}, // Kelvin sign is not ASCII
        {u"radi\u00f6 radio", {"radio"}, true},
    };
    // The needles are alternatives: "x.FLAC" matches through ".flac" although ".mp3" is absent.
    for (const Case &c : cases)
        EXPECT_EQ(containsAsciiCaseless(QStringView(c.text), std::span<const char *const>(c.needles)),
                  c.found)
            << QString::fromUtf16(c.text).toStdString();
    EXPECT_TRUE(isAscii(u"plain text ~"));
    EXPECT_FALSE(isAscii(u"caf\u00e9"));
    // A null view holds no character that could break the rule, so it counts as ASCII.
    EXPECT_TRUE(isAscii(QStringView()));
}

/*
 * Checks the text rules of SeriesWatchlistTitle with tables of inputs and expected results: which
 * words count as a platform label, when two titles match, and which show title is taken out of a
 * release name.
 */
#include "services/library/series_watchlist.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(SeriesWatchlistTitleTest, PlatformLabels) {
    // The rows fix the length limits after trimming: one letter fails, 18 letters pass and 19
    // fail. Quality and release tags such as hdr10 are refused although their length would fit.
    const struct {
        const char *text;
        bool label;
    } cases[] = {
        {"NETFLIX", true},
        {"FR", true},
        {"Canal+", true},
        {"ABCDEFGHIJKLMNOPQR", true},
        {"ABCDEFGHIJKLMNOPQRS", false},
        {"A", false},
        {"Hulu Plus", false},
        {"A|B", false},
        {"", false},
        {"hdr10", false},
        {"WEB-DL", false},
        {"multisub", false},
        {"MULTI-SUB", false},
        {"1080p", false},
        {"EP3", false},
        {"  HBO  ", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SeriesWatchlistTitle::isPlatformLabel(QString::fromUtf8(c.text)), c.label) << c.text;
    // The word and a number are both needed; accent, case and outer spaces make no difference.
    EXPECT_TRUE(SeriesWatchlistTitle::isBareEpisodeTitle(QStringLiteral("\u00e9pisode 4")));
    EXPECT_TRUE(SeriesWatchlistTitle::isBareEpisodeTitle(QStringLiteral(" Episode 12 ")));
    EXPECT_FALSE(SeriesWatchlistTitle::isBareEpisodeTitle(QStringLiteral("Episode")));
}

TEST(SeriesWatchlistTitleTest, TitlesMatch) {
    EXPECT_TRUE(
        SeriesWatchlistTitle::titlesMatch(QStringLiteral("The Office"), QStringLiteral("the office")));
    EXPECT_FALSE(
        SeriesWatchlistTitle::titlesMatch(QStringLiteral("The Office"), QStringLiteral("Office Space")));
    // Equal text is not enough: a bare quality tag matches nothing, not even itself, and neither
    // do two null strings.
    EXPECT_FALSE(SeriesWatchlistTitle::titlesMatch(QStringLiteral("HD"), QStringLiteral("HD")));
    EXPECT_FALSE(SeriesWatchlistTitle::titlesMatch(QString(), QString()));
}

TEST(SeriesWatchlistTitleTest, ShowTitlesFromReleaseNames) {
    // In the first row the bracketed tag, the two labels and the episode code are removed, leaving
    // The Crown. A year is dropped at the end of a name but kept in front of a title.
    const struct {
        const char *name;
        const char *title; // null: none
    } cases[] = {
        {"[HD] FR | NETFLIX | The Crown S01E02", "The Crown"},
        {"NETFLIX - Stranger Things (2016)", "Stranger Things"},
        {"NETFLIX", nullptr},
        {"FR | Episode 3", nullptr},
        {"(2019) Dark", "(2019) Dark"},
        {"(2019)", nullptr},
        {"FR | HD | 4K", nullptr},
        {"The Office - Season 2", "The Office -"},
        {"[A][B]  Dark Matter Season 3", "Dark Matter"},
        {"Dark S01E01", nullptr},
        {"AMZN \u2013 The Boys S02", "The Boys"},
        {"   ", nullptr},
    };
    for (const auto &c : cases) {
        const auto got = SeriesWatchlistTitle::showTitleFromReleaseName(QString::fromUtf8(c.name));
        if (c.title)
            EXPECT_EQ(got, QString::fromUtf8(c.title)) << c.name;
        else
            EXPECT_FALSE(got) << c.name << " gave " << got.value_or(QString()).toStdString();
    }
}

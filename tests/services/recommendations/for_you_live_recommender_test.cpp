/*
 * Checks how favourites, recents, sample channels and an on-air lookup become an ordered list of
 * live shelves. Helpers build channels whose title equals their id and reduce shelves and items
 * back to id lists, so that an expectation shows both content and order. The cases cover the shelf
 * order, which shelves may repeat a channel, how the favourite group is scored, and where each
 * shelf is cut.
 */
#include "services/recommendations/for_you_live_recommender.h"

#include "services/iptv/iptv_locale_hints.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

MediaItem channel(const QString &id, std::optional<QString> group = std::nullopt) {
    MediaItem m;
    m.id = id;
    m.title = id;
    m.kind = MediaKind::live;
    m.group = std::move(group);
    return m;
}

QList<MediaItem> channels(const QString &prefix, int n, std::optional<QString> group = std::nullopt) {
    QList<MediaItem> out;
    for (int i = 0; i < n; ++i)
        out.append(channel(prefix + QString::number(i), group));
    return out;
}

QStringList ids(const QList<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &m : items)
        out.append(m.id);
    return out;
}

QStringList shelfIds(const QList<ForYouShelf> &shelves) {
    QStringList out;
    for (const ForYouShelf &s : shelves)
        out.append(s.id);
    return out;
}

// Returns a pointer into the given list, which must outlive it, or nullptr when the shelf was not
// built.
const ForYouShelf *shelf(const QList<ForYouShelf> &shelves, const QString &id) {
    for (const ForYouShelf &s : shelves)
        if (s.id == id)
            return &s;
    return nullptr;
}

// Channels whose id is listed are on air with "<id> show".
ForYouLiveRecommender::OnAirLookup airing(QStringList onAir) {
    // The list is captured by value because the lookup is used after airing() has returned.
    return [onAir](const MediaItem &c) -> std::optional<EpgProgram> {
        if (!onAir.contains(c.id))
            return std::nullopt;
        EpgProgram p;
        p.channelId = c.id;
        p.title = c.id + QStringLiteral(" show");
        return p;
    };
}

const ContentLocale kFrench{QStringLiteral("fr"), QStringLiteral("FR")};

TEST(ForYouLiveRecommenderTest, NothingKnownGivesNoShelves) {
    // Shelves without items are left out altogether, so nothing known gives an empty list, not a
    // list of empty shelves.
    EXPECT_TRUE(ForYouLiveRecommender::build({}, kFrench, {}, airing({}), 12, {}).isEmpty());
}

// The channel "both" is a recent and a favourite, so it counts twice for News: 2 as the first of
// two recents and 8 as a favourite. The channel "r1" adds the remaining 1.
TEST(ForYouLiveRecommenderTest, ShelvesComeInOrderAndOnlyOnNowRepeatsAChannel) {
    const QList<MediaItem> recents{channel("both", "News"), channel("r1", "News")};
    const QList<MediaItem> favourites{channel("both", "News"), channel("f1", "Sport")};
    QList<MediaItem> samples = channels("l", 30, QStringLiteral("Sport"));
    samples.prepend(channel("ln", "News"));
    // Prepended last, so the samples run f1, ln, l0 to l29.
    samples.prepend(channel("f1", "Sport"));
    const QList<ForYouShelf> shelves =
        ForYouLiveRecommender::build(favourites, kFrench, samples, airing({"both", "l0"}), 12, recents);

    // Scores: News 2 + 1 + 8 = 11, Sport 8.
    EXPECT_EQ(shelfIds(shelves), (QStringList{"jump_back", "favorites", "on_now", "because_News", "locale"}));
    EXPECT_EQ(ids(shelf(shelves, "jump_back")->items), (QStringList{"both", "r1"}));
    EXPECT_EQ(shelf(shelves, "jump_back")->subtitle, QStringLiteral("Recently watched"));
    EXPECT_EQ(ids(shelf(shelves, "favorites")->items), (QStringList{"f1"})) << "a recent is not repeated";
    const ForYouShelf *onNow = shelf(shelves, "on_now");
    EXPECT_EQ(ids(onNow->items), (QStringList{"both", "l0"}));
    EXPECT_EQ(onNow->items[0].subtitle, QStringLiteral("both show"));
    EXPECT_EQ(onNow->title, QStringLiteral("On now for you"));
    EXPECT_EQ(ids(shelf(shelves, "because_News")->items), (QStringList{"ln"}));
    EXPECT_EQ(shelf(shelves, "because_News")->subtitle, QStringLiteral("News"));
    const ForYouShelf *locale = shelf(shelves, "locale");
    // 32 samples less f1 and ln leave 30 candidates, enough for the limit of 2 * 12 to do the
    // cutting.
    EXPECT_EQ(locale->items.size(), 24) << "twice the shelf limit";
    EXPECT_FALSE(ids(locale->items).contains("f1")) << "already on the favourites";
    EXPECT_FALSE(ids(locale->items).contains("ln")) << "already on the group shelf";
    EXPECT_EQ(locale->items[0].id, QStringLiteral("l0")) << "on now does not take channels away";
    EXPECT_EQ(locale->subtitle, QStringLiteral("Matched to FR"));
    EXPECT_EQ(locale->title, QStringLiteral("In your language"));
}

TEST(ForYouLiveRecommenderTest, BecauseShelfTakesTheTopGroupsUnplacedChannels) {
    // Three recents of News (3 + 2 + 1) lose to one Sport favourite (8).
    const QList<MediaItem> recents = channels("n", 3, QStringLiteral("News"));
    const QList<MediaItem> favourites{channel("s0", "Sport")};
    const QList<MediaItem> samples{channel("x", "News"), channel("s1", "Sport"), channel("s2", " Sport ")};
    EXPECT_EQ(ForYouLiveRecommender::topAffinityGroup(favourites, recents), QStringLiteral("Sport"));
    const QList<ForYouShelf> shelves =
        ForYouLiveRecommender::build(favourites, kFrench, samples, airing({}), 12, recents);
    const ForYouShelf *because = shelf(shelves, "because_Sport");
    // Stops the test here when the shelf is absent, before the pointer is used.
    ASSERT_TRUE(because);
    EXPECT_EQ(because->subtitle, QStringLiteral("Sport"));
    // Scoring trims group names, but this shelf compares them as stored: " Sport " with spaces
    // does not match, so s2 ends up on the locale shelf instead.
    EXPECT_EQ(ids(because->items), (QStringList{"s1"})) << "s0 is on favourites; the stored group must match";
    EXPECT_EQ(ids(shelf(shelves, "locale")->items), (QStringList{"x", "s2"}));

    // Of n recents the first scores n and the last 1. With four, One gets 4 and Two gets 3 + 2 =
    // 5, so Two wins; were the ungrouped "d" not counted, the scores would be 3 and 2 + 1, the tie
    // that the next row gives to One. A group of blanks counts as none.
    const struct {
        const char *name;
        QList<MediaItem> favourites;
        QList<MediaItem> recents;
        std::optional<QString> expected;
    } cases[] = {
        {"no groups", {channel("a")}, {channel("b", "  ")}, std::nullopt},
        {"recents by position",
         {},
         {channel("a", "One"), channel("b", "Two"), channel("c", "Two"), channel("d")},
         "Two"},
        {"a tie goes to the group met first",
         {},
         {channel("a", "One"), channel("b", "Two"), channel("c", "Two")},
         "One"},
        {"ungrouped recents still count in n", {}, {channel("a"), channel("b", "One")}, "One"},
        {"trimmed group", {channel("a", " Kids ")}, {}, "Kids"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ForYouLiveRecommender::topAffinityGroup(c.favourites, c.recents), c.expected) << c.name;
}

TEST(ForYouLiveRecommenderTest, ShelvesStopAtTheLimit) {
    // Each source holds more than the limit of 3, so every shelf is cut. No channel has a group,
    // so no "because" shelf is expected.
    const QList<ForYouShelf> shelves = ForYouLiveRecommender::build(
        channels("f", 5), ContentLocale{QStringLiteral("de"), QString()}, channels("l", 9),
        airing({"f0", "f1", "f2", "f3", "l0"}), 3, channels("r", 5));
    EXPECT_EQ(ids(shelf(shelves, "jump_back")->items), (QStringList{"r0", "r1", "r2"}));
    EXPECT_EQ(ids(shelf(shelves, "favorites")->items), (QStringList{"f0", "f1", "f2"}));
    // Five channels are on air, but the favourites fill the three places before f3 and the sample
    // l0 get a turn.
    EXPECT_EQ(ids(shelf(shelves, "on_now")->items), (QStringList{"f0", "f1", "f2"}));
    // Twice the limit again: 2 * 3 = 6.
    EXPECT_EQ(ids(shelf(shelves, "locale")->items), (QStringList{"l0", "l1", "l2", "l3", "l4", "l5"}));
    // The locale has no region, so the subtitle falls back to the language in capitals.
    EXPECT_EQ(shelf(shelves, "locale")->subtitle, QStringLiteral("Matched to DE"));
}

} // namespace

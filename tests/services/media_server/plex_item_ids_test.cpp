/*
 * Pins the text form of the item ids that stand for live channels. A DVR channel is written as
 * live:dvr:channel with an optional @start in milliseconds, a FAST channel as fast:channel, and
 * the channel part is percent-encoded. The tests build ids, parse them back and check that text
 * and parts agree both ways.
 */
#include "services/media_server/plex_client.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(PlexItemIds, LiveIdsEncodeTheChannelAndCarryAnOptionalStart) {
    EXPECT_EQ(PlexClient::liveServerItemId(QStringLiteral("5.1"), QStringLiteral("12")), "live:12:5.1");
    EXPECT_EQ(PlexClient::liveServerItemId(QStringLiteral("abc def"), QStringLiteral("3")),
              "live:3:abc%20def");
    const QString shifted = PlexClient::liveServerItemId(QStringLiteral("abc def"), QStringLiteral("3"),
                                                         DateTime::fromMsSinceEpoch(1000));
    EXPECT_EQ(shifted, "live:3:abc%20def@1000");

    // Going back to text must give the same id, with the start kept when there was one.
    for (const QString &id : {QStringLiteral("live:3:abc%20def"), shifted}) {
        const auto parsed = PlexClient::parseLiveServerItemId(id);
        ASSERT_TRUE(parsed) << id.toStdString();
        EXPECT_EQ(parsed->channel, "abc def");
        EXPECT_EQ(parsed->dvr, "3");
        EXPECT_EQ(parsed->startAt.has_value(), id == shifted);
        if (parsed->startAt) {
            EXPECT_EQ(parsed->startAt->msSinceEpoch(), 1000);
        }
        EXPECT_EQ(parsed->toString(), id);
    }
}

TEST(PlexItemIds, LiveIdParsingEdges) {
    // The part after @ is not a number, so it stays in the channel name and no start is set.
    const auto chan = PlexClient::parseLiveServerItemId(QStringLiteral("live:3:chan@x"));
    ASSERT_TRUE(chan);
    EXPECT_EQ(chan->channel, "chan@x");
    EXPECT_FALSE(chan->startAt);

    // Spaces are cut after decoding, so %20news%20 gives news.
    const auto trimmed = PlexClient::parseLiveServerItemId(QStringLiteral("live: 7 :%20news%20@5"));
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->dvr, "7");
    EXPECT_EQ(trimmed->channel, "news");
    EXPECT_EQ(trimmed->startAt->msSinceEpoch(), 5);

    // An empty DVR, an empty channel (even before @77), a missing colon and a capital prefix are
    // refused.
    for (const char *bad : {"live::x", "live:3:", "live3:x", "live:3:@77", "Live:3:x", "fast:abc", ""})
        EXPECT_FALSE(PlexClient::parseLiveServerItemId(QString::fromLatin1(bad))) << bad;
}

TEST(PlexItemIds, FastIdsRoundTripAndNormalise) {
    EXPECT_EQ(PlexClient::fastServerItemId(QStringLiteral(" news 1 ")), "fast:news%201");
    EXPECT_EQ(PlexClient::parseFastServerItemId(PlexClient::fastServerItemId(QStringLiteral("a/b c"))),
              "a/b c");
    EXPECT_EQ(PlexClient::parseFastServerItemId(QStringLiteral("fast:%20abc%20")), "abc");
    EXPECT_FALSE(PlexClient::parseFastServerItemId(QStringLiteral("fast:")));
    EXPECT_FALSE(PlexClient::parseFastServerItemId(QStringLiteral("fast:%20")));
    EXPECT_FALSE(PlexClient::parseFastServerItemId(QStringLiteral("live:1:x")));

    // Two 24-digit hex ids joined by a dash reduce to the second in lower case; with 23 digits the
    // text stays whole.
    const QString first = QStringLiteral("0123456789ABCDEF01234567");
    const QString second = QStringLiteral("89ABCDEF0123456789ABCDEF");
    EXPECT_EQ(PlexClient::normalizeFastChannelId(first + QLatin1Char('-') + second), second.toLower());
    EXPECT_EQ(PlexClient::normalizeFastChannelId(QStringLiteral("  News-1  ")), "News-1");
    EXPECT_EQ(PlexClient::normalizeFastChannelId(first + QStringLiteral("-") + second.left(23)),
              first + QStringLiteral("-") + second.left(23));
    EXPECT_FALSE(PlexClient::normalizeFastChannelId(QStringLiteral("   ")));
}

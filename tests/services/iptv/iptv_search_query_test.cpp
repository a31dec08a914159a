/*
 * Checks search over playlist items, from the typed query to ranked results. A query is normalised
 * and split into tokens, which then feed a full-text match string, a position-based score, a
 * relevance bucket or a filter over a flat list of ids and texts. Items take the same path: their
 * title, group and ids are normalised into one search text. The display title comes from a
 * callback, so the tests pass a small stub. The last test compares the worker version of the
 * filter with the direct call.
 */
#include "services/iptv/iptv_search_query.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The prefix check is case-sensitive and 4 is the length of "EN: ". A title such as "UK: BBC One
// HD" passes through unchanged, so any cleaning seen there comes from the code under test.
QString displayTitleStub(const MediaItem &item) {
    // Stands in for the VOD grouping's display title: drops a leading "EN: ".
    return item.title.startsWith(QLatin1String("EN: ")) ? item.title.mid(4) : item.title;
}

// Id and address are fixed because these tests vary the title and year alone. Without a year, the
// title text is the only place one can come from.
MediaItem film(const QString &title, std::optional<std::int64_t> year = std::nullopt) {
    MediaItem item(QStringLiteral("f"), title, QStringLiteral("http://h/f.mkv"), MediaKind::vod,
                   MediaOrigin::iptvM3u);
    item.year = year;
    return item;
}

// The ids stay unset unless given, so a test can tell a match on the stream id from one on the
// channel id.
MediaItem live(const QString &title, std::optional<QString> streamId = std::nullopt,
               std::optional<QString> channelId = std::nullopt) {
    MediaItem item(QStringLiteral("c"), title, QStringLiteral("http://h/c"), MediaKind::live,
                   MediaOrigin::iptvM3u);
    item.streamId = std::move(streamId);
    item.channelId = std::move(channelId);
    return item;
}

} // namespace

TEST(IptvSearchQuery, NormaliseTokensAndMatchText) {
    struct Case {
        const char16_t *query;
        const char16_t *normalized;
        QStringList tokens;
        const char16_t *match;
    };
    // The three results differ on purpose. Normalised text keeps "&" and the apostrophe, but
    // tokens drop the first and split at the second: "l'ete" gives "l" and "ete". Repeated words
    // stay repeated. In the match string each token is quoted and followed by a star for prefix
    // search, so a typed OR, quote or star becomes plain text and cannot act as query syntax.
    // Punctuation alone gives no tokens and an empty match string.
    const Case cases[] = {
        {u"Am\u00e9lie (2001)", u"amelie 2001", {"amelie", "2001"}, u"\"amelie\"* \"2001\"*"},
        {u"Stra\u00dfe_Night-Show!",
         u"strasse night show",
         {"strasse", "night", "show"},
         u"\"strasse\"* \"night\"* \"show\"*"},
        {u"\u00c7a va? L'\u00e9t\u00e9",
         u"ca va l'ete",
         {"ca", "va", "l", "ete"},
         u"\"ca\"* \"va\"* \"l\"* \"ete\"*"},
        {u"Spider-Man: No Way Home",
         u"spider man no way home",
         {"spider", "man", "no", "way", "home"},
         u"\"spider\"* \"man\"* \"no\"* \"way\"* \"home\"*"},
        {u"Tom & Jerry + Co.", u"tom & jerry co", {"tom", "jerry", "co"}, u"\"tom\"* \"jerry\"* \"co\"*"},
        {u"Go, go!", u"go go", {"go", "go"}, u"\"go\"* \"go\"*"},
        // Other scripts keep their letters as tokens.
        {u"\u0420\u043e\u0441\u0441\u0438\u044f 24",
         u"\u0440\u043e\u0441\u0441\u0438\u044f 24",
         {QString::fromUtf16(u"\u0440\u043e\u0441\u0441\u0438\u044f"), "24"},
         u"\"\u0440\u043e\u0441\u0441\u0438\u044f\"* \"24\"*"},
        {u"\u0627\u0644\u062c\u0632\u064a\u0631\u0629",
         u"\u0627\u0644\u062c\u0632\u064a\u0631\u0629",
         {QString::fromUtf16(u"\u0627\u0644\u062c\u0632\u064a\u0631\u0629")},
         u"\"\u0627\u0644\u062c\u0632\u064a\u0631\u0629\"*"},
        {u"\u0906\u091c \u0924\u0915",
         u"\u0906\u091c \u0924\u0915",
         {QString::fromUtf16(u"\u0906\u091c"), QString::fromUtf16(u"\u0924\u0915")},
         u"\"\u0906\u091c\"* \"\u0924\u0915\"*"},
        {u"KBS \ub274\uc2a4",
         u"kbs \ub274\uc2a4",
         {"kbs", QString::fromUtf16(u"\ub274\uc2a4")},
         u"\"kbs\"* \"\ub274\uc2a4\"*"},
        {u"\u592e\u89c6", u"\u592e\u89c6", {QString::fromUtf16(u"\u592e\u89c6")}, u"\"\u592e\u89c6\"*"},
        {u" ?!-- ", u"", {}, u""},
        {u"\"x\" OR y*", u"x or y", {"x", "or", "y"}, u"\"x\"* \"or\"* \"y\"*"},
    };
    for (const Case &c : cases) {
        const QString q = QString::fromUtf16(c.query);
        SCOPED_TRACE(q.toStdString());
        EXPECT_EQ(IptvSearchQuery::normalize(q), QString::fromUtf16(c.normalized));
        EXPECT_EQ(IptvSearchQuery::tokens(q), c.tokens);
        EXPECT_EQ(IptvSearchQuery::ftsMatchQuery(q), QString::fromUtf16(c.match));
    }
    // Upper-case, precomposed and decomposed accents normalise alike.
    EXPECT_EQ(IptvSearchQuery::normalize(u"\u00c9cole"), QStringLiteral("ecole"));
    EXPECT_EQ(IptvSearchQuery::normalize(u"ECOLE"), QStringLiteral("ecole"));
    EXPECT_EQ(IptvSearchQuery::normalize(u"E\u0301cole"), QStringLiteral("ecole"));
    EXPECT_EQ(IptvSearchQuery::normalize(u"\u00c6on \u0152uvre \u0141\u00f3d\u017a"),
              QStringLiteral("aeon oeuvre lodz"));
}

TEST(IptvSearchQuery, Scores) {
    const QString text = QStringLiteral("the matrix 1999 movies");
    // The values fit 100 minus the position of the match: "matrix" starts at 4, giving 96, and
    // "movies" at 16, giving 84.
    EXPECT_EQ(IptvSearchQuery::scoreNorm(text, {"matrix"}), 96);
    // A match at position 0 earns 25 more, so this is 125 + 96 = 221. The repeated "the" below
    // counts twice, giving 250.
    EXPECT_EQ(IptvSearchQuery::scoreNorm(text, {"the", "matrix"}), 221);
    EXPECT_EQ(IptvSearchQuery::scoreNorm(text, {"mat"}), 96);
    EXPECT_EQ(IptvSearchQuery::scoreNorm(text, {"movies"}), 84);
    // One missing token makes the whole score 0, whatever the others earned.
    EXPECT_EQ(IptvSearchQuery::scoreNorm(text, {"matrix", "2000"}), 0);
    EXPECT_EQ(IptvSearchQuery::scoreNorm(text, {"the", "the"}), 250);
    // The token starts at 151, where 100 minus the position would be negative. The floor of 1
    // keeps a late match distinct from no match.
    EXPECT_EQ(
        IptvSearchQuery::scoreNorm(QString(150, QLatin1Char('x')) + QStringLiteral(" token"), {"token"}), 1);
    EXPECT_EQ(IptvSearchQuery::scoreNorm(QString(), {"a"}), 0);
    EXPECT_EQ(IptvSearchQuery::scoreNorm(text, {}), 0);
}

TEST(IptvSearchQuery, ItemsTitlesAndYears) {
    EXPECT_EQ(IptvSearchQuery::rankTitle(film(QStringLiteral("EN: The Matrix"), 1999), displayTitleStub),
              QStringLiteral("the matrix 1999"));
    // A year already in the title is not appended a second time.
    EXPECT_EQ(IptvSearchQuery::rankTitle(film(QStringLiteral("The Matrix (1999)"), 1999), displayTitleStub),
              QStringLiteral("the matrix 1999"));
    // With no year set, it is read from the title, here after a dash and despite the trailing
    // blank. A year in brackets or after a plain blank is not taken, and 2150 is refused.
    EXPECT_EQ(IptvSearchQuery::yearToken(film(QStringLiteral("Heat \u2013 1995 "))), QStringLiteral("1995"));
    EXPECT_FALSE(IptvSearchQuery::yearToken(film(QStringLiteral("Heat (1995)"))).has_value());
    EXPECT_FALSE(IptvSearchQuery::yearToken(film(QStringLiteral("Heat 1995"))).has_value());
    EXPECT_FALSE(IptvSearchQuery::yearToken(film(QStringLiteral("Heat - 2150"))).has_value());
    // For a live channel the country prefix and the quality suffix are both removed before
    // ranking.
    EXPECT_EQ(IptvSearchQuery::rankTitle(live(QStringLiteral("UK: BBC One HD")), displayTitleStub),
              QStringLiteral("bbc one"));

    MediaItem channel = live(QStringLiteral("FR: TF1 HD"), QStringLiteral("101"), QStringLiteral("tf1.fr"));
    channel.group = QStringLiteral("France | TNT");
    channel.channelName = QStringLiteral("TF1");
    // The parts follow a fixed order: cleaned title, group, channel name, stream id, channel id.
    // The dot in "tf1.fr" becomes a blank, which makes "fr" a word of its own.
    EXPECT_EQ(IptvSearchQuery::hayForItem(channel, displayTitleStub),
              QStringLiteral("tf1 france tnt tf1 101 tf1 fr"));
    // The first argument lands after the group and the second one leads the text, so swapping them
    // changes positions and therefore scores.
    EXPECT_EQ(IptvSearchQuery::hay(QStringLiteral("N"), QStringLiteral("T"),
                                   {.group = QStringLiteral("G"), .year = QStringLiteral("2001")}),
              QStringLiteral("t g n 2001"));
}

TEST(IptvSearchQuery, ChannelNumbersAndRelevance) {
    const auto score = [](const char16_t *q, const MediaItem &item) {
        return IptvSearchQuery::scoreItem(QStringView(q), item, displayTitleStub);
    };
    // Lower buckets are better, and 99 means no match.
    const auto bucket = [](const char16_t *q, const MediaItem &item) {
        return IptvSearchQuery::relevance(QStringView(q), item, displayTitleStub);
    };
    // The result stays text, so leading zeros survive; turning it into a number would make 007 and
    // 7 the same channel.
    EXPECT_EQ(IptvSearchQuery::digitsOnly(u" 007 "), QStringLiteral("007"));
    EXPECT_FALSE(IptvSearchQuery::digitsOnly(u"7a").has_value());
    EXPECT_FALSE(IptvSearchQuery::digitsOnly(u"  ").has_value());

    const MediaItem seven = live(QStringLiteral("Seven"), QStringLiteral("7"));
    // A numeric query is compared as text, so 007 does not find stream id 7. An equal id scores at
    // least 1000, and an id that merely begins with the digits, such as 71 for 7, scores 500.
    EXPECT_EQ(score(u"007", seven), 0);
    EXPECT_EQ(bucket(u"007", seven), 99);
    EXPECT_GE(score(u"007", live(QStringLiteral("Bond"), std::nullopt, QStringLiteral("007"))), 1000);
    EXPECT_EQ(score(u"7", live(QStringLiteral("Channel"), QStringLiteral("71"))), 500);
    EXPECT_EQ(bucket(u"7", live(QStringLiteral("Channel"), QStringLiteral("71"))), 1);
    EXPECT_EQ(score(u"  ", seven), 0);

    const MediaItem bbc = live(QStringLiteral("UK: BBC One HD"));
    // The cleaned title is "bbc one": the full title gives 0, its beginning 1 and a later word 3.
    EXPECT_EQ(bucket(u"bbc one", bbc), 0);
    EXPECT_EQ(bucket(u"BBC", bbc), 1);
    EXPECT_EQ(bucket(u"one", bbc), 3);
    EXPECT_EQ(bucket(u"news", bbc), 99);
    EXPECT_EQ(bucket(u"", bbc), 99);
    MediaItem grouped = live(QStringLiteral("Das Erste"));
    grouped.group = QStringLiteral("Deutschland Vollprogramm Sender Oeffentlich Rechtlich");
    // "rechtlich" is the last word of a long group name and lands in 4, the weakest bucket that
    // still matches. The next query runs from the title into the group, and the joined search text
    // begins with it, which gives 2.
    EXPECT_EQ(bucket(u"rechtlich", grouped), 4);
    EXPECT_EQ(bucket(u"das erste deutschland", grouped), 2);

    // A Cyrillic query finds its channel and only that one.
    const MediaItem russia = live(QString::fromUtf16(u"\u0420\u043e\u0441\u0441\u0438\u044f 24"));
    EXPECT_GT(score(u"\u0440\u043e\u0441\u0441\u0438\u044f", russia), 0);
    EXPECT_EQ(score(u"\u0440\u043e\u0441\u0441\u0438\u044f", bbc), 0);
}

TEST(IptvSearchQuery, FieldFilterAndFlatIndex) {
    // A query without tokens filters nothing out. Otherwise every token must be found, though
    // different fields may supply them, and unset fields are passed over.
    EXPECT_TRUE(IptvSearchQuery::matchesFields(u"?!", {QStringLiteral("anything")}));
    EXPECT_TRUE(IptvSearchQuery::matchesFields(
        u"sky sport", {QStringLiteral("Sky"), std::nullopt, QStringLiteral("Sports")}));
    EXPECT_FALSE(
        IptvSearchQuery::matchesFields(u"sky cinema", {QStringLiteral("Sky"), QStringLiteral("Sports")}));

    const QStringList flat =
        VodSearchIndex::packFlat({{"a", "the matrix 1999"}, {"b", "matrix reloaded"}, {"c", "heat"}});
    // Ids sit at even indexes and their texts at the odd index after them. The filter relies on
    // this pairing.
    EXPECT_EQ(flat, (QStringList{"a", "the matrix 1999", "b", "matrix reloaded", "c", "heat"}));
    EXPECT_EQ(VodSearchIndex::filterFlatIds(flat, {"matrix"}), (QStringList{"a", "b"}));
    // "99" is found inside "1999", so the flat filter matches anywhere in a word, unlike the
    // prefix search of the match string.
    EXPECT_EQ(VodSearchIndex::filterFlatIds(flat, {"matrix", "99"}), (QStringList{"a"}));
    EXPECT_EQ(VodSearchIndex::filterFlatIds(flat, {}), (QStringList{"a", "b", "c"}));
    // A trailing id without a text is ignored, even when it equals the token itself, as in the
    // next line.
    EXPECT_EQ(VodSearchIndex::filterFlatIds(QStringList{"a", "heat", "orphan"}, {"heat"}), QStringList{"a"});
    EXPECT_EQ(VodSearchIndex::filterFlatIds(QStringList{"a", "heat", "heat"}, {"heat"}), QStringList{"a"});
}

TEST(VodSearchIndex, WorkerFilterGivesTheSameIds) {
    QStringList flat;
    for (int i = 0; i < 5000; ++i)
        flat << QStringLiteral("id%1").arg(i) << (i % 7 == 0 ? QStringLiteral("the matrix %1").arg(i) : QStringLiteral("heat %1").arg(i));
    const QStringList tokens{QStringLiteral("matrix")};
    const QStringList expected = VodSearchIndex::filterFlatIds(flat, tokens);
    // Multiples of 7 from 0 to 4998 make 714 + 1 = 715 hits. Pinning the count keeps two empty
    // lists from passing the comparison below, which also checks the order of the ids.
    EXPECT_EQ(expected.size(), 715);
    EXPECT_EQ(kivo::test::runTask(VodSearchIndex::vodSearchFilterInIsolate(flat, tokens)), expected);
}

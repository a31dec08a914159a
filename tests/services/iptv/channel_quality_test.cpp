/*
 * Checks how a live channel's title is split into a base name and a quality, and what is built on
 * that split. The base name feeds the family key and the shown title, while the rank orders the
 * variants of a family and decides which one is played. The later tests cover the fallbacks: a
 * saved or session choice, the next variant after failed ones, a sibling with catch-up and the
 * line of details. The title table comes first because the other results depend on it.
 */
#include "services/iptv/channel_quality.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The id defaults to the title. A stream id that is absent differs from one that is present but
// empty, and the test of the detail line relies on that.
MediaItem channel(const QString &title, const QString &id = QString(),
                  std::optional<QString> streamId = std::nullopt) {
    MediaItem item(id.isEmpty() ? title : id, title, QStringLiteral("http://h/") + title, MediaKind::live,
                   MediaOrigin::iptvM3u);
    item.sourceId = QStringLiteral("s1");
    item.streamId = std::move(streamId);
    return item;
}

} // namespace

TEST(ChannelQuality, BaseTitleRankAndLabel) {
    struct Case {
        const char16_t *title;
        const char16_t *base;
        // Rank and label are found separately: News HEVC SD ranks 180 for its codec but is
        // labelled SD, while a plain SD title ranks 100. A title without a known quality gets 150,
        // between SD and HD.
        int rank;
        const char16_t *label; // nullptr: no label
    };
    // Pairs of rows mark the limits of each rule. A leading number goes only with a dash after it:
    // 3 - France 3 SD becomes France 3, but 24 Kitchen stays whole. A prefix before a colon or bar
    // goes even if it is no country, as in Sky: Cinema. Brackets go when they hold a quality, so
    // (720p) disappears and [IT] stays. A title that is nothing but HD is kept, since removing the
    // word would leave no name.
    const Case cases[] = {
        {u"UK: BBC One HD", u"BBC One", 200, u"HD"},
        {u"101 - Sky Sports (FHD)", u"Sky Sports", 300, u"FHD"},
        {u"3 - France 3 SD", u"France 3", 100, u"SD"},
        {u"24 Kitchen", u"24 Kitchen", 150, nullptr},
        {u"FR| TF1 HD", u"TF1", 200, u"HD"},
        {u"ES-CAT: TV3", u"TV3", 150, nullptr},
        {u"US-EAST: NBC", u"NBC", 150, nullptr},
        {u"Sky: Cinema", u"Cinema", 150, nullptr},
        {u"ABC News", u"ABC News", 150, nullptr},
        {u"BBC One - HD", u"BBC One -", 200, u"HD"},
        {u"BBC One HD -", u"BBC One", 200, u"HD"},
        {u"HD", u"HD", 200, u"HD"},
        {u"Arte [FR]", u"Arte [FR]", 150, nullptr},
        {u"Rai 1 (720p) [IT]", u"Rai 1 [IT]", 200, u"HD"},
        {u"RTL Bas D\u00e9bit", u"RTL Bas D\u00e9bit", 80, u"LD"},
        {u"RTL (bas d\u00c9bit)", u"RTL", 80, u"LD"},
        {u"Canal+ 4K HEVC", u"Canal+", 400, u"UHD / 4K"},
        {u"M6 h.265", u"M6", 180, u"H.265"},
        {u"TF1 HQ", u"TF1", 150, nullptr},
        {u"News HEVC SD", u"News", 180, u"SD"},
        {u"BBC One HD+", u"BBC One +", 200, u"HD"},
        {u"Eurosport Full HD", u"Eurosport", 300, u"FHD"},
        {u"Film auto", u"Film", 190, u"Auto"},
        {u"7 \u2013 Canal\u00a0\u00a0Sur", u"Canal Sur", 150, nullptr},
        {u"   ", u"", 150, nullptr},
    };
    for (const Case &c : cases) {
        const QString title = QString::fromUtf16(c.title);
        // Names the title in a failure message; without it the row that failed could not be told
        // from the loop.
        SCOPED_TRACE(title.toStdString());
        EXPECT_EQ(ChannelQuality::baseTitle(title), QString::fromUtf16(c.base));
        EXPECT_EQ(ChannelQuality::rankForTitle(title), c.rank);
        const auto label = ChannelQuality::labelForTitle(title);
        if (c.label)
            EXPECT_EQ(label, QString::fromUtf16(c.label));
        else
            EXPECT_FALSE(label.has_value());
    }
}

TEST(ChannelQuality, FamilyKeys) {
    MediaItem bbc = channel(QStringLiteral("UK: BBC One HD"));
    // The key is the source id, a bar and the kind of name used, followed by the base title in
    // lower case. Other qualities of the channel on the same source get the same key.
    EXPECT_EQ(ChannelQuality::preferenceKey(bbc), QStringLiteral("s1|name:bbc one"));
    // No-break spaces and tabs count as blanks too: runs of them shrink to one space and the ends
    // are trimmed.
    EXPECT_EQ(ChannelQuality::normalizeKey(QStringLiteral("  BBC\u00a0 ONE\t")), QStringLiteral("bbc one"));
    // The guide's display name wins over the playlist title.
    EXPECT_EQ(ChannelQuality::preferenceKey(bbc, QStringLiteral("BBC One London")),
              QStringLiteral("s1|name:bbc one london"));
    EXPECT_EQ(ChannelQuality::preferenceKey(bbc, QStringLiteral("  ")), QStringLiteral("s1|name:bbc one"));

    // With no usable name left, the key falls back to the guide id and says so with epg: in place
    // of name:. Source and guide id are both trimmed.
    MediaItem blank = channel(QStringLiteral(" "));
    blank.sourceId = QStringLiteral(" s1 ");
    blank.epgChannelId = QStringLiteral(" bbc1.uk ");
    EXPECT_EQ(ChannelQuality::preferenceKey(blank), QStringLiteral("s1|epg:bbc1.uk"));
    // A channel name ranks before the guide id, and its quality word is removed just as from a
    // title.
    blank.channelName = QStringLiteral("BBC 1 FHD");
    EXPECT_EQ(ChannelQuality::preferenceKey(blank), QStringLiteral("s1|name:bbc 1"));
    blank.channelName.reset();
    blank.epgChannelId.reset();
    EXPECT_FALSE(ChannelQuality::preferenceKey(blank).has_value());

    // The source id is a required part of the key: even a good guide name gives none without it.
    bbc.sourceId = QStringLiteral("  ");
    EXPECT_FALSE(ChannelQuality::preferenceKey(bbc, QStringLiteral("BBC One")).has_value());
}

TEST(ChannelQuality, OrderAndTitles) {
    const MediaItem sd = channel(QStringLiteral("BBC One SD"));
    const MediaItem hd = channel(QStringLiteral("BBC One HD"));
    const MediaItem hd2 = channel(QStringLiteral("bbc one hd"));
    // A negative result puts the first argument ahead, so the higher rank sorts first: HD with 200
    // before SD with 100.
    EXPECT_LT(ChannelQuality::compareVariants(hd, sd), 0);
    EXPECT_GT(ChannelQuality::compareVariants(sd, hd), 0);
    // Same rank, and titles that differ only in case, count as equal.
    EXPECT_EQ(ChannelQuality::compareVariants(hd, hd2), 0);

    MediaItem named = channel(QStringLiteral("UK: BBC One HD"));
    named.channelName = QStringLiteral("BBC ONE FHD");
    // The channel name is preferred to the title here, with its own FHD removed; a guide name in
    // turn is preferred to both.
    EXPECT_EQ(ChannelQuality::displayTitle(named), QStringLiteral("BBC ONE"));
    EXPECT_EQ(ChannelQuality::displayTitle(named, QStringLiteral("BBC One (HD)")), QStringLiteral("BBC One"));
    // A blank guide name falls to the title, not to the channel name.
    EXPECT_EQ(ChannelQuality::displayTitle(named, QStringLiteral(" ")), QStringLiteral("BBC One"));

    const auto noGuide = [](const MediaItem &) { return std::optional<QString>(); };
    // The base titles are BBC One twice and BBC 1 once, and the more frequent one names the
    // family.
    const std::vector<MediaItem> three = {channel(QStringLiteral("BBC One HD")),
                                          channel(QStringLiteral("BBC One FHD")),
                                          channel(QStringLiteral("BBC 1"))};
    EXPECT_EQ(ChannelQuality::familyBaseTitle(three, noGuide), QStringLiteral("BBC One"));
    // With one vote each, the position in the list does not decide: the second channel's name
    // wins.
    const std::vector<MediaItem> two = {channel(QStringLiteral("BBC One HD")),
                                        channel(QStringLiteral("BBC 1"))};
    EXPECT_EQ(ChannelQuality::familyBaseTitle(two, noGuide), QStringLiteral("BBC 1"));
    EXPECT_EQ(ChannelQuality::familyBaseTitle({}, noGuide), QString());
    const auto guide = [](const MediaItem &) {
        return std::optional<QString>(QStringLiteral("BBC One Wales"));
    };
    EXPECT_EQ(ChannelQuality::familyDisplayTitle(two[0], two, guide), QStringLiteral("BBC One Wales"));
    // An empty family has no common name, so the title comes from the channel itself, here from
    // its channel name.
    EXPECT_EQ(ChannelQuality::familyDisplayTitle(named, {}, noGuide), QStringLiteral("BBC ONE"));
}

TEST(ChannelQuality, PickVariant) {
    const std::vector<MediaItem> family = {
        channel(QStringLiteral("Canal 4K"), QStringLiteral("a"), QStringLiteral("1")),
        channel(QStringLiteral("Canal FHD"), QStringLiteral("b"), QStringLiteral("2")),
        channel(QStringLiteral("Canal SD"), QStringLiteral("c"), QStringLiteral("3"))};
    EXPECT_EQ(ChannelQuality::pickVariant(family).id, QStringLiteral("a"));
    // The false rules out UHD, so the best of the rest is taken: FHD with 300 instead of 4K with
    // 400.
    EXPECT_EQ(ChannelQuality::pickVariant(family, std::nullopt, {false, std::nullopt}).id,
              QStringLiteral("b"));
    EXPECT_EQ(ChannelQuality::pickVariant(family, QStringLiteral("3")).id, QStringLiteral("c"));
    // Stream id 2 is the choice of the session and goes before the saved 3.
    EXPECT_EQ(ChannelQuality::pickVariant(family, QStringLiteral("3"), {true, QStringLiteral("2")}).id,
              QStringLiteral("b"));
    // A session choice that matches nothing falls through to the saved preference.
    EXPECT_EQ(ChannelQuality::pickVariant(family, QStringLiteral("3"), {true, QStringLiteral("9")}).id,
              QStringLiteral("c"));
    // Stream ids compare exactly.
    EXPECT_EQ(ChannelQuality::pickVariant(family, QStringLiteral(" 3")).id, QStringLiteral("a"));
    const std::vector<MediaItem> allUhd = {channel(QStringLiteral("X 4K"), QStringLiteral("u1")),
                                           channel(QStringLiteral("X UHD"), QStringLiteral("u2"))};
    // UHD is ruled out but there is nothing else; a variant is still returned, since a family with
    // members must always yield one.
    EXPECT_EQ(ChannelQuality::pickVariant(allUhd, std::nullopt, {false, std::nullopt}).id,
              QStringLiteral("u1"));
    const std::vector<MediaItem> one = {channel(QStringLiteral("Solo"))};
    EXPECT_EQ(ChannelQuality::pickVariant(one, QStringLiteral("x")).id, QStringLiteral("Solo"));
    // An empty family has nothing to return, and the caller must not ask for it.
    EXPECT_THROW(ChannelQuality::pickVariant({}), std::invalid_argument);
}

TEST(ChannelQuality, NextVariantAndCatchup) {
    std::vector<MediaItem> family = {
        channel(QStringLiteral("C HD"), QStringLiteral("a"), QStringLiteral(" 1 ")),
        channel(QStringLiteral("C SD"), QStringLiteral("b"), QStringLiteral("2")),
        channel(QStringLiteral("C LQ"), QStringLiteral("c"))};
    EXPECT_EQ(ChannelQuality::nextVariantAfter(family, {})->id, QStringLiteral("a"));
    // The stored stream id is " 1 " and still matches 1: ids are trimmed here, unlike in
    // pickVariant.
    EXPECT_EQ(ChannelQuality::nextVariantAfter(family, {QStringLiteral("1")})->id, QStringLiteral("b"));
    // The id in the tried set skips an item even when its stream id is not tried.
    EXPECT_EQ(ChannelQuality::nextVariantAfter(family, {QStringLiteral("1"), QStringLiteral("b")})->id,
              QStringLiteral("c"));
    // Variants may be marked as tried by item id or by stream id. The last one has no stream id,
    // so only its item id c can rule it out; with all three tried the result is null.
    EXPECT_EQ(ChannelQuality::nextVariantAfter(
                  family, {QStringLiteral("a"), QStringLiteral("2"), QStringLiteral("c")}),
              nullptr);
    EXPECT_EQ(ChannelQuality::nextVariantAfter({}, {}), nullptr);

    EXPECT_EQ(ChannelQuality::pickCatchupSibling(family), nullptr);
    family[0].catchupDays = 3;
    family[1].catchupDays = 7;
    family[2].catchupDays = 14; // no stream id
    // The 14 days of c do not count, because it has no stream id. Between the others quality goes
    // before length: HD with 3 days beats SD with 7.
    EXPECT_EQ(ChannelQuality::pickCatchupSibling(family)->id, QStringLiteral("a"));
    // Now both rank 200, so the longer archive decides, 7 days against 3.
    family[1].title = QStringLiteral("C HD");
    EXPECT_EQ(ChannelQuality::pickCatchupSibling(family)->id, QStringLiteral("b"));
}

TEST(ChannelQuality, DetailLine) {
    MediaItem item = channel(QStringLiteral("Eurosport 1 HD"), QString(), QStringLiteral("58"));
    item.catchupDays = 3;
    item.group = QStringLiteral("Sports");
    // The parts come in a fixed order, joined by middle dots, and the list name is trimmed first.
    EXPECT_EQ(ChannelQuality::detailLine(item, QStringLiteral(" My list ")),
              QStringLiteral("My list \u00b7 ID 58 \u00b7 HD \u00b7 3d catchup \u00b7 Sports"));
    // The stream id is present but empty, so its part is still printed as ID with nothing after
    // it. The empty list name, the missing quality, the absent catch-up and the blank group leave
    // out their parts and dots.
    MediaItem bare = channel(QStringLiteral("Plain"), QString(), QString());
    bare.group = QStringLiteral("  ");
    EXPECT_EQ(ChannelQuality::detailLine(bare, QString()), QStringLiteral("ID "));
}

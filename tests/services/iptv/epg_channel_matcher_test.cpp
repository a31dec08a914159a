/*
 * Pins down how a channel described by a guide id, a name and a title is matched to guide
 * programmes. The tests build on each other: first the keys an id is reduced to, then the index
 * that turns such keys into one exact id, then the index that turns them into programme lists, and
 * last the merging of lists. Both index tests read the same name map, several of whose ids
 * collide, so changing one entry can move results in both.
 */
#include "services/iptv/epg_channel_matcher.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;

namespace {

using Opt = std::optional<QString>;

// Times are minutes since the epoch, scaled to milliseconds: 30 becomes 1'800'000. The channel id
// is stored as given, blanks included, because the trimming cases depend on it.
EpgProgram programme(const QString &channel, qint64 startMin, qint64 endMin, const QString &title) {
    EpgProgram p;
    p.channelId = channel;
    p.title = title;
    p.start = DateTime::fromMsSinceEpoch(startMin * 60'000);
    p.end = DateTime::fromMsSinceEpoch(endMin * 60'000);
    return p;
}

QStringList titles(const EpgProgramList &list) {
    QStringList out;
    for (const EpgProgram &p : list)
        out << p.title;
    return out;
}

struct LadderCase {
    Opt channelName, title, epgId;
    Opt expected;
};

// "bbc.one" and "BBC_One" share the normalised key bbc.one and the loose key bbc, while dup1 and
// dup2 share a display name; these collisions drive the ambiguity cases. empty.tv has a name here
// but no programme in LookupLadder.
const QMap<QString, QString> kNames = {
    {u"bbc.one"_qs, u"BBC One"_qs},    {u"BBC_One"_qs, u"BBC 1"_qs},    {u"BBCOne.uk"_qs, u"BBC Prime"_qs},
    {u"rtl.de"_qs, u"RTL"_qs},         {u"Sky.News.uk"_qs, u"Sky News"_qs}, {u"dup1"_qs, u"Shared"_qs},
    {u"dup2"_qs, u"Shared"_qs},        {u"empty.tv"_qs, u"Empty Channel"_qs},
};

} // namespace

TEST(EpgChannelMatcher, IdKeys) {
    struct Case {
        const char16_t *id, *normalized, *loose;
    };
    // Traced for the first row: the tvg prefix and the HD suffix go, the underscore becomes a dot
    // and the case is lowered, giving bbc.one. The loose key then loses its last dotted part,
    // "one", because three letters pass for a country suffix; the "2" of france.2 does not.
    const Case cases[] = {
        {u"tvg-BBC_One HD", u"bbc.one", u"bbc"},
        {u"BBCOne.uk", u"bbcone.uk", u"bbcone"},
        {u"bbc one.uk", u"bbc.one.uk", u"bbc.one"},
        {u"SportsHD", u"sports", u"sports"},
        {u"Channel.Sky-News.FHD", u"sky-news", u"sky-news"},
        {u"epg-rtl.de", u"rtl.de", u"rtl"},
        {u"France 2 FULL HD", u"france.2", u"france.2"},
        {u"tvg.ZDF..de", u"zdf.de", u"zdf"},
        {u"Discovery_H.265", u"discovery", u"discovery"},
        {u"HD", u"", u""},
        {u"  ", u"", u""},
        {u"..a\u00A0\u00A0b__c..", u"a.b.c", u"a.b.c"}, // one letter is no country
        {u"tvg.epg.x", u"epg.x", u"epg.x"}, // one prefix only
        {u"tvg.epg.xyz", u"epg.xyz", u"epg"},
        {u"news 4k", u"news", u"news"},
    };
    for (const Case &c : cases) {
        const QString id = QString::fromUtf16(c.id);
        EXPECT_EQ(EpgChannelMatcher::normalizeId(id), QString::fromUtf16(c.normalized)) << id.toStdString();
        EXPECT_EQ(EpgChannelMatcher::looseId(id), QString::fromUtf16(c.loose)) << id.toStdString();
    }
    EXPECT_EQ(EpgChannelMatcher::normalizeName(u"  BBC   One HD "_qs), EpgChannelMatcher::normalizeName(u"bbc one"_qs));
}

TEST(EpgChannelMatcher, AliasLadder) {
    const EpgChannelAliasIndex index = EpgChannelAliasIndex::fromChannelNames(kNames);
    // Two exact ids claim this key, so it is left out of the map instead of going to one of them.
    EXPECT_FALSE(index.exactByNormalizedId().contains(u"bbc.one"_qs));
    EXPECT_FALSE(index.exactByLooseId().contains(u"bbc"_qs));
    EXPECT_EQ(index.exactByLooseId().value(u"bbcone"_qs), u"BBCOne.uk");

    // The id is tried first, then the name, then the title. "rtl.at" has no exact or normalised
    // owner, but its loose key rtl belongs to rtl.de alone.
    const LadderCase cases[] = {
        {{}, {}, u"BBC_One"_qs, u"BBC_One"_qs},               // exact beats an ambiguous key
        {{}, {}, u" bbc.one "_qs, u"bbc.one"_qs},             // trimmed exact
        {{}, {}, u"bbc one"_qs, {}},                          // ambiguous normalised key
        {u"BBC One"_qs, {}, u"bbc one"_qs, u"bbc.one"_qs},    // ... then the name
        {{}, {}, u"tvg-RTL.de HD"_qs, u"rtl.de"_qs},          // normalised
        {{}, {}, u"RTL"_qs, u"rtl.de"_qs},                    // loose key of the normalised id itself
        {{}, {}, u"rtl.at"_qs, u"rtl.de"_qs},                 // loose key of the loose id
        {{}, {}, u"BBCOne"_qs, u"BBCOne.uk"_qs},
        {u"Sky News"_qs, u"RTL"_qs, {}, u"Sky.News.uk"_qs},   // name before title
        {u"Shared"_qs, u"Sky News HD"_qs, {}, u"Sky.News.uk"_qs}, // a shared name matches nothing
        {u"Shared"_qs, {}, {}, {}},
        {u"  "_qs, {}, u"unknown.tv"_qs, {}},
        {{}, {}, {}, {}},
    };
    for (const LadderCase &c : cases)
        EXPECT_EQ(index.resolve(c.channelName, c.title, c.epgId), c.expected)
            << c.channelName.value_or("-").toStdString() << " / " << c.epgId.value_or("-").toStdString();

    EXPECT_EQ(index.displayNameFor({}, {}, u"tvg-RTL.de HD"_qs), u"RTL"_qs);
    EXPECT_EQ(index.displayNameFor({}, {}, u"BBCOne"_qs), u"BBC Prime"_qs);
    EXPECT_EQ(index.displayNameFor({}, {}, u"nothing"_qs), std::nullopt);
    // A blank display name counts as no name, even though the id itself is known.
    const auto blank = EpgChannelAliasIndex::fromChannelNames({{u"x"_qs, u"  "_qs}});
    EXPECT_EQ(blank.displayNameFor({}, {}, u"x"_qs), std::nullopt);
}

TEST(EpgChannelMatcher, LookupLadder) {
    const EpgProgramList programmes = {
        programme(u"bbc.one"_qs, 0, 30, u"b1"_qs),     programme(u"rtl.de"_qs, 0, 30, u"r1"_qs),
        programme(u" BBC_One"_qs, 30, 60, u"b2"_qs),   programme(u"bbc.one"_qs, 60, 90, u"b3"_qs),
        programme(u"   "_qs, 0, 10, u"blank"_qs),      programme(u"Sky.News.uk"_qs, 0, 30, u"s1"_qs),
        programme(u"BBCOne.uk"_qs, 0, 30, u"p1"_qs),
    };
    const EpgLookupIndex index = EpgChannelMatcher::buildIndex(kNames, programmes);
    // Seven programmes fall on five trimmed ids: the blank id is dropped, and empty.tv gets no
    // entry because it has no programme.
    EXPECT_EQ(index.byExactId().size(), 5);

    struct Case {
        Opt channelName, title, epgId;
        QStringList expected;
    };
    // Where the alias index gives up on a shared key, this one pools the lists. The pool is not
    // sorted by time: both bbc.one programmes come before b2, although b2 airs between them.
    const Case cases[] = {
        {{}, {}, u"BBC_One"_qs, {u"b2"_qs}},
        {{}, {}, u"bbc one"_qs, {u"b1"_qs, u"b3"_qs, u"b2"_qs}}, // pooled, per exact id
        {{}, {}, u"BBC"_qs, {u"b1"_qs, u"b3"_qs, u"b2"_qs}},       // the pooled id still owns its loose key
        {{}, {}, u"rtl.at"_qs, {u"r1"_qs}},
        {{}, {}, u"BBCOne"_qs, {u"p1"_qs}},
        {u"Empty Channel"_qs, u"Sky News"_qs, u"empty.tv"_qs, {u"s1"_qs}}, // empty lists are skipped
        {u"Shared"_qs, {}, {}, {}},
        {{}, {}, {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(titles(index.programmesFor(c.channelName, c.title, c.epgId)), c.expected)
            << c.epgId.value_or("-").toStdString();

    // The yielding build has to agree with the direct one, or results would depend on which road
    // built the index.
    const EpgLookupIndex yielded = runTask(EpgLookupIndex::buildYielding(kNames, programmes));
    EXPECT_EQ(titles(yielded.programmesFor({}, {}, u"bbc one"_qs)), titles(index.programmesFor({}, {}, u"bbc one"_qs)));
    EXPECT_EQ(yielded.byName().size(), index.byName().size());
    // Keys of one channel share its list.
    EXPECT_EQ(index.byLooseId().value(u"bbcone"_qs), index.byExactId().value(u"BBCOne.uk"_qs));
}

TEST(EpgChannelMatcher, MergeProgrammes) {
    const EpgProgramList a = {
        programme(u"b"_qs, 10, 20, u"x"_qs),
        programme(u"a"_qs, 10, 20, u"y"_qs),
        programme(u"  "_qs, 0, 5, u"blank"_qs),
        programme(u"a"_qs, 0, 10, u"first"_qs),
    };
    EpgProgramList twice = a;
    twice.insert(twice.end(), a.begin(), a.end());
    twice.push_back(programme(u" a "_qs, 0, 10, u"first"_qs)); // same key once trimmed
    twice.push_back(programme(u"a"_qs, 0, 11, u"first"_qs));   // another end
    twice.push_back(programme(u"a"_qs, 0, 10, u"First"_qs));   // another title

    // Eleven entries go in: two blank ids and four repeats drop out, leaving five. A repeat needs
    // the same trimmed channel, start, end and title, so a changed end or letter case keeps a
    // programme.
    const EpgProgramList merged = runTask(EpgChannelMatcher::mergeProgrammesYielding(twice));
    EXPECT_EQ(titles(merged), (QStringList{u"first"_qs, u"first"_qs, u"First"_qs, u"y"_qs, u"x"_qs}));
    // "y" on channel a comes before "x" on channel b although both start at minute 10 and "x" came
    // first in the input.
    EXPECT_EQ(merged[3].channelId, u"a");
    EXPECT_TRUE(runTask(EpgChannelMatcher::mergeProgrammesYielding({})).empty());
}

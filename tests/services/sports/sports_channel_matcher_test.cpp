/*
 * Checks how live channels are matched to a sports fixture by the names of the teams and the
 * league. norm, hasTerm and tokenOverlap are the text tools; scoreChannel rates one channel, with
 * or without a programme, and gives nothing when there is no hit. bestMatch takes the highest
 * score among live channels and asks a callback for each programme. The worker route splits this
 * in two: prepare gathers channels and programmes first, then bestMatchOnWorker matches a fixture
 * against that result and must agree.
 */
#include "services/sports/sports_channel_matcher.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Live is the default kind because other kinds are not matched. The group is optional and stays
// unset unless a case is about the league.
MediaItem channel(const QString &id, const QString &title, std::optional<QString> group = std::nullopt,
                  MediaKind kind = MediaKind::live) {
    MediaItem m;
    m.id = id;
    m.title = title;
    m.kind = kind;
    m.group = std::move(group);
    m.playUrl = QStringLiteral("http://panel.test/") + id;
    return m;
}

// The default is the pairing most cases use; a case with other teams keeps the league unless it
// names one.
SportsFixture fixture(const QString &home = QStringLiteral("Arsenal"),
                      const QString &away = QStringLiteral("Chelsea"),
                      const QString &league = QStringLiteral("English Premier League")) {
    SportsFixture f;
    f.homeTeam = home;
    f.awayTeam = away;
    f.leagueName = league;
    return f;
}

EpgProgram program(const QString &title, std::optional<QString> description = std::nullopt) {
    EpgProgram p;
    p.title = title;
    p.description = std::move(description);
    return p;
}

// Turns "no match" into 0 so that the table can hold plain numbers. It hides the difference
// between the two, which is why the missing match has its own check.
double scoreOf(const MediaItem &c, const SportsFixture &f,
               const std::optional<EpgProgram> &p = std::nullopt) {
    const auto match = SportsChannelMatcher::scoreChannel(c, f, p);
    return match ? match->score : 0;
}

TEST(SportsChannelMatcher, NormalFormsAndTerms) {
    // Characters outside the plain alphabet become blanks, runs of blanks shrink to one and the
    // ends are trimmed. The umlaut therefore splits the word in two.
    EXPECT_EQ(SportsChannelMatcher::norm(QStringLiteral("  Bayern   München!! ")),
              QStringLiteral("bayern m nchen"));
    EXPECT_EQ(SportsChannelMatcher::norm(QStringLiteral("Sky Sports-Main_Event")),
              QStringLiteral("sky sports main event"));
    // A term must stand as a whole word: "arsenal" is not found in "arsenaltv", and an empty text
    // contains no term.
    EXPECT_TRUE(SportsChannelMatcher::hasTerm(u"sky sports main", u"sports"));
    EXPECT_TRUE(SportsChannelMatcher::hasTerm(u"arsenal", u"arsenal"));
    EXPECT_FALSE(SportsChannelMatcher::hasTerm(u"arsenaltv", u"arsenal"));
    EXPECT_FALSE(SportsChannelMatcher::hasTerm(u"", u"a"));
    EXPECT_FALSE(SportsChannelMatcher::hasTerm(u"a.c", u"."));
    // One of the two words of the first text is shared, 1 / 2 = 0.5. Below, both words are shared
    // but have only two letters, and such short words do not count.
    EXPECT_DOUBLE_EQ(SportsChannelMatcher::tokenOverlap(QStringLiteral("manchester united"),
                                                        QStringLiteral("united kingdom tv")),
                     0.5);
    EXPECT_DOUBLE_EQ(SportsChannelMatcher::tokenOverlap(QStringLiteral("fc ab"), QStringLiteral("ab fc")), 0);
}

TEST(SportsChannelMatcher, ScoresChannelsByNamesProgrammeAndLeague) {
    const SportsFixture derby = fixture();
    struct Case {
        const char *name;
        MediaItem channel;
        std::optional<EpgProgram> program;
        SportsFixture fixture;
        double score;
    };
    // Each team is named in a different field, so both fields have to be searched to reach 4.
    MediaItem named = channel("n", QStringLiteral("Arsenal TV"));
    named.channelName = QStringLiteral("Chelsea TV");
    // Two teams in the programme title make 3 + 3 + 2 = 8, the last 2 for having both. "United
    // Manchester" has the right words in the wrong order, so it earns the lower overlap score: 1.5
    // in the channel title, 2.5 in the programme title. "Madrid" inside "Real Madrid" counts as a
    // full hit of 2, while "Sao" is too short for that and gets 1.5. "AC" is ignored, leaving 3
    // for Roma.
    const Case cases[] = {
        {"home team in the title", channel("a", QStringLiteral("Arsenal TV")), std::nullopt, derby, 2},
        {"both in the programme title", channel("s", QStringLiteral("Sports 1")),
         program(QStringLiteral("Arsenal v Chelsea")), derby, 8},
        {"title and channel name", named, std::nullopt, derby, 4},
        {"in the description only", channel("s", QStringLiteral("Sports 1")),
         program(QStringLiteral("Live football"), QStringLiteral("Arsenal host Chelsea tonight")), derby, 4},
        {"league in the group",
         channel("g", QStringLiteral("Sports 1"), QStringLiteral("English Premier League HD")), std::nullopt,
         derby, 0.75},
        {"short league never counts", channel("g", QStringLiteral("Sports 1"), QStringLiteral("Liga")),
         std::nullopt, fixture(QStringLiteral("Arsenal"), QStringLiteral("Chelsea"), QStringLiteral("Liga")),
         0},
        {"token overlap in the title", channel("o", QStringLiteral("United Manchester TV")), std::nullopt,
         fixture(QStringLiteral("Manchester United"), QStringLiteral("Chelsea")), 1.5},
        {"token overlap in the programme title", channel("o", QStringLiteral("Sports 1")),
         program(QStringLiteral("United Manchester Live")),
         fixture(QStringLiteral("Manchester United"), QStringLiteral("X")), 2.5},
        {"a three-letter place inside the team name overlaps only", channel("p", QStringLiteral("Sao")),
         std::nullopt, fixture(QStringLiteral("Sao Paulo"), QStringLiteral("Getafe")), 1.5},
        {"a longer place inside the team name", channel("p", QStringLiteral("Madrid")), std::nullopt,
         fixture(QStringLiteral("Real Madrid"), QStringLiteral("Getafe")), 2},
        {"two-letter team ignored", channel("t", QStringLiteral("AC TV")),
         program(QStringLiteral("AC v Roma")), fixture(QStringLiteral("AC"), QStringLiteral("Roma")), 3},
        {"nothing", channel("z", QStringLiteral("News 24")), std::nullopt, derby, 0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(scoreOf(c.channel, c.fixture, c.program), c.score) << c.name;
    EXPECT_FALSE(
        SportsChannelMatcher::scoreChannel(channel("z", QStringLiteral("News")), derby, std::nullopt));
}

TEST(SportsChannelMatcher, BestMatchTakesTheFirstTopLiveChannelOfAtLeastTwo) {
    const SportsFixture derby = fixture();
    // The order matters. The two non-live items come first and name both teams, so they would win
    // if the kind were not checked. "loose" has no link to this fixture and serves the later 1.5
    // case.
    const QList<MediaItem> channels{
        channel("vod", QStringLiteral("Arsenal v Chelsea"), std::nullopt, MediaKind::vod),
        channel("catchup", QStringLiteral("Arsenal v Chelsea"), std::nullopt, MediaKind::catchup),
        channel("loose", QStringLiteral("United Manchester TV")),
        channel("first", QStringLiteral("Arsenal TV")),
        channel("second", QStringLiteral("Chelsea TV")),
    };
    const auto none = [](const MediaItem &) { return std::optional<EpgProgram>(); };
    // "first" and "second" both score 2, and the earlier one is kept. A score of 2 is also just
    // enough to qualify.
    auto best = SportsChannelMatcher::bestMatch(channels, derby, none);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->channel.id, QStringLiteral("first"));
    EXPECT_DOUBLE_EQ(best->score, 2);

    // A programme on air lifts a later channel above the tie.
    const auto onAir = [](const MediaItem &c) {
        return c.id == QLatin1String("second")
                   ? std::optional<EpgProgram>(program(QStringLiteral("Arsenal v Chelsea")))
                   : std::nullopt;
    };
    best = SportsChannelMatcher::bestMatch(channels, derby, onAir);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->channel.id, QStringLiteral("second"));

    // 1.5 alone does not qualify; non-live items never match.
    EXPECT_FALSE(SportsChannelMatcher::bestMatch(
        {channels[0], channels[1], channels[2]},
        fixture(QStringLiteral("Manchester United"), QStringLiteral("X")), none));

    // Prepared once, matched on a worker: the same answer.
    const auto prepared = runTask(
        SportsChannelMatcher::prepare(std::vector<MediaItem>(channels.begin(), channels.end()), onAir));
    // The video and the catch-up item are already left out here, so three of the five channels
    // remain.
    EXPECT_EQ(prepared->size(), 3u);
    // No programme callback is passed any more: the programmes were read during prepare, and a
    // later change on air would need a new prepare.
    const auto onWorker = runTask(SportsChannelMatcher::bestMatchOnWorker(prepared, derby));
    ASSERT_TRUE(onWorker);
    EXPECT_EQ(onWorker->channel.id, QStringLiteral("second"));
    // Chelsea is counted once, by the channel title with 2, and not again by the programme title.
    // The 3 is for Arsenal, which only the programme names.
    EXPECT_DOUBLE_EQ(onWorker->score, 7); // the programme title 3, the channel title 2, both teams 2
}

} // namespace

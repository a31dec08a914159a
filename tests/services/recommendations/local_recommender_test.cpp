/*
 * Checks how a recommender names titles, picks the continue-watching row, scores candidates and
 * spreads the result over groups and genres. The static key functions come first, because the row
 * and the diversifier both use a key to keep one entry per title. scored builds a profile from
 * history, boosts and lists and returns the kept candidates with their scores; recommend gives the
 * final items, at most 20. The fixture supplies a manual clock and a fixed zone, since recency and
 * the evening bonus depend on the time. Expected scores are written as sums of their parts.
 */
#include "core/clock.h"
#include "core/date_time.h"
#include "models/media_item.h"
#include "services/iptv/vod_grouping.h"
#include "services/recommendations/local_recommender.h"

#include "support/local_zone.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Every item has the id "i1" and the same title, so the cases differ only in the fields their
// callback sets.
MediaItem title(MediaKind kind, const std::function<void(MediaItem &)> &change = {}) {
    MediaItem m;
    m.id = QStringLiteral("i1");
    m.title = QStringLiteral("The Office");
    m.kind = kind;
    m.sourceId = QStringLiteral("s1");
    m.playUrl = QStringLiteral("http://panel.test/i1");
    if (change)
        change(m);
    return m;
}

TEST(LocalRecommender, TheTasteKeyNamesOneTitleAcrossEntries) {
    // For a series the AniList number wins over the TMDB number, and that wins over title and
    // year; a number of 0 is passed over. Without a year the bar stays with nothing behind it. An
    // episode with neither a series id nor a group falls back to its own id.
    const std::vector<std::pair<MediaItem, QString>> cases{
        {title(MediaKind::series, [](MediaItem &m) { m.anilistId = 7, m.tmdbId = 9; }), "al:7"},
        {title(MediaKind::series, [](MediaItem &m) { m.anilistId = 0, m.tmdbId = 9; }), "tmdb-tv:9"},
        {title(MediaKind::series, [](MediaItem &m) { m.tmdbId = 0, m.year = 2005; }),
         "series:the office|2005"},
        {title(MediaKind::series), "series:the office|"},
        // Episodes and films of a series go by its id; an AniList id does not count.
        {title(MediaKind::vod, [](MediaItem &m) { m.seriesId = QStringLiteral(" s-9 "), m.anilistId = 7; }),
         "series-id:s-9"},
        {title(MediaKind::vod, [](MediaItem &m) { m.episodeNumber = 2; }), "id:i1"},
    };
    for (const auto &[item, expected] : cases)
        EXPECT_EQ(LocalRecommender::tasteIdentityKey(item), expected) << item.title.toStdString();

    const MediaItem film = title(MediaKind::vod, [](MediaItem &m) {
        m.title = QStringLiteral("Heat");
        m.year = 1995;
    });
    const auto group = VodGrouping::groupKey(film);
    // Stops the test here if there is no group key, because the next line dereferences it.
    ASSERT_TRUE(group);
    EXPECT_EQ(LocalRecommender::tasteIdentityKey(film), QStringLiteral("vod:") + *group);
}

// 2024-01-10 10:00 UTC, a morning.
constexpr std::int64_t kMorningUs = 1'704'880'800'000'000;
// One hour in microseconds, the unit of the clock and of the watch times: 3600 * 1,000,000.
constexpr std::int64_t kHourUs = 3'600'000'000;

// The origin is the same for all films made here, so a history of such films also raises the score
// of any candidate that keeps it. Tests that want to measure something else set another origin.
// Progress, genres, group and watch time are left unset.
MediaItem film(const QString &id, const std::function<void(MediaItem &)> &change = {}) {
    MediaItem m;
    m.id = id;
    m.title = QStringLiteral("Film ") + id;
    m.kind = MediaKind::vod;
    m.origin = MediaOrigin::iptvM3u;
    m.sourceId = QStringLiteral("s1");
    m.playUrl = QStringLiteral("http://panel.test/") + id;
    if (change)
        change(m);
    return m;
}

// The callback captures the arguments by reference, which holds because film runs it before
// returning.
MediaItem episodeOf(const QString &id, const QString &series, double progress, std::int64_t watchedUs) {
    MediaItem m = film(id, [&](MediaItem &e) {
        e.seriesId = series;
        e.episodeNumber = 1;
        e.progress = progress;
        e.lastWatchedAt = DateTime::fromUsSinceEpoch(watchedUs);
    });
    return m;
}

class Recommender : public ::testing::Test {
protected:
    // Pins local time to UTC, so that 10:00 on the clock is also 10:00 local and the evening bonus
    // does not depend on the machine.
    test::LocalZone zone{"UTC"};
    // Declared before the recommender, which is built from it: members are initialised in order of
    // declaration.
    ManualClock clock{kMorningUs};
    LocalRecommender recommender{clock};

    // An id that was filtered out records a failure and returns 0 without ending the test. That
    // way an expected score of 0 cannot pass for a candidate that was dropped.
    double scoreOf(const QString &id, const QList<LocalRecommender::Scored> &scored) {
        for (const auto &s : scored)
            if (s.item.id == id)
                return s.score;
        ADD_FAILURE() << "not kept: " << id.toStdString();
        return 0;
    }
    static QStringList ids(const QList<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.append(m.id);
        return out;
    }
};

TEST(LocalRecommender, ContinueWatchingKeyAndCandidates) {
    // The order is AniList, Simkl, TMDB; then an episode goes by series id, stream id and own id,
    // in that order. Live and catch-up items use their own id even with a TMDB number. A series
    // gives "tmdb:8" here, whereas the taste key would say "tmdb-tv". Blanks around text ids are
    // trimmed.
    const std::vector<std::pair<MediaItem, QString>> keys{
        {film("a", [](MediaItem &m) { m.anilistId = 5, m.simklId = QStringLiteral("9"); }), "al:5"},
        {film("a", [](MediaItem &m) { m.simklId = QStringLiteral(" 9 "), m.tmdbId = 4; }), "simkl:9"},
        {film("a", [](MediaItem &m) { m.tmdbId = 4; }), "tmdb:4"},
        {film("a", [](MediaItem &m) { m.kind = MediaKind::live, m.tmdbId = 4; }), "id:a"},
        {film("a", [](MediaItem &m) { m.kind = MediaKind::catchup; }), "id:a"},
        {title(MediaKind::series, [](MediaItem &m) { m.tmdbId = 8, m.seriesId = QStringLiteral("s"); }),
         "tmdb:8"},
        {episodeOf("e1", QStringLiteral(" show "), 0.5, 0), "series:show"},
        {film("e", [](MediaItem &m) { m.episodeNumber = 2, m.streamId = QStringLiteral(" 77 "); }),
         "stream:77"},
        {film("e", [](MediaItem &m) { m.episodeNumber = 2; }), "id:e"},
    };
    for (const auto &[item, expected] : keys)
        EXPECT_EQ(LocalRecommender::continueWatchingKey(item), expected) << expected.toStdString();
    const MediaItem plain = film("p");
    ASSERT_TRUE(VodGrouping::groupKey(plain));
    EXPECT_EQ(LocalRecommender::continueWatchingKey(plain),
              QStringLiteral("vod:") + *VodGrouping::groupKey(plain));

    // Builds an item tagged as up next. The inner lambda copies progress and episode, so it does
    // not refer back to the parameters.
    const auto upNext = [](double progress, bool episode) {
        return film("u", [=](MediaItem &m) {
            m.tags = {QStringLiteral("continue-up-next")};
            m.progress = progress;
            if (episode)
                m.episodeNumber = 2;
        });
    };
    // Both limits are exclusive: 0.02 and 0.95 are out, 0.021 and 0.949 are in. The up-next tag
    // lets an episode in at progress 0, but neither a film nor an episode at 0.96.
    const std::vector<std::pair<MediaItem, bool>> candidates{
        {film("a", [](MediaItem &m) { m.progress = 0.02; }), false},
        {film("a", [](MediaItem &m) { m.progress = 0.021; }), true},
        {film("a", [](MediaItem &m) { m.progress = 0.949; }), true},
        {film("a", [](MediaItem &m) { m.progress = 0.95; }), false},
        {upNext(0, true), true},
        {upNext(0.96, true), false},
        {upNext(0, false), false},
    };
    for (const auto &[item, expected] : candidates)
        EXPECT_EQ(LocalRecommender::isContinueWatchingCandidate(item), expected) << item.progress;
}

TEST_F(Recommender, ContinueWatchingKeepsTheNewestEntryOfEachTitleUpTo36) {
    QList<MediaItem> history;
    // Since 7 and 50 share no factor, i * 7 % 50 takes each value from 0 to 49 once. The watch
    // times are thus distinct whole hours in mixed order (0, 7, 14, ... then 6 for i = 8), and the
    // input is not already sorted.
    for (int i = 0; i < 50; ++i)
        history.append(film(QStringLiteral("f%1").arg(i), [&](MediaItem &m) {
            m.progress = 0.5;
            m.lastWatchedAt = DateTime::fromUsSinceEpoch(kMorningUs - (i * 7 % 50) * kHourUs);
        }));
    const QList<MediaItem> row = recommender.continueWatching(history);
    ASSERT_EQ(row.size(), 36);
    // Strictly newer, which holds because no two watch times are equal.
    for (int i = 1; i < row.size(); ++i)
        EXPECT_GT(*row[i - 1].lastWatchedAt, *row[i].lastWatchedAt);
    // The 36 newest are 0 to 35 hours old, so the last one kept is 35 hours old; a row cut before
    // sorting would end elsewhere.
    EXPECT_EQ(*row.last().lastWatchedAt, DateTime::fromUsSinceEpoch(kMorningUs - 35 * kHourUs));

    // Two episodes of one show give the newer one; finished and undated
    // entries: the finished one drops, the undated one comes last.
    const QList<MediaItem> mixed{
        episodeOf("e1", "show", 0.4, kMorningUs - 5 * kHourUs),
        episodeOf("e2", "show", 0.3, kMorningUs - kHourUs),
        film("done",
             [](MediaItem &m) {
                 m.progress = 0.97, m.lastWatchedAt = DateTime::fromUsSinceEpoch(kMorningUs);
             }),
        film("undated", [](MediaItem &m) { m.progress = 0.5; }), film("old", [](MediaItem &m) {
            m.progress = 0.5, m.lastWatchedAt = DateTime::fromUsSinceEpoch(kHourUs);
        })};
    // e1 loses to e2, which was watched four hours later and has the same series key. "old" dates
    // from 1970 and still comes before the entry without a date.
    EXPECT_EQ(ids(recommender.continueWatching(mixed)), (QStringList{"e2", "old", "undated"}));
}

TEST_F(Recommender, TheTasteProfileWeighsHistoryAndLists) {
    // Groups carry the weights: history 3, 2, 1; lists 1.1 and 0.55, which
    // round to 1 and 1.
    const QList<MediaItem> history{film("h0", [](MediaItem &m) { m.group = QStringLiteral("A"); }),
                                   film("h1", [](MediaItem &m) { m.group = QStringLiteral("B"); }),
                                   film("h2", [](MediaItem &m) { m.group = QStringLiteral("C"); })};
    const QList<MediaItem> lists{film("l0", [](MediaItem &m) { m.group = QStringLiteral("D"); }),
                                 film("l1", [](MediaItem &m) { m.group = QStringLiteral("E"); })};
    QList<MediaItem> candidates;
    // Each candidate shares just its group with one history or list entry. The other origin keeps
    // the origin share out of the sums, so a score is the weight of that one entry.
    for (const char *g : {"A", "B", "C", "D", "E"})
        candidates.append(film(QStringLiteral("c") + g, [&](MediaItem &m) {
            m.group = QString::fromLatin1(g);
            m.origin = MediaOrigin::url;
        }));
    const auto scored = recommender.scored(candidates, history, {}, lists);
    // With three history entries the weights count down from 3 for the first. Both list entries
    // end at 1, as 0.55 rounds up.
    EXPECT_DOUBLE_EQ(scoreOf("cA", scored), 3);
    EXPECT_DOUBLE_EQ(scoreOf("cB", scored), 2);
    EXPECT_DOUBLE_EQ(scoreOf("cC", scored), 1);
    EXPECT_DOUBLE_EQ(scoreOf("cD", scored), 1);
    EXPECT_DOUBLE_EQ(scoreOf("cE", scored), 1);

    // The origin counts 0.35 of its weight, at most 12: 6 + 5 + ... + 1 = 21
    // gives 7.35, twelve entries (78) give 12.
    QList<MediaItem> six;
    for (int i = 0; i < 6; ++i)
        six.append(film(QStringLiteral("o%1").arg(i)));
    const MediaItem same = film("same");
    // "same" has no group or genre, so what it scores comes from the shared origin alone. Doubling
    // the list gives 78 * 0.35 = 27.3, which the cap cuts to 12.
    EXPECT_DOUBLE_EQ(scoreOf("same", recommender.scored({same}, six, {}, {})), 21 * 0.35);
    EXPECT_DOUBLE_EQ(scoreOf("same", recommender.scored({same}, six + six, {}, {})), 12);
}

TEST_F(Recommender, FinishedTitlesNeverComeBackAndInProgressOnesOnlyFromAList) {
    // 0.95 is the lowest progress that counts as finished, the same limit as for the
    // continue-watching candidates.
    const MediaItem finished = film("fin", [](MediaItem &m) { m.progress = 0.95; });
    const MediaItem going = film("go", [](MediaItem &m) { m.progress = 0.5; });
    const MediaItem fresh = film("new");
    const QList<MediaItem> history{finished, going};
    // The title at 0.5 is left out when it stands in the history alone. Once it is in the list
    // argument as well, it comes back, while the finished one stays out even then.
    EXPECT_EQ(ids(recommender.recommend({finished, going, fresh}, history, {}, {})), QStringList{"new"});
    // With a list there is a signal: the fresh title has no affinity now.
    EXPECT_EQ(ids(recommender.recommend({finished, going, fresh}, history, {}, {finished, going})),
              QStringList{"go"});
    // No candidates give an empty result: titles from the list are not recommended unless they are
    // also candidates.
    EXPECT_TRUE(recommender.recommend({}, history, {}, {fresh}).isEmpty());
}

TEST_F(Recommender, GenreAndDocumentaryPenalties) {
    // The blanks and the capital letter show that genres are compared in a trimmed form without
    // regard to case.
    const MediaItem doc = film("doc", [](MediaItem &m) { m.genres = {QStringLiteral(" Documentary ")}; });
    const MediaItem plain = film("plain");
    const MediaItem comedy = film("comedy", [](MediaItem &m) { m.genres = {QStringLiteral("Comedy")}; });

    // No signal: all kept, the documentary 35 down.
    auto scored = recommender.scored({doc, plain, comedy}, {}, {}, {});
    ASSERT_EQ(scored.size(), 3);
    EXPECT_DOUBLE_EQ(scoreOf("doc", scored), -35);
    EXPECT_DOUBLE_EQ(scoreOf("plain", scored), 0);
    // The documentary was passed first and comes out last, so the result is ordered by falling
    // score.
    EXPECT_EQ(scored.last().item.id, QStringLiteral("doc"));

    // Genre weights of other genres only: 18 and then 35 down; without
    // genres 2 down. The group keeps them (affinity 1).
    const QList<MediaItem> dramaFan{
        film("h", [](MediaItem &m) { m.genres = {QStringLiteral("Drama")}, m.group = QStringLiteral("G"); })};
    // Takes the item by value, so the originals stay without a group for the later calls. The
    // changed origin removes the 0.35 that the shared one would add.
    const auto inGroup = [](MediaItem m) {
        m.group = QStringLiteral("G");
        m.origin = MediaOrigin::url;
        return m;
    };
    scored = recommender.scored({inGroup(doc), inGroup(plain), inGroup(comedy)}, dramaFan, {}, {});
    // The sums are -52, -17 and -1. A negative score does not remove a candidate; what keeps it is
    // the affinity of 1 from the group.
    EXPECT_DOUBLE_EQ(scoreOf("doc", scored), 1 - 18 - 35);
    EXPECT_DOUBLE_EQ(scoreOf("comedy", scored), 1 - 18);
    EXPECT_DOUBLE_EQ(scoreOf("plain", scored), 1 - 2);

    // Without genre weights at all (group only): 35 alone.
    const QList<MediaItem> groupOnly{film("h", [](MediaItem &m) { m.group = QStringLiteral("G"); })};
    scored = recommender.scored({inGroup(doc)}, groupOnly, {}, {});
    EXPECT_DOUBLE_EQ(scoreOf("doc", scored), 1 - 35);

    // A matching genre adds its weight (capped at 40) to both sums.
    const MediaItem drama = film("drama", [](MediaItem &m) {
        m.genres = {QStringLiteral("drama"), QStringLiteral("Documentary")};
    });
    // "drama" matches the history's "Drama", so neither the 18 nor the 35 is taken off although
    // Documentary is also listed. Its genre weight of 1 plus the origin share of 0.35 makes 1.35.
    // The comedy shares the origin as well, but that does not count as affinity.
    scored = recommender.scored({drama, comedy}, dramaFan, {}, {});
    ASSERT_EQ(scored.size(), 1); // comedy has no affinity
    EXPECT_DOUBLE_EQ(scoreOf("drama", scored), 1 + 0.35);
}

TEST_F(Recommender, RecencyIdsArtBoostsAndTheEveningBonus) {
    // Hours count back from the clock's time, so a negative number gives a watch time in the
    // future.
    const auto watchedAgo = [](const QString &id, std::int64_t hours) {
        return film(id, [&](MediaItem &m) {
            m.lastWatchedAt = DateTime::fromUsSinceEpoch(kMorningUs - hours * kHourUs);
        });
    };
    MediaItem almost = watchedAgo("almost", 10);
    almost.lastWatchedAt = almost.lastWatchedAt->addUs(-kHourUs + 1); // 10 h 59 min count as 10 h
    const QList<MediaItem> candidates{
        watchedAgo("ten", 10),
        almost,
        watchedAgo("eighty", 80),
        watchedAgo("future", -5),
        film("art", [](MediaItem &m) { m.posterUrl = QString(); }),
        film("ids", [](MediaItem &m) { m.anilistId = 0; }),
    };
    // The recency values fit 0.4 for each whole hour short of 72: 62 * 0.4 = 24.8 at ten hours and
    // nothing at eighty. A future time counts as zero hours, 72 * 0.4 = 28.8. An AniList number of
    // 0 still earns the 3 for ids, though it makes no taste key.
    auto scored = recommender.scored(candidates, {}, {}, {});
    EXPECT_NEAR(scoreOf("ten", scored), 24.8, 1e-9);
    EXPECT_NEAR(scoreOf("almost", scored), 24.8, 1e-9);
    EXPECT_DOUBLE_EQ(scoreOf("eighty", scored), 0);
    EXPECT_NEAR(scoreOf("future", scored), 28.8, 1e-9);
    EXPECT_DOUBLE_EQ(scoreOf("art", scored), 1.5);
    EXPECT_DOUBLE_EQ(scoreOf("ids", scored), 3);
    const MediaItem boosted = film("boosted");
    // Boosts are looked up by taste key, not by item id. The second entry belongs to none of the
    // candidates and changes no score.
    const QHash<QString, double> boosts{{LocalRecommender::tasteIdentityKey(boosted), 4.5},
                                        {QStringLiteral("id:none"), -3}};
    scored = recommender.scored({boosted, film("other")}, {}, boosts, {});
    ASSERT_EQ(scored.size(), 1); // boosts are a signal; the other has no affinity
    EXPECT_DOUBLE_EQ(scoreOf("boosted", scored), 4.5);

    // Live titles gain 8 from 18:00 local time.
    const MediaItem channel = film("ch", [](MediaItem &m) { m.kind = MediaKind::live; });
    EXPECT_DOUBLE_EQ(scoreOf("ch", recommender.scored({channel}, {}, {}, {})), 0);
    // Moves 10:00 to exactly 18:00, the first moment that earns the bonus. The recommender was
    // built earlier, so it must read the clock when scoring.
    clock.setNowUs(kMorningUs + 8 * kHourUs);
    EXPECT_DOUBLE_EQ(scoreOf("ch", recommender.scored({channel}, {}, {}, {})), 8);
}

TEST_F(Recommender, TheDiversifierCapsGroupsAndGenresAndKeepsEqualScoresInOrder) {
    // Four strong titles of one group and a weaker one of another: the
    // fourth of the group comes after the weaker one.
    QList<LocalRecommender::Scored> best;
    // The scores are 50, 49, 48 and 47, already in falling order. g3 has 47 against 10 for "other"
    // and still goes behind it, because titles over the cap are set aside and appended at the end.
    for (int i = 0; i < 4; ++i) {
        MediaItem m =
            film(QStringLiteral("g%1").arg(i), [](MediaItem &x) { x.group = QStringLiteral(" Action "); });
        best.append({m, LocalRecommender::tasteIdentityKey(m), 50.0 - i});
    }
    MediaItem other = film("other", [](MediaItem &x) { x.group = QStringLiteral("Drama"); });
    best.append({other, LocalRecommender::tasteIdentityKey(other), 10});
    EXPECT_EQ(ids(LocalRecommender::diversify(best)), (QStringList{"g0", "g1", "g2", "other", "g3"}));

    // Five of one primary genre: the fifth is set aside; a repeated taste key once only.
    best.clear();
    // The first genre is blank, so the primary one is taken from the second, trimmed and in lower
    // case. No group is set, which leaves the genre cap of four as the only one at work.
    for (int i = 0; i < 5; ++i) {
        MediaItem m = film(QStringLiteral("d%1").arg(i), [](MediaItem &x) { x.genres = {"", " Horror"}; });
        best.append({m, LocalRecommender::tasteIdentityKey(m), 20.0});
    }
    // This is the entry of d1. Added again with the same taste key, it must neither appear twice
    // nor push another title out.
    const LocalRecommender::Scored again = best[1];
    best.append(again);
    best.append({other, LocalRecommender::tasteIdentityKey(other), 1});
    EXPECT_EQ(ids(LocalRecommender::diversify(best)), (QStringList{"d0", "d1", "d2", "d3", "other", "d4"}));
    EXPECT_EQ(LocalRecommender::primaryGenre(best[0].item), QStringLiteral("horror"));

    // At most 20; equal scores keep the candidates' order.
    QList<MediaItem> many;
    // The number is padded to two digits, giving m00 to m29.
    for (int i = 0; i < 30; ++i)
        many.append(film(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'))));
    // Without history, boosts or lists all thirty tie, so the first twenty in input order are
    // expected, m00 to m19.
    const QList<MediaItem> picked = recommender.recommend(many, {}, {}, {});
    ASSERT_EQ(picked.size(), 20);
    EXPECT_EQ(picked.first().id, QStringLiteral("m00"));
    EXPECT_EQ(picked.last().id, QStringLiteral("m19"));
}

} // namespace

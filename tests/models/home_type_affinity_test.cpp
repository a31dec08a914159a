/*
 * Tests how the three home content types are ordered: storing and reading an order, deriving one
 * from watch history, and mapping it to reveal phases. Ranking weighs recent items more, by a
 * factor of 0.9 per step, and treats a run of live zaps as one step. Types whose scores lie close
 * together keep the declaration order live, movies, series. Writing and ranking complete a partial
 * order, whereas parsing rejects one.
 */
#include "models/home_type_affinity.h"
#include "models/media_item.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using T = HomeContentType;

TEST(HomeTypeAffinity, EncodeCompletesTheOrder) {
    struct Case {
        QList<T> order;
        QStringList names;
    };
    // The first mention of a type fixes its place and repeats are dropped. Missing types follow in
    // declaration order, so {series} becomes series, live, movies.
    const Case cases[] = {
        {{T::series, T::live, T::movies}, {"series", "live", "movies"}},
        {{}, {"live", "movies", "series"}},
        {{T::series}, {"series", "live", "movies"}},
        {{T::movies, T::movies, T::live, T::movies}, {"movies", "live", "series"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HomeTypeAffinity::encodeOrder(c.order), c.names);
}

TEST(HomeTypeAffinity, ParseNeedsExactlyTheThreeTypes) {
    struct Case {
        const char *json;
        std::optional<QList<T>> order;
    };
    // Unknown names, numbers and repeats are skipped before the count, so clutter does no harm as
    // long as all three types remain. Names are case-sensitive, which leaves the "Live" row one
    // type short.
    const Case cases[] = {
        {R"(["series","movies","live"])", QList<T>{T::series, T::movies, T::live}},
        {R"(["live","bogus","live","movies",3,"series"])", QList<T>{T::live, T::movies, T::series}},
        {R"(["live","movies"])", std::nullopt},
        {R"(["series","live","live","films"])", std::nullopt},
        {R"(["series","movies","live",3])", QList<T>{T::series, T::movies, T::live}},
        {R"(["Live","movies","series"])", std::nullopt},
        {R"("live,movies,series")", std::nullopt},
        {R"(null)", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HomeTypeAffinity::parseOrder(Json::parse(c.json)), c.order) << c.json;
}

namespace {

// The stream id is set just when given. The ranking cases use it to tell zaps on one channel from
// zaps on several.
MediaItem watched(MediaKind kind, const QString &id, const QString &stream = {}) {
    MediaItem m;
    m.id = id;
    m.title = id;
    m.kind = kind;
    if (!stream.isEmpty())
        m.streamId = stream;
    return m;
}

QList<MediaItem> repeated(int n, MediaKind kind) {
    QList<MediaItem> out;
    for (int i = 0; i < n; ++i)
        out.append(watched(kind, QStringLiteral("x%1").arg(i)));
    return out;
}

} // namespace

TEST(HomeTypeAffinity, ClassifiesByKindAndEpisode) {
    MediaItem episode = watched(MediaKind::vod, QStringLiteral("e"));
    // The episode number outweighs the kind: the item is still vod, but it now classifies as
    // series.
    episode.episodeNumber = 3;
    EXPECT_EQ(HomeTypeAffinity::classify(watched(MediaKind::catchup, "c")), T::live);
    EXPECT_EQ(HomeTypeAffinity::classify(watched(MediaKind::live, "l")), T::live);
    EXPECT_EQ(HomeTypeAffinity::classify(watched(MediaKind::series, "s")), T::series);
    EXPECT_EQ(HomeTypeAffinity::classify(episode), T::series);
    for (MediaKind k : {MediaKind::vod, MediaKind::local, MediaKind::network})
        EXPECT_EQ(HomeTypeAffinity::classify(watched(k, "m")), T::movies);
}

TEST(HomeTypeAffinity, RankFollowsTheRecentHistory) {
    struct Case {
        const char *name;
        QList<MediaItem> history;
        std::optional<QList<T>> stored;
        QList<T> expected;
    };
    // Three films, then (older) one channel: films 2.71, live 0.729.
    QList<MediaItem> films = repeated(3, MediaKind::vod);
    films.append(watched(MediaKind::live, "l1", "1"));
    // Ten zaps over 6 channels count 4, then a film 0.9.
    QList<MediaItem> zapping;
    // The modulo yields six stream ids for ten items. The run takes one step of the decay, so the
    // film after it weighs 0.9; with a step per zap it would weigh about 0.35.
    for (int i = 0; i < 10; ++i)
        zapping.append(watched(MediaKind::live, QStringLiteral("l%1").arg(i), QString::number(i % 6)));
    zapping.append(watched(MediaKind::vod, "m"));
    // Live 1, films 0.9 + 0.81 = 1.71, series 0.729 + 0.656 + 0.590 = 1.98:
    // neighbours stay within 0.75, so the declaration order stands although
    // series and live are further apart.
    QList<MediaItem> close{watched(MediaKind::live, "l", "1"), watched(MediaKind::vod, "m1"),
                           watched(MediaKind::vod, "m2")};
    // The gaps are 0.71 from live to films and 0.27 from films to series, both below 0.75, while
    // live and series are 0.98 apart.
    for (int i = 0; i < 3; ++i)
        close.append(watched(MediaKind::series, QStringLiteral("s%1").arg(i)));
    // 80 films, then a long live run: the run lies beyond the window.
    QList<MediaItem> window = repeated(80, MediaKind::vod);
    window.append(repeated(20, MediaKind::live));
    // Two films (1.9), then a run of zaps on one channel up to the 80th item
    // (0.81) and on other channels after it, which do not count.
    QList<MediaItem> crossing = repeated(2, MediaKind::vod);
    // The two films hold positions 0 and 1, so i = 77 is position 79, the last of the 80 counted.
    // Films lead by 1.9 - 0.81 = 1.09, more than 0.75, and so come first.
    for (int i = 0; i < 100; ++i)
        crossing.append(
            watched(MediaKind::live, QStringLiteral("z%1").arg(i), i < 78 ? "one" : QString::number(i)));
    // A stored order matters when the history is empty, and is completed if partial. In the films
    // row it has no say, even between close types: live leads series by 0.729, under 0.75, so
    // declaration order puts live first although the stored order has series ahead.
    const Case cases[] = {
        {"empty", {}, std::nullopt, {T::live, T::movies, T::series}},
        {"stored", {}, QList<T>{T::series, T::live, T::movies}, {T::series, T::live, T::movies}},
        {"stored incomplete", {}, QList<T>{T::series}, {T::series, T::live, T::movies}},
        {"films", films, QList<T>{T::series, T::live, T::movies}, {T::movies, T::live, T::series}},
        {"zapping", zapping, std::nullopt, {T::live, T::movies, T::series}},
        {"close", close, std::nullopt, {T::live, T::movies, T::series}},
        {"window", window, std::nullopt, {T::movies, T::live, T::series}},
        {"crossing", crossing, std::nullopt, {T::movies, T::live, T::series}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HomeTypeAffinity::rank(c.history, c.stored), c.expected) << c.name;
}

TEST(HomeTypeAffinity, SanitizeFirstVodTypeAndRevealPhases) {
    EXPECT_EQ(HomeTypeAffinity::sanitizeOrder({T::series, T::series}),
              (QList<T>{T::series, T::live, T::movies}));
    EXPECT_EQ(HomeTypeAffinity::firstVodType({T::live, T::series, T::movies}), T::series);
    // With no film or series type in the list, the answer falls back to movies.
    EXPECT_EQ(HomeTypeAffinity::firstVodType({T::live}), T::movies);
    struct Case {
        QList<T> order;
        T type;
        int phase;
    };
    // The first non-live type gets phase 1 wherever it stands, and the other one gets 2. Live gets
    // its own position: 0 when leading, 1 in the middle, 2 at the end. In the last row series is
    // missing from the order and gets 2, the same phase as in the completed order movies, live,
    // series.
    const Case cases[] = {
        {{T::movies, T::live, T::series}, T::movies, 1}, {{T::movies, T::live, T::series}, T::live, 1},
        {{T::movies, T::live, T::series}, T::series, 2}, {{T::live, T::series, T::movies}, T::live, 0},
        {{T::live, T::series, T::movies}, T::series, 1}, {{T::live, T::series, T::movies}, T::movies, 2},
        {{T::movies, T::series, T::live}, T::live, 2},   {{T::movies}, T::series, 2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HomeTypeAffinity::minRevealPhase(c.type, c.order), c.phase)
            << HomeTypeAffinity::name(c.type).toStdString();
}

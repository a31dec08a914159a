/*
 * Checks the identity keys by which media items count as one title, and the row that resolve
 * builds with them. The entry helper gives the items common defaults, and a test changes the
 * fields that decide a key. identityKeys turns one item into a set of prefixed strings, keySet
 * does so for a list, and overlaps asks whether an item shares a key with a given set. resolve
 * takes history keys, a live list, a loading flag, a snapshot and the watching items; rowIds
 * reduces its answer to ids, so the order is compared too.
 */
#include "models/media_item.h"
#include "services/iptv/vod_grouping.h"
#include "services/recommendations/home_continue_watching.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The change callback runs last, so it can override any default set here. Progress is 0.4, which
// makes an item started but not finished.
MediaItem entry(const QString &id, MediaKind kind = MediaKind::vod,
                const std::function<void(MediaItem &)> &change = {}) {
    MediaItem m;
    m.id = id;
    m.title = QStringLiteral("Title ") + id;
    m.kind = kind;
    m.sourceId = QStringLiteral("s1");
    m.playUrl = QStringLiteral("http://panel.test/") + id;
    m.progress = 0.4;
    if (change)
        change(m);
    return m;
}

QStringList rowIds(const QList<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &m : items)
        out.append(m.id);
    return out;
}

TEST(HomeContinueWatching, IdentityKeys) {
    // The ids are padded with blanks to show that keys are built from trimmed text. The series id
    // gives two keys, "series:show" and "id:show", so the episode also meets an entry whose own id
    // is "show". With an episode number set, the TMDB number goes under "tmdb-tv" rather than
    // "tmdb".
    const MediaItem episode = entry("e1", MediaKind::vod, [](MediaItem &m) {
        m.episodeNumber = 2;
        m.seriesId = QStringLiteral(" show ");
        m.streamId = QStringLiteral(" 12 ");
        m.tmdbId = 5;
        m.anilistId = 3;
        m.simklId = QStringLiteral(" k ");
    });
    EXPECT_EQ(
        HomeContinueWatching::identityKeys(episode),
        (QSet<QString>{"id:e1", "al:3", "simkl:k", "tmdb-tv:5", "series:show", "id:show", "stream:12"}));

    // A TMDB number of 0 yields no key. The title key is lower case with the year behind the bar,
    // which keeps series of the same name but different years apart.
    const MediaItem show = entry("sh", MediaKind::series, [](MediaItem &m) {
        m.title = QStringLiteral("The Office");
        m.year = 2005;
        m.tmdbId = 0;
    });
    EXPECT_EQ(HomeContinueWatching::identityKeys(show),
              (QSet<QString>{"id:sh", "series-title:the office|2005"}));

    // A film's stream id is no key; its group key is, and so are its aliases with a year.
    const MediaItem dated = entry("f", MediaKind::vod, [](MediaItem &m) {
        m.title = QStringLiteral("Heat");
        m.year = 1995;
        m.tmdbId = 9;
        m.streamId = QStringLiteral("77");
    });
    const QSet<QString> filmKeys = HomeContinueWatching::identityKeys(dated);
    EXPECT_TRUE(filmKeys.contains("tmdb:9"));
    EXPECT_FALSE(filmKeys.contains("stream:77"));
    EXPECT_TRUE(filmKeys.contains(QStringLiteral("vod:") + *VodGrouping::groupKey(dated)));
    for (const QString &alias : VodGrouping::nameGroupAliases(dated))
        EXPECT_EQ(filmKeys.contains(QStringLiteral("vod:") + alias), alias.contains('|'))
            << alias.toStdString();

    // Without a year no alias key, the group key still.
    const MediaItem undated =
        entry("u", MediaKind::vod, [](MediaItem &m) { m.title = QStringLiteral("Heat"); });
    QSet<QString> expected{"id:u"};
    // The group key is optional, so it is added to the expected set only when there is one. The
    // comparison is on the whole set, so a stray alias key would fail it.
    if (const auto group = VodGrouping::groupKey(undated))
        expected.insert(QStringLiteral("vod:") + *group);
    EXPECT_EQ(HomeContinueWatching::identityKeys(undated), expected);

    // Live items carry their id only.
    EXPECT_EQ(HomeContinueWatching::identityKeys(entry("l", MediaKind::live)), QSet<QString>{"id:l"});
}

TEST(HomeContinueWatching, ResolveTheRow) {
    QList<MediaItem> snapshot;
    for (int i = 0; i < 5; ++i)
        snapshot.append(entry(QStringLiteral("c%1").arg(i)));
    // Keys of all five snapshot items: with this set no snapshot title drops for want of history.
    const QSet<QString> allBacked = HomeContinueWatching::keySet(snapshot);
    // Live order is c3 then c1, the reverse of the snapshot, so a result that fell back to
    // snapshot order would show.
    const QList<MediaItem> live{snapshot[3], snapshot[1]};
    const QList<MediaItem> watching{entry("c2")};

    struct Case {
        const char *name;
        QSet<QString> historyKeys;
        QList<MediaItem> live;
        bool loading;
        QList<MediaItem> watching;
        QStringList expected;
    };
    // Traced for "live and watching": live gives c3, c1; the snapshot then adds c0, c2 and c4,
    // since c1 and c3 are already there; c2 is in the watching row and goes, leaving c3, c1, c0,
    // c4. While loading, the empty history keys do not filter the snapshot; once loaded, they
    // empty it.
    const Case cases[] = {
        {"loading shows the snapshot", {}, {}, true, {}, {"c0", "c1", "c2", "c3", "c4"}},
        {"loading without the watching row", {}, {}, true, watching, {"c0", "c1", "c3", "c4"}},
        {"loaded, titles gone from the history drop",
         HomeContinueWatching::keySet({snapshot[0], snapshot[4]}),
         {},
         false,
         {},
         {"c0", "c4"}},
        {"loaded without history", {}, {}, false, {}, {}},
        {"live 2 plus snapshot 5", allBacked, live, false, {}, {"c3", "c1", "c0", "c2", "c4"}},
        {"live fills only from backed titles",
         HomeContinueWatching::keySet({snapshot[3], snapshot[1], snapshot[2]}),
         live,
         false,
         {},
         {"c3", "c1", "c2"}},
        {"live without history keys stands", {}, live, false, {}, {"c3", "c1"}},
        {"live and watching", allBacked, live, false, watching, {"c3", "c1", "c0", "c4"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(
            rowIds(HomeContinueWatching::resolve(c.historyKeys, c.live, c.loading, snapshot, c.watching)),
            c.expected)
            << c.name;

    // A live list at least as long as the snapshot is shown unchanged.
    const QList<MediaItem> longLive{entry("x1"), entry("x2"), entry("x3")};
    // None of x1 to x3 is in the history keys, and c0 is not appended: three live items against a
    // snapshot of one.
    EXPECT_EQ(rowIds(HomeContinueWatching::resolve(allBacked, longLive, false, {snapshot[0]}, {})),
              (QStringList{"x1", "x2", "x3"}));
}

TEST(HomeContinueWatching, ShowsAndFilmsWithOneTmdbNumberStayApart) {
    const MediaItem show = entry("show", MediaKind::series, [](MediaItem &m) { m.tmdbId = 42; });
    // The series id "other" differs from the show's id, so the TMDB number is the one link between
    // this episode and the show.
    const MediaItem episode = entry("ep", MediaKind::vod, [](MediaItem &m) {
        m.episodeNumber = 1;
        m.seriesId = QStringLiteral("other");
        m.tmdbId = 42;
    });
    const MediaItem film = entry("film", MediaKind::vod, [](MediaItem &m) { m.tmdbId = 42; });
    // The item "z" used below is left out of these keys, so it drops for lack of history and not
    // for an overlap.
    const QSet<QString> backed = HomeContinueWatching::keySet({show, episode, film});

    // The episode meets its show ("tmdb-tv:42") and is not appended; the film is.
    EXPECT_EQ(rowIds(HomeContinueWatching::resolve(backed, {show}, false, {episode, film, entry("z")}, {})),
              (QStringList{"show", "film"}));
    // overlaps needs one shared key. Show and episode share "tmdb-tv:42"; the film has "tmdb:42",
    // which is a different string, and an empty set matches nothing.
    EXPECT_TRUE(HomeContinueWatching::overlaps(episode, HomeContinueWatching::identityKeys(show)));
    EXPECT_FALSE(HomeContinueWatching::overlaps(film, HomeContinueWatching::identityKeys(episode)));
    EXPECT_FALSE(HomeContinueWatching::overlaps(film, {}));
}

} // namespace

/*
 * Checks how media items become a VodIngestPlan: packed rows, families of the same title and a map
 * of canonical keys. Films, series and episodes get rows, but episodes stay out of the families;
 * the other kinds get no row, and the splitting functions hand them back separately. The direct
 * build is the reference for the yielding build, and that one in turn for the split that runs off
 * the UI thread. A change in the grouping rules therefore shows in the tests with literal keys, a
 * change to just one path in the comparisons.
 */
#include "services/ingest/vod_ingest_plan.h"

#include "services/database/vod_catalog_rows.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Items carry source id s1 unless a test overrides it, so a fallback id shows only where the field
// was blanked.
MediaItem item(const QString &id, const QString &title, MediaKind kind) {
    MediaItem m(id, title, QStringLiteral("http://h/movie/%1.mkv").arg(id), kind, MediaOrigin::iptvM3u);
    m.sourceId = QStringLiteral("s1");
    return m;
}

QStringList idsOf(const PackedRows &rows) {
    QStringList out;
    for (const PackedRow &row : rows)
        out.append(row.text(VodColumns::id));
    return out;
}

// Flattens the families and drops their keys, so a test can ask whether an id was grouped without
// knowing under which key.
QStringList familyMembers(const VodIngestPlan &plan) {
    QStringList out;
    for (const auto &entry : plan.families.entries())
        out << entry.second;
    return out;
}

} // namespace

TEST(VodIngestPlan, RowsAndFamilyMembers) {
    MediaItem live = item(QStringLiteral("live"), QStringLiteral("Channel"), MediaKind::live);
    MediaItem filmA = item(QStringLiteral("fa"), QStringLiteral("Alpha Beta (2001)"), MediaKind::vod);
    MediaItem filmB = item(QStringLiteral("fb"), QStringLiteral("FR | Alpha Beta (2001)"), MediaKind::vod);
    filmB.seriesId = QStringLiteral("   "); // blanks: still a film
    MediaItem show = item(QStringLiteral("sh"), QStringLiteral("Show Time (2010)"), MediaKind::series);
    show.seasonNumber = 1; // a series shell always joins
    MediaItem episode = item(QStringLiteral("ep"), QStringLiteral("Show Time S01E01"), MediaKind::vod);
    episode.episodeNumber = 1;
    // No episode number is set here: the series id alone has to mark an episode, just as the
    // number alone does for the item before.
    MediaItem byId = item(QStringLiteral("ep2"), QStringLiteral("Show Time S01E02"), MediaKind::vod);
    byId.seriesId = QStringLiteral("sh");

    // The argument fb is the fallback source id, not a reference to the film with that id; these
    // items keep their own s1.
    const VodIngestPlan plan = buildVodIngestPlan({live, filmA, filmB, show, episode, byId}, QStringLiteral("fb"));
    EXPECT_EQ(idsOf(plan.rows), (QStringList{"fa", "fb", "sh", "ep", "ep2"}));
    // Episodes count too: five of the six inputs, all but the live channel.
    EXPECT_EQ(plan.vodCount(), 5);
    const QStringList members = familyMembers(plan);
    EXPECT_TRUE(members.contains("fa") && members.contains("fb") && members.contains("sh"));
    EXPECT_FALSE(members.contains("ep") || members.contains("ep2"));
    // The key has lost the FR prefix and the capitals, and the year follows the bar, so both films
    // land under it.
    EXPECT_EQ(plan.families.find(QStringLiteral("name:alpha beta|2001"))->size(), 2);
    // A show's key has an extra tv: part, which keeps it apart from a film of the same name and
    // year. Here the key is its own canonical form.
    EXPECT_EQ(*plan.canonical.find(QStringLiteral("name:tv:show time|2010")), QStringLiteral("name:tv:show time|2010"));

    const VodIngestPlan liveOnly = buildVodIngestPlan({live}, std::nullopt);
    EXPECT_TRUE(liveOnly.rows.empty());
    EXPECT_TRUE(liveOnly.families.isEmpty() && liveOnly.canonical.isEmpty());
}

TEST(VodIngestPlan, FallbackSourceIdAndGroupStamps) {
    MediaItem blank = item(QStringLiteral("a"), QStringLiteral("Alpha"), MediaKind::vod);
    blank.sourceId = QStringLiteral("  ");
    MediaItem own = item(QStringLiteral("b"), QStringLiteral("Beta"), MediaKind::vod);
    own.group = QStringLiteral("Films");
    MediaItem blanks = item(QStringLiteral("c"), QStringLiteral("Gamma"), MediaKind::vod);
    blanks.group = QStringLiteral("   ");

    PackedRows rows = buildVodIngestPlan({blank, own, blanks}, QStringLiteral("fallback")).rows;
    EXPECT_EQ(rows[0].text(VodColumns::sourceId), QStringLiteral("fallback"));
    EXPECT_EQ(rows[1].text(VodColumns::sourceId), QStringLiteral("s1"));
    // A blank source id without a fallback becomes an empty string; the original blanks are not
    // kept.
    EXPECT_EQ(buildVodIngestPlan({blank}, std::nullopt).rows[0].text(VodColumns::sourceId), QString());

    // A name made of blanks counts as no name, so the group stays empty and the next call can
    // still fill it.
    stampEmptyVodGroupNames(rows, QStringLiteral("   "));
    EXPECT_TRUE(rows[0].text(VodColumns::groupName).isEmpty());
    // The name is trimmed before it is stamped. Row 1 keeps Films, while the blanks in row 2 count
    // as an empty group.
    stampEmptyVodGroupNames(rows, QStringLiteral(" My Catalogue "));
    EXPECT_EQ(rows[0].text(VodColumns::groupName), QStringLiteral("My Catalogue"));
    EXPECT_EQ(rows[1].text(VodColumns::groupName), QStringLiteral("Films"));
    EXPECT_EQ(rows[2].text(VodColumns::groupName), QStringLiteral("My Catalogue"));
    PackedRows none;
    stampEmptyVodGroupNames(none, QStringLiteral("X"));
    EXPECT_TRUE(none.empty());
}

TEST(VodIngestPlan, SplitKeepsOtherKindsInOrder) {
    const std::vector<MediaItem> items = {
        item(QStringLiteral("l1"), QStringLiteral("Live"), MediaKind::live),
        item(QStringLiteral("f1"), QStringLiteral("Film One (2000)"), MediaKind::vod),
        item(QStringLiteral("c1"), QStringLiteral("Catch-up"), MediaKind::catchup),
        item(QStringLiteral("s1"), QStringLiteral("Series One"), MediaKind::series),
        item(QStringLiteral("x1"), QStringLiteral("Local file"), MediaKind::local),
    };
    const auto [others, plan] = splitAndPackVodItems(items, std::nullopt);
    QStringList otherIds;
    for (const MediaItem &m : others)
        otherIds.append(m.id);
    EXPECT_EQ(otherIds, (QStringList{"l1", "c1", "x1"}));
    EXPECT_EQ(idsOf(plan.rows), (QStringList{"f1", "s1"}));
}

TEST(VodIngestPlan, YieldingBuildMatchesTheDirectOne) {
    EXPECT_EQ(test::runTask(buildVodIngestPlanYielding({}, std::nullopt)).vodCount(), 0);
    for (int count : {20, 900}) {
        std::vector<MediaItem> items;
        for (int i = 0; i < count; ++i) {
            // Neighbours share a work number but not a year: items 2 and 3 are both Work 1, from
            // 1982 and 1983.
            MediaItem m = item(QStringLiteral("v%1").arg(i),
                               QStringLiteral("Work %1 Part (%2)").arg(i / 2).arg(1980 + i % 40), MediaKind::vod);
            if (i % 5 == 0)
                m.tmdbId = 100 + i / 2;
            // Comes after the id is set, so item 45 is live although it has a tmdbId. Of 20 items,
            // 0, 9 and 18 are live, which leaves 17 rows.
            if (i % 9 == 0)
                m.kind = MediaKind::live;
            items.push_back(m);
        }
        const VodIngestPlan direct = buildVodIngestPlan(items, QStringLiteral("src"));
        const VodIngestPlan yielded = test::runTask(buildVodIngestPlanYielding(items, QStringLiteral("src")));
        EXPECT_EQ(yielded.rows, direct.rows);
        EXPECT_EQ(yielded.families.entries(), direct.families.entries());
        EXPECT_EQ(yielded.canonical.entries(), direct.canonical.entries());
        // Gives the comparisons above their worth: two plans without families would match as well.
        EXPECT_FALSE(direct.families.isEmpty());
    }
}

// The worker's split keeps every item: the other kinds in their order, the
// plan the same as the yielding build's, nothing for a list without films.
TEST(VodIngestPlan, OffUiSplitMatchesTheYieldingBuild) {
    std::vector<MediaItem> items;
    for (int i = 0; i < 700; ++i) {
        MediaItem m = item(QStringLiteral("v%1").arg(i),
                           QStringLiteral("Work %1 Part (%2)").arg(i / 3).arg(1980 + i % 40), MediaKind::vod);
        if (i % 7 == 0)
            m.kind = MediaKind::live;
        // Runs after the check for 7 and wins over it, so item 77 ends up a series. Of 700 items,
        // 90 stay live and 610 go into the plan.
        if (i % 11 == 0)
            m.kind = MediaKind::series;
        // Applies whatever the kind: item 26 is a film turned into an episode, item 143 a series
        // that has an episode number.
        if (i % 13 == 0)
            m.episodeNumber = 1;
        items.push_back(m);
    }
    QStringList otherIds;
    for (const MediaItem &m : items)
        if (m.kind != MediaKind::vod && m.kind != MediaKind::series)
            otherIds.append(m.id);
    // The reference build is given films and series only, picked out here in list order. The split
    // gets the whole list, so its sorting by kind is tested together with its packing.
    const VodIngestPlan yielded = test::runTask(buildVodIngestPlanYielding(
        [&] {
            std::vector<MediaItem> films;
            for (const MediaItem &m : items)
                if (m.kind == MediaKind::vod || m.kind == MediaKind::series)
                    films.push_back(m);
            return films;
        }(),
        QStringLiteral("src")));
    const auto [others, plan] = test::runTask(splitAndPackVodItemsOffUi(items, QStringLiteral("src")));
    QStringList got;
    for (const MediaItem &m : others)
        got.append(m.id);
    EXPECT_EQ(got, otherIds);
    EXPECT_EQ(plan.rows, yielded.rows);
    EXPECT_EQ(plan.families.entries(), yielded.families.entries());
    EXPECT_EQ(plan.canonical.entries(), yielded.canonical.entries());
    // Nothing is lost or doubled: 610 rows and 90 other items make 700.
    EXPECT_EQ(plan.vodCount() + qsizetype(others.size()), qsizetype(items.size()));

    const std::vector<MediaItem> liveOnly = {item(QStringLiteral("l"), QStringLiteral("Live"), MediaKind::live)};
    const auto [kept, none] = test::runTask(splitAndPackVodItemsOffUi(liveOnly, std::nullopt));
    // Ends the test on an empty list, where front() would be undefined.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().id, QStringLiteral("l"));
    EXPECT_TRUE(none.rows.empty() && none.families.isEmpty());
}

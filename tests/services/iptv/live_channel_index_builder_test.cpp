/*
 * Checks how live channels are grouped into families of qualities and how the resulting index is
 * fingerprinted. Small hand-made lists pin down family keys, listing order, groups and duplicates.
 * A generated list is then sent through two roads, directly as media items and as packed rows
 * through the task-based builder, and both must give the same index. The last test changes one
 * input at a time to show which changes move the fingerprint and which do not.
 */
#include "services/iptv/live_channel_index_builder.h"

#include "support/run_task.h"

#include <functional>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;

namespace {

// Empty arguments leave the optional fields unset instead of storing empty text. The default
// source is what gives the "src|" start of the family keys expected below; passing "" makes a
// channel without a source.
MediaItem indexChannel(const QString &id, const QString &title, const QString &group = {}, const QString &epg = {},
                  const QString &source = QStringLiteral("src")) {
    MediaItem item(id, title, {}, MediaKind::live, MediaOrigin::iptvM3u);
    if (!source.isEmpty())
        item.sourceId = source;
    if (!group.isEmpty())
        item.group = group;
    if (!epg.isEmpty())
        item.epgChannelId = epg;
    return item;
}

// Mirrors a channel as a packed row under the payload's key names, leaving out unset fields, so
// one list can feed both builders.
PackedRow indexRow(const MediaItem &item) {
    PackedRow row{{"id", item.id}, {"title", item.title}};
    if (item.group)
        row.insert("group", *item.group);
    if (item.sourceId)
        row.insert("sourceId", *item.sourceId);
    if (item.epgChannelId)
        row.insert("epgChannelId", *item.epgChannelId);
    return row;
}

// Compares through JSON, so just the parts that toJson writes are covered.
bool sameIndex(const LiveChannelIndex &a, const LiveChannelIndex &b) {
    return a.toJson() == b.toJson();
}

TEST(LiveChannelIndexBuilder, QualitiesOfOneChannelFormAFamilyListedByItsBest) {
    const auto index =
        buildLiveChannelIndex({indexChannel("fhd", "Canal+ FHD", "Sports"), indexChannel("hd", "Canal+ HD", "Sports"),
                               indexChannel("uhd", "Canal+ 4K", "Sports")},
                              {}, "fp");
    EXPECT_EQ(index.fingerprint, "fp");
    // The key is the source, then the title in lower case without its quality. Members are ordered
    // from best to worst, not as given: 4K, FHD, HD.
    EXPECT_EQ(*index.variantIdsByFamily.find("src|name:canal+"), (QStringList{"uhd", "fhd", "hd"}));
    // Just the best member is listed; the others are reached through the family.
    EXPECT_EQ(index.allIds, QStringList{"uhd"});
    EXPECT_EQ(*index.variantCountById.find("uhd"), 3);
    for (const char *id : {"fhd", "hd", "uhd"})
        EXPECT_EQ(*index.familyByChannelId.find(id), "src|name:canal+");
    EXPECT_EQ(*index.idsByGroup.find("Sports"), QStringList{"uhd"});
}

TEST(LiveChannelIndexBuilder, ListingOrderGroupsAndDuplicates) {
    // The Alpha family holds the first place because a1 came first, yet it is shown as a2, its HD
    // member. The second "lone" row repeats an id, so it adds neither a listing nor an entry under
    // News.
    const auto index =
        buildLiveChannelIndex({indexChannel("a1", "Alpha SD", " Sports "), indexChannel("lone", "X", "", {}, ""),
                               indexChannel("b1", "Beta", "News"), indexChannel("a2", "Alpha HD", "Films"),
                               indexChannel("lone", "X again", "News", {}, "")},
                              {}, "fp");
    // First appearance decides the place, not the best member's position.
    EXPECT_EQ(index.allIds, (QStringList{"a2", "lone", "b1"}));
    EXPECT_EQ(*index.variantCountById.find("lone"), 1);
    // The family is listed under its representative's group only.
    QStringList groups;
    for (const auto &[group, ids] : index.idsByGroup.entries())
        groups.append(group + "=" + ids.join(","));
    EXPECT_EQ(groups, (QStringList{"Films=a2", "News=b1"}));
    // A channel without a source belongs to no family, though it still has a variant count of 1.
    EXPECT_FALSE(index.familyByChannelId.contains("lone"));

    // Blanks around a group name are trimmed before it becomes a key.
    const auto trimmed = buildLiveChannelIndex({indexChannel("s", "Solo", " Sports ")}, {}, "fp");
    EXPECT_EQ(*trimmed.idsByGroup.find("Sports"), QStringList{"s"});
}

TEST(LiveChannelIndexBuilder, GuideDisplayNamesJoinDifferentlyTitledChannels) {
    // The titles share nothing, but both guide ids lead to the name ARD once the blanks around the
    // second are trimmed, so the two channels become one family.
    const auto index = buildLiveChannelIndex(
        {indexChannel("x", "Das Erste HD", {}, "ard.de"), indexChannel("y", "ARD SD", {}, "ard2")},
        {{"ard.de", "ARD"}, {"ard2", " ARD "}}, "fp");
    EXPECT_EQ(index.allIds.size(), 1);
    EXPECT_EQ(index.variantIdsByFamily.size(), 1);
}

TEST(LiveChannelIndexBuilder, PayloadRowsAndWorkerPathsGiveTheSameIndex) {
    LiveIndexPayload payload;
    payload.fingerprint = "f";
    // A row with an empty id is dropped, while a row without a title is kept.
    payload.channels = {PackedRow{{"id", ""}, {"title", "Skipped"}},
                        PackedRow{{"id", "t"}, {"sourceId", "src"}}};
    const auto small = buildLiveChannelIndexFromIsolatePayload(payload);
    EXPECT_EQ(small.allIds, QStringList{"t"});
    EXPECT_TRUE(small.familyByChannelId.contains("t")); // the title read as the id "t"

    // Without rows the fingerprint passed in is still carried into the index.
    const auto empty = runTask(buildLiveChannelIndexInIsolate({}, "fp0", {}));
    EXPECT_EQ(empty.fingerprint, "fp0");
    EXPECT_TRUE(empty.allIds.isEmpty() && empty.variantIdsByFamily.isEmpty());

    // The two sizes lie on either side of the row count at which the work moves to a worker, so
    // both roads are compared with the direct builder.
    for (const int n : {399, 400}) {
        std::vector<MediaItem> items;
        PackedRows rows;
        for (int i = 0; i < n; ++i) {
            // Two neighbours share a number, as in "Chan 0 SD" and "Chan 0 HD", which gives
            // families of two. Guide ids repeat after 50 channels.
            items.push_back(indexChannel(QStringLiteral("c%1").arg(i),
                                    QStringLiteral("Chan %1 %2").arg(i / 2).arg(i % 2 ? "HD" : "SD"),
                                    QStringLiteral("G%1").arg(i % 3), QStringLiteral("e%1").arg(i % 50)));
            rows.push_back(indexRow(items.back()));
        }
        // Two guide ids share one name, so channels with different titles, such as c1 and c2, are
        // joined as well.
        const GuideDisplayNames names{{"e1", "One"}, {"e2", "One"}};
        EXPECT_TRUE(sameIndex(runTask(buildLiveChannelIndexInIsolate(names, "fp", rows)),
                              buildLiveChannelIndex(items, names, "fp")))
            << n;
    }
}

TEST(LiveChannelIndexBuilder, FingerprintChangesWithAnyChannelOrGuideNameTheIndexReads) {
    // Without channels the fingerprint is "0", even when guide names are given.
    EXPECT_EQ(liveChannelsIndexFingerprint({}, {{"e1", "One"}}), "0");

    std::vector<MediaItem> base;
    for (int i = 0; i < 5; ++i)
        base.push_back(indexChannel(QStringLiteral("c%1").arg(i), QStringLiteral("Chan %1").arg(i), "News",
                               QStringLiteral("e%1").arg(i)));
    const GuideDisplayNames names{{"e2", "Two"}};
    const QString fingerprint = liveChannelsIndexFingerprint(base, names);
    // The text starts with the channel count and the guide name count, here 5 and 1.
    EXPECT_TRUE(fingerprint.startsWith("5|1|")) << fingerprint.toStdString();
    EXPECT_EQ(liveChannelsIndexFingerprint(base, names), fingerprint);

    // Every change sits in the middle of the list: same count, same ends.
    struct Case {
        const char *what;
        std::function<void(MediaItem &)> change;
    };
    const std::vector<Case> cases = {
        {"id", [](MediaItem &m) { m.id = "other"; }},
        {"title", [](MediaItem &m) { m.title = "Chan 2 HD"; }},
        {"group", [](MediaItem &m) { m.group = "Sport"; }},
        {"group removed", [](MediaItem &m) { m.group.reset(); }},
        {"source", [](MediaItem &m) { m.sourceId = "other"; }},
        {"stream id", [](MediaItem &m) { m.streamId = "77"; }},
        {"guide id", [](MediaItem &m) { m.epgChannelId = "e9"; }},
        {"channel name", [](MediaItem &m) { m.channelName = "Two"; }},
        {"catch-up days", [](MediaItem &m) { m.catchupDays = 3; }},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, so one change cannot hide behind an earlier one.
        std::vector<MediaItem> changed = base;
        c.change(changed[2]);
        EXPECT_NE(liveChannelsIndexFingerprint(changed, names), fingerprint) << c.what;
    }
    // The same channels with the same first and last entry; just the inner order differs.
    std::vector<MediaItem> swapped = base;
    std::swap(swapped[1], swapped[3]);
    EXPECT_NE(liveChannelsIndexFingerprint(swapped, names), fingerprint) << "order";

    EXPECT_NE(liveChannelsIndexFingerprint(base, {{"e2", "Deux"}}), fingerprint) << "guide name of a channel";
    // No channel uses "zz", but it raises the name count from 1 to 2, and that alone changes the
    // fingerprint.
    EXPECT_NE(liveChannelsIndexFingerprint(base, {{"e2", "Two"}, {"zz", "Unused"}}), fingerprint) << "name count";
    // A play address is not part of the index.
    std::vector<MediaItem> moved = base;
    moved[2].playUrl = "http://elsewhere.invalid/2";
    EXPECT_EQ(liveChannelsIndexFingerprint(moved, names), fingerprint);
}

} // namespace

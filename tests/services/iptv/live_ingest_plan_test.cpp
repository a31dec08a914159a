/*
 * Checks the plan that turns packed channel rows into stored channel, listing and variant rows,
 * along with the fingerprints and row formats it rests on. The central test draws random tables
 * and compares the plan builder with a slower reference that goes through the channel index and
 * looks rows up by id. Other tests fix exact values for small families, empty input and the
 * fingerprint texts. The direct and the task-based builder must agree at several sizes, and the
 * compact row type must survive conversion both ways without changing the content fingerprint.
 */
#include "services/iptv/live_ingest_plan.h"

#include "services/iptv/channel_quality.h"
#include "services/iptv/iptv_search_query.h"
#include "services/iptv/live_channel_rows.h"
#include "support/run_task.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <random>

using namespace kivo;
using kivo::test::runTask;

namespace {

// Empty source, group and stream leave the optional fields unset; catch-up days are written even
// when 0. The address is derived from the id, so rows with different ids also differ there.
MediaItem planChannel(const QString &id, const QString &source, const QString &title,
                      const QString &group = {}, const QString &stream = {}, qint64 catchup = 0) {
    MediaItem item(id, title, QStringLiteral("http://h/") + id, MediaKind::live, MediaOrigin::iptvM3u);
    if (!source.isEmpty())
        item.sourceId = source;
    if (!group.isEmpty())
        item.group = group;
    if (!stream.isEmpty())
        item.streamId = stream;
    item.catchupDays = catchup;
    return item;
}

PackedRows rowsOf(const std::vector<MediaItem> &items) {
    PackedRows rows;
    for (const auto &item : items)
        rows.push_back(packLiveChannelRow(item));
    return rows;
}

// n channels with families of three qualities and some guide ids.
PackedRows generated(int n) {
    // Three neighbours share a title number: c0, c1 and c2 are "Chan 0" in HD, FHD and SD. The
    // best quality is second, so a builder that took the first member would be caught.
    static const char *const qualities[] = {"HD", "FHD", "SD"};
    PackedRows rows;
    for (int i = 0; i < n; ++i) {
        MediaItem item = planChannel(QStringLiteral("c%1").arg(i), "s1",
                                     QStringLiteral("Chan %1 %2").arg(i / 3).arg(qualities[i % 3]),
                                     QStringLiteral("G%1").arg(i % 5), QString::number(i), i % 7);
        // Just some members of a family carry a guide id, for example c4 with epg1 while c3 and c5
        // have none.
        if (i % 4 == 0)
            item.epgChannelId = QStringLiteral("epg%1").arg(i / 3);
        rows.push_back(packLiveChannelRow(item));
    }
    return rows;
}

// Covers both fingerprints and all three row lists. It gives one yes or no, so a failure does not
// tell which part differs.
bool samePlan(const LiveIngestPlan &a, const LiveIngestPlan &b) {
    return a.contentFingerprint == b.contentFingerprint && a.indexFingerprint == b.indexFingerprint &&
           a.channelRows == b.channelRows && a.listingRows == b.listingRows && a.variantRows == b.variantRows;
}

// The plan as the id-keyed channel index gives it: every lookup by id finds
// the last row with that id. The plan builder must give exactly these rows.
LivePlanRows planByIndex(const PackedRows &rows, const GuideDisplayNames &names, const PreferredStreams &preferred,
                         const QString &sourceId) {
    using C = LiveColumns;
    using L = LiveListingColumns;
    // The names are narrowed once, and the same set goes into both the fingerprint and the index;
    // using different sets would make the two disagree.
    const GuideDisplayNames scoped = scopedEpgDisplayNamesForPacked(rows, names);
    LiveIndexPayload payload{liveIndexFingerprint(rows, scoped), scoped, {}};
    for (const PackedRow &row : rows)
        payload.channels.push_back(indexRowFromPacked(row));
    const LiveChannelIndex index = buildLiveChannelIndexFromIsolatePayload(payload);
    // Holds pointers into the caller's rows, which must stay unchanged meanwhile. Inserting an id
    // again replaces the earlier pointer, so the last row with that id wins.
    QHash<QString, const PackedRow *> byId;
    for (const PackedRow &row : rows)
        byId.insert(row.text(C::id), &row);
    // Empty text and a missing value are treated alike, so an empty group becomes a null column
    // below and counts as absent in the search text.
    const auto optionalText = [](const PackedRow &row, QStringView key) -> std::optional<QString> {
        const QString text = row.text(key);
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    };
    LivePlanRows plan;
    plan.indexFingerprint = index.fingerprint;
    // Listing rows follow the order of the index, with one row for each family or lone channel.
    for (const QString &id : index.allIds) {
        const PackedRow *representing = byId.value(id);
        std::optional<QString> familyKey;
        if (const QString *key = index.familyByChannelId.find(id))
            familyKey = *key;
        qint64 catchup = 0;
        if (familyKey) {
            const QStringList &members = *index.variantIdsByFamily.find(*familyKey);
            // Members are sorted best first, so the front one represents the family unless a saved
            // choice says otherwise.
            representing = byId.value(members.front());
            if (preferred.contains(*familyKey)) {
                for (const QString &m : members) {
                    // The choice is stored as a stream id, not as a channel id. The first member
                    // with that stream wins; if none has it, the best quality stays.
                    if (byId.value(m)->text(C::streamId) == preferred.value(*familyKey)) {
                        representing = byId.value(m);
                        break;
                    }
                }
            }
            catchup = representing->integer(C::catchupDays, 0);
            // The family offers the longest catch-up of all its members, whichever member is
            // shown. Days of 1, 5 and 2 give 5.
            for (const QString &m : members)
                catchup = std::max(catchup, byId.value(m)->integer(C::catchupDays, 0));
        } else {
            catchup = representing->integer(C::catchupDays, 0);
        }
        const QString title = representing->text(C::title);
        const QString base = ChannelQuality::baseTitle(title);
        IptvSearchQuery::HayParts parts;
        parts.group = optionalText(*representing, C::groupName);
        parts.streamId = optionalText(*representing, C::streamId);
        parts.channelId = optionalText(*representing, C::channelId);
        parts.epgChannelId = optionalText(*representing, C::epgChannelId);
        // The search text uses the title without its quality. A title that consists of nothing
        // else would leave an empty base, so the full title is used then.
        const QString search =
            IptvSearchQuery::hay(optionalText(*representing, C::channelName), base.isEmpty() ? title : base, parts);
        PackedRow out;
        // This is the id of the member shown, which differs from the loop's id when a saved choice
        // replaced the best one.
        out.insertNew(L::id, representing->text(C::id));
        out.insertNew(L::sourceId, sourceId);
        out.insertNew(L::groupName, parts.group ? QVariant(*parts.group) : QVariant());
        out.insertNew(L::familyKey, familyKey ? QVariant(*familyKey) : QVariant());
        // Looked up by the listed id, not by the member shown, because the index keys its counts
        // by the listed one.
        out.insertNew(L::variantCount, *index.variantCountById.find(id));
        out.insertNew(L::sortTitle, title.toLower());
        out.insertNew(L::searchTitle, search);
        out.insertNew(L::catchupDays, catchup);
        plan.listingRows.push_back(out);
    }
    // The rank is the position within the family, starting at 0 for the best quality. Lone
    // channels have no family and so get no variant rows.
    for (const auto &[key, ids] : index.variantIdsByFamily.entries())
        for (qsizetype i = 0; i < ids.size(); ++i)
            plan.variantRows.push_back(PackedRow{{L::familyKey, key}, {L::channelId, ids[i]}, {L::rank, qint64(i)}});
    return plan;
}

// Rows drawn from small pools, so ids repeat across families and lone
// channels, titles are null or empty, sources and guide ids come and go.
PackedRows drawnRows(unsigned seed, int n) {
    // The generator is seeded, so a failing case can be run again in the same build. Several draws
    // are arguments of one call, whose order is left to the compiler, so tables may differ between
    // compilers; the comparison still holds, since both builders read the same rows.
    std::mt19937 random(seed);
    const auto pick = [&](int k) { return static_cast<int>(random() % static_cast<unsigned>(k)); };
    static const char *const titles[] = {"Canal+ %1 FHD", "Canal+ %1 HD", "Canal+ %1 SD",  "FR: Canal+ %1 4K",
                                         "Arte %1",       "ARTE %1 HD",   "",              "  ",
                                         "News %1 (720p)", "News %1 1080", "1 - News %1", "Sport %1 HEVC"};
    // Few numbers for many rows, so titles collide and form families: 40 rows share 6 numbers.
    const int numbers = n / 8 + 1;
    PackedRows rows;
    for (int i = 0; i < n; ++i) {
        // Ids come from a pool smaller than the table, 31 for 40 rows, so repeats are common and
        // the rule that the last row wins gets tested. About one row in nine has no id at all.
        MediaItem item = planChannel(pick(9) == 0 ? QString() : QStringLiteral("id%1").arg(pick(n * 3 / 4 + 1)),
                                     pick(6) == 0 ? QString() : QStringLiteral("s%1").arg(pick(2)),
                                     QString::fromUtf8(titles[pick(12)]).replace("%1", QString::number(pick(numbers))),
                                     pick(4) == 0 ? QString() : QStringLiteral("G%1").arg(pick(4)),
                                     pick(5) == 0 ? QString() : QString::number(pick(40)), pick(8));
        if (pick(3) == 0)
            item.epgChannelId = QStringLiteral("e%1").arg(pick(6));
        if (pick(5) == 0)
            item.channelName = QStringLiteral("Name %1").arg(pick(3));
        if (pick(7) == 0)
            item.channelId = QString::number(pick(100));
        PackedRow row = packLiveChannelRow(item);
        // Set on the packed row, because this case needs a null title column, unlike the empty
        // titles from the pool above.
        if (pick(10) == 0)
            row.insert(LiveColumns::title, QVariant());
        rows.push_back(row);
    }
    return rows;
}

TEST(LiveIngestPlan, PlanRowsMatchTheChannelIndexOnDrawnTables) {
    // Covers a plain name, a name with a quality in it, a blank name, and ids e3 and e5 with no
    // name at all.
    const GuideDisplayNames names{{"e0", "Canal+ 1"}, {"e1", "ARTE 0 FHD"}, {"e2", " "}, {"e4", "Other"}};
    // Drawn stream ids are numbers from 0 to 39, so the choice "x" matches no member and tests the
    // fall back to the best quality.
    PreferredStreams preferred{{"s0|name:canal+ 1", "7"}, {"s1|name:arte 0", "3"}, {"s0|name:news 2", "x"}};
    for (int i = 0; i < 40; ++i)
        preferred.insert(QStringLiteral("s%1|name:canal+ %2").arg(i % 2).arg(i), QString::number(i % 40));
    struct Case {
        unsigned seed;
        int rows;
        bool names;
        bool preferred;
    };
    // The larger tables take the helper threads' road.
    for (const Case &c : {Case{1, 12, false, false}, Case{2, 40, true, true}, Case{3, 200, true, false},
                          Case{4, 200, false, true}, Case{5, 3000, true, true}, Case{6, 20000, true, true}}) {
        SCOPED_TRACE(c.seed);
        const PackedRows rows = drawnRows(c.seed, c.rows);
        const GuideDisplayNames guide = c.names ? names : GuideDisplayNames{};
        const PreferredStreams choices = c.preferred ? preferred : PreferredStreams{};
        const LivePlanRows got = buildLivePlanRows(rows, guide, choices, "src");
        const LivePlanRows want = planByIndex(rows, guide, choices, "src");
        EXPECT_EQ(got.indexFingerprint, want.indexFingerprint);
        // Stops here when the sizes differ, because the loop below indexes both lists by the size
        // of the first. The assertions inside the loops also end the test at the first wrong row
        // instead of reporting thousands.
        ASSERT_EQ(got.listingRows.size(), want.listingRows.size());
        for (size_t i = 0; i < got.listingRows.size(); ++i)
            ASSERT_EQ(got.listingRows[i], want.listingRows[i]) << "listing " << i;
        ASSERT_EQ(got.variantRows.size(), want.variantRows.size());
        for (size_t i = 0; i < got.variantRows.size(); ++i)
            ASSERT_EQ(got.variantRows[i], want.variantRows[i]) << "variant " << i;
    }
}

TEST(LiveIngestPlan, NoRowsGiveZeroFingerprintsAndEmptyLists) {
    const LiveIngestPlan plan = runTask(buildLiveIngestPlanInIsolate({}, {}, {}, "s1"));
    EXPECT_EQ(plan.contentFingerprint, "0");
    EXPECT_EQ(plan.indexFingerprint, "0");
    EXPECT_TRUE(plan.channelRows.empty() && plan.listingRows.empty() && plan.variantRows.empty());
    EXPECT_EQ(liveContentFingerprint({}), "0");
    // Guide names alone do not change the result; without rows the fingerprint stays "0".
    EXPECT_EQ(liveIndexFingerprint({}, {{"a", "A"}}), "0");
}

TEST(LiveIngestPlan, BelowAndFromTheWorkerThresholdGiveIdenticalPlans) {
    GuideDisplayNames names;
    // Names repeat after 20, so epg0 and epg20 both mean "Guide 0" and join c0 and c60, whose
    // titles differ.
    for (int i = 0; i < 40; ++i)
        names.insert(QStringLiteral("epg%1").arg(i), QStringLiteral("Guide %1").arg(i % 20));
    // The first two sizes lie on either side of the switch to a worker, and the third is well
    // beyond it.
    for (const int n : {399, 400, 1201}) {
        SCOPED_TRACE(n);
        const PackedRows rows = generated(n);
        const PreferredStreams preferred{{"s1|name:chan 2", "7"}};
        const LiveIngestPlan direct = buildLiveIngestPlan(rows, names, preferred, "s1");
        const LiveIngestPlan async = runTask(buildLiveIngestPlanInIsolate(rows, names, preferred, "s1"));
        EXPECT_TRUE(samePlan(direct, async));
        // Counts channels, not listings, so families do not lower it.
        EXPECT_EQ(direct.liveCount(), n);
        EXPECT_EQ(runTask(liveContentFingerprintAsync(rows)), liveContentFingerprint(rows));
    }
}

TEST(LiveIngestPlan, FamilyListingShowsThePreferredMemberWithTheFamilysCounts) {
    // Stream 11 is b, so the listing takes its id, group and title from b although a has the
    // better quality. The variant count and the catch-up days still describe the whole family: 3
    // members, and 5 as the largest of 1, 5 and 2.
    const PackedRows rows = rowsOf({planChannel("a", "s1", "Canal+ FHD", "Sports", "10", 1),
                                    planChannel("b", "s1", "Canal+ HD", "Films", "11", 5),
                                    planChannel("c", "s1", "Canal+ SD", "Sports", "12", 2)});
    const LiveIngestPlan plan = buildLiveIngestPlan(rows, {}, {{"s1|name:canal+", "11"}}, "s1");
    ASSERT_EQ(plan.listingRows.size(), 1u);
    const PackedRow &listing = plan.listingRows.front();
    const QStringList keys{"id",         "source_id",    "group_name",  "family_key", "variant_count",
                           "sort_title", "search_title", "catchup_days"};
    QStringList got;
    for (const auto &e : listing.entries())
        got.append(e.first);
    // Checks the column names in their order, not just their presence.
    EXPECT_EQ(got, keys);
    EXPECT_EQ(listing.text(u"id"), "b");
    EXPECT_EQ(listing.text(u"group_name"), "Films");
    EXPECT_EQ(listing.text(u"sort_title"), "canal+ hd");
    // The title is reduced to "canal", without its quality and the plus sign, and is followed by
    // the group and the stream id, all in lower case.
    EXPECT_EQ(listing.text(u"search_title"), "canal films 11");
    EXPECT_EQ(listing.integer(u"variant_count"), 3);
    EXPECT_EQ(listing.integer(u"catchup_days"), 5);
    ASSERT_EQ(plan.variantRows.size(), 3u);
    for (qint64 i = 0; i < 3; ++i) {
        // Variants keep the quality order a, b, c with ranks 0, 1 and 2; the saved choice changes
        // the listing but not the ranks.
        EXPECT_EQ(plan.variantRows[static_cast<size_t>(i)].text(u"channel_id"), QString(QChar(char16_t(u'a' + i))));
        EXPECT_EQ(plan.variantRows[static_cast<size_t>(i)].integer(u"rank"), i);
    }
    // Without a saved choice the best quality represents the family.
    EXPECT_EQ(buildLiveIngestPlan(rows, {}, {}, "s1").listingRows.front().text(u"id"), "a");
}

TEST(LiveIngestPlan, ChannelsWithoutSourceOrGroup) {
    const LiveIngestPlan plan =
        buildLiveIngestPlan(rowsOf({planChannel("x", "", "Lonely HD", "")}), {}, {}, "s1");
    ASSERT_EQ(plan.listingRows.size(), 1u);
    const PackedRow &listing = plan.listingRows.front();
    // Without a source on the channel there is no family key, so no variant rows follow, and the
    // title alone does not make a family.
    EXPECT_TRUE(listing.isNull(u"family_key"));
    EXPECT_TRUE(listing.isNull(u"group_name"));
    EXPECT_EQ(listing.integer(u"variant_count"), 1);
    // The source of a listing is the one passed to the builder, not the empty one on the channel.
    EXPECT_EQ(listing.text(u"source_id"), "s1");
    EXPECT_TRUE(plan.variantRows.empty());
}

TEST(LiveIngestPlan, ContentFingerprintCoversEveryStoredColumn) {
    const MediaItem base = planChannel("c1", "s1", "T", "G", "5");
    const QString fp = liveContentFingerprint(rowsOf({base}));
    // The stored text: the row count, then per row every column in table order.
    const QByteArray text = "1\nc1\ts1\tT\thttp://h/c1\tiptvM3u\t\tG\t\t\t5\t\t\t0\t\t0";
    EXPECT_EQ(fp, QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex()));
    // Each copy differs from the base in one field, so every comparison below tests that field
    // alone.
    std::vector<MediaItem> changed(7, base);
    changed[0].group = "Other";
    changed[1].channelId = "9";
    changed[2].channelName = "Name";
    changed[3].origin = MediaOrigin::iptvXtream;
    changed[4].serverItemId = "srv";
    changed[5].httpHeaders = {{"X-Kivo-Drm", "widevine"}};
    changed[6].thumbnailUrl = "http://h/logo.png";
    for (const auto &item : changed)
        EXPECT_NE(liveContentFingerprint(rowsOf({item})), fp);
}

TEST(LiveIngestPlan, IndexFingerprintCountsTheGuideNamesSent) {
    // Reads as row count, first id, last id and number of guide names. The names count as passed
    // in, although no channel here refers to them.
    EXPECT_EQ(liveIndexFingerprint(rowsOf({planChannel("a", "s", "A"), planChannel("b", "s", "B"),
                                           planChannel("c", "s", "C")}),
                                   {{"1", "x"}, {"2", "y"}}),
              "3|a|c|2");
    PackedRows rows;
    for (int i = 0; i < 10; ++i) {
        MediaItem item = planChannel(QStringLiteral("c%1").arg(i), "s", "T");
        // The ids carry blanks on purpose: " e1 " must still find the name stored under "e1".
        item.epgChannelId = QStringLiteral(" e%1 ").arg(i % 4); // four distinct ids
        rows.push_back(packLiveChannelRow(item));
    }
    GuideDisplayNames few, many;
    for (int i = 0; i < 300; ++i)
        few.insert(QStringLiteral("e%1").arg(i), "N");
    for (int i = 0; i < 600; ++i)
        many.insert(QStringLiteral("e%1").arg(i), "N");
    // The smaller name set is counted whole, 300 names. The larger one is first narrowed to the
    // ids that the rows use, which leaves 4.
    EXPECT_TRUE(buildLiveIngestPlan(rows, few, {}, "s").indexFingerprint.endsWith("|300"));
    EXPECT_TRUE(buildLiveIngestPlan(rows, many, {}, "s").indexFingerprint.endsWith("|4"));
    EXPECT_EQ(scopedEpgDisplayNamesForPacked(rows, many).size(), 4);
    // Without rows no guide id is in use, so no name is kept.
    EXPECT_TRUE(scopedEpgDisplayNamesForPacked({}, many).isEmpty());
}

TEST(LiveChannelRows, PackingAndSanitising) {
    MediaItem item = planChannel("c1", "", "T");
    item.isAdult = true;
    const PackedRow row = packLiveChannelRow(item);
    QStringList keys;
    for (const auto &e : row.entries())
        keys.append(e.first);
    // A packed row holds every column in table order, with nulls for missing values instead of
    // left-out keys.
    EXPECT_EQ(keys, LiveColumns::all());
    EXPECT_TRUE(row.isNull(LiveColumns::httpHeadersJson));
    EXPECT_EQ(row.integer(LiveColumns::isAdult), 1);
    EXPECT_EQ(row.text(LiveColumns::sourceId), "");
    // A row that is already complete and in order passes through unchanged.
    EXPECT_EQ(sanitizeLiveChannelRow(row), row);
    PackedRow extra{{"position", qint64(4)}, {"title", "T"}, {"id", "c1"}, {"group_name", QVariant()}};
    // Drops the unknown "position" key and puts id before title, as in the table. The null group
    // is kept, and columns absent from the input are not added.
    const PackedRow clean = sanitizeLiveChannelRow(extra);
    keys.clear();
    for (const auto &e : clean.entries())
        keys.append(e.first);
    EXPECT_EQ(keys, (QStringList{"id", "title", "group_name"}));
    EXPECT_TRUE(runTask(packLiveChannelRowsYielding({})).empty());
    // Equal items are not merged; each one gives its own row.
    EXPECT_EQ(runTask(packLiveChannelRowsYielding({item, item})).size(), 2u);
}

TEST(LiveChannelRows, CompactRowsKeepEveryColumnAndTheFingerprint) {
    // Accented Latin, a symbol and Cyrillic are included so that the conversion to UTF-8 and back
    // is tested on characters of several byte lengths.
    MediaItem full = planChannel("c1", "s1", QStringLiteral("Télé 1 ✓ HD"), QStringLiteral("Грудь"), "42", 3);
    full.thumbnailUrl = "http://h/logo.png";
    full.channelId = "7";
    full.channelName = QStringLiteral("Télé");
    full.epgChannelId = "tele.fr";
    full.serverItemId = "srv";
    full.httpHeaders = {{"X-Kivo-Drm", "widevine"}};
    full.isAdult = true;
    const MediaItem bare = planChannel("c2", "", "", "");
    // Tests one channel with nearly everything set and one with nearly nothing, each converted in
    // both directions.
    for (const MediaItem &item : {full, bare}) {
        const PackedRow packed = packLiveChannelRow(item);
        const LiveChannelRow row = liveChannelRow(item);
        EXPECT_EQ(row.toPacked(), packed);
        EXPECT_EQ(LiveChannelRow::fromPacked(packed), row);
    }
    const LiveChannelRow row = liveChannelRow(full);
    EXPECT_EQ(row.text(LiveChannelRow::title), QStringLiteral("Télé 1 ✓ HD"));
    EXPECT_EQ(row.catchupDays(), 3);
    EXPECT_TRUE(row.isAdult());
    const LiveChannelRow empty = liveChannelRow(bare);
    // A missing source is stored as empty text, whereas a missing group or missing headers are
    // null. Code that tests for null must keep the two cases apart.
    EXPECT_FALSE(empty.isNull(LiveChannelRow::sourceId));
    EXPECT_TRUE(empty.utf8(LiveChannelRow::sourceId).isEmpty());
    EXPECT_TRUE(empty.isNull(LiveChannelRow::groupName));
    EXPECT_TRUE(empty.isNull(LiveChannelRow::httpHeadersJson));

    // By name, in any order; absent texts are null, integers from numbers only.
    const PackedRow loose{{"title", "T"}, {"is_adult", qint64(1)}, {"id", "c9"}, {"stream_id", qint64(12)},
                          {"catchup_days", "x"}, {"position", qint64(4)}, {"group_name", QVariant()}};
    // Conversion is one-sided: the number 12 under stream_id is read as the text "12", but the
    // text "x" under catchup_days is not a number and gives 0.
    const LiveChannelRow read = LiveChannelRow::fromPacked(loose);
    EXPECT_EQ(read.text(LiveChannelRow::id), "c9");
    EXPECT_EQ(read.text(LiveChannelRow::streamId), "12");
    EXPECT_TRUE(read.isNull(LiveChannelRow::groupName));
    EXPECT_TRUE(read.isNull(LiveChannelRow::playUrl));
    EXPECT_EQ(read.catchupDays(), 0);
    EXPECT_TRUE(read.isAdult());

    const PackedRows rows = generated(50);
    const LiveChannelRows compact = liveChannelRowsOf(rows);
    // Both row forms must hash to the same value, so that a fingerprint from one can be compared
    // with a fingerprint from the other.
    EXPECT_EQ(liveRowsContentFingerprint(compact), liveContentFingerprint(rows));
    // Repeats the comparison with non-Latin text, headers and null columns, which the generated
    // rows above lack or do not vary.
    EXPECT_EQ(liveRowsContentFingerprint(liveChannelRowsOf(rowsOf({full, bare}))),
              liveContentFingerprint(rowsOf({full, bare})));
    EXPECT_EQ(liveRowsContentFingerprint({}), "0");
}

} // namespace

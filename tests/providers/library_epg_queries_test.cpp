/*
 * Tests the guide queries over three supplies of programmes: a merged list in memory, the
 * programme database read through a window cache, and guides fetched per channel from an Xtream
 * panel or a Plex server. Queries answer at once from what is cached; a database miss answers
 * nothing and starts a load in the background. Landed loads raise the library's guide revision,
 * which drops memoised answers and lets callers ask what was written since. The fixtures build on
 * one another and take the time from a manual clock, so programme times are set relative to now.
 */
#include "library_fixture.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/sources/library_sources.h"

#include "models/epg_program.h"
#include "services/database/epg_program_db.h"
#include "services/iptv/epg_channel_matcher.h"
#include "services/iptv/xtream/xtream_client.h"

#include "services/iptv/xtream/fake_xtream_panel.h"
#include "services/media_server/plex_client.h"
#include "support/fake_plex_server.h"

#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

constexpr qint64 kQueryHour = 3'600'000;
constexpr qint64 kQueryDay = 24 * kQueryHour;
// The source id that panelChannel gives its items; it has to match the panel's entry in the source
// list for a fetch to reach the panel.
const QString kPanelId = QStringLiteral("src1");

class EpgQueriesTest : public LibraryFixture {
protected:
    qint64 now() const { return clock.nowMs(); }
    static DateTime at(qint64 ms) { return DateTime::fromMsSinceEpoch(ms); }

    static EpgProgram programme(const QString &channel, qint64 startMs, qint64 endMs, const QString &title) {
        EpgProgram p;
        p.channelId = channel;
        p.title = title;
        p.start = at(startMs);
        p.end = at(endMs);
        return p;
    }
    // Ten hour-long programmes P0..P9; P2 started half an hour ago.
    std::vector<EpgProgram> tenHours(const QString &channel) const {
        std::vector<EpgProgram> out;
        // Now lies in the middle of P2, which runs from half an hour ago to half an hour ahead. P0
        // began 2.5 hours ago and P9 ends in 7.5 hours, with no gaps between the programmes.
        const qint64 first = now() - 2 * kQueryHour - kQueryHour / 2;
        for (int i = 0; i < 10; ++i)
            out.push_back(programme(channel, first + i * kQueryHour, first + (i + 1) * kQueryHour,
                                    QStringLiteral("P") + QString::number(i)));
        return out;
    }
    // The channel id and the guide id are separate: the first names the list entry, the second
    // links it to programmes. Several channels can therefore share one guide.
    static MediaItem channel(const QString &id, const QString &epgId, std::int64_t catchupDays = 0,
                             const QString &sourceId = QStringLiteral("m3u")) {
        MediaItem m = item(id, sourceId, MediaKind::live, MediaOrigin::iptvM3u);
        m.title = id.toUpper();
        m.epgChannelId = epgId;
        m.catchupDays = catchupDays;
        return m;
    }
    // Puts the programmes straight into the guide state, without any feed being loaded. The second
    // source has its guide switched off, which lets a test compare two channels that differ only
    // in their source.
    LibraryProvider &memoryGuide(std::vector<EpgProgram> programmes) {
        LibraryProvider &library = makeLibrary();
        IptvSource off = source(QStringLiteral("off"));
        off.epgEnabled = false;
        library.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("m3u")), off}));
        library.guide().state().epgPrograms = makeSharedList(std::move(programmes));
        library.state().epgChannelNames = {{QStringLiteral("c1"), QStringLiteral("One")},
                                           {QStringLiteral("c2"), QStringLiteral("Two")}};
        return library;
    }
    static QStringList titles(const QList<EpgProgram> &list) {
        QStringList out;
        for (const EpgProgram &p : list)
            out.append(p.title);
        return out;
    }
    // The dash makes a missing programme comparable with the expected strings in the tables,
    // without a separate check for an empty optional.
    static QString titleOf(const std::optional<EpgProgram> &p) { return p ? p->title : QStringLiteral("-"); }
};

TEST_F(EpgQueriesTest, MomentNeighboursAndNearbyComeFromTheMergedGuide) {
    LibraryProvider &library = memoryGuide(tenHours(QStringLiteral("c1")));
    const MediaItem one = channel(QStringLiteral("one"), QStringLiteral("c1"));
    const qint64 p0 = now() - 2 * kQueryHour - kQueryHour / 2;

    // A programme owns the time from its start up to, but not including, its end. At p0 plus three
    // hours P2 has ended and P3 begins, so one millisecond earlier still gives P2. The tenth hour
    // is the end of P9 and matches nothing.
    const struct {
        const char *name;
        qint64 moment;
        const char *expected;
    } moments[] = {
        {"now", now(), "P2"},
        {"a start belongs to its programme", p0 + 3 * kQueryHour, "P3"},
        {"just before a start", p0 + 3 * kQueryHour - 1, "P2"},
        {"before the guide", p0 - 1, "-"},
        {"the end is exclusive", p0 + 10 * kQueryHour, "-"},
    };
    for (const auto &c : moments)
        EXPECT_EQ(titleOf(library.guide().programAt(one, at(c.moment))), QString::fromLatin1(c.expected))
            << c.name;
    // Without a moment the query uses the clock, so it has to agree with the first row of the
    // table.
    EXPECT_EQ(titleOf(library.guide().programAt(one)), QStringLiteral("P2"));
    EXPECT_EQ(titleOf(library.guide().nowPlayingFor()(one)), QStringLiteral("P2"));

    EXPECT_EQ(titleOf(library.guide().nextProgramFor(one)), QStringLiteral("P3"));
    EXPECT_EQ(titleOf(library.guide().nextProgramFor(one, at(p0 + 3 * kQueryHour))), QStringLiteral("P4"))
        << "strictly after the moment";
    EXPECT_EQ(titleOf(library.guide().previousProgramFor(one)), QStringLiteral("P1"));

    // The count after the moment comes before the count before it. In the first row the moment is
    // one minute into P1: two programmes back would pass the start, so only P0 is added, and four
    // ahead reach P5. Outside the guide the nearest programme serves as the centre: P9 after its
    // end, P0 before its start.
    const struct {
        const char *name;
        int after;
        int before;
        qint64 moment;
        QStringList expected;
    } nearby[] = {
        {"clamped at the start", 4, 2, p0 + kQueryHour + 60'000, {"P0", "P1", "P2", "P3", "P4", "P5"}},
        {"one each side of now", 1, 1, now(), {"P1", "P2", "P3"}},
        {"clamped at the end", 3, 0, p0 + 8 * kQueryHour, {"P8", "P9"}},
        {"after the guide: the last started", 0, 1, p0 + 20 * kQueryHour, {"P8", "P9"}},
        {"before the guide: the first", 1, 5, p0 - kQueryHour, {"P0", "P1"}},
    };
    for (const auto &c : nearby)
        EXPECT_EQ(titles(library.guide().nearbyPrograms(one, c.after, c.before, at(c.moment))), c.expected)
            << c.name;

    // An unknown channel and a channel whose source has its guide off get nothing.
    EXPECT_FALSE(library.guide().programAt(channel(QStringLiteral("x"), QStringLiteral("nope"))));
    // Same channel id and guide id as the channel above, so only the source can be the cause of
    // the empty answers.
    const MediaItem off = channel(QStringLiteral("one"), QStringLiteral("c1"), 0, QStringLiteral("off"));
    EXPECT_FALSE(library.guide().programAt(off));
    EXPECT_TRUE(library.guide().nearbyPrograms(off, 2, 2).isEmpty());
    EXPECT_TRUE(library.guide().guideFor(off).isEmpty());
}

TEST_F(EpgQueriesTest, DefaultWindowReachesBackOverTheCatchUpDaysAndOneDayAhead) {
    std::vector<EpgProgram> list;
    // The offsets lie on both sides of the limits under test: eight days back and 25 hours ahead
    // should fall outside the default window, 23 hours ahead inside. Each title is the start
    // offset in hours, so -2 days reads as -48h.
    for (const qint64 startOffset :
         {-8 * kQueryDay, -6 * kQueryDay, -4 * kQueryDay, -2 * kQueryDay, 23 * kQueryHour, 25 * kQueryHour})
        list.push_back(programme(QStringLiteral("c1"), now() + startOffset,
                                 now() + startOffset + kQueryHour / 2,
                                 QString::number(startOffset / kQueryHour) + QStringLiteral("h")));
    LibraryProvider &library = memoryGuide(list);
    // With three catch-up days the window reaches back 72 hours: the programme at -48h is kept and
    // the one at -96h is dropped.
    EXPECT_EQ(titles(library.guide().guideFor(channel(QStringLiteral("a"), QStringLiteral("c1"), 3))),
              (QStringList{"-48h", "23h"}));
    // Zero catch-up days do not mean an empty past: a default reach applies, long enough for -144h
    // and too short for -192h.
    EXPECT_EQ(titles(library.guide().guideFor(channel(QStringLiteral("b"), QStringLiteral("c1"), 0))),
              (QStringList{"-144h", "-96h", "-48h", "23h"}));
    // Explicit bounds replace the default window. The programme at -96h starts exactly on the
    // upper bound and is still returned, while the one at -48h lies beyond it.
    EXPECT_EQ(titles(library.guide().guideFor(channel(QStringLiteral("b"), QStringLiteral("c1")),
                                              at(now() - 9 * kQueryDay), at(now() - 4 * kQueryDay))),
              (QStringList{"-192h", "-144h", "-96h"}))
        << "a programme touching either end counts";

    // A new guide list is picked up by the next query.
    library.guide().state().epgPrograms = makeSharedList(tenHours(QStringLiteral("c1")));
    // The revision was not raised here, so the query has to notice by itself that the list was
    // replaced.
    EXPECT_EQ(titleOf(library.guide().programAt(channel(QStringLiteral("a"), QStringLiteral("c1")))),
              QStringLiteral("P2"));
}

TEST_F(EpgQueriesTest, OwnChannelGuideComesFirstAndOnNowFollowsThePins) {
    LibraryProvider &library = memoryGuide(tenHours(QStringLiteral("c1")));
    MediaItem one = channel(QStringLiteral("one"), QStringLiteral("c1"));
    MediaItem two = channel(QStringLiteral("two"), QStringLiteral("c2"));
    MediaItem three = channel(QStringLiteral("three"), QString());
    // This channel has no guide id, so its programmes can come only from the per-channel store,
    // which is keyed by the stream id.
    three.streamId = QStringLiteral("s3");
    MediaItem dark = channel(QStringLiteral("dark"), QStringLiteral("c9"));
    library.catalog = makeSharedList<MediaItem>({one, two, three, dark});
    library.guide().state().guideByChannel.insert(
        QStringLiteral("s3"),
        {programme(QStringLiteral("s3"), now() - kQueryHour, now() + kQueryHour, QStringLiteral("Own"))});
    EXPECT_EQ(titleOf(library.guide().programAt(three)), QStringLiteral("Own"));

    // The early return matters for the next check: a memo stored for a limit of 0 would hold no
    // channels.
    EXPECT_TRUE(library.guide().onNowChannels(0).empty());
    EXPECT_FALSE(library.state().onNowCache) << "a limit below 1 leaves the memo alone";

    std::vector<LiveOnNowEntry> onNow = library.guide().onNowChannels(5);
    ASSERT_EQ(onNow.size(), 2u) << "c2 and c9 have no programmes";
    EXPECT_EQ(onNow[0].channel.id, QStringLiteral("one"));
    EXPECT_EQ(onNow[0].program.title, QStringLiteral("P2"));
    EXPECT_EQ(onNow[1].channel.id, QStringLiteral("three"));
    // A smaller limit cuts the answer short but must not shrink the memo, as the call with limit 2
    // further down relies on it.
    EXPECT_EQ(library.guide().onNowChannels(1).size(), 1u);

    // The memo lives until the revision moves.
    library.guide().state().guideByChannel.remove(QStringLiteral("s3"));
    // The removed guide still counts here. Two entries can come only from the memo filled with
    // limit 5, since a fresh scan would find just one.
    EXPECT_EQ(library.guide().onNowChannels(2).size(), 2u);
    ++library.epgRevision;
    EXPECT_EQ(library.guide().onNowChannels(2).size(), 1u);

    // Pinned channels come first.
    library.state().favoriteChannelItems = makeSharedList<MediaItem>({two, one});
    ++library.epgRevision;
    onNow = library.guide().onNowChannels(5);
    ASSERT_FALSE(onNow.empty());
    EXPECT_EQ(onNow[0].channel.id, QStringLiteral("one"));
    EXPECT_EQ(onNow.size(), 1u) << "the pin and the listed channel are one entry";
}

class EpgDatabaseQueriesTest : public EpgQueriesTest {
protected:
    // Fills the programme database with the ten-hour guide for each id and then switches the guide
    // state over to it. The in-memory list stays unset, so programmes can be found only by reading
    // the database.
    LibraryProvider &databaseGuide(const QStringList &guideIds) {
        LibraryProvider &library = makeLibrary();
        library.sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("m3u"))}));
        QMap<QString, QString> names;
        PackedRows rows;
        for (const QString &id : guideIds) {
            names.insert(id, id.toUpper());
            // Start and end are stored as milliseconds since the epoch, and the optional texts as
            // null values.
            for (const EpgProgram &p : tenHours(id))
                rows.push_back(PackedRow{{QStringLiteral("channel_id"), p.channelId},
                                         {QStringLiteral("start_ms"), qint64(p.start.msSinceEpoch())},
                                         {QStringLiteral("end_ms"), qint64(p.end.msSinceEpoch())},
                                         {QStringLiteral("title"), p.title},
                                         {QStringLiteral("description"), QVariant()},
                                         {QStringLiteral("image_url"), QVariant()},
                                         {QStringLiteral("catchup_id"), QVariant()},
                                         {QStringLiteral("has_archive"), 0}});
        }
        const QString feed = QStringLiteral("http://guide.invalid/feed.xml");
        // Names and programmes go in under the same feed address.
        runTask(library.epgDb().insertChannels(feed, names));
        runTask(library.epgDb().insertPrograms(feed, std::move(rows)));
        // The rows alone are not enough: the flag makes queries use the database, the count tells
        // ten programmes per id, and the alias index links a channel's guide id to the stored
        // names.
        library.guide().state().epgDbActive = true;
        library.guide().state().epgDbProgramCount = 10 * int(guideIds.size());
        library.state().epgChannelAliases =
            std::make_shared<const EpgChannelAliasIndex>(EpgChannelAliasIndex::fromChannelNames(names));
        return library;
    }
};

TEST_F(EpgDatabaseQueriesTest, AMissAnswersNoneAndTheLandedWindowRaisesTheRevision) {
    LibraryProvider &library = databaseGuide({QStringLiteral("c1")});
    const MediaItem one = channel(QStringLiteral("one"), QStringLiteral("c1"));
    Spy changed(&library, &LibraryProvider::changed);
    // Remembered before the first query, as a landing window raises the revision from this value.
    const int revision = library.epgRevision;

    EXPECT_FALSE(library.guide().programAt(one)) << "the window is not cached yet";
    // The pending set holds guide ids, not channel ids, so two channels on one guide share a
    // single load.
    EXPECT_TRUE(library.guide().state().xmltvGuidePrefetchIds.contains(QStringLiteral("c1")));
    EXPECT_FALSE(library.guide().programAt(one)) << "asking again starts no second load";
    ASSERT_TRUE(runUntil([&] { return library.epgRevision != revision; }));
    // Two queries missed but the revision rose by one, which confirms that only one load ran.
    EXPECT_EQ(library.epgRevision, revision + 1);
    EXPECT_GE(changed.count(), 1);
    // A finished load has to leave the pending set; otherwise its id would block later loads and
    // use up one of the slots.
    EXPECT_TRUE(library.guide().state().xmltvGuidePrefetchIds.isEmpty());

    EXPECT_EQ(titleOf(library.guide().programAt(one)), QStringLiteral("P2"));
    EXPECT_EQ(titleOf(library.guide().nextProgramFor(one)), QStringLiteral("P3"));
    EXPECT_EQ(titleOf(library.guide().previousProgramFor(one)), QStringLiteral("P1"));
    EXPECT_EQ(titles(library.guide().nearbyPrograms(one, 1, 1)), (QStringList{"P1", "P2", "P3"}));
    // No catalogue is set in this test, so the channel can reach the on-now list only through the
    // pins.
    const std::vector<LiveOnNowEntry> onNow = [&] {
        library.state().favoriteChannelItems = makeSharedList<MediaItem>({one});
        return library.guide().onNowChannels(3);
    }();
    ASSERT_EQ(onNow.size(), 1u);
    EXPECT_EQ(onNow[0].program.title, QStringLiteral("P2"));
    EXPECT_EQ(library.epgRevision, revision + 1) << "cached answers load nothing";
}

TEST_F(EpgDatabaseQueriesTest, AtMostEightWindowLoadsRunAndTheCacheKeepsTheNewest) {
    QStringList ids;
    for (int i = 0; i < 9; ++i)
        ids.append(QStringLiteral("g") + QString::number(i));
    LibraryProvider &library = databaseGuide(ids);
    for (const QString &id : ids)
        library.guide().scheduleXmltvGuidePrefetch(channel(id, id));
    // The ninth request is turned away, not queued: once the other eight have landed, its window
    // is still absent from the cache.
    EXPECT_EQ(library.guide().state().xmltvGuidePrefetchIds.size(), 8);
    EXPECT_FALSE(library.guide().state().xmltvGuidePrefetchIds.contains(QStringLiteral("g8")));
    ASSERT_TRUE(runUntil([&] { return library.guide().state().xmltvGuidePrefetchIds.isEmpty(); }));
    EXPECT_FALSE(library.guide().state().xmltvGuideCache.contains(QStringLiteral("g8")));

    // A later query schedules the ninth.
    EXPECT_FALSE(library.guide().programAt(channel(QStringLiteral("g8"), QStringLiteral("g8"))));
    ASSERT_TRUE(
        runUntil([&] { return library.guide().state().xmltvGuideCache.contains(QStringLiteral("g8")); }));
    EXPECT_EQ(library.guide().state().xmltvGuideCache.value(QStringLiteral("g8")).size(), 10);

    // The window cache keeps the 96 most recently stored ids.
    for (int i = 0; i < 100; ++i)
        library.guide().rememberXmltvGuide(QStringLiteral("x") + QString::number(i), {});
    library.guide().rememberXmltvGuide(QStringLiteral("x4"), {});
    EXPECT_EQ(library.guide().state().xmltvGuideCache.size(), 96);
    EXPECT_FALSE(library.guide().state().xmltvGuideCache.contains(QStringLiteral("x3")));
    EXPECT_TRUE(library.guide().state().xmltvGuideCache.contains(QStringLiteral("x4")))
        << "stored again, so kept";
    // Storing an id again moves it to the end of the eviction order without adding a second entry,
    // so the size stays at 96.
    EXPECT_EQ(library.guide().state().xmltvGuideCacheOrder.last(), QStringLiteral("x4"));
}

TEST_F(EpgDatabaseQueriesTest, FetchingAChannelGuideReadsItsWindowAndRaisesTheRevisionOnce) {
    LibraryProvider &library = databaseGuide({QStringLiteral("c1")});
    const MediaItem one = channel(QStringLiteral("one"), QStringLiteral("c1"));
    const int revision = library.epgRevision;
    // Unlike a plain query, the fetch waits for the database and returns all ten programmes on the
    // first call.
    EXPECT_EQ(runTask(library.guide().fetchChannelGuide(one)).size(), 10);
    EXPECT_EQ(library.epgRevision, revision + 1);
    EXPECT_EQ(runTask(library.guide().fetchChannelGuide(one)).size(), 10);
    EXPECT_EQ(library.epgRevision, revision + 1) << "served from the channel cache";
}

TEST_F(EpgDatabaseQueriesTest, GuideRevisionsNameTheChannelsTheyWrote) {
    LibraryProvider &library = databaseGuide({QStringLiteral("c1"), QStringLiteral("c2"), QStringLiteral("c3")});
    const MediaItem one = channel(QStringLiteral("one"), QStringLiteral("c1"));
    const MediaItem two = channel(QStringLiteral("two"), QStringLiteral("c2"));
    // Another channel on the same guide channel as `one`.
    const MediaItem twin = channel(QStringLiteral("twin"), QStringLiteral("c1"));
    const MediaItem three = channel(QStringLiteral("three"), QStringLiteral("c3"));
    LibraryGuide &guide = library.guide();
    const int start = library.epgRevision;
    // An empty set and no value mean different things: here nothing was written since the
    // revision, while no value means that the writes cannot be told and everything may have
    // changed.
    ASSERT_TRUE(guide.guideWritesSince(start));
    EXPECT_TRUE(guide.guideWritesSince(start)->isEmpty());

    runTask(guide.fetchChannelGuides({one, two}, 2));
    std::optional<GuideWrites> writes = guide.guideWritesSince(start);
    ASSERT_TRUE(writes);
    // Each fetch records two names: the key of the channel it was made for and the guide id whose
    // window was read. The channels have no stream id, so their keys equal their ids.
    EXPECT_EQ(writes->channelKeys, (QSet<QString>{QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_EQ(writes->guideIds, (QSet<QString>{QStringLiteral("c1"), QStringLiteral("c2")}));
    EXPECT_TRUE(guide.guideWritesTouch(*writes, one));
    EXPECT_TRUE(guide.guideWritesTouch(*writes, twin)) << "its guide window was written";
    EXPECT_FALSE(guide.guideWritesTouch(*writes, three));

    // A window landing in the background names its guide channel only.
    const int afterBatch = library.epgRevision;
    // The miss is intended: it starts the background load whose landing is examined next.
    EXPECT_FALSE(guide.programAt(three));
    ASSERT_TRUE(runUntil([&] { return library.epgRevision != afterBatch; }));
    writes = guide.guideWritesSince(afterBatch);
    ASSERT_TRUE(writes);
    EXPECT_TRUE(writes->channelKeys.isEmpty());
    EXPECT_EQ(writes->guideIds, (QSet<QString>{QStringLiteral("c3")}));
    // Asked from the older revision, the answer joins the batch and the later window.
    EXPECT_TRUE(guide.guideWritesSince(start)->guideIds.contains(QStringLiteral("c3")));

    // A revision raised elsewhere, a whole guide dropped, a revision ahead:
    // nothing can be named.
    const int beforeRaise = library.epgRevision;
    // Raised directly, with no note of what was written. Any span that includes this step can no
    // longer be named, hence the missing answers from both earlier revisions.
    ++library.epgRevision;
    EXPECT_FALSE(guide.guideWritesSince(beforeRaise));
    EXPECT_FALSE(guide.guideWritesSince(start));
    EXPECT_FALSE(guide.guideWritesSince(library.epgRevision + 1));
    const int beforeDrop = library.epgRevision;
    guide.dropTransientMemoryCaches();
    // The stored guide of this channel has to go, or the fetch would be served from it and write
    // nothing.
    guide.state().guideByChannel.remove(QStringLiteral("two"));
    runTask(guide.fetchChannelGuide(two));
    // Makes sure the span under test is not empty, so the missing answer below comes from the
    // dropped guide and not from an unchanged revision.
    ASSERT_GT(library.epgRevision, beforeDrop);
    EXPECT_FALSE(guide.guideWritesSince(beforeDrop));
}

// An Xtream panel whose short guide answers `count` programmes.
class ChannelGuideFetchTest : public EpgQueriesTest {
protected:
    // The real Xtream client talks to the fake panel over HTTP, so the requests and the parsing of
    // answers are covered too. A plain playlist source stands beside the panel for channels that
    // must not reach it.
    LibraryProvider &panelLibrary() {
        LibraryProviderOptions o = options();
        o.clients.xtream = [](std::shared_ptr<HttpClient> http) {
            return std::make_shared<XtreamClient>(http);
        };
        LibraryProvider &library = makeLibraryWith(o);
        runTask(library.network().rebuildNetworkClients());
        library.sources().setList(makeSharedList<IptvSource>(
            {xtreamSource(panel.base(), std::nullopt, QStringLiteral("user"), QStringLiteral("pass")),
             source(QStringLiteral("m3u"))}));
        return library;
    }
    // Builds half-hour programmes that follow one another from the current second, so the first is
    // on air now. The panel's timestamps are in seconds, hence the division by 1000. A held answer
    // stays at the server until it is released, which keeps a fetch in progress for as long as a
    // test needs.
    void answerProgrammes(int count, bool held = false) {
        QByteArray listings;
        const qint64 first = now() / 1000;
        for (int i = 0; i < count; ++i) {
            if (i)
                listings += ',';
            listings += QStringLiteral(R"({"title":"Show %1","start_timestamp":%2,"stop_timestamp":%3})")
                            .arg(i)
                            .arg(first + i * 1800)
                            .arg(first + (i + 1) * 1800)
                            .toUtf8();
        }
        FakeResponse answer = FakeResponse::json("{\"epg_listings\":[" + listings + "]}");
        answer.held = held;
        panel.onAction(QStringLiteral("get_short_epg"), answer);
        // The second guide request answers with an empty list, so the programmes a test counts can
        // come only from the short guide.
        panel.onAction(QStringLiteral("get_simple_data_table"), FakeResponse::json(R"({"epg_listings":[]})"));
    }
    static MediaItem panelChannel(std::int64_t catchupDays,
                                  std::optional<QString> streamId = QStringLiteral("123")) {
        // The stream id is used to form the item id before it is moved into the item; without one
        // the id becomes x-none.
        MediaItem m = item(QStringLiteral("x-") + streamId.value_or(QStringLiteral("none")), kPanelId,
                           MediaKind::live, MediaOrigin::iptvXtream);
        m.streamId = std::move(streamId);
        m.catchupDays = catchupDays;
        return m;
    }
    // The hour-long programmes titled Seed stand in the store before a fetch, and their number
    // decides whether a catch-up channel's guide counts as complete.
    QList<EpgProgram> seeded(int n) const {
        QList<EpgProgram> out;
        for (int i = 0; i < n; ++i)
            out.append(programme(QStringLiteral("123"), now() + i * kQueryHour, now() + (i + 1) * kQueryHour,
                                 QStringLiteral("Seed")));
        return out;
    }
    qsizetype shortGuideRequests() const { return panel.requestsFor(QStringLiteral("get_short_epg")).size(); }

    FakeXtreamPanel panel{QStringLiteral("user"), QStringLiteral("pass")};
};

TEST_F(ChannelGuideFetchTest, CachedGuidesAreReusedUnlessACatchUpGuideIsShort) {
    LibraryProvider &library = panelLibrary();
    answerProgrammes(3);
    // A catch-up channel needs at least 40 cached programmes to skip the panel, so 39 and 40 sit
    // on both sides of the limit. Without catch-up a single programme is enough.
    const struct {
        const char *name;
        std::int64_t catchupDays;
        int seededCount;
        bool fetches;
    } cases[] = {
        {"catch-up channel with 39 cached", 2, 39, true},
        {"catch-up channel with 40 cached", 2, 40, false},
        {"no catch-up, any cached guide", 0, 1, false},
    };
    for (const auto &c : cases) {
        library.guide().state().guideByChannel.insert(QStringLiteral("123"), seeded(c.seededCount));
        // The panel keeps counting across the cases, so each one compares against the number
        // before its own fetch.
        const qsizetype before = shortGuideRequests();
        const QList<EpgProgram> got = runTask(library.guide().fetchChannelGuide(panelChannel(c.catchupDays)));
        EXPECT_EQ(shortGuideRequests() - before, c.fetches ? 1 : 0) << c.name;
        // After a fetch the answer replaces the cached guide, even when it is shorter: 39 seeded
        // programmes become 3.
        EXPECT_EQ(got.size(), c.fetches ? 3 : c.seededCount) << c.name;
        EXPECT_EQ(library.guide().state().guideByChannel.value(QStringLiteral("123")).size(), got.size())
            << c.name;
    }
}

TEST_F(ChannelGuideFetchTest, OneFetchPerChannelAndEmptyAnswersAreStored) {
    LibraryProvider &library = panelLibrary();
    answerProgrammes(4, true);
    const MediaItem ch = panelChannel(0);
    Spy changed(&library, &LibraryProvider::changed);
    const int revision = library.epgRevision;

    // The task is kept without being awaited. Once the server holds its request, the fetch is
    // known to be under way and the loading flag can be checked.
    QCoro::Task<QList<EpgProgram>> first = library.guide().fetchChannelGuide(ch);
    ASSERT_TRUE(runUntil([&] { return panel.server.heldCount() >= 1; }));
    EXPECT_TRUE(library.guide().isGuideLoading(ch));
    // A caller that arrives during the fetch gets what is stored so far, here nothing, and sends
    // no request of its own.
    EXPECT_TRUE(runTask(library.guide().fetchChannelGuide(ch)).isEmpty()) << "a second fetch does not wait";
    panel.server.releaseHeld();
    EXPECT_EQ(runTask(std::move(first)).size(), 4);
    EXPECT_FALSE(library.guide().isGuideLoading(ch));
    EXPECT_EQ(library.epgRevision, revision + 1);
    EXPECT_EQ(shortGuideRequests(), 1);
    // The first programme starts at the current second, so it is the one on air.
    EXPECT_EQ(titleOf(library.guide().programAt(ch)), QStringLiteral("Show 0"));
    EXPECT_GE(changed.count(), 1);

    // No stream id, or a plain playlist channel without guide programmes:
    // an empty guide is stored and the panel is not asked.
    const MediaItem noStream = panelChannel(0, std::nullopt);
    const MediaItem playlist = channel(QStringLiteral("pl"), QStringLiteral("c1"));
    for (const MediaItem &c : {noStream, playlist}) {
        EXPECT_TRUE(runTask(library.guide().fetchChannelGuide(c)).isEmpty()) << c.id.toStdString();
        // The entry has to exist even though it is empty: it marks the channel as already asked,
        // so a missing guide is not looked up again each time.
        EXPECT_TRUE(library.guide().state().guideByChannel.contains(LibraryGuide::guideChannelKey(c)));
    }
    EXPECT_EQ(shortGuideRequests(), 1);

    // A failing panel stores an empty guide too.
    panel.onAction(QStringLiteral("get_short_epg"), FakeResponse::json("{"));
    const MediaItem other = panelChannel(0, QStringLiteral("456"));
    EXPECT_TRUE(runTask(library.guide().fetchChannelGuide(other)).isEmpty());
    EXPECT_TRUE(library.guide().state().guideByChannel.contains(QStringLiteral("456")));
    // The loading flag must be cleared on failure too, or later fetches for this channel would be
    // turned away as already running.
    EXPECT_FALSE(library.guide().isGuideLoading(other));
}

TEST_F(ChannelGuideFetchTest, BatchFetchNotifiesOnceAtTheEnd) {
    LibraryProvider &library = panelLibrary();
    answerProgrammes(2);
    QList<MediaItem> channels;
    for (int i = 0; i < 5; ++i)
        channels.append(panelChannel(0, QString::number(200 + i)));
    Spy changed(&library, &LibraryProvider::changed);
    // Five channels with at most three at a time, so the batch needs more than one round.
    runTask(library.guide().fetchChannelGuides(channels, 3));
    // Lets pending events run first, so that a late extra notification would be counted as well.
    settle();
    EXPECT_EQ(shortGuideRequests(), 5);
    EXPECT_EQ(changed.count(), 1);
    for (const MediaItem &c : channels)
        EXPECT_EQ(library.guide().state().guideByChannel.value(*c.streamId).size(), 2);
    // An empty batch has to finish by itself and not wait for a fetch that was never started.
    runTask(library.guide().fetchChannelGuides({}, 4));
}

} // namespace

namespace {

// A Plex server whose DVR 12 guide answers two programmes on every date.
class PlexChannelGuideTest : public EpgQueriesTest {
protected:
    LibraryProvider &plexLibrary() {
        LibraryProviderOptions o = options();
        // The client factory captures a pointer to the fixture's clock, so the client and the
        // tests agree on the current time.
        ManualClock *manual = &clock;
        o.clients.plex = [manual](std::shared_ptr<HttpClient> http) {
            return std::make_shared<PlexClient>(http, PlexWebServices::defaults(), manual);
        };
        LibraryProvider &library = makeLibraryWith(o);
        runTask(library.network().rebuildNetworkClients());
        IptvSource plex(QStringLiteral("px"), QStringLiteral("Den"), IptvSourceType::plex, DateTime());
        plex.serverUrl = server.baseUrl();
        plex.password = QString::fromLatin1(FakePlexServer::kToken);
        library.sources().setList(makeSharedList<IptvSource>({plex, source(QStringLiteral("m3u"))}));
        const qint64 start = now() / 1000;
        const std::string grid =
            Json{{"MediaContainer",
                  {{"Metadata", Json::array({{{"title", "Later"}, {"beginsAt", start + 1800}, {"endsAt", start + 3600}},
                                             {{"title", "Now"}, {"beginsAt", start - 600}, {"endsAt", start + 1800}}})}}}}
                .dump();
        server.server.route("GET", QStringLiteral("/tv.plex.providers.epg.cloud:12/grid"),
                            FakeResponse::json(QByteArray::fromStdString(grid)));
        return library;
    }
    // The guide id doubles as the grid key sent to the server, and the stream id is derived from
    // it, so each guide id gives a channel with its own stored guide.
    static MediaItem plexChannel(const QString &serverItemId, const QString &epgId = QStringLiteral("grid-news")) {
        MediaItem m = item(QStringLiteral("plex-live-px-12-") + epgId, QStringLiteral("px"), MediaKind::live,
                           MediaOrigin::plex);
        m.streamId = QStringLiteral("tune-") + epgId;
        m.epgChannelId = epgId;
        m.serverItemId = serverItemId;
        return m;
    }

    FakePlexServer server;
};

} // namespace

TEST_F(PlexChannelGuideTest, APlexChannelGetsItsGuideFromItsServer) {
    LibraryProvider &library = plexLibrary();
    // Stored before the fetch, so the request has to carry this identifier and not a new one.
    runTask(library.store().savePlexClientId(QStringLiteral("profile-plex-id")));
    const int revision = library.epgRevision;
    const MediaItem news = plexChannel(QStringLiteral("live:12:5.1"));
    const QList<EpgProgram> guide = runTask(library.guide().fetchChannelGuide(news));
    // The server gives the same two programmes for whichever date is asked, so the result must
    // hold each once and in time order.
    EXPECT_EQ(titles(guide), (QStringList{"Now", "Later"}));
    EXPECT_EQ(library.epgRevision, revision + 1);
    EXPECT_EQ(titleOf(library.guide().programAt(news)), "Now");
    const RecordedRequest asked = *server.server.lastRequest(QStringLiteral("/tv.plex.providers.epg.cloud:12/grid"));
    EXPECT_EQ(asked.queryValue(QStringLiteral("channelGridKey")), "grid-news");
    EXPECT_EQ(asked.header("X-Plex-Client-Identifier"), "profile-plex-id");
    EXPECT_EQ(asked.header("X-Plex-Token"), FakePlexServer::kToken);

    // Without a live id a server's channel has no guide of its own; it is not asked again.
    server.server.clearRequests();
    // The server item id lacks the live prefix and the DVR number, so there is no grid to ask for.
    const MediaItem plain = plexChannel(QStringLiteral("31"), QStringLiteral("other"));
    EXPECT_TRUE(runTask(library.guide().fetchChannelGuide(plain)).isEmpty());
    EXPECT_TRUE(runTask(library.guide().fetchChannelGuide(plain)).isEmpty());
    // Counts requests to any path, so neither call reached the server, not even the first.
    EXPECT_EQ(server.server.requestCount(), 0);
}

TEST_F(PlexChannelGuideTest, TheProfilesPlexIdentifierIsMadeOnceAndKept) {
    LibraryProvider &library = plexLibrary();
    EXPECT_EQ(runTask(library.guide().fetchChannelGuide(plexChannel(QStringLiteral("live:12:5.1")))).size(), 2);
    // No identifier was saved in this test, so the value found here was made and stored during the
    // fetch.
    const std::optional<QString> made = runTask(library.store().loadPlexClientId());
    ASSERT_TRUE(made);
    EXPECT_EQ(server.server.lastRequest()->header("X-Plex-Client-Identifier"), made->toUtf8());
    // A different channel is needed: fetching the first one again would be answered from its
    // stored guide and send no request to compare.
    runTask(library.guide().fetchChannelGuide(plexChannel(QStringLiteral("live:12:7"), QStringLiteral("g7"))));
    EXPECT_EQ(server.server.lastRequest()->header("X-Plex-Client-Identifier"), made->toUtf8());
    // The store still holds the first identifier, so the second fetch neither replaced it nor made
    // one only for its own request.
    EXPECT_EQ(runTask(library.store().loadPlexClientId()), made);
}

/*
 * Exercises the list mode of the live TV guide tab over six channels and one seeded programme
 * guide. SetUp fixes the clock and time zone, fills the library, waits for the channel list and
 * then binds the tab to the view model. The tab flattens tvg-id groups, day headings, programmes
 * and notices into one list of rows; toggles, filters and searches rebuild it, and the tests look
 * rows up by kind and title. Expected labels follow from the fixed time and the seeded offsets, so
 * changing either changes the texts.
 */
#include "live_tv_fixture.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "screens/tv/live_tv_guide_tab.h"

#include "support/local_zone.h"

using namespace kivo;
using namespace kivo::test;

namespace {

constexpr std::int64_t kHourMs = 3'600'000;
// 2026-01-05 18:30 UTC, a Monday.
constexpr std::int64_t kNowMs = 1'767'637'800'000;

class LiveTvGuideTabTest : public LiveTvFixture {
protected:
    // The order counts: the clock first, then the library and its channels, then the model, and
    // the tab last, once the list is ready.
    void SetUp() override {
        LiveTvFixture::SetUp();
        // The clock takes microseconds, the constant is in milliseconds.
        clock.setNowUs(kNowMs * 1000);
        lib = &makeLibraryWith(options());
        lib->live().displaySupportsUhd = [] { return false; };
        lib->catalog = makeSharedList<MediaItem>();
        lib->sources().setList(makeSharedList<IptvSource>({source(kS1)}));
        lib->sources().setSourcesKnown(true);
        // Background syncs end at once, so nothing replaces the seeded channels.
        lib->sources().syncSourceHook = [](QString, SourceSyncOptions) -> QCoro::Task<> { co_return; };
        lib->categories = makeSharedList<IptvCategory>(
            {IptvCategory{QStringLiteral("s1:News"), QStringLiteral("News"), IptvCategoryKind::live, std::nullopt,
                          kS1, false},
             IptvCategory{QStringLiteral("s1:Kids"), QStringLiteral("Kids"), IptvCategoryKind::live, std::nullopt,
                          kS1, false}});
        runTask(lib->live().replaceLiveSourceInDb(channels(), kS1));
        // Hourly programmes from 36 hours back to 12 ahead, each from half past.
        QList<EpgProgram> guide;
        // 48 programmes, k from -36 to 11. k = 0 starts exactly now and is on air, k = -2 ended an
        // hour ago, and k = 5 runs from 23:30 to 00:30 across midnight.
        for (int k = -36; k < 12; ++k) {
            EpgProgram p;
            p.channelId = QStringLiteral("alpha.tv");
            p.start = DateTime::fromMsSinceEpoch(kNowMs + k * kHourMs);
            p.end = p.start.addMs(kHourMs);
            p.title = k == 5 ? QStringLiteral("Midnight Mass") : QStringLiteral("Show %1").arg(k);
            guide.append(p);
        }
        // The guide is stored under stream id 201, the one Alpha stream with catch-up, so the
        // group has programmes only if it reads them through that stream.
        lib->guide().state().guideByChannel.insert(QStringLiteral("201"), guide);
        makeModel();
        // Waits until the list is current, because the tab builds its groups from the model's
        // channels.
        openAll();
        model->setTabIndex(2);
        tab.setScreen(model.get());
        // A tab starts in grid mode, while these tests read the rows of the list.
        tab.setGridMode(false);
    }
    static MediaItem channel(const QString &id, const QString &title, const QString &streamId,
                             std::optional<QString> tvg, std::int64_t catchupDays, std::optional<QString> group) {
        MediaItem m(id, title, QStringLiteral("http://iptv.example.invalid/live/%1.ts").arg(streamId), MediaKind::live,
                    MediaOrigin::iptvM3u);
        m.sourceId = kS1;
        m.streamId = streamId;
        m.epgChannelId = std::move(tvg);
        m.catchupDays = catchupDays;
        m.group = std::move(group);
        return m;
    }
    // Each channel stands for one case: three Alpha streams share a tvg-id, one of them written
    // with spaces around it; Beta has a tvg-id but no catch-up; Gamma has catch-up but no tvg-id
    // and no group; Delta's blank tvg-id counts as none.
    static std::vector<MediaItem> channels() {
        const QString news = QStringLiteral("News");
        return {channel(QStringLiteral("a1"), QStringLiteral("Alpha HD"), QStringLiteral("200"),
                        QStringLiteral("alpha.tv"), 0, news),
                channel(QStringLiteral("a2"), QStringLiteral("Alpha FHD"), QStringLiteral("201"),
                        QStringLiteral(" alpha.tv "), 2, news),
                channel(QStringLiteral("a3"), QStringLiteral("Alpha SD"), QStringLiteral("202"),
                        QStringLiteral("alpha.tv"), 0, news),
                channel(QStringLiteral("b1"), QStringLiteral("Beta"), QStringLiteral("300"), QStringLiteral("beta.tv"),
                        0, QStringLiteral("Kids")),
                channel(QStringLiteral("c1"), QStringLiteral("Gamma"), QStringLiteral("400"), std::nullopt, 3,
                        std::nullopt),
                channel(QStringLiteral("d1"), QStringLiteral("Delta"), QStringLiteral("500"), QStringLiteral("  "), 0,
                        news)};
    }
    QStringList kinds() const {
        QStringList out;
        for (const auto &r : tab.rows().rows())
            out << r.kind;
        return out;
    }
    // An empty title matches the first row of that kind. The pointer leads into the current rows,
    // so look it up again after any call that rebuilds them.
    const LiveTvGuideRows::Row *find(const QString &kind, const QString &title = {}) const {
        for (const auto &r : tab.rows().rows())
            if (r.kind == kind && (title.isEmpty() || r.title == title))
                return &r;
        return nullptr;
    }
    // Like find, but gives the index that toggleGroup and playProgrammeRow take, or -1.
    int rowOf(const QString &kind, const QString &title = {}) const {
        const auto &rows = tab.rows().rows();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == kind && (title.isEmpty() || rows[i].title == title))
                return int(i);
        return -1;
    }

    // The expected times and dates are in UTC. Declared before the tab, so the zone is in place
    // when the tab is built and outlasts it.
    LocalZone utc{"UTC"};
    LiveTvGuideTab tab;
};

// Covers grouping, the choice of the representative stream, and the row texts for past, current
// and coming programmes.
TEST_F(LiveTvGuideTabTest, ThreeStreamsOfOneTvgIdMakeOneGroupWithThreeChips) {
    // "Catchup only" at the start: only the group with a catch-up stream.
    EXPECT_TRUE(tab.catchupOnly());
    // Catchup only is the starting state, so it does not count as an active filter; turning it off
    // does.
    EXPECT_FALSE(tab.filtersActive());
    EXPECT_EQ(kinds(), (QStringList{QStringLiteral("group"), QStringLiteral("divider")}));
    EXPECT_EQ(tab.countText(), u"1");
    // The list has one entry per family; the group lists the family's streams.
    ASSERT_EQ(model->channels().size(), 4u);
    // The group row is there at once, but its stream count is filled in later.
    ASSERT_TRUE(runUntil([&] { return find(QStringLiteral("group"))->subtitle.contains(u"3 streams"); }));
    const LiveTvGuideRows::Row *header = find(QStringLiteral("group"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->channel->id, u"a2") << "the first stream with catch-up speaks for the group";
    // The representative's tvg-id is the one seeded with spaces, so this also shows that it is
    // trimmed. The two days are that stream's own.
    EXPECT_EQ(header->subtitle, u"alpha.tv · 3 streams · 2d catchup · News");
    EXPECT_TRUE(header->startOver) << "the representative has catch-up and a programme airs";

    tab.toggleGroup(0);
    const LiveTvGuideRows::Row *chips = find(QStringLiteral("chips"));
    ASSERT_TRUE(chips);
    ASSERT_EQ(chips->chips.size(), 3);
    // Seeded as HD, FHD, SD, so this order comes from sorting by quality.
    EXPECT_EQ(chips->chips, (QStringList{QStringLiteral("FHD ★"), QStringLiteral("HD ★"), QStringLiteral("SD ★")}))
        << "the family's streams in quality order, each marked for its family's catch-up";

    // Programmes by day: yesterday, today and tomorrow, the one past midnight with both dates.
    QStringList days;
    for (const auto &r : tab.rows().rows())
        if (r.kind == u"day")
            days << r.title;
    // The guide runs from 4 Jan 06:30, 36 hours back, to a last start on 6 Jan 05:30, which
    // touches three days.
    EXPECT_EQ(days, (QStringList{QStringLiteral("Yesterday · Sun 4 Jan"), QStringLiteral("Today · Mon 5 Jan"),
                                 QStringLiteral("Tomorrow · Tue 6 Jan")}));
    const LiveTvGuideRows::Row *midnight = find(QStringLiteral("programme"), QStringLiteral("Midnight Mass"));
    ASSERT_TRUE(midnight);
    EXPECT_EQ(midnight->subtitle, u"Mon 5 Jan 23:30 – Tue 6 Jan 00:30 · Upcoming");
    // A programme still to come offers no action, unlike the airing and ended ones below.
    EXPECT_EQ(midnight->trailing, u"");
    const LiveTvGuideRows::Row *airing = find(QStringLiteral("programme"), QStringLiteral("Show 0"));
    ASSERT_TRUE(airing);
    EXPECT_EQ(airing->subtitle, u"18:30–19:30 · Now");
    EXPECT_TRUE(airing->bold);
    EXPECT_EQ(airing->trailing, u"restart");
    const LiveTvGuideRows::Row *ended = find(QStringLiteral("programme"), QStringLiteral("Show -2"));
    ASSERT_TRUE(ended);
    // Two hours back lies well within the stream's two days of catch-up.
    EXPECT_EQ(ended->subtitle, u"16:30–17:30 · Catchup");
    EXPECT_EQ(ended->trailing, u"catchup");

    // Collapsing leaves the header and its divider.
    tab.toggleGroup(0);
    EXPECT_EQ(kinds(), (QStringList{QStringLiteral("group"), QStringLiteral("divider")}));
}

// With the catch-up limit off, Beta's group and the heading for channels without a tvg-id join the
// list.
TEST_F(LiveTvGuideTabTest, CatchupOnlyOffShowsEveryGroupAndTheChannelsWithoutTvgId) {
    tab.setCatchupOnly(false);
    EXPECT_TRUE(tab.filtersActive());
    // Alpha and Beta; the count covers groups and leaves out Gamma under its heading.
    EXPECT_EQ(tab.countText(), u"2");
    ASSERT_TRUE(find(QStringLiteral("noTvgHeading")));
    EXPECT_EQ(find(QStringLiteral("noTvgHeading"))->title, u"Catchup without tvg-id (1)");
    const LiveTvGuideRows::Row *gamma = find(QStringLiteral("noTvg"));
    ASSERT_TRUE(gamma);
    EXPECT_EQ(gamma->title, u"Gamma");
    EXPECT_EQ(gamma->subtitle, u"Catchup · 3d");
    EXPECT_FALSE(find(QStringLiteral("noTvg"), QStringLiteral("Delta"))) << "no tvg-id and no catch-up: grid only";

    // Expanding a second group collapses the first.
    tab.toggleGroup(rowOf(QStringLiteral("group")));
    EXPECT_TRUE(find(QStringLiteral("group"))->expanded);
    // The row is looked up after the first expansion, which pushed Beta further down.
    tab.toggleGroup(rowOf(QStringLiteral("group"), QStringLiteral("Beta")));
    // Beta has no seeded guide, so a loading row shows until the lookup ends with nothing found.
    ASSERT_TRUE(runUntil([&] { return !find(QStringLiteral("loading")); }));
    EXPECT_FALSE(find(QStringLiteral("group"))->expanded);
    EXPECT_TRUE(find(QStringLiteral("group"), QStringLiteral("Beta"))->expanded);
    EXPECT_EQ(find(QStringLiteral("noEntries"))->title, u"No EPG entries for this tvg-id");
    EXPECT_FALSE(find(QStringLiteral("chips"))) << "one stream: no chips";

    // The category filter keeps the channels of that group only.
    tab.setCategoryFilterId(QStringLiteral("s1:Kids"));
    EXPECT_EQ(tab.categoryLabel(), u"Kids");
    EXPECT_EQ(tab.countText(), u"1");
    EXPECT_TRUE(find(QStringLiteral("group"), QStringLiteral("Beta")));
    // Gamma has no group, so a category filter removes it and the heading with it.
    EXPECT_FALSE(find(QStringLiteral("noTvgHeading")));
    // A category that went filters nothing, while the filters stay marked.
    tab.setCategoryFilterId(QStringLiteral("s1:Gone"));
    EXPECT_EQ(tab.categoryLabel(), u"All categories");
    // An id that matches no category behaves as if none were chosen: both groups are back.
    EXPECT_EQ(tab.countText(), u"2");
    tab.setCategoryFilterId(QString());
    tab.setCatchupOnly(true);
    // Both settings are at their starting values again, so no filter counts as active.
    EXPECT_FALSE(tab.filtersActive());
}

// A search that matches the channel keeps its whole guide; one that matches only programmes keeps
// the group but lists just those.
TEST_F(LiveTvGuideTabTest, SearchMatchesChannelsOrJustTheProgrammesThatMatch) {
    tab.toggleGroup(0);
    tab.setSearchText(QStringLiteral("alpha"));
    int programmes = 0;
    for (const auto &r : tab.rows().rows())
        programmes += r.kind == u"programme";
    // 48 programmes are seeded, so a result above 40 rules out a list narrowed to matching titles.
    EXPECT_GT(programmes, 40) << "a channel match lists all its programmes";

    tab.setSearchText(QStringLiteral("midnight"));
    EXPECT_EQ(tab.countText(), u"1");
    QStringList titles;
    for (const auto &r : tab.rows().rows())
        if (r.kind == u"programme")
            titles << r.title;
    EXPECT_EQ(titles, QStringList{QStringLiteral("Midnight Mass")});

    tab.setSearchText(QStringLiteral("zzz"));
    // The notice replaces all other rows, so no group header is left without content.
    EXPECT_EQ(kinds(), QStringList{QStringLiteral("noMatch")});
    EXPECT_EQ(find(QStringLiteral("noMatch"))->title,
              u"No EPG groups match. Try another search, category, or turn off “Catchup only”.");
    EXPECT_EQ(tab.countText(), u"0");
}

// The row is labelled as catch-up, yet playing it needs archive details that the seeded channel
// does not have, so the tab explains instead of navigating.
TEST_F(LiveTvGuideTabTest, AProgrammeWithoutArchivePlaybackShowsTheSnackBar) {
    tab.toggleGroup(0);
    const int row = rowOf(QStringLiteral("programme"), QStringLiteral("Show -2"));
    ASSERT_GE(row, 0);
    tab.playProgrammeRow(row);
    ASSERT_TRUE(runUntil([&] { return messenger.showing(); }));
    EXPECT_EQ(messenger.text(), u"Catchup requires archive metadata on this channel.");
    EXPECT_TRUE(pushes.isEmpty());

    // Off screen the tab shows nothing.
    messenger.clearSnackBars();
    // The bar leaves over time on the test clock, so each poll moves it on by 300 ms.
    ASSERT_TRUE(runUntil([&] {
        clock.advanceMs(300);
        return !messenger.showing();
    }));
    model->setTabIndex(1);
    // The same row as before, so only the changed tab index can account for the silence.
    tab.playProgrammeRow(row);
    settle();
    EXPECT_FALSE(messenger.showing());
}

// This tab never gets a screen, which stands for a library that has not synced yet. It also shows
// that grid mode is the default.
TEST_F(LiveTvGuideTabTest, NoChannelsGiveTheSyncText) {
    LiveTvGuideTab empty;
    EXPECT_FALSE(empty.hasChannels());
    EXPECT_EQ(empty.emptyText(), u"EPG and catchup appear after you sync live sources.");
    EXPECT_TRUE(empty.gridMode());
}

} // namespace

// The nearby programmes sheet of the full-screen player: its rows around the
// programme airing now, and what a pick plays, on scripted engines under a
// manual clock with an Xtream channel on a loopback fake panel.
#include "providers/playback_fixture.h"

#include "compat/frame_scheduler.h"
#include "l10n/text_lookup.h"
#include "models/epg_program.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_state.h"
#include "providers/playback/player_controls.h"
#include "screens/player/gesture_player_controls_state.h"
#include "screens/player/nearby_programmes_sheet_model.h"
#include "screens/player/player_time_labels.h"
#include "screens/tv/tv_epg_overlay_state.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "services/iptv/xtream/xtream_client.h"
#include "support/local_zone.h"
#include "widgets/app_scaffold_messenger.h"

#include <QAbstractItemModelTester>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono;

namespace {

constexpr std::int64_t kMinuteUs = 60'000'000;
constexpr std::int64_t kHourUs = 60 * kMinuteUs;

class NearbySheet : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        // A library that asks the panel for a channel's own guide.
        LibraryProviderOptions o = options();
        o.clients.xtream = [](std::shared_ptr<HttpClient> http) { return std::make_shared<XtreamClient>(http); };
        lib = &makeLibraryWith(o);
        runTask(lib->network().rebuildNetworkClients());
        lib->catalog = makeSharedList<MediaItem>();
        FrameScheduler::install(&frames);
        // 22:30 UTC: the guide crosses midnight an hour and a half later.
        clock.setNowUs(DateTime::parseIso(u"2026-03-01T22:30:00Z")->usSinceEpoch());
        IptvSource x = xtreamSource(panel.base(), std::nullopt, QStringLiteral("user"), QStringLiteral("pass"));
        x.id = QStringLiteral("x");
        lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1")), x}));
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    }
    void TearDown() override {
        state.reset();
        FrameScheduler::install(nullptr);
        PlaybackFixture::TearDown();
    }

    std::int64_t now() const { return clock.nowUs(); }

    MediaItem xtreamChannel(std::int64_t catchupDays) {
        MediaItem m = item(QStringLiteral("ch-77"), QStringLiteral("x"), MediaKind::live, MediaOrigin::iptvXtream);
        m.title = QStringLiteral("Sport One");
        m.streamId = QStringLiteral("77");
        m.catchupDays = catchupDays;
        m.playUrl = panel.base() + QStringLiteral("/live/77.ts");
        lib->catalog = makeSharedList<MediaItem>({m});
        return m;
    }
    // Hour-long programmes from `first` hours before the one airing now
    // (22:00) to `last` hours after it.
    void hourlyGuide(int first, int last, bool archived = false) {
        QList<EpgProgram> guide;
        const std::int64_t airing = now() - 30 * kMinuteUs;
        for (int h = -first; h <= last; ++h) {
            EpgProgram p;
            p.channelId = QStringLiteral("77");
            p.title = QStringLiteral("Show %1").arg(h);
            p.start = DateTime::fromUsSinceEpoch(airing + h * kHourUs);
            p.end = DateTime::fromUsSinceEpoch(airing + (h + 1) * kHourUs);
            p.hasArchive = archived;
            guide.append(p);
        }
        lib->guide().state().guideByChannel.insert(QStringLiteral("77"), guide);
        ++lib->epgRevision;
        // The panel answers the same guide: a channel with catch-up asks it again.
        QByteArray listings;
        for (const EpgProgram &p : guide) {
            if (!listings.isEmpty())
                listings += ',';
            listings += QStringLiteral(R"({"title":"%1","start_timestamp":%2,"stop_timestamp":%3,"has_archive":%4})")
                            .arg(QString::fromLatin1(p.title.toUtf8().toBase64()))
                            .arg(p.start.usSinceEpoch() / 1'000'000)
                            .arg(p.end.usSinceEpoch() / 1'000'000)
                            .arg(archived ? 1 : 0)
                            .toUtf8();
        }
        const QByteArray answer = "{\"epg_listings\":[" + listings + "]}";
        panel.onAction(QStringLiteral("get_short_epg"), answer);
        panel.onAction(QStringLiteral("get_simple_data_table"), answer);
    }

    PlaybackProvider &playLive(const MediaItem &channel) {
        PlaybackProvider &p = makePlayback();
        auto run = start(p.open(channel, true));
        EXPECT_TRUE(driveUntilDone(run));
        EXPECT_TRUE(p.session().current && p.session().current->kind == MediaKind::live);
        p.controls().setBrowsePanelCollapsed(true);
        spin();
        return p;
    }
    GesturePlayerControlsState &controls(PlaybackProvider &p) {
        GesturePlayerControlsOptions o;
        o.clock = &clock;
        o.item = *p.session().current;
        o.messenger = &messenger;
        o.dvr.canLiveDvr = [&p] { return p.dvr().canLiveDvr(); };
        o.dvr.isAtLiveEdge = [&p] { return p.dvr().isAtLiveEdge(); };
        state = std::make_unique<GesturePlayerControlsState>(p, std::move(o));
        state->insert();
        frames.runFrame();
        spin();
        return *state;
    }
    // Opens the sheet and picks the programme row with this title.
    void pick(GesturePlayerControlsState &s, const QString &title) {
        s.openNearbyProgrammes();
        NearbyProgrammesSheetModel *sheet = s.nearbySheet();
        ASSERT_TRUE(sheet);
        int row = -1;
        ASSERT_TRUE(driveUntil([&] {
            for (size_t i = 0; i < sheet->rows().size(); ++i)
                if (!sheet->rows()[i].header && sheet->rows()[i].text == title && !sheet->loading())
                    row = int(i);
            return row >= 0;
        })) << "no row " << title.toStdString();
        sheet->pick(row);
    }
    QStringList programmeTitles(const NearbyProgrammesSheetModel &sheet) const {
        QStringList out;
        for (const auto &r : sheet.rows())
            if (!r.header)
                out << r.text;
        return out;
    }

    const LocalZone zone{"UTC"};
    FakeXtreamPanel panel;
    ManualFrameScheduler frames;
    AppScaffoldMessenger messenger{clock};
    std::unique_ptr<GesturePlayerControlsState> state;
};


} // namespace

// Without catch-up: 8 earlier programmes, the airing one, 4 later; a day
// header opens the list and another comes at midnight; chips, marks and the
// airing row follow the programmes' times.
TEST_F(NearbySheet, RowsListEightEarlierTheAiringOneAndFourLaterByDay) {
    const MediaItem channel = xtreamChannel(0);
    hourlyGuide(12, 6);
    // One past programme carries the archive flag of its own.
    for (EpgProgram &e : lib->guide().state().guideByChannel[QStringLiteral("77")])
        e.hasArchive = e.title == u"Show -7";
    NearbyProgrammesSheetModel sheet(*lib, channel, {&clock, nullptr, {}});
    QAbstractItemModelTester tester(&sheet, QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(sheet.earlierCount(), 8);
    EXPECT_EQ(sheet.channelTitle(), QStringLiteral("Sport One"));
    EXPECT_EQ(sheet.hint(), QStringLiteral("Tap a past programme to catch up"));
    EXPECT_EQ(sheet.emptyText(), QString());
    EXPECT_EQ(programmeTitles(sheet),
              QStringList({"Show -8", "Show -7", "Show -6", "Show -5", "Show -4", "Show -3", "Show -2", "Show -1",
                           "Show 0", "Show 1", "Show 2", "Show 3", "Show 4"}));

    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    const PlayerTimeLabels labels(clock, en);
    const auto &rows = sheet.rows();
    ASSERT_EQ(rows.size(), 15u);
    // Today's header first, tomorrow's before the midnight programme, with room above it.
    EXPECT_TRUE(rows[0].header);
    EXPECT_FALSE(rows[0].spaced);
    EXPECT_EQ(rows[0].text, labels.fmtDayLabel(rows[1].programme.start));
    EXPECT_EQ(rows[10].programme.title, QStringLiteral("Show 1")); // 23:00
    ASSERT_TRUE(rows[11].header);
    EXPECT_TRUE(rows[11].spaced);
    EXPECT_EQ(rows[11].text, labels.fmtDayLabel(rows[12].programme.start));
    EXPECT_NE(rows[11].text, rows[0].text);

    const NearbyProgrammes::Row &airing = rows[9];
    EXPECT_EQ(airing.programme.title, QStringLiteral("Show 0"));
    EXPECT_EQ(airing.state, NearbyProgrammes::State::airing);
    EXPECT_EQ(airing.chip, QStringLiteral("NOW"));
    EXPECT_EQ(airing.icon, NearbyProgrammes::Icon::live);
    EXPECT_EQ(airing.subtitle, labels.fmtProgramWindow(airing.programme.start, airing.programme.end) +
                                   QStringLiteral(" \u00B7 60m"));
    EXPECT_EQ(sheet.currentRow(), 9);
    // Past: the archived one can be caught up, the others show no mark.
    EXPECT_EQ(rows[8].chip, QStringLiteral("Catchup"));
    EXPECT_EQ(rows[8].icon, NearbyProgrammes::Icon::none);
    EXPECT_EQ(rows[2].programme.title, QStringLiteral("Show -7"));
    EXPECT_EQ(rows[2].icon, NearbyProgrammes::Icon::catchup);
    EXPECT_EQ(rows[12].chip, QStringLiteral("Upcoming"));
    EXPECT_EQ(rows[12].icon, NearbyProgrammes::Icon::upcoming);
    // The model's roles say the same.
    const QModelIndex a = sheet.index(9);
    EXPECT_EQ(sheet.data(a, NearbyProgrammesSheetModel::StateRole).toString(), QStringLiteral("airing"));
    EXPECT_EQ(sheet.data(a, NearbyProgrammesSheetModel::IconRole).toString(), QStringLiteral("live"));
    EXPECT_TRUE(sheet.data(sheet.index(11), NearbyProgrammesSheetModel::HeaderRole).toBool());

    // A pick of a header does nothing; a programme closes the sheet first.
    std::optional<EpgProgram> picked;
    bool closedFirst = false;
    NearbyProgrammesSheetModel picking(*lib, channel, {&clock, nullptr, [&](EpgProgram p) {
                                                      closedFirst = !picking.isOpen();
                                                      picked = std::move(p);
                                                  }});
    picking.pick(0);
    EXPECT_FALSE(picked);
    EXPECT_TRUE(picking.isOpen());
    picking.pick(12);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->title, QStringLiteral("Show 2"));
    EXPECT_TRUE(closedFirst);
}

// Catch-up days widen the list: 3 days give 18 earlier programmes, 14 days
// 48; every past one then has the catch-up mark.
TEST_F(NearbySheet, CatchupDaysListMoreEarlierProgrammes) {
    hourlyGuide(60, 6);
    for (const auto &[days, earlier] : {std::pair<std::int64_t, int>{3, 18}, {14, 48}}) {
        const MediaItem channel = xtreamChannel(days);
        NearbyProgrammesSheetModel sheet(*lib, channel, {&clock, nullptr, {}});
        EXPECT_EQ(sheet.earlierCount(), earlier) << days;
        const QStringList titles = programmeTitles(sheet);
        ASSERT_EQ(titles.size(), earlier + 5) << days;
        EXPECT_EQ(titles.first(), QStringLiteral("Show -%1").arg(earlier)) << days;
        EXPECT_EQ(titles.last(), QStringLiteral("Show 4")) << days;
        for (const auto &r : sheet.rows())
            if (!r.header && r.state == NearbyProgrammes::State::past)
                EXPECT_EQ(r.icon, NearbyProgrammes::Icon::catchup) << days;
    }
}

// A channel whose guide is still on its way: "Loading guide…" until the
// panel's short guide arrives, then its rows.
TEST_F(NearbySheet, TheSheetWaitsForTheGuideAndThenListsIt) {
    const MediaItem channel = xtreamChannel(0);
    const std::int64_t first = (now() - 30 * kMinuteUs) / 1'000'000;
    FakeResponse answer = FakeResponse::json(
        QStringLiteral(R"({"epg_listings":[{"title":"U2hvcnQgTmV3cw==","start_timestamp":%1,"stop_timestamp":%2}]})")
            .arg(first)
            .arg(first + 3600)
            .toUtf8());
    answer.held = true;
    panel.onAction(QStringLiteral("get_short_epg"), answer);
    panel.onAction(QStringLiteral("get_simple_data_table"), FakeResponse::json(R"({"epg_listings":[]})"));
    PlaybackProvider &p = playLive(channel);
    GesturePlayerControlsState &s = controls(p);
    s.openNearbyProgrammes();
    ASSERT_TRUE(driveUntil([&] { return s.nearbySheet() && s.nearbySheet()->loading(); }));
    NearbyProgrammesSheetModel &sheet = *s.nearbySheet();
    EXPECT_EQ(sheet.rowCount(), 0);
    EXPECT_EQ(sheet.emptyText(), QStringLiteral("Loading guide\u2026"));
    EXPECT_FALSE(s.hideTimerActive());
    EXPECT_TRUE(s.chromeVisible());

    ASSERT_TRUE(driveUntil([&] { return panel.server.heldCount() > 0; }));
    EXPECT_TRUE(sheet.loading());
    panel.server.releaseHeld();
    ASSERT_TRUE(driveUntil([&] { return !sheet.loading(); }));
    ASSERT_TRUE(driveUntil([&] { return sheet.rowCount() > 0 || sheet.emptyText() != u"Loading guide\u2026"; }));
    EXPECT_EQ(programmeTitles(sheet), QStringList({"Short News"}));
    EXPECT_EQ(sheet.emptyText(), QString());

    // Closed, the hide timer runs again; a guide without entries says so.
    sheet.close();
    spin();
    EXPECT_FALSE(s.nearbySheet());
    EXPECT_TRUE(s.hideTimerActive());
    lib->guide().state().guideByChannel.clear();
    NearbyProgrammesSheetModel none(*lib, item(QStringLiteral("m"), QStringLiteral("s1"), MediaKind::live,
                                          MediaOrigin::iptvM3u),
                               {&clock, nullptr, {}});
    EXPECT_EQ(none.emptyText(), QStringLiteral("No guide entries for this channel yet."));
}

// On a channel with a DVR window: a future programme tells when it starts,
// a past one seeks the window, the airing one returns to the live edge.
TEST_F(NearbySheet, PicksOnADvrChannelTellSeekAndReturnLive) {
    const MediaItem channel = xtreamChannel(7);
    hourlyGuide(3, 3);
    const std::int64_t airingStart = now() - 30 * kMinuteUs;
    PlaybackProvider &p = playLive(channel);
    GesturePlayerControlsState &s = controls(p);
    ASSERT_TRUE(p.dvr().canLiveDvr());
    EXPECT_TRUE(s.nearbyAvailable());

    pick(s, QStringLiteral("Show 2"));
    spin();
    EXPECT_FALSE(s.nearbySheet());
    ASSERT_TRUE(driveUntil([&] { return messenger.showing(); }));
    const QString at = PlayerTimeLabels(clock, appLocalizationsForLanguageCode(u"en"))
                           .fmtClock(DateTime::fromUsSinceEpoch(airingStart + 2 * kHourUs));
    EXPECT_EQ(messenger.text(), QStringLiteral("Starts at ") + at);
    EXPECT_EQ(at, QStringLiteral("00:00"));
    EXPECT_EQ(p.session().current->id, QStringLiteral("ch-77"));
    EXPECT_FALSE(p.session().timeshiftStartUs);

    const std::int64_t twoBack = airingStart - 2 * kHourUs;
    pick(s, QStringLiteral("Show -2"));
    ASSERT_TRUE(driveUntil([&] { return p.session().timeshiftStartUs.has_value() && settled(p); }));
    EXPECT_EQ(*p.session().timeshiftStartUs, twoBack);
    EXPECT_EQ(p.session().current->kind, MediaKind::catchup);
    EXPECT_FALSE(p.dvr().isAtLiveEdge());

    // Time-shifted, the airing programme returns to the live edge.
    pick(s, QStringLiteral("Show 0"));
    ASSERT_TRUE(driveUntil([&] { return !p.session().timeshiftStartUs && settled(p); }));
    EXPECT_EQ(p.session().current->id, QStringLiteral("ch-77"));
    EXPECT_TRUE(p.dvr().isAtLiveEdge());

    // Locked controls open no sheet.
    s.setLocked(true);
    EXPECT_FALSE(s.nearbyAvailable());
    s.openNearbyProgrammes();
    EXPECT_FALSE(s.nearbySheet());
}

// Without a DVR window: an archived past programme opens as catch-up; one
// without archive tells that it cannot, and the live picture stays.
TEST_F(NearbySheet, PastPicksWithoutADvrWindowOpenCatchupOrSayTheyCannot) {
    const MediaItem channel = xtreamChannel(0);
    hourlyGuide(3, 3);
    const std::int64_t airingStart = now() - 30 * kMinuteUs;
    lib->guide().state().guideByChannel[QStringLiteral("77")][0].hasArchive = true; // "Show -3"
    PlaybackProvider &p = playLive(channel);
    GesturePlayerControlsState &s = controls(p);
    ASSERT_FALSE(p.dvr().canLiveDvr());

    pick(s, QStringLiteral("Show -1"));
    ASSERT_TRUE(driveUntil([&] { return messenger.showing(); }));
    EXPECT_EQ(messenger.text(), QStringLiteral("Catchup isn\u2019t available for this programme."));
    EXPECT_EQ(p.session().current->id, QStringLiteral("ch-77"));

    pick(s, QStringLiteral("Show -3"));
    ASSERT_TRUE(driveUntil([&] {
        return p.session().current && p.session().current->kind == MediaKind::catchup && settled(p);
    }));
    const std::int64_t start = airingStart - 3 * kHourUs;
    EXPECT_EQ(p.session().current->id, QStringLiteral("dvr-77-") + QString::number(start / 1000));
    EXPECT_EQ(p.session().current->title, QStringLiteral("Show -3 (Catchup)"));
}

// A film has no programme: neither the banner nor the title block opens the sheet.
TEST_F(NearbySheet, AFilmOpensNoSheet) {
    PlaybackProvider &p = makePlayback();
    auto run = start(p.open(vod(QStringLiteral("film")), true));
    ASSERT_TRUE(driveUntilDone(run));
    GesturePlayerControlsState &s = controls(p);
    EXPECT_FALSE(s.nearbyAvailable());
    s.openNearbyProgrammes();
    EXPECT_FALSE(s.nearbySheet());
}

// The TV player's guide panel on the same channel: a panel answering with no
// programmes ends its "Loading guide…", which the library reports to nobody.
TEST_F(NearbySheet, TheTvGuidePanelLeavesLoadingWhenTheGuideComesBackEmpty) {
    const MediaItem channel = xtreamChannel(0);
    FakeResponse empty = FakeResponse::json(R"({"epg_listings":[]})");
    empty.held = true;
    panel.onAction(QStringLiteral("get_short_epg"), empty);
    panel.onAction(QStringLiteral("get_simple_data_table"), FakeResponse::json(R"({"epg_listings":[]})"));
    PlaybackProvider &p = playLive(channel);
    TvEpgOverlayState overlay(p, channel);
    // What a view bound to the panel last read when it was told of a change.
    QString shown;
    QObject::connect(&overlay, &TvEpgOverlayState::changed, [&] { shown = overlay.emptyText(); });
    overlay.start();
    ASSERT_TRUE(driveUntil([&] { return panel.server.heldCount() > 0; }));
    EXPECT_TRUE(overlay.loading());
    EXPECT_EQ(overlay.emptyText(), QStringLiteral("Loading guide\u2026"));
    panel.server.releaseHeld();
    ASSERT_TRUE(driveUntil([&] { return shown == u"No guide entries for this channel yet."; }));
    EXPECT_FALSE(overlay.loading());
    EXPECT_TRUE(overlay.rowList().empty());
}


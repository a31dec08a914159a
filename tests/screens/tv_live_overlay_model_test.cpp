/*
 * Checks the TV live overlay from two sides: free functions for keys, texts, widths and painting,
 * run on plain values, and the overlay model, run over a seeded channel database and a playback
 * with scripted engines. In a typical model test the fixture seeds the channels, builds the model
 * and bootstraps it, which starts a channel. Key presses and calls then change the model, a manual
 * clock sets off its timers, and the assertions read both the model and the playback session.
 * Steps that open a channel need an engine that reports playing, so the helpers feed those reports
 * while they wait. The guide, settings and schedule panels and the action sheets are tested as the
 * model opens them.
 */
#include "providers/playback_fixture.h"

#include "l10n/texts.h"
#include "providers/caption_style_provider.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_wait.h"
#include "providers/library/live/library_live.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback/playback_tracks.h"
#include "services/background/completion.h"
#include "screens/tv/live_tv_categories.h"
#include "screens/tv/tv_live_overlay_keys.h"
#include "screens/player/tv_player_settings_overlay_state.h"
#include "screens/tv/guide_grid_model.h"
#include "screens/tv/tv_epg_overlay_state.h"
#include "screens/tv/tv_live_guide_overlay_state.h"
#include "screens/tv/tv_live_overlay_model.h"
#include "screens/tv/tv_live_panels.h"
#include "widgets/app_modal.h"
#include "widgets/media_item_actions.h"
#include "widgets/player/live_dvr_playhead_track.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QPainter>

using namespace kivo;
using namespace kivo::test;

namespace {

// Enough for two full pages of 80 and a short third of 40, so that paging is tested on full pages
// as well as on the last one.
constexpr int kSeeded = 200;

// Odd numbers go to Sport and even ones to News, 100 channels each, so a single group is also
// longer than one page of 80.
QString groupFor(int i) {
    return i % 2 ? QStringLiteral("Sport") : QStringLiteral("News");
}

// 200 live channels of source s1 in two groups; channel 17 has the stream id
// 2345, the others ids that no short typed number names.
std::vector<MediaItem> seeded() {
    std::vector<MediaItem> out;
    for (int i = 0; i < kSeeded; ++i) {
        // The number is padded to three digits: channel 4 is "Channel 004", the text the preview
        // test expects, and sorting by name gives the same order as sorting by number.
        MediaItem m(
            QStringLiteral("ch%1").arg(i), QStringLiteral("Channel %1").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("http://127.0.0.1:9/live/%1.ts").arg(i), MediaKind::live, MediaOrigin::iptvM3u);
        m.sourceId = QStringLiteral("s1");
        m.group = groupFor(i);
        m.streamId = i == 17 ? QStringLiteral("2345") : QString::number(900000 + i);
        out.push_back(std::move(m));
    }
    return out;
}

// The overlay's model over a library with a seeded live database and a real
// playback holder whose scripted engines start at once.
class TvLiveOverlayModelTest : public PlaybackFixture {
protected:
    // The engine hook is set before the playback is made, so that every engine it creates starts
    // on open. The language is fixed because later tests compare English texts such as "LIVE" and
    // "PAUSED".
    void SetUp() override {
        PlaybackFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        makePlayback();
    }
    // The model was handed raw pointers to the library and the playback, so it has to go before
    // the base class takes those down.
    void TearDown() override {
        model.reset();
        PlaybackFixture::TearDown();
    }
    void seed() { runTask(lib->live().replaceLiveSourceInDb(seeded(), QStringLiteral("s1"))); }
    // Needs the playback from SetUp, and leaves the model wired but not started; bootstrap is a
    // separate step. The route always counts as current, and work put off to the next frame runs
    // at once, so no test has to wait for a frame.
    void makeModel() {
        model = std::make_unique<TvLiveOverlayModel>();
        model->setRouteCurrent([] { return true; });
        model->setAfterFrame([](std::function<void()> fn) { fn(); });
        model->setTextsObject(&texts);
        model->setLibraryObject(lib);
        model->setPlaybackObject(playback.get());
    }
    // Runs a task to its end. While it waits, the newest engine keeps reporting that it plays and
    // doesn't buffer, since a task that opens a channel may depend on those reports.
    void run(QCoro::Task<> task) {
        auto r = start(std::move(task));
        ASSERT_TRUE(driveUntilDone(r, [this] {
            if (ScriptedPlaybackEngine *e = engines.last()) {
                e->emitPlaying(true);
                e->emitBuffering(false);
            }
        }));
        // The task keeps its exception as a value; throwing it again here makes the test fail
        // instead of going on as if the task had worked.
        if (r->error)
            std::rethrow_exception(r->error);
    }
    // The channels must be stored before bootstrap, which reads them and picks the one to play.
    void boot() {
        seed();
        makeModel();
        run(model->bootstrap());
    }
    // Moves the clock and lets the opens it starts finish.
    void advance(std::int64_t ms) {
        clock.advanceMs(ms);
        settle();
    }
    // Waits for the playback to come to rest, with the same engine reports as run(). It is for
    // opens started by a key or a timer, where there is no task to wait on.
    void settle() {
        ASSERT_TRUE(driveUntil([this] { return settled(*playback); },
                               [this] {
                                   if (ScriptedPlaybackEngine *e = engines.last()) {
                                       e->emitPlaying(true);
                                       e->emitBuffering(false);
                                   }
                               }));
    }
    // Returns whether the model used the key. It doesn't move the clock, so whatever the key puts
    // on a timer stays pending until advance().
    bool key(int k, bool repeat = false) { return model->handleKey(k, repeat); }
    QString currentId() const {
        return playback->session().current ? playback->session().current->id : QString();
    }
    QString idAt(int i) const { return model->channelList().at(i).id; }
    // Adds up the opens of all listed engines, not just the newest, so a tune counts whichever
    // engine it lands on. The tests compare two readings rather than rely on the total.
    int opens() const {
        int n = 0;
        for (ScriptedPlaybackEngine *e : engines.engines())
            if (e)
                n += int(e->openedMedia().size());
        return n;
    }

    // The model gets the address of this object, so it is declared first: members are destroyed in
    // reverse order, and the texts outlive the model.
    Texts texts;
    std::unique_ptr<TvLiveOverlayModel> model;
};

} // namespace

// The action and the handled flag are checked apart because they vary independently. "none" with
// handled true swallows a key, while scheduleInfoHide with handled false does something and still
// lets the key travel on to the focused item.
TEST(TvLiveOverlayKeys, KeyMapTable) {
    struct Case {
        const char *name;
        TvLiveKeyInput in;
        TvLiveKeyAction action;
        bool handled;
    };
    // Everything but the key and the repeat flag keeps its default, so each case below shows the
    // effect of the one or two fields it sets.
    const auto in = [](int key, bool repeat = false) {
        TvLiveKeyInput i;
        i.key = key;
        i.repeat = repeat;
        return i;
    };
    // This and the next input differ only in the key: with a panel open the channel key still
    // zaps, while the arrow is left to the panel.
    TvLiveKeyInput panel = in(Qt::Key_ChannelUp);
    panel.panelOpen = true;
    TvLiveKeyInput panelUp = in(Qt::Key_Up);
    panelUp.panelOpen = true;
    TvLiveKeyInput actionsDown = in(Qt::Key_Down);
    actionsDown.infoActionsOpen = true;
    // Copied from the case above, so the action row is still open. The playhead's focus alone
    // turns Down from expanding the menu into a plain move of the focus.
    TvLiveKeyInput playheadDown = actionsDown;
    playheadDown.playheadFocused = true;
    TvLiveKeyInput actionsEnter = in(Qt::Key_Return);
    actionsEnter.infoActionsOpen = true;
    TvLiveKeyInput elsewhere = in(Qt::Key_Escape);
    elsewhere.routeCurrent = false;
    TvLiveKeyInput released = in(Qt::Key_Up);
    released.release = true;
    const Case cases[] = {
        {"back repeat swallowed", in(Qt::Key_Escape, true), TvLiveKeyAction::none, true},
        {"back off route", elsewhere, TvLiveKeyAction::none, false},
        {"back", in(Qt::Key_Back), TvLiveKeyAction::back, true},
        {"channel up over a panel", panel, TvLiveKeyAction::verticalZap, true},
        {"arrow over a panel goes to the panel", panelUp, TvLiveKeyAction::none, false},
        {"V consumed", in(Qt::Key_V), TvLiveKeyAction::none, true},
        {"digit", in(Qt::Key_7), TvLiveKeyAction::digit, true},
        {"down expands the menu", actionsDown, TvLiveKeyAction::expandInfoMenu, true},
        {"down on the playhead moves focus", playheadDown, TvLiveKeyAction::scheduleInfoHide, false},
        {"enter with actions open goes to the button", actionsEnter, TvLiveKeyAction::none, false},
        {"enter confirms", in(Qt::Key_Return), TvLiveKeyAction::confirm, true},
        {"left opens channels", in(Qt::Key_Left), TvLiveKeyAction::openChannels, true},
        {"right opens recents", in(Qt::Key_Right), TvLiveKeyAction::openRecents, true},
        {"guide", in(Qt::Key_G), TvLiveKeyAction::openGuide, true},
        {"P without the phone entry", in(Qt::Key_P), TvLiveKeyAction::none, false},
        {"menu opens settings", in(Qt::Key_M), TvLiveKeyAction::openSettings, true},
        {"key up ignored", released, TvLiveKeyAction::none, false},
        {"other repeat", in(Qt::Key_X, true), TvLiveKeyAction::none, false},
    };
    // Every failure carries the name of its case, and EXPECT lets the remaining rows run, so one
    // run shows all the rows that broke.
    for (const Case &c : cases) {
        const TvLiveKeyDecision d = tvLiveKeyDecision(c.in);
        EXPECT_EQ(d.action, c.action) << c.name;
        EXPECT_EQ(d.handled, c.handled) << c.name;
    }
}

// The same kind of table for the three browse columns, where the answer also depends on which
// column has the focus, whether the guide is expanded and whether a search is being typed.
TEST(TvLiveOverlayKeys, BrowsePanesKeyTable) {
    using A = TvLiveBrowseKeyAction;
    using F = TvLiveBrowseFocus;
    struct Case {
        const char *name;
        int key;
        F focus;
        A action;
        bool handled;
        // From here on the fields have defaults, and the cases fill them by position. In "up
        // without search" the tail false, false, 10, 0, false, false means not editing, guide
        // closed, ten channels, row 0, no repeat, search not offered. A new field belongs at the
        // end, or the existing rows shift.
        bool editing = false;
        bool guide = false;
        // The defaults put the focus in the middle of a list, on row 3 of 10, where Up and Down
        // belong to the list itself. Zero channels with row -1 stands for an empty list.
        int channels = 10;
        int row = 3;
        bool repeat = false;
        bool offered = true;
    };
    // Back undoes the innermost step first: from the guide or a search it returns to the rows, and
    // from the rows it closes the panes.
    const Case cases[] = {
        {"back closes", Qt::Key_Escape, F::channels, A::close, true},
        {"back held is swallowed", Qt::Key_Back, F::channels, A::none, true, false, false, 10, 3, true},
        {"back from the guide returns to the row", Qt::Key_Escape, F::details, A::focusChannels, true, false, true},
        {"back while searching returns to the rows", Qt::Key_Escape, F::searchField, A::focusChannels, true, true},
        {"left from the guide returns to the row", Qt::Key_Left, F::details, A::focusChannels, true, false, true},
        {"left from the watch button", Qt::Key_Left, F::watch, A::focusChannels, true, false, true},
        {"left from the rows", Qt::Key_Left, F::channels, A::focusSections, true},
        {"left from the sections closes", Qt::Key_Left, F::sections, A::close, true},
        {"left while searching", Qt::Key_Left, F::searchChip, A::focusSections, true},
        {"left elsewhere", Qt::Key_Left, F::other, A::none, false},
        {"right from the sections", Qt::Key_Right, F::sections, A::focusChannels, true},
        {"right opens the guide", Qt::Key_Right, F::channels, A::focusDetails, true},
        {"right without channels", Qt::Key_Right, F::channels, A::none, false, false, false, 0, -1},
        {"right in the guide", Qt::Key_Right, F::details, A::none, false, false, true},
        {"up on the first row reaches the search chip", Qt::Key_Up, F::channels, A::focusSearchChip, true, false,
         false, 10, 0},
        {"up on a later row moves in the list", Qt::Key_Up, F::channels, A::none, false},
        {"up without search", Qt::Key_Up, F::channels, A::none, false, false, false, 10, 0, false, false},
        {"down from the chip", Qt::Key_Down, F::searchChip, A::focusChannels, true},
        {"down while editing", Qt::Key_Down, F::searchField, A::focusChannels, true, true},
        {"down in the list", Qt::Key_Down, F::channels, A::none, false},
        {"other keys", Qt::Key_X, F::channels, A::none, false},
    };
    for (const Case &c : cases) {
        TvLiveBrowseKeyInput in;
        in.key = c.key;
        in.focus = c.focus;
        in.searchEditing = c.editing;
        in.guideExpanded = c.guide;
        in.channelCount = c.channels;
        in.currentRow = c.row;
        in.repeat = c.repeat;
        in.searchOffered = c.offered;
        const TvLiveBrowseKeyDecision d = tvLiveBrowseKeyDecision(in);
        EXPECT_EQ(d.action, c.action) << c.name;
        EXPECT_EQ(d.handled, c.handled) << c.name;
    }
    // Escape would close the panes when pressed, so its release must not count, or one press would
    // act twice.
    TvLiveBrowseKeyInput released;
    released.key = Qt::Key_Escape;
    released.release = true;
    EXPECT_FALSE(tvLiveBrowseKeyDecision(released).handled);
}

TEST(TvLiveOverlayKeys, InfoBarTexts) {
    // The input is a position counted from zero and the text counts from one, so 4 gives "5". A
    // position of -1, a channel that isn't in the list, gives a dash.
    EXPECT_EQ(tvLiveChannelNumberText(-1), QStringLiteral("\u2014"));
    EXPECT_EQ(tvLiveChannelNumberText(4), QStringLiteral("5"));
    // 75 s is 1 min 15 s. 3725 s is 1 h 2 min 5 s, and once there are hours the minutes get two
    // digits. The sign is the typographic minus U+2212, not a hyphen.
    EXPECT_EQ(tvLiveDelayText(std::chrono::seconds(75)), QStringLiteral("\u22121:15"));
    EXPECT_EQ(tvLiveDelayText(std::chrono::seconds(3725)), QStringLiteral("\u22121:02:05"));
    // Parts of a second are cut off, not rounded: 59,999 ms stays at 0:59 and doesn't become 1:00.
    EXPECT_EQ(tvLiveDelayText(std::chrono::milliseconds(59999)), QStringLiteral("\u22120:59"));
}

TEST(TvLiveOverlayKeys, BrowseLayoutAndGuideDepth) {
    // The catch-up rows fit six entries a day held between 12 and 48: one day gives 6 and is
    // raised to 12, three days give 18, eight give 48, and 30 would give 180 but stay at 48.
    // Without catch-up the answer is 8 whatever the number of days.
    for (auto [days, catchup, want] : {std::tuple{0, false, 8},
                                       {1, true, 12},
                                       {3, true, 18},
                                       {8, true, 48},
                                       {30, true, 48},
                                       {5, false, 8}})
        EXPECT_EQ(tvLiveBrowseEpgBeforeCount(days, catchup), want) << days;
    // At 1824 wide the channel column takes its 28 percent share, 510.72. The flag widens the
    // details from 420 to 710.
    const TvLiveBrowseWidths w = tvLiveBrowseWidths(1824, false);
    EXPECT_DOUBLE_EQ(w.sections, 280);
    EXPECT_DOUBLE_EQ(w.channels, 0.28 * 1824);
    EXPECT_DOUBLE_EQ(w.details, 420);
    EXPECT_DOUBLE_EQ(tvLiveBrowseWidths(1824, true).details, 710);
    // In a narrow window the share no longer decides: 28 percent of 600 would be 168, yet the
    // channel column is expected at 220.
    const TvLiveBrowseWidths narrow = tvLiveBrowseWidths(600, true);
    EXPECT_DOUBLE_EQ(narrow.sections, 132);
    EXPECT_DOUBLE_EQ(narrow.channels, 220);
    EXPECT_DOUBLE_EQ(narrow.details, 322);
}

TEST(TvLiveOverlayKeys, PlayheadPainting) {
    // The image starts out black, so a pixel the painter never touched is neither white nor
    // reddish. With a width of 200 and a radius of 8 the track runs from x = 8 to x = 192, a
    // length of 184.
    const auto paint = [](QSize size, double fraction, std::optional<double> marker, double r = 8) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        paintLiveDvrPlayhead(p, size,
                             {fraction, QColor(0xE1, 0x1D, 0x48), marker, r, QColor(0x22, 0xC5, 0x5E)});
        return image;
    };
    // The limits are loose enough for blended edges. The played colour has red 225 and green 29
    // and passes, while the white knob fails on its green.
    const auto reddish = [](QRgb c) { return qRed(c) > 150 && qGreen(c) < 90; };
    const auto white = [](QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; };
    // Fraction 0: no played part, the knob at x = r.
    const QImage zero = paint({200, 24}, 0, std::nullopt);
    EXPECT_TRUE(white(zero.pixel(8, 12)));
    EXPECT_FALSE(reddish(zero.pixel(100, 12)));
    // Out of range: the knob stays inside the track.
    const QImage over = paint({200, 24}, 1.7, std::nullopt);
    // A fraction of 1.7 counts as 1, which puts the knob at 200 - 8 = 192. The played part then
    // covers the whole track, so x = 100 is reddish too.
    EXPECT_TRUE(white(over.pixel(192, 12)));
    EXPECT_TRUE(reddish(over.pixel(100, 12)));
    const QImage under = paint({200, 24}, -0.5, std::nullopt);
    EXPECT_TRUE(white(under.pixel(8, 12)));
    EXPECT_FALSE(reddish(under.pixel(100, 12)));
    // The marker's green tick.
    const QImage marked = paint({200, 24}, 0.2, 0.75);
    // The marker lies at 0.75 * 184 + 8 = 146, well away from the knob at about 45. The sample is
    // taken 4 pixels above the middle line, where the tick stands out from the track.
    const QRgb tick = marked.pixel(int(0.75 * 184 + 8), 12 - 4);
    EXPECT_GT(qGreen(tick), 150);
    // Narrower than two radii: the track has no length, the knob is still drawn.
    const QImage narrow = paint({12, 24}, 0.5, 0.5);
    EXPECT_TRUE(white(narrow.pixel(8, 12)));
    // Radii 8 and 10 fit twice the radius plus 8. Radius 2 would give 12 by that sum but is
    // expected at 14, so small knobs have a least height.
    EXPECT_DOUBLE_EQ(liveDvrPlayheadTrackHeight(8), 24);
    EXPECT_DOUBLE_EQ(liveDvrPlayheadTrackHeight(10), 28);
    EXPECT_DOUBLE_EQ(liveDvrPlayheadTrackHeight(2), 14);
}

// Nothing is seeded, yet the library does have a source. The empty state must therefore come from
// the missing channels, and nothing may start to play.
TEST_F(TvLiveOverlayModelTest, StartUpWithoutChannelsShowsTheEmptyState) {
    makeModel();
    run(model->bootstrap());
    EXPECT_TRUE(model->channelList().isEmpty());
    EXPECT_TRUE(model->emptyShown());
    EXPECT_TRUE(model->hasSources());
    EXPECT_FALSE(playback->session().current);
}

// No channel has been visited here, so the start falls back to the first of the list. All 200
// channels are there at once, as the starting section doesn't page.
TEST_F(TvLiveOverlayModelTest, StartUpPlaysTheLatestRecentElseTheFirst) {
    boot();
    EXPECT_EQ(model->channelList().size(), kSeeded);
    EXPECT_EQ(currentId(), idAt(0));
    EXPECT_EQ(model->overlay(), TvLiveOverlay::info);
    EXPECT_FALSE(model->loading());
    EXPECT_EQ(playback->live().liveZapList().size(), kSeeded);
    EXPECT_EQ(model->channelNumber(), QStringLiteral("1"));

    // A second screen while channel 5 plays docked: it expands and stays.
    run(playback->open(model->channelList().at(5), false));
    playback->minimize();
    // Resetting first makes sure the old screen is gone before the new one exists; a plain
    // assignment in makeModel would build the second while the first still lives.
    model.reset();
    makeModel();
    run(model->bootstrap());
    EXPECT_EQ(currentId(), QStringLiteral("ch5"));
    EXPECT_FALSE(playback->isMinimized());
}

TEST_F(TvLiveOverlayModelTest, StartUpPrefersTheLatestRecentAndKeepsACatchup) {
    seed();
    // Channel 12 is visited after channel 9, so it is the latest recent and must win over both
    // channel 9 and the first of the list.
    for (int i : {9, 12}) {
        MediaItem visited = seeded().at(i);
        run(lib->live().pins().recordChannelVisit(visited));
    }
    ASSERT_EQ(lib->live().pins().recentChannels().value(0).id, QStringLiteral("ch12"));
    makeModel();
    run(model->bootstrap());
    EXPECT_EQ(currentId(), QStringLiteral("ch12"));
    // The number shown is the position plus one: channel 12 sits at position 12 and shows as 13.
    EXPECT_EQ(model->channelNumber(), QStringLiteral("13"));

    // A catch-up of channel 7 plays: a new screen keeps it, under its channel.
    MediaItem archive(QStringLiteral("dvr-7-1700000000000"), QStringLiteral("Evening news"),
                      QStringLiteral("http://127.0.0.1:9/archive/7.ts"), MediaKind::catchup, MediaOrigin::iptvM3u);
    archive.sourceId = QStringLiteral("s1");
    // The stream id of channel 7. The recording has an id and a kind of its own, so this is what
    // ties it to its channel and gives the number 8 below.
    archive.streamId = QStringLiteral("900007");
    run(playback->open(archive, true));
    ASSERT_EQ(currentId(), archive.id);
    playback->minimize();
    model.reset();
    // Read after the old screen is gone and before the new one starts, so equal counts further
    // down prove that bootstrap opened nothing again.
    const int before = opens();
    makeModel();
    run(model->bootstrap());
    EXPECT_EQ(currentId(), archive.id);
    EXPECT_EQ(opens(), before);
    EXPECT_FALSE(playback->isMinimized());
    EXPECT_EQ(model->channelNumber(), QStringLiteral("8"));
}

// The channel is already playing when the screen starts and isn't stored in the source. Bootstrap
// puts it in front, which makes 201 entries, and the playback's zap list has to begin with it as
// well.
TEST_F(TvLiveOverlayModelTest, AChannelOffTheListHeadsTheZapList) {
    seed();
    MediaItem outside(QStringLiteral("elsewhere"), QStringLiteral("Elsewhere"),
                      QStringLiteral("http://127.0.0.1:9/x.ts"), MediaKind::live, MediaOrigin::iptvM3u);
    outside.sourceId = QStringLiteral("s1");
    // No seeded channel has this stream id, so the channel can't be taken for one of the list.
    outside.streamId = QStringLiteral("77");
    run(playback->open(outside, true));
    ASSERT_EQ(currentId(), QStringLiteral("elsewhere"))
        << (playback->errorText() ? playback->errorText()->toStdString() : "");
    makeModel();
    run(model->bootstrap());
    ASSERT_EQ(model->channelList().size(), kSeeded + 1);
    EXPECT_EQ(idAt(0), QStringLiteral("elsewhere"));
    EXPECT_EQ(currentId(), QStringLiteral("elsewhere"));
    EXPECT_EQ(playback->live().liveZapList().first().id, QStringLiteral("elsewhere"));
}

TEST_F(TvLiveOverlayModelTest, SectionsPageAndOvertakenLoadsNeverLand) {
    boot();
    // Watches the item model through every reset and append below and reports row counts or change
    // signals that don't agree.
    QAbstractItemModelTester tester(model->channels());
    run(model->selectSectionById(QStringLiteral("all")));
    EXPECT_EQ(model->channelList().size(), 80);
    EXPECT_TRUE(model->hasMore());
    run(model->loadMoreChannels());
    EXPECT_EQ(model->channelList().size(), 160);
    run(model->loadMoreChannels());
    EXPECT_EQ(model->channelList().size(), 200);
    EXPECT_FALSE(model->hasMore());
    // Collecting the ids in a set shows that no channel was listed twice where two pages meet.
    QSet<QString> ids;
    for (const MediaItem &m : model->channelList())
        ids.insert(m.id);
    EXPECT_EQ(ids.size(), 200);
    EXPECT_EQ(playback->live().liveZapList().size(), 200);

    // Favourites and recents never page.
    run(model->selectSectionById(QStringLiteral("recents")));
    EXPECT_FALSE(model->hasMore());
    EXPECT_FALSE(model->sectionPages());

    // A group name without a stored category makes a synthetic one.
    model->ensureGroupNames();
    ASSERT_TRUE(runUntil([&] { return model->groupNames().contains(QStringLiteral("Sport")); }));
    // The counter tells a repeated call from a repeated request: once the names are there, asking
    // again must not start another load.
    const int requests = model->groupNameRequests();
    model->ensureGroupNames();
    EXPECT_EQ(model->groupNameRequests(), requests);
    const auto category = model->categoryFor(QStringLiteral("cat:Sport"));
    ASSERT_TRUE(category);
    EXPECT_EQ(category->name, QStringLiteral("Sport"));
    run(model->selectSectionById(QStringLiteral("cat:Sport")));
    ASSERT_EQ(model->channelList().size(), 80);
    for (const MediaItem &m : model->channelList())
        EXPECT_EQ(m.group, QStringLiteral("Sport"));

    // A page asked for the old section lands after the switch: dropped.
    auto page = start(model->loadMoreChannels());
    run(model->selectSectionById(QStringLiteral("cat:News")));
    ASSERT_TRUE(driveUntilDone(page));
    ASSERT_EQ(model->channelList().size(), 80);
    for (const MediaItem &m : model->channelList())
        EXPECT_EQ(m.group, QStringLiteral("News"));
    // The zap list is compared entry by entry, since a late page could otherwise spoil it while
    // the visible list stays right.
    ASSERT_EQ(playback->live().liveZapList().size(), model->channelList().size());
    for (int i = 0; i < model->channelList().size(); ++i)
        EXPECT_EQ(playback->live().liveZapList().at(i).id, model->channelList().at(i).id);
}

TEST_F(TvLiveOverlayModelTest, APageOfHeldChannelsEndsPaging) {
    boot();
    run(model->selectSectionById(QStringLiteral("all")));
    ASSERT_EQ(model->channelList().size(), 80);
    ASSERT_TRUE(model->hasMore());
    // The source is reordered meanwhile: the next page holds only channels
    // already listed.
    std::vector<MediaItem> all = seeded();
    // The new order is 120 to 199, then 0 to 79. The second page of 80 therefore holds exactly the
    // channels 0 to 79 that are already listed. It is a full page, so paging has to stop because
    // nothing new came, not because the page was short.
    std::vector<MediaItem> reordered(all.begin() + 120, all.end());
    reordered.insert(reordered.end(), all.begin(), all.begin() + 80);
    runTask(lib->live().replaceLiveSourceInDb(reordered, QStringLiteral("s1")));
    run(model->loadMoreChannels());
    EXPECT_FALSE(model->hasMore());
    EXPECT_EQ(model->channelList().size(), 80);
    // Once paging has ended, another request leaves the list as it is.
    run(model->loadMoreChannels());
    EXPECT_EQ(model->channelList().size(), 80);
}

TEST_F(TvLiveOverlayModelTest, PausedAtTheLiveEdgeSaysSo) {
    boot();
    ASSERT_TRUE(model->atLiveEdge());
    EXPECT_EQ(model->badgeText(), QStringLiteral("LIVE"));
    // The pause comes from the engine, not from the model, so the test waits for the model to take
    // it over. The badge still counts as being at the edge; just its text changes.
    engines.last()->emitPlaying(false);
    ASSERT_TRUE(runUntil([&] { return !model->playing(); }));
    EXPECT_TRUE(model->badgeAtEdge());
    EXPECT_EQ(model->badgeText(), QStringLiteral("PAUSED"));
}

TEST_F(TvLiveOverlayModelTest, AWaitGivesUpOnTheClock) {
    QObject context;
    // Never answers: none after the time-out, not a moment before.
    Completion never;
    // The outer optional tells whether the call returned at all, the inner one whether it brought
    // a value. A time-out is thus a set outer with an empty inner.
    std::optional<std::optional<int>> late;
    // The lambda takes everything as parameters and captures nothing. Parameters are kept in the
    // coroutine's frame, whereas captures live in the lambda object, a temporary that is gone once
    // this statement ends.
    auto slow = start([](ManualClock &c, QObject *ctx, Completion *n,
                         std::optional<std::optional<int>> *out) -> QCoro::Task<> {
        *out = co_await valueWithin<int>(
            c, ctx, 6000,
            [n]() -> QCoro::Task<int> {
                co_await n->wait();
                co_return 1;
            },
            QStringLiteral("test"));
    }(clock, &context, &never, &late));
    // One millisecond short of the limit nothing may have happened; the next millisecond makes it
    // 6000 and ends the wait.
    clock.advanceMs(5999);
    spin();
    EXPECT_FALSE(slow->done);
    clock.advanceMs(1);
    ASSERT_TRUE(runUntil([&] { return slow->done; }));
    ASSERT_TRUE(late);
    EXPECT_FALSE(*late);
    // Lets a task that is still suspended on this wait finish while the local objects it points to
    // exist.
    never.complete();
    spin();

    // An answer in time, and a failure in time, come through.
    std::optional<std::optional<int>> quick;
    auto fast = start([](ManualClock &c, QObject *ctx, std::optional<std::optional<int>> *out) -> QCoro::Task<> {
        *out = co_await valueWithin<int>(
            c, ctx, 6000, []() -> QCoro::Task<int> { co_return 5; }, QStringLiteral("test"));
    }(clock, &context, &quick));
    ASSERT_TRUE(runUntil([&] { return fast->done; }));
    // If the call never returned, the outer optional is empty. It then counts as no value and
    // fails the comparison instead of being read while empty.
    EXPECT_EQ(quick.value_or(std::nullopt), 5);
    auto failing = start([](ManualClock &c, QObject *ctx) -> QCoro::Task<> {
        // The co_return after the throw is never reached, but without it the inner lambda wouldn't
        // be a coroutine. The failure must arrive as the task's error, unlike a time-out, which
        // gives an empty value.
        co_await valueWithin<int>(
            c, ctx, 6000, []() -> QCoro::Task<int> { throw std::runtime_error("no shelves"); co_return 0; },
            QStringLiteral("test"));
    }(clock, &context));
    ASSERT_TRUE(runUntil([&] { return failing->done; }));
    EXPECT_TRUE(failing->error);
}

// A zap has three stages: the first press just shows the bar, further presses move a pending
// target, and the tune follows 500 ms after the last press.
TEST_F(TvLiveOverlayModelTest, ZappingRevealsThenTunesOnceAfterThePause) {
    boot();
    // Long enough for the info bar to hide, as the assertion after it confirms.
    advance(6000);
    ASSERT_EQ(model->overlay(), TvLiveOverlay::none);
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_EQ(model->overlay(), TvLiveOverlay::info);
    EXPECT_FALSE(model->pendingZapIndex());
    // A held key is taken but moves nothing, so the target doesn't run away while the button is
    // down.
    EXPECT_TRUE(key(Qt::Key_Up, true));
    EXPECT_FALSE(model->pendingZapIndex());
    // Three presses from position 0 lead to position 3, shown as channel 4, while channel 0 goes
    // on playing.
    for (int i = 0; i < 3; ++i) {
        key(Qt::Key_Up);
        advance(100);
    }
    EXPECT_EQ(model->pendingZapIndex(), 3);
    EXPECT_EQ(model->channelNumber(), QStringLiteral("4"));
    EXPECT_TRUE(model->previewing());
    EXPECT_EQ(currentId(), idAt(0));
    // The loop already let 100 ms pass after the last press, so this makes 499 ms and the next
    // step 500. Each press restarts the pause, or the first one would have tuned by now.
    advance(399);
    EXPECT_EQ(currentId(), idAt(0));
    const int before = opens();
    advance(1);
    EXPECT_EQ(currentId(), idAt(3));
    EXPECT_FALSE(model->pendingZapIndex());
    // Three presses cost one open: the channels passed on the way are never started.
    EXPECT_EQ(opens() - before, 1);

    // Down on the first entry targets the last (once the bar shows again).
    run(playback->open(model->channelList().at(0), true));
    ASSERT_EQ(currentId(), idAt(0));
    advance(6000);
    ASSERT_EQ(model->overlay(), TvLiveOverlay::none);
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_FALSE(model->pendingZapIndex());
    key(Qt::Key_Down);
    EXPECT_EQ(model->pendingZapIndex(), kSeeded - 1);
    advance(500);
    EXPECT_EQ(currentId(), idAt(kSeeded - 1));
}

// Unlike a channel that plays before the screen starts, this one begins after bootstrap and isn't
// added to the list. It has no number, and a zap counts as if it stood at position 0, so Up
// targets 1.
TEST_F(TvLiveOverlayModelTest, AChannelNotInTheListZapsFromTheTop) {
    boot();
    MediaItem outside(QStringLiteral("elsewhere"), QStringLiteral("Elsewhere"),
                      QStringLiteral("http://127.0.0.1:9/x.ts"), MediaKind::live, MediaOrigin::iptvM3u);
    outside.sourceId = QStringLiteral("s1");
    run(playback->open(outside, true));
    ASSERT_EQ(currentId(), QStringLiteral("elsewhere"));
    // Shows the bar first; otherwise the Up below would merely reveal it and set no target.
    model->flashInfo();
    EXPECT_EQ(model->channelNumber(), QStringLiteral("\u2014"));
    key(Qt::Key_Up);
    EXPECT_EQ(model->pendingZapIndex(), 1);
}

// Five digits are typed and the last four stay: 12345 becomes 2345. That is more than the 200
// positions, but it is the stream id of channel 17. The number is taken up 1200 ms after the last
// digit.
TEST_F(TvLiveOverlayModelTest, DigitsTuneByNumber) {
    boot();
    for (int k : {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5})
        EXPECT_TRUE(key(k));
    EXPECT_EQ(model->digits(), QStringLiteral("2345"));
    advance(1199);
    EXPECT_EQ(model->digits(), QStringLiteral("2345"));
    advance(1);
    EXPECT_TRUE(model->digits().isEmpty());
    settle();
    EXPECT_EQ(currentId(), QStringLiteral("ch17"));
    // "07" reads as 7, which names no stream id and so means the seventh entry, at position 6.
    key(Qt::Key_0);
    key(Qt::Key_7);
    advance(1200);
    settle();
    EXPECT_EQ(currentId(), idAt(6));
}

TEST_F(TvLiveOverlayModelTest, ChannelUpOverBrowseAndSelectCommits) {
    boot();
    model->openBrowse();
    ASSERT_TRUE(model->browseOpen());
    EXPECT_TRUE(key(Qt::Key_ChannelUp));
    EXPECT_EQ(model->pendingZapIndex(), 1);
    advance(500);
    EXPECT_EQ(currentId(), idAt(1));
    EXPECT_TRUE(model->browseOpen());
    // The same direction on the arrow key is left to the browse pane, so the model reports it as
    // not handled.
    EXPECT_FALSE(key(Qt::Key_Up));

    model->closePanels();
    advance(1000);
    model->flashInfo();
    key(Qt::Key_Up);
    ASSERT_EQ(model->pendingZapIndex(), 2);
    // Enter tunes to the pending channel at once: settle() follows without a step of the clock, so
    // the 500 ms pause can't be what did it. It also opens the action row.
    key(Qt::Key_Return);
    settle();
    EXPECT_EQ(currentId(), idAt(2));
    EXPECT_TRUE(model->infoActionsOpen());
    EXPECT_TRUE(key(Qt::Key_V));
}

// A flash of the bar (a tune finishing, play/pause) closes the action row;
// the focus its buttons held goes back to the root, never left on a hidden button.
TEST_F(TvLiveOverlayModelTest, AFlashThatClosesTheActionRowGivesTheFocusBack) {
    boot();
    int toRoot = 0;
    QObject::connect(model.get(), &TvLiveOverlayModel::focusRoot, model.get(), [&] { ++toRoot; });
    model->flashInfo();
    // With the action row closed there is no focus to give back, so a flash must not send the
    // signal.
    EXPECT_EQ(toRoot, 0);
    model->openInfoActions();
    ASSERT_TRUE(model->infoActionsOpen());
    model->flashInfo();
    EXPECT_FALSE(model->infoActionsOpen());
    EXPECT_TRUE(model->infoShown());
    EXPECT_EQ(toRoot, 1);
}

TEST_F(TvLiveOverlayModelTest, BackClosesOneLevelAtATimeThenDocks) {
    boot();
    int settingsBacks = 1;
    model->setHostedPanels({QStringLiteral("settings")});
    // Stands in for a settings panel with one sub-page: the first call returns true, meaning the
    // back was used up, and later calls return false.
    model->setSettingsBack([&] { return settingsBacks-- > 0; });
    key(Qt::Key_M);
    ASSERT_EQ(model->overlay(), TvLiveOverlay::settings);
    key(Qt::Key_Escape);
    EXPECT_EQ(model->overlay(), TvLiveOverlay::settings);
    // 150 ms after a back that the settings used up, another one doesn't close the panel. After
    // 500 ms more it does, so a quick double press leaves just the sub-page.
    advance(150);
    key(Qt::Key_Escape);
    EXPECT_EQ(model->overlay(), TvLiveOverlay::settings);
    advance(500);
    key(Qt::Key_Escape);
    EXPECT_EQ(model->overlay(), TvLiveOverlay::none);

    // Two backs 100 ms apart close only the panel.
    advance(1000);
    model->openBrowse();
    key(Qt::Key_Escape);
    advance(100);
    key(Qt::Key_Escape);
    // Goes well past the delay after which a back leaves the screen, to show that the second press
    // didn't arm it.
    advance(1000);
    EXPECT_EQ(model->overlay(), TvLiveOverlay::none);
    EXPECT_FALSE(model->exiting());

    // With nothing shown, back docks the playback.
    key(Qt::Key_Escape);
    // Leaving isn't immediate: the press starts a delay of 180 ms, and only then does the screen
    // exit. The playback is docked, not stopped, so its session stays.
    EXPECT_FALSE(model->exiting());
    advance(180);
    EXPECT_TRUE(model->exiting());
    EXPECT_TRUE(playback->isMinimized());
    EXPECT_TRUE(playback->session().current);
}

TEST_F(TvLiveOverlayModelTest, BacksPressedInQuickSuccessionStillLeaveOnTime) {
    boot();
    advance(10'000);
    ASSERT_EQ(model->overlay(), TvLiveOverlay::none);
    // Each back outside the refusal window, each before the leave check.
    key(Qt::Key_Escape);
    // The presses come 150 ms apart, closer together than the 180 ms delay. If each one started
    // the delay afresh, the screen would stay for as long as the user kept pressing.
    for (int i = 0; i < 10 && !model->exiting(); ++i) {
        advance(150);
        key(Qt::Key_Escape);
    }
    // Kept short on purpose: 30 ms after the last press a delay restarted by that press would
    // still be running, so the test would fail.
    advance(30);
    EXPECT_TRUE(model->exiting());
    EXPECT_TRUE(playback->isMinimized());
}

TEST_F(TvLiveOverlayModelTest, ThePreviewFollowsTheFocusedRowAndTheKeysMoveColumns) {
    std::vector<MediaItem> channels = seeded();
    // This id links the channel to the programmes below, which carry the same one. The changed
    // channels are stored before the model starts, which is why boot() isn't used here.
    channels.at(4).epgChannelId = QStringLiteral("guide.4");
    channels.at(4).thumbnailUrl = QStringLiteral("http://img.invalid/logo-4.png");
    runTask(lib->live().replaceLiveSourceInDb(channels, QStringLiteral("s1")));
    makeModel();
    run(model->bootstrap());
    model->openBrowse();
    ASSERT_TRUE(model->browseOpen());
    EXPECT_EQ(model->browseFocusRow(), 0);
    EXPECT_EQ(model->previewTitle(), QStringLiteral("Channel 000"));
    // A negative progress means that there is no programme to show, as opposed to 0 for one that
    // has just begun.
    EXPECT_LT(model->previewProgress(), 0);

    const std::int64_t nowMs = clock.nowUs() / 1000;
    const auto programme = [](const QString &title, std::int64_t startMs, std::int64_t endMs) {
        EpgProgram p;
        p.channelId = QStringLiteral("guide.4");
        p.title = title;
        p.start = DateTime::fromMsSinceEpoch(startMs);
        p.end = DateTime::fromMsSinceEpoch(endMs);
        return p;
    };
    // Began 15 minutes ago and ends in 45, so 15 of 60 minutes have passed and the progress is
    // 0.25.
    EpgProgram airing = programme(QStringLiteral("Evening news"), nowMs - 15 * 60'000, nowMs + 45 * 60'000);
    airing.description = QStringLiteral("Headlines of the day");
    const EpgProgram next = programme(QStringLiteral("Late show"), nowMs + 45 * 60'000, nowMs + 105 * 60'000);
    // The row gets the focus before the programmes are there, so the preview has to pick up a
    // guide that arrives later.
    model->focusRow(4);
    lib->guide().state().epgPrograms = std::make_shared<const std::vector<EpgProgram>>(
        std::vector<EpgProgram>{airing, next});
    // The programmes were swapped directly in the guide's state, so the revision has to be raised
    // by hand to announce the change.
    ++lib->epgRevision;
    EXPECT_EQ(model->browseFocusRow(), 4);
    EXPECT_EQ(model->previewTitle(), QStringLiteral("Channel 004"));
    EXPECT_EQ(model->previewThumbnail(), QStringLiteral("http://img.invalid/logo-4.png"));
    EXPECT_EQ(model->previewNowLine(), tvLiveHhmm(airing.start) + QChar(0x2013) + tvLiveHhmm(airing.end) +
                                           QStringLiteral("  \u00b7  Evening news"));
    EXPECT_NEAR(model->previewProgress(), 0.25, 0.01);
    EXPECT_EQ(model->previewNextLine(), QStringLiteral("Next \u00b7 ") + tvLiveHhmm(next.start) +
                                            QStringLiteral("  Late show"));
    EXPECT_EQ(model->previewDescription(), QStringLiteral("Headlines of the day"));

    // The panes ask the model where a key goes: Right from the row opens the
    // guide, Left from it comes back to that row.
    EXPECT_EQ(model->browseKey(Qt::Key_Right, false, QStringLiteral("channels"), false, false, 4),
              QStringLiteral("focusDetails"));
    EXPECT_EQ(model->browseKey(Qt::Key_Left, false, QStringLiteral("details"), false, true, 4),
              QStringLiteral("focusChannels"));
    EXPECT_EQ(model->browseFocusRow(), 4);
    // The search chip only on sections that page.
    EXPECT_TRUE(model->browseKey(Qt::Key_Up, false, QStringLiteral("channels"), false, false, 0).isEmpty());
    run(model->selectSectionById(QStringLiteral("all")));
    EXPECT_EQ(model->browseKey(Qt::Key_Up, false, QStringLiteral("channels"), false, false, 0),
              QStringLiteral("focusSearchChip"));
    // Another section forgets the focused row.
    EXPECT_EQ(model->previewTitle(), QStringLiteral("Channel 000"));
}

TEST_F(TvLiveOverlayModelTest, TheCaptionLookGoesToThePlayerOncePerChange) {
    boot();
    CaptionStyleProvider::Options options;
    options.prefs = prefs.get();
    CaptionStyleProvider captions(QStringLiteral("default"), std::move(options));
    // The settings are copied and changed next, so they must have been loaded first.
    ASSERT_TRUE(runUntil([&] { return !captions.loading(); }));
    CaptionStyleSettings big = captions.settings();
    big.fontSize = 52;
    run(captions.update(big));
    // The large size was set before the model knew the provider, so it must reach the player on
    // connecting. The yellow text below tests the other way, a change made while connected.
    model->setCaptionStyleObject(&captions);
    ASSERT_TRUE(runUntil([&] { return playback->tracks().captionStyle().fontSize == 52; }));
    CaptionStyleSettings yellow = big;
    yellow.textColor = 0xFFFFEB3B;
    run(captions.update(yellow));
    ASSERT_TRUE(runUntil([&] { return playback->tracks().captionStyle().textColor == 0xFFFFEB3B; }));
}

TEST_F(TvLiveOverlayModelTest, VisibleRangeReachesFourAheadAndAsksOnePage) {
    boot();
    run(model->selectSectionById(QStringLiteral("all")));
    model->setVisibleRows(0, 10);
    advance(119);
    EXPECT_EQ(model->visibleLimit(), 0);
    advance(1);
    // The last visible row is 10, four ahead is 14, and as a count that makes 15. It takes effect
    // 120 ms after the rows were reported; at 119 ms it is still 0.
    EXPECT_EQ(model->visibleLimit(), 15);
    model->setVisibleRows(70, 79);
    advance(120);
    // 79 plus four would reach beyond the 80 channels held, so the limit stops at 80. Being this
    // near the end also loads the next page, and one page only: 160 channels, not 200.
    EXPECT_EQ(model->visibleLimit(), 80);
    ASSERT_TRUE(runUntil([&] { return model->channelList().size() == 160 && !model->loadingMore(); }));
}

TEST_F(TvLiveOverlayModelTest, ACategorySectionOpensItsSheetWhoseOpenSelectsIt) {
    boot();
    AppModalHost modals;
    model->setModalsObject(&modals);
    model->ensureGroupNames();
    ASSERT_TRUE(runUntil([&] { return model->groupNames().contains(QStringLiteral("Sport")); }));
    int row = -1;
    const auto all = model->sections();
    for (int i = 0; i < all.size(); ++i)
        if (all.at(i).id == u"cat:Sport")
            row = i;
    // The group sections come after the fixed ones, so a match among the first four rows would
    // mean that a wrong row was found.
    ASSERT_GE(row, 4);
    model->openSectionActions(0);
    EXPECT_EQ(modals.rowCount(), 0) << "a fixed section has no sheet";
    model->openSectionActions(row);
    ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 1; }));
    // The host hands its model out as a plain QObject, and the cast proves that it is the category
    // sheet and not another one.
    auto *sheet = qobject_cast<LiveCategoryActionsModel *>(
        modals.data(modals.index(0), AppModalHost::ModelRole).value<QObject *>());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), QStringLiteral("Sport"));
    sheet->choose(QStringLiteral("open"));
    ASSERT_TRUE(runUntil([&] { return model->sectionId() == u"cat:Sport" && !model->loading(); }));
    EXPECT_EQ(model->channelList().size(), 80);
}

TEST_F(TvLiveOverlayModelTest, AChannelRowsSheetPlaysTheChannel) {
    boot();
    AppModalHost modals;
    model->setModalsObject(&modals);
    model->openBrowse();
    model->openChannelActions(4);
    ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 1; }));
    auto *sheet = qobject_cast<MediaItemActionsModel *>(
        modals.data(modals.index(0), AppModalHost::ModelRole).value<QObject *>());
    ASSERT_TRUE(sheet);
    QList<int> actions;
    for (int i = 0; i < sheet->rowCount(); ++i)
        actions << sheet->data(sheet->index(i), MediaItemActionsModel::ActionRole).toInt();
    // No guide: no start over; details, watchlist, download and playlists are off.
    const int play = int(actions.indexOf(int(MediaAction::play)));
    ASSERT_GE(play, 0);
    EXPECT_FALSE(actions.contains(int(MediaAction::startOver)));
    EXPECT_FALSE(actions.contains(int(MediaAction::details)));
    sheet->activate(play);
    settle();
    ASSERT_TRUE(driveUntil([&] { return currentId() == idAt(4); })) << currentId().toStdString();
    EXPECT_FALSE(model->browseOpen());
}

TEST(TvLiveGuideOverlayState, NearEndAndTheMarkedChannelFollowTheOwner) {
    std::vector<MediaItem> channels = seeded();
    channels.resize(30);
    struct Case {
        const char *name;
        bool pages;
        std::optional<MediaItem> current;
        int marked;
    };
    // Starts as channel 4 but has no id and carries the stream id of channel 7. It must be marked
    // as 7, which shows that the stream id decides when no id matches.
    MediaItem byStream = channels[4];
    byStream.id.clear();
    byStream.streamId = channels[7].streamId;
    const std::vector<Case> cases{
        {"paging, current by id", true, channels[12], 12},
        {"not paging, no current", false, std::nullopt, -1},
        {"current by stream id", false, byStream, 7},
    };
    for (const Case &c : cases) {
        int loads = 0;
        int tunes = 0;
        TvLiveGuideOverlayOptions o;
        o.channels = channels;
        o.currentChannel = c.current;
        o.onTune = [&](const MediaItem &) { ++tunes; };
        // Whether the owner pages is told by the presence of this callback alone; without it the
        // grid must get no near-end handler either.
        if (c.pages)
            o.onLoadMore = [&] { ++loads; };
        TvLiveGuideOverlayState state(std::move(o));
        EpgGuideGridModel grid;
        state.attach(&grid);
        EXPECT_TRUE(grid.tvShell()) << c.name;
        EXPECT_EQ(grid.rowCount(), 30) << c.name;
        EXPECT_EQ(grid.markedIndex(), c.marked) << c.name;
        // With no marked channel the index is -1, and the focus falls back to the first row.
        EXPECT_EQ(grid.focusIndex(), std::max(c.marked, 0)) << c.name;
        EXPECT_EQ(bool(grid.onNearEnd), c.pages) << c.name;
        // Scrolled to the end of the channel column.
        grid.verticalScrolled(30 * 52 - 400, 400, 30 * 52, true);
        EXPECT_EQ(loads, c.pages ? 1 : 0) << c.name;
        grid.playChannelAt(3);
        EXPECT_EQ(tunes, 1) << c.name;
        // Closed, nothing more reaches the owner.
        state.close();
        // The grid is still attached and still calls, so the count staying at 1 shows that the
        // closed state no longer passes tunes on.
        grid.playChannelAt(3);
        EXPECT_EQ(tunes, 1) << c.name;
    }
}

TEST_F(TvLiveOverlayModelTest, HostedPanelsOpenFromTheRemoteAndCloseByBack) {
    boot();
    TvLivePanels panels;
    panels.setModelObject(model.get());
    model->setHostedPanels({QStringLiteral("settings"), QStringLiteral("guide"), QStringLiteral("epg")});

    // Menu opens the settings panel; a live channel without DVR has no speed row.
    key(Qt::Key_M);
    ASSERT_EQ(model->overlay(), TvLiveOverlay::settings);
    ASSERT_TRUE(panels.settings());
    for (const auto &row : panels.settings()->rowList())
        EXPECT_NE(row.key, QStringLiteral("speed"));
    // Back on a sub-page returns to the root list, then closes.
    panels.settings()->openPage(QStringLiteral("sleep"));
    key(Qt::Key_Escape);
    EXPECT_EQ(model->overlay(), TvLiveOverlay::settings);
    ASSERT_TRUE(panels.settings());
    EXPECT_TRUE(panels.settings()->onRoot());
    advance(500);
    key(Qt::Key_Escape);
    EXPECT_EQ(model->overlay(), TvLiveOverlay::none);
    EXPECT_FALSE(panels.settings());

    // The channel schedule closes itself through the live screen.
    advance(1000);
    model->openSchedule();
    ASSERT_EQ(model->overlay(), TvLiveOverlay::epg);
    ASSERT_TRUE(panels.schedule());
    // Closed from the panel's side, not by a key: the model's overlay has to follow, or the screen
    // would believe that a schedule is still open.
    panels.schedule()->close();
    EXPECT_EQ(model->overlay(), TvLiveOverlay::none);
    EXPECT_FALSE(panels.schedule());

    // G opens the guide grid over the section's channels; a channel chosen
    // in it closes the panels and plays.
    advance(1000);
    key(Qt::Key_G);
    ASSERT_EQ(model->overlay(), TvLiveOverlay::guide);
    ASSERT_TRUE(panels.guide());
    // The starting section holds all its channels at once, so its guide has nothing more to load.
    EXPECT_FALSE(panels.guide()->pages());
    EXPECT_EQ(panels.guide()->markedChannelId(), currentId());
    EpgGuideGridModel grid;
    panels.guide()->attach(&grid);
    EXPECT_EQ(grid.rowCount(), int(model->channelList().size()));
    EXPECT_EQ(grid.markedIndex(), model->playingRow());
    const QString target = idAt(5);
    ASSERT_NE(target, currentId());
    // The choice travels from the grid through the guide state to the model and on to the
    // playback, so the test waits for the new channel instead of checking at once.
    grid.playChannelAt(5);
    ASSERT_TRUE(runUntil([&] { return currentId() == target; }));
    settle();
    // Only the guide is ruled out, since the tune may well bring up the info bar.
    EXPECT_NE(model->overlay(), TvLiveOverlay::guide);
    EXPECT_FALSE(panels.guide());
}

TEST_F(TvLiveOverlayModelTest, TheGuideOfAPagingSectionLoadsMoreAndFollowsThePage) {
    boot();
    TvLivePanels panels;
    panels.setModelObject(model.get());
    model->setHostedPanels({QStringLiteral("guide")});
    run(model->selectSectionById(QStringLiteral("all")));
    ASSERT_EQ(model->channelList().size(), 80);
    model->openGuide();
    ASSERT_TRUE(panels.guide());
    EXPECT_TRUE(panels.guide()->pages());
    EpgGuideGridModel grid;
    panels.guide()->attach(&grid);
    ASSERT_EQ(grid.rowCount(), 80);
    // The end of 80 rows, 3760 + 400 = 4160. The request goes through the guide to the model, and
    // the page that arrives must reach the attached grid without closing the guide.
    grid.verticalScrolled(80 * 52 - 400, 400, 80 * 52, true);
    ASSERT_TRUE(runUntil([&] { return grid.rowCount() == 160 && !model->loadingMore(); }));
    EXPECT_EQ(model->overlay(), TvLiveOverlay::guide);
}

/*
 * Checks which rows a media item's action menu offers and what choosing one of them leads to. The
 * plain tests call mediaActionEntries and canOpenInExternalPlayer on bare values. The fixture
 * tests build a library, a router and a modal host, open the menu with showMediaItemActions, take
 * its model from the top of the modal stack, act on it and then run the returned task to its end.
 * Results are read from the router's top page, the modal row count, the messenger text and the
 * library's lists. Where a result arrives later, the test polls with runUntil before it checks.
 */
#include "providers/library/live/library_live.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"
#include "widgets/media_item_actions.h"

#include "app/kivo_router.h"
#include "models/playback_preferences.h"
#include "providers/library_fixture.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/live_quality_picker.h"
#include "widgets/play_helpers.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// SetUp registers a source under this id, and the channels and the live replacement use it again,
// so the two sides have to stay equal.
const QString kActionsS1 = QStringLiteral("s1");
// In milliseconds, so that half of it can be taken straight from the fixture clock's nowMs().
constexpr qint64 kHour = 3600 * 1000;

// Keeps the row order, so comparing two label lists checks the order as well as the presence of
// rows.
QStringList labelsOf(const std::vector<MediaActionEntry> &entries) {
    QStringList out;
    for (const MediaActionEntry &e : entries)
        out << e.label;
    return out;
}

// The pointer leads into the given vector and is good only while that vector lives. Null means no
// such row; the checks below read through the result directly, so they ask for actions their facts
// are set up to show.
const MediaActionEntry *find(const std::vector<MediaActionEntry> &entries, MediaAction action) {
    for (const MediaActionEntry &e : entries)
        if (e.action == action)
            return &e;
    return nullptr;
}

// Every service and switch there, so each case shows which rule hides a row.
MediaActionFacts everything(MediaKind kind) {
    // What isn't set here keeps its default: no progress, no removal, no caller callbacks. A case
    // that needs one of those sets it itself.
    MediaActionFacts f;
    f.kind = kind;
    f.origin = MediaOrigin::iptvXtream;
    f.canOpenExternal = true;
    // An optional with three meanings: false gives "My List", true gives "Remove from My List",
    // and an empty one drops the row.
    f.inWatchlist = false;
    f.download = DownloadEntryLook{QStringLiteral("download"), QStringLiteral("Download")};
    // Not enough for a row by itself. Among the cases below "Record from archive" appears just
    // once, for the live channel that also has catch-up, a stream id and a current programme.
    f.canRecord = true;
    f.hasPlaylists = true;
    return f;
}

TEST(MediaActionEntries, RowsFollowTheItemKindProgressAndCallbacks) {
    const AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    struct Case {
        const char *name;
        MediaActionFacts facts;
        QStringList expected;
    };
    // push_back copies the facts, so changing f afterwards leaves earlier cases alone. The changes
    // do add up within a block: each case starts from what the one before it left, and reordering
    // cases changes their input.
    std::vector<Case> cases;
    {
        MediaActionFacts f = everything(MediaKind::vod);
        cases.push_back(
            {"film",
             f,
             {"Play", "Details", "Open in external player", "My List", "Download", "Add to playlist"}});
        // Half watched turns "Play" into "Resume" and the list membership swaps the label of its
        // row. Neither change moves a row.
        f.progress = 0.5;
        f.inWatchlist = true;
        cases.push_back({"film half watched on the list",
                         f,
                         {"Resume", "Details", "Open in external player", "Remove from My List", "Download",
                          "Add to playlist"}});
        // 0.02 still counts as not started, so the first row goes back to "Play". The four
        // switches take out details, watch list, download and playlists even though the services
        // for them are still set.
        f.progress = 0.02;
        f.showDetails = f.showWatchlist = f.showDownload = f.showPlaylists = false;
        cases.push_back({"progress 0.02 with every switch off", f, {"Play", "Open in external player"}});
    }
    {
        // A series has no "Play" row of its own; opening it leads unless there is something to
        // resume.
        MediaActionFacts f = everything(MediaKind::series);
        f.canOpenExternal = false;
        f.download.reset();
        f.hasPlaylists = false;
        // 0.95 counts as finished, so "Resume" is absent here and comes back at 0.5 in the next
        // case, ahead of "Open series".
        f.progress = 0.95;
        cases.push_back({"series at 0.95", f, {"Open series", "Details", "My List"}});
        f.progress = 0.5;
        cases.push_back({"series half watched", f, {"Resume", "Open series", "Details", "My List"}});
    }
    {
        // Starts from default facts instead of everything(), so the rows left are those that need
        // no service. The episode gets "Open series" where a film would have "Details".
        MediaActionFacts f;
        f.kind = MediaKind::vod;
        f.isEpisode = true;
        cases.push_back({"episode without services", f, {"Play", "Open series"}});
        f.isEpisode = false;
        f.origin = MediaOrigin::localFile;
        cases.push_back({"local file", f, {"Play"}});
        f.removable = true;
        cases.push_back({"removable local file", f, {"Play", "Remove"}});
        // The history callback wins over plain removal: with both set the menu has "Remove from
        // history" and no second "Remove" row.
        f.hasOnRemoveFromHistory = true;
        cases.push_back({"removable history entry", f, {"Play", "Remove from history"}});
    }
    {
        // The watch list state and the playlists from everything() stay set, yet neither gives a
        // row: a live channel has the favourite row instead.
        MediaActionFacts f = everything(MediaKind::live);
        f.canOpenExternal = false;
        f.download.reset();
        cases.push_back({"live channel with one variant", f, {"Play", "Favorite channel"}});
        // These five are set together to bring out the longest live menu. The number in the
        // quality label is variantCount, here 3.
        f.favorite = true;
        f.supportsCatchup = true;
        f.hasStreamId = true;
        f.programmeNow = true;
        f.variantCount = 3;
        cases.push_back(
            {"favourite live channel with catch-up and three variants",
             f,
             {"Play", "Remove favorite", "Start Over", "Record from archive", "Quality · 3 versions"}});
        // Turning catch-up off removes both archive rows although the stream id and the current
        // programme are still there. With one variant the quality row depends on the caller's
        // callback, and its label then carries no number.
        f.favorite = false;
        f.supportsCatchup = false;
        f.variantCount = 1;
        f.hasOnPickQuality = true;
        cases.push_back(
            {"no archive and a caller's quality pick", f, {"Play", "Favorite channel", "Quality"}});
        // A caller's own start-over callback brings the row back without catch-up or a current
        // programme.
        f.programmeNow = false;
        f.hasOnStartOver = true;
        cases.push_back({"a caller's start over", f, {"Play", "Favorite channel", "Start Over", "Quality"}});
    }
    {
        // A past programme can be started over, but "Record from archive" stays away even with
        // canRecord, a stream id and an archive. The two variants give "Quality · 2 versions".
        MediaActionFacts f = everything(MediaKind::catchup);
        f.download.reset();
        f.canOpenExternal = false;
        f.supportsCatchup = true;
        f.hasStreamId = true;
        f.programmeNow = true;
        f.programmeHasArchive = true;
        f.variantCount = 2;
        cases.push_back(
            {"catch-up programme", f, {"Play", "Favorite channel", "Start Over", "Quality · 2 versions"}});
    }
    {
        MediaActionFacts f = everything(MediaKind::vod);
        f.canOpenExternal = false;
        f.inWatchlist.reset();
        f.download.reset();
        f.hasPlaylists = false;
        f.hasOnRemoveFromHistory = true;
        cases.push_back({"history entry", f, {"Play", "Details", "Remove from history"}});
        // Unlike "Remove", the two history callbacks don't replace each other. Each has its row,
        // with continue watching first.
        f.hasOnRemoveFromContinueWatching = true;
        cases.push_back({"both removal callbacks",
                         f,
                         {"Play", "Details", "Remove from Continue watching", "Remove from history"}});
    }
    for (const Case &c : cases)
        EXPECT_EQ(labelsOf(mediaActionEntries(c.facts, texts)), c.expected) << c.name;

    MediaActionFacts live = everything(MediaKind::live);
    live.favorite = true;
    const auto liveRows = mediaActionEntries(live, texts);
    EXPECT_TRUE(find(liveRows, MediaAction::favorite)->active);
    const auto filmRows = mediaActionEntries(everything(MediaKind::vod), texts);
    // The playlist pick opens above the menu, so the menu must stay open under it. Playing leaves
    // the menu behind and closes it first.
    EXPECT_FALSE(find(filmRows, MediaAction::addToPlaylist)->closesFirst);
    EXPECT_TRUE(find(filmRows, MediaAction::play)->closesFirst);
    MediaActionFacts history = everything(MediaKind::vod);
    history.hasOnRemoveFromHistory = true;
    // The temporary vector lives until the end of this expression, which is long enough for one
    // read through find's pointer.
    EXPECT_TRUE(find(mediaActionEntries(history, texts), MediaAction::removeFromHistory)->destructive);
    // The removal asks above the list before the list closes.
    MediaActionFacts removable;
    removable.removable = true;
    // Held in a variable because the pointer from find is read twice below.
    const auto removableRows = mediaActionEntries(removable, texts);
    const auto removal = find(removableRows, MediaAction::remove);
    EXPECT_TRUE(removal->destructive);
    EXPECT_FALSE(removal->closesFirst);
}

// The scheme is matched without regard to case, and an address without a scheme passes as a path.
// "C:\m\a.mkv" has to pass too, although its drive letter and colon look like the start of a
// scheme. An empty address is refused, as are schemes outside the known set.
TEST(MediaActionEntries, ExternalPlayerTakesKnownSchemesAndBareAddresses) {
    const struct {
        const char *url;
        bool expected;
    } cases[] = {
        {"http://h/a.ts", true},   {"HTTPS://h/a", true},
        {"rtsp://cam/1", true},    {"udp://@239.0.0.1:1234", true},
        {"rtp://239.0.0.1", true}, {"file:///m/a.mkv", true},
        {"content://x/y", true},   {"/m/a.mkv", true},
        {"C:\\m\\a.mkv", true},    {"magnet:?xt=urn:btih:abc", false},
        {"plex://x", false},       {"", false},
    };
    for (const auto &c : cases) {
        MediaItem m;
        // Nothing else is set on the item, so the answer depends on the address alone.
        m.playUrl = QString::fromUtf8(c.url);
        EXPECT_EQ(canOpenInExternalPlayer(m), c.expected) << c.url;
    }
}

// Gives each test a ready library, a router standing at /home and an empty modal host. The usual
// round is context(), showMediaItemActions, top() to wait for the model, activate with rowOf, then
// runTask on the menu's task.
class MediaItemActionsTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // Just an address: TearDown here doesn't delete the library but leaves it to the base
        // fixture.
        library = &makeLibrary();
        // Loading, onboarding and the source are settled before the router starts, so that it
        // finds a finished setup and stays at /home.
        library->isLoading = false;
        library->lifecycle().setOnboardingCompleted(true);
        library->sources().setList(makeSharedList<IptvSource>({source(kActionsS1)}));
        // A fixed answer keeps the choice of live quality independent of the screen the tests run
        // on.
        library->live().displaySupportsUhd = [] { return false; };
        refresh = std::make_unique<RouterRefresh>(library);
        RouterOptions o;
        // The options carry a bare pointer, so refresh has to outlive the router. TearDown depends
        // on this.
        o.refresh = refresh.get();
        router = std::make_unique<KivoRouter>(o);
        router->start(QStringLiteral("/home"));
    }
    void TearDown() override {
        // Reverse order of SetUp: the router goes before the refresh object it points to, and both
        // go before the base fixture takes down the library.
        router.reset();
        refresh.reset();
        LibraryFixture::TearDown();
    }

    static MediaItem channel(const QString &title, const QString &streamId, std::int64_t catchupDays = 0) {
        // The item id is the stream id with "id-" in front, so mixing up the two shows in a
        // comparison: stream "st-hd" has id "id-st-hd".
        MediaItem m =
            item(QStringLiteral("id-") + streamId, kActionsS1, MediaKind::live, MediaOrigin::iptvM3u);
        m.title = title;
        m.streamId = streamId;
        m.catchupDays = catchupDays;
        return m;
    }
    // Three titles that differ just in their quality word, which makes them variants of one
    // channel. Index 0 is SD, 1 is HD and 2 is FHD.
    static std::vector<MediaItem> family() {
        return {channel(QStringLiteral("Alpha SD"), QStringLiteral("st-sd")),
                channel(QStringLiteral("Alpha HD"), QStringLiteral("st-hd")),
                channel(QStringLiteral("Alpha FHD"), QStringLiteral("st-fhd"))};
    }

    // Builds a new context per call, with desktopUi, tvShell and services left at their defaults
    // for the test to change. It points at fixture members, so a task started with it has to end
    // before the fixture goes.
    UiContext context() {
        UiContext c;
        c.owner = &owner;
        c.library = library;
        c.modals = &modals;
        c.messenger = &messenger;
        // A QPointer watches the router without owning it, so contexts that are still around don't
        // keep it alive past TearDown.
        QPointer<KivoRouter> r(router.get());
        // The item travels as the route's extra, and no item becomes monostate. pageItem() relies
        // on that difference.
        c.navigator.push = [r](const QString &location, const std::optional<MediaItem> &m) {
            r->push(location, m ? RouteExtra(*m) : RouteExtra(std::monostate{}));
        };
        c.navigator.go = [r](const QString &location, const std::optional<MediaItem> &m) {
            r->go(location, m ? RouteExtra(*m) : RouteExtra(std::monostate{}));
        };
        c.navigator.location = [r] { return r->location(); };
        return c;
    }
    // Waits until the topmost modal is a T and returns null when that doesn't happen in time, so
    // callers assert on the result. A T lying under another modal isn't found.
    template <typename T> T *top() {
        if (!runUntil([&] { return modals.rowCount() > 0 && topOf<T>(); }))
            return nullptr;
        return topOf<T>();
    }
    template <typename T> T *topOf() {
        if (modals.rowCount() == 0)
            return nullptr;
        // The last row is the topmost modal. qobject_cast gives null for a model of another type,
        // which lets top() go on waiting while one modal makes way for the next.
        const QModelIndex index = modals.index(modals.rowCount() - 1);
        return qobject_cast<T *>(modals.data(index, AppModalHost::ModelRole).value<QObject *>());
    }
    // The index is the one activate() takes. It is -1 when the menu has no such row.
    static int rowOf(MediaItemActionsModel &list, MediaAction action) {
        for (int i = 0; i < int(list.entries().size()); ++i)
            if (list.entries()[std::size_t(i)].action == action)
                return i;
        return -1;
    }
    const RoutePage *page() const { return router->topPage(); }
    // Empty both when there is no page and when the page's extra holds something other than an
    // item.
    std::optional<MediaItem> pageItem() const {
        if (const RoutePage *p = page())
            if (const auto *m = std::get_if<MediaItem>(&p->extra))
                return *m;
        return std::nullopt;
    }

    LibraryProvider *library = nullptr;
    std::unique_ptr<RouterRefresh> refresh;
    std::unique_ptr<KivoRouter> router;
    AppModalHost modals;
    AppScaffoldMessenger messenger;
    QObject owner;
};

TEST_F(MediaItemActionsTest, AnchoredMenuOnlyOnTheDesktopUiWithAPointer) {
    library->catalog = makeSharedList<MediaItem>({item(QStringLiteral("film"))});
    // Anchoring takes desktopUi and a pointer position together; tvShell makes no difference, as
    // the second case shows. That case also has a sheet host and still reports no sheet, because
    // an anchored menu isn't laid out as one.
    const struct {
        const char *name;
        bool desktopUi;
        bool tvShell;
        bool anchor;
        bool expectAnchored;
        AppModalForm hostForm;
        bool expectSheet;
    } cases[] = {
        {"desktop with a pointer", true, false, true, true, AppModalForm::dialog, false},
        {"desktop on a detected TV shell", true, true, true, true, AppModalForm::sheet, false},
        {"desktop without a pointer", true, false, false, false, AppModalForm::dialog, false},
        {"TV layout with a pointer", false, true, true, false, AppModalForm::sheet, true},
    };
    for (const auto &c : cases) {
        // Each case sets the host form itself, so the form of the case before it doesn't leak in.
        modals.setFormOverride(c.hostForm);
        UiContext ctx = context();
        ctx.desktopUi = c.desktopUi;
        ctx.tvShell = c.tvShell;
        MediaActionOptions options;
        if (c.anchor) {
            // The point comes with the size of the screen it lies on. Without a pointer both stay
            // unset.
            options.anchor = QPointF(200, 150);
            options.screen = QSizeF(1280, 720);
        }
        // The task stays unfinished while the menu is open, so it is kept and run to its end only
        // after the dismissal.
        auto showing = showMediaItemActions(ctx, item(QStringLiteral("film")), options);
        MediaItemActionsModel *list = top<MediaItemActionsModel>();
        ASSERT_TRUE(list) << c.name;
        const QModelIndex entry = modals.index(modals.rowCount() - 1);
        // The host's role and the model's own flag are checked separately, since the two have to
        // agree.
        EXPECT_EQ(modals.data(entry, AppModalHost::AnchoredRole).toBool(), c.expectAnchored) << c.name;
        EXPECT_EQ(list->anchored(), c.expectAnchored) << c.name;
        EXPECT_EQ(list->sheetForm(), c.expectSheet) << c.name;
        // The menu must be gone before the next case, or top() could return this one instead of
        // the new menu.
        modals.dismiss(modals.topModalId());
        runTask(std::move(showing));
        EXPECT_EQ(modals.rowCount(), 0) << c.name;
    }
}

TEST_F(MediaItemActionsTest, PlayLeadsToThePlayerWithTheVariantChosenOncePerFamily) {
    library->catalog = makeSharedList<MediaItem>();
    // Run to the end first: the variants have to be stored before the menu and the play action
    // look for them.
    runTask(library->live().replaceLiveSourceInDb(family(), kActionsS1));
    // In this mode playing a channel with several variants asks which one to take.
    library->liveSettings().setLiveQualityMode(LiveQualityMode::ask);

    auto showing = showMediaItemActions(context(), family()[0]);
    MediaItemActionsModel *list = top<MediaItemActionsModel>();
    ASSERT_TRUE(list);
    // The heading is the guide's display title for the channel, not necessarily the raw title with
    // its quality word.
    EXPECT_EQ(list->title(), library->guide().liveOrCatchupDisplayTitle(family()[0]));
    EXPECT_FALSE(list->artPortrait());
    list->activate(rowOf(*list, MediaAction::play));
    // Play closes the menu first, so its task ends while the quality question is still unanswered.
    // The prompt is therefore looked for afterwards.
    runTask(std::move(showing));
    LiveQualityChoices *prompt = top<LiveQualityChoices>();
    ASSERT_TRUE(prompt);
    // Copied before choosing, since the prompt may be gone afterwards. Reading the variant from
    // the row also avoids assuming that the prompt lists the family in its original order.
    const MediaItem chosen = prompt->rows()[1].variant;
    prompt->choose(1);
    ASSERT_TRUE(runUntil([&] { return page() && page()->path == ItemRoutes::kPlayer; }));
    EXPECT_EQ(pageItem()->id, chosen.id);

    // The family's choice is kept: another member plays it without a question.
    router->pop();
    // The pop has to come first: with the earlier player page still on top, the wait below would
    // succeed at once and prove nothing.
    playMediaItem(context(), family()[2]);
    ASSERT_TRUE(runUntil([&] { return page() && page()->path == ItemRoutes::kPlayer; }));
    // No open modal means no second question. The page then carries the earlier choice, not the
    // FHD member that was passed in.
    EXPECT_EQ(modals.rowCount(), 0);
    EXPECT_EQ(pageItem()->id, chosen.id);
}

TEST_F(MediaItemActionsTest, NavigationHelpersPickTheRouteByKind) {
    MediaItem episode = item(QStringLiteral("ep"));
    // Equals the id of the series below, which is how the lookup service finds the show for this
    // episode.
    episode.seriesId = QStringLiteral("show");
    MediaItem series = item(QStringLiteral("show"), std::nullopt, MediaKind::series);
    MediaItem local = item(QStringLiteral("clip"), std::nullopt, MediaKind::local, MediaOrigin::localFile);
    MediaItem catchup = item(QStringLiteral("replay"), kActionsS1, MediaKind::catchup, MediaOrigin::iptvM3u);
    const MediaItem film = item(QStringLiteral("film"));
    auto shellFor = std::make_shared<MediaActionServices>();
    // The series is captured by copy, so the service doesn't depend on this local. An empty result
    // means the episode's series can't be found.
    shellFor->seriesShellForEpisode = [series](const MediaItem &m) -> std::optional<MediaItem> {
        if (m.seriesId == series.id)
            return series;
        return std::nullopt;
    };
    MediaItem orphan = episode;
    orphan.id = QStringLiteral("orphan");
    // No series has this id, so opening the orphan falls back to its own title page.
    orphan.seriesId = QStringLiteral("gone");

    using Helper = void (*)(const UiContext &, const MediaItem &);
    // The three helpers share one signature and fit in one table. The same item can lead to
    // different places: opening a film shows its title page, continuing it goes to the player.
    // Episode "ep" arrives as its series "show", so the extra's id is checked along with the path.
    const struct {
        const char *name;
        Helper helper;
        MediaItem item;
        QString path;
        QString extraId;
    } cases[] = {
        {"play a film", playMediaItem, film, ItemRoutes::kPlayer, "film"},
        {"play a series with nothing to resume", playMediaItem, series, ItemRoutes::kSeries, "show"},
        {"open a film", openMediaItem, film, ItemRoutes::kTitle, "film"},
        {"open a local clip", openMediaItem, local, ItemRoutes::kPlayer, "clip"},
        {"open a catch-up programme", openMediaItem, catchup, ItemRoutes::kPlayer, "replay"},
        {"open an episode", openMediaItem, episode, ItemRoutes::kSeries, "show"},
        {"open an episode without a series", openMediaItem, orphan, ItemRoutes::kTitle, "orphan"},
        {"continue a series", openContinueWatchingItem, series, ItemRoutes::kSeries, "show"},
        {"continue an episode", openContinueWatchingItem, episode, ItemRoutes::kSeries, "show"},
        {"continue a film", openContinueWatchingItem, film, ItemRoutes::kPlayer, "film"},
    };
    for (const auto &c : cases) {
        // Starts over from home, so a page left by the previous case can't pass for this one's
        // result.
        router->go(QStringLiteral("/home"));
        UiContext ctx = context();
        ctx.services = shellFor;
        c.helper(ctx, c.item);
        // Checked without waiting: for these items the helpers navigate before they return.
        ASSERT_TRUE(page()) << c.name;
        EXPECT_EQ(page()->path, c.path) << c.name;
        ASSERT_TRUE(pageItem()) << c.name;
        EXPECT_EQ(pageItem()->id, c.extraId) << c.name;
    }
}

TEST_F(MediaItemActionsTest, StartOverWithoutACatchupItemSaysSo) {
    // Catch-up days but no stream id: nothing can be replayed.
    MediaItem live = item(QStringLiteral("news"), kActionsS1, MediaKind::live, MediaOrigin::iptvM3u);
    // The same id appears on the programme and in the channel names below; it ties the current
    // programme to this channel.
    live.epgChannelId = QStringLiteral("news.tv");
    live.catchupDays = 3;
    library->catalog = makeSharedList<MediaItem>({live});
    EpgProgram now;
    now.channelId = QStringLiteral("news.tv");
    now.title = QStringLiteral("Headlines");
    // Runs from 30 minutes before to 30 minutes after the fixture clock's time, so it is on the
    // air whatever that clock says.
    now.start = DateTime::fromMsSinceEpoch(clock.nowMs() - kHour / 2);
    now.end = DateTime::fromMsSinceEpoch(clock.nowMs() + kHour / 2);
    library->guide().state().epgPrograms = makeSharedList<EpgProgram>({now});
    library->state().epgChannelNames = {{QStringLiteral("news.tv"), QStringLiteral("News")}};

    auto showing = showMediaItemActions(context(), live);
    MediaItemActionsModel *list = top<MediaItemActionsModel>();
    ASSERT_TRUE(list);
    // Catch-up days and a current programme are enough for the row to be offered. That nothing can
    // be replayed comes out when it is activated.
    const int row = rowOf(*list, MediaAction::startOver);
    ASSERT_GE(row, 0);
    list->activate(row);
    runTask(std::move(showing));
    ASSERT_TRUE(runUntil([&] { return messenger.showing(); }));
    EXPECT_EQ(messenger.text(), u"Start Over isn’t available for this programme.");
    // The message takes the place of navigation; the router hasn't moved.
    EXPECT_EQ(page()->path, QStringLiteral("/home"));
}

// A local item's removal asks above the list; the list closes with the
// answer, and only a yes forgets the item.
TEST_F(MediaItemActionsTest, RemovalAsksAboveTheListAndOnlyAYesForgetsTheItem) {
    MediaItem clip = item(QStringLiteral("clip"));
    clip.origin = MediaOrigin::url;
    clip.kind = MediaKind::vod;
    // The list from which a confirmed removal must take the clip.
    library->localMedia = makeSharedList<MediaItem>({clip});
    auto services = std::make_shared<MediaActionServices>();
    // No in the first round, yes in the second. The asked counter picks the answer and also counts
    // the questions, so a third question would run past the end.
    QList<bool> answers{false, true};
    int asked = 0;
    // The captures are references to locals of this test, which is sound because each round runs
    // its task to the end. The context and the item come by value and stay valid in the coroutine.
    services->confirmRemoval = [&](UiContext, MediaItem asking) -> QCoro::Task<bool> {
        EXPECT_EQ(asking.id, clip.id);
        // The list is still open while the question is asked.
        EXPECT_EQ(modals.rowCount(), 1);
        co_return answers.at(asked++);
    };
    UiContext ctx = context();
    ctx.services = services;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        auto showing = showMediaItemActions(ctx, clip);
        MediaItemActionsModel *list = top<MediaItemActionsModel>();
        ASSERT_TRUE(list);
        const int row = rowOf(*list, MediaAction::remove);
        ASSERT_GE(row, 0);
        list->activate(row);
        // The task ends after either answer, with the menu closed.
        runTask(std::move(showing));
        ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 0; }));
        EXPECT_EQ(asked, round + 1);
        // A no must leave the list as it was. The yes is checked after the loop, since forgetting
        // the item may take a while.
        if (round == 0)
            EXPECT_EQ(library->localMedia->size(), 1u);
    }
    ASSERT_TRUE(runUntil([&] {
        // Holding the shared list keeps begin and end on the same one, even if the library puts a
        // new list in its place.
        const auto media = library->localMedia;
        return std::none_of(media->begin(), media->end(), [&](const MediaItem &m) { return m.id == clip.id; });
    }));
}

TEST_F(MediaItemActionsTest, PlaylistPickOpensAboveTheListAndClosesItOnceChosen) {
    const MediaItem film = item(QStringLiteral("film"));
    library->catalog = makeSharedList<MediaItem>({film});
    auto services = std::make_shared<MediaActionServices>();
    QStringList added;
    services->playlists = [] {
        // The number is how many titles the playlist holds; 3 comes out as "3 titles" in the
        // picker's detail.
        return std::vector<ActionPlaylist>{{QStringLiteral("p1"), QStringLiteral("Weekend"), 3},
                                           {QStringLiteral("p2"), QStringLiteral("Later"), 0}};
    };
    services->addToPlaylist = [&added](QString playlistId, QString itemId) -> QCoro::Task<> {
        // Joins both ids, so one comparison checks the playlist and the item: "p2/film".
        added << playlistId + QLatin1Char('/') + itemId;
        co_return;
    };
    UiContext ctx = context();
    ctx.services = services;

    auto showing = showMediaItemActions(ctx, film);
    MediaItemActionsModel *list = top<MediaItemActionsModel>();
    ASSERT_TRUE(list);
    list->activate(rowOf(*list, MediaAction::addToPlaylist));
    MediaActionChoice *picker = top<MediaActionChoice>();
    ASSERT_TRUE(picker);
    // The menu and, above it, the picker.
    EXPECT_EQ(modals.rowCount(), 2);
    EXPECT_EQ(picker->title(), u"Add to playlist");
    EXPECT_EQ(picker->data(picker->index(0), MediaActionChoice::DetailRole).toString(), u"3 titles");
    // Index 1 is "Later" with id p2. Choosing it adds the film and closes the picker and the menu,
    // so the menu's task can end.
    picker->pick(1);
    runTask(std::move(showing));
    EXPECT_EQ(added, QStringList{QStringLiteral("p2/film")});
    ASSERT_TRUE(runUntil([&] { return messenger.showing(); }));
    EXPECT_EQ(messenger.text(), u"Added to Later");
    EXPECT_EQ(modals.rowCount(), 0);

    // Dismissing the pick leaves the list open.
    auto again = showMediaItemActions(ctx, film);
    // The model from the first round belonged to a menu that has closed, so the pointer has to be
    // fetched again.
    list = top<MediaItemActionsModel>();
    ASSERT_TRUE(list);
    list->activate(rowOf(*list, MediaAction::addToPlaylist));
    ASSERT_TRUE(top<MediaActionChoice>());
    modals.dismiss(modals.topModalId());
    // Waits for the picker to go before looking at what lies on top.
    ASSERT_TRUE(runUntil([&] { return modals.rowCount() == 1; }));
    EXPECT_TRUE(topOf<MediaItemActionsModel>());
    // The menu is still open at this point, and its task wouldn't end without this second
    // dismissal.
    modals.dismiss(modals.topModalId());
    runTask(std::move(again));
    // Still the one entry from the first round: the dismissed pick added nothing.
    EXPECT_EQ(added.size(), 1);
}

} // namespace

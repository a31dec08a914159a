/*
 * Tests the download flows from the request to the queued task: the edition picker, the padding
 * and recording dialogs, the message shown afterwards and the status button. Most flows are
 * coroutines: a test starts one, fetches the model of the dialog it opened with openModal(),
 * answers it and then runs the flow to its end before looking at the queue. library() must come
 * before context(), which passes on the library stored there. The queue is held by default, so
 * tasks can be inspected without a transfer; only the status button test lets it go and uses a
 * loopback server.
 */
#include "widgets/catchup_record_dialogs.h"
#include "widgets/download_controls.h"

#include "l10n/app_localizations.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"
#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/play_helpers.h"

using namespace kivo;
using namespace kivo::test;
using std::chrono::milliseconds;

namespace {

// 64-bit on purpose: 25 days are 2,160,000,000 ms, already more than a 32-bit int holds.
constexpr qint64 kRecMinuteMs = 60'000;
constexpr qint64 kRecHourMs = 60 * kRecMinuteMs;
constexpr qint64 kRecDayMs = 24 * kRecHourMs;

// A library with an Xtream panel named "panel.test" whose queue holds every
// task (Wi-Fi only on a metered network), a modal host, a messenger and a
// navigator that records where it went.
class DownloadControlsTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        // A whole minute, so the times and lengths expected in the tests come out exactly.
        clock.setNowUs(DateTime::parseIso(u"2026-03-01T12:00:00Z")->usSinceEpoch());
    }

    static IptvSource panelSource() {
        // The id "x" is the one the tests give their items, and the server, user name and password
        // are those in the items' play addresses. A change here has to be made there as well.
        IptvSource s(QStringLiteral("x"), QStringLiteral("Panel"), IptvSourceType::xtream, DateTime());
        s.serverUrl = QStringLiteral("http://panel.test:8080");
        s.username = QStringLiteral("user");
        s.password = QStringLiteral("secret");
        return s;
    }
    // Makes the library the tests work on and stores it for context(). With started set, the whole
    // start-up runs before the source and the catalogue are put in, so it can't replace them.
    LibraryProvider &library(std::vector<MediaItem> catalogue = {}, bool started = false) {
        LibraryProvider &lib = makeLibrary();
        if (started) {
            // The whole start-up first, then the clock on a whole minute again.
            runTask(lib.lifecycle().bootstrap());
            // The deferred part of the start-up waits for this pause on the manual clock, so
            // without the step it would not finish.
            advance(LibraryLifecycle::kDeferredPauseMs);
            EXPECT_TRUE(runUntil([&] { return lib.lifecycle().deferredBootstrapDone(); }));
            clock.setNowUs(DateTime::parseIso(u"2026-03-01T12:01:00Z")->usSinceEpoch());
        }
        lib.sources().setList(makeSharedList<IptvSource>({panelSource()}));
        lib.catalog = makeSharedList(std::move(catalogue));
        // Held before the library is handed out, so no test can queue a task that starts at once.
        holdQueue(lib);
        m_library = &lib;
        return lib;
    }
    // Wi-Fi only plus a network that reports itself as metered: tasks are accepted but stay queued
    // until a test lifts the setting.
    static void holdQueue(LibraryProvider &lib) {
        lib.downloads().manager().setWifiOnly(true);
        lib.downloads().manager().isUnmeteredNetwork = []() -> QCoro::Task<bool> { co_return false; };
    }
    // A live channel of the panel; catchupDays is the length of its archive, 0 for none. The
    // stream id goes into both the item id and the play address, so 77 gives "ch-77" and an
    // address ending in 77.ts.
    static MediaItem channel(std::int64_t catchupDays, const QString &streamId = QStringLiteral("77"),
                             const QString &title = QStringLiteral("Sport One")) {
        MediaItem m = item(QStringLiteral("ch-") + streamId, QStringLiteral("x"), MediaKind::live,
                           MediaOrigin::iptvXtream);
        m.title = title;
        m.streamId = streamId;
        m.catchupDays = catchupDays;
        // Channels called "Sport One" share the guide id that programme() uses, which makes them
        // siblings whatever their stream id. Another title gets an id of its own, "Plain" for
        // example "plain.tv", and so stays unrelated.
        m.epgChannelId =
            title == u"Sport One" ? QStringLiteral("sport.hd") : title.toLower() + QStringLiteral(".tv");
        m.playUrl =
            QStringLiteral("http://panel.test:8080/live/user/secret/") + streamId + QStringLiteral(".ts");
        return m;
    }
    DateTime at(qint64 offsetMs) const { return DateTime::fromMsSinceEpoch(clock.nowMs() + offsetMs); }
    // The offset counts from the clock's present time and is negative for the past: -3 hours with
    // a length of 1 hour, at 12:00, is 09:00 to 10:00.
    EpgProgram programme(qint64 startOffsetMs, qint64 lengthMs) const {
        EpgProgram p;
        p.channelId = QStringLiteral("sport.hd");
        p.title = QStringLiteral("Match");
        p.start = at(startOffsetMs);
        p.end = at(startOffsetMs + lengthMs);
        return p;
    }
    UiContext context() {
        UiContext c;
        c.owner = &owner;
        c.library = m_library;
        c.modals = &modals;
        c.messenger = &messenger;
        // Going somewhere only adds to the two lists. They grow together, so the last entries of
        // both belong to the same call.
        c.navigator.push = [this](const QString &location, const std::optional<MediaItem> &extra) {
            pushed.append(location);
            pushedItems.push_back(extra);
        };
        return c;
    }
    // Waits for the topmost modal to have a model of the wanted type. Another type on top casts to
    // null and the wait goes on; if none comes, the result is null, so callers assert it before
    // use.
    template <typename Model> Model *openModal() {
        Model *found = nullptr;
        runUntil([&] {
            // With no rows the index below would be -1.
            if (modals.rowCount() == 0)
                return false;
            found = qobject_cast<Model *>(
                modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ModelRole).value<QObject *>());
            return found != nullptr;
        });
        return found;
    }
    QStringList taskTitles() const {
        QStringList out;
        for (const DownloadTask &t : m_library->downloads().manager().tasks())
            out.append(t.item.title);
        return out;
    }
    // Waits until the message shows with exactly this text and action; without View the label has
    // to be empty. Each try moves the clock by 100 ms, so earlier messages run out and make room.
    // For that reason checks that depend on the present time belong before this call.
    bool snackReads(const QString &text, bool withView) {
        return runUntil([&] {
            clock.advanceMs(100);
            return messenger.showing() && messenger.text() == text &&
                   messenger.actionLabel() == (withView ? QStringLiteral("View") : QString());
        });
    }

    LibraryProvider *m_library = nullptr;
    AppModalHost modals;
    // Runs on the fixture's clock, which as a member of the base class exists before this one is
    // made.
    AppScaffoldMessenger messenger{clock};
    QObject owner;
    QStringList pushed;
    std::vector<std::optional<MediaItem>> pushedItems;
};

TEST(DownloadPresentationTest, EachStatusHasItsToneIconLabelAndProgress) {
    const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    // Progress is shown only for a running download above 0: 0.426 gives "43%" and a value, while
    // 0 gives neither. The queued, failed and completed rows pass a progress too and must not show
    // it. Paused looks the same as no task.
    const struct {
        const char *name;
        std::optional<DownloadStatus> status;
        double progress;
        DownloadTone tone;
        const char *label;
        std::optional<double> shownProgress;
    } cases[] = {
        {"no task", std::nullopt, 0, DownloadTone::none, "Download", std::nullopt},
        {"downloading at 0 %", DownloadStatus::downloading, 0, DownloadTone::accent, "Downloading…",
         std::nullopt},
        {"downloading at 42.6 %", DownloadStatus::downloading, 0.426, DownloadTone::accent, "Downloading 43%",
         0.426},
        {"queued", DownloadStatus::queued, 0.3, DownloadTone::muted, "Queued", std::nullopt},
        {"completed", DownloadStatus::completed, 1, DownloadTone::accent, "Downloaded", std::nullopt},
        {"failed", DownloadStatus::failed, 0.5, DownloadTone::warning, "Retry download", std::nullopt},
        {"paused", DownloadStatus::paused, 0.5, DownloadTone::none, "Download", std::nullopt},
    };
    for (const auto &c : cases) {
        const DownloadPresentation p = downloadStatusPresentation(c.status, t, c.progress);
        EXPECT_EQ(p.tone, c.tone) << c.name;
        // The labels are read as UTF-8 because one of them ends in an ellipsis character.
        EXPECT_EQ(p.label, QString::fromUtf8(c.label)) << c.name;
        EXPECT_EQ(p.progress, c.shownProgress) << c.name;
        EXPECT_FALSE(p.icon.isEmpty()) << c.name;
    }
}

TEST(DownloadAvailabilityTest, LiveSeriesAndLocalItemsAreNeverOfferedTheRestAsTheQueueAllows) {
    // Only the kind and the address differ between the items, so those two alone explain each
    // result.
    const auto make = [](MediaKind kind, const char *url) {
        MediaItem m(QStringLiteral("i"), QStringLiteral("I"), QString::fromLatin1(url), kind,
                    MediaOrigin::iptvXtream);
        return m;
    };
    // The address can rule out a kind that is otherwise offered: a film on the loopback address or
    // as .mpd, and a catch-up item whose address is a page and not a clip.
    const struct {
        const char *name;
        MediaItem item;
        bool offered;
    } cases[] = {
        {"film", make(MediaKind::vod, "http://panel.test/movie/1.mkv"), true},
        {"live", make(MediaKind::live, "http://panel.test/live/1.ts"), false},
        {"series", make(MediaKind::series, "http://panel.test/series/1.mp4"), false},
        {"local", make(MediaKind::local, "http://panel.test/1.mp4"), false},
        {"loopback film", make(MediaKind::vod, "http://127.0.0.1/movie/1.mkv"), false},
        {"DASH film", make(MediaKind::vod, "http://panel.test/movie/1.mpd"), false},
        {"timeshift clip",
         make(MediaKind::catchup, "http://panel.test/timeshift/u/p/60/2026-03-01:10-00/77.ts"), true},
        {"catch-up page", make(MediaKind::catchup, "http://panel.test/archive/77"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isDownloadActionAvailable(c.item), c.offered) << c.name;
}

TEST_F(DownloadControlsTest, TwoEditionsAskForOneOneEditionIsQueuedWithoutAsking) {
    MediaItem hd = item(QStringLiteral("alien-hd"), QStringLiteral("x"));
    hd.title = QStringLiteral("Alien 1080p");
    hd.year = 1979;
    hd.tmdbId = 348;
    hd.playUrl = QStringLiteral("http://panel.test:8080/movie/user/secret/1.mkv");
    // Copied from the first, so year and tmdbId agree and the titles differ only in the quality.
    // That makes the two editions of one film, while id and address stay separate.
    MediaItem sd = hd;
    sd.id = QStringLiteral("alien-sd");
    sd.title = QStringLiteral("Alien 480p");
    sd.playUrl = QStringLiteral("http://panel.test:8080/movie/user/secret/2.mkv");
    MediaItem lone = item(QStringLiteral("lone"), QStringLiteral("x"));
    lone.title = QStringLiteral("Lone Film");
    lone.playUrl = QStringLiteral("http://panel.test:8080/movie/user/secret/3.mkv");
    library({hd, sd, lone}, true);

    // Two editions: the picker, the one asked for highlighted; dismissed, nothing happens.
    auto dismissed = enqueueDownloadWithFeedback(context(), sd);
    DownloadEditionChoice *picker = openModal<DownloadEditionChoice>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->title(), u"Choose version");
    ASSERT_EQ(picker->rows().size(), 2u);
    int current = -1;
    // The current row is searched for, so the test doesn't depend on the order of the editions. If
    // none is marked, -1 remains and the assertion below stops the test.
    for (std::size_t i = 0; i < picker->rows().size(); ++i)
        if (picker->rows()[i].current)
            current = int(i);
    ASSERT_GE(current, 0);
    modals.dismiss(modals.topModalId());
    // The flow has to finish first, or an empty queue would only show that it hadn't got that far.
    runTask(std::move(dismissed));
    EXPECT_TRUE(taskTitles().isEmpty());
    EXPECT_FALSE(messenger.showing());

    // Picked: that edition is queued, with the View action.
    auto picked = enqueueDownloadWithFeedback(context(), sd);
    picker = openModal<DownloadEditionChoice>();
    ASSERT_TRUE(picker);
    // Uses the row found in the first picker: the same request lists the editions in the same
    // order, and the queued title confirms it.
    picker->pick(current);
    runTask(std::move(picked));
    EXPECT_EQ(taskTitles(), QStringList{sd.title});
    EXPECT_TRUE(snackReads(QStringLiteral("Download queued"), true));

    // One edition: queued at once.
    runTask(enqueueDownloadWithFeedback(context(), lone));
    EXPECT_EQ(modals.rowCount(), 0);
    EXPECT_TRUE(taskTitles().contains(lone.title));
    // An episode never asks.
    MediaItem episode = lone;
    episode.id = QStringLiteral("ep");
    episode.seriesId = QStringLiteral("s1");
    episode.seasonNumber = 1;
    episode.episodeNumber = 2;
    // An episode comes back as the edition itself, with its id unchanged.
    EXPECT_EQ(runTask(pickVodDownloadEdition(context(), episode))->id, episode.id);
    EXPECT_EQ(modals.rowCount(), 0);
}

TEST_F(DownloadControlsTest, CatchupItemsTakeThePadDialogTheRecordDialogOrTheirClip) {
    const MediaItem archive = channel(3);
    LibraryProvider &lib = library({archive});
    const EpgProgram match = programme(-3 * kRecHourMs, kRecHourMs);
    // The guide is keyed by the channel's stream id, 77, and not by its item id "ch-77".
    lib.guide().state().guideByChannel.insert(QStringLiteral("77"), {match});
    // The clip is derived from the channel and the programme, so its address carries the start and
    // length that the second flow below reads back.
    const std::optional<MediaItem> clip = lib.guide().catchupItem(archive, match);
    ASSERT_TRUE(clip);

    // Channel and programme known: the padding dialog.
    auto padded = enqueueDownloadWithFeedback(context(), *clip);
    DvrPadDialogModel *pad = openModal<DvrPadDialogModel>();
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->programmeTitle(), u"Match");
    pad->cancel();
    runTask(std::move(padded));
    EXPECT_TRUE(taskTitles().isEmpty()) << "a cancel queues nothing";

    // A catch-up channel without the programme: the recording dialog, from the clip's start and length.
    lib.guide().state().guideByChannel.clear();
    auto recorded = enqueueDownloadWithFeedback(context(), *clip);
    CatchupRecordDialogModel *record = openModal<CatchupRecordDialogModel>();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->titleText(), clip->title);
    // Both values come from the clip, as the guide is empty: it starts at 09:00 and lasts 60
    // minutes, so the window ends at 10:00, where the programme ended.
    EXPECT_EQ(record->durationMin(), 60);
    EXPECT_EQ(record->windowEnd(), DateTime::fromMsSinceEpoch(match.end.msSinceEpoch(), false));
    record->accept();
    runTask(std::move(recorded));
    EXPECT_EQ(taskTitles(), QStringList{clip->title + QStringLiteral(" (Offline)")});
    EXPECT_TRUE(snackReads(QStringLiteral("Download queued — see Library → Downloads"), true));

    // A channel without catch-up: the clip is queued as it is.
    MediaItem plain = channel(0, QStringLiteral("78"), QStringLiteral("Plain"));
    lib.catalog = makeSharedList<MediaItem>({archive, plain});
    MediaItem plainClip = *clip;
    // Id, stream id and title move to channel 78 together. The id keeps the form of "dvr-", stream
    // id and start in milliseconds.
    plainClip.id = QStringLiteral("dvr-78-") + QString::number(match.start.msSinceEpoch());
    plainClip.streamId = QStringLiteral("78");
    plainClip.title = QStringLiteral("Plain clip");
    runTask(enqueueDownloadWithFeedback(context(), plainClip));
    EXPECT_EQ(modals.rowCount(), 0);
    // The recording from the previous flow and this clip; the cancelled one left nothing.
    EXPECT_TRUE(taskTitles().size() == 2) << taskTitles().join(", ").toStdString();
    EXPECT_TRUE(snackReads(QStringLiteral("Download queued — see Library → Downloads"), true));
}

TEST_F(DownloadControlsTest, TheRecordDialogShowsTheStoredDaysClampsToFourteenAndQueuesItsWindow) {
    // More days than can be used: the line shows the stored 30, while the earliest time stays 14
    // days back.
    const MediaItem month = channel(30);
    LibraryProvider &lib = library({month});
    auto flow = showCatchupRecordDialog(context(), month);
    CatchupRecordDialogModel *dialog = openModal<CatchupRecordDialogModel>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->infoLine(), u"Up to 30d catchup · max 4h per download");
    EXPECT_EQ(dialog->titleText(), u"Sport One recording");
    EXPECT_EQ(dialog->earliest(), DateTime::nowLocal(clock).addMs(-14 * kRecDayMs))
        << "the archive is 14 days";
    EXPECT_EQ(dialog->endText(), formatCatchupAirDate(DateTime::nowLocal(clock)));
    // The 240-minute chip with the end at now: all of it.
    dialog->setDuration(240);
    EXPECT_EQ(dialog->estimateLine(), u"Will download about 240 min");
    // 45 is not an offered length, so it is ignored and not rounded to a near one.
    dialog->setDuration(45);
    EXPECT_EQ(dialog->durationMin(), 240) << "only the offered lengths";
    // An end before the archive moves up to its first possible end.
    dialog->setWindowEnd(DateTime::nowLocal(clock).addMs(-20 * kRecDayMs));
    EXPECT_EQ(dialog->windowEnd(), DateTime::nowLocal(clock).addMs(-14 * kRecDayMs + 240 * kRecMinuteMs));
    dialog->setWindowEnd(DateTime::nowLocal(clock).addMs(-2 * kRecHourMs));
    // Spaces alone count as no title, so the name falls back to the channel's.
    dialog->setTitleText(QStringLiteral("  "));
    dialog->accept();
    runTask(std::move(flow));
    // No title of its own: named after the channel.
    const std::vector<DownloadTask> &tasks = lib.downloads().manager().tasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks.front().item.title, u"Sport One (Offline)");
    // With the clock at 12:00 the end is 10:00, and 240 minutes before it is 06:00. The clock must
    // not have moved since the end was set, so the wait for the message comes after this check.
    EXPECT_EQ(catchupStartOf(tasks.front().item)->msSinceEpoch(),
              clock.nowMs() - 2 * kRecHourMs - 240 * kRecMinuteMs);
    EXPECT_TRUE(snackReads(QStringLiteral("Download queued — see Library → Downloads"), true));

    // A channel without an archive (nor a sibling with one) gets no dialog.
    runTask(showCatchupRecordDialog(context(), channel(0, QStringLiteral("79"), QStringLiteral("Plain"))));
    EXPECT_EQ(modals.rowCount(), 0);
    EXPECT_TRUE(snackReads(QStringLiteral("This channel has no catchup archive"), false));

    // A quality sibling without days of its own takes the archive of the one that has them.
    auto sibling = showCatchupRecordDialog(context(), channel(0, QStringLiteral("76")));
    dialog = openModal<CatchupRecordDialogModel>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->infoLine(), u"Up to 30d catchup · max 4h per download");
    dialog->cancel();
    runTask(std::move(sibling));
    EXPECT_EQ(lib.downloads().manager().tasks().size(), 1u) << "a cancel queues nothing";
}

TEST_F(DownloadControlsTest, ThePadDialogOpensWithinFifteenMinutesAndReportsTheClampedWindow) {
    const MediaItem archive = channel(7);
    LibraryProvider &lib = library({archive});
    // 20 minutes before is above the dialog's limit and 15 after is just on it, so one value gets
    // cut and the other doesn't.
    DownloadSettingsChanges pads;
    pads.dvrPadBefore = std::chrono::minutes(20);
    pads.dvrPadAfter = std::chrono::minutes(15);
    lib.downloads().state().settings = lib.downloads().settings().copyWith(pads);
    // Three hours fifty, ended an hour ago.
    const EpgProgram longMatch =
        programme(-(4 * kRecHourMs + 50 * kRecMinuteMs), 3 * kRecHourMs + 50 * kRecMinuteMs);
    auto flow = showDvrDownloadPadDialog(context(), archive, longMatch);
    DvrPadDialogModel *dialog = openModal<DvrPadDialogModel>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->padBeforeMin(), 15);
    EXPECT_EQ(dialog->padAfterMin(), 15);
    EXPECT_EQ(dialog->aboutLine(), u"About 240 min with padding (clamped to archive / 4h limit)");
    dialog->setPadBefore(16);
    EXPECT_EQ(dialog->padBeforeMin(), 15) << "15 is the most";
    // Goes to the lower limit first and then one below it; the second call has to leave 0 in
    // place.
    dialog->setPadAfter(0);
    dialog->setPadAfter(-1);
    EXPECT_EQ(dialog->padAfterMin(), 0) << "0 is the least";
    dialog->accept();
    runTask(std::move(flow));
    ASSERT_EQ(lib.downloads().manager().tasks().size(), 1u);
    // The id carries the padding in seconds: 15 minutes before are 900, and 0 after stay 0. So it
    // shows that the cut value was queued and not the 20 from the settings.
    EXPECT_TRUE(
        lib.downloads().manager().tasks().front().item.id.startsWith(QStringLiteral("dvr-dl-77-900-0-")))
        << lib.downloads().manager().tasks().front().item.id.toStdString();
    EXPECT_EQ(lib.downloads().settings().dvrPadBefore, std::chrono::minutes(20)) << "the settings stay";
    EXPECT_TRUE(snackReads(QStringLiteral("Download queued — see Library → Downloads"), true));
}

// The button follows a real transfer from a loopback server (named
// "media.test", which the queue's client reaches on 127.0.0.1).
TEST_F(DownloadControlsTest, TheStatusButtonFollowsTheQueueAndActsOnEachState) {
    FakeHttpServer server;
    // The held answer keeps the transfer open until releaseHeld(), so the test can look at the
    // downloading state for as long as it needs.
    FakeResponse held = FakeResponse::text(QByteArray(200000, 'k'), 200, "video/mp4");
    held.held = true;
    server.route("GET", QStringLiteral("/film.mp4"), held);
    server.route("GET", QStringLiteral("/bad.mp4"), FakeResponse::withStatus(404));
    LibraryProvider &lib = library();
    PlatformHttpClientOptions http;
    http.addressFor = [](QString) -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("127.0.0.1");
    };
    lib.downloads().manager().setHttpClient(createPlatformHttpClient(std::move(http)));
    MediaItem film = item(QStringLiteral("film"), QStringLiteral("x"));
    film.playUrl = QStringLiteral("http://media.test:%1/film.mp4").arg(server.port());

    DownloadStatusButtonModel button(context(), film);
    EXPECT_EQ(button.label(), u"Download");
    // The key is made of form, item id and status, so it changes with each of them: showing the
    // label turns "icon" into "btn".
    EXPECT_EQ(button.identityKey(), u"dl-icon-film-none");
    EXPECT_EQ(button.shownTooltip(), u"Download");
    button.setShowLabel(true);
    EXPECT_EQ(button.identityKey(), u"dl-btn-film-none");
    button.setShowLabel(false);

    // Pressed without a task: queued (held on the metered network).
    button.activate();
    ASSERT_TRUE(runUntil([&] { return button.status() == DownloadStatus::queued; }));
    EXPECT_EQ(button.label(), u"Queued");
    EXPECT_EQ(button.identityKey(), u"dl-icon-film-queued");
    // The same press now does something else: with the task queued it opens the downloads page and
    // adds no second task.
    button.activate();
    ASSERT_TRUE(runUntil([&] { return pushed == QStringList{ItemRoutes::kDownloads}; }));

    // Let it go: downloading, then completed, which plays the copy.
    lib.downloads().manager().setWifiOnly(false);
    lib.downloads().manager().onNetworkChanged();
    ASSERT_TRUE(runUntil([&] { return button.downloading(); }));
    EXPECT_EQ(button.identityKey(), u"dl-prog-film");
    EXPECT_EQ(button.shownTooltip(), button.label());
    // The request must have reached the server before it is released, or there would be no held
    // answer to let go.
    ASSERT_TRUE(runUntil([&] { return server.heldCount() == 1; }));
    server.releaseHeld();
    ASSERT_TRUE(runUntil([&] { return button.status() == DownloadStatus::completed; }));
    EXPECT_EQ(button.label(), u"Downloaded");
    // The third meaning of a press: a finished download opens the player. The item passed along is
    // the local copy, whose id is "dl-" plus the id of the task, and not the film.
    button.activate();
    ASSERT_TRUE(runUntil([&] { return pushed.size() == 2; }));
    EXPECT_EQ(pushed.last(), ItemRoutes::kPlayer);
    ASSERT_TRUE(pushedItems.back());
    EXPECT_EQ(pushedItems.back()->id, QStringLiteral("dl-") + lib.downloads().downloadTaskFor(film)->id);

    // A failed task: "Retry download", and a press runs the given action.
    MediaItem bad = item(QStringLiteral("bad"), QStringLiteral("x"));
    bad.playUrl = QStringLiteral("http://media.test:%1/bad.mp4").arg(server.port());
    DownloadStatusButtonModel retry(context(), bad);
    // Queued directly and not through the button, which has to notice the task by itself. The
    // queue is no longer held, so the transfer starts and fails on the 404.
    runTask(lib.downloads().enqueueDownload(bad));
    ASSERT_TRUE(runUntil([&] { return retry.status() == DownloadStatus::failed; }));
    EXPECT_EQ(retry.label(), u"Retry download");
    EXPECT_EQ(retry.tone(), int(DownloadTone::warning));
    int retried = 0;
    // A given action takes the place of the default one; counting its calls shows that the press
    // reached it.
    retry.onDownload = [&retried]() -> QCoro::Task<> {
        ++retried;
        co_return;
    };
    retry.activate();
    ASSERT_TRUE(runUntil([&] { return retried == 1; }));
}

TEST_F(DownloadControlsTest, BatchFeedbackCountsWhatWasQueued) {
    // Only stores a library for context(); the counts below come from the test's own functions,
    // and nothing is really queued.
    library();
    const struct {
        int queued;
        const char *text;
        bool view;
    } cases[] = {{0, "Nothing new to download", false},
                 {1, "Queued 1 download", true},
                 {3, "Queued 3 downloads", true}};
    for (const auto &c : cases) {
        // The function passed in stands for any batch and answers how many items it queued. That
        // number alone picks the text, with 1 in the singular, and decides on the View action,
        // which 0 doesn't get.
        runTask(
            enqueueDownloadsWithFeedback(context(), [n = c.queued]() -> QCoro::Task<int> { co_return n; }));
        EXPECT_TRUE(snackReads(QString::fromUtf8(c.text), c.view)) << c.text;
    }
}

} // namespace

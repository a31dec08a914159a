#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/playback_fixture.h"
#include "services/cast/cast_mime.h"
#include "services/cast/cast_service.h"
#include "services/cast/cast_test_support.h"
#include "services/cast/dlna/dlna_discovery.h"
#include "services/network/platform_http_client.h"
#include "support/cast_netns.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/cast_device_sheet.h"
#include "widgets/cast_transport_extras.h"
#include "widgets/message_dialog.h"

#include <QFile>
#include <QStandardPaths>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

const QString kFilmUrl = QStringLiteral("http://203.0.113.9/film.mp4");

// The cast device sheet's flow over a real playback session (scripted
// engines) and the library's real cast service, whose Chromecast sender is a
// scripted channel on the manual clock.
class CastDeviceSheetTest : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        if (scriptedSender())
            build(scriptedOptions());
    }
    // The Chromecast sender is the scripted channel; a fixture that says no
    // builds its own cast service.
    virtual bool scriptedSender() const { return true; }
    CastServiceOptions scriptedOptions() {
        CastServiceOptions o;
        o.clock = &clock;
        o.chromecast = sender;
        o.multicastLock = std::make_shared<CountingMulticastLock>();
        o.chromecastCapability = [] { return true; };
        o.lanCastCapability = [] { return false; };
        o.proxy.lanAddress = [] { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
        return o;
    }
    void build(CastServiceOptions o, const std::function<void(PlaybackSeams &)> &moreSeams = {}) {
        LibraryProviderOptions lo = options();
        lo.castService = [o](Clock &) { return std::make_unique<CastService>(o); };
        lib = &makeLibraryWith(std::move(lo), QStringLiteral("cast-sheet"));
        lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
        lib->catalog = makeSharedList<MediaItem>();
        engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
        PlaybackSeams seams = recordingSeams();
        seams.isCasting = [this] { return lib->castService().isCasting(); };
        if (moreSeams)
            moreSeams(seams);
        makePlayback(std::move(seams));
        texts.setLanguageCode(QStringLiteral("en"));
        messenger = std::make_unique<AppScaffoldMessenger>(clock);
        modals = std::make_unique<AppModalHost>();
        // The receivers the sender's discovery knows.
        sender->answer = [this](const QString &method, const QVariant &) -> QVariant {
            if (method == QLatin1String("loadMedia"))
                return loadAnswer;
            return QVariant();
        };
    }
    void TearDown() override {
        flow.reset();
        modals.reset();
        messenger.reset();
        if (lib) {
            lib->castService().dispose();
            runTask(lib->castService().hlsProxy().stop());
        }
        PlaybackFixture::TearDown();
    }
    CastService &cast() { return lib->castService(); }

    void announce(const QVariantList &devices) {
        sender->deliver(QStringLiteral("onCastDevices"), devices);
        spin();
    }
    static QVariantMap device(const QString &id, const QString &name) {
        return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
    }
    void playLocally(MediaItem m) {
        auto run = start(playback->open(std::move(m), true));
        ASSERT_TRUE(driveUntil([&] { return run->done && !playback->isLoading(); }, [this] {
            if (ScriptedPlaybackEngine *e = engine()) {
                e->emitPlaying(true);
                e->emitBuffering(false);
            }
        }));
        spin();
    }
    MediaItem film() const {
        MediaItem m = vod(QStringLiteral("film"));
        m.title = QStringLiteral("The Film");
        m.playUrl = kFilmUrl;
        return m;
    }

    // Starts the flow; the sheet it shows lands in `sheet`.
    void open() {
        CastSheetContext c;
        c.playback = playback.get();
        c.texts = &texts;
        c.modals = modals.get();
        c.messenger = messenger.get();
        c.present = [this](CastDeviceSheet *s) {
            ++presented;
            sheet = s;
            return presentOk;
        };
        c.handOffToCastRemote = [this]() -> QCoro::Task<> {
            ++handOffs;
            if (handOffThrows)
                throw std::runtime_error("hand-off failed");
            co_return;
        };
        flow = start(showCastDeviceSheet(std::move(c)));
        spin();
    }
    bool finish() {
        return driveUntilDone(flow, {}, 40000);
    }
    // Moves the manual clock until `done` holds, the receiver reporting
    // playback once a load came when `starts` is set.
    bool driveSheet(const std::function<bool()> &done, bool starts) {
        return driveUntil(done, [this, starts] {
            if (starts && !sender->argumentsOf(QStringLiteral("loadMedia")).isEmpty() && !cast().playing())
                sender->deliver(QStringLiteral("onMediaStatus"),
                                QVariantMap{{QStringLiteral("playing"), true},
                                            {QStringLiteral("positionMs"), qint64(60000)},
                                            {QStringLiteral("durationMs"), qint64(6000000)}});
        });
    }
    int discoveryStops() const { return sender->methods().count(QStringLiteral("stopDiscovery")); }

    std::shared_ptr<ScriptedCastChannel> sender = std::make_shared<ScriptedCastChannel>();
    QVariant loadAnswer = true;
    Texts texts;
    std::unique_ptr<AppScaffoldMessenger> messenger;
    std::unique_ptr<AppModalHost> modals;
    std::shared_ptr<Running> flow;
    QPointer<CastDeviceSheet> sheet;
    int presented = 0;
    bool presentOk = true;
    int handOffs = 0;
    bool handOffThrows = false;
};

} // namespace

// Nothing playing: the tapped device becomes the preferred target, the sheet
// closes and a snack bar names it; a target without a name shows none.
TEST_F(CastDeviceSheetTest, NothingPlayingRemembersThePreferredTarget) {
    // A target without a name: remembered, and no snack bar.
    open();
    ASSERT_TRUE(sheet);
    auto nameless = start(sheet->connectTask(CastTarget{CastProtocol::chromecast, QStringLiteral("z"), QString()}));
    ASSERT_TRUE(finish());
    EXPECT_EQ(cast().preferredTarget()->id, u"z");
    EXPECT_FALSE(messenger->showing());
    EXPECT_FALSE(cast().discovering());
    EXPECT_EQ(discoveryStops(), 1);

    sender->calls.clear();
    open();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(cast().discovering());
    EXPECT_TRUE(sheet->searching()) << "discovery runs and nothing is known yet";
    EXPECT_FALSE(sheet->noDevices());
    announce({device(QStringLiteral("b"), QStringLiteral("bedroom")), device(QStringLiteral("a"), QStringLiteral("Lounge TV"))});
    EXPECT_FALSE(sheet->searching());
    const QVariantList rows = sheet->devicesValue();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toMap()[QStringLiteral("name")].toString(), u"bedroom") << "by name without regard to case";
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("name")].toString(), u"Lounge TV");
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("protocolLabel")].toString(), u"Google Cast");
    EXPECT_EQ(rows[1].toMap()[QStringLiteral("icon")].toString(), u"cast");

    sheet->connectTo(QStringLiteral("a"));
    ASSERT_TRUE(finish());
    EXPECT_FALSE(flow->error);
    ASSERT_TRUE(cast().preferredTarget().has_value());
    EXPECT_EQ(cast().preferredTarget()->name, u"Lounge TV");
    EXPECT_EQ(messenger->text(), u"Casting to Lounge TV");
    EXPECT_TRUE(sender->argumentsOf(QStringLiteral("loadMedia")).isEmpty()) << "nothing is cast";
    EXPECT_EQ(handOffs, 0);
    EXPECT_FALSE(cast().discovering());
    EXPECT_EQ(discoveryStops(), 1);
}

// Without discovery running and no device known, the sheet says no TV was
// found, unless the host's Chromecast picker row stands in.
TEST_F(CastDeviceSheetTest, NoTvsFoundOnlyWithoutDiscoveryAndWithoutThePickerRow) {
    CastDeviceSheet::Options o;
    o.playback = playback.get();
    o.texts = &texts;
    CastDeviceSheet plain(o);
    EXPECT_FALSE(cast().discovering());
    EXPECT_TRUE(plain.noDevices());
    EXPECT_FALSE(plain.searching());
    EXPECT_EQ(plain.labels()[QStringLiteral("noDevices")].toString(),
              u"No TVs found. Check Wi-Fi and that the device supports Google Cast, DLNA, or AirPlay.");
    int picked = 0;
    o.onGoogleCastPicker = [&picked] { ++picked; };
    CastDeviceSheet withPicker(o);
    EXPECT_FALSE(withPicker.noDevices());
    EXPECT_TRUE(withPicker.googleCastPicker());
    withPicker.chooseGoogleCastPicker();
    EXPECT_EQ(picked, 1);
    EXPECT_TRUE(withPicker.isClosed());
    EXPECT_FALSE(plain.googleCastPicker());
}

// A film playing here: a tap casts it to the device, the sheet closes as
// connected, the player hands over to the cast remote and the wait for the
// receiver ends without a dialog.
TEST_F(CastDeviceSheetTest, CastingTheCurrentItemHandsOverToTheRemote) {
    playLocally(film());
    open();
    announce({device(QStringLiteral("a"), QStringLiteral("Lounge TV"))});
    sheet->connectTo(QStringLiteral("a"));
    EXPECT_TRUE(sheet->busy());
    EXPECT_FALSE(sheet->extras().enabled()) << "the card's buttons wait while busy";
    sheet->connectTo(QStringLiteral("a"));
    ASSERT_TRUE(driveSheet([&] { return flow->done; }, true));
    EXPECT_FALSE(flow->error);
    ASSERT_EQ(sender->argumentsOf(QStringLiteral("loadMedia")).size(), 1) << "one connection at a time";
    EXPECT_EQ(sender->argumentsOf(QStringLiteral("loadMedia"))[0].toMap()[QStringLiteral("title")].toString(), u"The Film");
    EXPECT_TRUE(cast().isCasting());
    EXPECT_EQ(handOffs, 1);
    EXPECT_EQ(modals->rowCount(), 0) << "the receiver plays: no failure dialog";
    EXPECT_FALSE(cast().discovering());
}

// While the receiver is inside the cast item's intro, the extras offer
// "Skip Intro", which seeks the receiver to the intro's end; past it the
// button goes.
TEST_F(CastDeviceSheetTest, TheExtrasSkipTheActiveSegmentOnTheReceiver) {
    MediaItem withIntro = film();
    MediaSegment intro;
    intro.type = MediaSegmentType::intro;
    intro.start = std::chrono::milliseconds(0);
    intro.end = std::chrono::milliseconds(30000);
    intro.source = QStringLiteral("catalog");
    withIntro.segments = {intro};
    playLocally(withIntro);
    open();
    announce({device(QStringLiteral("a"), QStringLiteral("Lounge TV"))});
    sheet->connectTo(QStringLiteral("a"));
    ASSERT_TRUE(driveSheet([&] { return flow->done; }, true));
    ASSERT_TRUE(cast().isCasting());

    CastTransportExtras extras;
    extras.setPlayback(playback.get());
    extras.setTexts(&texts);
    const auto receiverAt = [&](qint64 ms) {
        sender->deliver(QStringLiteral("onMediaStatus"),
                        QVariantMap{{QStringLiteral("playing"), true}, {QStringLiteral("positionMs"), ms}});
        spin();
    };
    receiverAt(5000);
    EXPECT_EQ(extras.skipLabel(), u"Skip Intro");
    sender->calls.clear();
    extras.setEnabled(false);
    extras.skip();
    spin();
    EXPECT_TRUE(sender->argumentsOf(QStringLiteral("seek")).isEmpty()) << "disabled: no skip";
    extras.setEnabled(true);
    extras.skip();
    spin();
    const QVariantList seeks = sender->argumentsOf(QStringLiteral("seek"));
    ASSERT_EQ(seeks.size(), 1);
    EXPECT_EQ(seeks[0].toMap().value(QStringLiteral("positionMs")).toLongLong(), 30000);
    receiverAt(40000);
    EXPECT_TRUE(extras.skipLabel().isEmpty());
}

// Opened during a session: the card comes first, the receiver's volume is
// asked once, the seek buttons jump from the receiver's position and the
// Chromecast volume is set on release; a live channel has no seek buttons
// and no extras.
TEST_F(CastDeviceSheetTest, TheSessionCardDrivesTheReceiver) {
    playLocally(film());
    sender->deliver(QStringLiteral("onSessionStarted"), QStringLiteral("Lounge TV"));
    sender->deliver(QStringLiteral("onMediaStatus"), QVariantMap{{QStringLiteral("playing"), true},
                                                                {QStringLiteral("positionMs"), qint64(60000)},
                                                                {QStringLiteral("durationMs"), qint64(6000000)}});
    sender->calls.clear();
    open();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sender->methods().count(QStringLiteral("getVolume")), 1);
    EXPECT_TRUE(sheet->sessionConnected());
    EXPECT_EQ(sheet->cardTitle(), u"The Film");
    EXPECT_EQ(sheet->castingToText(), u"Casting to Lounge TV");
    EXPECT_TRUE(sheet->playing());
    EXPECT_FALSE(sheet->live());
    EXPECT_TRUE(sheet->extras().shown());
    EXPECT_EQ(sheet->extras().rateLabel(), u"1x");
    EXPECT_FALSE(sheet->extras().episodeButtons()) << "a film has no neighbours";
    EXPECT_TRUE(sheet->volumeShown());

    sheet->forward();
    spin();
    sheet->rewind();
    spin();
    QList<qint64> seeks;
    for (const QVariant &a : sender->argumentsOf(QStringLiteral("seek")))
        seeks << a.toMap().value(QStringLiteral("positionMs")).toLongLong();
    EXPECT_EQ(seeks, (QList<qint64>{70000, 60000}));

    sender->deliver(QStringLiteral("onVolume"),
                    QVariantMap{{QStringLiteral("level"), 0.4}, {QStringLiteral("mute"), true}});
    EXPECT_DOUBLE_EQ(sheet->volumeValue(), 0) << "muted shows 0";
    sheet->dragVolume(0.7);
    EXPECT_DOUBLE_EQ(sheet->volumeValue(), 0.7);
    EXPECT_TRUE(sender->argumentsOf(QStringLiteral("setVolume")).isEmpty());
    sheet->releaseVolume(0.7);
    spin();
    ASSERT_EQ(sender->argumentsOf(QStringLiteral("setVolume")).size(), 1);
    EXPECT_FALSE(sheet->volumeDragging());

    sender->calls.clear();
    sheet->togglePlayPause();
    spin();
    EXPECT_EQ(sender->methods(), QStringList{QStringLiteral("pause")});

    // A live channel while casting.
    playLocally(channel(QStringLiteral("News"), QStringLiteral("101")));
    EXPECT_TRUE(sheet->live());
    EXPECT_FALSE(sheet->extras().shown());
    EXPECT_FALSE(sheet->extras().episodeButtons());
    sender->calls.clear();
    sheet->rewind();
    sheet->forward();
    spin();
    EXPECT_TRUE(sender->argumentsOf(QStringLiteral("seek")).isEmpty());

    // "Now playing" opens the cast remote.
    sheet->openRemote();
    ASSERT_TRUE(finish());
    EXPECT_EQ(handOffs, 1);
    EXPECT_FALSE(cast().discovering());
}

// Failures of the picker: the sheet stays open with the classified text and
// the tried modes, its rows enabled again; a refused connection shows its
// own message without modes; the dialog has a title only for a classified
// failure.
TEST_F(CastDeviceSheetTest, AFailedCastExplainsItselfAndLeavesTheSheetOpen) {
    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    playLocally(film());
    open();
    announce({device(QStringLiteral("a"), QStringLiteral("Lounge TV"))});

    struct Case {
        const char *name;
        QVariant loadAnswer;
        CastFailureKind kind;
        QString body;
    };
    for (const Case &c :
         {Case{"connect", false, CastFailureKind::connect, kCastConnectText},
          Case{"fetch", true, CastFailureKind::fetch,
               QStringLiteral("The TV could not fetch this stream (often a CORS or CDN block). Direct play and a "
                              "phone proxy were both tried.\n\nTried: direct play, phone proxy")}}) {
        SCOPED_TRACE(c.name);
        loadAnswer = c.loadAnswer;
        sender->calls.clear();
        sheet->connectTo(QStringLiteral("a"));
        ASSERT_TRUE(driveSheet([&] { return !sheet->busy(); }, false));
        EXPECT_FALSE(sheet->isClosed());
        EXPECT_EQ(cast().lastFailureKind(), c.kind);
        EXPECT_EQ(sheet->error(), c.body);
        EXPECT_EQ(castFailureBody(en, *cast().lastError(), cast()), c.body);

        // The dialog after a hand-off: titled only when classified.
        auto telling = start(showCastErrorOnPlayer(*modals, en, castErrorLabel(en, *cast().lastError()), cast()));
        spin();
        ASSERT_EQ(modals->rowCount(), 1);
        auto *dialog = qobject_cast<MessageDialogModel *>(
            modals->data(modals->index(0), AppModalHost::ModelRole).value<QObject *>());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->title(), c.kind == CastFailureKind::connect ? QString() : en.contentCannotBeCastToThisDevice());
        EXPECT_EQ(dialog->message(), c.body);
        EXPECT_EQ(dialog->buttonLabel(), u"OK");
        dialog->close();
        spin();
        EXPECT_TRUE(telling->done);
    }
    // The stock sentence is shown in the user's language; others as they are.
    EXPECT_EQ(castErrorLabel(en, kCastStandardFailureText), en.contentCannotBeCastToThisDevice());
    EXPECT_EQ(castErrorLabel(en, QStringLiteral("Some receiver text")), u"Some receiver text");

    // Closed by its close button: nothing further, discovery stopped.
    sheet->dismiss();
    ASSERT_TRUE(finish());
    EXPECT_EQ(handOffs, 0);
    EXPECT_FALSE(cast().isCasting());
    EXPECT_FALSE(cast().discovering());
}

// Every way out of the flow stops its share of discovery, once: the close
// button, Stop casting, no place to show the sheet, a view that went away,
// and a hand-off that throws (the failure is passed on afterwards). The
// share of another user of discovery stays.
TEST_F(CastDeviceSheetTest, DiscoveryIsAlwaysStopped) {
    runTask(cast().startDiscovery());
    struct Case {
        const char *name;
        std::function<void()> close;
        bool throws;
    };
    for (const Case &c : {Case{"close button", [this] { sheet->dismiss(); }, false},
                          Case{"stop casting", [this] { sheet->stopCasting(); }, false},
                          Case{"no place", [] {}, false},
                          Case{"view gone", [this] { sheet->viewGone(); }, false},
                          Case{"hand-off throws", [this] { sheet->openRemote(); }, true}}) {
        SCOPED_TRACE(c.name);
        presentOk = std::string(c.name) != "no place";
        handOffThrows = c.throws;
        sender->deliver(QStringLiteral("onSessionStarted"), QStringLiteral("Lounge TV"));
        sender->calls.clear();
        open();
        ASSERT_TRUE(sheet);
        c.close();
        ASSERT_TRUE(finish());
        EXPECT_EQ(bool(flow->error), c.throws);
        if (std::string(c.name) == "stop casting")
            EXPECT_FALSE(cast().isCasting()) << "Stop casting ended the session";
        EXPECT_EQ(discoveryStops(), 0) << "counted: the other share holds it";
        EXPECT_TRUE(cast().discovering());
        runTask(cast().startDiscovery());
        runTask(cast().stopDiscovery());
        EXPECT_TRUE(cast().discovering()) << "this sheet's share is gone, the other one stays";
    }
    runTask(cast().stopDiscovery());
    EXPECT_FALSE(cast().discovering());
}

// The speed picker: the speeds of the user's cycle up to 2x, the current
// rate checked within 0.001, a choice set on the receiver while casting and
// a close without a choice leaving the rate alone.
TEST_F(CastDeviceSheetTest, TheSpeedPickerOffersTheCycleAndSetsTheReceiversRate) {
    struct Case {
        QList<double> cycle;
        double rate;
        QStringList labels;
        int checked;
    };
    for (const Case &c : {Case{{0.5, 3, 4}, 1, {QStringLiteral("0.5x")}, -1},
                          Case{{3}, 1.0004, {"0.75x", "1x", "1.25x", "1.5x", "2x"}, 1},
                          Case{{5}, 0.75, {"0.5x", "0.75x", "1x", "1.25x", "1.5x", "1.75x", "2x"}, 1}}) {
        const QList<CastSpeedChoice> choices = castSpeedChoices(c.cycle, c.rate);
        QStringList labels;
        int checked = -1;
        for (int i = 0; i < choices.size(); ++i) {
            labels << choices[i].label;
            if (choices[i].selected)
                checked = i;
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(checked, c.checked);
    }

    MediaItem episode = film();
    playLocally(episode);
    sender->deliver(QStringLiteral("onSessionStarted"), QStringLiteral("Lounge TV"));
    CastTransportExtras extras;
    extras.setPlayback(playback.get());
    extras.setModals(modals.get());
    extras.setTexts(&texts);
    extras.setEnabled(false);
    extras.pickSpeed();
    spin();
    EXPECT_EQ(modals->rowCount(), 0) << "disabled: no picker";
    extras.setEnabled(true);

    const auto picker = [this] {
        return qobject_cast<CastSpeedPickerModel *>(
            modals->data(modals->index(0), AppModalHost::ModelRole).value<QObject *>());
    };
    auto dismissed = start(extras.pickSpeedTask());
    spin();
    ASSERT_TRUE(picker());
    EXPECT_EQ(picker()->title(), u"Playback speed");
    picker()->dismiss();
    spin();
    EXPECT_TRUE(dismissed->done);
    EXPECT_TRUE(sender->argumentsOf(QStringLiteral("setPlaybackRate")).isEmpty());

    auto choosing = start(extras.pickSpeedTask());
    spin();
    ASSERT_TRUE(picker());
    const QList<CastSpeedChoice> offered = picker()->choices();
    int at = -1;
    for (int i = 0; i < offered.size(); ++i)
        if (offered[i].label == u"1.5x")
            at = i;
    ASSERT_GE(at, 0);
    picker()->choose(at);
    ASSERT_TRUE(driveUntilDone(choosing));
    EXPECT_FALSE(choosing->error);
    ASSERT_EQ(sender->argumentsOf(QStringLiteral("setPlaybackRate")).size(), 1);
    EXPECT_EQ(extras.rateLabel(), u"1.5x");
}

// Skip labels by segment type.
TEST(CastTransportExtrasLabels, EachSegmentTypeHasItsSkipLabel) {
    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    const std::pair<MediaSegmentType, const char16_t *> cases[] = {
        {MediaSegmentType::intro, u"Skip Intro"},
        {MediaSegmentType::recap, u"Skip Recap"},
        {MediaSegmentType::credits, u"Skip Credits"},
        {MediaSegmentType::preview, u"Skip Preview"}};
    for (const auto &[type, label] : cases)
        EXPECT_EQ(skipSegmentLabel(en, type), QString::fromUtf16(label));
}

namespace {

// An episode whose series knows the next episode but not a previous one.
class CastExtrasEpisodeTest : public CastDeviceSheetTest {
protected:
    bool scriptedSender() const override { return false; }
    MediaItem episode(const QString &id, const QString &title, int number) const {
        MediaItem m = film();
        m.id = id;
        m.title = title;
        m.seriesId = QStringLiteral("show");
        m.seasonNumber = 1;
        m.episodeNumber = number;
        m.playUrl = QStringLiteral("http://203.0.113.9/") + id + QStringLiteral(".mp4");
        return m;
    }
};

} // namespace

// With a next but no previous episode both episode buttons show, the
// previous one disabled; a disabled row shows them all and none reacts; the
// next one opens that episode, which goes to the receiver.
TEST_F(CastExtrasEpisodeTest, TheEpisodeButtonsFollowTheKnownNeighbours) {
    const MediaItem first = episode(QStringLiteral("e1"), QStringLiteral("Pilot"), 1);
    const MediaItem second = episode(QStringLiteral("e2"), QStringLiteral("Second"), 2);
    build(scriptedOptions(), [second](PlaybackSeams &s) {
        s.nextEpisodeItem = [second](MediaItem item) -> QCoro::Task<std::optional<MediaItem>> {
            if (item.id == u"e1")
                co_return second;
            co_return std::nullopt;
        };
        s.previousEpisodeItem = [](MediaItem) -> QCoro::Task<std::optional<MediaItem>> {
            co_return std::nullopt;
        };
    });
    playLocally(first);
    sender->deliver(QStringLiteral("onSessionStarted"), QStringLiteral("Lounge TV"));
    ASSERT_TRUE(cast().isCasting());
    CastTransportExtras extras;
    extras.setPlayback(playback.get());
    extras.setModals(modals.get());
    extras.setTexts(&texts);
    ASSERT_TRUE(driveUntil([&] { return extras.episodeButtons(); }));
    EXPECT_TRUE(extras.shown());
    EXPECT_FALSE(extras.canPrevious());
    EXPECT_TRUE(extras.canNext());
    EXPECT_EQ(extras.previousLabel(), u"Previous episode");
    EXPECT_EQ(extras.nextLabel(), u"Next episode");
    EXPECT_EQ(extras.rateLabel(), u"1x");

    extras.setEnabled(false);
    EXPECT_TRUE(extras.shown());
    EXPECT_TRUE(extras.episodeButtons()) << "shown, but disabled";
    EXPECT_FALSE(extras.canNext());
    EXPECT_FALSE(extras.canPrevious());
    extras.next();
    extras.pickSpeed();
    spin();
    EXPECT_EQ(modals->rowCount(), 0) << "a disabled speed button opens no picker";
    EXPECT_EQ(playback->session().current->id, u"e1");

    extras.setEnabled(true);
    sender->calls.clear();
    extras.next();
    ASSERT_TRUE(driveUntil([&] {
        const QVariantList loads = sender->argumentsOf(QStringLiteral("loadMedia"));
        return playback->session().current && playback->session().current->id == u"e2" && !loads.isEmpty() &&
               loads.last().toMap()[QStringLiteral("title")].toString() == u"Second";
    })) << sender->methods().join(u' ').toStdString();
}

namespace {

// The sheet over the library's real cast service with DLNA discovery, and
// gmediarender as the TV, in a network namespace of the test's own.
class CastDeviceSheetRendererTest : public CastDeviceSheetTest {
protected:
    bool scriptedSender() const override { return false; }

    CastSpeedPickerModel *speedPicker() const {
        if (modals->rowCount() == 0)
            return nullptr;
        return qobject_cast<CastSpeedPickerModel *>(
            modals->data(modals->index(0), AppModalHost::ModelRole).value<QObject *>());
    }
    QStringList offered(const CastSpeedPickerModel &picker) const {
        QStringList out;
        for (const CastSpeedChoice &c : picker.choices())
            out << c.label + (c.selected ? QStringLiteral(" *") : QString());
        return out;
    }
    // Waits for discovery to list the renderer; its row.
    QVariantMap rendererRow() {
        const bool found = runUntil([this] { return sheet && !sheet->devicesValue().isEmpty(); }, 40s);
        EXPECT_TRUE(found) << "renderer not found: " << renderer.process.readAll().toStdString();
        return found ? sheet->devicesValue().first().toMap() : QVariantMap();
    }

    TestProcess renderer;
};

} // namespace

// Picked from the sheet: with nothing playing the renderer is only
// remembered; with a film playing it gets the film, and the sheet opened
// again shows the session card without a volume slider, the speed picker
// offering the cycle's speeds, and Stop casting ends it. Each sheet stops
// its discovery.
TEST_F(CastDeviceSheetRendererTest, PicksARealRendererAndDrivesItsSession) {
    if (!insideCastNamespace())
        return runInsideCastNamespace("CastDeviceSheetRendererTest.PicksARealRendererAndDrivesItsSession");
    for (const char *tool : {"gmediarender", "ffmpeg"}) {
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    QString error;
    ASSERT_TRUE(setUpCastLan(&error)) << error.toStdString();
    TempDir dir;
    ASSERT_TRUE(runTool(
        QStringLiteral("ffmpeg"),
        QStringLiteral("-v error -y -f lavfi -i testsrc=duration=120:size=320x240:rate=25 -f lavfi -i "
                       "sine=frequency=440:duration=120 -c:v mpeg4 -q:v 8 -g 25 -c:a aac -b:a 64k "
                       "-movflags +faststart")
                .split(QLatin1Char(' '))
            << dir.path() + QStringLiteral("/film.mp4"),
        &error))
        << error.toStdString();
    FakeHttpServer upstream;
    const QString folder = dir.path();
    upstream.route("*", QStringLiteral("/media/film.mp4"), [folder](const RecordedRequest &req) {
        QFile file(folder + QStringLiteral("/film.mp4"));
        if (!file.open(QIODevice::ReadOnly))
            return FakeResponse::withStatus(404);
        return FakeResponse::bytesWithRange(req, file.readAll(), "video/mp4");
    });
    renderer.process.setProcessChannelMode(QProcess::MergedChannels);
    renderer.process.start(
        QStringLiteral("gmediarender"),
        gmediarenderArguments(QStringLiteral("Kivo Test Renderer"), QStringLiteral("3e9a61c4-kivo-sheet")));
    ASSERT_TRUE(renderer.process.waitForStarted(5000));

    CastServiceOptions o;
    o.chromecastCapability = [] { return false; };
    o.lanCastCapability = [] { return true; };
    o.dlnaDiscovery.searchPeriod = 500ms;
    build(o);
    const auto discoveryStopped = [this] {
        return !cast().discovering() && !cast().dlnaDiscovery().isRunning();
    };

    // Nothing playing: the renderer is remembered, not sent anything.
    open();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(cast().discovering());
    QVariantMap row = rendererRow();
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row[QStringLiteral("name")].toString(), u"Kivo Test Renderer");
    EXPECT_EQ(row[QStringLiteral("protocolLabel")].toString(), u"DLNA");
    EXPECT_EQ(row[QStringLiteral("icon")].toString(), u"tv");
    EXPECT_FALSE(sheet->searching());
    EXPECT_FALSE(sheet->sessionConnected());
    sheet->connectTo(row[QStringLiteral("id")].toString());
    ASSERT_TRUE(runUntil([this] { return flow->done; }, 10s));
    EXPECT_FALSE(flow->error);
    ASSERT_TRUE(cast().preferredTarget().has_value());
    EXPECT_EQ(cast().preferredTarget()->protocol, CastProtocol::dlna);
    EXPECT_EQ(cast().preferredTarget()->name, u"Kivo Test Renderer");
    EXPECT_EQ(messenger->text(), u"Casting to Kivo Test Renderer");
    EXPECT_FALSE(cast().isCasting());
    EXPECT_EQ(upstream.requestCount(QStringLiteral("/media/film.mp4")), 0) << "nothing was cast";
    EXPECT_EQ(handOffs, 0);
    EXPECT_TRUE(discoveryStopped());

    // A film plays here: picking the renderer casts it and hands over.
    MediaItem film = vod(QStringLiteral("film"), 2min);
    film.title = QStringLiteral("Test pattern");
    film.playUrl = upstream.url(QStringLiteral("/media/film.mp4"));
    playLocally(film);
    open();
    row = rendererRow();
    ASSERT_FALSE(row.isEmpty());
    sheet->connectTo(row[QStringLiteral("id")].toString());
    EXPECT_TRUE(sheet->busy());
    ASSERT_TRUE(runUntil([this] { return flow->done; }, 60s)) << renderer.process.readAll().toStdString();
    EXPECT_FALSE(flow->error);
    ASSERT_TRUE(cast().isCasting()) << cast().lastError().value_or(QString()).toStdString();
    EXPECT_EQ(cast().activeProtocol(), CastProtocol::dlna);
    EXPECT_EQ(handOffs, 1);
    EXPECT_EQ(modals->rowCount(), 0) << "the renderer plays: no failure dialog";
    EXPECT_TRUE(discoveryStopped());
    auto http = createPlatformHttpClient();
    const DlnaRenderer found = *cast().dlnaDiscovery().renderer(cast().activeTarget()->id);
    QString state;
    const auto waitFor = [&](const QString &wanted) {
        return runUntil(
            [&] {
                state = runTask(transportState(*http, found));
                if (state != wanted)
                    spinFor(200ms);
                return state == wanted;
            },
            30s);
    };
    EXPECT_TRUE(waitFor(QStringLiteral("PLAYING"))) << state.toStdString();

    // Opened during the session: the card, no volume slider for DLNA.
    open();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->sessionConnected());
    EXPECT_EQ(sheet->castingToText(), u"Casting to Kivo Test Renderer");
    EXPECT_EQ(sheet->cardTitle(), u"Test pattern");
    EXPECT_FALSE(sheet->volumeShown()) << "a DLNA receiver has no volume slider";
    EXPECT_TRUE(sheet->extras().shown());
    EXPECT_EQ(sheet->extras().rateLabel(), u"1x");
    EXPECT_FALSE(sheet->extras().episodeButtons());

    // The speed picker reads the cycle when it opens.
    struct Case {
        QList<double> cycle;
        QStringList offered;
    };
    for (const Case &c :
         {Case{{0.5, 3, 4}, {QStringLiteral("0.5x")}}, Case{{3}, {"0.75x", "1x *", "1.25x", "1.5x", "2x"}}}) {
        lib->playbackSettings().setCyclePlaybackSpeeds(c.cycle);
        auto picking = start(sheet->extras().pickSpeedTask());
        ASSERT_TRUE(runUntil([this] { return speedPicker() != nullptr; }, 5s));
        EXPECT_EQ(offered(*speedPicker()), c.offered);
        if (c.offered.size() == 1)
            speedPicker()->choose(0);
        else
            speedPicker()->dismiss();
        ASSERT_TRUE(runUntil([&] { return picking->done; }, 10s));
        EXPECT_FALSE(picking->error);
        EXPECT_EQ(modals->rowCount(), 0);
        EXPECT_EQ(sheet->extras().rateLabel(), u"1x") << "a UPnP renderer keeps its own rate";
    }

    // Stop casting from the card ends the session and closes the sheet.
    sheet->stopCasting();
    ASSERT_TRUE(runUntil([this] { return flow->done; }, 30s));
    EXPECT_FALSE(flow->error);
    EXPECT_FALSE(cast().isCasting());
    EXPECT_EQ(handOffs, 1);
    EXPECT_TRUE(discoveryStopped());
    EXPECT_TRUE(waitFor(QStringLiteral("STOPPED"))) << state.toStdString();
}

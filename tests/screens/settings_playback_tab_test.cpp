// The Playback tab's view model over a booted library, the player and the
// app's modal host: what an empty or stored profile shows, what each sheet
// marks and writes, the switches, the episodes-ahead selector and the
// padding steppers.
#include "screens/settings/settings_playback_tab_model.h"

#include "providers/playback_fixture.h"

#include "l10n/texts.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/library_lifecycle.h"
#include "services/download/download_manager.h"
#include "services/download/download_settings.h"
#include "services/playback/mpv_engine.h"
#include "services/playback/track_language.h"
#include "services/storage/library_store.h"
#include "support/generated_media.h"
#include "widgets/app_modal.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Boots the library, opens the model over it and answers the model's sheets as a user would. Most
// checks compare two sides: the label the model shows and the value that reached the store.
class SettingsPlaybackTab : public PlaybackFixture {
protected:
    void SetUp() override {
        PlaybackFixture::SetUp();
        runTask(prefs->load());
        texts.setLanguageCode(QStringLiteral("en"));
        // A fixed German device, so that "Device language (DE)" does not depend on the machine
        // that runs the tests.
        TrackLanguage::setDeviceLocalesSource([] { return DeviceLocales{{QStringLiteral("de-DE")}, "de_DE"}; });
        modals.setFormOverride(AppModalForm::dialog);
    }
    // The tab uses the library and the player, so it goes before the fixture. The locale source is
    // static and is handed back empty, so that later tests do not see the German device.
    void TearDown() override {
        tab.reset();
        TrackLanguage::setDeviceLocalesSource({});
        PlaybackFixture::TearDown();
    }

    // The tab over a library booted from what the store holds.
    SettingsPlaybackTabModel &open(bool desktop = true, KivoHostKind host = KivoHostKind::android) {
        // Bootstrapping reads the store, so a test that seeds settings has to save them before it
        // calls open().
        library = lib;
        runTask(library->lifecycle().bootstrap());
        // The settings load in the deferred phases.
        advance(48);
        EXPECT_TRUE(runUntil([&] { return library->lifecycle().deferredBootstrapDone(); }, 20s));
        // The player and the model are given the same host kind; both take it as set here and not
        // from the machine.
        makePlayback(std::nullopt, host);
        tab = std::make_unique<SettingsPlaybackTabModel>();
        tab->setDesktopUi(desktop);
        tab->setHostKind(host);
        tab->setTextsObject(&texts);
        tab->setModalsObject(&modals);
        tab->setLibraryObject(library);
        tab->setPlaybackObject(playback.get());
        // Hooked up after the bootstrap, so loading is not counted and a test starts from 0.
        library->onSyncableChange = [this](bool) { ++syncable; };
        return *tab;
    }

    // Runs a write to its end (the library stores after the next frame).
    void finish(QCoro::Task<> task) {
        // The first settle() lets the write get as far as its wait for a frame, the 64 ms let that
        // frame pass, and the last settle() delivers the signals that the write set off.
        settle();
        advance(64);
        runTask(std::move(task));
        settle();
    }

    // The sheet the tab opened, once it is shown.
    SettingsChoiceSheet *sheet() {
        // Null when no modal comes up in time, and also when the top one is not a choice sheet.
        if (!runUntil([&] { return modals.rowCount() > 0; }))
            return nullptr;
        return qobject_cast<SettingsChoiceSheet *>(
            modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ModelRole).value<QObject *>());
    }
    // One title for each row, headings included, so a position in this list is the number that
    // choose() takes.
    static QStringList titlesOf(const SettingsChoiceSheet &s) {
        QStringList out;
        for (const auto &row : s.rows())
            out << row.title;
        return out;
    }
    // Opens a sheet by `task`, answers it with `row` (none: dismissed) and
    // waits for the write.
    SettingsChoiceSheet::Row answer(QCoro::Task<> task, std::optional<int> row, int *checked = nullptr,
                                    QStringList *titles = nullptr) {
        // The task waits for the very answer given below, so it is started and watched through
        // `running` and not run to its end here.
        auto running = start(std::move(task));
        SettingsChoiceSheet *s = sheet();
        EXPECT_TRUE(s);
        SettingsChoiceSheet::Row chosen;
        if (s) {
            // Read before the answer, so this is the row marked on opening and not the one chosen
            // now.
            if (checked)
                *checked = s->checkedRow();
            if (titles)
                *titles = titlesOf(*s);
            if (row) {
                // Copied before choose(), because choosing closes the sheet that owns the rows.
                chosen = s->rows().at(std::size_t(*row));
                s->choose(*row);
            } else {
                modals.dismiss(modals.topModalId());
            }
        }
        // Gives the write up to five steps of 64 ms, 320 ms in all, on the manual clock. What is
        // left after that has to finish without the clock moving.
        for (int i = 0; i < 5 && !running->done; ++i)
            advance(64);
        EXPECT_TRUE(runUntil([&] { return running->done; }));
        // Passes an exception from the task on to the test, where it would otherwise go unnoticed.
        if (running->error)
            std::rethrow_exception(running->error);
        return chosen;
    }

    // Keys of the profile carry the store's prefix. A missing key reads as empty text here, so use
    // stored() to tell whether something was written at all.
    QString storedText(const QString &key) { return prefs->getString(storeFor().keyPrefix() + key).value_or(QString()); }
    bool stored(const QString &key) { return prefs->containsKey(storeFor().keyPrefix() + key); }
    // This and the next helper load from the store and not from the library's copy in memory, so
    // they show what was really saved.
    DownloadSettings storedDownloads() { return runTask(storeFor().loadDownloadSettings()); }
    TrackLanguageSettings storedTracks() { return runTask(storeFor().loadTrackLanguageSettings()); }
    // A key missing from the map reads as false too, so a misspelt name would look like a switch
    // that is off.
    bool switchOn(const QString &key) const { return tab->switches().value(key).toBool(); }

    Texts texts;
    AppModalHost modals;
    // Set by open() and borrowed from the fixture.
    LibraryProvider *library = nullptr;
    std::unique_ptr<SettingsPlaybackTabModel> tab;
    // The number of syncable changes the library has reported since open().
    int syncable = 0;
};

} // namespace

TEST_F(SettingsPlaybackTab, AnEmptyProfileShowsTheDefaults) {
    SettingsPlaybackTabModel &t = open();
    for (const QString &key : {"autoSkipIntro", "autoSkipRecap", "autoSkipCredits", "softwareVideoDecoder",
                               "castServerTranscodeFallback", "downloadAheadWhileWatching", "removeAfterWatch",
                               "downloadNewOnUpdate"})
        EXPECT_FALSE(switchOn(key)) << key.toStdString();
    EXPECT_TRUE(switchOn("rememberLastSubtitlePick"));
    EXPECT_TRUE(switchOn("rememberLastAudioPick"));
    EXPECT_TRUE(switchOn("wifiOnly"));
    EXPECT_EQ(t.mediaServerQualityLabel(), QStringLiteral("Original"));
    EXPECT_EQ(t.liveQualityLabel(), QStringLiteral("Auto (best available)"));
    EXPECT_EQ(t.subtitleSummary(), QStringLiteral("Device language (DE) \u00b7 only if audio differs"));
    EXPECT_EQ(t.audioSummary(), QStringLiteral("Original / stream default"));
    EXPECT_EQ(t.decoderSubtitle(), QStringLiteral("Hardware (auto-safe) \u2014 default"));
    EXPECT_EQ(t.deinterlaceLabel(), QStringLiteral("Auto"));
    EXPECT_TRUE(t.showDeinterlace());
    // Downloads: the Wi-Fi switch only in the TV layout, the selector hidden, 5 and 10 minutes.
    EXPECT_FALSE(t.showWifiOnly());
    EXPECT_FALSE(t.downloadAhead());
    EXPECT_EQ(t.aheadCountLabels(), (QStringList{"1", "2", "3", "5", "10"}));
    // The default count is 2, the second of the choices above.
    EXPECT_EQ(t.aheadCountIndex(), 1);
    EXPECT_EQ(t.padBeforeText(), QStringLiteral("5 min"));
    EXPECT_EQ(t.padAfterText(), QStringLiteral("10 min"));
    // Without a device language the summary names English.
    TrackLanguage::setDeviceLocalesSource([] { return DeviceLocales{}; });
    EXPECT_EQ(SettingsPlaybackTabModel::subtitleSummaryOf(texts.table(), QStringLiteral("auto")),
              QStringLiteral("Device language (EN) \u00b7 only if audio differs"));
}

TEST_F(SettingsPlaybackTab, TheLayoutAndHostDecideTheWifiAndDeinterlaceRows) {
    // The TV layout on a Tizen host: this shows the Wi-Fi row and takes the deinterlace row away.
    open(false, KivoHostKind::tizen);
    EXPECT_TRUE(tab->showWifiOnly());
    EXPECT_FALSE(tab->showDeinterlace());
    // In the desktop layout the manager never waits for Wi-Fi, and the stored value stays.
    tab->setDesktopUi(true);
    // An unrelated switch is written so that the settings reach the manager again under the new
    // layout. The manager gets Wi-Fi only as off, while the record in the store keeps it on.
    finish(tab->setSwitchTask(QStringLiteral("removeAfterWatch"), true));
    EXPECT_FALSE(library->downloads().manager().wifiOnly());
    EXPECT_TRUE(storedDownloads().wifiOnly);
}

TEST_F(SettingsPlaybackTab, SummariesOfStoredTrackLanguages) {
    const AppLocalizations en = texts.table();
    struct Case {
        const char *subtitle;
        const char *shown;
    };
    // Known codes are shown by the language's own name. A code that has none, like "xx", is shown
    // in capitals.
    for (const Case &c : {Case{"off", "Off"}, Case{"fr", "Fran\u00e7ais"}, Case{"ja", "\u65e5\u672c\u8a9e"},
                          Case{"xx", "XX"}})
        EXPECT_EQ(SettingsPlaybackTabModel::subtitleSummaryOf(en, QString::fromUtf8(c.subtitle)),
                  QString::fromUtf8(c.shown));
    TrackLanguageSettings s;
    // Only the mode is set, so the language still has its default, which reads as the device
    // language.
    s.audioMode = AudioTrackMode::preferred;
    EXPECT_EQ(SettingsPlaybackTabModel::audioSummaryOf(en, s),
              QStringLiteral("Prefer Device language (when audio differs)"));
    s.audioLanguage = QStringLiteral("es");
    EXPECT_EQ(SettingsPlaybackTabModel::audioSummaryOf(en, s), QStringLiteral("Prefer Espa\u00f1ol"));
}

TEST_F(SettingsPlaybackTab, TheQualitySheetsMarkTheCurrentValueAndWriteOnlyAChange) {
    SettingsPlaybackTabModel &t = open();
    int checked = -1;
    QStringList titles;
    // Dismissed, then the current quality again: nothing is written.
    answer(t.pickMediaServerQualityTask(), std::nullopt, &checked, &titles);
    EXPECT_EQ(titles, (QStringList{"Original", "High (1080p)", "Medium (720p)", "Low (480p)", "Data saver (360p)"}));
    EXPECT_EQ(checked, 0);
    // Picking the marked row closes the sheet like any other choice, but must not write.
    const auto original = answer(t.pickMediaServerQualityTask(), 0);
    EXPECT_EQ(original.subtitle, QStringLiteral("Direct play when possible \u2014 best quality, more bandwidth"));
    // The key is missing altogether: the default is not stored just because it was picked.
    EXPECT_FALSE(stored(QStringLiteral("media_server_stream_quality")));
    EXPECT_EQ(syncable, 0);

    // Attached after the two answers that write nothing, so it counts the change to medium alone.
    Spy page(&t, &SettingsPlaybackTabModel::pageChanged);
    const auto medium = answer(t.pickMediaServerQualityTask(), 2);
    EXPECT_EQ(medium.subtitle, QStringLiteral("~8 Mbps"));
    EXPECT_EQ(storedText(QStringLiteral("media_server_stream_quality")), QStringLiteral("medium"));
    EXPECT_EQ(t.mediaServerQualityLabel(), QStringLiteral("Medium (720p)"));
    EXPECT_EQ(page.count(), 1);
    // The mark follows the stored value: row 2, chosen before, is marked when the sheet opens
    // again.
    answer(t.pickMediaServerQualityTask(), std::nullopt, &checked);
    EXPECT_EQ(checked, 2);

    // The live mode: auto marked; auto again writes nothing, ask is stored.
    answer(t.pickLiveQualityModeTask(), 0, &checked, &titles);
    EXPECT_EQ(titles, (QStringList{"Auto (best available)", "Ask each time"}));
    EXPECT_EQ(checked, 0);
    EXPECT_FALSE(stored(QStringLiteral("live_quality_mode")));
    answer(t.pickLiveQualityModeTask(), 1);
    EXPECT_EQ(storedText(QStringLiteral("live_quality_mode")), QStringLiteral("ask"));
    EXPECT_EQ(t.liveQualityLabel(), QStringLiteral("Ask each time"));
    // One for medium and one for ask. The dismissed sheets and the repeated choices added nothing.
    EXPECT_EQ(syncable, 2);
}

TEST_F(SettingsPlaybackTab, TheSubtitleSheetWritesTheLanguageAndKeepsTheOtherFields) {
    TrackLanguageSettings seeded;
    // A code that the sheet does not offer. It has to be saved before open() so that the library
    // boots with it.
    seeded.subtitleLanguage = QStringLiteral("xx");
    runTask(storeFor().saveTrackLanguageSettings(seeded));
    SettingsPlaybackTabModel &t = open();
    EXPECT_EQ(t.subtitleSummary(), QStringLiteral("XX"));
    // Changes another field of the same record first, so that the language written below can be
    // seen to leave it alone.
    finish(t.setSwitchTask(QStringLiteral("rememberLastSubtitlePick"), false));

    int checked = 0;
    QStringList titles;
    answer(t.pickSubtitleLanguageTask(), std::nullopt, &checked, &titles);
    EXPECT_EQ(checked, -1); // a code outside the list marks no row
    // Off and the device language come first and the languages follow, 21 rows in all.
    ASSERT_EQ(titles.size(), 21);
    EXPECT_EQ(titles.mid(0, 4), (QStringList{"Off", "Device language (when audio differs)", "English",
                                             QString::fromUtf8("Fran\u00e7ais")}));
    answer(t.pickSubtitleLanguageTask(), 3);
    TrackLanguageSettings now = storedTracks();
    EXPECT_EQ(now.subtitleLanguage, QStringLiteral("fr"));
    EXPECT_FALSE(now.rememberLastSubtitlePick);
    EXPECT_TRUE(now.rememberLastAudioPick);
    EXPECT_EQ(t.subtitleSummary(), QString::fromUtf8("Fran\u00e7ais"));

    // The same language again writes the record again; off marks the first row.
    const int before = syncable;
    // Unlike the quality sheets, this one writes even when the marked row is chosen, so the count
    // of syncable changes goes up by one.
    answer(t.pickSubtitleLanguageTask(), 3, &checked);
    EXPECT_EQ(checked, 3);
    EXPECT_EQ(syncable, before + 1);
    answer(t.pickSubtitleLanguageTask(), 0);
    answer(t.pickSubtitleLanguageTask(), std::nullopt, &checked);
    EXPECT_EQ(checked, 0);
    EXPECT_EQ(t.subtitleSummary(), QStringLiteral("Off"));
}

TEST_F(SettingsPlaybackTab, TheAudioSheetSetsTheModeAndKeepsTheLanguageForOriginal) {
    TrackLanguageSettings seeded;
    seeded.audioMode = AudioTrackMode::preferred;
    runTask(storeFor().saveTrackLanguageSettings(seeded));
    SettingsPlaybackTabModel &t = open();
    EXPECT_EQ(t.audioSummary(), QStringLiteral("Prefer Device language (when audio differs)"));

    int checked = -1;
    QStringList titles;
    // Driven by hand and not through answer(), which gives a single answer: here the heading is
    // tried first and the sheet has to survive it.
    auto running = start(t.pickAudioModeTask());
    SettingsChoiceSheet *s = sheet();
    ASSERT_TRUE(s);
    // The heading takes up a row of its own, so the row numbers of this sheet run: 0 original, 1
    // heading, 2 the device language, then the languages.
    ASSERT_EQ(s->rows().size(), 22u);
    EXPECT_EQ(s->rows()[0].subtitle, QStringLiteral("Do not auto-switch audio tracks"));
    EXPECT_TRUE(s->rows()[1].heading);
    EXPECT_EQ(s->rows()[1].title, QStringLiteral("Prefer language"));
    EXPECT_EQ(s->checkedRow(), 2); // the first language row, "auto"
    s->choose(1); // the heading is no choice
    // Choosing the heading must leave the sheet open, or the next choice would have no sheet to go
    // to.
    EXPECT_EQ(modals.rowCount(), 1);
    s->choose(9); // "ja"
    // The write waits for a frame on the manual clock, so time has to move with each check.
    ASSERT_TRUE(runUntil([&] {
        advance(16);
        return running->done;
    }));
    EXPECT_EQ(storedTracks().audioLanguage, QStringLiteral("ja"));
    EXPECT_EQ(t.audioSummary(), QString::fromUtf8("Prefer \u65e5\u672c\u8a9e"));

    // Original keeps the stored language.
    answer(t.pickAudioModeTask(), 0, &checked, &titles);
    // The mark from before this choice: row 9, the Japanese chosen above.
    EXPECT_EQ(checked, 9);
    const TrackLanguageSettings now = storedTracks();
    EXPECT_EQ(now.audioMode, AudioTrackMode::original);
    EXPECT_EQ(now.audioLanguage, QStringLiteral("ja"));
    EXPECT_EQ(t.audioSummary(), QStringLiteral("Original / stream default"));
    // The mode decides before the language does. With "ja" still stored the mark is on row 0,
    // because the mode is original.
    answer(t.pickAudioModeTask(), std::nullopt, &checked);
    EXPECT_EQ(checked, 0);
}

TEST_F(SettingsPlaybackTab, TheDeinterlaceSheetGoesToThePlayer) {
    SettingsPlaybackTabModel &t = open();
    int checked = -1;
    QStringList titles;
    const auto autoRow = answer(t.pickDeinterlaceModeTask(), 0, &checked, &titles);
    EXPECT_EQ(titles, (QStringList{"Auto", "Always", "Off"}));
    EXPECT_EQ(autoRow.subtitle, QStringLiteral("When the stream is marked interlaced"));
    EXPECT_EQ(checked, 0);
    // Read without the profile prefix, since the player keeps this key for itself. Auto was
    // already the mode, so picking it has stored nothing.
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("player_deinterlace")));
    answer(t.pickDeinterlaceModeTask(), 1);
    // The player holds the new mode at once and the preference follows it, so both are checked.
    EXPECT_EQ(playback->opening().deinterlaceMode(), VideoDeinterlaceMode::always);
    EXPECT_EQ(prefs->getString(QStringLiteral("player_deinterlace")), QStringLiteral("always"));
    EXPECT_EQ(t.deinterlaceLabel(), QStringLiteral("Always"));
}

TEST_F(SettingsPlaybackTab, EachSwitchWritesItsOneField) {
    SettingsPlaybackTabModel &t = open();
    Spy page(&t, &SettingsPlaybackTabModel::pageChanged);
    Spy switches(&t, &SettingsPlaybackTabModel::switchesChanged);

    finish(t.setSwitchTask(QStringLiteral("autoSkipRecap"), true));
    // The fields stand for intro, recap and credits in that order. The next switch adds the third
    // and must keep the second.
    EXPECT_EQ(runTask(storeFor().loadSkipSettings()), (SkipSegmentSettings{false, true, false}));
    finish(t.setSwitchTask(QStringLiteral("autoSkipCredits"), true));
    EXPECT_EQ(runTask(storeFor().loadSkipSettings()), (SkipSegmentSettings{false, true, true}));
    finish(t.setSwitchTask(QStringLiteral("rememberLastAudioPick"), false));
    EXPECT_FALSE(storedTracks().rememberLastAudioPick);
    EXPECT_TRUE(storedTracks().rememberLastSubtitlePick);
    finish(t.setSwitchTask(QStringLiteral("castServerTranscodeFallback"), true));
    EXPECT_TRUE(runTask(storeFor().loadCastServerTranscodeFallback()));
    finish(t.setSwitchTask(QStringLiteral("downloadNewOnUpdate"), true));
    EXPECT_TRUE(storedDownloads().downloadNewOnUpdate);
    // One signal for each of the five switches written above.
    EXPECT_EQ(switches.count(), 5);
    EXPECT_TRUE(switchOn("autoSkipRecap"));
    EXPECT_FALSE(switchOn("autoSkipIntro"));
    EXPECT_FALSE(switchOn("rememberLastAudioPick"));
    // Only the transcode flag is among the page's values.
    EXPECT_EQ(page.count(), 1);

    // Notifications for other reasons rebuild nothing here.
    library->notifyListeners();
    // Neither this nor the notification before it changes a value that the tab shows, so both
    // signal counts must stay as they are.
    library->downloads().manager().onNetworkChanged();
    settle();
    EXPECT_EQ(page.count(), 1);
    EXPECT_EQ(switches.count(), 5);
}

TEST_F(SettingsPlaybackTab, TheEpisodesAheadSelector) {
    DownloadSettings seeded;
    seeded.downloadAheadCount = 4;
    runTask(storeFor().saveDownloadSettings(seeded));
    SettingsPlaybackTabModel &t = open();
    // Minus one means that no choice is marked; the stored 4 is kept as it is until the user picks
    // another.
    EXPECT_EQ(t.aheadCountIndex(), -1); // 4 is none of the choices
    finish(t.setSwitchTask(QStringLiteral("downloadAheadWhileWatching"), true));
    EXPECT_TRUE(t.downloadAhead());
    // Takes a position and not a count: position 3 is the choice of 5 episodes.
    t.chooseAheadCount(3);
    // chooseAheadCount() hands back no task to wait for. An empty one is passed instead, just to
    // let finish() move the clock and settle.
    finish([]() -> QCoro::Task<> { co_return; }());
    EXPECT_EQ(storedDownloads().downloadAheadCount, 5);
    EXPECT_EQ(t.aheadCountIndex(), 3);
    // Off hides the selector and keeps the count.
    finish(t.setSwitchTask(QStringLiteral("downloadAheadWhileWatching"), false));
    EXPECT_FALSE(t.downloadAhead());
    EXPECT_EQ(storedDownloads().downloadAheadCount, 5);
    // Valid positions run from 0 to 4. One past each end must leave the stored 5 alone.
    t.chooseAheadCount(5); // out of range
    t.chooseAheadCount(-1);
    finish([]() -> QCoro::Task<> { co_return; }());
    EXPECT_EQ(storedDownloads().downloadAheadCount, 5);

    // Counts outside 1..10 select the nearest end; nothing is written for it.
    EXPECT_EQ(SettingsPlaybackTabModel::aheadCountIndexOf(0), 0);
    // Minus three is held at 1, the first choice, and 11 at 10, the last one at position 4. A
    // count inside the range that is no choice, like the 4 above, gives -1 instead.
    EXPECT_EQ(SettingsPlaybackTabModel::aheadCountIndexOf(-3), 0);
    EXPECT_EQ(SettingsPlaybackTabModel::aheadCountIndexOf(11), 4);
    EXPECT_EQ(SettingsPlaybackTabModel::aheadCountIndexOf(2), 1);
}

TEST_F(SettingsPlaybackTab, TheSteppersWorkOnTheShownMinutes) {
    DownloadSettings seeded;
    // Beyond the 15 minutes that the stepper shows at most. The stored value keeps its 20 until a
    // step really changes the shown one.
    seeded.dvrPadBefore = 20min;
    seeded.dvrPadAfter = 0min;
    runTask(storeFor().saveDownloadSettings(seeded));
    SettingsPlaybackTabModel &t = open();
    EXPECT_EQ(t.padBeforeMinutes(), 15);
    EXPECT_EQ(t.padBeforeText(), QStringLiteral("15 min"));
    EXPECT_EQ(t.padAfterText(), QStringLiteral("0 min"));
    // Plus at 15 and minus at 0 write nothing: 20 minutes stay stored.
    finish(t.stepPaddingTask(true, +1));
    finish(t.stepPaddingTask(false, -1));
    EXPECT_EQ(storedDownloads().dvrPadBefore, 20min);
    // Both steps ended on the number already shown, so the library reported no change.
    EXPECT_EQ(syncable, 0);

    // A switch, then a step: the step keeps the switch's new value.
    finish(t.setSwitchTask(QStringLiteral("removeAfterWatch"), true));
    // The step counts from the shown 15 and not from the stored 20, so 14 is saved and not 19.
    finish(t.stepPaddingTask(true, -1));
    DownloadSettings now = storedDownloads();
    EXPECT_EQ(now.dvrPadBefore, 14min);
    EXPECT_TRUE(now.removeAfterWatch);
    EXPECT_EQ(t.padBeforeText(), QStringLiteral("14 min"));
    finish(t.stepPaddingTask(false, +1));
    EXPECT_EQ(storedDownloads().dvrPadAfter, 1min);

    // Negative padding is shown as 0, and values within the range pass unchanged.
    EXPECT_EQ(SettingsPlaybackTabModel::shownPadMinutes(-3min), 0);
    EXPECT_EQ(SettingsPlaybackTabModel::shownPadMinutes(7min), 7);
}

TEST_F(SettingsPlaybackTab, TheDecoderIsSavedEvenWhenThePageIsGoneButReloadsOnlyWhileShown) {
    SettingsPlaybackTabModel &t = open();
    // Lets the scripted engine start by itself on opening, so the open task can come to its end.
    engines.onCreate([](ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    auto opening = start(playback->open(vod(QStringLiteral("film")), true));
    ASSERT_TRUE(driveUntilDone(opening));
    ASSERT_EQ(engines.created(), 1);
    EXPECT_EQ(t.decoderSubtitle(), QStringLiteral("Hardware (auto-safe) \u2014 default"));

    // Shown: the film reopens on a new engine that decodes in software.
    finish(t.setSwitchTask(QStringLiteral("softwareVideoDecoder"), true));
    // Waits for the session as well as the engine: the second engine is created before the film is
    // current again.
    ASSERT_TRUE(driveUntil([&] { return engines.created() == 2 && playback->session().current; }));
    EXPECT_TRUE(engines.last()->createOptions().softwareDecoding);
    EXPECT_EQ(t.decoderSubtitle(), QStringLiteral("libmpv hwdec=no \u2014 higher CPU use"));
    EXPECT_TRUE(runTask(storeFor().loadSoftwareVideoDecoder()));

    // Left before the save ends: the value stands, nothing reopens.
    auto turning = start(t.setSwitchTask(QStringLiteral("softwareVideoDecoder"), false));
    // The model goes away while its own task is still waiting. The task lives on in `turning` and
    // has to finish without touching the model.
    tab.reset();
    ASSERT_TRUE(driveUntilDone(turning));
    EXPECT_FALSE(runTask(storeFor().loadSoftwareVideoDecoder()));
    // No third engine: the save went through, but the reload is skipped once the tab is gone.
    EXPECT_EQ(engines.created(), 2);
}

// A file playing in libmpv (null outputs) reopens at its position, decoded
// with hwdec "no", when the decoder switch turns on.
TEST_F(SettingsPlaybackTab, TheDecoderSwitchReopensAPlayingFileInLibmpvAtItsPosition) {
    GeneratedMedia media;
    // A minute of test picture at 10 frames a second with a tone. A key frame every 10 frames
    // means one each second, so a seek finds a near place to start decoding. If the file cannot be
    // made, the test is skipped.
    if (!media.make(QStringLiteral("film.mkv"),
                    {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100", "-t", "60", "-c:v", "libx264", "-preset", "ultrafast",
                     "-g", "10", "-c:a", "aac"}))
        GTEST_SKIP() << media.error.toStdString();
    // A trial player, thrown away at once, so that a machine on which libmpv cannot start skips
    // the test and does not fail it.
    if (!MpvEngine({}, MpvOutputs::none).valid())
        GTEST_SKIP() << "libmpv could not start a player";
    SettingsPlaybackTabModel &t = open();
    // The session on the real clock with libmpv engines.
    PlaybackProviderOptions o;
    o.prefs = prefs.get();
    // Replaces the fixture's scripted engines by real ones that put out neither picture nor sound.
    o.engineFactory = [](const EngineCreateOptions &options) -> std::unique_ptr<IPlaybackEngine> {
        return std::make_unique<MpvEngine>(options, MpvOutputs::none);
    };
    o.seams = recordingSeams();
    // The fixture's player is shut down before it is replaced, and the tab is then pointed at the
    // new one, because it still holds the old pointer.
    playback->dispose();
    playback = std::make_unique<PlaybackProvider>(*library, std::move(o));
    t.setPlaybackObject(playback.get());
    // The cast holds because the factory above makes no other kind of engine. The engine changes
    // on a reload, so it is fetched on each call and not kept.
    const auto mpv = [&] { return static_cast<MpvEngine *>(playback->engine()); };
    // Minus one stands for no engine or no position yet, as during the reload, and so fails each
    // of the comparisons below that wait for a position.
    const auto positionMs = [&]() -> qint64 {
        const auto p = playback->engine() ? playback->engine()->position() : std::nullopt;
        return p ? p->count() : -1;
    };

    MediaItem film(QStringLiteral("film"), QStringLiteral("Film"), media.dir.filePath(QStringLiteral("film.mkv")),
                   MediaKind::local, MediaOrigin::localFile);
    auto opening = start(playback->open(film, true));
    ASSERT_TRUE(runUntil([&] { return opening->done; }, 60s));
    ASSERT_FALSE(opening->error);
    // Lets the film get more than 3 seconds in, so that there is a position to come back to.
    ASSERT_TRUE(runUntil([&] { return positionMs() > 3000; }, 60s)) << positionMs();
    EXPECT_EQ(mpv()->propertyText("hwdec"), QStringLiteral("auto-safe"));
    // Goes up when the session gets another engine, which is how the reload is recognised below.
    const int revision = playback->session().engineRevision;

    auto turning = start(t.setSwitchTask(QStringLiteral("softwareVideoDecoder"), true));
    // Taken after the switch was started but before the clock moves, so it is a lower bound for
    // where the new engine should go on.
    const qint64 before = positionMs();
    ASSERT_TRUE(runUntil([&] {
        advance(16);
        return turning->done;
    }, 60s));
    ASSERT_FALSE(turning->error);
    ASSERT_GT(playback->session().engineRevision, revision);
    EXPECT_EQ(mpv()->propertyText("hwdec"), QStringLiteral("no"));
    EXPECT_EQ(playback->session().current->id, QStringLiteral("film"));
    // Back where it was (the old engine played on while the value was saved).
    ASSERT_TRUE(runUntil([&] { return positionMs() >= before; }, 60s)) << positionMs() << " < " << before;
    // Leaves 5 seconds for what was played during the save and the reload. With 3200 ms before,
    // the film must now be below 8200 ms.
    EXPECT_LT(positionMs(), before + 5000);
    EXPECT_TRUE(runTask(storeFor().loadSoftwareVideoDecoder()));
}

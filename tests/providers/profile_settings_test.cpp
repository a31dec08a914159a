/*
 * Checks that a profile's settings are read from the preference file, announce only what changed
 * and survive a new start. A table of SettingsCase entries drives two parameterised tests: each
 * seeds the store, boots a library, changes one value and compares the signals that fired with
 * those expected. PropertySignals watches the settings object meanwhile, and the preference file
 * is opened afresh to see what was really written. A separate test binds QML to the same objects.
 * Seeding must come before the boot, and watching after it, so that loading is not counted as a
 * change.
 */
#include "library_fixture.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/live/library_live.h"
#include "providers/library/settings/library_settings.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <functional>
#include <map>
#include <set>

using namespace kivo;
using namespace kivo::test;

namespace {

// Counts the change signals of every property of one settings object.
class PropertySignals {
public:
    // Attaches one spy for each property, so it has to be created before the change under test;
    // earlier signals are lost to it.
    explicit PropertySignals(QObject *settings) {
        const QMetaObject *meta = settings->metaObject();
        // Starting at propertyOffset() leaves out inherited properties such as QObject's
        // objectName and covers just those the settings class declares itself.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            EXPECT_TRUE(property.hasNotifySignal()) << property.name();
            // QSignalSpy takes the signal as text in the form the SIGNAL() macro yields, which is
            // the signature with a leading "2".
            const QByteArray signal = "2" + property.notifySignal().methodSignature();
            m_spies.emplace(property.name(), std::make_unique<QSignalSpy>(settings, signal.constData()));
        }
    }
    // The properties whose signal fired.
    std::set<std::string> fired() const {
        // Gives the names as a set, so a test can compare it whole: a missing signal and an
        // unexpected one both make the comparison fail.
        std::set<std::string> out;
        for (const auto &[name, spy] : m_spies)
            if (spy->count() > 0)
                out.insert(name);
        return out;
    }
    // No signal fired more than once.
    bool firedAtMostOnce() const {
        // Needed beside fired(), which reports a property once no matter how often its signal
        // came.
        for (const auto &[name, spy] : m_spies)
            if (spy->count() > 1)
                return false;
        return true;
    }

private:
    // Spies cannot be copied, so the map holds them by pointer, keyed by the property's name.
    std::map<std::string, std::unique_ptr<QSignalSpy>> m_spies;
};

// One settings domain: stored values written before the library starts, what
// the library then holds, one switch changed through its saver, and what the
// preference file holds afterwards.
struct SettingsCase {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char *name;
    // Picks the settings object to watch. It is a function because the library exists only once
    // the test has booted it.
    std::function<QObject *(LibraryProvider &)> object;
    std::function<void(LibraryStore)> seed;
    std::function<bool(LibraryProvider &)> holdsSeed;
    // Returns the running save instead of waiting for it, so that the test can move the clock
    // while it is pending.
    std::function<QCoro::Task<>(LibraryProvider &)> change;
    // The full set of properties expected to signal, not just some of them: anything beyond it
    // fails the case.
    std::set<std::string> notified;
    std::function<bool(LibraryProvider &)> holdsChange;
    // Reads from a freshly opened store. Most cases also check a neighbouring value here, which
    // shows that saving one field did not reset the others.
    std::function<bool(LibraryStore)> storedChange;
    // How often the holder's own change signal fires meanwhile; nothing when
    // the change comes with other state the holder announces.
    std::optional<int> holderNotifications = 0;
};

class ProfileSettingsTest : public LibraryFixture, public ::testing::WithParamInterface<SettingsCase> {
protected:
    // A library that has read its profile's stores, deferred phases included.
    LibraryProvider &bootedLibrary(LibraryProviderOptions o) {
        LibraryProvider &library = makeLibraryWith(std::move(o));
        // The end of bootstrap() is not enough, as part of the loading is deferred. The clock is
        // moved on and the flag for the deferred phases awaited, so that no late load signals a
        // change after a test has begun watching.
        runTask(library.lifecycle().bootstrap());
        advance(48);
        EXPECT_TRUE(runUntil([&] { return library.lifecycle().deferredBootstrapDone(); }));
        return library;
    }
    // The profile's store on a preference store that reads the file afresh.
    LibraryStore reopenedStore() {
        // Replaces the previous instance, so a store returned by an earlier call must not be used
        // any more. Loading from the file path, rather than asking the live preference store, is
        // what proves the value was written and not just held in memory.
        reopened = std::make_unique<PreferenceStore>(prefs->filePath());
        runTask(reopened->load());
        return LibraryStore(kProfileId, reopened.get(), &secure, &clock);
    }
    // A member because the returned store points into it, and because the first test hands it to
    // the second library as its preferences.
    std::unique_ptr<PreferenceStore> reopened;
};

TEST_P(ProfileSettingsTest, LoadsStoredValuesSignalsOnlyTheChangedFieldAndKeepsItAcrossAStart) {
    const SettingsCase &c = GetParam();
    // Written before the library exists, so it can find the values only by loading them.
    c.seed(storeFor());
    LibraryProvider &library = bootedLibrary(options());
    ASSERT_TRUE(c.holdsSeed(library));

    // Attached after the boot: the signals of loading the seed are over and only the change below
    // is counted.
    PropertySignals watched(c.object(library));
    Spy holderChanged(&library, &LibraryProvider::changed);
    // A QCoro task starts running when it is called. It is kept here and awaited only after the
    // clock has moved, so a save that waits on the clock can finish.
    QCoro::Task<> saving = c.change(library);
    settle();
    advance(64);
    runTask(std::move(saving));
    // The file may be written some time after the save has ended, so this polls, opening the file
    // anew on each try until the change is found.
    ASSERT_TRUE(runUntil([&] { return c.storedChange(reopenedStore()); }));
    EXPECT_TRUE(c.holdsChange(library));
    EXPECT_EQ(watched.fired(), c.notified);
    EXPECT_TRUE(watched.firedAtMostOnce());
    // Skipped for a case without a number. Zero is a real expectation: a change of one setting
    // must not make the library announce itself as a whole.
    if (c.holderNotifications)
        EXPECT_EQ(holderChanged.count(), *c.holderNotifications);

    // A later start of the profile on the file the first one wrote reads the
    // changed value.
    LibraryProviderOptions o = options();
    // The instance from the last successful poll, which has been loaded from the file and holds
    // the change. Giving the new library the first one's preferences would prove nothing about the
    // file.
    o.prefs = reopened.get();
    LibraryProvider &next = bootedLibrary(o);
    EXPECT_TRUE(c.holdsChange(next));
}

// The same value saved again signals nothing.
TEST_P(ProfileSettingsTest, SavingTheHeldValueAgainSignalsNothing) {
    const SettingsCase &c = GetParam();
    c.seed(storeFor());
    LibraryProvider &library = bootedLibrary(options());
    // The first change is finished before the spies are attached, so what they count comes from
    // the repetition alone.
    QCoro::Task<> first = c.change(library);
    settle();
    advance(64);
    runTask(std::move(first));
    PropertySignals watched(c.object(library));
    // Runs the same function once more. Cases that copy the held value now start from one that
    // already contains the change, so they save an identical record.
    QCoro::Task<> again = c.change(library);
    settle();
    advance(64);
    runTask(std::move(again));
    // Guards against an empty result for the wrong reason: the value must still be the changed
    // one, not lost or reverted.
    EXPECT_TRUE(c.holdsChange(library));
    EXPECT_TRUE(watched.fired().empty());
}

// QML reaches the settings objects through the library and its bindings
// follow the one field they read.
using ProfileSettingsQml = LibraryFixture;

// Runs on a library that was neither seeded nor booted, so the first three expectations describe
// the defaults.
TEST_F(ProfileSettingsQml, BindingsFollowTheFieldTheyRead) {
    LibraryProvider &library = makeLibrary();
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("library"), &library);
    QQmlComponent component(&engine);
    // Each binding reads one field of a different settings object. The handler counts changes of
    // music only, so it shows whether the other two setters disturb that binding.
    component.setData("import QtQml\n"
                      "QtObject {\n"
                      "    property bool music: library.displaySettings.showMusicTab\n"
                      "    property string quality: library.playbackSettings.mediaServerStreamQuality\n"
                      "    property string scrub: library.liveSettings.liveScrubMode\n"
                      "    property int musicReads: 0\n"
                      "    onMusicChanged: musicReads++\n"
                      "}\n",
                      QUrl());
    // create() returns null when the QML does not compile or resolve, and the assertion then
    // prints why. The object is declared after the component and the engine, so it is destroyed
    // before them.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    EXPECT_FALSE(root->property("music").toBool());
    EXPECT_EQ(root->property("quality").toString(), QStringLiteral("original"));
    EXPECT_EQ(root->property("scrub").toString(), QStringLiteral("timeline"));

    // Uses the setters directly, without a saver or a store. The bindings are read right
    // afterwards with no event loop in between, so the signals have to arrive synchronously.
    library.displaySettings().setValue(DisplaySettings().copyWith({.showMusicTab = true}));
    library.playbackSettings().setMediaServerStreamQuality(MediaServerStreamQuality::low);
    library.liveSettings().setLiveScrubMode(LiveScrubMode::program);
    EXPECT_TRUE(root->property("music").toBool());
    EXPECT_EQ(root->property("quality").toString(), QStringLiteral("low"));
    EXPECT_EQ(root->property("scrub").toString(), QStringLiteral("program"));
    // One change from false to true. The first evaluation yields false, the initial value of a QML
    // bool, and so does not count.
    EXPECT_EQ(root->property("musicReads").toInt(), 1);
}

// Writes the record as another device's sync does and reloads that section.
QCoro::Task<> syncedMetadata(LibraryProvider &l, MetadataSettings value) {
    // Writes through the store alone, so the library's settings object learns of the new value
    // only from the reload. The value is taken by copy and lives as long as the coroutine, but the
    // library is a reference and must outlive the task.
    LibraryStore store = l.store();
    co_await store.saveMetadataSettings(value);
    const QStringList sections{QStringLiteral("metadataSettings")};
    // Names just the one section, so the reload has no reason to touch the others.
    co_await l.lifecycle().reloadAfterSync(sections);
}

ProxySettings proxyAt(const QString &host) {
    // Enabled and given a route, so that a library loading it reports the proxy as active.
    ProxySettings p;
    p.enabled = true;
    p.host = host;
    p.port = 3128;
    p.routeMetadata = true;
    return p;
}

// Common seed of the six playback cases. It writes six separate records, each finished before the
// next, and leaves some fields alone so that their defaults can be checked too.
void seedPlayback(LibraryStore s) {
    TrackLanguageSettings tracks;
    tracks.subtitleLanguage = QStringLiteral("de");
    tracks.rememberLastAudioPick = false;
    runTask(s.saveTrackLanguageSettings(tracks));
    SkipSegmentSettings skip;
    skip.autoSkipIntro = true;
    runTask(s.saveSkipSettings(skip));
    runTask(s.saveCyclePlaybackSpeeds({1.0, 2.0}));
    runTask(s.saveSoftwareVideoDecoder(true));
    runTask(s.saveCastServerTranscodeFallback(true));
    runTask(s.saveMediaServerStreamQuality(MediaServerStreamQuality::low));
}

bool holdsPlaybackSeed(LibraryProvider &l) {
    // Besides the seeded values this checks two that were not set: rememberLastSubtitlePick must
    // still be true and autoSkipCredits false. A loader that mixed up neighbouring fields would
    // fail here, before any change is made.
    const ProfilePlaybackSettings &p = l.playbackSettings();
    return p.subtitleLanguage() == u"de" && !p.rememberLastAudioPick() && p.rememberLastSubtitlePick() &&
           p.autoSkipIntro() && !p.autoSkipCredits() && p.cyclePlaybackSpeeds() == QList<double>{1.0, 2.0} &&
           p.softwareVideoDecoder() && p.castServerTranscodeFallback() &&
           p.mediaServerStreamQuality() == MediaServerStreamQuality::low;
}

// Each entry runs through both parameterised tests. The fields are filled by position, in the
// order of SettingsCase: name, object, seed, seed check, change, expected signals, check in the
// library, check in the file and, where it differs from 0, the holder's count.
INSTANTIATE_TEST_SUITE_P(
    Domains, ProfileSettingsTest,
    ::testing::Values(
        SettingsCase{"Display",
                     [](LibraryProvider &l) { return &l.displaySettings(); },
                     [](LibraryStore s) {
                         DisplaySettings d;
                         d.moviesCoverOrientation = MoviesCoverOrientation::horizontal;
                         d.showMusicTab = true;
                         d.layoutMode = LayoutModePreference::tv;
                         runTask(s.saveDisplaySettings(d));
                     },
                     [](LibraryProvider &l) {
                         const ProfileDisplaySettings &d = l.displaySettings();
                         // moviesCoverGridPortrait was not written by the seed; with the
                         // horizontal orientation it has to read false.
                         return d.moviesCoverOrientation() == MoviesCoverOrientation::horizontal &&
                                d.showMusicTab() && d.layoutMode() == LayoutModePreference::tv &&
                                !d.moviesCoverGridPortrait();
                     },
                     [](LibraryProvider &l) {
                         // Starts from the held value, because the saver takes a whole record:
                         // built from defaults, it would also reset the orientation and the layout
                         // and signal them.
                         return l.settings().saveDisplaySettings(
                             l.displaySettings().value().copyWith({.showMusicTab = false}));
                     },
                     {"showMusicTab"},
                     [](LibraryProvider &l) { return !l.displaySettings().showMusicTab(); },
                     [](LibraryStore s) {
                         const DisplaySettings d = runTask(s.loadDisplaySettings());
                         // The orientation comes from the seed, so it shows that the rest of the
                         // record was written back unchanged.
                         return !d.showMusicTab &&
                                d.moviesCoverOrientation == MoviesCoverOrientation::horizontal;
                     }},
        SettingsCase{"SkipSwitch",
                     [](LibraryProvider &l) { return &l.playbackSettings(); },
                     seedPlayback,
                     holdsPlaybackSeed,
                     [](LibraryProvider &l) {
                         return l.settings().saveSkipSettings(
                             l.playbackSettings().skipSegments().copyWith({.autoSkipCredits = true}));
                     },
                     {"autoSkipCredits"},
                     [](LibraryProvider &l) {
                         // autoSkipIntro shares a record with the changed switch and must keep the
                         // true it was seeded with.
                         return l.playbackSettings().autoSkipCredits() &&
                                l.playbackSettings().autoSkipIntro();
                     },
                     [](LibraryStore s) {
                         const SkipSegmentSettings skip = runTask(s.loadSkipSettings());
                         // autoSkipRecap was touched by neither the seed nor the change, so it
                         // still has its default.
                         return skip.autoSkipCredits && skip.autoSkipIntro && !skip.autoSkipRecap;
                     }},
        SettingsCase{"SubtitleLanguage",
                     [](LibraryProvider &l) { return &l.playbackSettings(); },
                     seedPlayback,
                     holdsPlaybackSeed,
                     [](LibraryProvider &l) {
                         // Changes "de" to "off", a stored value like a language code, while the
                         // rest of the track record is carried over.
                         return l.settings().saveTrackLanguageSettings(
                             l.playbackSettings().trackLanguages().copyWith(
                                 {.subtitleLanguage = QStringLiteral("off")}));
                     },
                     {"subtitleLanguage"},
                     [](LibraryProvider &l) { return l.playbackSettings().subtitleLanguage() == u"off"; },
                     [](LibraryStore s) {
                         const TrackLanguageSettings t = runTask(s.loadTrackLanguageSettings());
                         // A rememberLastAudioPick of false is the seeded value; a record rebuilt
                         // from defaults would fail this check.
                         return t.subtitleLanguage == u"off" && !t.rememberLastAudioPick;
                     }},
        SettingsCase{"SoftwareDecoderSwitch",
                     [](LibraryProvider &l) { return &l.playbackSettings(); },
                     seedPlayback,
                     holdsPlaybackSeed,
                     [](LibraryProvider &l) { return l.settings().saveSoftwareVideoDecoder(false); },
                     {"softwareVideoDecoder"},
                     [](LibraryProvider &l) { return !l.playbackSettings().softwareVideoDecoder(); },
                     [](LibraryStore s) { return !runTask(s.loadSoftwareVideoDecoder()); }},
        SettingsCase{"CastFallbackSwitch",
                     [](LibraryProvider &l) { return &l.playbackSettings(); },
                     seedPlayback,
                     holdsPlaybackSeed,
                     [](LibraryProvider &l) { return l.settings().saveCastServerTranscodeFallback(false); },
                     {"castServerTranscodeFallback"},
                     [](LibraryProvider &l) { return !l.playbackSettings().castServerTranscodeFallback(); },
                     [](LibraryStore s) { return !runTask(s.loadCastServerTranscodeFallback()); }},
        SettingsCase{"SpeedCycle",
                     [](LibraryProvider &l) { return &l.playbackSettings(); },
                     seedPlayback,
                     holdsPlaybackSeed,
                     [](LibraryProvider &l) {
                         // Grows the seeded list of two speeds to three. The whole list is one
                         // property, so it signals once and not for each entry.
                         return l.settings().setCyclePlaybackSpeeds({0.5, 1.0, 2.0});
                     },
                     {"cyclePlaybackSpeeds"},
                     [](LibraryProvider &l) {
                         return l.playbackSettings().cyclePlaybackSpeeds() == QList<double>{0.5, 1.0, 2.0};
                     },
                     [](LibraryStore s) {
                         return runTask(s.loadCyclePlaybackSpeeds()) == QList<double>{0.5, 1.0, 2.0};
                     }},
        SettingsCase{"ServerQuality",
                     [](LibraryProvider &l) { return &l.playbackSettings(); },
                     seedPlayback,
                     holdsPlaybackSeed,
                     [](LibraryProvider &l) {
                         // Saved through the media servers rather than the general settings, yet
                         // it must reach the same playback settings object and signal there.
                         return l.sources().mediaServers().saveMediaServerStreamQuality(
                             MediaServerStreamQuality::high);
                     },
                     {"mediaServerStreamQuality"},
                     [](LibraryProvider &l) {
                         return l.playbackSettings().mediaServerStreamQuality() ==
                                MediaServerStreamQuality::high;
                     },
                     [](LibraryStore s) {
                         return runTask(s.loadMediaServerStreamQuality()) == MediaServerStreamQuality::high;
                     }},
        SettingsCase{
            "LiveQualityMode",
            [](LibraryProvider &l) { return &l.liveSettings(); },
            [](LibraryStore s) {
                // Seeds two live settings but changes just the first, so the scrub mode can show
                // that it was left alone in the file.
                runTask(s.saveLiveQualityMode(LiveQualityMode::ask));
                runTask(s.saveLiveScrubMode(LiveScrubMode::program));
            },
            [](LibraryProvider &l) {
                return l.liveSettings().liveQualityMode() == LiveQualityMode::ask &&
                       l.liveSettings().liveScrubMode() == LiveScrubMode::program;
            },
            [](LibraryProvider &l) { return l.live().setLiveQualityMode(LiveQualityMode::automatic); },
            {"liveQualityMode"},
            [](LibraryProvider &l) {
                return l.liveSettings().liveQualityMode() == LiveQualityMode::automatic;
            },
            [](LibraryStore s) {
                return runTask(s.loadLiveQualityMode()) == LiveQualityMode::automatic &&
                       runTask(s.loadLiveScrubMode()) == LiveScrubMode::program;
            }},
        SettingsCase{"SyncedMetadata",
                     [](LibraryProvider &l) { return &l.metadataSettings(); },
                     [](LibraryStore s) {
                         MetadataSettings m;
                         m.provider = MetadataProviderId::tmdb;
                         m.enrichMediaServers = true;
                         runTask(s.saveMetadataSettings(m));
                     },
                     [](LibraryProvider &l) {
                         // simklScrobbleEnabled was not seeded and is true by default, so
                         // switching it off below is a real change.
                         return l.metadataSettings().provider() == MetadataProviderId::tmdb &&
                                l.metadataSettings().enrichMediaServers() &&
                                l.metadataSettings().simklScrobbleEnabled();
                     },
                     [](LibraryProvider &l) {
                         // Takes the path of a sync instead of a saver, and must still signal only
                         // the field that differs from the held record.
                         return syncedMetadata(
                             l, l.metadataSettings().value().copyWith({.simklScrobbleEnabled = false}));
                     },
                     {"simklScrobbleEnabled"},
                     [](LibraryProvider &l) { return !l.metadataSettings().simklScrobbleEnabled(); },
                     [](LibraryStore s) {
                         const MetadataSettings m = runTask(s.loadMetadataSettings());
                         // The provider chosen in the seed has to survive, since the sync wrote
                         // the record as a whole.
                         return !m.simklScrobbleEnabled && m.provider == MetadataProviderId::tmdb;
                     },
                     std::nullopt},
        // Saving the proxy also rebuilds the network clients, which the
        // holder announces.
        SettingsCase{
            "Proxy",
            [](LibraryProvider &l) { return &l.networkSettings(); },
            [](LibraryStore s) { runTask(s.saveProxySettings(proxyAt(QStringLiteral("127.0.0.1")))); },
            [](LibraryProvider &l) {
                // Needs the seeded proxy to be in force at first, because the change saves a
                // default record and expects proxyActive to turn false. The holder is then
                // expected to announce itself once.
                return l.networkSettings().proxyActive() && l.networkSettings().proxy().host == u"127.0.0.1";
            },
            [](LibraryProvider &l) { return l.settings().saveProxySettings(ProxySettings{}); },
            {"proxyActive"},
            [](LibraryProvider &l) { return !l.networkSettings().proxyActive(); },
            [](LibraryStore s) { return !runTask(s.loadProxySettings()).enabled; },
            1}),
    [](const ::testing::TestParamInfo<SettingsCase> &info) { return std::string(info.param.name); });

} // namespace

/*
 * Checks the settings that the store keeps per profile: JSON records, enumerated choices,
 * switches, speed lists, quality maps, caption fonts and the proxy. A test saves through one store
 * and loads through another made over the same preferences and secure store, so what it reads
 * comes from the entry and not from the store object. Raw text planted under a key then shows what
 * a damaged entry does: most settings return defaults, while the caption style throws. The proxy
 * record takes its own path, through the secure store and the log redactor.
 */
#include "services/storage/library_store.h"

#include "core/clock.h"
#include "core/errors.h"
#include "models/caption_style_settings.h"
#include "models/catalog_browse_prefs.h"
#include "models/display_settings.h"
#include "models/metadata_settings.h"
#include "models/my_list_ui_prefs.h"
#include "models/playback_preferences.h"
#include "models/proxy_settings.h"
#include "models/skip_segment_settings.h"
#include "models/track_language_settings.h"
#include "services/diagnostics/log_redactor.h"
#include "services/download/download_settings.h"
#include "services/storage/app_documents.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using kivo::test::runTask;
using kivo::test::TempDir;

namespace {

// Any id other than the default one gets prefixed keys and its own font folder. This one has the
// form of a UUID, which the folder check at the end of the font test accepts.
const QString kP1 = QStringLiteral("0b6c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3");

// Builds its own small environment instead of using the shared profile fixture: a temporary
// folder, one preference file, a secure store in memory and a clock the test controls.
class LibraryStoreSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppDocuments::resetForTesting();
        const QString docs = dir.mkdir(QStringLiteral("Documents"));
        // The lambda copies the path, because it is called after SetUp has returned and its local
        // variables are gone.
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
    }
    void TearDown() override {
        // Pending writes go out first, while the temporary folder still exists. The provider is
        // cleared afterwards, so that the next test does not get a path to a folder that has been
        // deleted.
        runTask(prefs->flush());
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
    // Makes a new store for each call. The stores hold plain pointers to the members of this
    // fixture, so they must not outlive it. An empty id stands for the default profile, whose keys
    // have no prefix.
    LibraryStore store(const QString &id = QString()) { return LibraryStore(id, prefs.get(), &secure, &clock); }
    void setText(const QString &key, const QString &text) { runTask(prefs->setString(key, text)); }
    std::optional<QString> text(const QString &key) { return prefs->getString(key); }

    // Declared first and so destroyed last, after the preferences that have their file inside it.
    TempDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    MemorySecureStore secure;
    ManualClock clock;
};

// Spells out the key format independently of the store: the id "x" and the key "k" give
// "profile.x.k". Changing the format would orphan stored settings, and this makes such a change
// fail.
QString prefixed(const QString &id, const QString &key) {
    return QStringLiteral("profile.") + id + QLatin1Char('.') + key;
}

} // namespace

TEST_F(LibraryStoreSettingsTest, RecordsUseScopedKeysAndCompactJson) {
    // The two profiles get different values, so that a mix-up of keys would turn one of the two
    // loads below wrong.
    DisplaySettings display;
    display.showMusicTab = true;
    runTask(store().saveDisplaySettings(display));
    runTask(store(kP1).saveDisplaySettings(DisplaySettings{}));
    ASSERT_TRUE(text(QStringLiteral("display_settings")));
    // Looks for a space, which is enough to tell compact from indented output, as no value in this
    // record contains one.
    EXPECT_FALSE(text(QStringLiteral("display_settings"))->contains(QLatin1Char(' ')));
    EXPECT_TRUE(text(prefixed(kP1, QStringLiteral("display_settings"))));
    EXPECT_TRUE(runTask(store().loadDisplaySettings()).showMusicTab);
    EXPECT_FALSE(runTask(store(kP1).loadDisplaySettings()).showMusicTab);

    ProxySettings proxy;
    proxy.host = QStringLiteral("proxy.test");
    runTask(store(kP1).saveProxySettings(proxy));
    // The proxy record is kept in the secure store under the same kind of key. The next line makes
    // sure that no copy of it lands in the plain preference file.
    EXPECT_TRUE(runTask(secure.read(prefixed(kP1, QStringLiteral("network_proxy")))));
    EXPECT_FALSE(text(prefixed(kP1, QStringLiteral("network_proxy"))));
    EXPECT_EQ(runTask(store(kP1).loadProxySettings()).host, QStringLiteral("proxy.test"));
}

// Each record: its key, a changed value that round-trips, and a broken entry
// (or one with a member of the wrong kind) that loads as the default.
TEST_F(LibraryStoreSettingsTest, RecordsRoundTripAndFallBackToDefaults) {
    // The functions take the store by value; copies work on the same preferences, so a save
    // through one is visible to a load through another.
    struct Case {
        QString key;
        // Valid JSON of the right outer shape with one member of the wrong kind. The whole record
        // then falls back to its defaults, not just that member.
        QString wrongMember;
        std::function<void(LibraryStore)> saveChanged;
        std::function<bool(LibraryStore)> loadsChanged;
        std::function<bool(LibraryStore)> loadsDefault;
    };
    // The changed value in a row has to differ from the default. Otherwise the row would pass even
    // if saving did nothing.
    const Case cases[] = {
        {QStringLiteral("display_settings"), QStringLiteral(R"({"showMusicTab":"yes"})"),
         [](LibraryStore s) {
             DisplaySettings v;
             v.showMusicTab = true;
             runTask(s.saveDisplaySettings(v));
         },
         [](LibraryStore s) { return runTask(s.loadDisplaySettings()).showMusicTab; },
         [](LibraryStore s) {
             const DisplaySettings v = runTask(s.loadDisplaySettings());
             return !v.showMusicTab && v.moviesCoverOrientation == MoviesCoverOrientation::vertical;
         }},
        {QStringLiteral("metadata_settings"), QStringLiteral(R"({"enrichMediaServers":1})"),
         [](LibraryStore s) {
             MetadataSettings v;
             v.enrichMediaServers = true;
             runTask(s.saveMetadataSettings(v));
         },
         [](LibraryStore s) { return runTask(s.loadMetadataSettings()).enrichMediaServers; },
         [](LibraryStore s) {
             const MetadataSettings v = runTask(s.loadMetadataSettings());
             return v.provider == MetadataProviderId::simkl && !v.enrichMediaServers && v.simklScrobbleEnabled;
         }},
        {QStringLiteral("download_settings"), QStringLiteral(R"({"wifiOnly":"no"})"),
         [](LibraryStore s) {
             DownloadSettings v;
             // The default is 10 minutes, so 25 can only come from the entry.
             v.dvrPadAfter = std::chrono::minutes(25);
             runTask(s.saveDownloadSettings(v));
         },
         [](LibraryStore s) { return runTask(s.loadDownloadSettings()).dvrPadAfter.count() == 25; },
         [](LibraryStore s) { return runTask(s.loadDownloadSettings()) == DownloadSettings{}; }},
        {QStringLiteral("track_language_settings"), QStringLiteral(R"({"subtitleLanguage":7})"),
         [](LibraryStore s) {
             TrackLanguageSettings v;
             v.subtitleLanguage = QStringLiteral("fr");
             runTask(s.saveTrackLanguageSettings(v));
         },
         [](LibraryStore s) { return runTask(s.loadTrackLanguageSettings()).subtitleLanguage == QStringLiteral("fr"); },
         [](LibraryStore s) {
             const TrackLanguageSettings v = runTask(s.loadTrackLanguageSettings());
             return v.subtitleLanguage == QStringLiteral("auto") && v.audioMode == AudioTrackMode::original;
         }},
        {QStringLiteral("skip_segment_settings"), QStringLiteral(R"({"autoSkipIntro":"true"})"),
         [](LibraryStore s) { runTask(s.saveSkipSettings(SkipSegmentSettings{false, false, true})); },
         [](LibraryStore s) { return runTask(s.loadSkipSettings()) == SkipSegmentSettings{false, false, true}; },
         [](LibraryStore s) { return runTask(s.loadSkipSettings()) == SkipSegmentSettings{}; }},
        {QStringLiteral("catalog_browse_prefs"), QStringLiteral(R"({"hideWatched":"x"})"),
         [](LibraryStore s) {
             CatalogBrowsePrefs v;
             // This switch is on by default, so the change is to turn it off.
             v.hideWatched = false;
             runTask(s.saveCatalogBrowsePrefs(v));
         },
         [](LibraryStore s) { return !runTask(s.loadCatalogBrowsePrefs()).hideWatched; },
         [](LibraryStore s) {
             const CatalogBrowsePrefs v = runTask(s.loadCatalogBrowsePrefs());
             return v.hideWatched && v.sort == CatalogBrowseSort::popular && v.includeGenres.empty();
         }},
        {QStringLiteral("my_list_ui_prefs"), QStringLiteral(R"({"kind":5})"),
         [](LibraryStore s) {
             MyListUiPrefs v;
             v.sort = MyListSort::titleAsc;
             runTask(s.saveMyListUiPrefs(v));
         },
         [](LibraryStore s) { return runTask(s.loadMyListUiPrefs()).sort == MyListSort::titleAsc; },
         [](LibraryStore s) {
             const MyListUiPrefs v = runTask(s.loadMyListUiPrefs());
             return v.sort == MyListSort::recentlyAdded && v.kind == MyListKindFilter::all;
         }},
    };
    // The order matters: the defaults are checked while the key is missing, then the changed value
    // is saved and read, and the damaged texts overwrite that good entry last.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        LibraryStore s = store(kP1);
        EXPECT_TRUE(c.loadsDefault(s)) << "missing";
        c.saveChanged(s);
        EXPECT_TRUE(text(prefixed(kP1, c.key))) << "stored key";
        EXPECT_TRUE(c.loadsChanged(s));
        // Four kinds of damage: an empty entry, JSON that is cut off, a list instead of an object,
        // and a member of the wrong kind.
        for (const QString &broken : {QString(), QStringLiteral("{"), QStringLiteral("[]"), c.wrongMember}) {
            setText(prefixed(kP1, c.key), broken);
            EXPECT_TRUE(c.loadsDefault(s)) << broken.toStdString();
        }
    }
}

TEST_F(LibraryStoreSettingsTest, SkipSettingsReadMissingMembersAsOff) {
    // One member present and two missing: the result is {true, false, false}, in the order intro,
    // recap, credits that the saved text below shows.
    setText(QStringLiteral("skip_segment_settings"), QStringLiteral(R"({"autoSkipIntro":true})"));
    EXPECT_EQ(runTask(store().loadSkipSettings()), (SkipSegmentSettings{true, false, false}));
    runTask(store().saveSkipSettings(SkipSegmentSettings{true, false, true}));
    EXPECT_EQ(*text(QStringLiteral("skip_segment_settings")),
              QStringLiteral(R"({"autoSkipIntro":true,"autoSkipRecap":false,"autoSkipCredits":true})"));
}

TEST_F(LibraryStoreSettingsTest, DownloadSettingsWriteWholeMinutes) {
    DownloadSettings v;
    // Just the count is changed, so the text below also pins the defaults, the member names and
    // their order. The two paddings are durations in memory and plain minutes in the entry, 5
    // before and 10 after.
    v.downloadAheadCount = 4;
    runTask(store().saveDownloadSettings(v));
    EXPECT_EQ(*text(QStringLiteral("download_settings")),
              QStringLiteral(R"({"downloadAheadWhileWatching":false,"downloadAheadCount":4,"wifiOnly":true,)"
                             R"("removeAfterWatch":false,"downloadNewOnUpdate":false,"dvrPadBeforeMinutes":5,)"
                             R"("dvrPadAfterMinutes":10})"));
    EXPECT_EQ(runTask(store().loadDownloadSettings()), v);
}

TEST_F(LibraryStoreSettingsTest, CaptionStyleFailsOnEmptyOrUnreadableEntry) {
    // A missing entry gives the default style without an error. Just an entry that exists and
    // cannot be read throws.
    EXPECT_EQ(runTask(store().loadCaptionStyle()).preset, CaptionPreset::outline);
    EXPECT_EQ(runTask(store().loadCaptionStyle()).fontFamily, QStringLiteral("Trebuchet MS"));
    CaptionStyleSettings style;
    style.fontSize = 40.0;
    runTask(store().saveCaptionStyle(style));
    EXPECT_EQ(runTask(store().loadCaptionStyle()).fontSize, 40.0);
    // The same kinds of damage that reset other records to defaults raise DecodeError here, the
    // empty entry included. Callers of loadCaptionStyle have to be ready for that.
    for (const QString &broken : {QString(), QStringLiteral("[]"), QStringLiteral("nope"),
                                  QStringLiteral(R"({"fontSize":"big"})")}) {
        SCOPED_TRACE(broken.toStdString());
        setText(QStringLiteral("caption_style"), broken);
        EXPECT_THROW(runTask(store().loadCaptionStyle()), DecodeError);
    }
}

TEST_F(LibraryStoreSettingsTest, CustomCaptionFonts) {
    // The second font has no file name. It is saved without the member rather than with an empty
    // one, and loads again as an empty optional.
    runTask(store().saveCustomCaptionFonts(
        {CustomCaptionFont{QStringLiteral("Foo"), QStringLiteral("foo.ttf")}, CustomCaptionFont{QStringLiteral("Bar"), {}}}));
    EXPECT_EQ(*text(QStringLiteral("caption_custom_fonts")),
              QStringLiteral(R"([{"family":"Foo","fileName":"foo.ttf"},{"family":"Bar"}])"));
    const QList<CustomCaptionFont> saved = runTask(store().loadCustomCaptionFonts());
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved[0].fileName, QStringLiteral("foo.ttf"));
    EXPECT_FALSE(saved[1].fileName);

    // Of three elements one remains. The number is skipped, "  Foo  " is trimmed to "Foo", and the
    // third is dropped because its family is blank, even though it names a file.
    setText(QStringLiteral("caption_custom_fonts"),
            QStringLiteral(R"([5,{"family":"  Foo  "},{"family":"   ","fileName":"x.ttf"}])"));
    const QList<CustomCaptionFont> mixed = runTask(store().loadCustomCaptionFonts());
    ASSERT_EQ(mixed.size(), 1);
    EXPECT_EQ(mixed[0].family, QStringLiteral("Foo"));
    EXPECT_FALSE(mixed[0].fileName);

    // Stricter than the skipping above: an object whose family or fileName has the wrong kind
    // empties the whole list, so "Ok" is lost with it.
    for (const QString &broken : {QString(), QStringLiteral("{}"), QStringLiteral("[{"),
                                  QStringLiteral(R"([{"family":"Ok"},{"family":3}])"),
                                  QStringLiteral(R"([{"family":"Ok","fileName":1}])")}) {
        SCOPED_TRACE(broken.toStdString());
        setText(QStringLiteral("caption_custom_fonts"), broken);
        EXPECT_TRUE(runTask(store().loadCustomCaptionFonts()).isEmpty());
    }
}

TEST_F(LibraryStoreSettingsTest, CaptionFontsFolderPerProfile) {
    const QString support = dir.filePath(QStringLiteral("support"));
    // The default profile uses the folder caption_fonts itself. Its id may be given as "default"
    // or left empty, with the same result.
    const QString mine = LibraryStore::captionFontsDirectoryIn(support, QStringLiteral("default"));
    EXPECT_EQ(mine, QDir(support).filePath(QStringLiteral("caption_fonts")));
    EXPECT_TRUE(QFileInfo(mine).isDir());
    EXPECT_EQ(LibraryStore::captionFontsDirectoryIn(support, QString()), mine);
    const QString other = LibraryStore::captionFontsDirectoryIn(support, kP1);
    // Other profiles get a folder below the default one, named after their id. Whoever clears the
    // default folder recursively would therefore remove theirs too.
    EXPECT_EQ(other, QDir(mine).filePath(kP1));
    EXPECT_TRUE(QFileInfo(other).isDir());
    // Made again when removed.
    ASSERT_TRUE(QDir(other).removeRecursively());
    EXPECT_TRUE(QFileInfo(LibraryStore::captionFontsDirectoryIn(support, kP1)).isDir());
    // Without a support folder there is nothing to build the path on. An id such as "../x" would
    // lead out of the fonts folder, so it is refused instead of being cleaned up.
    EXPECT_THROW(LibraryStore::captionFontsDirectoryIn(QString(), kP1), UserFacingError);
    EXPECT_THROW(LibraryStore::captionFontsDirectoryIn(support, QStringLiteral("../x")), UserFacingError);
}

TEST_F(LibraryStoreSettingsTest, PlaybackSpeedCycle) {
    const QString key = QStringLiteral("cycle_playback_speeds");
    const QList<double> all = LibraryStore::kStandardPlaybackSpeeds;
    // Nothing stored means the full set of standard speeds.
    EXPECT_EQ(runTask(store().loadCyclePlaybackSpeeds()), all);

    // Saving sorts and removes duplicates: 2.0, 1.0, 1.0 becomes "1.0", "2.0". The numbers are
    // stored as text with at least one decimal.
    runTask(store().saveCyclePlaybackSpeeds({2.0, 1.0, 1.0}));
    EXPECT_EQ(prefs->getStringList(key), (QStringList{QStringLiteral("1.0"), QStringLiteral("2.0")}));
    // 4.0 is not a standard speed, so nothing valid is left and the full set of eight is written
    // in place of an empty list.
    runTask(store().saveCyclePlaybackSpeeds({4.0}));
    EXPECT_EQ(prefs->getStringList(key)->size(), 8);
    EXPECT_EQ(prefs->getStringList(key)->first(), QStringLiteral("0.5"));
    EXPECT_EQ(prefs->getStringList(key)->at(1), QStringLiteral("0.75"));

    struct Case {
        QStringList stored;
        QList<double> loaded;
    };
    // Loading matches stored numbers to standard speeds with a small tolerance. 1.2505 is 0.0005
    // away from 1.25 and is taken as 1.25, and 0.5004 merges with 0.5. 1.26 is 0.01 away, which is
    // too far, and since no other speed remains, the full set is returned. The fourth row shows
    // sorting on load as well.
    const Case cases[] = {
        {{QStringLiteral("1.2505"), QStringLiteral("abc")}, {1.25}},
        {{QStringLiteral("abc")}, all},
        {{}, all},
        {{QStringLiteral("3.0"), QStringLiteral("0.5"), QStringLiteral("0.5004")}, {0.5, 3.0}},
        {{QStringLiteral("1.26")}, all},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.join(u',').toStdString());
        runTask(prefs->setStringList(key, c.stored));
        EXPECT_EQ(runTask(store().loadCyclePlaybackSpeeds()), c.loaded);
    }
}

TEST_F(LibraryStoreSettingsTest, EnumeratedChoices) {
    EXPECT_EQ(runTask(store().loadLiveQualityMode()), LiveQualityMode::automatic);
    runTask(store().saveLiveQualityMode(LiveQualityMode::ask));
    EXPECT_EQ(*text(QStringLiteral("live_quality_mode")), QStringLiteral("ask"));
    EXPECT_EQ(runTask(store().loadLiveQualityMode()), LiveQualityMode::ask);
    // An unknown word, perhaps from a list of choices that has changed, reads as automatic instead
    // of failing.
    setText(QStringLiteral("live_quality_mode"), QStringLiteral("sometimes"));
    EXPECT_EQ(runTask(store().loadLiveQualityMode()), LiveQualityMode::automatic);

    const QString scrub = QStringLiteral("live_scrub_mode");
    // The caller passes the value to use when nothing valid is stored; without an argument it is
    // timeline.
    EXPECT_EQ(runTask(store().loadLiveScrubMode(LiveScrubMode::program)), LiveScrubMode::program);
    EXPECT_EQ(runTask(store().loadLiveScrubMode()), LiveScrubMode::timeline);
    // The match is exact: "Timeline" with a capital is unknown, so the fallback applies.
    for (const QString &other : {QString(), QStringLiteral("Timeline"), QStringLiteral("x")}) {
        setText(scrub, other);
        EXPECT_EQ(runTask(store().loadLiveScrubMode(LiveScrubMode::program)), LiveScrubMode::program);
    }
    runTask(store().saveLiveScrubMode(LiveScrubMode::timeline));
    EXPECT_EQ(*text(scrub), QStringLiteral("timeline"));
    // A valid entry wins over the fallback passed by the caller.
    EXPECT_EQ(runTask(store().loadLiveScrubMode(LiveScrubMode::program)), LiveScrubMode::timeline);

    const QString quality = QStringLiteral("media_server_stream_quality");
    EXPECT_EQ(runTask(store().loadMediaServerStreamQuality()), MediaServerStreamQuality::original);
    runTask(store().saveMediaServerStreamQuality(MediaServerStreamQuality::dataSaver));
    EXPECT_EQ(*text(quality), QStringLiteral("dataSaver"));
    EXPECT_EQ(runTask(store().loadMediaServerStreamQuality()), MediaServerStreamQuality::dataSaver);
    for (const QString &other : {QString(), QStringLiteral("ultra")}) {
        setText(quality, other);
        EXPECT_EQ(runTask(store().loadMediaServerStreamQuality()), MediaServerStreamQuality::original);
    }
}

TEST_F(LibraryStoreSettingsTest, Switches) {
    // The lambdas below hold this store by reference, so it has to be declared before them and
    // stay alive through the loop.
    LibraryStore s = store(kP1);
    struct Case {
        QString key;
        std::function<void()> save;
        std::function<bool()> load;
    };
    // The last two are saved without a value and store true: they record that something has
    // happened once.
    const Case cases[] = {
        {QStringLiteral("cast_server_transcode_fallback"), [&] { runTask(s.saveCastServerTranscodeFallback(true)); },
         [&] { return runTask(s.loadCastServerTranscodeFallback()); }},
        {QStringLiteral("software_video_decoder"), [&] { runTask(s.saveSoftwareVideoDecoder(true)); },
         [&] { return runTask(s.loadSoftwareVideoDecoder()); }},
        {QStringLiteral("browse_panel_collapsed"), [&] { runTask(s.saveBrowsePanelCollapsed(true)); },
         [&] { return runTask(s.loadBrowsePanelCollapsed()); }},
        {QStringLiteral("torrent_vpn_tip_seen"), [&] { runTask(s.saveTorrentVpnTipSeen()); },
         [&] { return runTask(s.loadTorrentVpnTipSeen()); }},
        {QStringLiteral("onboarding_completed"), [&] { runTask(s.saveOnboardingCompleted()); },
         [&] { return runTask(s.loadOnboardingCompleted()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // A missing switch reads as off, so the true found after the save must come from the
        // entry.
        EXPECT_FALSE(c.load());
        c.save();
        EXPECT_EQ(prefs->getBool(prefixed(kP1, c.key)), true);
        EXPECT_TRUE(c.load());
    }
    // Turning a switch off again has to be stored too, not treated like a save that may be
    // skipped.
    runTask(s.saveBrowsePanelCollapsed(false));
    EXPECT_FALSE(runTask(s.loadBrowsePanelCollapsed()));
}

TEST_F(LibraryStoreSettingsTest, PreferredQualityMaps) {
    // "fam" comes before "b" here and in the stored text, so the map keeps the order of insertion
    // and does not sort its keys.
    const StringMap map = {{QStringLiteral("fam"), QStringLiteral("42")}, {QStringLiteral("b"), QStringLiteral("x")}};
    runTask(store().savePreferredLiveQualities(map));
    EXPECT_EQ(*text(QStringLiteral("preferred_live_qualities")), QStringLiteral(R"({"fam":"42","b":"x"})"));
    EXPECT_EQ(runTask(store().loadPreferredLiveQualities()), map);

    // The number 5 is read as the text "5" and the null is dropped with its key, while "c" passes
    // unchanged. One odd value does not cost the rest of the map.
    setText(QStringLiteral("preferred_vod_variants"), QStringLiteral(R"({"a":5,"b":null,"c":"v"})"));
    EXPECT_EQ(runTask(store().loadPreferredVodVariants()),
              (StringMap{{QStringLiteral("a"), QStringLiteral("5")}, {QStringLiteral("c"), QStringLiteral("v")}}));
    for (const QString &broken : {QString(), QStringLiteral("[1]"), QStringLiteral("{")}) {
        setText(QStringLiteral("preferred_vod_variants"), broken);
        EXPECT_TRUE(runTask(store().loadPreferredVodVariants()).isEmpty());
    }
}

TEST_F(LibraryStoreSettingsTest, ProxyPasswordRegisteredOnLoad) {
    // The redactor is one instance for the whole process, so this text must not be registered by
    // another test, or the check right after the save would fail.
    const QString secret = QStringLiteral("pr0xy-Secret-9137");
    ProxySettings proxy;
    proxy.enabled = true;
    // The spaces around it separate two rules: the load returns the password exactly as saved,
    // while the redactor must mask the part without spaces, which is what a log line might
    // contain.
    proxy.password = QStringLiteral("  ") + secret + QStringLiteral(" ");
    runTask(store().saveProxySettings(proxy));
    // Saving alone does not register the password; the load in the next line does.
    EXPECT_FALSE(LogRedactor::instance().secrets().contains(secret));
    EXPECT_EQ(runTask(store().loadProxySettings()).password, proxy.password);
    EXPECT_FALSE(LogRedactor::instance().scrub(QStringLiteral("pw ") + secret).contains(secret));

    // After trimming, three characters are all there is, and a password that short is not
    // registered on load.
    proxy.password = QStringLiteral("ab1");
    runTask(store(kP1).saveProxySettings(proxy));
    runTask(store(kP1).loadProxySettings());
    EXPECT_FALSE(LogRedactor::instance().secrets().contains(QStringLiteral("ab1")));

    // Damage in the secure store is treated like damage in the other records: the proxy comes back
    // switched off, with port 8080 and torrents routed.
    for (const QString &broken : {QString(), QStringLiteral("{"), QStringLiteral(R"({"port":"x"})")}) {
        runTask(secure.write(QStringLiteral("network_proxy"), broken));
        const ProxySettings loaded = runTask(store().loadProxySettings());
        EXPECT_FALSE(loaded.enabled);
        EXPECT_EQ(loaded.port, 8080);
        EXPECT_TRUE(loaded.routeTorrents);
    }
}

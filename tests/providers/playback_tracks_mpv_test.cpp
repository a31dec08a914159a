// Automatic audio and subtitle choice, hand picks and caption properties on
// the libmpv engine (null outputs), over Matroska files ffmpeg made with
// tagged audio and subtitle tracks, served on loopback.
#include "playback_fixture.h"

#include "providers/library/settings/library_settings.h"
#include "services/playback/mpv_engine.h"
#include "services/storage/library_store.h"
#include "support/generated_media.h"
#include "support/run_task.h"

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// Upper limit for waits that depend on libmpv opening a file or loading a track. It is generous
// because a wait that succeeds ends as soon as its condition holds, so only a failing test pays
// for it.
constexpr auto kTrackWait = 60s;

// Each cue runs for 30 seconds while the clips last 4, so a subtitle is on show for the whole clip
// and no test depends on the playback position.
const QByteArray kEnglishSrt = "1\n00:00:00,000 --> 00:00:30,000\nHello there\n";
const QByteArray kFrenchSrt = "1\n00:00:00,000 --> 00:00:30,000\nBonjour\n";
const QByteArray kGermanSrt = "1\n00:00:00,000 --> 00:00:30,000\nHallo\n";
// The one subtitle source with styling of its own. The caption test needs it to tell a track drawn
// in its own style from one redrawn in the viewer's look.
const QByteArray kSignsAss = "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n"
                             "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
                             "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, "
                             "Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, "
                             "MarginV, Encoding\nStyle: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,"
                             "&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1\n\n[Events]\nFormat: Layer, "
                             "Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                             "Dialogue: 0,0:00:00.00,0:00:30.00,Default,,0,0,0,,Sign\n";

// ffmpeg arguments of a 4-second clip with the given audio languages and
// subtitle files (path, language, title, codec), all mapped in order.
QStringList clipArgs(const QString &dir, const QStringList &audioLanguages,
                     const QList<std::tuple<QString, QString, QString, QString>> &subtitles) {
    // Input 0 is the picture. The audio inputs follow and then the subtitle files, and the -map
    // arguments below count on exactly this order.
    QStringList args{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10"};
    for (qsizetype i = 0; i < audioLanguages.size(); ++i)
        args += {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=%1:sample_rate=44100").arg(440 + 110 * i)};
    // Names files that must already exist in dir when ffmpeg runs, so the suite writes the
    // subtitle texts before it makes any clip.
    for (const auto &sub : subtitles)
        args += {"-i", dir + u'/' + std::get<0>(sub)};
    // The generated sources have no end, so the output needs this limit or ffmpeg would not
    // finish.
    args += {"-t", "4", "-map", "0:v"};
    for (qsizetype i = 0; i < audioLanguages.size(); ++i)
        args += {"-map", QString::number(1 + i) + ":a"};
    // Subtitle inputs come after the picture and all audio inputs. With two audio languages and
    // three subtitles the audio maps are 1:a and 2:a, and the subtitle maps are 3:s, 4:s and 5:s.
    for (qsizetype i = 0; i < subtitles.size(); ++i)
        args += {"-map", QString::number(1 + audioLanguages.size() + i) + ":s"};
    args += {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};
    // Stream numbers in these options count from 0 within a type, whereas mpv counts its track ids
    // from 1. Stream s:a:1 is therefore the track that the tests know as audio "2".
    for (qsizetype i = 0; i < audioLanguages.size(); ++i)
        args += {QStringLiteral("-metadata:s:a:%1").arg(i), "language=" + audioLanguages[i]};
    for (qsizetype i = 0; i < subtitles.size(); ++i) {
        const auto &[file, language, title, codec] = subtitles[i];
        // The disposition 0 clears the default and forced flags, so the choice has to rest on
        // language and title. A track titled "Forced" is forced in name only.
        args += {QStringLiteral("-c:s:%1").arg(i), codec, QStringLiteral("-metadata:s:s:%1").arg(i),
                 "language=" + language, QStringLiteral("-metadata:s:s:%1").arg(i), "title=" + title,
                 QStringLiteral("-disposition:s:%1").arg(i), "0"};
    }
    return args;
}

// Japanese sound and English subtitles (the sound is not what the viewer speaks).
void japaneseSound(TrackLanguageSettings &s) {
    // In film.mkv the English audio comes first, so Japanese sound (audio 2) with English
    // subtitles (subtitle 1) shows that these settings were applied and not just the first audio
    // track taken.
    s.subtitleLanguage = QStringLiteral("en");
    s.audioMode = AudioTrackMode::preferred;
    s.audioLanguage = QStringLiteral("ja");
}

// Shares one set of generated files and one server among all tests, and gives each test its own
// provider. A test sets the languages with settings(), builds the session with makeMpvPlayback(),
// then opens an item with openAndWait(). That order matters, because the helpers that read tracks
// go through the provider, and mpv() also needs an engine to exist.
class PlaybackTracksMpv : public PlaybackFixture {
protected:
    static void SetUpTestSuite() {
        // Stays allocated even when making the files fails, because SetUp reads the error text
        // from it for the skip message.
        media = new GeneratedMedia;
        media->writeText(QStringLiteral("en.srt"), kEnglishSrt);
        media->writeText(QStringLiteral("fr.srt"), kFrenchSrt);
        media->writeText(QStringLiteral("de.srt"), kGermanSrt);
        media->writeText(QStringLiteral("signs.ass"), kSignsAss);
        const QString dir = media->dir.path();
        // The && chain stops at the first clip that fails, so the remaining ones are not tried.
        // The track order given here fixes the ids "1", "2", "3" that the tests compare with.
        const bool made =
            // Audio 1 eng, 2 jpn; subtitles 1 eng "English", 2 fre "Forced", 3 eng "Signs" (ASS).
            media->make(QStringLiteral("film.mkv"),
                        clipArgs(dir, {"eng", "jpn"},
                                 {{"en.srt", "eng", "English", "srt"},
                                  {"fr.srt", "fre", "Forced", "srt"},
                                  {"signs.ass", "eng", "Signs", "ass"}})) &&
            // The same film with its subtitles in another order.
            media->make(QStringLiteral("renumbered.mkv"),
                        clipArgs(dir, {"eng", "jpn"},
                                 {{"en.srt", "eng", "English", "srt"},
                                  {"signs.ass", "eng", "Signs", "ass"},
                                  {"fr.srt", "fre", "Full", "srt"},
                                  {"fr.srt", "fre", "Forced", "srt"}})) &&
            media->make(QStringLiteral("english.mkv"), clipArgs(dir, {"eng"}, {{"en.srt", "eng", "English", "srt"}})) &&
            media->make(QStringLiteral("french.mka"),
                        {"-f", "lavfi", "-i", "sine=frequency=550:sample_rate=44100", "-t", "4", "-c:a", "aac",
                         "-metadata:s:a:0", "language=fre"});
        // Leaving ready false makes each test skip with the stored error, for example where ffmpeg
        // is not available, in place of failing.
        if (!made)
            return;
        // Served before ready is set, since the tests ask the server for URLs as soon as they run.
        media->serve();
        ready = true;
    }
    static void TearDownTestSuite() {
        delete media;
        media = nullptr;
        ready = false;
    }
    void SetUp() override {
        // The base fixture comes first. A skip further down leaves the test body out, but
        // googletest still calls TearDown, which then finds the base set up.
        PlaybackFixture::SetUp();
        if (!ready)
            GTEST_SKIP() << media->error.toStdString();
        // A throwaway engine finds out whether libmpv can start here at all. Without this check
        // each test would run into its long wait and fail.
        if (!MpvEngine({}, MpvOutputs::none).valid())
            GTEST_SKIP() << "libmpv could not start a player";
        // Pins the device language to US English, so that "auto" settings give the same result on
        // any machine. The case that expects English subtitles for Japanese sound depends on it.
        TrackLanguage::setDeviceLocalesSource([] { return DeviceLocales{{QStringLiteral("en-US")}, "en_US"}; });
        // The server outlives the single test, so its request log is emptied here. A later count
        // such as the one for /de.srt then covers the current test alone.
        media->server.clearRequests();
    }
    void TearDown() override {
        // The source is global to the process and would otherwise reach tests of other suites that
        // run afterwards.
        TrackLanguage::setDeviceLocalesSource({});
        PlaybackFixture::TearDown();
    }

    // A session on the real clock with libmpv engines whose log is captured.
    PlaybackProvider &makeMpvPlayback(PlaybackSeams seams = {}) {
        // A second call replaces the provider held by the fixture, so references from an earlier
        // call dangle. The test that loops over cases disposes of its provider at the end of each
        // round and takes a new reference in the next.
        PlaybackProviderOptions o;
        o.prefs = prefs.get();
        // Runs when the provider asks for an engine, not when the options are filled in. It reads
        // logLevel at that moment, so a test must change the level before the engine is created.
        o.engineFactory = [this](const EngineCreateOptions &options) -> std::unique_ptr<IPlaybackEngine> {
            auto engine = std::make_unique<MpvEngine>(options, MpvOutputs::none);
            engine->setLogLevel(logLevel);
            // The engine is both sender and context, so the connection ends with it. Prefix and
            // text are joined as "prefix: text", the form in which the font test searches the log.
            QObject::connect(engine.get(), &MpvEngine::logMessage, engine.get(),
                             [this](const QString &prefix, const QString &text) {
                                 mpvLog.append(prefix + QStringLiteral(": ") + text);
                             });
            return engine;
        };
        o.seams = std::move(seams);
        playback = std::make_unique<PlaybackProvider>(*lib, std::move(o));
        return *playback;
    }

    // The unchecked cast holds because the factory above makes no other kind of engine. It must
    // not be called before the provider has an engine, as the pointer is dereferenced straight
    // away.
    MpvEngine &mpv() const { return *static_cast<MpvEngine *>(playback->engine()); }

    // Title and year are the same for every item while the id differs. The hand-pick test relies
    // on this: items with different ids but the same title and year must share one language
    // session.
    static MediaItem film(const QString &id, const QString &file) {
        MediaItem m = vod(id);
        m.title = QStringLiteral("Test Film");
        m.year = 2020;
        m.playUrl = media->server.url(u'/' + file);
        return m;
    }

    void settings(const std::function<void(TrackLanguageSettings &)> &edit) {
        // Edits a copy of the current values, so a field the caller leaves alone keeps its earlier
        // setting. Callers that run it repeatedly must set every field they depend on.
        TrackLanguageSettings s = lib->playbackSettings().trackLanguages();
        edit(s);
        lib->playbackSettings().setTrackLanguages(s);
        // Stored too: a later load of the library's settings reads the same.
        LibraryStore store(lib->profileId(), prefs.get());
        runTask(store.saveTrackLanguageSettings(s));
    }

    // Opens the item and waits until the engine lists its tracks and the
    // condition holds.
    void openAndWait(const MediaItem &item, const std::function<bool()> &until) {
        // The condition is checked together with the engine's state, because open() finishing does
        // not mean that the tracks are listed or that the automatic choice has been made.
        auto run = start(playback->open(item, true));
        // The engine's audio list holds more than the streams of the file: english.mkv has a
        // single audio stream and must still exceed 2 here. A failed ASSERT leaves this helper
        // only, and the calling test carries on after it.
        ASSERT_TRUE(runUntil([&] { return run->done && playback->engine()->duration().has_value() &&
                                          !playback->engine()->tracks().subtitles.isEmpty() &&
                                          playback->engine()->tracks().audio.size() > 2 && until(); },
                             kTrackWait))
            << "done=" << run->done << " sid=" << mpv().propertyText("sid").toStdString()
            << " aid=" << mpv().propertyText("aid").toStdString()
            << " error=" << playback->errorText().value_or(QString()).toStdString();
        ASSERT_FALSE(run->error);
    }

    // These two read the session's view of the current track, where "" means off. The mpv property
    // of the same name says "no" for off, so tests that check both sides compare with different
    // strings.
    QString sid() const { return playback->tracks().track().subtitle; }
    QString aid() const { return playback->tracks().track().audio; }

    // Static because the files are made once for the suite. TearDownTestSuite deletes the object,
    // and no single test may do so.
    static inline GeneratedMedia *media = nullptr;
    static inline bool ready = false;
    // The font test raises this to "v" before it builds the provider, since the messages it looks
    // for are not logged at "warn".
    QString logLevel = QStringLiteral("warn");
    QStringList mpvLog;
};

} // namespace

// Runs the automatic choice through four combinations and compares the ids the session settles on.
// Every case expects a primary match, even those ending with subtitles off: off counts as the
// first choice when it was asked for or when the audio already is in the wanted language. The
// fallback, where the flag is false, has its own test below.
TEST_F(PlaybackTracksMpv, AutomaticChoiceFollowsTheSettingsAndTheAudio) {
    struct Case {
        const char *name;
        QString subtitleLanguage;
        AudioTrackMode audioMode;
        QString audioLanguage;
        QStringList itemAudioLanguages;
        QList<ExternalAudio> externalAudio;
        QString expectedAudio;
        QString expectedSubtitle; // "" is off
        bool primaryMatch;
    };
    // This track lies outside film.mkv, which has no French sound. An external track is known by
    // its URL, so the URL is also the expected audio id.
    ExternalAudio french;
    french.url = media->server.url(QStringLiteral("/french.mka"));
    french.language = QStringLiteral("fr");
    french.label = QStringLiteral("Fran\u00e7ais");
    const Case cases[] = {
        {"off", QStringLiteral("off"), AudioTrackMode::original, QStringLiteral("auto"), {}, {}, "1", "", true},
        // The French audio is what the viewer speaks: no subtitles.
        {"fr with French audio", QStringLiteral("fr"), AudioTrackMode::preferred, QStringLiteral("fr"), {},
         {french}, french.url, "", true},
        // Japanese is the original; an English device wants English subtitles.
        {"auto with Japanese audio", QStringLiteral("auto"), AudioTrackMode::original, QStringLiteral("auto"),
         {QStringLiteral("ja"), QStringLiteral("en")}, {}, "2", "1", true},
        {"fr with English audio", QStringLiteral("fr"), AudioTrackMode::preferred, QStringLiteral("en"), {}, {},
         "1", "2", true},
    };
    // Each round sets all three language fields and uses a new item id and a new provider, so
    // nothing chosen in one case carries over to the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings([&](TrackLanguageSettings &s) {
            s.subtitleLanguage = c.subtitleLanguage;
            s.audioMode = c.audioMode;
            s.audioLanguage = c.audioLanguage;
        });
        MediaItem item = film(QStringLiteral("film-") + QString::fromLatin1(c.name), QStringLiteral("film.mkv"));
        item.audioLanguages = c.itemAudioLanguages;
        item.audioTracks = c.externalAudio;
        PlaybackProvider &p = makeMpvPlayback();
        // Waiting for an empty subtitle id alone would not do, as it could hold before any choice
        // was made. subtitleApplied shows that the choice has run.
        openAndWait(item, [&] {
            return p.tracks().languageFlags().subtitleApplied && aid() == c.expectedAudio &&
                   sid() == c.expectedSubtitle;
        });
        EXPECT_EQ(p.tracks().languageFlags().subtitlePrimaryMatch, c.primaryMatch);
        // Checks the engine as well, because the session could report off while mpv still shows a
        // track it selected by itself.
        if (c.expectedSubtitle.isEmpty()) {
            EXPECT_EQ(mpv().propertyText("sid"), QStringLiteral("no"));
        }
        p.dispose();
    }
}

// Shows that the automatic choice stays open as long as it had to settle for a fallback. French is
// wanted, the file offers English alone, and a French track that turns up during playback must
// take over without a new open.
TEST_F(PlaybackTracksMpv, AFrenchTrackListedLaterReplacesAChoiceThatWasNotTheFirst) {
    settings([](TrackLanguageSettings &s) {
        s.subtitleLanguage = QStringLiteral("fr");
        s.audioMode = AudioTrackMode::preferred;
        s.audioLanguage = QStringLiteral("en");
    });
    PlaybackProvider &p = makeMpvPlayback();
    // The only subtitle is English: shown, but not the first choice.
    openAndWait(film(QStringLiteral("en-only"), QStringLiteral("english.mkv")),
                [&] { return p.tracks().languageFlags().subtitleApplied && sid() == u"1"; });
    // This false is what leaves room for the later switch; the end of the test expects it to have
    // become true.
    EXPECT_FALSE(p.tracks().languageFlags().subtitlePrimaryMatch);
    // A single audio track leaves nothing to choose from, whereas a single subtitle track can
    // still be switched off.
    EXPECT_FALSE(p.hasSelectableAudio());
    EXPECT_TRUE(p.hasSelectableSubtitles());

    const QString frenchUrl = media->server.url(QStringLiteral("/fr.srt"));
    // Goes straight to the engine, past the session, so the session can learn of the track only
    // from the engine's track list.
    runTask(p.engine()->addSubtitleTrack(frenchUrl, QStringLiteral("Fran\u00e7ais"), QStringLiteral("fr"),
                                         false));
    ASSERT_TRUE(runUntil(
        [&] { return sid() == frenchUrl && p.tracks().languageFlags().subtitlePrimaryMatch; }, kTrackWait))
        << "sid=" << sid().toStdString();
}

TEST_F(PlaybackTracksMpv, ExternalSubtitlesLoadOverHttpAndLocalFilesOfRemoteItemsAreRefused) {
    // None of the tracks in film.mkv is German, so the external file alone can meet this wish.
    settings([](TrackLanguageSettings &s) { s.subtitleLanguage = QStringLiteral("de"); });
    MediaItem item = film(QStringLiteral("with-externals"), QStringLiteral("film.mkv"));
    ExternalSubtitle german;
    german.url = media->server.url(QStringLiteral("/de.srt"));
    german.language = QStringLiteral("de");
    // Points to a file that does exist, so its absence from the lists below comes from the refusal
    // and not from a failed load.
    ExternalSubtitle local;
    local.url = QUrl::fromLocalFile(media->dir.filePath(QStringLiteral("fr.srt"))).toString();
    local.language = QStringLiteral("it");
    // The local file stands first, which shows that a refused entry does not keep the ones after
    // it from loading.
    item.subtitles = {local, german};
    PlaybackProvider &p = makeMpvPlayback();
    openAndWait(item, [&] { return sid() == german.url; });
    EXPECT_TRUE(p.tracks().languageFlags().subtitlePrimaryMatch);
    // Shows that the subtitle really came over HTTP; the count was reset in SetUp.
    EXPECT_GT(media->server.requestCount(QStringLiteral("/de.srt")), 0);

    // The local file is neither offered nor loaded, even when picked.
    for (const EngineMediaTrack &t : p.tracks().selectableSubtitleTracks())
        EXPECT_NE(t.id, local.url);
    // The refused pick must throw and change nothing: the lines below expect German still playing
    // and no user pick noted.
    EXPECT_THROW(runTask(p.tracks().setSubtitleTrack(
                     {local.url, QStringLiteral("Italiano"), QStringLiteral("it"), {}, true})),
                 std::runtime_error);
    for (const EngineMediaTrack &t : p.engine()->tracks().subtitles)
        EXPECT_NE(t.id, local.url);
    EXPECT_EQ(sid(), german.url);
    EXPECT_FALSE(p.tracks().languageFlags().userPickedSubtitle);
}

TEST_F(PlaybackTracksMpv, TheNextEpisodeStartsANewSessionAndPicksAreRememberedOnce) {
    settings([](TrackLanguageSettings &s) {
        japaneseSound(s);
        s.rememberLastSubtitlePick = true;
    });
    PlaybackProvider &p = makeMpvPlayback();
    // Episodes differ in id and episode number but play the same file, so any difference between
    // them comes from the session and not from the tracks.
    auto episode = [](int n) {
        MediaItem e = film(QStringLiteral("ep-%1").arg(n), QStringLiteral("film.mkv"));
        e.seriesId = QStringLiteral("series-1");
        e.seasonNumber = 1;
        e.episodeNumber = n;
        return e;
    };
    openAndWait(episode(1), [&] { return sid() == u"1"; });
    // The session id is built from series, season and episode, so a change of episode number alone
    // starts a new session.
    EXPECT_EQ(p.tracks().languageSessionId(), QStringLiteral("ep:series-1:1:1"));
    // The track id "no" switches subtitles off. With rememberLastSubtitlePick set, this pick is
    // also to become the profile's language setting, "off".
    runTask(p.tracks().setSubtitleTrack({QStringLiteral("no")}));
    ASSERT_TRUE(
        runUntil([&] { return lib->playbackSettings().trackLanguages().subtitleLanguage == u"off"; }, 5s));
    // The wait above covers the live settings only. Moving the fixture's clock and settling lets
    // outstanding work finish before the stored copy is read.
    clock.advanceMs(100);
    settle();
    LibraryStore store(lib->profileId(), prefs.get());
    EXPECT_EQ(runTask(store.loadTrackLanguageSettings()).subtitleLanguage, QStringLiteral("off"));

    // A second Off writes nothing: the stored entry keeps what was put there meanwhile.
    TrackLanguageSettings marker = lib->playbackSettings().trackLanguages();
    // The marker goes to storage only, while the live settings still say "ja". A second save would
    // write the live values over it and turn "de" back into "ja", so finding "de" afterwards
    // proves that nothing was written.
    marker.audioLanguage = QStringLiteral("de");
    runTask(store.saveTrackLanguageSettings(marker));
    runTask(p.tracks().setSubtitleTrack({QStringLiteral("no")}));
    clock.advanceMs(100);
    settle();
    EXPECT_EQ(runTask(store.loadTrackLanguageSettings()).audioLanguage, QStringLiteral("de"));

    // The next episode: flags and picks start afresh and the automatic choice runs ("off" now).
    openAndWait(episode(2), [&] {
        return p.session().current->id == u"ep-2" && p.tracks().languageFlags().subtitleApplied;
    });
    EXPECT_EQ(p.tracks().languageSessionId(), QStringLiteral("ep:series-1:1:2"));
    EXPECT_FALSE(p.tracks().languageFlags().userPickedSubtitle);
    EXPECT_FALSE(p.tracks().sessionSubtitlePick().has_value());
}

// Picks by hand hold for the film across reloads of other qualities, found
// again by URL or by language and title when the tracks are numbered anew.
TEST_F(PlaybackTracksMpv, HandPicksHoldAcrossReloadsOfTheFilm) {
    settings([](TrackLanguageSettings &s) { japaneseSound(s); });
    PlaybackProvider &p = makeMpvPlayback();
    MediaItem hd = film(QStringLiteral("film-hd"), QStringLiteral("film.mkv"));
    ExternalSubtitle german;
    german.url = media->server.url(QStringLiteral("/de.srt"));
    german.language = QStringLiteral("de");
    german.label = QStringLiteral("Deutsch");
    hd.subtitles = {german};
    // Copied after the German subtitle was added, so both qualities offer it. The renumbered copy
    // does not.
    MediaItem sd = hd;
    sd.id = QStringLiteral("film-sd");
    MediaItem renumbered = film(QStringLiteral("film-other"), QStringLiteral("renumbered.mkv"));
    // The playing track's language and title ("off" without subtitles).
    auto playing = [&](bool audio) {
        // Compares by language and title because ids change between the files. The generated audio
        // has no title, so it reads "jpn/" or "eng/". An id missing from the list is returned as
        // it is, which keeps a failure readable.
        const QString id = audio ? aid() : sid();
        for (const EngineMediaTrack &t :
             audio ? p.tracks().selectableAudioTracks() : p.tracks().selectableSubtitleTracks())
            if (t.id == id)
                return t.language + u'/' + t.title;
        return id.isEmpty() ? QStringLiteral("off") : id;
    };
    // Returns the first match, and an empty title accepts any. When nothing fits, the result is a
    // default track, so callers check its id before they use it.
    auto trackOf = [&](bool audio, const QString &language, const QString &title) {
        for (const EngineMediaTrack &t :
             audio ? p.tracks().selectableAudioTracks() : p.tracks().selectableSubtitleTracks())
            if (t.language == language && (title.isEmpty() || t.title == title))
                return t;
        return EngineMediaTrack{};
    };

    // The first open: Japanese sound, English subtitles.
    openAndWait(hd, [&] { return playing(true) == u"jpn/" && playing(false) == u"eng/English"; });
    // Kept for comparison: the later opens must stay in this same session, or the picks would not
    // carry over.
    const QString session = p.tracks().languageSessionId();
    ASSERT_FALSE(session.isEmpty());

    // Off by hand survives the reload of another quality.
    runTask(p.tracks().setSubtitleTrack({QStringLiteral("no")}));
    ASSERT_EQ(playing(false), QStringLiteral("off"));
    // Waits for the audio alone, then settles before looking at the subtitles. The automatic
    // choice would pick English here, and a late switch to it has to have time to show up.
    openAndWait(sd, [&] { return p.session().current->id == u"film-sd" && playing(true) == u"jpn/"; });
    EXPECT_EQ(p.tracks().languageSessionId(), session);
    settle();
    EXPECT_EQ(playing(false), QStringLiteral("off"));
    EXPECT_EQ(mpv().propertyText("sid"), QStringLiteral("no"));

    // An external pick is loaded again by its URL.
    EngineMediaTrack external = trackOf(false, QStringLiteral("de"), {});
    ASSERT_EQ(external.id, german.url);
    runTask(p.tracks().setSubtitleTrack(external));
    ASSERT_TRUE(runUntil([&] { return sid() == german.url; }, kTrackWait));
    openAndWait(hd, [&] { return p.session().current->id == u"film-hd" && sid() == german.url; });
    EXPECT_EQ(playing(true), QStringLiteral("jpn/"));

    // The French "Forced" track is found in a copy whose tracks are numbered
    // otherwise: French "Full" (50) loses to French "Forced" (50 + 40).
    const EngineMediaTrack forced = trackOf(false, QStringLiteral("fre"), QStringLiteral("Forced"));
    ASSERT_FALSE(forced.id.isEmpty());
    runTask(p.tracks().setSubtitleTrack(forced));
    ASSERT_EQ(playing(false), QStringLiteral("fre/Forced"));
    openAndWait(renumbered, [&] {
        return p.session().current->id == u"film-other" && playing(false) == u"fre/Forced" &&
               p.tracks().selectableSubtitleTracks().size() == 4;
    });
    EXPECT_EQ(p.tracks().languageSessionId(), session);
    EXPECT_EQ(sid(), QStringLiteral("4"));

    // An English audio track picked by hand holds across a reload too.
    const EngineMediaTrack english = trackOf(true, QStringLiteral("eng"), {});
    ASSERT_EQ(english.id, QStringLiteral("1"));
    runTask(p.tracks().setAudioTrack(english));
    ASSERT_EQ(playing(true), QStringLiteral("eng/"));
    openAndWait(hd, [&] {
        return p.session().current->id == u"film-hd" && playing(true) == u"eng/" && playing(false) == u"fre/Forced";
    });
    // Gives a late automatic choice the chance to override the picks before they are checked a
    // last time.
    settle();
    EXPECT_EQ(playing(true), QStringLiteral("eng/"));
    EXPECT_EQ(playing(false), QStringLiteral("fre/Forced"));
}

// Picks become the profile's languages when the profile asks for it, written
// once for the same choice.
TEST_F(PlaybackTracksMpv, RememberedAudioPicksAreWrittenOnce) {
    settings([](TrackLanguageSettings &s) {
        japaneseSound(s);
        s.rememberLastAudioPick = true;
    });
    PlaybackProvider &p = makeMpvPlayback();
    // Starts from Japanese sound, so that the English pick is a real change that has to be
    // remembered.
    openAndWait(film(QStringLiteral("remember"), QStringLiteral("film.mkv")), [&] { return aid() == u"2"; });
    EngineMediaTrack english;
    for (const EngineMediaTrack &t : p.tracks().selectableAudioTracks())
        if (t.language == u"eng")
            english = t;
    ASSERT_FALSE(english.id.isEmpty());
    runTask(p.tracks().setAudioTrack(english));
    // The file's tag is "eng" but the setting is expected to hold "en": the language is normalized
    // on its way from the track to the profile.
    ASSERT_TRUE(
        runUntil([&] { return lib->playbackSettings().trackLanguages().audioLanguage == u"en"; }, 5s));
    EXPECT_EQ(lib->playbackSettings().trackLanguages().audioMode, AudioTrackMode::preferred);
    clock.advanceMs(100);
    settle();
    LibraryStore store(lib->profileId(), prefs.get());
    EXPECT_EQ(runTask(store.loadTrackLanguageSettings()).audioLanguage, QStringLiteral("en"));

    // The same pick again writes nothing.
    TrackLanguageSettings marker = lib->playbackSettings().trackLanguages();
    // The same marker check as for subtitles. The live settings still say "en", so a repeated save
    // would replace the stored "de" with it.
    marker.subtitleLanguage = QStringLiteral("de");
    runTask(store.saveTrackLanguageSettings(marker));
    runTask(p.tracks().setAudioTrack(english));
    clock.advanceMs(100);
    settle();
    EXPECT_EQ(runTask(store.loadTrackLanguageSettings()).subtitleLanguage, QStringLiteral("de"));
}

TEST_F(PlaybackTracksMpv, CaptionModesAsTheEngineReportsThem) {
    settings([](TrackLanguageSettings &s) { japaneseSound(s); });
    PlaybackProvider &p = makeMpvPlayback();
    CaptionStyleSettings look = CaptionStyleSettings::forPreset(CaptionPreset::boxed);
    look.preferAss = true;
    look.fontSize = 40;
    // Applied before anything is open, so the look has to be kept until an engine with a track can
    // take it.
    runTask(p.tracks().applyCaptionStyle(look, std::nullopt));
    openAndWait(film(QStringLiteral("captions"), QStringLiteral("film.mkv")), [&] { return sid() == u"1"; });

    // A text track: drawn in the viewer's look.
    ASSERT_TRUE(runUntil([&] { return mpv().propertyText("sub-ass-override") == u"force"; }, 5s));
    // The expected size is read from the look's own mpv properties, as fontSize 40 need not be the
    // number that mpv gets. The ASSERT after the loop catches a property list without a size,
    // which would leave 0.
    double size = 0;
    for (const auto &[name, value] : look.toMpvSubProperties())
        if (name == u"sub-font-size")
            size = value.toDouble();
    ASSERT_GT(size, 0.0);
    EXPECT_EQ(mpv().propertyText("sub-font-size").toDouble(), size);
    // The key is optional, so it is checked before it is dereferenced.
    ASSERT_TRUE(p.tracks().captionModeKey());
    EXPECT_TRUE(p.tracks().captionModeKey()->startsWith(u"styled:false:"));

    // The same look again sends nothing: a value changed behind the session's back stays.
    runTask(p.engine()->setEngineProperty(QStringLiteral("sub-font-size"), QStringLiteral("77")));
    runTask(p.tracks().applyCaptionStyle(look, std::nullopt));
    EXPECT_EQ(mpv().propertyText("sub-font-size").toDouble(), 77.0);

    // The ASS track keeps its own styling.
    EngineMediaTrack signs;
    for (const EngineMediaTrack &t : p.tracks().selectableSubtitleTracks())
        if (t.title == u"Signs")
            signs = t;
    ASSERT_EQ(signs.id, QStringLiteral("3"));
    runTask(p.tracks().setSubtitleTrack(signs));
    ASSERT_TRUE(runUntil([&] { return mpv().propertyText("sub-ass-override") == u"no"; }, 5s));
    // The key changes from a "styled" form to a "native" one. This tells the two ways of drawing
    // apart even though the look itself is still the same.
    EXPECT_EQ(p.tracks().captionModeKey(), QStringLiteral("native:true"));

    // Without preferring ASS, the ASS track is drawn in the look too.
    look.preferAss = false;
    // Only preferAss differs, yet this must count as a change. The override goes back to "force"
    // and the size is the look's own again, not the 77 put in earlier.
    runTask(p.tracks().applyCaptionStyle(look, std::nullopt));
    EXPECT_EQ(mpv().propertyText("sub-ass-override"), QStringLiteral("force"));
    EXPECT_EQ(mpv().propertyText("sub-font-size").toDouble(), size);
}

// The look goes to a new engine with its first file and stays on it: the
// next file's open sends none of it again.
TEST_F(PlaybackTracksMpv, TheCaptionLookIsSentOnceToAnEngineAndHoldsForItsNextFiles) {
    settings([](TrackLanguageSettings &s) { japaneseSound(s); });
    PlaybackProvider &p = makeMpvPlayback();
    CaptionStyleSettings look = CaptionStyleSettings::forPreset(CaptionPreset::boxed);
    look.fontSize = 40;
    runTask(p.tracks().applyCaptionStyle(look, std::nullopt));
    openAndWait(film(QStringLiteral("first"), QStringLiteral("film.mkv")), [&] { return sid() == u"1"; });
    double size = 0;
    for (const auto &[name, value] : look.toMpvSubProperties())
        if (name == u"sub-font-size")
            size = value.toDouble();
    ASSERT_GT(size, 0.0);
    EXPECT_EQ(mpv().propertyText("sub-font-size").toDouble(), size);

    // Kept only to compare addresses later, to make sure the second open did not bring a new
    // engine.
    const IPlaybackEngine *engine = p.engine();
    runTask(p.engine()->setEngineProperty(QStringLiteral("sub-font-size"), QStringLiteral("77")));
    // Subtitle "1" is already playing from the first file, so the item id is what shows that the
    // second one has taken over.
    openAndWait(film(QStringLiteral("second"), QStringLiteral("renumbered.mkv")),
                [&] { return p.session().current->id == u"second" && sid() == u"1"; });
    // Must hold before the size means anything: a new engine would get the look afresh and could
    // not still show 77.
    ASSERT_EQ(p.engine(), engine);
    EXPECT_EQ(mpv().propertyText("sub-font-size").toDouble(), 77.0);
}

TEST_F(PlaybackTracksMpv, LibassLoadsTheImportedFontFileForItsFamily) {
    const QString dejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!QFile::exists(dejaVu))
        GTEST_SKIP() << "needs the package fonts-dejavu-core";
    // The profile's caption fonts folder as the caption provider keeps it.
    const QString fonts = media->dir.filePath(QStringLiteral("caption_fonts"));
    // The copy gets a file name of its own, with an underscore, while the look asks for the family
    // "DejaVu Sans". The font has to be found by the family it declares and not by its file name.
    QDir().mkpath(fonts);
    QFile::copy(dejaVu, fonts + QStringLiteral("/DejaVu_Sans.ttf"));
    settings([](TrackLanguageSettings &s) { japaneseSound(s); });
    logLevel = QStringLiteral("v");
    PlaybackProvider &p = makeMpvPlayback();
    CaptionStyleSettings look;
    look.fontFamily = QStringLiteral("DejaVu Sans");
    runTask(p.tracks().applyCaptionStyle(look, fonts));
    openAndWait(film(QStringLiteral("fonts"), QStringLiteral("film.mkv")), [&] { return sid() == u"1"; });
    // The path lies in mpv's configuration folder and not in the folder given to
    // applyCaptionStyle, so the test also covers the font's way from one to the other.
    const QString loaded = QStringLiteral("Loading font file '") + mpv().configDir() +
                           QStringLiteral("/fonts/DejaVu_Sans.ttf'");
    ASSERT_TRUE(runUntil(
        [&] {
            // The prefix limits the search to messages of the subtitle code. The path is looked
            // for inside the line, since mpv may add to the text around it.
            return std::any_of(mpvLog.cbegin(), mpvLog.cend(), [&](const QString &line) {
                return line.startsWith(u"sub/") && line.contains(loaded);
            });
        },
        kTrackWait))
        << mpvLog.filter(QStringLiteral("font")).join(u'\n').toStdString();
    EXPECT_EQ(mpv().propertyText("sub-font"), QStringLiteral("DejaVu Sans"));
    // Never the Windows fonts folder here.
    EXPECT_FALSE(mpvLog.join(u'\n').contains(QStringLiteral("Windows\\Fonts")));
}

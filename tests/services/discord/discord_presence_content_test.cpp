/*
 * Checks how a media item and a playback position become the text lines, times and artwork of a
 * Discord presence, mostly without a service or a connection. One helper builds an item, a second
 * passes it to DiscordPresenceMapper::fromPlayback with a fixed current time, so expected times
 * are plain sums. Other tests call the clamp, the artwork filter, the snapshot comparison and the
 * language texts directly. The last one turns presence data into activity JSON and tries to
 * connect with unset settings. The tests share nothing but constants and helpers, so their order
 * does not matter.
 */
#include "l10n/text_lookup.h"
#include "models/media_hints.h"
#include "models/media_item.h"
#include "services/discord/discord_presence_artwork.h"
#include "services/discord/discord_presence_copy.h"
#include "services/discord/discord_presence_mapper.h"
#include "services/discord/discord_presence_io.h"
#include "services/discord/discord_ipc_client.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

namespace {

// Counted in seconds, not milliseconds: a position of 10 minutes must give a start of kNow - 600.
// Being fixed, it allows start and end to be compared exactly.
constexpr std::int64_t kNow = 1'800'000'000;

// The id is derived from the title, so two items with the same title also share an id.
MediaItem item(const QString &title, MediaKind kind = MediaKind::vod) {
    return MediaItem(QStringLiteral("id-") + title, title, QStringLiteral("https://cdn.test/a.mkv"), kind,
                     MediaOrigin::url);
}

// The mapper takes the duration ahead of the position, this helper the position first. Both have
// the same type, so a swap would compile and only show up as wrong times. The defaults stand for
// position zero, unknown duration, visible titles and no session start.
DiscordPresenceSnapshot map(const MediaItem &it, bool playing, std::chrono::milliseconds position = 0ms,
                            std::chrono::milliseconds duration = 0ms, bool hide = false,
                            std::optional<std::int64_t> started = std::nullopt,
                            const DiscordPresenceCopy &copy = DiscordPresenceCopy::english()) {
    return DiscordPresenceMapper::fromPlayback(copy, duration, true, hide, &it, playing, position, started, kNow);
}

TEST(DiscordPresenceContent, FilmLinesAndTimeBar) {
    MediaItem dune = item(QStringLiteral("Dune"));
    // The spaces around the address have to be trimmed by the mapping, since the art is compared
    // with the bare address below.
    dune.posterUrl = QStringLiteral(" https://image.tmdb.org/t/p/w500/dune.jpg ");
    const auto playing = map(dune, true, 10min, 155min);
    EXPECT_EQ(playing.details, QStringLiteral("Dune"));
    EXPECT_EQ(playing.state, QStringLiteral("Playing"));
    // Start is the current time minus the position, and end is that start plus the duration. At 10
    // of 155 minutes this gives 600 s ago and 145 * 60 = 8,700 s ahead.
    EXPECT_EQ(playing.start, kNow - 600);
    EXPECT_EQ(playing.end, kNow + 145 * 60);
    EXPECT_EQ(playing.activity, DiscordPresenceActivity::watching);
    EXPECT_EQ(playing.art, DiscordPresenceArt::poster(QStringLiteral("https://image.tmdb.org/t/p/w500/dune.jpg")));

    // Discord counts on from the times by itself, so a paused film must send neither of them, or
    // the bar would keep moving while the picture stands still.
    const auto paused = map(dune, false, 10min, 155min);
    EXPECT_EQ(paused.state, QStringLiteral("Paused"));
    EXPECT_FALSE(paused.start);
    EXPECT_FALSE(paused.end);

    // Without a known duration only the start; a negative position is zero.
    EXPECT_EQ(map(dune, true, 90s).start, kNow - 90);
    EXPECT_FALSE(map(dune, true, 90s).end);
    // With -5 s taken as it is, the start would be kNow + 5, a moment still to come.
    EXPECT_EQ(map(dune, true, -5s, 100s).start, kNow);
    // Position zero gives no start when the duration is unknown, while the line above gets one
    // because its duration is known.
    EXPECT_FALSE(map(dune, true, 0s).start);
    // A position past the duration keeps the start alone.
    EXPECT_FALSE(map(dune, true, 200s, 100s).end);

    // A title made of blanks counts as missing, and the application name takes its place.
    EXPECT_EQ(map(item(QStringLiteral("  ")), true).details, QStringLiteral("KIVO"));
    // The playing flag is passed as true here and has no effect: without an item the result is the
    // browsing snapshot.
    const auto browsing = DiscordPresenceMapper::fromPlayback(DiscordPresenceCopy::english(), 0ms, false, false,
                                                              nullptr, true, 0ms, std::nullopt, kNow);
    EXPECT_EQ(browsing, DiscordPresenceSnapshot::browsing(DiscordPresenceCopy::english()));
    EXPECT_EQ(browsing.details, QStringLiteral("Browsing library"));
    EXPECT_EQ(browsing.state, QStringLiteral("KIVO"));
}

TEST(DiscordPresenceContent, EpisodeLines) {
    // The last two fields are the expected lines, the others go into the item.
    struct Case {
        QString title;
        QString subtitle;
        std::optional<std::int64_t> season, episode;
        QString seriesId;
        QString details, state;
    };
    // The series name is the part of the subtitle before the dot. Titles that only number the
    // episode, such as "Episode 1", "s01 x 03" or "12", are left out of the state. Numbers are
    // padded to two digits but not cut, so 104 stays E104. A missing season counts as 1 and a
    // missing episode is written as 00, as in S12E00, but with both missing there is no code at
    // all.
    const Case cases[] = {
        {"Pilot", "Northern Lights · Season 1", 1, 1, "", "Northern Lights", "S01E01 · Pilot · Playing"},
        {"Episode 1", "Northern Lights · Season 1", 1, 1, "", "Northern Lights", "S01E01 · Playing"},
        {"s01 x 03", "Northern Lights", 1, 3, "", "Northern Lights", "S01E03 · Playing"},
        {"12", "Show", std::nullopt, 104, "", "Show", "S01E104 · Playing"},
        {"Ep. 5", "Show", 12, std::nullopt, "", "Show", "S12E00 · Playing"},
        {"Finale", "Show", 2, 9, "", "Show", "S02E09 · Finale · Playing"},
        // A subtitle that only repeats the title names no series.
        {"Show", "show", 2, 9, "", "Show", "S02E09 · Show · Playing"},
        // The series name as the title is not an episode title.
        {"Northern Lights", "Northern Lights · Season 1", 1, 2, "", "Northern Lights", "S01E02 · Playing"},
        // Known by its series id alone: the plain status.
        {"Finale", "Show · Season 2", std::nullopt, std::nullopt, "series-9", "Show", "Playing"},
        // No series name: the title.
        {"Finale", "", 2, 9, "", "Finale", "S02E09 · Finale · Playing"},
    };
    for (const Case &c : cases) {
        MediaItem ep = item(c.title);
        // An empty column leaves the field as the helper made it, so those rows cover an item
        // whose subtitle or series id was never set, not one set to empty text.
        if (!c.subtitle.isEmpty())
            ep.subtitle = c.subtitle;
        ep.seasonNumber = c.season;
        ep.episodeNumber = c.episode;
        if (!c.seriesId.isEmpty())
            ep.seriesId = c.seriesId;
        const auto s = map(ep, true);
        EXPECT_EQ(s.details, c.details) << c.title.toStdString();
        EXPECT_EQ(s.state, c.state) << c.title.toStdString();
    }
}

TEST(DiscordPresenceContent, LiveAndCatchupLines) {
    MediaItem channel = item(QStringLiteral("ignored"), MediaKind::live);
    // The channel name goes before the title, and its surrounding spaces are removed.
    channel.channelName = QStringLiteral(" News 24 ");
    const auto paused = map(channel, false, 0ms, 0ms, false, kNow - 300);
    EXPECT_EQ(paused.details, QStringLiteral("News 24"));
    EXPECT_EQ(paused.state, QStringLiteral("Live · Paused"));
    EXPECT_FALSE(paused.start);
    // For a film, 50 s of 100 s would give a start of kNow - 50 and an end of kNow + 50. A live
    // channel uses neither value: it counts from the session start, 300 s ago, and has no end.
    const auto playing = map(channel, true, 50s, 100s, false, kNow - 300);
    EXPECT_EQ(playing.state, QStringLiteral("Live"));
    EXPECT_EQ(playing.start, kNow - 300);
    EXPECT_FALSE(playing.end);
    EXPECT_EQ(map(channel, true).start, kNow); // no session start: now

    // Neither a channel name nor a title is there, so a general text has to fill the first line.
    MediaItem nameless = item(QStringLiteral(""), MediaKind::live);
    EXPECT_EQ(map(nameless, true).details, QStringLiteral("Live TV"));

    // Catch-up is timed from its position as a film is, 60 s in giving kNow - 60. What it shares
    // with live is the form of the state, where the kind stands alone while playing and gains a
    // suffix when paused.
    MediaItem catchup = item(QStringLiteral("Evening News"), MediaKind::catchup);
    EXPECT_EQ(map(catchup, true, 60s, 1800s).state, QStringLiteral("Catch-up"));
    EXPECT_EQ(map(catchup, true, 60s, 1800s).start, kNow - 60);
    EXPECT_EQ(map(catchup, false).state, QStringLiteral("Catch-up · Paused"));
}

TEST(DiscordPresenceContent, PrivateFormsShowNoTitleOrArtwork) {
    MediaItem channel = item(QStringLiteral("News"), MediaKind::live);
    // The posters of the channel and the film would pass the artwork filter, so the missing art
    // below comes from hiding and not from a refused address.
    channel.posterUrl = QStringLiteral("https://image.tmdb.org/t/p/logo.png");
    MediaItem catchup = item(QStringLiteral("Evening News"), MediaKind::catchup);
    MediaItem film = item(QStringLiteral("Dune"));
    film.posterUrl = QStringLiteral("https://image.tmdb.org/t/p/dune.jpg");
    MediaItem song = item(QStringLiteral("Song"), MediaKind::local);
    song.tags = withAudioOnlyTag({});
    // The listening row depends on this tag being recognised, so the test stops here if it is not.
    ASSERT_TRUE(song.isAudioOnly());

    // With titles hidden, catch-up shares its first line with live TV but has the plain state
    // "Playing", not "Live" or "Catch-up". The activity still tells listening from watching. The
    // rows point at the items above, which have to outlive the table.
    struct Case {
        const MediaItem *item;
        bool playing;
        QString details, state;
        DiscordPresenceActivity activity;
    } cases[] = {
        {&channel, true, "Watching live TV", "Live", DiscordPresenceActivity::watching},
        {&channel, false, "Watching live TV", "Live · Paused", DiscordPresenceActivity::watching},
        {&catchup, true, "Watching live TV", "Playing", DiscordPresenceActivity::watching},
        {&film, false, "Watching something", "Paused", DiscordPresenceActivity::watching},
        {&song, true, "Listening to something", "Playing", DiscordPresenceActivity::listening},
    };
    for (const Case &c : cases) {
        const auto s = map(*c.item, c.playing, 0ms, 0ms, true);
        EXPECT_EQ(s.details, c.details);
        EXPECT_EQ(s.state, c.state);
        EXPECT_EQ(s.activity, c.activity);
        EXPECT_EQ(s.art, DiscordPresenceArt::none());
    }
}

TEST(DiscordPresenceContent, TextsAreClampedTo128Units) {
    // The limit includes the ellipsis: 200 letters become 127 letters plus one unit for the mark.
    EXPECT_EQ(map(item(QString(200, QLatin1Char('a'))), true).details, QString(127, QLatin1Char('a')) + QStringLiteral("…"));
    // Text of exactly 128 units fits and gets no ellipsis.
    EXPECT_EQ(DiscordPresenceMapper::clamp(QString(128, QLatin1Char('b'))), QString(128, QLatin1Char('b')));
    // A surrogate pair across the cut is not split.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xAC");
    // The emoji takes two units, at positions 126 and 127 counted from zero. Keeping 127 units
    // would leave its first half behind, so the whole pair is dropped and the result is 126
    // letters plus the ellipsis, 127 units in all.
    const QString text = QString(126, QLatin1Char('c')) + emoji + QStringLiteral("tail");
    EXPECT_EQ(DiscordPresenceMapper::clamp(text), QString(126, QLatin1Char('c')) + QStringLiteral("…"));
}

TEST(DiscordPresenceContent, ArtworkOnlyFromPublicHttpsHosts) {
    // The host decides, not the text of the address: notimage.tmdb.org.evil.test contains a listed
    // name and is still refused. On a listed host a query that carries a key or token is refused
    // too, even under a name like myToken, while a plain width passes. The address is sent to
    // Discord, so a secret in it would leave the machine.
    struct Case {
        const char *url;
        bool safe;
    } cases[] = {
        {"https://image.tmdb.org/t/p/w500/a.jpg", true},
        {"https://artworks.thetvdb.com/banners/x.jpg", true},
        {"https://wsrv.nl/?url=simkl.in/posters/1.jpg", true},
        {"https://eu.simkl.in/posters/1.jpg", true},
        {"http://image.tmdb.org/t/p/a.jpg", false},
        {"https://cdn.example.com/a.jpg", false},
        {"https://notimage.tmdb.org.evil.test/a.jpg", false},
        {"https://192.168.1.4/a.jpg", false},
        {"https://10.0.0.2/a.jpg", false},
        {"https://localhost/a.jpg", false},
        {"https://image.tmdb.org/a.jpg?api_key=secret", false},
        {"https://image.tmdb.org/a.jpg?X-Plex-Token=secret", false},
        {"https://image.tmdb.org/a.jpg?myToken=1", false},
        {"https://image.tmdb.org/a.jpg?w=500", true},
        {"", false},
        {"not a url", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DiscordPresenceArtwork::isSafePublicImageUrl(QString::fromUtf8(c.url)), c.safe) << c.url;
    // LAN-looking names are refused even when listed.
    EXPECT_FALSE(DiscordPresenceArtwork::isSafePublicImageUrl(QStringLiteral("https://nas.local/a.jpg"),
                                                              {QStringLiteral("nas.local")}));
    EXPECT_FALSE(DiscordPresenceArtwork::isSafePublicImageUrl(QStringLiteral("https://172.20.1.1/a.jpg"),
                                                              {QStringLiteral("172.20.1.1")}));

    MediaItem film = item(QStringLiteral("Dune"));
    // The poster fails for its LAN address and the thumbnail for its key, so the search has to go
    // on to the backdrop instead of giving up at the first refusal.
    film.posterUrl = QStringLiteral("https://192.168.1.4:32400/poster.jpg");
    film.thumbnailUrl = QStringLiteral("https://image.tmdb.org/a.jpg?api_key=k");
    film.backdropUrl = QStringLiteral("https://image.tmdb.org/t/p/backdrop.jpg");
    EXPECT_EQ(DiscordPresenceArtwork::resolve(false, film),
              DiscordPresenceArt::poster(QStringLiteral("https://image.tmdb.org/t/p/backdrop.jpg")));
    // Now both the thumbnail and the backdrop are acceptable, which shows that the thumbnail goes
    // first.
    film.thumbnailUrl = QStringLiteral("https://image.tmdb.org/t/p/thumb.jpg");
    EXPECT_EQ(DiscordPresenceArtwork::resolve(false, film).url, QStringLiteral("https://image.tmdb.org/t/p/thumb.jpg"));
    // Hiding wins over an acceptable picture.
    EXPECT_EQ(DiscordPresenceArtwork::resolve(true, film), DiscordPresenceArt::none());
    // Only the LAN poster is left. A refused address gives no art; it is not used as a last
    // resort.
    film.backdropUrl = film.thumbnailUrl = std::nullopt;
    EXPECT_EQ(DiscordPresenceArtwork::resolve(false, film), DiscordPresenceArt::none());
}

TEST(DiscordPresenceContent, ToleranceAndText) {
    DiscordPresenceSnapshot a;
    a.details = QStringLiteral("Dune");
    a.state = QStringLiteral("Playing");
    a.start = 100;
    a.end = 200;
    DiscordPresenceSnapshot b = a;
    // Both times move by 2 s and still match. One more second on the start alone, below, is
    // already a difference, so the limit holds for each time separately.
    b.start = 102;
    b.end = 202;
    EXPECT_TRUE(a.matchesWithinTolerance(b));
    b.start = 103;
    EXPECT_FALSE(a.matchesWithinTolerance(b));
    b = a;
    // The tolerance applies between two known times. A time on one side only is a difference, as
    // when the duration becomes unknown.
    b.end = std::nullopt;
    EXPECT_FALSE(a.matchesWithinTolerance(b));
    EXPECT_FALSE(a.matchesWithinTolerance(std::nullopt));
    b = a;
    // Text has no tolerance, so a pause is noticed even when the times are equal.
    b.state = QStringLiteral("Paused");
    EXPECT_FALSE(a.matchesWithinTolerance(b));
    EXPECT_NE(a, b);
    EXPECT_NE(a.hash(), b.hash());
    // The whole format is fixed here, including "null" for a missing address, so a change to the
    // printed fields has to be made in this text too.
    EXPECT_EQ(a.toString(), QStringLiteral("DiscordPresenceSnapshot(Dune | Playing watching start=100 end=200 "
                                           "art=DiscordPresenceArt(url=null small=false))"));
}

TEST(DiscordPresenceContent, CopiesOfTheNineteenLanguages) {
    const DiscordPresenceCopy en = DiscordPresenceCopy::forLanguageCode(QStringLiteral("en"));
    EXPECT_EQ(en.browsing, QStringLiteral("Browsing library"));
    EXPECT_EQ(en.episodeTitleStatus(QStringLiteral("S01E01"), QStringLiteral("Pilot"), QStringLiteral("Playing")),
              QStringLiteral("S01E01 · Pilot · Playing"));
    const DiscordPresenceCopy english = DiscordPresenceCopy::english();
    EXPECT_EQ(english.livePaused, en.livePaused);
    EXPECT_EQ(english.episodeStatus(QStringLiteral("S01E02"), QStringLiteral("Paused")),
              QStringLiteral("S01E02 · Paused"));

    // The count is checked first because a short or empty list would let the loop pass with little
    // or nothing tested. Adding a language means changing this number.
    ASSERT_EQ(supportedLanguageCodes().size(), 19);
    for (const QString &code : supportedLanguageCodes()) {
        const DiscordPresenceCopy copy = DiscordPresenceCopy::forLanguageCode(code);
        // The expected texts come from the localization lookup itself, so a copy field filled from
        // the wrong text fails in the languages where the two differ.
        const AppLocalizations texts = lookupAppLocalizations(code);
        EXPECT_EQ(copy.appName, QStringLiteral("KIVO")) << code.toStdString();
        EXPECT_EQ(copy.browsing, texts.discordPresenceBrowsing()) << code.toStdString();
        EXPECT_EQ(copy.privateLiveTv, texts.discordPresencePrivateLiveTv()) << code.toStdString();
        EXPECT_FALSE(copy.paused.isEmpty()) << code.toStdString();
        // Only the presence of both parts is checked, not their order, which leaves a translation
        // free to arrange them.
        const QString line = copy.episodeTitleStatus(QStringLiteral("S01E01"), QStringLiteral("Pilot"), copy.playing);
        EXPECT_TRUE(line.contains(QStringLiteral("S01E01")) && line.contains(QStringLiteral("Pilot")))
            << code.toStdString();
    }
    EXPECT_EQ(DiscordPresenceCopy::forLanguageCode(QStringLiteral("de")).paused, QStringLiteral("Pausiert"));
    // A code without texts of its own falls back to English and does not give empty lines.
    EXPECT_EQ(DiscordPresenceCopy::forLanguageCode(QStringLiteral("xx")).paused, QStringLiteral("Paused"));
    EXPECT_EQ(DiscordPresenceCopy::forLanguageCode(QStringLiteral("pt_BR")).paused, QStringLiteral("Paused"))
        << "only a bare language code matches";
}

} // namespace

// A link without an address shows no button; without an application id
// nothing connects.
TEST(DiscordPresenceContent, UnsetSettingsSendNoButtonsAndNoConnection) {
    kivo::DiscordPresenceData data;
    data.details = QStringLiteral("Browsing library");
    EXPECT_FALSE(data.toActivityJson().contains("buttons"));
    // Only one of the two links is set, so the list holds one button at index 0 and no empty place
    // for the other.
    data.inviteUrl = QStringLiteral("https://discord.test/invite");
    const auto activity = data.toActivityJson();
    ASSERT_EQ(activity["buttons"].size(), 1u);
    EXPECT_EQ(activity["buttons"][0]["label"], "Discord");

    const kivo::DiscordPresenceSettings unset;
    EXPECT_TRUE(unset.applicationId.isEmpty());
    // The failure comes out of the task as an exception, not as an empty result, so a caller has
    // to catch it.
    EXPECT_THROW(kivo::test::runTask(kivo::createAndInitializeRpc(unset, nullptr)), kivo::DiscordIpcError);
}

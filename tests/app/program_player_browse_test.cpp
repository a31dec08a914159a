/*
 * Plays a live channel and then a catalogue film in the launched program and checks the browse
 * panel beside the picture. Clips made with ffmpeg are served by a local server, and a playlist
 * with its guide, or a JSON catalogue, points the program at them. The tests act through clicks
 * and pointer moves, and read the outcome back from the program's JSON state and from window
 * grabs. The program answers input in its own time, so the helpers mostly poll until the state
 * fits instead of looking once. The servers must have their content before the program adds the
 * playlist or catalogue.
 */
#include "program_support.h"
#include "support/fake_catalog_server.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

// An empty object stands for a state that could not be read, so callers see an empty title and a
// false playing flag, and a poll simply tries again.
QJsonObject browsePlaybackOf(DrivenProgram &p) {
    const auto s = p.stateOf("-");
    return s ? s->value("playback").toObject() : QJsonObject();
}

// The session plays the channel of this title and its engine runs.
bool browsePlays(DrivenProgram &p, const QString &title) {
    // Title, playing flag and position are taken from one and the same state, so the position of
    // the previous item is not paired with the title of the new one.
    return pollUntil(
        [&] {
            const QJsonObject playback = browsePlaybackOf(p);
            const QJsonObject engine = playback.value("engine").toObject();
            // A position above 1000 ms shows that playback really advanced: an engine that reports
            // playing at position 0 does not pass yet.
            return playback.value("title").toString() == title && engine.value("playing").toBool() &&
                   engine.value("positionMs").toDouble() > 1000;
        },
        60'000);
}

// Looks once, without waiting, for an item of exactly this name that is visible and has a width.
// The result is empty both when there is no state and when no item passes, so callers wrap it in
// pollUntil where the item may still come or go.
std::optional<QJsonObject> browseItem(DrivenProgram &p, const QString &name) {
    const auto s = p.stateOf(name);
    if (s)
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("name").toString() == name && i.value("visible").toBool() &&
                i.value("width").toDouble() > 0)
                return i;
    return std::nullopt;
}

// Moves the pointer over the picture, so that the player's chrome shows.
bool wakeChrome(DrivenProgram &p) {
    const auto video = browseItem(p, "playerVideoStack");
    if (!video)
        return false;
    const QRect r = rectOf(*video);
    // The item's rectangle counts from the window's corner while xdotool's mousemove takes screen
    // positions, so the window's own x and y are added. With the window at x 100 and the picture's
    // centre at 400, the pointer goes to 500.
    const QJsonObject window = p.last.value("window").toObject();
    const int x = window.value("x").toInt() + r.center().x();
    const int y = window.value("y").toInt() + r.center().y();
    // Two moves, 20 pixels apart, because the pointer may already rest on the centre from an
    // earlier call. A single move there would change nothing and give the player no motion to
    // react to.
    return p.input().run({"mousemove", "--sync", QString::number(x - 20), QString::number(y)}) &&
           p.input().run({"mousemove", "--sync", QString::number(x), QString::number(y)});
}

// A guide of the first channel: three programmes that ended, the one on
// now (from half an hour ago) and two after it.
QByteArray browseGuide() {
    // This is the start of the programme on air, not the present moment: 1800 seconds back puts
    // the half of an hour-long programme behind us.
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(-1800);
    // The times are in UTC, which is why the fixed offset +0000 is right on a machine in any time
    // zone.
    const auto stamp = [](const QDateTime &t) { return t.toString("yyyyMMddHHmmss").toUtf8() + " +0000"; };
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                     "<channel id=\"first\"><display-name>Loopback First</display-name></channel>\n";
    const char *titles[] = {"Early News", "Morning Talk", "Noon Report",
                            "Live Desk",  "Evening Film", "Late Quiz"};
    for (int i = 0; i < 6; ++i) {
        // Index 3 is the anchor. Index 0 starts three hours before it and so ended two and a half
        // hours ago, index 3 runs from 30 minutes ago to 30 minutes ahead, and index 5 begins in
        // an hour and a half. Each stop equals the next start, so there are no gaps. "Live Desk"
        // stays the current programme for half an hour after this call, and the guide checks have
        // to fall within that time.
        const QDateTime start = now.addSecs((i - 3) * 3600);
        out += "<programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start.addSecs(3600)) +
               "\" channel=\"first\"><title>" + titles[i] + "</title></programme>\n";
    }
    return out + "</tv>\n";
}

} // namespace

// A channel plays; its browse panel, closed and opened again from the
// player's bottom bar, lists the other channels of its group with their
// heading, its guide tab the channel's programmes, and a press on one of
// the channels plays that channel in the player.
// Grabs of the panel at 1280x720 and 1920x1080 stay in the build tree
// (test-artefacts/player-browse).
TEST(Program, TheBrowsePanelChangesTheChannelFromThePlayer) {
    // xdotool sends the pointer input and ffmpeg makes the clips, so both are asked for before any
    // other work.
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    // The two clips have the same picture and sound, so nothing but the title in the playback
    // state tells which channel runs. At 10 frames a second, a group of 10 frames gives at least
    // one key frame per second, where a player that joins the stream can begin to decode.
    for (const char *name : {"live/first.ts", "live/second.ts"})
        ASSERT_TRUE(media.make(name, {"-f",      "lavfi",     "-i",   "testsrc=size=320x180:rate=10",
                                      "-f",      "lavfi",     "-i",   "sine=frequency=440:sample_rate=44100",
                                      "-t",      "300",       "-c:v", "libx264",
                                      "-preset", "ultrafast", "-g",   "10",
                                      "-c:a",    "aac",       "-f",   "mpegts"}))
            << media.error.toStdString();
    media.serve();
    // The shared group "News" makes the two channels neighbours in the panel and supplies the
    // words of its heading. The tvg-id "first" must equal the channel id in browseGuide, since
    // that ties the programmes to this channel. The second channel has no programmes in the guide.
    const QByteArray playlist = "#EXTM3U url-tvg=\"" + media.server.url("/guide/tv.xml").toUtf8() +
                                "\"\n#EXTINF:-1 tvg-id=\"first\" group-title=\"News\",Loopback First\n" +
                                media.server.url("/live/first.ts").toUtf8() +
                                "\n#EXTINF:-1 tvg-id=\"second\" group-title=\"News\",Loopback Second\n" +
                                media.server.url("/live/second.ts").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    media.server.route("GET", "/guide/tv.xml", FakeResponse::text(browseGuide(), 200, "application/xml"));

    TempDir home;
    // Declared after the media server and the home directory, so it is destroyed before them and
    // does not outlive what it uses. The screen is as large as the biggest window size tested
    // below.
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    // A machine where no display can be started skips the test with the reason instead of failing
    // it.
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/player-browse");
    // Grabs of an earlier run are cleared first, so that a picture found here after a failure
    // belongs to this run.
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, media.server.url("/lists/tv.m3u"))) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    QJsonObject row;
    const auto isFirst = [](const QJsonObject &r) { return textsOf(r).contains("Loopback First"); };
    // A click that a busy window missed is made again.
    ASSERT_TRUE(pollUntil(
        [&] {
            // The row is looked up afresh in each round, so a repeated click goes to where the row
            // is now. A round waits up to 2 seconds for the row and 5 for the route.
            return p.waitForItem("tvChannelRow:", isFirst, &row, 2000) && p.input().click(row) &&
                   p.waitForRoute("/player", 5000);
        },
        60'000))
        << p.dump();
    ASSERT_TRUE(browsePlays(p, QStringLiteral("Loopback First"))) << p.dump();

    // The panel shows beside the picture; its close hides it, and the bottom
    // bar's button brings it back.
    ASSERT_TRUE(p.waitForItem("playerBrowsePanel", named("playerBrowsePanel"))) << p.dump();
    ASSERT_TRUE(p.click("playerBrowseClose")) << p.dump();
    // The panel has to be seen gone before the toggle is tried. Otherwise the last step of the
    // next poll could be met by the panel that is still closing.
    ASSERT_TRUE(pollUntil([&] { return !browseItem(p, "playerBrowsePanel"); })) << p.dump();
    ASSERT_TRUE(pollUntil(
        [&] {
            QJsonObject toggle;
            // Waking the chrome is part of every round, because the toggle sits in the bottom bar
            // and can be hidden again by the time of another try.
            return wakeChrome(p) &&
                   p.waitForItem("playerBrowseToggle", named("playerBrowseToggle"), &toggle, 2000) &&
                   p.input().click(toggle) &&
                   pollUntil([&] { return browseItem(p, "playerBrowsePanel").has_value(); }, 3000);
        },
        60'000))
        << p.dump();

    // At both sizes: the panel at the window's right edge beside the
    // picture, its heading, rows and close inside it.
    const auto checkPanel = [&](QSize size) {
        // The trace adds the width to a failure message, since the same checks run for both sizes.
        // The lambda returns nothing because the ASSERT macros need a void function.
        SCOPED_TRACE(std::to_string(size.width()));
        std::optional<QJsonObject> panel;
        ASSERT_TRUE(pollUntil([&] {
            panel = browseItem(p, "playerBrowsePanel");
            const auto video = browseItem(p, "playerVideoStack");
            // QRect's right() is the last column inside the rectangle, so a panel that touches the
            // edge of a 1280 wide window has right() 1279. The picture may end at most on the
            // panel's first column: with the panel's left at 900, a right() of 900 still passes
            // and 901 does not. It is polled because the layout follows the resize with a delay.
            return panel && video && rectOf(*panel).right() + 1 == size.width() &&
                   rectOf(*video).right() < rectOf(*panel).left() + 1 &&
                   rectOf(*panel).height() == size.height();
        })) << p.dump();
        // The heading carries the group-title of the playlist, so it also shows that the panel
        // knows the group of the playing channel.
        ASSERT_TRUE(p.waitForItem("playerBrowsePeerHeading", [](const QJsonObject &i) {
            return i.value("name").toString() == u"playerBrowsePeerHeading" &&
                   i.value("text").toString() == u"More in News";
        })) << p.dump();
        const QRect face = rectOf(*panel);
        for (const QString &part :
             {QStringLiteral("playerBrowseChannelTitle"), QStringLiteral("playerBrowseClose"),
              QStringLiteral("playerBrowsePeerHeading"), QStringLiteral("playerBrowsePeer0"),
              QStringLiteral("playerBrowseTabChannels"), QStringLiteral("playerBrowseTabGuide"),
              QStringLiteral("playerBrowseFavorite")}) {
            const auto i = browseItem(p, part);
            ASSERT_TRUE(i) << part.toStdString() << p.dump();
            EXPECT_TRUE(face.contains(rectOf(*i))) << part.toStdString();
        }
        const QRect title = rectOf(*browseItem(p, "playerBrowseChannelTitle"));
        // Both parts can lie inside the panel and still cover each other, so a long title running
        // under the close button needs this check of its own.
        EXPECT_LT(title.right(), rectOf(*browseItem(p, "playerBrowseClose")).left())
            << "title beside the close";
        const QImage grab(p.grab());
        ASSERT_FALSE(grab.isNull());
        // A grab of exactly the window's size lets the item rectangles serve as pixel positions in
        // the picture, which the next step relies on.
        ASSERT_EQ(grab.size(), size);
        // The panel is the theme's dark surface with light text.
        const AreaLook look = lookOf(grab, QRect(face.left() + 4, face.bottom() - 40, face.width() - 8, 30));
        // The sample is a strip 30 pixels high near the panel's foot, inset by 4 pixels at each
        // side to stay off the borders. At a height of 720 the last row is 719, so it covers rows
        // 679 to 708.
        EXPECT_LT(look.brightness, 60);
        ASSERT_TRUE(grab.save(QDir(artefacts).filePath(
            QStringLiteral("browse-%1x%2.png").arg(size.width()).arg(size.height()))));
    };
    // The larger size comes last here and first in the guide loop below, so that loop starts with
    // the window already at its size.
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        checkPanel(size);
    }

    // The guide tab: the channel's programmes with the one on now marked
    // as playing live, under a day heading.
    const auto playingTile = [](const QJsonObject &i) {
        // The texts are joined before the search, so a phrase is also found inside a longer text.
        // The channel checks call contains on the list itself, which asks for one whole entry.
        return i.value("name").toString().startsWith("playerBrowseGuideTile") &&
               textsOf(i).join(' ').contains("Live Desk") &&
               textsOf(i).join(' ').contains("Playing \u00B7 Live");
    };
    for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
        SCOPED_TRACE(std::to_string(size.width()));
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        // The loop's last step goes back to the channels tab. This makes each round open the guide
        // anew, and leaves the channel rows showing for the press after the loop.
        ASSERT_TRUE(p.click("playerBrowseTabGuide")) << p.dump();
        QJsonObject tile;
        ASSERT_TRUE(p.waitForItem("playerBrowseGuideTile", playingTile, &tile)) << p.dump();
        const auto panel = browseItem(p, "playerBrowsePanel");
        ASSERT_TRUE(panel);
        EXPECT_TRUE(rectOf(*panel).contains(rectOf(tile)));
        // "Early News" is the oldest programme and ended long ago, so its tile has to carry the
        // "Catchup" mark and not the live one.
        ASSERT_TRUE(p.waitForItem("playerBrowseGuideTile", [](const QJsonObject &i) {
            return i.value("name").toString().startsWith("playerBrowseGuideTile") &&
                   textsOf(i).join(' ').contains("Early News") && textsOf(i).join(' ').contains("Catchup");
        })) << p.dump();
        const QImage grab(p.grab());
        ASSERT_FALSE(grab.isNull());
        ASSERT_TRUE(grab.save(QDir(artefacts).filePath(
            QStringLiteral("browse-guide-%1x%2.png").arg(size.width()).arg(size.height()))));
        ASSERT_TRUE(p.click("playerBrowseTabChannels")) << p.dump();
    }

    // A press on the other channel plays it in the player.
    ASSERT_TRUE(p.waitForItem("playerBrowsePeer0", [](const QJsonObject &i) {
        // The list leaves out the playing channel. With two channels in the group, row 0 is the
        // second while the first plays, and waiting for its text also makes sure that the tab has
        // changed back before the click.
        return i.value("name").toString() == u"playerBrowsePeer0" && textsOf(i).contains("Loopback Second");
    })) << p.dump();
    ASSERT_TRUE(p.click("playerBrowsePeer0")) << p.dump();
    ASSERT_TRUE(browsePlays(p, QStringLiteral("Loopback Second"))) << p.dump();
    EXPECT_TRUE(p.waitForRoute("/player")) << p.dump();
    // The panel has to follow the change: its title becomes the new channel, and row 0 below turns
    // into the channel that was left.
    ASSERT_TRUE(p.waitForItem("playerBrowseChannelTitle", [](const QJsonObject &i) {
        return i.value("name").toString() == u"playerBrowseChannelTitle" &&
               i.value("text").toString() == u"Loopback Second";
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerBrowsePeer0", [](const QJsonObject &i) {
        return i.value("name").toString() == u"playerBrowsePeer0" && textsOf(i).contains("Loopback First");
    })) << p.dump();
    const QImage after(p.grab());
    ASSERT_FALSE(after.isNull());
    ASSERT_TRUE(after.save(QDir(artefacts).filePath(QStringLiteral("browse-changed.png"))));
}

namespace {

// Waits for a visible item of this name whose text is exactly the given one. Unlike browseItem it
// does not return at the first look, so it suits texts that change after a press.
bool browseText(DrivenProgram &p, const QString &name, const QString &text) {
    return p.waitForItem(name, [&](const QJsonObject &i) {
        return i.value("name").toString() == name && i.value("visible").toBool() &&
               i.value("text").toString() == text;
    });
}

} // namespace

// A film of a hosted catalogue plays from its title page: the browse panel
// beside it shows the film's title, description and actions and, under
// "More like this", the other film of its group, which a press plays in
// the player, and the group's series, which a press opens on its page.
// Grabs at 1280x720 and 1920x1080 stay in the build tree
// (test-artefacts/player-browse-film).
TEST(Program, TheBrowsePanelOfAFilmShowsItsDetailsAndPlaysOneLikeIt) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    for (const char *name : {"films/first.mp4", "films/second.mp4"})
        ASSERT_TRUE(media.make(name, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=44100", "-t", "120", "-c:v", "libx264",
                                      "-preset", "ultrafast", "-c:a", "aac"}))
            << media.error.toStdString();
    media.serve();
    // Kept in one variable because the catalogue sends it and the panel's description is later
    // compared with it word for word.
    const std::string plot = "A lighthouse keeper finds a radio that only plays tomorrow's weather.";
    FakeCatalogServer catalog;
    // All three entries share the group "Mystery", which is what brings the other film and the
    // series into the panel's suggestions while one film plays.
    Json items = Json::array();
    items.push_back(Json{{"id", "panel-first"},
                         {"title", "Loopback Lighthouse"},
                         {"kind", "vod"},
                         {"group", "Mystery"},
                         {"year", 2019},
                         {"plot", plot},
                         {"url", media.server.url(QStringLiteral("/films/first.mp4")).toStdString()}});
    items.push_back(Json{{"id", "panel-second"},
                         {"title", "Loopback Harbour"},
                         {"kind", "vod"},
                         {"group", "Mystery"},
                         {"year", 2021},
                         {"plot", "A ferry that never docks."},
                         {"url", media.server.url(QStringLiteral("/films/second.mp4")).toStdString()}});
    // The episode borrows the first film's clip, since the test opens the series page without
    // playing an episode.
    items.push_back(Json{
        {"id", "panel-series"},
        {"title", "Loopback Keepers"},
        {"kind", "series"},
        {"group", "Mystery"},
        {"seasons",
         Json::array({Json{{"season", 1},
                           {"episodes", Json::array({Json{{"title", "Pilot"},
                                                          {"episode", 1},
                                                          {"url", media.server.url(QStringLiteral("/films/first.mp4"))
                                                                      .toStdString()}}})}}})}});
    catalog.setRoot(Json{{"name", "Loopback Mysteries"}, {"version", 1}, {"items", items}});
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/player-browse-film");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addCatalogFromWelcome(p, catalog.rootUrl())) << p.dump();
    // The rail entry is awaited before it is clicked, because it need not be there at the moment
    // the catalogue has been added.
    ASSERT_TRUE(p.waitForItem("railItem:", [](const QJsonObject &i) {
        return i.value("label").toString() == u"Catalog";
    })) << p.dump();
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("Catalog"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/catalog")) << p.dump();
    const auto isFirst = [](const QJsonObject &i) {
        return i.value("name").toString().startsWith("catalogTile:") &&
               textsOf(i).join(' ').contains("Loopback Lighthouse");
    };
    // The tiles depend on the catalogue being fetched and shown, hence the long limit of 60
    // seconds. The click then uses the same predicate, so it lands on the tile that was waited
    // for.
    ASSERT_TRUE(p.waitForItem("catalogTile:", isFirst, nullptr, 60'000)) << p.dump();
    ASSERT_TRUE(p.click("catalogTile:", isFirst)) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/title")) << p.dump();
    ASSERT_TRUE(p.click("titleDetailPlay")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    // Playback is confirmed before the panel is examined, so the texts below are compared while
    // this film is the one playing.
    ASSERT_TRUE(browsePlays(p, QStringLiteral("Loopback Lighthouse"))) << p.dump();

    // The film's body: title, description, My List and the other film.
    ASSERT_TRUE(p.waitForItem("playerBrowseVodBody", named("playerBrowseVodBody"))) << p.dump();
    ASSERT_TRUE(browseText(p, "playerBrowseItemTitle", "Loopback Lighthouse")) << p.dump();
    ASSERT_TRUE(browseText(p, "playerBrowseItemDescription", QString::fromStdString(plot))) << p.dump();
    const auto isSecond = [](const QJsonObject &i) {
        return i.value("name").toString().startsWith("playerBrowseSuggestion") &&
               textsOf(i).contains("Loopback Harbour");
    };
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        std::optional<QJsonObject> panel;
        // The last successful round leaves the panel's state in the variable, so the rectangle
        // used below is the one measured after the resize took effect.
        ASSERT_TRUE(pollUntil([&] {
            panel = browseItem(p, "playerBrowsePanel");
            return panel && rectOf(*panel).right() + 1 == size.width() &&
                   rectOf(*panel).height() == size.height();
        })) << p.dump();
        QJsonObject row;
        ASSERT_TRUE(p.waitForItem("playerBrowseSuggestion", isSecond, &row)) << p.dump();
        const QRect face = rectOf(*panel);
        EXPECT_TRUE(face.contains(rectOf(row)));
        // Gathers the five named parts and then the suggestion row, six rectangles in all, to
        // compare each with the others. Indexes 0 to 4 follow the list below and 5 is the row.
        QList<QRect> parts;
        for (const QString &part :
             {QStringLiteral("playerBrowseItemTitle"), QStringLiteral("playerBrowseFacts"),
              QStringLiteral("playerBrowseItemDescription"), QStringLiteral("playerBrowseMyList"),
              QStringLiteral("playerBrowseClose")}) {
            const auto i = browseItem(p, part);
            ASSERT_TRUE(i) << part.toStdString() << p.dump();
            EXPECT_TRUE(face.contains(rectOf(*i))) << part.toStdString();
            parts.append(rectOf(*i));
        }
        parts.append(rectOf(row));
        // Starting the inner index at i + 1 takes each pair once, 15 pairs for six parts, and
        // never compares a part with itself. A message "1 over 2" means that the facts line and
        // the description share at least one pixel.
        for (int i = 0; i < parts.size(); ++i)
            for (int j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i].intersects(parts[j])) << i << " over " << j;
        const QImage grab(p.grab());
        ASSERT_EQ(grab.size(), size);
        ASSERT_TRUE(grab.save(QDir(artefacts).filePath(
            QStringLiteral("browse-film-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // A press on the other film plays it; the panel follows.
    ASSERT_TRUE(p.click("playerBrowseSuggestion", isSecond)) << p.dump();
    ASSERT_TRUE(browsePlays(p, QStringLiteral("Loopback Harbour"))) << p.dump();
    EXPECT_TRUE(p.waitForRoute("/player")) << p.dump();
    ASSERT_TRUE(browseText(p, "playerBrowseItemTitle", "Loopback Harbour")) << p.dump();
    // The two films have changed places: the one that was playing is now offered as a suggestion,
    // and the one just pressed has become the panel's title.
    ASSERT_TRUE(p.waitForItem("playerBrowseSuggestion", [](const QJsonObject &i) {
        return i.value("name").toString().startsWith("playerBrowseSuggestion") &&
               textsOf(i).contains("Loopback Lighthouse");
    })) << p.dump();
    // A series shares the suggestion list with the films but behaves differently when pressed: it
    // leaves the player for the series page, so the route is checked here and not the playback.
    const auto isSeries = [](const QJsonObject &i) {
        return i.value("name").toString().startsWith("playerBrowseSuggestion") &&
               textsOf(i).contains("Loopback Keepers");
    };
    ASSERT_TRUE(p.waitForItem("playerBrowseSuggestion", isSeries)) << p.dump();
    ASSERT_TRUE(p.click("playerBrowseSuggestion", isSeries)) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/series")) << p.dump();
    // The program is asked to end while it is on the series page, after playback was left by
    // navigation, and the reason for a failed exit goes into the message.
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
}

} // namespace kivo::test

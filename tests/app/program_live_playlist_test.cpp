/*
 * Runs the program on a display and checks what a playlist of channels leads to: a Recents list, a
 * film with its length and its resume point, and a refused catchup. Each test prepares what its
 * HTTP server hands out, playlist included, before it launches the program with a temporary home.
 * From there it acts through clicks and keys and reads the results back as JSON objects that
 * describe named items. The program answers in its own time, so conditions are mostly polled, and
 * a failed step prints a dump of the program's state.
 */
#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QJsonObject>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

// Without a state the result is an empty object, in which a position reads as 0 and a flag as
// false. A poll that asks too early therefore just goes round again.
QJsonObject recentsEngine(DrivenProgram &p) {
    const auto s = p.stateOf("playerChrome");
    return s ? s->value("playback").toObject().value("engine").toObject() : QJsonObject();
}

// The title is captured by value, so the matcher stays usable after the caller's string is gone.
// One of the row's texts has to equal the title as a whole; a longer text that merely holds it
// does not match.
ItemMatch rowShowing(const QString &title) {
    return [title](const QJsonObject &r) { return textsOf(r).contains(title); };
}

// Plays the channel of the list's row until the picture moves, then leaves the player.
bool playAndLeave(DrivenProgram &p, const QString &title) {
    QJsonObject row;
    // Finding the row, clicking it and reaching the player are retried as one step for up to 60 s.
    // The row is looked up anew in each round, so the click goes to its present place and a missed
    // click is made again. A position beyond 500 ms then shows that playback has really moved
    // before Escape is sent. The TV list must be on screen when this is called.
    return pollUntil(
               [&] {
                   return p.waitForItem("tvChannelRow:", rowShowing(title), &row, 2000) &&
                          p.input().click(row) && p.waitForRoute("/player", 5000);
               },
               60'000) &&
           pollUntil([&] { return recentsEngine(p).value("positionMs").toDouble() > 500; }) &&
           p.input().run({"key", "Escape"}) && p.waitForRoute("/tv");
}

// The titles of the visible channel rows, top to bottom.
QStringList channelRowTitles(DrivenProgram &p, const QStringList &known) {
    // A missing state gives an empty list, which a polling caller compares again later.
    const auto s = p.stateOf(QStringLiteral("tvChannelRow:"));
    QList<QJsonObject> rows;
    if (s)
        for (const QJsonObject &r : itemsOf(*s))
            if (r.value("visible").toBool())
                rows.append(r);
    // Sorting by y makes the result the order seen on screen, whatever order the state lists the
    // rows in.
    std::sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return a.value("y").toDouble() < b.value("y").toDouble();
    });
    // Titles are taken from the known ones, so a row that shows none of them adds nothing to the
    // result.
    QStringList out;
    for (const QJsonObject &r : rows)
        for (const QString &title : known)
            if (textsOf(r).contains(title))
                out.append(title);
    return out;
}

// The name is compared in full, and if several items carry it the last one counts. With none the
// object is empty, so its text reads as an empty string, which callers must tell apart from a real
// label.
QJsonObject timeLabel(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("playerTimeLabel"));
    QJsonObject out;
    if (s)
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("name").toString() == u"playerTimeLabel")
                out = i;
    return out;
}

// Expects the TV list with its toolbar on screen. It opens the filter sheet, picks the chip and
// closes the sheet again, so that the rows can be read and clicked afterwards.
bool showRecents(DrivenProgram &p) {
    return p.click("toolbarFilters") && p.click("liveFilterChip:2") && pollUntil([&] {
               const auto chip = p.stateOf(QStringLiteral("liveFilterChip:2"));
               return chip && !itemsOf(*chip).isEmpty();
           }) &&
           p.input().run({"key", "Escape"}) && pollUntil([&] {
               // The wait is turned round: a round in which the sheet cannot be found for 200 ms
               // counts as closed.
               return !p.waitForItem("liveFiltersSheet", named("liveFiltersSheet"), nullptr, 200);
           });
}

} // namespace

// Two channels played, one after the other, are the Recents list, the last
// one first, and stay so after a restart.
TEST(Program, ChannelsPlayedFillRecentsNewestFirstAcrossARestart) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    // Live windows of one-second segments over clips that do not start over
    // while the test runs.
    for (const char *name : {"alpha", "beta", "gamma"})
        ASSERT_TRUE(media.makeVideoHls(QStringLiteral("live/%1/index.m3u8").arg(name), 600, 1))
            << media.error.toStdString();
    // Serving begins before the live windows and the playlist are set up, since the playlist's
    // lines carry the server's URLs.
    media.serve();
    QByteArray playlist = "#EXTM3U\n";
    for (const char *name : {"alpha", "beta", "gamma"}) {
        // Each clip has two playlists: index.m3u8 with all its segments, and live.m3u8, the moving
        // window over it. The channel list names only the live one.
        const QString live = QStringLiteral("/live/%1/live.m3u8").arg(name);
        ASSERT_TRUE(media.serveLiveWindow(live, QStringLiteral("live/%1/index.m3u8").arg(name)))
            << media.error.toStdString();
        // The first letter is raised and the rest appended, so "alpha" becomes "Loopback Alpha".
        // The result must equal the entry in the titles below, because rows are found by their
        // whole text.
        const QByteArray title = "Loopback " + QByteArray(name).left(1).toUpper() + QByteArray(name).mid(1);
        playlist += "#EXTINF:-1 tvg-id=\"" + QByteArray(name) + "\" group-title=\"Loopback\"," + title +
                    "\n" + media.server.url(live).toUtf8() + "\n";
    }
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    // Gamma is among the known titles though it is not played, so its row would show up in the
    // comparison if Recents let it through.
    const QStringList titles{"Loopback Alpha", "Loopback Beta", "Loopback Gamma"};

    // One home serves both launches, which is how the second run can know what the first one
    // played. It is declared before the program object and so is destroyed after it.
    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    // A machine that cannot start the display skips the test instead of failing it.
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, media.server.url("/lists/tv.m3u")) && p.click("tvTab:1")) << p.dump();
    ASSERT_TRUE(playAndLeave(p, "Loopback Beta")) << p.dump();
    ASSERT_TRUE(playAndLeave(p, "Loopback Alpha")) << p.dump();

    ASSERT_TRUE(showRecents(p)) << p.dump();
    // Beta is played first and Alpha second, so newest first reads Alpha, Beta. Oldest first would
    // read Beta, Alpha and fail.
    const QStringList expected{"Loopback Alpha", "Loopback Beta"};
    ASSERT_TRUE(pollUntil([&] { return channelRowTitles(p, titles) == expected; }))
        << channelRowTitles(p, titles).join(", ").toStdString() << "\n"
        << p.dump();
    // The first run has to end before the second one starts on the same home.
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();

    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    // The playlist is not added again: the channels have to come from what the first run kept in
    // the home.
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("TV")) && p.waitForRoute("/tv") && p.click("tvTab:1"))
        << p.dump();
    // Gamma was not played, so its row shows that the full list has loaded before the Recents
    // filter is picked.
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", rowShowing("Loopback Gamma"))) << p.dump();
    ASSERT_TRUE(showRecents(p)) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return channelRowTitles(p, titles) == expected; }))
        << channelRowTitles(p, titles).join(", ").toStdString() << "\n"
        << p.dump();
}

// A film listed in a playlist as a channel plays with its length: the bar
// shows its duration, a click at 60 % goes 60 % in, and opened again later it
// starts where it was left.
TEST(Program, AFilmEntryOfAPlaylistShowsItsLengthAndResumesWhereItWasLeft) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    // Two minutes at 10 frames a second with a keyframe every 10 frames give a place to seek to in
    // each second. The faststart flag puts the index at the front of the file, so the length can
    // be read without fetching the end.
    ASSERT_TRUE(media.make(QStringLiteral("films/long.mp4"),
                           {"-f",      "lavfi",     "-i",        "testsrc=size=160x120:rate=10",
                            "-f",      "lavfi",     "-i",        "sine=frequency=440:sample_rate=44100",
                            "-t",      "120",       "-c:v",      "libx264",
                            "-preset", "ultrafast", "-g",        "10",
                            "-c:a",    "aac",       "-movflags", "+faststart"}))
        << media.error.toStdString();
    ASSERT_TRUE(media.makeVideoHls(QStringLiteral("live/other/index.m3u8"), 600, 1))
        << media.error.toStdString();
    media.serve();
    ASSERT_TRUE(media.serveLiveWindow("/live/other/live.m3u8", "live/other/index.m3u8"))
        << media.error.toStdString();
    // Both entries carry the length -1, so the playlist does not tell the film from the live
    // channel. The film's duration has to come from the file itself.
    const QByteArray playlist =
        "#EXTM3U\n#EXTINF:-1 tvg-id=\"film\" group-title=\"Loopback\",Loopback Film\n" +
        media.server.url("/films/long.mp4").toUtf8() +
        "\n#EXTINF:-1 tvg-id=\"other\" group-title=\"Loopback\",Loopback Other\n" +
        media.server.url("/live/other/live.m3u8").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, media.server.url("/lists/tv.m3u")) && p.click("tvTab:1")) << p.dump();
    QJsonObject row;
    ASSERT_TRUE(pollUntil(
        [&] {
            return p.waitForItem("tvChannelRow:", rowShowing("Loopback Film"), &row, 2000) &&
                   p.input().click(row) && p.waitForRoute("/player", 5000);
        },
        60'000))
        << p.dump();
    // The film lasts 120'000 ms; asking for more than 110'000 leaves room for a container length
    // that is not exact.
    ASSERT_TRUE(pollUntil([&] {
        const QJsonObject engine = recentsEngine(p);
        return engine.value("positionMs").toDouble() > 500 && engine.value("durationMs").toDouble() > 110'000;
    })) << p.dump();

    // The bar is a film's: elapsed time and the length, no LIVE.
    QJsonObject surface;
    ASSERT_TRUE(p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface)) << p.dump();
    const int overX = surface.value("screenX").toInt();
    const int overY = surface.value("screenY").toInt();
    // The x offset runs 1, 2, 0, 1 and so on, so two calls in a row never aim at the same point.
    // Each call is thus a real pointer move, which is also what --sync waits for.
    int nudge = 0;
    const auto wake = [&] {
        return p.input().run(
            {"mousemove", "--sync", QString::number(overX + (++nudge % 3)), QString::number(overY)});
    };
    // Filled by the poll below and read by the click position after it, so it must have been found
    // once before at60 is used.
    QJsonObject scrubber;
    ASSERT_TRUE(pollUntil(
        [&] {
            if (!wake())
                return false;
            // The first item is taken only if there is one; otherwise the empty object reads as
            // not visible and the round fails.
            const QJsonObject duration = [&] {
                const auto s = p.stateOf(QStringLiteral("playerDurationLabel"));
                return s && !itemsOf(*s).isEmpty() ? itemsOf(*s).front() : QJsonObject();
            }();
            // The label must be present as well as differ from LIVE, because a missing label reads
            // as empty and would pass the second check alone. The duration text 2:00 is the clip's
            // 120 s.
            const QString label = timeLabel(p).value("text").toString();
            return duration.value("visible").toBool() && duration.value("text").toString() == u"2:00" &&
                   !label.isEmpty() && label != u"LIVE" &&
                   p.waitForItem("playerScrubber", named("playerScrubber"), &scrubber, 500) &&
                   scrubber.value("enabled").toBool();
        },
        30'000))
        << p.dump();

    // A click at 60 % of the bar goes to 72 s.
    const auto at60 = [&] {
        // screenX is the middle of the item, so half the width is taken off to get the left edge.
        // With screenX 960 and width 1000 the edge is 460 and the click goes to 460 + 600 = 1060.
        const double left = scrubber.value("screenX").toDouble() - scrubber.value("width").toDouble() / 2;
        return QString::number(int(left + scrubber.value("width").toDouble() * 0.6));
    };
    // Each round wakes the controls, reads the bar's place again and clicks. If the position does
    // not arrive within 5 s, the whole click is repeated.
    ASSERT_TRUE(pollUntil(
        [&] {
            if (!wake() || !p.waitForItem("playerScrubber", named("playerScrubber"), &scrubber, 500) ||
                !p.input().run({"mousemove", "--sync", at60(),
                                QString::number(scrubber.value("screenY").toInt()), "click", "1"}))
                return false;
            return pollUntil(
                [&] {
                    // The range around 72'000 ms allows for a click that lands a little early and
                    // for the film playing on while it is polled.
                    const double at = recentsEngine(p).value("positionMs").toDouble();
                    return at > 66'000 && at < 90'000;
                },
                5000);
        },
        60'000))
        << p.dump();

    // Another channel plays in between; the film opens again where it was.
    ASSERT_TRUE(p.input().run({"key", "Escape"}) && p.waitForRoute("/tv")) << p.dump();
    // With another channel in the engine, the position read afterwards cannot be one left over
    // from the film's first showing.
    ASSERT_TRUE(playAndLeave(p, "Loopback Other")) << p.dump();
    ASSERT_TRUE(pollUntil(
        [&] {
            return p.waitForItem("tvChannelRow:", rowShowing("Loopback Film"), &row, 2000) &&
                   p.input().click(row) && p.waitForRoute("/player", 5000);
        },
        60'000))
        << p.dump();
    // No seek is made this time: a film opened from its beginning would report a position near 0,
    // not one beyond 66'000 ms.
    ASSERT_TRUE(pollUntil([&] {
        const QJsonObject engine = recentsEngine(p);
        return engine.value("positionMs").toDouble() > 66'000 && recentsEngine(p).value("playing").toBool();
    })) << p.dump();
}

// A playlist channel that declares days of archive but has no archive address
// the program can build: Start Over, on its row and in the guide's sheet of the
// programme airing now, and Play catchup of a programme that has ended, say
// that it is not available and play nothing.
TEST(Program, StartOverOfAPlaylistChannelWithoutAnArchiveAddressSaysSo) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    // The airing programme began 30 minutes ago and lasts an hour; the one before it ran the hour
    // up to that start. At 12:00 they are 11:30 to 12:30 and 10:30 to 11:30, so one is airing and
    // one has ended.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1800);
    // The offset is a fixed +0000, so the times passed in must be in UTC.
    const auto stamp = [](const QDateTime &t) { return t.toString("yyyyMMddHHmmss").toUtf8() + " +0000"; };
    const QByteArray guide = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                             "<channel id=\"arch\"><display-name>Loopback Archive</display-name></channel>\n"
                             "<programme start=\"" +
                             stamp(start) + "\" stop=\"" + stamp(start.addSecs(3600)) +
                             "\" channel=\"arch\"><title>Archive Morning</title></programme>\n"
                             "<programme start=\"" +
                             stamp(start.addSecs(-3600)) + "\" stop=\"" + stamp(start) +
                             "\" channel=\"arch\"><title>Archive Dawn</title></programme>\n</tv>\n";
    // The tvg-id equals the guide's channel id, which ties the programmes to this channel. The
    // archive address has a path prefix of its own, so a request for it can be told from one for
    // the live stream.
    const QByteArray playlist =
        "#EXTM3U url-tvg=\"" + server.url("/guide/tv.xml").toUtf8() +
        "\"\n#EXTINF:-1 tvg-id=\"arch\" catchup=\"default\" catchup-days=\"3\" catchup-source=\"" +
        server.url("/archive/arch.ts").toUtf8() + "?utc={utc}\" group-title=\"Loopback\",Loopback Archive\n" +
        server.url("/live/arch.ts").toUtf8() + "\n";
    server.route("GET", "/lists/tv.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    server.route("GET", "/guide/tv.xml", FakeResponse::text(guide, 200, "application/xml"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, server.url("/lists/tv.m3u")) && p.click("tvTab:1")) << p.dump();
    // Waits for the exact wording. The matcher holds its own copy of the text.
    const auto snack = [&](const QString &text) {
        return p.waitForItem("snackBarText", [text](const QJsonObject &i) {
            return i.value("name").toString() == u"snackBarText" && i.value("text").toString() == text;
        });
    };
    // Looks through the requests the server has recorded, so one call at the end covers all three
    // attempts.
    const auto archiveAsked = [&] {
        for (const RecordedRequest &req : server.requests())
            if (req.path.startsWith(QLatin1String("/archive/")))
                return true;
        return false;
    };

    // The row's Start Over.
    QJsonObject restart;
    // The button must be visible as well as present, since the click goes to its place on screen.
    ASSERT_TRUE(p.waitForItem(
        "tvRestart",
        [](const QJsonObject &i) {
            return i.value("name").toString() == u"tvRestart" && i.value("visible").toBool();
        },
        &restart))
        << p.dump();
    ASSERT_TRUE(p.input().click(restart));
    ASSERT_TRUE(snack(QStringLiteral("Start Over isn\u2019t available for this programme."))) << p.dump();

    // The guide's sheet of the programme airing now.
    ASSERT_TRUE(p.click("tvTab:2")) << p.dump();
    QJsonObject block;
    // The block's texts are joined and searched, so the title is found even inside a longer text.
    ASSERT_TRUE(p.waitForItem(
        "epgGuideBlock:",
        [](const QJsonObject &i) {
            return i.value("name").toString().startsWith("epgGuideBlock:") &&
                   textsOf(i).join(' ').contains("Archive Morning");
        },
        &block))
        << p.dump();
    ASSERT_TRUE(p.input().click(block));
    ASSERT_TRUE(p.click("epgProgramButton:startOver")) << p.dump();
    const QString noArchive = QStringLiteral("Catchup requires archive metadata on this channel.");
    ASSERT_TRUE(snack(noArchive)) << p.dump();
    EXPECT_TRUE(p.waitForRoute("/tv")) << p.dump();

    // Play catchup of the programme before it, reached from the airing one
    // by the keyboard, says the same once the first bar has gone.
    ASSERT_TRUE(pollUntil([&] {
        return !p.waitForItem("snackBarText", named("snackBarText"), nullptr, 200);
    }, 30'000)) << p.dump();
    // Clicking the airing block and closing its sheet again leaves the grid to be steered from
    // that block. The sheet must have gone before Left is pressed, so that the key reaches the
    // grid.
    ASSERT_TRUE(p.input().click(block));
    ASSERT_TRUE(p.waitForItem("epgProgramButton:startOver", named("epgProgramButton:startOver"))) << p.dump();
    ASSERT_TRUE(p.input().key("Escape"));
    ASSERT_TRUE(pollUntil([&] {
        return !p.waitForItem("epgProgramSheet", named("epgProgramSheet"), nullptr, 200);
    })) << p.dump();
    ASSERT_TRUE(p.input().key("Left"));
    // Return acts on the selection, so the earlier programme must be the selected one before it is
    // pressed.
    ASSERT_TRUE(p.waitForItem("epgGuideBlock:", [](const QJsonObject &i) {
        return i.value("name").toString().startsWith("epgGuideBlock:") && i.value("selected").toBool() &&
               textsOf(i).join(' ').contains("Archive Dawn");
    })) << p.dump();
    ASSERT_TRUE(p.input().key("Return"));
    ASSERT_TRUE(p.click("epgProgramButton:playCatchup")) << p.dump();
    ASSERT_TRUE(snack(noArchive)) << p.dump();
    EXPECT_TRUE(p.waitForRoute("/tv")) << p.dump();
    EXPECT_FALSE(archiveAsked()) << "an archive address was asked";
}

} // namespace kivo::test

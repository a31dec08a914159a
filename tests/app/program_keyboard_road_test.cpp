#include "program_support.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

// A key struck as a user strikes it; true once the window took it (the
// probe stamps each key press the window receives).
bool strike(DrivenProgram &p, const QString &key) {
    const auto stampOf = [&]() -> double {
        const auto w = p.probe().ask({{"ask", "watched"}});
        return w ? w->value("keyMs").toDouble(-1) : -2;
    };
    const double before = stampOf();
    if (before == -2 || !p.input().run({"key", key}))
        return false;
    return pollUntil([&] { return stampOf() != before; }, 20'000);
}

// What takes the keys now, from the probe's answer.
QJsonObject focusOf(const QJsonObject &state) {
    return state.value("window").toObject().value("focus").toObject();
}

// A visible item of `prefix` that `match` accepts holds the keyboard focus;
// with `inner`, the item that takes the keys lies inside it and `inner`
// accepts that one.
bool focused(DrivenProgram &p, const QString &prefix, const ItemMatch &match, const ItemMatch &inner = {}) {
    const auto s = p.stateOf(prefix);
    if (!s)
        return false;
    const QJsonObject focus = focusOf(*s);
    if (inner && (focus.isEmpty() || !inner(focus)))
        return false;
    const QPoint centre = rectOf(focus).center();
    for (const QJsonObject &item : itemsOf(*s))
        if (item.value("visible").toBool() && match(item) &&
            (item.value("activeFocus").toBool() || (inner && rectOf(item).contains(centre))))
            return true;
    return false;
}

// Strikes `key` until the item holds the focus; false after `most` strikes.
bool strikeUntilFocused(DrivenProgram &p, const QString &key, const QString &prefix, const ItemMatch &match,
                        int most = 40, const ItemMatch &inner = {}) {
    // The screen may still be laying out: the item shows first.
    if (!p.waitForItem(prefix, match))
        return false;
    for (int i = 0; i <= most; ++i) {
        if (focused(p, prefix, match, inner))
            return true;
        if (i < most && !strike(p, key))
            return false;
    }
    return false;
}

bool tabTo(DrivenProgram &p, const QString &name) {
    return strikeUntilFocused(p, QStringLiteral("Tab"), name, named(name));
}

// Tabs to a text field and types into it until it shows the text.
bool tabAndType(DrivenProgram &p, const QString &field, const QString &text) {
    if (!tabTo(p, field) || !p.input().type(text))
        return false;
    return p.waitForItem(field, [&](const QJsonObject &i) {
        return i.value("name").toString() == field &&
               (i.value("hidden").toBool() || i.value("text").toString() == text);
    });
}

QJsonObject roadPlaybackOf(DrivenProgram &p) {
    const auto s = p.stateOf("-");
    return s ? s->value("playback").toObject() : QJsonObject();
}

// The session plays the channel of this title and its engine runs.
bool plays(DrivenProgram &p, const QString &title) {
    return pollUntil([&] {
        const QJsonObject playback = roadPlaybackOf(p);
        const QJsonObject engine = playback.value("engine").toObject();
        return playback.value("title").toString() == title && engine.value("playing").toBool() &&
               engine.value("positionMs").toDouble() > 500;
    });
}

ItemMatch rowOf(const QString &title) {
    return [title](const QJsonObject &r) {
        return r.value("name").toString().startsWith("tvChannelRow:") && textsOf(r).contains(title);
    };
}

ItemMatch roadChoiceShowing(const QString &text) {
    return [text](const QJsonObject &item) { return textsOf(item).contains(text); };
}

// A five-minute stream with English and French subtitles (neither a default).
bool makeChannelStream(GeneratedMedia &media) {
    media.writeText(QStringLiteral("en.srt"), "1\n00:00:00,000 --> 00:10:00,000\nHello there\n");
    media.writeText(QStringLiteral("fr.srt"), "1\n00:00:00,000 --> 00:10:00,000\nBonjour\n");
    const QString dir = media.dir.path();
    return media.make(QStringLiteral("channel.mkv"),
                      {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                       "sine=frequency=440", "-i", dir + "/en.srt", "-i", dir + "/fr.srt", "-t", "300", "-map",
                       "0:v", "-map", "1:a", "-map", "2:s", "-map", "3:s", "-c:v", "libx264", "-preset",
                       "ultrafast", "-g", "10", "-c:a", "aac", "-c:s", "srt", "-metadata:s:s:0", "language=eng",
                       "-metadata:s:s:1", "language=fre", "-disposition:s:0", "0", "-disposition:s:1", "0",
                       "-f", "matroska"});
}

// A panel of one News category with two channels, both the stream above.
void answerAsAPanel(FakeXtreamPanel &panel, const GeneratedMedia &media) {
    panel.onAction("get_live_categories", R"([{"category_id":"1","category_name":"News"}])");
    panel.onAction("get_live_streams", R"([
        {"num":1,"name":"Panel One","stream_type":"live","stream_id":501,"epg_channel_id":"one.panel",
         "category_id":"1","tv_archive":0},
        {"num":2,"name":"Panel Two","stream_type":"live","stream_id":502,"epg_channel_id":"two.panel",
         "category_id":"1","tv_archive":0}])");
    // Each channel's guide: the programme on now (from half an hour ago) and the next.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1800);
    const FakeHandler shortGuide = [start](const RecordedRequest &req) {
        const bool one = panelParam(req, "stream_id") == u"501";
        const QString id = one ? QStringLiteral("one.panel") : QStringLiteral("two.panel");
        QJsonArray listings;
        const QStringList titles = one ? QStringList{"Panel Headlines", "Panel Weather"}
                                       : QStringList{"Panel Match", "Panel Review"};
        for (int i = 0; i < 2; ++i) {
            const QDateTime from = start.addSecs(i * 3600);
            listings.append(QJsonObject{{"id", QString::number(from.toSecsSinceEpoch())},
                                        {"epg_id", id},
                                        {"channel_id", id},
                                        {"title", QString::fromLatin1(titles[i].toUtf8().toBase64())},
                                        {"start_timestamp", QString::number(from.toSecsSinceEpoch())},
                                        {"stop_timestamp", QString::number(from.addSecs(3600).toSecsSinceEpoch())},
                                        {"now_playing", i == 0 ? 1 : 0},
                                        {"has_archive", 0}});
        }
        return FakeResponse::json(QJsonDocument(QJsonObject{{"epg_listings", listings}}).toJson());
    };
    panel.onAction("get_short_epg", shortGuide);
    panel.onAction("get_simple_data_table", shortGuide);
    const auto stamp = [](const QDateTime &t) { return t.toString("yyyyMMddHHmmss").toUtf8() + " +0000"; };
    QByteArray xmltv = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                       "<channel id=\"one.panel\"><display-name>Panel One</display-name></channel>\n"
                       "<channel id=\"two.panel\"><display-name>Panel Two</display-name></channel>\n";
    const char *programmes[][3] = {{"one.panel", "Panel Headlines", "Panel Weather"},
                                   {"two.panel", "Panel Match", "Panel Review"}};
    for (const auto &c : programmes)
        for (int i = 0; i < 2; ++i)
            xmltv += "<programme start=\"" + stamp(start.addSecs(i * 3600)) + "\" stop=\"" +
                     stamp(start.addSecs((i + 1) * 3600)) + "\" channel=\"" + c[0] + "\"><title>" + c[1 + i] +
                     "</title></programme>\n";
    panel.server.route("*", "/xmltv.php", FakeResponse::text(xmltv + "</tv>\n", 200, "application/xml"));
    const QString file = media.dir.filePath(QStringLiteral("channel.mkv"));
    panel.server.route("GET", "/live/*", [file](const RecordedRequest &req) {
        QFile stream(file);
        if (!stream.open(QIODevice::ReadOnly))
            return FakeResponse::withStatus(404);
        return FakeResponse::bytesWithRange(req, stream.readAll(), "video/x-matroska");
    });
}

} // namespace

// The live road by keys alone (Tab, arrows, Return, Escape): the welcome
// form adds an Xtream panel, the Channels tab opens a channel, the player's
// browse panel changes it, the tracks panel (S) picks the French subtitles,
// Escape leaves the player while the channel goes on, and the Guide tab's
// grid opens a programme's sheet.
TEST(Program, TheLiveRoadByKeyboardAlone) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    ASSERT_TRUE(makeChannelStream(media)) << media.error.toStdString();
    const QString password = QStringLiteral("panelsecret77");
    FakeXtreamPanel panel(QStringLiteral("viewer"), password);
    answerAsAPanel(panel, media);

    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource"))) << p.dump();
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));

    // The welcome screen's add action, the Xtream tile, the form.
    ASSERT_TRUE(tabTo(p, "welcomeAddSource")) << p.dump();
    ASSERT_TRUE(strike(p, "Return"));
    ASSERT_TRUE(tabTo(p, "typeTile:xtream")) << p.dump();
    ASSERT_TRUE(strike(p, "Return"));
    ASSERT_TRUE(tabAndType(p, "nameField", "Loopback Panel")) << p.dump();
    ASSERT_TRUE(tabAndType(p, "serverField:input", panel.base())) << p.dump();
    ASSERT_TRUE(tabAndType(p, "usernameField:input", "viewer")) << p.dump();
    ASSERT_TRUE(tabAndType(p, "passwordField:input", password)) << p.dump();
    // Return in the password field saves the form.
    ASSERT_TRUE(strike(p, "Return"));
    ASSERT_TRUE(p.waitForItem("railItem:", [](const QJsonObject &i) { return i.value("label").toString() == u"TV"; }))
        << p.dump();

    // The rail's TV entry, then the Channels tab.
    ASSERT_TRUE(strikeUntilFocused(p, "Tab", "railItem:",
                                   [](const QJsonObject &i) { return i.value("label").toString() == u"TV"; }))
        << p.dump();
    ASSERT_TRUE(strike(p, "Return"));
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    ASSERT_TRUE(tabTo(p, "tvTab:1")) << p.dump();
    ASSERT_TRUE(strike(p, "Return"));

    // The row's tile, not its star button.
    const ItemMatch tile = named(QStringLiteral("desktopHoverTile"));
    // Into the list, Down to the second row and back Up to the first: Return plays it.
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", rowOf("Panel Two"))) << p.dump();
    ASSERT_TRUE(strikeUntilFocused(p, "Tab", "tvChannelRow:", rowOf("Panel One"), 40, tile)) << p.dump();
    ASSERT_TRUE(strikeUntilFocused(p, "Down", "tvChannelRow:", rowOf("Panel Two"), 1, tile)) << p.dump();
    ASSERT_TRUE(strikeUntilFocused(p, "Up", "tvChannelRow:", rowOf("Panel One"), 1, tile)) << p.dump();
    ASSERT_TRUE(strike(p, "Return"));
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    ASSERT_TRUE(plays(p, "Panel One")) << p.dump();

    // The browse panel beside the picture: Tab reaches the other channel of
    // the category, Return plays it.
    ASSERT_TRUE(p.waitForItem("playerBrowsePeer0", [](const QJsonObject &i) {
        return i.value("name").toString() == u"playerBrowsePeer0" && textsOf(i).contains("Panel Two");
    })) << p.dump();
    ASSERT_TRUE(tabTo(p, "playerBrowsePeer0")) << p.dump();
    ASSERT_TRUE(strike(p, "Return"));
    ASSERT_TRUE(plays(p, "Panel Two")) << p.dump();
    EXPECT_TRUE(p.waitForRoute("/player")) << p.dump();

    // S opens the tracks panel; the arrows reach the subtitles row and the
    // French choice, Return takes each.
    ASSERT_TRUE(strike(p, "s"));
    ASSERT_TRUE(strikeUntilFocused(p, "Down", "playerSettingsRow:", named("playerSettingsRow:subs"), 8))
        << p.dump();
    ASSERT_TRUE(strike(p, "Return"));
    ASSERT_TRUE(p.waitForItem("playerSettingsChoice:", roadChoiceShowing(QStringLiteral("Fran\u00e7ais")))) << p.dump();
    ASSERT_TRUE(strikeUntilFocused(p, "Down", "playerSettingsChoice:", roadChoiceShowing(QStringLiteral("Fran\u00e7ais")), 6))
        << p.dump();
    ASSERT_TRUE(strike(p, "Return"));
    ASSERT_TRUE(pollUntil([&] {
        return roadPlaybackOf(p).value("engine").toObject().value("subtitleTrack").toString() == u"2";
    })) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("playerSettingsPanel");
        return s && itemsOf(*s).isEmpty();
    })) << p.dump();

    // Escape leaves the player; the channel goes on under the mini player.
    ASSERT_TRUE(strike(p, "Escape"));
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    EXPECT_TRUE(pollUntil([&] {
        const QJsonObject playback = roadPlaybackOf(p);
        return playback.value("title").toString() == u"Panel Two" &&
               playback.value("engine").toObject().value("playing").toBool();
    })) << p.dump();

    // The Guide tab's grid: Tab reaches it, its cursor starts on the first
    // row's programme airing now; Right, Down and Return open the next
    // programme of the second row.
    ASSERT_TRUE(tabTo(p, "tvTab:2")) << p.dump();
    ASSERT_TRUE(strike(p, "Return"));
    const auto block = [](const QString &title) {
        return [title](const QJsonObject &i) {
            return i.value("name").toString().startsWith("epgGuideBlock:") && textsOf(i).contains(title);
        };
    };
    ASSERT_TRUE(p.waitForItem("epgGuideBlock:", block("Panel Review"))) << p.dump();
    ASSERT_TRUE(tabTo(p, "epgGuideGrid")) << p.dump();
    const auto cursorOn = [&](const QString &title) {
        return p.waitForItem("epgGuideBlock:", [&](const QJsonObject &i) {
            return block(title)(i) && i.value("selected").toBool();
        });
    };
    // The channel played last may lead the list.
    QJsonObject first;
    ASSERT_TRUE(p.waitForItem("epgGuideBlock:0:", [](const QJsonObject &i) {
        return i.value("selected").toBool() &&
               (textsOf(i).contains("Panel Headlines") || textsOf(i).contains("Panel Match"));
    }, &first)) << p.dump();
    const bool oneFirst = textsOf(first).contains("Panel Headlines");
    const QString next = oneFirst ? QStringLiteral("Panel Weather") : QStringLiteral("Panel Review");
    const QString below = oneFirst ? QStringLiteral("Panel Review") : QStringLiteral("Panel Weather");
    ASSERT_TRUE(strike(p, "Right"));
    ASSERT_TRUE(cursorOn(next)) << p.dump();
    ASSERT_TRUE(strike(p, "Down"));
    ASSERT_TRUE(cursorOn(below)) << p.dump();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/keyboard-road");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] {
            const auto s = p.stateOf(QStringLiteral("-"));
            const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
            return w.value("width").toInt() == size.width() && w.value("height").toInt() == size.height();
        }));
        ASSERT_TRUE(cursorOn(below)) << p.dump();
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(artefacts).filePath(QStringLiteral("guide-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(strike(p, "Return"));
    ASSERT_TRUE(p.waitForItem("epgProgramTitle", [&](const QJsonObject &i) {
        return i.value("name").toString() == u"epgProgramTitle" && i.value("text").toString() == below;
    })) << p.dump();
    ASSERT_TRUE(strike(p, "Escape"));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("epgProgramTitle");
        const QList<QJsonObject> titles = s ? itemsOf(*s) : QList<QJsonObject>();
        return s && std::none_of(titles.begin(), titles.end(),
                                 [](const QJsonObject &i) { return i.value("visible").toBool(); });
    })) << p.dump();
    EXPECT_FALSE(p.probe().seen().contains(password.toUtf8())) << "the probe reported the panel's password";
    EXPECT_TRUE(p.running()) << "the program ended";
}

} // namespace kivo::test

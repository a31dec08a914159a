#include "program_support.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QFile>
#include <QJsonObject>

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

QJsonObject playbackOf(DrivenProgram &p) {
    const auto s = p.stateOf("-");
    return s ? s->value("playback").toObject() : QJsonObject();
}

// The session plays the channel of this title and its engine runs.
bool plays(DrivenProgram &p, const QString &title) {
    return pollUntil([&] {
        const QJsonObject playback = playbackOf(p);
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

ItemMatch showing(const QString &text) {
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
// Escape leaves the player while the channel goes on in the mini player.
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
    ASSERT_TRUE(p.waitForItem("playerSettingsChoice:", showing(QStringLiteral("Fran\u00e7ais")))) << p.dump();
    ASSERT_TRUE(strikeUntilFocused(p, "Down", "playerSettingsChoice:", showing(QStringLiteral("Fran\u00e7ais")), 6))
        << p.dump();
    ASSERT_TRUE(strike(p, "Return"));
    ASSERT_TRUE(pollUntil([&] {
        return playbackOf(p).value("engine").toObject().value("subtitleTrack").toString() == u"2";
    })) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("playerSettingsPanel");
        return s && itemsOf(*s).isEmpty();
    })) << p.dump();

    // Escape leaves the player; the channel goes on under the mini player.
    ASSERT_TRUE(strike(p, "Escape"));
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    EXPECT_TRUE(pollUntil([&] {
        const QJsonObject playback = playbackOf(p);
        return playback.value("title").toString() == u"Panel Two" &&
               playback.value("engine").toObject().value("playing").toBool();
    })) << p.dump();
    EXPECT_FALSE(p.probe().seen().contains(password.toUtf8())) << "the probe reported the panel's password";
    EXPECT_TRUE(p.running()) << "the program ended";
}

} // namespace kivo::test

#include "program_support.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "support/fake_http_server.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "widgets/tv/tv_back_gate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

const char *const kUpNextUser = "upnextviewer";
const char *const kUpNextPassword = "upnextsecret7";

// A panel with one series of two 40-second HLS episodes.
void answerAsASeriesPanel(FakeXtreamPanel &panel, const QString &hlsDir) {
    panel.onAction("get_live_categories", "[]");
    panel.onAction("get_live_streams", "[]");
    panel.onAction("get_vod_categories", "[]");
    panel.onAction("get_vod_streams", "[]");
    panel.onAction("get_series_categories", R"([{"category_id":"4","category_name":"Shows"}])");
    panel.onAction("get_series", R"([{"num":1,"name":"Beacon Tales","series_id":811,"category_id":"4",
        "genre":"Drama","plot":"Two short chapters from loopback."}])");
    panel.onAction("get_series_info", R"({
        "info": {"name": "Beacon Tales", "genre": "Drama", "plot": "Two short chapters from loopback."},
        "seasons": [{"season_number": 1, "name": "Season 1"}],
        "episodes": {"1": [
            {"id": "9101", "episode_num": 1, "title": "Beacon Tales - Dusk", "container_extension": "m3u8"},
            {"id": "9102", "episode_num": 2, "title": "Beacon Tales - Dawn", "container_extension": "m3u8"}]}})");
    // Every episode's playlist is the one clip; its segments sit beside it.
    panel.server.route("GET", "/series/*", [hlsDir](const RecordedRequest &req) {
        const QString name = QFileInfo(req.path).fileName();
        QFile f(QDir(hlsDir).filePath(name.endsWith(QLatin1String(".m3u8")) ? QStringLiteral("index.m3u8") : name));
        if (!f.open(QIODevice::ReadOnly))
            return FakeResponse::text("missing", 404);
        const QByteArray body = f.readAll();
        return name.endsWith(QLatin1String(".m3u8")) ? FakeResponse::text(body, 200, "application/vnd.apple.mpegurl")
                                                     : FakeResponse::bytesWithRange(req, body, "video/mp2t");
    });
}

std::optional<QJsonObject> shownItem(DrivenProgram &p, const QString &name) {
    const auto s = p.stateOf(name);
    if (s)
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("name").toString() == name && i.value("visible").toBool() && i.value("width").toDouble() > 0)
                return i;
    return std::nullopt;
}

QJsonObject upNextPlayback(DrivenProgram &p) {
    const auto s = p.stateOf("-");
    return s ? s->value("playback").toObject() : QJsonObject();
}

// The name of the item that holds the focus.
QString focusedName(DrivenProgram &p) {
    const auto s = p.stateOf("-");
    return s ? s->value("window").toObject().value("focus").toObject().value("name").toString() : QString();
}

ItemMatch showingText(const QString &title) {
    return [title](const QJsonObject &i) { return textsOf(i).join(' ').contains(title); };
}

} // namespace

// An episode of a series plays on the TV layout: the info bar shows over
// the picture; 25 s before the end the up-next card appears beside it with
// the next episode, counting down; Back dismisses the card, Back hides the
// bar and Back leaves the player. Grabs of the bar with the card at
// 1280x720 and 1920x1080 stay in the build tree (test-artefacts/tv-up-next).
TEST(Program, TvUpNextCardAndInfoBarOfAnEpisodeUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls(QStringLiteral("clip/index.m3u8"), 40, 2)) << media.error.toStdString();
    FakeXtreamPanel panel(QString::fromLatin1(kUpNextUser), QString::fromLatin1(kUpNextPassword));
    answerAsASeriesPanel(panel, media.dir.filePath(QStringLiteral("clip")));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/tv-up-next");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();

    // The panel, added through the form of the desktop layout.
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource")) && p.waitForWindow() &&
                p.input().resizeWindow(p.windowId(), 1280, 720) && p.click("welcomeAddSource") &&
                p.click("typeTile:", named("typeTile:xtream")) && p.typeInto("nameField", "Up Next Panel") &&
                p.typeInto("serverField:input", panel.base()) &&
                p.typeInto("usernameField:input", QString::fromLatin1(kUpNextUser)) &&
                p.typeInto("passwordField:input", QString::fromLatin1(kUpNextPassword)) && p.click("saveButton"))
        << p.dump();
    ASSERT_TRUE(openHome(p, 20'000)) << p.dump();
    ASSERT_TRUE(p.waitForItem("homeTile:series:", showingText("Beacon Tales"), nullptr, 150'000)) << p.dump();
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString();

    // The TV layout: the series page, its first episode.
    p.extraEnvironment.insert(QStringLiteral("KIVO_UI"), QStringLiteral("tv"));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow() && p.input().resizeWindow(p.windowId(), 1280, 720)) << p.dump();
    ASSERT_TRUE(p.waitForItem("homeTile:series:", showingText("Beacon Tales"), nullptr, 60'000)) << p.dump();
    ASSERT_TRUE(p.click("homeTile:series:", showingText("Beacon Tales"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/series")) << p.dump();
    ASSERT_TRUE(p.waitForItem("episodeCard:0", named("episodeCard:0"), nullptr, 60'000)) << p.dump();
    ASSERT_TRUE(p.click("episodeCard:0")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        return upNextPlayback(p).value("engine").toObject().value("positionMs").toDouble() > 1000;
    }, 60'000)) << p.dump();
    EXPECT_EQ(upNextPlayback(p).value("title").toString(), u"Beacon Tales - Dusk");

    // Select opens the info bar's quick access on its play button; Back
    // hides the bar and the player stays.
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    ASSERT_TRUE(pollUntil([&] { return shownItem(p, "tvVodInfoBar").has_value(); })) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return focusedName(p) == u"tvPlayerPlayPause"; })) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] { return !shownItem(p, "tvVodInfoBar"); })) << p.dump();
    EXPECT_TRUE(p.waitForRoute("/player")) << p.dump();

    // 25 s before the end the card shows over the bar with the next episode.
    ASSERT_TRUE(pollUntil([&] { return shownItem(p, "tvUpNextCard").has_value(); }, 60'000)) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return shownItem(p, "tvVodInfoBar").has_value(); })) << p.dump();
    ASSERT_TRUE(p.waitForItem("tvUpNextTitle", [](const QJsonObject &i) {
        return i.value("text").toString() == u"Beacon Tales - Dawn";
    })) << QJsonDocument(*p.stateOf("tvUpNext")).toJson().toStdString();
    ASSERT_TRUE(p.waitForItem("tvUpNextMeta", [](const QJsonObject &i) {
        return i.value("text").toString().startsWith(u"S01E02");
    })) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return focusedName(p) == u"tvUpNextPlayNow"; })) << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        ASSERT_TRUE(pollUntil([&] {
            const auto bar = shownItem(p, "tvVodInfoBar");
            return bar && rectOf(*bar).width() == size.width() && rectOf(*bar).height() == size.height();
        })) << p.dump();
        const auto card = shownItem(p, "tvUpNextCard");
        ASSERT_TRUE(card) << p.dump();
        const QRect screen(0, 0, size.width(), size.height());
        EXPECT_TRUE(screen.contains(rectOf(*card)));
        for (const char *part : {"tvVodInfoTitle", "tvVodInfoBottom"}) {
            const auto i = shownItem(p, part);
            ASSERT_TRUE(i) << part << p.dump();
            EXPECT_TRUE(screen.contains(rectOf(*i))) << part;
            EXPECT_FALSE(rectOf(*i).intersects(rectOf(*card))) << part << " under the card";
        }
        const QImage grab(p.grab());
        ASSERT_EQ(grab.size(), size);
        ASSERT_TRUE(grab.save(QDir(artefacts).filePath(
            QStringLiteral("up-next-%1x%2.png").arg(size.width()).arg(size.height()))));
    }

    // Back dismisses the card, then hides the bar, then leaves the player.
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] { return !shownItem(p, "tvUpNextCard"); })) << p.dump();
    EXPECT_TRUE(shownItem(p, "tvVodInfoBar").has_value());
    EXPECT_EQ(upNextPlayback(p).value("title").toString(), u"Beacon Tales - Dusk");
    // A back right after one that closed something is absorbed: each next
    // press comes after that window.
    QThread::msleep(2 * TvBackGate::kAbsorbMs);
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] { return !shownItem(p, "tvVodInfoBar"); })) << p.dump();
    QThread::msleep(2 * TvBackGate::kAbsorbMs);
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("-");
        return s && !s->value("route").toString().startsWith(u"/player");
    })) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

} // namespace kivo::test

#include "program_support.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "support/fake_http_server.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

const char *const kRoadUser = "roadviewer";
const char *const kRoadPassword = "roadsecret42";

// A panel with three films in one category and a series of one season of
// three short episodes; the streams are files made by ffmpeg.
void answerAsAFilmsAndSeriesPanel(FakeXtreamPanel &panel, const QByteArray &film, const QByteArray &episode) {
    panel.onAction("get_live_categories", "[]");
    panel.onAction("get_live_streams", "[]");
    panel.onAction("get_vod_categories", R"([{"category_id":"3","category_name":"Films"}])");
    panel.onAction("get_vod_streams", R"([
        {"num":1,"name":"Harbour Lights","stream_type":"movie","stream_id":701,"category_id":"3",
         "container_extension":"mp4","added":"1700000300"},
        {"num":2,"name":"Meadow Days","stream_type":"movie","stream_id":702,"category_id":"3",
         "container_extension":"mp4","added":"1700000200"},
        {"num":3,"name":"Orbit Nights","stream_type":"movie","stream_id":703,"category_id":"3",
         "container_extension":"mp4","added":"1700000100"}])");
    panel.onAction("get_series_categories", R"([{"category_id":"4","category_name":"Shows"}])");
    panel.onAction("get_series", R"([{"num":1,"name":"Lantern Saga","series_id":801,"category_id":"4",
        "genre":"Drama","plot":"A saga served from loopback."}])");
    panel.onAction("get_series_info", R"({
        "info": {"name": "Lantern Saga", "genre": "Drama", "plot": "A saga served from loopback."},
        "seasons": [{"season_number": 1, "name": "Season 1"}],
        "episodes": {"1": [
            {"id": "9001", "episode_num": 1, "title": "Lantern Saga - Chapter 1", "container_extension": "mp4"},
            {"id": "9002", "episode_num": 2, "title": "Lantern Saga - Chapter 2", "container_extension": "mp4"},
            {"id": "9003", "episode_num": 3, "title": "Lantern Saga - Chapter 3", "container_extension": "mp4"}]}})");
    panel.server.route("GET", "/movie/*", [film](const RecordedRequest &req) {
        return FakeResponse::bytesWithRange(req, film, "video/mp4");
    });
    panel.server.route("GET", "/series/*", [episode](const RecordedRequest &req) {
        return FakeResponse::bytesWithRange(req, episode, "video/mp4");
    });
}

int streamRequests(const FakeXtreamPanel &panel, const QString &path) {
    int n = 0;
    for (const RecordedRequest &req : panel.server.requests())
        if (req.path == path)
            ++n;
    return n;
}

QJsonObject playbackOf(DrivenProgram &p) {
    const auto s = p.stateOf("playerChrome");
    return s ? s->value("playback").toObject() : QJsonObject();
}

double positionOf(DrivenProgram &p) {
    return playbackOf(p).value("engine").toObject().value("positionMs").toDouble();
}

// The share of a film of `durationSeconds` that a tile's progress label
// tells: "N% watched", or the time left.
std::optional<double> watchedShare(const QString &label, double durationSeconds) {
    static const QRegularExpression percent(QStringLiteral("(\\d+)\\s*%"));
    static const QRegularExpression minutes(QStringLiteral("(\\d+)\\s*m(in)?\\b"));
    if (const auto m = percent.match(label); m.hasMatch())
        return m.captured(1).toDouble() / 100.0;
    if (const auto m = minutes.match(label); m.hasMatch())
        return 1.0 - m.captured(1).toDouble() * 60.0 / durationSeconds;
    return std::nullopt;
}

ItemMatch showing(const QString &title) {
    return [title](const QJsonObject &i) { return textsOf(i).join(' ').contains(title); };
}

} // namespace

// A new user's road through films and series: an Xtream panel added through
// the form on a fresh data folder; the home's film shelf; the catalogue opens
// a film's title page, whose Play starts it; left at about 40 % it leads
// continue watching at that progress, and after a restart it resumes there;
// the series opens on its season, an episode plays and the next one follows.
// Grabs stay in the build tree (test-artefacts/road).
TEST(Program, AFilmAndASeriesOfAnXtreamPanelPlayResumeAndFollowOn) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    constexpr double kFilmSeconds = 300;
    GeneratedMedia media;
    ASSERT_TRUE(media.make(QStringLiteral("film.mp4"),
                           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100", "-t", QString::number(kFilmSeconds),
                            "-c:v", "libx264", "-preset", "ultrafast", "-g", "20", "-c:a", "aac"}))
        << media.error.toStdString();
    ASSERT_TRUE(media.make(QStringLiteral("episode.mp4"),
                           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100", "-t", "8", "-c:v", "libx264", "-preset",
                            "ultrafast", "-c:a", "aac"}))
        << media.error.toStdString();
    QFile filmFile(media.dir.filePath("film.mp4"));
    QFile episodeFile(media.dir.filePath("episode.mp4"));
    ASSERT_TRUE(filmFile.open(QIODevice::ReadOnly) && episodeFile.open(QIODevice::ReadOnly));
    FakeXtreamPanel panel(QString::fromLatin1(kRoadUser), QString::fromLatin1(kRoadPassword));
    answerAsAFilmsAndSeriesPanel(panel, filmFile.readAll(), episodeFile.readAll());
    const QString filmPath = QStringLiteral("/movie/%1/%2/701.mp4").arg(kRoadUser, kRoadPassword);

    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/road");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    const auto grabAs = [&](DrivenProgram &p, const QString &name) {
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), QSize(1280, 720));
        ASSERT_TRUE(image.save(QDir(artefacts).filePath(name + QStringLiteral("-1280x720.png"))));
    };

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();

    // The panel, added through the form.
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource")) && p.waitForWindow() &&
                p.input().resizeWindow(p.windowId(), 1280, 720) && p.click("welcomeAddSource") &&
                p.click("typeTile:", named("typeTile:xtream")) && p.typeInto("nameField", "Road Panel") &&
                p.typeInto("serverField:input", panel.base()) &&
                p.typeInto("usernameField:input", QString::fromLatin1(kRoadUser)) &&
                p.typeInto("passwordField:input", QString::fromLatin1(kRoadPassword)) && p.click("saveButton"))
        << p.dump();
    ASSERT_TRUE(openHome(p, 20'000)) << p.dump();

    // The home's film shelf.
    ASSERT_TRUE(p.waitForItem("homeTile:movies:", showing("Harbour Lights"), nullptr, 150'000)) << p.dump();
    ASSERT_TRUE(p.waitForItem("homeShelfHeader:movies", named("homeShelfHeader:movies"))) << p.dump();

    // The catalogue opens the film's title page.
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("Catalog"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/catalog")) << p.dump();
    ASSERT_TRUE(p.waitForItem("catalogTile:", showing("Harbour Lights"), nullptr, 60'000)) << p.dump();
    ASSERT_TRUE(p.click("catalogTile:", showing("Harbour Lights"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/title")) << p.dump();
    ASSERT_TRUE(p.waitForItem("titleDetailTitle", [](const QJsonObject &i) {
        return i.value("text").toString() == u"Harbour Lights";
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem("titleDetailPlay", named("titleDetailPlay"))) << p.dump();
    ASSERT_NO_FATAL_FAILURE(grabAs(p, "title"));

    // Play starts it; the player's "4" key takes it to 40 %, and it is left there.
    ASSERT_TRUE(p.click("titleDetailPlay")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return positionOf(p) > 1000; })) << p.dump();
    EXPECT_GE(streamRequests(panel, filmPath), 1);
    ASSERT_TRUE(p.input().run({"key", "4"})) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const double at = positionOf(p) / 1000.0 / kFilmSeconds;
        return at > 0.38 && at < 0.47;
    })) << p.dump();
    // Paused, so the position left is the one read here however slow the leaving is.
    ASSERT_TRUE(p.input().run({"key", "k"}) && pollUntil([&] {
        return !playbackOf(p).value("engine").toObject().value("playing").toBool(true);
    })) << p.dump();
    const double leftAt = positionOf(p) / 1000.0;
    ASSERT_TRUE(p.input().run({"key", "Escape"}) && p.waitForRoute("/title")) << p.dump();

    // Continue watching leads with it, at that progress.
    ASSERT_TRUE(p.input().run({"key", "Escape"}) && pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        return s && s->value("route").toString() == u"/catalog";
    })) << p.dump();
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("Home")) && p.waitForRoute("/home")) << p.dump();
    QJsonObject resumeTile;
    ASSERT_TRUE(p.waitForItem("homeTile:continueWatching:0", showing("Harbour Lights"), &resumeTile, 30'000))
        << p.dump();
    QJsonObject label;
    ASSERT_TRUE(p.waitForItem("tileProgressLabel", [&](const QJsonObject &i) {
        return i.value("name").toString() == u"tileProgressLabel" && i.value("visible").toBool() &&
               rectOf(resumeTile).contains(rectOf(i)) && !i.value("text").toString().isEmpty();
    }, &label)) << p.dump();
    // "N% watched" within a percent, "Nm left" within the minute it rounds to.
    const auto share = watchedShare(label.value("text").toString(), kFilmSeconds);
    ASSERT_TRUE(share.has_value()) << label.value("text").toString().toStdString();
    EXPECT_LT(std::abs(*share * kFilmSeconds - leftAt), 61.0)
        << label.value("text").toString().toStdString() << " left at " << leftAt;
    ASSERT_NO_FATAL_FAILURE(grabAs(p, "continue-watching"));
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();

    // After a restart the film resumes where it was left.
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow() && p.input().resizeWindow(p.windowId(), 1280, 720)) << p.dump();
    ASSERT_TRUE(openHome(p, 20'000)) << p.dump();
    ASSERT_TRUE(p.click("homeTile:continueWatching:0", showing("Harbour Lights"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return positionOf(p) > 1000; })) << p.dump();
    const double resumedAt = positionOf(p) / 1000.0 / kFilmSeconds;
    EXPECT_GT(resumedAt, 0.35) << resumedAt;
    EXPECT_LT(resumedAt, 0.5) << resumedAt;
    ASSERT_TRUE(p.input().run({"key", "Escape"}) && p.waitForRoute("/home")) << p.dump();

    // The series opens on its season; an episode plays and the next follows.
    ASSERT_TRUE(p.waitForItem("homeTile:series:", showing("Lantern Saga"), nullptr, 60'000)) << p.dump();
    ASSERT_TRUE(p.click("homeTile:series:", showing("Lantern Saga"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/series")) << p.dump();
    ASSERT_TRUE(p.waitForItem("seriesTitle", showing("Lantern Saga"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("seasonChip:1", named("seasonChip:1"))) << p.dump();
    ASSERT_TRUE(p.waitForItem("episodeCard:0", named("episodeCard:0"))) << p.dump();
    ASSERT_TRUE(p.click("episodeCard:0")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return positionOf(p) > 1000; })) << p.dump();
    const QString firstTitle = playbackOf(p).value("title").toString();
    ASSERT_FALSE(firstTitle.isEmpty()) << p.dump();
    EXPECT_GE(streamRequests(panel, QStringLiteral("/series/%1/%2/9001.mp4").arg(kRoadUser, kRoadPassword)), 1);
    ASSERT_TRUE(pollUntil([&] {
        const QJsonObject now = playbackOf(p);
        const QString title = now.value("title").toString();
        return !title.isEmpty() && title != firstTitle &&
               now.value("engine").toObject().value("positionMs").toDouble() > 1000;
    })) << p.dump();
    EXPECT_GE(streamRequests(panel, QStringLiteral("/series/%1/%2/9002.mp4").arg(kRoadUser, kRoadPassword)), 1);
    ASSERT_TRUE(p.input().run({"key", "Escape"}) && p.waitForRoute("/series")) << p.dump();
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
}

} // namespace kivo::test

#include "program_support.h"
#include "support/fake_jellyfin_server.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using namespace kivo;
using namespace kivo::test;

// Named, so that these helpers stay apart from those of other program tests
// compiled in the same batch.
namespace server_quality_program {

const QString kStreamPath = QStringLiteral("/Videos/den1/master.m3u8");

QJsonObject engineOf(DrivenProgram &p) {
    const auto s = p.stateOf("playerChrome");
    return s ? s->value("playback").toObject().value("engine").toObject() : QJsonObject();
}

ItemMatch showing(const QString &text) {
    return [text](const QJsonObject &item) { return textsOf(item).contains(text); };
}

ItemMatch reading(const QString &name, const QString &text) {
    return [name, text](const QJsonObject &item) {
        return item.value("name").toString() == name && item.value("text").toString() == text;
    };
}

// The top bar's subtitle line reads `text`, shown or hidden.
bool subtitleLineReads(DrivenProgram &p, const QString &text) {
    return pollUntil([&] {
        const auto s = p.stateOf("playerSubtitleLine");
        if (!s)
            return false;
        for (const QJsonObject &item : itemsOf(*s))
            if (item.value("text").toString() == text)
                return true;
        return false;
    });
}

// The MaxStreamingBitrate of every request of the channel's stream, in order.
QStringList bitratesAsked(const FakeJellyfinServer &server) {
    QStringList out;
    for (const RecordedRequest &req : server.requestsTo(kStreamPath))
        out.append(req.queryValue(QStringLiteral("MaxStreamingBitrate")));
    return out;
}

// The media-server quality the program saved in its preferences file.
QString savedQuality(const TempDir &home) {
    QFile file(QDir(home.filePath(QStringLiteral("xdg_data_home"))).filePath(QStringLiteral("Kivo/preferences.json")));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QJsonObject values = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = values.begin(); it != values.end(); ++it)
        if (it.key().endsWith(u"media_server_stream_quality"))
            return it.value().toString();
    return QString();
}

} // namespace server_quality_program

using namespace server_quality_program;

// A Jellyfin server's live channel, played in the real window: the settings
// panel's Stream quality row reads Original, its page lists the five steps,
// and Medium is saved, asked of the server and named in the top bar. Low
// then fails on the server: the slow-load prompt over the failure offers
// Data saver, and taking it plays the channel there. Grabs of the page and
// the prompt at both window sizes stay in the build tree
// (test-artefacts/server-quality).
TEST(Program, PicksTheMediaServerQualityInThePlayersSettingsPanel) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls(QStringLiteral("hls/index.m3u8"), 120)) << media.error.toStdString();
    media.serve();
    QFile list(media.dir.filePath(QStringLiteral("hls/index.m3u8")));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    QByteArray playlist;
    for (const QByteArray &line : list.readAll().split('\n'))
        playlist += (line.isEmpty() || line.startsWith('#') ? line
                                                            : media.server.url("/hls/" + QString::fromUtf8(line)).toUtf8()) +
                    '\n';

    FakeJellyfinServer jellyfin;
    // The source then goes by the name typed into the form.
    jellyfin.setServerName(QString());
    jellyfin.setViews(Json::array());
    jellyfin.setLiveChannels(Json::array({Json{{"Id", "den1"}, {"Name", "Den News"}, {"Type", "TvChannel"}}}));
    // The server transcodes the channel at any bitrate but the failing one.
    auto failing = std::make_shared<std::atomic<qint64>>(0);
    jellyfin.server.route("GET", "/Videos/*", [playlist, failing](const RecordedRequest &req) {
        if (req.path != kStreamPath)
            return FakeResponse::withStatus(404);
        if (req.queryValue(QStringLiteral("MaxStreamingBitrate")).toLongLong() == failing->load())
            return FakeResponse::withStatus(500);
        return FakeResponse::text(playlist, 200, "application/vnd.apple.mpegurl");
    });

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/server-quality");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());

    // The server, added from the welcome screen; its channel on the TV tab.
    ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource")) && p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));
    ASSERT_TRUE(p.click("welcomeAddSource")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:", named("typeTile:jellyfin"))) << p.dump();
    ASSERT_TRUE(p.typeInto("nameField", "Loopback Jellyfin")) << p.dump();
    ASSERT_TRUE(p.typeInto("serverField:input", jellyfin.baseUrl())) << p.dump();
    ASSERT_TRUE(p.typeInto("usernameField:input", FakeJellyfinServer::kUser)) << p.dump();
    ASSERT_TRUE(p.typeInto("passwordField:input", FakeJellyfinServer::kPassword)) << p.dump();
    ASSERT_TRUE(p.click("saveButton")) << p.dump();
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("TV"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();
    ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
    QJsonObject row;
    ASSERT_TRUE(p.waitForItem("tvChannelRow:", showing(QStringLiteral("Den News")), &row)) << p.dump();
    ASSERT_TRUE(p.input().click(row));
    ASSERT_TRUE(pollUntil([&] { return engineOf(p).value("positionMs").toDouble() > 0; })) << p.dump();
    EXPECT_EQ(bitratesAsked(jellyfin).value(0), QStringLiteral("20000000"));
    EXPECT_TRUE(subtitleLineReads(p, QStringLiteral("Original \u00b7 Loopback Jellyfin"))) << p.dump();

    const auto openPanel = [&] {
        QJsonObject surface;
        if (!p.waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface))
            return false;
        const QString x = QString::number(surface.value("screenX").toInt() + 40);
        const QString y = QString::number(surface.value("screenY").toInt() + 40);
        return p.input().run({"mousemove", "--sync", x, y}) && p.click("playerSettingsButton") &&
               p.waitForItem("playerSettingsRow:msQuality", named("playerSettingsRow:msQuality"));
    };
    const auto shoot = [&](const QString &name, const QString &settled) {
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            SCOPED_TRACE(name.toStdString());
            ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
            ASSERT_TRUE(pollUntil([&] {
                const auto s = p.stateOf(QStringLiteral("-"));
                const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
                return w.value("width").toInt() == size.width() && w.value("height").toInt() == size.height();
            }));
            ASSERT_TRUE(p.waitForItem(settled, named(settled))) << p.dump();
            const QImage image(p.grab());
            ASSERT_EQ(image.size(), size);
            ASSERT_TRUE(image.save(QDir(artefacts).filePath(
                QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
        }
    };

    // The root page leads with the stream quality in use.
    ASSERT_TRUE(openPanel()) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsValue:msQuality",
                              reading(QStringLiteral("playerSettingsValue:msQuality"), QStringLiteral("Original"))))
        << p.dump();
    ASSERT_TRUE(p.click("playerSettingsRow:msQuality")) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsChoice:4", showing(QStringLiteral("Data saver (360p)")))) << p.dump();
    ASSERT_TRUE(p.waitForItem("playerSettingsCheck:0", named("playerSettingsCheck:0"))) << p.dump();
    shoot(QStringLiteral("quality-page"), QStringLiteral("playerSettingsChoice:4"));

    // Medium: saved, asked of the server, and named by the top bar.
    ASSERT_TRUE(p.click("playerSettingsChoice:", showing(QStringLiteral("Medium (720p)")))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return bitratesAsked(jellyfin).contains(QStringLiteral("8000000")); })) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return savedQuality(home) == u"medium"; })) << savedQuality(home).toStdString();
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("playerSettingsPanel");
        return s && itemsOf(*s).isEmpty();
    })) << p.dump();
    ASSERT_TRUE(subtitleLineReads(p, QStringLiteral("Medium (720p) \u00b7 Loopback Jellyfin"))) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return engineOf(p).value("positionMs").toDouble() > 0; })) << p.dump();

    // Low fails on the server: the prompt offers the step below it.
    failing->store(3'000'000);
    ASSERT_TRUE(openPanel()) << p.dump();
    ASSERT_TRUE(p.click("playerSettingsRow:msQuality")) << p.dump();
    ASSERT_TRUE(p.click("playerSettingsChoice:", showing(QStringLiteral("Low (480p)")))) << p.dump();
    ASSERT_TRUE(p.waitForItem("slowLoadText",
                              reading(QStringLiteral("slowLoadText"),
                                      QStringLiteral("Taking a while\u2026 Try a lower quality? \u00b7 Data saver (360p)"))))
        << p.dump();
    EXPECT_TRUE(bitratesAsked(jellyfin).contains(QStringLiteral("3000000")));
    shoot(QStringLiteral("slow-load"), QStringLiteral("slowLoadText"));
    ASSERT_TRUE(p.click("slowLoadText")) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return bitratesAsked(jellyfin).contains(QStringLiteral("1500000")); })) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return savedQuality(home) == u"dataSaver"; })) << savedQuality(home).toStdString();
    ASSERT_TRUE(subtitleLineReads(p, QStringLiteral("Data saver (360p) \u00b7 Loopback Jellyfin"))) << p.dump();
    // Playing again, the prompt is gone.
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("slowLoadText");
        if (!s)
            return false;
        for (const QJsonObject &item : itemsOf(*s))
            if (item.value("visible").toBool())
                return false;
        return engineOf(p).value("positionMs").toDouble() > 0;
    })) << p.dump();
    EXPECT_TRUE(jellyfin.violations().isEmpty()) << jellyfin.violations().join(", ").toStdString();
    EXPECT_TRUE(p.running()) << "the program ended";
}

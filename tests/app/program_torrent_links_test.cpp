#include "loopback_swarm.h"
#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/generated_media.h"

#include <QCoreApplication>
#include <QDir>
#include <cmath>
#include <gtest/gtest.h>

namespace kivo::test {
namespace {

// The player has opened `title` and played more than half a second of a
// stream of that length.
bool playingFor(DrivenProgram &p, const QString &title, int durationMs) {
    return pollUntil(
        [&] {
            const auto s = p.stateOf(QStringLiteral("-"));
            if (!s || !s->value("route").toString().startsWith(u"/player"))
                return false;
            const QJsonObject playback = s->value("playback").toObject();
            const QJsonObject engine = playback.value("engine").toObject();
            return playback.value("title").toString() == title && !playback.value("opening").toBool() &&
                   std::abs(engine.value("durationMs").toDouble() - durationMs) < 400 &&
                   engine.value("positionMs").toDouble() > 500;
        },
        120'000);
}

// A swarm seeding one file of that name.
std::unique_ptr<LoopbackSwarm> seed(const TempDir &dir, const QString &name, const QByteArray &data, QString *why) {
    LoopbackSwarm::Options options;
    options.name = name;
    options.singleFile = true;
    options.files = {{name, data}};
    return LoopbackSwarm::start(dir.mkdir(name), options, why);
}

bool seederServed(LoopbackSwarm &swarm) {
    return pollUntil([&] {
        QCoreApplication::processEvents();
        return !swarm.peersSeen().isEmpty();
    });
}

void keepTorrentGrab(DrivenProgram &p, const QString &folder, const QString &name) {
    const QString file = p.grab();
    QFile::remove(QDir(folder).filePath(name));
    QFile::copy(file, QDir(folder).filePath(name));
}

} // namespace

// A .torrent file and then a magnet link handed to the running program by a
// second launch each play their file from a loopback seeder; the privacy tip
// shows before the first. The public tracker list is fetched as usual and
// its trackers never answer, which must not hold back the magnet's own. A magnet given to a fresh start plays too,
// without the tip.
TEST(Program, AMagnetOnTheCommandLinePlaysFromALoopbackSeeder) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoFile("film.mp4")) << media.error.toStdString();
    // Five seconds, so its stream is told from the film's three.
    ASSERT_TRUE(media.make("clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                                        "sine=frequency=440:sample_rate=44100", "-t", "5", "-c:v", "libx264",
                                        "-preset", "ultrafast", "-c:a", "aac"}))
        << media.error.toStdString();
    TempDir work;
    QString why;
    auto film = seed(work, "film.mp4", readFileBytes(media.dir.filePath("film.mp4")), &why);
    if (!film)
        GTEST_SKIP() << why.toStdString();
    auto clip = seed(work, "clip.mp4", readFileBytes(media.dir.filePath("clip.mp4")), &why);
    if (!clip)
        GTEST_SKIP() << why.toStdString();
    // Ten trackers that never answer, each given up on after ten seconds:
    // together longer than the player waits for a torrent's metadata.
    QByteArray list = "http://127.0.0.1:" + QByteArray::number(freeLoopbackPort()) + "/announce\n\n";
    for (int i = 0; i < 10; ++i)
        list += "udp://127.0.0.1:" + QByteArray::number(freeLoopbackPort()) + "/announce\n";
    FakeHttpServer trackers;
    trackers.route("GET", "/trackers_best.txt", FakeResponse::text(list));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/torrent-links");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    p.extraEnvironment.insert("KIVO_PUBLIC_TRACKERS_URL", trackers.url("/trackers_best.txt"));
    // No DHT or local discovery beyond this machine.
    p.extraEnvironment.insert("KIVO_TORRENT_LOOPBACK_ONLY", "1");
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));

    // Titled from the file's name.
    ASSERT_TRUE(p.launchAgain({clip->torrentPath()}));
    ASSERT_TRUE(p.waitForItem("torrentPrivacyTipTitle", named("torrentPrivacyTipTitle"))) << p.dump();
    keepTorrentGrab(p, artefacts, QStringLiteral("privacy-tip-1280.png"));
    ASSERT_TRUE(p.click("torrentPrivacyTipContinue")) << p.dump();
    ASSERT_TRUE(playingFor(p, QStringLiteral("swarm"), 5000)) << p.dump();
    EXPECT_TRUE(seederServed(*clip));
    keepTorrentGrab(p, artefacts, QStringLiteral("torrent-file-1280.png"));

    // The engine fetched the public list when it started, so the magnet
    // carries its trackers too. Titled from the magnet's display name; it
    // replaces the playing torrent.
    ASSERT_TRUE(pollUntil([&] { return !trackers.requests().isEmpty(); }));
    ASSERT_TRUE(p.launchAgain({film->magnet()}));
    ASSERT_TRUE(playingFor(p, QStringLiteral("film.mp4"), 3000)) << p.dump();
    EXPECT_TRUE(seederServed(*film));
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1920, 1080));
    keepTorrentGrab(p, artefacts, QStringLiteral("magnet-1920.png"));
    ASSERT_TRUE(p.input().run({"key", "Escape"}) && p.waitForRoute("/home")) << p.dump();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();

    p.arguments = {film->magnet()};
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(playingFor(p, QStringLiteral("film.mp4"), 3000)) << p.dump();
    const auto tip = p.stateOf(QStringLiteral("torrentPrivacyTip"));
    ASSERT_TRUE(tip.has_value());
    EXPECT_TRUE(itemsOf(*tip).isEmpty());
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
}

} // namespace kivo::test

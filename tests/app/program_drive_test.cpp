#include "program_support.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QRectF>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace kivo;
using kivo::test::isolatedEnvironment;
using kivo::test::XServer;

namespace {

// Hang guard of one step a user takes; each normally takes a few seconds.
constexpr int kStepMs = 90'000;

// The program's test probe: one JSON line asked, one JSON line answered.
class ProgramProbe {
public:
    explicit ProgramProbe(QString socketPath) : m_path(std::move(socketPath)) {}

    // The answer, or nothing while the program does not answer yet.
    std::optional<QJsonObject> ask(const QJsonObject &request) {
        const QByteArray line = askRaw(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        if (line.isEmpty())
            return std::nullopt;
        return QJsonDocument::fromJson(line).object();
    }

    QByteArray askRaw(const QByteArray &request) {
        if (m_socket.state() != QLocalSocket::ConnectedState) {
            m_socket.abort();
            m_socket.connectToServer(m_path);
            if (!m_socket.waitForConnected(2'000))
                return {};
        }
        m_socket.write(request);
        if (!m_socket.waitForBytesWritten(10'000))
            return {};
        while (!m_socket.canReadLine()) {
            if (!m_socket.waitForReadyRead(30'000))
                return {};
        }
        const QByteArray line = m_socket.readLine().trimmed();
        m_seen += line;
        return line;
    }

    std::optional<QJsonObject> state(const QString &items) {
        return ask({{"ask", "state"}, {"items", items}});
    }

    // Every answer so far, for the check that no secret was reported.
    const QByteArray &seen() const { return m_seen; }

private:
    QString m_path;
    QLocalSocket m_socket;
    QByteArray m_seen;
};

// Polls until the check holds; false when the deadline passed first.
bool pollUntil(const std::function<bool()> &check, int deadlineMs = kStepMs) {
    QDeadlineTimer deadline(deadlineMs);
    while (!check()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(150);
    }
    return true;
}

QList<QJsonObject> itemsOf(const QJsonObject &state) {
    QList<QJsonObject> out;
    for (const QJsonValue &v : state.value("items").toArray())
        out << v.toObject();
    return out;
}

QStringList textsOf(const QJsonObject &item) {
    QStringList out;
    for (const QJsonValue &v : item.value("texts").toArray())
        out << v.toString();
    return out;
}

// Real X input through xdotool, as a user's mouse and keyboard.
class XInput {
public:
    explicit XInput(QString display) : m_display(std::move(display)) {}

    bool run(const QStringList &args) {
        QProcess xdotool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        xdotool.setProcessEnvironment(env);
        xdotool.start(test::findProgram("xdotool"), args);
        if (!xdotool.waitForFinished(30'000)) {
            xdotool.kill();
            xdotool.waitForFinished();
            return false;
        }
        return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
    }
    bool click(const QJsonObject &item) {
        return run({"mousemove", "--sync", QString::number(item.value("screenX").toInt()),
                    QString::number(item.value("screenY").toInt()), "click", "1"});
    }
    bool type(const QString &text) { return run({"type", "--delay", "15", text}); }
    bool focusWindow(const QString &id) { return run({"windowfocus", id}); }

private:
    QString m_display;
};

// What a grab shows inside a rectangle: the 0-255 mean of the pixels' largest
// colour component, and how many distinct colours there are.
struct AreaLook {
    double brightness = 0;
    int colours = 0;
};

AreaLook lookOf(const QImage &image, const QRect &area) {
    const QRect inside = area.intersected(image.rect());
    if (inside.isEmpty())
        return {};
    double sum = 0;
    int count = 0;
    QSet<QRgb> colours;
    for (int y = inside.top(); y <= inside.bottom(); y += 3)
        for (int x = inside.left(); x <= inside.right(); x += 3) {
            const QColor c = image.pixelColor(x, y);
            sum += std::max({c.red(), c.green(), c.blue()});
            colours.insert(c.rgb());
            ++count;
        }
    return {sum / count, int(colours.size())};
}

} // namespace

// A user's first run: the welcome screen's add-source action, an M3U playlist
// from a loopback server typed into the form, the sync, the live TV list, a
// channel chosen and its first picture; then the player's chrome on a mouse
// move, Space to pause and resume, Escape back to the list, a film seeked
// with the arrows and left with the top bar's minimise button.
TEST(Program, AddsAPlaylistPlaysAChannelAndDrivesThePlayerUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("ffmpeg");
    XServer x;
    QString why;
    if (!x.start(&why))
        GTEST_SKIP() << why.toStdString();

    test::GeneratedMedia media;
    ASSERT_TRUE(media.makeVideoHls("one/index.m3u8", 30)) << media.error.toStdString();
    ASSERT_TRUE(media.makeVideoHls("two/index.m3u8", 30)) << media.error.toStdString();
    // An on-demand film: a minute of HLS with an end, which the player can seek in.
    ASSERT_TRUE(media.makeVideoHls("film/index.m3u8", 60)) << media.error.toStdString();
    media.serve();
    const QByteArray playlist = "#EXTM3U\n"
                                "#EXTINF:-1 tvg-id=\"one\" group-title=\"Loopback\",Loopback One\n" +
                                media.server.url("/one/index.m3u8").toUtf8() +
                                "\n"
                                "#EXTINF:-1 tvg-id=\"two\" group-title=\"Loopback\",Loopback Two\n" +
                                media.server.url("/two/index.m3u8").toUtf8() +
                                "\n"
                                "#EXTINF:-1 tvg-id=\"film\" group-title=\"Loopback\",Loopback Film\n" +
                                media.server.url("/film/index.m3u8").toUtf8() + "\n";
    media.server.route("GET", "/lists/tv.m3u", test::FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    // The token in the address is a credential: the probe never reports it.
    const QString secret = QStringLiteral("loopbacksecret42");
    const QString playlistUrl = media.server.url("/lists/tv.m3u?token=" + secret);

    test::TempDir dir;
    QProcessEnvironment env = isolatedEnvironment(dir);
    for (const char *name :
         {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
        env.remove(QString::fromLatin1(name));
    const QString probeDir = dir.filePath("probe");
    env.insert("DISPLAY", x.display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("KIVO_TEST_PROBE", probeDir);
    // Test machines have no sound card, and a player without an audio device
    // reports it before playback starts: ALSA's null device stands in.
    const QString alsaConfig = dir.filePath("asound.conf");
    {
        QFile conf(alsaConfig);
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("pcm.!default {\n    type null\n}\n");
    }
    env.insert("ALSA_CONFIG_PATH", alsaConfig);

    QProcess program;
    // Its output goes to a file, shown when a step fails.
    const QString output = dir.filePath("program.log");
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(output);
    program.setProcessEnvironment(env);
    program.start(test::kivoExecutable(), {});
    ASSERT_TRUE(program.waitForStarted(10'000));
    struct Ender {
        QProcess &p;
        ~Ender() {
            if (p.state() != QProcess::NotRunning) {
                p.terminate();
                if (!p.waitForFinished(20'000)) {
                    p.kill();
                    p.waitForFinished();
                }
            }
        }
    } ender{program};

    ProgramProbe probe(QDir(probeDir).filePath("probe.socket"));
    XInput input(x.display());
    QJsonObject last;
    // Waits for a visible item (of a name starting with `prefix`) that `match`
    // accepts and that stays in place over three answers, so that a click
    // does not land where a sliding sheet or page was a moment before.
    const auto waitForItem = [&](const QString &prefix, const std::function<bool(const QJsonObject &)> &match,
                                 QJsonObject *found) {
        QRectF previous;
        int still = 0;
        return pollUntil([&] {
            if (program.state() != QProcess::Running)
                return false;
            const auto s = probe.state(prefix);
            if (!s)
                return false;
            last = *s;
            for (const QJsonObject &item : itemsOf(*s))
                if (item.value("visible").toBool() && item.value("width").toDouble() > 0 && match(item)) {
                    const QRectF rect(item.value("x").toDouble(), item.value("y").toDouble(),
                                      item.value("width").toDouble(), item.value("height").toDouble());
                    still = rect == previous ? still + 1 : 0;
                    previous = rect;
                    *found = item;
                    return still >= 2;
                }
            still = 0;
            return false;
        });
    };
    const auto named = [](const QString &name) {
        return [name](const QJsonObject &item) { return item.value("name").toString() == name; };
    };
    const auto dump = [&] {
        QFile log(output);
        QByteArray tail;
        if (log.open(QIODevice::ReadOnly))
            tail = log.readAll().right(6000);
        return QJsonDocument(last).toJson().toStdString() + "\nprogram output:\n" + tail.toStdString();
    };

    // An empty profile starts on the welcome screen.
    QJsonObject addButton;
    ASSERT_TRUE(waitForItem("welcomeAddSource", named("welcomeAddSource"), &addButton)) << dump();
    EXPECT_EQ(last.value("route").toString(), u"/welcome");
    const QString windowId = last.value("window").toObject().value("id").toString();
    ASSERT_TRUE(input.focusWindow(windowId));

    // The probe answers bad requests with an error and goes on.
    const QByteArray bad = probe.askRaw("not json\n");
    EXPECT_TRUE(QJsonDocument::fromJson(bad).object().contains("error")) << bad.toStdString();
    const auto unknown = probe.ask({{"ask", "quit"}});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->value("error").toString(), u"unknown request");

    ASSERT_TRUE(input.click(addButton));
    QJsonObject m3uTile;
    ASSERT_TRUE(waitForItem("typeTile:", named("typeTile:m3u"), &m3uTile)) << dump();
    ASSERT_TRUE(input.click(m3uTile));

    // The name and the playlist address, typed.
    QJsonObject nameField;
    ASSERT_TRUE(waitForItem("nameField", named("nameField"), &nameField)) << dump();
    ASSERT_TRUE(input.click(nameField));
    ASSERT_TRUE(waitForItem(
        "nameField", [](const QJsonObject &i) { return i.value("activeFocus").toBool(); }, &nameField))
        << dump();
    ASSERT_TRUE(input.type("Loopback TV"));
    ASSERT_TRUE(waitForItem(
        "nameField", [](const QJsonObject &i) { return i.value("text").toString() == u"Loopback TV"; },
        &nameField))
        << dump();

    QJsonObject urlField;
    ASSERT_TRUE(waitForItem("playlistField:input", named("playlistField:input"), &urlField)) << dump();
    ASSERT_TRUE(input.click(urlField));
    ASSERT_TRUE(waitForItem(
        "playlistField:input", [](const QJsonObject &i) { return i.value("activeFocus").toBool(); },
        &urlField))
        << dump();
    ASSERT_TRUE(input.type(playlistUrl));
    // What the field shows comes back with the credential masked.
    const QString shown = media.server.url("/lists/tv.m3u?token=***");
    ASSERT_TRUE(waitForItem(
        "playlistField:input", [&](const QJsonObject &i) { return i.value("text").toString() == shown; },
        &urlField))
        << dump();

    QJsonObject save;
    ASSERT_TRUE(waitForItem("saveButton", named("saveButton"), &save)) << dump();
    ASSERT_TRUE(input.click(save));

    // Saved: the welcome screen hands over to the shell, and the playlist was fetched.
    QJsonObject tvRail;
    ASSERT_TRUE(waitForItem(
        "railItem:", [](const QJsonObject &i) { return i.value("label").toString() == u"TV"; }, &tvRail))
        << dump();
    EXPECT_GE(media.server.requestCount("/lists/tv.m3u"), 1);
    ASSERT_TRUE(input.click(tvRail));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = probe.state("tvTab:1");
        if (s)
            last = *s;
        return s && s->value("route").toString() == u"/tv";
    })) << dump();
    QJsonObject channelsTab;
    ASSERT_TRUE(waitForItem("tvTab:1", named("tvTab:1"), &channelsTab)) << dump();
    ASSERT_TRUE(input.click(channelsTab));

    // The Channels list shows both channels once the sync stored them.
    QJsonObject one;
    ASSERT_TRUE(pollUntil([&] {
        const auto s = probe.state("tvChannelRow:");
        if (!s)
            return false;
        last = *s;
        bool seenOne = false, seenTwo = false;
        for (const QJsonObject &row : itemsOf(*s)) {
            if (!row.value("visible").toBool())
                continue;
            const QStringList texts = textsOf(row);
            if (texts.contains("Loopback One")) {
                seenOne = true;
                one = row;
            }
            seenTwo = seenTwo || texts.contains("Loopback Two");
        }
        return seenOne && seenTwo;
    })) << dump();

    // Choosing a channel opens the player on it.
    ASSERT_TRUE(input.click(one));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = probe.state("player");
        if (s)
            last = *s;
        return s && s->value("route").toString().startsWith("/player");
    })) << dump();

    // libmpv decodes the channel: the engine reports a position and a picture size.
    QJsonObject playback;
    ASSERT_TRUE(pollUntil([&] {
        const auto s = probe.state("playerVideoSurface");
        if (!s)
            return false;
        last = *s;
        playback = s->value("playback").toObject();
        const QJsonObject engine = playback.value("engine").toObject();
        return !playback.value("error").toString().isEmpty() ||
               (playback.value("title").toString() == u"Loopback One" &&
                engine.value("positionMs").toDouble() > 0 && engine.value("videoWidth").toInt() == 160);
    })) << dump();
    ASSERT_EQ(playback.value("error").toString(), QString()) << dump();

    // And draws it: the video surface's area of a window grab is not black.
    QJsonObject surface;
    ASSERT_TRUE(waitForItem("playerVideoSurface", named("playerVideoSurface"), &surface)) << dump();
    // The middle of the surface, inside any bars of the aspect layout.
    const QRect whole(surface.value("x").toInt(), surface.value("y").toInt(), surface.value("width").toInt(),
                      surface.value("height").toInt());
    const QRect area = whole.marginsRemoved(
        QMargins(whole.width() / 4, whole.height() / 4, whole.width() / 4, whole.height() / 4));
    // A picture: bright on the whole, and more than a flat fill.
    AreaLook seen;
    EXPECT_TRUE(pollUntil([&] {
        const auto grab = probe.ask({{"ask", "grab"}});
        if (!grab || !grab->contains("file"))
            return false;
        seen = lookOf(QImage(grab->value("file").toString()), area);
        return seen.brightness > 40 && seen.colours > 4;
    })) << "video area: mean brightness "
        << seen.brightness << ", " << seen.colours << " colours";

    // Still playing without an error on screen.
    const auto after = probe.state("playerVideoSurface");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->value("playback").toObject().value("error").toString(), QString());

    const auto engineOf = [&] {
        const auto s = probe.state("playerChrome");
        if (s)
            last = *s;
        return s ? s->value("playback").toObject().value("engine").toObject() : QJsonObject();
    };
    const auto chromeShown = [&] {
        const auto s = probe.state("playerChrome");
        if (s)
            last = *s;
        for (const QJsonObject &i : s ? itemsOf(*s) : QList<QJsonObject>())
            if (i.value("name").toString() == u"playerChrome")
                return i.value("visible").toBool();
        return false;
    };

    // After the last mouse move a playing picture loses its chrome in a few
    // seconds; the next move brings it back.
    ASSERT_TRUE(input.run({"mousemove", "--sync", QString::number(surface.value("screenX").toInt() + 40),
                           QString::number(surface.value("screenY").toInt() + 10)}));
    ASSERT_TRUE(pollUntil([&] { return !chromeShown(); }, 20'000)) << dump();
    // The time label stands at the left, over the black bar beside the picture.
    QJsonObject label;
    {
        const auto s = probe.state("playerTimeLabel");
        ASSERT_TRUE(s);
        for (const QJsonObject &i : itemsOf(*s))
            label = i;
    }
    const QRect labelArea(label.value("x").toInt(), label.value("y").toInt(),
                          std::min(60, label.value("width").toInt()), label.value("height").toInt());
    ASSERT_FALSE(labelArea.isEmpty()) << dump();
    AreaLook hidden;
    ASSERT_TRUE(pollUntil([&] {
        const auto grab = probe.ask({{"ask", "grab"}});
        if (!grab || !grab->contains("file"))
            return false;
        hidden = lookOf(QImage(grab->value("file").toString()), labelArea);
        return true;
    }));
    ASSERT_TRUE(input.run({"mousemove", "--sync", QString::number(surface.value("screenX").toInt()),
                           QString::number(surface.value("screenY").toInt())}));
    ASSERT_TRUE(pollUntil([&] { return chromeShown(); }, 20'000)) << dump();
    QJsonObject title;
    ASSERT_TRUE(waitForItem("playerTitle", named("playerTitle"), &title)) << dump();
    EXPECT_EQ(title.value("text").toString(), u"Loopback One");
    // The grab shows the green "LIVE" where the bar was black.
    AreaLook drawn;
    EXPECT_TRUE(pollUntil(
        [&] {
            const auto grab = probe.ask({{"ask", "grab"}});
            if (!grab || !grab->contains("file"))
                return false;
            drawn = lookOf(QImage(grab->value("file").toString()), labelArea);
            return drawn.brightness > hidden.brightness + 10 && drawn.colours > hidden.colours;
        },
        20'000))
        << "time label area: " << hidden.brightness << " hidden, " << drawn.brightness << " shown";

    // Space pauses and resumes.
    ASSERT_TRUE(input.run({"key", "space"}));
    ASSERT_TRUE(pollUntil([&] { return engineOf().value("playing") == QJsonValue(false); }, 20'000))
        << dump();
    // The player drops a second toggle within 280 ms of the first.
    QThread::msleep(400);
    ASSERT_TRUE(input.run({"key", "space"}));
    ASSERT_TRUE(pollUntil([&] { return engineOf().value("playing") == QJsonValue(true); }, 20'000)) << dump();

    // Escape leaves the player for the list it came from.
    ASSERT_TRUE(input.run({"key", "Escape"}));
    QJsonObject film;
    ASSERT_TRUE(pollUntil([&] {
        const auto s = probe.state("tvChannelRow:");
        if (!s)
            return false;
        last = *s;
        if (s->value("route").toString() != u"/tv")
            return false;
        for (const QJsonObject &row : itemsOf(*s))
            if (row.value("visible").toBool() && textsOf(row).contains("Loopback Film"))
                film = row;
        return !film.isEmpty();
    })) << dump();

    // Nothing the probe reported carried the playlist's credential.
    EXPECT_FALSE(probe.seen().contains(secret.toUtf8()));
    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended";
}

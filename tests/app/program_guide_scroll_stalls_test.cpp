#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

constexpr int kChannels = 2000;
constexpr int kProgrammes = 48;

// 2 000 channels, each with a day of half-hour programmes from 12 hours ago,
// and the playlist that names them.
struct LargeGuide {
    QByteArray playlist;
    QByteArray xmltv;
};

LargeGuide largeGuide(const QString &guideUrl) {
    LargeGuide out;
    out.playlist = "#EXTM3U url-tvg=\"" + guideUrl.toUtf8() + "\"\n";
    out.xmltv = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    QDateTime from = QDateTime::currentDateTimeUtc().addSecs(-12 * 3600);
    from.setTime(QTime(from.time().hour(), from.time().minute() < 30 ? 0 : 30));
    const auto stamp = [](const QDateTime &t) { return t.toString("yyyyMMddHHmmss").toUtf8() + " +0000"; };
    std::vector<QByteArray> stamps;
    for (int k = 0; k <= kProgrammes; ++k)
        stamps.push_back(stamp(from.addSecs(k * 1800)));
    for (int i = 0; i < kChannels; ++i) {
        const QByteArray id = "ch" + QByteArray::number(i);
        const QByteArray name = "Channel " + QByteArray::number(i).rightJustified(4, '0');
        out.playlist += "#EXTINF:-1 tvg-id=\"" + id + "\" group-title=\"Loopback\"," + name +
                        "\nhttp://127.0.0.1:9/live/" + id + ".ts\n";
        out.xmltv += "<channel id=\"" + id + "\"><display-name>" + name + "</display-name></channel>\n";
    }
    for (int i = 0; i < kChannels; ++i) {
        const QByteArray id = "ch" + QByteArray::number(i);
        for (int k = 0; k < kProgrammes; ++k)
            out.xmltv += "<programme start=\"" + stamps[size_t(k)] + "\" stop=\"" + stamps[size_t(k) + 1] +
                         "\" channel=\"" + id + "\"><title>Programme " + QByteArray::number(k) + " of " + id +
                         "</title></programme>\n";
    }
    out.xmltv += "</tv>\n";
    return out;
}

// Asks the program's probe on a connection of its own, as often as it
// answers, until stopped: each answer comes in a turn of the UI loop, so the
// gap between two answers is at least the slice that turn waited for.
class LoopPinger {
public:
    explicit LoopPinger(QString socketPath) : m_path(std::move(socketPath)) {}
    ~LoopPinger() { stop(); }

    void start() {
        m_thread = std::thread([this] {
            QLocalSocket socket;
            socket.connectToServer(m_path);
            if (!socket.waitForConnected(5'000)) {
                m_failed = true;
                return;
            }
            auto last = std::chrono::steady_clock::now();
            while (!m_stop) {
                socket.write("{\"ask\":\"frames\"}\n");
                if (!socket.waitForBytesWritten(30'000)) {
                    m_failed = true;
                    return;
                }
                while (!socket.canReadLine())
                    if (!socket.waitForReadyRead(30'000)) {
                        m_failed = true;
                        return;
                    }
                socket.readLine();
                const auto now = std::chrono::steady_clock::now();
                m_gapsMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool failed() const { return m_failed; }
    // The gaps between answers, less the pause between asks.
    std::vector<double> slicesMs() const {
        std::vector<double> out;
        for (size_t i = 1; i < m_gapsMs.size(); ++i)
            out.push_back(std::max(0.0, m_gapsMs[i] - 2.0));
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    QString m_path;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::vector<double> m_gapsMs;
};

double quantile(const std::vector<double> &sorted, double q) {
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, size_t(q * double(sorted.size())))];
}

int uiStallLines(const QString &outputFile) {
    QFile file(outputFile);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int n = 0;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.contains("ui-stall") || line.contains("ui-freeze"))
            ++n;
    return n;
}

// How many channels the grid holds, from its header ("2000 channels · …").
int guideChannelCount(DrivenProgram &p) {
    const auto s = p.stateOf(QStringLiteral("epgGuideRange"));
    if (s)
        for (const QJsonObject &i : itemsOf(*s))
            if (i.value("visible").toBool())
                return i.value("text").toString().section(QLatin1Char(' '), 0, 0).toInt();
    return -1;
}

} // namespace

// A measuring tool more than a check: the guide grid over 2 000 channels with
// a day of programmes each, scrolled by keys and the wheel while a second
// probe connection times the UI loop's turns. It prints the longest slice,
// the 95th percentile and the journal's UI-stall lines; it checks that the
// scroll went far down the channels, past the first page of the list, and
// that the loop kept answering.
TEST(Program, TheGuideGridOfTwoThousandChannelsScrollsByKeysAndWheel) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    const LargeGuide guide = largeGuide(server.url("/guide/tv.xml"));
    server.route("GET", "/lists/tv.m3u", FakeResponse::text(guide.playlist, 200, "audio/x-mpegurl"));
    server.route("GET", "/guide/tv.xml", FakeResponse::text(guide.xmltv, 200, "application/xml"));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(addPlaylistAndOpenTv(p, server.url("/lists/tv.m3u"))) << p.dump();
    // The For-you start lists only its shelves' channels, and the guide shows
    // the list's channels: All gives it the whole list, a page at a time.
    ASSERT_TRUE(p.click("filterChip:", [](const QJsonObject &i) { return textsOf(i).contains("All"); })) << p.dump();
    ASSERT_TRUE(p.click("tvTab:2")) << p.dump();
    // The guide is in once the first channel's programmes are drawn.
    QJsonObject block;
    ASSERT_TRUE(p.waitForItem(
        "epgGuideBlock:",
        [](const QJsonObject &i) {
            return i.value("name").toString().startsWith("epgGuideBlock:") && i.value("inView").toBool() &&
                   textsOf(i).join(' ').contains("of ch0");
        },
        &block, 120'000))
        << p.dump();
    // A block's click opens its programme and gives the grid the keys.
    ASSERT_TRUE(p.input().click(block));
    ASSERT_TRUE(p.waitForItem("epgProgramTime", named("epgProgramTime"))) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(pollUntil([&] { return !p.waitForItem("epgProgramTime", named("epgProgramTime"), nullptr, 200); }))
        << p.dump();
    ASSERT_TRUE(pollUntil([&] { return firstGuideRowInView(p) == 0; })) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return guideChannelCount(p) >= 80; })) << p.dump();
    QJsonObject rows;
    ASSERT_TRUE(p.waitForItem("epgGuideRows", named("epgGuideRows"), &rows)) << p.dump();
    const QString overX = QString::number(rows.value("screenX").toInt() + 200);
    const QString overY = QString::number(rows.value("screenY").toInt() + 200);
    const int stallsBefore = uiStallLines(p.outputFile());

    LoopPinger pinger(QDir(home.filePath("probe")).filePath("probe.socket"));
    pinger.start();
    // The wheel down the channels and sideways in time, and the page key,
    // in six rounds.
    for (int round = 0; round < 6; ++round) {
        ASSERT_TRUE(p.input().run({"mousemove", "--sync", overX, overY, "click", "--delay", "30", "--repeat",
                                   "10", "5"}));
        ASSERT_TRUE(p.input().run({"click", "--delay", "30", "--repeat", "2", "7"}));
        ASSERT_TRUE(p.input().run({"key", "Next"}));
    }
    // Until the grid has taken every step: the first row holds for half a second.
    int reached = -1;
    ASSERT_TRUE(pollUntil([&] {
        const int now = firstGuideRowInView(p);
        const bool settled = now > 0 && now == reached;
        reached = now;
        if (!settled)
            QThread::msleep(500);
        return settled;
    })) << p.dump();
    pinger.stop();
    ASSERT_FALSE(pinger.failed()) << "the probe stopped answering";
    const std::vector<double> slices = pinger.slicesMs();
    ASSERT_GT(slices.size(), 20u);
    const int stalls = uiStallLines(p.outputFile()) - stallsBefore;
    std::printf("guide scroll to row %d: %zu loop turns timed, p50 %.1f ms, p95 %.1f ms, p99 %.1f ms, "
                "longest %.1f ms, ui-stall lines %d\n",
                reached, slices.size(), quantile(slices, 0.50), quantile(slices, 0.95), quantile(slices, 0.99),
                slices.back(), stalls);
    std::fflush(stdout);
    // Six pages and sixty wheel clicks go well past the list's first page of
    // 80 channels: the grid loaded more rows as it neared the end.
    EXPECT_GT(reached, 100) << "first row in view " << reached << " of " << guideChannelCount(p) << " channels";
}

} // namespace kivo::test

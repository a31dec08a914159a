#include "app/test_probe.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QJsonDocument>
#include <QLocalSocket>

#include <gtest/gtest.h>
#include <memory>

using namespace kivo;

// The program ends with the probe while a test is still connected: the
// probe goes down without touching what it already released.
TEST(TestProbe, EndsWhileATestIsConnected) {
    test::TempDir dir;
    auto probe = std::make_unique<TestProbe>(dir.filePath("probe"), [] { return nullptr; });
    QString error;
    ASSERT_TRUE(probe->listen(&error)) << error.toStdString();

    QLocalSocket client;
    client.connectToServer(probe->socketPath());
    ASSERT_TRUE(client.waitForConnected(5'000));
    client.write("{\"ask\":\"state\"}\n");
    ASSERT_TRUE(test::runUntil([&] { return client.canReadLine(); }));
    EXPECT_EQ(QJsonDocument::fromJson(client.readLine()).object().value("ready").toBool(true), false);
    client.write("{\"ask\":"); // half a request pending

    test::spinFor(std::chrono::milliseconds(50));
    probe.reset();
    EXPECT_TRUE(test::runUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }));
}

// A watch needs an item prefix, a text and a window; before one, nothing was seen.
TEST(TestProbe, AWatchNeedsWhatItLooksForAndAWindow) {
    test::TempDir dir;
    TestProbe probe(dir.filePath("probe"), [] { return nullptr; });
    const struct {
        const char *request;
        const char *error;
    } cases[] = {
        {R"({"ask":"watch","text":"News 1"})", "a watch names an item prefix and a text"},
        {R"({"ask":"watch","items":"tvChannelRow:0"})", "a watch names an item prefix and a text"},
        {R"({"ask":"watch","items":"tvChannelRow:0","text":"News 1"})", "no window"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(probe.answer(c.request).value("error").toString(), QString::fromLatin1(c.error))
            << c.request;
    const QJsonObject watched = probe.answer(R"({"ask":"watched"})");
    EXPECT_FALSE(watched.value("seen").toBool(true));
    EXPECT_GT(watched.value("nowMs").toDouble(), 0);
    EXPECT_FALSE(watched.contains("shownMs"));
}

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

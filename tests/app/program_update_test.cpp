#include "program_support.h"
#include "support/fake_http_server.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace kivo::test {

// At start the program asks its channel's update server once, with its user
// agent, and announces a newer build published for this host.
TEST(Program, StartUpCheckAnnouncesANewerBuildUnderXvfb) {
    FakeHttpServer server;
    server.route("GET", "/dev/latest.json",
                 FakeResponse::json(R"({"versionName":"9.0.0","versionCode":900,"packages":{)"
                                    R"("linux-x64":{"url":"https://u.example/kivo.zip","sha256":"ab12"}}})"));
    qputenv("KIVO_UPDATE_BASE_URL", server.baseUrl().toUtf8());
    const auto unset = qScopeGuard([] { qunsetenv("KIVO_UPDATE_BASE_URL"); });

    TempDir dir;
    DrivenProgram p(dir);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    QJsonObject update;
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf(QStringLiteral("-"));
        update = s ? s->value("update").toObject() : QJsonObject();
        return update.value("status").toString() == u"UpdateStatus.available";
    })) << p.dump();
    EXPECT_EQ(update.value("available").toString(), u"9.0.0");
    EXPECT_TRUE(update.value("label").toString().endsWith(u" (0) · dev"))
        << update.value("label").toString().toStdString();
    ASSERT_EQ(server.requestCount("/dev/latest.json"), 1);
    const QString agent = QString::fromUtf8(server.lastRequest("/dev/latest.json")->header("User-Agent"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^KIVO/\\d+\\.\\d+\\.\\d+\\+0 \\(linux; dev\\)$"))
                    .match(agent)
                    .hasMatch())
        << agent.toStdString();
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

} // namespace kivo::test

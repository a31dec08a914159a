/*
 * Checks the pairing web pages twice: as generated text, and as a user meets them in headless
 * Chromium. The browser test starts the server, passes its address and PIN to a Node script
 * through environment variables, and handles events until the script ends. The script prints one
 * JSON object, which is compared with what the pages should have shown. The fakes and the
 * downloaded file then show what really reached the device.
 */
#include "pairing_server_support.h"

#include "services/pairing/pairing_pages.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

using namespace kivo;
using namespace kivo::test;

namespace {

// Finds the Node packages in the directory named by KIVO_TEST_NODE_DIR, or in the installed
// default when that is unset.
QString nodeModules() {
    const QString dir =
        qEnvironmentVariable("KIVO_TEST_NODE_DIR", QStringLiteral("/usr/local/share/kivo/test-node"));
    return QDir(dir).filePath(QStringLiteral("node_modules"));
}

} // namespace

TEST(PairingPages, Texts) {
    const QString unlock = pairingUnlockHtml(false);
    EXPECT_FALSE(unlock.contains(u"class=\"err\""));
    // Exactly one error line, and only after a wrong code.
    EXPECT_EQ(pairingUnlockHtml(true).count(u"class=\"err\""), 1);
    EXPECT_TRUE(unlock.contains(u"<title>Enter pairing code · KIVO</title>"));
    EXPECT_TRUE(pairingInactiveHtml().contains(u"The on-screen code lasts about 15 minutes."));
    EXPECT_FALSE(pairingInactiveHtml().contains(u"<script"));

    const QString plain = pairingFormHtml(std::nullopt);
    EXPECT_FALSE(plain.contains(u"Open in KIVO"));
    EXPECT_FALSE(plain.contains(u"iframe"));
    // The app link is escaped in the markup and in the script.
    const QString withApp = pairingFormHtml(QStringLiteral("kivo://pair?h=1&p=2&t=</script><b>"));
    EXPECT_TRUE(withApp.contains(u"href=\"kivo://pair?h=1&amp;p=2&amp;t=&lt;/script&gt;&lt;b&gt;\""));
    EXPECT_TRUE(withApp.contains(u"\\u003c/script\\u003e"));
    // The link holds a closing script tag of its own. Left unescaped it would end the script early
    // and be counted here as a third.
    EXPECT_EQ(withApp.count(u"</script>"), 2);
}

TEST_F(PairingServerTest, PagesInAHeadlessBrowser) {
    KIVO_REQUIRE_PROGRAM("node");
    KIVO_REQUIRE_PROGRAM("chromium");
    // A machine without the browser packages skips the test and does not fail it.
    if (!QFileInfo::exists(QDir(nodeModules()).filePath(QStringLiteral("puppeteer-core"))))
        GTEST_SKIP() << "needs puppeteer-core in " << nodeModules().toStdString()
                     << " (scripts/install-deps.sh)";
    // The markup in the name shows whether the page escapes it. The password is an unusual string,
    // so the exported file can be searched for it later.
    host.list = {pairingSource("a", "<b>Bold</b> & \"quoted\"", IptvSourceType::xtream,
                               QStringLiteral("pw-secret-77")),
                 pairingSource("b", "News", IptvSourceType::custom)};
    SourcePairingServer &s = startServer();
    TempDir downloads;

    QProcess node;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NODE_PATH"), nodeModules());
    env.insert(QStringLiteral("PAIR_BASE"), QStringLiteral("http://127.0.0.1:%1").arg(s.port()));
    env.insert(QStringLiteral("PAIR_PIN"), *s.pin());
    env.insert(QStringLiteral("DOWNLOAD_DIR"), downloads.path());
    env.insert(QStringLiteral("CHROMIUM"), findProgram(QStringLiteral("chromium")));
    node.setProcessEnvironment(env);
    const QString script =
        QFileInfo(QStringLiteral(__FILE__)).dir().filePath(QStringLiteral("pages/pairing_pages.cjs"));
    node.start(findProgram(QStringLiteral("node")), {script});
    // QProcess::waitForFinished() would block this thread and leave the browser's requests
    // unanswered, so events are handled in short turns for at most 150 seconds.
    QElapsedTimer waited;
    waited.start();
    // The server answers on this thread while the browser runs.
    while (node.state() != QProcess::NotRunning && waited.elapsed() < 150'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(node.state(), QProcess::NotRunning) << "the browser did not finish";
    const QByteArray out = node.readAllStandardOutput();
    // Parsing is told not to throw. Broken output becomes a discarded value, which fails the
    // object check with the script's output in the message.
    const Json r = Json::parse(out.toStdString(), nullptr, false);
    ASSERT_TRUE(r.is_object()) << out.toStdString() << node.readAllStandardError().toStdString();
    ASSERT_FALSE(r.contains("failure")) << r.dump(1);

    EXPECT_EQ(r["wrongTitle"], "Enter pairing code · KIVO");
    EXPECT_EQ(r["errorLines"], 1);
    EXPECT_EQ(r["dialogs"], Json::array({"Could not read a pairing code from that link."}));
    EXPECT_EQ(r["formTitle"], "Pair with this device · KIVO");
    EXPECT_NE(r["formUrl"].get<std::string>().find("c=" + s.pin()->toStdString()), std::string::npos);
    // The name reads back as literal text, tags included, so it was not taken as markup.
    EXPECT_EQ(r["listNames"], Json::array({"<b>Bold</b> & \"quoted\"", "News"}));
    EXPECT_EQ(r["listTypes"], Json::array({"Xtream", "Catalog"}));
    EXPECT_EQ(r["injected"], 0);
    EXPECT_EQ(r["plex"], (Json{{"server", true}, {"user", false}, {"passLabel", "X-Plex-Token"}}));
    EXPECT_EQ(r["addMessage"],
              (Json{{"text", "Added \"Added <i>here</i>\" — saved on this device."}, {"cls", "ok"}}));
    // Two sources from the start and the one added through the form.
    EXPECT_EQ(r["listAfterAdd"].size(), 3u);
    EXPECT_EQ(r["formUnchanged"], true);
    EXPECT_EQ(r["addError"], "Invalid argument(s): Playlist URL required");
    // The add without a playlist URL was turned down before it reached the library, so only the
    // good one is recorded.
    ASSERT_EQ(host.adds.size(), 1);
    EXPECT_EQ(host.adds[0].join(u'|'),
              QStringLiteral("m3u||Added <i>here</i>|http://playlists.example/added.m3u"));

    // The download: a sources document without secrets.
    EXPECT_EQ(r["exportMessage"], "Downloaded 3 sources.");
    ASSERT_EQ(r["downloaded"], true);
    QFile file(downloads.filePath(QStringLiteral("kivo-sources.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray document = file.readAll();
    // The raw bytes are searched before decoding, so the password would be found in whatever field
    // it sat.
    EXPECT_FALSE(document.contains("pw-secret-77"));
    const std::optional<SourcesExportDocument> parsed =
        SourcesExportDocument::tryDecode(QString::fromUtf8(document));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->sources.size(), 3);
    EXPECT_EQ(parsed->secretsMode, SourcesSecretsMode::omitted);
    // Adding a source asked nothing; the only question came from the download.
    EXPECT_EQ(confirmer.kinds(), QList<PairingQuestion::Kind>{PairingQuestion::Kind::exportSources});
}

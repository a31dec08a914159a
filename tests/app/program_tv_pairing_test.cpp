// The TV pairing screen opened from the TV shell's empty home as a user
// does; its QR code read back from the window by zbarimg, and a second
// client (curl) pairing with the program's server over the test LAN while
// the on-screen question is answered with the keys.
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "services/storage/sources_export.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/test_netns.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

void seedTvPairingProfile(const TempDir &dir) {
    const QProcessEnvironment env = isolatedEnvironment(dir);
    PreferenceStore prefs(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    runTask(prefs.setString(QStringLiteral("kivo_display_settings"), QStringLiteral(R"({"layoutMode":"tv"})")));
    runTask(prefs.flush());
}

QString decodePairingQr(const QString &file) {
    QProcess zbar;
    zbar.start(findProgram(QStringLiteral("zbarimg")), {"--raw", "-q", file});
    zbar.waitForFinished(60'000);
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// A POST with curl that runs while the test drives the window.
QProcess *postWithCurl(QObject *owner, const QString &url, const QByteArray &body) {
    auto *curl = new QProcess(owner);
    curl->start(findProgram(QStringLiteral("curl")),
                {"-s", "--max-time", "100", "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST", "-H",
                 "Content-Type: application/json", "--data-binary", QString::fromUtf8(body), url});
    return curl;
}

QByteArray curlStatus(QProcess *curl) {
    curl->waitForFinished(110'000);
    return curl->readAllStandardOutput();
}

} // namespace

TEST(Program, TvPairingFromTheEmptyHomeUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("zbarimg");
    KIVO_REQUIRE_PROGRAM("curl");
    // The pairing address is the machine's LAN address: inside a network
    // namespace of the test's own, that is the test LAN's.
    if (!onTheTestLan(290'000))
        return;
    TempDir dir;
    seedTvPairingProfile(dir);
    DrivenProgram p(dir, QStringLiteral("1920x1080x24"));
    p.extraEnvironment.insert(QStringLiteral("KIVO_UI"), QStringLiteral("tv"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/tv-pairing");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();

    // No sources yet: the TV home offers "Pair device".
    ASSERT_TRUE(p.waitForItem("tvRailItem0", named("tvRailItem0"))) << p.dump();
    ASSERT_TRUE(p.click("homeEmptyPair")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/pair-device")) << p.dump();
    QJsonObject error;
    if (p.waitForItem("tvPairingError", named("tvPairingError"), &error, 3000))
        GTEST_SKIP() << "no LAN address here: " << textsOf(error).join(' ').toStdString();

    QString payload;
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject card, info;
        ASSERT_TRUE(p.waitForItem(
            "tvPairingQrCard",
            [&](const QJsonObject &i) {
                const auto w = p.last.value("window").toObject();
                return i.value("name").toString() == "tvPairingQrCard" &&
                       w.value("width").toInt() == size.width() && w.value("height").toInt() == size.height();
            },
            &card))
            << p.dump();
        ASSERT_TRUE(p.waitForItem("tvPairingInfo", named("tvPairingInfo"), &info)) << p.dump();
        // The code on the left half, the information on the right, inside the window.
        EXPECT_LT(rectOf(card).right(), rectOf(info).left());
        EXPECT_LT(rectOf(card).center().x(), size.width() / 2);
        EXPECT_GT(rectOf(info).center().x(), size.width() / 2);
        EXPECT_LE(rectOf(info).right(), size.width());
        EXPECT_LE(rectOf(card).bottom(), size.height());
        const QString file = p.grab();
        ASSERT_FALSE(file.isEmpty()) << p.dump();
        const QImage image(file);
        ASSERT_EQ(image.size(), size);
        const QString saved =
            QDir(artefacts).filePath(QStringLiteral("pairing-%1x%2.png").arg(size.width()).arg(size.height()));
        ASSERT_TRUE(image.save(saved));
        payload = decodePairingQr(saved);
        EXPECT_TRUE(payload.contains(u"/pair?h=")) << payload.toStdString();
    }

    // The payload carries the host, port and token a phone uses.
    const QUrlQuery query(QUrl(payload).query());
    const QString host = query.queryItemValue(QStringLiteral("h"));
    const QString port = query.queryItemValue(QStringLiteral("p"));
    const QString token = query.queryItemValue(QStringLiteral("t"));
    ASSERT_FALSE(host.isEmpty()) << payload.toStdString();
    ASSERT_FALSE(token.isEmpty()) << payload.toStdString();
    const QString base = QStringLiteral("http://%1:%2").arg(host, port);
    QObject owner;

    // The phone pushes a document; the sources land and the ready pane shows.
    IptvSource s;
    s.id = QStringLiteral("from-phone");
    s.name = QStringLiteral("Phone list");
    s.type = IptvSourceType::m3u;
    s.playlistUrl = QStringLiteral("http://192.0.2.1/list.m3u");
    const SourcesExportDocument document =
        runTask(SourcesExportDocument::create(std::nullopt, SourcesSecretsMode::omitted, {s}));
    QProcess *import = postWithCurl(&owner, base + QStringLiteral("/api/import"),
                                    "{\"token\":\"" + token.toUtf8() + "\",\"document\":" +
                                        QByteArray::fromStdString(document.toJson().dump()) + "}");
    EXPECT_EQ(curlStatus(import), QByteArray("200"));
    ASSERT_TRUE(p.waitForItem("tvPairingReadyMessage", [](const QJsonObject &i) {
        return i.value("name").toString() == "tvPairingReadyMessage" &&
               i.value("text").toString() == QStringLiteral("Imported 1 sources from phone");
    })) << p.dump();

    // The phone asks for this device's sources: the question shows on
    // screen with Cancel focused; Right and Enter allow it.
    QProcess *exporting = postWithCurl(&owner, base + QStringLiteral("/api/export"),
                                       "{\"token\":\"" + token.toUtf8() + "\",\"sealSecrets\":true}");
    ASSERT_TRUE(p.waitForItem("tvPairingPromptDecline", [](const QJsonObject &i) {
        return i.value("name").toString() == "tvPairingPromptDecline" && i.value("activeFocus").toBool();
    })) << p.dump();
    const QString promptFile = p.grab();
    if (!promptFile.isEmpty())
        QImage(promptFile).save(QDir(artefacts).filePath(QStringLiteral("pairing-prompt.png")));
    ASSERT_TRUE(p.input().run({"key", "Right"}));
    ASSERT_TRUE(p.waitForItem("tvPairingPromptAllow", [](const QJsonObject &i) {
        return i.value("name").toString() == "tvPairingPromptAllow" && i.value("activeFocus").toBool();
    })) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    EXPECT_EQ(curlStatus(exporting), QByteArray("200"));

    // Sync is not set up in this profile: the offer has the focus, and
    // Down reaches Continue, which leaves the screen; the pairing address
    // then stops answering.
    ASSERT_TRUE(p.waitForItem("tvPairingSetupSync", [](const QJsonObject &i) {
        return i.value("name").toString() == "tvPairingSetupSync" && i.value("activeFocus").toBool();
    })) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Down"}));
    ASSERT_TRUE(p.waitForItem("tvPairingContinue", [](const QJsonObject &i) {
        return i.value("name").toString() == "tvPairingContinue" && i.value("activeFocus").toBool();
    })) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Return"}));
    ASSERT_TRUE(p.waitForRoute("/home")) << p.dump();
    EXPECT_TRUE(pollUntil([&] {
        QProcess again;
        again.start(findProgram(QStringLiteral("curl")), {"-s", "-o", "/dev/null", "-w", "%{http_code}", base + "/"});
        again.waitForFinished(30'000);
        return again.readAllStandardOutput() == QByteArray("000");
    }));
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

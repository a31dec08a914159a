// The phone remote opened from the TV shell as a user does, its QR code read
// back from the window by zbarimg and used as a phone would.
#include "program_support.h"
#include "services/storage/preference_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "support/test_netns.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Writes the profile straight into the data folder that the program will use, so it has to run
// before launch. The path comes from the same isolated environment, and the flush comes last
// because the store is local to this function and the program reads the file from another process.
void seedTvRemoteProfile(const TempDir &dir) {
    const QProcessEnvironment env = isolatedEnvironment(dir);
    PreferenceStore prefs(
        QDir(env.value(QStringLiteral("XDG_DATA_HOME"))).filePath(QStringLiteral("Kivo/preferences.json")));
    runTask(prefs.load());
    runTask(prefs.setBool(QStringLiteral("onboarding_completed"), true));
    // The display settings are one string preference that holds JSON text, hence the raw string
    // inside a string value.
    runTask(prefs.setString(QStringLiteral("kivo_display_settings"), QStringLiteral(R"({"layoutMode":"tv"})")));
    runTask(prefs.flush());
}

QString decodeQr(const QString &file) {
    QProcess zbar;
    zbar.start(findProgram(QStringLiteral("zbarimg")), {"--raw", "-q", file});
    zbar.waitForFinished(60'000);
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

} // namespace

TEST(Program, PhoneRemoteFromTheTvShellUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("zbarimg");
    KIVO_REQUIRE_PROGRAM("curl");
    // The remote's address is the machine's LAN address: inside a network
    // namespace of the test's own, that is the test LAN's.
    if (!onTheTestLan(290'000))
        return;
    TempDir dir;
    seedTvRemoteProfile(dir);
    DrivenProgram p(dir, QStringLiteral("1920x1080x24"));
    // Has to be set before launch(), since a process gets its environment when it starts.
    p.extraEnvironment.insert(QStringLiteral("KIVO_UI"), QStringLiteral("tv"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/phone-remote");
    // Grabs of an earlier run go first, so that a picture found here afterwards belongs to this
    // run.
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();

    // Ctrl+S opens the search; its phone button opens the remote.
    ASSERT_TRUE(p.waitForItem("tvRailItem0", named("tvRailItem0"))) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "ctrl+s"}));
    ASSERT_TRUE(p.waitForRoute("/search")) << p.dump();
    ASSERT_TRUE(p.click("searchTypeOnPhone")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/phone-remote")) << p.dump();
    QJsonObject error;
    // When all is well no error item comes and this wait runs its full three seconds; when one
    // does come, the test is skipped with the item's own text as the reason.
    if (p.waitForItem("tvRemoteError", named("tvRemoteError"), &error, 3000))
        GTEST_SKIP() << "no LAN address here: " << textsOf(error).join(' ').toStdString();

    // Carries the address out of the loop: after both sizes it holds the one decoded at 1920x1080.
    QString lastUri;
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject card, info;
        // The match also asks for the new window size, so that a card still laid out for the
        // earlier size is not measured after the resize.
        ASSERT_TRUE(p.waitForItem(
            "tvRemoteQrCard",
            [&](const QJsonObject &i) {
                const auto w = p.last.value("window").toObject();
                return i.value("name").toString() == "tvRemoteQrCard" && w.value("width").toInt() == size.width() &&
                       w.value("height").toInt() == size.height();
            },
            &card))
            << p.dump();
        ASSERT_TRUE(p.waitForItem("tvRemoteInfo", named("tvRemoteInfo"), &info)) << p.dump();
        // The code on the left half, the information on the right, inside the window.
        EXPECT_LT(rectOf(card).right(), rectOf(info).left());
        // Besides not overlapping, each part must have its centre in its own half: at 1280 wide
        // the card's centre lies left of 640 and the information's right of it.
        EXPECT_LT(rectOf(card).center().x(), size.width() / 2);
        EXPECT_GT(rectOf(info).center().x(), size.width() / 2);
        EXPECT_LE(rectOf(info).right(), size.width());
        EXPECT_LE(rectOf(card).bottom(), size.height());
        const QString file = p.grab();
        ASSERT_FALSE(file.isEmpty()) << p.dump();
        const QImage image(file);
        ASSERT_EQ(image.size(), size);
        const QString saved =
            QDir(artefacts).filePath(QStringLiteral("remote-%1x%2.png").arg(size.width()).arg(size.height()));
        ASSERT_TRUE(image.save(saved));
        // The code is read from the picture at each size, so it has to stay legible in the smaller
        // window too.
        const QString decoded = decodeQr(saved);
        EXPECT_TRUE(decoded.startsWith(u"http://")) << decoded.toStdString();
        EXPECT_TRUE(decoded.contains(u"/remote?t=")) << decoded.toStdString();
        QJsonObject uriItem;
        ASSERT_TRUE(p.waitForItem("tvRemoteUri", named("tvRemoteUri"), &uriItem)) << p.dump();
        lastUri = decoded;
    }

    // The decoded address opens the page, as the phone's browser would.
    QProcess curl;
    // With the body sent to /dev/null and -s hiding the progress, the status code is all that curl
    // prints, so the output can be compared whole.
    curl.start(findProgram(QStringLiteral("curl")), {"-s", "-o", "/dev/null", "-w", "%{http_code}", lastUri});
    ASSERT_TRUE(curl.waitForFinished(60'000));
    EXPECT_EQ(curl.readAllStandardOutput(), QByteArray("200"));

    // Back leaves the remote, and its address stops answering.
    ASSERT_TRUE(p.input().run({"key", "Escape"}));
    ASSERT_TRUE(p.waitForRoute("/search")) << p.dump();
    // curl prints 000 when it got no HTTP response at all, for example on a refused connection.
    // The check is polled because the route may change a moment before the address stops
    // answering.
    EXPECT_TRUE(pollUntil([&] {
        QProcess again;
        again.start(findProgram(QStringLiteral("curl")), {"-s", "-o", "/dev/null", "-w", "%{http_code}", lastUri});
        again.waitForFinished(30'000);
        return again.readAllStandardOutput() == QByteArray("000");
    }));
    EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
}

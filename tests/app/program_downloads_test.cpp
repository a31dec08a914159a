#include "program_support.h"
#include "services/iptv/xtream/fake_xtream_panel.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

const QByteArray kArchiveBytes(300 * 1024, 'r');

// A panel on 127.0.0.2 (the queue refuses 127.0.0.1 itself) with one
// channel of three archive days, a guide whose first programme ended an
// hour ago, and its archive served as a file.
void answerAsAnArchivePanel(FakeXtreamPanel &panel) {
    panel.onAction("get_live_categories", R"([{"category_id":"1","category_name":"News"}])");
    panel.onAction("get_live_streams", R"([
        {"num":1,"name":"Archive One","stream_type":"live","stream_id":601,"epg_channel_id":"one.archive",
         "category_id":"1","tv_archive":1,"tv_archive_duration":3,"container_extension":"ts"}])");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime pastStart = now.addSecs(-9000);
    const QDateTime pastEnd = now.addSecs(-3600);
    const QDateTime nowEnd = now.addSecs(1800);
    const auto stamp = [](const QDateTime &t) { return t.toString("yyyyMMddHHmmss").toUtf8() + " +0000"; };
    const QByteArray guide =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
        "<channel id=\"one.archive\"><display-name>Archive One</display-name></channel>\n"
        "<programme start=\"" +
        stamp(pastStart) + "\" stop=\"" + stamp(pastEnd) +
        "\" channel=\"one.archive\"><title>Archive Evening Film</title></programme>\n"
        "<programme start=\"" +
        stamp(pastEnd) + "\" stop=\"" + stamp(nowEnd) +
        "\" channel=\"one.archive\"><title>Archive Late News</title></programme>\n"
        "</tv>\n";
    panel.server.route("*", "/xmltv.php", FakeResponse::text(guide, 200, "application/xml"));
    for (const char *archive : {"/timeshift/*", "/streaming/*"})
        panel.server.route("GET", archive, [](const RecordedRequest &req) {
            return FakeResponse::bytesWithRange(req, kArchiveBytes, "video/mp2t");
        });
}

// What the panel was asked, and the files under the program's folders, for a failure.
std::string whatHappened(const FakeXtreamPanel &panel, const TempDir &home) {
    QStringList lines;
    for (const RecordedRequest &req : panel.server.requests())
        if (req.path != u"/player_api.php")
            lines << req.path + QLatin1Char('?') + req.rawQuery;
    QDirIterator it(home.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.contains(QLatin1String("download")))
            lines << file + QStringLiteral(" %1").arg(QFileInfo(file).size());
    }
    return lines.join(QLatin1Char('\n')).toStdString();
}

int archiveRequests(const FakeXtreamPanel &panel) {
    int n = 0;
    for (const RecordedRequest &req : panel.server.requests())
        if (req.path.contains(QLatin1String("timeshift")))
            ++n;
    return n;
}

// The downloaded archive files under the program's data folders.
int finishedArchiveFiles(const TempDir &home) {
    int n = 0;
    QDirIterator it(home.path(), {QStringLiteral("*.ts")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        if (file.dir().dirName() == u"downloads" && file.size() == kArchiveBytes.size())
            ++n;
    }
    return n;
}

// The named items of a dialog lie inside the window and none overlaps another.
void expectLaidOutApart(DrivenProgram &p, const QStringList &names, const QSize &window) {
    QList<QRect> rects;
    for (const QString &name : names) {
        QJsonObject item;
        ASSERT_TRUE(p.waitForItem(name, named(name), &item)) << name.toStdString() << "\n" << p.dump();
        const QRect r = rectOf(item);
        EXPECT_TRUE(QRect(QPoint(0, 0), window).contains(r)) << name.toStdString();
        for (int i = 0; i < rects.size(); ++i)
            EXPECT_FALSE(rects[i].intersects(r)) << names[i].toStdString() << " and " << name.toStdString();
        rects.append(r);
    }
}

void grabAt(DrivenProgram &p, const QSize &size, const QString &check, const QString &file) {
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("-");
        return s && s->value("window").toObject().value("width").toInt() == size.width();
    })) << p.dump();
    ASSERT_TRUE(p.waitForItem(check, named(check))) << p.dump();
    const QImage shown(p.grab());
    ASSERT_EQ(shown.size(), size);
    ASSERT_TRUE(shown.save(file));
}

} // namespace

// From the guide of an Xtream panel with catch-up: an ended programme's sheet
// offers "Download for offline", whose padding dialog queues the programme,
// and the group's record button opens the recording dialog, which queues a
// window; both tasks are fetched from the panel's archive into the downloads
// folder. Grabs at 1280x720 and 1920x1080 stay in the build tree
// (test-artefacts/downloads).
TEST(Program, GuideProgrammesAndChannelsAreRecordedFromTheArchiveIntoTheDownloads) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeXtreamPanel panel(QStringLiteral("viewer"), QStringLiteral("panelsecret77"),
                          QStringLiteral("127.0.0.2"));
    answerAsAnArchivePanel(panel);

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/downloads");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));
    ASSERT_TRUE(p.click("welcomeAddSource")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:", named("typeTile:xtream"))) << p.dump();
    ASSERT_TRUE(p.typeInto("nameField", "Archive Panel")) << p.dump();
    ASSERT_TRUE(p.typeInto("serverField:input", panel.base())) << p.dump();
    ASSERT_TRUE(p.typeInto("usernameField:input", "viewer")) << p.dump();
    ASSERT_TRUE(p.typeInto("passwordField:input", "panelsecret77")) << p.dump();
    ASSERT_TRUE(p.click("saveButton")) << p.dump();
    ASSERT_TRUE(clickRailItem(p, QStringLiteral("TV"))) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/tv")) << p.dump();

    // The guide's list: the channel's group, opened on its programmes.
    ASSERT_TRUE(p.click("tvTab:2")) << p.dump();
    ASSERT_TRUE(p.click("tvGuideMode:list")) << p.dump();
    const auto archiveGroup = [](const QJsonObject &i) {
        return i.value("name").toString().startsWith("tvGuideGroup:") &&
               textsOf(i).join(' ').contains("3d catchup");
    };
    QJsonObject group;
    ASSERT_TRUE(p.waitForItem("tvGuideGroup:", archiveGroup, &group)) << p.dump();
    ASSERT_TRUE(p.input().click(group));
    const QString film = QStringLiteral("tvGuideProgramme:Archive Evening Film");
    ASSERT_TRUE(p.click(film)) << p.dump();

    // The ended programme's sheet: "Download for offline" opens the padding dialog.
    ASSERT_TRUE(p.waitForItem("epgProgramButton:playCatchup", named("epgProgramButton:playCatchup")))
        << p.dump();
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_NO_FATAL_FAILURE(
            grabAt(p, size, "epgProgramButton:downloadForOffline",
                   QDir(artefacts).filePath(
                       QStringLiteral("programme-sheet-%1x%2.png").arg(size.width()).arg(size.height()))));
        ASSERT_NO_FATAL_FAILURE(expectLaidOutApart(
            p, {"epgProgramButton:playCatchup", "epgProgramButton:downloadForOffline"}, size));
    }
    ASSERT_TRUE(p.click("epgProgramButton:downloadForOffline")) << p.dump();
    QJsonObject about;
    ASSERT_TRUE(p.waitForItem("dvrPadAbout", named("dvrPadAbout"), &about)) << p.dump();
    // 90 minutes with the default 5 + 10 minutes of padding.
    EXPECT_EQ(about.value("text").toString(), u"About 105 min with padding") << p.dump();
    const QStringList padItems{"dvrPadTitle",  "dvrPadProgramme", "dvrPadAirDate", "dvrPadAbout",
                               "dvrPadBefore", "dvrPadAfter",     "dvrPadCancel",  "dvrPadDownload"};
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_NO_FATAL_FAILURE(
            grabAt(p, size, "dvrPadDownload",
                   QDir(artefacts).filePath(
                       QStringLiteral("pad-dialog-%1x%2.png").arg(size.width()).arg(size.height()))));
        ASSERT_NO_FATAL_FAILURE(expectLaidOutApart(p, padItems, size));
    }
    // One more minute before: the plus button.
    ASSERT_TRUE(p.click("dvrPadBefore:plus")) << p.dump();
    ASSERT_TRUE(p.waitForItem("dvrPadBefore:value", [](const QJsonObject &i) {
        return i.value("name").toString() == u"dvrPadBefore:value" && i.value("text").toString() == u"6 min";
    })) << p.dump();
    ASSERT_TRUE(p.click("dvrPadDownload")) << p.dump();
    ASSERT_TRUE(p.waitForItem("snackBarText", [](const QJsonObject &i) {
        return i.value("name").toString() == u"snackBarText" &&
               i.value("text").toString() == u"Download queued — see Library → Downloads";
    })) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return archiveRequests(panel) >= 1 && finishedArchiveFiles(home) == 1; }))
        << whatHappened(panel, home);
    // The archive was asked for the padded window: 90 + 6 + 10 minutes.
    const RecordedRequest firstAsked = panel.server.requests().last();
    EXPECT_EQ(firstAsked.queryValue(QStringLiteral("duration")), u"106") << firstAsked.rawQuery.toStdString();

    // The group's record button: the recording dialog of the channel's archive.
    ASSERT_TRUE(p.input().resizeWindow(p.windowId(), 1280, 720));
    ASSERT_TRUE(p.click("tvGuideGroupRecord")) << p.dump();
    QJsonObject info;
    ASSERT_TRUE(p.waitForItem("catchupRecordInfo", named("catchupRecordInfo"), &info)) << p.dump();
    EXPECT_EQ(info.value("text").toString(), u"Up to 3d catchup · max 4h per download") << p.dump();
    const QStringList recordItems{"catchupRecordTitle",      "catchupRecordChannel", "catchupRecordInfo",
                                  "catchupRecordTitleField", "catchupRecordEnd",     "catchupRecordDurations",
                                  "catchupRecordEstimate",   "catchupRecordCancel",  "catchupRecordDownload"};
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_NO_FATAL_FAILURE(
            grabAt(p, size, "catchupRecordDownload",
                   QDir(artefacts).filePath(
                       QStringLiteral("record-dialog-%1x%2.png").arg(size.width()).arg(size.height()))));
        ASSERT_NO_FATAL_FAILURE(expectLaidOutApart(p, recordItems, size));
    }
    ASSERT_TRUE(p.click("catchupRecordDownload")) << p.dump();
    ASSERT_TRUE(pollUntil([&] { return archiveRequests(panel) >= 2 && finishedArchiveFiles(home) == 2; }))
        << whatHappened(panel, home);
    EXPECT_FALSE(p.probe().seen().contains("panelsecret77")) << "the probe reported the panel's password";
    EXPECT_TRUE(p.running());
}

} // namespace kivo::test

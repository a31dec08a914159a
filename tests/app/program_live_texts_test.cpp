/*
 * Runs the program once in Spanish and once in Arabic and checks how texts of mixed direction,
 * source names and ages read on the live TV pages. One server serves both passes, with the same
 * channels under two list addresses and a guide whose times are set once at the start. Each pass
 * has its own home, display and locale variables, adds both lists as sources, then visits sources,
 * categories, channels and guide, and saves a grab of each at two window sizes. The steps build on
 * each other, as the later pages need both sources.
 */
#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Latin letters open a name that is otherwise Arabic, so the place of anything written after it
// depends on how the text's direction is handled.
const QString kTextsArabicGroup = QStringLiteral("AR | عربي رياضة");
const QString kTextsArabicTitle = QStringLiteral("نشرة الأخبار");

// Two groups, one named in Arabic, and a channel every source carries.
QByteArray textsPlaylist(const FakeHttpServer &server) {
    QByteArray out = "#EXTM3U url-tvg=\"" + server.url("/guide/tv.xml").toUtf8() + "\"\n";
    // The id does double duty: it names the guide channel and the stream path, so "kora2" leads to
    // /live/kora2.ts.
    const struct {
        const char *id;
        QString group;
        QString name;
    } channels[] = {{"kora", kTextsArabicGroup, QStringLiteral("Kora One")},
                    {"kora2", kTextsArabicGroup, QStringLiteral("Kora Two")},
                    {"news", QStringLiteral("News"), QStringLiteral("World News")}};
    for (const auto &c : channels)
        out += "#EXTINF:-1 tvg-id=\"" + QByteArray(c.id) + "\" group-title=\"" + c.group.toUtf8() + "\"," +
               c.name.toUtf8() + "\n" +
               server.url(QStringLiteral("/live/%1.ts").arg(QLatin1String(c.id))).toUtf8() + "\n";
    return out;
}

// A programme that began hours ago and runs on, with an Arabic title.
QByteArray textsGuide() {
    // Begun five hours ago and eight hours long, the programme still has three hours to run,
    // enough for both passes.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-5 * 3600);
    const auto stamp = [](const QDateTime &t) { return t.toString("yyyyMMddHHmmss").toUtf8() + " +0000"; };
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    // These ids must be those of the playlist. All three channels get the same title, so whichever
    // row or block is found first will do.
    for (const char *id : {"kora", "kora2", "news"})
        out += "<channel id=\"" + QByteArray(id) + "\"><display-name>" + id + "</display-name></channel>\n" +
               "<programme start=\"" + stamp(start) + "\" stop=\"" + stamp(start.addSecs(8 * 3600)) +
               "\" channel=\"" + id + "\"><title>" + kTextsArabicTitle.toUtf8() + "</title></programme>\n";
    return out + "</tv>\n";
}

} // namespace

// In Spanish and in Arabic: the Arabic group keeps its count after its name,
// the guide grid shows the airing programme's title at the left edge and
// the channel of two sources with their names, and the live count's age is
// in the language. Grabs at 1280x720 and 1920x1080 stay in the build tree
// (test-artefacts/k96-texts).
TEST(Program, LiveTextsReadWholeInSpanishAndArabicUnderXvfb) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    FakeHttpServer server;
    server.route("GET", "/lists/home.m3u", FakeResponse::text(textsPlaylist(server), 200, "audio/x-mpegurl"));
    server.route("GET", "/lists/spare.m3u",
                 FakeResponse::text(textsPlaylist(server), 200, "audio/x-mpegurl"));
    server.route("GET", "/guide/tv.xml", FakeResponse::text(textsGuide(), 200, "application/xml"));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/k96-texts");
    // Grabs of an earlier run are cleared away, so what lies there afterwards comes from this one.
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    for (const char *locale : {"es_ES.UTF-8", "ar_EG.UTF-8"}) {
        // The first two letters, "es" or "ar", go into the names of the grabs.
        const QString language = QString::fromLatin1(locale).left(2);
        SCOPED_TRACE(locale);
        TempDir home;
        DrivenProgram p(home, QStringLiteral("1920x1080x24"));
        // LC_ALL overrides the other two, so all three are set and no inherited value of them can
        // win. It has to happen before the launch, as a process gets its environment when it
        // starts.
        for (const char *name : {"LANG", "LC_ALL", "LC_MESSAGES"})
            p.extraEnvironment.insert(QString::fromLatin1(name), QString::fromLatin1(locale));
        QString why;
        if (!p.startDisplay(&why))
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(p.launch());
        ASSERT_TRUE(p.waitForItem("welcomeAddSource", named("welcomeAddSource")) && p.waitForWindow())
            << p.dump();
        // A window takes its new size some time after it was asked to, so the size is polled from
        // the program's own state. Without a state both sides read as 0 and the poll goes on.
        const auto resize = [&](const QSize &size) {
            return p.input().resizeWindow(p.windowId(), size.width(), size.height()) && pollUntil([&] {
                       const auto s = p.stateOf(QStringLiteral("-"));
                       const QJsonObject w = s ? s->value("window").toObject() : QJsonObject();
                       return w.value("width").toInt() == size.width() &&
                              w.value("height").toInt() == size.height();
                   });
        };
        // Goes from the large size to the small one, so each call leaves the window at 1280x720,
        // the size the pass starts with. A failed assertion leaves only this lambda, which is why
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        const auto shoot = [&](const QString &name) {
            for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
                ASSERT_TRUE(resize(size)) << p.dump();
                const QString file = p.grab();
                ASSERT_FALSE(file.isEmpty()) << p.dump();
                const QImage image(file);
                // The grab must be exactly as large as the window, or it would show the wrong
                // layout under this file name, such as guide-grid-ar-1280x720.png.
                ASSERT_EQ(image.size(), size);
                ASSERT_TRUE(image.save(QDir(artefacts).filePath(QStringLiteral("%1-%2-%3x%4.png")
                                                                    .arg(name, language)
                                                                    .arg(size.width())
                                                                    .arg(size.height()))));
            }
        };
        ASSERT_TRUE(resize(QSize(1280, 720))) << p.dump();
        // Starts from the choice of source types, which both the welcome page and the sources page
        // lead to.
        const auto addPlaylist = [&](const char *name, const QString &url) {
            return p.click("typeTile:m3u") && p.typeInto("nameField", QString::fromLatin1(name)) &&
                   p.typeInto("playlistField:input", url) && p.click("saveButton");
        };
        ASSERT_TRUE(p.click("welcomeAddSource") && addPlaylist("Home", server.url("/lists/home.m3u")))
            << p.dump();
        ASSERT_TRUE(p.click("railItem:1") && p.waitForRoute("/tv")) << p.dump();
        // A second source carries the same channels; in Arabic the sources
        // page, whose cards once laid themselves out without end in a
        // mirrored layout, opens too.
        {
            ASSERT_TRUE(p.click("tvAction:sources") && p.waitForRoute("/sources") && p.click("sourcesAdd"))
                << p.dump();
            ASSERT_TRUE(addPlaylist("Spare", server.url("/lists/spare.m3u"))) << p.dump();
            ASSERT_TRUE(p.waitForItem("sourceCard:", [](const QJsonObject &i) {
                return textsOf(i).contains("Spare");
            })) << p.dump();
            // The pointer is parked in the corner so that it does not rest on a card while the
            // page is grabbed.
            ASSERT_TRUE(p.input().run({"mousemove", "--sync", "0", "0"}));
            ASSERT_NO_FATAL_FAILURE(shoot(QStringLiteral("sources")));
            ASSERT_TRUE(p.click("sourcesBack") && p.waitForRoute("/tv")) << p.dump();
        }

        // The Arabic group's tile: the name isolated, the count after it.
        ASSERT_TRUE(p.click("tvTab:0")) << p.dump();
        // U+2068 and U+2069 isolate the name, so its direction cannot pull the separator and the
        // count to its other side. Only the start of the text is compared; the count itself is
        // left open.
        const QString isolated = QChar(0x2068) + kTextsArabicGroup + QChar(0x2069) + QStringLiteral(" · ");
        ASSERT_TRUE(p.waitForItem("tvCategoryTile:", [&](const QJsonObject &i) {
            if (!i.value("name").toString().startsWith("tvCategoryTile:"))
                return false;
            for (const QString &t : textsOf(i))
                if (t.startsWith(isolated))
                    return true;
            return false;
        })) << p.dump();
        ASSERT_TRUE(p.input().run({"mousemove", "--sync", "0", "0"}));
        ASSERT_NO_FATAL_FAILURE(shoot(QStringLiteral("categories")));

        // The channel list: the count's age is not in English.
        ASSERT_TRUE(p.click("tvTab:1")) << p.dump();
        // A programme title in a row shows that the guide has been loaded and matched to the
        // channels before the count is read.
        ASSERT_TRUE(p.waitForItem("tvChannelRow:", [](const QJsonObject &r) {
            return textsOf(r).join(' ').contains(kTextsArabicTitle);
        })) << p.dump();
        QJsonObject count;
        ASSERT_TRUE(p.waitForItem(
            "searchBarCount",
            [](const QJsonObject &i) {
                return i.value("name").toString() == u"searchBarCount" &&
                       i.value("text").toString().contains(u" · ");
            },
            &count))
            << p.dump();
        // Everything after the first separator is the age: "6 · x" gives "x". The matcher above
        // has made sure that a separator is there.
        const QString age = count.value("text").toString().section(QStringLiteral(" · "), 1);
        // Only the English words are ruled out; the wording in the language itself is not
        // compared.
        EXPECT_FALSE(age.contains(QStringLiteral("ago")) || age.contains(QStringLiteral("just now")))
            << age.toStdString();
        ASSERT_NO_FATAL_FAILURE(shoot(QStringLiteral("channels")));

        // The guide grid: the airing programme's title in its block, the
        // twin rows with their sources' names.
        ASSERT_TRUE(p.click("tvTab:2")) << p.dump();
        ASSERT_TRUE(p.waitForItem("epgGuideBlock:", [](const QJsonObject &i) {
            return i.value("name").toString().startsWith("epgGuideBlock:") &&
                   textsOf(i).contains(kTextsArabicTitle);
        })) << p.dump();
        {
            // Spare is the name given to the second source above, so it shows that the row names
            // its source.
            ASSERT_TRUE(p.waitForItem("epgGuideChannel:", [](const QJsonObject &i) {
                return i.value("name").toString().startsWith("epgGuideChannel:") &&
                       textsOf(i).contains("Spare");
            })) << p.dump();
        }
        ASSERT_NO_FATAL_FAILURE(shoot(QStringLiteral("guide-grid")));
        // An EXPECT, so that a failed quit is reported and the next language still gets its turn.
        EXPECT_TRUE(p.quit()) << p.quitFailure.toStdString();
    }
}

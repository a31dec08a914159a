#include "program_support.h"
#include "support/fake_http_server.h"
#include "support/generated_media.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

// Thirty films in three groups: more than the film shelf holds, so that the
// groups' previews show the rest.
QStringList films() {
    QStringList out;
    for (const char *word :
         {"Harbour", "Meadow", "Orbit", "Tigers", "Road", "Storm", "Signal", "Lantern", "Canyon", "Echo"})
        for (const char *kind : {"Lights", "Days", "Nights"})
            out << QStringLiteral("%1 %2").arg(QLatin1String(word), QLatin1String(kind));
    return out;
}
const QStringList kFilms = films();
const char *const kGroups[] = {"Action", "Drama", "Comedy"};

// The journal lines of the program's output that hold `text`.
QStringList outputLines(const DrivenProgram &p, const QString &text) {
    QFile log(p.outputFile());
    QStringList out;
    if (!log.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : log.readAll().split('\n'))
        if (line.contains(text.toUtf8()))
            out.push_back(QString::fromUtf8(line));
    return out;
}

// The visible items whose names start with `prefix`.
QList<QJsonObject> shownItems(DrivenProgram &p, const QString &prefix) {
    QList<QJsonObject> out;
    const auto s = p.stateOf(prefix);
    if (s)
        for (const QJsonObject &item : itemsOf(*s))
            if (item.value("visible").toBool() && item.value("width").toDouble() > 0 &&
                item.value("name").toString().startsWith(prefix))
                out.push_back(item);
    return out;
}

ItemMatch tileShowing(const QString &title) {
    return [title](const QJsonObject &i) { return textsOf(i).contains(title); };
}

} // namespace

// A profile with a playlist of films: the home shows the film shelf, settles
// its reveal long before the library's own timeout (and the new source's
// first sync waits for it), a film played from its tile's menu comes back on
// continue watching, and at 1280x720 and 1920x1080 the app bar, the headers
// and the shelves lie apart. Grabs stay in the build tree (test-artefacts/home).
TEST(Program, TheHomeShowsTheFilmShelfAndContinueWatchingAfterAFilmWasPlayed) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    GeneratedMedia media;
    ASSERT_TRUE(media.make(QStringLiteral("films/feature.mp4"),
                           {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100", "-t", "120", "-c:v", "libx264", "-preset",
                            "ultrafast", "-c:a", "aac"}))
        << media.error.toStdString();
    media.serve();
    QByteArray playlist = "#EXTM3U\n";
    for (int i = 0; i < kFilms.size(); ++i)
        playlist += "#EXTINF:7200 group-title=\"" + QByteArray(kGroups[i % 3]) + "\"," +
                    kFilms.at(i).toUtf8() + "\n" +
                    media.server.url(QStringLiteral("/films/feature.mp4")).toUtf8() +
                    "?title=" + QByteArray::number(i) + "\n";
    media.server.route("GET", "/lists/films.m3u", FakeResponse::text(playlist, 200, "audio/x-mpegurl"));
    const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/home");
    QDir(artefacts).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(artefacts));

    TempDir home;
    DrivenProgram p(home, QStringLiteral("1920x1080x24"));
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(
        addPlaylistFromWelcome(p, QStringLiteral("Loopback Films"), media.server.url("/lists/films.m3u")))
        << p.dump();
    ASSERT_TRUE(openHome(p)) << p.dump();

    // The film shelf, under its header.
    QJsonObject tile;
    ASSERT_TRUE(p.waitForItem("homeTile:movies:", tileShowing(kFilms.first()), &tile, 60'000)) << p.dump();
    ASSERT_TRUE(p.waitForItem("homeShelfHeader:movies", named("homeShelfHeader:movies"))) << p.dump();

    // The reveal settled by itself, well before the library's 14 s timeout,
    // and the first sync of the new source started after it.
    ASSERT_TRUE(pollUntil([&] { return !outputLines(p, "flush deferred soft-sync").isEmpty(); })) << p.dump();
    const QStringList settled = outputLines(p, "home reveal settled reason=");
    ASSERT_EQ(settled.size(), 1) << p.dump();
    EXPECT_FALSE(settled.first().contains("reason=timeout")) << settled.first().toStdString();
    const auto stamp = [](const QString &line) {
        return QDateTime::fromString(line.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
    };
    // From the save of the source (which shows the home) to the settle.
    const QStringList saved = outputLines(p, "defer soft-sync until home reveal");
    ASSERT_FALSE(saved.isEmpty()) << p.dump();
    EXPECT_LT(stamp(saved.first()).msecsTo(stamp(settled.first())), 3000)
        << saved.first().toStdString() << "\n"
        << settled.first().toStdString();
    EXPECT_LE(stamp(settled.first()), stamp(outputLines(p, "flush deferred soft-sync").first()));

    // A film played from its tile's menu, then left: continue watching holds
    // it. The shelf has grown to its 18 tiles first, so that it stays put.
    ASSERT_TRUE(pollUntil([&] { return !outputLines(p, "home ui content").filter(" tiles=18 ").isEmpty(); }))
        << p.dump();
    ASSERT_TRUE(p.waitForItem("homeTile:movies:0", named("homeTile:movies:0"), &tile)) << p.dump();
    QString played;
    for (const QString &title : kFilms)
        if (textsOf(tile).contains(title))
            played = title;
    ASSERT_FALSE(played.isEmpty()) << p.dump();
    ASSERT_TRUE(p.input().run({"mousemove", "--sync", QString::number(tile.value("screenX").toInt()),
                               QString::number(tile.value("screenY").toInt()), "click", "3"}))
        << p.dump();
    ASSERT_TRUE(p.click("actionRow", [](const QJsonObject &i) { return textsOf(i).contains("Play"); }))
        << p.dump();
    ASSERT_TRUE(p.waitForRoute("/player")) << p.dump();
    ASSERT_TRUE(pollUntil([&] {
        const auto s = p.stateOf("playerChrome");
        return s &&
               s->value("playback").toObject().value("engine").toObject().value("positionMs").toDouble() >
                   3000;
    })) << p.dump();
    ASSERT_TRUE(p.input().run({"key", "Escape"}) && p.waitForRoute("/home")) << p.dump();
    ASSERT_TRUE(p.waitForItem("homeTile:continueWatching:", tileShowing(played), nullptr, 30'000))
        << p.dump();
    // The films past the film shelf come as their groups' rows, further down.
    ASSERT_TRUE(pollUntil([&] {
        return !outputLines(p, "home ui content")
                    .filter(QRegularExpression(QStringLiteral(" groups=[1-9]")))
                    .isEmpty();
    })) << p.dump();

    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        ASSERT_TRUE(p.input().resizeWindow(p.windowId(), size.width(), size.height()));
        QJsonObject bar;
        ASSERT_TRUE(pollUntil([&] {
            return p.waitForItem("homeAppBar", named("homeAppBar"), &bar) &&
                   std::abs(bar.value("width").toDouble() + bar.value("x").toDouble() - size.width()) < 1;
        })) << p.dump();
        QList<QJsonObject> shelves;
        // The shelves, laid out once the list has settled at this size:
        // nothing over the app bar or another shelf, each header over its row.
        const auto laidOut = [&] {
            shelves = shownItems(p, "homeShelf:");
            if (shelves.size() < 3)
                return false;
            for (int i = 0; i < shelves.size(); ++i) {
                const QRect shelf = rectOf(shelves.at(i));
                if (shelf.top() < rectOf(bar).bottom())
                    return false;
                for (int j = i + 1; j < shelves.size(); ++j)
                    if (shelf.intersects(rectOf(shelves.at(j))))
                        return false;
            }
            return true;
        };
        ASSERT_TRUE(pollUntil(laidOut)) << QJsonDocument(p.last).toJson().toStdString();
        for (const QJsonObject &s : shelves) {
            const QString key = s.value("name").toString().mid(QStringLiteral("homeShelf:").size());
            QJsonObject header, row;
            ASSERT_TRUE(p.waitForItem("homeShelfHeader:" + key, named("homeShelfHeader:" + key), &header));
            ASSERT_TRUE(p.waitForItem("homeShelfRow:" + key, named("homeShelfRow:" + key), &row));
            EXPECT_LE(rectOf(header).bottom(), rectOf(row).top()) << key.toStdString();
            EXPECT_GT(rectOf(row).height(), 100) << key.toStdString();
            EXPECT_TRUE(rectOf(s).contains(rectOf(header)) && rectOf(s).contains(rectOf(row)))
                << key.toStdString();
        }
        const QImage image(p.grab());
        ASSERT_EQ(image.size(), size);
        ASSERT_TRUE(image.save(
            QDir(artefacts).filePath(QStringLiteral("home-%1x%2.png").arg(size.width()).arg(size.height()))));
    }
    ASSERT_TRUE(p.quit()) << p.quitFailure.toStdString() << "\n" << p.dump();
}

} // namespace kivo::test

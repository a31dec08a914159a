/*
 * Drives the running program through its window against a fake catalogue server and judges it by
 * the state it reports, by its database and by what the server was asked. The helpers pick visible
 * items out of that state, turn their geometry into rectangles and check that these do not
 * overlap. The single test is one long session: each step starts from the page the previous one
 * left, so the steps cannot be reordered. The program answers in its own time, so conditions are
 * polled before anything relies on them. The expected numbers follow from the films given to the
 * server.
 */
#include "program_support.h"
#include "support/fake_catalog_server.h"
#include "support/temp_dir.h"
#include "support/test_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRectF>

#include <gtest/gtest.h>

// In the helpers' namespace, so that their names win over those of other
// program tests compiled in the same batch.
namespace kivo::test {
namespace {

Json catalogueFilm(const std::string &id, const std::string &title, const std::string &group) {
    return Json{{"id", id},
                {"title", title},
                {"kind", "vod"},
                {"group", group},
                {"url", "https://v.test/" + id + ".mp4"}};
}

// Runs the query with the sqlite3 tool on the first file of that name found anywhere below home.
// Failures come back as text in angle brackets, so a caller comparing with a number simply sees no
// match, can go on polling, and can print the cause.
QString countUnder(const TempDir &home, const QString &fileName, const QString &query) {
    QDirIterator it(home.path(), {fileName}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return QStringLiteral("<no %1>").arg(fileName);
    QProcess tool;
    tool.start(findProgram(QStringLiteral("sqlite3")), {it.next(), query});
    if (!tool.waitForFinished(20'000) || tool.exitCode() != 0)
        return QStringLiteral("<sqlite3 failed>");
    // sqlite3 ends its output with a newline, which would make a comparison with "71" fail.
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The visible items named `name`, or every one of a prefix ending in ":".
QList<QJsonObject> visibleItemsNamed(DrivenProgram &p, const QString &name) {
    QList<QJsonObject> out;
    const bool prefix = name.endsWith(QLatin1Char(':'));
    if (const auto s = p.stateOf(name))
        for (const QJsonObject &item : itemsOf(*s)) {
            const QString n = item.value("name").toString();
            // An item can be flagged visible and still have no width; such items are left out
            // because they cover nothing on screen.
            if (item.value("visible").toBool() && item.value("width").toDouble() > 0 &&
                (prefix ? n.startsWith(name) : n == name))
                out << item;
        }
    return out;
}

// Missing fields read as 0, so an empty object gives a null rectangle. Callers rely on this when
// an item was not found.
QRectF sceneRect(const QJsonObject &item) {
    return QRectF(item.value("x").toDouble(), item.value("y").toDouble(), item.value("width").toDouble(),
                  item.value("height").toDouble());
}

// Tells whether no two items overlap, without reporting anything, so it can be polled; expectApart
// is the reporting counterpart. Shared edges do not count as overlap: spans 0 to 100 and 100 to
// 200 are apart. A list of none or one is apart.
bool apart(const QList<QJsonObject> &items) {
    for (int i = 0; i < items.size(); ++i)
        for (int j = i + 1; j < items.size(); ++j)
            if (sceneRect(items.at(i)).intersects(sceneRect(items.at(j))))
                return false;
    return true;
}

std::string describe(const QJsonObject &item) {
    const QRectF r = sceneRect(item);
    return QStringLiteral("%1 (%2,%3 %4x%5)")
        .arg(item.value("name").toString())
        .arg(r.x())
        .arg(r.y())
        .arg(r.width())
        .arg(r.height())
        .toStdString();
}

// No two of the items overlap, and each lies across the window's width.
void expectApart(const QList<QJsonObject> &items, double windowWidth) {
    for (int i = 0; i < items.size(); ++i) {
        const QRectF a = sceneRect(items.at(i));
        EXPECT_GE(a.left(), 0) << describe(items.at(i));
        // Half a pixel is allowed for fractional layout positions.
        EXPECT_LE(a.right(), windowWidth + 0.5) << describe(items.at(i));
        for (int j = i + 1; j < items.size(); ++j)
            EXPECT_FALSE(a.intersects(sceneRect(items.at(j))))
                << describe(items.at(i)) << " and " << describe(items.at(j));
    }
}

bool showsText(const QJsonObject &item, const QString &text) {
    return item.value("text").toString() == text || textsOf(item).contains(text);
}

// The assertions here only leave this function, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop the test as well.
void keepArtefact(DrivenProgram &p, const QString &folder, const QString &name) {
    const QString dir = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/") + folder;
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString file = p.grab();
    ASSERT_FALSE(file.isEmpty());
    // QFile::copy refuses to overwrite, so a grab left by an earlier run has to go first.
    QFile::remove(QDir(dir).filePath(name));
    ASSERT_TRUE(QFile::copy(file, QDir(dir).filePath(name)));
}

// Succeeds only once the program itself reports the new size, not merely when the request was
// sent. The contents may still be laying themselves out then, so callers poll for the layout
// separately.
bool resize(DrivenProgram &p, int width, int height) {
    return p.input().resizeWindow(p.windowId(), width, height) && pollUntil([&] {
               const auto s = p.stateOf("-");
               return s && s->value("window").toObject().value("width").toInt() == width &&
                      s->value("window").toObject().value("height").toInt() == height;
           });
}

} // namespace

// A catalogue source added on the welcome screen syncs its films; the grid of
// one of its categories shows them, a tap opens the title page, and the search
// page, typed into, finds a film of the catalogue and the catalogue server's
// own hit. Grabs stay in the build tree (test-artefacts/catalog-grid and
// test-artefacts/search).
TEST(Program, ACatalogueCategoryGridOpensATitleAndTheSearchFindsLocalAndRemoteHits) {
    KIVO_REQUIRE_PROGRAM("xdotool");
    KIVO_REQUIRE_PROGRAM("sqlite3");
    FakeCatalogServer catalog;
    Json items = Json::array();
    for (int i = 0; i < 70; ++i) {
        // Padded to two digits, so 7 becomes "07" and the titles sort by number.
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        items.push_back(catalogueFilm("gridx" + n, "Loopback Thriller " + n, "Thrillers"));
    }
    // The only film in the catalogue whose title holds the word searched for later. It brings the
    // total to 71.
    items.push_back(catalogueFilm("nightx", "Nightfall Local", "Thrillers"));
    catalog.setRoot(Json{{"name", "Loopback Films"},
                         {"version", 1},
                         {"capabilities", Json::array({"search"})},
                         {"items", items}});
    // This film is absent from the root's items, so finding it shows that the server's search
    // answer reached the page.
    catalog.setSearch(Json{{"items", Json::array({Json{{"id", "remote-nightfall"},
                                                       {"title", "Nightfall Remote Cut"},
                                                       {"kind", "vod"},
                                                       {"url", "https://v.test/remote.mp4"}}})}});

    // The server and the home directory are declared before the program, so they are destroyed
    // after it.
    TempDir home;
    DrivenProgram p(home);
    QString why;
    if (!p.startDisplay(&why))
        GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(p.launch());
    ASSERT_TRUE(p.waitForWindow()) << p.dump();
    ASSERT_TRUE(resize(p, 1280, 720)) << p.dump();
    ASSERT_TRUE(p.click("welcomeAddSource")) << p.dump();
    ASSERT_TRUE(p.click("typeTile:", named("typeTile:custom"))) << p.dump();
    ASSERT_TRUE(p.typeInto("catalogField:input", catalog.rootUrl())) << p.dump();
    ASSERT_TRUE(p.click("saveButton")) << p.dump();
    ASSERT_TRUE(p.waitForItem("railItem:", [](const QJsonObject &i) {
        return i.value("label").toString() == u"TV";
    })) << p.dump();
    // The grid and the local search need the synced films, so wait for all 70 numbered ones plus
    // Nightfall Local. Until the database exists, countUnder returns its "<no ...>" text and the
    // poll goes on.
    ASSERT_TRUE(pollUntil([&] {
        return countUnder(home, "vod_catalog.db", "SELECT COUNT(*) FROM vod_items;") == u"71";
    })) << countUnder(home, "vod_catalog.db", "SELECT COUNT(*) FROM vod_items;").toStdString();

    // The grid of the category, as the catalogue screen's header opens it.
    const auto pushed =
        p.probe().ask({{"ask", "push"},
                       {"location", "/catalog/category"},
                       {"extra", QJsonObject{{"__route", "CatalogCategoryArgs"},
                                             {"category", QJsonObject{{"id", "catalog-group:vod:Thrillers"},
                                                                      {"name", "Thrillers"},
                                                                      {"kind", "vod"},
                                                                      {"parentId", QJsonValue::Null}}}}}});
    ASSERT_TRUE(pushed) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/catalog/category")) << p.dump();
    ASSERT_TRUE(p.waitForItem("categoryTitle", [](const QJsonObject &i) {
        return showsText(i, "Thrillers");
    })) << p.dump();
    for (const auto &[width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(resize(p, width, height)) << p.dump();
        // Cells count from 0: with 6 columns the first row ends at cell 5 and cell 6 starts the
        // second; with 8 these are cells 7 and 8.
        const int columns = width == 1280 ? 6 : 8;
        // One row of cells, and the next below its first.
        ASSERT_TRUE(pollUntil([&] {
            const QList<QJsonObject> cells = visibleItemsNamed(p, "categoryCell:");
            QRectF first, last, below;
            for (const QJsonObject &c : cells) {
                const QString name = c.value("name").toString();
                if (name == u"categoryCell:0")
                    first = sceneRect(c);
                if (name == QStringLiteral("categoryCell:%1").arg(columns - 1))
                    last = sceneRect(c);
                if (name == QStringLiteral("categoryCell:%1").arg(columns))
                    below = sceneRect(c);
            }
            // Together these pin the column count. With one column fewer, the expected last cell
            // would drop to the second row and the tops would differ; with one more, the expected
            // first cell of the second row would still be in the first.
            return !first.isNull() && first.top() == last.top() && below.top() > first.bottom() &&
                   qAbs(below.left() - first.left()) < 0.5;
        })) << p.dump();
        // A cell made ahead of the scroll sits at the grid's origin until
        // the view places it; once placed, no two parts overlap.
        QList<QJsonObject> parts;
        // The result is ignored on purpose: if the parts never come apart, the last reading stays
        // in the list and expectApart names the overlapping pair.
        pollUntil([&] {
            parts = visibleItemsNamed(p, "categoryCell:") << visibleItemsNamed(p, "categoryBar");
            return apart(parts);
        });
        expectApart(parts, width);
        // A missing button or bar yields a null rectangle, for which contains is false, so absence
        // fails here too.
        for (const char *name : {"categoryBack", "categoryFavorite"})
            EXPECT_TRUE(sceneRect(visibleItemsNamed(p, "categoryBar").value(0))
                            .contains(sceneRect(visibleItemsNamed(p, name).value(0))))
                << name;
        ASSERT_TRUE(p.waitForItem("categoryName:0", [](const QJsonObject &i) {
            return i.value("name").toString() == u"categoryName:0";
        })) << p.dump();
        ASSERT_NO_FATAL_FAILURE(
            keepArtefact(p, "catalog-grid", QStringLiteral("program-grid-%1x%2.png").arg(width).arg(height)));
    }
    ASSERT_TRUE(resize(p, 1280, 720)) << p.dump();
    ASSERT_TRUE(p.click("categoryCell:1")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/title")) << p.dump();

    // Back home, and the rail's search entry.
    ASSERT_TRUE(p.click("titleDetailBack")) << p.dump();
    // The grid's back button is clicked next, so the grid page must have returned first.
    ASSERT_TRUE(p.waitForRoute("/catalog/category")) << p.dump();
    ASSERT_TRUE(p.click("categoryBack")) << p.dump();
    ASSERT_TRUE(p.click("railLink:/search")) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/search")) << p.dump();
    ASSERT_TRUE(p.typeInto("searchField", "nightfall")) << p.dump();
    const auto found = [&](const QString &title) {
        return p.waitForItem("searchRowTitle:", [&](const QJsonObject &i) { return showsText(i, title); });
    };
    ASSERT_TRUE(found("Nightfall Local")) << p.dump();
    ASSERT_TRUE(found("Nightfall Remote Cut")) << p.dump();
    EXPECT_FALSE(catalog.requestsTo(QStringLiteral("search")).isEmpty());
    // Exactly two: the local film and the remote one, with none of the numbered thrillers among
    // them.
    ASSERT_TRUE(p.waitForItem("searchStatus", [](const QJsonObject &i) { return showsText(i, "2 results"); }))
        << p.dump();
    for (const auto &[width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(resize(p, width, height)) << p.dump();
        ASSERT_TRUE(pollUntil([&] {
            const QList<QJsonObject> rows = visibleItemsNamed(p, "searchRow:");
            // The first row ends 16 short of the window's right edge, at 1264 for a width of 1280
            // and at 1904 for 1920, which shows the list has followed the resize. The size test
            // comes first because at(0) needs a row.
            return rows.size() == 2 && qAbs(sceneRect(rows.at(0)).right() - (width - 16)) < 0.5;
        })) << p.dump();
        QList<QJsonObject> parts = visibleItemsNamed(p, "searchRow:");
        for (const char *name : {"searchBar", "searchField", "searchStatus", "searchKinds", "searchSources"})
            parts << visibleItemsNamed(p, name);
        expectApart(parts, width);
        ASSERT_NO_FATAL_FAILURE(
            keepArtefact(p, "search", QStringLiteral("program-search-%1x%2.png").arg(width).arg(height)));
    }
    ASSERT_TRUE(resize(p, 1280, 720)) << p.dump();
    ASSERT_TRUE(p.click("searchRow:", [](const QJsonObject &i) {
        return i.value("name").toString() == u"searchRow:0";
    })) << p.dump();
    ASSERT_TRUE(p.waitForRoute("/title")) << p.dump();
    // The search carries the device's identity (the add form's probe is a plain peek).
    EXPECT_FALSE(catalog.requestsTo(QStringLiteral("search")).last().header("X-KIVO-Version").isEmpty());
    EXPECT_TRUE(p.running()) << "the program ended";
}

} // namespace kivo::test

#include "screens/tv/guide_grid_model.h"

#include "l10n/texts.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"
#include "support/local_zone.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>
#include <QWheelEvent>

using namespace kivo;
using namespace kivo::test;

namespace {

DateTime qmlGridAt(const char *iso) {
    return *DateTime::parseIso(QString::fromLatin1(iso));
}

// The guide grid alone in a real window under the offscreen platform, over
// a library whose channels each have four hours of half-hour programmes.
class GuideGridQmlTest : public QmlWindowTestOn<LibraryFixture> {
protected:
    void SetUp() override {
        QmlWindowTestOn<LibraryFixture>::SetUp();
        clock.setNowUs(qmlGridAt("2026-01-05T10:44:59Z").usSinceEpoch());
        texts.setLanguageCode(QStringLiteral("en"));
        lib = &makeLibrary();
    }
    void TearDown() override {
        window.reset();
        settle();
        QmlWindowTestOn<LibraryFixture>::TearDown();
    }

    std::vector<MediaItem> seed(int n) {
        std::vector<MediaItem> out;
        for (int i = 0; i < n; ++i) {
            MediaItem m(QStringLiteral("ch%1").arg(i), QStringLiteral("Channel %1").arg(i),
                        QStringLiteral("http://iptv.example.invalid/%1.ts").arg(i), MediaKind::live,
                        MediaOrigin::iptvM3u);
            m.streamId = QString::number(1000 + i);
            if (twins) {
                // Rows 1 and 2: one channel from two sources; row 3 a third
                // copy from the first source.
                m.sourceId = i == 2 ? QStringLiteral("s2") : QStringLiteral("s1");
                if (i >= 1 && i <= 3)
                    m.title = QStringLiteral("Twin TV");
            }
            QList<EpgProgram> guide;
            if (bare && i == 1) {
                // A row the guide has nothing for.
                out.push_back(std::move(m));
                continue;
            }
            if (longAiring && i == 0) {
                // One programme from before the window to after now.
                EpgProgram p;
                p.channelId = *m.streamId;
                p.title = QStringLiteral("Morning Marathon");
                p.start = qmlGridAt("2026-01-05T02:00:00Z");
                p.end = qmlGridAt("2026-01-05T14:00:00Z");
                guide.append(p);
                lib->guide().state().guideByChannel.insert(*m.streamId, guide);
                out.push_back(std::move(m));
                continue;
            }
            for (int k = 0; k < 8; ++k) {
                EpgProgram p;
                p.channelId = *m.streamId;
                p.title = QStringLiteral("Show %1.%2").arg(i).arg(k);
                p.start = qmlGridAt("2026-01-05T09:00:00Z").addMs(qint64(k) * 1'800'000);
                p.end = p.start.addMs(1'800'000);
                guide.append(p);
            }
            lib->guide().state().guideByChannel.insert(*m.streamId, guide);
            out.push_back(std::move(m));
        }
        return out;
    }

    void open(bool tvShell = false, int width = 1280, int height = 720) {
        QByteArray text = R"(
import QtQuick
import QtQuick.Controls
import Kivo
ApplicationWindow {
    id: root
    visible: true
    color: "#0B0C0F"
    required property QtObject texts
    required property QtObject library
    LayoutMirroring.enabled: MIRRORED
    LayoutMirroring.childrenInherit: true
    EpgGuideGrid {
        objectName: "grid"
        anchors.fill: parent
        texts: root.texts
        library: root.library
        focus: true
    }
}
)";
        text.replace("MIRRORED", mirrored ? "true" : "false");
        const QString path = dir.filePath(QStringLiteral("GridWindow.qml"));
        QQmlComponent component(&engine);
        component.setData(text, QUrl::fromLocalFile(path));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        QObject *object = component.createWithInitialProperties({
            {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
            {QStringLiteral("library"), QVariant::fromValue<QObject *>(lib)},
        });
        ASSERT_TRUE(object) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow *>(object));
        window->resize(width, height);
        QQuickItem *gridItem = item(QStringLiteral("grid"));
        ASSERT_TRUE(gridItem);
        grid = qobject_cast<EpgGuideGridModel *>(gridItem->property("model").value<QObject *>());
        ASSERT_TRUE(grid);
        grid->setTvShell(tvShell);
        if (bare) // No guide fetch for the row without programmes.
            grid->fetchGuides = [](QList<MediaItem>, int) -> QCoro::Task<> { co_return; };
        grid->setChannels(seed(300));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settle();
        settle();
    }
    QQuickItem *item(const QString &name) const {
        QQuickItem *found = window->findChild<QQuickItem *>(name);
        return found ? found : window->contentItem()->findChild<QQuickItem *>(name);
    }
    static QQuickItem *findShown(QQuickItem *root, const QString &name) {
        if (root->objectName() == name && root->isVisible() && root->width() > 0)
            return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *found = findShown(child, name))
                return found;
        return nullptr;
    }
    // The delegate of that name currently shown.
    QQuickItem *shown(const QString &name) const {
        if (QQuickItem *found = findShown(window->contentItem(), name))
            return found;
        for (QQuickItem *i : window->contentItem()->findChildren<QQuickItem *>(name))
            if (i->isVisible() && i->width() > 0)
                return i;
        for (QQuickItem *i : window->findChildren<QQuickItem *>(name))
            if (i->isVisible() && i->width() > 0)
                return i;
        return nullptr;
    }
    qreal contentY(const char *name) const {
        return item(QString::fromLatin1(name))->property("contentY").toReal();
    }
    qreal contentX() const { return item(QStringLiteral("epgGuideRows"))->property("contentX").toReal(); }

    // Where the title of a block is drawn, in the rows' view: its left edge
    // and its shown text.
    std::pair<qreal, QString> titleInView(const QString &block) const {
        QQuickItem *b = shown(block);
        if (!b)
            return {-1e9, QString()};
        QQuickItem *title = b->findChild<QQuickItem *>(QStringLiteral("epgGuideBlockTitle"));
        if (!title)
            return {-1e9, QString()};
        QQuickItem *rows = item(QStringLiteral("epgGuideRows"));
        return {title->mapToItem(rows, QPointF(0, 0)).x(), title->property("text").toString()};
    }

    bool mirrored = false;
    bool longAiring = false;
    bool twins = false;
    bool bare = false;
    Texts texts;
    LocalZone zone{"UTC"};
    LibraryProvider *lib = nullptr;
    EpgGuideGridModel *grid = nullptr;
};

TEST_F(GuideGridQmlTest, TheColumnStaysLeftAndTheTimelineOpensAtNow) {
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        open(false, size.width(), size.height());
        QQuickItem *channels = item(QStringLiteral("epgGuideChannels"));
        QQuickItem *rows = item(QStringLiteral("epgGuideRows"));
        QQuickItem *ruler = item(QStringLiteral("epgGuideRuler"));
        ASSERT_TRUE(channels && rows && ruler);
        EXPECT_EQ(channels->width(), 112);
        EXPECT_EQ(rows->x(), 112);
        EXPECT_EQ(ruler->x(), 112);
        EXPECT_EQ(ruler->height(), 28);
        EXPECT_EQ(rows->y(), ruler->y() + 28);
        EXPECT_EQ(rows->width(), size.width() - 112);
        // Now (10:44, 374 minutes into the window) 80 pixels from the left,
        // or the timeline's right end where the screen is wide.
        EXPECT_NEAR(contentX(), std::min(374 * 2.4 - 80, grid->timelineWidthValue() - rows->width()), 1);
        QQuickItem *block = shown(QStringLiteral("epgGuideBlock:0:3"));
        ASSERT_TRUE(block);
        // 10:30 to 11:00, inset by a pixel each side.
        EXPECT_DOUBLE_EQ(block->x(), 360 * 2.4 + 1);
        EXPECT_DOUBLE_EQ(block->width(), 70);
        EXPECT_EQ(item(QStringLiteral("epgGuideRange"))->property("text").toString(),
                  QStringLiteral("300 channels · 04:30\u201322:30"));
        window.reset();
        settle();
    }
}

TEST_F(GuideGridQmlTest, RowsAndChannelsMirrorAndPageKeysHomeAndTheWheelScroll) {
    open();
    QQuickItem *rows = item(QStringLiteral("epgGuideRows"));
    rows->setProperty("contentY", 440);
    EXPECT_EQ(contentY("epgGuideChannels"), 440);
    item(QStringLiteral("epgGuideChannels"))->setProperty("contentY", 880);
    EXPECT_EQ(contentY("epgGuideRows"), 880);

    QTest::keyClick(window.get(), Qt::Key_PageDown);
    EXPECT_EQ(contentY("epgGuideRows"), 880 + rows->height());
    EXPECT_EQ(contentY("epgGuideChannels"), contentY("epgGuideRows"));
    QTest::keyClick(window.get(), Qt::Key_PageUp);
    EXPECT_EQ(contentY("epgGuideRows"), 880);
    rows->setProperty("contentX", 100);
    QTest::keyClick(window.get(), Qt::Key_Home);
    settle();
    QTRY_VERIFY(std::abs(contentX() - (374 * 2.4 - 80)) < 1);
    const qreal before = contentY("epgGuideRows");

    // The wheel over the rows scrolls down; the column follows.
    const QPointF over = rows->mapToScene(QPointF(200, 200));
    QWheelEvent wheel(over, window->mapToGlobal(over.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window.get(), &wheel);
    settle();
    QTRY_VERIFY(contentY("epgGuideRows") > before);
    EXPECT_EQ(contentY("epgGuideChannels"), contentY("epgGuideRows"));
}

// On the desktop Tab reaches the grid, whose cursor starts on the first
// row's programme airing now; the arrows move it between programmes and
// rows, bringing each into view, and Return opens the programme.
TEST_F(GuideGridQmlTest, TheKeyboardCursorWalksProgrammesAndRowsAndOpensOne) {
    open();
    QStringList calls;
    grid->onOpenProgram = [&](const MediaItem &c, const EpgProgram &p) {
        calls << c.id + QLatin1Char(' ') + p.title;
    };
    QQuickItem *gridItem = item(QStringLiteral("grid"));
    gridItem->setFocus(false);
    ASSERT_FALSE(gridItem->hasActiveFocus());
    QTest::keyClick(window.get(), Qt::Key_Tab);
    ASSERT_TRUE(gridItem->hasActiveFocus());
    const auto cursorOn = [&](const char *block) {
        QQuickItem *b = shown(QString::fromLatin1(block));
        return b && b->property("selected").toBool();
    };
    QTRY_VERIFY(cursorOn("epgGuideBlock:0:3"));
    const struct {
        Qt::Key key;
        int times;
        const char *block;
    } steps[] = {
        {Qt::Key_Right, 1, "epgGuideBlock:0:4"},
        {Qt::Key_Down, 1, "epgGuideBlock:1:4"},
        {Qt::Key_Down, 1, "epgGuideBlock:2:4"},
        {Qt::Key_Up, 1, "epgGuideBlock:1:4"},
        // The first programme (9:00, left of the view), and no further.
        {Qt::Key_Left, 6, "epgGuideBlock:1:0"},
        {Qt::Key_Right, 9, "epgGuideBlock:1:7"},
        {Qt::Key_Up, 3, "epgGuideBlock:0:7"},
    };
    QQuickItem *rows = item(QStringLiteral("epgGuideRows"));
    for (const auto &step : steps) {
        SCOPED_TRACE(step.block);
        for (int i = 0; i < step.times; ++i)
            QTest::keyClick(window.get(), step.key);
        QTRY_VERIFY(cursorOn(step.block));
        // In view once the scroll settles.
        QQuickItem *b = shown(QString::fromLatin1(step.block));
        QTRY_VERIFY(b->mapToItem(rows, QPointF(b->width() / 2, 0)).x() > 0 &&
                    b->mapToItem(rows, QPointF(b->width() / 2, 0)).x() < rows->width());
    }
    QTest::keyClick(window.get(), Qt::Key_Down);
    QTRY_VERIFY(cursorOn("epgGuideBlock:1:7"));
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(calls, QStringList{"ch1 Show 1.7"});
}

// Return on a row the guide has no programme for plays its channel, and the
// channel cell carries the cursor.
TEST_F(GuideGridQmlTest, ReturnOnARowWithoutProgrammesPlaysItsChannel) {
    bare = true;
    open();
    QStringList calls;
    grid->onOpenProgram = [&](const MediaItem &c, const EpgProgram &p) {
        calls << c.id + QLatin1Char(' ') + p.title;
    };
    grid->onPlayChannel = [&](const MediaItem &c) { calls << QStringLiteral("live ") + c.id; };
    QQuickItem *gridItem = item(QStringLiteral("grid"));
    gridItem->setFocus(false);
    QTest::keyClick(window.get(), Qt::Key_Tab);
    ASSERT_TRUE(gridItem->hasActiveFocus());
    QTRY_COMPARE(gridItem->property("cursorRow").toInt(), 0);
    QTRY_VERIFY(gridItem->property("cursorBlock").toInt() >= 0);
    QTest::keyClick(window.get(), Qt::Key_Down);
    QTRY_COMPARE(gridItem->property("cursorRow").toInt(), 1);
    QCOMPARE(gridItem->property("cursorBlock").toInt(), -1);
    // Left and Right find nothing to move to on that row.
    QTest::keyClick(window.get(), Qt::Key_Right);
    QTest::keyClick(window.get(), Qt::Key_Return);
    QTRY_COMPARE(calls, QStringList{"live ch1"});
    EXPECT_EQ(gridItem->property("cursorRow").toInt(), 1);
    // The next row's programme under the same time still opens its sheet.
    QTest::keyClick(window.get(), Qt::Key_Down);
    QTRY_VERIFY(gridItem->property("cursorBlock").toInt() >= 0);
    QTest::keyClick(window.get(), Qt::Key_Return);
    QTRY_COMPARE(calls.size(), 2);
    EXPECT_TRUE(calls.at(1).startsWith("ch2 Show 2.")) << calls.join(", ").toStdString();
}

// Tab goes on from the grid to Jump to live, which brings the view back to
// now; a click on it leaves the keys where they were, and a click on a
// programme gives them back to the grid's cursor.
TEST_F(GuideGridQmlTest, JumpToLiveIsOnTheTabRoad) {
    open();
    QStringList calls;
    grid->onOpenProgram = [&](const MediaItem &c, const EpgProgram &p) {
        calls << c.id + QLatin1Char(' ') + p.title;
    };
    QQuickItem *gridItem = item(QStringLiteral("grid"));
    QQuickItem *jump = item(QStringLiteral("epgGuideJumpToLive"));
    ASSERT_TRUE(jump);
    const auto atNow = [&] { return std::abs(contentX() - (374 * 2.4 - 80)) < 1; };
    item(QStringLiteral("epgGuideRows"))->setProperty("contentX", 100);
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      jump->mapToScene(QPointF(jump->width() / 2, jump->height() / 2)).toPoint());
    QTRY_VERIFY(atNow());
    EXPECT_FALSE(jump->hasActiveFocus());

    gridItem->setFocus(false);
    QTest::keyClick(window.get(), Qt::Key_Tab);
    ASSERT_TRUE(gridItem->hasActiveFocus());
    QTest::keyClick(window.get(), Qt::Key_Tab);
    ASSERT_TRUE(jump->hasActiveFocus());
    // KIVO_TEST_GRABS names a folder to keep a grab of the focused button in.
    if (const QString keep = qEnvironmentVariable("KIVO_TEST_GRABS"); !keep.isEmpty()) {
        QDir().mkpath(keep);
        window->grabWindow().save(QDir(keep).filePath(QStringLiteral("guide-jump-focused.png")));
    }
    item(QStringLiteral("epgGuideRows"))->setProperty("contentX", 100);
    QTest::keyClick(window.get(), Qt::Key_Space);
    QTRY_VERIFY(atNow());

    QQuickItem *block = shown(QStringLiteral("epgGuideBlock:1:3"));
    ASSERT_TRUE(block);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, block->mapToScene(QPointF(20, 10)).toPoint());
    EXPECT_FALSE(jump->hasActiveFocus());
    QTest::keyClick(window.get(), Qt::Key_Right);
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(calls, (QStringList{"ch1 Show 1.3", "ch1 Show 1.4"}));
}

TEST_F(GuideGridQmlTest, ClicksOpenAProgrammeAndPlayAChannel) {
    open();
    QStringList calls;
    grid->onOpenProgram = [&](const MediaItem &c, const EpgProgram &p) {
        calls << c.id + QLatin1Char(' ') + p.title;
    };
    grid->onPlayChannel = [&](const MediaItem &c) { calls << QStringLiteral("live ") + c.id; };
    QQuickItem *block = shown(QStringLiteral("epgGuideBlock:1:3"));
    ASSERT_TRUE(block);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, block->mapToScene(QPointF(20, 10)).toPoint());
    QQuickItem *cell = shown(QStringLiteral("epgGuideChannel:2"));
    ASSERT_TRUE(cell);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, cell->mapToScene(QPointF(40, 10)).toPoint());
    EXPECT_EQ(calls, (QStringList{"ch1 Show 1.3", "live ch2"}));
}

TEST_F(GuideGridQmlTest, TheNearEndIsReportedWhileScrollingDown) {
    open();
    int nearEnds = 0;
    grid->onNearEnd = [&] { ++nearEnds; };
    QQuickItem *rows = item(QStringLiteral("epgGuideRows"));
    rows->setProperty("contentY", 44 * 100);
    EXPECT_EQ(nearEnds, 0);
    const qreal end = rows->property("contentHeight").toReal() - rows->height();
    rows->setProperty("contentY", end - 500);
    EXPECT_GE(nearEnds, 1);
}

TEST_F(GuideGridQmlTest, AnAppendedListKeepsTheScrollAnotherReturnsToNow) {
    open();
    QQuickItem *rows = item(QStringLiteral("epgGuideRows"));
    rows->setProperty("contentY", 44 * 50);
    rows->setProperty("contentX", 100);
    std::vector<MediaItem> longer = seed(400);
    grid->setChannels(longer);
    settle();
    EXPECT_EQ(contentY("epgGuideRows"), 44 * 50);
    EXPECT_NEAR(contentX(), 100, 1);
    longer.erase(longer.begin());
    grid->setChannels(longer);
    settle();
    EXPECT_EQ(contentY("epgGuideRows"), 0);
    EXPECT_EQ(contentY("epgGuideChannels"), 0);
    EXPECT_NEAR(contentX(), 374 * 2.4 - 80, 1);
}

TEST_F(GuideGridQmlTest, InTheTvShellRowsAndBlocksAreFocusStopsBroughtIntoView) {
    open(true);
    QQuickItem *first = shown(QStringLiteral("epgGuideChannel:0"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->hasActiveFocus());
    EXPECT_EQ(first->height(), 52);
    // Rows further down get their blocks over the next frames.
    QQuickItem *block = nullptr;
    QTRY_VERIFY((block = shown(QStringLiteral("epgGuideBlock:6:4"))) != nullptr);
    block->forceActiveFocus();
    settle();
    // Centred over 180 ms: the block ends up in the middle of the rows.
    QQuickItem *rows = item(QStringLiteral("epgGuideRows"));
    QTRY_VERIFY(std::abs(block->mapToItem(rows, QPointF(block->width() / 2, 0)).x() - rows->width() / 2) < 2);
    EXPECT_EQ(contentY("epgGuideChannels"), contentY("epgGuideRows"));
}

} // namespace

// A programme that began before the visible left edge keeps its title at
// that edge, inside its block, while the timeline scrolls; a block that
// begins in view keeps its title at its own start.
TEST_F(GuideGridQmlTest, ATitleStaysReadableAtTheVisibleLeftEdge) {
    longAiring = true;
    for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
        open(false, size.width(), size.height());
        QQuickItem *rows = item(QStringLiteral("epgGuideRows"));
        for (const qreal x : {contentX(), contentX() + 200, 0.0}) {
            rows->setProperty("contentX", x);
            settle();
            SCOPED_TRACE(x);
            const auto [left, text] = titleInView(QStringLiteral("epgGuideBlock:0:0"));
            EXPECT_EQ(text, QStringLiteral("Morning Marathon"));
            // The block starts at the window start: with the view there the
            // title sits at the block's padding; scrolled, at the view's edge.
            EXPECT_GE(left, 0);
            EXPECT_LE(left, 8);
        }
        // A block that begins in view: its title at its own left padding.
        rows->setProperty("contentX", 360 * 2.4 - 100);
        settle();
        const auto [left, text] = titleInView(QStringLiteral("epgGuideBlock:1:3"));
        EXPECT_EQ(text, QStringLiteral("Show 1.3"));
        EXPECT_NEAR(left, 100 + 1 + 6, 1);
        window.reset();
        settle();
    }
}

// The same channel from two sources: each of its rows carries its source's
// colour dot and name; rows whose title no other source shares carry none.
TEST_F(GuideGridQmlTest, TwinRowsCarryTheirSourcesMark) {
    twins = true;
    IptvSource home = source(QStringLiteral("s1"));
    home.name = QStringLiteral("Home IPTV");
    home.color = QStringLiteral("#3B82F6");
    IptvSource backup = source(QStringLiteral("s2"));
    backup.name = QStringLiteral("Backup");
    lib->sources().setList(makeSharedList<IptvSource>({home, backup}));
    lib->sources().setSourcesKnown(true);
    open();
    const auto markOf = [&](int row) -> std::pair<bool, QString> {
        QQuickItem *cell = shown(QStringLiteral("epgGuideChannel:%1").arg(row));
        if (!cell)
            return {false, QStringLiteral("<no cell>")};
        QQuickItem *mark = cell->findChild<QQuickItem *>(QStringLiteral("epgGuideSourceMark"));
        if (!mark || !mark->isVisible())
            return {false, QString()};
        QStringList texts;
        for (QQuickItem *child : mark->childItems())
            if (const QString t = child->property("text").toString(); !t.isEmpty())
                texts << t;
        return {true, texts.join(u'|')};
    };
    EXPECT_EQ(markOf(1), std::pair(true, QStringLiteral("Home IPTV")));
    EXPECT_EQ(markOf(2), std::pair(true, QStringLiteral("Backup")));
    EXPECT_EQ(markOf(3), std::pair(true, QStringLiteral("Home IPTV")));
    EXPECT_EQ(markOf(0), std::pair(false, QString()));
    EXPECT_EQ(markOf(4), std::pair(false, QString()));
    const QModelIndex first = grid->index(1);
    EXPECT_EQ(grid->data(first, EpgGuideGridModel::SourceColorRole).toString(), QStringLiteral("#ff3b82f6"));
    EXPECT_EQ(grid->data(grid->index(2), EpgGuideGridModel::SourceColorRole).toString(), QString());
}

// A right-to-left layout (Arabic) draws the same grid: the channel column on
// the left, time running to the right, the blocks in view with their titles.
TEST_F(GuideGridQmlTest, AMirroredLayoutKeepsTheTimelineAndItsBlocks) {
    mirrored = true;
    open();
    QQuickItem *channels = item(QStringLiteral("epgGuideChannels"));
    QQuickItem *rows = item(QStringLiteral("epgGuideRows"));
    ASSERT_TRUE(channels && rows);
    EXPECT_EQ(channels->x(), 0);
    EXPECT_EQ(rows->x(), 112);
    EXPECT_NEAR(contentX(), 374 * 2.4 - 80, 1);
    QQuickItem *block = shown(QStringLiteral("epgGuideBlock:0:3"));
    ASSERT_TRUE(block);
    EXPECT_DOUBLE_EQ(block->x(), 360 * 2.4 + 1);
    const auto [left, text] = titleInView(QStringLiteral("epgGuideBlock:0:3"));
    EXPECT_EQ(text, QStringLiteral("Show 0.3"));
    EXPECT_NEAR(left, 360 * 2.4 + 1 + 6 - contentX(), 1);
}

// The ruler's labels, the bold day word at midnight too, each draw inside
// their 72-pixel slot, in a Latin and an Arabic layout's fonts alike.
TEST_F(GuideGridQmlTest, EveryRulerLabelDrawsInsideItsSlot) {
    clock.setNowUs(qmlGridAt("2026-01-05T21:10:00Z").usSinceEpoch());
    // A wide face, as the system's fallback for a right-to-left language is.
    const QFont before = QGuiApplication::font();
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    const auto restore = qScopeGuard([&] { QGuiApplication::setFont(before); });
    for (const bool mirror : {false, true}) {
        mirrored = mirror;
        open();
        QQuickItem *ruler = item(QStringLiteral("epgGuideRuler"));
        ASSERT_TRUE(ruler);
        int labels = 0;
        bool sawMidnight = false;
        std::vector<QQuickItem *> rulerSlots;
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *at) {
            for (QQuickItem *child : at->childItems()) {
                if (child->objectName() == u"epgGuideRulerSlot")
                    rulerSlots.push_back(child);
                collect(child);
            }
        };
        collect(ruler);
        for (QQuickItem *slot : rulerSlots) {
            QQuickItem *label = nullptr;
            for (QQuickItem *child : slot->childItems())
                if (child->objectName() == u"epgGuideRulerLabel")
                    label = child;
            ASSERT_TRUE(label);
            const QString text = label->property("text").toString();
            sawMidnight = sawMidnight || text.startsWith(u"Tmrw");
            const qreal right = label->x() + label->property("contentWidth").toReal();
            EXPECT_LE(right, slot->width()) << text.toStdString() << (mirror ? " (mirrored)" : "");
            ++labels;
        }
        EXPECT_GT(labels, 10);
        EXPECT_TRUE(sawMidnight);
        window.reset();
        settle();
    }
}

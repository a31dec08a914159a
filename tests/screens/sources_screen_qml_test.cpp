/*
 * Loads the sources screen into a window together with the modal layer and the snack bar host, and
 * works it with mouse and keyboard. open() has to come first, because the item lookups walk that
 * window's item tree. Items are found by object name and only while visible, so a missing control
 * and a hidden one look the same to a test. Input takes effect over later event loop passes, so
 * steps are followed by settle() or by polling, and results are read from the rendered text as
 * well as from the library.
 */
#include "app/kivo_router.h"
#include "sources_screen_fixture.h"
#include "widgets/widget_gallery_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>

using namespace kivo;
using namespace kivo::test;

namespace {

// The sources screen in a real window under the offscreen platform, over the
// fixture's library, lock and modal host; any QML warning fails the test.
class SourcesScreenQmlTest : public QmlWindowTestOn<SourcesScreenFixture> {
protected:
    void SetUp() override {
        QmlWindowTestOn<SourcesScreenFixture>::SetUp();
        // Set after the base set-up and before a window opens, so the modals of these tests take
        // the dialog form.
        modals.setFormOverride(AppModalForm::dialog);
    }
    // Builds the window from the text below, waits until it is exposed and returns it. The fixture
    // keeps ownership through `window`. The result is null when creation fails, so callers assert
    // on it before looking up items.
    QQuickWindow *open() {
        const QByteArray text = R"(
import QtQuick
import QtQuick.Controls
import Kivo
ApplicationWindow {
    id: root
    width: 1280
    height: 720
    visible: true
    required property QtObject router
    required property QtObject texts
    required property QtObject library
    required property QtObject parental
    required property QtObject modals
    required property QtObject messenger
    SourcesScreen {
        objectName: "screen"
        anchors.fill: parent
        router: root.router
        texts: root.texts
        library: root.library
        parental: root.parental
        modals: root.modals
        messenger: root.messenger
    }
    AppModalLayer { host: root.modals }
    SnackBarHost { messenger: root.messenger }
}
)";
        // The same text goes to disk and to setData(). The address gives the component a base for
        // relative names and a file name for its error messages.
        const QString path = dir.filePath(QStringLiteral("SourcesWindow.qml"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        QQmlComponent component(&engine);
        component.setData(text, QUrl::fromLocalFile(path));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        // The root declares required properties, which have to be supplied at creation; setting
        // them afterwards would be too late.
        QObject *object = component.createWithInitialProperties({
            {QStringLiteral("router"), QVariant::fromValue<QObject *>(&router)},
            {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
            {QStringLiteral("library"), QVariant::fromValue<QObject *>(lib)},
            {QStringLiteral("parental"), QVariant::fromValue<QObject *>(parental.get())},
            {QStringLiteral("modals"), QVariant::fromValue<QObject *>(&modals)},
            {QStringLiteral("messenger"), QVariant::fromValue<QObject *>(&messenger)},
        });
        EXPECT_TRUE(object) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow *>(object));
        if (window) {
            // Simulated clicks and keys need a window that is on screen, so this waits for
            // exposure before anything is sent.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        settle();
        return window.get();
    }
    // open() passes no model to the screen, so the tests read the one it exposes as viewModel.
    // Null when the screen is not found or the property holds another type.
    SourcesScreenModel *screenModel() {
        QQuickItem *screen = item(QStringLiteral("screen"));
        return screen ? qobject_cast<SourcesScreenModel *>(screen->property("viewModel").value<QObject *>())
                      : nullptr;
    }
    // Lists the descendants of `root`, without `root` itself, each parent ahead of its children.
    // It follows the visual tree, where the cards a view creates are found even if they are not
    // object children of the screen.
    static QList<QQuickItem *> below(QQuickItem *root) {
        QList<QQuickItem *> out;
        // Held in a std::function because the lambda calls itself by name.
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *i) {
            for (QQuickItem *child : i->childItems()) {
                out << child;
                collect(child);
            }
        };
        collect(root);
        return out;
    }
    // The visible item of that name in the window.
    QQuickItem *item(const QString &name) const {
        // Starts one level above the content item where there is such a level, so that its
        // siblings are searched as well as what lies below it.
        QQuickItem *root = window->contentItem();
        return inside(root->parentItem() ? root->parentItem() : root, name);
    }
    // The visible item of that name below `root`; nothing without a root.
    static QQuickItem *inside(QQuickItem *root, const QString &name) {
        if (!root)
            return nullptr;
        // Cards repeat the same inner names, such as sourceName. The first visible match in tree
        // order wins, so a lookup for one card has to start from card(id) and not from the window.
        for (QQuickItem *i : below(root))
            if (i->objectName() == name && i->isVisible())
                return i;
        return nullptr;
    }
    QString textOf(const QString &name) const { return textIn(item(name)); }
    // No item gives an empty text, so a failed lookup shows up as a failed comparison and not as a
    // crash.
    static QString textIn(QQuickItem *i) { return i ? i->property("text").toString() : QString(); }
    // Clicks the centre of the item in window coordinates. The assertion leaves only this helper
    // when the target is missing; the test carries on with a recorded failure.
    void click(QQuickItem *target) {
        ASSERT_TRUE(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    QQuickItem *card(const QString &id) const { return item(QStringLiteral("sourceCard:") + id); }
    void chooseFromMenu(const QString &id, const QString &entry) {
        click(inside(card(id), QStringLiteral("sourceMenuButton")));
        // The entry is looked up in the whole window and not in the card, since the menu is not
        // expected to sit inside it.
        ASSERT_TRUE(runUntil([&] { return item(entry) != nullptr; }));
        click(item(entry));
        // The menu has gone before the dialog it opened is used.
        ASSERT_TRUE(runUntil([&] { return item(entry) == nullptr; }));
    }

    KivoRouter router{RouterOptions{}};
};

} // namespace

TEST_F(SourcesScreenQmlTest, CardsRenameToggleAndRemoveThroughTheScreen) {
    ASSERT_TRUE(open());
    ASSERT_TRUE(card(QStringLiteral("a")));
    EXPECT_EQ(textIn(inside(card(QStringLiteral("b")), QStringLiteral("sourceName"))), u"b");
    EXPECT_EQ(textIn(inside(card(QStringLiteral("b")), QStringLiteral("sourceSubtitle"))),
              u"M3U playlist · Not synced yet");
    EXPECT_TRUE(item(QStringLiteral("reorderSources")));
    // Without the form's openers there is no add button.
    EXPECT_FALSE(item(QStringLiteral("sourcesAdd")));

    // Rename from the menu: the dialog holds the name; typing and Enter save.
    chooseFromMenu(QStringLiteral("b"), QStringLiteral("sourceMenuRename"));
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("sourceDialogField")) != nullptr; }));
    EXPECT_EQ(textOf(QStringLiteral("sourceDialogTitle")), u"Rename source");
    EXPECT_EQ(textOf(QStringLiteral("sourceDialogField")), u"b");
    // The field opens with the old name in it. Selecting everything first makes the typed text
    // replace b instead of being added to it.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ControlModifier);
    for (char c : std::string("Films"))
        QTest::keyClick(window.get(), c);
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(runUntil(
        [&] { return textIn(inside(card(QStringLiteral("b")), QStringLiteral("sourceName"))) == u"Films"; }));
    // The name is read a second time after settling, so a new name that showed briefly and was
    // then put back would fail.
    settle();
    EXPECT_EQ(textIn(inside(card(QStringLiteral("b")), QStringLiteral("sourceName"))), u"Films");
    EXPECT_FALSE(item(QStringLiteral("sourceDialog")));

    // The switch disables the source.
    click(inside(card(QStringLiteral("a")), QStringLiteral("sourceEnabledSwitch")));
    ASSERT_TRUE(runUntil([&] {
        return textIn(inside(card(QStringLiteral("a")), QStringLiteral("sourceSubtitle"))) ==
               u"M3U playlist · Disabled";
    }));
    // The subtitle proves what the card shows; this proves that the library itself was changed.
    EXPECT_FALSE(lib->sources().sourceById(QStringLiteral("a"))->enabled);

    // Removing asks first: Escape keeps the source, confirming removes it.
    chooseFromMenu(QStringLiteral("c"), QStringLiteral("sourceMenuRemove"));
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("sourceDialogConfirm")) != nullptr; }));
    EXPECT_EQ(textOf(QStringLiteral("sourceDialogTitle")), u"Remove c?");
    // Escape has to close the dialog and count as a refusal, so c must still be in the library
    // afterwards.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(item(QStringLiteral("sourceDialog")));
    EXPECT_TRUE(lib->sources().sourceById(QStringLiteral("c")));
    chooseFromMenu(QStringLiteral("c"), QStringLiteral("sourceMenuRemove"));
    ASSERT_TRUE(runUntil([&] { return item(QStringLiteral("sourceDialogConfirm")) != nullptr; }));
    // This time the answer goes through the dialog's model and not through a click on the button.
    ASSERT_TRUE(dialog());
    dialog()->confirm();
    // The card disappears only after the removal has come back from the library, so it is waited
    // for.
    ASSERT_TRUE(runUntil([&] { return !card(QStringLiteral("c")); }));
    EXPECT_FALSE(lib->sources().sourceById(QStringLiteral("c")));
}

TEST_F(SourcesScreenQmlTest, ReorderModeAndTheEmptyState) {
    ASSERT_TRUE(open());
    SourcesScreenModel *model = screenModel();
    ASSERT_TRUE(model);
    // open() sets no openers, which is why the add button is missing until now. The recording ones
    // write each call to `opened`.
    model->setSheets(recordingSheets());
    settle();
    click(item(QStringLiteral("sourcesAdd")));
    ASSERT_TRUE(runUntil([&] { return opened == QStringList{QStringLiteral("add")}; }));
    // Tapping a card opens the form on it.
    click(inside(card(QStringLiteral("b")), QStringLiteral("sourceName")));
    ASSERT_TRUE(runUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(opened.last(), u"edit:b");

    click(item(QStringLiteral("reorderSources")));
    ASSERT_TRUE(runUntil([&] { return model->reordering(); }));
    settle();
    EXPECT_TRUE(item(QStringLiteral("sourcesOrderHint")));
    EXPECT_TRUE(inside(card(QStringLiteral("a")), QStringLiteral("sourceDragHandle")));
    // In this mode the drag handle is shown and the switch is not; a hidden switch counts as
    // absent for inside().
    EXPECT_FALSE(inside(card(QStringLiteral("a")), QStringLiteral("sourceEnabledSwitch")));

    // Dragging the first card's handle onto the last card moves it to the end.
    QQuickItem *handle = inside(card(QStringLiteral("a")), QStringLiteral("sourceDragHandle"));
    ASSERT_TRUE(handle);
    // Both end points are worked out before the button goes down, because cards may shift once the
    // drag begins. They share one x, so the movement is purely vertical.
    const QPoint from = handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
    QQuickItem *last = card(QStringLiteral("c"));
    const QPoint to(from.x(), last->mapToScene(QPointF(0, last->height() / 2)).toPoint().y());
    QTest::mousePress(window.get(), Qt::LeftButton, {}, from);
    // The pointer passes a midpoint on its way, so the handle sees travel and not just a jump to
    // the last card.
    QTest::mouseMove(window.get(), QPoint(from.x(), (from.y() + to.y()) / 2));
    QTest::mouseMove(window.get(), to);
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, to);
    // Dropping a on the middle of the last card puts it at index 2, which turns a, b, c into b, c,
    // a.
    ASSERT_TRUE(runUntil([&] { return libraryIds() == QStringList{"b", "c", "a"}; }));

    // With every source gone the empty box shows and reorder mode ends.
    setSources({});
    // Reorder mode ends a little after the list empties, so it is waited for before the empty
    // state is inspected.
    ASSERT_TRUE(runUntil([&] { return !model->reordering(); }));
    settle();
    EXPECT_TRUE(item(QStringLiteral("noSourcesYet")));
    EXPECT_FALSE(item(QStringLiteral("reorderSources")));
    EXPECT_FALSE(item(QStringLiteral("sourcesList")));
}

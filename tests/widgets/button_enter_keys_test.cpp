/*
 * Checks that Return and the keypad Enter press the focused button in a real window. The fixture
 * installs the key handling, loads a small QML scene and counts clicks, submits and keys that
 * nobody took. Each test sends keys through press(), which finds an item by name and focuses it,
 * and then compares the counters. Where a key must be left alone, the proof is that it reaches the
 * handlers of the surrounding Column.
 */
#include "widgets/button_enter_keys.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

class ButtonEnterKeysTest : public QmlWindowTestOn<> {
protected:
    void SetUp() override {
        QmlWindowTestOn<>::SetUp();
        // Runs before each test, so installing again in the same process must not make one key
        // press a button twice.
        ButtonEnterKeys::install();
        // Unaccepted keys travel from the focused item to its parents, so the Column's passedOn
        // counts the Returns and Enters its children did not take.
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import QtQuick.Controls
import Kivo
Window {
    width: 640
    height: 400
    visible: true
    property int buttonClicks: 0
    property int iconClicks: 0
    property int actionPresses: 0
    property int submits: 0
    property int passedOn: 0
    Column {
        focus: true
        Keys.onReturnPressed: passedOn += 1
        Keys.onEnterPressed: passedOn += 1
        Button { objectName: "button"; text: "Play"; onClicked: buttonClicks += 1 }
        IconButton { objectName: "icon"; iconName: "star"; tip: "Star"; onClicked: iconClicks += 1 }
        AppActionButton { objectName: "action"; label: "Save"; onPressed: function() { actionPresses += 1 } }
        Switch { objectName: "toggle"; text: "On" }
        TextField { objectName: "field"; onAccepted: submits += 1 }
        Item { objectName: "plain"; width: 10; height: 10; activeFocusOnTab: true }
    }
}
)",
                          QUrl(QStringLiteral("file:///ButtonEnterKeys.qml")));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        ASSERT_TRUE(window);
        // Keys and focus need a window that is shown and active, so both are awaited. A failed
        // assertion in SetUp makes the test body be skipped.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    QQuickItem *named(const QString &name) {
        // A std::function, because the lambda has to call itself. The search goes depth first
        // through the visual children and gives null when no name matches.
        std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *parent) -> QQuickItem * {
            for (QQuickItem *child : parent->childItems()) {
                if (child->objectName() == name)
                    return child;
                if (QQuickItem *found = find(child))
                    return found;
            }
            return nullptr;
        };
        return find(window->contentItem());
    }
    // Focuses the first focusable item at or inside `name` and presses `key`.
    void press(const QString &name, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QQuickItem *target = named(name);
        ASSERT_TRUE(target) << name.toStdString();
        target->forceActiveFocus(Qt::TabFocusReason);
        // If the focus landed neither on the item nor on something inside it, the next item in the
        // tab chain is taken, which is how a wrapper passes it to its inner button.
        if (!target->hasActiveFocus() && !target->isAncestorOf(window->activeFocusItem()))
            target->nextItemInFocusChain(true)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window.get(), key, modifiers);
        settle();
    }
    // An unknown property reads as 0, so a misspelt counter name does not fail by itself.
    int count(const char *name) const { return window->property(name).toInt(); }
};

TEST_F(ButtonEnterKeysTest, ReturnAndTheKeypadEnterPressAFocusedButton) {
    struct Case {
        const char *item;
        const char *counter;
    };
    for (const Case c :
         {Case{"button", "buttonClicks"}, Case{"icon", "iconClicks"}, Case{"action", "actionPresses"}}) {
        SCOPED_TRACE(c.item);
        // The counts are compared with the start value, so each key must add exactly one click.
        const int before = count(c.counter);
        press(QString::fromLatin1(c.item), Qt::Key_Return);
        EXPECT_EQ(count(c.counter), before + 1);
        // The keypad's Enter arrives with KeypadModifier set, so that modifier must not rule out a
        // press as Control does.
        press(QString::fromLatin1(c.item), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(count(c.counter), before + 2);
        // Space already presses a button in Qt, so it must still count once, not twice.
        press(QString::fromLatin1(c.item), Qt::Key_Space);
        EXPECT_EQ(count(c.counter), before + 3);
    }
    // None of the Returns and Enters above got past its button.
    EXPECT_EQ(count("passedOn"), 0);

    QQuickItem *toggle = named(QStringLiteral("toggle"));
    press(QStringLiteral("toggle"), Qt::Key_Return);
    EXPECT_TRUE(toggle->property("checked").toBool());
}

TEST_F(ButtonEnterKeysTest, OtherKeysAndItemsAreLeftAsTheyCame) {
    // A text field keeps its own Return; an item that is no button gets it as it came.
    press(QStringLiteral("field"), Qt::Key_Return);
    EXPECT_EQ(count("submits"), 1);
    // Read after the field's Return, so the checks below hold whether or not the field let that
    // key travel on.
    const int passed = count("passedOn");
    press(QStringLiteral("plain"), Qt::Key_Return);
    EXPECT_EQ(count("passedOn"), passed + 1);
    // Return with a modifier is no press.
    press(QStringLiteral("button"), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(count("buttonClicks"), 0);
    // Control and Return did not click, and the key still reached the Column: one from the plain
    // item, one from the button.
    EXPECT_EQ(count("passedOn"), passed + 2);
}

} // namespace

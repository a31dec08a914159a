/*
 * Loads the welcome screen's QML into a real window and checks which entries are visible, where
 * the focus goes and which callbacks clicks and keys reach. Each callback appends a word to one
 * list of calls, so a test compares both the choice and the order of actions. open() has to come
 * first in a test, since the lookup, click and key helpers work on the window it creates. QML
 * warnings are gathered during the whole run and checked at the end.
 */
#include "screens/welcome/welcome_screen_model.h"

#include "l10n/texts.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "widgets/controls_theme_environment.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace kivo;

namespace {

// The welcome screen in a real window under the offscreen platform, driven
// by clicks and keys; any QML warning fails the test.
class WelcomeScreenQml : public ::testing::Test {
protected:
    void SetUp() override {
        texts.setLanguageCode(QStringLiteral("en"));
        applyControlsTheme();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
    }
    void TearDown() override {
        // The window is closed and pending deletions are run before the check, so warnings raised
        // while the screen goes away count too.
        window.reset();
        settle();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    }
    static void settle() {
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // processEvents() does not deliver deferred deletes when called outside an event loop,
            // so they are sent by hand. Several rounds are run because handling one event can post
            // another.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Form, pairing and restore answer as if the user had backed out, so no "go" follows them. The
    // demo load succeeds and is followed by a "go". The callbacks never suspend, so their answers
    // are ready at once.
    WelcomeActions actions() {
        WelcomeActions a;
        a.texts = &texts;
        a.go = [this](const QString &route) { calls << QStringLiteral("go ") + route; };
        a.openAddSourceForm = [this]() -> QCoro::Task<bool> {
            calls << QStringLiteral("form");
            co_return false;
        };
        a.openPairing = [this]() -> QCoro::Task<std::optional<bool>> {
            calls << QStringLiteral("pair");
            co_return std::nullopt;
        };
        a.openSyncRestore = [this]() -> QCoro::Task<bool> {
            calls << QStringLiteral("restore");
            co_return false;
        };
        a.loadDemoCatalog = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("demo");
            co_return;
        };
        return a;
    }
    void open(bool tvShell, WelcomeActions a) {
        // The model is created before the window that points to it, and its member is declared
        // earlier, so it also outlives the window.
        model = std::make_unique<WelcomeScreenModel>(std::move(a), tvShell);
        const QByteArray text = "import QtQuick\nimport QtQuick.Controls\nimport Kivo\nApplicationWindow {\n"
                                "    id: root\n    width: 1280\n    height: 720\n    visible: true\n"
                                "    required property QtObject model\n    required property QtObject texts\n"
                                "    WelcomeScreen { anchors.fill: parent; focus: true; welcome: root.model;"
                                " texts: root.texts }\n}\n";
        QQmlComponent component(&engine);
        // The file name gives the inline text a base URL and a name in error messages; nothing is
        // written to disk.
        component.setData(text, QUrl::fromLocalFile(dir.filePath(QStringLiteral("Welcome.qml"))));
        ASSERT_FALSE(component.isError()) << component.errorString().toStdString();
        // The root declares both properties as required, so they have to be passed at creation;
        // setting them afterwards would be too late.
        window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())},
             {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)}})));
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Key presses act on the item with active focus, which needs an active window.
        window->requestActivate();
        settle();
    }
    // Depth-first search by objectName below the window's content item. Hidden items are found as
    // well, which is what lets the tests check that an entry is not visible; null means no such
    // item.
    QQuickItem *item(const QString &name) const {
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
    void click(const QString &name) {
        QQuickItem *target = item(name);
        ASSERT_TRUE(target) << name.toStdString();
        // The centre is taken in the item's own coordinates and then mapped to the window. An
        // unscaled button of 200 by 40 at (100, 300) is clicked at (200, 320).
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
    // The item holding the focus may be an unnamed inner part of a control, so this climbs to the
    // nearest ancestor whose name starts with "welcome". Empty when there is none.
    QString focused() const {
        for (QQuickItem *i = window->activeFocusItem(); i; i = i->parentItem())
            if (i->objectName().startsWith(u"welcome"))
                return i->objectName();
        return {};
    }
    void key(Qt::Key k) {
        QTest::keyClick(window.get(), k);
        settle();
    }

    test::TempDir dir;
    Texts texts;
    QStringList calls;
    std::unique_ptr<WelcomeScreenModel> model;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QStringList warnings;
};

TEST_F(WelcomeScreenQml, PhoneActionsOpenTheirScreensAndSkipFinishes) {
    open(false, actions());
    EXPECT_TRUE(item(QStringLiteral("welcomePhoneActions"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("welcomeTvActions"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("welcomeBody"))->property("text").toString(),
              texts.table().welcomeBodyPhone());
    click(QStringLiteral("welcomeAddSource"));
    click(QStringLiteral("welcomeRestore"));
    EXPECT_EQ(calls, (QStringList{"form", "restore"}));
    click(QStringLiteral("welcomeSkip"));
    EXPECT_EQ(calls.last(), u"go /home");
    click(QStringLiteral("welcomeTryDemo"));
    // The first three calls are "form", "restore" and the "go /home" of skipping, so mid(3) leaves
    // what the demo click added.
    EXPECT_EQ(calls.mid(3), (QStringList{"demo", "go /home"}));
}

TEST_F(WelcomeScreenQml, TvFocusStartsOnPairAndWalksTheActionsInOrder) {
    open(true, actions());
    EXPECT_TRUE(item(QStringLiteral("welcomeTvActions"))->isVisible());
    EXPECT_EQ(focused(), u"welcomePair");
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), u"welcomeManual");
    key(Qt::Key_Right);
    EXPECT_EQ(focused(), u"welcomeTvDemo");
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), u"welcomeTvRestore");
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), u"welcomeTvSkip");
    // Tab walks the same order and never enters the list above.
    for (int i = 0; i < 6; ++i) {
        key(Qt::Key_Tab);
        EXPECT_NE(focused(), u"welcomeList");
        EXPECT_FALSE(focused().isEmpty());
    }
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), u"welcomePair");
    key(Qt::Key_Return);
    // Pairing answers with no result and no "go" is recorded, so the screen stays open.
    EXPECT_EQ(calls, QStringList{"pair"});
}

TEST_F(WelcomeScreenQml, MissingScreensHideTheirEntries) {
    WelcomeActions a = actions();
    a.openPairing = {};
    a.loadDemoCatalog = {};
    open(true, std::move(a));
    EXPECT_FALSE(item(QStringLiteral("welcomePair"))->isVisible());
    EXPECT_FALSE(item(QStringLiteral("welcomeTvDemo"))->isVisible());
    // With the pair entry hidden, the initial focus falls to the manual entry, and Return opens
    // the form from there.
    EXPECT_EQ(focused(), u"welcomeManual");
    key(Qt::Key_Return);
    EXPECT_EQ(calls, QStringList{"form"});
}

} // namespace

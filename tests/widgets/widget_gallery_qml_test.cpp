#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"

#include "core/clock.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <functional>
#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(KivoPlugin)

using namespace kivo;

namespace {

// Shared components inside a real window under the offscreen platform; any
// QML warning fails the test.
class WidgetGalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
    }
    void TearDown() override {
        window.reset();
        settle();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QUrl writeQml(const QString &name, const QByteArray &text) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return QUrl::fromLocalFile(path);
    }
    // A window holding `body`, with the given root objects as properties.
    QQuickWindow *open(const QByteArray &body, const QVariantMap &roots = {}) {
        QByteArray props;
        for (auto it = roots.begin(); it != roots.end(); ++it)
            props += "    required property QtObject " + it.key().toUtf8() + "\n";
        const QByteArray text = "import QtQuick\nimport QtQuick.Controls\nimport Kivo\nApplicationWindow {\n"
                                "    id: root\n    width: 1280\n    height: 720\n    visible: true\n" +
                                props + body + "\n}\n";
        QQmlComponent component(&engine);
        component.setData(text, writeQml(QStringLiteral("Gallery.qml"), text));
        EXPECT_FALSE(component.isError()) << component.errorString().toStdString();
        QObject *object = component.createWithInitialProperties(roots);
        EXPECT_TRUE(object) << component.errorString().toStdString();
        window.reset(qobject_cast<QQuickWindow *>(object));
        if (window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        settle();
        return window.get();
    }
    QList<QQuickItem *> allItems() const {
        QList<QQuickItem *> out;
        std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
            for (QQuickItem *child : item->childItems()) {
                out << child;
                collect(child);
            }
        };
        collect(window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                    : window->contentItem());
        return out;
    }
    QQuickItem *item(const QString &name) const {
        for (QQuickItem *i : allItems())
            if (i->objectName() == name)
                return i;
        return nullptr;
    }
    void click(QQuickItem *target) {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }

    test::TempDir dir;
    // The window goes before the objects it shows.
    ManualClock clock;
    AppModalHost host;
    AppScaffoldMessenger messenger{clock};
    QObject model;
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QStringList warnings;
};

} // namespace

TEST_F(WidgetGalleryTest, EveryComponentBuilds) {
    QQuickWindow *w = open(R"(
    property int presses: 0
    Column {
        AppButton { objectName: "cta"; label: "Add source"; size: 2; onPressed: function() { root.presses++ } }
        AppButton { objectName: "idle"; label: "Nothing" }
        AppActionButton { objectName: "filled"; label: "Save"; onPressed: function() { root.presses++ } }
        AppActionButton { label: "Busy"; busy: true; variant: 2; onPressed: function() {} }
        AppActionButton { label: "Cancel"; variant: 3 }
        KivoTextField { objectName: "field"; placeholderText: "Name" }
        PlainTextField { obscure: true; keyboard: 4 }
        AppModalDragHandle { dialogForm: false }
    }
    AppModalLayer { host: root.host }
    SnackBarHost { messenger: root.messenger }
)",
                           {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)},
                            {QStringLiteral("messenger"), QVariant::fromValue<QObject *>(&messenger)}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(item(QStringLiteral("cta")));
    EXPECT_GE(item(QStringLiteral("cta"))->height(), 48);
    click(item(QStringLiteral("cta")));
    click(item(QStringLiteral("idle")));
    click(item(QStringLiteral("filled")));
    EXPECT_EQ(w->property("presses").toInt(), 2);
    EXPECT_FALSE(item(QStringLiteral("field"))->property("readOnly").toBool());

    messenger.showText(QStringLiteral("Source added"));
    settle();
    QQuickItem *bar = item(QStringLiteral("snackBarText"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->property("text").toString(), u"Source added");
}

TEST_F(WidgetGalleryTest, TheModalLayerShowsContentAndReturnsItsResult) {
    const QUrl content = writeQml(QStringLiteral("Picker.qml"), R"(
import QtQuick
import Kivo
Column {
    required property QtObject viewModel
    required property QtObject modalHost
    required property int modalId
    Text { objectName: "pickerTitle"; text: viewModel.objectName }
    AppActionButton {
        objectName: "pick"
        label: "Pick"
        onPressed: function() { modalHost.close(modalId, "chosen") }
    }
}
)");
    host.setFormOverride(AppModalForm::dialog);
    QQuickWindow *w = open("    AppModalLayer { host: root.host }",
                           {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}});
    ASSERT_TRUE(w);
    model.setObjectName(QStringLiteral("Choose a quality"));
    auto task = host.show(content, &model);
    settle();
    QQuickItem *title = item(QStringLiteral("pickerTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), u"Choose a quality");
    click(item(QStringLiteral("pick")));
    EXPECT_EQ(test::runTask(std::move(task)), std::optional<QVariant>(QStringLiteral("chosen")));
    settle();
    EXPECT_FALSE(item(QStringLiteral("pickerTitle")));

    // Escape dismisses with no result; the sheet form opens at the bottom.
    host.setFormOverride(AppModalForm::sheet);
    auto sheet =
        host.show(content, &model, AppModalOptions{.isScrollControlled = true, .showDragHandle = true});
    settle();
    QQuickItem *sheetTitle = item(QStringLiteral("pickerTitle"));
    ASSERT_TRUE(sheetTitle);
    EXPECT_GT(sheetTitle->mapToScene(QPointF()).y(), 360);
    QTest::keyClick(w, Qt::Key_Escape);
    settle();
    EXPECT_EQ(test::runTask(std::move(sheet)), std::nullopt);
}

TEST_F(WidgetGalleryTest, PageFrameComponentsBuild) {
    QQuickWindow *w = open(R"(
    AppBackdrop {
        anchors.fill: parent
        DesktopPane {
            objectName: "pane"
            anchors.fill: parent
            Rectangle { objectName: "paneContent"; anchors.fill: parent; color: "transparent" }
        }
        SkipLayout {
            objectName: "skipper"
            skip: true
            width: 100; height: 100
            Rectangle { objectName: "skipped"; anchors.fill: parent }
        }
    }
)");
    ASSERT_TRUE(w);
    QQuickItem *content = item(QStringLiteral("paneContent"));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->width(), 960);
    EXPECT_EQ(content->mapToScene(QPointF()).x(), 160);
    EXPECT_EQ(content->mapToScene(QPointF()).y(), 0);
    EXPECT_FALSE(item(QStringLiteral("skipped"))->isVisible());
    item(QStringLiteral("skipper"))->setProperty("skip", false);
    EXPECT_TRUE(item(QStringLiteral("skipped"))->isVisible());

    item(QStringLiteral("pane"))->setProperty("useRail", false);
    EXPECT_EQ(content->width(), 1280);
}

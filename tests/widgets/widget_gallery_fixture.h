/*
 * Gives widget tests a real offscreen window built from a QML snippet, the C++ objects that
 * snippet binds to, and helpers to find and click its items. A test calls open(), which wraps the
 * snippet in an ApplicationWindow, creates it on the shared engine and settles; item() and click()
 * then work on that window. TearDown drops the window, settles, and fails the test on collected
 * warnings, before the base fixture is torn down.
 */
#pragma once

#include "core/clock.h"
#include "support/temp_dir.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/controls_theme_environment.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace kivo::test {

// Every artwork address gives one grey pixel.
class PixelArtwork : public QQuickImageProvider {
public:
    PixelArtwork() : QQuickImageProvider(QQmlImageProviderBase::Image) {}
    // The id and the requested size are ignored, so the result is 1 by 1 whatever is asked for.
    QImage requestImage(const QString &, QSize *size, const QSize &) override {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.fill(Qt::gray);
        if (size)
            *size = image.size();
        return image;
    }
};

// A QML engine and the window it shows under the offscreen platform, over
// `Base`; any QML warning fails the test. The window goes before the objects
// it shows: the members of `Base` outlive it.
template <class Base = ::testing::Test> class QmlWindowTestOn : public Base {
protected:
    // The theme, the import path and the warning hook must be in place before open() creates a
    // component.
    void SetUp() override {
        Base::SetUp();
        applyControlsTheme();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QObject::connect(&engine, &QQmlEngine::warnings, [this](const QList<QQmlError> &list) {
            for (const QQmlError &e : list)
                warnings << e.toString();
        });
    }
    // The window goes first, while the engine and the base's objects still live; settling then
    // delivers deferred deletions and late warnings before the list is checked.
    void TearDown() override {
        window.reset();
        settle();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
        Base::TearDown();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // processEvents() does not deliver deferred deletions outside a running event loop, so
            // they are sent by hand. Five rounds let an event that posts another be followed up.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QStringList warnings;
};

// What the shared components' windows are given.
template <class Base> class WidgetGalleryObjects : public Base {
protected:
    test::TempDir dir;
    ManualClock clock;
    AppModalHost host;
    // Built from `clock`, which must therefore stay declared above it.
    AppScaffoldMessenger messenger{clock};
    QObject model;
};

// Shared components inside a real window under the offscreen platform; any
// QML warning fails the test. `Base` is the fixture it builds on.
template <class Base = ::testing::Test>
class WidgetGalleryTestOn : public QmlWindowTestOn<WidgetGalleryObjects<Base>> {
    using Window = QmlWindowTestOn<WidgetGalleryObjects<Base>>;
    using Objects = WidgetGalleryObjects<Base>;

protected:
    using Window::engine;
    using Window::settle;
    using Window::warnings;
    using Window::window;
    using Objects::clock;
    using Objects::dir;
    using Objects::host;
    using Objects::messenger;
    using Objects::model;

    // Opening for writing truncates, so a second call with the same name replaces the file. It is
    // closed when `file` leaves scope, before the caller uses the address.
    QUrl writeQml(const QString &name, const QByteArray &text) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return QUrl::fromLocalFile(path);
    }
    // A window holding `body`, with the given root objects as properties.
    QQuickWindow *open(const QByteArray &body, const QVariantMap &roots = {}) {
        // Each key becomes a required property of the root: "host" gives `required property
        // QtObject host`, which the body reads as `root.host`.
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
        // A second open() destroys the earlier window, so item pointers taken from it must not be
        // used again.
        window.reset(qobject_cast<QQuickWindow *>(object));
        applyControlsPalette(window.get());
        if (window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        }
        settle();
        return window.get();
    }
    // Depth first, each parent before its children. It starts one level above the content item
    // where there is one, so that the siblings are listed too.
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
    // Returns the first match, visible or not, and null when there is none; being present and
    // being shown are separate checks.
    QQuickItem *item(const QString &name) const {
        for (QQuickItem *i : allItems())
            if (i->objectName() == name)
                return i;
        return nullptr;
    }
    // The click goes to the window at the target's centre, not to the item itself, so whatever
    // lies on top there receives it.
    void click(QQuickItem *target) {
        // Popups take their place when the window polishes.
        if (QQuickTest::qIsPolishScheduled(window.get())) {
            EXPECT_TRUE(QQuickTest::qWaitForPolish(window.get()));
        }
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
        settle();
    }
};

// TEST_F pastes the fixture's name into a class name, so it needs a plain name and not a template.
class WidgetGalleryTest : public WidgetGalleryTestOn<> {};

} // namespace kivo::test

/*
 * Checks how ScreenLoader creates a screen from a file and fills its properties from the services
 * and inputs maps. load() writes the screen's QML to a temporary file, builds a loader around it
 * and returns that loader, which root keeps alive. The tests then read the created item and the
 * loader's error text.
 */
#include "screens/screen_loader.h"
#include "support/temp_dir.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>
#include <memory>

// A statically linked QML module is registered only if its plugin is imported here; without it the
// import of Kivo in load() would fail.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

using namespace kivo;

namespace {

class ScreenLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { engine.addImportPath(QStringLiteral("qrc:/qt/qml")); }

    // A loader of `screen` (a QML text written to a file) with two services and an input.
    ScreenLoader *load(const QString &screen) {
        dir.write(QStringLiteral("Screen.qml"), screen.toUtf8());
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQuick\nimport Kivo\nScreenLoader {\n"
                                         "    services: ({ texts: \"texts\", library: \"library\" })\n"
                                         "    inputs: ({ title: \"Title\" })\n"
                                         "    source: \"%1\"\n}\n")
                              .arg(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Screen.qml"))).toString())
                              .toUtf8(),
                          QUrl());
        root.reset(component.create());
        EXPECT_TRUE(root) << component.errorString().toStdString();
        // Null if creation failed or the root is of another type, so each test asserts the loader
        // before using it.
        return qobject_cast<ScreenLoader *>(root.get());
    }

    test::TempDir dir;
    QQmlEngine engine;
    // Declared after the engine, so it is destroyed first; QML objects must not outlive their
    // engine.
    std::unique_ptr<QObject> root;
};

TEST_F(ScreenLoaderTest, GivesTheScreenTheServicesAndInputsItDeclaresOnly) {
    // Covers four kinds of property: a required one, a plain one, one whose own default must give
    // way to the service, and a read-only one that keeps its value.
    ScreenLoader *loader =
        load(QStringLiteral("import QtQuick\nItem {\n    required property string texts\n"
                            "    property string title\n    property string library: \"own\"\n"
                            "    readonly property string tab: \"fixed\"\n}\n"));
    ASSERT_TRUE(loader);
    ASSERT_TRUE(loader->item()) << loader->error().toStdString();
    EXPECT_TRUE(loader->error().isEmpty());
    EXPECT_EQ(loader->item()->property("texts").toString(), u"texts");
    EXPECT_EQ(loader->item()->property("title").toString(), u"Title");
    EXPECT_EQ(loader->item()->property("library").toString(), u"library");
    EXPECT_EQ(loader->item()->property("tab").toString(), u"fixed");
    EXPECT_EQ(loader->item()->parentItem(), loader);
}

TEST_F(ScreenLoaderTest, AMissingFileOrAnUngivenServiceIsAnError) {
    // No service or input is called playback, so the required property stays unset: there is no
    // item, and the error names the property.
    ScreenLoader *loader =
        load(QStringLiteral("import QtQuick\nItem { required property QtObject playback }\n"));
    ASSERT_TRUE(loader);
    EXPECT_FALSE(loader->item());
    EXPECT_TRUE(loader->error().contains(QStringLiteral("playback"))) << loader->error().toStdString();

    // The same loader gets a file that was never written, so its error must be set again with no
    // item left.
    loader->setSource(QUrl::fromLocalFile(dir.filePath(QStringLiteral("Absent.qml"))));
    EXPECT_FALSE(loader->item());
    EXPECT_FALSE(loader->error().isEmpty());
}

} // namespace

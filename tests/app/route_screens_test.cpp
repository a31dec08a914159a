/*
 * Compares the route table with the QML files built into the program's resources, so that a route
 * naming a missing or wrong screen file fails here.
 */
#include "app/route_table.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The QML files of the Kivo module, relative to its root.
QStringList moduleFiles() {
    const QDir root(QStringLiteral(":/qt/qml/Kivo"));
    QStringList files;
    for (QDirIterator it(root.path(), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();)
        files << root.relativeFilePath(it.next());
    return files;
}

TEST(RouteScreens, EveryRouteNamesAScreenFileOfTheModule) {
    const QStringList files = moduleFiles();
    // Too few files, as when the module's resources are not linked in, would leave the loop below
    // little to compare.
    ASSERT_GT(files.size(), 100);
    EXPECT_EQ(RouteTable::missingScreens(files).join(u'\n').toStdString(), "");
    // A built screen is loaded from its own file, not the pending page.
    for (const RouteDef &route : RouteTable::routes()) {
        if (route.screen.isEmpty())
            continue;
        SCOPED_TRACE(route.path.toStdString());
        // A route still on the pending page fails once a file with its screen's name exists.
        for (const QString &file : files)
            if (QFileInfo(file).completeBaseName() == route.screen)
                EXPECT_EQ(route.qml, file);
        if (route.qml != RouteTable::kPendingScreen)
            EXPECT_EQ(QFileInfo(route.qml).completeBaseName(), route.screen);
    }
}

TEST(RouteScreens, AMistypedScreenFileIsNamed) {
    QStringList files = moduleFiles();
    files.removeAll(QStringLiteral("tv/TvScreen.qml"));
    // Removing one file yields one entry, the route's path with the file it asks for.
    EXPECT_EQ(RouteTable::missingScreens(files), QStringList{QStringLiteral("/tv: tv/TvScreen.qml")});
}

} // namespace

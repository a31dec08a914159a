// The OpenGL driver loaded ahead of the UI thread, against a private Xvfb.
#include "app/startup_preload.h"
#include "program_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>

namespace kivo {
namespace {

TEST(StartupPreload, TheGlDriverLoadedOnAWorkerStaysAfterItsConnectionCloses) {
    if (!dlopen("libGLX.so.0", RTLD_LAZY | RTLD_NOLOAD) && !dlopen("libGLX.so.0", RTLD_LAZY))
        GTEST_SKIP() << "libGLX is not installed";
    test::XServer x;
    QString why;
    if (!x.start(&why))
        GTEST_SKIP() << why.toStdString();
    const std::set<std::string> before = StartupPreload::loadedObjects();
    bool loaded = false;
    // On a thread of its own, as the program does it.
    std::thread worker([&] { loaded = StartupPreload::loadGlDriverNow(x.display()); });
    worker.join();
    EXPECT_TRUE(loaded);
    // The private connection is closed: what its driver pulled in is still mapped.
    std::set<std::string> added;
    for (const std::string &name : StartupPreload::loadedObjects()) {
        if (!before.contains(name))
            added.insert(name);
    }
    EXPECT_TRUE(std::any_of(added.begin(), added.end(),
                            [](const std::string &name) { return name.find("_dri.so") != std::string::npos; }))
        << "no driver among the " << added.size() << " objects loaded";
}

TEST(StartupPreload, NoDisplayOrOneThatCannotBeReachedSkipsThePreload) {
    for (const QString &display : {QString(), QStringLiteral(":4093"), QStringLiteral("not a display")}) {
        SCOPED_TRACE(display.toStdString());
        EXPECT_FALSE(StartupPreload::loadGlDriverNow(display));
    }
}

} // namespace
} // namespace kivo

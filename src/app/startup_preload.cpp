#include "app/startup_preload.h"

#include "compat/kivo_compute.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QGuiApplication>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#include <link.h>
#endif

namespace kivo {

#if defined(Q_OS_LINUX)
namespace {

// Xlib and GLX entry points, looked up at run time: the program links
// neither, and a system without them skips the preload.
using OpenDisplayFn = void *(*)(const char *);
using CloseDisplayFn = int (*)(void *);
using DisplayStringFn = char *(*)(void *);
using DefaultScreenFn = int (*)(void *);
using FreeFn = int (*)(void *);
using ChooseFbConfigFn = void **(*)(void *, int, const int *, int *);

constexpr int kGlxDrawableType = 0x8010;
constexpr int kGlxWindowBit = 0x1;

template <typename F> F symbol(void *library, const char *name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

} // namespace
#endif

std::set<std::string> StartupPreload::loadedObjects() {
    std::set<std::string> names;
#if defined(Q_OS_LINUX)
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::set<std::string> *>(data)->insert(info->dlpi_name);
            return 0;
        },
        &names);
#endif
    return names;
}

QString StartupPreload::qtDisplayName() {
#if defined(Q_OS_LINUX) && QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return {};
    void *library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return {};
    QString name;
    if (const auto displayString = symbol<DisplayStringFn>(library, "XDisplayString"))
        name = QString::fromLocal8Bit(displayString(x11->display()));
    dlclose(library);
    return name;
#else
    return {};
#endif
}

bool StartupPreload::loadGlDriverNow(const QString &displayName) {
#if defined(Q_OS_LINUX)
    if (displayName.isEmpty())
        return false;
    // Both stay loaded: Qt's GL integration uses them next.
    void *x11 = dlopen("libX11.so.6", RTLD_LAZY);
    if (!x11)
        return false;
    void *glx = dlopen("libGLX.so.0", RTLD_LAZY);
    if (!glx)
        glx = dlopen("libGL.so.1", RTLD_LAZY);
    if (!glx)
        return false;
    const auto openDisplay = symbol<OpenDisplayFn>(x11, "XOpenDisplay");
    const auto closeDisplay = symbol<CloseDisplayFn>(x11, "XCloseDisplay");
    const auto defaultScreen = symbol<DefaultScreenFn>(x11, "XDefaultScreen");
    const auto xFree = symbol<FreeFn>(x11, "XFree");
    const auto chooseFbConfig = symbol<ChooseFbConfigFn>(glx, "glXChooseFBConfig");
    if (!openDisplay || !closeDisplay || !defaultScreen || !xFree || !chooseFbConfig)
        return false;

    const std::set<std::string> before = loadedObjects();
    // A connection of its own: Qt's belongs to the UI thread.
    void *display = openDisplay(displayName.toLocal8Bit().constData());
    if (!display)
        return false;
    // The first GLX call on a display loads its vendor library and driver.
    const int attributes[] = {kGlxDrawableType, kGlxWindowBit, 0};
    int count = 0;
    if (void **configs = chooseFbConfig(display, defaultScreen(display), attributes, &count))
        xFree(configs);
    // Closing the connection lets the driver go with it: what it loaded is
    // held once more, for the UI thread's own connection to find.
    int kept = 0;
    for (const std::string &name : loadedObjects()) {
        if (!before.contains(name) && dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD))
            ++kept;
    }
    closeDisplay(display);
    return count > 0 && kept > 0;
#else
    Q_UNUSED(displayName);
    return false;
#endif
}

QCoro::Task<bool> StartupPreload::glDriver(QString displayName) {
    if (displayName.isEmpty())
        co_return false;
    auto loading = kivoCompute([name = std::move(displayName)] { return loadGlDriverNow(name); },
                               QStringLiteral("gl-driver"));
    co_return co_await loading;
}

QCoro::Task<> StartupPreload::fontDatabase() {
    // The database is shared by all threads and filled under its own lock.
    auto filling = kivoCompute([] { return QFontDatabase::families().size(); }, QStringLiteral("fonts"));
    co_await filling;
}

} // namespace kivo

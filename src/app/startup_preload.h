#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

#include <set>
#include <string>

namespace kivo {

// Start-up work done on worker threads before the UI thread needs it, so
// that none of it lands in one of the UI loop's turns.
class StartupPreload {
public:
    // Loading the system's OpenGL driver (Mesa's DRI driver pulls in LLVM)
    // costs 80–140 ms of relocations the first time a GL call needs it. This
    // does it through a private X connection and keeps what it loaded in
    // memory, so the UI thread's first GL use finds the driver already there.
    // Only under X11, with libX11 and libGLX (or libGL) present; elsewhere it
    // does nothing. Never fails: a missing library or display skips it.

    // The X display Qt's connection uses, or empty when Qt does not run on X11.
    static QString qtDisplayName();

    // Loads the driver for `displayName` on a worker thread; completes on the
    // calling thread. True when a driver was found and kept loaded.
    static QCoro::Task<bool> glDriver(QString displayName);
    // The work itself, on the calling thread (the worker's half).
    static bool loadGlDriverNow(const QString &displayName);
    // The paths of the shared objects mapped into the process now (empty off Linux).
    static std::set<std::string> loadedObjects();

    // The font database filled (fontconfig's configuration read and the
    // system's fonts listed), which the first text laid out would do.
    static QCoro::Task<> fontDatabase();
};

} // namespace kivo

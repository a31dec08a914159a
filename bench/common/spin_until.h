#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace kivo::bench {

// Runs the UI loop until `done` holds (a hang guard of 60 s only). The loop
// sleeps until an event comes, as the program's loop does: `done` is checked
// after each wake-up, so no turn is spent spinning.
template <typename Done> bool spinUntil(Done done) {
    QElapsedTimer guard;
    guard.start();
    // Wakes the loop now and then so that the guard is checked.
    QTimer wake;
    wake.start(100);
    while (!done()) {
        if (guard.elapsed() > 60'000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace kivo::bench

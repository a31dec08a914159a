#include "platform/session_end.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <csignal>
#include <gtest/gtest.h>

using namespace kivo;

namespace {

// Runs the event loop until `seen` holds `count` requests or a guard passes.
void waitFor(const QStringList &seen, int count) {
    QElapsedTimer guard;
    guard.start();
    while (seen.size() < count && guard.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace

TEST(SessionEnd, TermAndHangUpReachTheEventLoopOnce) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        QStringList seen;
        SessionEndWatcher watcher([&seen](const QString &what) { seen << what; });
        QString error;
        ASSERT_TRUE(watcher.install(&error)) << error.toStdString();
        // Handled, so the test process goes on.
        ASSERT_EQ(::raise(signal), 0);
        waitFor(seen, 1);
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen.front(), signal == SIGHUP ? QStringLiteral("SIGHUP") : QStringLiteral("SIGTERM"));
        QCoreApplication::processEvents();
        EXPECT_EQ(seen.size(), 1);
    }
    // A second watcher cannot take over a live one.
    SessionEndWatcher first([](const QString &) {});
    SessionEndWatcher second([](const QString &) {});
    QString error;
    ASSERT_TRUE(first.install(&error));
    EXPECT_FALSE(second.install(&error));
    EXPECT_FALSE(error.isEmpty());
}

/*
 * Checks the picture-in-picture service against a recording channel and a fake mini window, so no
 * real window or native code is needed. On desktop, entering and leaving go through the mini
 * window and the channel receives no calls; with the TV layout neither is used. Messages can still
 * come in through the channel, and they change the active state or reach onAction until dispose()
 * removes the handler.
 */
#include "services/pip/pip_service.h"

#include "support/fake_pip.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Keeps shared ownership of both fakes so that a test can inspect them after the service has used
// them. The mini flag is set before the service is built because an open window is detected at
// construction.
struct Fixture {
    explicit Fixture(bool tvLayout, bool alreadyMini = false) {
        window->mini = alreadyMini;
        service = std::make_unique<PipService>(PipService::Options{tvLayout, channel, window});
        QObject::connect(service.get(), &PipService::changed, [this] { ++changes; });
    }
    std::shared_ptr<RecordingPipChannel> channel = std::make_shared<RecordingPipChannel>();
    std::shared_ptr<FakePipMiniWindow> window = std::make_shared<FakePipMiniWindow>();
    std::unique_ptr<PipService> service;
    int changes = 0;
};

} // namespace

TEST(PipService, TheTvLayoutIsUnsupportedAndSkipsEveryCall) {
    Fixture f(true);
    EXPECT_TRUE(f.service->ready());
    EXPECT_FALSE(f.service->supported());
    EXPECT_FALSE(runTask(f.service->enter(16, 9, true)));
    runTask(f.service->setAutoEnter(true));
    runTask(f.service->setAspectRatio(4, 3));
    runTask(f.service->setPlaying(false));
    runTask(f.service->exitDesktopMini());
    EXPECT_TRUE(f.channel->calls.isEmpty());
    EXPECT_TRUE(f.window->entered.isEmpty());
    EXPECT_FALSE(f.service->enabled());
}

TEST(PipService, TheDesktopUsesTheMiniWindowAndSendsNothingNative) {
    Fixture f(false);
    EXPECT_TRUE(f.service->supported());
    EXPECT_TRUE(f.service->desktop());
    EXPECT_FALSE(f.service->active());
    EXPECT_TRUE(runTask(f.service->enter(1920, 800, true)));
    EXPECT_TRUE(f.service->active());
    // The window receives the video size as given, not a reduced ratio.
    EXPECT_EQ(f.window->entered, (QList<QPair<double, double>>{{1920, 800}}));
    EXPECT_EQ(f.changes, 1);
    runTask(f.service->setAutoEnter(true, 1920, 800, true));
    runTask(f.service->setAspectRatio(1920, 800));
    runTask(f.service->setPlaying(true));
    EXPECT_TRUE(f.channel->calls.isEmpty());
    // Asking for automatic entry does not turn it on for the desktop.
    EXPECT_FALSE(f.service->enabled());
    EXPECT_EQ(f.service->backgroundSettleDelay(), std::chrono::milliseconds(400));

    runTask(f.service->exitDesktopMini());
    EXPECT_FALSE(f.service->active());
    EXPECT_EQ(f.window->exits, 1);
    EXPECT_EQ(f.changes, 2);
    // Nothing to leave a second time.
    runTask(f.service->exitDesktopMini());
    EXPECT_EQ(f.window->exits, 1);
}

TEST(PipService, ARefusedWindowGivesFalseAndAnOpenOneIsFoundAtStart) {
    Fixture refused(false);
    // A refusal must leave the service inactive and send no notification, so listeners do not
    // react to a window that never opened.
    refused.window->refuses = true;
    EXPECT_FALSE(runTask(refused.service->enter(16, 9, true)));
    EXPECT_FALSE(refused.service->active());
    EXPECT_EQ(refused.changes, 0);

    Fixture open(false, true);
    EXPECT_TRUE(open.service->active());
}

TEST(PipService, CallsFromTheNativeSideUntilDisposal) {
    Fixture f(false);
    QStringList actions;
    f.service->onAction = [&](const QString &a) { actions << a; };
    f.channel->deliver(QStringLiteral("onPipChanged"), true);
    EXPECT_TRUE(f.service->active());
    f.channel->deliver(QStringLiteral("onPipChanged"), true);
    EXPECT_EQ(f.changes, 1) << "no change, no notification";
    // A value that is not a bool counts as false, so this text ends the active state set above.
    f.channel->deliver(QStringLiteral("onPipChanged"), QStringLiteral("yes"));
    EXPECT_FALSE(f.service->active()) << "only a true bool counts";
    f.channel->deliver(QStringLiteral("onPipAction"), QStringLiteral("pause"));
    // A non-text action and an unknown method are both dropped without reaching the callback,
    // which leaves "pause" as the sole entry.
    f.channel->deliver(QStringLiteral("onPipAction"), 1);
    f.channel->deliver(QStringLiteral("somethingElse"), QStringLiteral("play"));
    EXPECT_EQ(actions, QStringList{QStringLiteral("pause")});

    f.service->dispose();
    EXPECT_TRUE(f.service->disposed());
    EXPECT_FALSE(f.channel->hasHandler());
    // Entering after disposal gives false instead of throwing.
    EXPECT_FALSE(runTask(f.service->enter(16, 9, true)));
}

TEST(PipService, TheNullChannelAnswersNobody) {
    NullPipChannel channel;
    // A call on this channel fails with an exception, so callers can tell a missing native side
    // from an ordinary reply.
    EXPECT_THROW(runTask(channel.invoke(QStringLiteral("enter"), {})), PipChannelUnavailable);
}

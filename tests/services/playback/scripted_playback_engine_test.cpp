/*
 * Takes one scripted engine through creation, a held open, a planned failure and a few events,
 * then destroys it. The steps share that engine and its call log, so later checks depend on the
 * earlier calls. The caller owns the engine, and the factory's last() turns null once it is gone.
 */
#include "support/run_task.h"
#include "support/scripted_playback_engine.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace kivo;
using namespace std::chrono_literals;

// Session tests rely on the fake: held opens finish in order once released, a
// queued failure hits only the next call of its operation, and events update the
// getters and fire only on change.
TEST(ScriptedPlaybackEngine, HeldOpensFailuresAndEvents) {
    test::ScriptedEngineFactory factory;
    factory.onCreate([](test::ScriptedPlaybackEngine &e) { e.setStartsOnOpen(true); });
    auto made = factory.factory()(EngineCreateOptions{.softwareDecoding = true});
    auto *engine = factory.last();
    ASSERT_EQ(engine, made.get());
    EXPECT_TRUE(engine->createOptions().softwareDecoding);

    engine->holdOpens(true);
    bool firstDone = false;
    // The pointers are passed as parameters because a coroutine copies those into its frame.
    // Captures would live in this temporary lambda, which is gone at the end of the statement
    // while the open is still held.
    auto first = [](IPlaybackEngine *e, bool *done) -> QCoro::Task<> {
        co_await e->open(EngineMedia{.url = QStringLiteral("http://a/1.m3u8")});
        *done = true;
    }(engine, &firstDone);
    EXPECT_EQ(engine->heldOpens(), 1);
    EXPECT_FALSE(firstDone);
    EXPECT_FALSE(engine->playing());
    engine->releaseOpens();
    EXPECT_TRUE(test::runUntil([&] { return firstDone; }));
    // The engine plays after the release because the onCreate hook turned on setStartsOnOpen.
    EXPECT_TRUE(engine->playing());
    EXPECT_TRUE(engine->buffering());
    engine->holdOpens(false);

    engine->failNext(QStringLiteral("seek"), QStringLiteral("no seek"));
    EXPECT_THROW(test::runTask(engine->seek(5s)), std::runtime_error);
    test::runTask(engine->seek(6s));
    test::runTask(engine->setEngineProperty(QStringLiteral("sub-font-size"), QStringLiteral("40")));
    // The seek that failed is logged too, and positions are written in milliseconds.
    EXPECT_EQ(engine->calls(), (QStringList{"open http://a/1.m3u8", "seek 5000", "seek 6000", "set sub-font-size=40"}));

    QSignalSpy playing(engine, &IPlaybackEngine::playingChanged);
    QSignalSpy width(engine, &IPlaybackEngine::videoWidthChanged);
    engine->emitPlaying(true);
    engine->emitPlaying(false);
    engine->emitVideoSize(1280, 720);
    engine->emitVideoSize(1280, 540);
    // The open had already set playing, so emitPlaying(true) signals nothing and the one signal is
    // the change to false. The second size changes just the height, so the width signals once.
    EXPECT_EQ(playing.count(), 1);
    EXPECT_EQ(width.count(), 1);
    EXPECT_EQ(engine->videoHeight(), 540);
    engine->emitPosition(1500ms);
    EXPECT_EQ(engine->position(), 1500ms);
    EXPECT_EQ(engine->duration(), std::nullopt);

    made.reset();
    EXPECT_EQ(factory.last(), nullptr);
    EXPECT_EQ(factory.created(), 1);
}

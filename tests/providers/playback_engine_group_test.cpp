/*
 * Checks how an engine group makes, exposes and gives up its single playback engine, with a
 * factory whose engines are driven by the test instead of playing media. A recorder set as the
 * group's event receiver turns callbacks into lines of text, so comparing one list checks their
 * content and their order together. The group counts engine changes in an int that the test owns,
 * so that int is declared before the group. Giving up an engine takes two steps: detachEngine
 * hands ownership to the caller, and the static shutDown task then stops and destroys it.
 */
#include "providers/playback/playback_engine_group.h"

#include "support/run_task.h"
#include "support/scripted_playback_engine.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using namespace std::chrono_literals;
using test::ScriptedEngineFactory;
using test::ScriptedPlaybackEngine;

// Writes down every event the group hands on, in order.
class RecordingEvents : public PlaybackEngineGroup::Events {
public:
    void engineError(const QString &message) override { lines.append(QStringLiteral("error ") + message); }
    void enginePlayingChanged(bool playing) override { lines.append(playing ? "playing" : "paused"); }
    void engineBufferingChanged(bool buffering) override {
        lines.append(buffering ? "buffering" : "buffered");
    }
    void engineTracksChanged() override { lines.append(QStringLiteral("tracks")); }
    void engineTrackSelectionChanged() override { lines.append(QStringLiteral("selection")); }
    void engineVideoSizeChanged() override { lines.append(QStringLiteral("size")); }
    void engineCompletedChanged(bool completed) override {
        lines.append(completed ? "completed" : "not completed");
    }
    void enginePositionChanged(std::chrono::milliseconds position) override {
        lines.append(QStringLiteral("position %1").arg(position.count()));
    }
    // Times are written as a millisecond count, so 90s is recorded as "duration 90000".
    void engineDurationChanged(std::chrono::milliseconds duration) override {
        lines.append(QStringLiteral("duration %1").arg(duration.count()));
    }

    QStringList lines;
};

TEST(PlaybackEngineGroup, MakesOneEngineOnFirstUseAndHandsItsSignalsOn) {
    ScriptedEngineFactory factory;
    int revision = 0;
    RecordingEvents events;
    PlaybackEngineGroup group(factory.factory(), revision);
    group.setEvents(&events);
    ASSERT_TRUE(group.canCreate());
    EXPECT_EQ(group.engine(), nullptr);

    EngineCreateOptions options;
    options.softwareDecoding = true;
    IPlaybackEngine *engine = group.create(options);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(group.engine(), engine);
    EXPECT_EQ(group.slot().get(), engine);
    // The counter goes up by one when an engine is put in place. The second create below replaces
    // nothing, so it stays at 1.
    EXPECT_EQ(revision, 1);
    EXPECT_TRUE(factory.last()->createOptions().softwareDecoding);
    // A second call keeps the engine that is there.
    EXPECT_EQ(group.create({}), engine);
    EXPECT_EQ(factory.created(), 1);
    EXPECT_EQ(revision, 1);

    ScriptedPlaybackEngine *scripted = factory.last();
    scripted->emitError(QStringLiteral("boom"));
    scripted->emitBuffering(true);
    scripted->emitPlaying(true);
    scripted->emitTracks({});
    scripted->emitTrackSelection({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("no")});
    // One size call appears as two "size" lines in the expected list, so a receiver must accept
    // more than one callback for a change.
    scripted->emitVideoSize(1280, 720);
    scripted->emitDuration(90s);
    scripted->emitPosition(5s);
    scripted->emitCompleted(true);
    EXPECT_EQ(events.lines, (QStringList{"error boom", "buffering", "playing", "tracks", "selection", "size",
                                         "size", "duration 90000", "position 5000", "completed"}));
}

TEST(PlaybackEngineGroup, AnEngineTakenAwayIsUnwiredStoppedAndReleased) {
    ScriptedEngineFactory factory;
    int revision = 0;
    RecordingEvents events;
    PlaybackEngineGroup group(factory.factory(), revision);
    group.setEvents(&events);
    ASSERT_TRUE(group.create({}));
    auto opening = group.engine()->open(EngineMedia{QStringLiteral("http://a/1.m3u8")});
    test::runTask(std::move(opening));

    // A QPointer turns null when its object is destroyed, so it can show the release after
    // ownership has moved into the shutDown task.
    QPointer<ScriptedPlaybackEngine> scripted = factory.last();
    std::unique_ptr<IPlaybackEngine> taken = group.detachEngine();
    EXPECT_EQ(group.engine(), nullptr);
    // One step for the create and one for the detach.
    EXPECT_EQ(revision, 2);
    // The engine is still alive in `taken`, so the empty list proves that the connection was cut,
    // not that the sender was gone.
    scripted->emitPlaying(true);
    EXPECT_TRUE(events.lines.isEmpty());

    test::runTask(PlaybackEngineGroup::shutDown(std::move(taken)));
    EXPECT_TRUE(scripted.isNull());
    EXPECT_EQ(factory.created(), 1);

    // The next use makes a new engine; the session's going does not count.
    ASSERT_TRUE(group.create({}));
    EXPECT_EQ(revision, 3);
    // With false the detach leaves the counter alone: it is 3 after the second create and still 3
    // here.
    std::unique_ptr<IPlaybackEngine> last = group.detachEngine(false);
    EXPECT_EQ(revision, 3);
    // Taking it away does not stop it: that is the caller's.
    EXPECT_EQ(static_cast<ScriptedPlaybackEngine *>(last.get())->calls(), QStringList{});
}

TEST(PlaybackEngineGroup, ShutDownGoesOnWhenTheEngineFailsToStop) {
    ScriptedEngineFactory factory;
    int revision = 0;
    PlaybackEngineGroup group(factory.factory(), revision);
    ASSERT_TRUE(group.create({}));
    QPointer<ScriptedPlaybackEngine> scripted = factory.last();
    // The next stop fails with the message "no". shutDown has to swallow that error and still
    // destroy the engine; otherwise the QPointer below would not be null.
    scripted->failNext(QStringLiteral("stop"), QStringLiteral("no"));
    EXPECT_NO_THROW(test::runTask(PlaybackEngineGroup::shutDown(group.detachEngine())));
    EXPECT_TRUE(scripted.isNull());
    EXPECT_EQ(group.engine(), nullptr);
}

TEST(PlaybackEngineGroup, WithoutAFactoryNoEngineIsMade) {
    int revision = 0;
    // An empty factory makes create return null instead of calling it, and the counter stays at 0
    // because no engine was put in place.
    PlaybackEngineGroup group(PlaybackEngineFactory{}, revision);
    EXPECT_FALSE(group.canCreate());
    EXPECT_EQ(group.create({}), nullptr);
    EXPECT_EQ(revision, 0);
}

} // namespace
} // namespace kivo

#pragma once

#include "library_fixture.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"

#include "providers/library/library_state.h"
#include "providers/playback_provider.h"
#include "services/background/completion.h"
#include "support/run_task.h"
#include "support/scripted_playback_engine.h"

#include <QCoreApplication>
#include <functional>

namespace kivo::test {

// A playback session over a library with a manual clock and scripted
// engines; the history seams record what the session hands them.
class PlaybackFixture : public LibraryFixture {
protected:
    struct ProgressRecord {
        QString itemId;
        double progress = 0;
        std::optional<std::chrono::milliseconds> duration;
        bool forceScrobble = false;
    };
    struct Running {
        bool done = false;
        std::exception_ptr error;
    };

    void SetUp() override {
        LibraryFixture::SetUp();
        lib = &makeLibrary();
        lib->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("s1"))}));
        lib->catalog = makeSharedList<MediaItem>();
    }
    void TearDown() override {
        if (playback)
            playback->dispose();
        spinFor(std::chrono::milliseconds(20));
        playback.reset();
        LibraryFixture::TearDown();
    }

    PlaybackSeams recordingSeams() {
        PlaybackSeams s;
        s.recordProgress = [this](MediaItem item, double progress,
                                  std::optional<std::chrono::milliseconds> duration,
                                  bool force) -> QCoro::Task<> {
            progressRecords.push_back({item.id, progress, duration, force});
            co_return;
        };
        s.recordWatch = [this](MediaItem item, double) -> QCoro::Task<> {
            watches.append(item.id);
            co_return;
        };
        return s;
    }

    PlaybackProvider &makePlayback(std::optional<PlaybackSeams> seams = std::nullopt,
                                   KivoHostKind host = KivoHostKind::android) {
        PlaybackProviderOptions o;
        o.clock = &clock;
        o.prefs = prefs.get();
        o.engineFactory = engines.factory();
        o.host = host;
        o.seams = seams ? std::move(*seams) : recordingSeams();
        o.pip = pipOptions;
        playback = std::make_unique<PlaybackProvider>(*lib, std::move(o));
        return *playback;
    }

    // Starts a task that the test drives with the clock.
    static std::shared_ptr<Running> start(QCoro::Task<> task) {
        auto r = std::make_shared<Running>();
        [](QCoro::Task<> t, std::shared_ptr<Running> state) -> QCoro::Task<> {
            try {
                co_await t;
            } catch (...) {
                state->error = std::current_exception();
            }
            state->done = true;
        }(std::move(task), r);
        return r;
    }

    static void spin() {
        for (int i = 0; i < 8; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // Moves the clock by one engine poll at a time, running `script` before
    // each step, until the task is done; false when it did not end within
    // `limitMs` of clock time and a few seconds of real time (file writes run
    // on worker threads).
    bool driveUntilDone(const std::shared_ptr<Running> &run, const std::function<void()> &script = {},
                        std::int64_t limitMs = 30000) {
        for (std::int64_t t = 0; t <= limitMs; t += PlaybackProvider::kEnginePollMs) {
            spin();
            if (script)
                script();
            spin();
            if (run->done)
                return true;
            clock.advanceMs(PlaybackProvider::kEnginePollMs);
        }
        spin();
        return run->done || test::runUntil([&] { return run->done; }, std::chrono::seconds(10));
    }

    // As driveUntilDone, until `done` holds.
    bool driveUntil(const std::function<bool()> &done, const std::function<void()> &script = {},
                    std::int64_t limitMs = 60000) {
        for (std::int64_t t = 0; t <= limitMs; t += PlaybackProvider::kEnginePollMs) {
            spin();
            if (script)
                script();
            spin();
            if (done())
                return true;
            clock.advanceMs(PlaybackProvider::kEnginePollMs);
        }
        return done() || test::runUntil(done, std::chrono::seconds(10));
    }

    ScriptedPlaybackEngine *engine() const { return engines.last(); }

    // No open and no fallback runs.
    static bool settled(const PlaybackProvider &p) {
        return !p.session().opening && !p.session().liveFallbackActive;
    }
    // The variant the session chose for the family of a live channel.
    std::optional<QString> sessionQuality(const MediaItem &any) const {
        const auto key = lib->live().liveFamilyKey(any);
        if (!key)
            return std::nullopt;
        for (const auto &[family, stream] : lib->live().state().sessionLiveQualities)
            if (family == *key)
                return stream;
        return std::nullopt;
    }

    static MediaItem vod(const QString &id, std::chrono::milliseconds duration = std::chrono::minutes(100)) {
        MediaItem m = item(id, QStringLiteral("s1"), MediaKind::vod, MediaOrigin::iptvM3u);
        m.duration = duration;
        return m;
    }
    static MediaItem channel(const QString &title, const QString &streamId) {
        MediaItem m = item(QStringLiteral("id-") + streamId, QStringLiteral("s1"), MediaKind::live,
                           MediaOrigin::iptvM3u);
        m.title = title;
        m.streamId = streamId;
        return m;
    }

    LibraryProvider *lib = nullptr;
    ScriptedEngineFactory engines;
    // The session's picture-in-picture (by default the desktop mini window
    // of the process, which tests have none of).
    PipService::Options pipOptions;
    std::unique_ptr<PlaybackProvider> playback;
    std::vector<ProgressRecord> progressRecords;
    QStringList watches;
};

} // namespace kivo::test

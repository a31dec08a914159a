// Open to first frame of a loopback HLS stream: through the libmpv engine (from
// creating the engine to its first position report), through the playback
// session (from creating the session to its engine's first position report),
// and with the plain mpv program on the same stream (process start to exit
// after one frame, so it also pays for starting and ending a process); the last
// reports the ratios of the first two to it. The same for an HLS master of
// three variants, which the session's prepare step fetches and plans before
// the engine opens it.
// The player's open and leave as a user meets them: one session for every
// open, as the program keeps it, from the open (the click) to the first
// picture, beside a libmpv core that is already running loading the same
// stream to its first frame with the engine's decoder choice (and a
// software-only core beside it), after one untimed warm-up open, with the
// median ratio of the two; and the
// longest stall of the UI loop from the click to the first picture and from
// the stop (Escape) until the session has let go of the stream.
#include "common/bench_library.h"
#include "common/loop_stall_meter.h"
#include "common/loopback_hls.h"
#include "common/spin_until.h"
#include "models/media_item.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "providers/playback_provider.h"
#include "services/playback/mpv_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <mpv/client.h>
#include <vector>

namespace {

using namespace kivo;
using kivo::bench::LoopbackHls;
using kivo::bench::LoopStallMeter;
using kivo::bench::spinUntil;
using kivo::bench::median;

// A 10-second 640x360 HLS stream in 2-second segments made by ffmpeg, served
// from a loopback HTTP server.
struct Stream {
    LoopbackHls hls;
    QString url;
    QString error;

    Stream() {
        if (hls.addStream(QStringLiteral("index"), QStringLiteral("testsrc=size=640x360:rate=25"), 10) &&
            hls.serve())
            url = hls.url(QStringLiteral("index.m3u8"));
        error = hls.error();
    }
};

Stream &stream() {
    static Stream s;
    return s;
}

// A 10-second master of three muxed variants (640x360, 320x180, 160x90) made
// by ffmpeg in the stream's folder.
struct Master {
    QString url;
    QString error;

    Master() {
        Stream &s = stream();
        if (!s.error.isEmpty()) {
            error = s.error;
            return;
        }
        if (!s.hls.make(QStringLiteral("master"),
                        {"-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-f", "lavfi", "-i",
                         "sine=frequency=440:sample_rate=48000", "-t", "10", "-filter_complex",
                         "[0:v]split=3[a][b][c];[b]scale=320:180[b2];[c]scale=160:90[c2]", "-map", "[a]", "-map",
                         "[b2]", "-map", "[c2]", "-map", "1:a", "-map", "1:a", "-map", "1:a", "-b:v:0", "800k",
                         "-b:v:1", "400k", "-b:v:2", "200k", "-c:v", "libx264", "-preset", "veryfast", "-g", "50",
                         "-c:a", "aac", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                         "-master_pl_name", "master.m3u8", "-var_stream_map", "v:0,a:0 v:1,a:1 v:2,a:2",
                         "-hls_segment_filename", "v%v/seg%d.ts", "v%v/index.m3u8"})) {
            error = s.hls.error();
            return;
        }
        url = s.hls.url(QStringLiteral("master/master.m3u8"));
    }
};

Master &master() {
    static Master m;
    return m;
}

double g_engineMeanMs = 0;
double g_sessionMeanMs = 0;
double g_sessionMasterMeanMs = 0;

// A profile's library for the playback session, decoding as the engine bench does.
struct Library : kivo::bench::BenchLibrary {
    Library() { library->playbackSettings().setSoftwareVideoDecoder(true); }
};

Library &library() {
    static Library *l = new Library;
    return *l;
}

// From creating the engine to the first position report of playback.
void BM_EngineOpenToFirstFrame(benchmark::State &state) {
    Stream &s = stream();
    if (!s.error.isEmpty()) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        MpvEngine engine({.softwareDecoding = true}, MpvOutputs::none);
        QEventLoop loop;
        QObject::connect(&engine, &IPlaybackEngine::positionChanged, &loop, &QEventLoop::quit);
        QObject::connect(&engine, &IPlaybackEngine::errorReported, &loop, &QEventLoop::quit);
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        auto open = engine.open({.url = s.url});
        loop.exec();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (!engine.position()) {
            state.SkipWithError("the engine did not start playing");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
    }
    g_engineMeanMs = totalMs / double(state.iterations());
}

// From creating the playback session to its engine's first position report,
// the item opened through the session's open (and its prepare step).
double sessionOpenToFirstFrame(benchmark::State &state, const QString &url) {
    LibraryProvider &lib = *library().library;
    const MediaItem item(QStringLiteral("bench"), QStringLiteral("Bench"), url, MediaKind::vod, MediaOrigin::url);
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        PlaybackProviderOptions options;
        options.engineFactory = [](const EngineCreateOptions &o) -> std::unique_ptr<IPlaybackEngine> {
            return std::make_unique<MpvEngine>(o, MpvOutputs::none);
        };
        auto session = std::make_unique<PlaybackProvider>(lib, std::move(options));
        auto open = session->open(item, true);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            IPlaybackEngine *engine = session->engine();
            if ((engine && engine->position()) || session->errorText())
                loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(60'000, &loop, &QEventLoop::quit);
        loop.exec();
        poll.stop();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        QPointer<IPlaybackEngine> engine = session->engine();
        if (!engine || !engine->position()) {
            state.SkipWithError(session->errorText() ? session->errorText()->toStdString().c_str()
                                                     : "the session did not start playing");
            return 0;
        }
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
        // The engine is released on its own after the session goes: wait for it
        // so that no two players overlap.
        state.PauseTiming();
        session->dispose();
        session.reset();
        for (int i = 0; i < 6000 && engine; ++i) // hang guard only
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.ResumeTiming();
    }
    return totalMs / double(state.iterations());
}

void BM_SessionOpenToFirstFrame(benchmark::State &state) {
    Stream &s = stream();
    if (!s.error.isEmpty()) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    g_sessionMeanMs = sessionOpenToFirstFrame(state, s.url);
}

// An HLS master: the prepare step fetches it and the engine opens the master.
void BM_SessionMasterOpenToFirstFrame(benchmark::State &state) {
    Master &m = master();
    if (!m.error.isEmpty()) {
        state.SkipWithError(m.error.toStdString().c_str());
        return;
    }
    g_sessionMasterMeanMs = sessionOpenToFirstFrame(state, m.url);
}

// The mpv program started on the url, decoding one frame and quitting.
double plainMpvOpenToFirstFrame(benchmark::State &state, const QString &url) {
    if (QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty()) {
        state.SkipWithError("mpv is not installed");
        return 0;
    }
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QProcess mpv;
        // Without the built-in scripts and downloader hook, as the engine runs.
        mpv.start(QStringLiteral("mpv"), {"--no-config", "--load-scripts=no", "--ytdl=no", "--vo=null",
                                          "--ao=null", "--hwdec=no", "--frames=1", "--really-quiet", url});
        if (!mpv.waitForFinished(60'000) || mpv.exitCode() != 0) {
            state.SkipWithError("mpv did not play the stream");
            return 0;
        }
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        totalMs += ms;
    }
    return totalMs / double(state.iterations());
}

void BM_PlainMpvMasterOpenToFirstFrame(benchmark::State &state) {
    Master &m = master();
    if (!m.error.isEmpty()) {
        state.SkipWithError(m.error.toStdString().c_str());
        return;
    }
    const double mpvMeanMs = plainMpvOpenToFirstFrame(state, m.url);
    if (g_sessionMasterMeanMs > 0 && mpvMeanMs > 0)
        state.counters["session_master_to_mpv_ratio"] = g_sessionMasterMeanMs / mpvMeanMs;
}

// The mpv program started on the stream, decoding one frame and quitting.
void BM_PlainMpvOpenToFirstFrame(benchmark::State &state) {
    Stream &s = stream();
    if (!s.error.isEmpty()) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    const double mpvMeanMs = plainMpvOpenToFirstFrame(state, s.url);
    if (g_engineMeanMs > 0 && mpvMeanMs > 0)
        state.counters["engine_to_mpv_ratio"] = g_engineMeanMs / mpvMeanMs;
    if (g_sessionMeanMs > 0 && mpvMeanMs > 0)
        state.counters["session_to_mpv_ratio"] = g_sessionMeanMs / mpvMeanMs;
}

// A libmpv core started once, as the mpv program runs, loading a file to its
// first frame: the time from the loadfile command to the first position.
class RunningMpv {
public:
    explicit RunningMpv(const char *hwdec = "no") {
        m_handle = mpv_create();
        if (!m_handle)
            return;
        for (const auto &[name, value] :
             {std::pair{"config", "no"}, std::pair{"load-scripts", "no"}, std::pair{"ytdl", "no"},
              std::pair{"vo", "null"}, std::pair{"ao", "null"}, std::pair{"hwdec", hwdec},
              std::pair{"idle", "yes"}})
            mpv_set_option_string(m_handle, name, value);
        if (mpv_initialize(m_handle) < 0) {
            mpv_terminate_destroy(m_handle);
            m_handle = nullptr;
            return;
        }
        mpv_observe_property(m_handle, 1, "time-pos", MPV_FORMAT_DOUBLE);
    }
    ~RunningMpv() {
        if (m_handle)
            mpv_terminate_destroy(m_handle);
    }
    bool valid() const { return m_handle; }
    // Milliseconds to the first frame; negative when it did not play.
    double loadToFirstFrame(const QString &url) {
        const QByteArray u = url.toUtf8();
        QElapsedTimer timer;
        timer.start();
        const char *load[] = {"loadfile", u.constData(), nullptr};
        if (mpv_command(m_handle, load) < 0)
            return -1;
        double ms = -1;
        while (ms < 0 && timer.elapsed() < 60'000) {
            const mpv_event *e = mpv_wait_event(m_handle, 1);
            if (e->event_id == MPV_EVENT_PROPERTY_CHANGE) {
                const auto *p = static_cast<const mpv_event_property *>(e->data);
                if (p->format == MPV_FORMAT_DOUBLE && p->data)
                    ms = double(timer.nsecsElapsed()) / 1e6;
            } else if (e->event_id == MPV_EVENT_END_FILE) {
                break;
            }
        }
        const char *stop[] = {"stop", nullptr};
        mpv_command(m_handle, stop);
        // Until the file has ended.
        QElapsedTimer ending;
        ending.start();
        while (ending.elapsed() < 10'000)
            if (mpv_wait_event(m_handle, 1)->event_id == MPV_EVENT_END_FILE)
                break;
        return ms;
    }

private:
    mpv_handle *m_handle = nullptr;
};

// Click to first picture in the session the program keeps, each open beside
// the running core's own load of the same stream; Escape until the session has
// let go of the stream.
void BM_PlayerClickToFirstPicture(benchmark::State &state) {
    Stream &s = stream();
    if (!s.error.isEmpty()) {
        state.SkipWithError(s.error.toStdString().c_str());
        return;
    }
    // The same decoder choice as the engine's (hardware where safe), and the
    // software-only core beside it to show what the probe costs.
    RunningMpv mpv("auto-safe");
    RunningMpv softwareMpv("no");
    if (!mpv.valid() || !softwareMpv.valid()) {
        state.SkipWithError("libmpv could not start a player");
        return;
    }
    LibraryProvider &lib = *library().library;
    const MediaItem item(QStringLiteral("bench"), QStringLiteral("Bench"), s.url, MediaKind::vod,
                         MediaOrigin::url);
    PlaybackProviderOptions options;
    options.engineFactory = [](const EngineCreateOptions &o) -> std::unique_ptr<IPlaybackEngine> {
        return std::make_unique<MpvEngine>(o, MpvOutputs::none);
    };
    auto session = std::make_unique<PlaybackProvider>(lib, std::move(options));
    LoopStallMeter meter;
    // Warm-up, untimed: the first open of a process loads decoders and fills caches.
    bool warmOpened = false;
    auto warmOpen = [](PlaybackProvider *p, MediaItem i, bool *done) -> QCoro::Task<> {
        co_await p->open(std::move(i), true);
        *done = true;
    }(session.get(), item, &warmOpened);
    spinUntil([&] {
        IPlaybackEngine *engine = session->engine();
        return warmOpened && ((engine && engine->position()) || session->errorText());
    });
    bool warmStopped = false;
    auto warmStop = [](PlaybackProvider *p, bool *done) -> QCoro::Task<> {
        co_await p->stop();
        *done = true;
    }(session.get(), &warmStopped);
    spinUntil([&] {
        IPlaybackEngine *engine = session->engine();
        return warmStopped && (!engine || (!engine->playing() && !engine->buffering()));
    });
    mpv.loadToFirstFrame(s.url);
    softwareMpv.loadToFirstFrame(s.url);
    std::vector<double> ratios, openStalls, leaveStalls, opens, plains, softwarePlains;
    for (auto _ : state) {
        const double plainMs = mpv.loadToFirstFrame(s.url);
        softwarePlains.push_back(softwareMpv.loadToFirstFrame(s.url));
        if (plainMs < 0) {
            state.SkipWithError("the running mpv did not play the stream");
            return;
        }
        QElapsedTimer timer;
        meter.start();
        timer.start();
        bool opened = false;
        auto open = [](PlaybackProvider *p, MediaItem i, bool *done) -> QCoro::Task<> {
            co_await p->open(std::move(i), true);
            *done = true;
        }(session.get(), item, &opened);
        const bool pictured = spinUntil([&] {
            IPlaybackEngine *engine = session->engine();
            return (engine && engine->position()) || session->errorText();
        });
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        openStalls.push_back(meter.stop());
        if (!pictured || !session->engine() || !session->engine()->position()) {
            state.SkipWithError(session->errorText() ? session->errorText()->toStdString().c_str()
                                                     : "the session did not start playing");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        opens.push_back(ms);
        plains.push_back(plainMs);
        ratios.push_back(ms / plainMs);
        spinUntil([&] { return opened; });

        // Escape: the session stops and the player lets go of the stream.
        state.PauseTiming();
        QPointer<IPlaybackEngine> engine = session->engine();
        meter.start();
        bool stopped = false;
        auto stop = [](PlaybackProvider *p, bool *done) -> QCoro::Task<> {
            co_await p->stop();
            *done = true;
        }(session.get(), &stopped);
        spinUntil([&] { return stopped && (!engine || (!engine->playing() && !engine->buffering())); });
        leaveStalls.push_back(meter.stop());
        state.ResumeTiming();
    }
    state.counters["open_ms_median"] = median(opens);
    state.counters["mpv_loadfile_ms_median"] = median(plains);
    state.counters["mpv_software_loadfile_ms_median"] = median(softwarePlains);
    state.counters["open_to_mpv_ratio_median"] = median(ratios);
    state.counters["open_stall_ms_max"] = *std::max_element(openStalls.begin(), openStalls.end());
    state.counters["leave_stall_ms_max"] = *std::max_element(leaveStalls.begin(), leaveStalls.end());
    session->dispose();
    session.reset();
}

BENCHMARK(BM_EngineOpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_SessionOpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PlainMpvOpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_SessionMasterOpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PlainMpvMasterOpenToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PlayerClickToFirstPicture)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(25);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

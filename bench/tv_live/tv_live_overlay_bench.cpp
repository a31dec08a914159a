// The TV live overlay ("/tv/watch") as a remote meets it.
// Channel Up to first frame: two loopback HLS channels made by ffmpeg, the
// overlay's model on a real playback session with the libmpv engine; from the
// zap's commit (500 ms after the key) to the new channel's first frame, each
// zap beside an mpv core that is already running going to the next entry of a
// playlist of the same two streams (playlist-next), with the median ratio.
// Paging: a source of 20 000 channels in one group, paged through the model 80
// at a time; the longest UI-loop slice of each page.
#include "common/bench_library.h"
#include "common/loop_stall_meter.h"
#include "common/loopback_hls.h"
#include "common/spin_until.h"
#include "l10n/texts.h"
#include "models/iptv_source.h"
#include "models/media_item.h"
#include "providers/library/library_provider_types.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/live/library_live.h"
#include "providers/library/settings/profile_playback_settings.h"
#include "providers/playback/playback_live_tuning.h"
#include "providers/playback_provider.h"
#include "screens/tv/tv_live_overlay_model.h"
#include "services/playback/mpv_engine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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

// Two 30-second 640x360 HLS streams in 2-second segments made by ffmpeg (a
// test card and a colour mandelbrot), served from a loopback HTTP server.
struct Channels {
    LoopbackHls hls;
    QStringList urls;
    QString error;

    Channels() {
        const QStringList sources{QStringLiteral("testsrc=size=640x360:rate=25"),
                                  QStringLiteral("testsrc2=size=640x360:rate=25")};
        for (int i = 0; i < sources.size(); ++i)
            if (!hls.addStream(QStringLiteral("c%1").arg(i), sources.at(i), 30))
                break;
        if (hls.error().isEmpty() && hls.serve())
            for (int i = 0; i < sources.size(); ++i)
                urls << hls.url(QStringLiteral("c%1.m3u8").arg(i));
        error = hls.error();
    }
};

Channels &channels() {
    static Channels c;
    return c;
}

// Runs a task on the UI loop to its end.
bool runTask(QCoro::Task<> task) {
    bool done = false;
    auto wrapper = [](QCoro::Task<> t, bool *flag) -> QCoro::Task<> {
        co_await std::move(t);
        *flag = true;
    }(std::move(task), &done);
    return spinUntil([&] { return done; });
}

MediaItem channelItem(int i, const QString &url, const QString &group) {
    MediaItem m(QStringLiteral("ch%1").arg(i), QStringLiteral("Channel %1").arg(i, 5, 10, QLatin1Char('0')),
                url, MediaKind::live, MediaOrigin::iptvM3u);
    m.sourceId = QStringLiteral("s1");
    m.group = group;
    m.streamId = QString::number(100000 + i);
    return m;
}

// A libmpv core started once, as the mpv program runs, with a looping playlist
// of the two channels: the time from playlist-next to the next entry's first frame.
class RunningMpv {
public:
    explicit RunningMpv(const QStringList &urls) {
        m_handle = mpv_create();
        if (!m_handle)
            return;
        for (const auto &[name, value] :
             {std::pair{"config", "no"}, std::pair{"load-scripts", "no"}, std::pair{"ytdl", "no"},
              std::pair{"vo", "null"}, std::pair{"ao", "null"}, std::pair{"hwdec", "no"},
              std::pair{"idle", "yes"}, std::pair{"loop-playlist", "inf"}})
            mpv_set_option_string(m_handle, name, value);
        if (mpv_initialize(m_handle) < 0) {
            mpv_terminate_destroy(m_handle);
            m_handle = nullptr;
            return;
        }
        mpv_observe_property(m_handle, 1, "time-pos", MPV_FORMAT_DOUBLE);
        for (int i = 0; i < urls.size(); ++i) {
            const QByteArray u = urls.at(i).toUtf8();
            const char *load[] = {"loadfile", u.constData(), i == 0 ? "replace" : "append", nullptr};
            mpv_command(m_handle, load);
        }
        m_ready = untilFirstFrame() >= 0;
    }
    ~RunningMpv() {
        if (m_handle)
            mpv_terminate_destroy(m_handle);
    }
    bool valid() const { return m_handle && m_ready; }
    // Milliseconds from playlist-next to the next entry's first frame;
    // negative when it did not play.
    double nextToFirstFrame() {
        const char *next[] = {"playlist-next", "force", nullptr};
        QElapsedTimer timer;
        timer.start();
        if (mpv_command(m_handle, next) < 0)
            return -1;
        return untilFirstFrame(&timer);
    }

private:
    double untilFirstFrame(QElapsedTimer *timer = nullptr) {
        QElapsedTimer own;
        own.start();
        QElapsedTimer &t = timer ? *timer : own;
        // The old entry's end comes first; a position before it is the old one's.
        bool started = !timer;
        while (t.elapsed() < 60'000) {
            const mpv_event *e = mpv_wait_event(m_handle, 1);
            if (e->event_id == MPV_EVENT_START_FILE) {
                started = true;
            } else if (started && e->event_id == MPV_EVENT_PROPERTY_CHANGE) {
                const auto *p = static_cast<const mpv_event_property *>(e->data);
                if (p->format == MPV_FORMAT_DOUBLE && p->data)
                    return double(t.nsecsElapsed()) / 1e6;
            }
        }
        return -1;
    }
    mpv_handle *m_handle = nullptr;
    bool m_ready = false;
};

PlaybackProviderOptions mpvOptions() {
    PlaybackProviderOptions options;
    options.engineFactory = [](const EngineCreateOptions &o) -> std::unique_ptr<IPlaybackEngine> {
        return std::make_unique<MpvEngine>(o, MpvOutputs::none);
    };
    return options;
}

// The overlay's model on a library and a playback session of its own.
struct Overlay {
    kivo::bench::BenchLibrary library;
    Texts texts;
    std::unique_ptr<PlaybackProvider> playback;
    std::unique_ptr<TvLiveOverlayModel> model;

    explicit Overlay(std::vector<MediaItem> seed, PlaybackProviderOptions options = {}) {
        library.library->playbackSettings().setSoftwareVideoDecoder(true);
        texts.setLanguageCode(QStringLiteral("en"));
        IptvSource source;
        source.id = QStringLiteral("s1");
        source.name = QStringLiteral("Bench");
        source.enabled = true;
        source.playlistUrl = QStringLiteral("http://127.0.0.1:9/s1.m3u");
        library.library->sources().setList(makeSharedList<IptvSource>({source}));
        library.library->catalog = makeSharedList<MediaItem>();
        runTask(library.library->live().replaceLiveSourceInDb(std::move(seed), QStringLiteral("s1")));
        playback = std::make_unique<PlaybackProvider>(*library.library, std::move(options));
        model = std::make_unique<TvLiveOverlayModel>();
        model->setRouteCurrent([] { return true; });
        model->setTextsObject(&texts);
        model->setLibraryObject(library.library.get());
        model->setPlaybackObject(playback.get());
    }
    ~Overlay() {
        model->dispose();
        model.reset();
        playback->dispose();
        playback.reset();
        for (int i = 0; i < 100; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    bool framePlaying(const QString &id) const {
        IPlaybackEngine *engine = playback->engine();
        const std::optional<MediaItem> live = playback->live().liveChannel();
        return engine && engine->position() && live && live->id == id && !playback->session().opening;
    }
};

void BM_ChannelUpToFirstFrame(benchmark::State &state) {
    Channels &c = channels();
    if (!c.error.isEmpty()) {
        state.SkipWithError(c.error.toStdString().c_str());
        return;
    }
    RunningMpv mpv(c.urls);
    if (!mpv.valid()) {
        state.SkipWithError("libmpv could not play the playlist");
        return;
    }
    Overlay o({channelItem(0, c.urls.at(0), QStringLiteral("News")),
               channelItem(1, c.urls.at(1), QStringLiteral("News"))},
              mpvOptions());
    if (!runTask(o.model->bootstrap()) || !spinUntil([&] { return o.framePlaying(QStringLiteral("ch0")); })) {
        state.SkipWithError("the overlay did not start the first channel");
        return;
    }
    LoopStallMeter meter;
    std::vector<double> commits, keys, plains, ratios, stalls;
    int at = 0;
    for (auto _ : state) {
        const double plainMs = mpv.nextToFirstFrame();
        if (plainMs < 0) {
            state.SkipWithError("the running mpv did not go to the next entry");
            return;
        }
        // The bar is up, so Channel Up zaps rather than only showing it.
        o.model->flashInfo();
        const QString target = o.model->channelList().at((at + 1) % 2).id;
        QElapsedTimer key;
        key.start();
        meter.start();
        o.model->handleKey(Qt::Key_ChannelUp, false);
        qint64 commitNs = -1;
        const bool pictured = spinUntil([&] {
            if (commitNs < 0 && o.playback->session().opening)
                commitNs = key.nsecsElapsed();
            return o.framePlaying(target) || o.playback->errorText();
        });
        const double keyMs = double(key.nsecsElapsed()) / 1e6;
        stalls.push_back(meter.stop());
        if (!pictured || !o.framePlaying(target)) {
            state.SkipWithError(o.playback->errorText() ? o.playback->errorText()->toStdString().c_str()
                                                        : "Channel Up did not play the next channel");
            return;
        }
        const double commitMs = keyMs - double(std::max<qint64>(commitNs, 0)) / 1e6;
        state.SetIterationTime(commitMs / 1000.0);
        commits.push_back(commitMs);
        keys.push_back(keyMs);
        plains.push_back(plainMs);
        ratios.push_back(commitMs / plainMs);
        at = (at + 1) % 2;
    }
    state.counters["commit_to_frame_ms_median"] = median(commits);
    state.counters["key_to_frame_ms_median"] = median(keys);
    state.counters["mpv_playlist_next_ms_median"] = median(plains);
    state.counters["ratio_median"] = median(ratios);
    state.counters["ui_stall_ms_max"] = *std::max_element(stalls.begin(), stalls.end());
}

void BM_PageTwentyThousandChannels(benchmark::State &state) {
    constexpr int kChannels = 20'000;
    std::vector<MediaItem> seed;
    seed.reserve(kChannels);
    for (int i = 0; i < kChannels; ++i)
        seed.push_back(channelItem(i, QStringLiteral("http://127.0.0.1:9/live/%1.ts").arg(i),
                                   QStringLiteral("Everything")));
    // No engine: the start-up open fails at once and leaves the list.
    Overlay o(std::move(seed));
    runTask(o.model->bootstrap());
    LoopStallMeter meter;
    std::vector<double> pageStalls, pageMs;
    for (auto _ : state) {
        runTask(o.model->selectSectionById(QStringLiteral("for_you")));
        if (!runTask(o.model->selectSectionById(QStringLiteral("all")))) {
            state.SkipWithError("the section did not load");
            return;
        }
        while (o.model->hasMore()) {
            const int before = o.model->channels()->rowCount();
            QElapsedTimer page;
            page.start();
            meter.start();
            o.model->loadMore();
            spinUntil([&] { return !o.model->loadingMore(); });
            pageStalls.push_back(meter.stop());
            pageMs.push_back(double(page.nsecsElapsed()) / 1e6);
            if (o.model->channels()->rowCount() == before && o.model->hasMore()) {
                state.SkipWithError("a page added nothing");
                return;
            }
        }
        if (o.model->channels()->rowCount() != kChannels) {
            state.SkipWithError("paging stopped before the end");
            return;
        }
    }
    const auto over = std::count_if(pageStalls.begin(), pageStalls.end(), [](double ms) { return ms > 16; });
    state.counters["pages"] = double(pageStalls.size()) / double(state.iterations());
    state.counters["page_ms_median"] = median(pageMs);
    state.counters["page_stall_ms_median"] = median(pageStalls);
    state.counters["page_stall_ms_max"] = *std::max_element(pageStalls.begin(), pageStalls.end());
    state.counters["pages_over_16ms"] = double(over);
}

BENCHMARK(BM_ChannelUpToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(21);
BENCHMARK(BM_PageTwentyThousandChannels)->Unit(benchmark::kMillisecond)->Iterations(2);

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

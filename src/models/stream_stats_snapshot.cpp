#include "models/stream_stats_snapshot.h"

#include "models/player_stream_state.h"

#include <cmath>

namespace kivo {

namespace {

template <typename T> std::optional<T> keepIf(const std::optional<T> &v, bool (*test)(T)) {
    if (v && test(*v))
        return v;
    return std::nullopt;
}

QString kilo(double bitsPerSecond) {
    return QString::number(static_cast<qint64>(std::round(bitsPerSecond / 1000.0)));
}

} // namespace

StreamStatsSnapshot StreamStatsSnapshot::fromPlayer(const PlayerStreamState &player) {
    StreamStatsSnapshot s;
    auto atLeastOne = +[](qint64 v) { return v >= 1; };
    auto positive = +[](double v) { return v > 0; };
    s.width = keepIf(player.displayWidth ? player.displayWidth : player.trackWidth, atLeastOne);
    s.height = keepIf(player.displayHeight ? player.displayHeight : player.trackHeight, atLeastOne);
    s.videoCodec = player.videoCodec;
    if (player.audioFormat && !player.audioFormat->isEmpty())
        s.audioFormat = player.audioFormat;
    s.fps = keepIf(player.trackFps, positive);
    s.videoBitrate = keepIf(player.trackBitrate, atLeastOne);
    s.audioBitrate = keepIf(player.audioBitrate, positive);
    if (player.cacheEnd && player.position && *player.position < *player.cacheEnd)
        s.bufferAhead = *player.cacheEnd - *player.position;
    return s;
}

QStringList StreamStatsSnapshot::lines() const {
    QStringList out;
    if (width && height && *width > 0 && *height > 0)
        out << QString::number(*width) + QChar(0x00D7) + QString::number(*height);
    if (videoCodec) {
        const QString codec = videoCodec->trimmed();
        if (!codec.isEmpty() && codec != QStringLiteral("no"))
            out << codec;
    }
    if (fps && *fps > 0) {
        const double f = *fps;
        const QString text =
            f == std::trunc(f) ? QString::number(static_cast<qint64>(f)) : QString::number(f, 'f', 1);
        out << text + QStringLiteral(" fps");
    }
    if (videoBitrate && *videoBitrate > 0)
        out << kilo(static_cast<double>(*videoBitrate)) + QStringLiteral(" kbps");
    if (audioFormat) {
        const QString format = audioFormat->trimmed();
        if (!format.isEmpty())
            out << format;
    }
    if (audioBitrate && *audioBitrate > 0)
        out << kilo(*audioBitrate) + QStringLiteral(" kbps audio");
    if (bufferAhead && bufferAhead->count() > 0) {
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(*bufferAhead).count();
        out << QString::number(static_cast<double>(ms) / 1000.0, 'f', 1) + QStringLiteral("s buffer");
    }
    return out;
}

} // namespace kivo

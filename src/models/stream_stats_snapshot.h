#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace kivo {

struct PlayerStreamState;

// One reading of the technical state of the playing stream, and the short
// lines the statistics overlay shows.
struct StreamStatsSnapshot {
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> videoCodec;
    std::optional<QString> audioFormat;
    std::optional<double> fps;
    std::optional<qint64> videoBitrate;
    std::optional<double> audioBitrate;
    std::optional<std::chrono::microseconds> bufferAhead;

    static StreamStatsSnapshot fromPlayer(const PlayerStreamState &player);
    QStringList lines() const;
};

} // namespace kivo

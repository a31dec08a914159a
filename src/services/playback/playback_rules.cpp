/*
 * Two pure helpers for the player's controls: one turns a duration into clock text, the other
 * decides whether a fast rate drops back to real time.
 */
#include "services/playback/playback_rules.h"

#include <algorithm>

namespace kivo {

QString formatPlayerClock(std::chrono::microseconds duration, bool padMinutes) {
    // Fractions of a second are cut off and negatives become 0, so 59.9 s shows as "00:59".
    const qint64 total =
        std::max<qint64>(0, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    const qint64 h = total / 3600;
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h > 0)
        return QString::number(h) + u':' + two(m) + u':' + two(s);
    if (padMinutes)
        return two(m) + u':' + two(s);
    return QString::number(total / 60) + u':' + two(s);
}

bool shouldSnapRateToRealtime(double rate, bool atLiveEdge, bool force) {
    return (force || atLiveEdge) && rate > 1.01;
}

} // namespace kivo

/*
 * Keeps volume, mute and boost as plain numbers and tells the caller whether a change took effect.
 * Mute has no flag of its own: it is volume 0 with the earlier level held in m_beforeMute.
 */
#include "services/playback/player_volume.h"

#include <algorithm>
#include <cmath>

namespace kivo {

bool PlayerVolume::setVolume(double volume) {
    const double v = std::clamp(volume, 0.0, 100.0);
    if (v > 0)
        m_beforeMute.reset();
    if (v == m_volume)
        return false;
    m_volume = v;
    return true;
}

double PlayerVolume::nudge(double delta) {
    setVolume(m_volume + delta);
    return m_volume;
}

bool PlayerVolume::toggleMute() {
    if (!m_beforeMute) {
        if (m_volume > 0) {
            const double previous = m_volume;
            const bool changed = setVolume(0);
            m_beforeMute = previous;
            return changed;
        }
        return setVolume(100);
    }
    const double restore = *m_beforeMute;
    // Setting a level above 0 also clears m_beforeMute, which ends the mute.
    return setVolume(restore <= 0 ? 100 : restore);
}

double PlayerVolume::clampBoost(double value) {
    const double clamped = std::clamp(value, 100.0, 300.0);
    // 124 gives 120 and 125 gives 130.
    return std::round(clamped / 10.0) * 10.0;
}

bool PlayerVolume::setBoost(double boost) {
    const double b = clampBoost(boost);
    if (b == m_boost)
        return false;
    m_boost = b;
    return true;
}

bool PlayerVolume::adoptBoostScope(const QString &scope) {
    // An unset scope differs from every string, so the first adoption also resets the boost.
    if (m_boostScope == scope)
        return false;
    m_boostScope = scope;
    m_boost = 100;
    return true;
}

void PlayerVolume::resetBoost() {
    m_boostScope.reset();
    m_boost = 100;
}

double PlayerVolume::engineVolume() const {
    // Volume 50 with boost 300 gives 150.
    return std::clamp(m_volume * m_boost / 100.0, 0.0, 300.0);
}

} // namespace kivo

#pragma once

#include <QString>
#include <optional>

namespace kivo {

// The player's volume in percent (0..100) with mute and a boost above 100%
// (100..300 in steps of 10) that belongs to one scope (a series of a source,
// or one item). Pure state; the session applies engineVolume() to the engine.
class PlayerVolume {
public:
    double volume() const { return m_volume; }
    std::optional<double> volumeBeforeMute() const { return m_beforeMute; }
    double boost() const { return m_boost; }
    const std::optional<QString> &boostScope() const { return m_boostScope; }

    // Clamps to 0..100; an audible value forgets the remembered volume.
    // True when the volume changed.
    bool setVolume(double volume);
    // Sets volume + delta; gives the resulting volume.
    double nudge(double delta);
    // Silent remembers the volume; unmuting restores it (100 when it was
    // silent already). True when the volume changed.
    bool toggleMute();

    // 100..300, rounded to the nearest 10 (halves away from zero).
    static double clampBoost(double value);
    // True when the boost changed.
    bool setBoost(double boost);
    // Another scope drops the boost back to 100; true when the scope changed.
    bool adoptBoostScope(const QString &scope);
    // Forgets the scope and returns the boost to 100.
    void resetBoost();

    // volume × boost ÷ 100, clamped to 0..300.
    double engineVolume() const;

private:
    double m_volume = 100;
    std::optional<double> m_beforeMute;
    double m_boost = 100;
    std::optional<QString> m_boostScope;
};

} // namespace kivo

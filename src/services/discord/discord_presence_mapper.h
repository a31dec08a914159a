#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

namespace kivo {

struct DiscordPresenceCopy;
struct MediaItem;

enum class DiscordPresenceActivity { watching, listening };

QString discordPresenceActivityName(DiscordPresenceActivity activity);

// The artwork beside the presence: an address with the program's icon as the
// small image, or nothing (the program's icon alone).
struct DiscordPresenceArt {
    std::optional<QString> url;
    bool small = false;

    static DiscordPresenceArt poster(QString url) { return {std::move(url), true}; }
    static DiscordPresenceArt none() { return {}; }
    bool operator==(const DiscordPresenceArt &) const = default;
    QString toString() const;
};

// What a Discord profile shows: two lines, an activity type, a time bar and art.
struct DiscordPresenceSnapshot {
    QString details;
    QString state;
    DiscordPresenceActivity activity = DiscordPresenceActivity::watching;
    std::optional<std::int64_t> start; // Unix seconds
    std::optional<std::int64_t> end;
    DiscordPresenceArt art;

    static constexpr std::int64_t kToleranceSeconds = 3;

    static DiscordPresenceSnapshot browsing(const DiscordPresenceCopy &copy);
    bool operator==(const DiscordPresenceSnapshot &) const = default;
    // Equal lines, activity and art, and times less than 3 seconds apart.
    bool matchesWithinTolerance(const std::optional<DiscordPresenceSnapshot> &other) const;
    std::size_t hash() const;
    QString toString() const;
};

class DiscordPresenceMapper {
public:
    using ms = std::chrono::milliseconds;

    static constexpr qsizetype kMaxTextLength = 128;

    // `nowSeconds` is the wall clock in Unix seconds; `sessionStartedAt` when
    // the item became current (Unix seconds).
    static DiscordPresenceSnapshot fromPlayback(const DiscordPresenceCopy &copy, ms duration, bool hasItem,
                                                bool hideTitle, const MediaItem *item, bool playing,
                                                ms position, std::optional<std::int64_t> sessionStartedAt,
                                                std::int64_t nowSeconds,
                                                const QStringList *publicHosts = nullptr);

    // At most 128 UTF-16 units: a longer text keeps 127 (126 before a split
    // surrogate pair) and gains "…".
    static QString clamp(const QString &text);
    static std::optional<QString> seriesName(const MediaItem &item);
    static std::optional<QString> episodeTitle(const MediaItem &item);
};

} // namespace kivo

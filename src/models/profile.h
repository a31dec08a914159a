#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace kivo {

// One user profile; its id names the profile's folder, preference prefix and sync file.
struct Profile {
    static constexpr const char *kDefaultId = "default";

    QString id;
    QString name;
    DateTime createdAt;
    // 32-bit ARGB badge colour.
    std::optional<std::int64_t> colorValue;
    std::optional<QString> avatarEmoji;
    std::optional<QString> avatarToken;
    // UTC.
    std::optional<DateTime> avatarUpdatedAt;

    struct Changes {
        std::optional<QString> name;
        std::optional<QString> avatarToken;
        std::optional<DateTime> avatarUpdatedAt;
        bool clearAvatar = false;
    };

    // Nothing for a missing or blank id or name; a missing or unreadable
    // "createdAt" reads as now (local time). Throws DecodeError on a value of
    // the wrong kind.
    static std::optional<Profile> tryFromJson(const Json &object, const Clock &clock = Clock::system());
    // "avatarToken" and "avatarUpdatedAt" are written only when set.
    Json toJson() const;
    Profile copyWith(const Changes &changes) const;

    bool hasAvatar() const { return avatarToken && !avatarToken->isEmpty(); }
    bool isDefault() const { return id == QLatin1String(kDefaultId); }
};

} // namespace kivo

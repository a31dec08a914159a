/*
 * Converts a Profile to and from JSON and makes changed copies of it. Reading insists on an id and
 * a name but is lenient about dates, and it trims the texts it takes in.
 */
#include "models/profile.h"

#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo {

std::optional<Profile> Profile::tryFromJson(const Json &object, const Clock &clock) {
    json::requireObject(object, "profile");
    const QString id = record_json::text(object, "id").value_or(QString()).trimmed();
    const QString name = record_json::text(object, "name").value_or(QString()).trimmed();
    if (id.isEmpty() || name.isEmpty())
        return std::nullopt;
    Profile p;
    p.id = id;
    p.name = name;
    const auto created = json::readOptDateLenient(record_json::at(object, "createdAt"), "createdAt");
    p.createdAt = created ? *created : DateTime::nowLocal(clock);
    p.colorValue = record_json::integer(object, "colorValue");
    // Trimmed but kept even if blank, whereas a blank avatarToken below counts as absent.
    if (const auto emoji = record_json::text(object, "avatarEmoji"))
        p.avatarEmoji = emoji->trimmed();
    if (const auto token = record_json::text(object, "avatarToken"); token && !token->trimmed().isEmpty())
        p.avatarToken = token->trimmed();
    if (const auto updated =
            json::readOptDateLenient(record_json::at(object, "avatarUpdatedAt"), "avatarUpdatedAt"))
        p.avatarUpdatedAt = updated->toUtc();
    return p;
}

Json Profile::toJson() const {
    Json j = Json::object();
    j["id"] = json::text(id);
    j["name"] = json::text(name);
    j["createdAt"] = json::text(createdAt.toIso());
    j["colorValue"] = json::optInt(colorValue);
    j["avatarEmoji"] = json::optText(avatarEmoji);
    if (avatarToken)
        j["avatarToken"] = json::text(*avatarToken);
    // Converted again on writing, since the public field can be assigned a time that is not UTC.
    if (avatarUpdatedAt)
        j["avatarUpdatedAt"] = json::text(avatarUpdatedAt->toUtc().toIso());
    return j;
}

Profile Profile::copyWith(const Changes &c) const {
    Profile p = *this;
    if (c.name)
        p.name = *c.name;
    // clearAvatar wins over a token given in the same change. The update time is applied
    // separately, so removing an avatar can carry its own time.
    if (c.clearAvatar)
        p.avatarToken.reset();
    else if (c.avatarToken)
        p.avatarToken = c.avatarToken;
    if (c.avatarUpdatedAt)
        p.avatarUpdatedAt = c.avatarUpdatedAt;
    return p;
}

} // namespace kivo

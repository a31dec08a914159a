#pragma once

#include "core/enum_names.h"
#include "core/json.h"

#include <QString>
#include <optional>

namespace kivo {

enum class IptvCategoryKind { live, vod, series };
inline constexpr EnumNames<IptvCategoryKind, 3> kIptvCategoryKindNames{"IptvCategoryKind",
                                                                      {"live", "vod", "series"}};

// A live, film or series category of a source.
struct IptvCategory {
    QString id;
    QString name;
    IptvCategoryKind kind = IptvCategoryKind::live;
    std::optional<QString> parentId;
    std::optional<QString> sourceId;
    bool isAdult = false;

    // "id" and "name" in text form (a missing value gives "null"); "kind"
    // must name a kind, else DecodeError; "parentId" and "sourceId" in text
    // form, none when absent or null. Adult when "isAdult" is true or 1,
    // "adult" is true, "is_adult" is true or 1, or "censored" is true, 1 or "1".
    static IptvCategory fromJson(const Json &json);
    // "id", "name", "kind", "parentId"; "sourceId" when set; "isAdult" only when true.
    Json toJson() const;
};

} // namespace kivo

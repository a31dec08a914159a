#pragma once

#include "core/json.h"
#include "models/iptv_category.h"

#include <QStringList>
#include <optional>

namespace kivo {

// The argument of the category grid route: a category and, optionally, the
// source keys the grid is limited to.
struct CatalogCategoryArgs {
    IptvCategory category;
    // A set: no duplicates, in first-seen order.
    std::optional<QStringList> sourceKeys;

    // "__route": "CatalogCategoryArgs", "category", and "sourceKeys" only when set.
    Json toJson() const;
    // The category from the "category" object (an empty object when missing
    // or not an object); the source keys from a "sourceKeys" list (elements
    // in text form), else none. Throws DecodeError when the category does not read.
    static CatalogCategoryArgs fromJson(const Json &json);
    // fromJson for an object tagged "CatalogCategoryArgs"; nothing otherwise.
    static std::optional<CatalogCategoryArgs> tryParse(const Json &json);

    bool operator==(const CatalogCategoryArgs &other) const;
};

} // namespace kivo

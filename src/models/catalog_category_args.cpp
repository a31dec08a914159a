/*
 * Carries a category and optional source keys through a route as tagged JSON. toJson writes the
 * tag and tryParse checks it before handing over to fromJson, which does not look at the tag
 * itself.
 */
#include "models/catalog_category_args.h"

#include "core/json_read.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

constexpr const char *kRouteTag = "CatalogCategoryArgs";

// Equality covers just these fields; one added to the category has no effect on it until it is
// compared here too.
bool sameCategory(const IptvCategory &a, const IptvCategory &b) {
    return a.id == b.id && a.name == b.name && a.kind == b.kind && a.parentId == b.parentId &&
           a.sourceId == b.sourceId && a.isAdult == b.isAdult;
}

} // namespace

Json CatalogCategoryArgs::toJson() const {
    Json j = Json::object();
    j["__route"] = kRouteTag;
    j["category"] = category.toJson();
    if (sourceKeys)
        j["sourceKeys"] = json::textList(*sourceKeys);
    return j;
}

CatalogCategoryArgs CatalogCategoryArgs::fromJson(const Json &json) {
    json::requireObject(json, "CatalogCategoryArgs");
    CatalogCategoryArgs args;
    const Json *category = json::find(json, "category");
    args.category = IptvCategory::fromJson(category && category->is_object() ? *category : Json::object());
    const Json *keys = json::find(json, "sourceKeys");
    // An empty list still sets sourceKeys, to an empty list, which differs from having none.
    if (keys && keys->is_array()) {
        QStringList set;
        for (const Json &key : *keys) {
            const QString text = json::textForm(key);
            // Keeps the first of equal keys, so ["b", "a", "b"] gives "b", "a".
            if (!set.contains(text))
                set << text;
        }
        args.sourceKeys = set;
    }
    return args;
}

std::optional<CatalogCategoryArgs> CatalogCategoryArgs::tryParse(const Json &json) {
    if (!json.is_object())
        return std::nullopt;
    const Json *tag = json::find(json, "__route");
    // The string check must come before get_ref, which throws on a value of another type. A
    // matching tag does not rule out a DecodeError from fromJson.
    if (!tag || !tag->is_string() || tag->get_ref<const std::string &>() != kRouteTag)
        return std::nullopt;
    return fromJson(json);
}

bool CatalogCategoryArgs::operator==(const CatalogCategoryArgs &other) const {
    return sameCategory(category, other.category) && sourceKeys == other.sourceKeys;
}

} // namespace kivo

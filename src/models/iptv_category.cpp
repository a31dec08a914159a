/*
 * Reads a category from JSON that may spell its fields in several ways, and writes it back in one
 * fixed form. Text fields accept any JSON value through its text form, so only a non-object or an
 * unknown kind is refused here by fromJson() itself.
 */
#include "models/iptv_category.h"

#include "core/errors.h"
#include "core/json_read.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

QString textFormOf(const Json &json, const char *key) {
    const Json *v = json::find(json, key);
    return v ? json::textForm(*v) : QStringLiteral("null");
}

std::optional<QString> optTextFormOf(const Json &json, const char *key) {
    const Json *v = json::find(json, key);
    if (!v || v->is_null())
        return std::nullopt;
    return json::textForm(*v);
}

bool isTrue(const Json *v) { return v && v->is_boolean() && v->get<bool>(); }
// Compares as double, so both 1 and 1.0 match; the text "1" does not.
bool isOne(const Json *v) { return v && v->is_number() && v->get<double>() == 1.0; }
bool isTextOne(const Json *v) { return v && v->is_string() && v->get_ref<const std::string &>() == "1"; }

} // namespace

IptvCategory IptvCategory::fromJson(const Json &json) {
    json::requireObject(json, "Category");
    IptvCategory c;
    c.id = textFormOf(json, "id");
    c.name = textFormOf(json, "name");
    const QString kind = textFormOf(json, "kind");
    // A missing kind arrives here as the text "null", which names no kind and therefore throws
    // too.
    const auto parsed = kIptvCategoryKindNames.fromName(kind);
    if (!parsed)
        throw DecodeError(QStringLiteral("Unknown category kind: %1").arg(kind));
    c.kind = *parsed;
    c.parentId = optTextFormOf(json, "parentId");
    c.sourceId = optTextFormOf(json, "sourceId");
    const Json *isAdult = json::find(json, "isAdult");
    const Json *adult = json::find(json, "adult");
    const Json *isAdultSnake = json::find(json, "is_adult");
    const Json *censored = json::find(json, "censored");
    c.isAdult = isTrue(isAdult) || isOne(isAdult) || isTrue(adult) || isTrue(isAdultSnake) || isOne(isAdultSnake) ||
                isTrue(censored) || isOne(censored) || isTextOne(censored);
    return c;
}

// The accepted adult spellings merge into one key: input with "censored": "1" is written as
// "isAdult": true.
Json IptvCategory::toJson() const {
    Json j = Json::object();
    j["id"] = json::text(id);
    j["name"] = json::text(name);
    j["kind"] = kIptvCategoryKindNames.stdName(kind);
    j["parentId"] = json::optText(parentId);
    if (sourceId)
        j["sourceId"] = json::text(*sourceId);
    if (isAdult)
        j["isAdult"] = true;
    return j;
}

} // namespace kivo

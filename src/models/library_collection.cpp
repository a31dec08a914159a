#include "models/library_collection.h"

#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

QString requiredId(const Json &object, const char *record) {
    json::requireObject(object, record);
    return json::readText(record_json::at(object, "id"), "id");
}

std::optional<DateTime> lenientDate(const Json &object, std::string_view key) {
    return json::readOptDateLenient(record_json::at(object, key), key);
}

} // namespace

LibraryCollection LibraryCollection::fromJson(const Json &object) {
    LibraryCollection c;
    c.id = requiredId(object, "collection");
    c.name = record_json::text(object, "name").value_or(QString());
    c.overview = record_json::text(object, "overview");
    c.posterUrl = record_json::text(object, "posterUrl");
    c.backdropUrl = record_json::text(object, "backdropUrl");
    c.tmdbCollectionId = record_json::integer(object, "tmdbCollectionId");
    c.mediaItemIds = json::readTextFormList(record_json::at(object, "mediaItemIds"), "mediaItemIds");
    c.createdAt = lenientDate(object, "createdAt");
    return c;
}

Json LibraryCollection::toJson() const {
    Json j = Json::object();
    j["id"] = json::text(id);
    j["name"] = json::text(name);
    j["overview"] = json::optText(overview);
    j["posterUrl"] = json::optText(posterUrl);
    j["backdropUrl"] = json::optText(backdropUrl);
    j["tmdbCollectionId"] = json::optInt(tmdbCollectionId);
    j["mediaItemIds"] = json::textList(mediaItemIds);
    j["createdAt"] = json::optDate(createdAt);
    return j;
}

LibraryCollection LibraryCollection::copyWith(const Changes &c) const {
    LibraryCollection out = *this;
    if (c.name)
        out.name = *c.name;
    if (c.overview)
        out.overview = c.overview;
    if (c.posterUrl)
        out.posterUrl = c.posterUrl;
    if (c.backdropUrl)
        out.backdropUrl = c.backdropUrl;
    if (c.mediaItemIds)
        out.mediaItemIds = *c.mediaItemIds;
    return out;
}

LibraryPlaylist LibraryPlaylist::fromJson(const Json &object) {
    LibraryPlaylist p;
    p.id = requiredId(object, "playlist");
    p.name = record_json::text(object, "name").value_or(QString());
    p.mediaItemIds = json::readTextFormList(record_json::at(object, "mediaItemIds"), "mediaItemIds");
    p.createdAt = lenientDate(object, "createdAt");
    p.updatedAt = lenientDate(object, "updatedAt");
    return p;
}

Json LibraryPlaylist::toJson() const {
    Json j = Json::object();
    j["id"] = json::text(id);
    j["name"] = json::text(name);
    j["mediaItemIds"] = json::textList(mediaItemIds);
    j["createdAt"] = json::optDate(createdAt);
    j["updatedAt"] = json::optDate(updatedAt);
    return j;
}

} // namespace kivo

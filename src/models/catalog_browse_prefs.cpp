/*
 * Keeps the catalogue browser's sort order and genre filters, and converts them to and from JSON.
 * Reading is lenient about unknown sort names and odd genre lists, which fall back to defaults or
 * to empty sets. Because the genres live in ordered sets, both the written lists and the stamp
 * depend on the content alone, not on the order in which genres were added.
 */
#include "models/catalog_browse_prefs.h"

#include "core/enum_names.h"
#include "core/stable_hash.h"
#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

constexpr EnumNames<CatalogBrowseSort, 4> kSortNames{"CatalogBrowseSort",
                                                     {"popular", "titleAsc", "yearDesc", "ratingDesc"}};

// Anything but a list is empty; entries in text form, trimmed, blanks dropped.
std::set<QString> stringSet(const Json &value) {
    // The set also merges duplicates that appear after trimming: ["Drama", " Drama "] gives one
    // entry.
    std::set<QString> out;
    if (!value.is_array())
        return out;
    for (const Json &entry : value) {
        QString text = json::textForm(entry).trimmed();
        if (!text.isEmpty())
            out.insert(std::move(text));
    }
    return out;
}

Json sortedList(const std::set<QString> &set) {
    Json list = Json::array();
    for (const QString &s : set)
        list.push_back(json::text(s));
    return list;
}

// The separator after each entry keeps the boundaries in the hash; without it {"ab", "c"} and
// {"a", "bc"} would feed the same text.
std::uint64_t setHash(const std::set<QString> &set) {
    Fnv1a64 h;
    for (const QString &s : set) {
        h.add(s);
        h.addSeparator();
    }
    return h.value;
}

} // namespace

QString CatalogBrowseSortX::name(CatalogBrowseSort sort) {
    return kSortNames.name(sort);
}

QString CatalogBrowseSortX::toString(CatalogBrowseSort sort) {
    return QStringLiteral("CatalogBrowseSort.") + name(sort);
}

CatalogBrowseSort CatalogBrowseSortX::fromName(const std::optional<QString> &text) {
    return kSortNames.fromName(text.value_or(QString()), CatalogBrowseSort::popular);
}

CatalogBrowsePrefs CatalogBrowsePrefs::fromJson(const Json &object) {
    json::requireObject(object, "catalogue browse preferences");
    CatalogBrowsePrefs p;
    p.sort = CatalogBrowseSortX::fromName(record_json::text(object, "sort"));
    p.hideWatched = record_json::flag(object, "hideWatched").value_or(true);
    p.includeGenres = stringSet(record_json::at(object, "includeGenres"));
    p.excludeGenres = stringSet(record_json::at(object, "excludeGenres"));
    return p;
}

Json CatalogBrowsePrefs::toJson() const {
    Json j = Json::object();
    j["sort"] = json::text(CatalogBrowseSortX::name(sort));
    j["hideWatched"] = hideWatched;
    j["includeGenres"] = sortedList(includeGenres);
    j["excludeGenres"] = sortedList(excludeGenres);
    return j;
}

// An absent change keeps the current value, while a present but empty set clears that filter. The
// values are positional and must follow the member order.
CatalogBrowsePrefs CatalogBrowsePrefs::copyWith(const Changes &c) const {
    return CatalogBrowsePrefs{c.sort.value_or(sort), c.hideWatched.value_or(hideWatched),
                              c.includeGenres.value_or(includeGenres),
                              c.excludeGenres.value_or(excludeGenres)};
}

// Each set is hashed on its own and added in a fixed place, so moving a genre from include to
// exclude alters the input. The sort goes in as its enumerator number, so reordering the
// enumerators changes the stamps.
std::uint64_t CatalogBrowsePrefs::stamp() const {
    Fnv1a64 h;
    h.addUInt64(static_cast<std::uint64_t>(sort));
    h.addByte(hideWatched ? 1 : 0);
    h.addUInt64(setHash(includeGenres));
    h.addUInt64(setHash(excludeGenres));
    return h.value;
}

} // namespace kivo

/*
 * Stores the filter, source and sort choices of a list screen as names in JSON and reads them
 * back. Each enum has a name table that serves both directions, and an absent or unknown name
 * falls back to that enum's default. The source value simkl is turned into simklWatching on
 * reading and again on writing, so it can exist in memory but not in the output.
 */
#include "models/my_list_ui_prefs.h"

#include "core/enum_names.h"
#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {
// In these tables a name's position is its enum value, so a new value must go in at the same place
// in both the enum and its table.
constexpr EnumNames<MyListKindFilter, 3> kKindNames{"MyListKindFilter", {"all", "movies", "series"}};
constexpr EnumNames<MyListSort, 2> kSortNames{"MyListSort", {"recentlyAdded", "titleAsc"}};
constexpr EnumNames<MyListSourceFilter, 12> kSourceNames{
    "MyListSourceFilter",
    {"all", "local", "simklWatching", "simklPlan", "trakt", "plex", "letterboxd", "serializdWatching",
     "serializdWatchlist", "betaseriesWatching", "betaseriesPlan", "simkl"}};
} // namespace

QString MyListKindFilterX::name(MyListKindFilter kind) {
    return kKindNames.name(kind);
}
QString MyListKindFilterX::toString(MyListKindFilter kind) {
    return QStringLiteral("MyListKindFilter.") + name(kind);
}
MyListKindFilter MyListKindFilterX::fromName(const std::optional<QString> &text) {
    return kKindNames.fromName(text.value_or(QString()), MyListKindFilter::all);
}

QString MyListSortX::name(MyListSort sort) {
    return kSortNames.name(sort);
}
QString MyListSortX::toString(MyListSort sort) {
    return QStringLiteral("MyListSort.") + name(sort);
}
MyListSort MyListSortX::fromName(const std::optional<QString> &text) {
    return kSortNames.fromName(text.value_or(QString()), MyListSort::recentlyAdded);
}

QString MyListSourceFilterX::name(MyListSourceFilter source) {
    return kSourceNames.name(source);
}
QString MyListSourceFilterX::toString(MyListSourceFilter source) {
    return QStringLiteral("MyListSourceFilter.") + name(source);
}
MyListSourceFilter MyListSourceFilterX::fromName(const std::optional<QString> &text) {
    const auto source = kSourceNames.fromName(text.value_or(QString()), MyListSourceFilter::all);
    // The table still knows "simkl", so an older record is recognised here and not sent to the
    // fallback: "simkl" gives simklWatching, while an unknown name gives all.
    return source == MyListSourceFilter::simkl ? MyListSourceFilter::simklWatching : source;
}

MyListUiPrefs MyListUiPrefs::fromJson(const Json &object) {
    json::requireObject(object, "my list preferences");
    MyListUiPrefs p;
    p.kind = MyListKindFilterX::fromName(record_json::text(object, "kind"));
    p.source = MyListSourceFilterX::fromName(record_json::text(object, "source"));
    p.sort = MyListSortX::fromName(record_json::text(object, "sort"));
    return p;
}

Json MyListUiPrefs::toJson() const {
    // Needed besides the mapping in fromName, because a caller can set simkl directly or through
    // copyWith, and neither maps it.
    const MyListSourceFilter stored =
        source == MyListSourceFilter::simkl ? MyListSourceFilter::simklWatching : source;
    Json j = Json::object();
    j["kind"] = json::text(MyListKindFilterX::name(kind));
    j["source"] = json::text(MyListSourceFilterX::name(stored));
    j["sort"] = json::text(MyListSortX::name(sort));
    return j;
}

MyListUiPrefs MyListUiPrefs::copyWith(const Changes &c) const {
    // The values are matched to members by position, so they must keep the header's order: kind,
    // source, sort.
    return MyListUiPrefs{c.kind.value_or(kind), c.source.value_or(source), c.sort.value_or(sort)};
}

MyListUiPrefs applyMyListInitialSource(const MyListUiPrefs &prefs, std::optional<MyListSourceFilter> source) {
    // Only the source is set in the change, so kind and sort carry over. Without a source the
    // result is a plain copy.
    return source ? prefs.copyWith({.source = source}) : prefs;
}

} // namespace kivo

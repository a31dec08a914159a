#include "models/my_list_ui_prefs.h"

#include "models/enum_names.h"
#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {
constexpr EnumNames<3> kKindNames{"all", "movies", "series"};
constexpr EnumNames<2> kSortNames{"recentlyAdded", "titleAsc"};
constexpr EnumNames<12> kSourceNames{"all",       "local",      "simklWatching",     "simklPlan",
                                     "trakt",     "plex",       "letterboxd",        "serializdWatching",
                                     "serializdWatchlist", "betaseriesWatching", "betaseriesPlan", "simkl"};
} // namespace

QString MyListKindFilterX::name(MyListKindFilter kind) {
    return enumName(kKindNames, kind);
}
QString MyListKindFilterX::toString(MyListKindFilter kind) {
    return QStringLiteral("MyListKindFilter.") + name(kind);
}
MyListKindFilter MyListKindFilterX::fromName(const std::optional<QString> &text) {
    return enumFromName<MyListKindFilter>(kKindNames, text).value_or(MyListKindFilter::all);
}

QString MyListSortX::name(MyListSort sort) {
    return enumName(kSortNames, sort);
}
QString MyListSortX::toString(MyListSort sort) {
    return QStringLiteral("MyListSort.") + name(sort);
}
MyListSort MyListSortX::fromName(const std::optional<QString> &text) {
    return enumFromName<MyListSort>(kSortNames, text).value_or(MyListSort::recentlyAdded);
}

QString MyListSourceFilterX::name(MyListSourceFilter source) {
    return enumName(kSourceNames, source);
}
QString MyListSourceFilterX::toString(MyListSourceFilter source) {
    return QStringLiteral("MyListSourceFilter.") + name(source);
}
MyListSourceFilter MyListSourceFilterX::fromName(const std::optional<QString> &text) {
    const auto source = enumFromName<MyListSourceFilter>(kSourceNames, text).value_or(MyListSourceFilter::all);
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
    const MyListSourceFilter stored = source == MyListSourceFilter::simkl ? MyListSourceFilter::simklWatching : source;
    Json j = Json::object();
    j["kind"] = json::text(MyListKindFilterX::name(kind));
    j["source"] = json::text(MyListSourceFilterX::name(stored));
    j["sort"] = json::text(MyListSortX::name(sort));
    return j;
}

MyListUiPrefs MyListUiPrefs::copyWith(const Changes &c) const {
    return MyListUiPrefs{c.kind.value_or(kind), c.source.value_or(source), c.sort.value_or(sort)};
}

MyListUiPrefs applyMyListInitialSource(const MyListUiPrefs &prefs, std::optional<MyListSourceFilter> source) {
    return source ? prefs.copyWith({.source = source}) : prefs;
}

} // namespace kivo

#pragma once

#include "core/json.h"

#include <QString>
#include <optional>

namespace kivo {

enum class MyListKindFilter { all, movies, series };
enum class MyListSort { recentlyAdded, titleAsc };
// `simkl` is the older single SIMKL value: it means simklWatching and is never stored.
enum class MyListSourceFilter {
    all,
    local,
    simklWatching,
    simklPlan,
    trakt,
    plex,
    letterboxd,
    serializdWatching,
    serializdWatchlist,
    betaseriesWatching,
    betaseriesPlan,
    simkl,
};

struct MyListKindFilterX {
    static QString name(MyListKindFilter kind);
    static QString toString(MyListKindFilter kind);
    static MyListKindFilter fromName(const std::optional<QString> &text);
};

struct MyListSortX {
    static QString name(MyListSort sort);
    static QString toString(MyListSort sort);
    static MyListSort fromName(const std::optional<QString> &text);
};

struct MyListSourceFilterX {
    static QString name(MyListSourceFilter source);
    static QString toString(MyListSourceFilter source);
    // A stored "simkl" reads as simklWatching; unknown names give all.
    static MyListSourceFilter fromName(const std::optional<QString> &text);
};

// Kind filter, list source and sort order of the My List screen.
struct MyListUiPrefs {
    MyListKindFilter kind = MyListKindFilter::all;
    MyListSourceFilter source = MyListSourceFilter::all;
    MyListSort sort = MyListSort::recentlyAdded;

    struct Changes {
        std::optional<MyListKindFilter> kind;
        std::optional<MyListSourceFilter> source;
        std::optional<MyListSort> sort;
    };

    // Throws DecodeError on a value of the wrong kind.
    static MyListUiPrefs fromJson(const Json &object);
    // `simkl` is written as "simklWatching".
    Json toJson() const;
    MyListUiPrefs copyWith(const Changes &changes) const;
};

// The filter the My List screen was opened with; nothing keeps `prefs`.
MyListUiPrefs applyMyListInitialSource(const MyListUiPrefs &prefs, std::optional<MyListSourceFilter> source);

} // namespace kivo

#pragma once

#include "core/json.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <set>

namespace kivo {

enum class CatalogBrowseSort { popular, titleAsc, yearDesc, ratingDesc };

struct CatalogBrowseSortX {
    static QString name(CatalogBrowseSort sort);
    static QString toString(CatalogBrowseSort sort);
    static CatalogBrowseSort fromName(const std::optional<QString> &text);
};

// Sort order and filters of the catalogue browser. Genre sets iterate in
// ascending code-unit order.
struct CatalogBrowsePrefs {
    CatalogBrowseSort sort = CatalogBrowseSort::popular;
    bool hideWatched = true;
    std::set<QString> includeGenres;
    std::set<QString> excludeGenres;

    struct Changes {
        std::optional<CatalogBrowseSort> sort;
        std::optional<bool> hideWatched;
        std::optional<std::set<QString>> includeGenres;
        std::optional<std::set<QString>> excludeGenres;
    };

    // Throws DecodeError on a value of the wrong kind.
    static CatalogBrowsePrefs fromJson(const Json &object);
    Json toJson() const;
    CatalogBrowsePrefs copyWith(const Changes &changes) const;

    // Equal preferences give equal stamps (stable across runs).
    std::uint64_t stamp() const;
    bool hasGenreFilters() const { return !includeGenres.empty() || !excludeGenres.empty(); }
    bool isCustomized() const {
        return sort != CatalogBrowseSort::popular || !hideWatched || hasGenreFilters();
    }
};

} // namespace kivo

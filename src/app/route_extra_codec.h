#pragma once

#include "core/json.h"
#include "models/catalog_category_args.h"
#include "models/iptv_category.h"
#include "models/media_item.h"
#include "models/my_list_ui_prefs.h"

#include <QString>
#include <QVariant>
#include <nlohmann/json.hpp>
#include <variant>

namespace kivo {

// The one argument a route may carry besides its location: nothing, one of
// the route records, or plain data (a text, or JSON such as a map that was
// not decoded).
using RouteExtra = std::variant<std::monostate, MediaItem, IptvCategory, CatalogCategoryArgs,
                                MyListSourceFilter, QString, Json>;

// Turns route extras into plain maps when the router records its state and
// back when it restores it.
struct KivoRouteExtraCodec {
    // Category args and items become their JSON forms, a category a map
    // tagged "__route": "IptvCategory" first; anything else passes unchanged.
    static RouteExtra encode(const RouteExtra &extra);
    // Tagged category args, then a tagged category, then an item read from a
    // map; a value none of them reads passes unchanged. Never throws.
    static RouteExtra decode(const RouteExtra &extra);

    // The plain form of an extra for screens and records: JSON for maps,
    // texts and the list filter (by name, tagged "__route":
    // "MyListSourceFilter"); none gives null.
    static Json toPlain(const RouteExtra &extra);
    // The inverse of toPlain: the list filter's tagged map gives the filter,
    // null gives none, a string gives a text, everything else is decoded.
    static RouteExtra fromPlain(const Json &plain);
    // What screens hand over: a MediaItem value, a text, or a JS object/map.
    static RouteExtra fromVariant(const QVariant &value);
    static QVariant toVariant(const RouteExtra &extra);
};

} // namespace kivo

#pragma once

#include "core/enum_names.h"
#include "l10n/app_localizations.h"

#include <QString>

namespace kivo {

// The live list's filter; `all` is the default.
enum class IptvLiveFilter { all, favorites, recents, catchup, hasEpg };
inline constexpr EnumNames<IptvLiveFilter, 5> kIptvLiveFilterNames{
    "IptvLiveFilter", {"all", "favorites", "recents", "catchup", "hasEpg"}};

// The live list's order; `playlist` is the default.
enum class IptvSort { playlist, nameAsc, categoryAsc, catchupFirst };
inline constexpr EnumNames<IptvSort, 4> kIptvSortNames{"IptvSort",
                                                       {"playlist", "nameAsc", "categoryAsc", "catchupFirst"}};

// The caption of a sort order.
QString iptvSortLabel(IptvSort sort, const AppLocalizations &texts);

} // namespace kivo

/*
 * Looks up the localised caption for a sort order.
 */
#include "widgets/iptv_live_filter.h"

namespace kivo {

QString iptvSortLabel(IptvSort sort, const AppLocalizations &texts) {
    switch (sort) {
    case IptvSort::playlist:
        return texts.playlistOrder();
    case IptvSort::nameAsc:
        return texts.nameAZ();
    case IptvSort::categoryAsc:
        return texts.category();
    case IptvSort::catchupFirst:
        return texts.catchupFirst();
    }
    // Reached only by a value outside the enumerators, which then reads as playlist order.
    return texts.playlistOrder();
}

} // namespace kivo

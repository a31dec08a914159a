/*
 * Checks the captions of the channel sort orders and the name tables that turn sort and filter
 * values into text and back.
 */
#include "widgets/iptv_live_filter.h"

#include "l10n/text_lookup.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

TEST(IptvSortLabel, EveryOrderHasItsCaptionAndNamesReadBack) {
    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    const std::pair<IptvSort, QString> cases[] = {
        {IptvSort::playlist, QStringLiteral("Playlist order")},
        {IptvSort::nameAsc, QStringLiteral("Name A–Z")},
        {IptvSort::categoryAsc, QStringLiteral("Category")},
        {IptvSort::catchupFirst, QStringLiteral("Catchup first")},
    };
    for (const auto &[sort, label] : cases) {
        EXPECT_EQ(iptvSortLabel(sort, en), label);
        // Going from value to name and back must give the same value, or a stored name would
        // select a different order.
        EXPECT_EQ(kIptvSortNames.fromName(QString(kIptvSortNames.name(sort))), sort);
    }
    EXPECT_EQ(kIptvLiveFilterNames.fromName(u"hasEpg"), IptvLiveFilter::hasEpg);
    // An unknown name yields the fallback passed as second argument.
    EXPECT_EQ(kIptvLiveFilterNames.fromName(u"bogus", IptvLiveFilter::all), IptvLiveFilter::all);
}

} // namespace

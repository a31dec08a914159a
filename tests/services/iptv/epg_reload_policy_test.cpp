/*
 * Checks two decisions about guide reloads: which sync reasons count as a playlist catalogue sync,
 * and when a warm guide lets the reload after such a sync be skipped. Both tests run a table
 * through a policy call and compare booleans. A failing row prints its reason, and the second test
 * adds the set sizes.
 */
#include "services/iptv/epg_reload_policy.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(EpgReloadPolicy, PlaylistCatalogSyncReasons) {
    // The prefix is case-sensitive, and the exact source "xmltv" is excluded: "xmltv2" and an
    // empty source after "soft-sync:" still count.
    const std::pair<const char16_t *, bool> cases[] = {
        {u"soft-sync:xmltv", false}, {u"manual-sync:xmltv", false}, {u"soft-sync:m3u", true},
        {u"manual-sync:xtream", true}, {u"soft-sync:", true},       {u"soft-sync:xmltv2", true},
        {u"manual", false},          {u"Soft-sync:m3u", false},     {u"", false},
    };
    for (const auto &[reason, expected] : cases)
        EXPECT_EQ(EpgReloadPolicy::isPlaylistCatalogSyncReason(QString::fromUtf16(reason)), expected)
            << QString::fromUtf16(reason).toStdString();
}

TEST(EpgReloadPolicy, WarmGuideRule) {
    using Set = QSet<QString>;
    const QString a = u"http://a"_qs, b = u"http://b"_qs, c = u"http://c"_qs;
    struct Case {
        Set wanted, warm;
        bool applied;
        const char16_t *reason;
        bool skip;
    };
    // A skip needs an applied guide, a playlist reason and two non-empty sets, one containing the
    // other. Wanted {a, c} passes with warm {a} but fails with {a, b}.
    const Case cases[] = {
        {{a}, {a, b}, true, u"soft-sync:m3u", true},
        {{a, c}, {a}, true, u"soft-sync:m3u", true},
        {{a, c}, {a, b}, true, u"soft-sync:m3u", false},
        {{a}, {a}, true, u"manual-sync:stalker", true},
        {{a}, {a}, true, u"soft-sync:xmltv", false},
        {{a}, {a}, true, u"manual-sync:xmltv", false},
        {{a}, {a}, false, u"soft-sync:m3u", false},
        {{}, {a}, true, u"soft-sync:m3u", false},
        {{a}, {}, true, u"soft-sync:m3u", false},
        {{a}, {a}, true, u"startup", false},
    };
    for (const Case &k : cases)
        EXPECT_EQ(EpgReloadPolicy::shouldSkipWarmXmltvReloadAfterPlaylistSync(k.warm, k.applied,
                                                                              QString::fromUtf16(k.reason), k.wanted),
                  k.skip)
            << QString::fromUtf16(k.reason).toStdString() << " wanted " << k.wanted.size() << " warm " << k.warm.size();
}

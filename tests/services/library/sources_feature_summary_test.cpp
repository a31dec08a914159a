/*
 * Checks the one-line text that sums up the configured sources, proxy, trackers and parental PIN.
 * Small helpers build sources and proxies with recognisable names and addresses, and the tests
 * pass them to the summary functions together with a fixed current time. Whole strings are
 * compared, so the order, spelling and separators of the fields are pinned too. The proxy part is
 * also tested alone through proxyFeatureSummary.
 */
#include "core/date_time.h"
#include "services/library/sources_feature_summary.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

const DateTime kNow = DateTime::fromMsSinceEpoch(1'700'000'000'000);

// The name and the address with its login are there to be missed: a test searches the summary for
// them. Without syncedMinutesAgo the sync time stays unset, which the summary counts as "never".
IptvSource source(const QString &id, IptvSourceType type, std::optional<std::int64_t> syncedMinutesAgo) {
    IptvSource s;
    s.id = id;
    s.name = QStringLiteral("Secret name ") + id;
    s.type = type;
    s.serverUrl = QStringLiteral("http://user:pw@panel.test/") + id;
    if (syncedMinutesAgo)
        s.lastSyncedAt = kNow.addUs(-*syncedMinutesAgo * 60'000'000LL);
    return s;
}

ProxySettings activeProxy(ProxyType type) {
    ProxySettings p;
    p.enabled = true;
    p.type = type;
    p.host = QStringLiteral("10.0.0.1");
    p.port = 1080;
    // Cleared so that a proxy from this helper has no route, which the summary writes as "none".
    // Tests switch on the routes they need.
    p.routeTorrents = false;
    return p;
}

TEST(SourcesFeatureSummary, NoSourcesReadsDashes) {
    EXPECT_EQ(buildSourcesFeatureSummary({}, kNow),
              QStringLiteral("n=0 on=0 off=0 kinds=- epgOn=0 xtreamVodOff=0 channels=0 vod=0 syncAge=- "
                             "proxy=off trackers=- parentalPin=unknown"));
}

TEST(SourcesFeatureSummary, CountsKindsGuidesSyncAgesAndConnectedServices) {
    SourcesFeatureInputs in;
    IptvSource m3u = source(QStringLiteral("a"), IptvSourceType::m3u, 59);
    m3u.channelCount = 10;
    m3u.vodCount = 5;
    // Disabled: counts in off, its kind and xtreamVodOff only.
    IptvSource xtreamOff = source(QStringLiteral("b"), IptvSourceType::xtream, 60);
    xtreamOff.enabled = false;
    xtreamOff.vodEnabled = false;
    xtreamOff.channelCount = 100;
    xtreamOff.vodCount = 100;
    IptvSource guide = source(QStringLiteral("c"), IptvSourceType::xmltv, std::nullopt);
    guide.epgEnabled = false; // a guide source is guide-on whatever its switch says
    IptvSource custom = source(QStringLiteral("d"), IptvSourceType::custom, 8 * 24 * 60);
    custom.vodCount = 7; // its switch cannot attach a guide
    IptvSource jellyfin = source(QStringLiteral("e"), IptvSourceType::jellyfin, 2 * 24 * 60);
    jellyfin.epgEnabled = false;
    IptvSource xtream = source(QStringLiteral("f"), IptvSourceType::xtream, 24 * 60 - 1);
    xtream.channelCount = 3;
    // Sync ages cover the disabled source as well: c is never, a at 59 minutes is lt1h, b at 60
    // and f at 1439 are lt1d, e is lt7d and d is older, six in total. Guides come to 3 from a, c
    // and f; channels are 10 + 3 and vod 5 + 7, without b.
    in.sources = {m3u, xtreamOff, guide, custom, jellyfin, xtream};
    in.simkl = true;
    in.tmdb = true;
    in.letterboxd = true;
    in.parentalPin = false;
    in.proxy = activeProxy(ProxyType::socks5);
    in.proxy.allowDirectFallback = true;

    const QString line = buildSourcesFeatureSummary(in, kNow);
    EXPECT_EQ(line,
              QStringLiteral("n=6 on=5 off=1 kinds=custom:1,jellyfin:1,m3u:1,xmltv:1,xtream:2 epgOn=3 "
                             "xtreamVodOff=1 channels=13 vod=12 syncAge=never:1,lt1h:1,lt1d:2,lt7d:1,older:1 "
                             "proxy=socks5:none+fallback trackers=simkl,letterboxd,tmdb parentalPin=false"));
    EXPECT_FALSE(line.contains(QStringLiteral("Secret"))) << "names stay out of the line";
    EXPECT_FALSE(line.contains(QStringLiteral("panel.test")));
    EXPECT_EQ(buildSourcesFeatureSummary(in, kNow), line);

    // Trackers come out in a fixed order, and the PIN field has three states: unknown when unset,
    // otherwise true or false.
    in.trakt = in.serializd = in.betaseries = true;
    in.parentalPin = true;
    EXPECT_TRUE(buildSourcesFeatureSummary(in, kNow).endsWith(
        QStringLiteral(" trackers=simkl,trakt,serializd,betaseries,letterboxd,tmdb "
                       "parentalPin=true")));
}

TEST(SourcesFeatureSummary, ProxyNamesItsRoutes) {
    ProxySettings off = activeProxy(ProxyType::http);
    off.enabled = false;
    // This proxy is enabled and still has to read as off, because of its host name.
    ProxySettings placeholder = activeProxy(ProxyType::http);
    placeholder.host = QStringLiteral("proxy.example.com");
    ProxySettings two = activeProxy(ProxyType::http);
    two.routeIptv = two.routeMetadata = true;
    ProxySettings all = activeProxy(ProxyType::socks5);
    all.routeIptv = all.routeCatalogs = all.routeMetadata = all.routeMediaServers = all.routeTorrents =
        all.routeDownloads = true;
    const std::vector<std::pair<ProxySettings, QString>> cases{
        {ProxySettings{}, QStringLiteral("off")},
        {off, QStringLiteral("off")},
        {placeholder, QStringLiteral("off")},
        {two, QStringLiteral("http:iptv+metadata")},
        {all, QStringLiteral("socks5:iptv+catalogs+metadata+mediaServers+torrents+downloads")},
    };
    for (const auto &[settings, expected] : cases)
        EXPECT_EQ(proxyFeatureSummary(settings), expected);
}

} // namespace

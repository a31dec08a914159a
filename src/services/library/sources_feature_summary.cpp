/*
 * Condenses the configured sources, the proxy settings and the connected services into one line of
 * space-separated key=value text. One pass over the sources fills the counters and a histogram of
 * sync ages; these then become short lists that go into a fixed template. All of it works on its
 * arguments alone, with the current time passed in, so nothing is kept between calls. An empty
 * list is written as "-", so its key still has a value.
 */
#include "services/library/sources_feature_summary.h"

#include "core/date_time.h"

#include <QMap>
#include <QStringList>
#include <array>

namespace kivo {

namespace {

constexpr std::int64_t kHourUs = 3'600'000'000LL;

// An xmltv source counts as soon as it is enabled, without a look at epgEnabled; other types must
// both support an attached guide and have it switched on.
bool guideOn(const IptvSource &source) {
    if (!source.enabled)
        return false;
    if (source.type == IptvSourceType::xmltv)
        return true;
    return canAttachEpg(source.type) && source.epgEnabled;
}

// never, lt1h, lt1d, lt7d, older
std::size_t ageBucket(const IptvSource &source, const DateTime &now) {
    if (!source.lastSyncedAt)
        return 0;
    // A border belongs to the older bucket: an age of exactly 3 600 000 000 µs gives 2, and 25
    // hours give 3. A sync time ahead of now makes the age negative and gives 1.
    const std::int64_t age = now.usSinceEpoch() - source.lastSyncedAt->usSinceEpoch();
    if (age < kHourUs)
        return 1;
    if (age < 24 * kHourUs)
        return 2;
    if (age < 7 * 24 * kHourUs)
        return 3;
    return 4;
}

QString joinedOrDash(const QStringList &parts, const QString &separator = QStringLiteral(",")) {
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(separator);
}

// The names whose flag is on, in the given order.
QStringList namesOn(std::initializer_list<std::pair<bool, const char *>> flags) {
    QStringList names;
    for (const auto &[on, name] : flags)
        if (on)
            names.append(QString::fromLatin1(name));
    return names;
}

} // namespace

QString proxyFeatureSummary(const ProxySettings &proxy) {
    if (!proxy.isActive())
        return QStringLiteral("off");
    const QStringList routes = namesOn({{proxy.routeIptv, "iptv"},
                                        {proxy.routeCatalogs, "catalogs"},
                                        {proxy.routeMetadata, "metadata"},
                                        {proxy.routeMediaServers, "mediaServers"},
                                        {proxy.routeTorrents, "torrents"},
                                        {proxy.routeDownloads, "downloads"}});
    // With only the iptv and torrents routes on and fallback allowed, the text after the type name
    // is ":iptv+torrents+fallback"; with no route it is ":none+fallback".
    QString text = QString(kProxyTypeNames.name(proxy.type)) + QLatin1Char(':') +
                   (routes.isEmpty() ? QStringLiteral("none") : routes.join(QLatin1Char('+')));
    if (proxy.allowDirectFallback)
        text += QStringLiteral("+fallback");
    return text;
}

QString buildSourcesFeatureSummary(const SourcesFeatureInputs &in, const DateTime &now) {
    QMap<QString, int> perKind; // ordered by type name
    int enabled = 0, epgOn = 0, xtreamVodOff = 0;
    std::int64_t channels = 0, vod = 0;
    std::array<int, 5> ages{};
    for (const IptvSource &source : in.sources) {
        ++perKind[QString(kIptvSourceTypeNames.name(source.type))];
        // Channel and film totals cover enabled sources only, whereas the kinds, the sync ages and
        // xtreamVodOff also count disabled ones.
        if (source.enabled) {
            ++enabled;
            channels += source.channelCount;
            vod += source.vodCount;
        }
        if (guideOn(source))
            ++epgOn;
        if (source.type == IptvSourceType::xtream && !source.vodEnabled)
            ++xtreamVodOff;
        ++ages[ageBucket(source, now)];
    }

    QStringList kinds;
    for (auto it = perKind.cbegin(); it != perKind.cend(); ++it)
        kinds.append(it.key() + QLatin1Char(':') + QString::number(it.value()));

    // The position of a name is the index ageBucket returns, so both must change together, along
    // with the array size of 5.
    static const std::array<const char *, 5> bucketNames{"never", "lt1h", "lt1d", "lt7d", "older"};
    QStringList syncAges;
    for (std::size_t i = 0; i < ages.size(); ++i)
        if (ages[i] > 0)
            syncAges.append(QString::fromLatin1(bucketNames[i]) + QLatin1Char(':') +
                            QString::number(ages[i]));

    const QStringList trackers = namesOn({{in.simkl, "simkl"},
                                          {in.trakt, "trakt"},
                                          {in.serializd, "serializd"},
                                          {in.betaseries, "betaseries"},
                                          {in.letterboxd, "letterboxd"},
                                          {in.tmdb, "tmdb"}});

    const QString pin = !in.parentalPin   ? QStringLiteral("unknown")
                        : *in.parentalPin ? QStringLiteral("true")
                                          : QStringLiteral("false");
    const int total = int(in.sources.size());
    // Each arg call fills the lowest marker still open, so the calls must follow the order of the
    // numbers. The last call fills %9 to %12 at once, which keeps a "%" inside one of those texts
    // from being taken for a marker.
    return QStringLiteral("n=%1 on=%2 off=%3 kinds=%4 epgOn=%5 xtreamVodOff=%6 channels=%7 vod=%8 "
                          "syncAge=%9 proxy=%10 trackers=%11 parentalPin=%12")
        .arg(total)
        .arg(enabled)
        .arg(total - enabled)
        .arg(joinedOrDash(kinds))
        .arg(epgOn)
        .arg(xtreamVodOff)
        .arg(channels)
        .arg(vod)
        .arg(joinedOrDash(syncAges), proxyFeatureSummary(in.proxy), joinedOrDash(trackers), pin);
}

} // namespace kivo

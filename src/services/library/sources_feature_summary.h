#pragma once

#include "models/iptv_source.h"
#include "models/proxy_settings.h"

#include <QString>
#include <optional>
#include <vector>

namespace kivo {

class DateTime;

// What the feature summary line condenses: the sources and which services
// are connected. No address or credential reaches the line.
struct SourcesFeatureInputs {
    std::vector<IptvSource> sources;
    ProxySettings proxy;
    bool betaseries = false;
    bool letterboxd = false;
    bool serializd = false;
    bool simkl = false;
    bool tmdb = false;
    bool trakt = false;
    // Nothing while the parental lock has not loaded.
    std::optional<bool> parentalPin;
};

// One line: "n=… on=… off=… kinds=… epgOn=… xtreamVodOff=… channels=… vod=…
// syncAge=… proxy=… trackers=… parentalPin=…"; equal inputs at an equal
// time give an equal text.
QString buildSourcesFeatureSummary(const SourcesFeatureInputs &inputs, const DateTime &now);

// "off", or the proxy type, ":", its routed kinds of traffic joined with "+"
// ("none" when no route is on), and "+fallback" when direct fallback is on.
QString proxyFeatureSummary(const ProxySettings &proxy);

} // namespace kivo

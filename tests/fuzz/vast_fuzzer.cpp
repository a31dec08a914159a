#include "services/ads/vast_client.h"
#include "services/ads/vast_macros.h"
#include "services/ads/vast_parser.h"

#include <QString>
#include <cstddef>
#include <cstdint>

using namespace kivo;

// An ad server's VAST or VMAP answer (a wrapper's answer too): parsed, each
// ad merged under the wrapper levels above it, and its addresses expanded
// with the player's macros.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const VastDocument doc = parseVastXml(text);
    parseVastTime(text);
    parseVastSkipOffset(text, VastTime{30'000});
    const VastMacroContext context;
    for (const VastLinearAd &ad : doc.linearAds) {
        const VastLinearAd merged = ad.mergeWrapper(doc);
        mergeVastTracking(doc.tracking, merged.tracking);
        mergeVastIcons(doc.icons, merged.icons);
        for (const QString &url : merged.impressions + merged.errorUrls)
            replaceVastMacros(url, context, 405, VastTime{1'000}, 2);
        vastContentUri(ad.mediaUrl);
    }
    for (const VastAdBreak &adBreak : doc.adBreaks)
        for (const VastLinearAd &ad : adBreak.inlineAds)
            ad.mergeWrapper(doc);
    return 0;
}

/*
 * Decides from the sync reason and two sets of feed URLs whether guide data that is already loaded
 * may stay in place after a sync.
 */
#include "services/iptv/epg_reload_policy.h"

namespace kivo {

bool EpgReloadPolicy::isPlaylistCatalogSyncReason(const QString &reason) {
    if (reason == u"soft-sync:xmltv" || reason == u"manual-sync:xmltv")
        return false;
    return reason.startsWith(u"soft-sync:") || reason.startsWith(u"manual-sync:");
}

bool EpgReloadPolicy::shouldSkipWarmXmltvReloadAfterPlaylistSync(const QSet<QString> &warmFeedUrls,
                                                                 bool programmesApplied, const QString &reason,
                                                                 const QSet<QString> &wantedUrls) {
    if (!isPlaylistCatalogSyncReason(reason) || wantedUrls.isEmpty() || !programmesApplied)
        return false;
    if (warmFeedUrls.contains(wantedUrls))
        return true;
    // The empty set is contained in every set, so without the first test a cold guide would pass
    // as warm.
    return !warmFeedUrls.isEmpty() && wantedUrls.contains(warmFeedUrls);
}

} // namespace kivo

#pragma once

#include <QSet>
#include <QString>

namespace kivo {

// Whether a warm guide can stay after a sync.
struct EpgReloadPolicy {
    // "soft-sync:<type>" or "manual-sync:<type>" of any source type except the guide source type.
    static bool isPlaylistCatalogSyncReason(const QString &reason);
    // True after a playlist catalogue sync when programmes are applied and either every wanted
    // guide URL is warm or every warm URL is still wanted.
    static bool shouldSkipWarmXmltvReloadAfterPlaylistSync(const QSet<QString> &warmFeedUrls, bool programmesApplied,
                                                           const QString &reason,
                                                           const QSet<QString> &wantedUrls);
};

} // namespace kivo

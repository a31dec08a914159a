#pragma once

#include "models/iptv_source.h"

#include <QSet>
#include <QString>
#include <functional>
#include <vector>

namespace kivo {

// On-demand content is switched on and the kind brings a catalogue of its
// own (every kind but M3U playlists and guide sources).
bool sourceExpectsOnDemandCatalog(const IptvSource &source);
// An enabled source other than a guide source that never synced, or that
// expects an on-demand catalogue and never synced one.
bool sourceAwaitsFirstCatalog(const IptvSource &source);
// A marked source, or a source awaiting its first catalogue, has sync activity.
bool isFirstCatalogSyncRunningFor(const std::function<bool(const QString &)> &hasSyncActivity,
                                  const QSet<QString> &markedIds, const std::vector<IptvSource> &sources);

} // namespace kivo

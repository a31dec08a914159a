#pragma once

#include "models/iptv_source.h"

#include <QString>
#include <optional>

namespace kivo {

class AppLocalizations;

// The type's name as the source list shows it.
QString sourceTypeLabel(const AppLocalizations &texts, IptvSourceType type);

// What a source holds, for example "120 live · 40 VOD · EPG off"; nothing
// when there is nothing to count (and always for guide-only sources).
std::optional<QString> sourceContentCounts(const AppLocalizations &texts, const IptvSource &source);

// The line under a source's name: its type and its state (disabled, the sync
// status text, syncing, its counts, never synced); the type alone for a
// synced source with nothing to count.
QString sourceListSubtitle(const AppLocalizations &texts, const IptvSource &source, bool syncing,
                           const std::optional<QString> &status);

} // namespace kivo

#pragma once

#include "core/enum_names.h"
#include "models/iptv_source.h"

#include <QList>

namespace kivo {

// replace: the incoming sources become the list; merge: they are merged
// into the existing ones.
enum class SourcesImportMode { replace, merge };
inline constexpr EnumNames<SourcesImportMode, 2> kSourcesImportModeNames{"SourcesImportMode",
                                                                         {"replace", "merge"}};

// What an import would do, counted with the matching the merge uses.
struct SourcesImportPreview {
    SourcesImportMode mode = SourcesImportMode::merge;
    // Incoming sources that match no existing one (for merge: entries appended).
    int added = 0;
    // Existing sources an incoming one matches.
    int updated = 0;
    // Existing sources nothing matches: removed by replace (0 for merge)...
    int removed = 0;
    // ...or kept by merge (0 for replace).
    int kept = 0;

    bool operator==(const SourcesImportPreview &) const = default;
};

// Sources match by id, otherwise by a non-empty dedupe key. Merge updates
// existing sources in place (keeping their id, creation time, positive counts
// and sync times where the incoming one has none) and appends new ones in
// incoming order; replace gives the incoming list.
QList<IptvSource> mergeImportedSources(const QList<IptvSource> &existing, const QList<IptvSource> &incoming,
                                       SourcesImportMode mode);

SourcesImportPreview previewSourcesImport(const QList<IptvSource> &existing,
                                          const QList<IptvSource> &incoming, SourcesImportMode mode);

} // namespace kivo

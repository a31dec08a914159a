// One run of the source sync: what the frame hands its kind steps and what
// a kind step hands back.
#pragma once

#include "models/iptv_source.h"
#include "models/media_item.h"

#include <QString>
#include <optional>
#include <vector>

namespace kivo {

struct SourceSyncRun {
    QString sourceId;
    // The sources entry taken after the slot; its counts are the fallbacks.
    IptvSource stored;
    // The copy the run writes back at its end; kind steps update it.
    IptvSource working;
    bool blockUi = false;
    QString reason;
    bool refreshVod = false;
    // Captured at the start; every shell yield of the run gets it.
    int idleGeneration = 0;
    // Names the step a failure happened in ("start", "connecting", ...).
    QString phase = QStringLiteral("start");
    // Time spent writing live rows, 0 unless a live write ran.
    qint64 liveDbMs = 0;
    // Monotonic time at which the run started (its total stopwatch).
    qint64 startedAtMs = 0;

    bool manual() const { return reason == QLatin1String("manual"); }
};

struct SourceKindStepResult {
    // Catalogue items; empty for playlists, guides and portals, whose rows go
    // straight into the databases.
    std::vector<MediaItem> items;
    // -1 when the step does not know it.
    int vodCount = -1;
    std::optional<QString> epgUrl;
    // Media servers: whether live TV answered (none when not tried). It
    // travels here, not in the library, as two syncs may run at once.
    std::optional<bool> liveFetchOk;
};

} // namespace kivo

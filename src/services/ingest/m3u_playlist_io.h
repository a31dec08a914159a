#pragma once

#include "compat/work_pacer.h"
#include "services/iptv/live_ingest_plan.h"
#include "services/iptv/m3u_parser.h"
#include "services/ingest/vod_ingest_plan.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// Everything a playlist sync stores: the live rows and the on-demand rows
// with their families, and the guide address of the playlist header.
struct M3uIngestResult {
    LiveIngestPlan livePlan;
    VodIngestPlan vodPlan;
    // None when the header declares none or an empty one.
    std::optional<QString> epgUrl;

    qsizetype liveCount() const { return livePlan.liveCount(); }
    qsizetype vodCount() const { return vodPlan.vodCount(); }
};

// Result slices of the ingest worker, in this order of tags: "channels",
// "listings", "variants", "vod", "vodFamilies", "vodCanonical"; at most
// kM3uIngestSliceRows elements each; an empty list sends none.
inline constexpr qsizetype kM3uIngestSliceRows = 400;

// The work done on the worker thread: bytes, source id, base folder, guide
// names, preferred streams.
using M3uIngestWork = std::function<M3uIngestResult(const QByteArray &, const QString &,
                                                    const std::optional<QString> &, const GuideDisplayNames &,
                                                    const PreferredStreams &)>;

struct M3uIngestOptions {
    // How the caller's loop gives way after each message of the worker.
    WorkPacer pacer;
    // Told the tag and size of every slice the caller takes in, on the caller's thread.
    std::function<void(const QString &tag, qsizetype size)> onSlice;
    // ingestM3uBytesSync when empty.
    M3uIngestWork work;
};

// The whole playlist sync off the UI loop: parse (a local playlist, with
// `baseDir`, gets its relative entries made absolute), live rows and plan,
// VOD rows and families. The bytes move to the worker without a copy; the
// result comes back in slices with a pause after each. A failure of the
// worker is raised and no result is assembled. Span "m3u-ingest".
QCoro::Task<M3uIngestResult> ingestM3uBytesInIsolate(QByteArray bytes, std::optional<QString> baseDir,
                                                     GuideDisplayNames epgNames, PreferredStreams preferred,
                                                     QString sourceId, M3uIngestOptions options = {});

// The worker's work, on the calling thread: live items become channel rows
// and the live plan, every other item goes to the VOD plan (`sourceId` as
// fallback source id).
M3uIngestResult ingestM3uBytesSync(const QByteArray &bytes, const QString &sourceId,
                                   const std::optional<QString> &baseDir, const GuideDisplayNames &epgNames,
                                   const PreferredStreams &preferred);
// The parse, with relative entries joined to a non-empty `baseDir` (a local
// playlist); without one the playlist counts as fetched over the network.
M3uParseResult parseM3uBytesSync(const QByteArray &bytes, const QString &sourceId,
                                 const std::optional<QString> &baseDir);

// Helpers around playlist addresses.
struct M3uPlaylistIo {
    static std::optional<QString> localBaseDir(QStringView address);
    static std::optional<QString> tryLocalFilePath(QStringView address);
    // An http(s) address whose path ends in ".m3u" (not ".m3u8"), case aside.
    static bool looksLikeChannelListUrl(QStringView text);
};

} // namespace kivo

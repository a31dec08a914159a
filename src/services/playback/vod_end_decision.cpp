/*
 * Decides whether playback of a video has finished, and names the reason. The checks run in order
 * and the first that applies answers: states that rule out an end, then limits for incomplete
 * torrents, then the position measured against the best known runtime.
 */
#include "services/playback/vod_end_decision.h"

#include <algorithm>
#include <cmath>

namespace kivo {
namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

qint64 wholeMs(microseconds d) {
    return duration_cast<milliseconds>(d).count();
}

VodEndDecision decision(bool finished, const char *reason) {
    return {finished, QString::fromLatin1(reason)};
}

} // namespace

microseconds knownVodRuntime(microseconds engineDuration, std::optional<microseconds> catalogRuntime) {
    const microseconds longer = std::max(engineDuration, catalogRuntime.value_or(microseconds(0)));
    // A runtime below one whole millisecond counts as unknown: 900 microseconds give zero.
    return wholeMs(longer) > 0 ? longer : microseconds(0);
}

VodEndDecision decideVodEnd(const VodEndInput &in) {
    if (in.buffering)
        return decision(false, "buffering");
    if (in.torrentDownloadingLive)
        return decision(false, "torrent-buffering");
    if (in.position < seconds(2))
        return decision(false, "too-early");

    const microseconds catalog = in.catalogRuntime.value_or(microseconds(0));
    const bool hasCatalog = catalog > microseconds(0);
    if (in.torrentIncomplete) {
        if (hasCatalog && duration_cast<seconds>(catalog).count() >= 20) {
            const qint64 engineMs = wholeMs(in.engineDuration);
            // For a catalogue runtime of 6,000 s the limit is 5,100 s: an engine duration of 4,800
            // s is then distrusted until the position is within 2 s of the catalogue's end.
            const qint64 shortLimitMs = std::llround(double(wholeMs(catalog)) * 0.85);
            if (engineMs > 0 && engineMs < shortLimitMs && in.position + seconds(2) < catalog)
                return decision(false, "short-demuxer");
            if (in.position + seconds(3) < catalog)
                return decision(false, "torrent-incomplete");
        } else if (!hasCatalog) {
            return decision(false, "torrent-incomplete");
        }
    }

    microseconds runtime(0);
    if (in.torrentIncomplete) {
        runtime = knownVodRuntime(in.engineDuration, in.catalogRuntime);
    } else if (wholeMs(in.engineDuration) < 1) {
        // Without an engine duration, end of file settles it before the catalogue runtime is
        // considered.
        if (in.eofReached)
            return decision(true, "eof");
        runtime = catalog;
    } else {
        runtime = in.engineDuration;
    }

    if (wholeMs(runtime) > 0) {
        // End of file alone is not enough here: 5,800 s of 6,000 s is about 0.967 and still
        // answers "progress".
        if (double(wholeMs(in.position)) / double(wholeMs(runtime)) < 0.97)
            return decision(false, "progress");
        if (in.eofReached)
            return decision(true, "eof");
        // Without end of file, 5,990 s of 6,000 s is "remaining" and 5,999 s is "end"; a position
        // past the runtime also ends.
        if (runtime - in.position <= milliseconds(1500))
            return decision(true, "end");
        return decision(false, "remaining");
    }
    if (!in.torrentIncomplete)
        return decision(true, "eof");
    return decision(false, "torrent-incomplete");
}

} // namespace kivo

// The relinking of tracker placeholders (shells) to local titles through the
// VOD database's full-text index. Reaches the library only through
// TrackerRelinkHost; the hit rules are tracker_shell_hits'.
#pragma once

#include "models/media_item.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

struct VodSearchQuery;

using TrackerShelfList = std::shared_ptr<const std::vector<MediaItem>>;
using TrackerShellTest = std::function<bool(const MediaItem &)>;

// What the full-text relinks use of the library; the tracker part implements it.
class TrackerRelinkHost {
public:
    virtual ~TrackerRelinkHost() = default;

    virtual bool disposed() const = 0;
    // The on-demand titles live in the VOD database.
    virtual bool vodDbEnabled() const = 0;
    // The parental settings hide adult titles.
    virtual bool excludeAdult() const = 0;
    virtual QCoro::Task<std::vector<MediaItem>> searchVodFts(VodSearchQuery query) = 0;
};

class LibraryTrackerRelink {
public:
    static constexpr int kFtsLimit = 24;
    static constexpr int kFtsYieldEvery = 4;
    static inline const QString kPlanTag = QStringLiteral("simkl-plantowatch");

    explicit LibraryTrackerRelink(TrackerRelinkHost &host);
    ~LibraryTrackerRelink();
    LibraryTrackerRelink(const LibraryTrackerRelink &) = delete;
    LibraryTrackerRelink &operator=(const LibraryTrackerRelink &) = delete;

    // Films (or series) of the VOD database for a title; empty for a blank
    // title, without the database or when the search fails.
    QCoro::Task<std::vector<MediaItem>> vodFtsHitsForTrackerTitle(QString title, bool series);
    // The local title a tracker placeholder stands for, none for other items.
    QCoro::Task<std::optional<MediaItem>> matchTrackerShellViaVodFts(MediaItem shell);
    // The shelf with the shells that `isShell` picks replaced by their local
    // titles; the list given itself when none was.
    QCoro::Task<TrackerShelfList> relinkTrackerShellsViaVodFts(TrackerShelfList shelf,
                                                               TrackerShellTest isShell);

    // The local title at the placeholder's place, with its watch state.
    static MediaItem takeOverShell(const MediaItem &shell, const MediaItem &hit);

private:
    TrackerRelinkHost &m_host;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo

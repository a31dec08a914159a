// The tracker relinks and the SIMKL scrobbles of a library, each on the
// library's side it uses, and the library events that start them: catalogue
// growth, the settled hydration, the post-reveal work, the end of the
// deferred start-up and every connectivity event with a connection.
#pragma once

#include <memory>

namespace kivo {

class LibraryProvider;
class LibraryTrackerRelink;
class LibraryTrackerScrobbles;
class TrackerRelinkHost;
class TrackerScrobbleHost;

class LibraryTrackerLinks {
public:
    explicit LibraryTrackerLinks(LibraryProvider &library);
    ~LibraryTrackerLinks();
    LibraryTrackerLinks(const LibraryTrackerLinks &) = delete;
    LibraryTrackerLinks &operator=(const LibraryTrackerLinks &) = delete;

    LibraryTrackerRelink &relink() const { return *m_relink; }
    LibraryTrackerScrobbles &scrobbles() const { return *m_scrobbles; }

private:
    std::unique_ptr<TrackerRelinkHost> m_relinkHost;
    std::unique_ptr<TrackerScrobbleHost> m_scrobbleHost;
    std::unique_ptr<LibraryTrackerRelink> m_relink;
    std::unique_ptr<LibraryTrackerScrobbles> m_scrobbles;
};

} // namespace kivo

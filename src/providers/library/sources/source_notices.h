// How the sources part tells the library that something changed: listener
// notifications (plain, after idle, through a quiet section), quiet
// sections, syncable changes, persist requests and the home-shelf caches.
// The holder answers it.
#pragma once

#include "models/iptv_source.h"
#include "providers/library/sources/library_sources_context.h"

namespace kivo {

enum class PersistTarget;

class SourceNotices {
public:
    virtual ~SourceNotices() = default;

    // Delivers nothing while quiet; one raised while quiet comes when the
    // last quiet section ends.
    virtual void notifyListeners() = 0;
    // Coalesces a burst into one notification at idle priority.
    virtual void notifyListenersAfterIdle() = 0;
    // Gets through a quiet section.
    virtual void notifyPierceQuiet() = 0;
    virtual bool uiQuiet() const = 0;
    virtual void enterQuiet() = 0;
    virtual void leaveQuiet() = 0;
    // A notification owed until the shell thaw ends.
    virtual void oweNotifyAfterThaw() = 0;
    virtual void noteSyncableChange(bool urgent = false) = 0;
    virtual void schedulePersist(PersistTarget target) = 0;
    // Drops every cached home-shelf list.
    virtual void invalidateHomeShelfCaches() = 0;
    // The sources changed: the home snapshot keeps only what they still show.
    virtual void pruneHomeShelfSnapshotToVisibleSources() = 0;
    // A source sync ended: placeholders of the tracker shelves may now match.
    virtual void noteCatalogGrew(const QString &reason) = 0;
    // A media-server source was added and signed in.
    virtual void noteMediaServerAdded(const IptvSource &source) = 0;
};

// Holds ordinary notifications back while it lives; nests. Leaves the quiet
// section only while the sources part lives.
class SourceQuietScope {
public:
    SourceQuietScope(SourceNotices &notices, SourcesGuard guard)
        : m_notices(notices), m_guard(std::move(guard)) {
        m_notices.enterQuiet();
    }
    ~SourceQuietScope() {
        if (m_guard)
            m_notices.leaveQuiet();
    }
    SourceQuietScope(const SourceQuietScope &) = delete;
    SourceQuietScope &operator=(const SourceQuietScope &) = delete;

private:
    SourceNotices &m_notices;
    SourcesGuard m_guard;
};

} // namespace kivo

// Owns the download manager, the download settings and whether finished
// downloads were restored at start-up. Uses no other part.
#pragma once

#include "services/download/download_settings.h"

#include <memory>
#include <string>
#include <qcoro/qcorotask.h>

namespace kivo {

class DownloadManager;
class LibraryProvider;

// The fields only the downloads part holds.
struct LibraryDownloadsState {
    DownloadSettings settings;
    // The finished downloads were restored into the local media.
    bool restored = false;
};

// The downloads of a library; lives and dies with its holder.
class LibraryDownloads {
public:
    explicit LibraryDownloads(LibraryProvider &library);
    ~LibraryDownloads();
    LibraryDownloads(const LibraryDownloads &) = delete;
    LibraryDownloads &operator=(const LibraryDownloads &) = delete;

    DownloadManager &manager() const { return *m_manager; }
    LibraryDownloadsState &state() { return m_state; }
    const LibraryDownloadsState &state() const { return m_state; }
    const DownloadSettings &settings() const { return m_state.settings; }
    bool downloadsRestored() const { return m_state.restored; }
    void markRestored() { m_state.restored = true; }
    // Stores the queue's offline items when they changed (once restored).
    void persistCompleted();

    QCoro::Task<> saveDownloadSettings(DownloadSettings settings);
    // The manager's Wi-Fi-only switch follows the setting only in the TV layout.
    void applyDownloadWifiOnly();

private:
    LibraryProvider &m_library;
    std::unique_ptr<DownloadManager> m_manager;
    LibraryDownloadsState m_state;
    std::string m_savedCompleted;
};

} // namespace kivo

// Owns the savers of the profile's settings, the proxy test and the proxy
// failure record. Uses network.
#pragma once

#include "models/display_settings.h"
#include "models/proxy_settings.h"
#include "models/skip_segment_settings.h"
#include "models/track_language_settings.h"

#include <QList>
#include <QString>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
struct ProxyProbeResult;

// The fields only the settings hold.
struct LibrarySettingsState {
    // The last proxy failure: the host, what went wrong and whether the
    // proxy refused the login; none while the proxy works.
    std::optional<QString> proxyFailureHost;
    std::optional<QString> proxyFailureMessage;
    bool proxyFailureIsAuth = false;
    bool torrentVpnTipSeen = false;
};

// The savers of a library's profile settings; the values live in the
// holder's settings objects, which signal each change. Lives and dies with
// its holder.
class LibrarySettings {
public:
    explicit LibrarySettings(LibraryProvider &library) : m_library(library) {}
    LibrarySettings(const LibrarySettings &) = delete;
    LibrarySettings &operator=(const LibrarySettings &) = delete;

    LibrarySettingsState &state() { return m_state; }
    const LibrarySettingsState &state() const { return m_state; }

    // A proxy handshake failed: the failure is recorded (and notified the
    // first time).
    void onProxyHandshakeFailure(const QString &host, std::exception_ptr error);
    QCoro::Task<ProxyProbeResult> testProxyConnection(ProxySettings settings);
    void clearProxyFailure();
    // Saves the proxy and rebuilds the network clients on it.
    QCoro::Task<> saveProxySettings(ProxySettings settings);
    QCoro::Task<> saveTrackLanguageSettings(TrackLanguageSettings settings);
    QCoro::Task<> saveDisplaySettings(DisplaySettings settings);
    QCoro::Task<> saveSkipSettings(SkipSegmentSettings settings);
    QCoro::Task<> setCyclePlaybackSpeeds(QList<double> speeds);
    QCoro::Task<> saveCastServerTranscodeFallback(bool on);
    QCoro::Task<> saveSoftwareVideoDecoder(bool on);
    QCoro::Task<> saveBrowsePanelCollapsed(bool collapsed);
    QCoro::Task<bool> loadBrowsePanelCollapsed();
    QCoro::Task<bool> maybePromptTorrentVpnTip();
    QCoro::Task<> markTorrentVpnTipSeen();

private:
    LibraryProvider &m_library;
    LibrarySettingsState m_state;
};

} // namespace kivo

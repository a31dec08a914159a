// The savers of the library's settings, proxy tests and proxy failures.
#include "providers/library/settings/library_settings.h"

#include "providers/library/settings/save_after_frame.h"
#include "providers/library_provider.h"
#include "services/network/proxy_errors.h"
#include "services/network/proxy_probe.h"
#include "services/storage/library_store.h"
#include "services/torrent/torrent_stream_service.h"

#include <QPointer>

namespace kivo {

// Overwrites the record on each failure but notifies only when none stood before, so a run of
// failing connections wakes the listeners once until clearProxyFailure() empties the record.
void LibrarySettings::onProxyHandshakeFailure(const QString &host, std::exception_ptr error) {
    if (m_library.isDisposed())
        return;
    // Read before the message is replaced below, since a present message is what marks a standing
    // failure.
    const bool hadFailure = m_state.proxyFailureMessage.has_value();
    const QString proxyHost = m_library.networkSettings().proxy().host.trimmed();
    // The configured proxy names the culprit where there is one; a host of blanks trims to empty,
    // and the `host` passed in is recorded instead.
    m_state.proxyFailureHost = proxyHost.isEmpty() ? host : proxyHost;
    m_state.proxyFailureMessage = describeProxyError(error);
    m_state.proxyFailureIsAuth = isProxyAuthFailure(error);
    if (!hadFailure)
        m_library.notifyListeners();
}

// Does not notify; testProxyConnection() and saveProxySettings() do so after calling it. Emptying
// the message also lets the next handshake failure notify again.
void LibrarySettings::clearProxyFailure() {
    m_state.proxyFailureHost.reset();
    m_state.proxyFailureMessage.reset();
    m_state.proxyFailureIsAuth = false;
}

// Probes the settings handed in without saving them, and mirrors the outcome in the failure
// record.
QCoro::Task<ProxyProbeResult> LibrarySettings::testProxyConnection(ProxySettings settings) {
    // The library may be destroyed during the probe, and this object with it. The guard sits in
    // the coroutine's frame, so it can be tested before m_library or m_state is touched.
    QPointer<LibraryProvider> self(&m_library);
    const ProxyProbeResult result = co_await probeProxy(settings, m_library.network().settings());
    if (!self || m_library.isDisposed())
        co_return result;
    if (result.passed()) {
        // A pass with no failure on record changes nothing that listeners could show, so it stays
        // silent.
        if (m_state.proxyFailureMessage) {
            clearProxyFailure();
            m_library.notifyListeners();
        }
        co_return result;
    }
    // Unlike a handshake failure, each failed test notifies, even when it replaces an earlier
    // failure.
    m_state.proxyFailureHost = settings.host.trimmed();
    m_state.proxyFailureMessage = result.message;
    m_state.proxyFailureIsAuth = result.authFailure;
    m_library.notifyListeners();
    co_return result;
}

// Runs in a fixed order: the value in memory, the store, the network clients, then the torrent
// service. The library is checked again after each wait, as it can go away during either.
QCoro::Task<> LibrarySettings::saveProxySettings(ProxySettings settings) {
    QPointer<LibraryProvider> self(&m_library);
    m_library.networkSettings().setProxy(settings);
    LibraryStore store = m_library.store();
    co_await store.saveProxySettings(settings);
    if (!self || m_library.isDisposed())
        co_return;
    co_await m_library.network().rebuildNetworkClients();
    if (!self || m_library.isDisposed())
        co_return;
    m_library.torrentStreams().applyProxySettings(settings);
    // A failure recorded before the save says nothing about the new proxy; it is cleared before
    // notifying so that listeners read the emptied record.
    clearProxyFailure();
    m_library.notifyListeners();
    m_library.noteSyncableChange();
}

QCoro::Task<> LibrarySettings::saveTrackLanguageSettings(TrackLanguageSettings settings) {
    ProfilePlaybackSettings &playback = m_library.playbackSettings();
    playback.setTrackLanguages(settings);
    // The setter above has already signalled the change; the write follows after a frame and
    // re-reads the field. Two quick saves, A then B, therefore both write B.
    QCoro::Task<bool> saving = saveAfterFrame(m_library, playback.trackLanguages(), std::move(settings),
                                              &LibraryStore::saveTrackLanguageSettings);
    // True means the library outlived the write, so m_library may still be used.
    if (co_await saving)
        m_library.noteSyncableChange();
}

QCoro::Task<> LibrarySettings::saveDisplaySettings(DisplaySettings settings) {
    m_library.displaySettings().setValue(settings);
    QCoro::Task<bool> saving = saveAfterFrame(m_library, m_library.displaySettings().value(),
                                              std::move(settings), &LibraryStore::saveDisplaySettings);
    if (co_await saving)
        m_library.noteSyncableChange();
}

QCoro::Task<> LibrarySettings::saveSkipSettings(SkipSegmentSettings settings) {
    ProfilePlaybackSettings &playback = m_library.playbackSettings();
    playback.setSkipSegments(settings);
    QCoro::Task<bool> saving =
        saveAfterFrame(m_library, playback.skipSegments(), settings, &LibraryStore::saveSkipSettings);
    if (co_await saving)
        m_library.noteSyncableChange();
}

QCoro::Task<> LibrarySettings::setCyclePlaybackSpeeds(QList<double> speeds) {
    const QList<double> normalized = LibraryStore::normalizePlaybackSpeeds(speeds);
    ProfilePlaybackSettings &playback = m_library.playbackSettings();
    // Compared after normalising, so a list that comes down to the current speeds neither signals
    // nor writes.
    if (normalized == playback.cyclePlaybackSpeeds())
        co_return;
    playback.setCyclePlaybackSpeeds(normalized);
    QCoro::Task<bool> saving = saveAfterFrame(m_library, playback.cyclePlaybackSpeeds(), normalized,
                                              &LibraryStore::saveCyclePlaybackSpeeds);
    if (co_await saving)
        m_library.noteSyncableChange();
}

QCoro::Task<> LibrarySettings::saveCastServerTranscodeFallback(bool on) {
    ProfilePlaybackSettings &playback = m_library.playbackSettings();
    if (playback.castServerTranscodeFallback() == on)
        co_return;
    playback.setCastServerTranscodeFallback(on);
    QCoro::Task<bool> saving = saveAfterFrame(
        m_library, [&playback] { return playback.castServerTranscodeFallback(); }, on,
        &LibraryStore::saveCastServerTranscodeFallback);
    co_await saving;
}

QCoro::Task<> LibrarySettings::saveSoftwareVideoDecoder(bool on) {
    ProfilePlaybackSettings &playback = m_library.playbackSettings();
    if (playback.softwareVideoDecoder() == on)
        co_return;
    playback.setSoftwareVideoDecoder(on);
    QCoro::Task<bool> saving = saveAfterFrame(
        m_library, [&playback] { return playback.softwareVideoDecoder(); }, on,
        &LibraryStore::saveSoftwareVideoDecoder);
    co_await saving;
}

QCoro::Task<> LibrarySettings::saveBrowsePanelCollapsed(bool collapsed) {
    LibraryStore store = m_library.store();
    // Written at once and not kept in memory, so loadBrowsePanelCollapsed() goes to the store each
    // time.
    co_await store.saveBrowsePanelCollapsed(collapsed);
}

QCoro::Task<bool> LibrarySettings::loadBrowsePanelCollapsed() {
    LibraryStore store = m_library.store();
    co_return co_await store.loadBrowsePanelCollapsed();
}

// Answers true without asking if the tip was seen, a proxy is active or no prompt is set;
// otherwise the prompt decides. It does not mark the tip as seen.
QCoro::Task<bool> LibrarySettings::maybePromptTorrentVpnTip() {
    if (m_state.torrentVpnTipSeen || m_library.networkSettings().proxy().isActive() ||
        !m_library.torrentVpnTipPrompt)
        co_return true;
    // The copy lives in this coroutine's frame, so replacing the library's prompt during the wait
    // does not destroy the callable being run.
    auto prompt = m_library.torrentVpnTipPrompt;
    co_return co_await prompt();
}

QCoro::Task<> LibrarySettings::markTorrentVpnTipSeen() {
    if (m_state.torrentVpnTipSeen)
        co_return;
    // Set before the write, so a second call during it returns early.
    m_state.torrentVpnTipSeen = true;
    LibraryStore store = m_library.store();
    co_await store.saveTorrentVpnTipSeen();
}

} // namespace kivo

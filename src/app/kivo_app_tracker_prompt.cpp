/*
 * Decides whether to offer linking a tracker after start-up, and in which form. It waits until the
 * library is ready and onboarding is done, then makes the firm offer when the profile wants a
 * tracker that is not linked, or the soft one once the library has a source. If there is no source
 * yet, a one-time listener takes over the soft offer. Opening the app through an external link
 * suppresses the prompts, and a stored dismissal is honoured for each form.
 */
#include "app/kivo_app.h"

#include "compat/detach.h"
#include "compat/signal_latch.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/library_state.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library_provider.h"

#include <qcoro/qcorosignal.h>

namespace kivo {

namespace {

const QString kTrackerPromptTag = QStringLiteral("tracker-prompt");

// The list is a shared pointer that may be null; null and empty both mean no sources.
bool hasSources(const LibraryProvider &library) {
    const auto &sources = library.sources().list();
    return sources && !sources->empty();
}

bool anyTrackerSignedIn(const LibraryState &s) {
    return s.simklCredentials.isAuthenticated() || s.traktCredentials.isAuthenticated() ||
           s.serializdCredentials.isAuthenticated() || s.betaseriesCredentials.isAuthenticated();
}

} // namespace

// Until the library has loaded, with the link wishes and tracker accounts
// the deferred start-up reads, and onboarding is complete; false once the
// root or its library went away.
QCoro::Task<bool> KivoApp::waitForLibraryOnboarded() {
    QPointer<KivoApp> self(this);
    QPointer<LibraryProvider> library = m_library.get();
    while (self && !self->m_disposed && library && !library->isDisposed() &&
           (library->isLoading || !library->lifecycle().deferredBootstrapDone() ||
            !library->lifecycle().onboardingCompleted())) {
        // The latch waits for the next change, but for no more than a second. The conditions are
        // then read again, so progress that comes without a change signal is still noticed.
        const auto changed = SignalLatch::onNext(library.data(), &LibraryProvider::changed);
        auto waiting = qCoro(changed.get(), &SignalLatch::opened, std::chrono::seconds(1));
        co_await waiting;
    }
    // The last comparison gives false if the root now holds a different library from the one
    // waited for.
    co_return self && !self->m_disposed && library && !library->isDisposed() && library == self->m_library.get();
}

QCoro::Task<> KivoApp::maybePromptTrackerLink() {
    QPointer<KivoApp> self(this);
    if (m_openedViaExternalDeepLink)
        co_return;
    // The wait can be long, so the external link flag is tested again after it as well as before.
    auto onboarded = waitForLibraryOnboarded();
    if (!co_await onboarded || !self || self->m_openedViaExternalDeepLink)
        co_return;
    QPointer<LibraryProvider> library = self->m_library.get();
    if (library->trackers().needsTrackerDeviceLink()) {
        auto reading = library->trackers().isTrackerLinkPromptDismissed();
        const bool dismissed = co_await reading;
        if (dismissed || !self || self->m_disposed)
            co_return;
        {
            auto running = self->waitForNavigatorReady();
            co_await running;
        }
        if (!self || self->m_disposed || !self->offerTrackerLink)
            co_return;
        // The callback is copied into this frame, so it stays alive while it runs even if the root
        // is destroyed meanwhile. False selects the firm offer, true the soft one further down.
        auto offer = self->offerTrackerLink;
        {
            auto running = offer(false);
            co_await running;
        }
        co_return;
    }
    if (!hasSources(*library))
        self->armSoftTrackerSetupOnFirstSource();
    else
        {
            auto running = self->offerSoftTrackerSetupIfNeeded();
            co_await running;
        }
}

void KivoApp::armSoftTrackerSetupOnFirstSource() {
    // The armed flag keeps a second call from adding another listener, which would lead to two
    // offers.
    if (m_softTrackerSetupArmed || !m_library)
        return;
    m_softTrackerSetupArmed = true;
    LibraryProvider *library = m_library.get();
    // The connection handle is shared with the lambda because the lambda exists before connect()
    // returns the handle it later needs to disconnect itself.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(library, &LibraryProvider::changed, this, [this, library, connection] {
        if (m_disposed || library->isDisposed() || !library->lifecycle().onboardingCompleted() ||
            !hasSources(*library))
            return;
        // Disconnected before the offer starts, so further library changes do not start it again.
        // Clearing the flag allows arming anew later.
        disconnect(*connection);
        m_softTrackerSetupArmed = false;
        if (library == m_library.get())
            detach(offerSoftTrackerSetupIfNeeded(), kTrackerPromptTag);
    });
}

QCoro::Task<> KivoApp::offerSoftTrackerSetupIfNeeded() {
    QPointer<KivoApp> self(this);
    QPointer<LibraryProvider> library = m_library.get();
    // Run after each await: the root, its library or the external link flag may have changed
    // during the wait. It refers to locals of this coroutine and must not leave it.
    const auto stopped = [&] {
        return !self || self->m_disposed || self->m_openedViaExternalDeepLink || !library ||
               library->isDisposed() || library != self->m_library.get();
    };
    // A profile that needs a device link belongs to the firm offer, so the soft one steps aside.
    if (stopped() || !library->lifecycle().onboardingCompleted() || !hasSources(*library) ||
        library->trackers().needsTrackerDeviceLink())
        co_return;
    // A tracker is already in use, so the soft offer is stored as dismissed and does not come up
    // later, even after signing out.
    if (anyTrackerSignedIn(library->state())) {
        {
            auto running = library->trackers().dismissSoftTrackerSetup();
            co_await running;
        }
        co_return;
    }
    auto reading = library->trackers().isSoftTrackerSetupDismissed();
    const bool dismissed = co_await reading;
    if (dismissed || stopped())
        co_return;
    {
        auto running = self->waitForNavigatorReady();
        co_await running;
    }
    if (stopped())
        co_return;
    {
        // Held back until the home reveal has settled, so that the offer does not appear in the
        // middle of it.
        auto running = library->lifecycle().waitUntilHomeRevealSettled();
        co_await running;
    }
    if (stopped() || !self->offerTrackerLink)
        co_return;
    auto offer = self->offerTrackerLink;
    {
        auto running = offer(true);
        co_await running;
    }
}

} // namespace kivo

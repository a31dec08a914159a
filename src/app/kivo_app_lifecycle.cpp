/*
 * Connects the app root to shell events and runs the profile operations that replace or outlast
 * it. A nested host reads the root's current parts for the lifecycle and sync objects, which turn
 * window, playback and memory signals into calls back on that host. Switching, restoring and
 * deleting the active profile go through one serialized path that writes pending changes, then
 * emits a signal carrying follow-up work for the next root. That root picks the work up in its
 * start-up coroutine. Since the root can be destroyed during an await, coroutines here hold a weak
 * pointer and test it before touching members again.
 */
#include "app/kivo_app.h"

#include "app/kivo_router.h"
#include "app/memory_pressure_source.h"
#include "app/shell_lifecycle.h"
#include "app/shell_profile_sync.h"
#include "compat/detach.h"
#include "compat/frame_scheduler.h"
#include "compat/signal_latch.h"
#include "l10n/texts.h"
#include "providers/caption_style_provider.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library/live/library_live.h"
#include "providers/library/persist/library_persist.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_sync_status.h"
#include "providers/library/trackers/library_tracker_betaseries.h"
#include "providers/library/trackers/library_tracker_serializd.h"
#include "providers/library/trackers/library_tracker_simkl.h"
#include "providers/library/trackers/library_tracker_trakt.h"
#include "providers/library/trackers/library_trackers.h"
#include "providers/library/vod/library_vod.h"
#include "providers/playback/playback_pip.h"
#include "providers/playback_provider.h"
#include "providers/profiles_provider.h"
#include "providers/sports_provider.h"
#include "services/diagnostics/kivo_log.h"
#include "services/images/kivo_memory.h"
#include "services/notifications/epg_reminder_service.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/profile_id.h"
#include "widgets/app_modal.h"
#include "widgets/pin_dialogs.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

namespace kivo {

namespace {

const QString kLifecycleTag = QStringLiteral("app");

// A free coroutine with by-value parameters, so the profile id and PIN live in its own frame until
// the check ends. The unlock dialog's callback is a plain lambda that forwards here, so nothing
// depends on the lambda's captures surviving. A provider that is gone counts as a wrong PIN.
QCoro::Task<bool> verifyPinOf(QPointer<ProfileProvider> profiles, QString profileId, QString pin) {
    if (!profiles)
        co_return false;
    auto verifying = profiles->verifyLockPin(profileId, pin);
    co_return co_await verifying;
}

// Until the profiles have been read.
QCoro::Task<> waitForProfilesLoaded(QPointer<ProfileProvider> profiles) {
    // The condition is read again after each change signal, because a change need not mean that
    // loading has finished. The weak pointer also ends the loop once the provider is gone, so
    // callers must check their own root afterwards.
    while (profiles && !profiles->loaded()) {
        auto next = SignalLatch::onNext(profiles.data(), &ProfileProvider::changed);
        co_await next->wait();
    }
}

} // namespace

// The shell as the lifecycle and the automatic sync see it: the current
// library, player, lock and profiles of the root.
class KivoApp::ShellHost final : public ShellSyncHost, public ShellLifecycleHost {
public:
    // The host keeps a reference to the root rather than to its parts, so each call sees whatever
    // the root holds at that moment. The root owns the host, which keeps the reference valid.
    explicit ShellHost(KivoApp &app) : m_app(app) {}

    bool shellMounted() const override { return !m_app.m_disposed; }
    const void *libraryToken() const override { return m_app.m_library.get(); }
    bool libraryPlaybackActive() const override { return m_app.m_library && m_app.m_library->playbackActive; }
    // Also the null and disposal guard for the picture-in-picture queries below: they test this
    // first and may then dereference m_playback.
    bool playerHasItem() const override {
        return m_app.m_playback && !m_app.m_playback->isDisposed() && m_app.m_playback->session().current;
    }
    QCoro::Task<> waitUntilHomeRevealSettled() override {
        QPointer<LibraryProvider> library(m_app.m_library.get());
        if (!library || library->isDisposed())
            co_return;
        auto waiting = library->lifecycle().waitUntilHomeRevealSettled();
        co_await waiting;
    }
    QCoro::Task<> flushPendingHistory() override {
        QPointer<LibraryProvider> library(m_app.m_library.get());
        if (!library || library->isDisposed())
            co_return;
        auto flushing = library->persist().flushPendingWrites();
        co_await flushing;
    }
    QCoro::Task<> reloadSyncedSections(QStringList sections) override {
        QPointer<LibraryProvider> library(m_app.m_library.get());
        // Taken before the reload suspends, so that the caption provider can be tested for having
        // gone away in the meantime.
        QPointer<CaptionStyleProvider> captions(m_app.m_captionStyle.get());
        if (!library || library->isDisposed())
            co_return;
        // The sports follows reload on the library's reload signal.
        auto reloading = library->lifecycle().reloadAfterSync(sections);
        co_await reloading;
        // An empty section list means everything. So an empty list or one with "captionStyle"
        // reloads the captions too, while a list naming just other sections stops after the
        // library.
        if (captions && (sections.isEmpty() || sections.contains(QStringLiteral("captionStyle")))) {
            auto captionsReload = captions->reloadFromStore();
            co_await captionsReload;
        }
    }
    void rebuildCatalog() override {
        // Detached because the interface method returns nothing to wait on; the rebuild goes on
        // after this call returns.
        if (LibraryProvider *library = m_app.m_library.get(); library && !library->isDisposed())
            detach(library->sources().rebuildCatalogFromSources(), QStringLiteral("sync"));
    }

    // On the desktop picture-in-picture is the player's mini window.
    bool pipSupported() const override {
        return playerHasItem() && m_app.m_playback->pip().service().supported();
    }
    // A docked session plays on in the background as one in the mini window does.
    bool pipActive() const override {
        return playerHasItem() && (m_app.m_playback->isInPip() || m_app.m_playback->isMinimized());
    }
    bool pipAutoEnter() const override {
        return playerHasItem() && m_app.m_playback->pip().service().enabled();
    }
    void setAppForeground(bool foreground) override {
        if (LibraryProvider *library = m_app.m_library.get(); library && !library->isDisposed())
            library->lifecycle().setAppForeground(foreground);
    }
    // Playback is told first, then the log is flushed without waiting, since this callback cannot
    // suspend.
    void onBackgrounded() override {
        if (m_app.m_playback && !m_app.m_playback->isDisposed())
            m_app.m_playback->onAppBackgrounded();
        detach(KivoLog::instance().flush(), kLifecycleTag);
    }
    void onResumed() override {
        if (m_app.m_parental)
            m_app.m_parental->onAppResumed();
    }
    bool autoSyncOnOpen() const override { return m_app.m_profiles && m_app.m_profiles->autoSyncEnabled(); }
    std::optional<DateTime> lastSyncedAt() const override {
        return m_app.m_profiles ? m_app.m_profiles->lastSyncedAt() : std::nullopt;
    }
    void startProfileSync() override {
        if (m_app.m_profileSync)
            detach(m_app.m_profileSync->syncNow(), QStringLiteral("sync"));
    }
    void startTrackerSyncs() override {
        LibraryProvider *library = m_app.m_library.get();
        if (!library || library->isDisposed())
            return;
        // Each keeps its own sign-in, foreground and spacing rules.
        detach(library->trackers().simkl().syncActivity(), QStringLiteral("simkl"));
        detach(library->trackers().trakt().syncWatchlist(), QStringLiteral("trakt"));
        detach(library->trackers().serializd().syncActivity(), QStringLiteral("serializd"));
        detach(library->trackers().betaSeries().syncLists(), QStringLiteral("betaseries"));
    }
    // Leaving does not wait for this flush. Quitting does: flushBeforeQuit awaits the same method
    // on the profile sync directly.
    void flushPendingSyncOnLeave(const QString &reason) override {
        if (m_app.m_profileSync)
            detach(m_app.m_profileSync->flushPendingOnLeave(reason), QStringLiteral("sync"));
    }
    bool holdFocusForSync() const override {
        LibraryProvider *library = m_app.m_library.get();
        return library && !library->isDisposed() && library->sources().status().shouldHoldDesktopFocusForSync();
    }
    void setDesktopShellActive(bool active) override {
        if (LibraryProvider *library = m_app.m_library.get(); library && !library->isDisposed())
            library->lifecycle().setDesktopShellActive(active);
    }
    void handleMemoryPressure() override {
        QPointer<LibraryProvider> library(m_app.m_library.get());
        // The callback holds a weak pointer to the library and not the host, so it stays valid
        // whenever it is run, even after the library has gone.
        KivoMemory::handleMemoryPressure([library] {
            if (library && !library->isDisposed())
                library->guide().dropTransientMemoryCaches();
        });
        if (PlaybackProvider *playback = m_app.m_playback.get(); playback && !playback->isDisposed())
            playback->releaseSpareEngine();
    }

private:
    KivoApp &m_app;
};

// Builds the host first, since the sync and the lifecycle both keep to its interface, and starts
// the start-up coroutine last. The library, profiles and playback must already exist, because they
// are dereferenced here.
void KivoApp::wireShellLifecycle() {
    // Both objects share one clock: the one given in the options if there is one, otherwise the
    // library's.
    Clock &clock = m_options.shellClock ? *m_options.shellClock : m_library->clock();
    m_shellHost = std::make_unique<ShellHost>(*this);
    m_profileSync = std::make_unique<ShellProfileSync>(*m_profiles, *m_shellHost, clock);
    m_shellLifecycle = std::make_unique<ShellLifecycle>(*m_shellHost, clock);

    // Every change the profile sync carries asks for a sync.
    m_library->onSyncableChange = [sync = QPointer<ShellProfileSync>(m_profileSync.get())](bool urgent) {
        // The callback is stored in the library, so it must not assume that the sync object is
        // still there when a change arrives.
        if (sync)
            sync->scheduleAutoSync(urgent);
    };
    // The provider's signal covers many kinds of change, so the last known state is kept in a
    // shared flag. If an item is loaded and three signals follow, the sync hears true once, on the
    // first; it hears false once when the item goes. The lifecycle is told of all three.
    connect(m_playback.get(), &PlaybackProvider::changed, m_profileSync.get(),
            [this, seen = std::make_shared<bool>(false)] {
                const bool hasItem = m_shellHost->playerHasItem();
                if (hasItem != *seen) {
                    *seen = hasItem;
                    m_profileSync->onPlaybackChanged(hasItem);
                }
                m_shellLifecycle->onPlaybackChanged();
            });
    // The cast gives null when the application object has no GUI, and then no state changes are
    // followed.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, m_shellLifecycle.get(),
                [this](Qt::ApplicationState state) {
                    QQuickWindow *shown = window();
                    // Before a window exists the shell counts as visible, so the application state
                    // alone decides. A minimized window can still report isVisible(), hence the
                    // separate test.
                    const bool visible = !shown || (shown->isVisible() && shown->visibility() != QWindow::Minimized);
                    // The new state is set before the focus or blur call, so that those handlers
                    // run against the current state. States other than active and inactive bring
                    // neither call.
                    m_shellLifecycle->setState(shellAppStateOf(state, visible));
                    if (state == Qt::ApplicationActive)
                        m_shellLifecycle->onWindowFocus();
                    else if (state == Qt::ApplicationInactive)
                        m_shellLifecycle->onWindowBlur();
                });
    }
    // The factory from the options wins even if it returns null; in that case no source is
    // connected and memory pressure is not watched.
    m_memoryPressure = m_options.memoryPressure ? m_options.memoryPressure() : makePsiMemoryPressureSource();
    if (m_memoryPressure)
        connect(m_memoryPressure.get(), &MemoryPressureSource::pressure, m_shellLifecycle.get(),
                [this] { m_shellLifecycle->onMemoryPressure(); });

    // The reminder service is a process-wide singleton and can outlive this root, so its hook
    // holds the root weakly.
    EpgReminderService::instance().onOpen = [self = QPointer<KivoApp>(this)](const QString &payload) {
        if (self)
            self->openFromEpgReminder(payload);
    };
    // A QCoro task starts running at the call, up to its first suspension. The host and the sync
    // object must therefore be in place before this line.
    detach(runAfterStart(), QStringLiteral("sync"));
}

// Call it after wireShellLifecycle(); before that, or with a null window, nothing is connected. It
// complements the application state signal, because a window can be hidden or minimized without
// the application state changing.
void KivoApp::attachWindowLifecycle(QQuickWindow *window) {
    if (!window || !m_shellLifecycle)
        return;
    // The lifecycle object is the connection's context, so the connection ends when either it or
    // the window is destroyed, and the captured window pointer is not used after that.
    connect(window, &QWindow::visibilityChanged, m_shellLifecycle.get(), [this, window](QWindow::Visibility v) {
        const bool visible = v != QWindow::Hidden && v != QWindow::Minimized;
        const auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        // Without a GUI application there is no state to ask for, so the application is taken as
        // active and visibility decides.
        const Qt::ApplicationState state = gui ? gui->applicationState() : Qt::ApplicationActive;
        m_shellLifecycle->setState(shellAppStateOf(state, visible && window->isVisible()));
    });
}

// Stops the parts but does not destroy them. The null checks let it run even if the wiring never
// happened.
void KivoApp::disposeShellLifecycle() {
    if (m_profileSync)
        m_profileSync->dispose();
    if (m_shellLifecycle)
        m_shellLifecycle->dispose();
    // With null for signal, receiver and slot, this cuts everything connected to the source, so no
    // late pressure signal reaches the disposed lifecycle.
    if (m_memoryPressure)
        disconnect(m_memoryPressure.get(), nullptr, nullptr, nullptr);
    if (m_library)
        m_library->onSyncableChange = nullptr;
    // The reminder hook goes only while it is still this root's.
    if (EpgReminderService::instance().onOpen)
        EpgReminderService::instance().onOpen = nullptr;
}

// Follows one of two paths. An ordinary start runs the sync's own start and then the tracker
// prompt. A root built for a switch waits for the profiles, the home reveal and the sync settings
// in turn, syncs, and then does the work the previous root left in the options.
QCoro::Task<> KivoApp::runAfterStart() {
    QPointer<KivoApp> self(this);
    if (!m_options.afterSwitch) {
        auto starting = m_profileSync->startSync();
        co_await starting;
        if (self && !self->m_disposed)
            detach(self->maybePromptTrackerLink(), QStringLiteral("tracker-prompt"));
        co_return;
    }
    // Built for a switch: the new profile syncs once its library is up,
    // whether or not it syncs on open.
    const KivoAppOptions::AfterSwitch after = *m_options.afterSwitch;
    auto profilesLoad = waitForProfilesLoaded(QPointer<ProfileProvider>(m_profiles.get()));
    co_await profilesLoad;
    if (!self || self->m_disposed)
        co_return;
    auto revealing = m_shellHost->waitUntilHomeRevealSettled();
    co_await revealing;
    if (!self || self->m_disposed)
        co_return;
    auto settingsLoad = m_profiles->loadSyncSettings();
    co_await settingsLoad;
    if (!self || self->m_disposed)
        co_return;
    // The settings have just been loaded, so this reflects the new profile. Without a configured
    // sync the remaining steps still run.
    if (m_profiles->syncSettings().isConfigured()) {
        auto syncing = m_profileSync->syncNow();
        co_await syncing;
        if (!self || self->m_disposed)
            co_return;
    }
    // Onboarding is completed after the sync above, so the restored data has had its chance to
    // arrive before the onboarding state changes.
    if (after.restored) {
        auto completing = m_library->lifecycle().completeOnboarding();
        co_await completing;
        if (!self || self->m_disposed)
            co_return;
    }
    // A switch (not a restore, whose screen offers the prompt itself) may
    // land on a profile that wants a tracker not signed in here.
    if (!after.restored)
        detach(maybePromptTrackerLink(), QStringLiteral("tracker-prompt"));
    // The second half of deleting an active profile. If "b" was active and the shell moved to the
    // default profile, the library here has the default id, the ids differ and "b" is deleted. If
    // they are equal, the profile is in use and is kept.
    if (!after.deleteProfileId.isEmpty() && after.deleteProfileId != m_library->profileId()) {
        // A standard exception is logged and goes no further: the switch has already happened and
        // stands, with the old profile still present.
        try {
            auto deleting = m_profiles->deleteProfile(after.deleteProfileId, after.deletePin);
            co_await deleting;
        } catch (const std::exception &e) {
            KivoLog::w(kLifecycleTag, QStringLiteral("profile not deleted"), errorText(e));
        }
    }
}

QCoro::Task<> KivoApp::syncNow() {
    if (m_disposed || !m_profileSync)
        co_return;
    auto syncing = m_profileSync->syncNow();
    co_await syncing;
}

// Passes an empty follow-up, so the next root neither completes onboarding nor deletes a profile.
// The goHome argument has no effect here.
QCoro::Task<> KivoApp::switchProfile(Profile profile, bool pinVerified, bool goHome) {
    Q_UNUSED(goHome);
    auto switching = switchProfileSerial(std::move(profile), pinVerified, {});
    co_await switching;
}

QCoro::Task<> KivoApp::switchProfileSerial(Profile profile, bool pinVerified, KivoAppOptions::AfterSwitch after) {
    // One switch or restore at a time: each waits for the one before.
    std::shared_ptr<SignalLatch> previous = m_switchTail;
    // Each call makes its own latch and becomes the new tail before it first suspends. With calls
    // A, B and C in a row, A finds no tail and runs, B waits for A's latch and C for B's, so they
    // run in call order.
    auto mine = std::make_shared<SignalLatch>();
    m_switchTail = mine;
    if (previous)
        co_await previous->wait();
    // Opened when the steps end, however they end (a finished task's frame
    // may outlive it).
    try {
        auto steps = switchProfileSteps(std::move(profile), pinVerified, std::move(after));
        co_await steps;
    } catch (...) {
        // Opened before rethrowing. Otherwise a failed switch would leave every later one waiting,
        // while the caller still has to get the error.
        mine->open();
        throw;
    }
    mine->open();
}

// Performs one switch, with its turn already granted by switchProfileSerial(). Nothing changes
// until the PIN question is settled; then the profile is made active, playback stops, pending
// writes are flushed and the signal is emitted. Building the next root is left to whoever receives
// that signal.
QCoro::Task<> KivoApp::switchProfileSteps(Profile profile, bool pinVerified, KivoAppOptions::AfterSwitch after) {
    QPointer<KivoApp> self(this);
    if (m_disposed)
        co_return;
    // Checked once the turn has come, not when the switch was requested. Choosing the current
    // profile at most records it as unlocked; no signal is emitted, so the follow-up work is
    // dropped too.
    if (profile.id == m_library->profileId()) {
        if (pinVerified)
            m_profiles->markProfileUnlocked();
        co_return;
    }
    if (!pinVerified && m_profiles->isProfileLocked(profile.id)) {
        QPointer<ProfileProvider> profiles(m_profiles.get());
        const QString profileId = profile.id;
        auto asking = showProfileUnlockDialog(*m_modals, m_texts->table(), profile.name,
                                              [profiles, profileId](QString pin) {
                                                  return verifyPinOf(profiles, profileId, std::move(pin));
                                              });
        const bool verified = co_await asking;
        // A cancelled or failed PIN check ends here, with the old profile still active and still
        // playing.
        if (!verified || !self || self->m_disposed)
            co_return;
    }
    auto activating = m_profiles->setActiveProfile(profile);
    co_await activating;
    if (!self || self->m_disposed)
        co_return;
    // Playback stops before the flush, so that what stopping leaves to be written is covered by
    // it.
    if (m_playback && !m_playback->isDisposed()) {
        auto stopping = m_playback->stop();
        co_await stopping;
        if (!self || self->m_disposed)
            co_return;
    }
    // The pending changes of the old profile are written before its root goes.
    auto flushing = m_shellHost->flushPendingHistory();
    co_await flushing;
    if (!self || self->m_disposed)
        co_return;
    KivoLog::i(kLifecycleTag, QStringLiteral("profile switched"));
    emit profileSwitched(profile.id, after);
}

// Adopts the remote entry as a local profile, then either refreshes it in place or switches to it.
// The current sync settings go along if they are configured; otherwise none are passed.
QCoro::Task<> KivoApp::restoreProfile(RemoteProfileEntry entry) {
    QPointer<KivoApp> self(this);
    if (m_disposed)
        co_return;
    std::optional<SyncSettings> settings;
    if (m_profiles->syncSettings().isConfigured())
        settings = m_profiles->syncSettings();
    auto adopting = m_profiles->adoptRemoteProfile(std::move(entry), settings);
    const Profile profile = co_await adopting;
    if (!self || self->m_disposed)
        co_return;
    // The restored profile is already the open one, so no new root will be built. The sync and the
    // end of onboarding, which runAfterStart() would do after a switch, are done here instead.
    if (profile.id == m_library->profileId()) {
        auto syncing = syncNow();
        co_await syncing;
        if (!self || self->m_disposed)
            co_return;
        auto completing = m_library->lifecycle().completeOnboarding();
        co_await completing;
        co_return;
    }
    KivoAppOptions::AfterSwitch after;
    after.restored = true;
    // The PIN counts as not verified, so a locked profile still asks for it.
    auto switching = switchProfileSerial(profile, false, after);
    co_await switching;
}

// The default profile is refused without an error. An inactive profile is deleted at once; the
// active one must first be left, because this root's library is still using it.
QCoro::Task<> KivoApp::deleteProfile(QString profileId, std::optional<QString> pin) {
    QPointer<KivoApp> self(this);
    if (m_disposed || profileId == kDefaultProfileId)
        co_return;
    requireValidProfileId(profileId);
    if (profileId != m_library->profileId()) {
        auto deleting = m_profiles->deleteProfile(profileId, pin);
        co_await deleting;
        co_return;
    }
    // The active profile: its PIN is checked before anything changes, then
    // the shell moves to another profile, whose root deletes this one.
    if (m_profiles->isProfileLocked(profileId)) {
        auto verifying = m_profiles->verifyLockPin(profileId, pin.value_or(QString()));
        const bool ok = co_await verifying;
        if (!ok)
            throw UserFacingError(QStringLiteral("Incorrect PIN"));
        if (!self || self->m_disposed)
            co_return;
    }
    // The default profile is preferred as the place to go, otherwise the first one in list order
    // that is not being deleted. With profiles "a" and "b", no default and "a" to delete, the
    // target is "b".
    std::optional<Profile> target = m_profiles->profileById(kDefaultProfileId);
    if (!target) {
        for (const Profile &p : m_profiles->profiles()) {
            if (p.id != profileId) {
                target = p;
                break;
            }
        }
    }
    // With no other profile to move to, nothing is deleted.
    if (!target)
        co_return;
    KivoAppOptions::AfterSwitch after;
    // The id and PIN travel with the switch and are used by the next root in runAfterStart(). If
    // the user cancels the target's own PIN dialog, no switch is signalled and the profile stays.
    after.deleteProfileId = profileId;
    after.deletePin = pin;
    auto switching = switchProfileSerial(*target, false, after);
    co_await switching;
}

// Awaits both steps so that the caller can hold the quit until they end. A failed library write is
// logged and does not keep the profile sync from flushing.
QCoro::Task<> KivoApp::flushBeforeQuit() {
    QPointer<KivoApp> self(this);
    if (m_disposed)
        co_return;
    // What the library owes is written whether or not the profile syncs.
    try {
        auto flushing = m_shellHost->flushPendingHistory();
        co_await flushing;
    } catch (...) {
        KivoLog::e(QStringLiteral("app"), QStringLiteral("writing the library before quitting failed"),
                   errorText(std::current_exception()));
    }
    if (!self || self->m_disposed || !self->m_profileSync)
        co_return;
    auto leaving = self->m_profileSync->flushPendingOnLeave(QStringLiteral("quit"));
    co_await leaving;
}

// The payload is an item id, looked up among the on-demand items first and then among the live
// channels. An unknown id or a hidden item ends without navigation.
void KivoApp::openFromEpgReminder(const QString &payload) {
    if (m_disposed || payload.isEmpty())
        return;
    LibraryProvider *library = m_library.get();
    // While the library loads, again after each frame until it is done.
    if (library->isLoading) {
        QPointer<KivoApp> self(this);
        // Starts over from the top with the same payload, so disposal and loading are checked
        // again on each try. The weak pointer ends the chain when the root goes.
        auto retry = [self, payload] {
            if (self)
                self->openFromEpgReminder(payload);
        };
        if (FrameScheduler *frames = FrameScheduler::instance()) {
            frames->addPostFrameCallback(retry);
            // Asks for a frame explicitly, so the retry does not have to wait for something else
            // to cause one. Without a scheduler, 16 ms stands in for about one frame at 60 Hz.
            frames->scheduleFrame();
        } else {
            QTimer::singleShot(16, this, retry);
        }
        return;
    }
    std::optional<MediaItem> item = library->vod().itemById(payload);
    if (!item) {
        const SharedList<MediaItem> channels = library->live().liveChannels();
        if (channels) {
            for (const MediaItem &channel : *channels) {
                if (channel.id == payload) {
                    item = channel;
                    break;
                }
            }
        }
    }
    if (!item)
        return;
    // Anything but a definite open state counts as locked, including a lock state not yet known,
    // so a hidden item is not revealed during start-up.
    const bool lockUnknownOrEngaged = m_parental->state() != ParentalLockProvider::State::open;
    if (lockUnknownOrEngaged && m_parental->isItemHidden(*item))
        return;
    const MediaItem resolved = library->live().resolveLiveChannel(*item);
    // Going straight to the player bypasses onboarding, so it is marked complete; the navigation
    // does not wait for that.
    if (!library->lifecycle().onboardingCompleted())
        detach(library->lifecycle().completeOnboarding(), kLifecycleTag);
    m_router->go(QStringLiteral("/player"), resolved);
}

} // namespace kivo

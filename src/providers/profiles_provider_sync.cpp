/*
 * Runs the sync side of the profiles: per-profile settings, the sync of the active profile, and
 * the listing, adopting and testing of targets. syncNow() allows one run at a time and leaves the
 * work to runSync(), which opens the target, lets ProfileSyncService do the exchange, and applies
 * a changed photo through the same queue as local photo edits. m_syncSettingsById holds the
 * settings by profile id, and m_syncSettings is the active profile's copy, so code that changes
 * the active entry has to update both. Frequent changes are announced through notifyAfterFrame(),
 * final ones by changed() at once.
 */
#include "providers/profiles_provider.h"

#include "compat/detach.h"
#include "compat/frame_scheduler.h"
#include "compat/persist_after_frame.h"
#include "compat/signal_latch.h"
#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/library_store.h"
#include "services/storage/profile_avatar_store.h"
#include "services/storage/profile_id.h"
#include "services/storage/profile_store.h"
#include "services/storage/sync_settings_store.h"
#include "services/sync/sync_remote.h"

#include <QPointer>
#include <QTimer>

namespace kivo {

namespace {

const QString kProfileSyncTag = QStringLiteral("sync");
const QString kNotConfigured = QStringLiteral("Sync is not configured yet.");

// A failure to close is logged and goes no further, so it cannot replace the result or the error
// the caller already holds. The caller keeps the target alive until this has finished.
QCoro::Task<> closeQuietly(SyncRemote &remote) {
    try {
        auto closing = remote.close();
        co_await closing;
    } catch (const std::exception &e) {
        KivoLog::w(kProfileSyncTag, QStringLiteral("sync target not closed"), errorText(e));
    }
}

} // namespace

// Shared by the call that starts a run and those that join it. The result must be written before
// the latch opens, and the shared_ptr keeps both readable after m_syncRun has been reset.
struct ProfileProvider::SyncRun {
    SignalLatch done;
    bool result = false;
};

// A factory from the options is borrowed and takes precedence; the provider's own is built on
// first need and kept for later calls.
SyncRemoteFactory &ProfileProvider::syncRemotes() {
    if (m_options.syncRemotes)
        return *m_options.syncRemotes;
    if (!m_ownRemotes)
        m_ownRemotes = std::make_unique<DefaultSyncRemoteFactory>();
    return *m_ownRemotes;
}

// Merges a burst of changes: three phases reported within one frame give one changed(). The
// callback holds a QPointer because the provider may be gone when the frame ends.
void ProfileProvider::notifyAfterFrame() {
    if (m_notifyQueued)
        return;
    m_notifyQueued = true;
    QPointer<ProfileProvider> self(this);
    auto deliver = [self] {
        // runSync() clears the flag when it emits changed() itself; a callback still pending then
        // finds nothing to do.
        if (!self || !self->m_notifyQueued)
            return;
        // Cleared before the signal, so that a slot which causes another change can queue a new
        // notification.
        self->m_notifyQueued = false;
        emit self->changed();
    };
    if (FrameScheduler *frames = FrameScheduler::instance()) {
        frames->addPostFrameCallback(deliver);
        frames->scheduleFrame();
    } else {
        QTimer::singleShot(0, this, deliver);
    }
}

QCoro::Task<> ProfileProvider::loadSyncSettings() {
    std::shared_ptr<bool> alive = m_alive;
    SyncSettingsStore store(m_options.handles);
    QStringList ids;
    for (const Profile &p : std::as_const(m_profiles))
        ids << p.id;
    // The default id is loaded even when no such profile is listed, because activeOrDefaultId()
    // falls back to it.
    if (!ids.contains(kDefaultProfileId))
        ids.prepend(kDefaultProfileId);
    auto migrating = store.migrateLegacy(ids);
    co_await migrating;
    // Collected aside and swapped in as a whole, so nobody sees a half-filled map while the loads
    // wait, and an error keeps the old one.
    QHash<QString, SyncSettings> loaded;
    for (const QString &id : std::as_const(ids)) {
        auto loading = store.load(id);
        SyncSettings settings = co_await loading;
        loaded.insert(id, std::move(settings));
    }
    if (!*alive)
        co_return;
    m_syncSettingsById = std::move(loaded);
    m_syncSettings = syncSettingsFor(activeOrDefaultId());
    emit changed();
}

SyncSettings ProfileProvider::syncSettingsFor(const QString &profileId) const {
    return m_syncSettingsById.value(profileId, SyncSettings{});
}

// The id is fixed at the call; switching profiles while the save waits does not redirect the
// settings.
QCoro::Task<> ProfileProvider::updateSyncSettings(SyncSettings settings) {
    auto updating = updateSyncSettingsFor(activeOrDefaultId(), std::move(settings));
    co_await updating;
}

QCoro::Task<> ProfileProvider::updateSyncSettingsFor(QString profileId, SyncSettings settings) {
    requireValidProfileId(profileId);
    // Memory changes before the first co_await, so readers see the new settings at once while
    // storing follows later.
    m_syncSettingsById.insert(profileId, settings);
    if (profileId == activeOrDefaultId()) {
        m_syncSettings = settings;
        notifyAfterFrame();
    } else {
        emit changed();
    }
    const StoreHandles handles = m_options.handles;
    // The write runs after this point, so the lambda owns copies of all it needs and does not
    // touch the provider. `handles` stays in this coroutine's frame until the save ends, which
    // keeps the clock pointer usable.
    auto saving = persistAfterFrame(
        [handles, profileId, settings]() -> QCoro::Task<> {
            SyncSettingsStore store(handles);
            auto writing = store.save(profileId, settings);
            co_await writing;
        },
        &handles.clockRef());
    co_await saving;
}

// Given settings are used as they are and get no update callback, so trying out a target stores
// nothing. Without them the active profile's are used, and refreshed ones are written back.
std::unique_ptr<SyncRemote> ProfileProvider::openRemote(const std::optional<SyncSettings> &given) {
    const SyncSettings settings = given ? *given : m_syncSettings;
    if (!settings.isConfigured())
        return nullptr;
    std::function<void(const SyncSettings &)> onUpdated;
    if (!given) {
        // Refreshed tokens stay with the profile that was active when the target opened.
        const QString profileId = activeOrDefaultId();
        QPointer<ProfileProvider> self(this);
        onUpdated = [self, profileId](const SyncSettings &updated) {
            if (!self)
                return;
            self->m_syncSettingsById.insert(profileId, updated);
            // The profile may have been switched since the target opened; the entry is still
            // updated under its own id, but the active copy only if that profile is active.
            if (self->activeOrDefaultId() == profileId)
                self->m_syncSettings = updated;
            SyncSettingsStore store(self->m_options.handles);
            // The callback returns void and cannot wait, so the save is handed to detach().
            detach(store.save(profileId, updated), kProfileSyncTag);
        };
    }
    return createSyncRemote(settings, syncRemotes(), std::move(onUpdated));
}

QCoro::Task<bool> ProfileProvider::syncNow(bool apply) {
    if (m_syncRun) {
        // A local copy, since m_syncRun is reset before the latch opens. A joining call gets the
        // first run's result and its own `apply` has no effect: syncNow(false) during
        // syncNow(true) does not become a dry run.
        std::shared_ptr<SyncRun> joined = m_syncRun;
        co_await joined->done.wait();
        co_return joined->result;
    }
    auto run = std::make_shared<SyncRun>();
    m_syncRun = run;
    std::shared_ptr<bool> alive = m_alive;
    auto running = runSync(apply);
    const bool result = co_await running;
    run->result = result;
    // Reset before the latch opens, so that a waiter which calls syncNow() again on waking starts
    // a new run instead of joining the finished one.
    if (*alive && m_syncRun == run)
        m_syncRun.reset();
    run->done.open();
    co_return result;
}

void ProfileProvider::setSyncPhase(SyncPhase phase) {
    const QString name = syncPhaseName(phase);
    // A repeated report of the same phase causes no notification.
    if (m_syncPhase == name)
        return;
    m_syncPhase = name;
    notifyAfterFrame();
}

QCoro::Task<bool> ProfileProvider::runSync(bool apply) {
    std::shared_ptr<bool> alive = m_alive;
    if (!m_activeProfile)
        co_return false;
    // The run stays with this profile even if another becomes active while it waits.
    const Profile captured = *m_activeProfile;
    std::unique_ptr<SyncRemote> remote;
    std::optional<QString> failure;
    try {
        remote = openRemote(std::nullopt);
    } catch (const std::exception &e) {
        // Kept instead of returned, so that an error on opening goes through the same status
        // reporting as one during the sync. A target that is merely not configured ends below with
        // false and leaves the status alone.
        failure = errorText(e);
    }
    if (!remote && !failure)
        co_return false;

    m_syncStatus = ProfileSyncStatus::running;
    m_syncPhase = syncPhaseName(SyncPhase::downloading);
    m_lastSyncError.reset();
    m_lastChangedSections = QStringList();
    emit changed();

    bool changedLocally = false;
    if (!failure) {
        try {
            const StoreHandles handles = m_options.handles;
            LibraryStore store(captured.id, handles.prefs, handles.secure, handles.clock);
            auto passphraseLoad = ProfileSyncService::loadPassphrase(store);
            std::optional<QString> passphrase = co_await passphraseLoad;
            if (!*alive)
                co_return false;
            QPointer<ProfileProvider> self(this);
            ProfileSyncService::Options options{store,
                                                captured,
                                                m_deviceId,
                                                avatarStore(),
                                                [self, captured] {
                                                    // Gives the service the present state of the
                                                    // profile, for example after a rename during the
                                                    // run. If the profile or the provider is gone, it
                                                    // gets the state from the start.
                                                    if (!self)
                                                        return captured;
                                                    return self->profileById(captured.id).value_or(captured);
                                                },
                                                std::move(passphrase),
                                                handles.clock};
            ProfileSyncService service(std::move(options));
            auto syncing = service.sync(*remote, apply, [self](SyncPhase phase) {
                if (self)
                    self->setSyncPhase(phase);
            });
            const SyncOutcome outcome = co_await syncing;
            if (!*alive)
                co_return false;
            m_lastSyncedAt = outcome.syncedAt.toUtc();
            m_lastChangedSections = outcome.changedSections;
            if (outcome.avatarChanged) {
                // The data sections are applied already: a photo that cannot
                // be stored is journalled and the next sync tries again.
                try {
                    auto photo = applySyncedAvatar(captured.id, outcome);
                    co_await photo;
                } catch (const std::exception &e) {
                    KivoLog::w(kProfileSyncTag, QStringLiteral("synced photo not applied"), errorText(e));
                }
                if (!*alive)
                    co_return false;
            }
            changedLocally = !m_lastChangedSections.isEmpty();
        } catch (const std::exception &e) {
            failure = errorText(e);
        }
    }
    if (!*alive)
        co_return false;
    if (failure) {
        m_lastSyncError = *failure;
        m_syncStatus = ProfileSyncStatus::failed;
        // Discards a result from before the error, so a failed run reports no local change.
        changedLocally = false;
    } else {
        m_syncStatus = ProfileSyncStatus::ok;
    }
    m_syncPhase.reset();
    // Drops a phase notification still queued; the changed() that follows at once covers it.
    m_notifyQueued = false;
    emit changed();
    // Closing comes after the final state is announced, so a slow target does not hold up the
    // display. No member is used after this wait, hence no further look at the flag.
    if (remote) {
        auto closing = closeQuietly(*remote);
        co_await closing;
    }
    co_return changedLocally;
}

// Goes through serializeAvatarMutation(), so a local photo change cannot run between the
// comparison and the write. The profile is looked up inside the queue because it may have been
// changed or deleted while this waited its turn.
QCoro::Task<> ProfileProvider::applySyncedAvatar(QString profileId, SyncOutcome outcome) {
    std::shared_ptr<bool> alive = m_alive;
    auto mutation = serializeAvatarMutation([this, alive, profileId, outcome]() -> QCoro::Task<> {
        if (!*alive)
            co_return;
        const std::optional<Profile> profile = profileById(profileId);
        if (!profile)
            co_return;
        // A photo changed or removed here during the run wins; the next sync pushes it.
        const auto utcOf = [](const std::optional<DateTime> &t) {
            return t ? std::optional<DateTime>(t->toUtc()) : std::nullopt;
        };
        // Compares the profile now with what the sync saw at its start. Times are taken to UTC
        // first, so a different zone alone does not count as a change.
        if (profile->avatarToken != outcome.localAvatarToken ||
            utcOf(profile->avatarUpdatedAt) != utcOf(outcome.localAvatarUpdatedAt))
            co_return;
        if (!outcome.avatarUpdatedAt)
            co_return;
        const DateTime remoteAt = outcome.avatarUpdatedAt->toUtc();
        const QString text = outcome.avatarPhoto.value_or(QString()).trimmed();
        ProfileAvatarStore avatars = avatarStore();
        // Text means a new photo, blank text a removal. Text that does not decode, or decodes to
        // nothing, leaves the present photo in place.
        if (!text.isEmpty()) {
            const std::optional<QByteArray> bytes = ProfileAvatarStore::tryDecodeBase64(text);
            if (!bytes || bytes->isEmpty())
                co_return;
            const QString token = avatarTokenOf(*bytes);
            auto loading = avatars.load(profileId);
            const std::optional<QByteArray> stored = co_await loading;
            if (!*alive)
                co_return;
            // With identical bytes the file is not written and the revision stays, so pictures
            // need no reload; token and time are still brought up to date below.
            if (!stored || *stored != *bytes) {
                auto saving = avatars.saveEncoded(profileId, *bytes);
                co_await saving;
                if (!*alive)
                    co_return;
                bumpAvatarRevision(profileId);
            }
            auto patching = patchProfile(profileId, [token, remoteAt](const Profile &p) {
                Profile copy = p;
                copy.avatarToken = token;
                // The target's time, not the present one: both sides then carry the same stamp for
                // the same photo.
                copy.avatarUpdatedAt = remoteAt;
                return copy;
            });
            co_await patching;
        } else {
            auto removing = avatars.remove(profileId);
            co_await removing;
            if (!*alive)
                co_return;
            bumpAvatarRevision(profileId);
            auto patching = patchProfile(profileId, [remoteAt](const Profile &p) {
                Profile copy = p;
                copy.avatarToken.reset();
                copy.avatarUpdatedAt = remoteAt;
                return copy;
            });
            co_await patching;
        }
    });
    co_await mutation;
}

QCoro::Task<QList<RemoteProfileEntry>> ProfileProvider::discoverRemoteProfiles(bool includeKnown,
                                                                             std::optional<SyncSettings> settings) {
    std::shared_ptr<bool> alive = m_alive;
    std::unique_ptr<SyncRemote> remote = openRemote(settings);
    if (!remote)
        co_return QList<RemoteProfileEntry>();
    QList<RemoteProfileEntry> entries;
    std::exception_ptr failure;
    try {
        auto listing = ProfileSyncService::listRemoteProfiles(*remote);
        entries = co_await listing;
    } catch (...) {
        // C++ does not allow co_await inside a catch block. The error is therefore kept, the
        // target closed, and the error thrown again afterwards.
        failure = std::current_exception();
    }
    auto closing = closeQuietly(*remote);
    co_await closing;
    if (failure)
        std::rethrow_exception(failure);
    // Ids a target offers are checked before anything here uses them.
    QList<RemoteProfileEntry> kept;
    for (const RemoteProfileEntry &entry : std::as_const(entries)) {
        if (!isValidProfileId(entry.profileId))
            continue;
        // With A known here and A and B on the target, the default call returns B alone. Without
        // the provider there is no list to compare with, so the flag is tested before
        // profileById().
        if (!includeKnown && *alive && profileById(entry.profileId))
            continue;
        kept.append(entry);
    }
    co_return kept;
}

QCoro::Task<Profile> ProfileProvider::adoptRemoteProfile(RemoteProfileEntry entry,
                                                         std::optional<SyncSettings> settings) {
    requireValidProfileId(entry.profileId);
    std::shared_ptr<bool> alive = m_alive;
    Profile profile;
    // A profile already on this device is kept as it is; the name the target offers is not taken
    // over.
    if (const std::optional<Profile> known = profileById(entry.profileId)) {
        profile = *known;
    } else {
        profile.id = entry.profileId;
        const QString name = entry.profileName.trimmed();
        // A blank name is replaced by the id, so the new profile has something to show.
        profile.name = name.isEmpty() ? entry.profileId : name;
        profile.createdAt = DateTime::nowUtc(m_options.handles.clockRef());
        QList<Profile> next = m_profiles;
        next.append(profile);
        ProfileStore store(m_options.handles);
        auto saving = store.saveProfiles(next);
        co_await saving;
        if (!*alive)
            co_return profile;
        // The list changes in memory only after it was saved; if the save throws, the profile is
        // not added here.
        m_profiles = std::move(next);
    }
    if (settings) {
        auto storing = updateSyncSettingsFor(profile.id, *settings);
        co_await storing;
        if (!*alive)
            co_return profile;
    }
    emit changed();
    co_return profile;
}

QCoro::Task<std::optional<QString>> ProfileProvider::testConnection(SyncSettings settings, bool requireWrite) {
    std::unique_ptr<SyncRemote> remote;
    try {
        // The settings are passed explicitly, so a token refreshed during the test is not stored
        // for any profile.
        remote = openRemote(settings);
    } catch (const std::exception &e) {
        co_return errorText(e);
    }
    if (!remote)
        co_return kNotConfigured;
    std::optional<QString> message;
    try {
        auto probing = remote->probe(requireWrite);
        co_await probing;
    } catch (const std::exception &e) {
        // Held until the target is closed. A failure while closing is only logged and does not
        // turn a successful test into an error.
        message = errorText(e);
    }
    auto closing = closeQuietly(*remote);
    co_await closing;
    co_return message;
}

} // namespace kivo

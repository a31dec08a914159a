/*
 * Keeps the profile list, the active profile, the PIN locks and the photos in memory, and passes
 * changes on to short-lived store objects built from m_options. A change usually goes to the store
 * first, then into the members, and changed() follows. Renaming, deleting, setting a PIN and
 * changing a photo first pass requireUnlockedBy(). That check reads m_lockedProfileIds, which
 * starts empty, so bootstrap() has to run before it can refuse anything. A coroutine can outlive
 * the provider while it waits, so those that write members afterwards hold a copy of the shared
 * m_alive flag and test it first.
 */
#include "providers/profiles_provider.h"

#include "compat/signal_latch.h"
#include "core/errors.h"
#include "models/display_settings.h"
#include "models/iptv_source.h"
#include "services/diagnostics/kivo_log.h"
#include "services/storage/library_store.h"
#include "services/storage/profile_avatar_store.h"
#include "services/storage/profile_id.h"
#include "services/storage/profile_lock_store.h"
#include "services/storage/profile_store.h"
#include "services/storage/sync_settings_store.h"
#include "services/sync/sync_remote.h"

#include <QCryptographicHash>

namespace kivo {

namespace {

// One text for a missing and for a wrong PIN; requireUnlockedBy() does not tell the two apart.
const QString kIncorrectPin = QStringLiteral("Incorrect PIN");

} // namespace

ProfileProvider::ProfileProvider(QObject *parent) : ProfileProvider(Options{}, parent) {}

ProfileProvider::ProfileProvider(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)) {}

// Coroutines still waiting hold their own shared_ptr to the flag, so they can read the false after
// this object is gone.
ProfileProvider::~ProfileProvider() {
    *m_alive = false;
}

// A SHA-1 has 20 bytes, so 40 hexadecimal characters, of which the first 12 (48 bits) are kept.
// The same bytes give the same token, which lets a sync compare photos without their contents.
QString ProfileProvider::avatarTokenOf(const QByteArray &jpeg) {
    return QString::fromLatin1(QCryptographicHash::hash(jpeg, QCryptographicHash::Sha1).toHex().left(12));
}

// Static and built from the handles alone, so it works without a provider. The stored active id
// picks the library whose display settings are read; a std::exception on the way is logged and
// ends in nullopt.
QCoro::Task<std::optional<LayoutModePreference>>
ProfileProvider::loadSavedLayoutPreference(StoreHandles handles) {
    try {
        ProfileStore profiles(handles);
        auto activeTask = profiles.loadActiveProfileId();
        const QString activeId = co_await activeTask;
        LibraryStore library(activeId, handles.prefs, handles.secure, handles.clock);
        auto settingsTask = library.loadDisplaySettings();
        const DisplaySettings settings = co_await settingsTask;
        co_return settings.layoutMode;
    } catch (const std::exception &e) {
        KivoLog::w(QStringLiteral("profiles"), QStringLiteral("saved layout choice not read"), errorText(e));
    }
    co_return std::nullopt;
}

// Unlike activeProfileId(), which gives an empty string, this falls back to the default id, so
// that lock and sync lookups have a key even before a profile is active.
QString ProfileProvider::activeOrDefaultId() const {
    return m_activeProfile ? m_activeProfile->id : kDefaultProfileId;
}

QString ProfileProvider::activeProfileId() const {
    return m_activeProfile ? m_activeProfile->id : QString();
}

QString ProfileProvider::activeProfileName() const {
    return m_activeProfile ? m_activeProfile->name : QString();
}

// Hands out a copy, so the result stays valid when m_profiles is replaced during a later co_await.
std::optional<Profile> ProfileProvider::profileById(const QString &profileId) const {
    for (const Profile &p : m_profiles) {
        if (p.id == profileId)
            return p;
    }
    return std::nullopt;
}

ProfileAvatarStore ProfileProvider::avatarStore() const {
    return ProfileAvatarStore(m_options.avatarFolder);
}

// With no active profile, the lock of the default profile counts.
bool ProfileProvider::isActiveProfileLocked() const {
    return isProfileLocked(activeOrDefaultId());
}

// Both reads finish before the first member is written, so an error in either leaves the earlier
// state whole and changed() announces profiles and locks that belong together.
QCoro::Task<> ProfileProvider::bootstrap() {
    std::shared_ptr<bool> alive = m_alive;
    const StoreHandles handles = m_options.handles;
    ProfileStore store(handles);
    auto bootTask = store.loadBootstrap();
    const ProfileBootstrap boot = co_await bootTask;
    if (!*alive)
        co_return;
    QStringList ids;
    for (const Profile &p : boot.profiles)
        ids << p.id;
    ProfileLockStore locks(handles);
    auto lockedTask = locks.loadLockedIds(ids);
    const QStringList locked = co_await lockedTask;
    if (!*alive)
        co_return;
    m_profiles = boot.profiles;
    m_activeProfile.reset();
    for (const Profile &p : std::as_const(m_profiles)) {
        if (p.id == boot.activeProfileId) {
            m_activeProfile = p;
            break;
        }
    }
    // A stored active id that matches no profile falls back to the first in the list; with an
    // empty list there is no active profile.
    if (!m_activeProfile && !m_profiles.isEmpty())
        m_activeProfile = m_profiles.first();
    m_deviceId = boot.deviceId;
    m_lockedProfileIds = QSet<QString>(locked.begin(), locked.end());
    // Must follow the two assignments above, because isActiveProfileLocked() reads both the active
    // profile and the locked set. A locked active profile starts closed, so needsProfileUnlock()
    // is then true.
    m_activeUnlocked = !isActiveProfileLocked();
    m_loaded = true;
    emit changed();
}

QCoro::Task<Profile> ProfileProvider::createProfile(QString name) {
    std::shared_ptr<bool> alive = m_alive;
    ProfileStore store(m_options.handles);
    auto createTask = store.createProfile(name);
    const Profile created = co_await createTask;
    // The list is read back from the store instead of appended to here, so order and contents are
    // those that were saved.
    auto loadTask = store.loadProfiles();
    QList<Profile> profiles = co_await loadTask;
    if (!*alive)
        co_return created;
    m_profiles = std::move(profiles);
    // The entry spares setActiveProfile() a read of the settings store when it later switches to
    // this profile.
    m_syncSettingsById.insert(created.id, SyncSettings{});
    emit changed();
    co_return created;
}

QCoro::Task<Profile> ProfileProvider::createProfileWithSources(QString name, QList<IptvSource> sources) {
    // Copied before the wait, so the sources can still be saved if the provider is destroyed while
    // the profile is being created.
    const StoreHandles handles = m_options.handles;
    auto createTask = createProfile(name);
    const Profile created = co_await createTask;
    if (!sources.isEmpty()) {
        LibraryStore library(created.id, handles.prefs, handles.secure, handles.clock);
        auto saveTask = library.saveSources(sources);
        co_await saveTask;
    }
    co_return created;
}

// An unlocked profile passes at once and any PIN given is ignored. For a locked one the PIN is
// asked for even when it is the active profile and already open in this run: m_activeUnlocked
// plays no part here.
QCoro::Task<> ProfileProvider::requireUnlockedBy(QString profileId, std::optional<QString> pin) {
    if (!isProfileLocked(profileId))
        co_return;
    bool ok = false;
    if (pin) {
        ProfileLockStore locks(m_options.handles);
        auto verifyTask = locks.verifyPin(profileId, *pin);
        ok = co_await verifyTask;
    }
    if (!ok)
        throw UserFacingError(kIncorrectPin);
}

QCoro::Task<> ProfileProvider::renameProfile(QString profileId, QString name, std::optional<QString> pin) {
    // "  Anna " becomes "Anna". A name of blanks only returns here, before the id or the PIN is
    // looked at.
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        co_return;
    requireValidProfileId(profileId);
    auto unlockTask = requireUnlockedBy(profileId, pin);
    co_await unlockTask;
    auto patchTask = patchProfile(profileId, [trimmed](const Profile &p) {
        Profile copy = p;
        copy.name = trimmed;
        return copy;
    });
    co_await patchTask;
}

// Builds a new list with the transformed copy in the old position and saves it before m_profiles
// changes, so a failed save leaves memory untouched. An unknown id still saves the unchanged list
// and emits changed().
QCoro::Task<> ProfileProvider::patchProfile(QString profileId,
                                            std::function<Profile(const Profile &)> transform) {
    std::shared_ptr<bool> alive = m_alive;
    QList<Profile> next;
    next.reserve(m_profiles.size());
    std::optional<Profile> patched;
    for (const Profile &p : std::as_const(m_profiles)) {
        if (p.id == profileId) {
            patched = transform(p);
            next.append(*patched);
        } else {
            next.append(p);
        }
    }
    ProfileStore store(m_options.handles);
    auto saveTask = store.saveProfiles(next);
    co_await saveTask;
    if (!*alive)
        co_return;
    m_profiles = std::move(next);
    // m_activeProfile is a separate copy, not a reference into the list, so it has to be replaced
    // as well or the active name and photo token would stay old.
    if (patched && m_activeProfile && m_activeProfile->id == profileId)
        m_activeProfile = patched;
    emit changed();
}

QCoro::Task<> ProfileProvider::deleteProfile(QString profileId, std::optional<QString> pin) {
    if (profileId == kDefaultProfileId)
        co_return;
    requireValidProfileId(profileId);
    auto unlockTask = requireUnlockedBy(profileId, pin);
    co_await unlockTask;
    std::shared_ptr<bool> alive = m_alive;
    const StoreHandles handles = m_options.handles;

    // The profile's own data goes first and its list entry last. If a step throws, the profile is
    // still listed and the deletion can be repeated; the PIN is cleared after data, photo and sync
    // settings, so it holds until they are gone.
    LibraryStore library(profileId, handles.prefs, handles.secure, handles.clock);
    auto dataTask = library.deleteProfileData();
    co_await dataTask;
    ProfileAvatarStore avatars(m_options.avatarFolder);
    auto photoTask = avatars.remove(profileId);
    co_await photoTask;
    SyncSettingsStore syncStore(handles);
    auto syncTask = syncStore.remove(profileId);
    co_await syncTask;
    ProfileLockStore locks(handles);
    auto lockTask = locks.clearPin(profileId);
    co_await lockTask;
    // No early return here: without the provider only the members are skipped, and the entry is
    // still removed from the store below.
    if (*alive) {
        m_syncSettingsById.remove(profileId);
        QSet<QString> locked = m_lockedProfileIds;
        locked.remove(profileId);
        m_lockedProfileIds = std::move(locked);
    }

    ProfileStore store(handles);
    auto deleteTask = store.deleteProfile(profileId);
    QList<Profile> remaining = co_await deleteTask;
    if (!*alive)
        co_return;
    m_profiles = std::move(remaining);

    // Deleting the active profile needs a successor: the id the store now names, else the first
    // profile left. Its sync settings and lock state must follow, or those of the deleted profile
    // would remain in force.
    if (m_activeProfile && m_activeProfile->id == profileId) {
        auto activeTask = store.loadActiveProfileId();
        const QString activeId = co_await activeTask;
        if (!*alive)
            co_return;
        m_activeProfile = profileById(activeId);
        if (!m_activeProfile && !m_profiles.isEmpty())
            m_activeProfile = m_profiles.first();
        const QString id = activeOrDefaultId();
        if (!m_syncSettingsById.contains(id)) {
            auto settingsTask = syncStore.load(id);
            SyncSettings settings = co_await settingsTask;
            if (!*alive)
                co_return;
            m_syncSettingsById.insert(id, settings);
        }
        m_syncSettings = m_syncSettingsById.value(id);
        m_activeUnlocked = !isActiveProfileLocked();
    }
    emit changed();
}

QCoro::Task<> ProfileProvider::setActiveProfile(Profile profile) {
    std::shared_ptr<bool> alive = m_alive;
    const StoreHandles handles = m_options.handles;
    ProfileStore store(handles);
    auto saveTask = store.saveActiveProfileId(profile.id);
    co_await saveTask;
    if (!*alive)
        co_return;
    m_activeProfile = profile;
    // These results belong to the profile just left and would otherwise be shown for the new one.
    m_lastSyncedAt.reset();
    m_syncPhase.reset();
    m_lastSyncError.reset();
    m_syncStatus = ProfileSyncStatus::idle;
    if (!m_syncSettingsById.contains(profile.id)) {
        SyncSettingsStore syncStore(handles);
        auto settingsTask = syncStore.load(profile.id);
        SyncSettings settings = co_await settingsTask;
        if (!*alive)
            co_return;
        m_syncSettingsById.insert(profile.id, settings);
    }
    // The load above may have waited, and another switch can have happened meanwhile; the settings
    // are then cached but not made the active ones.
    if (m_activeProfile && m_activeProfile->id == profile.id)
        m_syncSettings = m_syncSettingsById.value(profile.id);
    m_activeUnlocked = true;
    emit changed();
}

void ProfileProvider::markProfileUnlocked() {
    if (m_activeUnlocked)
        return;
    m_activeUnlocked = true;
    emit changed();
}

// Only answers the question. Opening the active profile takes a separate markProfileUnlocked().
QCoro::Task<bool> ProfileProvider::verifyLockPin(QString profileId, QString pin) {
    ProfileLockStore locks(m_options.handles);
    auto verifyTask = locks.verifyPin(profileId, pin);
    co_return co_await verifyTask;
}

// A first PIN needs no current one, since requireUnlockedBy() lets an unlocked profile through.
QCoro::Task<> ProfileProvider::setLockPin(QString profileId, QString pin, std::optional<QString> currentPin) {
    requireValidProfileId(profileId);
    auto unlockTask = requireUnlockedBy(profileId, currentPin);
    co_await unlockTask;
    std::shared_ptr<bool> alive = m_alive;
    ProfileLockStore locks(m_options.handles);
    auto setTask = locks.setPin(profileId, pin);
    co_await setTask;
    if (!*alive)
        co_return;
    QSet<QString> locked = m_lockedProfileIds;
    locked.insert(profileId);
    m_lockedProfileIds = std::move(locked);
    // Whoever has just set the PIN is not asked for it again in this run.
    if (profileId == activeOrDefaultId())
        m_activeUnlocked = true;
    emit changed();
}

// Checks the PIN against the store, not against m_lockedProfileIds. Once the lock is cleared there
// the answer is true, even if the provider has gone meanwhile.
QCoro::Task<bool> ProfileProvider::clearLockPin(QString profileId, QString pin) {
    std::shared_ptr<bool> alive = m_alive;
    ProfileLockStore locks(m_options.handles);
    auto verifyTask = locks.verifyPin(profileId, pin);
    if (!co_await verifyTask)
        co_return false;
    auto clearTask = locks.clearPin(profileId);
    co_await clearTask;
    if (!*alive)
        co_return true;
    QSet<QString> locked = m_lockedProfileIds;
    locked.remove(profileId);
    m_lockedProfileIds = std::move(locked);
    if (profileId == activeOrDefaultId())
        m_activeUnlocked = true;
    emit changed();
    co_return true;
}

void ProfileProvider::bumpAvatarRevision(const QString &profileId) {
    m_avatarRevisions.insert(profileId, m_avatarRevisions.value(profileId, 0) + 1);
}

// Calls form a chain of latches: with A, B and C started in turn, B waits for A's latch and C for
// B's. The tail is swapped before the first co_await, so no two calls can wait on the same
// predecessor.
QCoro::Task<> ProfileProvider::serializeAvatarMutation(std::function<QCoro::Task<>()> action) {
    std::shared_ptr<SignalLatch> previous = m_avatarTail;
    auto mine = std::make_shared<SignalLatch>();
    m_avatarTail = mine;
    if (previous)
        co_await previous->wait();
    try {
        auto actionTask = action();
        co_await actionTask;
    } catch (...) {
        // Opened on failure too, otherwise the changes queued behind would wait forever.
        mine->open();
        throw;
    }
    mine->open();
}

QCoro::Task<bool> ProfileProvider::setProfilePhoto(QString profileId, QByteArray imageBytes,
                                                   std::optional<QString> pin) {
    requireValidProfileId(profileId);
    auto unlockTask = requireUnlockedBy(profileId, pin);
    co_await unlockTask;
    std::shared_ptr<bool> alive = m_alive;
    bool stored = false;
    // The lambda's captures live in the action parameter of serializeAvatarMutation() until it has
    // finished. `stored` may be captured by reference because this coroutine waits for that end.
    auto mutation = serializeAvatarMutation([this, alive, profileId, imageBytes, &stored]() -> QCoro::Task<> {
        if (!*alive)
            co_return;
        ProfileAvatarStore avatars(m_options.avatarFolder);
        auto saveTask = avatars.save(profileId, imageBytes);
        const std::optional<QByteArray> jpeg = co_await saveTask;
        if (!jpeg || !*alive)
            co_return;
        stored = true;
        // Counted before patchProfile() emits changed(), so a listener that asks for
        // avatarRevision() then gets the new number. The token comes from the bytes the store
        // returned, not from the input.
        bumpAvatarRevision(profileId);
        const QString token = avatarTokenOf(*jpeg);
        const DateTime now = DateTime::nowUtc(m_options.handles.clockRef());
        auto patchTask = patchProfile(profileId, [token, now](const Profile &p) {
            Profile copy = p;
            copy.avatarToken = token;
            copy.avatarUpdatedAt = now;
            return copy;
        });
        co_await patchTask;
    });
    co_await mutation;
    co_return stored;
}

QCoro::Task<> ProfileProvider::clearProfilePhoto(QString profileId, std::optional<QString> pin) {
    requireValidProfileId(profileId);
    auto unlockTask = requireUnlockedBy(profileId, pin);
    co_await unlockTask;
    std::shared_ptr<bool> alive = m_alive;
    auto mutation = serializeAvatarMutation([this, alive, profileId]() -> QCoro::Task<> {
        if (!*alive)
            co_return;
        ProfileAvatarStore avatars(m_options.avatarFolder);
        auto removeTask = avatars.remove(profileId);
        co_await removeTask;
        if (!*alive)
            co_return;
        bumpAvatarRevision(profileId);
        const DateTime now = DateTime::nowUtc(m_options.handles.clockRef());
        auto patchTask = patchProfile(profileId, [now](const Profile &p) {
            Profile copy = p;
            copy.avatarToken.reset();
            // A removal is stamped, not left without a time. If a photo is added and removed
            // during a sync, the token is empty as before, and the new time alone shows
            // applySyncedAvatar() that something happened.
            copy.avatarUpdatedAt = now;
            return copy;
        });
        co_await patchTask;
    });
    co_await mutation;
}

} // namespace kivo

#pragma once

#include "core/date_time.h"
#include "models/profile.h"
#include "models/sync_settings.h"
#include "platform/layout_mode_preference.h"
#include "services/storage/store_handles.h"
#include "services/sync/profile_sync_service.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

struct IptvSource;
class ProfileAvatarStore;
class SignalLatch;
class SyncRemote;
class SyncRemoteFactory;

enum class ProfileSyncStatus { idle, running, ok, failed };

// The one owner of the user profiles: the ordered list, the active profile,
// the lock PINs with the unlocked-in-this-run state of the active profile,
// and the profile photos with their revision counters. Lists and sets are
// replaced on change, never edited in place. A locked profile's name, photo,
// PIN and data change only with its PIN.
class ProfileProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString activeProfileId READ activeProfileId NOTIFY changed)
    Q_PROPERTY(QString activeProfileName READ activeProfileName NOTIFY changed)
    Q_PROPERTY(int profileCount READ profileCount NOTIFY changed)
    Q_PROPERTY(bool hasMultipleProfiles READ hasMultipleProfiles NOTIFY changed)
    Q_PROPERTY(bool needsProfileUnlock READ needsProfileUnlock NOTIFY changed)

public:
    struct Options {
        // Null members: the process-wide stores and clock.
        StoreHandles handles;
        // Empty: the application-support folder.
        QString avatarFolder;
        // Builds the sync targets; the program's own when null.
        SyncRemoteFactory *syncRemotes = nullptr;
    };

    explicit ProfileProvider(QObject *parent = nullptr);
    explicit ProfileProvider(Options options, QObject *parent = nullptr);
    ~ProfileProvider() override;

    // Reads the profiles, the active id, the device id and the locks.
    QCoro::Task<> bootstrap();

    const QList<Profile> &profiles() const { return m_profiles; }
    const std::optional<Profile> &activeProfile() const { return m_activeProfile; }
    bool loaded() const { return m_loaded; }
    const QString &deviceId() const { return m_deviceId; }
    QString activeProfileId() const;
    QString activeProfileName() const;
    int profileCount() const { return int(m_profiles.size()); }
    std::optional<Profile> profileById(const QString &profileId) const;

    // A new profile; it does not become active.
    QCoro::Task<Profile> createProfile(QString name);
    // The same with these sources in its library (none copied otherwise).
    QCoro::Task<Profile> createProfileWithSources(QString name, QList<IptvSource> sources);
    // A blank name changes nothing.
    QCoro::Task<> renameProfile(QString profileId, QString name, std::optional<QString> pin = std::nullopt);
    // Erases the profile's data, photo, sync settings and lock, then drops it;
    // "default" is never deleted.
    QCoro::Task<> deleteProfile(QString profileId, std::optional<QString> pin = std::nullopt);
    // Saves and activates; the caller checks the lock beforehand.
    QCoro::Task<> setActiveProfile(Profile profile);

    bool hasMultipleProfiles() const { return m_profiles.size() > 1; }
    Q_INVOKABLE bool isProfileLocked(const QString &profileId) const {
        return m_lockedProfileIds.contains(profileId);
    }
    bool isActiveProfileLocked() const;
    bool needsProfileUnlock() const { return isActiveProfileLocked() && !m_activeUnlocked; }
    // Notifies only when the profile was not unlocked yet.
    Q_INVOKABLE void markProfileUnlocked();

    QCoro::Task<bool> verifyLockPin(QString profileId, QString pin);
    // A new PIN of 4 to 8 digits; replacing an existing one needs the current PIN.
    QCoro::Task<> setLockPin(QString profileId, QString pin,
                             std::optional<QString> currentPin = std::nullopt);
    // False, and nothing changed, when the PIN is wrong.
    QCoro::Task<bool> clearLockPin(QString profileId, QString pin);

    // False when the bytes are no picture (the old photo stays).
    QCoro::Task<bool> setProfilePhoto(QString profileId, QByteArray imageBytes,
                                      std::optional<QString> pin = std::nullopt);
    QCoro::Task<> clearProfilePhoto(QString profileId, std::optional<QString> pin = std::nullopt);
    // The store of the profile photos.
    ProfileAvatarStore avatarStore() const;
    // How often the profile's photo changed in this run.
    Q_INVOKABLE int avatarRevision(const QString &profileId) const {
        return m_avatarRevisions.value(profileId, 0);
    }

    // Runs photo changes one after another; an error reaches the caller only
    // and does not stop the next change.
    QCoro::Task<> serializeAvatarMutation(std::function<QCoro::Task<>()> action);

    // Sync state of the active profile.
    const SyncSettings &syncSettings() const { return m_syncSettings; }
    ProfileSyncStatus syncStatus() const { return m_syncStatus; }
    const std::optional<QString> &syncPhase() const { return m_syncPhase; }
    const std::optional<DateTime> &lastSyncedAt() const { return m_lastSyncedAt; }
    const std::optional<QString> &lastSyncError() const { return m_lastSyncError; }
    const QStringList &lastChangedSections() const { return m_lastChangedSections; }

    // Every profile's sync settings from the secure store (the old shared
    // entry migrated first).
    QCoro::Task<> loadSyncSettings();
    // The loaded or set entry, else the defaults.
    SyncSettings syncSettingsFor(const QString &profileId) const;
    // The active profile's ("default" when none).
    QCoro::Task<> updateSyncSettings(SyncSettings settings);
    // Completes once stored (after the next frame or 64 ms).
    QCoro::Task<> updateSyncSettingsFor(QString profileId, SyncSettings settings);
    bool autoSyncEnabled() const { return m_syncSettings.syncOnOpen && m_syncSettings.isConfigured(); }
    // One sync of the active profile; true when it changed local data (with
    // `apply` false: when the target holds changes not applied). A call
    // during a run joins it. Never throws.
    QCoro::Task<bool> syncNow(bool apply = true);
    bool syncRunning() const { return bool(m_syncRun); }
    // The profiles on the target (given settings, else the active ones);
    // without includeKnown only those not on this device.
    QCoro::Task<QList<RemoteProfileEntry>> discoverRemoteProfiles(bool includeKnown = false,
                                                                  std::optional<SyncSettings> settings = std::nullopt);
    // The local profile of the entry (added when new); stores the settings
    // for it when given. Throws UserFacingError for an invalid id.
    QCoro::Task<Profile> adoptRemoteProfile(RemoteProfileEntry entry,
                                            std::optional<SyncSettings> settings = std::nullopt);
    // None when the target answers (and takes a write when asked), else the
    // message to show.
    QCoro::Task<std::optional<QString>> testConnection(SyncSettings settings, bool requireWrite = true);

    // The layout choice saved in the display settings of the stored active
    // profile, read at start-up before any profile is loaded; none when it
    // cannot be read. Never throws.
    static QCoro::Task<std::optional<LayoutModePreference>>
    loadSavedLayoutPreference(StoreHandles handles = {});

    // The first 12 lower-case hexadecimal characters of the SHA-1 of the bytes.
    static QString avatarTokenOf(const QByteArray &jpeg);

signals:
    void changed();

private:
    // Throws UserFacingError when the profile is locked and the PIN does not open it.
    QCoro::Task<> requireUnlockedBy(QString profileId, std::optional<QString> pin);
    QCoro::Task<> patchProfile(QString profileId, std::function<Profile(const Profile &)> transform);
    QString activeOrDefaultId() const;
    void bumpAvatarRevision(const QString &profileId);
    SyncRemoteFactory &syncRemotes();
    // The target of the given settings, else of the active ones (keeping
    // refreshed tokens for the active profile); null when not configured.
    std::unique_ptr<SyncRemote> openRemote(const std::optional<SyncSettings> &settings);
    QCoro::Task<bool> runSync(bool apply);
    QCoro::Task<> applySyncedAvatar(QString profileId, SyncOutcome outcome);
    void setSyncPhase(SyncPhase phase);
    // changed() after the next frame (at once without a frame scheduler).
    void notifyAfterFrame();

    Options m_options;
    QList<Profile> m_profiles;
    std::optional<Profile> m_activeProfile;
    bool m_loaded = false;
    QString m_deviceId;
    QSet<QString> m_lockedProfileIds;
    bool m_activeUnlocked = true;
    QHash<QString, int> m_avatarRevisions;
    std::shared_ptr<SignalLatch> m_avatarTail;

    SyncSettings m_syncSettings;
    QHash<QString, SyncSettings> m_syncSettingsById;
    ProfileSyncStatus m_syncStatus = ProfileSyncStatus::idle;
    std::optional<QString> m_syncPhase;
    std::optional<DateTime> m_lastSyncedAt;
    std::optional<QString> m_lastSyncError;
    QStringList m_lastChangedSections;
    struct SyncRun;
    std::shared_ptr<SyncRun> m_syncRun;
    std::unique_ptr<SyncRemoteFactory> m_ownRemotes;
    bool m_notifyQueued = false;

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kivo

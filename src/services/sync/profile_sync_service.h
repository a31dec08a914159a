#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/profile.h"
#include "services/storage/library_store.h"
#include "services/storage/profile_avatar_store.h"
#include "services/sync/profile_snapshot.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class Clock;
class SyncRemote;
class SyncSecretSealer;

// The progress of a run, as the profile holder shows it.
enum class SyncPhase { downloading, readingLocal, merging, uploading, applyingLibrary, applyingPrefs };
QString syncPhaseName(SyncPhase phase);

// What a successful run did.
struct SyncOutcome {
    bool pulled = false;
    bool pushed = false;
    DateTime syncedAt;
    // Written to the local stores in catalogue order; while applying is not
    // allowed, the sections waiting to be written.
    QStringList changedSections;
    bool avatarChanged = false;
    std::optional<DateTime> avatarUpdatedAt;
    std::optional<QString> avatarPhoto;
    std::optional<QString> localAvatarToken;
    std::optional<DateTime> localAvatarUpdatedAt;
};

// One document found on a target.
struct RemoteProfileEntry {
    QString profileId;
    QString profileName;
    DateTime updatedAt;
};

// Section values by name.
using SectionValues = QHash<QString, std::shared_ptr<const Json>>;

// The delay before an automatic sync after local changes: 8 s when urgent,
// 45 s without a previous sync, else what is left of 300 s after the last
// one, never less than 45 s.
std::chrono::milliseconds localDirtyAutoSyncDelay(const std::optional<DateTime> &lastSyncAt, const DateTime &now,
                                                  bool urgent);

// Brings one profile's document on a sync target and the profile's stores into
// agreement: reads the document with its revision, builds the local
// snapshot, merges, writes back with a compare-and-swap and applies what
// changed. One instance serves one run. Hashing, decoding, merging and
// encoding run on worker threads; everything else on the UI event loop.
class ProfileSyncService {
public:
    static constexpr int kAttempts = 4;
    static constexpr int kPhasePauseMs = 24;
    static inline const QString kLogTag = QStringLiteral("sync");
    static inline const QString kConflictMessage =
        QStringLiteral("Another device kept changing this profile while syncing. Try again.");
    // The secure entry of the profile that holds this device's sync passphrase.
    static inline const QString kPassphraseName = QStringLiteral("sync_passphrase");

    struct Options {
        LibraryStore store;
        Profile profile;
        QString deviceId;
        ProfileAvatarStore avatars;
        // The profile's latest record; the record the run started with when unset.
        std::function<Profile()> currentProfile;
        // Seals the secrets of the document; none keeps them on each device.
        std::optional<QString> passphrase;
        // The system clock when null.
        Clock *clock = nullptr;
    };

    explicit ProfileSyncService(Options options);
    ~ProfileSyncService();

    // Runs one sync; throws what the target and the stores throw, and
    // SyncRemoteException kConflictMessage after four attempts that did not settle.
    QCoro::Task<SyncOutcome> sync(SyncRemote &remote, bool allowApply,
                                  std::function<void(SyncPhase)> onPhase = {});
    // The documents in kivo/profiles with a valid profile id, newest first.
    static QCoro::Task<QList<RemoteProfileEntry>> listRemoteProfiles(SyncRemote &remote);

    // The passphrase stored for the profile; none when unset or blank.
    static QCoro::Task<std::optional<QString>> loadPassphrase(LibraryStore store);
    static QCoro::Task<> savePassphrase(LibraryStore store, QString passphrase);

    // The local snapshot; reads the sections unless they are given.
    QCoro::Task<ProfileSnapshot> buildSnapshot(DateTime now, std::optional<SectionValues> preloaded = std::nullopt);
    QCoro::Task<SectionValues> readSections();
    // Writes every section of `snapshot` that differs from `current`, stores the stamps.
    QCoro::Task<QStringList> applySnapshot(ProfileSnapshot snapshot, std::function<void(SyncPhase)> onPhase,
                                           SectionValues current);

    // The section hash of every catalogue name (absent values as null), on a worker.
    static QCoro::Task<QHash<QString, QString>> hashSections(SectionValues values);
    // Whether two history values differ in ids, playheads or tombstones.
    static bool historyPlayheadsOrTombstonesDiffer(const Json &current, const Json &incoming);

private:
    struct Stamp {
        QString hash;
        DateTime updatedAt;
    };
    using Stamps = QHash<QString, Stamp>;
    using Phase = std::function<void(SyncPhase)>;

    QCoro::Task<SyncOutcome> runSync(SyncRemote &remote, bool allowApply, Phase onPhase);
    QCoro::Task<> announce(const Phase &onPhase, SyncPhase phase);
    QCoro::Task<Stamps> loadStamps();
    QCoro::Task<> commitStamps();
    QCoro::Task<std::optional<QStringList>> applyOrSkip(ProfileSnapshot merged, bool allowApply,
                                                        ProfileSnapshot local, QHash<QString, QString> buildHashes,
                                                        MergeMode mode, Phase onPhase, ProfileSnapshot theirs);
    QCoro::Task<std::optional<QStringList>> applyWithoutClobbering(ProfileSnapshot merged, ProfileSnapshot local,
                                                                   QHash<QString, QString> buildHashes,
                                                                   MergeMode mode, Phase onPhase,
                                                                   ProfileSnapshot theirs);
    QCoro::Task<QStringList> sectionsNeedingDiskApply(ProfileSnapshot local, ProfileSnapshot merged,
                                                      QHash<QString, QString> buildHashes);
    QCoro::Task<> adoptStampsKeepingDiskHashes(ProfileSnapshot merged, QHash<QString, QString> buildHashes);
    QCoro::Task<> writeSection(QString name, std::shared_ptr<const Json> data);
    QCoro::Task<ProfileSnapshot> mergeAsync(MergeMode mode, ProfileSnapshot mine, ProfileSnapshot theirs);
    QCoro::Task<std::optional<ProfileSnapshot>> decodeSnapshot(QString text, ProfileSnapshot local);
    QCoro::Task<QString> encodeSnapshot(ProfileSnapshot snapshot);
    QCoro::Task<> preserveAside(SyncRemote &remote, QString text, DateTime startedAt);
    SyncOutcome outcome(const DateTime &startedAt, const ProfileSnapshot &local, bool pulled, bool pushed,
                        const ProfileSnapshot &merged, QStringList changed) const;
    Profile current() const;
    Clock &clock() const;

    Options m_options;
    std::optional<Stamps> m_stamps;
    std::shared_ptr<SyncSecretSealer> m_sealer;
};

} // namespace kivo

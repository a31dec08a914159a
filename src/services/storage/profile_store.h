#pragma once

#include "models/profile.h"
#include "services/storage/store_handles.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

namespace kivo {

// What start-up needs of the profile list.
struct ProfileBootstrap {
    QString activeProfileId;
    QString deviceId;
    QList<Profile> profiles;
};

// The installation-wide profile list ("profiles"), the active profile id
// ("active_profile_id") and this installation's sync device id
// ("sync_device_id"), in the preference store under plain keys.
class ProfileStore {
public:
    static inline const QString kProfilesKey = QStringLiteral("profiles");
    static inline const QString kActiveProfileIdKey = QStringLiteral("active_profile_id");
    static inline const QString kDeviceIdKey = QStringLiteral("sync_device_id");
    static inline const QString kDefaultProfileName = QStringLiteral("Me");

    explicit ProfileStore(StoreHandles handles = {}) : m_handles(handles) {}

    // The stored profiles in order, with a default profile "Me" put first when
    // none has the id "default" (not written). Unreadable entries and
    // profiles whose id isValidProfileId refuses are skipped; loading never writes.
    QCoro::Task<QList<Profile>> loadProfiles();
    QCoro::Task<> saveProfiles(QList<Profile> profiles);
    // A new profile with a random id; a blank name becomes "Profile <n>".
    QCoro::Task<Profile> createProfile(QString name);
    // "default" is never removed. Deleting the active profile makes "default" active.
    QCoro::Task<QList<Profile>> deleteProfile(QString profileId);
    // The stored id (trimmed) when it names a loaded profile, else "default".
    QCoro::Task<QString> loadActiveProfileId();
    QCoro::Task<> saveActiveProfileId(QString profileId);
    // Made (random UUID) and stored on first use, then never changed.
    QCoro::Task<QString> deviceId();
    QCoro::Task<ProfileBootstrap> loadBootstrap();

    // A new default profile created now (local time).
    static Profile makeDefaultProfile(const Clock &clock);
    static QString resolveActiveId(const std::optional<QString> &stored, const QList<Profile> &profiles);

private:
    StoreHandles m_handles;
};

} // namespace kivo

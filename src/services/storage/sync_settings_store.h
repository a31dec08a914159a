#pragma once

#include "models/sync_settings.h"
#include "services/storage/store_handles.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

namespace kivo {

// Each profile's profile-sync target in the secure entry
// "profile.<id>.sync_settings" (the profile "default" included), plus the
// migration of the old installation-wide entry "sync_settings". Loaded
// secrets are registered with the log redactor.
class SyncSettingsStore {
public:
    static inline const QString kEntryName = QStringLiteral("sync_settings");
    static inline const QString kLegacyKey = QStringLiteral("sync_settings");

    explicit SyncSettingsStore(StoreHandles handles = {}) : m_handles(handles) {}

    static QString entryKey(const QString &profileId) { return profileEntryKey(profileId, kEntryName); }

    // The profile's settings, else those of the old entry (copied into the
    // profile's entry), else the defaults. Never throws.
    QCoro::Task<SyncSettings> load(QString profileId);
    // Throws what the secure store throws and UserFacingError "Invalid profile id".
    QCoro::Task<> save(QString profileId, SyncSettings settings);
    // Failures are ignored.
    QCoro::Task<> remove(QString profileId);
    // Copies the old entry to every given profile without settings, then
    // deletes it. A failure ends it silently.
    QCoro::Task<> migrateLegacy(QStringList profileIds);

    // Settings of a stored text (secrets registered); throws on unusable text.
    static SyncSettings decode(const QString &text);

private:
    StoreHandles m_handles;
};

} // namespace kivo

#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

namespace kivo {

class Clock;
class PreferenceStore;
class SecureStore;

// The platform stores an installation-wide store works on; a null member
// means the process-wide one.
struct StoreHandles {
    PreferenceStore *prefs = nullptr;
    SecureStore *secure = nullptr;
    Clock *clock = nullptr;

    // Loaded.
    QCoro::Task<PreferenceStore *> preferences() const;
    QCoro::Task<SecureStore *> secureStore() const;
    Clock &clockRef() const;
};

// "profile.<id>.<name>": the key form of lock, parental and sync entries,
// the profile "default" included.
QString profileEntryKey(const QString &profileId, const QString &name);

} // namespace kivo

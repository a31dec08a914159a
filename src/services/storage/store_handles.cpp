/*
 * Resolves each handle to the store or clock it was given, or else to the process-wide one, and
 * builds the key of a profile's entry.
 */
#include "services/storage/store_handles.h"

#include "core/clock.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"

namespace kivo {

QCoro::Task<PreferenceStore *> StoreHandles::preferences() const {
    PreferenceStore *prefs = this->prefs;
    // A store given by the owner is loaded on each call before it is handed out, so callers can
    // read it at once.
    if (prefs) {
        auto step1 = prefs->load();
        co_await step1;
        co_return prefs;
    }
    QCoro::Task<PreferenceStore *> obtain = PreferenceStore::obtain();
    co_return co_await obtain;
}

QCoro::Task<SecureStore *> StoreHandles::secureStore() const {
    SecureStore *secure = this->secure;
    if (secure)
        co_return secure;
    QCoro::Task<SecureStore *> obtain = SecureStore::obtain();
    co_return co_await obtain;
}

Clock &StoreHandles::clockRef() const {
    return clock ? *clock : Clock::system();
}

QString profileEntryKey(const QString &profileId, const QString &name) {
    return QStringLiteral("profile.") + profileId + QLatin1Char('.') + name;
}

} // namespace kivo

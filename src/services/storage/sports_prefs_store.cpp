/*
 * Loads and saves one API key in the secure store. Loading tries the secure entry first and turns
 * to the older plaintext preference when that entry is blank or cannot be read; failures on either
 * way are logged and end in an empty key. Saving lets failures through to the caller. A key found
 * in the secure entry or newly saved is registered with the log redactor.
 */
#include "services/storage/sports_prefs_store.h"

#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/storage/legacy_sports_key.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"


namespace kivo {

namespace {

const QString kSportsPrefsStoreTag = QStringLiteral("store");

} // namespace

QCoro::Task<QString> SportsPrefsStore::loadApiKey() {
    // The copy lives in the coroutine frame, so nothing after a suspension reads the store
    // object's own members.
    const StoreHandles handles = m_handles;
    try {
        auto step1 = handles.secureStore();
        SecureStore *secure = co_await step1;
        auto step2 = secure->read(kApiKeyKey);
        const std::optional<QString> entry = co_await step2;
        const QString stored = entry.value_or(QString()).trimmed();
        if (!stored.isEmpty()) {
            LogRedactor::instance().registerSecret(stored);
            co_return stored;
        }
    } catch (const std::exception &e) {
        // The failure does not end the load; control goes on to the older copy below.
        KivoLog::w(kSportsPrefsStoreTag, QStringLiteral("sports key unreadable"), errorText(e));
    }
    try {
        // The older plaintext copy moves into the secure entry and leaves the
        // preference entry.
        auto step3 = handles.preferences();
        PreferenceStore *prefs = co_await step3;
        auto step4 = handles.secureStore();
        SecureStore *secure = co_await step4;
        auto move = moveLegacySportsApiKey(prefs, secure);
        const QString key = co_await move;
        co_return key;
    } catch (const std::exception &e) {
        KivoLog::w(kSportsPrefsStoreTag, QStringLiteral("old sports preferences unreadable"), errorText(e));
    }
    co_return QString();
}

QCoro::Task<> SportsPrefsStore::saveApiKey(QString key) {
    const StoreHandles handles = m_handles;
    const QString trimmed = key.trimmed();
    auto step5 = handles.secureStore();
    SecureStore *secure = co_await step5;
    // A blank key removes the entry, so the next load finds none there.
    if (trimmed.isEmpty()) {
        auto step6 = secure->remove(kApiKeyKey);
        co_await step6;
        co_return;
    }
    auto step7 = secure->write(kApiKeyKey, trimmed);
    co_await step7;
    LogRedactor::instance().registerSecret(trimmed);
}

} // namespace kivo

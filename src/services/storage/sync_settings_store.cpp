/*
 * Keeps each profile's sync settings as JSON text in the secure store and moves an older
 * installation-wide entry into the profiles' entries. That move happens in two ways: loading
 * copies the old entry for the one profile asked for, while the migration serves a list of
 * profiles and then deletes the old entry. Loading, removing and migrating log their failures and
 * go on; saving passes them to the caller.
 */
#include "services/storage/sync_settings_store.h"

#include "core/errors.h"
#include "core/json.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/storage/profile_id.h"
#include "services/storage/secure_store.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const QString kSyncSettingsStoreTag = QStringLiteral("store");

} // namespace

// Parse errors and a value that is no object leave as exceptions, which load turns into the
// defaults. Secrets are registered before the settings reach the caller, so later log lines can be
// redacted.
SyncSettings SyncSettingsStore::decode(const QString &text) {
    const Json object = Json::parse(text.toStdString());
    if (!object.is_object())
        throw DecodeError(QStringLiteral("sync settings are not an object"));
    SyncSettings settings = SyncSettings::fromJson(object);
    LogRedactor::instance().registerSecrets(settings.secretValues());
    return settings;
}

QCoro::Task<SyncSettings> SyncSettingsStore::load(QString profileId) {
    const StoreHandles handles = m_handles;
    try {
        // Inside the try, so an invalid id gives the defaults here, whereas save throws for it.
        requireValidProfileId(profileId);
        auto step1 = handles.secureStore();
        SecureStore *secure = co_await step1;
        const QString key = entryKey(profileId);
        auto step2 = secure->read(key);
        const std::optional<QString> own = co_await step2;
        // An entry that exists but holds empty text counts as no settings.
        if (own && !own->isEmpty())
            co_return decode(*own);
        auto step3 = secure->read(kLegacyKey);
        const std::optional<QString> legacy = co_await step3;
        if (!legacy || legacy->isEmpty())
            co_return SyncSettings();
        // The old text is copied as it stands, before it is decoded. The old entry stays, because
        // other profiles may still need it.
        auto step4 = secure->write(key, *legacy);
        co_await step4;
        co_return decode(*legacy);
    } catch (const std::exception &e) {
        KivoLog::w(kSyncSettingsStoreTag, QStringLiteral("sync settings unreadable, using defaults"),
                   errorText(e));
    }
    co_return SyncSettings();
}

QCoro::Task<> SyncSettingsStore::save(QString profileId, SyncSettings settings) {
    const StoreHandles handles = m_handles;
    requireValidProfileId(profileId);
    auto step5 = handles.secureStore();
    SecureStore *secure = co_await step5;
    auto step6 = secure->write(entryKey(profileId), QString::fromStdString(settings.toJson().dump()));
    co_await step6;
}

QCoro::Task<> SyncSettingsStore::remove(QString profileId) {
    const StoreHandles handles = m_handles;
    // Save refuses such an id, so there is no entry of this store to delete.
    if (!isValidProfileId(profileId))
        co_return;
    try {
        auto step7 = handles.secureStore();
        SecureStore *secure = co_await step7;
        auto step8 = secure->remove(entryKey(profileId));
        co_await step8;
    } catch (const std::exception &e) {
        KivoLog::w(kSyncSettingsStoreTag, QStringLiteral("sync settings not deleted"), errorText(e));
    }
}

QCoro::Task<> SyncSettingsStore::migrateLegacy(QStringList profileIds) {
    const StoreHandles handles = m_handles;
    try {
        auto step9 = handles.secureStore();
        SecureStore *secure = co_await step9;
        auto step10 = secure->read(kLegacyKey);
        const std::optional<QString> legacy = co_await step10;
        if (!legacy || legacy->isEmpty())
            co_return;
        for (const QString &id : std::as_const(profileIds)) {
            if (!isValidProfileId(id))
                continue;
            auto step11 = secure->read(entryKey(id));
            const std::optional<QString> own = co_await step11;
            // A profile that has its own settings keeps them.
            if (!own || own->isEmpty()) {
                auto copy = secure->write(entryKey(id), *legacy);
                co_await copy;
            }
        }
        // Deleted last: a failure during the copies leaves the old entry in place, and a later run
        // skips the profiles already served and goes on with the others.
        auto step12 = secure->remove(kLegacyKey);
        co_await step12;
    } catch (const std::exception &e) {
        KivoLog::w(kSyncSettingsStoreTag, QStringLiteral("sync settings migration stopped"), errorText(e));
    }
}

} // namespace kivo

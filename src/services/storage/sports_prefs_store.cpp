#include "services/storage/sports_prefs_store.h"

#include "core/json.h"
#include "services/diagnostics/kivo_log.h"
#include "services/diagnostics/log_redactor.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

const QString kTag = QStringLiteral("store");

} // namespace

QCoro::Task<QString> SportsPrefsStore::loadApiKey() {
    SportsPrefsStore self = *this;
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
        KivoLog::w(kTag, QStringLiteral("sports key unreadable"), errorText(e));
    }
    try {
        auto step3 = handles.preferences();
        PreferenceStore *prefs = co_await step3;
        const std::optional<QString> old = prefs->getString(kLegacyPrefsKey);
        if (!old || old->isEmpty())
            co_return QString();
        const Json object = Json::parse(old->toStdString());
        if (!object.is_object())
            co_return QString();
        const auto it = object.find("apiKey");
        if (it == object.end() || !it->is_string())
            co_return QString();
        const QString key = QString::fromStdString(it->get<std::string>()).trimmed();
        if (key.isEmpty())
            co_return QString();
        LogRedactor::instance().registerSecret(key);
        auto step4 = self.saveApiKey(key);
        co_await step4;
        co_return key;
    } catch (const std::exception &e) {
        KivoLog::w(kTag, QStringLiteral("old sports preferences unreadable"), errorText(e));
    }
    co_return QString();
}

QCoro::Task<> SportsPrefsStore::saveApiKey(QString key) {
    const StoreHandles handles = m_handles;
    const QString trimmed = key.trimmed();
    auto step5 = handles.secureStore();
    SecureStore *secure = co_await step5;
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

/*
 * Moves the key in an order that does not lose it: the secure write comes first, and the
 * preference entry is rewritten only afterwards. A later run finds no such member and returns
 * early.
 */
#include "services/storage/legacy_sports_key.h"

#include "core/json.h"
#include "services/diagnostics/log_redactor.h"
#include "services/storage/library_store.h"
#include "services/storage/library_store_entries.h"
#include "services/storage/library_store_state.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"

#include <nlohmann/json.hpp>

namespace kivo {

QCoro::Task<QString> moveLegacySportsApiKey(PreferenceStore *prefs, SecureStore *secure) {
    co_await prefs->load();
    const QString legacyKey = LibraryStore::kLegacySportsPrefsKey;
    const std::optional<QString> text = prefs->getString(legacyKey);
    if (!text)
        co_return QString();
    Json value = parseJsonOrDiscarded(*text);
    if (!value.is_object() || !value.contains("apiKey"))
        co_return QString();

    const Json &member = value["apiKey"];
    const QString key =
        member.is_string() ? QString::fromStdString(member.get<std::string>()).trimmed() : QString();
    QString moved;
    if (!key.isEmpty()) {
        const std::optional<QString> held = co_await secure->read(kSportsApiKeyName);
        // A non-blank key already held wins; the old one is then dropped and the result stays
        // empty.
        if (!held || held->trimmed().isEmpty()) {
            co_await secure->write(kSportsApiKeyName, key);
            moved = key;
        }
        LogRedactor::instance().registerSecret(key);
    }
    // Blank and non-text members are removed too. `member` refers into `value` and must not be
    // used after this.
    value.erase("apiKey");
    co_await prefs->setString(legacyKey, compactJsonText(value));
    co_return moved;
}

} // namespace kivo

#pragma once

#include "services/storage/store_handles.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace kivo {

// The sports fixtures service API key, one for the installation, in the
// secure entry "sports_thesportsdb_api_key"; the old preference
// "sports_prefs_v1" ("apiKey") is read when the entry is empty.
class SportsPrefsStore {
public:
    static inline const QString kApiKeyKey = QStringLiteral("sports_thesportsdb_api_key");
    static inline const QString kLegacyPrefsKey = QStringLiteral("sports_prefs_v1");

    explicit SportsPrefsStore(StoreHandles handles = {}) : m_handles(handles) {}

    // Trimmed; empty when none. Never throws.
    QCoro::Task<QString> loadApiKey();
    // Trimmed; a blank key deletes the entry. Throws what the secure store throws.
    QCoro::Task<> saveApiKey(QString key);

private:
    StoreHandles m_handles;
};

} // namespace kivo

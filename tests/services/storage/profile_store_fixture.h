#pragma once

#include "core/clock.h"
#include "core/json.h"
#include "models/media_item.h"
#include "services/storage/app_documents.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

namespace kivo::test {

inline const QString kOtherProfile = QStringLiteral("5d1e2f30-4a5b-4c6d-9e7f-8a9b0c1d2e3f");

inline QString prefixedKey(const QString &profileId, const QString &key) {
    return QStringLiteral("profile.") + profileId + QLatin1Char('.') + key;
}

inline MediaItem makeItem(const QString &id, MediaKind kind = MediaKind::vod,
                          MediaOrigin origin = MediaOrigin::url) {
    return MediaItem(id, QStringLiteral("Title ") + id, QStringLiteral("http://media.test/") + id, kind,
                     origin);
}

inline QStringList itemIds(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &item : items)
        out << item.id;
    return out;
}

// A profile's stores on a temporary data folder and preference file.
class ProfileStoresFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AppDocuments::resetForTesting();
        docs = dir.mkdir(QStringLiteral("Documents"));
        const QString folder = docs;
        AppDocuments::setDocumentsFolderProvider([folder] { return folder; });
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
    }
    void TearDown() override {
        runTask(prefs->flush());
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
    LibraryStore store(const QString &id = QString()) {
        return LibraryStore(id, prefs.get(), &secure, &clock);
    }
    void setText(const QString &key, const QString &text) { runTask(prefs->setString(key, text)); }
    std::optional<QString> text(const QString &key) { return prefs->getString(key); }

    TempDir dir;
    QString docs;
    std::unique_ptr<PreferenceStore> prefs;
    MemorySecureStore secure;
    ManualClock clock;
};

} // namespace kivo::test

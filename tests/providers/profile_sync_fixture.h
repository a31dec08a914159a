#pragma once

// A profile holder on real stores in a temporary folder with a folder sync
// target, and a second device of the profile "default" on the same target.

#include "core/clock.h"
#include "models/sync_settings.h"
#include "providers/profiles_provider.h"
#include "services/storage/app_documents.h"
#include "services/storage/library_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "services/storage/sync_settings_store.h"
#include "services/sync/local_folder_remote.h"
#include "services/sync/sync_test_device.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QDir>
#include <gtest/gtest.h>
#include <memory>

namespace kivo::test {

class ProfileSyncFixture : public ::testing::Test {
protected:
    void SetUp() override {
        AppDocuments::resetForTesting();
        const QString docs = dir.mkdir(QStringLiteral("Documents"));
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        target = dir.mkdir(QStringLiteral("target"));
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
        runTask(prefs->load());
        provider = std::make_unique<ProfileProvider>(
            ProfileProvider::Options{handles(), dir.filePath(QStringLiteral("support"))});
        runTask(provider->bootstrap());
    }
    void TearDown() override {
        provider.reset();
        runTask(prefs->flush());
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
    StoreHandles handles() { return StoreHandles{prefs.get(), &secure, &clock}; }
    LibraryStore store(const QString &id = QStringLiteral("default")) {
        return LibraryStore(id, prefs.get(), &secure, &clock);
    }
    SyncSettings folderSettings(bool syncOnOpen = true) const {
        SyncSettings s;
        s.backend = SyncBackend::folder;
        s.folderPath = target;
        s.syncOnOpen = syncOnOpen;
        return s;
    }
    // Stores the target for the profile and loads it as the app does.
    void configure(const SyncSettings &settings, const QString &id = QStringLiteral("default")) {
        runTask(SyncSettingsStore(handles()).save(id, settings));
        runTask(provider->loadSyncSettings());
    }
    // Runs a task whose writes wait for the next frame or 64 ms on the clock.
    template <typename T> T runAdvancing(QCoro::Task<T> task) {
        std::optional<T> out;
        std::exception_ptr error;
        auto drive = [&]() -> QCoro::Task<> {
            try {
                out = co_await task;
            } catch (...) {
                error = std::current_exception();
            }
        };
        auto driving = drive();
        const bool done = runUntil([&] {
            clock.advanceMs(64);
            return out.has_value() || error;
        });
        if (error)
            std::rethrow_exception(error);
        EXPECT_TRUE(done);
        return std::move(*out);
    }
    // The other device changes the favourites and syncs them to the target.
    void otherDeviceFavours(const QStringList &ids) {
        runTask(other.store.saveFavoriteChannelIds(ids));
        LocalFolderRemote remote(target);
        other.sync(remote);
    }

    TempDir dir;
    QString target;
    ManualClock clock;
    MemorySecureStore secure;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<ProfileProvider> provider;
    Device other{QStringLiteral("device-b")};
};

} // namespace kivo::test

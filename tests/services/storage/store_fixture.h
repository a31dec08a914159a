#pragma once

#include "core/clock.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "services/storage/store_handles.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <memory>

namespace kivo::test {

// A preference file in a temporary folder, an in-memory secure store and a
// manual clock, as the installation-wide stores take them.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
    }
    void TearDown() override { runTask(prefs->flush()); }

    StoreHandles handles() { return StoreHandles{prefs.get(), &secure, &clock}; }
    void setText(const QString &key, const QString &text) { runTask(prefs->setString(key, text)); }

    TempDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    MemorySecureStore secure;
    ManualClock clock;
};

} // namespace kivo::test

#pragma once

#include "core/clock.h"
#include "providers/profiles_provider.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/app_documents.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "widgets/app_modal.h"

#include <gtest/gtest.h>
#include <memory>

namespace kivo::test {

inline const QString kProfilePin = QStringLiteral("4821");
inline const QString kParentalPin = QStringLiteral("1357");

// The real preference file and encrypted secure store in a temporary folder,
// with a manual clock, for the profiles and the parental lock.
struct LockStores {
    void setUpStores() {
        AppDocuments::resetForTesting();
        const QString docs = dir.mkdir(QStringLiteral("Documents"));
        AppDocuments::setDocumentsFolderProvider([docs] { return docs; });
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("support/preferences.json")));
        runTask(prefs->load());
        secure = std::make_unique<EncryptedFileSecureStore>(dir.filePath(QStringLiteral("support")));
        restartProfiles();
    }
    void tearDownStores() {
        parental.reset();
        profiles.reset();
        runTask(prefs->flush());
        AppDocuments::setDocumentsFolderProvider(nullptr);
        AppDocuments::resetForTesting();
    }
    StoreHandles handles() { return StoreHandles{prefs.get(), secure.get(), &clock}; }
    // A fresh provider over the same stores, bootstrapped: locked profiles
    // need their PIN again.
    void restartProfiles() {
        profiles = std::make_unique<ProfileProvider>(
            ProfileProvider::Options{handles(), dir.filePath(QStringLiteral("support"))});
        runTask(profiles->bootstrap());
    }
    void lockProfile(const QString &profileId) { runTask(profiles->setLockPin(profileId, kProfilePin)); }
    // A parental lock of the default profile; loaded unless asked not to.
    ParentalLockProvider &makeParental(bool load = true) {
        parental = std::make_unique<ParentalLockProvider>(QStringLiteral("default"), handles());
        if (load)
            runTask(parental->load());
        return *parental;
    }
    TempDir dir;
    ManualClock clock;
    std::unique_ptr<PreferenceStore> prefs;
    std::unique_ptr<SecureStore> secure;
    std::unique_ptr<ProfileProvider> profiles;
    std::unique_ptr<ParentalLockProvider> parental;
};

class LockFixture : public ::testing::Test, protected LockStores {
protected:
    void SetUp() override { setUpStores(); }
    void TearDown() override { tearDownStores(); }
    // The model of the modal on top.
    template <typename T> T *topModel() const {
        if (modals.rowCount() == 0)
            return nullptr;
        const QModelIndex index = modals.index(modals.rowCount() - 1);
        return qobject_cast<T *>(modals.data(index, AppModalHost::ModelRole).value<QObject *>());
    }

    AppModalHost modals;
};

} // namespace kivo::test

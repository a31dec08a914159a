/*
 * Checks how parental control settings and the PIN are kept per profile: the settings in a real
 * PreferenceStore on a temporary file, the PIN in an in-memory secure store. A test asks the
 * fixture for a store by profile id, changes it, then looks at the result through the store or
 * straight in the two backing stores. Looking from both sides fixes the entry names and stored
 * form as well as the behaviour. Stores made for different ids in one test share the same backing,
 * which is what lets the tests show that profiles do not mix.
 */
#include "services/storage/parental_controls_store.h"

#include "core/clock.h"
#include "core/errors.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;

namespace {

const QString kA = QStringLiteral("0b6c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3");

class ParentalControlsStoreTest : public ::testing::Test {
protected:
    // No load() is run: the directory is fresh, so there is no file to read and the preferences
    // start empty.
    void SetUp() override {
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("p.json")));
    }
    // Finishes outstanding writes while the directory still exists.
    void TearDown() override { runTask(prefs->flush()); }
    ParentalControlsStore store(const QString &id) {
        return ParentalControlsStore(id, {prefs.get(), &secure, &clock});
    }

    // Declared before prefs so that it is destroyed after it; the preference file lives in this
    // directory.
    kivo::test::TempDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    MemorySecureStore secure;
    ManualClock clock;
};

} // namespace

TEST_F(ParentalControlsStoreTest, FreshProfileReadsDefaults) {
    ParentalControlsStore s = store(QStringLiteral("default"));
    EXPECT_TRUE(runTask(s.loadHiddenSourceIds()).isEmpty());
    EXPECT_TRUE(runTask(s.loadHiddenLiveCategoryIds()).isEmpty());
    EXPECT_TRUE(runTask(s.loadHiddenLiveCategoryNames()).isEmpty());
    // The two flags have opposite defaults: hiding adult sources starts on, locking on resume
    // starts off.
    EXPECT_TRUE(runTask(s.loadHideSourceAdult()));
    EXPECT_FALSE(runTask(s.loadLockOnResume()));
    EXPECT_FALSE(runTask(s.hasPin()));
    // With no PIN set, verification answers false instead of accepting or throwing.
    EXPECT_FALSE(runTask(s.verifyPin(QStringLiteral("1234"))));
}

TEST_F(ParentalControlsStoreTest, ProfilesKeepSeparatePrefixedEntries) {
    ParentalControlsStore d = store(QStringLiteral("default"));
    ParentalControlsStore a = store(kA);
    // Given out of sorted order on purpose, so the comparison below also shows that the list order
    // is kept.
    runTask(d.saveHiddenSourceIds({QStringLiteral("s2"), QStringLiteral("s1")}));
    runTask(d.saveHideSourceAdult(false));
    runTask(a.saveLockOnResume(true));
    runTask(a.saveHiddenLiveCategoryIds({QStringLiteral("c1")}));

    EXPECT_EQ(prefs->getStringList(QStringLiteral("profile.default.hidden_source_ids")),
              (QStringList{QStringLiteral("s2"), QStringLiteral("s1")}));
    EXPECT_EQ(prefs->getBool(QStringLiteral("profile.default.parental_hide_source_adult")), false);
    // The default profile gets a prefix like the others; nothing is written under the bare name.
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("hidden_source_ids")));
    EXPECT_EQ(prefs->getBool(QStringLiteral("profile.") + kA + QStringLiteral(".parental_lock_on_resume")),
              true);

    // Each profile still reads its own defaults for what the other one changed: d turned adult
    // hiding off, yet a reads true.
    EXPECT_TRUE(runTask(a.loadHiddenSourceIds()).isEmpty());
    EXPECT_TRUE(runTask(a.loadHideSourceAdult()));
    EXPECT_FALSE(runTask(d.loadLockOnResume()));
    EXPECT_EQ(runTask(a.loadHiddenLiveCategoryIds()), QStringList{QStringLiteral("c1")});
}

TEST_F(ParentalControlsStoreTest, CategoryNamesKeepStringMembersOnly) {
    ParentalControlsStore s = store(kA);
    const QString key = s.key(ParentalControlsStore::kHiddenLiveCategoryNamesName);
    // Written past the store to get value kinds it would not save itself. The number under c1 and
    // the null under c4 are dropped singly, while c2 and c3 survive.
    runTask(prefs->setString(key, QStringLiteral(R"({"c2":"Sports","c1":7,"c3":"News","c4":null})")));
    EXPECT_EQ(runTask(s.loadHiddenLiveCategoryNames()),
              (StringMap{{QStringLiteral("c2"), QStringLiteral("Sports")},
                         {QStringLiteral("c3"), QStringLiteral("News")}}));
    // Covers text that does not parse and an array, which is valid JSON but not an object. Both
    // read as an empty map.
    for (const QString &broken : {QStringLiteral("nope"), QStringLiteral("[\"a\"]"), QString()}) {
        runTask(prefs->setString(key, broken));
        EXPECT_TRUE(runTask(s.loadHiddenLiveCategoryNames()).isEmpty()) << broken.toStdString();
        EXPECT_EQ(prefs->getString(key), broken); // not repaired
    }
    runTask(s.saveHiddenLiveCategoryNames(
        {{QStringLiteral("z"), QStringLiteral("Zed")}, {QStringLiteral("a"), QStringLiteral("Ay")}}));
    // The entries keep the order they were given in, z before a; sorting by key would turn them
    // round.
    EXPECT_EQ(prefs->getString(key), QStringLiteral(R"({"z":"Zed","a":"Ay"})"));
    runTask(s.saveHiddenLiveCategoryNames({}));
    // Saving an empty map removes the entry instead of storing an empty object.
    EXPECT_FALSE(prefs->containsKey(key));
    EXPECT_TRUE(runTask(s.loadHiddenLiveCategoryNames()).isEmpty());
}

TEST_F(ParentalControlsStoreTest, PinLifecycle) {
    ParentalControlsStore s = store(QStringLiteral("default"));
    // The spaces are trimmed before the PIN is stored, so the bare 9876 verifies below.
    runTask(s.setPin(QStringLiteral(" 9876 ")));
    EXPECT_TRUE(secure.entries().contains(QStringLiteral("profile.default.parental_pin_v1")));
    EXPECT_TRUE(runTask(s.hasPin()));
    EXPECT_TRUE(runTask(s.verifyPin(QStringLiteral("9876"))));
    EXPECT_FALSE(runTask(s.verifyPin(QStringLiteral("9875"))));
    EXPECT_FALSE(runTask(store(kA).hasPin()));

    try {
        runTask(s.setPin(QStringLiteral("123")));
        FAIL();
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("PIN must be 4\u20138 digits"));
    }
    // The refused PIN must not have replaced or removed the one set earlier.
    EXPECT_TRUE(runTask(s.verifyPin(QStringLiteral("9876"))));

    runTask(s.clearPin());
    EXPECT_FALSE(runTask(s.hasPin()));
    EXPECT_FALSE(runTask(s.verifyPin(QStringLiteral("9876"))));
}

TEST_F(ParentalControlsStoreTest, InvalidProfileIdIsRefused) {
    // Building a store with a bad id raises nothing; the refusal comes with the load or setPin.
    ParentalControlsStore s = store(QStringLiteral("../x"));
    EXPECT_THROW(runTask(s.loadHiddenSourceIds()), UserFacingError);
    EXPECT_THROW(runTask(s.setPin(QStringLiteral("1234"))), UserFacingError);
    // The id is refused before anything reaches the secure store.
    EXPECT_TRUE(secure.entries().isEmpty());
}

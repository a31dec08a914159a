/*
 * Covers the PIN lock of profiles: a record in the secure store, a flag in the preferences, and a
 * growing wait after wrong PINs. The first tests set, verify and clear PINs and inspect the
 * entries on both sides, including cases where record and flag disagree. The later ones start a
 * verification without waiting for it, move a manual clock and watch when the answer arrives. The
 * failure count lives in the secure store and not in the object, so the tests can create a new
 * store for each call.
 */
#include "services/storage/profile_lock_store.h"

#include "core/errors.h"
#include "services/storage/pin_attempt_guard.h"
#include "store_fixture.h"

#include <chrono>

using namespace kivo;
using namespace std::chrono_literals;
using kivo::test::runTask;
using kivo::test::runUntil;

namespace {

const QString kLockA = QStringLiteral("0b6c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3");
const QString kB = QStringLiteral("1c7d2e3f-4051-4b6c-9d7e-8f90a1b2c3d4");

QString entry(const QString &id, const QString &name) {
    return QStringLiteral("profile.") + id + u'.' + name;
}

// Puts the answer into a slot that a test can poll while the verification is still waiting. An
// empty slot means no answer yet, which differs from the answer false. The slot is shared so that
// it still exists if the test ends before the task does.
QCoro::Task<> startInto(QCoro::Task<bool> task, std::shared_ptr<std::optional<bool>> out) {
    *out = co_await task;
}

class ProfileLockStoreTest : public kivo::test::StoreFixture {
protected:
    // Returns a new object on each call; what carries over between calls is only what the handles
    // lead to.
    ProfileLockStore store() { return ProfileLockStore(handles()); }
};

} // namespace

TEST_F(ProfileLockStoreTest, SetVerifyClearUsePrefixedEntriesForEveryProfile) {
    ProfileLockStore s = store();
    for (const QString &id : {QStringLiteral("default"), kLockA}) {
        runTask(s.setPin(id, QStringLiteral(" 1234 ")));
        EXPECT_TRUE(secure.entries().contains(entry(id, QStringLiteral("lock_pin_v1"))));
        EXPECT_EQ(prefs->getBool(entry(id, QStringLiteral("has_lock_pin"))), true);
        EXPECT_TRUE(runTask(s.verifyPin(id, QStringLiteral("1234"))));
        EXPECT_FALSE(runTask(s.verifyPin(id, QStringLiteral("4321"))));
    }
    EXPECT_FALSE(runTask(s.verifyPin(kB, QStringLiteral("1234"))));
    // The result keeps the order of the ids passed in and leaves out kB, which has no PIN.
    EXPECT_EQ(runTask(s.loadLockedIds({QStringLiteral("default"), kB, kLockA})),
              (QStringList{QStringLiteral("default"), kLockA}));

    runTask(s.clearPin(kLockA));
    // Clearing has to remove both entries; a flag left behind would lock the profile again
    // whenever the secure store cannot be read.
    EXPECT_FALSE(secure.entries().contains(entry(kLockA, QStringLiteral("lock_pin_v1"))));
    EXPECT_FALSE(prefs->containsKey(entry(kLockA, QStringLiteral("has_lock_pin"))));
    EXPECT_FALSE(runTask(s.verifyPin(kLockA, QStringLiteral("1234"))));
    EXPECT_EQ(runTask(s.loadLockedIds({kLockA, QStringLiteral("default")})),
              QStringList{QStringLiteral("default")});
}

TEST_F(ProfileLockStoreTest, WrongShapeWritesNothingAndKeepsOldPin) {
    ProfileLockStore s = store();
    runTask(s.setPin(kLockA, QStringLiteral("2468")));
    try {
        runTask(s.setPin(kLockA, QStringLiteral("12")));
        FAIL();
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("PIN must be 4\u20138 digits"));
    }
    EXPECT_THROW(runTask(s.setPin(kB, QStringLiteral("12ab"))), UserFacingError);
    // A refused first PIN must leave neither a record nor a flag, so kB does not become locked by
    // the attempt.
    EXPECT_FALSE(secure.entries().contains(entry(kB, QStringLiteral("lock_pin_v1"))));
    EXPECT_FALSE(prefs->containsKey(entry(kB, QStringLiteral("has_lock_pin"))));
    EXPECT_TRUE(runTask(s.verifyPin(kLockA, QStringLiteral("2468"))));
}

TEST_F(ProfileLockStoreTest, SecureRecordDecidesWhetherLocked) {
    ProfileLockStore s = store();
    runTask(s.setPin(kLockA, QStringLiteral("2468")));
    // Removing or falsifying the preference flag does not unlock the profile.
    runTask(prefs->setBool(entry(kLockA, QStringLiteral("has_lock_pin")), false));
    runTask(prefs->remove(entry(kB, QStringLiteral("has_lock_pin"))));
    // A flag without any record cannot be unlocked, so it does not lock.
    runTask(prefs->setBool(entry(kB, QStringLiteral("has_lock_pin")), true));
    // kLockA counts as locked by its record although its flag says false, kB does not although its
    // flag says true, and the invalid id is left out without an error.
    EXPECT_EQ(runTask(s.loadLockedIds({kLockA, kB, QStringLiteral("../x")})), QStringList{kLockA});

    // When the secure store cannot be read, the flag is what is left.
    secure.setFailing(true);
    // The answer turns round, because only the flags can be read now: false for kLockA, true for
    // kB.
    EXPECT_EQ(runTask(s.loadLockedIds({kLockA, kB})), QStringList{kB});
}

TEST_F(ProfileLockStoreTest, MalformedRecordAndInvalidIdVerifyFalse) {
    ProfileLockStore s = store();
    // Parses as JSON, but the salt is a number and the hash is missing.
    runTask(secure.write(entry(kLockA, QStringLiteral("lock_pin_v1")), QStringLiteral("{\"salt\":1}")));
    EXPECT_FALSE(runTask(s.verifyPin(kLockA, QStringLiteral("1234"))));
    // Verifying treats an invalid id like a wrong PIN, while setting a PIN for one throws.
    EXPECT_FALSE(runTask(s.verifyPin(QStringLiteral("Bad Id"), QStringLiteral("1234"))));
    EXPECT_THROW(runTask(s.setPin(QStringLiteral("../x"), QStringLiteral("1234"))), UserFacingError);
}

TEST_F(ProfileLockStoreTest, RepeatedWrongPinsWaitLongerAndSurviveRestart) {
    EXPECT_EQ(PinAttemptGuard::delayAfterFailures(3), 0);
    EXPECT_EQ(PinAttemptGuard::delayAfterFailures(4), 2000);
    EXPECT_EQ(PinAttemptGuard::delayAfterFailures(5), 4000);
    // Past the third failure the delay doubles, from 2000 to 4000 ms. After 40 it would be 2000 ×
    // 2^36 ms, so the upper limit has to apply.
    EXPECT_EQ(PinAttemptGuard::delayAfterFailures(40), PinAttemptGuard::kMaxDelayMs);

    runTask(store().setPin(kLockA, QStringLiteral("2468")));
    // None of these four calls waits: the delay is due before an attempt, and three failures still
    // give 0. The fourth failure makes the next attempt wait.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(runTask(store().verifyPin(kLockA, QStringLiteral("0000"))));

    // A new store object (as after a restart) still waits 2 s, even for the right PIN.
    auto result = std::make_shared<std::optional<bool>>();
    startInto(ProfileLockStore(handles()).verifyPin(kLockA, QStringLiteral("2468")), result);
    // 300 ms of real time pass while the manual clock stands still, which shows that the wait
    // follows the clock it was given.
    EXPECT_FALSE(runUntil([&] { return result->has_value(); }, 300ms));
    // One millisecond short of the 2000 due, so the boundary is tested from both sides.
    clock.advanceMs(1999);
    EXPECT_FALSE(runUntil([&] { return result->has_value(); }, 100ms));
    clock.advanceMs(1);
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
    // The right PIN cleared the count: the next wrong one does not wait.
    EXPECT_FALSE(secure.entries().contains(entry(kLockA, QStringLiteral("lock_pin_failures"))));
    EXPECT_FALSE(runTask(store().verifyPin(kLockA, QStringLiteral("0000"))));
}

TEST_F(ProfileLockStoreTest, TimeSinceLastFailureCountsTowardsTheDelay) {
    runTask(store().setPin(kLockA, QStringLiteral("2468")));
    for (int i = 0; i < 5; ++i) {
        // The fifth attempt has 2 s to wait after four failures. The clock moves only by hand, so
        // without this step the call would never finish.
        if (i == 4)
            clock.advanceMs(2000);
        EXPECT_FALSE(runTask(store().verifyPin(kLockA, QStringLiteral("0000"))));
    }
    clock.advanceMs(3000); // 4 s are due after five failures: 1 s left
    auto result = std::make_shared<std::optional<bool>>();
    startInto(store().verifyPin(kLockA, QStringLiteral("2468")), result);
    EXPECT_FALSE(runUntil([&] { return result->has_value(); }, 200ms));
    // Completes the 4000 ms since the last failure. A wait counted from the start of this attempt
    // would need 4000 more and still be running.
    clock.advanceMs(1000);
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
}

TEST_F(ProfileLockStoreTest, DamagedFailureCountStillDelays) {
    runTask(store().setPin(kLockA, QStringLiteral("2468")));
    // The count is unreadable, not absent. Were it taken as zero, damaging the entry would be
    // enough to end the waiting.
    runTask(secure.write(entry(kLockA, QStringLiteral("lock_pin_failures")), QStringLiteral("{broken")));
    auto result = std::make_shared<std::optional<bool>>();
    startInto(store().verifyPin(kLockA, QStringLiteral("2468")), result);
    EXPECT_FALSE(runUntil([&] { return result->has_value(); }, 200ms));
    // A damaged count waits as long as the first failure beyond the free attempts, and the right
    // PIN is accepted after that.
    clock.advanceMs(PinAttemptGuard::delayAfterFailures(PinAttemptGuard::kFreeAttempts + 1));
    ASSERT_TRUE(runUntil([&] { return result->has_value(); }));
    EXPECT_TRUE(**result);
}

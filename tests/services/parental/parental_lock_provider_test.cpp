/*
 * Exercises the parental lock of a profile against real preference storage in a temporary
 * directory and an in-memory secure store. A provider starts as pending, and load() turns it into
 * engaged when the profile has a PIN or open when it has none; unlock() then opens an engaged one.
 * The tests check what each state hides, how the hidden lists are cleaned and saved, and when
 * changed is emitted. Providers and stores built in one test share the fixture's storage, so a
 * store can seed data before load() and read back what a provider saved.
 */
#include "services/parental/parental_lock_provider.h"

#include "core/clock.h"
#include "core/errors.h"
#include "models/iptv_category.h"
#include "models/media_item.h"
#include "services/storage/parental_controls_store.h"
#include "services/storage/preference_store.h"
#include "services/storage/secure_store.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;
using State = ParentalLockProvider::State;

namespace {

const QString kA = QStringLiteral("0b6c1d2e-3f40-4a5b-8c6d-7e8f90a1b2c3");
const QString kPin = QStringLiteral("4321");

MediaItem item(MediaKind kind, std::optional<QString> source, std::optional<QString> group, bool adult) {
    MediaItem m(QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("http://x/1"), kind,
                MediaOrigin::url);
    m.sourceId = std::move(source);
    m.group = std::move(group);
    m.isAdult = adult;
    return m;
}

IptvCategory category(QString id, QString name, std::optional<QString> source = std::nullopt,
                      bool adult = false) {
    IptvCategory c;
    c.id = std::move(id);
    c.name = std::move(name);
    c.sourceId = std::move(source);
    c.isAdult = adult;
    return c;
}

QStringList ids(const QList<IptvCategory> &categories) {
    QStringList out;
    for (const IptvCategory &c : categories)
        out.append(c.id);
    return out;
}

// Counts emissions of changed. The connected lambda holds this object's address, so a counter must
// not be copied or moved while its provider can still emit.
struct ChangeCounter {
    explicit ChangeCounter(ParentalLockProvider &lock) {
        QObject::connect(&lock, &ParentalLockProvider::changed, [this] { ++n; });
    }
    int count() const { return n; }
    int n = 0;
};

class ParentalLockProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        prefs = std::make_unique<PreferenceStore>(dir.filePath(QStringLiteral("p.json")));
    }
    // Finishes outstanding preference writes while the temporary directory still exists.
    void TearDown() override { runTask(prefs->flush()); }
    // Hands out plain pointers to fixture members, so anything built from them must not outlive
    // the fixture. Locals of a test body meet this rule.
    StoreHandles handles() { return {prefs.get(), &secure, &clock}; }
    ParentalControlsStore store(const QString &id = QStringLiteral("default")) {
        return ParentalControlsStore(id, handles());
    }

    // A profile with a PIN, hidden source "s1", hidden categories "c1" (remembered
    // as "Sports") and "c2", adult hiding on.
    void seedEngagedProfile(const QString &id = QStringLiteral("default")) {
        // The names are saved untidy on purpose: one has spaces around it, one belongs to the id
        // "gone" that is not hidden, and one is blank. Loading has to sort this out. Adult hiding
        // is not set here, so the tests rely on its default.
        ParentalControlsStore s = store(id);
        runTask(s.setPin(kPin));
        runTask(s.saveHiddenSourceIds({QStringLiteral("s1")}));
        runTask(s.saveHiddenLiveCategoryIds({QStringLiteral("c1"), QStringLiteral("c2")}));
        runTask(s.saveHiddenLiveCategoryNames({{QStringLiteral("c1"), QStringLiteral(" sports ")},
                                               {QStringLiteral("gone"), QStringLiteral("Old")},
                                               {QStringLiteral("c2"), QStringLiteral("  ")}}));
    }

    // Declared first and so destroyed last, after the preference store whose file lies in it.
    kivo::test::TempDir dir;
    std::unique_ptr<PreferenceStore> prefs;
    MemorySecureStore secure;
    ManualClock clock;
};

} // namespace

TEST_F(ParentalLockProviderTest, StatesAndStamps) {
    seedEngagedProfile();
    ParentalLockProvider lock(QStringLiteral("default"), handles());
    EXPECT_EQ(lock.state(), State::pending);
    EXPECT_EQ(lock.lockFilterStamp(), QStringLiteral("pending"));

    runTask(lock.load());
    EXPECT_EQ(lock.state(), State::engaged);
    // The stamp lists the lock state, the adult switch, the hidden category ids and the hidden
    // source ids, so a change to one of these filters gives a different text.
    EXPECT_EQ(lock.lockFilterStamp(), QStringLiteral("locked|adult|c1,c2|src:s1"));
    // Only names of hidden categories with a non-blank name are kept, trimmed.
    EXPECT_EQ(lock.hiddenLiveCategoryNames(), (StringMap{{QStringLiteral("c1"), QStringLiteral("sports")}}));
    EXPECT_EQ(lock.hiddenLiveGroupNames(), QStringList{QStringLiteral("sports")});

    EXPECT_FALSE(runTask(lock.unlock(QStringLiteral("0000"))));
    EXPECT_EQ(lock.state(), State::engaged);
    EXPECT_TRUE(runTask(lock.unlock(kPin)));
    EXPECT_EQ(lock.state(), State::open);
    EXPECT_EQ(lock.lockFilterStamp(), QStringLiteral("unlocked"));

    // The session has to be locked again first, because an open one reports just "unlocked" and
    // would not show the two settings changed next.
    lock.lockSession();
    runTask(lock.setHideSourceAdult(false));
    runTask(lock.setHiddenSourceIds({}));
    EXPECT_EQ(lock.lockFilterStamp(), QStringLiteral("locked|noadult|c1,c2|src:"));
}

TEST_F(ParentalLockProviderTest, HiddenAnswersByState) {
    seedEngagedProfile();
    // Never loaded, so it stays pending for the whole test although its profile has the same data
    // as the engaged one.
    ParentalLockProvider pending(QStringLiteral("default"), handles());
    ParentalLockProvider engaged(QStringLiteral("default"), handles());
    runTask(engaged.load());
    ParentalLockProvider unlocked(QStringLiteral("default"), handles());
    runTask(unlocked.load());
    ASSERT_TRUE(runTask(unlocked.unlock(kPin)));
    // Built before its profile is seeded, which works because the lists are read by load() further
    // down.
    ParentalLockProvider noPin(kA, handles());
    {
        ParentalControlsStore s = store(kA);
        runTask(s.saveHiddenSourceIds({QStringLiteral("s1")}));
        runTask(s.saveHiddenLiveCategoryIds({QStringLiteral("c1")}));
    }
    runTask(noPin.load());
    // Hidden lists without a PIN have no effect: the profile has both a hidden source and a hidden
    // category, yet its state is open.
    ASSERT_EQ(noPin.state(), State::open);

    const auto live = MediaKind::live;
    const auto vod = MediaKind::vod;
    // Pending hides every item, even one with no source or group. Once engaged, an item is hidden
    // if it is adult, if its trimmed source is hidden (" s1 " matches s1), or, for live items
    // only, if its group matches. That is why "Sports" hides a channel but not a film. A group is
    // compared with remembered names, ignoring case and outer spaces, and with the hidden ids; c2
    // has a blank name and so can match only by id.
    const struct {
        const char *what;
        MediaItem item;
        bool pendingHidden, engagedHidden;
    } cases[] = {
        {"film of a visible source", item(vod, QStringLiteral("s2"), std::nullopt, false), true, false},
        {"film without a source (adult test)", item(vod, std::nullopt, std::nullopt, false), true, false},
        {"adult film without a source", item(vod, std::nullopt, std::nullopt, true), true, true},
        {"film of a hidden source", item(vod, QStringLiteral(" s1 "), std::nullopt, false), true, true},
        {"film in a group named like a hidden category",
         item(vod, QStringLiteral("s2"), QStringLiteral("Sports"), false), true, false},
        {"channel in a remembered group",
         item(live, QStringLiteral("s2"), QStringLiteral("  SPORTS "), false), true, true},
        {"channel in a group named like a hidden id",
         item(live, QStringLiteral("s2"), QStringLiteral("c2"), false), true, true},
        {"channel in another group", item(live, QStringLiteral("s2"), QStringLiteral("News"), false), true,
         false},
        {"channel without group or source", item(live, std::nullopt, std::nullopt, false), true, false},
        {"adult channel", item(live, QStringLiteral("s2"), QStringLiteral("News"), true), true, true},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(pending.isItemHidden(c.item), c.pendingHidden) << c.what;
        EXPECT_EQ(engaged.isItemHidden(c.item), c.engagedHidden) << c.what;
        EXPECT_FALSE(unlocked.isItemHidden(c.item)) << c.what;
        EXPECT_FALSE(noPin.isItemHidden(c.item)) << c.what;
    }

    // Source and group questions differ on missing or blank input while pending: a blank source is
    // not hidden, a blank group is. When engaged, the two lists stay apart, so "s1" is hidden as a
    // source but not as a group, and "c1" the other way round.
    const struct {
        std::optional<QString> value;
        bool pendingSource, engagedSource, pendingGroup, engagedGroup;
    } names[] = {
        {std::nullopt, false, false, true, false},
        {QStringLiteral("  "), false, false, true, false},
        {QStringLiteral("s1"), true, true, true, false},
        {QStringLiteral("c1"), true, false, true, true},
        {QStringLiteral("sPoRtS"), true, false, true, true},
    };
    for (const auto &n : names) {
        const std::string label = n.value.value_or("<none>").toStdString();
        EXPECT_EQ(pending.isSourceIdHidden(n.value), n.pendingSource) << label;
        EXPECT_EQ(engaged.isSourceIdHidden(n.value), n.engagedSource) << label;
        EXPECT_EQ(pending.isGroupNameHidden(n.value), n.pendingGroup) << label;
        EXPECT_EQ(engaged.isGroupNameHidden(n.value), n.engagedGroup) << label;
        EXPECT_FALSE(noPin.isSourceIdHidden(n.value));
        EXPECT_FALSE(noPin.isGroupNameHidden(n.value));
    }
}

TEST_F(ParentalLockProviderTest, CategoryFilters) {
    seedEngagedProfile();
    ParentalLockProvider lock(QStringLiteral("default"), handles());
    // Each entry but the last has one reason to be hidden: c1 by its id, k1 by its source, k2 by
    // the remembered name "sports", k3 because its trimmed name equals the hidden id c2, and k4 by
    // its adult flag. Only k5 has none.
    const QList<IptvCategory> live = {
        category(QStringLiteral("c1"), QStringLiteral("Sport channels")),
        category(QStringLiteral("k1"), QStringLiteral("Kids"), QStringLiteral("s1")),
        category(QStringLiteral("k2"), QStringLiteral(" Sports ")),
        category(QStringLiteral("k3"), QStringLiteral(" c2 ")),
        category(QStringLiteral("k4"), QStringLiteral("Late"), QStringLiteral("s2"), true),
        category(QStringLiteral("k5"), QStringLiteral("News"), QStringLiteral("s2")),
    };
    // Before loading, the hidden lists are unknown, so both filters return nothing instead of
    // showing entries that may turn out to be hidden.
    EXPECT_TRUE(lock.filterLiveCategories(live).isEmpty());
    EXPECT_TRUE(lock.filterCategories(live).isEmpty());

    runTask(lock.load());
    EXPECT_EQ(ids(lock.filterLiveCategories(live)), QStringList{QStringLiteral("k5")});
    // The general filter ignores the live category lists and applies just the source and adult
    // rules, so it drops k1 and k4 but keeps c1, k2 and k3. The input order is kept.
    EXPECT_EQ(ids(lock.filterCategories(live)), (QStringList{QStringLiteral("c1"), QStringLiteral("k2"),
                                                             QStringLiteral("k3"), QStringLiteral("k5")}));
    // Turning adult hiding off brings back k4 alone; the id, source and name rules still apply to
    // the others.
    runTask(lock.setHideSourceAdult(false));
    EXPECT_EQ(ids(lock.filterLiveCategories(live)),
              (QStringList{QStringLiteral("k4"), QStringLiteral("k5")}));

    ASSERT_TRUE(runTask(lock.unlock(kPin)));
    EXPECT_EQ(lock.filterLiveCategories(live).size(), live.size());
    EXPECT_EQ(lock.filterCategories(live).size(), live.size());
}

TEST_F(ParentalLockProviderTest, PinChangesAndResume) {
    ParentalLockProvider lock(QStringLiteral("default"), handles());
    runTask(lock.load());
    ChangeCounter spy(lock);

    // A rejected PIN has to leave the provider as it was: no PIN set and no notification sent.
    EXPECT_THROW(runTask(lock.setPin(QStringLiteral("12"))), UserFacingError);
    EXPECT_FALSE(lock.hasPin());
    EXPECT_EQ(spy.count(), 0);

    runTask(lock.setPin(kPin));
    EXPECT_EQ(lock.state(), State::open); // setting a PIN leaves the session unlocked
    EXPECT_TRUE(lock.hasPin());
    runTask(lock.setLockOnResume(true));
    // Resuming locks here because the option is on and a PIN exists.
    lock.onAppResumed();
    EXPECT_EQ(lock.state(), State::engaged);
    const int before = spy.count();
    lock.lockSession(); // already locked: no notification
    lock.onAppResumed();
    EXPECT_EQ(spy.count(), before);

    EXPECT_FALSE(runTask(lock.clearPin(QStringLiteral("0000"))));
    EXPECT_TRUE(lock.hasPin());
    // Checking a PIN this way confirms it without opening the session, unlike unlock().
    EXPECT_TRUE(runTask(lock.verifyOnly(kPin)));
    EXPECT_EQ(lock.state(), State::engaged);
    // The right PIN can be removed while the session is still locked. This also resets the
    // lock-on-resume option, both in the provider and in storage, which the next checks read
    // separately.
    EXPECT_TRUE(runTask(lock.clearPin(kPin)));
    EXPECT_FALSE(lock.hasPin());
    EXPECT_FALSE(lock.lockOnResume());
    EXPECT_FALSE(runTask(store().loadLockOnResume()));
    EXPECT_FALSE(runTask(store().hasPin()));

    // A fresh provider of a profile with a PIN starts engaged (after pending).
    runTask(lock.setPin(kPin));
    ParentalLockProvider restarted(QStringLiteral("default"), handles());
    runTask(restarted.load());
    EXPECT_EQ(restarted.state(), State::engaged);
}

TEST_F(ParentalLockProviderTest, BindProfileResetsToPendingThenLoads) {
    seedEngagedProfile(kA);
    ParentalLockProvider lock(QStringLiteral("default"), handles());
    runTask(lock.load());
    ASSERT_EQ(lock.state(), State::open);
    std::vector<State> seen;
    // Records the state as seen at each notification, not just the final one. A listener must
    // first see pending, so that it stops using answers from the old profile before the new ones
    // arrive.
    QObject::connect(&lock, &ParentalLockProvider::changed, [&] { seen.push_back(lock.state()); });
    runTask(lock.bindProfile(kA));
    EXPECT_EQ(seen, (std::vector<State>{State::pending, State::engaged}));
    EXPECT_EQ(lock.profileId(), kA);

    // A load of the earlier profile that finishes late is dropped.
    QCoro::Task<> stale = lock.load();
    QCoro::Task<> rebind = lock.bindProfile(QStringLiteral("default"));
    runTask(std::move(stale));
    runTask(std::move(rebind));
    EXPECT_EQ(lock.state(), State::open);
}

TEST_F(ParentalLockProviderTest, HiddenListChanges) {
    ParentalLockProvider lock(QStringLiteral("default"), handles());
    runTask(lock.load());
    ChangeCounter spy(lock);

    // An id that is blank after trimming is ignored entirely: nothing is saved and nobody is
    // notified.
    runTask(lock.toggleHiddenSourceId(QStringLiteral("   ")));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("profile.default.hidden_source_ids")));
    // Ids are trimmed, blanks and duplicates dropped and the rest sorted, so these four entries
    // are saved as a, b. The toggle below trims too, so " a" finds and removes a.
    runTask(lock.setHiddenSourceIds(
        {QStringLiteral(" b "), QStringLiteral("a"), QStringLiteral(""), QStringLiteral("b")}));
    EXPECT_EQ(runTask(store().loadHiddenSourceIds()),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    runTask(lock.toggleHiddenSourceId(QStringLiteral(" a")));
    EXPECT_EQ(runTask(store().loadHiddenSourceIds()), QStringList{QStringLiteral("b")});

    runTask(lock.toggleHiddenLiveCategory(category(QStringLiteral("z"), QStringLiteral(" Zed "))));
    // A blank name still hides the category, but no name is stored for it, so only z appears in
    // the saved names.
    runTask(lock.toggleHiddenLiveCategory(category(QStringLiteral("m"), QStringLiteral("   "))));
    EXPECT_EQ(runTask(store().loadHiddenLiveCategoryIds()),
              (QStringList{QStringLiteral("m"), QStringLiteral("z")}));
    EXPECT_EQ(runTask(store().loadHiddenLiveCategoryNames()),
              (StringMap{{QStringLiteral("z"), QStringLiteral("Zed")}}));
    // Showing z again drops its name as well. No names are left then, and the key is removed
    // rather than saved as an empty map.
    runTask(lock.toggleHiddenLiveCategory(category(QStringLiteral("z"), QStringLiteral("Zed"))));
    EXPECT_EQ(runTask(store().loadHiddenLiveCategoryIds()), QStringList{QStringLiteral("m")});
    EXPECT_FALSE(prefs->containsKey(QStringLiteral("profile.default.hidden_live_category_names")));
    // One for setting the sources, one for the source toggle and three for the category toggles.
    // The blank toggle adds none.
    EXPECT_EQ(spy.count(), 5);
}

TEST_F(ParentalLockProviderTest, SyncCategoryNamesSavesOnlyChanges) {
    ParentalLockProvider lock(QStringLiteral("default"), handles());
    runTask(lock.load());
    runTask(lock.setHiddenLiveCategoryIds({QStringLiteral("c1"), QStringLiteral("c2")}));
    ChangeCounter spy(lock);
    const QString key = QStringLiteral("profile.default.hidden_live_category_names");

    // Only c2 yields a name: x is not hidden and the name of c1 is blank.
    lock.syncCategoryNames({category(QStringLiteral("c2"), QStringLiteral(" Two ")),
                            category(QStringLiteral("x"), QStringLiteral("Other")),
                            category(QStringLiteral("c1"), QStringLiteral(""))});
    EXPECT_EQ(lock.hiddenLiveCategoryNames(), (StringMap{{QStringLiteral("c2"), QStringLiteral("Two")}}));
    // The names change in memory at once, but the call gives no task to wait for, so the test runs
    // the event loop until the save shows up.
    ASSERT_TRUE(kivo::test::runUntil([&] { return prefs->containsKey(key); }));
    EXPECT_EQ(prefs->getString(key), QStringLiteral(R"({"c2":"Two"})"));

    // Removing the key makes a needless second save visible, because it would bring the key back.
    // The short wait afterwards gives such a save time to happen.
    runTask(prefs->remove(key));
    lock.syncCategoryNames({category(QStringLiteral("c2"), QStringLiteral("Two"))});
    kivo::test::spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(prefs->containsKey(key)); // nothing changed, nothing saved
    // Learning names is silent, even for the first call, which did change and save them.
    EXPECT_EQ(spy.count(), 0);
}

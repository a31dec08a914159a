/*
 * Drives the settings model for the parental PIN, its switches and the two hide sheets over a real
 * library, lock, modal host and messenger, without a view. The tests play the user: they start a
 * model task, look for the modal it puts on top of the host, answer that modal and only then run
 * the task to its end. The model and the library share one lock, so results are read from the lock
 * as well as from the model's texts. The lock's state decides the path: without a PIN the switches
 * are refused, with a locked session they ask for it, and with an open one they go through.
 */
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "models/iptv_category.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"
#include "screens/settings/settings_parental_model.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/pin_attempt_guard.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/pin_entry_model.h"

#include <gtest/gtest.h>
#include <memory>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The one PIN the tests set; the wrong entries further down, 0000, 1111 and 9999, have to stay
// different from it.
const QString kParentalTabPin = QStringLiteral("2468");

// The kind is fixed to live because these categories feed the groups sheet and the lock's live
// filter. The source id is what lets two categories of one name be told apart.
IptvCategory parentalTabCategory(const QString &id, const QString &name, std::optional<QString> sourceId = {}) {
    IptvCategory c;
    c.id = id;
    c.name = name;
    c.kind = IptvCategoryKind::live;
    c.sourceId = std::move(sourceId);
    return c;
}

// Only the group name ties a channel to a category; there is no category id on it. The id also
// serves as title and as the end of the URL.
MediaItem parentalTabChannel(const QString &id, const QString &group, const QString &sourceId = QStringLiteral("a")) {
    MediaItem m;
    m.id = id;
    m.title = id;
    m.playUrl = QStringLiteral("http://example.invalid/") + id;
    m.kind = MediaKind::live;
    m.origin = MediaOrigin::iptvM3u;
    m.sourceId = sourceId;
    m.group = group;
    return m;
}

// The tab's model over a real library, parental lock, modal host and snack
// bars; the stores are the fixture's, with its manual clock.
class ParentalTabTest : public LibraryFixture {
protected:
    // The order matters: the fixture supplies the stores and the clock, the preferences are loaded
    // before the lock reads through them, and the lock is hung on the library before the model is
    // built over both.
    void SetUp() override {
        LibraryFixture::SetUp();
        runTask(prefs->load());
        texts.setLanguageCode(QStringLiteral("en"));
        lock = std::make_unique<ParentalLockProvider>(kProfileId, StoreHandles{prefs.get(), &secure, &clock});
        runTask(lock->load());
        lib = &makeLibrary();
        lib->parentalLock = lock.get();
        SettingsServices s;
        s.texts = &texts;
        s.library = lib;
        s.parental = lock.get();
        s.messenger = &messenger;
        s.modals = &modals;
        model = std::make_unique<SettingsParentalModel>(s);
    }
    // The model was handed raw pointers to the library and the lock, so it goes before the fixture
    // is torn down.
    void TearDown() override {
        model.reset();
        LibraryFixture::TearDown();
    }
    // Gives null when no modal is open and also when the top one has a model of another type, so
    // it can be polled while a dialog is still on its way. The last row of the host is the top
    // modal.
    template <typename T> T *top() const {
        if (modals.rowCount() == 0)
            return nullptr;
        return qobject_cast<T *>(
            modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ModelRole).value<QObject *>());
    }
    // Needs an open modal. The caller tests rowCount() first in the same condition, and && keeps
    // this from running on an empty host.
    QUrl topContent() const {
        return modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ContentRole).toUrl();
    }
    // A time-out comes back as false and fails nothing by itself, so callers wrap it in an ASSERT
    // or EXPECT.
    bool waitFor(const std::function<bool()> &check) { return runUntil(check, 10s); }
    // The newest snack bar once the ones before it have left.
    QString shownText() {
        // Snack bars leave on the fixture's manual clock, which stands still unless moved. Each
        // failed check therefore pushes it just past one exit time.
        runUntil(
            [&] {
                // Both conditions are needed: with an empty queue the older bar may still be on
                // its way out, and text() would not be settled yet.
                if (messenger.queued() == 0 && !messenger.exiting())
                    return true;
                clock.advanceMs(messenger.exitMs() + 1);
                return false;
            },
            10s);
        return messenger.text();
    }
    // The result is the modal's answer: for the remove dialog a string is the entered PIN, while
    // an invalid QVariant means cancelled. It also closes the sheets, whose tasks end with them.
    void closeTop(const QVariant &result) { modals.close(modals.topModalId(), result); }
    // Setting a PIN leaves the session open, so a test that wants to be asked for it has to lock
    // explicitly.
    void setPinAndLock() {
        runTask(lock->setPin(kParentalTabPin));
        lock->lockSession();
    }
    // Submits the unlock dialog on top with a PIN.
    void unlockWith(const QString &pin) {
        // The model opens the dialog from a coroutine, so it may not be there yet. A failed ASSERT
        // returns from this helper only, not from the calling test.
        ASSERT_TRUE(waitFor([&] { return top<PinEntryModel>() != nullptr; }));
        top<PinEntryModel>()->setPin(pin);
        top<PinEntryModel>()->submit();
    }
    // Removes the PIN with `text` through the remove dialog; the task runs on.
    QCoro::Task<> startRemove(const QString &text) {
        // This is a plain function that passes the task on, not a coroutine. Giving the answer
        // does not finish the removal: the PIN check, and any wait before it, still lies ahead
        // when the task is returned.
        auto task = model->runRemovePin();
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns a task.
        EXPECT_TRUE(waitFor([&] { return modals.rowCount() == 1; }));
        closeTop(text);
        return task;
    }

    Texts texts;
    // Must be the same language that SetUp() gives to `texts`, since expected strings are taken
    // from here and compared with the model's.
    AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    AppModalHost modals;
    // Runs on the fixture's clock, which is what lets shownText() move the bars along.
    AppScaffoldMessenger messenger{clock};
    std::unique_ptr<ParentalLockProvider> lock;
    // Borrowed from makeLibrary(), which returns a reference; nothing here deletes it.
    LibraryProvider *lib = nullptr;
    std::unique_ptr<SettingsParentalModel> model;
};

TEST_F(ParentalTabTest, WithoutAPinTheRowsOfferSettingOneAndTheSwitchesDoNothing) {
    EXPECT_TRUE(model->loaded());
    EXPECT_FALSE(model->hasPin());
    EXPECT_EQ(model->pinTitle(), u"Set PIN");
    EXPECT_EQ(model->pinSubtitle(), t.parentalPinHelp());
    EXPECT_FALSE(model->showLockNow());
    EXPECT_EQ(model->hiddenSourcesSubtitle(), u"No sources hidden");
    EXPECT_EQ(model->hiddenGroupsSubtitle(), u"No groups hidden");

    // This signal tells the view to put a flipped switch back. One refused request gives one
    // signal, and the lock's value, on by default, stays on.
    int reverted = 0;
    QObject::connect(model.get(), &SettingsParentalModel::switchesReverted, [&] { ++reverted; });
    runTask(model->runSwitch(SettingsParentalModel::Switch::hideSourceAdult, false));
    EXPECT_EQ(reverted, 1);
    EXPECT_TRUE(lock->hideSourceAdult());
    EXPECT_EQ(modals.rowCount(), 0);

    // Neither sheet opens: the snack bar asks for a PIN first.
    runTask(model->runHiddenGroups());
    EXPECT_EQ(modals.rowCount(), 0);
    EXPECT_EQ(shownText(), u"Set a PIN before hiding groups");
}

TEST_F(ParentalTabTest, SettingAPinLeavesTheLockOpenAndLockNowClosesIt) {
    // The task now waits on its dialog. Running it to the end here would wait for an answer that
    // is only given by submit() below.
    auto task = model->runSetOrChangePin();
    ASSERT_TRUE(waitFor([&] { return top<PinEntryModel>() != nullptr; }));
    PinEntryModel *editor = top<PinEntryModel>();
    EXPECT_EQ(editor->title(), u"Set PIN");
    EXPECT_FALSE(editor->asksCurrent());
    editor->setPin(kParentalTabPin);
    editor->setConfirmation(kParentalTabPin);
    editor->submit();
    runTask(std::move(task));
    EXPECT_TRUE(lock->hasPin());
    EXPECT_TRUE(lock->unlocked());
    EXPECT_EQ(shownText(), u"PIN saved");
    EXPECT_EQ(model->pinTitle(), u"Change PIN");
    EXPECT_EQ(model->pinSubtitle(), u"PIN is set on this device");
    // Lock now needs both a PIN and an open session: it was absent without a PIN in the test
    // above, and goes again once lockNow() has closed the session.
    EXPECT_TRUE(model->showLockNow());

    model->lockNow();
    EXPECT_FALSE(lock->unlocked());
    EXPECT_FALSE(model->showLockNow());

    // Changing asks for the current PIN.
    auto change = model->runSetOrChangePin();
    ASSERT_TRUE(waitFor([&] { return top<PinEntryModel>() != nullptr; }));
    EXPECT_TRUE(top<PinEntryModel>()->asksCurrent());
    // Cancelling answers the dialog, so the pending task can be run out before the test ends.
    top<PinEntryModel>()->cancel();
    runTask(std::move(change));
}

TEST_F(ParentalTabTest, RemovingChecksTheTextAsGivenAndAnEmptyOneIsIncorrect) {
    setPinAndLock();
    // A null QString still makes a valid QVariant, so empty text counts as a wrong PIN. The
    // invalid QVariant used further down is what counts as a cancel.
    for (const QString &wrong : {QString(), QStringLiteral("1111")}) {
        runTask(startRemove(wrong));
        EXPECT_EQ(shownText(), u"Incorrect PIN") << wrong.toStdString();
        EXPECT_TRUE(lock->hasPin());
    }
    // Turned on so that the last part can show that removing the PIN turns it off again.
    runTask(lock->setLockOnResume(true));
    // Cancelling changes nothing and says nothing.
    const int shown = messenger.count();
    auto cancelled = model->runRemovePin();
    ASSERT_TRUE(waitFor([&] { return modals.rowCount() == 1; }));
    closeTop(QVariant());
    runTask(std::move(cancelled));
    EXPECT_EQ(messenger.count(), shown);

    runTask(startRemove(kParentalTabPin));
    EXPECT_EQ(shownText(), u"PIN removed");
    EXPECT_FALSE(lock->hasPin());
    EXPECT_FALSE(lock->lockOnResume());
    EXPECT_EQ(model->pinTitle(), u"Set PIN");
}

TEST_F(ParentalTabTest, AfterRepeatedWrongPinsTheRemovalWaitsForTheGuardAndShowsBusy) {
    setPinAndLock();
    // The free attempts and one more: the next attempt has to wait.
    for (int i = 0; i <= PinAttemptGuard::kFreeAttempts; ++i)
        runTask(startRemove(QStringLiteral("0000")));
    // The loop ran from 0 to kFreeAttempts inclusive, which makes kFreeAttempts + 1 failures. The
    // right PIN has to wait too, because the guard comes before the check.
    auto waiting = startRemove(kParentalTabPin);
    // The clock may move only once the wait has begun, and busy() is the sign of that.
    ASSERT_TRUE(waitFor([&] { return model->busy(); }));
    // Stops 100 ms short of the delay for that many failures, where the PIN must still be set. The
    // next 200 ms end 100 ms past it.
    advance(PinAttemptGuard::delayAfterFailures(PinAttemptGuard::kFreeAttempts + 1) - 100);
    EXPECT_TRUE(model->busy());
    EXPECT_TRUE(lock->hasPin());
    advance(200);
    runTask(std::move(waiting));
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(shownText(), u"PIN removed");
    EXPECT_FALSE(lock->hasPin());
}

TEST_F(ParentalTabTest, WhileLockedTheSwitchesAskForThePinFirst) {
    setPinAndLock();
    int reverted = 0;
    QObject::connect(model.get(), &SettingsParentalModel::switchesReverted, [&] { ++reverted; });

    // A wrong PIN, then Cancel: nothing changes and the rows go back.
    auto refused = model->runSwitch(SettingsParentalModel::Switch::hideSourceAdult, false);
    unlockWith(QStringLiteral("9999"));
    // The check runs on after submit(). A wrong PIN leaves the dialog open with its error, so
    // top() still finds it here.
    ASSERT_TRUE(waitFor([&] { return !top<PinEntryModel>()->busy(); }));
    EXPECT_EQ(top<PinEntryModel>()->error(), u"Incorrect PIN");
    top<PinEntryModel>()->cancel();
    runTask(std::move(refused));
    EXPECT_EQ(reverted, 1);
    EXPECT_TRUE(lock->hideSourceAdult());
    EXPECT_FALSE(lock->unlocked());

    auto granted = model->runSwitch(SettingsParentalModel::Switch::lockOnResume, true);
    unlockWith(kParentalTabPin);
    runTask(std::move(granted));
    EXPECT_TRUE(lock->lockOnResume());
    EXPECT_TRUE(lock->unlocked());
    // Open now: the next switch goes through at once.
    runTask(model->runSwitch(SettingsParentalModel::Switch::hideSourceAdult, false));
    EXPECT_FALSE(lock->hideSourceAdult());
    EXPECT_EQ(modals.rowCount(), 0);
    // Still the one from the cancelled attempt: switches that go through send no revert.
    EXPECT_EQ(reverted, 1);
}

TEST_F(ParentalTabTest, HiddenSourcesSheetListsSourcesByNameAndTogglesThem) {
    // The names are mixed in case on purpose of the sort: by character code the capitals would
    // come first and give Alpha, Gamma, beta, while the sheet must give Alpha, beta, Gamma.
    std::vector<IptvSource> sources{source("b"), source("a"), source("c")};
    sources[0].name = QStringLiteral("beta");
    sources[1].name = QStringLiteral("Alpha");
    sources[2].name = QStringLiteral("Gamma");
    lib->sources().setList(makeSharedList(std::move(sources)));
    setPinAndLock();

    auto sheet = model->runHiddenSources();
    unlockWith(kParentalTabPin);
    // The unlock dialog also makes a row count of 1, so the content URL is needed to know that the
    // sheet has taken its place.
    ASSERT_TRUE(waitFor([&] { return modals.rowCount() == 1 && topContent().toString().contains("HiddenSources"); }));
    QStringList names;
    for (const QVariant &row : model->sourceRows())
        names << row.toMap().value("name").toString();
    EXPECT_EQ(names, (QStringList{"Alpha", "beta", "Gamma"}));
    EXPECT_EQ(model->sourceRows()[0].toMap().value("kind").toString(), u"m3u");

    // Toggled by id, while the rows are read by position: "c" is Gamma, the third row. The new
    // state shows up only after the lock has taken it, hence the wait.
    model->toggleSource(QStringLiteral("c"));
    ASSERT_TRUE(waitFor([&] { return model->sourceRows()[2].toMap().value("checked").toBool(); }));
    EXPECT_EQ(model->hiddenSourcesSubtitle(), u"1 sources hidden when locked");
    model->toggleSource(QStringLiteral("c"));
    ASSERT_TRUE(waitFor([&] { return lock->hiddenSourceIds().isEmpty(); }));
    closeTop(QVariant());
    runTask(std::move(sheet));
}

TEST_F(ParentalTabTest, GroupsSheetNamesEachGroupOnceUnderTheLastCategoryOfItsName) {
    // Two categories named News come from sources a and b, and each source has a News channel.
    // They fold into one row that takes the later category, id 2, and so shows "b" beneath it.
    lib->categories = makeSharedList<IptvCategory>({parentalTabCategory("1", "News", QStringLiteral("a")),
                                                    parentalTabCategory("2", "News", QStringLiteral("b")),
                                                    parentalTabCategory("3", "Sport", QStringLiteral("a"))});
    lib->catalog = makeSharedList<MediaItem>({parentalTabChannel("n1", "News"), parentalTabChannel("n2", "News", "b"),
                                              parentalTabChannel("s1", "Sport"), parentalTabChannel("x1", "Late Night")});
    lib->sources().setList(makeSharedList<IptvSource>({source("a"), source("b")}));
    // The session is left open here, so the sheet comes up without an unlock dialog before it.
    runTask(lock->setPin(kParentalTabPin));

    auto sheet = model->runHiddenGroups();
    ASSERT_TRUE(waitFor([&] { return modals.rowCount() == 1; }));
    QStringList seen;
    for (const IptvCategory &c : model->groupCategories())
        seen << c.id + "/" + c.name;
    // "Late Night" has no category: its id is its name.
    EXPECT_EQ(seen, (QStringList{"Late Night/Late Night", "2/News", "3/Sport"}));
    const QVariantMap first = model->groupRows()[0].toMap();
    EXPECT_EQ(first.value("subtitle").toString(), u"Late Night");
    EXPECT_EQ(model->groupRows()[1].toMap().value("subtitle").toString(), u"b");

    // Toggled by row, whereas the lock keeps the group's id. For row 0 that id is the name "Late
    // Night".
    model->toggleGroup(0);
    ASSERT_TRUE(waitFor([&] { return lock->hiddenLiveCategoryIds().contains("Late Night"); }));
    EXPECT_EQ(model->hiddenGroupsSubtitle(), u"1 groups hidden when locked");
    closeTop(QVariant());
    runTask(std::move(sheet));
    // Hidden groups are hidden when locked, as the subtitle says, so the session is closed before
    // asking.
    lock->lockSession();
    EXPECT_TRUE(lock->isLiveChannelHidden(parentalTabChannel("x1", "Late Night")));
    EXPECT_FALSE(lock->isLiveChannelHidden(parentalTabChannel("s1", "Sport")));
}

TEST_F(ParentalTabTest, AHiddenGroupRenamedAtTheSourceStaysHiddenByItsRememberedName) {
    lib->categories = makeSharedList<IptvCategory>({parentalTabCategory("7", "Adult", QStringLiteral("a"))});
    lib->catalog = makeSharedList<MediaItem>({parentalTabChannel("c1", "Adult")});
    runTask(lock->setPin(kParentalTabPin));
    auto sheet = model->runHiddenGroups();
    ASSERT_TRUE(waitFor([&] { return modals.rowCount() == 1; }));
    model->toggleGroup(0);
    ASSERT_TRUE(waitFor([&] { return lock->hiddenLiveCategoryIds().contains("7"); }));
    closeTop(QVariant());
    runTask(std::move(sheet));

    // The source gives the group a new id: the remembered name still hides
    // its channels and its category, also in another case.
    lock->lockSession();
    EXPECT_TRUE(lock->isLiveChannelHidden(parentalTabChannel("c1", "adult")));
    // Id 70 was never hidden, so this match can only come from the name "Adult", compared without
    // regard to case.
    EXPECT_TRUE(lock->filterLiveCategories({parentalTabCategory("70", "ADULT", QStringLiteral("a"))}).isEmpty());
    // The source renames it under the same id: the library's names follow
    // and its channels stay hidden under the new name.
    lock->syncCategoryNames({parentalTabCategory("7", "Grown-ups", QStringLiteral("a"))});
    EXPECT_TRUE(lock->isLiveChannelHidden(parentalTabChannel("c1", "Grown-ups")));

}

} // namespace

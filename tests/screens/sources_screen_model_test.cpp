/*
 * Drives a sources screen model over the fixture's library, parental lock and modal host, and
 * checks both what its rows show and what its actions do to the library. Actions are coroutines: a
 * test starts one, answers the dialog or PIN prompt it opened, then runs the task to its end for
 * the bool result. Library changes reach the model by notification, so several tests edit the
 * library while an action waits on its dialog. Order is compared on two sides, libraryIds() for
 * the stored list and sourceIds() for the shown one.
 */
#include "providers/library/guide/library_guide.h"
#include "providers/library/sources/library_sources.h"
#include "sources_screen_fixture.h"

#include <QAbstractItemModelTester>
#include <functional>

using namespace kivo;
using namespace kivo::test;

namespace {

// Adds nothing to the fixture; the subclass gives these tests a suite name of their own.
class SourcesScreenModelTest : public SourcesScreenFixture {};

} // namespace

TEST_F(SourcesScreenModelTest, RowsFollowTheLibraryAndTheLock) {
    // Must exist before the first change below: it listens to the model's signals and aborts the
    // run when a row move, insert or removal is announced inconsistently.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model->sourceIds(), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(model->canReorder());
    EXPECT_EQ(model->data(model->index(0), SourcesScreenModel::SubtitleRole).toString(),
              u"M3U playlist · Not synced yet");
    EXPECT_FALSE(model->data(model->index(0), SourcesScreenModel::CanMoveUpRole).toBool());
    EXPECT_TRUE(model->data(model->index(2), SourcesScreenModel::CanMoveUpRole).toBool());

    // A reorder in the library moves the row; the edges follow.
    runTask(lib->sources().reorderSources(0, 2));
    // The second argument is the index in the finished list, not a gap between rows: taking a out
    // of a, b, c and putting it at 2 gives b, c, a.
    EXPECT_EQ(model->sourceIds(), (QStringList{"b", "c", "a"}));
    EXPECT_FALSE(model->data(model->index(2), SourcesScreenModel::CanMoveDownRole).toBool());

    // Locked: the list and the empty state show only the visible sources.
    lockWithPin({QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(model->sourceIds(), (QStringList{"a"}));
    // One visible row is too few to reorder, although the library still holds three sources.
    EXPECT_FALSE(model->canReorder());
    EXPECT_FALSE(model->empty());
    lockWithPin({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_TRUE(model->empty());
    EXPECT_EQ(model->count(), 0);
    ASSERT_TRUE(runTask(parental->unlock(kSourcesPin)));
    settle();
    // The order from before the lock is back, so locking filtered the rows and left the library's
    // list alone.
    EXPECT_EQ(model->sourceIds(), (QStringList{"b", "c", "a"}));

    // The library's error shows; a sync status reaches the subtitle on a tick.
    lib->error = QStringLiteral("Playlist URL returned an empty response");
    // The error is assigned directly, so the notification is sent by hand; the model must show the
    // text straight after it, with no settling between.
    lib->notifyListeners();
    EXPECT_EQ(model->error(), u"Playlist URL returned an empty response");
    lib->sources().status().setSourceSyncStatus(QStringLiteral("c"), QStringLiteral("Loading channels"));
    // Row 1 is c in the current order b, c, a. The status arrives later than the call, hence the
    // polling.
    ASSERT_TRUE(runUntil([&] {
        return model->data(model->index(1), SourcesScreenModel::SubtitleRole).toString() ==
               u"M3U playlist · Loading channels";
    }));
}

TEST_F(SourcesScreenModelTest, EveryChangePassesTheParentalCheck) {
    lockWithPin();
    struct Case {
        const char *name;
        // A function and not a finished task, because a coroutine starts running as soon as it is
        // called: creating all ten while the table is built would open ten PIN prompts at once.
        std::function<QCoro::Task<bool>()> run;
    };
    const Case cases[] = {
        {"enable", [&] { return model->setSourceEnabledTask(QStringLiteral("a"), false); }},
        {"sync", [&] { return model->syncNowTask(QStringLiteral("a")); }},
        {"reorder", [&] { return model->toggleReorderingTask(); }},
        {"move to", [&] { return model->moveToTask(QStringLiteral("a"), 2); }},
        {"move up", [&] { return model->moveUpTask(QStringLiteral("b")); }},
        {"move down", [&] { return model->moveDownTask(QStringLiteral("a")); }},
        {"add", [&] { return model->addTask(); }},
        {"edit", [&] { return model->editTask(QStringLiteral("a")); }},
        {"rename", [&] { return model->renameTask(QStringLiteral("a")); }},
        {"remove", [&] { return model->removeTask(QStringLiteral("a")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Messages add up over the loop, so each case compares with the count taken just before
        // it.
        const int bars = messenger.count();
        auto task = c.run();
        // No event loop pass is needed here: the call has already run the task up to the point
        // where it waits for the PIN.
        PinEntryModel *pin = topModel<PinEntryModel>();
        ASSERT_TRUE(pin);
        pin->cancel();
        EXPECT_FALSE(runTask(std::move(task)));
        EXPECT_EQ(messenger.count(), bars + 1);
        // A prompt left open would be picked up by topModel() in the next case and hide that
        // case's own result.
        EXPECT_EQ(modals.rowCount(), 0);
    }
    // Ten refused actions later, the order, the enabled flag, the name, the reorder mode and the
    // recorded openers and syncs must all be untouched.
    EXPECT_EQ(libraryIds(), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(lib->sources().sourceById(QStringLiteral("a"))->enabled);
    EXPECT_EQ(lib->sources().sourceById(QStringLiteral("a"))->name, u"a");
    EXPECT_FALSE(model->reordering());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(syncs.isEmpty());

    // With the PIN the action goes through.
    auto task = model->setSourceEnabledTask(QStringLiteral("a"), false);
    PinEntryModel *pin = topModel<PinEntryModel>();
    ASSERT_TRUE(pin);
    // The PIN is entered and submitted before runTask(), since the task cannot finish while its
    // prompt is unanswered.
    pin->setPin(kSourcesPin);
    pin->submit();
    EXPECT_TRUE(runTask(std::move(task)));
    EXPECT_FALSE(lib->sources().sourceById(QStringLiteral("a"))->enabled);
}

TEST_F(SourcesScreenModelTest, ActionsFindTheirSourceByIdWhenTheyRun) {
    // The rename dialog is open on b while the list changes under it.
    auto rename = model->renameTask(QStringLiteral("b"));
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->text(), u"b");
    runTask(lib->sources().reorderSources(1, 0));
    runTask(lib->sources().removeSource(QStringLiteral("a")));
    // The reorder gave b, a, c and the removal b, c. Row 1, where b stood when the dialog opened,
    // now holds c, so a rename that remembered the row would hit the wrong source.
    EXPECT_EQ(model->sourceIds(), (QStringList{"b", "c"}));
    // The outer spaces are there to be trimmed: the stored name is expected to be exactly Films.
    dialog()->setText(QStringLiteral("  Films "));
    dialog()->confirm();
    EXPECT_TRUE(runTask(std::move(rename)));
    EXPECT_EQ(lib->sources().sourceById(QStringLiteral("b"))->name, u"Films");
    EXPECT_EQ(lib->sources().sourceById(QStringLiteral("c"))->name, u"c");

    // The removal asks first; cancelling keeps the source.
    auto keep = model->removeTask(QStringLiteral("c"));
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->title(), u"Remove c?");
    dialog()->cancel();
    EXPECT_FALSE(runTask(std::move(keep)));
    EXPECT_EQ(libraryIds(), (QStringList{"b", "c"}));

    // Confirmed after the list changed: the named source goes, not its old neighbour.
    auto remove = model->removeTask(QStringLiteral("c"));
    ASSERT_TRUE(dialog());
    // Turns b, c into c, b, so the row that c had when its dialog opened now belongs to b.
    runTask(lib->sources().reorderSources(1, 0));
    dialog()->confirm();
    EXPECT_TRUE(runTask(std::move(remove)));
    EXPECT_EQ(libraryIds(), QStringList{QStringLiteral("b")});

    // A source removed while its dialog was open is not renamed into life.
    auto late = model->renameTask(QStringLiteral("b"));
    ASSERT_TRUE(dialog());
    runTask(lib->sources().removeSource(QStringLiteral("b")));
    dialog()->confirm();
    // The result is still true although no source with that id is left; what matters is that the
    // list stays empty below.
    EXPECT_TRUE(runTask(std::move(late)));
    EXPECT_TRUE(lib->sources().list()->empty());
    EXPECT_TRUE(model->empty());
}

TEST_F(SourcesScreenModelTest, RenamingToBlankOrTheSameNameChangesNothing) {
    // A null text, one that trims to nothing, and the name the source already has.
    for (const QString &text : {QString(), QStringLiteral("   "), QStringLiteral("a")}) {
        // The name alone could not tell a skipped rename from one that wrote a over a. The
        // revision can, because it must not move.
        const int labels = lib->sourceAppearanceRevision;
        auto task = model->renameTask(QStringLiteral("a"));
        ASSERT_TRUE(dialog());
        dialog()->setText(text);
        dialog()->confirm();
        runTask(std::move(task));
        EXPECT_EQ(lib->sources().sourceById(QStringLiteral("a"))->name, u"a");
        EXPECT_EQ(lib->sourceAppearanceRevision, labels);
    }
}

TEST_F(SourcesScreenModelTest, DroppingPutsTheSourceAtTheShownPosition) {
    struct Case {
        QStringList before;
        QString id;
        // The index the source should have in the finished list: in a, b, c moving a to 1 gives b,
        // a, c. A position past the end, such as 3 here, changes nothing, and neither does an
        // unknown id.
        int position;
        QStringList after;
    };
    const Case cases[] = {
        {{"a", "b"}, "a", 1, {"b", "a"}}, // the first of two to the end
        {{"a", "b"}, "b", 0, {"b", "a"}},           {{"a", "b", "c"}, "a", 2, {"b", "c", "a"}},
        {{"a", "b", "c"}, "c", 0, {"c", "a", "b"}}, {{"a", "b", "c"}, "a", 1, {"b", "a", "c"}},
        {{"a", "b", "c"}, "b", 1, {"a", "b", "c"}}, {{"a", "b", "c"}, "b", 3, {"a", "b", "c"}},
        {{"a", "b", "c"}, "x", 0, {"a", "b", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString() + " to " + std::to_string(c.position));
        // Starts each case from its own list, so the result of one does not feed the next.
        setSources(c.before);
        runTask(model->moveToTask(c.id, c.position));
        EXPECT_EQ(libraryIds(), c.after);
        EXPECT_EQ(model->sourceIds(), c.after);
    }

    // Up and down move one place; the edges stay.
    setSources({"a", "b", "c"});
    // The first call does nothing because a is already on top. The second gives b, a, c, and the
    // third lifts c over a to b, c, a.
    runTask(model->moveUpTask(QStringLiteral("a")));
    runTask(model->moveDownTask(QStringLiteral("a")));
    runTask(model->moveUpTask(QStringLiteral("c")));
    EXPECT_EQ(libraryIds(), (QStringList{"b", "c", "a"}));
}

TEST_F(SourcesScreenModelTest, ReorderModeEndsWhenFewerThanTwoSourcesShow) {
    EXPECT_TRUE(runTask(model->toggleReorderingTask()));
    EXPECT_TRUE(model->reordering());
    runTask(lib->sources().removeSource(QStringLiteral("a")));
    // Two sources are left, b and c, which is still enough to reorder.
    EXPECT_TRUE(model->reordering());
    runTask(lib->sources().removeSource(QStringLiteral("b")));
    // canReorder() drops at once with a single source left, while the mode itself is switched off
    // a little later.
    EXPECT_FALSE(model->canReorder());
    // Turned off after the frame.
    ASSERT_TRUE(runUntil([&] { return !model->reordering(); }));
    // With one source left the mode cannot be entered again, and the task says so with false.
    EXPECT_FALSE(runTask(model->toggleReorderingTask()));
}

TEST_F(SourcesScreenModelTest, OpensTheFormAndSyncsWithoutWaiting) {
    EXPECT_TRUE(runTask(model->addTask()));
    EXPECT_TRUE(runTask(model->editTask(QStringLiteral("b"))));
    // An unknown id is turned down before any opener runs, which is why the list below has no
    // entry for it.
    EXPECT_FALSE(runTask(model->editTask(QStringLiteral("gone"))));
    // The same add action goes to a different opener in the TV shell, recorded as tv-add.
    model->setTvShell(true);
    EXPECT_TRUE(runTask(model->addTask()));
    EXPECT_EQ(opened, (QStringList{"add", "edit:b", "tv-add"}));

    EXPECT_TRUE(runTask(model->syncNowTask(QStringLiteral("c"))));
    // The task's true does not mean the sync has run yet, so the recorded call is waited for.
    ASSERT_TRUE(runUntil([&] { return !syncs.isEmpty(); }));
    EXPECT_EQ(syncs, QStringList{QStringLiteral("c|manual|vod")});

    // Without openers the entries are not offered.
    model->setSheets({});
    // Checked through the flags and through the action itself, so a caller that ignores canAdd()
    // still gets false.
    EXPECT_FALSE(model->canAdd());
    EXPECT_FALSE(model->canEdit());
    EXPECT_FALSE(runTask(model->addTask()));
}

TEST_F(SourcesScreenModelTest, OpeningTheScreenPausesIdleWorkOnce) {
    EXPECT_EQ(linesContaining(QStringLiteral("reason=sources-open")), 1);
    // Detaching and attaching the same library must not write a second line: the pause belongs to
    // opening the screen, not to each time a library is set.
    model->setLibrary(nullptr);
    model->setLibrary(lib);
    EXPECT_EQ(linesContaining(QStringLiteral("reason=sources-open")), 1);
}

TEST_F(SourcesScreenModelTest, AFailedGuideShowsOnItsSourcesCardRedacted) {
    const QString secret = QStringLiteral("k90-guide-secret");
    // Registered before the failure is noted, so the redactor already knows the value when the
    // message comes in.
    LogRedactor::instance().registerSecret(secret);
    // The list is edited in a copy and put back whole. The third source stays without a guide for
    // the last check on row 2.
    std::vector<IptvSource> list(lib->sources().list()->begin(), lib->sources().list()->end());
    list[0].epgUrl = QStringLiteral("http://guide.example.invalid/a.xml");
    list[0].epgEnabled = true;
    list[1].epgUrl = QStringLiteral("http://guide.example.invalid/b.xml");
    list[1].epgEnabled = true;
    lib->sources().setList(makeSharedList(std::move(list)));
    lib->notifyListeners();
    const auto guideError = [&](int row) {
        return model->data(model->index(row), SourcesScreenModel::GuideErrorRole).toString();
    };
    // A guide address with no outcome recorded yet shows no failure.
    EXPECT_EQ(guideError(0), QString());

    // Outcomes are noted by feed address and not by source id, so the model has to match them to
    // rows through epgUrl.
    lib->guide().noteEpgFeedOutcome(QStringLiteral("http://guide.example.invalid/a.xml"),
                                    QStringLiteral("URL returned 404"));
    lib->guide().noteEpgFeedOutcome(QStringLiteral("http://guide.example.invalid/b.xml"),
                                    QStringLiteral("Connection refused (token=") + secret +
                                        QStringLiteral(")"));
    lib->notifyListeners();
    EXPECT_EQ(guideError(0), u"Guide failed: URL returned 404");
    // Only the start of the text and the absence of the secret are checked, which leaves the
    // wording of the replacement open.
    EXPECT_TRUE(guideError(1).startsWith(u"Guide failed: Connection refused")) << guideError(1).toStdString();
    EXPECT_FALSE(guideError(1).contains(secret));
    EXPECT_EQ(guideError(2), QString()) << "a source without a guide";

    // A feed that loads again clears its card.
    lib->guide().noteEpgFeedOutcome(QStringLiteral("http://guide.example.invalid/a.xml"), std::nullopt);
    lib->notifyListeners();
    EXPECT_EQ(guideError(0), QString());
    // A disabled source shows no guide failure.
    runTask(lib->sources().setSourceEnabled(QStringLiteral("b"), false));
    // The failure noted for b was not cleared, so the disabled state alone is what hides it.
    EXPECT_EQ(guideError(1), QString());
}

// The secure store refuses every write, so the library cannot save the list:
// the row keeps its old name and a bar says why.
TEST_F(SourcesScreenModelTest, AChangeTheLibraryCannotSaveShowsWhyAndKeepsTheRow) {
    // This form hands back no task to run, so the dialog and later the message are waited for by
    // polling.
    model->rename(QStringLiteral("b"));
    ASSERT_TRUE(runUntil([&] { return dialog() != nullptr; }));
    dialog()->setText(QStringLiteral("Films"));
    const int bars = messenger.count();
    // Switched on only once the dialog is open, so that the failure falls on the save that
    // confirm() starts.
    secure.setFailing(true);
    dialog()->confirm();
    ASSERT_TRUE(runUntil([&] { return messenger.count() == bars + 1; }));
    EXPECT_EQ(messenger.text(), u"Secure storage is unavailable (injected failure)");
    secure.setFailing(false);
    EXPECT_EQ(lib->sources().sourceById(QStringLiteral("b"))->name, u"b");
    // Lets pending updates through first, so a new name that reached the row late would still be
    // caught.
    settle();
    EXPECT_EQ(model->data(model->index(1), SourcesScreenModel::NameRole).toString(), u"b");
}

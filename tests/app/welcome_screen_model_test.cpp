/*
 * Drives the welcome screen's model without any QML and checks where its actions lead: onboarding
 * marked or not, the route taken, the message shown. The fixture supplies a real library plus
 * callbacks that count their calls and answer with values the test has set. Form, pairing and
 * restore answers wait on a shared gate, so a test can look at the model while a screen is still
 * open. An action is therefore started first, and the gate is opened after that.
 */
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"

#include "compat/signal_latch.h"
#include "core/errors.h"
#include "l10n/texts.h"
#include "screens/welcome/welcome_screen_model.h"
#include "widgets/app_scaffold_messenger.h"

#include <gtest/gtest.h>
#include <memory>

using namespace kivo;
using kivo::test::runTask;

namespace {

// Both parameters are taken by value, so the suspended coroutine keeps the latch and the answer
// alive. The answer is fixed at the call: changing formSaves once the form is open has no effect
// on it.
template <typename T> QCoro::Task<T> answerWhenOpen(std::shared_ptr<SignalLatch> gate, T value) {
    co_await gate->wait();
    co_return value;
}

// A real library and messenger; the screens the welcome screen opens are
// answered by the test, each recording how often it was opened.
class WelcomeScreenTest : public test::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        library = &makeLibrary();
        runTask(library->lifecycle().bootstrap());
        texts.setLanguageCode(QStringLiteral("en"));
    }

    // The callbacks capture the fixture and read its fields when called, so a test can change an
    // answer or a flag between two actions of the same model.
    WelcomeActions actions() {
        WelcomeActions a;
        a.library = library;
        a.messenger = &messenger;
        a.texts = &texts;
        a.go = [this](const QString &route) { routes << route; };
        a.openAddSourceForm = [this]() -> QCoro::Task<bool> {
            ++formOpened;
            return answerWhenOpen(gate, formSaves);
        };
        a.openPairing = [this]() -> QCoro::Task<std::optional<bool>> {
            ++pairingOpened;
            return answerWhenOpen(gate, pairingResult);
        };
        a.openSyncRestore = [this]() -> QCoro::Task<bool> { return answerWhenOpen(gate, restored); };
        a.loadDemoCatalog = [this]() -> QCoro::Task<> { return demo(); };
        a.needsTrackerDeviceLink = [this] { return trackerWanted; };
        a.offerTrackerLink = [this]() -> QCoro::Task<> {
            ++trackerOffered;
            // A marked route, so that routes tells a declined tracker link apart from a plain
            // "/home" passed to go.
            routes << QStringLiteral("/home (declined)");
            co_return;
        };
        return a;
    }
    QCoro::Task<> demo() {
        ++demoLoads;
        // Thrown inside the coroutine, the error is kept in the task and reaches the model when it
        // awaits the result.
        if (!demoError.isEmpty())
            throw UserFacingError(demoError);
        co_return;
    }
    // Runs an action whose opened screen answers once the action waits on it.
    void runOpened(QCoro::Task<> task) {
        // The action has already run up to its wait on the gate, because a QCoro task starts as
        // soon as it is called. The gate must open before runTask(), which would otherwise wait
        // for an answer that is held back.
        gate->open();
        runTask(std::move(task));
    }

    LibraryProvider *library = nullptr;
    Texts texts;
    ManualClock barClock;
    // Built from barClock, so it has to stay declared after it.
    AppScaffoldMessenger messenger{barClock};
    std::shared_ptr<SignalLatch> gate = std::make_shared<SignalLatch>();
    QStringList routes;
    int formOpened = 0;
    int pairingOpened = 0;
    int trackerOffered = 0;
    int demoLoads = 0;
    bool formSaves = true;
    std::optional<bool> pairingResult;
    bool restored = true;
    bool trackerWanted = false;
    QString demoError;
};

TEST_F(WelcomeScreenTest, EveryFinishingWayCompletesOnboardingAndGoesHome) {
    const struct {
        const char *name;
        std::function<QCoro::Task<>(WelcomeScreenModel &)> act;
    } ways[] = {
        {"add", [](WelcomeScreenModel &m) { return m.addSourceTask(); }},
        {"skip", [](WelcomeScreenModel &m) { return m.finishTask(); }},
        {"demo", [](WelcomeScreenModel &m) { return m.tryDemoTask(); }},
        {"pair", [](WelcomeScreenModel &m) { return m.pairDeviceTask(); }},
    };
    for (const auto &way : ways) {
        // Cleared for each way, or the flag set by the way before would let a broken one pass.
        library->lifecycle().setOnboardingCompleted(false);
        routes.clear();
        pairingResult = true;
        WelcomeScreenModel model(actions(), /*tvShell=*/false);
        runOpened(way.act(model));
        EXPECT_TRUE(library->lifecycle().onboardingCompleted()) << way.name;
        EXPECT_EQ(routes, QStringList{"/home"}) << way.name;
        EXPECT_FALSE(model.busy());
    }
    // Reads the flag back from the store, so finishing has to save it and not just set it in the
    // library.
    EXPECT_TRUE(runTask(storeFor().loadOnboardingCompleted()));
    EXPECT_EQ(demoLoads, 1);
}

TEST_F(WelcomeScreenTest, ACancelledFormOrAnEmptyPairingLeavesTheScreen) {
    formSaves = false;
    WelcomeScreenModel phone(actions(), false);
    runOpened(phone.addSourceTask());
    EXPECT_EQ(formOpened, 1);
    EXPECT_EQ(pairingOpened, 0);

    // In the TV shell adding a source means pairing; left without a result
    // and without any source, the screen stays.
    WelcomeScreenModel tv(actions(), true);
    EXPECT_TRUE(tv.pairAvailable());
    runOpened(tv.addSourceTask());
    EXPECT_EQ(pairingOpened, 1);
    EXPECT_FALSE(library->lifecycle().onboardingCompleted());
    EXPECT_TRUE(routes.isEmpty());

    // A source pushed from the phone meanwhile finishes onboarding anyway.
    library->sources().setList(makeSharedList<IptvSource>({source(QStringLiteral("pushed"))}));
    // pairingResult is still empty, as in the attempt above that left the screen open. The source
    // now in the list is the one thing that changed, and it is enough to finish.
    runOpened(tv.pairDeviceTask());
    EXPECT_TRUE(library->lifecycle().onboardingCompleted());
    EXPECT_EQ(routes, QStringList{"/home"});
}

TEST_F(WelcomeScreenTest, AWantedTrackerLinkIsOfferedInsteadOfGoingHome) {
    trackerWanted = true;
    WelcomeScreenModel model(actions(), false);
    runOpened(model.finishTask());
    EXPECT_EQ(trackerOffered, 1);
    EXPECT_EQ(routes, QStringList{"/home (declined)"});

    // A restore does not mark onboarding itself; it offers the link the same way.
    library->lifecycle().setOnboardingCompleted(false);
    routes.clear();
    // The restore answers true, so the model moves on to the tracker offer, yet the onboarding
    // flag cleared above stays false.
    runOpened(model.restoreFromSyncTask());
    EXPECT_EQ(trackerOffered, 2);
    EXPECT_FALSE(library->lifecycle().onboardingCompleted());
    trackerWanted = false;
    runOpened(model.restoreFromSyncTask());
    // routes was cleared after finishTask(), so these are the two restores in order: the first
    // with a link wanted, the second without.
    EXPECT_EQ(routes, (QStringList{"/home (declined)", "/home"}));
}

TEST_F(WelcomeScreenTest, AFailedDemoShowsItsErrorAndKeepsOnboardingOpen) {
    demoError = QStringLiteral("catalog unreachable");
    WelcomeScreenModel model(actions(), false);
    runOpened(model.tryDemoTask());
    EXPECT_FALSE(library->lifecycle().onboardingCompleted());
    EXPECT_TRUE(routes.isEmpty());
    // The message joins the English text for a failed demo with the error's own wording.
    EXPECT_EQ(messenger.text(), u"Could not load demo: catalog unreachable");
}

TEST_F(WelcomeScreenTest, AnActionEndsQuietlyOnceTheScreenIsGoneAndRunsOneAtATime) {
    WelcomeScreenModel model(actions(), false);
    // The task is held without opening the gate, which leaves the model waiting on the form and
    // busy.
    auto adding = model.addSourceTask();
    EXPECT_TRUE(model.busy());
    // A second tap while the form is open does nothing.
    runTask(model.addSourceTask());
    // Both calls return although the gate is shut, which shows that they do not queue behind the
    // first action. The form count stays at 1.
    runTask(model.finishTask());
    EXPECT_EQ(formOpened, 1);
    EXPECT_FALSE(library->lifecycle().onboardingCompleted());
    // Detached while the form is open. The form then answers true, which would normally finish
    // onboarding, but the resumed action drops the result.
    model.detach();
    runOpened(std::move(adding));
    EXPECT_FALSE(library->lifecycle().onboardingCompleted());
    EXPECT_TRUE(routes.isEmpty());
}

TEST_F(WelcomeScreenTest, EntriesOfScreensNotInTheAppAreHidden) {
    WelcomeActions a = actions();
    // An empty callback is how the model learns that a screen does not exist; the matching entry
    // then reports itself unavailable.
    a.openPairing = {};
    a.openSyncRestore = {};
    a.loadDemoCatalog = {};
    WelcomeScreenModel tv(std::move(a), true);
    EXPECT_FALSE(tv.pairAvailable());
    EXPECT_FALSE(tv.restoreAvailable());
    EXPECT_FALSE(tv.demoAvailable());
    EXPECT_TRUE(tv.addAvailable());
    // Without pairing, adding a source in the TV shell opens the form.
    runOpened(tv.addSourceTask());
    EXPECT_EQ(formOpened, 1);
    EXPECT_TRUE(library->lifecycle().onboardingCompleted());
}

} // namespace

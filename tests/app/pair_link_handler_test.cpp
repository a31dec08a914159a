/*
 * Runs handleKivoPairLink() with navigation and client opening replaced by recorders. Each test
 * feeds it a link and then reads the routes, the opened requests and the dialog on top of the
 * modal host. The handler waits on its dialog, so the failing case has to close it while the task
 * is still pending.
 */
#include "providers/library/library_lifecycle.h"
#include "providers/library_fixture.h"

#include "app/pair_link_handler.h"
#include "l10n/texts.h"
#include "widgets/app_modal.h"
#include "widgets/message_dialog.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Pair links over a real library and modal host; the pairing client is
// recorded.
class PairLinkHandlerTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        library = &makeLibrary();
        runTask(library->lifecycle().bootstrap());
        texts.setLanguageCode(QStringLiteral("en"));
    }
    // The result holds pointers into the fixture and lambdas over `this`, so it is valid only
    // while the test runs.
    PairLinkDeps deps() {
        PairLinkDeps d;
        d.library = library;
        d.modals = &modals;
        d.texts = &texts;
        d.go = [this](const QString &route) { routes << route; };
        // The request is taken by value, so the coroutine owns its copy whatever the caller does
        // with the original.
        d.openClient = [this](KivoPairRequest request) -> QCoro::Task<> {
            opened.push_back(request);
            co_return;
        };
        return d;
    }
    // The last row counts as the top modal. The result is null when no modal is open and also when
    // the top one is not a message dialog.
    MessageDialogModel *dialog() const {
        if (modals.rowCount() == 0)
            return nullptr;
        return qobject_cast<MessageDialogModel *>(
            modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ModelRole).value<QObject *>());
    }

    LibraryProvider *library = nullptr;
    Texts texts;
    AppModalHost modals;
    QStringList routes;
    std::vector<KivoPairRequest> opened;
};

} // namespace

TEST_F(PairLinkHandlerTest, AReadableLinkOpensTheClientAfterOnboarding) {
    ASSERT_FALSE(library->lifecycle().onboardingCompleted());
    // The blanks around the link are deliberate: they must not keep it from being read.
    runTask(handleKivoPairLink(deps(), QStringLiteral(" kivo://pair?h=192.168.1.20&p=19287&t=tok&c=ab12cd ")));
    EXPECT_TRUE(library->lifecycle().onboardingCompleted());
    EXPECT_EQ(routes, QStringList{QStringLiteral("/home")});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].host, u"192.168.1.20");
    EXPECT_EQ(opened[0].port, 19287);
    EXPECT_EQ(opened[0].token, u"tok");
    EXPECT_EQ(opened[0].code, std::optional<QString>(QStringLiteral("ab12cd")));
    EXPECT_EQ(modals.rowCount(), 0);
}

TEST_F(PairLinkHandlerTest, AnIncompleteLinkExplainsAndGoesHome) {
    // No PIN or token; a public host.
    for (const char *link : {"kivo://pair?h=192.168.1.20&p=19287", "kivo://pair?h=8.8.8.8&p=19287&t=tok"}) {
        SCOPED_TRACE(link);
        // The fixture is shared by both links, so without this the second pass would count four
        // routes instead of two.
        routes.clear();
        // The task is kept and not run to its end here, since it finishes only after the dialog is
        // closed below.
        auto handling = handleKivoPairLink(deps(), QString::fromLatin1(link));
        ASSERT_TRUE(runUntil([&] { return dialog() != nullptr; }));
        EXPECT_EQ(dialog()->title(), u"Invalid link");
        EXPECT_EQ(dialog()->message(),
                  u"This pairing link is incomplete. Open device pairing on the other device and scan again.");
        EXPECT_EQ(dialog()->buttonLabel(), u"Back");
        dialog()->close();
        runTask(std::move(handling));
        EXPECT_EQ(routes, (QStringList{QStringLiteral("/home"), QStringLiteral("/home")}));
    }
    EXPECT_TRUE(opened.empty());
}

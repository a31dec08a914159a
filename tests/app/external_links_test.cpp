/*
 * Checks what happens to a link that reaches the program from outside. A dispatcher sorts links
 * among three handlers and drops repeats as well as links that arrive while another is being
 * handled. Separately, openExternalMedia waits for the library, stores a media link as an item and
 * opens the player on it. The dispatcher tests use recording handlers and a manual clock, while
 * the media tests use a real library and only note the routes. The last test covers the waits for
 * the parental lock and the library.
 */
#include "providers/library/downloads/library_downloads.h"
#include "providers/library/downloads/library_local_media.h"
#include "providers/library/library_lifecycle.h"
#include "providers/library_fixture.h"

#include "app/external_links.h"
#include "compat/signal_latch.h"
#include "services/parental/parental_lock_provider.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

// A dispatcher whose handlers note what they were given; a handler waits on
// `gate` while it is closed.
struct Recorded {
    // The dispatcher reads time from this clock, so the clock is declared first and destroyed
    // last.
    ManualClock clock;
    QStringList calls;
    std::shared_ptr<SignalLatch> gate;
    bool fail = false;
    std::unique_ptr<ExternalLinkDispatcher> dispatcher;

    // The handlers keep a pointer to this object, so it must stay where it was built.
    Recorded() {
        const auto record = [this](const char *kind) {
            // The captures of a coroutine lambda live in the lambda and not in the coroutine, so
            // the stored handler must exist until the wait is over. The link is a parameter, which
            // the coroutine holds itself.
            return [this, kind](QString link) -> QCoro::Task<> {
                calls << QString::fromLatin1(kind) + u' ' + link;
                if (gate) {
                    // The local copy keeps the latch alive during the wait, even if a test resets
                    // gate.
                    const auto waitingOn = gate;
                    co_await waitingOn->wait();
                }
                // The failure comes after the call was noted, so a failed call still counts in
                // calls.
                if (fail)
                    throw std::runtime_error("handler failed");
            };
        };
        ExternalLinkDispatcher::Handlers handlers;
        handlers.sourceLink = record("source");
        handlers.pairLink = record("pair");
        handlers.media = record("media");
        dispatcher = std::make_unique<ExternalLinkDispatcher>(clock, std::move(handlers));
    }
    // Runs a link to its end. A test that wants one left waiting calls the dispatcher itself and
    // keeps the task.
    void handle(const QString &link) { runTask(dispatcher->handle(link)); }
};

} // namespace

TEST(ExternalLinkDispatcher, SendsEachKindToItsHandler) {
    Recorded r;
    // A null call means that no handler may run. An unknown kivo link still goes to the source
    // handler, but plex-auth is dropped, also as the last path segment.
    const struct {
        const char *link;
        const char *call;
    } cases[] = {
        {"  kivo://add?type=m3u&url=http://h/a.m3u ", "source kivo://add?type=m3u&url=http://h/a.m3u"},
        {"kivo://whatever/else", "source kivo://whatever/else"},
        {"https://kivo.app/add?type=m3u", "source https://kivo.app/add?type=m3u"},
        {"kivo://pair?h=1", "pair kivo://pair?h=1"},
        {"magnet:?xt=urn:btih:abc&dn=A+film", "media magnet:?xt=urn:btih:abc&dn=A+film"},
        {"file:///tmp/film.mp4", "media file:///tmp/film.mp4"},
        {"https://example.com/live.m3u8", "media https://example.com/live.m3u8"},
        {"kivo://plex-auth?code=1", nullptr},
        {"kivo://x/plex-auth/", nullptr},
        {"", nullptr},
        {"/", nullptr},
        {"/search", nullptr},
        {"ftp://example.com/a", nullptr},
    };
    for (const auto &c : cases) {
        r.calls.clear();
        // Five seconds lie beyond the repeat window, so no row is affected by the one before it.
        r.clock.advanceMs(5000);
        r.handle(QString::fromUtf8(c.link));
        EXPECT_EQ(r.calls, c.call ? QStringList{QString::fromUtf8(c.call)} : QStringList{}) << c.link;
        EXPECT_FALSE(r.dispatcher->handling()) << c.link;
    }
}

TEST(ExternalLinkDispatcher, ARepeatWithinTwoSecondsAndALinkDuringAnotherAreDropped) {
    Recorded r;
    const QString film = QStringLiteral("file:///tmp/film.mp4");
    r.handle(film);
    // At 1999 ms the link is still inside the window. The repeat has a leading blank, which shows
    // that links are compared after trimming.
    r.clock.advanceMs(1999);
    r.handle(QStringLiteral(" file:///tmp/film.mp4"));
    EXPECT_EQ(r.calls.size(), 1) << "the same link within 2 s is handled once";
    // One more millisecond makes exactly 2000, which is outside. The dropped repeat did not
    // restart the window, or this link would be dropped too.
    r.clock.advanceMs(1);
    r.handle(film);
    EXPECT_EQ(r.calls.size(), 2) << "after 2 s it is handled again";

    // A second link while the first waits is dropped, not queued.
    r.calls.clear();
    r.clock.advanceMs(5000);
    // With a closed gate the handler notes its call and then waits, which keeps the first link in
    // progress.
    r.gate = std::make_shared<SignalLatch>();
    auto first = r.dispatcher->handle(QStringLiteral("kivo://add?type=m3u&url=http://h/a.m3u"));
    ASSERT_TRUE(runUntil([&] { return r.calls.size() == 1; }));
    EXPECT_TRUE(r.dispatcher->handling());
    // This returns although the gate is still closed, because the link never reaches a handler.
    r.handle(QStringLiteral("magnet:?xt=urn:btih:abc"));
    r.gate->open();
    runTask(std::move(first));
    EXPECT_EQ(r.calls, QStringList{QStringLiteral("source kivo://add?type=m3u&url=http://h/a.m3u")});
    EXPECT_FALSE(r.dispatcher->handling());

    // Forgotten (no window showed it), the same link is handled again at once.
    r.gate.reset();
    // The clock has not moved since this link was first handled, so only forgetting it allows the
    // repeat.
    r.dispatcher->forgetLastLink();
    r.handle(QStringLiteral("kivo://add?type=m3u&url=http://h/a.m3u"));
    EXPECT_EQ(r.calls.size(), 2);
}

TEST(ExternalLinkDispatcher, AFailingHandlerStillEndsTheHandling) {
    Recorded r;
    r.fail = true;
    // The exception reaches the caller, yet handling must end, or every later link would be
    // dropped as arriving during another.
    EXPECT_THROW(r.handle(QStringLiteral("file:///tmp/a.mkv")), std::runtime_error);
    EXPECT_FALSE(r.dispatcher->handling());
    r.fail = false;
    r.handle(QStringLiteral("file:///tmp/b.mkv"));
    EXPECT_EQ(r.calls.size(), 2);
}

namespace {

class ExternalMediaTest : public LibraryFixture {
protected:
    // Routes are noted instead of followed, and pushed items are kept for inspection. The id
    // counter is a member, so numbering continues across several calls of deps.
    ExternalMediaDeps deps(LibraryProvider &library) {
        ExternalMediaDeps d;
        d.library = &library;
        d.go = [this](const QString &route) { routes << QStringLiteral("go ") + route; };
        d.push = [this](const QString &route, const MediaItem &item) {
            routes << QStringLiteral("push ") + route;
            opened.push_back(item);
        };
        d.newId = [this] { return QStringLiteral("id-%1").arg(++ids); };
        return d;
    }
    QStringList routes;
    std::vector<MediaItem> opened;
    int ids = 0;
};

} // namespace

TEST_F(ExternalMediaTest, WaitsForTheLoadThenOpensTheStoredItemAndCompletesOnboarding) {
    LibraryProvider &library = makeLibrary();
    ASSERT_TRUE(library.isLoading);
    ASSERT_FALSE(library.lifecycle().onboardingCompleted());
    // The opening starts while the library is still loading and has to wait for it.
    auto opening = openExternalMedia(deps(library), QStringLiteral("file:///films/A%20Film.mp4"));
    // The load would replace an item added before it ended.
    runTask(library.lifecycle().bootstrap());
    runTask(std::move(opening));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].id, u"id-1");
    // The title is the file name with %20 decoded and the extension removed.
    EXPECT_EQ(opened[0].title, u"A Film");
    EXPECT_EQ(opened[0].kind, MediaKind::local);
    // Home comes first, so the player is pushed on top of it and has a page to return to.
    EXPECT_EQ(routes, (QStringList{"go /home", "push /player"}));
    ASSERT_EQ(library.localMedia->size(), 1u);
    EXPECT_EQ(library.localMedia->front().id, u"id-1");
    EXPECT_TRUE(library.lifecycle().onboardingCompleted());

    // The same file again reuses its item.
    runTask(openExternalMedia(deps(library), QStringLiteral("file:///films/A%20Film.mp4")));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].id, u"id-1");
    EXPECT_EQ(library.localMedia->size(), 1u);

    // A magnet link is a torrent titled from its name.
    runTask(openExternalMedia(deps(library), QStringLiteral("magnet:?xt=urn:btih:abc&dn=Big+Buck")));
    ASSERT_EQ(opened.size(), 3u);
    // The plus sign in the dn value is read as a blank.
    EXPECT_EQ(opened[2].title, u"Big Buck");
    EXPECT_EQ(opened[2].origin, MediaOrigin::torrent);
    EXPECT_EQ(library.localMedia->size(), 2u);

    // Kept on disk for the next start.
    LibraryProvider &next = makeLibrary();
    runTask(next.lifecycle().bootstrap());
    // This library shares the stores but was loaded anew, so both items can only come from what
    // the first one saved.
    ASSERT_EQ(next.localMedia->size(), 2u);
    EXPECT_TRUE(next.lifecycle().onboardingCompleted());
}

TEST_F(ExternalMediaTest, ParentalWaitEndsWhenTheLockHasLoadedOrAtItsLimit) {
    ParentalLockProvider lock(QStringLiteral("default"), StoreHandles{prefs.get(), &secure, &clock});
    bool done = false;
    // The lambda has a name so that its captures outlive the suspended coroutine; a temporary
    // would be gone after the call.
    auto waitingBody = [&]() -> QCoro::Task<> {
        co_await waitForParentalLoaded(&lock);
        done = true;
    };
    auto waiting = waitingBody();
    // The wait began before this load, so it must notice the load ending and not merely find it
    // done.
    runTask(lock.load());
    ASSERT_TRUE(runUntil([&] { return done; }));
    runTask(std::move(waiting));

    // A library that never loads ends the wait at its limit.
    LibraryProvider &library = makeLibrary();
    runTask(waitForLibraryLoaded(&library, 50));
    // No load was ever started, so the wait ended at its limit. Its return is therefore no proof
    // that the library is ready.
    EXPECT_TRUE(library.isLoading);
}

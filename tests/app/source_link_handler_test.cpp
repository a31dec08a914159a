/*
 * Takes "add source" links through the whole handling: the parental PIN, the confirmation, then
 * adding, editing or syncing again. A test starts handle() without waiting for it, answers the
 * modal it puts up through that modal's model, and then runs the task to its end. Navigation is
 * recorded as text, source syncs are caught by a hook and the playlist comes from a local fake
 * server, while library, lock and modal host are the real ones. The last test checks the matching
 * of links to present sources by itself.
 */
#include "providers/library/library_lifecycle.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library_fixture.h"

#include "app/source_link_handler.h"
#include "core/errors.h"
#include "l10n/texts.h"
#include "services/deep_links/source_add_link.h"
#include "services/parental/parental_lock_provider.h"
#include "support/fake_http_server.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/message_dialog.h"
#include "widgets/pin_entry_model.h"
#include "widgets/source_add_confirm.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

const QByteArray kPlaylist = "#EXTM3U\n#EXTINF:-1,One\nhttp://a.example/1.ts\n";

// Add links handled over a real library, parental lock and modal host; the
// form the confirmation's edit opens is answered by the test.
class SourceLinkHandlerTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        library = &makeLibrary();
        // Takes the place of the real sync. The attempt is recorded before the error is thrown, so
        // failed syncs are counted too. The parameters are taken by value because a coroutine may
        // outlive the caller's arguments.
        library->sources().syncSourceHook = [this](QString id, SourceSyncOptions opts) -> QCoro::Task<> {
            syncs.push_back({id, opts.reason});
            if (!syncError.isEmpty())
                throw UserFacingError(syncError);
            co_return;
        };
        runTask(library->lifecycle().bootstrap());
        parental = std::make_unique<ParentalLockProvider>(QStringLiteral("default"),
                                                          StoreHandles{prefs.get(), &secure, &clock});
        runTask(parental->load());
        texts.setLanguageCode(QStringLiteral("en"));
        // The same address that m3uLink() puts into its links.
        server.route("GET", "/list.m3u", FakeResponse::text(kPlaylist));
    }
    void TearDown() override {
        // The handler points to the lock, so it goes first.
        handler.reset();
        parental.reset();
        LibraryFixture::TearDown();
    }
    // Builds a handler on the fixture's parts and replaces the former one, whose reference is dead
    // afterwards. A handling still under way must therefore be finished before this is called
    // again.
    SourceLinkHandler &makeHandler(bool withForm = true) {
        SourceLinkHandlerDeps deps;
        deps.library = library;
        deps.parental = parental.get();
        deps.modals = &modals;
        deps.messenger = &messenger;
        deps.texts = &texts;
        deps.go = [this](const QString &route) { routes << QStringLiteral("go ") + route; };
        deps.push = [this](const QString &route) { routes << QStringLiteral("push ") + route; };
        if (withForm) {
            // Plays the form: it keeps the prefill and answers at once with formSaves, but adds no
            // source itself.
            deps.openAddForm = [this](KivoSourceAddRequest prefill) -> QCoro::Task<bool> {
                prefills.push_back(prefill);
                co_return formSaves;
            };
        }
        handler = std::make_unique<SourceLinkHandler>(deps);
        return *handler;
    }
    // Model of the topmost modal, which is the last row. Null if no modal is open or if it is of
    // another type, so a test can ask for the type it expects.
    template <typename T> T *top() const {
        if (modals.rowCount() == 0)
            return nullptr;
        return qobject_cast<T *>(
            modals.data(modals.index(modals.rowCount() - 1), AppModalHost::ModelRole).value<QObject *>());
    }
    // Address and name are percent-encoded, so that characters such as ":", "/" or a space in them
    // do not disturb the query of the link.
    QString m3uLink(const QString &name = QStringLiteral("Home TV")) const {
        return QStringLiteral("kivo://add?type=m3u&url=") +
               QString::fromUtf8(QUrl::toPercentEncoding(server.url("/list.m3u"))) +
               QStringLiteral("&name=") + QString::fromUtf8(QUrl::toPercentEncoding(name));
    }
    // Waits until the handling shows a modal of type T.
    template <typename T> T *waitFor() {
        EXPECT_TRUE(runUntil([&] { return top<T>() != nullptr; }));
        return top<T>();
    }

    LibraryProvider *library = nullptr;
    std::unique_ptr<ParentalLockProvider> parental;
    Texts texts;
    AppModalHost modals;
    // Declared ahead of the messenger, which is constructed on it and has to be destroyed before
    // it.
    ManualClock barClock;
    AppScaffoldMessenger messenger{barClock};
    FakeHttpServer server;
    std::unique_ptr<SourceLinkHandler> handler;
    QStringList routes;
    std::vector<std::pair<QString, QString>> syncs;
    QString syncError;
    std::vector<KivoSourceAddRequest> prefills;
    bool formSaves = true;
};

TEST_F(SourceLinkHandlerTest, ALockedParentalLockIsAskedBeforeTheConfirmation) {
    runTask(parental->setPin(QStringLiteral("1357")));
    parental->lockSession();
    SourceLinkHandler &h = makeHandler();
    // The task is kept and not awaited, because it cannot finish until the PIN dialog is answered.
    auto handling = h.handle(m3uLink());
    PinEntryModel *pin = waitFor<PinEntryModel>();
    ASSERT_TRUE(pin);
    EXPECT_EQ(modals.rowCount(), 1);
    // Giving up the PIN has to end the whole handling: no confirmation follows, no source is added
    // and the app returns from the sources page to home.
    pin->cancel();
    runTask(std::move(handling));
    EXPECT_EQ(modals.rowCount(), 0);
    EXPECT_TRUE(library->sources().list()->empty());
    EXPECT_EQ(routes, (QStringList{"go /home", "push /sources", "go /home"}));
    EXPECT_EQ(messenger.text(), u"Unlock parental controls to manage sources");

    // With the right PIN the confirmation follows.
    auto again = h.handle(m3uLink());
    pin = waitFor<PinEntryModel>();
    pin->setPin(QStringLiteral("1357"));
    pin->submit();
    SourceAddConfirmModel *confirm = waitFor<SourceAddConfirmModel>();
    ASSERT_TRUE(confirm);
    // Declines the confirmation so that the second task can end as well.
    confirm->back();
    runTask(std::move(again));
}

TEST_F(SourceLinkHandlerTest, ConfirmingAddsTheLinkedPlaylistOnceAndAnnouncesIt) {
    // Starts as on a first run. Handling the link has to complete the onboarding by itself, which
    // is checked as soon as the confirmation is up.
    library->lifecycle().setOnboardingCompleted(false);
    SourceLinkHandler &h = makeHandler();
    auto handling = h.handle(m3uLink());
    SourceAddConfirmModel *confirm = waitFor<SourceAddConfirmModel>();
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(library->lifecycle().onboardingCompleted());
    EXPECT_EQ(confirm->title(), u"Add M3U playlist?");
    EXPECT_EQ(confirm->message(), parseKivoSourceAddLinkText(m3uLink())->confirmSummary());
    EXPECT_EQ(confirm->confirmLabel(), u"Add & sync");
    EXPECT_TRUE(confirm->allowEdit());
    // A second link while this one is handled is dropped.
    runTask(h.handle(m3uLink(QStringLiteral("Other"))));
    EXPECT_EQ(modals.rowCount(), 1);

    // Confirmed twice in a row like a double click; the list must still end up with one source.
    confirm->confirm();
    confirm->confirm();
    runTask(std::move(handling));
    ASSERT_EQ(library->sources().list()->size(), 1u);
    EXPECT_EQ(library->sources().list()->front().name, u"Home TV");
    EXPECT_EQ(library->sources().list()->front().playlistUrl, server.url("/list.m3u"));
    // Read back from the store, so the source is saved and not just held in the list.
    EXPECT_EQ(runTask(storeFor().loadSources()).size(), 1);
    EXPECT_EQ(messenger.text(), QStringLiteral("Added \"Home TV\" \u2014 syncing in background"));
    EXPECT_EQ(routes.last(), u"go /home");
    EXPECT_FALSE(h.busy());
}

TEST_F(SourceLinkHandlerTest, EditOpensTheFormWithTheLinkAsItsPrefill) {
    SourceLinkHandler &h = makeHandler();
    auto handling = h.handle(m3uLink());
    // Leaves the confirmation for the form. The test's form reports success without adding
    // anything, so the list stays empty while the message "Added" is still shown.
    waitFor<SourceAddConfirmModel>()->edit();
    runTask(std::move(handling));
    ASSERT_EQ(prefills.size(), 1u);
    EXPECT_EQ(prefills[0], *parseKivoSourceAddLinkText(m3uLink()));
    EXPECT_TRUE(library->sources().list()->empty());
    EXPECT_TRUE(messenger.text().startsWith(u"Added "));

    // Without a form in the app the confirmation offers no edit.
    SourceLinkHandler &bare = makeHandler(false);
    auto plain = bare.handle(m3uLink());
    SourceAddConfirmModel *confirm = waitFor<SourceAddConfirmModel>();
    EXPECT_FALSE(confirm->allowEdit());
    confirm->back();
    runTask(std::move(plain));
}

TEST_F(SourceLinkHandlerTest, APresentSourceIsSyncedAgainWithItsErrorShownBare) {
    IptvSource present = source(QStringLiteral("present"));
    present.name = QStringLiteral("Living room");
    // The stored address begins with a space and the one in the link does not; both must count as
    // the same source.
    present.playlistUrl = QStringLiteral(" ") + server.url("/list.m3u");
    library->sources().setList(makeSharedList<IptvSource>({present}));
    syncError = QStringLiteral("Playlist download failed (HTTP 500)");
    SourceLinkHandler &h = makeHandler();
    auto handling = h.handle(m3uLink());
    SourceAddConfirmModel *confirm = waitFor<SourceAddConfirmModel>();
    EXPECT_EQ(confirm->title(), u"Source already added");
    EXPECT_TRUE(confirm->message().startsWith(u"\"Living room\" is already in your sources.\n\nName: "));
    EXPECT_EQ(confirm->confirmLabel(), u"Sync now");
    EXPECT_FALSE(confirm->allowEdit());
    confirm->confirm();
    // The failed sync leaves the confirmation open and ready for another try, with the error text
    // as it was thrown and nothing put in front of it.
    ASSERT_TRUE(runUntil([&] { return !confirm->running(); }));
    EXPECT_EQ(confirm->errorText(), syncError);
    syncError.clear();
    confirm->confirm();
    runTask(std::move(handling));
    // One failed attempt and one that succeeded, both for the source that was already there.
    ASSERT_EQ(syncs.size(), 2u);
    EXPECT_EQ(syncs[1], (std::pair<QString, QString>{"present", "deep-link-resync"}));
    // Completed: the sources screen stays.
    EXPECT_EQ(routes.last(), u"push /sources");
    EXPECT_EQ(library->sources().list()->size(), 1u);
}

// The link has a password but no user name and cannot be used. The dialog repeats what was
// received, so the password has to be removed from that text first.
TEST_F(SourceLinkHandlerTest, AnUnreadableLinkIsShownScrubbed) {
    SourceLinkHandler &h = makeHandler();
    auto handling =
        h.handle(QStringLiteral("kivo://add?type=xtream&url=http://panel.example&password=hunter2"));
    MessageDialogModel *dialog = waitFor<MessageDialogModel>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), u"Invalid link");
    EXPECT_TRUE(dialog->message().startsWith(u"This KIVO link could not be read.\n\nReceived:\n"));
    EXPECT_FALSE(dialog->message().contains(u"hunter2"));
    EXPECT_TRUE(dialog->message().endsWith(u"Expected:\nkivo://add?type=custom|m3u|xtream&url=https://…"));
    dialog->close();
    runTask(std::move(handling));
    EXPECT_EQ(routes.last(), u"go /home");
    EXPECT_TRUE(library->sources().list()->empty());
}

TEST(SourceLinkMatching, ExistingSourcesByKind) {
    // A null argument leaves the field unset, which is not the same as an empty string.
    const auto src = [](IptvSourceType type, const char *server, const char *user, const char *playlist) {
        IptvSource s(QStringLiteral("id"), QStringLiteral("n"), type, DateTime());
        if (server)
            s.serverUrl = QString::fromUtf8(server);
        if (user)
            s.username = QString::fromUtf8(user);
        if (playlist)
            s.playlistUrl = QString::fromUtf8(playlist);
        return s;
    };
    const auto req = [](IptvSourceType type, const char *url, std::optional<QString> user) {
        KivoSourceAddRequest r;
        r.type = type;
        r.url = QString::fromUtf8(url);
        r.username = std::move(user);
        return r;
    };
    using T = IptvSourceType;
    // Spaces around the address are ignored. Xtream also compares the user name, and two unset
    // ones are equal. For Stalker "00:1a:79:00:00:01" equals "001A79000001", as colons and case do
    // not count; an empty value matches nothing, and "abc" is compared as it is. The last row has
    // equal addresses but different types, which is no match.
    const struct {
        IptvSource source;
        KivoSourceAddRequest request;
        bool found;
    } cases[] = {
        {src(T::xtream, " http://p ", "u", nullptr), req(T::xtream, "http://p", "u"), true},
        {src(T::xtream, "http://p", nullptr, nullptr), req(T::xtream, "http://p", std::nullopt), true},
        {src(T::xtream, "http://p", "u", nullptr), req(T::xtream, "http://p", "v"), false},
        {src(T::stalker, "http://s", "00:1a:79:00:00:01", nullptr),
         req(T::stalker, "http://s", "001A79000001"), true},
        {src(T::stalker, "http://s", "", nullptr), req(T::stalker, "http://s", ""), false},
        {src(T::stalker, "http://s", "abc", nullptr), req(T::stalker, "http://s", "abc"), true},
        {src(T::custom, nullptr, nullptr, "http://c/cat.json"),
         req(T::custom, "http://c/cat.json", std::nullopt), true},
        {src(T::m3u, nullptr, nullptr, "http://c/cat.json"),
         req(T::custom, "http://c/cat.json", std::nullopt), false},
    };
    // Each source is the sole entry of its list, so a match can come from nowhere else.
    for (const auto &c : cases)
        EXPECT_EQ(SourceLinkHandler::existingSourceFor(c.request, {c.source}).has_value(), c.found)
            << c.request.url.toStdString();
}

} // namespace

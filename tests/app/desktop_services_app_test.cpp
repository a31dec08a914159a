/*
 * Runs desktop services inside a complete KivoApp: handing a stream to an external program, guide
 * reminders and download notifications. Each test starts from an action or a service call and
 * follows it to the text on the app's messenger. Timers obey the fixture's clock and move only
 * when a test advances it, while processes and sockets run in real time and are polled with
 * runUntil. Every test ends by disposing of the app, destroying it and letting the fixture settle,
 * in that order.
 */
#include "app/kivo_app.h"
#include "providers/library/downloads/library_downloads.h"
#include "services/download/download_manager.h"
#include "services/download/download_notification_service.h"
#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"
#include "providers/library_fixture.h"
#include "services/notifications/epg_reminder_service.h"
#include "services/notifications/local_notifier.h"
#include "services/platform/external_player.h"
#include "support/temp_dir.h"
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/item_actions.h"
#include "widgets/media_item_actions.h"

#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kivo;
using test::runTask;
using test::runUntil;

namespace {

class DesktopServicesAppTest : public test::LibraryFixture {
protected:
    // The app receives pointers to the fixture's stores and clock, so it must not outlive the
    // fixture. The language is fixed because the tests compare English texts.
    std::unique_ptr<KivoApp> makeApp() {
        KivoAppOptions o;
        o.library = options();
        o.parental = StoreHandles{prefs.get(), &secure, &clock};
        o.languageCode = QStringLiteral("en");
        return std::make_unique<KivoApp>(o);
    }

    // Gives null when no modal is open or when the top one has a model of another type, so a test
    // can poll it until the wanted dialog appears.
    template <typename T> static T *topOf(AppModalHost &modals) {
        if (modals.rowCount() == 0)
            return nullptr;
        // Later modals have higher rows, so the last row is the one on top.
        const QModelIndex index = modals.index(modals.rowCount() - 1);
        return qobject_cast<T *>(modals.data(index, AppModalHost::ModelRole).value<QObject *>());
    }
};

// The item actions' "Open in external player" of the program's own root:
// the chooser that KIVO_OPEN_WITH names gets the stream's playlist as its
// one argument.
TEST_F(DesktopServicesAppTest, TheItemActionHandsTheStreamToTheChooser) {
    test::TempDir dir;
    const QString record = dir.filePath("arguments.txt");
    // The script writes one argument per line to a .part file and renames it at the end. The
    // record therefore appears only when complete, and the wait below can't read half of it.
    const QString chooser = dir.write(
        "chooser.sh", QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1.part'\n"
                                     "mv '%1.part' '%1'\n")
                          .arg(record)
                          .toUtf8());
    // A script without the execute permission could not be started.
    QFile::setPermissions(chooser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("KIVO_OPEN_WITH", chooser.toLocal8Bit());
    // The variable belongs to the whole process, so the guard removes it even if an ASSERT leaves
    // the test early.
    const auto unset = qScopeGuard([] { qunsetenv("KIVO_OPEN_WITH"); });

    auto app = makeApp();
    ASSERT_TRUE(app->externalPlayer());
    ASSERT_TRUE(app->externalBrowser());
    ASSERT_TRUE(app->notifier());

    MediaItem film;
    film.id = QStringLiteral("film-1");
    // A comma separates the fields of an EXTINF line, so the one in this title must be replaced.
    // With the blank that follows it, the playlist reads "Night  Film" with two blanks.
    film.title = QStringLiteral("Night, Film");
    film.kind = MediaKind::vod;
    film.playUrl = QStringLiteral("http://127.0.0.1:9/movie/u/p/1.mkv");
    QObject owner;
    // The task stays unfinished while the list is open. It is kept here and run to its end only
    // after an entry has been activated.
    auto showing = showMediaItemActions(app->itemActions()->contextFor(&owner), film);
    MediaItemActionsModel *list = nullptr;
    ASSERT_TRUE(runUntil([&] { return (list = topOf<MediaItemActionsModel>(*app->modals())) != nullptr; }));
    // The row is found by its action, so the test does not depend on the order of the entries.
    int row = -1;
    for (int i = 0; i < int(list->entries().size()); ++i)
        if (list->entries()[std::size_t(i)].action == MediaAction::externalPlayer)
            row = i;
    ASSERT_GE(row, 0) << "the entry is offered";
    EXPECT_EQ(list->entries()[std::size_t(row)].label, QStringLiteral("Open in external player"));
    list->activate(row);
    runTask(std::move(showing));

    // The chooser is a separate process that the manual clock cannot hurry, so it gets up to 20 s
    // of real time.
    ASSERT_TRUE(runUntil([&] { return QFile::exists(record); }, std::chrono::seconds(20)));
    // The last line ends with a line break, which would otherwise add an empty argument to the
    // list.
    const QStringList arguments = QString::fromUtf8(test::readFileBytes(record)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(arguments.size(), 1) << arguments.join(" | ").toStdString();
    const QString playlist = arguments.front();
    EXPECT_EQ(app->externalPlayer()->playlists(), QStringList{playlist});
    EXPECT_EQ(test::readFileBytes(playlist),
              QByteArray("#EXTM3U\n#EXTINF:-1,Night  Film\nhttp://127.0.0.1:9/movie/u/p/1.mkv\n"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(playlist).constData(), &info), 0);
    // The mask drops the file type bits. 0600 lets the owner read and write and gives group and
    // others no access.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(runUntil([&] { return app->messenger()->showing(); }));
    EXPECT_EQ(app->messenger()->text(), QStringLiteral("Progress isn’t tracked in an external player."));

    // The playlist goes after its grace, and at the latest with the root.
    clock.advanceMs(ExternalPlayer::kPlaylistGraceMs);
    // The removal runs on the manual clock, so the file is gone as soon as the advance returns.
    EXPECT_FALSE(QFile::exists(playlist));
    app->dispose();
    app.reset();
    settle();
}

// The process's guide reminders show through the root's notifier while the
// root lives (here the app's own messages: the test has no desktop bus).
TEST_F(DesktopServicesAppTest, GuideRemindersShowThroughTheRootsNotifier) {
    // This comes before the app is built, because the notifier is expected to be the in-app one
    // from the start.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto app = makeApp();
    ASSERT_TRUE(qobject_cast<InAppLocalNotifier *>(app->notifier()));
    QStringList opened;
    EpgReminderService::instance().onOpen = [&](const QString &payload) { opened << payload; };
    // The service is shared by the process and the callback refers to a local list. The guard is
    // declared after that list, so it clears the callback before the list is destroyed.
    const auto unset = qScopeGuard([] { EpgReminderService::instance().onOpen = nullptr; });
    EpgReminder reminder;
    reminder.id = QStringLiteral("ch1|news");
    reminder.mediaItemId = QStringLiteral("ch1");
    reminder.channelTitle = QStringLiteral("Channel One");
    reminder.programTitle = QStringLiteral("News");
    // The start is exactly 60 000 ms ahead, and the clock is later advanced by that amount, which
    // is why the text says "Starting now".
    reminder.start = DateTime::fromMsSinceEpoch(clock.nowMs() + 60'000);
    EpgReminderService::instance().schedule(reminder);
    clock.advanceMs(60'000);
    ASSERT_TRUE(runUntil([&] { return app->messenger()->showing(); }));
    EXPECT_EQ(app->messenger()->text(), QStringLiteral("News · Starting now on Channel One"));
    EXPECT_EQ(app->messenger()->actionLabel(), QStringLiteral("Open"));
    app->messenger()->triggerAction();
    // The payload is the media item's id, ch1, and not the reminder's own id, ch1|news.
    EXPECT_EQ(opened, QStringList{"ch1"});
    app->dispose();
    app.reset();
    settle();
}

// A download of the root's library shows its progress and then its end
// through the root's notifier (the app's own messages here).
TEST_F(DesktopServicesAppTest, DownloadsShowProgressAndCompletionThroughTheRootsNotifier) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    test::FakeHttpServer server;
    test::FakeResponse film = test::FakeResponse::text(QByteArray(64 * 1024, 'f'), 200, "video/mp4");
    // The server keeps the response back until it is released, so the download stays at 0% while
    // the first message is checked.
    film.held = true;
    server.route("GET", "/film.mp4", film);
    auto app = makeApp();
    ASSERT_TRUE(app->downloadNotifications());
    DownloadManager &manager = app->library()->downloads().manager();
    // The result must not depend on the kind of network the test machine is on.
    manager.setWifiOnly(false);
    // The queue refuses loopback names: the film's host resolves to 127.0.0.1.
    PlatformHttpClientOptions http;
    http.addressFor = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("127.0.0.1"); };
    // The client is replaced before anything is enqueued, since the made-up host name resolves
    // only through its addressFor.
    manager.setHttpClient(createPlatformHttpClient(std::move(http)));
    const QString address = QStringLiteral("http://media.test:%1/film.mp4").arg(server.port());
    MediaItem item(QStringLiteral("film-7"), QStringLiteral("Night Film"), address, MediaKind::vod,
                   MediaOrigin::url);
    const DownloadTask task = runTask(manager.enqueue(item, item.playUrl));
    // Once the server holds the request, the transfer has begun and cannot advance, so the 0% text
    // is certain.
    ASSERT_TRUE(runUntil([&] { return server.heldCount() == 1; }));
    // The queue's changes reach the notifications a quarter second later.
    advance(DownloadNotificationSync::kDelayMs);
    ASSERT_TRUE(runUntil([&] { return app->messenger()->showing(); }));
    EXPECT_EQ(app->messenger()->text(), QStringLiteral("Night Film · Downloading 0%"));
    server.releaseHeld();
    // The task returned by enqueue is a value from that moment, so the current status is looked up
    // by id.
    ASSERT_TRUE(runUntil([&] { return manager.taskById(task.id)->status == DownloadStatus::completed; }));
    // Completion passes through the same delay as progress did, so the clock has to move a second
    // time.
    advance(DownloadNotificationSync::kDelayMs);
    ASSERT_TRUE(runUntil([&] { return app->messenger()->text() == QStringLiteral("Night Film · Download complete"); }))
        << app->messenger()->text().toStdString();
    app->dispose();
    app.reset();
    settle();
}

} // namespace

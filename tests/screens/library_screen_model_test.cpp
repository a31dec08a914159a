/*
 * Runs the library screen's model against a library with its download manager, a router, dialogs
 * and a snack bar. Data flows in one direction: a test changes the library or the download queue,
 * calls notifyListeners, and the model rebuilds its rows, usually after some turns of the event
 * loop. Actions go the other way, through a dialog that the test answers, and end in a new row, a
 * pushed page or a message. Transfers run against a local HTTP server, whose request count and
 * pace the tests use as evidence.
 */
#include "library_screens_fixture.h"
#include "providers/library/downloads/library_local_media.h"
#include "screens/library/library_screen_model.h"
#include "screens/library/library_screen_rules.h"
#include "support/fake_http_server.h"

#include <QSignalSpy>
#include <cmath>
#include <optional>

using namespace kivo;
using namespace kivo::test;

namespace {

class LibraryScreenModelTest : public LibraryScreensFixture {
protected:
    // The library is set last, so texts, router and actions are already in place when the model
    // first builds from it. Every test calls this before it uses the model.
    LibraryProvider &wired() {
        LibraryProvider &library = screenLibrary();
        model.setTextsObject(&texts);
        model.setRouterObject(router.get());
        model.setActionsObject(actions.get());
        model.setLibraryObject(&library);
        return library;
    }
    // Keeps the row order, so comparing the result with a list checks the sorting too.
    QStringList ids() const {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out << model.data(model.index(i), LibraryScreenModel::ItemIdRole).toString();
        return out;
    }
    QVariant role(int row, LibraryScreenModel::Role r) const { return model.data(model.index(row), r); }
    // A download task whose file lies in the downloads folder, completed.
    MediaItem completedDownload(LibraryProvider &library, const QString &id) {
        MediaItem copy = local(id, MediaOrigin::download);
        // The file is really written, so the restored entry points at something that exists on
        // disk.
        copy.playUrl = dir.write(QStringLiteral("docs/KIVO/downloads/%1.mkv").arg(id), "film");
        // Enters the item as already finished, so no transfer runs. The library is not notified
        // here; callers do that once their setup is complete.
        library.downloads().manager().restoreCompletedItems({copy});
        return copy;
    }

    LibraryScreenModel model;
};

TEST_F(LibraryScreenModelTest, ListsOwnItemsWithoutRadioStationsAndEachIdOnce) {
    LibraryProvider &library = wired();
    MediaItem tagged = local(QStringLiteral("tagged"), MediaOrigin::url, MediaKind::network);
    // Three separate marks of a radio station follow, one per item: an audio-only tag, a group
    // named Radio, and a live stream whose address ends in mp3.
    tagged.tags = {QStringLiteral("audio-only")};
    MediaItem grouped = local(QStringLiteral("grouped"), MediaOrigin::url, MediaKind::network);
    grouped.group = QStringLiteral("Radio");
    MediaItem stream = local(QStringLiteral("stream"), MediaOrigin::url, MediaKind::live);
    stream.playUrl = QStringLiteral("http://radio.test/live.mp3");
    MediaItem link = local(QStringLiteral("link"), MediaOrigin::url, MediaKind::network);
    link.playUrl = QStringLiteral("http://media.test/film.mp4");
    const MediaItem file = local(QStringLiteral("dl-shared"), MediaOrigin::download);
    // Six entries, of which the last repeats the id "link" and so must not get a row of its own.
    library.localMedia =
        makeSharedList<MediaItem>({file, tagged, link, grouped, stream, local(QStringLiteral("link"))});
    // A finished download with the id of a local item, and one of its own.
    completedDownload(library, QStringLiteral("shared"));
    completedDownload(library, QStringLiteral("own"));
    library.notifyListeners();

    ASSERT_TRUE(runUntil([&] { return model.rowCount() == 3; })) << ids().join(u',').toStdString();
    // The three stations and the second "link" drop out of the six, which leaves dl-shared and
    // link. A finished download is listed under its id with "dl-" in front, so "shared" meets the
    // local dl-shared and adds nothing, while "own" comes last as dl-own.
    EXPECT_EQ(ids(), (QStringList{"dl-shared", "link", "dl-own"}));
    EXPECT_EQ(role(0, LibraryScreenModel::SourceLabelRole).toString(), u"Offline");
    EXPECT_TRUE(role(0, LibraryScreenModel::OfflineRole).toBool());
    EXPECT_FALSE(role(1, LibraryScreenModel::OfflineRole).toBool());
    EXPECT_NE(role(1, LibraryScreenModel::SourceLabelRole).toString(), u"Offline");
    // Only something not yet on the device can be fetched: the network link offers a download and
    // the offline copy does not.
    EXPECT_TRUE(role(1, LibraryScreenModel::DownloadableRole).toBool());
    EXPECT_FALSE(role(0, LibraryScreenModel::DownloadableRole).toBool());

    // An offline item plays; a network item opens its page.
    model.open(0);
    EXPECT_EQ(topPath(), u"/player");
    ASSERT_TRUE(pushedItem());
    EXPECT_EQ(pushedItem()->id, u"dl-shared");
    model.open(1);
    EXPECT_EQ(topPath(), u"/title");
    EXPECT_EQ(pushedItem()->id, u"link");

    // The entries: My List and Downloads are pushed, Music is a branch.
    model.openDownloads();
    EXPECT_EQ(topPath(), u"/downloads");
    model.openMyList();
    EXPECT_EQ(topPath(), u"/mylist");
    model.openMusic();
    // A branch changes the router's location instead of putting a page on top, hence the different
    // check.
    EXPECT_EQ(router->location(), u"/music");
}

TEST_F(LibraryScreenModelTest, DownloadsEntryCountsOfflineItemsAndWaitingForWifiWins) {
    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    struct Case {
        bool waiting;
        int active;
        int offline;
        const char *expected;
    };
    // The rows show the precedence: waiting hides 1 active and 3 offline, 2 active hide 5 offline,
    // and the general text appears only when all three are zero.
    for (const Case &c : std::vector<Case>{{false, 0, 0, "Offline copies and download queue"},
                                           {false, 0, 1, "1 available offline"},
                                           {false, 2, 5, "2 downloading"},
                                           {true, 1, 3, "Waiting for Wi\u2011Fi"}})
        EXPECT_EQ(LibraryScreenRules::downloadsSubtitle(c.waiting, c.active, c.offline, en),
                  QString::fromUtf8(c.expected))
            << c.expected;

    LibraryProvider &library = wired();
    EXPECT_FALSE(model.downloadsBadgeShown());
    EXPECT_EQ(model.downloadsSubtitle(), u"Offline copies and download queue");
    completedDownload(library, QStringLiteral("one"));
    library.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return model.downloadsBadgeShown(); }));
    EXPECT_EQ(model.downloadsBadge(), u"1");
    EXPECT_EQ(model.downloadsSubtitle(), u"1 available offline");

    // A queued task on a metered network: the queue waits, and the entry says so.
    FakeHttpServer server(QStringLiteral("127.0.0.2"));
    server.route("GET", "/film.mp4", FakeResponse::text(QByteArray(1000, 'f'), 200, "video/mp4"));
    DownloadManager &manager = library.downloads().manager();
    manager.setWifiOnly(true);
    // The network is reported as metered, and the Wi-Fi rule is switched on, before the task is
    // queued. In the other order the transfer could start first.
    manager.isUnmeteredNetwork = []() -> QCoro::Task<bool> { co_return false; };
    MediaItem film = local(QStringLiteral("film"), MediaOrigin::url, MediaKind::vod);
    film.playUrl = server.url(QStringLiteral("/film.mp4"));
    runTask(manager.enqueue(film, film.playUrl));
    ASSERT_TRUE(runUntil([&] { return manager.waitingForUnmetered(); }));
    library.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return model.downloadsSubtitle() == u"Waiting for Wi\u2011Fi"; }));
    EXPECT_EQ(model.downloadsBadge(), u"1");
    // No request at all reached the server, so the queue waits before it makes contact and does
    // not merely pause a running transfer.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(LibraryScreenModelTest, ProgressWithinATenthDoesNotRebuildAndAHiddenBranchWaits) {
    LibraryProvider &library = wired();
    FakeHttpServer server(QStringLiteral("127.0.0.2"));
    // 400,000 bytes in pieces of 4000 make 100 pieces, about ten for each tenth of progress. With
    // 3 ms between them the download lasts long enough for many notices to arrive within the same
    // tenth.
    FakeResponse slow = FakeResponse::text(QByteArray(400'000, 'p'), 200, "video/mp4");
    slow.pieceSize = 4000;
    slow.bodyPieceDelayMs = 3;
    server.route("GET", "/slow.mp4", slow);
    DownloadManager &manager = library.downloads().manager();
    // Every change of the queue reaches the page at once. Each notice that
    // moves the task to another tenth or status counts as a change.
    int notices = 0;
    int changes = 0;
    std::optional<std::pair<int, DownloadStatus>> last;
    QString taskId;
    QObject::connect(&manager, &DownloadManager::changed, &model, [&] {
        ++notices;
        // Until enqueue has returned, the task's id is unknown and each notice counts as a change.
        // That can only raise the count, which serves as an upper limit below.
        if (const auto t = taskId.isEmpty() ? std::nullopt : manager.taskById(taskId)) {
            // Progress is reduced to whole tenths: 0.31 and 0.38 both give 3, so moving between
            // them is no change unless the status differs.
            const std::pair<int, DownloadStatus> now{int(std::floor(t->progress * 10)), t->status};
            if (now != last)
                ++changes;
            last = now;
        } else {
            ++changes;
        }
        library.notifyListeners();
    });
    // Taken before the task is queued, so the builds caused by queueing it are counted as well.
    const int before = model.builds();
    MediaItem film = local(QStringLiteral("slow"), MediaOrigin::url, MediaKind::vod);
    film.playUrl = server.url(QStringLiteral("/slow.mp4"));
    const DownloadTask task = runTask(manager.enqueue(film, film.playUrl));
    taskId = task.id;
    ASSERT_TRUE(runUntil([&] {
        const auto t = manager.taskById(task.id);
        return t && t->status == DownloadStatus::completed;
    }));
    // The queue reported more often than the tenths and statuses moved (how
    // often depends on how the reads fall); the page was built for those only.
    EXPECT_GT(notices, changes);
    // Fewer builds than changes are fine, since several changes may end up in one build; more
    // would mean that progress within a tenth rebuilt the page.
    EXPECT_LE(model.builds() - before, changes);
    // A fixed ceiling that does not lean on the test's own counting. One build for each of the 100
    // pieces would go far beyond it.
    EXPECT_LE(model.builds() - before, 16);

    // While the branch is hidden nothing is built; shown again, it catches up.
    model.setShown(false);
    const int hidden = model.builds();
    library.localMedia = makeSharedList<MediaItem>({local(QStringLiteral("new"))});
    library.notifyListeners();
    settle();
    EXPECT_EQ(model.builds(), hidden);
    model.setShown(true);
    // No settling in between: showing the branch builds at once, and exactly once, however much
    // changed while it was hidden.
    EXPECT_EQ(model.builds(), hidden + 1);
    EXPECT_TRUE(ids().contains(QStringLiteral("new")));
}

TEST_F(LibraryScreenModelTest, AddsGoThroughTheirDialogsAndFailuresShowInTheSnackBar) {
    wired();
    FakeHttpServer server(QStringLiteral("127.0.0.2"));
    server.route("GET", "/film.mp4", FakeResponse::text(QByteArray(4096, 'v'), 200, "video/mp4"));
    // The asterisk answers every request method, so the address fails however the playlist is
    // probed.
    server.route("*", "/missing.m3u", FakeResponse::withStatus(404));

    // A blank address adds nothing.
    model.addUrl();
    // Button 1 confirms and button 0 cancels; the texts fill the fields in order, name first and
    // then address. The address here is only spaces, so a name alone must not be enough.
    ASSERT_TRUE(answerDialog(1, {QStringLiteral("Nothing"), QStringLiteral("   ")}));
    settle();
    EXPECT_EQ(model.rowCount(), 0);
    // Cancel adds nothing either.
    model.addUrl();
    // The address is a working one, so cancelling is the only reason why nothing is added.
    ASSERT_TRUE(answerDialog(0, {QStringLiteral("Film"), server.url(QStringLiteral("/film.mp4"))}));
    settle();
    EXPECT_EQ(model.rowCount(), 0);

    // A video address becomes a network item, listed first.
    model.addUrl();
    LibraryDialogModel *dialog = nullptr;
    // The dialog appears through the event loop, so it is caught inside the condition; its title
    // and hint are read before it is answered.
    ASSERT_TRUE(runUntil([&] { return (dialog = topDialog()) != nullptr; }));
    EXPECT_EQ(dialog->title(), u"Add stream URL");
    EXPECT_EQ(dialog->fields().at(1).toMap().value("hint").toString(), u"https://…/stream.m3u8");
    ASSERT_TRUE(answerDialog(1, {QStringLiteral("Loopback film"), server.url(QStringLiteral("/film.mp4"))}));
    ASSERT_TRUE(runUntil([&] { return model.rowCount() == 1; }));
    EXPECT_EQ(model.data(model.index(0), LibraryScreenModel::TitleRole).toString(), u"Loopback film");
    EXPECT_EQ(topPath(), QString()) << "adding a URL stays on the page";

    // A playlist that cannot be read: its message in the snack bar.
    model.addUrl();
    ASSERT_TRUE(answerDialog(1, {QStringLiteral("Gone"), server.url(QStringLiteral("/missing.m3u"))}));
    ASSERT_TRUE(runUntil([&] { return messenger.showing(); }));
    // Only the presence of a message is checked, not its wording. The row count below shows that
    // the failed playlist left nothing behind.
    EXPECT_FALSE(messenger.text().isEmpty());
    EXPECT_EQ(model.rowCount(), 1);

    // A blank magnet does nothing, and no file picker opens.
    int picks = 0;
    // Stands in for the system's file picker. It counts its calls and returns a path of spaces,
    // which the library turns down.
    model.pickTorrentFile = [&]() -> QCoro::Task<std::optional<QString>> {
        ++picks;
        co_return QStringLiteral("   ");
    };
    model.addMagnet();
    // Button 2 takes the typed magnet, while button 1 goes on to the file picker; that is why the
    // picker's count must stay at 0 here.
    ASSERT_TRUE(answerDialog(2, {QString(), QStringLiteral("   ")}));
    settle();
    EXPECT_EQ(picks, 0);
    EXPECT_EQ(model.rowCount(), 1);
    // A picked path the library refuses: the snack bar says why.
    messenger.clearSnackBars();
    model.addMagnet();
    ASSERT_TRUE(answerDialog(1));
    // Waits for the exact text, as the snack bar could also be showing some other message. The
    // count of 1 then proves that the path came from the picker.
    ASSERT_TRUE(runUntil([&] { return messenger.text() == u"Magnet link or .torrent path is required"; }));
    EXPECT_EQ(picks, 1);

    // A magnet is added and plays at once.
    const QString magnet = QStringLiteral("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=Open+Film");
    model.addMagnet();
    ASSERT_TRUE(answerDialog(2, {QString(), magnet}));
    ASSERT_TRUE(runUntil([&] { return topPath() == u"/player"; }));
    ASSERT_TRUE(pushedItem());
    // The title comes from the magnet's dn value, where "Open+Film" decodes to "Open Film"; the
    // name field was left empty.
    EXPECT_EQ(pushedItem()->title, u"Open Film");
    EXPECT_EQ(pushedItem()->origin, MediaOrigin::torrent);
    // The row may arrive after the player has opened, so it is waited for separately. The torrent
    // is read at index 0, ahead of the film added earlier.
    ASSERT_TRUE(runUntil([&] { return model.rowCount() == 2; }));
    // A torrent is not offline: it opens its page.
    EXPECT_FALSE(model.data(model.index(0), LibraryScreenModel::OfflineRole).toBool());
}

TEST_F(LibraryScreenModelTest, RemovalAsksFirstAndForgetsTheItem) {
    LibraryProvider &library = wired();
    MediaItem link = local(QStringLiteral("link"), MediaOrigin::url, MediaKind::network);
    link.title = QStringLiteral("My link");
    library.localMedia = makeSharedList<MediaItem>({link});
    library.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return model.rowCount() == 1; }));

    model.remove(0);
    LibraryDialogModel *dialog = nullptr;
    ASSERT_TRUE(runUntil([&] { return (dialog = topDialog()) != nullptr; }));
    EXPECT_EQ(dialog->title(), u"Remove");
    EXPECT_EQ(dialog->message(), u"Delete “My link” from this device?");
    ASSERT_TRUE(answerDialog(0));
    // Gives a wrongly started removal time to show before the row is counted.
    settle();
    EXPECT_EQ(model.rowCount(), 1);

    // The cancelled request must leave nothing behind that blocks a second one; this time the
    // dialog is confirmed and the row goes.
    model.remove(0);
    ASSERT_TRUE(answerDialog(1));
    ASSERT_TRUE(runUntil([&] { return model.rowCount() == 0; }));
    EXPECT_TRUE(model.empty());
}

} // namespace

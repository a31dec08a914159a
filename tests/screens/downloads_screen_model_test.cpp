/*
 * Checks the rows of the downloads screen, the text rules behind them, and what taps and removals
 * do, by driving the screen model over the library's download manager and a local HTTP server. A
 * test connects the model first, then enqueues tasks or replaces the library's lists, and waits
 * with runUntil for the rows to follow. Rows are found by key and not by a fixed position, since
 * they move between the queue and the offline section as tasks change. The test of the text rules
 * needs none of this and calls the rules directly.
 */
#include "library_screens_fixture.h"
#include "screens/library/downloads_screen_model.h"
#include "screens/library/library_screen_rules.h"
#include "services/diagnostics/log_redactor.h"
#include "services/download/download_settings.h"
#include "support/fake_http_server.h"

#include <QFile>

using namespace kivo;
using namespace kivo::test;

namespace {

class DownloadsScreenModelTest : public LibraryScreensFixture {
protected:
    // The model is a plain member built without collaborators, so a test that reads its rows calls
    // this first. It returns the library so that the test can change the same object the model
    // watches.
    LibraryProvider &wired() {
        LibraryProvider &library = screenLibrary();
        model.setTextsObject(&texts);
        model.setRouterObject(router.get());
        model.setActionsObject(actions.get());
        model.setLibraryObject(&library);
        return library;
    }
    // Reads the rows from top to bottom, so a position in this list is also the row number. rowOf
    // depends on that.
    QStringList keys() const {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i)
            out << model.data(model.index(i), DownloadsScreenModel::KeyRole).toString();
        return out;
    }
    // Gives -1 for a key that is not listed, so a test waits until the row is there before it taps
    // or removes it. The number goes stale as soon as rows are added or dropped, which is why it
    // is looked up again for each use.
    int rowOf(const QString &key) const { return int(keys().indexOf(key)); }
    QVariant role(const QString &key, DownloadsScreenModel::Role r) const {
        return model.data(model.index(rowOf(key)), r);
    }
    MediaItem film(const QString &id, const QString &url) {
        MediaItem m(id, QStringLiteral("Film ") + id, url, MediaKind::vod, MediaOrigin::url);
        return m;
    }
    DownloadManager &manager(LibraryProvider &library) { return library.downloads().manager(); }

    DownloadsScreenModel model;
};

TEST_F(DownloadsScreenModelTest, EmptyViewShowsTheRemovalHintOnlyWhenFinishedDownloadsGo) {
    LibraryProvider &library = wired();
    EXPECT_TRUE(model.empty());
    EXPECT_FALSE(model.showRemovalHint());
    // The changes object carries just the one setting that differs. The result is written straight
    // into the download state, so notifyListeners has to be called by hand before the model can
    // take notice.
    DownloadSettingsChanges on;
    on.removeAfterWatch = true;
    library.downloads().state().settings = library.downloads().settings().copyWith(on);
    library.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return model.showRemovalHint(); }));
    EXPECT_TRUE(model.empty());
}

TEST_F(DownloadsScreenModelTest, AMeteredQueueShowsTheBannerAndDownloadAnywayStartsIt) {
    LibraryProvider &library = wired();
    FakeHttpServer server(QStringLiteral("127.0.0.2"));
    const QByteArray body(300'000, 'm');
    FakeResponse slow = FakeResponse::text(body, 200, "video/mp4");
    // The pieces make the transfer slow enough to be observed: 300,000 bytes in pieces of 10,000
    // are 30 pieces, and at 20 ms each the film takes about 600 ms. The second film has no delay,
    // since its test step waits for the finished state alone.
    slow.pieceSize = 10'000;
    slow.bodyPieceDelayMs = 20;
    server.route("GET", "/film.mp4", slow);
    server.route("GET", "/second.mp4", FakeResponse::text(body, 200, "video/mp4"));
    DownloadManager &queue = manager(library);
    // Both the setting and the network probe are in place before anything is enqueued. Otherwise a
    // task could start at once and there would be no waiting queue, hence no banner.
    queue.setWifiOnly(true);
    queue.isUnmeteredNetwork = []() -> QCoro::Task<bool> { co_return false; };
    const DownloadTask first = runTask(queue.enqueue(film("a", server.url("/film.mp4")), server.url("/film.mp4")));
    const DownloadTask second =
        runTask(queue.enqueue(film("b", server.url("/second.mp4")), server.url("/second.mp4")));
    ASSERT_TRUE(runUntil([&] { return queue.waitingForUnmetered() && model.rowCount() == 4; }))
        << keys().join(u',').toStdString();
    // Newest first, under the banner and the queue header.
    EXPECT_EQ(keys(), (QStringList{"banner", "header-queue", "queue-" + second.id, "queue-" + first.id}));
    EXPECT_EQ(role("banner", DownloadsScreenModel::TitleRole).toString(), u"Waiting for Wi\u2011Fi");
    EXPECT_EQ(role("header-queue", DownloadsScreenModel::TitleRole).toString(), u"Queue");
    EXPECT_EQ(role("queue-" + first.id, DownloadsScreenModel::SubtitleRole).toString(), u"queued");
    EXPECT_TRUE(role("queue-" + first.id, DownloadsScreenModel::CanDownloadAnywayRole).toBool());
    EXPECT_EQ(role("queue-" + first.id, DownloadsScreenModel::IconRole).toString(), u"schedule");

    // The banner's button starts the first queued task of the queue.
    model.downloadAnywayFirst();
    // The newest task stands first in the queue section, so the button fetches the second film and
    // not the one enqueued first. One request is expected, and the other task goes on waiting,
    // which brings the banner's condition back below.
    ASSERT_TRUE(runUntil([&] { return server.requestCount(QStringLiteral("/second.mp4")) == 1; }));
    ASSERT_TRUE(runUntil([&] {
        const auto t = queue.taskById(second.id);
        return t && t->status == DownloadStatus::completed;
    }));
    // A tap on the other queued task starts it too; while it runs its row
    // shows its progress, and the banner has gone.
    ASSERT_TRUE(runUntil([&] { return queue.waitingForUnmetered(); }));
    model.tap(rowOf("queue-" + first.id));
    ASSERT_TRUE(runUntil([&] {
        return role("queue-" + first.id, DownloadsScreenModel::ShowProgressRole).toBool();
    }));
    EXPECT_FALSE(keys().contains(QStringLiteral("banner")));
    EXPECT_EQ(role("queue-" + first.id, DownloadsScreenModel::IconRole).toString(), u"download");
    EXPECT_TRUE(role("queue-" + first.id, DownloadsScreenModel::SubtitleRole).toString().contains(u"downloading"));
    ASSERT_TRUE(runUntil([&] {
        const auto t = queue.taskById(first.id);
        return t && t->status == DownloadStatus::completed;
    }));
    // Completed tasks leave the queue for the offline section, without a count.
    ASSERT_TRUE(runUntil([&] { return keys().size() == 3 && keys().front() == u"header-offline"; }))
        << keys().join(u',').toStdString();
    // The three rows left are this header and the two finished copies. The title is compared
    // whole, so a count added to it would show up here.
    EXPECT_EQ(role("header-offline", DownloadsScreenModel::TitleRole).toString(), u"Available offline");
}

TEST_F(DownloadsScreenModelTest, TaskLinesTileStatesAndRedactedErrors) {
    LogRedactor::instance().registerSecret(QStringLiteral("hunter2secret"));
    DownloadTask task;
    task.id = QStringLiteral("t1");
    task.item = film("x", QStringLiteral("http://media.test/x.mp4"));
    // The padding around the subtitle must not reach the line: the expected text has it trimmed.
    task.item.subtitle = QStringLiteral("  Season finale ");
    task.statusText = QStringLiteral("12 MB");
    task.status = DownloadStatus::downloading;
    // Zero is a progress like any other and prints as 0%, so the part is not left out for a task
    // that has just begun.
    task.progress = 0;
    EXPECT_EQ(LibraryScreenRules::taskSubtitle(task), u"12 MB · Season finale · downloading · 0%");
    // 0.456 becomes 46%, rounded and not cut to 45. The status text is reset next, and its
    // separator has to disappear along with it.
    task.progress = 0.456;
    task.statusText.reset();
    EXPECT_EQ(LibraryScreenRules::taskSubtitle(task), u"Season finale · downloading · 46%");
    task.status = DownloadStatus::failed;
    // The error text carries an address with the word registered above as a secret. Just the
    // beginning of the line is compared, and the word itself must be nowhere in it.
    task.error = QStringLiteral("HTTP 403 for http://media.test/x.mp4?password=hunter2secret");
    const QString failed = LibraryScreenRules::taskSubtitle(task);
    EXPECT_TRUE(failed.startsWith(u"Season finale · failed · HTTP 403")) << failed.toStdString();
    EXPECT_FALSE(failed.contains(u"hunter2secret")) << failed.toStdString();

    const AppLocalizations en = appLocalizationsForLanguageCode(u"en");
    MediaItem episode = film("e", QStringLiteral("file:///d/e.mkv"));
    episode.origin = MediaOrigin::download;
    episode.seasonNumber = 1;
    episode.episodeNumber = 5;
    // The subtitle already contains the release date, so the expected line does not add the date a
    // second time. Season 1 and episode 5 are padded to S01E05.
    episode.subtitle = QStringLiteral("Pilot 2020-01-01");
    episode.releaseDate = QStringLiteral("2020-01-01");
    EXPECT_EQ(LibraryScreenRules::offlineSubtitle(episode, en), u"S01E05 · Pilot 2020-01-01 · Downloaded");
    // The season number stays set, yet without an episode number the whole S..E.. tag goes. With
    // the subtitle gone too, the release date stands in its place, and the origin picks the last
    // word, Imported instead of Downloaded.
    episode.episodeNumber.reset();
    episode.subtitle.reset();
    episode.origin = MediaOrigin::localFile;
    EXPECT_EQ(LibraryScreenRules::offlineSubtitle(episode, en), u"2020-01-01 · Imported");
}

TEST_F(DownloadsScreenModelTest, OnlyACompletedTaskAsksBeforeItsDeletion) {
    LibraryProvider &library = wired();
    FakeHttpServer server(QStringLiteral("127.0.0.2"));
    server.route("GET", "/done.mp4", FakeResponse::text(QByteArray(2000, 'd'), 200, "video/mp4"));
    DownloadManager &queue = manager(library);
    const DownloadTask done = runTask(queue.enqueue(film("done", server.url("/done.mp4")), server.url("/done.mp4")));
    ASSERT_TRUE(runUntil([&] {
        const auto t = queue.taskById(done.id);
        return t && t->status == DownloadStatus::completed;
    }));
    // The path is copied now, because the task that holds it can no longer be looked up once it
    // has been removed, and the test still has to check the file afterwards.
    const QString file = *queue.taskById(done.id)->localPath;
    ASSERT_TRUE(QFile::exists(file));
    // Set after the first download has finished, so that just the next task is held back. It stays
    // queued, and its address needs no route on the server.
    queue.setWifiOnly(true);
    queue.isUnmeteredNetwork = []() -> QCoro::Task<bool> { co_return false; };
    const DownloadTask held = runTask(queue.enqueue(film("held", server.url("/held.mp4")), server.url("/held.mp4")));
    ASSERT_TRUE(runUntil([&] { return rowOf("queue-" + held.id) >= 0; }));

    // A queued task goes at once.
    model.remove(rowOf("queue-" + held.id));
    ASSERT_TRUE(runUntil([&] { return !queue.taskById(held.id); }));
    // No dialog was opened for the queued task: it had no finished file to ask about.
    EXPECT_EQ(modals.rowCount(), 0);

    // The completed task is removed through the offline item's question.
    const QString offlineKey = QStringLiteral("offline-dl-") + done.id;
    ASSERT_TRUE(runUntil([&] { return rowOf(offlineKey) >= 0; })) << keys().join(u',').toStdString();
    EXPECT_EQ(role(offlineKey, DownloadsScreenModel::SubtitleRole).toString(), u"Downloaded");
    model.remove(rowOf(offlineKey));
    LibraryDialogModel *dialog = nullptr;
    ASSERT_TRUE(runUntil([&] { return (dialog = topDialog()) != nullptr; }));
    EXPECT_EQ(dialog->title(), u"Remove offline copy?");
    EXPECT_EQ(dialog->message(), u"Delete “Film done” from this device?");
    // Answer 0 declines and answer 1 confirms. After declining, the task must still be there, so
    // the same row can be removed a second time.
    ASSERT_TRUE(answerDialog(0));
    settle();
    EXPECT_TRUE(queue.taskById(done.id));
    model.remove(rowOf(offlineKey));
    ASSERT_TRUE(answerDialog(1));
    // Confirming takes away both the queue's task and the offline row. The file is checked after
    // both, once the removal has run through.
    ASSERT_TRUE(runUntil([&] { return !queue.taskById(done.id) && model.empty(); }));
    EXPECT_FALSE(QFile::exists(file));

    // An offline item taps through to the player.
    MediaItem copy(QStringLiteral("dl-kept"), QStringLiteral("Kept"), dir.write("docs/KIVO/downloads/kept.mkv", "k"),
                   MediaKind::local, MediaOrigin::download);
    library.localMedia = makeSharedList<MediaItem>({copy});
    library.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return rowOf(QStringLiteral("offline-dl-kept")) >= 0; }));
    model.tap(rowOf(QStringLiteral("offline-dl-kept")));
    EXPECT_EQ(topPath(), u"/player");
    ASSERT_TRUE(pushedItem());
    EXPECT_EQ(pushedItem()->id, u"dl-kept");
}

TEST_F(DownloadsScreenModelTest, AnOfflineItemOutsideTheDownloadsFolderIsForgottenAndItsFileKept) {
    LibraryProvider &library = wired();
    // The item claims to be a download, but its file lies outside the docs/KIVO/downloads folder
    // that the previous test uses. Its origin alone must not be enough to have the file deleted.
    const QString outside = dir.write(QStringLiteral("elsewhere/precious.mkv"), "keep me");
    MediaItem copy(QStringLiteral("dl-outside"), QStringLiteral("Precious"), outside, MediaKind::local,
                   MediaOrigin::download);
    library.localMedia = makeSharedList<MediaItem>({copy});
    library.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return rowOf(QStringLiteral("offline-dl-outside")) >= 0; }))
        << keys().join(u',').toStdString();
    model.remove(rowOf(QStringLiteral("offline-dl-outside")));
    ASSERT_TRUE(answerDialog(1));
    ASSERT_TRUE(runUntil([&] { return model.empty(); }));
    // The entry is gone from the library while the file is still on disk: removing such an item
    // forgets it and leaves its data alone.
    EXPECT_TRUE(library.localMedia->empty());
    EXPECT_TRUE(QFile::exists(outside));
}

} // namespace

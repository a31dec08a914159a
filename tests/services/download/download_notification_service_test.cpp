// Download notifications: what a recording notifier is asked to show and
// cancel as the tasks of the queue move, and the titles of items.
#include "l10n/text_lookup.h"
#include "services/download/download_manager.h"
#include "services/download/download_notification_service.h"
#include "services/notifications/epg_reminder_service.h"
#include "services/notifications/local_notifier.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Records the calls the service makes, in order.
class RecordingNotifier final : public LocalNotifier {
public:
    // Both kinds of call go into one list as text, so a test can compare their order too. pass()
    // clears this list before a sync, while shown keeps growing over the whole test.
    QStringList calls;
    QList<LocalNotification> shown;
    void show(const LocalNotification &n) override {
        shown.append(n);
        calls << QStringLiteral("show %1 %2").arg(n.title, n.body);
    }
    void cancel(std::int32_t id) override { calls << QStringLiteral("cancel %1").arg(id); }
};

// The item's id and title follow from the task id, so a test can predict what is shown: task "a"
// has the title "Film a" and the payload "download:item-a".
DownloadTask task(const QString &id, DownloadStatus status, double progress = 0,
                  std::optional<QString> statusText = std::nullopt) {
    DownloadTask t;
    t.id = id;
    t.item = MediaItem(QStringLiteral("item-") + id, QStringLiteral("Film ") + id, "http://h/" + id + ".mp4",
                       MediaKind::vod, MediaOrigin::url);
    t.status = status;
    t.progress = progress;
    t.statusText = std::move(statusText);
    return t;
}

// Takes the number from the service itself, so the expected line does not depend on how ids are
// computed.
QString cancelOf(const QString &id) {
    return QStringLiteral("cancel %1").arg(DownloadNotificationService::notificationId(id));
}

// The service is built on references to the notifier and the reminders, so both must be declared
// before it: members are built in this order and destroyed in reverse.
struct DownloadNotifications : ::testing::Test {
    RecordingNotifier notifier;
    EpgReminderService reminders{std::make_unique<InAppReminderNotifier>()};
    DownloadNotificationService service{notifier, reminders};
    AppLocalizations en = appLocalizationsForLanguageCode(u"en");

    // Hands the service the full list of tasks and returns the calls of this one pass. The service
    // lives on between passes, so the result also depends on what it showed before, and a task
    // absent from the list counts as removed.
    QStringList pass(std::vector<DownloadTask> tasks) {
        notifier.calls.clear();
        runTask(service.sync(std::move(tasks), en));
        return notifier.calls;
    }
};

} // namespace

TEST_F(DownloadNotifications, ProgressShowsOnlyStepsOfFivePoints) {
    QStringList bodies;
    // 0 is shown as the first figure and 1 although it is one point on. 3 and 8 are two points
    // past the last figure shown and stay silent; 6 and 11 are five past it. 100 is shown although
    // it is just three past 97.
    for (const int percent : {0, 1, 3, 6, 8, 11, 97, 100})
        for (const QString &call : pass({task("a", DownloadStatus::downloading, percent / 100.0)}))
            bodies << call;
    EXPECT_EQ(bodies, (QStringList{"show Film a Downloading 0%", "show Film a Downloading 1%",
                                   "show Film a Downloading 6%", "show Film a Downloading 11%",
                                   "show Film a Downloading 97%", "show Film a Downloading 100%"}));
    const LocalNotification &n = notifier.shown.back();
    EXPECT_EQ(n.id, DownloadNotificationService::notificationId("a"));
    EXPECT_EQ(n.payload, "download:item-a");
}

TEST_F(DownloadNotifications, BodiesOfQueuedAndDownloadingTasks) {
    struct Case {
        DownloadTask task;
        const char *body;
    };
    // A missing or blank status text falls back to the default wording. For a running task the
    // figure is rounded, 0.404 to 40% and 0.406 to 41%, and 1.7 is cut to 100%.
    const QList<Case> cases{
        {task("q1", DownloadStatus::queued), "Waiting\u2026"},
        {task("q2", DownloadStatus::queued, 0.5, QStringLiteral("Retrying (1/5)\u2026")),
         "Retrying (1/5)\u2026"},
        {task("q3", DownloadStatus::queued, 0, QStringLiteral("  ")), "Waiting\u2026"},
        {task("d1", DownloadStatus::downloading, 0.404, QStringLiteral("12 MB")), "12 MB \u00B7 40%"},
        {task("d2", DownloadStatus::downloading, 0.406, QStringLiteral(" ")), "Downloading 41%"},
        {task("d3", DownloadStatus::downloading, 1.7), "Downloading 100%"},
    };
    std::vector<DownloadTask> tasks;
    QStringList want;
    for (const Case &c : cases) {
        tasks.push_back(c.task);
        want << "show Film " + c.task.id + " " + QString::fromUtf8(c.body);
    }
    EXPECT_EQ(pass(tasks), want);
    // Queued tasks are shown again at every pass; downloading ones only when
    // they moved (a new status line at the same figure is not enough).
    tasks[3].statusText = QStringLiteral("13 MB");
    // The first three entries are the queued tasks q1 to q3. d1 still stands at 40%, so its new
    // text "13 MB" waits.
    EXPECT_EQ(pass(tasks), want.mid(0, 3));
    // 46 is six points past 40, so d1 is shown again and brings the waiting text along.
    tasks[3].progress = 0.46;
    EXPECT_EQ(pass(tasks), want.mid(0, 3) + QStringList{"show Film d1 13 MB \u00B7 46%"});
}

TEST_F(DownloadNotifications, EndsAreAnnouncedOnceAndOnlyAfterProgress) {
    // This pass gives both tasks a progress notification, without which their ends would not be
    // announced.
    pass({task("a", DownloadStatus::downloading, 0.5), task("b", DownloadStatus::downloading, 0.5)});
    DownloadTask failed = task("b", DownloadStatus::failed);
    failed.error = QStringLiteral(" HTTP 404 ");
    // Completed when first seen, like a task restored at startup, so it must not be announced as a
    // new download.
    DownloadTask restored = task("r", DownloadStatus::completed, 1);
    EXPECT_EQ(pass({task("a", DownloadStatus::completed, 1), failed, restored}),
              (QStringList{"show Film a Download complete", "show Film b Download failed \u2014 HTTP 404"}));
    // Later passes leave the final notifications alone, also once the tasks go.
    EXPECT_EQ(pass({task("a", DownloadStatus::completed, 1), failed}), QStringList{});
    // a and b have left the list, but their last notification reports an end and is not cancelled
    // as progress would be.
    EXPECT_EQ(pass({}), QStringList{});

    // Being queued is enough for the end to be announced. The blank error then drops the dash
    // along with the detail.
    pass({task("c", DownloadStatus::queued)});
    DownloadTask blank = task("c", DownloadStatus::failed);
    blank.error = QStringLiteral("  ");
    EXPECT_EQ(pass({blank}), QStringList{"show Film c Download failed"});
}

TEST_F(DownloadNotifications, PausedAndRemovedTasksLoseTheirProgress) {
    pass({task("a", DownloadStatus::downloading, 0.2), task("b", DownloadStatus::downloading, 0.2)});
    // a is paused and b is missing from the list; both lose their notification, in the order of
    // the first pass.
    EXPECT_EQ(pass({task("a", DownloadStatus::paused, 0.2)}), (QStringList{cancelOf("a"), cancelOf("b")}));
    // Shown again from scratch when it comes back.
    EXPECT_EQ(pass({task("a", DownloadStatus::downloading, 0.21)}),
              QStringList{"show Film a Downloading 21%"});
    // Cancelling also makes the service forget the task, so its completion is treated as one never
    // seen in progress. Anything the cancel itself logs is cleared when pass() starts.
    runTask(service.cancel("a"));
    EXPECT_EQ(pass({task("a", DownloadStatus::completed, 1)}), QStringList{});
}

TEST(DownloadNotificationTitles, EpisodesSeriesAndFilms) {
    struct Case {
        std::optional<std::int64_t> season;
        std::optional<std::int64_t> episode;
        const char *title;
        std::optional<QString> subtitle;
        const char *want;
    };
    // The part of the subtitle before the dot names the show, unless it is blank or an episode
    // label; then the trimmed title is used. A title that just repeats the episode number is left
    // out. A missing season counts as 1 and a missing episode as 0. With neither number the title
    // stays untouched, spaces included.
    const QList<Case> cases{
        {1, 2, "Whatever", QStringLiteral("Show name \u00B7 Episode 2"), "S01E02 \u00B7 Show name"},
        {1, 2, "Episode 2", std::nullopt, "S01E02"},
        {1, 2, " Pilot ", std::nullopt, "S01E02 \u00B7 Pilot"},
        {std::nullopt, 3, "Ep 3", std::nullopt, "S01E03"},
        {std::nullopt, 3, "\u00C9pisode 3", std::nullopt, "S01E03"},
        {12, 104, "Finale", QStringLiteral(" \u00B7 x"), "S12E104 \u00B7 Finale"},
        {2, std::nullopt, "Extras", QStringLiteral("episode 4 \u00B7 Show"), "S02E00 \u00B7 Extras"},
        {std::nullopt, std::nullopt, " A Film ", QStringLiteral("Studio \u00B7 2020"), " A Film "},
    };
    for (const Case &c : cases) {
        MediaItem item(QStringLiteral("i"), QString::fromUtf8(c.title), QStringLiteral("http://h/x"),
                       MediaKind::vod, MediaOrigin::url);
        item.seasonNumber = c.season;
        item.episodeNumber = c.episode;
        item.subtitle = c.subtitle;
        EXPECT_EQ(DownloadNotificationService::titleFor(item), QString::fromUtf8(c.want)) << c.title;
    }
}

TEST(DownloadNotificationTitles, IdsAreStableAndInTheirRange) {
    for (const QString &id : {QStringLiteral(""), QStringLiteral("a"), QStringLiteral("0f8c-uuid-like")}) {
        const std::int32_t n = DownloadNotificationService::notificationId(id);
        EXPECT_EQ(n, DownloadNotificationService::notificationId(QString(id)));
        // The highest id allowed is 1409286143, which still fits a signed 32-bit integer, so ids
        // stay positive.
        EXPECT_GE(n, 1140850688);
        EXPECT_LE(n, 1140850688 + 268435455);
    }
    EXPECT_NE(DownloadNotificationService::notificationId("a"),
              DownloadNotificationService::notificationId("b"));
}

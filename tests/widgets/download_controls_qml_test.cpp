/*
 * Builds the download dialogs, pickers and status button as real QML items and works them by
 * clicks. openLayer() puts a modal layer bound to the host into the window, and show() hands the
 * host a content address with its model. A click makes the model call its closer, the closer
 * closes that modal with a result, and the task from show() then yields the result to runTask().
 * Items are found by name, so the names in the QML are part of what is tested.
 */
#include "widget_gallery_fixture.h"

#include "l10n/app_localizations.h"
#include "support/run_task.h"
#include "widgets/catchup_record_dialogs.h"
#include "widgets/download_controls.h"

using namespace kivo;
using namespace kivo::test;

namespace {

class DownloadControlsQml : public WidgetGalleryTest {
protected:
    QQuickWindow *openLayer() {
        // Fixes the form, so that the size of the test window does not decide how the modals are
        // presented.
        host.setFormOverride(AppModalForm::dialog);
        return open("    AppModalLayer { host: root.host }",
                    {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}});
    }
    // Not a coroutine itself: it runs to its end and returns the still open task, so the test can
    // click before it awaits the answer. The host gets the model's address, so the model must
    // outlive the modal.
    template <typename Model> QCoro::Task<std::optional<QVariant>> show(const QUrl &url, Model &model) {
        auto shown = host.show(url, &model);
        // Read right after show(), while the new modal is on top. The closer keeps this id and so
        // closes its own modal even if another one is opened above it.
        const int id = host.topModalId();
        model.setCloser([this, id](const QVariant &result) { host.close(id, result); });
        // Gives the content time to be built before the test looks for its items.
        settle();
        return shown;
    }
};

// The steppers stop at 0 and 15, the line follows them, and Download closes
// the dialog with true.
TEST_F(DownloadControlsQml, ThePadDialogStepsWithinItsRangeAndClosesWithTheAnswer) {
    ASSERT_TRUE(openLayer());
    clock.setNowUs(DateTime::parseIso(u"2026-03-01T12:00:00Z")->usSinceEpoch());
    EpgProgram p;
    p.title = QStringLiteral("Match");
    // With the clock at 12:00 the programme runs from 09:00 to 10:00, 60 minutes long.
    p.start = DateTime::nowUtc(clock).addMs(-3 * 3'600'000);
    p.end = p.start.addMs(3'600'000);
    // Starts at both limits, 15 minutes before and 0 after, so one button of each stepper is off
    // from the beginning. The line then reads 60 + 15 + 0 = 75 minutes, and 76 after one step.
    DvrPadDialogModel dialog(appLocalizationsForLanguageCode(u"en"), clock, p, 3, 15, 0);
    auto answer = show(DvrPadDialogModel::contentUrl(), dialog);
    ASSERT_TRUE(item(QStringLiteral("dvrPadDialog")));
    EXPECT_FALSE(item(QStringLiteral("dvrPadBefore:plus"))->isEnabled());
    EXPECT_TRUE(item(QStringLiteral("dvrPadBefore:minus"))->isEnabled());
    EXPECT_FALSE(item(QStringLiteral("dvrPadAfter:minus"))->isEnabled());
    EXPECT_EQ(item(QStringLiteral("dvrPadAbout"))->property("text").toString(), u"About 75 min with padding");
    click(item(QStringLiteral("dvrPadAfter:plus")));
    EXPECT_EQ(dialog.padAfterMin(), 1);
    EXPECT_EQ(item(QStringLiteral("dvrPadAfter:value"))->property("text").toString(), u"1 min");
    EXPECT_EQ(item(QStringLiteral("dvrPadAbout"))->property("text").toString(), u"About 76 min with padding");
    click(item(QStringLiteral("dvrPadBefore:minus")));
    EXPECT_EQ(dialog.padBeforeMin(), 14);
    click(item(QStringLiteral("dvrPadDownload")));
    // The answer is only a yes; the chosen minutes stay in the model.
    EXPECT_EQ(runTask(std::move(answer)), std::optional<QVariant>(true));
}

// The recording dialog with its chips, the date and time steps of the end
// picker, the edition picker and the download button all build and act.
TEST_F(DownloadControlsQml, TheRecordDialogPickersAndButtonBuildAndAct) {
    ASSERT_TRUE(openLayer());
    const AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    clock.setNowUs(DateTime::parseIso(u"2026-03-01T12:00:00Z")->usSinceEpoch());
    CatchupRecordDialogModel::Setup setup;
    setup.texts = texts;
    setup.clock = &clock;
    setup.channelTitle = QStringLiteral("Sport One");
    setup.storedDays = 7;
    setup.catchupDays = 7;
    setup.openedAt = DateTime::nowLocal(clock);
    setup.windowEnd = setup.openedAt;
    setup.title = QStringLiteral("Sport One recording");
    CatchupRecordDialogModel dialog(setup);
    auto answer = show(CatchupRecordDialogModel::contentUrl(), dialog);
    ASSERT_TRUE(item(QStringLiteral("catchupRecordDialog")));
    EXPECT_EQ(item(QStringLiteral("catchupRecordInfo"))->property("text").toString(),
              u"Up to 7d catchup · max 4h per download");
    EXPECT_EQ(item(QStringLiteral("catchupRecordEstimate"))->property("text").toString(),
              u"Will download about 60 min");
    // Set on the model instead of through a chip, so this checks that the text follows the model.
    dialog.setDuration(120);
    settle();
    EXPECT_EQ(item(QStringLiteral("catchupRecordEstimate"))->property("text").toString(),
              u"Will download about 120 min");
    click(item(QStringLiteral("catchupRecordCancel")));
    // Cancel answers false, which is not the same as an empty result.
    EXPECT_EQ(runTask(std::move(answer)), std::optional<QVariant>(false));

    // The end picker's steps: three days, the last highlighted; then the time.
    const DateTime now = DateTime::nowLocal(clock);
    // Both ends count, so a range that starts two days ago has 3 rows, with today as row 2.
    CatchupDatePickerModel dates(texts.end(), now.addMs(-2 * 86'400'000), now, now, now, texts);
    ASSERT_EQ(dates.rowCount(), 3);
    EXPECT_EQ(dates.initialRow(), 2);
    auto day = show(CatchupDatePickerModel::contentUrl(), dates);
    ASSERT_TRUE(item(QStringLiteral("catchupDay:0")));
    click(item(QStringLiteral("catchupDay:0")));
    EXPECT_EQ(runTask(std::move(day)), std::optional<QVariant>(0));
    // 23:59 shows both wraps. A minute up goes to 00 without carrying into the hour, giving 23:00,
    // and an hour up then gives 00:00, which is answered as 0.
    CatchupTimePickerModel time(texts.end(), 23, 59, texts);
    auto at = show(CatchupTimePickerModel::contentUrl(), time);
    click(item(QStringLiteral("catchupMinuteUp")));
    EXPECT_EQ(time.timeText(), u"23:00");
    click(item(QStringLiteral("catchupHourUp")));
    EXPECT_EQ(time.timeText(), u"00:00");
    click(item(QStringLiteral("catchupTimeOk")));
    EXPECT_EQ(runTask(std::move(at)), std::optional<QVariant>(0));

    DownloadEditionChoice editions(texts.chooseVersion(),
                                   {{QStringLiteral("1080p"), false}, {QStringLiteral("4K"), true}});
    auto edition = show(DownloadEditionChoice::contentUrl(), editions);
    ASSERT_TRUE(item(QStringLiteral("downloadEdition:1")));
    EXPECT_TRUE(item(QStringLiteral("downloadEdition:1"))->property("checked").toBool());
    // Picks the row that is not the current one, so the answer 0 can't come from the preselection.
    click(item(QStringLiteral("downloadEdition:0")));
    EXPECT_EQ(runTask(std::move(edition)), std::optional<QVariant>(0));
}

TEST_F(DownloadControlsQml, TheDownloadButtonShowsItsStateInBothForms) {
    UiContext context;
    // The context has an owner but no library, so both buttons show the state without a task,
    // "none" in their names.
    context.owner = &model;
    MediaItem film(QStringLiteral("f"), QStringLiteral("Film"), QStringLiteral("http://panel.test/f.mkv"),
                   MediaKind::vod, MediaOrigin::iptvXtream);
    DownloadStatusButtonModel icon(context, film);
    DownloadStatusButtonModel labelled(context, film);
    // Set before the window opens, because the form decides which of the two names the item gets.
    labelled.setShowLabel(true);
    QQuickWindow *w = open(R"(
    Column {
        DownloadStatusButton { viewModel: root.icon }
        DownloadStatusButton { viewModel: root.labelled }
    })",
                           {{QStringLiteral("icon"), QVariant::fromValue<QObject *>(&icon)},
                            {QStringLiteral("labelled"), QVariant::fromValue<QObject *>(&labelled)}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(item(QStringLiteral("dl-icon-f-none")));
    ASSERT_TRUE(item(QStringLiteral("dl-btn-f-none")));
    EXPECT_TRUE(item(QStringLiteral("downloadStatusIcon"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("downloadStatusLabelled"))->property("text").toString(), u"Download");
}

} // namespace

// The live TV screen's sheets in a window under the offscreen platform, over
// an item that counts the taps it gets; any QML warning fails the test.
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "screens/tv/live_tv_categories.h"
#include "screens/tv/live_tv_guide_tab.h"
#include "screens/tv/live_tv_sheets.h"
#include "support/run_task.h"
#include "widgets/widget_gallery_fixture.h"

#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

class LiveTvSheetsQml : public WidgetGalleryTest {
protected:
    // A window whose whole area beneath the modals counts its taps.
    QQuickItem *openOverTapCounter(AppModalForm form) {
        host.setFormOverride(form);
        if (!open("    Item { objectName: \"beneath\"; anchors.fill: parent; property int taps: 0\n"
                  "        TapHandler { onTapped: parent.taps++ } }\n"
                  "    AppModalLayer { host: root.host }",
                  {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}}))
            return nullptr;
        return item(QStringLiteral("beneath"));
    }
    // Shows `content` over `model`, taps the row named `row` and answers what
    // the sheet closed with (none while it stays open).
    template <typename M>
    std::optional<QVariant> tapRow(const QUrl &content, M &model, const QString &row) {
        auto showing = host.show(content, &model);
        const int id = host.topModalId();
        model.setCloser([this, id](const QVariant &result) { host.close(id, result); });
        settle();
        QQuickItem *target = item(row);
        EXPECT_TRUE(target) << row.toStdString();
        if (!target)
            return std::nullopt;
        click(target);
        settle();
        if (host.rowCount() > 0)
            host.dismiss(id);
        return runTask(std::move(showing));
    }

    const AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
};

} // namespace

// A tap on a row of the sort, filters, category and guide filter sheets
// reaches nothing beneath the sheet, whether the row closes it or not.
TEST_F(LiveTvSheetsQml, RowsKeepTheirTapFromWhatLiesBeneath) {
    for (const AppModalForm form : {AppModalForm::sheet, AppModalForm::dialog}) {
        SCOPED_TRACE(form == AppModalForm::sheet ? "sheet" : "dialog");
        QQuickItem *beneath = openOverTapCounter(form);
        ASSERT_TRUE(beneath);

        LiveSortPickerModel sort(IptvSort{}, texts);
        EXPECT_TRUE(tapRow(LiveSortPickerModel::contentUrl(), sort, QStringLiteral("liveSortRow:1")));
        EXPECT_EQ(beneath->property("taps").toInt(), 0) << "sort row";

        LiveFiltersSheetModel filters(nullptr, texts);
        EXPECT_EQ(tapRow(LiveFiltersSheetModel::contentUrl(), filters, QStringLiteral("liveFiltersRow:sort")),
                  std::optional<QVariant>(QStringLiteral("sort")));
        EXPECT_EQ(beneath->property("taps").toInt(), 0) << "filters row";
        LiveFiltersSheetModel chips(nullptr, texts);
        tapRow(LiveFiltersSheetModel::contentUrl(), chips, QStringLiteral("liveFilterChip:1"));
        EXPECT_EQ(beneath->property("taps").toInt(), 0) << "filter chip";

        LiveCategoryActionsModel actions(QStringLiteral("News"), false, std::nullopt, texts);
        EXPECT_EQ(tapRow(LiveCategoryActionsModel::contentUrl(), actions, QStringLiteral("liveCategoryAction:open")),
                  std::optional<QVariant>(QStringLiteral("open")));
        EXPECT_EQ(beneath->property("taps").toInt(), 0) << "category action";

        EpgFiltersSheetModel guide(nullptr);
        tapRow(EpgFiltersSheetModel::contentUrl(), guide, QStringLiteral("epgCategoryRow"));
        EXPECT_EQ(beneath->property("taps").toInt(), 0) << "guide category row";

        // A tap beside the modal closes it and reaches nothing beneath either.
        LiveSortPickerModel beside(IptvSort{}, texts);
        auto showing = host.show(LiveSortPickerModel::contentUrl(), &beside);
        settle();
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(8, 8));
        settle();
        EXPECT_EQ(host.rowCount(), 0);
        EXPECT_FALSE(runTask(std::move(showing)));
        EXPECT_EQ(beneath->property("taps").toInt(), 0) << "beside the modal";
    }
}

/*
 * Tests the picker's model and the sheet's answer without a window. The sheet tests start the
 * sheet on a local host, fetch the model of the modal on top, make their choices through its
 * methods and then run the task for the result. The others build the model directly and read its
 * rows by role. A list of sources and a starting selection go in; source type, enabled state,
 * channel count and selection together decide which rows come out.
 */
#include "widgets/tv_source_picker.h"

#include "l10n/text_lookup.h"
#include "support/run_task.h"
#include "widgets/app_modal.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;

namespace {

// The defaults give an enabled m3u source without films, so a test spells out only what it varies.
IptvSource source(const char *id, std::int64_t channels, std::int64_t films = 0,
                  IptvSourceType type = IptvSourceType::m3u, bool enabled = true) {
    IptvSource s(QString::fromUtf8(id), QStringLiteral("Source ") + QString::fromUtf8(id), type, DateTime());
    s.channelCount = channels;
    s.vodCount = films;
    s.enabled = enabled;
    return s;
}

// Ids in row order, so a comparison covers the filtering and the order at once.
QStringList idsOf(const TvSourcePickerModel &model) {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.data(model.index(i), TvSourcePickerModel::SourceIdRole).toString();
    return out;
}

class TvSourcePickerTest : public ::testing::Test {
protected:
    AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    // The model of the sheet `host` shows.
    TvSourcePickerModel *shownModel(AppModalHost &host) {
        // The newest modal is the host's last row. The cast gives null if its model is of another
        // class.
        return qobject_cast<TvSourcePickerModel *>(
            host.data(host.index(host.rowCount() - 1), AppModalHost::ModelRole).value<QObject *>());
    }
};

TEST_F(TvSourcePickerTest, RowSubtitlesFromTheCounts) {
    // A negative count reads like zero. 1 takes the singular and 250 the plural, while the rows
    // with films are compared with the localized texts for the same numbers.
    const struct {
        std::int64_t channels;
        std::int64_t films;
        QString subtitle;
    } cases[] = {
        {0, 0, "Not synced yet"}, {-1, 0, "Not synced yet"},       {1, 0, "1 channel"},
        {250, 0, "250 channels"}, {0, 12, texts.vodItemCount(12)}, {3, 12, texts.sourceLiveVodCount(3, 12)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(tvSourcePickerSubtitle(texts, source("a", c.channels, c.films)), c.subtitle)
            << c.channels << " " << c.films;
}

TEST_F(TvSourcePickerTest, AllSourcesClosesAtOnceWithAnEmptySelection) {
    AppModalHost host;
    auto shown = showTvSourcePickerSheet(host, texts, {}, {source("a", 5), source("b", 7)});
    TvSourcePickerModel *model = shownModel(host);
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->customMode());
    EXPECT_EQ(model->allBlurb(), u"Show content from every enabled source.");
    // Custom, a pick, then All again: the custom choice is dropped.
    model->chooseCustom();
    model->toggle(0);
    model->chooseAll();
    EXPECT_EQ(runTask(std::move(shown)), std::optional<SourceSelection>(SourceSelection{}));

    // Dismissing answers std::nullopt, so a caller can tell "no answer" from the empty selection
    // that means all sources.
    auto dismissed = showTvSourcePickerSheet(host, texts, {}, {source("a", 5)});
    host.dismiss(host.topModalId());
    EXPECT_EQ(runTask(std::move(dismissed)), std::nullopt);
}

TEST_F(TvSourcePickerTest, CustomSelectionIsConfirmedWithOk) {
    AppModalHost host;
    auto shown = showTvSourcePickerSheet(host, texts, {QStringLiteral("a"), QStringLiteral("c")},
                                         {source("a", 5), source("b", 7), source("c", 9)});
    TvSourcePickerModel *model = shownModel(host);
    ASSERT_TRUE(model);
    // Watches the model for inconsistent rows and signals while the toggles below run; in Fatal
    // mode a breach ends the run.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(model->customMode());
    const auto selected = [&](int row) {
        return model->data(model->index(row), TvSourcePickerModel::SelectedRole).toBool();
    };
    EXPECT_TRUE(selected(0));
    EXPECT_FALSE(selected(1));
    EXPECT_TRUE(selected(2));
    // Starting from a and c, toggle(1) adds b and toggle(0) drops a. Row 7 lies past the three
    // rows and changes nothing, so c and b remain.
    model->toggle(1);
    model->toggle(0);
    model->toggle(7); // no such row
    EXPECT_EQ(model->selection(), (SourceSelection{"c", "b"}));
    model->applyCustom();
    EXPECT_EQ(runTask(std::move(shown)), std::optional<SourceSelection>(SourceSelection{"c", "b"}));

    // Every source toggled off: OK answers the empty selection, all sources.
    auto emptied =
        showTvSourcePickerSheet(host, texts, {QStringLiteral("a")}, {source("a", 5), source("b", 7)});
    // This is a second sheet with a model of its own, so the pointer has to be fetched again.
    model = shownModel(host);
    model->toggle(0);
    model->applyCustom();
    EXPECT_EQ(runTask(std::move(emptied)), std::optional<SourceSelection>(SourceSelection{}));
}

TEST_F(TvSourcePickerTest, OnlyEnabledSourcesThatAreNotGuidesAreListed) {
    // One source is disabled and one is an xmltv guide; both drop out, and the other two keep
    // their order.
    TvSourcePickerModel model({source("a", 5), source("off", 5, 0, IptvSourceType::m3u, false),
                               source("guide", 0, 0, IptvSourceType::xmltv),
                               source("x", 2, 0, IptvSourceType::xtream)},
                              {}, true, texts, false);
    EXPECT_EQ(idsOf(model), (QStringList{"a", "x"}));
    // Both listed sources have channels. The guide has none, but it is not listed and so doesn't
    // bring up the filter.
    EXPECT_FALSE(model.liveFilterOffered());
    EXPECT_EQ(model.data(model.index(0), TvSourcePickerModel::SubtitleRole).toString(), u"5 channels");
}

TEST_F(TvSourcePickerTest, LiveScopeLimitsTheListWhereSomeSourcesHaveNoChannels) {
    // "live" and "more" have channels, "films" has films only and "empty" has neither.
    const std::vector<IptvSource> sources{source("live", 40), source("films", 0, 300), source("more", 3, 2),
                                          source("empty", 0, 0)};
    // All with channels (the disabled film source does not count): no scope chips.
    EXPECT_FALSE(TvSourcePickerModel({source("a", 1), source("f", 0, 9, IptvSourceType::m3u, false)}, {},
                                     true, texts, false)
                     .liveFilterOffered());
    // The caller can turn the scope off.
    TvSourcePickerModel unscoped(sources, {}, false, texts, false);
    // With the third argument false no limit applies, so all four sources are listed.
    EXPECT_FALSE(unscoped.liveFilterOffered());
    EXPECT_EQ(idsOf(unscoped).size(), 4);

    // "films" is selected from the start, so the limit meets a chosen source without channels.
    TvSourcePickerModel model(sources, {QStringLiteral("films")}, true, texts, false);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(model.liveFilterOffered());
    EXPECT_TRUE(model.liveOnly());
    // A selected source without channels stays listed.
    EXPECT_EQ(idsOf(model), (QStringList{"live", "films", "more"}));
    model.setLiveOnly(false);
    // Lifting the limit brings back "empty", the one source with neither channels nor a selection,
    // at its old place.
    EXPECT_EQ(idsOf(model), (QStringList{"live", "films", "more", "empty"}));
    // Row 3 of the full list is "empty". Once picked, it stays listed when the limit returns.
    model.toggle(3);
    model.setLiveOnly(true);
    EXPECT_EQ(idsOf(model), (QStringList{"live", "films", "more", "empty"}));
    // Deselected while limited, a source without channels leaves the list.
    model.toggle(1);
    // Row 1 was "films": the toggle takes it out of the selection and, with the limit on, out of
    // the list as well.
    EXPECT_EQ(idsOf(model), (QStringList{"live", "more", "empty"}));
    EXPECT_EQ(model.selection(), (SourceSelection{"empty"}));
}

TEST_F(TvSourcePickerTest, RowsCarryTheSourceColourWhenItReads) {
    IptvSource tinted = source("a", 1);
    tinted.color = QStringLiteral("#1E88E5");
    IptvSource broken = source("b", 1);
    broken.color = QStringLiteral("blue-ish");
    TvSourcePickerModel model({tinted, broken, source("c", 1)}, {}, true, texts, false);
    // The hex string comes back as a QColor with the same three channel values.
    EXPECT_EQ(model.data(model.index(0), TvSourcePickerModel::ColorRole).value<QColor>(),
              QColor(0x1E, 0x88, 0xE5));
    // A string that is no colour and a colour never set both give an invalid variant, not some
    // default colour.
    EXPECT_FALSE(model.data(model.index(1), TvSourcePickerModel::ColorRole).isValid());
    EXPECT_FALSE(model.data(model.index(2), TvSourcePickerModel::ColorRole).isValid());
}

} // namespace

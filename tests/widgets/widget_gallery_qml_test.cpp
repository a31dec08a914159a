/*
 * Drives the shared QML components in a real offscreen window and checks what they show, what they
 * hand back and which clicks and keys they let through. A test usually builds a C++ model, passes
 * it and the modal host to open() as root properties, then acts with clicks or keys and settles
 * before reading items by object name. Modals follow one path: show() returns a task, the closer
 * is bound to the modal's id, a click closes it, and only then is the task run for its result.
 * Later fixtures add profile, parental and picker state that must outlive the window.
 */
#include "widgets/app_modal.h"
#include "widgets/app_scaffold_messenger.h"

#include "compat/signal_latch.h"
#include "core/clock.h"
#include "core/errors.h"
#include "platform/tv_platform.h"
#include "l10n/texts.h"
#include "lock_fixture.h"
#include "widget_gallery_fixture.h"
#include "support/run_task.h"
#include "support/temp_dir.h"
#include "services/iptv/iptv_locale_hints.h"
#include "widgets/iptv_category_picker.h"
#include "widgets/live_epg_source_picker.h"
#include "widgets/live_quality_picker.h"
#include "widgets/media_item_actions.h"
#include "widgets/pin_dialogs.h"
#include "widgets/source_add_confirm.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <functional>
#include <gtest/gtest.h>

// A statically linked QML module is registered only when its plugin is referenced; without this
// line `import Kivo` would not resolve.
Q_IMPORT_QML_PLUGIN(KivoPlugin)

using namespace kivo;

using kivo::test::WidgetGalleryTest;
using kivo::test::WidgetGalleryTestOn;

// The unnamed components are here only to be created: a QML warning from one of them fails the
// test in TearDown, without an expectation of its own.
TEST_F(WidgetGalleryTest, EveryComponentBuilds) {
    QQuickWindow *w = open(R"(
    property int presses: 0
    Column {
        AppButton { objectName: "cta"; label: "Add source"; size: 2; onPressed: function() { root.presses++ } }
        AppButton { objectName: "idle"; label: "Nothing" }
        AppActionButton { objectName: "filled"; label: "Save"; onPressed: function() { root.presses++ } }
        AppActionButton { label: "Busy"; busy: true; variant: 2; onPressed: function() {} }
        AppActionButton { label: "Cancel"; variant: 3 }
        KivoTextField { objectName: "field"; placeholderText: "Name" }
        PlainTextField { obscure: true; keyboard: 4 }
        AppModalDragHandle { dialogForm: false }
    }
    AppModalLayer { host: root.host }
    SnackBarHost { messenger: root.messenger }
)",
                           {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)},
                            {QStringLiteral("messenger"), QVariant::fromValue<QObject *>(&messenger)}});
    ASSERT_TRUE(w);
    ASSERT_TRUE(item(QStringLiteral("cta")));
    EXPECT_GE(item(QStringLiteral("cta"))->height(), 48);
    click(item(QStringLiteral("cta")));
    click(item(QStringLiteral("idle")));
    click(item(QStringLiteral("filled")));
    // Three clicks but two presses: "cta" and "filled" each add one, while "idle" has no handler
    // and must take its click without a QML error.
    EXPECT_EQ(w->property("presses").toInt(), 2);
    EXPECT_FALSE(item(QStringLiteral("field"))->property("readOnly").toBool());

    // Shown through the messenger and not through QML, so this also covers the link from the C++
    // object to SnackBarHost. The bar is looked up after settling because it appears in answer to
    // the message.
    messenger.showText(QStringLiteral("Source added"));
    settle();
    QQuickItem *bar = item(QStringLiteral("snackBarText"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->property("text").toString(), u"Source added");
}

// The content file declares viewModel, modalHost and modalId as required, so the layer has to
// supply all three or creation fails. The button uses the last two to close its own modal with a
// value.
TEST_F(WidgetGalleryTest, TheModalLayerShowsContentAndReturnsItsResult) {
    const QUrl content = writeQml(QStringLiteral("Picker.qml"), R"(
import QtQuick
import Kivo
Column {
    required property QtObject viewModel
    required property QtObject modalHost
    required property int modalId
    Text { objectName: "pickerTitle"; text: viewModel.objectName }
    AppActionButton {
        objectName: "pick"
        label: "Pick"
        onPressed: function() { modalHost.close(modalId, "chosen") }
    }
}
)");
    // The form is pinned before show(), so the test does not depend on which form the host would
    // choose for this window.
    host.setFormOverride(AppModalForm::dialog);
    QQuickWindow *w = open("    AppModalLayer { host: root.host }",
                           {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}});
    ASSERT_TRUE(w);
    model.setObjectName(QStringLiteral("Choose a quality"));
    // The task is kept and run only after the click below. Run here, it would wait for a result
    // that nothing has given yet.
    auto task = host.show(content, &model);
    settle();
    QQuickItem *title = item(QStringLiteral("pickerTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), u"Choose a quality");
    click(item(QStringLiteral("pick")));
    // The value passed to close() in QML comes back wrapped in an optional; an empty optional is
    // what a dismissal gives, as the second half shows.
    EXPECT_EQ(test::runTask(std::move(task)), std::optional<QVariant>(QStringLiteral("chosen")));
    settle();
    EXPECT_FALSE(item(QStringLiteral("pickerTitle")));

    // Escape dismisses with no result; the sheet form opens at the bottom.
    host.setFormOverride(AppModalForm::sheet);
    // The same content and model are shown again, so the first modal must have left nothing behind
    // that hinders a second one.
    auto sheet =
        host.show(content, &model, AppModalOptions{.isScrollControlled = true, .showDragHandle = true});
    settle();
    QQuickItem *sheetTitle = item(QStringLiteral("pickerTitle"));
    ASSERT_TRUE(sheetTitle);
    // The window is 720 high, so 360 is its middle; a title below that means the sheet rests in
    // the lower half.
    EXPECT_GT(sheetTitle->mapToScene(QPointF()).y(), 360);
    QTest::keyClick(w, Qt::Key_Escape);
    settle();
    EXPECT_EQ(test::runTask(std::move(sheet)), std::nullopt);
}

// `stored` is never written by the handler, which only appends to `picks`. The row's selection
// therefore stays on swatch 1 through all four clicks and moves only when the test sets `stored`.
TEST_F(WidgetGalleryTest, SwatchRowMarksTheStoredColourAndHandsOnTheTappedOne) {
    QQuickWindow *w = open(R"(
    property string stored: "80E53935"
    property var picks: []
    Column {
        SourceColorSwatchRow {
            objectName: "row"
            current: root.stored
            onPicked: function(value) { root.picks = root.picks.concat([value]) }
        }
        SourceColorDot { objectName: "plainDot"; size: 16 }
        SourceColorDot { objectName: "redDot"; size: 9; color: "#43A047" }
    }
)");
    ASSERT_TRUE(w);
    // A missing swatch gives an invalid colour with full alpha, so neither the check for the
    // selection colour nor the check for alpha 0 can pass by accident.
    auto border = [&](int i) {
        QQuickItem *swatch = item(QStringLiteral("sourceColorSwatch%1").arg(i));
        return swatch ? swatch->property("border").value<QObject *>()->property("color").value<QColor>()
                      : QColor();
    };
    // Alpha is ignored: the first palette colour is selected.
    EXPECT_EQ(border(1), QColor(0xE1, 0x1D, 0x48));
    EXPECT_EQ(border(0).alpha(), 0);
    // Swatch 0 stands for no colour, so 10 being the last number means ten palette colours.
    EXPECT_TRUE(item(QStringLiteral("sourceColorSwatch10")));
    EXPECT_FALSE(item(QStringLiteral("sourceColorSwatch11")));

    // Tapping the selected swatch again hands on the same text again.
    click(item(QStringLiteral("sourceColorSwatch1")));
    click(item(QStringLiteral("sourceColorSwatch1")));
    click(item(QStringLiteral("sourceColorSwatch0")));
    click(item(QStringLiteral("sourceColorSwatch6")));
    // Values arrive in click order: swatch 1 twice, then an empty text from swatch 0, then swatch
    // 6. Two equal entries show that a repeated tap is not swallowed.
    EXPECT_EQ(w->property("picks").toStringList(),
              (QStringList{QStringLiteral("#E53935"), QStringLiteral("#E53935"), QString(), QStringLiteral("#1E88E5")}));

    // The row follows a new stored text; an unparsable one selects no colour.
    w->setProperty("stored", QStringLiteral("not a colour"));
    settle();
    // The selection border has moved from swatch 1 to swatch 0, the no-colour choice.
    EXPECT_EQ(border(0), QColor(0xE1, 0x1D, 0x48));
    EXPECT_EQ(border(1).alpha(), 0);

    EXPECT_EQ(item(QStringLiteral("plainDot"))->width(), 16);
    // Several items share this object name and item() returns only the first, so the whole tree is
    // searched.
    QList<QQuickItem *> marks;
    for (QQuickItem *i : allItems())
        if (i->objectName() == u"sourceColorDotNone")
            marks << i;
    // The no-colour swatch and the plain dot show the mark; coloured dots do not.
    int shown = 0;
    for (QQuickItem *m : marks)
        shown += m->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 2);
}

// The same rows are shown in the two forms, the sheet with a variant in use and a remember switch,
// the prompt with neither. The sheet ends with a picked row, the prompt with its cancel button.
TEST_F(WidgetGalleryTest, LiveQualityViewsShowTheVariantsAndCloseWithTheOnePicked) {
    const AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    auto variant = [](const QString &id, std::int64_t catchupDays) {
        MediaItem m(id, id.toUpper(), QStringLiteral("http://h/") + id, MediaKind::live, MediaOrigin::iptvM3u);
        m.catchupDays = catchupDays;
        return m;
    };
    // The order matters, because a pick is reported as a row index: 0 is "sd" and 1 is "hd".
    const std::vector<LiveQualityChoices::Row> rows{{variant(QStringLiteral("sd"), 0), QStringLiteral("ID sd")},
                                                    {variant(QStringLiteral("hd"), 3), QStringLiteral("ID hd")}};
    host.setFormOverride(AppModalForm::sheet);
    QQuickWindow *w = open("    AppModalLayer { host: root.host }",
                           {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}});
    ASSERT_TRUE(w);

    // The last argument names the variant in use by its id; "hd" is the second row, hence the
    // `inUse` checks on rows 1 and 0 below.
    LiveQualityChoices sheet(LiveQualityChoices::Form::sheet, QStringLiteral("Choose quality · Alpha"), texts, rows,
                             QStringLiteral("hd"));
    auto picking = host.show(LiveQualityPicker::sheetUrl(), &sheet);
    // The id exists only once show() has been called, so the closer is set after it. It is read at
    // once, while this modal is still the top one.
    const int sheetId = host.topModalId();
    sheet.setCloser([this, sheetId](const QVariant &result) { host.close(sheetId, result); });
    settle();
    ASSERT_TRUE(item(QStringLiteral("liveQualitySheet")));
    ASSERT_TRUE(item(QStringLiteral("qualityRow1")));
    EXPECT_TRUE(item(QStringLiteral("qualityRow1"))->property("inUse").toBool());
    EXPECT_FALSE(item(QStringLiteral("qualityRow0"))->property("inUse").toBool());
    click(item(QStringLiteral("rememberSwitch")));
    // Read from the C++ model and not from the switch, so the click has to have reached the model.
    EXPECT_TRUE(sheet.remember());
    click(item(QStringLiteral("qualityRow0")));
    // Row 0 was tapped, so the result is the index 0 and not the id "sd".
    EXPECT_EQ(test::runTask(std::move(picking)), std::optional<QVariant>(0));

    host.setFormOverride(AppModalForm::dialog);
    // No variant is named as being in use here, unlike in the sheet above.
    LiveQualityChoices prompt(LiveQualityChoices::Form::prompt, texts.chooseQuality(), texts, rows, std::nullopt);
    auto asking = host.show(LiveQualityPicker::promptUrl(), &prompt);
    const int promptId = host.topModalId();
    prompt.setCloser([this, promptId](const QVariant &result) { host.close(promptId, result); });
    settle();
    ASSERT_TRUE(item(QStringLiteral("liveQualityPrompt")));
    EXPECT_FALSE(item(QStringLiteral("rememberSwitch")));
    click(item(QStringLiteral("liveQualityCancel")));
    const std::optional<QVariant> cancelled = test::runTask(std::move(asking));
    // Cancel closes the modal with an invalid value, so the optional is filled but its content is
    // not valid. Escape in the modal layer test gives an empty optional instead; callers can tell
    // the two apart.
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->isValid());
}

// Covers two contents in turn: the action list, whose activator is a C++ callback, and the
// playlist picker, which closes with a value.
TEST_F(WidgetGalleryTest, ItemActionListShowsItsHeaderAndActsOnATappedRow) {
    const AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    MediaActionFacts facts;
    facts.kind = MediaKind::live;
    facts.favorite = true;
    facts.variantCount = 2;
    MediaItemActionsModel::Built built;
    built.header = {QStringLiteral("Alpha"), QStringLiteral("s1 · Live"), QString(), false, QStringLiteral("live")};
    built.entries = mediaActionEntries(facts, texts);
    // The callback holds its own copy of `built`, so it can be asked more than once and gives the
    // same header and entries.
    MediaItemActionsModel list([built] { return built; }, false);
    list.setSheetForm(true);
    std::vector<MediaAction> acted;
    // The activator only records the action and closes nothing, so the list is still open after
    // the tap and the test has to dismiss it itself.
    list.setActivator([&acted](const MediaActionEntry &e) { acted.push_back(e.action); });
    host.setFormOverride(AppModalForm::sheet);
    QQuickWindow *w = open("    AppModalLayer { host: root.host }",
                           {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}});
    ASSERT_TRUE(w);
    auto showing = host.show(MediaItemActions::contentUrl(), &list);
    settle();
    ASSERT_TRUE(item(QStringLiteral("actionsTitle")));
    EXPECT_EQ(item(QStringLiteral("actionsTitle"))->property("text").toString(), u"Alpha");
    ASSERT_TRUE(item(QStringLiteral("actionRow2")));
    // The label says "Remove" because the facts mark the item as a favourite.
    EXPECT_EQ(item(QStringLiteral("actionRow1"))->property("label").toString(), u"Remove favorite");
    click(item(QStringLiteral("actionRow2")));
    // The row numbers follow the order of mediaActionEntries() for these facts: row 1 is the
    // favourite toggle and row 2 the quality choice.
    EXPECT_EQ(acted, std::vector<MediaAction>{MediaAction::quality});
    host.dismiss(host.topModalId());
    // dismiss() ends the task with an empty optional, whereas close() ends it with a value.
    EXPECT_EQ(test::runTask(std::move(showing)), std::nullopt);

    // Each choice has an id, a title and a line of detail. The pick below returns the id "p1",
    // where the quality sheet returns a row index.
    MediaActionChoice playlists(texts.addToPlaylist(),
                                {{QStringLiteral("p1"), QStringLiteral("Weekend"), texts.nTitles(2)}});
    auto picking = host.show(MediaItemActions::playlistPickerUrl(), &playlists);
    const int pickId = host.topModalId();
    playlists.setCloser([this, pickId](const QVariant &result) { host.close(pickId, result); });
    settle();
    ASSERT_TRUE(item(QStringLiteral("pickRow0")));
    click(item(QStringLiteral("pickRow0")));
    EXPECT_EQ(test::runTask(std::move(picking)), std::optional<QVariant>(QStringLiteral("p1")));
}

namespace {

// Two live variants of one channel for the quality sheet, "sd" and "hd".
std::vector<LiveQualityChoices::Row> sdAndHdRows() {
    auto variant = [](const QString &id) {
        return MediaItem(id, id.toUpper(), QStringLiteral("http://h/") + id, MediaKind::live,
                         MediaOrigin::iptvM3u);
    };
    // "sd" comes first, so a tap on qualityRow0 picks it and gives the result 0.
    return {{variant(QStringLiteral("sd")), QStringLiteral("ID sd")},
            {variant(QStringLiteral("hd")), QStringLiteral("ID hd")}};
}

} // namespace

// A tap on a sheet's row that closes it reaches nothing beneath the sheet,
// whether the row beneath takes taps with a handler or a mouse area.
TEST_F(WidgetGalleryTest, SheetRowsKeepTheirTapFromTheRowBeneath) {
    const AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    // The second variant counts a press and a click separately, so even a press that leaks through
    // without its release is noticed.
    const QByteArray beneath[] = {
        "    Item { objectName: \"beneath\"; anchors.fill: parent; property int taps: 0\n"
        "        TapHandler { onTapped: parent.taps++ } }\n",
        "    Item { objectName: \"beneath\"; anchors.fill: parent; property int taps: 0\n"
        "        MouseArea { anchors.fill: parent; onPressed: parent.taps++; onClicked: parent.taps++ } }\n",
    };
    const std::vector<LiveQualityChoices::Row> rows = sdAndHdRows();
    // Two kinds of item beneath times two modal forms make four windows; each shows three modals
    // in turn, so twelve row taps are tried.
    for (const QByteArray &under : beneath) {
        SCOPED_TRACE(under.toStdString());
        for (const AppModalForm form : {AppModalForm::sheet, AppModalForm::dialog}) {
            host.setFormOverride(form);
            // Each round replaces the window, so `below` has to be looked up again. The item
            // beneath is declared before the modal layer and fills the window, which puts it under
            // every point of the modal.
            ASSERT_TRUE(open(under + "    AppModalLayer { host: root.host }",
                             {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}}));
            QQuickItem *below = item(QStringLiteral("beneath"));
            ASSERT_TRUE(below);

            LiveQualityChoices quality(LiveQualityChoices::Form::sheet, QStringLiteral("Alpha"), texts, rows,
                                       QStringLiteral("hd"));
            auto picking = host.show(LiveQualityPicker::sheetUrl(), &quality);
            const int qualityId = host.topModalId();
            quality.setCloser([this, qualityId](const QVariant &result) { host.close(qualityId, result); });
            settle();
            ASSERT_TRUE(item(QStringLiteral("qualityRow0")));
            click(item(QStringLiteral("qualityRow0")));
            EXPECT_EQ(test::runTask(std::move(picking)), std::optional<QVariant>(0));
            // The task can finish before all input events have been handled. Settling once more
            // gives a late tap time to arrive and be counted.
            settle();
            EXPECT_EQ(below->property("taps").toInt(), 0) << "live quality row";

            MediaActionChoice playlists(
                texts.addToPlaylist(), {{QStringLiteral("p1"), QStringLiteral("Weekend"), texts.nTitles(2)}});
            auto choosing = host.show(MediaItemActions::playlistPickerUrl(), &playlists);
            const int pickId = host.topModalId();
            playlists.setCloser([this, pickId](const QVariant &result) { host.close(pickId, result); });
            settle();
            ASSERT_TRUE(item(QStringLiteral("pickRow0")));
            click(item(QStringLiteral("pickRow0")));
            EXPECT_EQ(test::runTask(std::move(choosing)), std::optional<QVariant>(QStringLiteral("p1")));
            settle();
            // The counter is not reset between the modals, so zero here covers the quality row's
            // tap as well as this one.
            EXPECT_EQ(below->property("taps").toInt(), 0) << "playlist row";

            MediaActionFacts facts;
            facts.kind = MediaKind::live;
            facts.variantCount = 2;
            MediaItemActionsModel::Built built;
            built.header = {QStringLiteral("Alpha"), QString(), QString(), false, QStringLiteral("live")};
            built.entries = mediaActionEntries(facts, texts);
            MediaItemActionsModel list([built] { return built; }, false);
            // The model is told its form separately from the host, so the two have to be kept in
            // step.
            list.setSheetForm(form == AppModalForm::sheet);
            int acted = 0;
            auto showing = host.show(MediaItemActions::contentUrl(), &list);
            const int listId = host.topModalId();
            // `listId` is captured by value, the counter and the fixture by reference. Closing
            // from inside the activator is the case under test: the modal starts to go while its
            // own tap is still being handled.
            list.setActivator([&, listId](const MediaActionEntry &) {
                ++acted;
                host.close(listId, QVariant());
            });
            settle();
            ASSERT_TRUE(item(QStringLiteral("actionRow0")));
            click(item(QStringLiteral("actionRow0")));
            EXPECT_EQ(acted, 1);
            // The result carries nothing, but the task is still run to its end while `list`, which
            // the modal shows, is in scope.
            test::runTask(std::move(showing));
            settle();
            EXPECT_EQ(below->property("taps").toInt(), 0) << "action row";
        }
    }
}

// A tap on a sheet's or dialog's plain area (its title, the space between
// rows) stays in the modal: nothing beneath gets it and the modal stays open.
class ModalPlainArea : public WidgetGalleryTestOn<>, public ::testing::WithParamInterface<AppModalForm> {};

// Runs once for each form. The full-window item beneath counts the taps that get through, and the
// modal's id tells whether it is still open.
TEST_P(ModalPlainArea, KeepsItsTapFromWhatLiesBeneath) {
    const AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    const std::vector<LiveQualityChoices::Row> rows = sdAndHdRows();
    host.setFormOverride(GetParam());
    ASSERT_TRUE(open("    Item { objectName: \"beneath\"; anchors.fill: parent; property int taps: 0\n"
                     "        TapHandler { onTapped: parent.taps++ } }\n"
                     "    AppModalLayer { host: root.host }",
                     {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}}));
    QQuickItem *below = item(QStringLiteral("beneath"));
    ASSERT_TRUE(below);
    // `quality` is a local that the open modal shows, so the modal is closed at the end of the
    // test, before this object is destroyed.
    LiveQualityChoices quality(LiveQualityChoices::Form::sheet, QStringLiteral("Alpha"), texts, rows,
                               QStringLiteral("hd"));
    auto picking = host.show(LiveQualityPicker::sheetUrl(), &quality);
    const int qualityId = host.topModalId();
    quality.setCloser([this, qualityId](const QVariant &result) { host.close(qualityId, result); });
    settle();
    QQuickItem *content = item(QStringLiteral("appModalContent"));
    QQuickItem *row = item(QStringLiteral("qualityRow0"));
    ASSERT_TRUE(content && row);
    // The heading, above the first row.
    const QPointF top = row->mapToScene(QPointF(row->width() / 2, 0));
    const QPointF inside = content->mapToScene(QPointF(content->width() / 2, 0));
    // Makes sure there is room above the first row; with the row at the very top there would be no
    // heading to tap.
    ASSERT_LT(inside.y() + 2, top.y());
    // The point is centred and 24 below the top edge of the content. Had it hit a row, the closer
    // would have closed the modal and the check of the id below would fail.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPointF(inside.x(), inside.y() + 24).toPoint());
    settle();
    EXPECT_EQ(below->property("taps").toInt(), 0);
    EXPECT_EQ(host.topModalId(), qualityId);
    // The tap left the modal open, so it is closed by hand; otherwise the task below would have no
    // result to finish with.
    host.close(qualityId, QVariant());
    (void)test::runTask(std::move(picking));
}

INSTANTIATE_TEST_SUITE_P(Forms, ModalPlainArea, ::testing::Values(AppModalForm::sheet, AppModalForm::dialog),
                         [](const auto &info) {
                             // The returned text becomes the end of the test's name, where only
                             // letters, digits and underscores are allowed.
                             return std::string(info.param == AppModalForm::sheet ? "Sheet" : "Dialog");
                         });

// A sheet dragged down by more than a third of its height goes; a short
// drag, or one that starts on a row, leaves it open and taps nothing.
TEST_F(WidgetGalleryTest, ASheetDraggedDownFarEnoughIsDismissed) {
    const AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    // The rows and the model live in the test body, so they outlast the sheet, which is gone by
    // the last check.
    const std::vector<LiveQualityChoices::Row> rows{
        {MediaItem(QStringLiteral("sd"), QStringLiteral("SD"), QStringLiteral("http://h/sd"), MediaKind::live,
                   MediaOrigin::iptvM3u),
         QStringLiteral("ID sd")}};
    host.setFormOverride(AppModalForm::sheet);
    ASSERT_TRUE(open("    AppModalLayer { host: root.host }",
                     {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)}}));
    LiveQualityChoices quality(LiveQualityChoices::Form::sheet, QStringLiteral("Alpha"), texts, rows,
                               QStringLiteral("sd"));
    auto picking = host.show(LiveQualityPicker::sheetUrl(), &quality);
    const int id = host.topModalId();
    quality.setCloser([this, id](const QVariant &result) { host.close(id, result); });
    settle();
    // Presses 12 below the top of `from`, moves in ten equal steps and releases at the end. For a
    // distance of 30 the pointer moves 3 at a time; the steps let the sheet see a drag and not a
    // single jump.
    auto drag = [&](QQuickItem *from, double by) {
        const QPoint start = from->mapToScene(QPointF(from->width() / 2, 12)).toPoint();
        QTest::mousePress(window.get(), Qt::LeftButton, {}, start);
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window.get(), start + QPoint(0, int(by * step / 10)));
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, start + QPoint(0, int(by)));
        settle();
    };
    QQuickItem *content = item(QStringLiteral("appModalContent"));
    ASSERT_TRUE(content);
    // 30 is under a third of the height as long as the sheet is higher than 90.
    drag(content, 30);
    EXPECT_EQ(host.topModalId(), id) << "a short drag";
    drag(item(QStringLiteral("qualityRow0")), 30);
    EXPECT_EQ(host.topModalId(), id) << "a short drag from a row";
    // Checked as well as the id, since a row that took the drag as a tap would have called the
    // closer and finished the task.
    EXPECT_FALSE(picking.isReady()) << "the row took the drag as a tap";
    // 0.6 of the content's height is well over the limit of one third, and it follows the height,
    // whatever the text and font make it.
    drag(content, content->height() * 0.6);
    // -1 is what topModalId() gives when no modal is open.
    EXPECT_EQ(host.topModalId(), -1);
    // Dragging the sheet away counts as a dismissal, so there is no value, the same as with
    // Escape.
    EXPECT_EQ(test::runTask(std::move(picking)), std::nullopt);
}

// Relies on the fixture's window being 1280 by 720, since the positions below are absolute.
TEST_F(WidgetGalleryTest, PageFrameComponentsBuild) {
    QQuickWindow *w = open(R"(
    AppBackdrop {
        anchors.fill: parent
        DesktopPane {
            objectName: "pane"
            anchors.fill: parent
            Rectangle { objectName: "paneContent"; anchors.fill: parent; color: "transparent" }
        }
        SkipLayout {
            objectName: "skipper"
            skip: true
            width: 100; height: 100
            Rectangle { objectName: "skipped"; anchors.fill: parent }
        }
    }
)");
    ASSERT_TRUE(w);
    QQuickItem *content = item(QStringLiteral("paneContent"));
    ASSERT_TRUE(content);
    EXPECT_EQ(content->width(), 960);
    // The content is 960 wide and centred in 1280, which leaves (1280 - 960) / 2 = 160 on the
    // left.
    EXPECT_EQ(content->mapToScene(QPointF()).x(), 160);
    EXPECT_EQ(content->mapToScene(QPointF()).y(), 0);
    EXPECT_FALSE(item(QStringLiteral("skipped"))->isVisible());
    // There is no settling before the next check, so the visibility has to follow the property at
    // once through its binding.
    item(QStringLiteral("skipper"))->setProperty("skip", false);
    EXPECT_TRUE(item(QStringLiteral("skipped"))->isVisible());

    item(QStringLiteral("pane"))->setProperty("useRail", false);
    // Without the rail the limit of 960 is lifted and the same content item fills the whole 1280.
    EXPECT_EQ(content->width(), 1280);
}

namespace {

// Searches depth first below `root`, not counting `root` itself. Tiles repeat the same object
// names for their parts, so item(), which takes the first match in the window, could return a part
// of another tile.
QQuickItem *findIn(QQuickItem *root, const QString &name) {
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findIn(child, name))
            return found;
    }
    return nullptr;
}

// False both for a part that was never created and for one that is hidden, itself or through a
// parent. A check for false therefore does not say which of the two it is.
bool shown(QQuickItem *root, const char *name) {
    QQuickItem *found = findIn(root, QString::fromLatin1(name));
    return found && found->isVisible();
}

} // namespace

// Two items are each drawn as a row and as a card, so a difference between the two comes from the
// layout and the extra properties and not from the media item.
TEST_F(WidgetGalleryTest, MediaTilesDrawTheirBadgesPerLayout) {
    // Registered before open(), because tiles ask for their artwork as soon as they are created.
    // The engine takes ownership of the provider, so nothing deletes it here.
    engine.addImageProvider(QStringLiteral("kivo"), new test::PixelArtwork);
    QQuickWindow *w = open(R"(
    property var channel: ({ id: "c1", title: "News One", playUrl: "http://x/1", kind: "live",
                             thumbnailUrl: "http://x/logo.png" })
    property var film: ({ id: "f1", title: "Film", playUrl: "http://x/f", kind: "vod", progress: 0.5,
                          durationMs: 5400000, posterUrl: "http://x/p.jpg" })
    Column {
        MediaTile { objectName: "liveRow"; width: 500; item: root.channel; programImageUrl: "http://x/now.jpg"
                    progress: 0.25 }
        MediaTile { objectName: "liveCard"; compact: true; portrait: true; item: root.channel }
        MediaTile { objectName: "filmCard"; compact: true; item: root.film; sourceLabel: "Box"; variantCount: 3 }
        MediaTile { objectName: "filmRow"; width: 500; item: root.film; variantCount: 1 }
    }
)");
    ASSERT_TRUE(w);
    QQuickItem *liveRow = item(QStringLiteral("liveRow"));
    QQuickItem *liveCard = item(QStringLiteral("liveCard"));
    QQuickItem *filmCard = item(QStringLiteral("filmCard"));
    QQuickItem *filmRow = item(QStringLiteral("filmRow"));
    ASSERT_TRUE(liveRow && liveCard && filmCard && filmRow);

    // A live row with a programme image: logo badge, no LIVE badge, no glyph.
    EXPECT_TRUE(shown(liveRow, "logoBadge"));
    EXPECT_TRUE(shown(liveRow, "programShade"));
    EXPECT_FALSE(shown(liveRow, "liveBadge"));
    EXPECT_FALSE(shown(liveRow, "thumbGlyph"));
    EXPECT_TRUE(shown(liveRow, "thumbProgress"));
    // The tile's own `progress` of 0.25 reaches the bar unchanged; the channel object carries no
    // progress.
    EXPECT_DOUBLE_EQ(findIn(liveRow, QStringLiteral("thumbProgress"))->property("value").toDouble(), 0.25);
    EXPECT_EQ(findIn(liveRow, QStringLiteral("mediaThumb"))->width(), 88);

    // The same channel as a card: landscape in spite of `portrait`, LIVE
    // badge and glyph, the logo fitted whole.
    EXPECT_TRUE(shown(liveCard, "liveBadge"));
    EXPECT_TRUE(shown(liveCard, "thumbGlyph"));
    EXPECT_FALSE(shown(liveCard, "logoBadge"));
    EXPECT_EQ(findIn(liveCard, QStringLiteral("thumbArt"))->property("fit").toInt(), 1 /* PreserveAspectFit */);
    // 280 is the landscape card's width; the poster card further down is 148, so the width shows
    // which shape was chosen.
    EXPECT_EQ(liveCard->width(), 280);

    // A poster card: portrait width, the time left in the accent line, the
    // source and versions badges.
    EXPECT_EQ(filmCard->width(), 148);
    QQuickItem *progressLabel = findIn(filmCard, QStringLiteral("tileProgressLabel"));
    ASSERT_TRUE(progressLabel);
    EXPECT_TRUE(progressLabel->isVisible());
    // 5400000 ms are 90 minutes; at a progress of 0.5 half of them remain, hence 45.
    EXPECT_EQ(progressLabel->property("text").toString(), u"45m left");
    // The source badge comes with the `sourceLabel` given to this tile and the versions badge with
    // its `variantCount` of 3.
    EXPECT_TRUE(shown(filmCard, "sourceBadge"));
    EXPECT_TRUE(shown(filmCard, "versionsBadge"));
    EXPECT_FALSE(shown(filmCard, "thumbGlyph"));

    // A row: the caption carries the time left; one version draws no badge.
    EXPECT_EQ(findIn(filmRow, QStringLiteral("tileCaption"))->property("text").toString(), u"45m left");
    EXPECT_FALSE(shown(filmRow, "versionsBadge"));
    // This tile was given no `sourceLabel`, so there is nothing to put in a source badge.
    EXPECT_FALSE(shown(filmRow, "sourceBadge"));
    EXPECT_TRUE(shown(filmRow, "thumbGlyph"));
}

// The two tiles differ in form: "tile" is a compact card with a menu handler, "plain" a row with a
// tap handler only. The pointer moves from one to the other, so the hover state has to follow it.
TEST_F(WidgetGalleryTest, HoverTilesTapFrameAndOpenTheMenu) {
    QQuickWindow *w = open(R"(
    property int taps: 0
    property var menuAt: null
    property int plainTaps: 0
    property var film: ({ id: "f1", title: "Film", playUrl: "http://x/f", kind: "vod" })
    Row {
        spacing: 40
        MediaTile {
            objectName: "tile"
            compact: true
            item: root.film
            onTap: function() { root.taps++ }
            onLongPress: function(position) { root.menuAt = position === undefined ? "none" : position }
        }
        MediaTile { objectName: "plain"; width: 300; item: root.film; onTap: function() { root.plainTaps++ } }
    }
)");
    ASSERT_TRUE(w);
    QQuickItem *tile = item(QStringLiteral("tile"));
    ASSERT_TRUE(tile);
    QQuickItem *frame = findIn(tile, QStringLiteral("hoverFrame"));
    ASSERT_TRUE(frame);
    // The point is rounded to whole pixels once and used for the move, both clicks and the
    // expected menu position, so the exact comparison below holds.
    const QPoint centre = tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)).toPoint();

    // The pointer is moved before anything is clicked, so the hover look is checked by itself and
    // not as a side effect of a press.
    QTest::mouseMove(w, centre);
    settle();
    EXPECT_TRUE(tile->property("hovered").toBool());
    EXPECT_EQ(frame->property("border").value<QObject *>()->property("color").value<QColor>().rgba(), 0xFFF43F5Eu);
    EXPECT_TRUE(shown(tile, "hoverPlayBadge"));
    EXPECT_TRUE(shown(tile, "hoverShadow"));

    QTest::mouseClick(w, Qt::LeftButton, {}, centre);
    settle();
    EXPECT_EQ(w->property("taps").toInt(), 1);

    QTest::mouseClick(w, Qt::RightButton, {}, centre);
    settle();
    // Still 1: the right click must open the menu without also counting as a tap.
    EXPECT_EQ(w->property("taps").toInt(), 1);
    const QPointF global = w->mapToGlobal(QPointF(centre));
    // The handler receives a screen position, not one inside the window. `menuAt` starts as null
    // and becomes "none" for a call without a position, and neither of these converts to this
    // point.
    EXPECT_EQ(w->property("menuAt").toPointF(), global);

    // A row frames in place without lifting; a click activates it.
    QQuickItem *plain = item(QStringLiteral("plain"));
    const QPoint rowCentre = plain->mapToScene(QPointF(plain->width() / 2, plain->height() / 2)).toPoint();
    QTest::mouseMove(w, rowCentre);
    settle();
    EXPECT_TRUE(plain->property("hovered").toBool());
    EXPECT_FALSE(shown(plain, "hoverPlayBadge"));
    // Moving on to the row has to clear the hover state of the first tile as well.
    EXPECT_FALSE(tile->property("hovered").toBool());
    QTest::mouseClick(w, Qt::LeftButton, {}, rowCentre);
    settle();
    EXPECT_EQ(w->property("plainTaps").toInt(), 1);
}

// Each text changes one condition: "marquee" meets both, "still" has animations off, "short" fits
// its 300. The two HorizontalScrollText items compare a free width with a fixed one.
TEST_F(WidgetGalleryTest, MovingTextRunsOnlyWhenHoveredAndTooWide) {
    QQuickWindow *w = open(R"(
    Column {
        HoverMarqueeText { objectName: "marquee"; width: 60; hovered: true
                           text: "A very long channel title that does not fit" }
        HoverMarqueeText { objectName: "still"; width: 60; hovered: true; animationsDisabled: true
                           text: "A very long channel title that does not fit" }
        HoverMarqueeText { objectName: "short"; width: 300; hovered: true; text: "Short" }
        Row {
            HorizontalScrollText { objectName: "unbounded"; text: "A long header in a row of its own width" }
        }
        HorizontalScrollText { objectName: "bounded"; width: 60; text: "A long header that needs scrolling" }
    }
)");
    ASSERT_TRUE(w);
    EXPECT_TRUE(item(QStringLiteral("marquee"))->property("scrolling").toBool());
    // The component draws moving and resting text with different items: marqueeWindow is the
    // moving one and marqueeStill the one at rest.
    EXPECT_TRUE(shown(item(QStringLiteral("marquee")), "marqueeWindow"));
    EXPECT_FALSE(item(QStringLiteral("still"))->property("scrolling").toBool());
    EXPECT_TRUE(shown(item(QStringLiteral("still")), "marqueeStill"));
    EXPECT_FALSE(item(QStringLiteral("short"))->property("scrolling").toBool());

    // A new title is measured again: a long one keeps running, a short one stops.
    item(QStringLiteral("marquee"))->setProperty("text", QStringLiteral("Another title far too long for the tile"));
    settle();
    EXPECT_TRUE(item(QStringLiteral("marquee"))->property("scrolling").toBool());
    item(QStringLiteral("marquee"))->setProperty("text", QStringLiteral("Hi"));
    settle();
    EXPECT_FALSE(item(QStringLiteral("marquee"))->property("scrolling").toBool());
    // Back to a long title, so that the text is running again before the pointer leaves. From a
    // stopped text the next check would pass without proving anything.
    item(QStringLiteral("marquee"))->setProperty("text", QStringLiteral("A very long channel title that does not fit"));
    settle();
    EXPECT_TRUE(item(QStringLiteral("marquee"))->property("scrolling").toBool());

    // Leaving the tile stops it.
    item(QStringLiteral("marquee"))->setProperty("hovered", false);
    settle();
    EXPECT_FALSE(item(QStringLiteral("marquee"))->property("scrolling").toBool());

    // In a Row with no width set the item takes the width of its text, so nothing overflows; the
    // other one has 60 for a text that needs more.
    EXPECT_FALSE(item(QStringLiteral("unbounded"))->property("scrollable").toBool());
    EXPECT_TRUE(item(QStringLiteral("bounded"))->property("scrollable").toBool());
}

TEST_F(WidgetGalleryTest, TvShellTilesActivateOnSelect) {
    // The override has to be set before open(), because a tile chooses between its TV and its
    // desktop parts while it is being created.
    TvPlatform::setShellOverride(true);
    QQuickWindow *w = open(R"(
    property int taps: 0
    property var film: ({ id: "f1", title: "Film", playUrl: "http://x/f", kind: "vod" })
    MediaTile { objectName: "tile"; compact: true; item: root.film; onTap: function() { root.taps++ } }
)");
    // Cleared before the assertion, since a failed ASSERT leaves the test at once and would keep
    // the override for the tests that follow.
    TvPlatform::setShellOverride(std::nullopt);
    ASSERT_TRUE(w);
    QQuickItem *focus = findIn(item(QStringLiteral("tile")), QStringLiteral("tvTileFocus"));
    ASSERT_TRUE(focus);
    // On a TV shell the hover part must not exist at all; a hidden one would not be enough.
    EXPECT_FALSE(findIn(item(QStringLiteral("tile")), QStringLiteral("desktopHoverTile")));
    // Key events go to the item with active focus, so without this the Return key would not reach
    // the tile.
    focus->forceActiveFocus();
    QTest::keyClick(w, Qt::Key_Return);
    settle();
    EXPECT_EQ(w->property("taps").toInt(), 1);
}

namespace {

// A task that finishes at once with the given value. It turns a plain comparison into the
// asynchronous PIN check that the dialog expects.
QCoro::Task<bool> answered(bool value) {
    co_return value;
}

// The lock components over real profile and parental stores.
class LockGalleryTest : public WidgetGalleryTest {
protected:
    // The language is set to English because the tests compare literal English wording.
    void SetUp() override {
        WidgetGalleryTest::SetUp();
        stores.setUpStores();
        texts.setLanguageCode(QStringLiteral("en"));
    }
    // The order is the reverse of SetUp: the window holds bindings to the profile and parental
    // stores, so it must be gone before they are torn down.
    void TearDown() override {
        WidgetGalleryTest::TearDown();
        stores.tearDownStores();
    }
    // The first item called `name` below `parent` in the visual tree.
    static QQuickItem *inside(QQuickItem *parent, const QString &name) {
        // Accepting null lets lookups be nested: inside(item("a"), "b") gives null when "a" is
        // missing, and the caller needs only one check.
        if (!parent)
            return nullptr;
        for (QQuickItem *child : parent->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = inside(child, name))
                return found;
        }
        return nullptr;
    }
    void typeInto(QQuickItem *target, const QString &keys) {
        // ASSERT leaves only this helper, so the calling test records the failure and goes on.
        ASSERT_TRUE(target);
        click(target);
        typeKeys(keys);
    }
    // Keys go to whichever item has the focus, so a field must have been clicked before. Only
    // Latin-1 characters can be typed this way.
    void typeKeys(const QString &keys) {
        for (const QChar c : keys)
            QTest::keyClick(window.get(), c.toLatin1());
        settle();
    }
    // The store pointers are read at the time of the call, so a test that makes or restarts a
    // store must do so before it calls this.
    QVariantMap roots() {
        return {{QStringLiteral("host"), QVariant::fromValue<QObject *>(&host)},
                {QStringLiteral("profiles"), QVariant::fromValue<QObject *>(stores.profiles.get())},
                {QStringLiteral("parental"), QVariant::fromValue<QObject *>(stores.parental.get())},
                {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)}};
    }

    test::LockStores stores;
    Texts texts;
};

} // namespace

// The text typed loses its letter and its dash, which leaves 123456789; the ninth digit is over
// the limit, so 12345678 remains.
TEST_F(LockGalleryTest, PinFieldAdmitsDigitsOnlyUpToEight) {
    QQuickWindow *w = open(R"(
    property string edited
    PinField { objectName: "pin"; width: 300; label: "PIN"; autoFocus: true
               onEdited: function(value) { root.edited = value } }
)");
    ASSERT_TRUE(w);
    QQuickItem *input = item(QStringLiteral("pinInput"));
    typeInto(input, QStringLiteral("12a3-456789"));
    EXPECT_EQ(input->property("text").toString(), u"12345678");
    // The handler has to report the cleaned text as well, not the raw keys.
    EXPECT_EQ(w->property("edited").toString(), u"12345678");
    EXPECT_EQ(input->property("echoMode").toInt(), 2); // TextInput.Password
}

// Opens the editor with a current, a new and a confirming PIN field, makes it fail on two
// different new PINs, and then cancels.
TEST_F(LockGalleryTest, PinDialogShowsItsModeAndClosesWithTheResult) {
    stores.makeParental();
    QQuickWindow *w = open("    AppModalLayer { host: root.host }", roots());
    ASSERT_TRUE(w);
    const AppLocalizations table = texts.table();
    auto task = showProfilePinEditorDialog(host, table, QStringLiteral("Change PIN"), QStringLiteral("m"),
                                           [](QString pin) { return answered(pin == u"1111"); });
    settle();
    ASSERT_TRUE(item(QStringLiteral("pinDialogTitle")));
    EXPECT_EQ(item(QStringLiteral("pinDialogTitle"))->property("text").toString(), u"Change PIN");
    EXPECT_TRUE(item(QStringLiteral("currentPinField"))->isVisible());
    EXPECT_TRUE(item(QStringLiteral("confirmPinField"))->isVisible());
    QQuickItem *newPin = item(QStringLiteral("newPinField"));
    // Each PIN field contains an input with the same object name, so the search has to start from
    // the field that is meant.
    typeInto(inside(newPin, QStringLiteral("pinInput")), QStringLiteral("2468"));
    typeInto(inside(item(QStringLiteral("confirmPinField")), QStringLiteral("pinInput")),
             QStringLiteral("2469"));
    click(item(QStringLiteral("pinConfirm")));
    // Confirming is handled by a coroutine, so the error may come later than the settling after
    // the click; the test waits for it.
    ASSERT_TRUE(test::runUntil([&] { return inside(newPin, QStringLiteral("pinError"))->isVisible(); }));
    EXPECT_EQ(inside(newPin, QStringLiteral("pinError"))->property("text").toString(), u"PINs do not match");
    click(item(QStringLiteral("pinCancel")));
    // The failed confirmation did not end the task. Only cancel does, and it gives no result.
    EXPECT_EQ(test::runTask(std::move(task)), std::nullopt);
    settle();
    EXPECT_FALSE(item(QStringLiteral("pinDialog")));
}

TEST_F(LockGalleryTest, ProfileVeilLiesAboveOpenPopupsUntilThePinIsEntered) {
    // The lock is set before the restart, so the window opened below starts with the profile gate
    // showing.
    stores.lockProfile(QStringLiteral("default"));
    stores.restartProfiles();
    stores.makeParental();
    const QUrl content = writeQml(QStringLiteral("Probe.qml"), R"(
import QtQuick
import Kivo
AppActionButton {
    required property QtObject viewModel
    required property QtObject modalHost
    required property int modalId
    objectName: "probe"
    label: "Probe"
    onPressed: function() { modalHost.close(modalId, "pressed") }
}
)");
    host.setFormOverride(AppModalForm::dialog);
    QQuickWindow *w = open(R"(
    property int presses: 0
    ProfileLockOverlay {
        anchors.fill: parent
        profiles: root.profiles
        texts: root.texts
        ParentalUnlockOverlay {
            anchors.fill: parent
            parental: root.parental
            texts: root.texts
            AppActionButton { objectName: "content"; anchors.centerIn: parent; label: "Behind"
                              onPressed: function() { root.presses++ } }
        }
    }
    AppModalLayer { host: root.host }
    Column { anchors.left: parent.left; ProfileAvatar { objectName: "avatar"; profiles: root.profiles
             profileId: "default"; radius: 20 } ActiveProfileAvatar { profiles: root.profiles } }
)",
                           roots());
    ASSERT_TRUE(w);
    ASSERT_TRUE(item(QStringLiteral("profileGateCard")));
    // The profile is called "Me", which also explains the avatar's letter "M" below.
    EXPECT_EQ(item(QStringLiteral("profileGateTitle"))->property("text").toString(), u"Unlock Me");
    // No parental PIN is set in this test, so the nested parental overlay has nothing to ask for.
    EXPECT_FALSE(item(QStringLiteral("parentalUnlockCard")));
    EXPECT_TRUE(item(QStringLiteral("playCircle"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("avatar"))->property("letter").toString(), u"M");

    // A popup opened now stays under the veil, as does the content.
    model.setObjectName(QStringLiteral("probe"));
    // The popup is opened while the gate is up, and its button is created and can be found. The
    // veil has to cover it nevertheless.
    auto probe = host.show(content, &model);
    settle();
    QQuickItem *probeButton = item(QStringLiteral("probe"));
    ASSERT_TRUE(probeButton);
    click(item(QStringLiteral("content")));
    // The click landed on the spot where the content's button lies, but the veil took it.
    EXPECT_EQ(w->property("presses").toInt(), 0);

    QQuickItem *pin = inside(item(QStringLiteral("profileGatePin")), QStringLiteral("pinInput"));
    typeInto(pin, QStringLiteral("0000"));
    click(item(QStringLiteral("profileGateUnlock")));
    ASSERT_TRUE(test::runUntil([&] {
        QQuickItem *error = inside(item(QStringLiteral("profileGatePin")), QStringLiteral("pinError"));
        return error && error->isVisible();
    }));
    // A wrong PIN stays in the field, which is why the four digits are deleted one by one before
    // the right PIN is typed.
    EXPECT_EQ(pin->property("text").toString(), u"0000");
    click(pin);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(w, Qt::Key_Backspace);
    typeKeys(test::kProfilePin);
    EXPECT_EQ(pin->property("text").toString(), test::kProfilePin);
    // The first attempt used the button and this one the Return key, so both ways of submitting
    // are covered.
    QTest::keyClick(w, Qt::Key_Return);
    // Unlocking is asynchronous, so the store's state is waited for before the card is checked.
    ASSERT_TRUE(test::runUntil([&] { return !stores.profiles->needsProfileUnlock(); }));
    settle();
    EXPECT_FALSE(item(QStringLiteral("profileGateCard")));
    // Unveiled: the popup takes its clicks again.
    click(item(QStringLiteral("probe")));
    // The popup opened before the unlock is still there and still returns its own result.
    EXPECT_EQ(test::runTask(std::move(probe)), std::optional<QVariant>(QStringLiteral("pressed")));
    click(item(QStringLiteral("content")));
    // Exactly one press: the earlier click under the veil was dropped and not delivered late.
    EXPECT_EQ(w->property("presses").toInt(), 1);
}

// The PIN and the lock option have to be stored before lockSession(), and all of this before the
// window opens, so that the overlay starts out locked.
TEST_F(LockGalleryTest, ParentalVeilCoversTheAppWhileLocked) {
    stores.makeParental();
    test::runTask(stores.parental->setPin(test::kParentalPin));
    test::runTask(stores.parental->setLockOnResume(true));
    stores.parental->lockSession();
    QQuickWindow *w = open(R"(
    ParentalUnlockOverlay {
        anchors.fill: parent
        parental: root.parental
        texts: root.texts
        Item { objectName: "content" }
    }
)",
                           roots());
    ASSERT_TRUE(w);
    ASSERT_TRUE(item(QStringLiteral("parentalUnlockCard")));
    EXPECT_EQ(item(QStringLiteral("parentalUnlockTitle"))->property("text").toString(), u"KIVO is locked");
    // The card stays narrow although the window is 1280 wide.
    EXPECT_LE(item(QStringLiteral("parentalUnlockCard"))->width(), 360);
    // The content is disabled and not merely covered, so keys cannot reach it from behind the veil
    // either.
    EXPECT_FALSE(item(QStringLiteral("content"))->isEnabled());
    QQuickItem *pin = inside(item(QStringLiteral("parentalUnlockPin")), QStringLiteral("pinInput"));
    typeInto(pin, test::kParentalPin);
    click(item(QStringLiteral("parentalUnlockButton")));
    // Checking the PIN is asynchronous; the card goes and the content is enabled again only after
    // the store reports the unlock.
    ASSERT_TRUE(test::runUntil([&] { return stores.parental->unlocked(); }));
    settle();
    EXPECT_FALSE(item(QStringLiteral("parentalUnlockCard")));
    EXPECT_TRUE(item(QStringLiteral("content"))->isEnabled());
}

namespace {

// The live pickers, driven by keys and clicks.
class PickerGalleryTest : public LockGalleryTest {
protected:
    IptvCategory category(const char *id, const char *name) {
        IptvCategory c;
        c.id = QString::fromUtf8(id);
        c.name = QString::fromUtf8(name);
        return c;
    }
    // The list's own count includes the "All" row and rows scrolled out of view, so four
    // categories give 5. The list must already be open.
    int rowsShown() { return item(QStringLiteral("categoryPickerList"))->property("count").toInt(); }
    // Holds the content locale at English (GB) for as long as the fixture lives, so the machine's
    // own locale does not decide the results.
    ScopedLocaleEnvironment locale{ContentLocale{QStringLiteral("en"), QStringLiteral("GB")}, 0};
    // Neither the order nor the names are what the picker shows: it sorts the rows and displays
    // "== Sports ==" as "Sports". Ids stay with their category, so "1" ends up in the last row.
    std::vector<IptvCategory> categories{category("1", "== Sports =="), category("2", "News"),
                                         category("3", "Sport Extra"), category("4", "Kids")};
    // Outlives the window (TearDown closes it first).
    LiveEpgSourcePickerModel picker;
};

} // namespace

// Walks through one session with the filter: all rows, a partial match, no match, cleared, and
// then a pick.
TEST_F(PickerGalleryTest, CategorySheetFiltersAsTypedAndAnswersTheTappedRow) {
    host.setFormOverride(AppModalForm::sheet);
    QQuickWindow *w = open("    AppModalLayer { host: root.host }", roots());
    ASSERT_TRUE(w);
    auto task = showIptvCategoryPicker(host, texts.table(), categories, QStringLiteral("2"), QStringLiteral("Live"));
    settle();
    ASSERT_TRUE(item(QStringLiteral("iptvCategoryPicker")));
    EXPECT_EQ(rowsShown(), 5);
    // The counter leaves out the "All" row, so it says 4 while the list has 5 rows.
    EXPECT_EQ(item(QStringLiteral("categoryPickerCount"))->property("text").toString(), u"4");
    EXPECT_FALSE(inside(item(QStringLiteral("categoryFilter")), QStringLiteral("searchBarClear"))->isVisible());

    typeInto(item(QStringLiteral("categoryFilter")), QStringLiteral("spo"));
    // "spo" matches Sport Extra and Sports. The "All" row drops out too, because the filter
    // applies to its label as well.
    EXPECT_EQ(rowsShown(), 2);
    EXPECT_EQ(item(QStringLiteral("categoryPickerCount"))->property("text").toString(), u"2");
    EXPECT_FALSE(item(QStringLiteral("categoryPickerEmpty"))->isVisible());
    // Typed on top of the first text, so the filter now reads "spozz", which matches nothing.
    typeKeys(QStringLiteral("zz"));
    EXPECT_EQ(rowsShown(), 0);
    EXPECT_TRUE(item(QStringLiteral("categoryPickerEmpty"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("categoryPickerEmpty"))->property("text").toString(), u"No categories match");

    click(inside(item(QStringLiteral("categoryFilter")), QStringLiteral("searchBarClear")));
    EXPECT_EQ(rowsShown(), 5);
    EXPECT_TRUE(item(QStringLiteral("categoryFilter"))->property("text").toString().isEmpty());
    // Rows: All, Kids, News (selected), Sport Extra, Sports.
    QQuickItem *news = item(QStringLiteral("categoryRow:2"));
    // The number in a row's name is its position, not the category's id. News is at 2 after All
    // and Kids, and its id just happens to be "2" too.
    ASSERT_TRUE(news);
    EXPECT_TRUE(inside(news, QStringLiteral("categoryRowCheck"))->isVisible());
    EXPECT_EQ(inside(news, QStringLiteral("categoryRowName"))->property("text").toString(), u"News");
    click(item(QStringLiteral("categoryRow:4")));
    const std::optional<IptvCategory> picked = test::runTask(std::move(task));
    ASSERT_TRUE(picked);
    // Position 4 is Sports, whose id is "1"; this shows that the result is the category and not
    // the row number.
    EXPECT_EQ(picked->id, u"1");
}

TEST_F(PickerGalleryTest, CategorySheetPicksWithTheKeyboard) {
    QQuickWindow *w = open("    AppModalLayer { host: root.host }", roots());
    ASSERT_TRUE(w);
    auto task = showIptvCategoryPicker(host, texts.table(), categories, std::nullopt, QStringLiteral("Live"));
    settle();
    // With no category selected, the check mark is on row 0, the one for all categories.
    EXPECT_TRUE(inside(item(QStringLiteral("categoryRow:0")), QStringLiteral("categoryRowCheck"))->isVisible());
    typeInto(item(QStringLiteral("categoryFilter")), QStringLiteral("e"));
    // Down is pressed while the filter has the focus. The first press goes to row 0 and the second
    // to row 1, so no row is highlighted before that.
    QTest::keyClick(w, Qt::Key_Down);
    QTest::keyClick(w, Qt::Key_Down);
    QTest::keyClick(w, Qt::Key_Return);
    settle();
    const std::optional<IptvCategory> picked = test::runTask(std::move(task));
    ASSERT_TRUE(picked);
    // "e" leaves All categories, News and Sport Extra: the second row is News.
    EXPECT_EQ(picked->id, u"2");
}

TEST_F(PickerGalleryTest, CategorySheetReadsFromTheRightInAMirroredLayout) {
    // `motionMs: 0` puts the modal in its final place at once, so positions can be measured after
    // settling. The mirroring is set on the root and inherited by everything in it.
    QQuickWindow *w = open("    LayoutMirroring.enabled: true\n"
                           "    LayoutMirroring.childrenInherit: true\n"
                           "    AppModalLayer { host: root.host; motionMs: 0 }",
                           roots());
    ASSERT_TRUE(w);
    auto task =
        showIptvCategoryPicker(host, texts.table(), categories, QStringLiteral("2"), QStringLiteral("Live"));
    settle();
    // Both give scene coordinates. Mirroring swaps anchors and alignment but not the axis, so a
    // larger x is still further to the right.
    const auto left = [](QQuickItem *i) { return i->mapToScene(QPointF(0, 0)).x(); };
    const auto right = [](QQuickItem *i) { return i->mapToScene(QPointF(i->width(), 0)).x(); };

    // Rows: the Latin name at the right edge, the check at the left.
    QQuickItem *news = item(QStringLiteral("categoryRow:2"));
    ASSERT_TRUE(news);
    QQuickItem *name = inside(news, QStringLiteral("categoryRowName"));
    QQuickItem *check = inside(news, QStringLiteral("categoryRowCheck"));
    ASSERT_TRUE(name && check);
    // The effective alignment is the one after mirroring has been applied, which the plain
    // alignment property would not show.
    EXPECT_EQ(name->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
    EXPECT_LE(right(check), left(name));
    // The name ends 20 before the row's right edge; the tolerance of 1 allows for rounding in the
    // text's width.
    EXPECT_NEAR(right(news) - right(name), 20, 1);

    // The filter: its search icon on the right, the text ending before it.
    QQuickItem *filter = item(QStringLiteral("categoryFilter"));
    QQuickItem *icon = inside(filter, QStringLiteral("searchBarIcon"));
    ASSERT_TRUE(filter && icon);
    EXPECT_GT(left(icon), left(filter) + filter->width() / 2);
    // The right padding is the room kept free for the icon, so the text area's right edge must not
    // go past the icon's left one.
    EXPECT_LE(right(filter) - filter->property("rightPadding").toReal(), left(icon));
    // Checked with Latin text in the field, since text that reads from the left could otherwise
    // pull the alignment back to the left.
    typeInto(filter, QStringLiteral("spo"));
    EXPECT_EQ(filter->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
}

// The C++ model holds the current input and the dropdown reports picks to it; the checks follow
// three key presses from the attached guide up to "None".
TEST_F(PickerGalleryTest, GuideSourcePickerReportsPicksAndShowsTheLocationFieldForUrls) {
    picker.setTexts(&texts);
    picker.setGuideSources(std::vector<LiveEpgGuideOption>{{"g1", "My Guide"}});
    picker.setInput(LiveEpgInput::attached, QStringLiteral("g1"));
    std::vector<LiveEpgPick> seen;
    // Records each pick and then hands it back with setInput(), so the model's input follows the
    // pick before the next key is pressed.
    picker.setOnChanged([&](LiveEpgInput input, std::optional<QString> id) {
        seen.push_back({input, id});
        picker.setInput(input, id);
    });
    QVariantMap r = roots();
    // Added to the usual roots, so the body can read `root.picker`; the model is a fixture member
    // and not a local for that reason.
    r.insert(QStringLiteral("picker"), QVariant::fromValue<QObject *>(&picker));
    QQuickWindow *w = open(R"(
    LiveEpgSourcePicker {
        width: 400
        pickerModel: root.picker
        KivoTextField { objectName: "epgLocation"; width: parent.width }
    }
)",
                           r);
    ASSERT_TRUE(w);
    QQuickItem *dropdown = item(QStringLiteral("liveEpgSourceDropdown"));
    ASSERT_TRUE(dropdown);
    EXPECT_EQ(dropdown->property("currentText").toString(), u"My Guide");
    EXPECT_FALSE(item(QStringLiteral("liveEpgLocationSlot"))->isVisible());
    EXPECT_TRUE(item(QStringLiteral("liveEpgSourceHelp"))->property("text").toString().startsWith(u"None skips Guide."));

    // The keys act on the focused dropdown without opening its list, and each Up selects the entry
    // above.
    dropdown->forceActiveFocus();
    QTest::keyClick(w, Qt::Key_Up); // URL or file
    settle();
    ASSERT_EQ(seen.size(), 1u);
    // Only an attached guide carries an id, so this pick has none.
    EXPECT_EQ(seen[0], (LiveEpgPick{LiveEpgInput::urlOrFile, std::nullopt}));
    EXPECT_TRUE(item(QStringLiteral("liveEpgLocationSlot"))->isVisible());
    EXPECT_TRUE(item(QStringLiteral("epgLocation"))->isVisible());
    QTest::keyClick(w, Qt::Key_Up);
    QTest::keyClick(w, Qt::Key_Up); // None
    settle();
    // Two more presses give two more reports, one for each step. The entry in between is passed on
    // the way and is not checked itself.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], (LiveEpgPick{LiveEpgInput::off, std::nullopt}));
    EXPECT_EQ(dropdown->property("currentText").toString(), u"None");
    // The location field belongs to the URL choice alone, so it is hidden again once that choice
    // is left.
    EXPECT_FALSE(item(QStringLiteral("liveEpgLocationSlot"))->isVisible());
}

// The two notices cover both layouts and both kinds of detail: three blanks in the band, and a
// text with blanks around it on the page.
TEST_F(PickerGalleryTest, FirstSyncNoticeShowsADetailOnlyWhenNotBlank) {
    QQuickWindow *w = open(R"(
    Column {
        width: 600
        HomeFirstSyncNotice { objectName: "band"; width: 600; texts: root.texts; detail: "   " }
        HomeFirstSyncNotice { objectName: "page"; width: 600; height: 300; texts: root.texts; compact: false
                              detail: "  Syncing Home TV…  " }
    }
)",
                           roots());
    ASSERT_TRUE(w);
    QQuickItem *band = item(QStringLiteral("band"));
    ASSERT_TRUE(band);
    EXPECT_TRUE(inside(band, QStringLiteral("homeFirstSyncBand"))->isVisible());
    EXPECT_EQ(inside(band, QStringLiteral("homeFirstSyncTitle"))->property("text").toString(),
              u"First sync in progress");
    // A detail made only of blanks counts as empty and takes no line.
    EXPECT_FALSE(inside(band, QStringLiteral("homeFirstSyncDetail"))->isVisible());
    QQuickItem *page = item(QStringLiteral("page"));
    EXPECT_FALSE(inside(page, QStringLiteral("homeFirstSyncBand"))->isVisible());
    QQuickItem *detail = inside(page, QStringLiteral("homeFirstSyncPageDetail"));
    EXPECT_TRUE(detail->isVisible());
    // The blanks at both ends are trimmed and the text itself is left as it is.
    EXPECT_EQ(detail->property("text").toString(), u"Syncing Home TV…");
}

TEST_F(PickerGalleryTest, SourceConfirmationRunsOnceAndShowsItsErrorLine) {
    QQuickWindow *w = open("    AppModalLayer { host: root.host }", roots());
    ASSERT_TRUE(w);
    int runs = 0;
    // The latch holds the action halfway, so the test can look at the running state for as long as
    // it needs. Shared ownership keeps it alive for both the test and the action.
    auto gate = std::make_shared<SignalLatch>();
    SourceAddConfirmConfig config{QStringLiteral("Add M3U playlist?"), QStringLiteral("Name: Home"),
                                  QStringLiteral("Add & sync"), QStringLiteral("Adding…"),
                                  [&runs, gate]() -> QCoro::Task<> {
                                      ++runs;
                                      // Stops here until gate->open() below; the count was raised
                                      // before this, so a second run would show even while the
                                      // first one waits.
                                      co_await gate->wait();
                                      // The dialog has to catch this and put the message after its
                                      // own words: "Could not add source: HTTP 404".
                                      throw UserFacingError(QStringLiteral("HTTP 404"));
                                  },
                                  true};
    auto task = showSourceAddConfirmDialog(host, texts.table(), std::move(config));
    settle();
    ASSERT_TRUE(item(QStringLiteral("sourceAddConfirm")));
    EXPECT_EQ(item(QStringLiteral("sourceAddConfirmTitle"))->property("text").toString(), u"Add M3U playlist?");
    click(item(QStringLiteral("sourceAddConfirmButton")));
    click(item(QStringLiteral("sourceAddConfirmButton")));
    // The second click came while the first run was still waiting at the latch, and it must not
    // start another.
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(item(QStringLiteral("sourceAddConfirmProgress"))->isVisible());
    // Neither Escape nor a tap outside closes it while it runs.
    QTest::keyClick(w, Qt::Key_Escape);
    // The point is near the window's corner, away from the dialog, so it counts as a tap outside.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
    settle();
    ASSERT_TRUE(item(QStringLiteral("sourceAddConfirm")));
    // Lets the action go on to its exception; settling then delivers the failure to the dialog.
    gate->open();
    settle();
    // After a failure the dialog stays open and usable: the progress is hidden, the error is
    // shown, and the edit button below can still be clicked.
    EXPECT_FALSE(item(QStringLiteral("sourceAddConfirmProgress"))->isVisible());
    EXPECT_EQ(item(QStringLiteral("sourceAddConfirmError"))->property("text").toString(),
              u"Could not add source: HTTP 404");
    click(item(QStringLiteral("sourceAddConfirmEdit")));
    // The failure did not end the task. The edit button does, and its result tells the caller to
    // go back to the form.
    EXPECT_EQ(test::runTask(std::move(task)), SourceAddConfirmAction::edit);
}

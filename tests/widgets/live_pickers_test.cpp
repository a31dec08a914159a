/*
 * Checks two pickers: one for where the programme guide comes from, one for a channel category.
 * Both are tested first through static functions that turn inputs into values or rows, then
 * through the model that lists the entries and reports a pick. The guide menu works on strings,
 * reserved ones for its fixed choices and a guide's id for the rest, so the tests cover the way
 * from state to string and back. The category picker also runs inside a modal host, where the
 * answer comes from a task that ends once the modal is answered or dismissed.
 */
#include "widgets/iptv_category_picker.h"
#include "widgets/live_epg_source_picker.h"

#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "services/iptv/iptv_locale_hints.h"
#include "support/run_task.h"
#include "widgets/app_modal.h"

#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::runTask;

namespace {

// These become menu entries 3 and 4, behind the three fixed choices, so their order sets the
// indexes checked further down.
const std::vector<LiveEpgGuideOption> kGuides{{"g1", "Guide One"}, {"g2", "Guide Two"}};

TEST(LiveEpgSourcePicker, ShownValueForEachChoice) {
    // The input decides first, and the id counts just for the attached input: off with g1 still
    // shows off. The id is trimmed before it is looked up, so one with spaces around it finds g1.
    const struct {
        LiveEpgInput input;
        std::optional<QString> attached;
        QString value;
    } cases[] = {
        {LiveEpgInput::off, std::nullopt, "__epg_off__"},
        {LiveEpgInput::off, "g1", "__epg_off__"},
        {LiveEpgInput::provider, std::nullopt, "__epg_provider__"},
        {LiveEpgInput::urlOrFile, "g2", "__epg_url__"},
        {LiveEpgInput::attached, "g2", "g2"},
        {LiveEpgInput::attached, "  g1 ", "g1"},
        // A guide source that is gone shows as the provider's guide.
        {LiveEpgInput::attached, "gone", "__epg_provider__"},
        {LiveEpgInput::attached, "", "__epg_provider__"},
        {LiveEpgInput::attached, std::nullopt, "__epg_provider__"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LiveEpgPicker::valueFor(c.input, c.attached, kGuides), c.value) << c.value.toStdString();
}

TEST(LiveEpgSourcePicker, PicksReportTheirChoiceAndId) {
    using P = LiveEpgPick;
    // The spaces tell an id handed back as it came from one that was trimmed on the way.
    const std::optional<QString> attached = QStringLiteral(" g1 ");
    // An empty string is no choice at all and gives no pick, unlike the off entry, which is a
    // choice of its own.
    EXPECT_EQ(LiveEpgPicker::pick(QString(), attached), std::nullopt);
    // "None" hands the attached id back untouched; the others carry none.
    EXPECT_EQ(LiveEpgPicker::pick("__epg_off__", attached), (P{LiveEpgInput::off, QStringLiteral(" g1 ")}));
    EXPECT_EQ(LiveEpgPicker::pick("__epg_off__", std::nullopt), (P{LiveEpgInput::off, std::nullopt}));
    EXPECT_EQ(LiveEpgPicker::pick("__epg_provider__", attached), (P{LiveEpgInput::provider, std::nullopt}));
    EXPECT_EQ(LiveEpgPicker::pick("__epg_url__", attached), (P{LiveEpgInput::urlOrFile, std::nullopt}));
    EXPECT_EQ(LiveEpgPicker::pick("g2", attached), (P{LiveEpgInput::attached, QStringLiteral("g2")}));
}

TEST(LiveEpgSourcePicker, MenuHeightFollowsTheWindowWithinItsBounds) {
    // 240 is 0.4 of 600. The same share would be 120 for 300 and 480 for 1200, so the outer two
    // cases show the lower bound of 160 and the upper bound of 360.
    EXPECT_EQ(LiveEpgPicker::menuHeight(300), 160);
    EXPECT_EQ(LiveEpgPicker::menuHeight(600), 240);
    EXPECT_EQ(LiveEpgPicker::menuHeight(1200), 360);
}

TEST(LiveEpgSourcePicker, ModelListsEntriesCaptionsAndCallsBack) {
    Texts texts;
    texts.setLanguageCode(QStringLiteral("en"));
    LiveEpgSourcePickerModel model;
    model.setTexts(&texts);
    model.setGuideSources(kGuides);
    std::vector<LiveEpgPick> seen;
    // Feeds each pick back through setInput, as an owner of the state would. The currentIndex
    // checks below therefore read the model after the full round trip.
    model.setOnChanged([&](LiveEpgInput input, std::optional<QString> id) {
        seen.push_back({input, id});
        model.setInput(input, id);
    });

    const struct {
        LiveEpgProviderKind kind;
        QString caption;
        bool mediaServerHelp;
    } kinds[] = {{LiveEpgProviderKind::playlist, "From playlist", false},
                 {LiveEpgProviderKind::iptvProvider, "From provider", false},
                 {LiveEpgProviderKind::mediaServer, "Server programme guide", true}};
    // The same model passes through all three kinds, so the caption of entry 1 and the help text
    // have to follow setProviderKind with the guides left as they are.
    for (const auto &k : kinds) {
        model.setProviderKind(k.kind);
        const QVariantList entries = model.entries();
        ASSERT_EQ(entries.size(), 5);
        EXPECT_EQ(entries[0].toMap()[QStringLiteral("caption")].toString(), u"None");
        EXPECT_EQ(entries[1].toMap()[QStringLiteral("caption")].toString(), k.caption);
        EXPECT_EQ(entries[2].toMap()[QStringLiteral("caption")].toString(), u"URL or file");
        EXPECT_EQ(entries[3].toMap()[QStringLiteral("value")].toString(), u"g1");
        EXPECT_EQ(entries[4].toMap()[QStringLiteral("caption")].toString(), u"Guide Two");
        // Compared with the flag instead of just expected true, so the first two kinds are also
        // checked not to show the media server's help.
        EXPECT_EQ(model.helpText().startsWith(u"None skips Guide. Server programme guide"),
                  k.mediaServerHelp);
    }
    EXPECT_EQ(model.label(), u"EPG source");

    model.pick(QStringLiteral("g2"));
    // Three fixed entries come first, so the second guide is at 3 + 1 = 4.
    EXPECT_EQ(model.currentIndex(), 4);
    EXPECT_FALSE(model.showsLocationField());
    model.pick(QStringLiteral("__epg_url__"));
    EXPECT_TRUE(model.showsLocationField());
    EXPECT_EQ(model.currentIndex(), 2);
    // Gives the off pick below an id to hand back. A change made this way does not call back: seen
    // ends with three entries, one for each pick.
    model.setInput(LiveEpgInput::attached, QStringLiteral("g1"));
    model.pick(QStringLiteral("__epg_off__"));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], (LiveEpgPick{LiveEpgInput::off, QStringLiteral("g1")}));
    EXPECT_EQ(model.currentIndex(), 0);
}

IptvCategory category(const char *id, const char *name, IptvCategoryKind kind = IptvCategoryKind::live) {
    // Decoding as UTF-8 keeps the accent in Cinéma, which the name checks and the accent-free
    // filter rely on.
    IptvCategory c;
    c.id = QString::fromUtf8(id);
    c.name = QString::fromUtf8(name);
    c.kind = kind;
    return c;
}

QStringList namesOf(const std::vector<IptvCategory> &rows) {
    QStringList out;
    for (const IptvCategory &c : rows)
        out << c.name;
    return out;
}

// The French locale lifts the two names marked FR to the top of the list. The categories differ in
// what a filter can hit: signs around a name, a country prefix, an accent, and the id spo-7 on a
// category whose name does not contain spo.
class CategoryPickerTest : public ::testing::Test {
protected:
    ScopedLocaleEnvironment locale{ContentLocale{QStringLiteral("fr"), QStringLiteral("FR")}, 3600};
    AppLocalizations texts = appLocalizationsForLanguageCode(u"en");
    std::vector<IptvCategory> categories{
        category("10", "== Sports =="),    category("11", "UK | News"),
        category("12", "FR | Sport Plus"), category("13", "Films", IptvCategoryKind::vod),
        category("spo-7", "Kids"),         category("15", "[FR] Cinéma"),
    };
};

// The filter is trimmed and ignores case and accents: "  CAT " finds the all entry and "cinema"
// finds Cinéma. For "spo", Kids matches by its id alone, while "sports ==" needs the raw name, as
// the cleaned one is just Sports.
TEST_F(CategoryPickerTest, FilterMatchesCleanedNameRawNameOrIdAndHidesTheAllEntry) {
    const struct {
        QString filter;
        QStringList rows;
    } cases[] = {
        // Locale-fitting names first, then by name ignoring case; the all entry on top.
        {"",
         {"All categories", "[FR] Cinéma", "FR | Sport Plus", "Films", "Kids", "== Sports ==", "UK | News"}},
        // "spo" is not in "All categories": the entry goes; the id matches too.
        {"spo", {"FR | Sport Plus", "Kids", "== Sports =="}},
        {"  CAT ", {"All categories"}},
        {"cinema", {"[FR] Cinéma"}},
        {"sports ==", {"== Sports =="}},
        {"zzz", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(namesOf(IptvCategoryPicker::rows(categories, c.filter)), c.rows) << c.filter.toStdString();
}

TEST_F(CategoryPickerTest, ModelRowsCountSelectionAndPick) {
    IptvCategoryPickerModel model(categories, QStringLiteral("12"), QStringLiteral("Filter EPG by category"),
                                  texts);
    QVariant closedWith;
    model.setCloser([&](const QVariant &v) { closedWith = v; });
    ASSERT_EQ(model.rowCount(), 7);
    // Counts the six categories without the all entry, which rowCount includes.
    EXPECT_EQ(model.matchCount(), 6);
    const auto role = [&](int row, int r) { return model.data(model.index(row), r); };
    EXPECT_EQ(role(0, IptvCategoryPickerModel::KindLabelRole).toString(), u"ALL");
    EXPECT_FALSE(role(0, IptvCategoryPickerModel::SelectedRole).toBool());
    EXPECT_EQ(role(1, IptvCategoryPickerModel::NameRole).toString(), u"[FR] Cinéma");
    // Row 2 is FR | Sport Plus, whose id 12 was given to the constructor.
    EXPECT_TRUE(role(2, IptvCategoryPickerModel::SelectedRole).toBool());
    EXPECT_EQ(role(3, IptvCategoryPickerModel::KindLabelRole).toString(), u"VOD");
    EXPECT_EQ(role(4, IptvCategoryPickerModel::KindLabelRole).toString(), u"LIVE");
    // The role gives the cleaned name; the category behind the row keeps its signs.
    EXPECT_EQ(role(5, IptvCategoryPickerModel::NameRole).toString(), u"Sports");

    model.setFilterText(QStringLiteral("spo"));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.matchCount(), 3);
    // The all entry does not match spo, so row 0 is now a real category and both counts agree.
    EXPECT_FALSE(role(0, IptvCategoryPickerModel::IsAllRole).toBool());
    model.setFilterText(QStringLiteral("nothing here"));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.emptyText(), u"No categories match");

    // The filter is cleared first because row 3 is Films just in the full list; under the last
    // filter there were no rows to pick.
    model.setFilterText(QString());
    model.pick(3);
    // The closer receives a plain true, and the category itself is read from picked().
    EXPECT_EQ(closedWith, QVariant(true));
    ASSERT_TRUE(model.picked());
    EXPECT_EQ(model.picked()->id, u"13");
    // A row past the end is ignored and the earlier pick stands.
    model.pick(99);
    EXPECT_EQ(model.picked()->id, u"13");
}

TEST_F(CategoryPickerTest, NoSelectionMarksTheAllEntryWhichAnswersWithAnEmptyId) {
    // A missing id and an empty one mean the same here: both mark the all entry.
    for (const std::optional<QString> &selected :
         {std::optional<QString>(), std::optional<QString>(QString())}) {
        AppModalHost host;
        auto shown = showIptvCategoryPicker(host, texts, categories, selected, QStringLiteral("Categories"));
        // The modal is up as soon as the call returns, while the task still waits for its answer.
        ASSERT_EQ(host.rowCount(), 1);
        auto *model = qobject_cast<IptvCategoryPickerModel *>(
            host.data(host.index(0), AppModalHost::ModelRole).value<QObject *>());
        ASSERT_TRUE(model);
        EXPECT_TRUE(model->data(model->index(0), IptvCategoryPickerModel::SelectedRole).toBool());
        model->pick(0);
        const std::optional<IptvCategory> picked = runTask(std::move(shown));
        ASSERT_TRUE(picked);
        // An empty id stands for all categories. The optional around it tells this answer from a
        // dismissal, which gives nullopt at the end of this test.
        EXPECT_TRUE(picked->id.isEmpty());
        EXPECT_EQ(picked->name, u"All categories");
        EXPECT_EQ(picked->kind, IptvCategoryKind::live);
        EXPECT_FALSE(picked->isAdult);
    }
    AppModalHost host;
    auto dismissed =
        showIptvCategoryPicker(host, texts, categories, std::nullopt, QStringLiteral("Categories"));
    host.dismiss(host.topModalId());
    EXPECT_EQ(runTask(std::move(dismissed)), std::nullopt);
}

} // namespace

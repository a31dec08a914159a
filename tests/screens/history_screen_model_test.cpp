/*
 * Checks the history screen's model over a library whose entries and clock the tests set by hand.
 * A typical test fixes the time zone, sets the clock, fills the library's history list and then
 * opens the model, which turns the list into flat rows with a day heading ahead of that day's
 * entries. Expectations read those rows back as headings and ids, and follow the model's effect on
 * the router. The zone has to be fixed before a local time is built, since that is when wall-clock
 * fields become an instant. Progress and day wording is also checked by calling its functions
 * directly.
 */
#include "app/kivo_router.h"
#include "l10n/text_lookup.h"
#include "l10n/texts.h"
#include "providers/library/history/library_history.h"
#include "providers/library_fixture.h"
#include "screens/history/history_screen_model.h"
#include "support/local_zone.h"
#include "support/run_task.h"

#include <QLocale>
#include <QTime>

using namespace kivo;
using namespace kivo::test;

namespace {

class HistoryScreenModelTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
    }
    // Reads the fields as wall-clock time in the zone in force at the call. The result is
    // dereferenced unchecked, so pass only dates that exist.
    static DateTime local(int year, int month, int day, int hour, int minute) {
        return *DateTime::fromFields({year, month, day, hour, minute}, false);
    }
    static MediaItem watched(const QString &id, std::optional<DateTime> when, double progress = 0,
                             MediaKind kind = MediaKind::vod) {
        MediaItem m = item(id, std::nullopt, kind, MediaOrigin::url);
        m.title = QStringLiteral("Title ") + id;
        m.lastWatchedAt = when;
        m.progress = progress;
        return m;
    }
    // The library goes in last, so texts and router are in place when the entries arrive. Fill
    // `historyList` before calling, as nothing here notifies listeners.
    HistoryScreenModel &open(LibraryProvider &library) {
        model.setTextsObject(&texts);
        model.setRouterObject(&router);
        model.setLibraryObject(&library);
        return model;
    }
    // One string per row, the label for a day heading and the id for an entry, so a single list
    // comparison covers grouping, order and labels.
    QStringList shape() const {
        QStringList out;
        for (const QVariant &row : model.rows()) {
            const QVariantMap m = row.toMap();
            out << (m.value("day").toBool() ? m.value("label").toString() : m.value("id").toString());
        }
        return out;
    }
    // The "(none)" fallback keeps a missing entry apart from one whose subtitle is empty.
    QString subtitleOf(const QString &id) const {
        for (const QVariant &row : model.rows())
            if (row.toMap().value("id").toString() == id)
                return row.toMap().value("subtitle").toString();
        return QStringLiteral("(none)");
    }
    // The index counts day headings too, as `open` and `remove` on the model expect: with rows
    // Today, film, show the entry "show" is 2.
    int rowOf(const QString &id) const {
        for (int i = 0; i < model.rows().size(); ++i)
            if (model.rows().at(i).toMap().value("id").toString() == id)
                return i;
        return -1;
    }

    Texts texts;
    KivoRouter router{RouterOptions{}};
    // Declared last, so it is destroyed before the texts and router it holds pointers to.
    HistoryScreenModel model;
};

} // namespace

TEST_F(HistoryScreenModelTest, DaysAreTodayYesterdayThenDatesWithTheEpochEntryWithoutATime) {
    const LocalZone paris("Europe/Paris");
    clock.setNowUs(local(2026, 3, 8, 21, 0).usSinceEpoch());
    LibraryProvider &library = makeLibrary();
    // Days go by the calendar, not by elapsed hours: "b" lies almost 36 hours before now and still
    // counts as yesterday.
    library.historyList = makeSharedList<MediaItem>({watched("a", local(2026, 3, 8, 20, 15)),
                                                     watched("b", local(2026, 3, 7, 9, 5)),
                                                     watched("c", local(2026, 3, 1, 12, 0)),
                                                     watched("d", std::nullopt)});
    open(library);
    EXPECT_EQ(model.body(), u"list");
    EXPECT_EQ(shape(), (QStringList{"Today", "a", "Yesterday", "b", "Mar 1, 2026", "c", "Jan 1, 1970", "d"}));
    // The time is formatted through QLocale because the exact characters of the short format, even
    // the space before PM, depend on Qt's locale data.
    const QString time = QLocale(QStringLiteral("en")).toString(QTime(20, 15), QLocale::ShortFormat);
    EXPECT_EQ(subtitleOf("a"), QStringLiteral("URL \u00b7 ") + time + QStringLiteral(" \u00b7 Movie"));
    // No time, no time part.
    EXPECT_EQ(subtitleOf("d"), u"URL \u00b7 Movie");
}

TEST_F(HistoryScreenModelTest, YesterdayHoldsOnTheDayAfterTheAutumnChangeAndUtcTimesFallOnTheirLocalDay) {
    const LocalZone paris("Europe/Paris");
    // Paris leaves summer time on 25 October 2026; the next morning:
    clock.setNowUs(local(2026, 10, 26, 10, 0).usSinceEpoch());
    LibraryProvider &library = makeLibrary();
    library.historyList = makeSharedList<MediaItem>({
        // 00:30 on the 26th in Paris, held in UTC.
        watched("late", DateTime::fromFields({2026, 10, 25, 23, 30}, true)),
        watched("noon", DateTime::fromFields({2026, 10, 25, 11, 0}, true)),
        watched("before", local(2026, 10, 24, 22, 0)),
    });
    open(library);
    // Paris is at UTC+1 again, so 23:30 UTC on the 25th is already the 26th and 11:00 UTC is noon
    // on the 25th. The 25th itself lasts 25 hours, so steps of 24 hours would not run from
    // midnight to midnight.
    EXPECT_EQ(shape(), (QStringList{"Today", "late", "Yesterday", "noon", "Oct 24, 2026", "before"}));

    const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    const DateTime now = DateTime::nowLocal(clock);
    EXPECT_EQ(historyDayLabel(QStringLiteral("2026-10-25"), now, t, QStringLiteral("en")), u"Yesterday");
    EXPECT_EQ(historyDayLabel(QStringLiteral("2026-10-26"), now, t, QStringLiteral("en")), u"Today");
    // A key that is no full, real date comes back unchanged: this one lacks a day, the next names
    // a thirteenth month.
    EXPECT_EQ(historyDayLabel(QStringLiteral("2026-10"), now, t, QStringLiteral("en")), u"2026-10");
    EXPECT_EQ(historyDayLabel(QStringLiteral("2026-13-01"), now, t, QStringLiteral("en")), u"2026-13-01");
}

TEST_F(HistoryScreenModelTest, ProgressShowsWatchedAPercentOrTheKindAlone) {
    const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    // The kind stays vod, yet with the series fields set the text says Episodes, or Episode 4 once
    // a number is known, instead of Movie.
    MediaItem episode = watched("e", std::nullopt, 0.5);
    episode.seriesId = QStringLiteral("s1");
    episode.seasonNumber = 1;
    MediaItem numbered = episode;
    numbered.episodeNumber = 4;
    // The rows sit on the edges: 0.95 already counts as watched, while 0.949 rounds to 95% but
    // keeps its percent. 0.025 rounds up to 3%, and 0.02 is too little to mention. Live entries
    // show no percent whatever their progress.
    const std::vector<std::tuple<MediaItem, const char *>> table{
        {watched("m", std::nullopt, 0.95), "Watched \u00b7 Movie"},
        {watched("m", std::nullopt, 0.949), "95% watched \u00b7 Movie"},
        {watched("m", std::nullopt, 0.025), "3% watched \u00b7 Movie"},
        {watched("m", std::nullopt, 0.02), "Movie"},
        {watched("m", std::nullopt, 0), "Movie"},
        {watched("l", std::nullopt, 0.5, MediaKind::live), "Live"},
        {watched("l", std::nullopt, 0.99, MediaKind::live), "Live"},
        {watched("c", std::nullopt, 0.5, MediaKind::catchup), "50% watched \u00b7 Catchup"},
        {watched("f", std::nullopt, 0.1, MediaKind::local), "10% watched \u00b7 Local"},
        {watched("u", std::nullopt, 0, MediaKind::network), "URL"},
        {watched("s", std::nullopt, 0, MediaKind::series), "Series"},
        {episode, "50% watched \u00b7 Episodes"},
        {numbered, "50% watched \u00b7 Episode 4"},
    };
    // Several rows share the id "m", so the message needs the progress as well to tell which one
    // failed.
    for (const auto &[entry, expected] : table)
        EXPECT_EQ(historyProgressText(entry, t), QString::fromUtf8(expected))
            << entry.id.toStdString() << " " << entry.progress;
}

TEST_F(HistoryScreenModelTest, SearchFiltersByDayAndBackClosesItBeforeLeaving) {
    const LocalZone paris("Europe/Paris");
    clock.setNowUs(local(2026, 3, 8, 21, 0).usSinceEpoch());
    LibraryProvider &library = makeLibrary();
    MediaItem harbour = watched("h", local(2026, 3, 8, 20, 0));
    harbour.title = QStringLiteral("Harbour Lights");
    MediaItem meadow = watched("m", local(2026, 3, 7, 20, 0));
    meadow.title = QStringLiteral("Meadow Days");
    library.historyList = makeSharedList<MediaItem>({harbour, meadow});
    // Two pages are stacked so that leaving the history has somewhere to land.
    router.push(QStringLiteral("/settings"));
    router.push(QStringLiteral("/history"));
    open(library);

    model.openSearch();
    EXPECT_TRUE(model.searchOpen());
    // The match ignores the outer spaces and the case. Today's heading goes too, since its only
    // entry is filtered out.
    model.setQuery(QStringLiteral("  meadow "));
    EXPECT_EQ(shape(), (QStringList{"Yesterday", "m"}));
    model.setQuery(QStringLiteral("nothing here"));
    EXPECT_EQ(model.body(), u"noMatch");
    EXPECT_FALSE(model.historyEmpty());

    // Back closes the search, clears the query, and keeps the page.
    EXPECT_TRUE(model.back());
    EXPECT_FALSE(model.searchOpen());
    EXPECT_EQ(model.query(), u"");
    EXPECT_EQ(shape(), (QStringList{"Today", "h", "Yesterday", "m"}));
    EXPECT_EQ(router.location(), u"/history");
    // False means there was no search left to close, so this call went on to leave the page.
    EXPECT_FALSE(model.back());
    EXPECT_EQ(router.location(), u"/settings");
}

TEST_F(HistoryScreenModelTest, EntriesOpenByKindAndRemovalRebuildsFromTheLibrary) {
    const LocalZone paris("Europe/Paris");
    clock.setNowUs(local(2026, 3, 8, 21, 0).usSinceEpoch());
    LibraryProvider &library = makeLibrary();
    library.historyList = makeSharedList<MediaItem>(
        {watched("film", local(2026, 3, 8, 20, 0)), watched("show", local(2026, 3, 8, 19, 0), 0, MediaKind::series)});
    open(library);

    model.open(rowOf("show"));
    ASSERT_TRUE(router.topPage());
    EXPECT_EQ(router.topPage()->path, u"/series");
    model.open(rowOf("film"));
    EXPECT_EQ(router.topPage()->path, u"/player");
    // Points into the router's own top page, so it is read before the next call that could
    // navigate.
    const MediaItem *opened = std::get_if<MediaItem>(&router.topPage()->extra);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->id, u"film");
    // A day row opens nothing.
    model.open(0);
    EXPECT_EQ(router.topPage()->path, u"/player");

    model.remove(rowOf("film"));
    // The removal is polled for, as the rows need not have changed by the time `remove` returns.
    ASSERT_TRUE(runUntil([&] { return shape() == QStringList{"Today", "show"}; }));
    library.historyList = makeSharedList<MediaItem>();
    // The list was swapped directly, so this call is what tells the model to look again.
    library.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return model.body() == u"empty"; }));
    EXPECT_TRUE(model.historyEmpty());
}

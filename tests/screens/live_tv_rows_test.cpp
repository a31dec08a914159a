#include "screens/tv/live_tv_rows.h"

#include "core/bidi_text.h"
#include "core/date_time.h"
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"

#include <QAbstractItemModelTester>
#include <QFont>
#include <QSignalSpy>
#include <QStringList>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace kivo;

namespace {

std::vector<MediaItem> channels(const QStringList &ids) {
    std::vector<MediaItem> out;
    for (const QString &id : ids)
        out.emplace_back(id, QStringLiteral("Title ") + id, QStringLiteral("http://127.0.0.1:9/") + id,
                         MediaKind::live, MediaOrigin::iptvM3u);
    return out;
}

QStringList idsOf(const LiveTvRows &rows) {
    QStringList out;
    for (const LiveTvRows::Row &row : rows.rows())
        out << row.channel.id;
    return out;
}

} // namespace

// A new flat list keeps the rows it shares with the old one in the same order
// and removes and inserts the rest; with nothing shared (or with repeated
// ids) the rows are reset.
TEST(LiveTvRows, ANewListKeepsTheRowsItSharesInOrder) {
    const struct {
        QStringList before;
        QStringList after;
        int resets;
        // Rows of `after` that stayed from `before` (their view items too).
        QStringList kept;
    } cases[] = {
        {{"a", "b", "c", "d"}, {"c"}, 0, {"c"}},
        {{"a", "b", "c", "d"}, {"b", "d"}, 0, {"b", "d"}},
        {{"a", "b", "c"}, {"x", "b", "y", "c", "z"}, 0, {"b", "c"}},
        {{"a", "b", "c"}, {"c", "b", "a"}, 0, {"c"}},
        {{"a", "b"}, {"a", "b", "c", "d"}, 0, {"a", "b"}},
        {{"a", "b"}, {"x", "y"}, 1, {}},
        {{"a", "b"}, {}, 1, {}},
        {{}, {"a", "b"}, 1, {}},
        {{"a", "a", "b"}, {"a", "b"}, 1, {}},
        {{"a", "b"}, {"b", "b"}, 1, {}},
    };
    for (const auto &c : cases) {
        LiveTvRows rows;
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
        rows.setChannels(channels(c.before));
        std::vector<QPersistentModelIndex> held;
        for (int i = 0; i < rows.rowCount(); ++i)
            held.emplace_back(rows.index(i));
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        rows.setChannels(channels(c.after));
        const std::string label = (c.before.join(",") + " -> " + c.after.join(",")).toStdString();
        EXPECT_EQ(idsOf(rows), c.after) << label;
        EXPECT_EQ(reset.count(), c.resets) << label;
        QStringList stayed;
        for (const QPersistentModelIndex &index : held)
            if (index.isValid())
                stayed << rows.rows()[std::size_t(index.row())].channel.id;
        EXPECT_EQ(stayed, c.kept) << label;
        for (int i = 0; i < rows.rowCount(); ++i)
            EXPECT_EQ(rows.data(rows.index(i), LiveTvRows::ItemRole).value<MediaItem>().id, c.after[i])
                << label;
    }
}

// New shelves keep the headers and channels they share with the shelves
// before them (a channel is the same row only within the same shelf), so the
// end of a sync does not make the view build every row again.
TEST(LiveTvRows, NewShelvesKeepTheRowsTheyShare) {
    // "id" is a header, "shelf/id" a channel.
    const auto shelves = [](const QStringList &keys, const QString &title = QStringLiteral("Favourites")) {
        std::vector<LiveTvRows::Row> out;
        for (const QString &key : keys) {
            const qsizetype slash = key.indexOf(u'/');
            if (slash < 0) {
                out.push_back(LiveTvRows::Row{true, {}, key, key == u"fav" ? title : key, {}});
                continue;
            }
            out.push_back(
                LiveTvRows::Row{false, channels({key.mid(slash + 1)}).front(), key.left(slash), {}, {}});
        }
        return out;
    };
    const auto keysOf = [](const LiveTvRows &rows) {
        QStringList out;
        for (const LiveTvRows::Row &row : rows.rows())
            out << (row.header ? row.shelfId : row.shelfId + u'/' + row.channel.id);
        return out;
    };
    const struct {
        QStringList before;
        QStringList after;
        int resets;
        QStringList kept;
    } cases[] = {
        {{"fav", "fav/a", "fav/b", "new", "new/c"},
         {"fav", "fav/b", "new", "new/c", "new/d"},
         0,
         {"fav", "fav/b", "new", "new/c"}},
        // The same channel under another shelf is another row.
        {{"fav", "fav/a", "new", "new/b"}, {"fav", "fav/a", "fav/b", "new"}, 0, {"fav", "fav/a", "new"}},
        {{"fav", "fav/a"}, {"new", "new/a"}, 1, {}},
        {{"fav", "fav/a", "fav/a"}, {"fav", "fav/a"}, 1, {}},
    };
    for (const auto &c : cases) {
        const std::string label = (c.before.join(",") + " -> " + c.after.join(",")).toStdString();
        LiveTvRows rows;
        rows.setFactsReader([](const MediaItem &) { return LiveTileFacts{}; });
        QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
        rows.setShelves(shelves(c.before));
        std::vector<QPersistentModelIndex> held;
        for (int i = 0; i < rows.rowCount(); ++i)
            held.emplace_back(rows.index(i));
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        rows.setShelves(shelves(c.after, QStringLiteral("Starred")));
        EXPECT_EQ(keysOf(rows), c.after) << label;
        EXPECT_EQ(reset.count(), c.resets) << label;
        QStringList stayed;
        for (const QPersistentModelIndex &index : held)
            if (index.isValid())
                stayed << keysOf(rows)[index.row()];
        EXPECT_EQ(stayed, c.kept) << label;
        // A kept header shows its new title.
        if (c.after.contains(QStringLiteral("fav")))
            EXPECT_EQ(rows.data(rows.index(int(c.after.indexOf(QStringLiteral("fav")))), LiveTvRows::HeaderTitleRole),
                      QStringLiteral("Starred"))
                << label;
    }
}

// The age after the channel count: short English forms, the table's words in
// other languages, with the same cut-off points.
TEST(LiveTvRows, CountLabelAgeIsInTheScreensLanguage) {
    const DateTime now = DateTime::fromMsSinceEpoch(1'700'000'000'000);
    const auto ago = [&](std::int64_t seconds) {
        return DateTime::fromMsSinceEpoch(now.msSinceEpoch() - seconds * 1000);
    };
    struct Case {
        const char *language;
        std::int64_t seconds;
        const char *label;
    };
    const Case cases[] = {
        {"en", 30, "12 · just now"},           {"en", 60, "12 · 1m ago"},
        {"en", 3599, "12 · 59m ago"},          {"en", 47 * 3600, "12 · 47h ago"},
        {"en", 48 * 3600, "12 · 2d ago"},      {"es", -5, "12 · ahora mismo"},
        {"es", 60, "12 · hace 1 minutos"},     {"es", 2 * 3600 + 59, "12 · hace 2 horas"},
        {"es", 72 * 3600, "12 · hace 3 días"}, {"ar", 5 * 60, "12 · منذ 5 دقيقة"},
    };
    for (const Case &c : cases) {
        const AppLocalizations texts = lookupAppLocalizations(QString::fromUtf8(c.language));
        EXPECT_EQ(liveCountLabel(12, true, ago(c.seconds), now, texts), QString::fromUtf8(c.label))
            << c.language << " " << c.seconds;
    }
    EXPECT_EQ(liveCountLabel(12, false, std::nullopt, now, lookupAppLocalizations(u"es")),
              QStringLiteral("12+"));
}

// Where a line draws the count of a right-to-left category name: after the
// name when the name is isolated, inside the name's run when it is not.
TEST(LiveTvRows, ACountAfterAnArabicCategoryNameIsDrawnAfterIt) {
    const QString name = QStringLiteral("AR | عربي رياضة");
    const auto countX = [](const QString &label) {
        QTextLayout layout(label, QFont());
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(2000);
        layout.endLayout();
        const int at = int(label.lastIndexOf(QStringLiteral("10")));
        // The count's left edge against the right edge of the Arabic run.
        const int arabic = int(label.indexOf(QChar(0x0639)));
        double arabicRight = 0;
        for (int i = arabic; i < arabic + 10; ++i)
            arabicRight = std::max(arabicRight, line.cursorToX(i));
        return std::pair{line.cursorToX(at), arabicRight};
    };
    const auto [plainCount, plainArabic] = countX(name + QStringLiteral(" · 10"));
    EXPECT_LT(plainCount, plainArabic) << "without isolation the count sits inside the Arabic run";
    const auto [count, arabic] = countX(bidiIsolated(name) + QStringLiteral(" · 10"));
    EXPECT_GT(count, arabic);
}

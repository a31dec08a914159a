#include "screens/tv/live_tv_rows.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringList>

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

/*
 * Checks the model behind the downloaded series grid without any QML: the column count for a
 * width, and the rows it makes from the library's catalogue and its completed downloads. The test
 * fills both, calls notifyListeners() and waits until the model has caught up before it reads the
 * roles. A change of the display settings takes the same path, and open() ends the run by pushing
 * a row's series to a router.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "providers/library/downloads/library_downloads.h"
#include "providers/library_fixture.h"
#include "screens/home/downloaded_series_screen_model.h"
#include "services/download/download_manager.h"

#include <QSignalSpy>

using namespace kivo;
using namespace kivo::test;

namespace {

class DownloadedSeriesScreenModelTest : public LibraryFixture {
protected:
    // The key serves as id and as stream id, and episode() puts the same key in seriesId, which
    // ties an episode to its show.
    MediaItem series(const QString &key, const QString &title) {
        MediaItem show(key, title, QString(), MediaKind::series, MediaOrigin::customCatalog);
        show.streamId = key;
        show.sourceId = QStringLiteral("c1");
        return show;
    }
    MediaItem episode(const QString &id, const QString &seriesKey) {
        MediaItem e = item(id, QStringLiteral("c1"), MediaKind::local, MediaOrigin::download);
        // The play address is the path of a small file really written to the temporary folder.
        e.playUrl = dir.write(QStringLiteral("dl/%1.mkv").arg(id), "episode");
        e.seriesId = seriesKey;
        return e;
    }
    // An invalid value also turns into an empty string, so an expected "" does not tell an empty
    // role from an absent one.
    QString text(int row, DownloadedSeriesScreenModel::Role role) {
        return model.data(model.index(row), role).toString();
    }

    Texts texts;
    DownloadedSeriesScreenModel model;
};

TEST_F(DownloadedSeriesScreenModelTest, ColumnsFollowTheContentWidth) {
    // Each limit is paired with a width just below it: 619.9 still gives 3 columns and 620 gives
    // 4. The ends show the bounds, 3 at width 0 and 8 from 1400 on.
    const std::vector<std::pair<double, int>> table{{0, 3},    {619.9, 3},  {620, 4},  {819.9, 4},
                                                    {820, 5},  {999.9, 5},  {1000, 6}, {1199.9, 6},
                                                    {1200, 7}, {1399.9, 7}, {1400, 8}, {2560, 8}};
    for (const auto &[width, columns] : table)
        EXPECT_EQ(DownloadedSeriesScreenModel::columnsFor(width), columns) << width;
}

TEST_F(DownloadedSeriesScreenModelTest, CellsNameEachDownloadedSeriesWithItsOfflineCountAndOpenIt) {
    LibraryProvider &library = makeLibrary();
    MediaItem painted = series(QStringLiteral("show-a"), QStringLiteral("Alpha Show"));
    painted.posterUrl = QStringLiteral("https://img.test/a-poster.jpg");
    painted.backdropUrl = QStringLiteral("https://img.test/a-backdrop.jpg");
    const MediaItem bare = series(QStringLiteral("show-b"), QStringLiteral("Bare Show"));
    library.catalog = makeSharedList<MediaItem>({painted, bare});
    texts.setLanguageCode(QStringLiteral("en"));
    model.setTextsObject(&texts);
    model.setLibraryObject(&library);
    // The catalogue already holds both shows, but a show without downloaded episodes gets no row.
    EXPECT_TRUE(model.empty());

    QSignalSpy counted(&model, &DownloadedSeriesScreenModel::countChanged);
    library.downloads().manager().restoreCompletedItems(
        {episode(QStringLiteral("a1"), QStringLiteral("show-a")),
         episode(QStringLiteral("a2"), QStringLiteral("show-a")),
         episode(QStringLiteral("b1"), QStringLiteral("show-b"))});
    library.notifyListeners();
    ASSERT_TRUE(runUntil([&] { return model.rowCount() == 2; }));
    EXPECT_FALSE(model.empty());
    EXPECT_GE(counted.count(), 1);
    EXPECT_EQ(text(0, DownloadedSeriesScreenModel::TitleRole), u"Alpha Show");
    // Episodes a1 and a2 share the key show-a, so they fold into one row that counts 2.
    EXPECT_EQ(text(0, DownloadedSeriesScreenModel::SubtitleRole), u"2 available offline");
    EXPECT_EQ(text(0, DownloadedSeriesScreenModel::ArtUrlRole), u"https://img.test/a-poster.jpg");
    EXPECT_EQ(text(0, DownloadedSeriesScreenModel::BadgeRole), u"SERIES");
    EXPECT_EQ(text(1, DownloadedSeriesScreenModel::SubtitleRole), u"1 available offline");
    // Without any artwork the cell keeps its placeholder.
    EXPECT_EQ(text(1, DownloadedSeriesScreenModel::ArtUrlRole), u"");
    EXPECT_TRUE(model.portrait());
    EXPECT_DOUBLE_EQ(model.cellAspect(), 0.55);
    EXPECT_EQ(model.artDecodeWidth(), 320);

    // Landscape covers take the backdrop and the wide cell.
    DisplaySettings display = library.displaySettings().value();
    display.moviesCoverOrientation = MoviesCoverOrientation::horizontal;
    // The whole settings value is written back from a changed copy, so the other display settings
    // stay as they were.
    library.displaySettings().setValue(display);
    library.notifyListeners();
    ASSERT_TRUE(runUntil([&] {
        return text(0, DownloadedSeriesScreenModel::ArtUrlRole) == u"https://img.test/a-backdrop.jpg";
    }));
    EXPECT_FALSE(model.portrait());
    EXPECT_DOUBLE_EQ(model.cellAspect(), 1.35);
    EXPECT_EQ(model.artDecodeWidth(), 420);

    KivoRouter router{RouterOptions{}};
    model.setRouterObject(&router);
    model.open(1);
    ASSERT_TRUE(router.topPage());
    EXPECT_EQ(router.topPage()->path, u"/series");
    // get_if gives null when the page carries something other than a MediaItem, so the check has
    // to come before the id is read.
    const MediaItem *opened = std::get_if<MediaItem>(&router.topPage()->extra);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->id, u"show-b");
}

} // namespace

/*
 * Drives the history, genre, collections and playlists screens as a user would, with clicks, drags
 * and keys, and checks what they show and what changes in the library. A shared fixture pins the
 * clock, language and modal form, builds a router and a library, and hands them to a small QML
 * document that holds the screen under test. Tests mostly fill the library first, open the screen,
 * then wait for items by object name before touching them. Those waits matter because the screens
 * change only as events are processed. Results are read back from the items, the library lists or
 * the router's top page.
 */
#include "app/kivo_router.h"
#include "l10n/texts.h"
#include "models/library_collection.h"
#include "providers/library/history/library_history.h"
#include "providers/library/history/library_user_lists.h"
#include "providers/library/library_state.h"
#include "providers/library_fixture.h"
#include "support/local_zone.h"
#include "widgets/app_scaffold_messenger.h"
#include "widgets/item_actions.h"
#include "widgets/widget_gallery_fixture.h"

#include <QDir>
#include <QQuickItem>
#include <QTest>

using namespace kivo;
using namespace kivo::test;

namespace {

// The history, genre, collections and playlists pages in a window under the
// offscreen platform over a real library; any QML warning fails the test.
class HistoryBrowseScreensQmlTest : public WidgetGalleryTestOn<LibraryFixture> {
protected:
    // Fixed inputs come before the screen: English because the tests compare literal texts, and 8
    // March 2026 at 21:00 as the present, so entries of the 8th and 7th fall under Today and
    // Yesterday. The clock is set before the library is made.
    void SetUp() override {
        WidgetGalleryTestOn<LibraryFixture>::SetUp();
        texts.setLanguageCode(QStringLiteral("en"));
        router = std::make_unique<KivoRouter>(RouterOptions{});
        LibraryFixture::clock.setNowUs(local(2026, 3, 8, 21, 0).usSinceEpoch());
        library = &makeLibrary();
        host.setFormOverride(AppModalForm::dialog);
    }
    // The window goes first because its QML holds plain pointers to the router, texts and library.
    // Resetting the router earlier would leave live bindings pointing at a destroyed object.
    void TearDown() override {
        window.reset();
        settle();
        WidgetGalleryTestOn<LibraryFixture>::TearDown();
        router.reset();
    }
    // The result is dereferenced unchecked, so the fields must form a real date and time.
    static DateTime local(int year, int month, int day, int hour, int minute) {
        return *DateTime::fromFields({year, month, day, hour, minute}, false);
    }
    // Builds the QML source as text around the screen's type name. `modals` and `actions` are
    // written only on request, since assigning a property the type does not declare makes QML
    // loading fail; the genre test therefore passes false. The modal layer is added after the
    // screen in every case, so it is drawn above it.
    QQuickWindow *openScreen(const QByteArray &type, bool modals = true, ItemActions *actions = nullptr) {
        return open("    " + type + R"( {
        anchors.fill: parent
        router: root.router
        texts: root.texts
        library: root.library
)" + QByteArray(modals ? "        modals: root.modals\n" : "") +
                        QByteArray(actions ? "        actions: root.actions\n" : "") + R"(    }
    AppModalLayer { host: root.modals })",
                    {{QStringLiteral("router"), QVariant::fromValue<QObject *>(router.get())},
                     {QStringLiteral("texts"), QVariant::fromValue<QObject *>(&texts)},
                     {QStringLiteral("library"), QVariant::fromValue<QObject *>(library)},
                     {QStringLiteral("modals"), QVariant::fromValue<QObject *>(&host)},
                     {QStringLiteral("actions"), QVariant::fromValue<QObject *>(actions)}});
    }
    // Drags the row's tile from near its end toward the start by `share` of its width.
    void swipe(const QString &row, double share) {
        // The ASSERT returns from this helper only, and it needs the helper to return void.
        QQuickItem *r = item(row);
        ASSERT_TRUE(r);
        // The start point is mapped to the scene once, before anything moves, so the path stays
        // straight while the row slides under the pointer. For a row 1000 wide at x 0 and a share
        // of 0.25, the press is at 940 and the release at 690.
        const QPointF from = r->mapToScene(QPointF(r->width() - 60, r->height() / 2));
        QTest::mousePress(window.get(), Qt::LeftButton, {}, from.toPoint());
        const int steps = 12;
        // Twelve small moves, each processed before the next, make this a real drag; a single jump
        // could be taken differently by the drag handling.
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(window.get(), (from - QPointF(r->width() * share * i / steps, 0)).toPoint());
            settle();
        }
        // The release is at the point of the last move, so the distance dragged is exactly `share`
        // of the width.
        QTest::mouseRelease(window.get(), Qt::LeftButton, {},
                            (from - QPointF(r->width() * share, 0)).toPoint());
        settle();
    }
    // Gives null for an item that is missing, hidden (itself or through a parent) or without
    // width. Use `item` instead where the test must prove that something does not exist at all.
    QQuickItem *shown(const QString &name) {
        QQuickItem *i = item(name);
        return i && i->isVisible() && i->width() > 0 ? i : nullptr;
    }
    bool waitShown(const QString &name) {
        return runUntil([&] {
            settle();
            return shown(name) != nullptr;
        });
    }
    // Keys go to the window and so reach whichever item has focus; the field must already have it.
    void typeText(const char *text) {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(window.get(), *c);
        settle();
    }
    // A missing item gives an empty string, so a comparison fails with a readable message instead
    // of crashing.
    QString textOf(const QString &name) {
        QQuickItem *i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    // Grabs at both window sizes; the named items lie inside the window and apart.
    void grabBoth(const QString &name, const QStringList &apart) {
        const QString artefacts = QStringLiteral(KIVO_BINARY_DIR "/test-artefacts/history-browse");
        ASSERT_TRUE(QDir().mkpath(artefacts));
        // The larger size comes last, so the window stays at 1920x1080 for the steps that follow a
        // grab.
        for (const QSize size : {QSize(1280, 720), QSize(1920, 1080)}) {
            SCOPED_TRACE(size.width());
            window->resize(size);
            // A resize takes effect through events, so the new size is awaited before anything is
            // measured.
            ASSERT_TRUE(runUntil([&] {
                settle();
                return window->width() == size.width() && window->height() == size.height();
            }));
            settle();
            QList<QRectF> rects;
            for (const QString &n : apart) {
                QQuickItem *i = shown(n);
                ASSERT_TRUE(i) << n.toStdString();
                // Only the left and right edges are checked, with half a pixel of slack for
                // rounding: at 1280 wide, a right edge of 1280.4 passes and 1281 fails.
                const QRectF r(i->mapToScene(QPointF(0, 0)), i->size());
                EXPECT_GE(r.left(), -0.5) << n.toStdString();
                EXPECT_LE(r.right(), size.width() + 0.5) << n.toStdString();
                // Comparing with the earlier rectangles covers each pair once. Rectangles that
                // merely touch do not count as intersecting.
                for (const QRectF &other : rects)
                    EXPECT_FALSE(r.intersects(other)) << n.toStdString();
                rects << r;
            }
            const QImage image = window->grabWindow();
            ASSERT_TRUE(image.save(QDir(artefacts).filePath(
                QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()))));
        }
    }
    // Makes a film by default; `progress` is a fraction, so 0.4 means 40 % watched.
    static MediaItem entry(const QString &id, const QString &title, std::optional<DateTime> when,
                           double progress = 0) {
        MediaItem m = LibraryFixture::item(id, std::nullopt, MediaKind::vod, MediaOrigin::url);
        m.title = title;
        m.lastWatchedAt = when;
        m.progress = progress;
        return m;
    }

    Texts texts;
    std::unique_ptr<KivoRouter> router;
    // Borrowed: points at the library that `makeLibrary` returned by reference, and is not deleted
    // here.
    LibraryProvider *library = nullptr;
};

} // namespace

TEST_F(HistoryBrowseScreensQmlTest, HistoryShowsTodayThenYesterdaySearchesAndClearsAfterAYes) {
    // Day headings depend on the local zone, so it is fixed for the length of this test.
    const LocalZone paris("Europe/Paris");
    // The three entries cover a nearly finished film, a barely started one and one without
    // progress, over two days.
    library->historyList = makeSharedList<MediaItem>(
        {entry("a", "Harbour Lights", local(2026, 3, 8, 20, 15), 0.95),
         entry("b", "Meadow Days", local(2026, 3, 7, 9, 0), 0.025),
         entry("c", "Orbit", local(2026, 3, 7, 8, 0))});
    ASSERT_TRUE(openScreen("HistoryScreen"));
    ASSERT_TRUE(waitShown(QStringLiteral("historyDay:Today")));
    ASSERT_TRUE(waitShown(QStringLiteral("historyDay:Yesterday")));
    // `item` is dereferenced unchecked, so the named item must exist when this is called.
    const auto top = [&](const QString &name) { return item(name)->mapToScene(QPointF(0, 0)).y(); };
    EXPECT_LT(top(QStringLiteral("historyLocalOnlyHelp")), top(QStringLiteral("historyDay:Today")));
    EXPECT_LT(top(QStringLiteral("historyDay:Today")), top(QStringLiteral("historyRow:a")));
    EXPECT_LT(top(QStringLiteral("historyRow:a")), top(QStringLiteral("historyDay:Yesterday")));
    // Only the end of the subtitle is compared. Progress of 0.95 reads as plain "Watched" rather
    // than a percentage.
    EXPECT_TRUE(textOf(QStringLiteral("historyRowSubtitle:a")).endsWith(u"Watched \u00b7 Movie"));
    // 0.025 is 2.5 %, which is shown rounded up to 3 %.
    EXPECT_TRUE(textOf(QStringLiteral("historyRowSubtitle:b")).endsWith(u"3% watched \u00b7 Movie"));
    EXPECT_TRUE(shown(QStringLiteral("historyClear")));
    grabBoth(QStringLiteral("history"), {QStringLiteral("historyTitle"), QStringLiteral("historyLocalOnlyHelp"),
                                         QStringLiteral("historyRowTitle:a"), QStringLiteral("historyRemove:a")});

    // The search: nothing matches, then Escape closes it and the list comes back.
    click(item(QStringLiteral("historySearchAction")));
    ASSERT_TRUE(waitShown(QStringLiteral("historySearchField")));
    // None of the three titles contains "zzz".
    typeText("zzz");
    ASSERT_TRUE(waitShown(QStringLiteral("historyNoMatches")));
    EXPECT_EQ(textOf(QStringLiteral("historyNoMatches")), u"No matches");
    QTest::keyClick(window.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitShown(QStringLiteral("historyRow:c")));
    EXPECT_FALSE(shown(QStringLiteral("historySearchField")));

    // Clear asks; Cancel keeps everything, Clear empties the list.
    click(item(QStringLiteral("historyClear")));
    ASSERT_TRUE(waitShown(QStringLiteral("historyClearCancel")));
    EXPECT_TRUE(textOf(QStringLiteral("historyClearBody")).startsWith(u"This only clears"));
    click(item(QStringLiteral("historyClearCancel")));
    // The dialog must be gone before Clear is clicked a second time, or the click could land on
    // the closing dialog.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !shown(QStringLiteral("historyClearCancel"));
    }));
    EXPECT_EQ(library->historyList->size(), 3u);
    click(item(QStringLiteral("historyClear")));
    ASSERT_TRUE(waitShown(QStringLiteral("historyClearConfirm")));
    click(item(QStringLiteral("historyClearConfirm")));
    ASSERT_TRUE(waitShown(QStringLiteral("historyEmpty")));
    EXPECT_EQ(textOf(QStringLiteral("historyEmptyTitle")), u"No watch history yet");
    // With nothing left to clear, the button is gone too.
    EXPECT_FALSE(shown(QStringLiteral("historyClear")));
    grabBoth(QStringLiteral("history-empty"), {QStringLiteral("historyTitle"), QStringLiteral("historyEmptyTitle")});
}

// A row swiped past 40 % of its width toward the start is removed; a shorter
// swipe springs back. A right click opens the row's menu at the pointer, and a
// film that can be downloaded has its download button, a channel none.
TEST_F(HistoryBrowseScreensQmlTest, ASwipeRemovesARowAShortOneSpringsBackAndTheRowHasItsMenuAndDownload) {
    AppScaffoldMessenger messenger{LibraryFixture::clock};
    UiContext base;
    base.library = library;
    base.messenger = &messenger;
    base.modals = &host;
    ItemActions actions(base, &texts);
    MediaItem film = entry("f", "Harbour Lights", local(2026, 3, 8, 20, 15), 0.4);
    film.playUrl = QStringLiteral("https://media.test/harbour.mp4");
    MediaItem stream = entry("s", "Meadow Days", local(2026, 3, 8, 19, 0), 0.2);
    // `entry` makes a film, so the kind is changed by hand; this is what sets the row without a
    // download button apart.
    stream.kind = MediaKind::live;
    stream.playUrl = QStringLiteral("https://media.test/meadow.m3u8");
    library->historyList =
        makeSharedList<MediaItem>({film, stream, entry("o", "Orbit", local(2026, 3, 8, 18, 0))});
    ASSERT_TRUE(openScreen("HistoryScreen", true, &actions));
    ASSERT_TRUE(waitShown(QStringLiteral("historyRow:o")));

    // The film's download button; the live channel has none.
    EXPECT_TRUE(waitShown(QStringLiteral("dl-icon-f-none")));
    // Uses `item` rather than `shown`: the button must not exist, not merely be hidden. The wait
    // for the film's button comes first, so the rows are already built.
    EXPECT_FALSE(item(QStringLiteral("dl-icon-s-none")));

    // A right click opens the menu with the row's actions.
    QQuickItem *tile = item(QStringLiteral("historyTile:s"));
    ASSERT_TRUE(tile);
    QTest::mouseClick(window.get(), Qt::RightButton, {},
                      tile->mapToScene(QPointF(tile->width() / 3, tile->height() / 2)).toPoint());
    // One row in the modal host means that the menu is open.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return host.rowCount() == 1;
    }));
    // The menu is closed and its removal awaited, so that the drags below reach the rows.
    host.dismiss(host.topModalId());
    ASSERT_TRUE(runUntil([&] {
        settle();
        return host.rowCount() == 0;
    }));

    // A quarter springs back; then two thirds of "Meadow Days" removes it.
    swipe(QStringLiteral("historyRow:o"), 0.25);
    swipe(QStringLiteral("historyRow:s"), 0.66);
    // Both sides are awaited: the entry leaves the library's list and its row leaves the screen.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return library->historyList->size() == 2u && !item(QStringLiteral("historyRow:s"));
    }));
    ASSERT_TRUE(shown(QStringLiteral("historyRow:o")));
    QQuickItem *orbit = item(QStringLiteral("historyTile:o"));
    ASSERT_TRUE(orbit && orbit->parentItem() && orbit->parentItem()->parentItem());
    // The sliding offset sits on the item two levels above the tile. It is awaited, as the way
    // back to exactly 0 may take several frames.
    ASSERT_TRUE(runUntil([&] { return orbit->parentItem()->parentItem()->x() == 0; }));
}

TEST_F(HistoryBrowseScreensQmlTest, GenreChipsFilterTheTitlesAndTheSwitchHidesWatchedOnes) {
    std::vector<MediaItem> films;
    const char *const genres[] = {"Action", "Drama", "Comedy", "Documentary", "Science Fiction", "Thriller"};
    // Eighteen films over six genres give three each. Drama gets films 1, 7 and 13, and film 1 is
    // the only one watched, at 0.9.
    for (int i = 0; i < 18; ++i) {
        MediaItem m = LibraryFixture::item(QStringLiteral("f%1").arg(i), QStringLiteral("s1"));
        m.title = QStringLiteral("Film number %1").arg(i);
        m.genres = {QString::fromLatin1(genres[i % 6])};
        m.progress = i == 1 ? 0.9 : 0;
        films.push_back(m);
    }
    library->catalog = makeSharedList<MediaItem>(films);
    ASSERT_TRUE(openScreen("GenreBrowseScreen", false));
    ASSERT_TRUE(waitShown(QStringLiteral("genreTile:0")));
    EXPECT_EQ(textOf(QStringLiteral("genreTitle")), u"Browse by genre");
    grabBoth(QStringLiteral("genres"),
             {QStringLiteral("genreTitle"), QStringLiteral("genreChips"), QStringLiteral("genreHideWatched"),
              QStringLiteral("genreTile:0")});

    // Chip 4 is "Drama" after "All", "Action", "Comedy" and "Documentary":
    // three films, one of them watched.
    QQuickItem *chips = item(QStringLiteral("genreChips"));
    ASSERT_TRUE(chips);
    QQuickItem *drama = nullptr;
    // The chip is looked up inside `genreChips` only, so a chip of the same name elsewhere on the
    // page is not picked.
    for (QQuickItem *i : allItems())
        if (i->objectName() == u"filterChip:4" && chips->isAncestorOf(i))
            drama = i;
    ASSERT_TRUE(drama);
    click(drama);
    // Tiles count from 0, so with three Drama films left, tile 3 must disappear.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !item(QStringLiteral("genreTile:3"));
    }));
    QQuickItem *hide = item(QStringLiteral("genreHideWatched"));
    ASSERT_TRUE(hide);
    click(hide);
    // Hiding film 1 leaves films 7 and 13 as tiles 0 and 1. Asking for tile 0 as well keeps an
    // empty grid from passing.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return item(QStringLiteral("genreTile:0")) && !item(QStringLiteral("genreTile:2"));
    }));

    // The screen is already open, so the listeners are notified by hand after the catalog is
    // swapped. The other lists are set before their screens open and need no such call.
    library->catalog = makeSharedList<MediaItem>();
    library->notifyListeners();
    ASSERT_TRUE(waitShown(QStringLiteral("genreEmpty")));
    EXPECT_EQ(textOf(QStringLiteral("genreEmpty")), u"No titles match. Enrich metadata with a TMDB key first.");
}

TEST_F(HistoryBrowseScreensQmlTest, ACollectionOpensItsTitlesAndATitleOpensItsPage) {
    std::vector<MediaItem> films;
    for (int i = 0; i < 3; ++i) {
        MediaItem m = LibraryFixture::item(QStringLiteral("p%1").arg(i), QStringLiteral("s1"));
        m.title = QStringLiteral("Saga part %1").arg(i + 1);
        films.push_back(m);
    }
    library->catalog = makeSharedList<MediaItem>(films);
    LibraryCollection saga;
    saga.id = QStringLiteral("c1");
    saga.name = QStringLiteral("The Saga Collection");
    // The middle id has no film in the catalog. The row still counts all three ids, while the
    // opened collection lists only p0 and p2, as titles 0 and 1.
    saga.mediaItemIds = {QStringLiteral("p0"), QStringLiteral("gone"), QStringLiteral("p2")};
    library->state().collections = {saga};
    ASSERT_TRUE(openScreen("CollectionsScreen"));
    ASSERT_TRUE(waitShown(QStringLiteral("collectionRow:0")));
    EXPECT_EQ(textOf(QStringLiteral("collectionCount:0")), u"3 titles");
    grabBoth(QStringLiteral("collections"), {QStringLiteral("collectionsTitle"), QStringLiteral("collectionRow:0")});
    click(item(QStringLiteral("collectionRow:0")));
    ASSERT_TRUE(waitShown(QStringLiteral("collectionTitle:1")));
    // No third title appears for the unknown id, so title 1 is p2, the film expected on the page
    // opened below.
    EXPECT_FALSE(item(QStringLiteral("collectionTitle:2")));
    click(item(QStringLiteral("collectionTitle:1")));
    ASSERT_TRUE(runUntil([&] { return router->topPage() && router->topPage()->path == u"/title"; }));
    // The route carries the whole item in `extra`; `std::get` throws if it holds another type.
    EXPECT_EQ(std::get<MediaItem>(router->topPage()->extra).id, u"p2");
}

TEST_F(HistoryBrowseScreensQmlTest, TheNewButtonNamesAPlaylistAndABlankNameMakesNone) {
    ASSERT_TRUE(openScreen("PlaylistsScreen"));
    ASSERT_TRUE(waitShown(QStringLiteral("playlistsEmpty")));
    EXPECT_EQ(textOf(QStringLiteral("playlistsEmpty")), u"Create a playlist to queue favorites.");
    // A blank name creates nothing.
    click(item(QStringLiteral("playlistsNew")));
    ASSERT_TRUE(waitShown(QStringLiteral("newPlaylistCreate")));
    typeText("   ");
    click(item(QStringLiteral("newPlaylistCreate")));
    // Create closes the dialog even for a blank name, so its closing proves nothing by itself; the
    // list is checked afterwards.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return !shown(QStringLiteral("newPlaylistCreate"));
    }));
    EXPECT_TRUE(library->history().lists().playlists().empty());

    click(item(QStringLiteral("playlistsNew")));
    ASSERT_TRUE(waitShown(QStringLiteral("newPlaylistName")));
    // Keys sent before the name field has focus would go elsewhere, so focus is awaited, not just
    // visibility.
    ASSERT_TRUE(runUntil([&] {
        settle();
        return item(QStringLiteral("newPlaylistName"))->hasActiveFocus();
    }));
    // The spaces at both ends are deliberate: the row below must show the trimmed name.
    typeText(" Road trip ");
    click(item(QStringLiteral("newPlaylistCreate")));
    ASSERT_TRUE(waitShown(QStringLiteral("playlistRow:0")));
    EXPECT_EQ(textOf(QStringLiteral("playlistName:0")), u"Road trip");
    grabBoth(QStringLiteral("playlists"),
             {QStringLiteral("playlistsTitle"), QStringLiteral("playlistName:0"), QStringLiteral("playlistsNew")});
    // Removal takes a single click with no question asked, and the empty text returns once the
    // only playlist is gone.
    click(item(QStringLiteral("playlistRemove:0")));
    ASSERT_TRUE(waitShown(QStringLiteral("playlistsEmpty")));
}

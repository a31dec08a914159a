/*
 * Checks how a Letterboxd export turns from raw bytes into film rows, then into tracker statuses
 * and shelf items. The tests follow that path: CSV text is split into keyed rows, rows are read
 * into film records with stable keys, single files and ZIP archives are sorted into watchlist,
 * watched, diary and ratings, and the result is merged or matched against a local library index.
 * Archives are packed at run time by the external `zip` program, so tests that need one are
 * skipped where it is missing. Refusals are compared by their exact wording or its beginning,
 * which makes those messages part of the contract.
 */
#include "services/letterboxd/letterboxd_export.h"
#include "services/letterboxd/letterboxd_match.h"

#include "core/errors.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace letterboxd_test {

// One file to pack: `path` is relative to the archive root and may contain folders, and `bytes`
// are written unchanged, so a test controls the byte order mark and line ends.
struct ZipFile {
    QString path;
    QByteArray bytes;
};

// An archive packed by Info-ZIP's `zip` from the files given; empty when the
// tool is missing.
QByteArray packWithZip(const std::vector<ZipFile> &files, const QStringList &extraArgs = {}) {
    // Looked up on the PATH first, so that a machine without the tool gives an empty result and a
    // skip, while a tool that runs and fails is recorded as a test failure below.
    const QString zip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zip.isEmpty())
        return {};
    TempDir dir;
    for (const ZipFile &f : files)
        dir.write(QStringLiteral("tree/") + f.path, f.bytes);
    QProcess process;
    // Running inside `tree` makes the stored names relative to it, such as `export/diary.csv`. The
    // size-limit test expects exactly that name in its message.
    process.setWorkingDirectory(dir.filePath(QStringLiteral("tree")));
    QStringList args{QStringLiteral("-q"), QStringLiteral("-r")};
    // The archive is written beside `tree`, not in it, so that the recursive pack of `.` cannot
    // pick up its own output.
    args << extraArgs << dir.filePath(QStringLiteral("out.zip")) << QStringLiteral(".");
    process.start(zip, args);
    // A false return covers both a tool that did not start and one still running after 30 seconds.
    // The exit code means something only once the process has finished, hence the order of the two
    // checks.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        ADD_FAILURE() << "zip failed: " << process.readAllStandardError().toStdString();
        return {};
    }
    return dir.read(QStringLiteral("out.zip"));
}

// GTEST_SKIP returns from the enclosing function, so this must stand in the test body itself;
// inside a helper it would leave only the helper and the test would carry on with empty bytes.
#define REQUIRE_ZIP(bytes)                                                                                        \
    if ((bytes).isEmpty())                                                                                      \
    GTEST_SKIP() << "Info-ZIP's zip is not installed (scripts/install-deps.sh installs it)"

// Gives the message of the refusal as a value, so that tests can compare its text. Only
// UserFacingError is caught: another exception type escapes and fails the test. A parse that
// succeeds gives a marker text that matches none of the expected messages.
QString failureOfParse(const QByteArray &bytes, const QString &name, const LetterboxdZipLimits &limits = {}) {
    try {
        parseLetterboxdExportBytes(bytes, name, limits);
    } catch (const UserFacingError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// The UTF-8 byte order mark, kept as its own array and joined with `+`. Written straight before
// "Date" in one literal, the last hex escape would swallow the D and a as further hex digits.
const QByteArray kBom = QByteArray("\xEF\xBB\xBF");

} // namespace letterboxd_test

using namespace letterboxd_test;

TEST(LetterboxdCsv, DialectLineEndsQuotesAndShortRows) {
    // Three data rows, of which two survive: the middle one holds only blank cells and is dropped.
    // The first has a comma and doubled quotes inside quoted cells, the last has one cell for
    // three columns.
    const QString lf = QStringLiteral("Name,Year,Tags\n\"Film, The\",1999,\"say \"\"hi\"\"\"\n , ,\nShort\n");
    QString crlf = lf;
    crlf.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    QString cr = lf;
    cr.replace(QLatin1String("\n"), QLatin1String("\r"));
    for (const QString &text : {lf, crlf, cr, QChar(0xFEFF) + lf}) {
        const auto rows = parseLetterboxdCsv(text);
        ASSERT_EQ(rows.size(), 2u) << text.toStdString();
        EXPECT_EQ(rows[0].value(QStringLiteral("name")), QStringLiteral("Film, The"));
        EXPECT_EQ(rows[0].value(QStringLiteral("year")), QStringLiteral("1999"));
        EXPECT_EQ(rows[0].value(QStringLiteral("tags")), QStringLiteral("say \"hi\""));
        EXPECT_EQ(rows[1].value(QStringLiteral("name")), QStringLiteral("Short"));
        // `value()` gives an empty string for a missing key too, so only this check shows that a
        // short row is filled up with its remaining columns.
        EXPECT_TRUE(rows[1].contains(QStringLiteral("year")));
        EXPECT_EQ(rows[1].value(QStringLiteral("year")), QString());
    }
    // A quote mid-cell opens quoting; an open quote runs to the end; extra cells are dropped.
    const auto odd = parseLetterboxdCsv(QStringLiteral("Name,Name\nab\"c,d\"e,second,extra\nx,\"open, to the end"));
    // In the first row the quote after `ab` makes `ab"c,d"e` one cell, so `second` falls in the
    // second column. Were the quote taken literally, the comma would split the cell and the name
    // would be `d"e`.
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(odd[0].value(QStringLiteral("name")), QStringLiteral("second")); // the later column wins
    EXPECT_EQ(odd[1].value(QStringLiteral("name")), QStringLiteral("open, to the end"));
    EXPECT_TRUE(parseLetterboxdCsv(QStringLiteral(" \r\n ")).empty());

    // Case, spaces, underscores and hyphens do not matter, and aliases such as `Film` and `imdb`
    // map to the standard keys. An unknown header is still kept, in lower case without its space.
    const struct {
        const char *cell, *key;
    } headers[] = {{"Watched Date", "watchedDate"}, {"watched_date", "watchedDate"}, {"WATCHED-DATE", "watchedDate"},
                   {"Letterboxd URI", "letterboxdUri"}, {" Film ", "name"}, {"TMDb ID", "tmdbId"},
                   {"imdb", "imdbId"}, {"Other Thing", "otherthing"}};
    for (const auto &h : headers)
        EXPECT_EQ(normalizeLetterboxdHeader(QString::fromLatin1(h.cell)), QString::fromLatin1(h.key)) << h.cell;
}

TEST(LetterboxdCsv, FilmRows) {
    // Four rows, three kept: the one with a year but no name is dropped. Bad values cost only
    // their own field: year `19x5`, tmdb id 0, rating `x` and the unreadable date come out unset,
    // while the rest of the row is read.
    const QString text = QStringLiteral("Date,Name,Year,Letterboxd URI,tmdbId,imdbId,Rating,Watched Date\n"
                                        "2024-01-05,A,19x5,,0,1234567,4.5,\n"
                                        "2024-01-06,B,2001, https://boxd.it/abc ,603,tt0133093,x,2024-02-01\n"
                                        ",,2000,,,,,\n"
                                        "not a date,C,,,,abc,,\n");
    const auto watched = letterboxdRowsFromCsv(text, true);
    ASSERT_EQ(watched.size(), 3u);
    EXPECT_FALSE(watched[0].year);
    EXPECT_FALSE(watched[0].tmdbId);
    // Bare digits gain the `tt` prefix; an id that has it already, or text such as `abc`, passes
    // through as it is.
    EXPECT_EQ(watched[0].imdbId, QStringLiteral("tt1234567"));
    EXPECT_EQ(watched[0].rating, 4.5);
    // A watched row without its watched date takes its date.
    EXPECT_EQ(watched[0].watchedDate, watched[0].date);
    EXPECT_EQ(watched[1].letterboxdUri, QStringLiteral("https://boxd.it/abc"));
    EXPECT_EQ(watched[1].tmdbId, 603);
    EXPECT_EQ(watched[1].imdbId, QStringLiteral("tt0133093"));
    EXPECT_FALSE(watched[1].rating);
    EXPECT_EQ(watched[1].watchedDate, DateTime::parseIso(u"2024-02-01"));
    EXPECT_EQ(watched[2].imdbId, QStringLiteral("abc"));
    EXPECT_FALSE(watched[2].date);
    // The flag decides whether the date stands in for a missing watched date. Without it the same
    // row stays unwatched, since the date in a watchlist only says when the film was added.
    EXPECT_FALSE(letterboxdRowsFromCsv(text, false)[0].watchedDate);

    // The key identifies a film across files. The first row has a URI and both ids, and the URI
    // wins; with no URI an id serves, and with neither the trimmed lower-case title and year do, a
    // missing year counting as 0.
    const struct {
        LetterboxdFilmRow row;
        const char *key;
    } keys[] = {{watched[1], "https://boxd.it/abc"},
                {{QStringLiteral("X"), 1999, std::nullopt, 42}, "tmdb:42"},
                {watched[0], "tt1234567"},
                {{QStringLiteral(" Big Fish "), std::nullopt}, "title:big fish|0"}};
    for (const auto &k : keys)
        EXPECT_EQ(k.row.stableKey(), QString::fromLatin1(k.key));
}

TEST(LetterboxdExport, SingleCsvFilesByNameOrColumns) {
    const QByteArray diaryColumns = "Date,Name,Year,Watched Date\n2024-01-01,Heat,1995,\n";
    const QByteArray ratingColumns = "Date,Name,Year,Rating\n2024-01-01,Heat,1995,4\n";
    struct Case {
        QByteArray bytes;
        const char *name;
        int watchlist, watched, diary, ratings;
    };
    // A telling file name beats the columns: diary columns in `My-Ratings.CSV` count as ratings.
    // Otherwise the columns decide, and a Rating column is not enough by itself: the fourth case
    // has one but neither Date nor Year, and reads as a watchlist.
    const Case cases[] = {
        {diaryColumns, "My-Ratings.CSV", 0, 0, 0, 1},
        {diaryColumns, "export.csv", 0, 0, 1, 0},
        {ratingColumns, "export.csv", 0, 0, 0, 1},
        {"Name,Letterboxd URI,Rating\nHeat,u,1\n", "export.csv", 1, 0, 0, 0},
        {diaryColumns, "watched.csv", 0, 1, 0, 0},
        {diaryColumns, "picked-file", 0, 0, 1, 0}, // no name to go by: the columns
        {kBom + "Name\nHeat\n", "watchlist.csv", 1, 0, 0, 0},
        {"Name\nHe\xff" "t\n", "watchlist.csv", 1, 0, 0, 0}, // bad bytes are replaced
    };
    for (const Case &c : cases) {
        // Checking the four counts together also catches a row that lands in a second list as well
        // as the right one.
        const LetterboxdExportData d = parseLetterboxdExportBytes(c.bytes, QString::fromLatin1(c.name));
        EXPECT_EQ(int(d.watchlist.size()), c.watchlist) << c.name;
        EXPECT_EQ(int(d.watched.size()), c.watched) << c.name;
        EXPECT_EQ(int(d.diary.size()), c.diary) << c.name;
        EXPECT_EQ(int(d.ratings.size()), c.ratings) << c.name;
    }
    // Bytes that are neither a ZIP nor CSV give the empty export.
    EXPECT_TRUE(parseLetterboxdExportBytes("just words", QStringLiteral("picked")).isEmpty());
}

TEST(LetterboxdExport, ArchiveImportsToTheRightStatuses) {
    // The files differ in line ends on purpose: CRLF after a byte order mark, bare CR, and LF. The
    // copies under `deleted/` and `orphaned/` share their base names with real files, so matching
    // on the base name alone would give three diary rows and two watched ones.
    const QByteArray zip = packWithZip({
        {QStringLiteral("letterboxd-me-2024/watchlist.csv"),
         kBom + "Date,Name,Year,Letterboxd URI\r\n2024-03-01,Heat,1995,https://boxd.it/heat\r\n"
                "2024-03-02,\"Film, The\",2001,https://boxd.it/film\r\n"},
        {QStringLiteral("letterboxd-me-2024/diary.csv"),
         "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\r"
         "2024-04-01,Heat,1995,https://boxd.it/heat,,,\"a, b\",2024-03-30\r"
         "2024-04-02,Alien,1979,https://boxd.it/alien,,Yes,,\r"},
        {QStringLiteral("letterboxd-me-2024/ratings.csv"),
         "Date,Name,Year,Letterboxd URI,Rating\n2024-01-01,Heat,1995,https://boxd.it/heat,4.5\n"},
        {QStringLiteral("letterboxd-me-2024/watched.csv"), "Date,Name,Year,Letterboxd URI\n2024-01-02,Brazil,1985,u-brazil\n"},
        {QStringLiteral("letterboxd-me-2024/deleted/diary.csv"), "Date,Name,Year\n2020-01-01,Gone,2000\n"},
        {QStringLiteral("letterboxd-me-2024/orphaned/watched.csv"), "Date,Name,Year\n2020-01-01,Orphan,2000\n"},
        {QStringLiteral("letterboxd-me-2024/lists/favourites.csv"), "Date,Name,Year\n2020-01-01,Listed,2000\n"},
        {QStringLiteral("letterboxd-me-2024/profile.csv"), "Username\nme\n"},
    });
    REQUIRE_ZIP(zip);
    const LetterboxdExportData d = parseLetterboxdExportBytes(zip, QStringLiteral("letterboxd-me-2024.zip"));
    ASSERT_EQ(d.watchlist.size(), 2u);
    EXPECT_EQ(d.watchlist[1].name, QStringLiteral("Film, The"));
    ASSERT_EQ(d.diary.size(), 2u);
    EXPECT_EQ(d.diary[1].watchedDate, d.diary[1].date); // no watched date: the diary date
    EXPECT_EQ(d.ratings.size(), 1u);
    ASSERT_EQ(d.watched.size(), 1u);
    EXPECT_EQ(d.watched[0].name, QStringLiteral("Brazil"));
    // The name of the file is not needed to know an archive.
    EXPECT_EQ(parseLetterboxdExportBytes(zip, QStringLiteral("download")).diary.size(), 2u);

    // Six rows merge by stable key into four entries, as Heat is in three of the files. The
    // expected order shows watchlist films first, then watched ones, then those found only in the
    // diary.
    const std::vector<TrackerStatusEntry> statuses = letterboxdStatusesFromExport(d);
    QStringList titles;
    for (const TrackerStatusEntry &e : statuses)
        titles << e.title;
    EXPECT_EQ(titles, (QStringList{"Heat", "Film, The", "Brazil", "Alien"}));
    const TrackerStatusEntry &heat = statuses[0];
    EXPECT_EQ(heat.status, TrackerStatusKind::completed); // on the watchlist and in the diary
    EXPECT_EQ(heat.progress, 1.0);
    EXPECT_EQ(heat.rating, 4.5); // the diary row has none: the rating stays
    // The watched date of the diary row wins over its diary date of 2024-04-01 and over the
    // earlier watchlist and rating dates.
    EXPECT_EQ(heat.updatedAt, DateTime::parseIso(u"2024-03-30"));
    EXPECT_EQ(heat.source, QStringLiteral("letterboxd"));
    EXPECT_TRUE(heat.moviesOnly);
    EXPECT_EQ(heat.key, QStringLiteral("https://boxd.it/heat"));
    EXPECT_EQ(statuses[1].status, TrackerStatusKind::watchlist);
    EXPECT_FALSE(statuses[1].progress);

    // The same import on a worker thread.
    const LetterboxdImport imported = runTask(readLetterboxdExportAsync(zip, QStringLiteral("x.zip")));
    EXPECT_EQ(imported.statuses.size(), 4u);
    EXPECT_EQ(imported.data.watchlist.size(), 2u);
}

TEST(LetterboxdExport, BrokenOrHostileArchivesAreRefusedClearly) {
    const QByteArray plain = packWithZip({{QStringLiteral("export/watchlist.csv"), "Name\nHeat\n"}});
    REQUIRE_ZIP(plain);
    // A ZIP keeps its central directory at the end, so the first half still starts like an archive
    // but has lost its index.
    EXPECT_TRUE(failureOfParse(plain.left(plain.size() / 2), QStringLiteral("export.zip"))
                    .startsWith(QStringLiteral("Letterboxd export could not be read: not a ZIP archive")));
    // The name gives no hint here, so the leading ZIP signature alone must send the bytes to the
    // archive reader. Read as CSV they could pass for an empty export, as plain words do.
    EXPECT_TRUE(failureOfParse("PK\x03\x04garbage", QStringLiteral("picked"))
                    .startsWith(QStringLiteral("Letterboxd export could not be read")));

    // An archive without any of the four files is an empty export.
    const QByteArray other = packWithZip({{QStringLiteral("export/profile.csv"), "Username\nme\n"}});
    EXPECT_TRUE(parseLetterboxdExportBytes(other, QStringLiteral("export.zip")).isEmpty());

    // A small archive that unpacks to a large file is refused, without unpacking it whole.
    const QByteArray bomb = packWithZip({{QStringLiteral("export/diary.csv"), QByteArray(4 * 1024 * 1024, ' ')},
                                         {QStringLiteral("export/watchlist.csv"), "Name\nHeat\n"}},
                                        {QStringLiteral("-9")});
    // Confirms the packed size is far below the 1 MiB limit set next, so the refusal can only come
    // from the unpacked size: 4 * 1024 * 1024 = 4194304 against 1048576.
    ASSERT_LT(bomb.size(), 64 * 1024);
    LetterboxdZipLimits limits;
    limits.maxEntryBytes = 1024 * 1024;
    EXPECT_EQ(failureOfParse(bomb, QStringLiteral("export.zip"), limits),
              QStringLiteral("Letterboxd export could not be read: export/diary.csv unpacks to 4194304 bytes, "
                             "more than 1048576"));
    // An oversized file the reader never opens does not matter.
    const QByteArray bigOther = packWithZip({{QStringLiteral("export/likes/films.csv"), QByteArray(2 * 1024 * 1024, ' ')},
                                             {QStringLiteral("export/watchlist.csv"), "Name\nHeat\n"}});
    EXPECT_EQ(parseLetterboxdExportBytes(bigOther, QStringLiteral("e.zip"), limits).watchlist.size(), 1u);

    // Back to the defaults, so that the entry count is the only limit lowered in this step.
    limits = {};
    limits.maxEntries = 3;
    // The files sit at the root because `zip -r` also stores an entry for each folder, which would
    // raise the count above the 4 in the message.
    const QByteArray many = packWithZip({{QStringLiteral("a.csv"), "x"}, {QStringLiteral("b.csv"), "x"},
                                         {QStringLiteral("c.csv"), "x"}, {QStringLiteral("d.csv"), "x"}});
    EXPECT_EQ(failureOfParse(many, QStringLiteral("e.zip"), limits),
              QStringLiteral("Letterboxd export could not be read: the archive holds 4 entries, more than 3"));
    // The refusal must reach the caller through the task with its type intact, not end on the
    // worker thread.
    EXPECT_THROW(runTask(readLetterboxdExportAsync(many, QStringLiteral("e.zip"), limits)), UserFacingError);
}

namespace letterboxd_test {

LetterboxdFilmRow filmRow(const char *name, std::optional<std::int64_t> tmdb = std::nullopt) {
    LetterboxdFilmRow r;
    r.name = QString::fromUtf8(name);
    r.tmdbId = tmdb;
    return r;
}

// The play URL is built from the id, so a test can tell from the URL which local item was matched.
MediaItem localItem(const char *id, const char *title, std::optional<std::int64_t> tmdb, MediaKind kind = MediaKind::vod) {
    MediaItem m(QString::fromLatin1(id), QString::fromUtf8(title), QStringLiteral("http://h/%1").arg(id), kind,
                MediaOrigin::iptvXtream);
    m.tmdbId = tmdb;
    return m;
}

} // namespace letterboxd_test

TEST(LetterboxdWatchlistShelf, ShellsResolveAndRelink) {
    // The id is the stable key in lower case after a `letterboxd:` prefix. Characters such as `?`
    // and `&` become hyphens, and a run collapses into one: the `= ` before the 2 gives a single
    // hyphen.
    LetterboxdFilmRow odd = filmRow("Odd");
    odd.letterboxdUri = QStringLiteral("https://Boxd.it/film?x=1&y= 2");
    EXPECT_EQ(letterboxdWatchlistShell(odd).id, QStringLiteral("letterboxd:https://boxd.it/film-x-1-y-2"));
    LetterboxdFilmRow dated = filmRow("Dated", 5);
    dated.watchedDate = DateTime::parseIso(u"2024-01-01T00:00:00Z");
    const MediaItem shell = letterboxdWatchlistShell(dated);
    EXPECT_EQ(shell.id, QStringLiteral("letterboxd:tmdb:5"));
    EXPECT_EQ(shell.kind, MediaKind::vod);
    EXPECT_EQ(shell.lastWatchedAt, dated.watchedDate);
    EXPECT_EQ(shell.tags, QStringList{QStringLiteral("letterboxd-watchlist")});
    EXPECT_TRUE(isLetterboxdWatchlistShell(shell));
    // The tag alone does not make a placeholder: a real library item carries it too once it is on
    // the shelf.
    MediaItem tagged = localItem("heat", "Heat", 949);
    tagged.tags = {QStringLiteral("letterboxd-watchlist")};
    EXPECT_FALSE(isLetterboxdWatchlistShell(tagged));

    // Already tagged, so the shelf must not add the tag twice: the expected list has it once,
    // after `hd`.
    MediaItem heat = localItem("heat", "Heat", 949);
    heat.tags = {QStringLiteral("letterboxd-watchlist"), QStringLiteral("hd")};
    const auto index = std::make_shared<const SimklMatchIndex>(
        std::vector<MediaItem>{heat, localItem("dark", "Dark", std::nullopt, MediaKind::series)});
    LetterboxdFilmRow heatRow = filmRow("Heat", 949);
    heatRow.date = DateTime::parseIso(u"2024-05-01T00:00:00Z");
    // Three rows give two items, because both Heat rows carry tmdb id 949 and lead to the same
    // film. The first row's date is the one kept.
    const auto shelf = runTask(resolveLetterboxdWatchlistItemsAsync(
        {heatRow, filmRow("Heat again", 949), filmRow("Dark")}, index));
    ASSERT_EQ(shelf.size(), 2u);
    EXPECT_EQ(shelf[0].id, QStringLiteral("heat"));
    EXPECT_EQ(shelf[0].playUrl, QStringLiteral("http://h/heat"));
    EXPECT_EQ(shelf[0].tags, (QStringList{"hd", "letterboxd-watchlist"}));
    EXPECT_EQ(shelf[0].lastWatchedAt, heatRow.date);
    // A local series of that title is no film: the row stays a placeholder.
    EXPECT_EQ(shelf[1].id, QStringLiteral("letterboxd:title:dark-0"));

    // Pointers are compared here, not contents: a relink that changes nothing hands back the same
    // list, so a caller can see cheaply whether there is anything to store.
    const auto stored = std::make_shared<const std::vector<MediaItem>>(shelf);
    EXPECT_EQ(runTask(relinkLetterboxdWatchlistItemsAsync(stored, index)), stored);
    // Neither the placeholder nor this film has an id, so the two can only meet by title. The film
    // takes over the placeholder's position and gains the watchlist tag.
    const auto grown = std::make_shared<const SimklMatchIndex>(std::vector<MediaItem>{localItem("dark-film", "Dark", std::nullopt)});
    const auto relinked = runTask(relinkLetterboxdWatchlistItemsAsync(stored, grown));
    ASSERT_NE(relinked, stored);
    EXPECT_EQ((*relinked)[1].id, QStringLiteral("dark-film"));
    EXPECT_EQ((*relinked)[1].tags, QStringList{QStringLiteral("letterboxd-watchlist")});
}

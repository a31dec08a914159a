#include "services/letterboxd/letterboxd_export.h"

#include "compat/kivo_compute.h"
#include "core/errors.h"

#include <QHash>
#include <memory>
#include <zip.h>

namespace kivo {
namespace {

// Malformed sequences are replaced, never rejected.
QString lenientUtf8(const QByteArray &bytes) {
    return QString::fromUtf8(bytes);
}

LetterboxdExportData namedCsv(const QString &text, const QString &lowerName);

LetterboxdExportData csvByContent(const QString &text) {
    const QString lower = text.toLower();
    LetterboxdExportData data;
    if (lower.contains(QLatin1String("watched date")) || lower.contains(QLatin1String("watcheddate")))
        data.diary = letterboxdRowsFromCsv(text, true);
    else if (lower.contains(QLatin1String("rating")) && !lower.contains(QLatin1String("letterboxd uri")))
        data.ratings = letterboxdRowsFromCsv(text, false);
    else
        data.watchlist = letterboxdRowsFromCsv(text, false);
    return data;
}

LetterboxdExportData namedCsv(const QString &text, const QString &lowerName) {
    LetterboxdExportData data;
    if (lowerName.contains(QLatin1String("watchlist")))
        data.watchlist = letterboxdRowsFromCsv(text, false);
    else if (lowerName.contains(QLatin1String("watched")))
        data.watched = letterboxdRowsFromCsv(text, true);
    else if (lowerName.contains(QLatin1String("diary")))
        data.diary = letterboxdRowsFromCsv(text, true);
    else if (lowerName.contains(QLatin1String("rating")))
        data.ratings = letterboxdRowsFromCsv(text, false);
    else
        data = csvByContent(text);
    return data;
}

struct ZipArchiveCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

[[noreturn]] void refuse(const QString &why) {
    throw UserFacingError(QStringLiteral("Letterboxd export could not be read: %1").arg(why));
}

QString zipErrorText(zip_error_t *error) {
    return QString::fromUtf8(zip_error_strerror(error));
}

struct LetterboxdFile {
    std::vector<LetterboxdFilmRow> LetterboxdExportData::*list;
    bool watched;
};

const QHash<QString, LetterboxdFile> kLetterboxdFiles{
    {QStringLiteral("watchlist.csv"), {&LetterboxdExportData::watchlist, false}},
    {QStringLiteral("watched.csv"), {&LetterboxdExportData::watched, true}},
    {QStringLiteral("diary.csv"), {&LetterboxdExportData::diary, true}},
    {QStringLiteral("ratings.csv"), {&LetterboxdExportData::ratings, false}},
};

int rankOf(TrackerStatusKind status) {
    switch (status) {
    case TrackerStatusKind::completed:
        return 4;
    case TrackerStatusKind::dropped:
        return 3;
    case TrackerStatusKind::watching:
    case TrackerStatusKind::hold:
        return 2;
    case TrackerStatusKind::watchlist:
    case TrackerStatusKind::planToWatch:
        return 1;
    }
    return 0;
}

} // namespace

LetterboxdExportData parseLetterboxdExportZip(const QByteArray &bytes, const LetterboxdZipLimits &limits) {
    zip_error_t error;
    zip_error_init(&error);
    // The buffer stays owned by `bytes`; libzip only reads it.
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    if (!source) {
        const QString why = zipErrorText(&error);
        zip_error_fini(&error);
        refuse(why);
    }
    std::unique_ptr<zip_t, ZipArchiveCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source);
        const QString why = zipErrorText(&error);
        zip_error_fini(&error);
        refuse(QStringLiteral("not a ZIP archive (%1)").arg(why));
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        refuse(QStringLiteral("the archive directory is unreadable"));
    if (count > limits.maxEntries)
        refuse(QStringLiteral("the archive holds %1 entries, more than %2").arg(count).arg(limits.maxEntries));

    LetterboxdExportData data;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
            refuse(QStringLiteral("entry %1 is unreadable").arg(i));
        const QString rawPath = QString::fromUtf8(stat.name);
        if (rawPath.endsWith(QLatin1Char('/')) || rawPath.endsWith(QLatin1Char('\\')))
            continue; // a folder
        const QString path = QString(rawPath).replace(QLatin1Char('\\'), QLatin1Char('/')).toLower();
        const QString rooted = QLatin1Char('/') + path;
        if (rooted.contains(QLatin1String("/deleted/")) || rooted.contains(QLatin1String("/orphaned/")))
            continue;
        const QString name = path.section(QLatin1Char('/'), -1);
        const auto kind = kLetterboxdFiles.constFind(name);
        if (kind == kLetterboxdFiles.constEnd())
            continue; // only the named files are read
        const auto [list, watched] = *kind;
        if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(limits.maxEntryBytes))
            refuse(QStringLiteral("%1 unpacks to %2 bytes, more than %3").arg(rawPath).arg(stat.size).arg(limits.maxEntryBytes));

        std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.get(), zip_uint64_t(i), 0));
        if (!file)
            refuse(QStringLiteral("%1 cannot be opened (%2)")
                       .arg(rawPath, QString::fromUtf8(zip_strerror(archive.get()))));
        // The stored size is not trusted: reading stops one byte past the limit.
        QByteArray content;
        char buffer[64 * 1024];
        for (;;) {
            const zip_int64_t got = zip_fread(file.get(), buffer, sizeof buffer);
            if (got < 0)
                refuse(QStringLiteral("%1 is damaged (%2)")
                           .arg(rawPath, QString::fromUtf8(zip_file_strerror(file.get()))));
            if (got == 0)
                break;
            content.append(buffer, qsizetype(got));
            if (content.size() > limits.maxEntryBytes)
                refuse(QStringLiteral("%1 unpacks to more than %2 bytes").arg(rawPath).arg(limits.maxEntryBytes));
        }
        data.*list = letterboxdRowsFromCsv(lenientUtf8(content), watched);
    }
    return data;
}

LetterboxdExportData parseLetterboxdExportBytes(const QByteArray &bytes, const QString &fileName,
                                                const LetterboxdZipLimits &limits) {
    const QString name = fileName.toLower();
    if (name.endsWith(QLatin1String(".csv")))
        return namedCsv(lenientUtf8(bytes), name);
    if (bytes.startsWith("PK") || name.endsWith(QLatin1String(".zip")))
        return parseLetterboxdExportZip(bytes, limits);
    const QString text = lenientUtf8(bytes);
    if (text.contains(QLatin1Char(',')) && text.toLower().contains(QLatin1String("name")))
        return csvByContent(text);
    try {
        return parseLetterboxdExportZip(bytes, limits);
    } catch (const UserFacingError &) {
        return csvByContent(text);
    }
}

std::vector<TrackerStatusEntry> letterboxdStatusesFromExport(const LetterboxdExportData &data) {
    std::vector<TrackerStatusEntry> entries;
    QHash<QString, std::size_t> byKey;
    const auto add = [&](const LetterboxdFilmRow &row, TrackerStatusKind status) {
        TrackerStatusEntry e;
        e.source = QStringLiteral("letterboxd");
        e.status = status;
        e.title = row.name;
        e.tmdbId = row.tmdbId;
        e.imdbId = row.imdbId;
        e.year = row.year;
        if (status == TrackerStatusKind::completed)
            e.progress = 1.0;
        e.updatedAt = row.watchedDate ? row.watchedDate : row.date;
        e.rating = row.rating;
        e.moviesOnly = true;
        e.key = row.stableKey();
        const QString identity = e.identityKey();
        const auto found = byKey.constFind(identity);
        if (found == byKey.constEnd()) {
            byKey.insert(identity, entries.size());
            entries.push_back(std::move(e));
            return;
        }
        TrackerStatusEntry &stored = entries[*found];
        if (rankOf(status) < rankOf(stored.status))
            return;
        if (!e.rating)
            e.rating = stored.rating;
        if (!e.updatedAt)
            e.updatedAt = stored.updatedAt;
        stored = std::move(e);
    };
    for (const LetterboxdFilmRow &row : data.watchlist)
        add(row, TrackerStatusKind::watchlist);
    for (const auto *list : {&data.ratings, &data.watched, &data.diary})
        for (const LetterboxdFilmRow &row : *list)
            add(row, TrackerStatusKind::completed);
    return entries;
}

QCoro::Task<LetterboxdImport> readLetterboxdExportAsync(QByteArray bytes, QString fileName,
                                                        LetterboxdZipLimits limits) {
    auto job = [bytes = std::move(bytes), fileName = std::move(fileName), limits] {
        LetterboxdImport out;
        out.data = parseLetterboxdExportBytes(bytes, fileName, limits);
        out.statuses = letterboxdStatusesFromExport(out.data);
        return out;
    };
    QCoro::Task<LetterboxdImport> reading = kivoCompute(std::move(job), QStringLiteral("letterboxd-export"));
    co_return co_await reading;
}

} // namespace kivo

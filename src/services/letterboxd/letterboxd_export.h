#pragma once

#include "models/tracker_status.h"
#include "services/letterboxd/letterboxd_csv.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// The four film lists of a Letterboxd data export.
struct LetterboxdExportData {
    std::vector<LetterboxdFilmRow> watchlist;
    std::vector<LetterboxdFilmRow> watched;
    std::vector<LetterboxdFilmRow> diary;
    std::vector<LetterboxdFilmRow> ratings;

    bool isEmpty() const { return watchlist.empty() && watched.empty() && diary.empty() && ratings.empty(); }
};

// What an export archive may hold before it is refused; nothing is ever
// written to disk.
struct LetterboxdZipLimits {
    std::int64_t maxEntries = 10'000;
    std::int64_t maxEntryBytes = 64LL * 1024 * 1024;
};

// An export file the user picked: a ZIP archive (read in memory: only
// watchlist.csv, watched.csv, diary.csv and ratings.csv, outside "deleted/"
// and "orphaned/"), or one of its CSV files named by its file name or told
// apart by its columns. Throws UserFacingError for an archive that cannot be
// read or breaks the limits.
LetterboxdExportData parseLetterboxdExportBytes(const QByteArray &bytes, const QString &fileName,
                                                const LetterboxdZipLimits &limits = {});
LetterboxdExportData parseLetterboxdExportZip(const QByteArray &bytes, const LetterboxdZipLimits &limits = {});

// The tracker statuses of an export: watchlist rows as `watchlist`, rated,
// watched and diary rows as `completed`; rows of one film merged, the
// higher status winning and a missing rating or date filled from the other.
std::vector<TrackerStatusEntry> letterboxdStatusesFromExport(const LetterboxdExportData &data);

struct LetterboxdImport {
    LetterboxdExportData data;
    std::vector<TrackerStatusEntry> statuses;
};
// The export read and turned into statuses on a worker thread.
QCoro::Task<LetterboxdImport> readLetterboxdExportAsync(QByteArray bytes, QString fileName,
                                                        LetterboxdZipLimits limits = {});

} // namespace kivo

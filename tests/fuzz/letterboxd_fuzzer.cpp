#include "core/errors.h"
#include "services/letterboxd/letterboxd_csv.h"
#include "services/letterboxd/letterboxd_export.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

using namespace kivo;

// A Letterboxd export the user picks: a ZIP archive or one of its CSV
// files, read into films and turned into tracker statuses.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const LetterboxdZipLimits limits{100, 1024 * 1024};
    for (const char *name :
         {"letterboxd-export.zip", "watched.csv", "diary.csv", "ratings.csv", "films.csv"}) {
        try {
            letterboxdStatusesFromExport(
                parseLetterboxdExportBytes(bytes, QString::fromLatin1(name), limits));
        } catch (const UserFacingError &) {
        }
    }
    letterboxdRowsFromCsv(QString::fromUtf8(bytes), true);
    return 0;
}

// The import of a Letterboxd data export (the ZIP from Letterboxd's data
// settings, or one of its CSV files): its watchlist becomes the Letterboxd
// shelf (local films, else placeholders), its watched, diary and rated films
// the Letterboxd tracker statuses, merged into the catalogue and history.
// Everything is read and matched first and written last, so a failed import
// leaves the previous shelf and statuses as they were.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
class LibraryTrackers;

// What an import gives the settings card.
struct LetterboxdImportResult {
    static inline const QString kBusy = QStringLiteral("busy");
    static inline const QString kEmpty = QStringLiteral("empty");
    static inline const QString kParse = QStringLiteral("parse");

    int watchlistCount = 0;
    // The completed (watched or rated) films among the new statuses.
    int watchedCount = 0;
    // The user closed the picker without a choice.
    bool cancelled = false;
    // "busy", "empty" or "parse"; none on success.
    std::optional<QString> error;

    static LetterboxdImportResult failed(const QString &code) {
        LetterboxdImportResult r;
        r.error = code;
        return r;
    }
    bool operator==(const LetterboxdImportResult &) const = default;
};

// The file the picker gave: its name, its bytes when the picker read them,
// else its path.
struct LetterboxdPickedFile {
    QString name;
    std::optional<QByteArray> bytes;
    QString path;
};

class LibraryLetterboxdImport {
public:
    static inline const QString kSource = QStringLiteral("letterboxd");
    // The endings the picker offers.
    static inline const QStringList kExtensions{QStringLiteral("zip"), QStringLiteral("csv")};
    // The platform's picker for one file of those endings; none on cancel.
    using Picker = std::function<QCoro::Task<std::optional<LetterboxdPickedFile>>(QStringList extensions)>;

    LibraryLetterboxdImport(LibraryProvider &library, LibraryTrackers &trackers);
    LibraryLetterboxdImport(const LibraryLetterboxdImport &) = delete;
    LibraryLetterboxdImport &operator=(const LibraryLetterboxdImport &) = delete;

    // Set by the app; without it the picker path answers cancelled.
    Picker picker;

    // The shelf holds anything or a tracker status is Letterboxd's.
    bool hasImport() const;
    bool inFlight() const { return m_inFlight; }
    // Asks for a file ("busy" at once while an import runs) and imports it.
    QCoro::Task<LetterboxdImportResult> importExport();
    QCoro::Task<LetterboxdImportResult> importExportBytes(QByteArray bytes, QString fileName);
    // Empties the shelf, drops the Letterboxd statuses and the last import
    // time; progress merged earlier stays.
    QCoro::Task<> clearImport();

private:
    QCoro::Task<LetterboxdImportResult> run(QByteArray bytes, QString fileName);
    // Ends the import: flag and phase cleared, the end line, a notification.
    void finish(bool ok, std::int64_t elapsedMs, const QString &detail);
    void dropRecommendations();

    LibraryProvider &m_library;
    LibraryTrackers &m_trackers;
    bool m_inFlight = false;
};

} // namespace kivo

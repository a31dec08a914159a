#include "services/letterboxd/letterboxd_csv.h"

#include <QRegularExpression>

namespace kivo {
namespace {

bool blankText(const QString &text) {
    return text.trimmed().isEmpty();
}

std::optional<std::int64_t> csvInteger(const QString &text) {
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

std::optional<double> csvReal(const QString &text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

std::optional<QString> nonEmptyTrimmed(const QString &text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

bool allDigits(const QString &text) {
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !text.isEmpty();
}

} // namespace

QString LetterboxdFilmRow::stableKey() const {
    if (letterboxdUri && !letterboxdUri->trimmed().isEmpty())
        return letterboxdUri->trimmed();
    if (tmdbId && *tmdbId > 0)
        return QStringLiteral("tmdb:%1").arg(*tmdbId);
    if (imdbId && !imdbId->trimmed().isEmpty())
        return imdbId->trimmed();
    return QStringLiteral("title:") + name.toLower().trimmed() + QLatin1Char('|') + QString::number(year.value_or(0));
}

QString normalizeLetterboxdHeader(const QString &cell) {
    static const QRegularExpression separators(QStringLiteral("[\\s_\\-]+"));
    const QString n = cell.trimmed().toLower().remove(separators);
    static const QHash<QString, QString> aliases{
        {QStringLiteral("name"), QStringLiteral("name")},
        {QStringLiteral("title"), QStringLiteral("name")},
        {QStringLiteral("film"), QStringLiteral("name")},
        {QStringLiteral("year"), QStringLiteral("year")},
        {QStringLiteral("date"), QStringLiteral("date")},
        {QStringLiteral("watcheddate"), QStringLiteral("watchedDate")},
        {QStringLiteral("letterboxduri"), QStringLiteral("letterboxdUri")},
        {QStringLiteral("uri"), QStringLiteral("letterboxdUri")},
        {QStringLiteral("url"), QStringLiteral("letterboxdUri")},
        {QStringLiteral("rating"), QStringLiteral("rating")},
        {QStringLiteral("rewatch"), QStringLiteral("rewatch")},
        {QStringLiteral("tags"), QStringLiteral("tags")},
        {QStringLiteral("tmdbid"), QStringLiteral("tmdbId")},
        {QStringLiteral("tmdb"), QStringLiteral("tmdbId")},
        {QStringLiteral("imdbid"), QStringLiteral("imdbId")},
        {QStringLiteral("imdb"), QStringLiteral("imdbId")},
    };
    return aliases.value(n, n);
}

std::vector<LetterboxdCsvRow> parseLetterboxdCsv(const QString &input) {
    QStringView text(input);
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    std::vector<LetterboxdCsvRow> out;
    if (text.trimmed().isEmpty())
        return out;

    std::vector<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    const auto endCell = [&] {
        row.append(cell);
        cell.clear();
    };
    const auto endRow = [&] {
        endCell();
        bool any = false;
        for (const QString &c : row)
            any = any || !blankText(c);
        if (any)
            rows.push_back(std::move(row));
        row = QStringList();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    cell.append(QLatin1Char('"'));
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell.append(c);
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(',')) {
            endCell();
        } else if (c == QLatin1Char('\n')) {
            endRow();
        } else if (c == QLatin1Char('\r')) {
            endRow();
            if (i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
        } else {
            cell.append(c);
        }
    }
    if (!cell.isEmpty() || !row.isEmpty())
        endRow();
    if (rows.empty())
        return out;

    QStringList headers;
    for (const QString &h : rows.front())
        headers.append(normalizeLetterboxdHeader(h));
    out.reserve(rows.size() - 1);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const QStringList &cells = rows[r];
        LetterboxdCsvRow map;
        bool any = false;
        for (qsizetype h = 0; h < headers.size(); ++h) {
            if (headers[h].isEmpty())
                continue;
            const QString value = h < cells.size() ? cells[h].trimmed() : QString();
            any = any || !value.isEmpty();
            map.insert(headers[h], value);
        }
        if (any)
            out.push_back(std::move(map));
    }
    return out;
}

std::vector<LetterboxdFilmRow> letterboxdRowsFromCsv(const QString &text, bool watched) {
    std::vector<LetterboxdFilmRow> out;
    const std::vector<LetterboxdCsvRow> maps = parseLetterboxdCsv(text);
    out.reserve(maps.size());
    for (const LetterboxdCsvRow &m : maps) {
        LetterboxdFilmRow row;
        row.name = m.value(QStringLiteral("name")).trimmed();
        if (row.name.isEmpty())
            continue;
        row.year = csvInteger(m.value(QStringLiteral("year")));
        row.letterboxdUri = nonEmptyTrimmed(m.value(QStringLiteral("letterboxdUri")));
        row.tmdbId = csvInteger(m.value(QStringLiteral("tmdbId")));
        if (row.tmdbId && *row.tmdbId < 1)
            row.tmdbId.reset();
        row.imdbId = nonEmptyTrimmed(m.value(QStringLiteral("imdbId")));
        if (row.imdbId && !row.imdbId->startsWith(QLatin1String("tt")) && allDigits(*row.imdbId))
            row.imdbId = QStringLiteral("tt") + *row.imdbId;
        row.date = DateTime::parseIso(m.value(QStringLiteral("date")));
        row.watchedDate = DateTime::parseIso(m.value(QStringLiteral("watchedDate")));
        if (!row.watchedDate && watched)
            row.watchedDate = row.date;
        row.rating = csvReal(m.value(QStringLiteral("rating")));
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace kivo

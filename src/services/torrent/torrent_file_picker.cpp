/*
 * Chooses which file of a torrent to play or fetch. pickTorrentFileIndex() narrows the candidates
 * to videos, tries the preferred name and, when that hits nothing, ranks the files by
 * episodeMatchScore(). The score comes from a ladder of patterns, from season plus episode at 100
 * down to a bare number, whose weak hits are dropped when they sit beside a resolution or a year.
 * Between equal hits the longer file wins, and no result is kept between calls.
 */
#include "services/torrent/torrent_file_picker.h"

#include <QRegularExpression>

namespace kivo {

namespace {

bool isVideoCandidate(const TorrentFileCandidate &c) {
    return c.isVideo || looksLikeVideoFile(c.name) || looksLikeVideoFile(c.path);
}

bool matches(const QString &pattern, const QString &text, bool ignoreCase) {
    const QRegularExpression re(pattern, ignoreCase ? QRegularExpression::CaseInsensitiveOption
                                                    : QRegularExpression::NoPatternOption);
    return re.match(text).hasMatch();
}

QString padded(int value, int width) { return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0')); }

// A bare number that only ever stands next to a resolution or a year is no
// episode number.
bool bareNumberIsResolutionOrYear(const QString &text, int episode) {
    static const QRegularExpression resolutionOrYear(QStringLiteral("(?:480|720|1080|1440|2160|19\\d{2}|20\\d{2})"));
    // The digit guards keep 12 from matching inside 112 or 120, while a zero-padded 012 still
    // counts.
    const QRegularExpression number(QStringLiteral("(?<!\\d)0*%1(?!\\d)").arg(episode));
    auto it = number.globalMatch(text);
    if (!it.hasNext())
        return false;
    while (it.hasNext()) {
        const auto m = it.next();
        // The window reaches four characters to either side. For episode 1080 in "Movie 1080p" it
        // holds the number itself, so the hit is discounted; a single occurrence whose window
        // holds no such number is enough to keep the match.
        const qsizetype from = std::max<qsizetype>(0, m.capturedStart() - 4);
        const qsizetype to = std::min<qsizetype>(text.size(), m.capturedEnd() + 4);
        if (!resolutionOrYear.match(text.mid(from, to - from)).hasMatch())
            return false;
    }
    return true;
}

} // namespace

bool looksLikeVideoFile(const QString &name) {
    static const QStringList extensions{".mkv", ".mp4", ".avi", ".mov", ".m4v", ".webm", ".ts", ".m2ts"};
    const QString lower = name.toLower();
    for (const auto &ext : extensions)
        if (lower.endsWith(ext))
            return true;
    return false;
}

int episodeMatchScore(int episode, const QString &name, const QString &path, std::optional<int> season) {
    const QString text = path + "/" + name;
    const QString n = QString::number(episode);
    const QString e2 = padded(episode, 2);
    const QString e3 = padded(episode, 3);
    int score = 0;
    if (season && *season >= 1) {
        const QString s = QString::number(*season);
        const QString s2 = padded(*season, 2);
        // The word boundary on the unpadded forms keeps episode 1 from matching "s1e12".
        const QStringList patterns{"s" + s2 + "e" + e2, "s" + s + "e" + n + "\\b", s + "x" + e2, s + "x" + n + "\\b"};
        for (const auto &p : patterns)
            if (matches(p, text, true))
                score = 100;
    }
    struct Row {
        int score;
        QString pattern;
        bool ignoreCase;
    };
    QList<Row> rows{
        {80, "[^\\d]E0*" + n + "(?!\\d)", true},
        {75, "EP(?:ISODE)?[\\s._-]*0*" + n + "(?!\\d)", true},
        {70, "[\\s._-]0*" + n + "(?=\\s*[(\\[_.-]|$)", false},
        {65, "\\[0*" + n + "\\]", false},
        {40, "(?<!\\d)0*" + e2 + "(?!\\d)", false},
    };
    if (e3 != e2)
        rows.append({35, "(?<!\\d)" + e3 + "(?!\\d)", false});
    // Rows run from strong to weak and are tried only if they can raise the score, so a season hit
    // of 100 skips them all.
    for (const auto &row : rows)
        if (row.score > score && matches(row.pattern, text, row.ignoreCase))
            score = row.score;
    // Scores above 40 rest on a marker or delimiter around the number; only the bare-number rows
    // need the resolution and year check.
    if (score > 40 || score == 0)
        return score;
    return bareNumberIsResolutionOrYear(text, episode) ? 0 : score;
}

std::optional<int> pickTorrentFileIndex(std::optional<int> episode, const QList<TorrentFileCandidate> &candidates,
                                        const std::optional<QString> &preferredName, std::optional<int> season) {
    if (candidates.isEmpty())
        return std::nullopt;
    QList<TorrentFileCandidate> pool;
    for (const auto &c : candidates)
        if (isVideoCandidate(c))
            pool.append(c);
    // Without a recognisable video the choice runs over all files instead of failing.
    if (pool.isEmpty())
        pool = candidates;

    const QString wanted = preferredName ? preferredName->trimmed().toLower() : QString();
    if (!wanted.isEmpty()) {
        const TorrentFileCandidate *best = nullptr;
        for (const auto &c : pool) {
            const QString name = c.name.toLower();
            const QString path = c.path.toLower();
            const bool hit = name == wanted || path == wanted || path.endsWith("/" + wanted) || path.endsWith("\\" + wanted) || name.contains(wanted)
                || path.contains(wanted);
            // Exact, trailing and partial hits rank alike: length decides, and on equal length the
            // earlier file stays.
            if (hit && (!best || c.length > best->length))
                best = &c;
        }
        if (best)
            return best->index;
    }
    // Reached when no name was given or none matched; without a positive episode the caller has to
    // choose its own fallback.
    if (!episode || *episode <= 0)
        return std::nullopt;
    const TorrentFileCandidate *best = nullptr;
    int bestScore = 0;
    for (const auto &c : pool) {
        const int score = episodeMatchScore(*episode, c.name, c.path, season);
        if (score <= 0)
            continue;
        if (!best || score > bestScore || (score == bestScore && c.length > best->length)) {
            best = &c;
            bestScore = score;
        }
    }
    return best ? std::optional<int>(best->index) : std::nullopt;
}

} // namespace kivo

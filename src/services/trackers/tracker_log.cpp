/*
 * Builds the log lines for tracker syncs, shelves, merges and scrobbles and hands them to KivoLog
 * under one tag. Text and output are kept apart for most events: a function ending in Line or
 * Lines returns the text, and its partner picks the level and writes it. Titles and fractions go
 * through compactTitle and percent, so they look the same in every line that shows them. There is
 * no shared mutable state.
 */
#include "services/trackers/tracker_log.h"

#include "services/diagnostics/kivo_log.h"

#include <cmath>

namespace kivo {
namespace {

// The limit counts the ellipsis, so a shortened title is exactly this long.
constexpr qsizetype kTitleMax = 40;
// Caps the lines of one merge, so a first sync with hundreds of titles does not flood the journal.
constexpr std::size_t kApplyLines = 8;

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString TrackerLog::percent(double fraction) {
    // 0.125 becomes 12.5 and is written as "13%". The fraction is not clamped, so 1.5 gives
    // "150%".
    return QString::number(std::llround(fraction * 100.0)) + QLatin1Char('%');
}

QString TrackerLog::compactTitle(const QString &title) {
    // Folding comes before measuring, so runs of spaces and line breaks do not use up the limit
    // and the title cannot split a log line.
    const QString folded = title.simplified();
    if (folded.size() <= kTitleMax)
        return folded;
    return folded.left(kTitleMax - 1) + QChar(0x2026);
}

QString TrackerLog::mediaId(std::optional<std::int64_t> tmdbId, std::optional<std::int64_t> anilistId,
                            const std::optional<QString> &imdbId, const std::optional<QString> &simklId,
                            std::optional<std::int64_t> tvdbId) {
    // The first usable id wins, in the order AniList, TMDB, IMDb, TVDB, SIMKL. Numbers of zero or
    // below and blank texts count as absent, so a TMDB id of 0 next to the IMDb id "TT12" gives
    // "imdb:tt12".
    if (anilistId && *anilistId > 0)
        return QStringLiteral("al:%1").arg(*anilistId);
    if (tmdbId && *tmdbId > 0)
        return QStringLiteral("tmdb:%1").arg(*tmdbId);
    if (imdbId && !imdbId->trimmed().isEmpty())
        return QStringLiteral("imdb:") + imdbId->trimmed().toLower();
    if (tvdbId && *tvdbId > 0)
        return QStringLiteral("tvdb:%1").arg(*tvdbId);
    if (simklId && !simklId->trimmed().isEmpty())
        return QStringLiteral("simkl:") + simklId->trimmed();
    return QStringLiteral("-");
}

QString TrackerProgressApplySummary::toLogLine() const {
    QStringList parts{QStringLiteral("id=") + id, QStringLiteral("title=") + TrackerLog::compactTitle(title)};
    // A film shows its progress; a series shows counts instead, for example "watched=3/12
    // next=S01E04 marked=3".
    if (isMovie) {
        parts << (progress ? QStringLiteral("movie progress=") + TrackerLog::percent(*progress)
                           : QStringLiteral("movie"));
    } else {
        if (watched) {
            QString w = QStringLiteral("watched=%1").arg(*watched);
            // A total below 1 is left out, so the line reads "watched=3" and not "watched=3/0".
            if (total && *total >= 1)
                w += QStringLiteral("/%1").arg(*total);
            parts << w;
        }
        if (next && !next->isEmpty())
            parts << QStringLiteral("next=") + *next;
        parts << QStringLiteral("marked=%1").arg(marked);
    }
    return parts.join(QLatin1Char(' '));
}

void TrackerLog::syncStart(const QString &source, bool force) {
    KivoLog::i(kTag, QStringLiteral("sync start source=%1 force=%2").arg(source, boolText(force)));
}

void TrackerLog::syncSkip(const QString &source, const QString &reason) {
    KivoLog::i(kTag, QStringLiteral("sync skip source=%1 reason=%2").arg(source, reason));
}

QString TrackerLog::syncEndLine(const QString &source, std::int64_t elapsedMs, bool ok,
                                const QString &detail) {
    // The two texts are filled in by a single call, which does not look for placeholders inside
    // the inserted texts.
    QString line = QStringLiteral("sync end source=%1 %2%3ms")
                       .arg(source, ok ? QStringLiteral("in ") : QStringLiteral("failed in "))
                       .arg(elapsedMs);
    // The detail is appended after all placeholders are filled, so a percent sign in an error text
    // is kept as it is.
    if (!detail.isEmpty())
        line += QLatin1Char(' ') + detail;
    return line;
}

void TrackerLog::syncEnd(const QString &source, std::int64_t elapsedMs, bool ok, const QString &detail) {
    const QString line = syncEndLine(source, elapsedMs, ok, detail);
    if (ok)
        KivoLog::i(kTag, line);
    else
        KivoLog::w(kTag, line);
}

QString TrackerLog::shelfLine(const QString &source, const QString &shelfName, std::int64_t count,
                              std::optional<bool> changed) {
    QString line = QStringLiteral("shelf source=%1 %2=%3").arg(source, shelfName).arg(count);
    // The flag has three states: unknown leaves the key out, which differs from "changed=false".
    if (changed)
        line += QStringLiteral(" changed=") + boolText(*changed);
    return line;
}

void TrackerLog::shelf(const QString &source, const QString &shelfName, std::int64_t count,
                       std::optional<bool> changed) {
    KivoLog::i(kTag, shelfLine(source, shelfName, count, changed));
}

// Ten summaries give ten lines: the merge line, eight "apply" lines and "apply … +2 more". An
// unchanged result gives one line, whatever summaries it holds.
QStringList TrackerLog::mergeLines(const QString &source, const TrackerProgressMergeResult &result,
                                   std::int64_t entries) {
    if (!result.changed)
        return {QStringLiteral("merge source=%1 entries=%2 changed=false").arg(source).arg(entries)};
    QStringList lines{
        QStringLiteral("merge source=%1 entries=%2 changed=true titles=%3 epsMarked=%4 movies=%5")
            .arg(source)
            .arg(entries)
            .arg(result.summaries.size())
            .arg(result.episodesMarked)
            .arg(result.moviesUpdated)};
    const std::size_t shown = std::min(result.summaries.size(), kApplyLines);
    for (std::size_t k = 0; k < shown; ++k)
        lines << QStringLiteral("apply ") + result.summaries[k].toLogLine();
    if (result.summaries.size() > kApplyLines)
        lines << QStringLiteral("apply \u2026 +%1 more").arg(result.summaries.size() - kApplyLines);
    return lines;
}

void TrackerLog::mergeResult(const QString &source, const TrackerProgressMergeResult &result,
                             std::int64_t entries) {
    for (const QString &line : mergeLines(source, result, entries))
        KivoLog::i(kTag, line);
}

QString TrackerLog::scrobbleLine(const QString &source, const QString &outcome, const QString &title,
                                 const ScrobbleDetail &d) {
    QStringList parts{QStringLiteral("scrobble source=") + source, QStringLiteral("outcome=") + outcome};
    if (!d.id.isEmpty())
        parts << QStringLiteral("id=") + d.id;
    if (!title.isEmpty())
        parts << QStringLiteral("title=") + compactTitle(title);
    // Both numbers are needed; a season without an episode is left out.
    if (d.season && d.episode)
        parts << QStringLiteral("ep=") + formatSe(*d.season, *d.episode);
    if (d.progress)
        parts << QStringLiteral("progress=") + percent(*d.progress);
    if (!d.detail.isEmpty())
        parts << d.detail;
    return parts.join(QLatin1Char(' '));
}

void TrackerLog::scrobble(const QString &source, const QString &outcome, const QString &title,
                          const ScrobbleDetail &detail) {
    const QString line = scrobbleLine(source, outcome, title, detail);
    // The comparison is exact and case-sensitive, so any other wording of a failure is logged at
    // info level.
    if (outcome == QLatin1String("fail"))
        KivoLog::w(kTag, line);
    else
        KivoLog::i(kTag, line);
}

void TrackerLog::scrobbleFlush(const QString &source, std::int64_t remaining, std::int64_t sent) {
    KivoLog::i(
        kTag,
        QStringLiteral("scrobble flush source=%1 sent=%2 remaining=%3").arg(source).arg(sent).arg(remaining));
}

} // namespace kivo

/*
 * Finds the show title inside a release-like name by peeling off what surrounds it.
 * showTitleFromReleaseName drops leading brackets, then picks the first fitting segment between
 * bars or, without bars, strips a platform label before a dash, and finally cuts season marks and
 * parentheses. The smaller tests it builds on judge a piece of text by its shape and by a fixed
 * list of tags.
 */
#include "services/library/series_watchlist.h"

#include "services/iptv/vod_grouping.h"

namespace kivo {

const QRegularExpression &SeriesWatchlistTitle::qualityOrMeta() {
    // Anchored at both ends, so a segment "HD" is a tag while "HD Movies" is not.
    static const QRegularExpression re(
        QStringLiteral(
            "^(?:4k|uhd|fhd|hd|sd|hdr|hdr10|dv|web|web-?dl|webrip|bluray|hdtv|1080p|720p|2160p|480p|"
            "hevc|x264|x265|avc|aac|dts|multi|multi-?sub|vostfr|vfq|vff|vf|vo|sub|subs|dub|proper|"
            "repack|internal)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &SeriesWatchlistTitle::seasonCut() {
    // Needs white space in front, so a title that itself begins with "S01" is not cut to nothing.
    static const QRegularExpression re(QStringLiteral("\\s+S\\d{1,2}(?:E\\d{1,3})?\\b|\\s+Season\\s*\\d+"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &SeriesWatchlistTitle::leadingBrackets() {
    static const QRegularExpression re(QStringLiteral("^(\\[[^\\]]+\\]\\s*)+"));
    return re;
}

bool SeriesWatchlistTitle::isBareEpisodeTitle(const QString &text) {
    // "Episode 12" matches, while "Episode 12: Pilot" does not and can still serve as a title.
    const QRegularExpression bare(QStringLiteral("^(episode|\u00e9pisode|ep)\\s*\\d+$"),
                                  QRegularExpression::CaseInsensitiveOption);
    return bare.match(text.trimmed()).hasMatch();
}

bool SeriesWatchlistTitle::isPlatformLabel(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.contains(QLatin1Char('|')))
        return false;
    for (const QChar c : t)
        if (c.isSpace())
            return false;
    // There is no list of platform names: a single word of this length passes unless it is a tag
    // or an episode title.
    if (t.size() < 2 || t.size() > 18)
        return false;
    if (qualityOrMeta().match(t).hasMatch())
        return false;
    return !isBareEpisodeTitle(t);
}

bool SeriesWatchlistTitle::titlesMatch(const QString &a, const QString &b) {
    const QString na = VodGrouping::normalizeTitle(a);
    // Without the empty check, two titles that both normalise to nothing would count as the same
    // show.
    return !na.isEmpty() && na == VodGrouping::normalizeTitle(b);
}

bool SeriesWatchlistTitle::isSkippablePrefix(const QString &segment) {
    if (isPlatformLabel(segment))
        return true;
    const QString t = segment.trimmed();
    if (qualityOrMeta().match(t).hasMatch())
        return true;
    // The added " | x" puts the segment in front of a bar, as a prefix would stand. The size limit
    // keeps longer segments from being skipped because a language was found in them.
    return VodGrouping::languageFromTitle(QString(segment + QStringLiteral(" | x"))).has_value() &&
           t.size() <= 3;
}

std::optional<QString> SeriesWatchlistTitle::firstShowSegment(const QStringList &segments) {
    for (const QString &segment : segments)
        if (!isSkippablePrefix(segment) && !isBareEpisodeTitle(segment) && !isPlatformLabel(segment))
            return segment;
    return std::nullopt;
}

QString SeriesWatchlistTitle::stripLeadingPlatformDash(const QString &text) {
    // The dash needs white space on both sides, so "Spider-Man" stays whole, and the split falls
    // at the first such dash.
    const QRegularExpression dash(QStringLiteral("^(.+?)\\s+[-\u2013\u2014]\\s+(.+)$"));
    const QRegularExpressionMatch m = dash.match(text);
    if (!m.hasMatch())
        return text;
    const QString head = m.captured(1).trimmed();
    const QString rest = m.captured(2).trimmed();
    // In "Dark - Netflix" both sides look like labels, so the text is kept whole.
    if (isPlatformLabel(head) && !rest.isEmpty() && !isPlatformLabel(rest))
        return rest;
    return text;
}

std::optional<QString> SeriesWatchlistTitle::showTitleFromReleaseName(const QString &name) {
    QString rest = name.trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    const QRegularExpressionMatch brackets = leadingBrackets().match(rest);
    if (brackets.hasMatch())
        rest.remove(0, brackets.capturedLength());
    QString candidate;
    if (rest.contains(QLatin1Char('|'))) {
        QStringList parts;
        for (const QString &part : rest.split(QLatin1Char('|'))) {
            const QString trimmed = part.trimmed();
            if (!trimmed.isEmpty())
                parts << trimmed;
        }
        const std::optional<QString> first = firstShowSegment(parts);
        if (!first)
            return std::nullopt;
        candidate = *first;
    } else {
        candidate = stripLeadingPlatformDash(rest);
    }
    const QRegularExpressionMatch cut = seasonCut().match(candidate);
    // The season goes before the parenthesis: "The Crown (2016) S01E02" becomes "The Crown (2016)"
    // and then "The Crown".
    if (cut.hasMatch())
        candidate = candidate.left(cut.capturedStart()).trimmed();
    const qsizetype paren = candidate.indexOf(QLatin1Char('('));
    // A parenthesis at position 0 is left alone, as cutting there would empty the title.
    if (paren > 0)
        candidate = candidate.left(paren).trimmed();
    // Tested again because the cuts can leave a mere label: "NETFLIX S01" shrinks to "NETFLIX" and
    // gives none.
    if (candidate.isEmpty() || isPlatformLabel(candidate) || isBareEpisodeTitle(candidate))
        return std::nullopt;
    return candidate;
}

} // namespace kivo

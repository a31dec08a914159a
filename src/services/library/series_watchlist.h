#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

// Text rules for show titles as IPTV sources write them: one-word platform
// or channel labels, title comparison after grouping normalisation, and the
// show title inside a release-like name. Pure; the shared expressions are
// built once.
struct SeriesWatchlistTitle {
    // One word of 2 to 18 characters, no "|", no quality or meta tag, no bare
    // episode title (NETFLIX, FR, Canal+).
    static bool isPlatformLabel(const QString &text);
    // Both normalise (VodGrouping::normalizeTitle) to the same non-empty title.
    static bool titlesMatch(const QString &a, const QString &b);
    // "[HD] FR | NETFLIX | The Crown S01E02" gives "The Crown"; none when only
    // labels, tags or episode numbers are left.
    static std::optional<QString> showTitleFromReleaseName(const QString &name);

    static bool isBareEpisodeTitle(const QString &text);
    static QString stripLeadingPlatformDash(const QString &text);
    static std::optional<QString> firstShowSegment(const QStringList &segments);
    static bool isSkippablePrefix(const QString &segment);

    static const QRegularExpression &qualityOrMeta();
    static const QRegularExpression &seasonCut();
    static const QRegularExpression &leadingBrackets();
};

} // namespace kivo

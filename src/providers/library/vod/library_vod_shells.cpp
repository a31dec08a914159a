// Series shells for episodes that reach the library alone.
#include "providers/library/vod/library_vod_shells.h"

#include "core/uri.h"
#include "providers/library/library_state.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_titles.h"
#include "providers/library_provider.h"
#include "services/iptv/vod_grouping.h"
#include "services/library/series_watchlist.h"
#include "services/torrent/torrent_stream_service.h"

#include <QRegularExpression>

namespace kivo {
namespace {

// Finds the series an episode belongs to when only the episode is at hand, and builds one from its
// fields when no stored item fits. The entry point first derives a show title from the episode,
// looks the series up by id, and falls back to scored external ids. The derived title then judges
// the candidate: a shelf labelled like a platform is refused unless the title matches it, and a
// poor title is replaced. Lookups return copies from the library's lists, so nothing here changes
// stored items.
QString shTrimmed(const std::optional<QString> &text) {
    return text ? text->trimmed() : QString();
}

// Zero and negative ids count as missing, so two items that both carry 0 are not taken for the
// same title.
bool shHasId(const std::optional<std::int64_t> &id) {
    return id && *id > 0;
}

// Not empty, no bare episode title and no platform label.
bool shUsableTitle(const QString &title) {
    return !title.isEmpty() && !SeriesWatchlistTitle::isBareEpisodeTitle(title) &&
           !SeriesWatchlistTitle::isPlatformLabel(title);
}

// An unset list gives the same answer as a list without a match. The hit is returned as a copy, so
// callers may change it without touching the list.
template <typename List, typename Test> std::optional<MediaItem> shFirstIn(const List &list, Test test) {
    if (!list)
        return std::nullopt;
    for (const MediaItem &item : *list)
        if (test(item))
            return item;
    return std::nullopt;
}

} // namespace

// Both owners are held by reference and must outlive this object.
LibraryVodShells::LibraryVodShells(LibraryProvider &library, LibraryVod &vod)
    : m_library(library), m_vod(vod) {}

std::optional<MediaItem> LibraryVodShells::findSeriesShell(const QString &seriesId) {
    if (seriesId.isEmpty())
        return std::nullopt;
    // A hit of another kind, such as a film with the same id, is not accepted; the search goes on
    // in the catalogue.
    if (std::optional<MediaItem> byId = m_vod.itemById(seriesId); byId && byId->kind == MediaKind::series)
        return byId;
    return shFirstIn(m_library.catalog, [&](const MediaItem &m) {
        return m.kind == MediaKind::series &&
               (m.id == seriesId || m.streamId == seriesId || m.detailsId == seriesId);
    });
}

std::optional<MediaItem> LibraryVodShells::seriesForEpisode(const MediaItem &episode) const {
    const QString key = shTrimmed(episode.seriesId);
    // Without this check a blank key could match items whose own stream id or series id is an
    // empty string.
    if (key.isEmpty())
        return std::nullopt;
    auto matches = [&](const MediaItem &m) {
        return m.kind == MediaKind::series && (m.streamId == key || m.id == key || m.seriesId == key);
    };
    if (std::optional<MediaItem> found = shFirstIn(m_library.catalog, matches))
        return found;
    for (const MediaItem &m : m_vod.state().cache.items())
        if (matches(m))
            return m;
    if (std::optional<MediaItem> found = shFirstIn(m_library.watchlist, matches))
        return found;
    return shFirstIn(m_library.historyList, matches);
}

bool LibraryVodShells::looksLikeHouseShelf(const MediaItem &series) {
    const QString title = series.title.trimmed();
    if (SeriesWatchlistTitle::isPlatformLabel(title))
        return true;
    // Catches a shelf whose own title is not recognised as a label but matches its group, when
    // that group is one.
    const QString group = shTrimmed(series.group);
    return !group.isEmpty() && SeriesWatchlistTitle::titlesMatch(group, title) &&
           SeriesWatchlistTitle::isPlatformLabel(group);
}

bool LibraryVodShells::isPlatformSeriesShell(const MediaItem &series,
                                             const std::optional<QString> &orphanTitle) {
    if (!looksLikeHouseShelf(series))
        return false;
    // A real series may be named like a platform, so a shelf whose title matches the episode's
    // derived title is let through.
    return !(orphanTitle && !orphanTitle->isEmpty() &&
             SeriesWatchlistTitle::titlesMatch(*orphanTitle, series.title));
}

// Adds up points per shared id and keeps the highest total. An item sharing the AniList and TMDB
// ids gets 5 + 4 = 9, and 15 if its title matches too.
std::optional<MediaItem>
LibraryVodShells::seriesShellByExternalIds(const MediaItem &episode,
                                           const std::optional<QString> &orphanTitle) const {
    std::optional<MediaItem> best;
    int bestScore = 0;
    auto consider = [&](const MediaItem &m) {
        if (m.kind != MediaKind::series)
            return;
        int score = 0;
        if (shHasId(m.anilistId) && shHasId(episode.anilistId) && *m.anilistId == *episode.anilistId)
            score += 5;
        if (shHasId(m.tmdbId) && shHasId(episode.tmdbId) && *m.tmdbId == *episode.tmdbId)
            score += 4;
        const QString simkl = shTrimmed(m.simklId);
        if (!simkl.isEmpty() && simkl == shTrimmed(episode.simklId))
            score += 3;
        const QString imdb = shTrimmed(m.imdbId);
        if (!imdb.isEmpty() && imdb.compare(shTrimmed(episode.imdbId), Qt::CaseInsensitive) == 0)
            score += 3;
        // At least one id must match before the title counts; a matching title alone never makes a
        // candidate.
        if (score <= 0)
            return;
        if (orphanTitle && SeriesWatchlistTitle::titlesMatch(*orphanTitle, m.title))
            score += 6;
        // The penalty outweighs any single id: a shelf sharing only the TMDB id ends at 4 - 8 = -4
        // and is dropped, while one sharing AniList and TMDB stays with 1.
        if (isPlatformSeriesShell(m, orphanTitle))
            score -= 8;
        if (score <= 0)
            return;
        // On a tie the later item wins, except that a bare episode title may not displace a proper
        // one. As the watchlist is scanned after the catalogue, its entry replaces an equally
        // scored catalogue entry.
        if (best && score == bestScore && !SeriesWatchlistTitle::isBareEpisodeTitle(best->title) &&
            SeriesWatchlistTitle::isBareEpisodeTitle(m.title))
            return;
        if (!best || score >= bestScore) {
            best = m;
            bestScore = score;
        }
    };
    if (m_library.catalog)
        for (const MediaItem &m : *m_library.catalog)
            consider(m);
    if (m_library.watchlist)
        for (const MediaItem &m : *m_library.watchlist)
            consider(m);
    return best;
}

std::optional<QString> LibraryVodShells::seriesNameFromHistorySubtitle(const MediaItem &episode) {
    // Recognises progress text: in "3/12 eps · ..." the first part is a count and must not become
    // a series name.
    static const QRegularExpression counter(QStringLiteral("\\d+\\s*/\\s*\\d+\\s*eps"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString subtitle = shTrimmed(episode.subtitle);
    const qsizetype cut = subtitle.indexOf(QStringLiteral(" · "));
    if (cut < 0)
        return std::nullopt;
    const QString first = subtitle.left(cut).trimmed();
    if (!shUsableTitle(first) || counter.match(first).hasMatch())
        return std::nullopt;
    return first;
}

// Tries the sources in turn and stops at the first usable title: subtitle, cached details by key,
// cached details by external id, magnet name, then the episode's own title.
std::optional<QString> LibraryVodShells::seriesTitleForOrphanEpisode(const MediaItem &episode) const {
    if (std::optional<QString> fromSubtitle = seriesNameFromHistorySubtitle(episode))
        return fromSubtitle;

    const QString simkl = shTrimmed(episode.simklId);
    QStringList keys{episode.id};
    if (const QString series = shTrimmed(episode.seriesId); !series.isEmpty())
        keys << series;
    if (!simkl.isEmpty())
        keys << QStringLiteral("simkl-anime-") + simkl << QStringLiteral("simkl-tv-") + simkl
             << QStringLiteral("simkl-movie-") + simkl;
    if (episode.tmdbId)
        keys << QStringLiteral("tmdb-tv-%1").arg(*episode.tmdbId)
             << QStringLiteral("tmdb-movie-%1").arg(*episode.tmdbId);
    if (episode.anilistId)
        keys << QStringLiteral("anilist-%1").arg(*episode.anilistId);
    // Keys are asked one at a time because a record with a bare or label title must not end the
    // search; a single call with all keys would stop at its first hit.
    for (const QString &key : std::as_const(keys))
        if (std::optional<MediaDetails> details = m_vod.titles().cachedDetails({key}))
            if (const QString title = details->title.trimmed(); shUsableTitle(title))
                return title;

    // Compares the ids inside the records, which finds details stored under a key not tried above.
    // The id checks in the loop keep two unset ids from counting as equal.
    if (shHasId(episode.anilistId) || shHasId(episode.tmdbId) || !simkl.isEmpty()) {
        const QStringList simklKeys = simkl.isEmpty() ? QStringList()
                                                      : QStringList{QStringLiteral("simkl-anime-") + simkl,
                                                                    QStringLiteral("simkl-tv-") + simkl,
                                                                    QStringLiteral("simkl-movie-") + simkl};
        for (const auto &[key, details] : std::as_const(m_library.state().detailsCache)) {
            const QString title = details.title.trimmed();
            if (!shUsableTitle(title))
                continue;
            if ((shHasId(episode.anilistId) && details.anilistId == episode.anilistId) ||
                (shHasId(episode.tmdbId) && details.tmdbId == episode.tmdbId) ||
                simklKeys.contains(details.id))
                return title;
        }
    }

    const QString url = episode.playUrl.trimmed();
    if (isMagnetUri(url)) {
        static const QRegularExpression name(QStringLiteral("[?&]dn=([^&]+)"),
                                             QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch found = name.match(url);
        if (found.hasMatch()) {
            QString raw = found.captured(1);
            // Must come before decoding: a literal plus sent as %2B would otherwise be decoded
            // first and then turned into a space.
            raw.replace(QLatin1Char('+'), QLatin1Char(' '));
            if (std::optional<QString> show =
                    SeriesWatchlistTitle::showTitleFromReleaseName(Uri::decode(raw)))
                return show;
        }
    }

    const QString title = episode.title.trimmed();
    if (title.isEmpty() || SeriesWatchlistTitle::isBareEpisodeTitle(title))
        return std::nullopt;
    // A title that yields no show name is returned as it stands and may still be a platform label,
    // so the code using it tests for that again.
    return SeriesWatchlistTitle::showTitleFromReleaseName(title).value_or(title);
}

// Only the title changes; the ids stay those of the found item. A label is not accepted as the
// replacement, since it would be no better.
MediaItem LibraryVodShells::healSeriesShellTitle(const MediaItem &series,
                                                 const std::optional<QString> &orphanTitle) {
    const bool poor = SeriesWatchlistTitle::isBareEpisodeTitle(series.title) ||
                      SeriesWatchlistTitle::isPlatformLabel(series.title);
    if (!poor || !orphanTitle || *orphanTitle == series.title ||
        SeriesWatchlistTitle::isPlatformLabel(*orphanTitle))
        return series;
    MediaItem healed = series;
    healed.title = *orphanTitle;
    return healed;
}

// The first id present decides. With AniList 0, SIMKL "77" and TMDB 5 the result is "simkl-77".
std::optional<QString> LibraryVodShells::syntheticSeriesIdForEpisode(const MediaItem &episode) {
    if (shHasId(episode.anilistId))
        return QStringLiteral("anilist-%1").arg(*episode.anilistId);
    if (const QString simkl = shTrimmed(episode.simklId); !simkl.isEmpty())
        return QStringLiteral("simkl-") + simkl;
    if (shHasId(episode.tmdbId))
        return QStringLiteral("tmdb-tv-%1").arg(*episode.tmdbId);
    return std::nullopt;
}

std::optional<MediaItem> LibraryVodShells::seriesShellForEpisode(const MediaItem &episode) {
    const std::optional<QString> orphan = seriesTitleForOrphanEpisode(episode);
    const QString seriesId = shTrimmed(episode.seriesId);
    const bool usable = !seriesId.isEmpty();
    // Tells whether the series id may stand for the series itself; it is withdrawn below when the
    // id turns out to point at a shelf.
    bool trusted = usable;

    std::optional<MediaItem> candidate;
    if (usable) {
        candidate = findSeriesShell(seriesId);
        if (!candidate)
            candidate = seriesForEpisode(episode);
    }
    if (!candidate || !looksLikeHouseShelf(*candidate)) {
        if (!candidate)
            candidate = seriesShellByExternalIds(episode, orphan);
        // The external id search can still return a shelf with a positive score, so its result is
        // tested here. A candidate found by series id is no shelf in this branch and passes.
        if (candidate && isPlatformSeriesShell(*candidate, orphan))
            candidate.reset();
    } else {
        // The series id led to a shelf. A proper series found by external ids replaces it;
        // otherwise the shelf stays only if no derived title contradicts it.
        std::optional<MediaItem> byIds = seriesShellByExternalIds(episode, orphan);
        if (byIds && !looksLikeHouseShelf(*byIds)) {
            candidate = byIds;
        } else if (orphan && !orphan->isEmpty() &&
                   !SeriesWatchlistTitle::titlesMatch(*orphan, candidate->title)) {
            // The series id names the shelf, not the series.
            candidate.reset();
            trusted = false;
        }
    }
    if (candidate)
        return healSeriesShellTitle(*candidate, orphan);

    // From here on nothing was found and a shell is built. The episode's series id serves as id,
    // title or stream id only while it is trusted.
    const bool ownId = usable && trusted;
    std::optional<QString> id = syntheticSeriesIdForEpisode(episode);
    if (!id && ownId)
        id = seriesId;
    // Without a derived title the trusted series id doubles as the title; the episode's title is
    // used only when there is no series id.
    QString title = orphan ? *orphan : (ownId ? seriesId : episode.title);
    title = title.trimmed();
    if (title.isEmpty() || SeriesWatchlistTitle::isPlatformLabel(title))
        return std::nullopt;
    if (!id) {
        if (!orphan || orphan->isEmpty())
            return std::nullopt;
        // Last resort without external ids or a trusted series id: the id comes from the
        // normalised show title, so episodes whose titles normalise alike get the same shell id.
        id = QStringLiteral("series:") + VodGrouping::normalizeTitle(*orphan);
    }
    MediaItem shell(*id, title, QString(), MediaKind::series, episode.origin);
    shell.thumbnailUrl = episode.thumbnailUrl;
    shell.posterUrl = episode.posterUrl;
    shell.backdropUrl = episode.backdropUrl;
    shell.group = episode.group;
    shell.sourceId = episode.sourceId;
    shell.simklId = episode.simklId;
    shell.tmdbId = episode.tmdbId;
    shell.anilistId = episode.anilistId;
    shell.imdbId = episode.imdbId;
    shell.tvdbId = episode.tvdbId;
    shell.plot = episode.plot;
    shell.genres = episode.genres;
    shell.year = episode.year;
    shell.httpHeaders = episode.httpHeaders;
    // The trusted series id is kept here even when the shell's id is synthetic: AniList 21 with
    // series id "s9" gives id "anilist-21" and stream id "s9".
    shell.streamId = ownId ? seriesId : *id;
    return shell;
}

} // namespace kivo

/*
 * Turns Letterboxd watchlist rows into shelf items by looking films up in a SimklMatchIndex, with
 * a placeholder built from the row where the lookup yields no film. Resolving does this for a
 * fresh list of rows; relinking walks a stored shelf and looks its placeholders up again. Both
 * coroutines yield along the way so that a long list does not hold the thread, and both keep the
 * first item of an id. Resolving sorts its result, while relinking keeps the stored order.
 */
#include "services/letterboxd/letterboxd_match.h"

#include "services/trackers/tracker_shelf.h"

#include <QRegularExpression>
#include <QSet>

namespace kivo {
namespace {

using namespace tracker_shelf;

const QString kLetterboxdTag = QStringLiteral("letterboxd-watchlist");
const QString kLetterboxdPrefix = QStringLiteral("letterboxd:");

// Only films are linked.
bool isFilmMatch(const std::optional<MediaItem> &match) {
    return match && match->kind != MediaKind::series && !match->isEpisode();
}

// A match that is a series or an episode is dropped without a second lookup, so the caller treats
// the row as having no local film.
std::optional<MediaItem> matchFilm(const SimklMatchIndex &index, const std::optional<std::int64_t> &tmdb,
                                   const std::optional<QString> &imdb, const QString &title,
                                   const std::optional<std::int64_t> &year) {
    SimklIds ids;
    ids.tmdb = tmdb;
    ids.imdb = imdb;
    std::optional<MediaItem> match = index.match(ids, title, year);
    return isFilmMatch(match) ? match : std::nullopt;
}

} // namespace

MediaItem letterboxdWatchlistShell(const LetterboxdFilmRow &row) {
    static const QRegularExpression odd(QStringLiteral("[^a-zA-Z0-9:_./\\-]+"));
    // A run of odd characters becomes a single "-", so a key "Amélie (2001)" would give
    // "am-lie-2001-". Keys that differ just in case end up with the same id.
    const QString key = row.stableKey().replace(odd, QStringLiteral("-")).toLower();
    MediaItem m(kLetterboxdPrefix + key, row.name, QString(), MediaKind::vod, MediaOrigin::url);
    m.lastWatchedAt = row.date ? row.date : row.watchedDate;
    m.tmdbId = row.tmdbId;
    m.imdbId = row.imdbId;
    m.year = row.year;
    m.tags = {kLetterboxdTag};
    return m;
}

MediaItem applyLetterboxdMeta(const MediaItem &item, const LetterboxdFilmRow &row) {
    MediaItem out = item;
    // For the date the Letterboxd row goes first, but for the ids below the local film's own
    // values do and the row fills gaps.
    out.lastWatchedAt = firstOf(firstOf(row.date, row.watchedDate), item.lastWatchedAt);
    out.tmdbId = firstOf(item.tmdbId, row.tmdbId);
    out.imdbId = firstOf(item.imdbId, row.imdbId);
    out.tags = withTagLast(item.tags, kLetterboxdTag);
    return out;
}

bool isLetterboxdWatchlistShell(const MediaItem &item) {
    // The tag alone does not make a placeholder, since applyLetterboxdMeta puts it on playable
    // films too; the missing play address tells them apart.
    return hasNoPlayAddress(item) && (item.tags.contains(kLetterboxdTag) || item.id.startsWith(kLetterboxdPrefix));
}

QCoro::Task<std::vector<MediaItem>>
resolveLetterboxdWatchlistItemsAsync(std::vector<LetterboxdFilmRow> rows, std::shared_ptr<const SimklMatchIndex> index) {
    co_await yieldOnce();
    std::vector<MediaItem> out;
    QSet<QString> seen;
    for (const LetterboxdFilmRow &row : rows) {
        const std::optional<MediaItem> match =
            index ? matchFilm(*index, row.tmdbId, row.imdbId, row.name, row.year) : std::nullopt;
        MediaItem item = match ? applyLetterboxdMeta(*match, row) : letterboxdWatchlistShell(row);
        // Checked after matching, because two different rows can lead to the same local film.
        if (seen.contains(item.id))
            continue;
        seen.insert(item.id);
        out.push_back(std::move(item));
        if (out.size() % kResolveYieldEvery == 0)
            co_await yieldOnce();
    }
    sortShelf(out);
    co_return out;
}

QCoro::Task<LetterboxdItemList> relinkLetterboxdWatchlistItemsAsync(LetterboxdItemList items,
                                                                    std::shared_ptr<const SimklMatchIndex> index) {
    if (!items || items->empty() || !index)
        co_return items;
    co_await yieldOnce();
    std::vector<MediaItem> out;
    QSet<QString> seen;
    bool changed = false;
    std::size_t walked = 0;
    for (const MediaItem &item : *items) {
        MediaItem next = item;
        if (isLetterboxdWatchlistShell(item)) {
            if (const std::optional<MediaItem> match =
                    matchFilm(*index, item.tmdbId, item.imdbId, item.title, item.year)) {
                next = *match;
                next.lastWatchedAt = firstOf(item.lastWatchedAt, match->lastWatchedAt);
                next.tmdbId = firstOf(match->tmdbId, item.tmdbId);
                next.imdbId = firstOf(match->imdbId, item.imdbId);
                next.posterUrl = firstOf(match->posterUrl, item.posterUrl);
                next.thumbnailUrl = firstOf(match->thumbnailUrl, item.thumbnailUrl);
                next.tags = withTagLast(match->tags, kLetterboxdTag);
                changed = true;
            }
        }
        // A placeholder that now links to a film already taken over is dropped here.
        if (!seen.contains(next.id)) {
            seen.insert(next.id);
            out.push_back(std::move(next));
        }
        // Counts the items walked, not those kept, so a run of duplicates still yields.
        if (++walked % kRelinkYieldEvery == 0)
            co_await yieldOnce();
    }
    if (!changed)
        co_return items;
    co_return std::make_shared<const std::vector<MediaItem>>(std::move(out));
}

} // namespace kivo

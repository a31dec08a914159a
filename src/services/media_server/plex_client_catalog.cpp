/*
 * Turns Plex's library, search and metadata answers into the program's own media items, pages and
 * details. Requests for libraries, browsing and details go out over HTTP, the answer is unwrapped
 * into a list of metadata entries, and each entry passes through mapMeta, which decides what
 * becomes an item and what is dropped. Search hits take a detour in which episodes are folded into
 * their shows, while details of a show go on to fetch its seasons and their episodes one after
 * another. FAST sources share this path but have listing filters, a separate search and built-in
 * libraries. Failures are handled unevenly: some calls return an empty result, others throw.
 */
#include "core/clock.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "services/media_server/media_server_json.h"
#include "services/media_server/plex_client.h"
#include "services/media_server/plex_cloud_playable.h"
#include "services/parental/adult_flag.h"

#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

// Item ids are this prefix, the source id, a hyphen and the ratingKey. An episode's seriesId and a
// show shell's id are built the same way, so they equal the id mapMeta gives the show itself;
// change all of them together.
const QString kIdPrefix = QStringLiteral("plex-");

using media_json::field;
using media_json::intOf;
using media_json::objectsOf;
using media_json::optTextOf;
using media_json::realOf;
using media_json::textOf;

// Collects the "tag" text of each object in an array such as Genre or Label. A missing or
// non-array value gives an empty list, and entries without a tag are skipped.
QStringList tagsOf(const Json &object, std::string_view key) {
    QStringList out;
    const Json *list = field(object, key);
    if (!list || !list->is_array())
        return out;
    for (const Json &entry : *list) {
        if (!entry.is_object())
            continue;
        const QString tag = textOf(entry, "tag");
        if (!tag.isEmpty())
            out.append(tag);
    }
    return out;
}

// This is a list of exclusions, so a type it doesn't name, even an empty one, still passes and
// ends up as a video-on-demand item in mapMeta.
bool isUnmappedType(const QString &type) {
    static const QSet<QString> skipped{
        QStringLiteral("season"), QStringLiteral("artist"),     QStringLiteral("album"),
        QStringLiteral("track"),  QStringLiteral("clip"),       QStringLiteral("trailer"),
        QStringLiteral("extra"),  QStringLiteral("collection"), QStringLiteral("playlist"),
        QStringLiteral("person"), QStringLiteral("photo"),      QStringLiteral("photoalbum")};
    return skipped.contains(type);
}

// Recognises live and FAST ids both through the client's own parsers and by bare prefix. The
// details call uses it to turn such ids away before any request is sent.
bool isLiveOrFastId(const QString &itemId) {
    return PlexClient::parseLiveServerItemId(itemId) || PlexClient::parseFastServerItemId(itemId) ||
           itemId.startsWith(QLatin1String("live:")) || itemId.startsWith(QLatin1String("fast:"));
}

// Only builds the error; the caller has to throw it. The step is read as Latin-1 and appears in
// the message, as in "Plex browse failed (unreadable answer)".
UserFacingError unreadable(const char *step) {
    return UserFacingError(QStringLiteral("Plex %1 failed (unreadable answer)").arg(QLatin1String(step)));
}

} // namespace

// Tries three answer shapes in order: a direct Metadata array, hubs that each hold one, then
// grouped search results. The first array found settles it even when it is empty, so an answer
// with an empty Metadata array gives no entries whatever its hubs contain.
QList<Json> PlexClient::extractMetadataList(const Json &container) {
    if (const Json *metadata = field(container, "Metadata"); metadata && metadata->is_array())
        return objectsOf(metadata);
    QList<Json> out;
    if (const Json *hubs = field(container, "Hub"); hubs && hubs->is_array()) {
        for (const Json &hub : objectsOf(hubs))
            if (const Json *metadata = field(hub, "Metadata"); metadata && metadata->is_array())
                out.append(objectsOf(metadata));
        return out;
    }
    if (const Json *results = field(container, "SearchResults"); results && results->is_array()) {
        for (const Json &group : objectsOf(results)) {
            const Json *hits = field(group, "SearchResult");
            if (!hits || !hits->is_array())
                continue;
            for (const Json &hit : objectsOf(hits)) {
                const Json *metadata = field(hit, "Metadata");
                // A hit may wrap its entry in Metadata or be the entry itself. Both arms are
                // existing objects, so the reference binds without a copy; the copy is made on
                // append.
                const Json &entry = metadata ? *metadata : hit;
                if (entry.is_object())
                    out.append(entry);
            }
        }
    }
    return out;
}

// Maps one metadata entry to an item, or to nothing when it has no ratingKey, no title or an
// excluded type. Library lists, search, details and DVR recordings all rely on this one mapping,
// so a change here shows up in each of them.
std::optional<MediaItem> PlexClient::mapMeta(const Json &meta, const IptvSource &source) {
    const QString key = textOf(meta, "ratingKey");
    const std::optional<QString> title = optTextOf(meta, "title");
    const QString type = textOf(meta, "type");
    if (key.isEmpty() || !title || isUnmappedType(type))
        return std::nullopt;
    const bool episode = type == QLatin1String("episode");

    // Only a show becomes a series. Movies, episodes and unknown types are all video on demand; an
    // episode is told apart by the season, number and seriesId set further down.
    MediaItem item(kIdPrefix + source.id + QLatin1Char('-') + key, *title, QString(),
                   type == QLatin1String("show") ? MediaKind::series : MediaKind::vod, MediaOrigin::plex);
    item.genres = tagsOf(meta, "Genre");
    // The subtitle joins the parts that exist, in this order: year, episode code, genres. An
    // episode from 2019 with parentIndex 1, index 3 and two genres reads "2019 · S1E3 · Drama,
    // Crime". A missing index shows as 0 here, while seasonNumber and episodeNumber stay unset.
    QStringList parts;
    if (const std::optional<QString> year = optTextOf(meta, "year"))
        parts.append(*year);
    if (episode)
        parts.append(QStringLiteral("S%1E%2")
                         .arg(intOf(meta, "parentIndex").value_or(0))
                         .arg(intOf(meta, "index").value_or(0)));
    // Only the first two genres go into the subtitle; item.genres keeps the full list, which the
    // adult check below also uses.
    if (!item.genres.isEmpty())
        parts.append(item.genres.mid(0, 2).join(QStringLiteral(", ")));
    if (!parts.isEmpty())
        item.subtitle = parts.join(QStringLiteral(" · "));
    item.thumbnailUrl = absPath(source, optTextOf(meta, "thumb"));
    item.posterUrl = item.thumbnailUrl;
    item.backdropUrl = absPath(source, optTextOf(meta, "art"));
    const QString section = textOf(meta, "librarySectionTitle");
    // Without a section title the group falls back to the raw type, such as "movie". If that is
    // empty too, the group is unset rather than left as an empty name.
    item.group = section.isEmpty() ? type : section;
    if (item.group->isEmpty())
        item.group.reset();
    const std::optional<qint64> duration = intOf(meta, "duration");
    if (duration)
        item.duration = std::chrono::milliseconds(*duration);
    const std::optional<qint64> offset = intOf(meta, "viewOffset");
    // Both values must be at least 1, which rules out a division by zero and leaves unstarted
    // items without progress. An offset of 1800000 in a duration of 7200000 gives 0.25, and an
    // offset past the end is held at 1.0.
    if (duration && *duration >= 1 && offset && *offset >= 1)
        item.progress = std::clamp(double(*offset) / double(*duration), 0.0, 1.0);
    item.sourceId = source.id;
    if (const Json *guids = field(meta, "Guid"); guids && guids->is_array()) {
        for (const Json &guid : objectsOf(guids)) {
            const QString id = textOf(guid, "id");
            if (id.startsWith(QLatin1String("tmdb://"))) {
                bool ok = false;
                const qint64 n = id.mid(7).toLongLong(&ok);
                item.tmdbId = ok ? std::optional<std::int64_t>(n) : std::nullopt;
            } else if (id.startsWith(QLatin1String("imdb://"))) {
                item.imdbId = id.mid(7);
            }
        }
    }
    item.plot = optTextOf(meta, "summary");
    item.rating = realOf(meta, "rating");
    if (!item.rating)
        item.rating = realOf(meta, "audienceRating");
    item.year = intOf(meta, "year");
    if (episode) {
        item.seasonNumber = intOf(meta, "parentIndex");
        item.episodeNumber = intOf(meta, "index");
        // Links the episode to its show through the grandparent key, in the same form as the
        // show's own item id. Without that key the episode has no seriesId.
        const QString show = textOf(meta, "grandparentRatingKey");
        if (!show.isEmpty())
            item.seriesId = kIdPrefix + source.id + QLatin1Char('-') + show;
    }
    // The bare ratingKey is kept beside the prefixed id. It is the form the server's metadata
    // paths take, and collapseSearchResults compares it with the episodes' grandparent keys.
    item.serverItemId = key;
    if (const std::optional<QString> rating = optTextOf(meta, "contentRating"))
        item.contentRating = rating->trimmed();
    // An absent flag is passed as JSON null, so the decision then rests on the hints: content
    // rating, genres and labels. The rating has to be set before this point.
    const Json *adult = json::find(meta, "adult");
    item.isAdult = resolveIsAdult(adult ? *adult : Json(), AdultHints{item.contentRating, item.genres,
                                                                      tagsOf(meta, "Label"), std::nullopt});
    item.httpHeaders = itemHeaders(source);
    return item;
}

// Maps entries in order and leaves out those that can't be mapped and, for a FAST source, those
// that aren't listed. The result can be shorter than the input, which is why browse counts the raw
// entries.
QList<MediaItem> PlexClient::mapList(const QList<Json> &entries, const IptvSource &source) {
    const bool fast = isFastProvider(source);
    QList<MediaItem> out;
    for (const Json &entry : entries) {
        if (fast && !plexCloudMetadataIsListed(entry))
            continue;
        if (std::optional<MediaItem> item = mapMeta(entry, source))
            out.append(std::move(*item));
    }
    return out;
}

// Builds a series item from an episode's grandparent fields, so that a search matching only an
// episode can still offer its show. Both the show's key and its title are required.
std::optional<MediaItem> PlexClient::showShellFromEpisode(const Json &meta, const IptvSource &source) {
    const QString show = textOf(meta, "grandparentRatingKey");
    const QString title = textOf(meta, "grandparentTitle");
    if (show.isEmpty() || title.isEmpty())
        return std::nullopt;
    if (isFastProvider(source) && !plexCloudMetadataIsListed(meta))
        return std::nullopt;
    MediaItem shell(kIdPrefix + source.id + QLatin1Char('-') + show, title, QString(), MediaKind::series,
                    MediaOrigin::plex);
    // The year, artwork and section come from the episode's entry, since that is the only data at
    // hand; no request is made for the show.
    shell.year = intOf(meta, "year");
    shell.subtitle =
        shell.year ? QString::number(*shell.year) + QStringLiteral(" · Series") : QStringLiteral("Series");
    std::optional<QString> thumb = optTextOf(meta, "grandparentThumb");
    if (!thumb || thumb->isEmpty())
        thumb = optTextOf(meta, "parentThumb");
    shell.thumbnailUrl = absPath(source, thumb);
    shell.posterUrl = shell.thumbnailUrl;
    shell.backdropUrl = absPath(source, optTextOf(meta, "art"));
    const QString section = textOf(meta, "librarySectionTitle");
    shell.group = section.isEmpty() ? QStringLiteral("show") : section;
    shell.serverItemId = show;
    shell.sourceId = source.id;
    shell.httpHeaders = itemHeaders(source);
    return shell;
}

// Reduces mixed search hits to movies, then shows, then shells for shows known only through an
// episode. Order within each group follows the answer. Hits of other types are ignored, and a
// negative limit means no limit.
QList<MediaItem> PlexClient::collapseSearchResults(const QList<Json> &entries, int limit,
                                                   const IptvSource &source) {
    const bool fast = isFastProvider(source);
    QList<MediaItem> films, shows;
    QList<QPair<QString, MediaItem>> shells;
    // Holds the ratingKeys of shows already represented, whether by their own entry or by a shell.
    // Episodes that follow either one add nothing.
    QSet<QString> seen;
    for (const Json &entry : entries) {
        const QString type = textOf(entry, "type");
        if (type == QLatin1String("movie") || type == QLatin1String("show")) {
            if (fast && !plexCloudMetadataIsListed(entry))
                continue;
            std::optional<MediaItem> item = mapMeta(entry, source);
            if (!item)
                continue;
            if (type == QLatin1String("movie")) {
                films.append(std::move(*item));
                continue;
            }
            const QString key = item->serverItemId.value_or(QString());
            if (!key.isEmpty()) {
                seen.insert(key);
                // The show itself replaces a shell made from one of its episodes.
                shells.removeIf([&key](const QPair<QString, MediaItem> &s) { return s.first == key; });
            }
            shows.append(std::move(*item));
        } else if (type == QLatin1String("episode")) {
            const QString show = textOf(entry, "grandparentRatingKey");
            if (show.isEmpty() || seen.contains(show))
                continue;
            if (std::optional<MediaItem> shell = showShellFromEpisode(entry, source)) {
                shells.append({show, std::move(*shell)});
                // The key is recorded only once a shell exists. If an episode lacks the show's
                // title, a later episode of the same show still gets its chance.
                seen.insert(show);
            }
        }
    }
    QList<MediaItem> out = films + shows;
    for (const auto &shell : shells)
        out.append(shell.second);
    // Shells stand last, so they are the first to be cut. With a limit of 10, eight movies, one
    // show and three shells leave a single shell.
    if (limit >= 0 && out.size() > limit)
        out.resize(limit);
    return out;
}

// Lists the server's library sections. An HTTP error, an unreadable answer or an exception gives
// the fallback instead: two fixed libraries for a FAST source, an empty list for others. Callers
// therefore can't tell a failure from a server without libraries.
QCoro::Task<QList<MediaServerLibrary>> PlexClient::libraries(IptvSource source, MediaServerSession session) {
    QList<MediaServerLibrary> fallback;
    if (isFastProvider(source))
        fallback = {{QStringLiteral("movies"), QStringLiteral("Movies"), QStringLiteral("movie")},
                    {QStringLiteral("tv"), QStringLiteral("TV Shows"), QStringLiteral("show")}};
    QList<MediaServerLibrary> out;
    try {
        const QUrl url = address(contentBase(source, session), QStringLiteral("/library/sections"));
        const HttpResult result = co_await m_http->get(url, headers(source));
        if (result.status > 399)
            co_return fallback;
        const std::optional<Json> c = container(result);
        if (!c)
            co_return fallback;
        for (const Json &directory : objectsOf(field(*c, "Directory")))
            out.append({textOf(directory, "key"), textOf(directory, "title"), optTextOf(directory, "type")});
    } catch (...) {
        co_return fallback;
    }
    // An answer with no sections is treated like a failure, so a FAST source keeps its two
    // built-in libraries.
    co_return std::move(out.isEmpty() ? fallback : out);
}

// Loads one page, either of search results or of a library's contents. A non-blank search takes
// precedence over the library id, and with neither there is nothing to ask for, so the page is
// empty.
QCoro::Task<MediaServerPage> PlexClient::browse(IptvSource source, MediaServerSession session, int pageSize,
                                                std::optional<QString> libraryId,
                                                MediaServerBrowseOptions options) {
    const QString query = options.search.value_or(QString()).trimmed();
    const QString library = libraryId.value_or(QString());
    if (query.isEmpty() && library.isEmpty())
        co_return MediaServerPage::empty();
    const bool fast = isFastProvider(source);
    if (!query.isEmpty() && fast)
        co_return co_await browseCloudSearch(source, query);

    QUrl url;
    if (!query.isEmpty()) {
        url =
            address(contentBase(source, session), QStringLiteral("/hubs/search"),
                    {{QStringLiteral("query"), query}, {QStringLiteral("limit"), QString::number(pageSize)}});
    } else {
        Query q{{QStringLiteral("X-Plex-Container-Start"), QString::number(options.startIndex)},
                {QStringLiteral("X-Plex-Container-Size"), QString::number(pageSize)}};
        if (fast)
            q += Query{{QStringLiteral("availabilityType"), QStringLiteral("free")},
                       {QStringLiteral("includeGuids"), QStringLiteral("1")}};
        url = address(contentBase(source, session),
                      QStringLiteral("/library/sections/") + segment(library) + QStringLiteral("/all"), q);
    }
    const HttpResult result = co_await m_http->get(url, headers(source));
    // An error status gives an empty page, but a body that can't be read throws, as a failing
    // request may. Callers have to be ready for both outcomes.
    if (result.status > 399)
        co_return MediaServerPage::empty();
    const std::optional<Json> c = container(result);
    if (!c)
        throw unreadable("browse");
    const QList<Json> entries = extractMetadataList(*c);
    QList<MediaItem> items =
        query.isEmpty() ? mapList(entries, source) : collapseSearchResults(entries, pageSize, source);
    // Guards against a server that sends more than was asked for. A negative page size is raised
    // to 0, because a list can't be resized below that.
    if (items.size() > pageSize)
        items.resize(std::max(0, pageSize));
    MediaServerPage page;
    page.items = std::move(items);
    // Without a totalSize the total is what is known so far: a start index of 50 with 20 entries
    // gives 70.
    page.total = intOf(*c, "totalSize").value_or(options.startIndex + entries.size());
    page.startIndex = options.startIndex;
    // Counts entries as received, before filtering or collapsing. If 3 of 50 entries can't be
    // mapped, the page has 47 items and a count of 50, so paging by count doesn't read the skipped
    // ones again.
    page.count = entries.size();
    co_return page;
}

// Search for FAST sources, sent to the discover service instead of the content server. It asks for
// at most 40 hits whatever page size browse was given, and any failure ends in an empty page
// rather than an exception.
QCoro::Task<MediaServerPage> PlexClient::browseCloudSearch(IptvSource source, QString query) {
    try {
        const QUrl url = address(m_services.discover, QStringLiteral("/library/search"),
                                 {{QStringLiteral("query"), query},
                                  {QStringLiteral("limit"), QStringLiteral("40")},
                                  {QStringLiteral("searchTypes"), QStringLiteral("movies,tv")},
                                  {QStringLiteral("searchProviders"), QStringLiteral("PLEXAVOD")},
                                  {QStringLiteral("includeMetadata"), QStringLiteral("1")}});
        const HttpResult result = co_await m_http->get(url, headers(source));
        if (result.status > 399)
            co_return MediaServerPage::empty();
        const std::optional<Json> c = container(result);
        if (!c)
            co_return MediaServerPage::empty();
        MediaServerPage page;
        page.items = collapseSearchResults(extractMetadataList(*c), 40, source);
        page.total = page.items.size();
        co_return page;
    } catch (...) {
        co_return MediaServerPage::empty();
    }
}

// Loads one item with its cast and, for a show, its seasons. Live and FAST ids, error statuses and
// entries mapMeta rejects give no value, while an unreadable body throws.
QCoro::Task<std::optional<MediaDetails>> PlexClient::details(IptvSource source, MediaServerSession session,
                                                             QString itemId) {
    if (isLiveOrFastId(itemId))
        co_return std::nullopt;
    const QUrl url =
        address(contentBase(source, session), QStringLiteral("/library/metadata/") + segment(itemId));
    const HttpResult result = co_await m_http->get(url, headers(source));
    if (result.status >= 400)
        co_return std::nullopt;
    const std::optional<Json> c = container(result);
    if (!c)
        throw unreadable("details");
    const Json *list = field(*c, "Metadata");
    if (!list || !list->is_array() || list->empty() || !list->front().is_object())
        co_return std::nullopt;
    const Json meta = list->front();
    const std::optional<MediaItem> item = mapMeta(meta, source);
    if (!item)
        co_return std::nullopt;

    MediaDetails details = mediaDetailsOfItem(*item);
    if (const Json *roles = field(meta, "Role"); roles && roles->is_array()) {
        // The limit of 20 applies to positions in the array, so a skipped entry still uses one up.
        // The order number comes from the cast gathered so far and therefore has no gaps.
        for (std::size_t i = 0; i < roles->size() && i < 20; ++i) {
            const Json &role = (*roles)[i];
            if (!role.is_object())
                continue;
            CastMember member;
            member.name = textOf(role, "tag");
            member.character = optTextOf(role, "role");
            member.order = details.cast.size();
            details.cast.append(member);
        }
    }
    // Only shows need further requests: one for the list of seasons and then one per season, each
    // awaited in turn.
    if (textOf(meta, "type") == QLatin1String("show"))
        details.seasons = co_await fetchShowSeasons(source, itemId);
    details.updatedAt = DateTime::nowLocal(Clock::system());
    co_return details;
}

// Builds the seasons of a show with their episodes. A season whose episode request gets an error
// status is kept with an empty list, but an unreadable body throws and ends the whole details
// call.
QCoro::Task<QList<SeriesSeasonDetails>> PlexClient::fetchShowSeasons(IptvSource source, QString ratingKey) {
    QList<SeriesSeasonDetails> seasons;
    const QList<Json> entries = co_await children(source, ratingKey);
    for (const Json &entry : entries) {
        if (textOf(entry, "type") != QLatin1String("season"))
            continue;
        const QString key = textOf(entry, "ratingKey");
        if (key.isEmpty())
            continue;
        SeriesSeasonDetails season;
        season.seasonNumber = intOf(entry, "index").value_or(0);
        const QString title = textOf(entry, "title");
        season.name = title.isEmpty() ? QStringLiteral("Season %1").arg(season.seasonNumber) : title;
        season.posterUrl = absPath(source, optTextOf(entry, "thumb"));
        const QList<Json> episodes = co_await children(source, key);
        for (const Json &episode : episodes) {
            const QString episodeKey = textOf(episode, "ratingKey");
            if (textOf(episode, "type") != QLatin1String("episode") || episodeKey.isEmpty())
                continue;
            SeriesEpisodeDetails e;
            e.id = episodeKey;
            // An episode without a number takes the next place after those already gathered: with
            // two in the list it becomes 3. This happens before sorting, so it follows the
            // server's order.
            e.episodeNumber = intOf(episode, "index").value_or(season.episodes.size() + 1);
            e.seasonNumber = season.seasonNumber;
            const QString episodeTitle = textOf(episode, "title");
            e.title =
                episodeTitle.isEmpty() ? QStringLiteral("Episode %1").arg(e.episodeNumber) : episodeTitle;
            e.plot = optTextOf(episode, "summary");
            e.thumbnailUrl = absPath(source, optTextOf(episode, "thumb"));
            if (const std::optional<qint64> ms = intOf(episode, "duration"))
                e.duration = std::chrono::milliseconds(*ms);
            season.episodes.append(std::move(e));
        }
        // The stable sort leaves episodes that share a number in the order the server sent them.
        std::stable_sort(season.episodes.begin(), season.episodes.end(),
                         [](const SeriesEpisodeDetails &a, const SeriesEpisodeDetails &b) {
                             return a.episodeNumber < b.episodeNumber;
                         });
        seasons.append(std::move(season));
    }
    std::stable_sort(seasons.begin(), seasons.end(),
                     [](const SeriesSeasonDetails &a, const SeriesSeasonDetails &b) {
                         return a.seasonNumber < b.seasonNumber;
                     });
    co_return seasons;
}

// Fetches the direct children of a key: seasons for a show, episodes for a season. An error status
// gives an empty list. The thrown error names the details step because that is the call which
// leads here.
QCoro::Task<QList<Json>> PlexClient::children(IptvSource source, QString key) {
    const QUrl url = address(contentBase(source), QStringLiteral("/library/metadata/") + segment(key) +
                                                      QStringLiteral("/children"));
    const HttpResult result = co_await m_http->get(url, headers(source));
    if (result.status > 399)
        co_return QList<Json>{};
    const std::optional<Json> c = container(result);
    if (!c)
        throw unreadable("details");
    co_return objectsOf(field(*c, "Metadata"));
}

} // namespace kivo

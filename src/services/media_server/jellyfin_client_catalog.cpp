/*
 * Reads the server's catalog and turns its JSON into libraries, pages of items and full details.
 * The three public operations follow one path: keep the client alive, resolve the base address,
 * publish the artwork token, fetch, then map. An error status other than 401 gives an empty
 * result, while an answer of the wrong shape throws. mapItem is the shared step that browse and
 * details use for an item; for a series, details also walks its seasons and episodes through
 * fetchShowSeasons and children, one request after another.
 */
#include "core/json_read.h"
#include "core/uri.h"
#include "services/media_server/jellyfin_client.h"
#include "services/media_server/media_server_json.h"
#include "services/parental/adult_flag.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kivo {
namespace {

using media_json::field;
using media_json::intOf;
using media_json::objectsOf;
using media_json::optTextOf;
using media_json::realOf;
using media_json::textOf;
using media_json::textsOf;

constexpr int kMaxCast = 20;

// A provider id as an integer; nothing when missing or not a whole number.
std::optional<std::int64_t> providerNumber(const Json *ids, std::string_view key) {
    // "603" gives 603, while "tt603", an empty text or a number beyond 64 bits gives nothing,
    // because toLongLong then reports failure.
    if (!ids || !ids->is_object())
        return std::nullopt;
    const std::optional<QString> text = optTextOf(*ids, key);
    if (!text)
        return std::nullopt;
    bool ok = false;
    const qint64 n = text->trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}

// The "Items" list of an answer object (absent counts as empty); any other
// shape is a broken answer.
std::optional<QList<Json>> itemsOf(const Json &answer) {
    // Nothing and an empty list mean different things to callers: the first makes them throw
    // unreadable, the second is a valid answer without entries.
    if (!answer.is_object())
        return std::nullopt;
    const Json *items = field(answer, "Items");
    if (items && !items->is_array())
        return std::nullopt;
    return objectsOf(items);
}

} // namespace

// "Adult" is read only when no "IsAdult" is found, so an "IsAdult" of false is not overruled by
// it. The raw value goes on to resolveIsAdult, which weighs it together with the other hints.
Json JellyfinClient::adultFlag(const Json &item) {
    const Json *flag = field(item, "IsAdult");
    if (!flag)
        flag = field(item, "Adult");
    return flag ? *flag : Json();
}

// The raw server id survives in serverItemId, while the item's own id is prefixed. Throws when the
// source has no server URL, since artwork addresses need the base.
std::optional<MediaItem> JellyfinClient::mapItem(const Json &item, const IptvSource &source) const {
    const std::optional<QString> id = optTextOf(item, "Id");
    const std::optional<QString> name = optTextOf(item, "Name");
    if (!id || !name)
        return std::nullopt;
    const QString type = textOf(item, "Type");
    // Set in both branches that go on. Other types, such as "Season" or "Folder", leave here,
    // which is how browse drops entries it cannot show.
    MediaKind kind;
    if (type == QLatin1String("Series"))
        kind = MediaKind::series;
    else if (type == QLatin1String("Episode") || type == QLatin1String("Movie") ||
             type == QLatin1String("Video") || type == QLatin1String("MusicVideo"))
        kind = MediaKind::vod;
    else
        return std::nullopt;
    const bool episode = type == QLatin1String("Episode");
    const QString serverBase = base(source);
    // Source "s1" and item "42" give "jf-s1-42", so equal server ids from two sources stay apart.
    const QString prefix = idPrefix() + QLatin1Char('-') + source.id + QLatin1Char('-');

    MediaItem out(prefix + *id, *name, QString(), kind, m_isEmby ? MediaOrigin::emby : MediaOrigin::jellyfin);
    out.genres = textsOf(item, "Genres");
    out.tags = textsOf(item, "Tags");
    out.year = intOf(item, "ProductionYear");
    // An episode of 2019 with season 2, number 5 and the genres Drama, Crime and Mystery reads
    // "2019 · S2E5 · Drama, Crime". A missing season or episode number shows as 0 here but stays
    // empty in the fields set further down.
    QStringList parts;
    if (out.year)
        parts.append(QString::number(*out.year));
    if (episode)
        parts.append(QStringLiteral("S%1E%2")
                         .arg(intOf(item, "ParentIndexNumber").value_or(0))
                         .arg(intOf(item, "IndexNumber").value_or(0)));
    if (!out.genres.isEmpty())
        parts.append(out.genres.mid(0, 2).join(QStringLiteral(", ")));
    out.subtitle = parts.join(QStringLiteral(" · "));
    out.thumbnailUrl = primaryImageUrl(serverBase, *id, item);
    out.posterUrl = out.thumbnailUrl;
    // Only the first backdrop is used. The test for an empty array must precede front(), which is
    // undefined on one.
    if (const Json *backdrops = field(item, "BackdropImageTags");
        backdrops && backdrops->is_array() && !backdrops->empty())
        out.backdropUrl = serverBase + QStringLiteral("/Items/") + segment(*id) +
                          QStringLiteral("/Images/Backdrop/0?tag=") +
                          Uri::encodeComponent(json::textForm(backdrops->front()));
    // An item without a series name is grouped under its server type, for example "Movie".
    out.group = optTextOf(item, "SeriesName").value_or(type);
    // 72 000 000 000 ticks become 7 200 000 000 µs and then 7 200 000 ms, which is two hours.
    // Fractions of a millisecond are dropped.
    if (const std::optional<qint64> ticks = intOf(item, "RunTimeTicks"))
        out.duration = std::chrono::duration_cast<std::chrono::milliseconds>(ticksToDuration(*ticks));
    out.catchupDays = 0;
    // A percentage of 45 becomes 0.45, and values outside 0 to 100 are held at the ends. Without
    // the entry, progress keeps its initial value.
    if (const Json *data = field(item, "UserData"); data && data->is_object())
        if (const std::optional<double> percent = realOf(*data, "PlayedPercentage"))
            out.progress = std::clamp(*percent / 100.0, 0.0, 1.0);
    out.sourceId = source.id;
    const Json *providers = field(item, "ProviderIds");
    out.tmdbId = providerNumber(providers, "Tmdb");
    out.tvdbId = providerNumber(providers, "Tvdb");
    // Unlike the two lookups above, which check the pointer and shape inside providerNumber, this
    // one needs its own check. The id stays text because IMDb ids start with "tt".
    if (providers && providers->is_object())
        out.imdbId = optTextOf(*providers, "Imdb");
    out.plot = optTextOf(item, "Overview");
    out.rating = realOf(item, "CommunityRating");
    if (episode) {
        out.seasonNumber = intOf(item, "ParentIndexNumber");
        out.episodeNumber = intOf(item, "IndexNumber");
        // Built with the same prefix as item ids, so it equals the id that mapItem gives the
        // series itself.
        if (const std::optional<QString> series = optTextOf(item, "SeriesId"))
            out.seriesId = prefix + *series;
    }
    out.serverItemId = *id;
    if (const std::optional<QString> rating = optTextOf(item, "OfficialRating"))
        out.contentRating = rating->trimmed();
    // Has to come after the rating, genres and tags are filled in, since it takes them from the
    // item as hints.
    out.isAdult =
        resolveIsAdult(adultFlag(item), AdultHints{out.contentRating, out.genres, std::nullopt, out.tags});
    return out;
}

QCoro::Task<QList<MediaServerLibrary>> JellyfinClient::libraries(IptvSource source,
                                                                 MediaServerSession session) {
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    const QString serverBase = base(source);
    publishArtworkHeaders(source, session);
    const std::optional<Json> answer =
        co_await fetchJson(request("GET",
                                   address(serverBase, QStringLiteral("/Users/") + segment(session.userId) +
                                                           QStringLiteral("/Views")),
                                   session),
                           "libraries");
    QList<MediaServerLibrary> out;
    // An error status looks like a server without libraries; only a malformed answer or a 401 is
    // raised as an error.
    if (!answer)
        co_return out;
    const std::optional<QList<Json>> views = itemsOf(*answer);
    if (!views)
        throw unreadable("libraries");
    for (const Json &view : *views) {
        MediaServerLibrary library{textOf(view, "Id"), textOf(view, "Name"),
                                   optTextOf(view, "CollectionType")};
        // browse passes the id as "ParentId", so an entry without one could not be opened. A
        // missing name does not drop the library.
        if (!library.id.isEmpty())
            out.append(std::move(library));
    }
    co_return out;
}

QCoro::Task<MediaServerPage> JellyfinClient::browse(IptvSource source, MediaServerSession session,
                                                    int pageSize, std::optional<QString> libraryId,
                                                    MediaServerBrowseOptions options) {
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    const QString serverBase = base(source);
    publishArtworkHeaders(source, session);
    // Trimmed before use, so a search of blanks only is treated as no search at all.
    const QString search = options.search.value_or(QString()).trimmed();
    // Plain browsing includes episodes; a search is limited to films and series. The extra fields
    // asked for include the overview, genres, tags and official rating that mapItem reads.
    Query query{
        {QStringLiteral("IncludeItemTypes"),
         search.isEmpty() ? QStringLiteral("Movie,Series,Episode") : QStringLiteral("Movie,Series")},
        {QStringLiteral("Recursive"), QStringLiteral("true")},
        {QStringLiteral("Fields"),
         QStringLiteral("Overview,Genres,Tags,OfficialRating,PrimaryImageAspectRatio,BasicSyncInfo,Path,"
                        "MediaSources")},
        {QStringLiteral("ImageTypeLimit"), QStringLiteral("1")},
        {QStringLiteral("EnableImageTypes"), QStringLiteral("Primary,Backdrop,Thumb")},
        {QStringLiteral("StartIndex"), QString::number(options.startIndex)},
        {QStringLiteral("Limit"), QString::number(pageSize)},
        {QStringLiteral("SortBy"), QStringLiteral("SortName")},
        {QStringLiteral("SortOrder"), QStringLiteral("Ascending")}};
    // Without a library id the parameter is left out and the request is not limited to one
    // library.
    if (const QString library = libraryId.value_or(QString()); !library.isEmpty())
        query.append({QStringLiteral("ParentId"), library});
    if (!search.isEmpty())
        query.append({QStringLiteral("SearchTerm"), search});
    const std::optional<Json> answer = co_await fetchJson(
        request("GET",
                address(serverBase,
                        QStringLiteral("/Users/") + segment(session.userId) + QStringLiteral("/Items"),
                        query),
                session),
        "browse");
    if (!answer)
        co_return MediaServerPage::empty();
    const std::optional<QList<Json>> entries = itemsOf(*answer);
    if (!entries)
        throw unreadable("browse");
    MediaServerPage page;
    // Entries that mapItem refuses are skipped, so a page can hold fewer items than the server
    // sent.
    for (const Json &entry : *entries)
        if (std::optional<MediaItem> item = mapItem(entry, source))
            page.items.append(std::move(*item));
    // A server that ignored the limit still fills one page only.
    if (page.items.size() > pageSize)
        page.items.resize(std::max(0, pageSize));
    // The server's count covers the matches beyond this page, so it can exceed the number of items
    // here. If it is missing, the items left after the cut stand in: 30 mapped entries with a page
    // size of 20 give a total of 20.
    page.total = intOf(*answer, "TotalRecordCount").value_or(page.items.size());
    page.startIndex = options.startIndex;
    page.count = 0;
    co_return page;
}

// An error status gives nothing, whereas an answer that cannot be mapped, such as one for a
// folder, throws.
QCoro::Task<std::optional<MediaDetails>> JellyfinClient::details(IptvSource source,
                                                                 MediaServerSession session, QString itemId) {
    const std::shared_ptr<JellyfinClient> keep = keepAlive();
    const QString serverBase = base(source);
    publishArtworkHeaders(source, session);
    const std::optional<Json> answer =
        co_await fetchJson(request("GET",
                                   address(serverBase, QStringLiteral("/Users/") + segment(session.userId) +
                                                           QStringLiteral("/Items/") + segment(itemId)),
                                   session),
                           "details");
    if (!answer)
        co_return std::nullopt;
    if (!answer->is_object())
        throw unreadable("details");
    // Only a series needs more requests: one for its children and one for each season found. A
    // series with 8 seasons costs 9 on top of the first.
    QList<SeriesSeasonDetails> seasons;
    if (textOf(*answer, "Type") == QLatin1String("Series"))
        seasons = co_await fetchShowSeasons(source, session, itemId);
    const std::optional<MediaItem> item = mapItem(*answer, source);
    if (!item)
        throw UserFacingError(serviceWord() +
                              QStringLiteral(" details failed (not a film, episode or series)"));

    MediaDetails details = mediaDetailsOfItem(*item);
    if (const Json *people = field(*answer, "People"); people && people->is_array()) {
        // The limit counts the people looked at, not the actors kept: if 5 of the first 20 are
        // directors, the cast has at most 15 members.
        for (std::size_t i = 0; i < people->size() && i < std::size_t(kMaxCast); ++i) {
            const Json &person = (*people)[i];
            if (!person.is_object() || textOf(person, "Type") != QLatin1String("Actor"))
                continue;
            CastMember member;
            member.name = textOf(person, "Name");
            member.character = optTextOf(person, "Role");
            // The position among the kept actors, not in the server's list: a director followed by
            // two actors gives the orders 0 and 1.
            member.order = details.cast.size();
            details.cast.append(std::move(member));
        }
    }
    details.seasons = std::move(seasons);
    details.updatedAt = DateTime::nowLocal(*m_clock);
    co_return details;
}

// Lists the direct children of a series or a season. It takes no owner of its own, because
// details, which reaches it through fetchShowSeasons, holds one until all of these requests have
// ended.
QCoro::Task<QList<Json>> JellyfinClient::children(IptvSource source, MediaServerSession session,
                                                  QString parentId) {
    const Query query{
        {QStringLiteral("ParentId"), parentId},
        {QStringLiteral("Recursive"), QStringLiteral("false")},
        {QStringLiteral("Fields"), QStringLiteral("Overview,RunTimeTicks,PrimaryImageAspectRatio")},
        {QStringLiteral("ImageTypeLimit"), QStringLiteral("1")},
        {QStringLiteral("EnableImageTypes"), QStringLiteral("Primary,Thumb")},
        {QStringLiteral("SortBy"), QStringLiteral("IndexNumber,SortName")},
        {QStringLiteral("SortOrder"), QStringLiteral("Ascending")}};
    const std::optional<Json> answer = co_await fetchJson(
        request("GET",
                address(base(source),
                        QStringLiteral("/Users/") + segment(session.userId) + QStringLiteral("/Items"),
                        query),
                session),
        "details");
    // One failed season request therefore leaves that season without episodes and does not fail
    // the whole series.
    if (!answer)
        co_return QList<Json>{};
    std::optional<QList<Json>> entries = itemsOf(*answer);
    if (!entries)
        throw unreadable("details");
    co_return std::move(*entries);
}

QCoro::Task<QList<SeriesSeasonDetails>>
JellyfinClient::fetchShowSeasons(IptvSource source, MediaServerSession session, QString seriesId) {
    const QString serverBase = base(source);
    QList<SeriesSeasonDetails> seasons;
    // Kept in a local variable because the loop refers into it across further waits.
    const QList<Json> entries = co_await children(source, session, seriesId);
    for (const Json &entry : entries) {
        const QString seasonId = textOf(entry, "Id");
        if (textOf(entry, "Type") != QLatin1String("Season") || seasonId.isEmpty())
            continue;
        SeriesSeasonDetails season;
        // A season without a number becomes 0 and, if unnamed too, is called "Season 0".
        season.seasonNumber = intOf(entry, "IndexNumber").value_or(0);
        season.name = optTextOf(entry, "Name").value_or(QStringLiteral("Season %1").arg(season.seasonNumber));
        const QList<Json> episodes = co_await children(source, session, seasonId);
        for (const Json &episode : episodes) {
            const QString episodeId = textOf(episode, "Id");
            if (textOf(episode, "Type") != QLatin1String("Episode") || episodeId.isEmpty())
                continue;
            SeriesEpisodeDetails e;
            // The bare server id, without the prefix that mapItem puts before its ids.
            e.id = episodeId;
            // An episode without a number takes its place among those kept so far, counted from 1:
            // after two episodes it becomes 3, and "Episode 3" if it has no title.
            e.episodeNumber = intOf(episode, "IndexNumber").value_or(season.episodes.size() + 1);
            // Taken from the season being read, not from the episode's own "ParentIndexNumber", so
            // an episode always matches the season that holds it.
            e.seasonNumber = season.seasonNumber;
            e.title = optTextOf(episode, "Name").value_or(QStringLiteral("Episode %1").arg(e.episodeNumber));
            e.plot = optTextOf(episode, "Overview");
            e.thumbnailUrl = primaryImageUrl(serverBase, episodeId, episode);
            if (const std::optional<qint64> ticks = intOf(episode, "RunTimeTicks"))
                e.duration = ticksToDuration(*ticks);
            season.episodes.append(std::move(e));
        }
        // Sorted again because a number filled in above need not fit the server's order. The sort
        // is stable, so episodes with equal numbers stay in the order they arrived.
        std::stable_sort(season.episodes.begin(), season.episodes.end(),
                         [](const SeriesEpisodeDetails &a, const SeriesEpisodeDetails &b) {
                             return a.episodeNumber < b.episodeNumber;
                         });
        season.posterUrl = primaryImageUrl(serverBase, seasonId, entry);
        seasons.append(std::move(season));
    }
    // Seasons numbered 0 come first, and those with equal numbers keep the server's order.
    std::stable_sort(seasons.begin(), seasons.end(),
                     [](const SeriesSeasonDetails &a, const SeriesSeasonDetails &b) {
                         return a.seasonNumber < b.seasonNumber;
                     });
    co_return seasons;
}

} // namespace kivo

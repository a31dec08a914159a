/*
 * Follows a Plex watchlist from raw JSON entries to the items a user sees. Entries are parsed into
 * hits, PlexAccountClient fetches them page by page, and each hit then becomes a matching local
 * item or a placeholder. Stored placeholders are later relinked when a local match or a FAST
 * source turns up. FakeDiscover plays the remote service for the paging and failure tests, while
 * TableLookup plays the local library for the matching tests, which need no HTTP.
 */
#include "plex_test_support.h"
#include "services/media_server/plex_account_client.h"
#include "services/media_server/plex_watchlist_match.h"
#include "support/run_task.h"

#include <QHash>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

QByteArray bodyOf(const Json &value) {
    return QByteArray::fromStdString(value.dump());
}

// The number goes into both key and title, so a test can tell from "m0" which entry came first.
Json movie(int i) {
    return Json{
        {"type", "movie"}, {"ratingKey", "m" + std::to_string(i)}, {"title", "Film " + std::to_string(i)}};
}

// The discover service's watchlist over a fixed list of entries, paged by
// the request's start and size.
struct FakeDiscover {
    FakeHttpServer server;
    // Shared with the route handler, so entries a test adds after construction are served too.
    std::shared_ptr<std::vector<Json>> entries = std::make_shared<std::vector<Json>>();

    FakeDiscover() {
        // The handler captures this copy of the pointer rather than the object, so it does not
        // depend on where the struct lives.
        auto all = entries;
        server.route(
            "GET", QStringLiteral("/library/sections/watchlist/all"), [all](const RecordedRequest &req) {
                // The comparison is exact, so a token sent with its surrounding blanks would get a
                // 401.
                if (req.header("X-Plex-Token") != "acct-watch-token")
                    return FakeResponse::withStatus(401);
                const qsizetype start = req.queryValue(QStringLiteral("X-Plex-Container-Start")).toLongLong();
                const qsizetype size = req.queryValue(QStringLiteral("X-Plex-Container-Size")).toLongLong();
                Json page = Json::array();
                // A start past the end gives an empty page, and the last page may be short. With
                // 150 entries, start 100 and size 100 give 50.
                for (qsizetype i = start; i < qsizetype(all->size()) && i < start + size; ++i)
                    page.push_back((*all)[std::size_t(i)]);
                // The size reported is that of this page, not of the whole list.
                return FakeResponse::json(
                    bodyOf(Json{{"MediaContainer", {{"size", page.size()}, {"Metadata", page}}}}));
            });
    }
    PlexWebServices services() const {
        PlexWebServices s = PlexWebServices::defaults();
        s.discover = server.baseUrl();
        // The path is there on purpose: the expected Origin and Referer hold just scheme and host,
        // so the client has to cut "/desktop" off.
        s.webApp = QStringLiteral("http://web.plex.test/desktop");
        return s;
    }
    QList<QPair<qsizetype, qsizetype>> pages() const {
        QList<QPair<qsizetype, qsizetype>> out;
        for (const RecordedRequest &req : server.requests())
            out.append({req.queryValue(QStringLiteral("X-Plex-Container-Start")).toLongLong(),
                        req.queryValue(QStringLiteral("X-Plex-Container-Size")).toLongLong()});
        return out;
    }
};

// A lookup over a table: by TMDB id, IMDb id, else by exact title and year.
struct TableLookup {
    QList<MediaItem> items;
    // Counts lookups. It is mutable because lookup() is const and its lambda increments the
    // counter through this.
    mutable int asked = 0;

    // The returned function points back at this table, so the table must outlive it.
    PlexWatchlistLookup lookup() const {
        return [this](const SimklIds &ids, const std::optional<QString> &title,
                      std::optional<std::int64_t> year) -> std::optional<MediaItem> {
            ++asked;
            // The ids are tried over the whole table before any title, so an id match wins over an
            // earlier item with the same title. Testing ids.tmdb first keeps two missing ids from
            // counting as equal.
            for (const MediaItem &item : items)
                if ((ids.tmdb && item.tmdbId == ids.tmdb) || (ids.imdb && item.imdbId == ids.imdb))
                    return item;
            // Without a year the title alone decides. With one, the item must carry the same year.
            for (const MediaItem &item : items)
                if (title && item.title == *title && (!year || item.year == year))
                    return item;
            return std::nullopt;
        };
    }
};

// The "4k" tag lets tests see that a match keeps the tags the item already had.
MediaItem local(const char *id, const char *title, std::optional<std::int64_t> tmdb = {}) {
    MediaItem item(QString::fromLatin1(id), QString::fromLatin1(title), QStringLiteral("http://iptv/x.mkv"),
                   MediaKind::vod, MediaOrigin::iptvXtream);
    item.tmdbId = tmdb;
    item.sourceId = QStringLiteral("xt");
    item.tags = {QStringLiteral("4k")};
    return item;
}

// Whatever is not passed stays at its default, so such a hit is a film unless the test sets
// isShow.
PlexWatchlistHit hit(const char *key, const char *title, std::optional<std::int64_t> tmdb = {},
                     std::optional<DateTime> at = {}) {
    PlexWatchlistHit h;
    h.ratingKey = QString::fromLatin1(key);
    h.title = QString::fromLatin1(title);
    h.tmdbId = tmdb;
    h.watchlistedAt = at;
    return h;
}

// The FAST source placeholders are bound to; its id shows up as their sourceId.
IptvSource fastOne() {
    IptvSource s(QStringLiteral("fast1"), QStringLiteral("Plex Live TV"), IptvSourceType::plex, DateTime());
    s.username = QStringLiteral("plex-fast");
    return s;
}

QStringList itemIdsOf(const QList<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &item : items)
        out.append(item.id);
    return out;
}

PlexWebServices web() {
    PlexWebServices s = PlexWebServices::defaults();
    s.webApp = QStringLiteral("http://web.plex.test");
    return s;
}

} // namespace

// An episode stands for its show, so key and title come from the grandparent fields. Keys and
// titles are trimmed. An episode with a blank show title, a season, a person and a film without a
// key give no hit, which the rows express with an empty key.
TEST(PlexWatchlist, EntriesBecomeHitsOfFilmsAndShows) {
    const struct {
        Json entry;
        std::optional<QString> key;
        const char *title;
        bool show;
    } rows[] = {
        {Json{{"type", "movie"}, {"ratingKey", " 5d7 "}, {"title", " Heat "}, {"year", 1995}},
         QStringLiteral("5d7"), "Heat", false},
        {Json{{"type", "episode"},
              {"ratingKey", "ep1"},
              {"title", "Pilot"},
              {"grandparentRatingKey", "sh1"},
              {"grandparentTitle", "The Show"}},
         QStringLiteral("sh1"), "The Show", true},
        {Json{{"type", "episode"}, {"ratingKey", "ep1"}, {"title", "Pilot"}, {"grandparentTitle", "  "}},
         std::nullopt, "", false},
        {Json{{"type", "season"}, {"ratingKey", "s1"}, {"title", "Season 1"}}, std::nullopt, "", false},
        {Json{{"type", "person"}, {"ratingKey", "p1"}, {"title", "Someone"}}, std::nullopt, "", false},
        {Json{{"type", "movie"}, {"title", "No key"}}, std::nullopt, "", false},
    };
    for (const auto &row : rows) {
        const std::optional<PlexWatchlistHit> h = PlexAccountClient::watchlistHitFromMeta(row.entry);
        // Fatal, because the checks below read through the optional on the strength of it.
        ASSERT_EQ(h.has_value(), row.key.has_value()) << row.entry.dump();
        if (!h)
            continue;
        EXPECT_EQ(h->ratingKey, *row.key);
        EXPECT_EQ(h->title, row.title);
        EXPECT_EQ(h->isShow, row.show);
    }

    // The show has a relative thumb, which is passed over for the absolute parentThumb. Among the
    // Guid entries the last of each kind counts. addedAt is in seconds, so 1'700'000'000 becomes
    // 1'700'000'000'000 ms.
    const Json full{{"type", "episode"},
                    {"grandparentRatingKey", "sh9"},
                    {"grandparentTitle", "Show"},
                    {"thumb", "/relative.jpg"},
                    {"parentThumb", "https://img/season.jpg"},
                    {"Guid", Json::array({{{"id", "tmdb://12"}},
                                          {{"id", "imdb://tt01"}},
                                          {{"id", "tmdb://x"}},
                                          {{"id", "imdb://tt02"}}})},
                    {"addedAt", 1'700'000'000}};
    const PlexWatchlistHit h = *PlexAccountClient::watchlistHitFromMeta(full);
    EXPECT_FALSE(h.tmdbId) << "a later id that is no number replaces the earlier";
    EXPECT_EQ(h.imdbId, "tt02");
    EXPECT_EQ(h.thumb, "https://img/season.jpg");
    EXPECT_EQ(h.watchlistedAt, DateTime::fromMsSinceEpoch(1'700'000'000'000));

    // Values up to 20'000'000'000 are read as seconds and multiplied by 1000; one more and the
    // number is taken as milliseconds already. Zero and negative values give no date.
    const struct {
        Json when;
        std::optional<std::int64_t> ms;
    } times[] = {{Json(20'000'000'000LL), 20'000'000'000'000LL},
                 {Json(20'000'000'001LL), 20'000'000'001LL},
                 {Json(0), std::nullopt},
                 {Json(-5), std::nullopt}};
    for (const auto &row : times) {
        Json entry = movie(1);
        entry["watchlistedAt"] = row.when;
        // Were addedAt used as a fallback for a bad watchlistedAt, the last two rows would show
        // 5000 ms instead of no date.
        entry["addedAt"] = 5;
        const PlexWatchlistHit t = *PlexAccountClient::watchlistHitFromMeta(entry);
        EXPECT_EQ(t.watchlistedAt ? std::optional<std::int64_t>(t.watchlistedAt->msSinceEpoch())
                                  : std::nullopt,
                  row.ms)
            << row.when.dump();
    }
    // A relative thumb cannot be loaded without a server, and the absolute art is not taken in its
    // place.
    Json relative = movie(2);
    relative["thumb"] = "/library/metadata/2/thumb";
    relative["art"] = "https://img/art.jpg";
    EXPECT_FALSE(PlexAccountClient::watchlistHitFromMeta(relative)->thumb);
}

TEST(PlexWatchlist, PagesFollowTheRawEntriesUpTo500Hits) {
    FakeDiscover discover;
    // The first 50 entries are people: 450 hits after five pages, then 50 more are asked.
    for (int i = 0; i < 50; ++i)
        discover.entries->push_back(Json{{"type", "person"}, {"ratingKey", "p"}, {"title", "P"}});
    for (int i = 0; i < 600; ++i)
        discover.entries->push_back(movie(i));
    PlexAccountClient client(createPlatformHttpClient(), discover.services());
    const QList<PlexWatchlistHit> hits =
        runTask(client.fetchWatchlist(QStringLiteral(" acct-watch-token "), "cid"));
    EXPECT_EQ(hits.size(), 500);
    EXPECT_EQ(hits.first().ratingKey, "m0");
    // The start counts raw entries, not hits. The first page gives 50 hits and the next four 100
    // each, so after 500 entries there are 450 hits and the sixth request asks for the 50 still
    // open. The 100 entries left over show that the limit ended the run, not the end of the list.
    EXPECT_EQ(discover.pages(), (QList<QPair<qsizetype, qsizetype>>{
                                    {0, 100}, {100, 100}, {200, 100}, {300, 100}, {400, 100}, {500, 50}}));
    const RecordedRequest first = discover.server.requests().first();
    // Compared as raw text, so the order of the parameters is fixed as well.
    EXPECT_EQ(first.rawQuery, "includeCollections=0&includeExternalMedia=1&X-Plex-Container-Start=0&"
                              "X-Plex-Container-Size=100");
    EXPECT_EQ(first.header("X-Plex-Provider-Version"), "6.5.0");
    EXPECT_EQ(first.header("X-Plex-Model"), "hosted");
    EXPECT_EQ(first.header("Origin"), "http://web.plex.test");
    EXPECT_EQ(first.header("Referer"), "http://web.plex.test/");
    EXPECT_EQ(first.header("X-Plex-Provides"), "player");

    // A page of 100 with one season gives 99 hits and still pages on.
    FakeDiscover second;
    for (int i = 0; i < 150; ++i)
        second.entries->push_back(i == 10 ? Json{{"type", "season"}, {"ratingKey", "s"}, {"title", "S"}}
                                          : movie(i));
    PlexAccountClient other(createPlatformHttpClient(), second.services());
    EXPECT_EQ(runTask(other.fetchWatchlist(QStringLiteral("acct-watch-token"), "cid")).size(), 149);
    // The second page brings 50 of the 100 entries asked for, which ends the paging without a
    // third request.
    EXPECT_EQ(second.pages(), (QList<QPair<qsizetype, qsizetype>>{{0, 100}, {100, 100}}));

    // A blank token gives an empty list without asking the server, so the request count stays at
    // 2.
    EXPECT_TRUE(runTask(other.fetchWatchlist(QStringLiteral("  "), "cid")).isEmpty());
    EXPECT_EQ(second.server.requestCount(), 2);
}

TEST(PlexWatchlist, FailedPagesAndOddBodiesThrow) {
    FakeDiscover discover;
    for (int i = 0; i < 120; ++i)
        discover.entries->push_back(movie(i));
    PlexAccountClient client(createPlatformHttpClient(), discover.services());
    // Starts the fetch, waits until its state says done and returns the error text. A fetch that
    // succeeds gives "<no error>", which fails the comparisons below.
    const auto failure = [&](QString token) {
        auto run = start(client.fetchWatchlist(std::move(token), "cid"));
        runUntil([&] { return run->done; });
        return messageOf(run->error);
    };
    EXPECT_EQ(failure(QStringLiteral("wrong-token")), "Plex watchlist failed (401)");
    // Registering the same path again replaces the paged handler, so from here on the token is no
    // longer checked.
    discover.server.route("GET", QStringLiteral("/library/sections/watchlist/all"),
                          FakeResponse::text("<html/>"));
    EXPECT_EQ(failure(QStringLiteral("acct-watch-token")), "Plex watchlist failed (unreadable answer)");
    // Only a container, with its entries or its size, is an answer.
    for (const char *odd : {"[1,2,3]", R"({"MediaContainer":"none"})", R"({"MediaContainer":{"Metadata":7}})",
                            R"({"MediaContainer":{}})"}) {
        discover.server.route("GET", QStringLiteral("/library/sections/watchlist/all"),
                              FakeResponse::json(odd));
        EXPECT_EQ(failure(QStringLiteral("acct-watch-token")), "Plex watchlist failed (unreadable answer)")
            << odd;
    }
    // A size of 0 without Metadata is a valid empty watchlist, unlike the container with neither
    // field above.
    discover.server.route("GET", QStringLiteral("/library/sections/watchlist/all"),
                          FakeResponse::json(R"({"MediaContainer":{"size":0}})"));
    EXPECT_TRUE(runTask(client.fetchWatchlist(QStringLiteral("acct-watch-token"), "cid")).isEmpty());

    // The parser also takes a page whose Metadata stands at the top level, without a container.
    EXPECT_TRUE(
        PlexAccountClient::parseWatchlistPage(Json{{"Metadata", Json::array({movie(1)})}}).hits.size() == 1);
    // The count includes the bare number 1, which is no entry object. Paging needs this raw count,
    // or the next start would fall short.
    EXPECT_EQ(PlexAccountClient::parseWatchlistPage(
                  Json{{"MediaContainer", {{"Metadata", Json::array({1, movie(2)})}}}})
                  .entries,
              2);
}

// Without a source the placeholder has no play address, origin or server item to play from, so it
// is not playable. With a FAST source it gains the source id, the rating key as server item id and
// the web headers, and that makes it playable. The date added to the watchlist is kept in
// lastWatchedAt.
TEST(PlexWatchlist, PlaceholdersWithAndWithoutAFastSource) {
    PlexWatchlistHit h = hit("5d77", "Heat", 949, DateTime::fromMsSinceEpoch(1000));
    h.isShow = true;
    h.year = 1995;
    h.imdbId = QStringLiteral("tt0113277");
    h.thumb = QStringLiteral("https://img/heat.jpg");

    const MediaItem loose = plexWatchlistShell(h, std::nullopt, web());
    EXPECT_EQ(loose.id, "plex-watchlist:5d77");
    EXPECT_EQ(loose.title, "Heat");
    EXPECT_TRUE(loose.playUrl.isEmpty());
    EXPECT_EQ(loose.kind, MediaKind::series);
    EXPECT_EQ(loose.origin, MediaOrigin::url);
    EXPECT_FALSE(loose.sourceId);
    EXPECT_FALSE(loose.serverItemId);
    EXPECT_TRUE(loose.httpHeaders.isEmpty());
    EXPECT_EQ(loose.posterUrl, "https://img/heat.jpg");
    EXPECT_EQ(loose.thumbnailUrl, "https://img/heat.jpg");
    EXPECT_EQ(loose.lastWatchedAt, DateTime::fromMsSinceEpoch(1000));
    EXPECT_EQ(loose.tmdbId, 949);
    EXPECT_EQ(loose.imdbId, "tt0113277");
    EXPECT_EQ(loose.year, 1995);
    EXPECT_EQ(loose.tags, QStringList{"plex-watchlist"});
    EXPECT_FALSE(loose.isAdult);
    EXPECT_FALSE(isPlexWatchlistPlayable(loose));

    const MediaItem bound = plexWatchlistShell(h, fastOne(), web());
    EXPECT_EQ(bound.origin, MediaOrigin::plex);
    EXPECT_EQ(bound.sourceId, "fast1");
    EXPECT_EQ(bound.serverItemId, "5d77");
    EXPECT_EQ(bound.httpHeaders,
              (StringMap{{"Origin", "http://web.plex.test"}, {"Referer", "http://web.plex.test/"}}));
    EXPECT_TRUE(isPlexWatchlistPlayable(bound));

    // No thumb means no poster at all rather than an empty address, and a hit not marked as a show
    // becomes a film.
    PlexWatchlistHit bare = hit("x", "Bare");
    EXPECT_FALSE(plexWatchlistShell(bare, std::nullopt, web()).posterUrl);
    EXPECT_EQ(plexWatchlistShell(bare, std::nullopt, web()).kind, MediaKind::vod);
}

TEST(PlexWatchlist, HitsResolveToLocalItemsOrPlaceholdersInWatchlistOrder) {
    TableLookup table;
    MediaItem heat = local("xt-heat", "Heat", 949);
    // The watchlist tag is already present and first. The result lists it once, after "4k", so
    // resolving again does not pile up tags.
    heat.tags = {QStringLiteral("plex-watchlist"), QStringLiteral("4k")};
    table.items = {heat, local("xt-alien", "Alien")};
    const DateTime yesterday = DateTime::fromMsSinceEpoch(1'765'000'000'000);
    const DateTime lastYear = DateTime::fromMsSinceEpoch(1'735'000'000'000);
    PlexWatchlistHit alien = hit("a1", "Alien", std::nullopt, lastYear);
    alien.thumb = QStringLiteral("https://img/alien.jpg");
    // "Heat" matches by TMDB id and "Alien" by title. "Heat again" has the same id 949, leads to
    // the same local item and is dropped. The last two match nothing and become placeholders.
    const QList<PlexWatchlistHit> hits{hit("h1", "Heat", 949, yesterday), alien, hit("h2", "Heat again", 949),
                                       hit("z", "apple"), hit("b", "Banana")};
    const QList<MediaItem> items =
        runTask(resolvePlexWatchlistItemsAsync(hits, std::nullopt, table.lookup(), web()));
    // Dated hits come first, newest ahead, and undated ones follow. Banana stands before apple,
    // the reverse of both their input order and a title order that ignores case.
    EXPECT_EQ(itemIdsOf(items), (QStringList{"xt-heat", "xt-alien", "plex-watchlist:b", "plex-watchlist:z"}));
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].tags, (QStringList{"4k", "plex-watchlist"}));
    EXPECT_EQ(items[0].lastWatchedAt, yesterday);
    EXPECT_EQ(items[0].playUrl, "http://iptv/x.mkv");
    // The local item has no poster of its own, so the hit's thumb fills both picture fields.
    EXPECT_EQ(items[1].posterUrl, "https://img/alien.jpg");
    EXPECT_EQ(items[1].thumbnailUrl, "https://img/alien.jpg");
    EXPECT_EQ(items[1].tags, (QStringList{"4k", "plex-watchlist"}));
    // One lookup for each hit, including the one later dropped as a duplicate.
    EXPECT_EQ(table.asked, 5);

    // Many hits still resolve, one each, across the yields.
    QList<PlexWatchlistHit> many;
    // Titles are padded to two digits, so 7 gives "T07". The temporary byte arrays live until the
    // append is done, and hit copies their text before that.
    for (int i = 0; i < 40; ++i)
        many.append(hit(QByteArray::number(i).constData(),
                        QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0')).toLatin1().constData()));
    // A null lookup is allowed and matches nothing, so all 40 hits become placeholders bound to
    // the FAST source.
    EXPECT_EQ(runTask(resolvePlexWatchlistItemsAsync(many, fastOne(), nullptr, web())).size(), 40);
}

TEST(PlexWatchlist, RelinkMatchesOrBindsOnlyUnplayablePlaceholders) {
    const PlexWatchlistHit heatHit = hit("h1", "Heat", 949, DateTime::fromMsSinceEpoch(5000));
    const MediaItem heatShell = plexWatchlistShell(heatHit, std::nullopt, web());
    const MediaItem boundShell = plexWatchlistShell(hit("b1", "Bound"), fastOne(), web());
    MediaItem unrelated = local("xt-other", "Other");
    // This placeholder has an id without the usual prefix, so its rating key can be found only in
    // serverItemId. It has no source and is therefore still unplayable.
    MediaItem oddShell = plexWatchlistShell(hit("k9", "Odd"), std::nullopt, web());
    oddShell.id = QStringLiteral("custom-odd");
    oddShell.serverItemId = QStringLiteral("k9");
    // The Heat placeholder is stored twice, at both ends of the list, to show when duplicates are
    // removed.
    const auto stored = std::make_shared<const std::vector<MediaItem>>(
        std::vector<MediaItem>{heatShell, boundShell, unrelated, oddShell, heatShell});

    // Nothing matches and no FAST source: the very same list comes back.
    TableLookup empty;
    // Comparing shared pointers checks for the same object, not equal contents. The list keeps its
    // duplicate here, so without a change to make there is no clean-up either.
    EXPECT_EQ(runTask(relinkPlexWatchlistItemsAsync(stored, std::nullopt, empty.lookup(), web())), stored);
    const auto none = std::make_shared<const std::vector<MediaItem>>();
    // An empty list also comes back as the same object, even with a FAST source at hand.
    EXPECT_EQ(runTask(relinkPlexWatchlistItemsAsync(none, fastOne(), empty.lookup(), web())), none);

    // A local item appeared: the placeholder becomes it; the bound one stays.
    TableLookup table;
    MediaItem heat = local("xt-heat", "Heat", 949);
    heat.posterUrl = QStringLiteral("https://local/heat.jpg");
    // "Bound" would match the bound placeholder by title. That placeholder is already playable, so
    // it must not be looked up or replaced.
    table.items = {heat, local("xt-bound", "Bound")};
    const PlexWatchlistItems relinked =
        runTask(relinkPlexWatchlistItemsAsync(stored, std::nullopt, table.lookup(), web()));
    ASSERT_NE(relinked, stored);
    QStringList ids;
    for (const MediaItem &item : *relinked)
        ids.append(item.id);
    // Five stored items become four: both Heat placeholders turn into "xt-heat" and the second is
    // dropped. The others keep their places.
    EXPECT_EQ(ids, (QStringList{"xt-heat", "plex-watchlist:b1", "xt-other", "custom-odd"}));
    // The date comes over from the placeholder, while the poster stays the local item's own.
    EXPECT_EQ((*relinked)[0].lastWatchedAt, DateTime::fromMsSinceEpoch(5000));
    EXPECT_EQ((*relinked)[0].tmdbId, 949);
    EXPECT_EQ((*relinked)[0].posterUrl, "https://local/heat.jpg");
    EXPECT_EQ((*relinked)[0].tags, (QStringList{"4k", "plex-watchlist"}));

    // No match but a FAST source: the placeholders bind to it by their rating key.
    const PlexWatchlistItems bound =
        runTask(relinkPlexWatchlistItemsAsync(stored, fastOne(), empty.lookup(), web()));
    ASSERT_NE(bound, stored);
    ASSERT_EQ(bound->size(), 4u);
    // The loose placeholder had no serverItemId, so the key "h1" is taken from its id,
    // "plex-watchlist:h1".
    EXPECT_EQ((*bound)[0].serverItemId, "h1");
    EXPECT_EQ((*bound)[0].sourceId, "fast1");
    EXPECT_EQ((*bound)[0].origin, MediaOrigin::plex);
    EXPECT_TRUE(isPlexWatchlistPlayable((*bound)[0]));
    // Binding leaves the id as it was and uses the key from serverItemId, since this id has no
    // prefix to cut.
    EXPECT_EQ((*bound)[3].id, "custom-odd");
    EXPECT_EQ((*bound)[3].serverItemId, "k9");
    EXPECT_EQ((*bound)[3].httpHeaders,
              (StringMap{{"Origin", "http://web.plex.test"}, {"Referer", "http://web.plex.test/"}}));
    // An ordinary item in the list is not a placeholder, so it keeps its own source instead of
    // being bound.
    EXPECT_EQ((*bound)[2].id, "xt-other");
    EXPECT_EQ((*bound)[2].sourceId, "xt");
}

/*
 * Feeds small JSON catalogues to the parser and compares the rows, series details and root fields
 * that come back, without a server or a network. The helpers below build a client profile, run one
 * parse under the source id "src" and pick rows out of the result. Two inputs besides the JSON
 * steer the outcome: the profile decides which entries the gates let through, and the document
 * location decides how relative and local addresses are read. Rows come back in `items`, while
 * seasons, cast and plot sit in `details` under the row's id, so many tests look in both places.
 */
#include "services/catalog/custom_catalog_client.h"

#include "core/errors.h"
#include "services/ingest/vod_ingest_plan.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

// With no device facts given, the profile stands for a Windows desktop that has torrents and
// downloads. That is why magnet addresses and entries requiring "offline" survive in the tests
// that use it.
CatalogClientProfile desktop() { return catalogClientProfileForDevice(QStringLiteral("2.4.1")); }
// These facts give a television profile with an empty capability list, so anything needing
// torrents or downloads is gated out. Its app version equals the desktop one, which leaves
// platform and capabilities as the causes of a differing result.
CatalogClientProfile tizenTv() {
    return catalogClientProfileForDevice(QStringLiteral("2.4.1"), {CatalogHostKind::tizen, true, false});
}

// Each call makes its own client, so nothing remembered from one document can reach the next.
// Passing `std::nullopt` as the profile is different from leaving it out: it switches the gates
// off, whereas the default applies the desktop ones. With the default location, relative addresses
// come back unresolved.
CustomCatalogParseResult parseDoc(const QByteArray &json, std::optional<CatalogClientProfile> profile = desktop(),
                                  CatalogDocumentLocation location = {}) {
    CustomCatalogClient client;
    return client.parse(QString::fromUtf8(json), std::nullopt, std::move(profile), QStringLiteral("src"),
                        std::move(location));
}

// Keeps the order of the rows, so a comparison with a list checks the sequence as well as the
// membership.
QStringList rowIds(const std::vector<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &item : items)
        out.append(item.id);
    return out;
}

// The pointer goes into the caller's vector and lasts only as long as that vector is neither
// changed nor destroyed. A null result means no such row. The tests dereference it directly, so
// they look up ids that they have just compared.
const MediaItem *rowById(const std::vector<MediaItem> &items, const QString &id) {
    for (const MediaItem &item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

} // namespace

TEST(CatalogRootTest, RootShapesAndErrors) {
    // A bare array counts as a version 1 catalogue with no query endpoints. The trailing 7 is not
    // an object and is passed over, so it is missing from `itemCount` too: three elements give a
    // count of 2.
    const CustomCatalogParseResult list =
        parseDoc(R"([{"title":"A","url":"https://v.test/a.mp4"},{"title":"B","url":"https://v.test/b.mp4"},7])");
    EXPECT_EQ(list.items.size(), 2u);
    EXPECT_EQ(list.version, 1);
    EXPECT_FALSE(list.isQueryApi());
    EXPECT_EQ(list.itemCount, 2);

    // A version 2 root may leave out its entries, because clients page through them. The count
    // then stays empty instead of becoming 0, which would claim that the catalogue holds nothing.
    // A stated count, 9 in the last case, is taken over.
    const CustomCatalogParseResult queryRoot = parseDoc(R"({"version":2,"name":"Q"})");
    EXPECT_TRUE(queryRoot.items.empty());
    EXPECT_TRUE(queryRoot.isQueryApi());
    EXPECT_FALSE(queryRoot.itemCount);
    EXPECT_EQ(parseDoc(R"({"version":2,"itemCount":9})").itemCount, 9);

    // A null `items` counts as absent, so the reader goes on to `entries`. `"vast":false` yields
    // no address instead of failing, and the guide address is kept just as written, since this
    // parse was given no location to resolve it against.
    const CustomCatalogParseResult entries =
        parseDoc(R"({"items":null,"entries":[{"title":"E","playUrl":"https://v.test/e.m3u8"}],"vast":false,)"
                 R"("epg":"guide.xml","sources":[{"id":"kids"}]})");
    EXPECT_EQ(rowIds(entries.items).size(), 1);
    EXPECT_FALSE(entries.vastUrl);
    EXPECT_EQ(entries.epgUrl, QStringLiteral("guide.xml"));
    ASSERT_EQ(entries.namedSources.size(), 1);
    // The guide is resolved against the folder of the catalogue: "guide.xml" beside
    // /lists/catalog.json becomes /lists/guide.xml. An absolute address is trimmed and otherwise
    // kept, and a blank one gives no address at all, not the address of the catalogue.
    EXPECT_EQ(resolveCatalogEpgUrl(entries.epgUrl, QStringLiteral("https://c.test/lists/catalog.json")),
              QStringLiteral("https://c.test/lists/guide.xml"));
    EXPECT_EQ(resolveCatalogEpgUrl(QStringLiteral(" http://g.test/x.xml "), QStringLiteral("https://c.test/")),
              QStringLiteral("http://g.test/x.xml"));
    EXPECT_FALSE(resolveCatalogEpgUrl(QStringLiteral("  "), QStringLiteral("https://c.test/")));
    EXPECT_EQ(parseDoc(R"({"ads":{"vastUrl":" https://ads.test/t "}})").vastUrl, QStringLiteral("https://ads.test/t"));

    // Kinds of the whole document fail it, wherever they stand.
    for (const char *body : {R"({"items":{}})", R"("x")", R"({"name":5})", R"({"itemCount":"3"})",
                             R"([{"title":"A","url":"https://v.test/a","year":"2020"}])",
                             R"([{"title":"A","url":"https://v.test/a","id":5}])",
                             R"([{"title":"S","kind":"series","seasons":[{"episodes":[{"title":7}]}]}])",
                             R"([{"title":"A","url":"https://v.test/a","cast":[{"name":"X","order":"1"}]}])"})
        EXPECT_THROW(parseDoc(body), DecodeError) << body;
    // An entry the gates leave out is never read further.
    EXPECT_NO_THROW(parseDoc(R"([{"title":"A","url":"https://v.test/a","platforms":"tizen","year":"x"}])"));
}

TEST(CatalogRootTest, RootGatesStopTheCatalogue) {
    // The profile reports app version 2.4.1, which is below the demanded 3.0.0. Root gates raise
    // an exception for the whole document, unlike entry gates, which leave out a single entry.
    EXPECT_THROW(parseDoc(R"({"min_version":"3.0.0","items":[]})"), CatalogMinVersionException);
    EXPECT_THROW(parseDoc(R"({"platforms":"tizen","items":[]})"), CatalogUnsupportedException);
    // The same document passes once no profile is given, as there is then no platform to hold
    // against "tizen".
    EXPECT_NO_THROW(parseDoc(R"({"platforms":"tizen","items":[]})", std::nullopt));
    // Caught by hand because the kind of mismatch matters here, not only the exception type. "p2p"
    // is another word for the torrents capability, which the television profile lacks, so the
    // cause must be reported as a capability and not as a platform.
    try {
        parseDoc(R"({"requires":"p2p"})", tizenTv());
        ADD_FAILURE() << "no failure";
    } catch (const CatalogUnsupportedException &e) {
        EXPECT_EQ(e.mismatch(), CatalogClientMismatch::capability);
    }
}

TEST(CatalogRootTest, NamedSourceAndEntryGatesLeaveEntriesOut) {
    // Entries "a" and episode 1 carry no gate of their own but name the source "tv-only", whose
    // platform rule then applies to them. The others are held back by a stated requirement or by a
    // magnet address, which needs torrents without saying so.
    const QByteArray doc = R"({"sources":[{"id":"tv-only","platforms":"tizen"},{"id":"open"}],"items":[
        {"id":"a","title":"A","url":"https://v.test/a","source":"tv-only"},
        {"id":"b","title":"B","url":"https://v.test/b"},
        {"id":"c","title":"C","url":"https://v.test/c","source":"open","requires":"offline"},
        {"id":"d","title":"D","url":"magnet:?xt=urn:btih:d"},
        {"id":"e","title":"E","kind":"series","seasons":[{"season":1,"episodes":[
            {"episode":1,"url":"https://v.test/e1","source":"tv-only"},
            {"episode":2,"url":"https://v.test/e2"},
            {"episode":3,"url":"magnet:?xt=urn:btih:e3"},
            {"episode":4}]}]}]})";
    // The desktop loses "a" through its source. It keeps "c", because "offline" is met by its
    // downloads capability, and "d", because it can play torrents.
    const CustomCatalogParseResult onDesktop = parseDoc(doc);
    EXPECT_EQ(rowIds(onDesktop.items), (QStringList{"b", "c", "d", "e"}));
    const QList<SeriesEpisodeDetails> episodes = onDesktop.details.value("e").seasons.value(0).episodes;
    ASSERT_EQ(episodes.size(), 3);
    // Episode 1 went with its source, so the list now starts at episode 2. Positions in the list
    // therefore don't match episode numbers.
    EXPECT_EQ(episodes[0].episodeNumber, 2);

    // On the television the outcome turns round: "a" is allowed, while "c" lacks downloads and "d"
    // lacks torrents. The series "e" stays although one of its episodes is dropped.
    const CustomCatalogParseResult onTv = parseDoc(doc, tizenTv());
    EXPECT_EQ(rowIds(onTv.items), (QStringList{"a", "b", "e"}));
    const QList<SeriesEpisodeDetails> tvEpisodes = onTv.details.value("e").seasons.value(0).episodes;
    ASSERT_EQ(tvEpisodes.size(), 3) << "the torrent episode is dropped, the listing without address stays";
    // An episode without an id gets one from the series id, season and episode number: "e", 1 and
    // 4 give "e-s1e4".
    EXPECT_EQ(tvEpisodes[2].id, QStringLiteral("e-s1e4"));
    EXPECT_FALSE(tvEpisodes[2].playUrl);
}

TEST(CatalogItemTest, RowsFromItems) {
    // The first three entries give no row: one has a blank title, one has no address, and the
    // third has an empty `playUrl`, which hides the filled `url` because the key is present. That
    // leaves two rows out of five entries.
    const CustomCatalogParseResult result = parseDoc(R"([
        {"title":"  ","url":"https://v.test/x"},
        {"title":"No address"},
        {"title":"Empty wins","playUrl":"","url":"https://v.test/y"},
        {"id":"s1","title":"Show","kind":" Series ","streamId":null,"url":"https://v.test/ignored"},
        {"id":"k","title":"Odd kind","kind":"podcast","url":" https://v.test/k.mp4 ","durationMs":5400000.9,
         "poster":"https://i.test/p.jpg","genres":"Drama|Crime","audio":["en"," fr "],"subs":"de","year":2019.7,
         "rating":7.5,"popularityRank":"4","contentRating":" PG ","tags":["a"],"channelId":" ch ","catchupDays":2,
         "season":1,"episode":3,"resolution":" 1080p ","updatedAt":"2024-05-01T10:00:00Z","anilist":"0",
         "tmdb_id":"603","imdb":"TT0133093","adult":"yes"}])");
    ASSERT_EQ(rowIds(result.items), (QStringList{"s1", "k"}));
    // The kind is trimmed and compared without regard to case, so " Series " is recognised. A
    // series needs no address to become a row and its `url` is dropped. The null `streamId` falls
    // back to the item id.
    const MediaItem &series = result.items[0];
    EXPECT_EQ(series.kind, MediaKind::series);
    EXPECT_TRUE(series.playUrl.isEmpty());
    EXPECT_EQ(series.streamId, QStringLiteral("s1"));
    EXPECT_TRUE(result.details.contains("s1"));

    // An unknown kind such as "podcast" is read as a film instead of being refused. The values
    // that follow check the lenient forms: lists split at "|", single texts taken as lists, and
    // numbers given as text.
    const MediaItem &k = result.items[1];
    EXPECT_EQ(k.kind, MediaKind::vod);
    EXPECT_EQ(k.origin, MediaOrigin::customCatalog);
    EXPECT_EQ(k.sourceId, QStringLiteral("src"));
    EXPECT_EQ(k.playUrl, QStringLiteral("https://v.test/k.mp4"));
    // The fraction is cut off, not rounded: 5400000.9 becomes 5400000 ms. The year behaves alike,
    // 2019.7 giving 2019.
    EXPECT_EQ(k.duration, std::chrono::milliseconds(5400000));
    EXPECT_EQ(k.posterUrl, QStringLiteral("https://i.test/p.jpg"));
    // No thumbnail is given, so the poster serves for both pictures.
    EXPECT_EQ(k.thumbnailUrl, QStringLiteral("https://i.test/p.jpg"));
    EXPECT_EQ(k.genres, (QStringList{"Drama", "Crime"}));
    EXPECT_EQ(k.audioLanguages, (QStringList{"en", "fr"}));
    EXPECT_EQ(k.subtitleLanguages, (QStringList{"de"}));
    EXPECT_EQ(k.year, 2019);
    // A rank is turned into its reciprocal so that a better place gives a higher popularity: rank
    // 4 gives 1/4 = 0.25. The rating of 7.5 plays no part.
    EXPECT_EQ(k.popularity, 0.25);
    EXPECT_EQ(k.contentRating, QStringLiteral("PG"));
    // Unlike the content rating and the resolution, the channel id keeps its blanks. Trimming it
    // here as well would change the key that this test pins down.
    EXPECT_EQ(k.channelId, QStringLiteral(" ch "));
    EXPECT_EQ(k.catchupDays, 2);
    EXPECT_EQ(k.seasonNumber, 1);
    EXPECT_EQ(k.episodeNumber, 3);
    EXPECT_EQ(k.resolution, QStringLiteral("1080p"));
    EXPECT_TRUE(k.updatedAt);
    // An id of 0 counts as no id, even when written as text. The TMDB id is also read from text,
    // and the IMDb id is lower-cased from "TT0133093".
    EXPECT_FALSE(k.anilistId);
    EXPECT_EQ(k.tmdbId, 603);
    EXPECT_EQ(k.imdbId, QStringLiteral("tt0133093"));
    EXPECT_TRUE(k.isAdult);
    EXPECT_EQ(k.vastUrl, QString()) << "no VAST key gives the empty text";
}

TEST(CatalogItemTest, PopularityAniListAndVastValues) {
    // Keys are tried in turn until one gives a usable number. A popularity of -3 is passed over
    // for a heat of 7.5, and "Infinity" is passed over for 2. A rank of 0 gives nothing, where a
    // plain reciprocal would divide by zero.
    const struct {
        const char *json;
        std::optional<double> popularity;
    } cases[] = {
        {R"({"popularity":-3,"heat":"7.5"})", 7.5},
        {R"({"popularityRank":0})", std::nullopt},
        {R"({"popularityRank":"4"})", 0.25},
        {R"({"pop":"Infinity","popular":2})", 2},
        {R"({})", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseCatalogItemPopularity(Json::parse(c.json)), c.popularity) << c.json;

    // The first item has its AniList id only inside its own id, in mixed case, and `false` for the
    // advert, which gives an empty text. The second states the id as a number and puts the advert
    // address inside the `ads` object.
    const CustomCatalogParseResult result = parseDoc(R"([
        {"id":"AniList:21","title":"One Piece","url":"https://v.test/op","vast":false},
        {"id":"x","title":"X","url":"https://v.test/x","anilistId":5,"ads":{"vast":"https://ads.test/v"}}])");
    EXPECT_EQ(result.items[0].anilistId, 21);
    EXPECT_EQ(result.items[0].vastUrl, QString());
    EXPECT_EQ(result.items[1].anilistId, 5);
    EXPECT_EQ(result.items[1].vastUrl, QStringLiteral("https://ads.test/v"));
}

TEST(CatalogItemTest, AniListIdFromKeysElseFromItemId) {
    // A key counts only when it yields a positive number; otherwise the item id is tried. So "0",
    // -2, "abc" and an array fall back to the 5 or 7 in the id, while a null moves on to the next
    // key. The id must match as a whole: "anilist:5x" and "myanilist:5" give nothing, but blanks
    // around it, upper case and "-" in place of ":" are accepted.
    const struct {
        const char *item;
        std::optional<std::int64_t> anilistId;
    } cases[] = {
        {R"("id":"anilist:5","anilistId":"0")", 5},
        {R"("id":" ANILIST-7 ","anilist_id":-2)", 7},
        {R"("id":"anilist:5","anilist":"abc")", 5},
        {R"("id":"anilist:5","anilistId":[3])", 5},
        {R"("id":"anilist:5","anilistId":null,"anilist":9)", 9},
        {R"("id":"anilist:5","anilistId":"12")", 12},
        {R"("id":"x","anilist":12.8)", 12},
        {R"("id":"anilist:0","anilistId":0)", std::nullopt},
        {R"("id":"anilist:5x","anilistId":"0")", std::nullopt},
        {R"("id":"myanilist:5")", std::nullopt},
        {R"("id":"x")", std::nullopt},
    };
    for (const auto &c : cases) {
        // The fragment is put behind a title and an address, because without them the item would
        // give no row and there would be nothing to compare.
        const QByteArray doc = QByteArray(R"([{"title":"T","url":"https://v.test/t",)") + c.item + "}]";
        const CustomCatalogParseResult result = parseDoc(doc);
        ASSERT_EQ(result.items.size(), 1u) << c.item;
        EXPECT_EQ(result.items[0].anilistId, c.anilistId) << c.item;
    }
}

TEST(CatalogItemTest, VariantsGiveRowsAndDetailCopies) {
    // Item "m" mixes usable variants with ones that must drop out: a blank text, a bare 7, and a
    // torrent that the television profile can't play. The other two items cover variants sharing
    // one stream and an item whose only variant is refused.
    const CustomCatalogParseResult result = parseDoc(R"([
        {"id":"m","title":"Film","subtitle":"Sub","url":"https://v.test/main","tags":["x"],
         "headers":{"Referer":"https://r.test/","X-A":"item"},
         "variants":["https://v.test/sd","  ",{"url":"https://v.test/hd","label":" HD ","resolution":"720p",
                     "httpHeaders":{"X-A":"variant"},"drm":{"type":"fairplay"}},
                    {"url":"magnet:?xt=urn:btih:t","id":"torrent"}, 7]},
        {"id":"same","title":"Same","url":"https://v.test/fallback",
         "variants":[{"url":"https://v.test/s","audio":"en"},{"url":"https://v.test/s","audio":"fr"}]},
        {"id":"refused","title":"Refused","url":"https://v.test/own","variants":[{"url":"https://v.test/r","platforms":"windows"}]}])",
                                                     tizenTv());
    const QStringList ids = rowIds(result.items);
    ASSERT_EQ(ids.size(), 4);
    // The number in the id is the variant's place in the JSON array, counted before anything is
    // skipped. The blank text at place 1 leaves a gap, so the HD variant is "m-v2". The item's own
    // address gives no row here, since variants replace it.
    EXPECT_EQ(ids.mid(0, 2), (QStringList{"m-v0", "m-v2"}));
    // Both variants have the same address and are merged. Which of the two ids survives is left
    // open, so only the prefix is compared.
    EXPECT_TRUE(ids[2].startsWith(u"same-v"));
    // The sole variant is meant for Windows and is refused on this profile. The item then falls
    // back to its own address and its plain id, without a variant suffix.
    EXPECT_EQ(ids[3], QStringLiteral("refused"));
    const MediaItem *sd = rowById(result.items, "m-v0");
    const MediaItem *hd = rowById(result.items, "m-v2");
    // A variant's label replaces the item's subtitle, trimmed to "HD". The plain address has no
    // label and so inherits "Sub".
    EXPECT_EQ(sd->subtitle, QStringLiteral("Sub"));
    EXPECT_EQ(hd->subtitle, QStringLiteral("HD"));
    EXPECT_EQ(hd->resolution, QStringLiteral("720p"));
    // Headers are laid over one another by name: the variant's X-A wins over the item's, while
    // Referer, which the variant doesn't mention, is inherited. The DRM type travels as an extra
    // header on that variant's row and must not reach its sibling.
    EXPECT_EQ(*stringMapValue(sd->httpHeaders, u"X-A"), QStringLiteral("item"));
    EXPECT_EQ(*stringMapValue(hd->httpHeaders, u"X-A"), QStringLiteral("variant"));
    EXPECT_EQ(*stringMapValue(hd->httpHeaders, u"Referer"), QStringLiteral("https://r.test/"));
    EXPECT_EQ(*stringMapValue(hd->httpHeaders, u"X-Kivo-Drm"), QStringLiteral("fairplay"));
    EXPECT_FALSE(stringMapValue(sd->httpHeaders, u"X-Kivo-Drm"));

    const MediaItem *merged = rowById(result.items, ids[2]);
    EXPECT_EQ(merged->audioLanguages.size(), 2) << "editions of one stream become one row";
    EXPECT_EQ(rowById(result.items, "refused")->playUrl, QStringLiteral("https://v.test/own"));

    // Three rows of one item: copies that differ only in mediaItemId.
    const CustomCatalogParseResult three = parseDoc(R"([{"id":"t","title":"T","plot":"P",
        "variants":["https://v.test/1","https://v.test/2","https://v.test/3"]}])");
    ASSERT_EQ(three.details.size(), 3);
    for (const QString &id : {QStringLiteral("t-v0"), QStringLiteral("t-v1"), QStringLiteral("t-v2")}) {
        // All three copies carry the id of the first row, so a details entry has to be tied to its
        // row through `mediaItemId` or the map key, not through `id`.
        EXPECT_EQ(three.details.value(id).id, QStringLiteral("t-v0"));
        EXPECT_EQ(three.details.value(id).mediaItemId, id);
    }
    // Details only when the item says more than a listing.
    EXPECT_TRUE(parseDoc(R"([{"id":"a","title":"A","url":"https://v.test/a"}])").details.isEmpty());
    // A single tag is enough to count as more than a listing, even when given as a plain text
    // instead of an array.
    EXPECT_EQ(parseDoc(R"([{"id":"a","title":"A","url":"https://v.test/a","tags":"t"}])").details.size(), 1);
}

TEST(CatalogItemTest, RowsWithoutIdKeepTheirIdsAcrossReads) {
    // The two "Twin" entries agree in title and address, so an id made from those alone would
    // clash. The ids must still tell them apart and come out the same at the next read, or
    // anything stored under them would lose its row.
    const QByteArray doc = R"([{"title":"Twin","url":"https://v.test/t"},{"title":"Twin","url":"https://v.test/t"},
        {"title":"Other","url":"https://v.test/o"},{"title":"Show","kind":"series"}])";
    const QStringList first = rowIds(parseDoc(doc).items);
    ASSERT_EQ(first.size(), 4);
    EXPECT_EQ(first, rowIds(parseDoc(doc).items));
    // Four entries in the set mean that all ids differ, the twins' included.
    EXPECT_EQ(QSet<QString>(first.begin(), first.end()).size(), 4);
    for (const QString &id : first)
        EXPECT_TRUE(id.startsWith(u"cat-")) << id.toStdString();
    // The same document read under another source id gives a different list of ids, so two sources
    // serving equal catalogues are told apart.
    CustomCatalogClient other;
    EXPECT_NE(rowIds(other.parse(QString::fromUtf8(doc), std::nullopt, desktop(), QStringLiteral("other")).items), first);
}

TEST(CatalogDetailsTest, SeasonsEpisodesAndVariants) {
    // The seasons list holds one season without a number, one numbered 2 that uses `items` for its
    // episodes, and a text that is skipped. This leaves two seasons.
    const CustomCatalogParseResult result = parseDoc(R"([{"id":"abc","title":"Show","kind":"series",
        "headers":{"Referer":"https://r.test/"},
        "seasons":[
          {"episodes":[{"title":"Zero"}]},
          {"season":2,"name":"  ","poster":"p.jpg","items":[
            {"episode":5,"variants":["https://v.test/a","https://v.test/b",{"url":"https://v.test/c"}],"ua":"Ep/1"},
            {"id":"blank","playUrl":"","variants":[{"url":"https://v.test/d","label":"D"}]},
            {"id":"dup","variants":[{"url":"https://v.test/e","fileHint":"f"},{"url":"https://v.test/e","fileHint":"f"}]},
            {"id":"art","url":"https://v.test/x","poster":"  ","still":" s.jpg ","airDate":"2024-02-03"},
            {"url":"https://v.test/only"}]},
          "not a season"]}])");
    const MediaDetails details = result.details.value("abc");
    ASSERT_EQ(details.seasons.size(), 2);
    const SeriesSeasonDetails &zero = details.seasons[0];
    // Without a number the season and its episode both come out as 0, and the name and the id
    // "abc-s0e0" are built from that.
    EXPECT_EQ(zero.seasonNumber, 0);
    EXPECT_EQ(zero.name, QStringLiteral("Season 0"));
    ASSERT_EQ(zero.episodes.size(), 1);
    EXPECT_EQ(zero.episodes[0].id, QStringLiteral("abc-s0e0"));

    const SeriesSeasonDetails &two = details.seasons[1];
    // A default name is given only when the key is absent. The name of season 2 is present but
    // blank, so it stays empty and doesn't become "Season 2".
    EXPECT_EQ(two.name, QString());
    EXPECT_EQ(two.posterUrl, QStringLiteral("p.jpg"));
    ASSERT_EQ(two.episodes.size(), 5);
    const SeriesEpisodeDetails &five = two.episodes[0];
    EXPECT_EQ(five.id, QStringLiteral("abc-s2e5"));
    EXPECT_EQ(five.title, QStringLiteral("Episode 5"));
    ASSERT_EQ(five.playVariants.size(), 3);
    // Plain addresses are labelled by place, counted from 1, whereas the id suffix counts from 0:
    // the second variant is "abc-s2e5-v1". A variant object without a label gets the bare word
    // "Version". The episode plays the first variant by default.
    EXPECT_EQ(five.playVariants[0].label, QStringLiteral("Version 1"));
    EXPECT_EQ(five.playVariants[1].id, QStringLiteral("abc-s2e5-v1"));
    EXPECT_EQ(five.playVariants[2].label, QStringLiteral("Version"));
    EXPECT_EQ(five.playUrl, QStringLiteral("https://v.test/a"));
    // Headers come down from the series to the episode, and the episode's `ua` reaches its
    // variants as a User-Agent header.
    EXPECT_EQ(*stringMapValue(five.httpHeaders, u"Referer"), QStringLiteral("https://r.test/"));
    EXPECT_EQ(*stringMapValue(five.playVariants[0].httpHeaders, u"User-Agent"), QStringLiteral("Ep/1"));

    EXPECT_FALSE(two.episodes[1].playUrl) << "a blank play address stays empty";
    EXPECT_EQ(two.episodes[1].playVariants.size(), 1);
    EXPECT_EQ(two.episodes[2].playVariants.size(), 1) << "variants of one stream collapse";
    EXPECT_EQ(two.episodes[2].torrentFile, QStringLiteral("f"));
    // For pictures a blank value is passed over in favour of the next key, so `still` is used and
    // trimmed. This is the reverse of the play address, where a blank value hides the others.
    EXPECT_EQ(two.episodes[3].thumbnailUrl, QStringLiteral("s.jpg"));
    EXPECT_TRUE(two.episodes[3].airDate);
    // The last episode states no season of its own and takes 2 from the season around it.
    EXPECT_EQ(two.episodes[4].seasonNumber, 2);
}

TEST(CatalogDetailsTest, SegmentsTracksAndCast) {
    // Every list here mixes good entries with ones to be skipped: an advert segment, bare text,
    // blank addresses, a subtitle without an address and a cast entry without a name.
    const CustomCatalogParseResult result = parseDoc(R"([{"id":"f","title":"F","url":"https://v.test/f",
        "segments":[{"type":"Opening","start":12.3456,"end":80},{"type":"ad","startMs":1},
                    {"type":"credits","startMs":100,"endMs":"90"},{"type":"recap","startMs":5,"source":" srv ","confidence":0.5},
                    "x"],
        "subtitles":["https://s.test/en.vtt"," ",{"url":"https://s.test/de.srt","sdh":true,"default":"true"},{"lang":"fr"}],
        "externalAudio":[{"src":"https://a.test/fr.m4a","isDefault":true}],
        "cast":["A"," ",{"name":"B","role":"Hero","order":7},{"character":"nobody"}]}])");
    const MediaItem &row = result.items.at(0);
    ASSERT_EQ(row.segments.size(), 3);
    EXPECT_EQ(row.segments[0].type, MediaSegmentType::intro);
    // `start` and `end` are in seconds and are rounded to the nearest millisecond: 12.3456 s
    // becomes 12346 ms. The `startMs` and `endMs` keys are taken as milliseconds already.
    EXPECT_EQ(row.segments[0].start, std::chrono::milliseconds(12346));
    EXPECT_EQ(row.segments[0].end, std::chrono::milliseconds(80000));
    EXPECT_EQ(row.segments[0].source, QStringLiteral("catalog"));
    // An end that lies before the start, 90 against 100, comes back as 0. That differs from the
    // recap below, which states no end and keeps the field empty.
    EXPECT_EQ(row.segments[1].end, std::chrono::milliseconds(0));
    EXPECT_EQ(row.segments[2].source, QStringLiteral("srv"));
    EXPECT_FALSE(row.segments[2].end);
    ASSERT_EQ(row.subtitles.size(), 2);
    EXPECT_TRUE(row.subtitles[1].hearingImpaired);
    // The text "true" doesn't mark a subtitle as default; the audio track, whose flag is a real
    // boolean, is marked.
    EXPECT_FALSE(row.subtitles[1].isDefault);
    ASSERT_EQ(row.audioTracks.size(), 1);
    EXPECT_TRUE(row.audioTracks[0].isDefault);
    const QList<CastMember> cast = result.details.value("f").cast;
    ASSERT_EQ(cast.size(), 2);
    EXPECT_EQ(cast[0].name, QStringLiteral("A"));
    // A plain name takes its order from its place in the list, while a stated order, 7 for the
    // second, is kept. `role` is read as the character.
    EXPECT_EQ(cast[0].order, 0);
    EXPECT_EQ(cast[1].character, QStringLiteral("Hero"));
    EXPECT_EQ(cast[1].order, 7);
}

TEST(CatalogDetailsTest, SiblingEpisodesBuildSeries) {
    // Episodes can stand beside their series as ordinary items that name it in `seriesId`. The
    // document lists episode 2 before episode 1, points one episode at a series that has no row,
    // and gives another a series that already has seasons.
    const CustomCatalogParseResult result = parseDoc(R"([
        {"id":"ser","title":"Series","kind":"series","plot":"P","genres":["Drama"]},
        {"id":"e2","title":"Two","url":"https://v.test/2","seriesId":"ser","season":1,"episode":2,"poster":"p2"},
        {"id":"e1","title":"One","url":"https://v.test/1","seriesId":"ser","season":1,"episode":1},
        {"id":"x1","title":"Lost","url":"https://v.test/x","seriesId":"ghost"},
        {"id":"own","title":"Own","kind":"series","seasons":[{"season":1,"episodes":[{"title":"Kept"}]}]},
        {"id":"o1","title":"Other","url":"https://v.test/o","seriesId":"own","episode":9}])");
    // Title and plot come from the series row, the episodes from the siblings. They are sorted by
    // number, not by place in the document, so "e1" comes first, and each episode's poster becomes
    // its thumbnail.
    const MediaDetails series = result.details.value("ser");
    EXPECT_EQ(series.title, QStringLiteral("Series"));
    EXPECT_EQ(series.plot, QStringLiteral("P"));
    ASSERT_EQ(series.seasons.size(), 1);
    ASSERT_EQ(series.seasons[0].episodes.size(), 2);
    EXPECT_EQ(series.seasons[0].episodes[0].id, QStringLiteral("e1"));
    EXPECT_EQ(series.seasons[0].episodes[1].thumbnailUrl, QStringLiteral("p2"));
    // With no row for "ghost", the series id stands in as the title, and an episode without a
    // season number goes into season 1.
    const MediaDetails ghost = result.details.value("ghost");
    EXPECT_EQ(ghost.title, QStringLiteral("ghost"));
    EXPECT_EQ(ghost.seasons.value(0).seasonNumber, 1);
    // Seasons written in the series itself are not replaced by what the siblings would give:
    // "Kept" is still the first episode although "o1" points at this series.
    EXPECT_EQ(result.details.value("own").seasons.value(0).episodes.value(0).title, QStringLiteral("Kept"));
}

TEST(CatalogItemTest, ServedDocumentsKeepOnlyNetworkAddresses) {
    // One document is read twice, first as if served over the network and then as if opened from
    // disk. The location alone decides what becomes of file addresses and relative paths.
    const QByteArray doc = R"({"epg":"guide.xml","items":[
        {"id":"file","title":"File","url":"file:///home/u/film.mkv"},
        {"id":"rel","title":"Relative","url":"films/a.mp4","subtitles":["/srv/subs/en.srt","subs/de.vtt","ftp://s.test/x.srt"],
         "audioTracks":["file:///tmp/a.m4a"]},
        {"id":"mag","title":"Magnet","url":"magnet:?xt=urn:btih:m"},
        {"id":"rtmp","title":"Live","url":"rtmp://live.test/app"}]})";
    const CustomCatalogParseResult served =
        parseDoc(doc, desktop(), CatalogDocumentLocation::remote(QStringLiteral("https://c.test/lists/catalog.json")));
    // A served document loses the item with a file address. Magnet and rtmp addresses pass without
    // being resolved, as they are absolute already.
    EXPECT_EQ(rowIds(served.items), (QStringList{"rel", "mag", "rtmp"}));
    const MediaItem *rel = rowById(served.items, "rel");
    EXPECT_EQ(rel->playUrl, QStringLiteral("https://c.test/lists/films/a.mp4"));
    // The path starting with "/" is resolved against the host, the other one against the folder of
    // the catalogue. The ftp subtitle and the audio track with a file address are dropped, while
    // the row that holds them stays.
    ASSERT_EQ(rel->subtitles.size(), 2);
    EXPECT_EQ(rel->subtitles[0].url, QStringLiteral("https://c.test/srv/subs/en.srt"));
    EXPECT_EQ(rel->subtitles[1].url, QStringLiteral("https://c.test/lists/subs/de.vtt"));
    EXPECT_TRUE(rel->audioTracks.isEmpty());
    EXPECT_EQ(served.epgUrl, QStringLiteral("https://c.test/lists/guide.xml"));

    const CustomCatalogParseResult local =
        parseDoc(doc, desktop(), CatalogDocumentLocation::localFile(QStringLiteral("/home/u/lists/catalog.json")));
    // Read from disk, the file address is kept, "films/a.mp4" is joined to the folder of the
    // catalogue as a local path, and "/srv/subs/en.srt" means a path on this machine instead of
    // one on a host.
    EXPECT_EQ(rowIds(local.items), (QStringList{"file", "rel", "mag", "rtmp"}));
    EXPECT_EQ(rowById(local.items, "file")->playUrl, QStringLiteral("file:///home/u/film.mkv"));
    EXPECT_EQ(rowById(local.items, "rel")->playUrl, QStringLiteral("/home/u/lists/films/a.mp4"));
    EXPECT_EQ(rowById(local.items, "rel")->subtitles.value(0).url, QStringLiteral("/srv/subs/en.srt"));
    EXPECT_EQ(rowById(local.items, "rel")->audioTracks.size(), 1);
}

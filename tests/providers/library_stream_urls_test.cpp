/*
 * Covers what the library works out for an item from its source at the moment it is needed: the
 * playable address, the ad tag, the label to show and, for entries whose source has vanished, a
 * new source id. Each test puts a source list into a library, asks the stream URL helper about
 * hand-made items and compares the answers. Xtream and Stalker run against fake servers on the
 * local machine with real HTTP clients, so encoding and request parameters are tested as sent. The
 * label and colour index is tied to the identity of the list object, while healing also rewrites
 * history and watchlist in memory and in the store.
 */
#include "library_fixture.h"
#include "providers/library/sources/library_sources.h"

#include "services/iptv/stalker_client.h"
#include "services/iptv/xtream_urls.h"
#include "services/network/http_client.h"
#include "services/network/platform_http_client.h"

#include "services/iptv/fake_stalker_portal.h"
#include "support/fake_http_server.h"

#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// The user name and password hold a space, a slash and a plus, characters that must be escaped
// inside a path segment: they become %20, %2F and %2B. An unescaped slash would split the password
// into two segments.
const QString kUser = QStringLiteral("jo e");
const QString kPassword = QStringLiteral("p/w+1");

// Helpers for building sources and items by hand. Nothing is synced in these tests, so the source
// list and the catalogue contain exactly what a test puts there.
class LibraryStreamUrls : public LibraryFixture {
protected:
    // The name is a required argument because labels depend on it; enabled and the playlist
    // address matter for a few cases and have defaults.
    static IptvSource typed(const QString &id, IptvSourceType type, const QString &name, bool enabled = true,
                            std::optional<QString> playlistUrl = std::nullopt) {
        IptvSource s = source(id, enabled);
        s.type = type;
        s.name = name;
        s.playlistUrl = std::move(playlistUrl);
        return s;
    }
    // Makes a VOD item. A test that needs a live channel changes the kind afterwards. The source
    // id may be missing or name a source that does not exist, which several tests rely on.
    static MediaItem entry(const QString &id, std::optional<QString> sourceId, MediaOrigin origin,
                           QString playUrl = QStringLiteral("http://example.invalid/v.mp4")) {
        MediaItem m = item(id, std::move(sourceId), MediaKind::vod, origin);
        m.playUrl = std::move(playUrl);
        return m;
    }
    // Wraps the sources in a new list object on each call, even when the content is the same. The
    // name index test depends on that.
    static void setSources(LibraryProvider &library, std::vector<IptvSource> list) {
        library.sources().setList(makeSharedList(std::move(list)));
    }
};

TEST_F(LibraryStreamUrls, XtreamAddressGetsItsCredentialsOnlyAtPlayTime) {
    FakeHttpServer panel;
    // The same path is registered decoded and percent-encoded, so the request finds its answer
    // whichever form the server compares.
    panel.route("GET", "/live/jo e/p/w+1/7.ts", FakeResponse::text("ts", 200, "video/mp2t"));
    panel.route("GET", "/live/jo%20e/p%2Fw%2B1/7.ts", FakeResponse::text("ts", 200, "video/mp2t"));

    LibraryProvider &library = makeLibrary();
    IptvSource xtream = typed(QStringLiteral("x1"), IptvSourceType::xtream, QStringLiteral("Panel"));
    xtream.serverUrl = panel.baseUrl();
    xtream.username = kUser;
    xtream.password = kPassword;
    // The M3U source serves the counter-check below: an item of Xtream origin that belongs to it
    // keeps its address, so the type of the source decides and not the origin of the item alone.
    setSources(library, {xtream, typed(QStringLiteral("m1"), IptvSourceType::m3u, QStringLiteral("List"))});

    // The stored address carries no credentials; the resolved one does.
    const QString stored = xtreamStoredStreamUrl(panel.baseUrl(), QStringLiteral("ts"), QStringLiteral("live"),
                                                 QStringLiteral("7"));
    EXPECT_FALSE(stored.contains(QStringLiteral("jo")));
    const MediaItem channel = entry(QStringLiteral("c7"), QStringLiteral("x1"), MediaOrigin::iptvXtream, stored);
    const QString resolved = library.sources().streamUrls().resolveXtreamStreamUrl(channel);
    EXPECT_NE(resolved, stored);
    // Stripping undoes the resolving exactly, so a resolved address can be turned back into the
    // form that is stored.
    EXPECT_EQ(stripXtreamCredentials(resolved), stored);

    // A real request shows that the escaped credentials reach the server as the right path. The
    // stored address matches no route there and gets 404.
    auto http = createPlatformHttpClient();
    EXPECT_EQ(runTask(http->get(QUrl(resolved))).status, 200);
    EXPECT_EQ(runTask(http->get(QUrl(stored))).status, 404);

    // Other sources, removed sources and items without a source keep the address.
    for (const MediaItem &other :
         {entry(QStringLiteral("a"), QStringLiteral("m1"), MediaOrigin::iptvXtream, stored),
          entry(QStringLiteral("b"), QStringLiteral("gone"), MediaOrigin::iptvXtream, stored),
          entry(QStringLiteral("c"), std::nullopt, MediaOrigin::iptvXtream, stored)})
        EXPECT_EQ(library.sources().streamUrls().resolveXtreamStreamUrl(other), stored) << other.id.toStdString();
}

TEST_F(LibraryStreamUrls, StalkerItemsAskThePortalForALink) {
    FakeStalkerPortal portal;
    // Answers like a portal that names itself localhost and puts a player command before the
    // address. The cmd parameter is echoed, so the result shows which command was sent.
    portal.onAction("create_link", [](const RecordedRequest &req) {
        return FakeResponse::json(QByteArray::fromStdString(
            Json{{"js", {{"cmd", "ffmpeg http://localhost:81/play?c=" + portalParam(req, "cmd").toStdString()}}}}
                .dump()));
    });
    LibraryProviderOptions o = options();
    // Puts the real Stalker client into the library options, so the requests checked below are the
    // ones it builds itself.
    o.clients.stalker = [](std::shared_ptr<HttpClient> http) { return std::make_shared<StalkerClient>(http); };
    LibraryProvider &library = makeLibraryWith(o);
    IptvSource box = typed(QStringLiteral("s1"), IptvSourceType::stalker, QStringLiteral("Box"));
    box.serverUrl = portal.portalUrl();
    // A Stalker source keeps the device's MAC address in the user name field.
    box.username = QStringLiteral("00:1A:79:12:34:56");
    setSources(library, {box, typed(QStringLiteral("m1"), IptvSourceType::m3u, QStringLiteral("List"))});

    // For Stalker items playUrl is not an address but the command to send to the portal, here
    // "ch1".
    MediaItem live = entry(QStringLiteral("l"), QStringLiteral("s1"), MediaOrigin::iptvStalker, QStringLiteral("ch1"));
    live.kind = MediaKind::live;
    // Set although the item is a live channel, to show that it is ignored there: the request below
    // still carries series 0.
    live.episodeNumber = 4;
    EXPECT_EQ(runTask(library.sources().streamUrls().resolveStalkerStreamUrl(live)), QStringLiteral("http://127.0.0.1/play?c=ch1"));
    RecordedRequest req = portal.requestsFor("create_link").last();
    EXPECT_EQ(portalParam(req, "type"), QStringLiteral("itv"));
    EXPECT_EQ(portalParam(req, "series"), QStringLiteral("0"));

    // The counterpart to the live channel: as VOD the episode number 3 is passed on as the series
    // parameter.
    MediaItem film = entry(QStringLiteral("f"), QStringLiteral("s1"), MediaOrigin::iptvStalker, QStringLiteral("/m/9"));
    film.episodeNumber = 3;
    runTask(library.sources().streamUrls().resolveStalkerStreamUrl(film));
    req = portal.requestsFor("create_link").last();
    EXPECT_EQ(portalParam(req, "type"), QStringLiteral("vod"));
    EXPECT_EQ(portalParam(req, "series"), QStringLiteral("3"));

    // A source of the wrong type and no source at all end in the same error, before the item's
    // command can go to some other portal.
    for (const MediaItem &wrong : {entry(QStringLiteral("a"), QStringLiteral("m1"), MediaOrigin::iptvStalker),
                                   entry(QStringLiteral("b"), std::nullopt, MediaOrigin::iptvStalker)}) {
        // Caught by hand instead of with EXPECT_THROW because the message is shown to the user and
        // is part of the check. ADD_FAILURE covers the case that nothing is thrown.
        try {
            runTask(library.sources().streamUrls().resolveStalkerStreamUrl(wrong));
            ADD_FAILURE() << "no failure";
        } catch (const UserFacingError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Stalker source not found for this item"));
        }
    }
    // The portal's own failure passes through.
    MediaItem empty = film;
    // Two blanks count as empty, so the command is trimmed before it is judged.
    empty.playUrl = QStringLiteral("  ");
    try {
        runTask(library.sources().streamUrls().resolveStalkerStreamUrl(empty));
        ADD_FAILURE() << "no failure";
    } catch (const UserFacingError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Stalker stream command is empty — re-sync the source"));
    }
}

TEST_F(LibraryStreamUrls, AdTagOfTheItemOrItsSource) {
    LibraryProvider &library = makeLibrary();
    // Uses the id as the name too, since only the ad address matters here.
    auto withAd = [](const QString &id, std::optional<QString> ad) {
        IptvSource s = typed(id, IptvSourceType::m3u, id);
        s.vastUrl = std::move(ad);
        return s;
    };
    // One source for each outcome: usable once the blanks around it are trimmed, wrong scheme, no
    // host, and no tag at all.
    setSources(library, {withAd(QStringLiteral("ok"), QStringLiteral(" https://ads.test/vast.xml ")),
                         withAd(QStringLiteral("ftp"), QStringLiteral("ftp://ads.test/v.xml")),
                         withAd(QStringLiteral("nohost"), QStringLiteral("http:///v.xml")),
                         withAd(QStringLiteral("none"), std::nullopt)});
    // An item tag that is set decides alone, even when it is blank or unusable: "   " and
    // "javascript:alert(1)" give no ad although source "ok" has a good one. The source is asked
    // only when the item has no tag. The chosen tag is trimmed and then refused if its scheme is
    // wrong or its host is missing.
    const struct {
        const char *name;
        std::optional<QString> itemAd;
        std::optional<QString> sourceId;
        std::optional<QString> expected;
    } cases[] = {
        {"source tag", std::nullopt, QStringLiteral("ok"), QStringLiteral("https://ads.test/vast.xml")},
        {"blank item tag wins", QStringLiteral("   "), QStringLiteral("ok"), std::nullopt},
        {"item tag", QStringLiteral(" http://i.test/a "), QStringLiteral("none"), QStringLiteral("http://i.test/a")},
        {"item tag of another scheme", QStringLiteral("javascript:alert(1)"), QStringLiteral("ok"), std::nullopt},
        {"source tag of another scheme", std::nullopt, QStringLiteral("ftp"), std::nullopt},
        {"source tag without host", std::nullopt, QStringLiteral("nohost"), std::nullopt},
        {"trimmed source id", std::nullopt, QStringLiteral(" ok "), QStringLiteral("https://ads.test/vast.xml")},
        {"missing source", std::nullopt, QStringLiteral("gone"), std::nullopt},
        {"no source", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        // The same M3U item each time; source id and item tag are the two inputs that vary.
        MediaItem m = entry(QStringLiteral("i"), c.sourceId, MediaOrigin::iptvM3u);
        m.vastUrl = c.itemAd;
        EXPECT_EQ(library.sources().streamUrls().vastUrlFor(m), c.expected) << c.name;
    }
}

TEST_F(LibraryStreamUrls, SourceLabels) {
    LibraryProvider &library = makeLibrary();
    // The list is built so that each rule has a source that meets it and, where needed, one that
    // just misses it: two M3U sources against one enabled Jellyfin source, and the exact name
    // "Custom catalog" against another spelling.
    setSources(library,
               {typed(QStringLiteral("cat"), IptvSourceType::custom, QStringLiteral("Custom catalog"), true,
                      QStringLiteral("https://www.films.test/catalog.json")),
                typed(QStringLiteral("demo"), IptvSourceType::custom, QStringLiteral("Custom catalog"), true,
                      QStringLiteral("asset://demo/catalog.json")),
                typed(QStringLiteral("case"), IptvSourceType::custom, QStringLiteral("custom Catalog"), false),
                typed(QStringLiteral("xt"), IptvSourceType::xtream, QStringLiteral("  ")),
                typed(QStringLiteral("m3a"), IptvSourceType::m3u, QStringLiteral("First")),
                typed(QStringLiteral("m3b"), IptvSourceType::m3u, QStringLiteral("Second")),
                typed(QStringLiteral("jf"), IptvSourceType::jellyfin, QStringLiteral("Home server")),
                typed(QStringLiteral("jf-off"), IptvSourceType::jellyfin, QStringLiteral("Old server"), false),
                typed(QStringLiteral("p2p"), IptvSourceType::custom, QStringLiteral("P2P films"))});
    // The catalogue entry through which the item "recovered" finds its way back: both carry stream
    // id s-42, and this one belongs to m3a.
    MediaItem shared = entry(QStringLiteral("cat-1"), QStringLiteral("m3a"), MediaOrigin::iptvM3u);
    shared.streamId = QStringLiteral("s-42");
    library.catalog = makeSharedList<MediaItem>({shared});

    // An item without a play address whose id prefix names the tracker it came from.
    MediaItem shell = entry(QStringLiteral("trakt:123"), std::nullopt, MediaOrigin::url, QString());
    // Carries three hints at once: a simkl id, an existing source named "First" and the watchlist
    // tag. The tag must win.
    MediaItem simklShell = entry(QStringLiteral("simkl:1"), QStringLiteral("m3a"), MediaOrigin::url, QString());
    simklShell.tags = {QStringLiteral("plex-watchlist")};
    // Its source is no longer in the list. The blanks around the stream id show that it is trimmed
    // before the lookup.
    MediaItem recovered = entry(QStringLiteral("h1"), QStringLiteral("removed"), MediaOrigin::iptvM3u);
    recovered.streamId = QStringLiteral(" s-42 ");
    // The tr part is what counts: with a tracker the magnet is credited to the one p2p catalogue,
    // without it the label is plain "Torrent".
    const QString trackerMagnet = QStringLiteral("magnet:?xt=urn:btih:abc&tr=udp://t.test:80");

    const struct {
        const char *name;
        MediaItem item;
        const char *expected;
    } cases[] = {
        {"tracker shell", shell, "Trakt"},
        {"plex watchlist mark wins over simkl id", simklShell, "Plex"},
        {"named after the host", entry("a", QStringLiteral("cat"), MediaOrigin::customCatalog), "films.test"},
        {"asset catalogue", entry("b", QStringLiteral("demo"), MediaOrigin::customCatalog), "Demo — open media"},
        {"other letter case keeps its name", entry("c", QStringLiteral("case"), MediaOrigin::customCatalog),
         "custom Catalog"},
        {"Xtream without a name", entry("d", QStringLiteral("xt"), MediaOrigin::iptvXtream), "Xtream"},
        {"two M3U sources: no sole source", entry("e", std::nullopt, MediaOrigin::iptvM3u), "M3U"},
        {"recovered from the catalogue", recovered, "First"},
        {"sole enabled source of the origin", entry("f", std::nullopt, MediaOrigin::jellyfin), "Home server"},
        {"magnet with tracker and one p2p catalogue", entry("g", std::nullopt, MediaOrigin::url, trackerMagnet),
         "P2P films"},
        {"magnet without tracker", entry("h", std::nullopt, MediaOrigin::url, QStringLiteral("magnet:?xt=urn:btih:abc")),
         "Torrent"},
        {"local file", entry("i", std::nullopt, MediaOrigin::localFile), "Local file"},
        {"download", entry("j", std::nullopt, MediaOrigin::download), "Download"},
    };
    for (const auto &c : cases) {
        // Labels contain characters beyond ASCII, such as the dash in the demo label, so the
        // expected text is read as UTF-8.
        const QString label = library.sources().streamUrls().sourceLabelFor(c.item);
        EXPECT_EQ(label, QString::fromUtf8(c.expected)) << c.name;
    }

    // A second torrent-minded catalogue: no catalogue is named.
    std::vector<IptvSource> more(library.sources().list()->begin(), library.sources().list()->end());
    // Now "P2P films" and "Torrent mix" both qualify, and the magnet that was credited to the
    // first one falls back to "Torrent" rather than to a guess.
    more.push_back(typed(QStringLiteral("tor"), IptvSourceType::custom, QStringLiteral("Torrent mix")));
    setSources(library, more);
    EXPECT_EQ(library.sources().streamUrls().sourceLabelFor(entry("g", std::nullopt, MediaOrigin::url, trackerMagnet)), "Torrent");

    // The comparison is exact, so "custom catalog" in lower case counts as a name somebody chose,
    // in line with the label table above.
    EXPECT_TRUE(library.sources().streamUrls().isGenericOriginSourceLabel(QStringLiteral("Custom catalog")));
    EXPECT_TRUE(library.sources().streamUrls().isGenericOriginSourceLabel(QStringLiteral("Download")));
    EXPECT_FALSE(library.sources().streamUrls().isGenericOriginSourceLabel(QStringLiteral("custom catalog")));
    EXPECT_FALSE(library.sources().streamUrls().isGenericOriginSourceLabel(QStringLiteral("First")));
}

TEST_F(LibraryStreamUrls, NameIndexFollowsTheSourceListObject) {
    LibraryProvider &library = makeLibrary();
    setSources(library, {typed(QStringLiteral("m"), IptvSourceType::m3u, QStringLiteral("Old"))});
    const MediaItem m = entry(QStringLiteral("a"), QStringLiteral("m"), MediaOrigin::iptvM3u);
    EXPECT_EQ(library.sources().streamUrls().sourceLabelFor(m), QStringLiteral("Old"));
    // Kept to compare list objects by identity later. Each look at sourceIndexSource follows a
    // label lookup, and the test says nothing about the index between setting a list and the next
    // lookup.
    const SharedList<IptvSource> first = library.sources().streamUrls().sourceIndexSource;
    EXPECT_EQ(first, library.sources().list());

    // Equal content in a new list object still rebuilds.
    setSources(library, {typed(QStringLiteral("m"), IptvSourceType::m3u, QStringLiteral("Old"))});
    EXPECT_EQ(library.sources().streamUrls().sourceLabelFor(m), QStringLiteral("Old"));
    EXPECT_NE(library.sources().streamUrls().sourceIndexSource, first);
    // The index must point to the current list, not merely to a different one; otherwise the next
    // lookup could answer from outdated names.
    EXPECT_EQ(library.sources().streamUrls().sourceIndexSource, library.sources().list());

    IptvSource renamed = typed(QStringLiteral("m"), IptvSourceType::m3u, QStringLiteral("New"));
    renamed.color = QStringLiteral("#ff0000");
    setSources(library, {renamed});
    EXPECT_EQ(library.sources().streamUrls().sourceLabelFor(m), QStringLiteral("New"));
    // The colours follow the same rebuild as the names, so they are read after the lookup above.
    EXPECT_EQ(library.sources().streamUrls().sourceColorIndex.value(QStringLiteral("m")), QStringLiteral("#ff0000"));
}

TEST_F(LibraryStreamUrls, HealingGivesOrphanedEntriesTheSourceOfSharedCatalogueKeys) {
    LibraryProvider &library = makeLibrary();
    setSources(library, {typed(QStringLiteral("a"), IptvSourceType::xtream, QStringLiteral("A")),
                         typed(QStringLiteral("b"), IptvSourceType::xtream, QStringLiteral("B")),
                         typed(QStringLiteral("p2p"), IptvSourceType::custom, QStringLiteral("P2P"))});
    // Healing looks for a key that an orphan shares with the catalogue. This entry offers two,
    // vod-1 and s1, and both lead to source a.
    MediaItem fromA = entry(QStringLiteral("vod-1"), QStringLiteral("a"), MediaOrigin::iptvXtream);
    fromA.streamId = QStringLiteral("s1");
    // Stream id s2 occurs under source a and under source b, so it cannot tell which one an orphan
    // came from.
    MediaItem clashA = entry(QStringLiteral("vod-2"), QStringLiteral("a"), MediaOrigin::iptvXtream);
    clashA.streamId = QStringLiteral("s2");
    MediaItem clashB = entry(QStringLiteral("vod-3"), QStringLiteral("b"), MediaOrigin::iptvXtream);
    clashB.streamId = QStringLiteral("s2");
    MediaItem series = entry(QStringLiteral("ser"), QStringLiteral("b"), MediaOrigin::iptvXtream);
    series.seriesId = QStringLiteral("series-9");
    // Shares the key s3 with an orphan, but its own source is missing from the list too. Taking it
    // over would swap one dead id for another.
    MediaItem unknownSource = entry(QStringLiteral("s3"), QStringLiteral("removed"), MediaOrigin::iptvXtream);
    library.catalog = makeSharedList<MediaItem>({fromA, clashA, clashB, series, unknownSource});

    // The id of this entry equals the stream id of a catalogue item, so keys are matched across
    // fields and not just id against id.
    MediaItem byStream = entry(QStringLiteral("s1"), QStringLiteral("removed"), MediaOrigin::iptvXtream);
    MediaItem clash = entry(QStringLiteral("s2"), QStringLiteral("removed"), MediaOrigin::iptvXtream);
    // The ambiguous s2 does not end the search: the series id, once trimmed, is found under source
    // b alone.
    MediaItem clashWithSeries = clash;
    clashWithSeries.id = QStringLiteral("s2");
    clashWithSeries.seriesId = QStringLiteral(" series-9 ");
    MediaItem noSource = entry(QStringLiteral("vod-1"), std::nullopt, MediaOrigin::iptvXtream);
    MediaItem onlyRemovedSource = entry(QStringLiteral("s3"), QStringLiteral("removed"), MediaOrigin::iptvXtream);
    // No catalogue key fits here. The magnet has a tracker and there is one p2p catalogue, so the
    // entry goes to that source.
    MediaItem torrent = entry(QStringLiteral("t"), QStringLiteral("removed"), MediaOrigin::torrent,
                              QStringLiteral("magnet:?xt=urn:btih:abc&tr=udp://t.test"));
    // Shares the key vod-1 with source a but already has a source that exists, so it must be left
    // as it is.
    MediaItem kept = entry(QStringLiteral("vod-1"), QStringLiteral("b"), MediaOrigin::iptvXtream);
    library.historyList =
        makeSharedList<MediaItem>({byStream, clash, clashWithSeries, onlyRemovedSource, torrent, kept});
    library.watchlist = makeSharedList<MediaItem>({noSource});
    // Healing must put a new list object in place instead of changing the entries of the old one,
    // because a change is recognised by identity.
    const SharedList<MediaItem> watchBefore = library.watchlist;

    // True means that at least one entry got a new source; here both lists change.
    EXPECT_TRUE(runTask(library.sources().streamUrls().healOrphanedSourceIds()));
    const auto sourceIds = [](const SharedList<MediaItem> &list) {
        QStringList out;
        for (const MediaItem &m : *list)
            out.append(m.sourceId.value_or(QStringLiteral("<none>")));
        return out;
    };
    // In the order of the history: s1 leads to a, s2 alone stays ambiguous, s2 with the series
    // goes to b, s3 has no living source, the magnet goes to p2p, and the entry with a valid
    // source keeps b.
    EXPECT_EQ(sourceIds(library.historyList), (QStringList{"a", "removed", "b", "removed", "p2p", "b"}));
    EXPECT_EQ(sourceIds(library.watchlist), (QStringList{"a"}));
    EXPECT_NE(library.watchlist, watchBefore);

    // Reads the lists back from the store, since healing that stayed in memory would be lost at
    // the next start.
    LibraryStore store = storeFor();
    QStringList saved;
    for (const MediaItem &m : runTask(store.loadHistory()))
        saved.append(m.sourceId.value_or(QStringLiteral("<none>")));
    EXPECT_EQ(saved, sourceIds(library.historyList));
    EXPECT_EQ(runTask(store.loadWatchlist()).at(0).sourceId, QStringLiteral("a"));

    // Nothing left to heal: no save, the same list objects.
    runTask(store.saveHistory({}));
    // The stored history was just emptied while the one in memory still has six entries. A
    // needless save would write them back and show up in the last check.
    const SharedList<MediaItem> historyBefore = library.historyList;
    // Two history entries still point to the removed source, but they cannot be healed. False
    // therefore means that nothing changed, not that no orphans are left.
    EXPECT_FALSE(runTask(library.sources().streamUrls().healOrphanedSourceIds()));
    EXPECT_EQ(library.historyList, historyBefore);
    EXPECT_TRUE(runTask(store.loadHistory()).empty());
}

} // namespace

/*
 * Tests how pinned live channels (favourites and recents), favourite categories and radio stations
 * behave behind `lib.live().pins()`. Channels are made with `channel()` or synced from a playlist,
 * put into a library, and acted on through the pins; the checks then compare the id lists on the
 * library, the resolved items and what `storeFor()` reads back. Several tests repeat their body
 * for channels held in memory and in the database, because both must give the same answers. Tests
 * that assign the id lists by hand call `reloadPinnedLiveChannels()` before asking for resolved
 * channels. Such loops end a round with `libraries.clear()` and `settle()`, so the next round
 * starts with a new library.
 */
#include "library_fixture.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"

#include "models/iptv_category.h"
#include "services/database/live_channel_db.h"
#include "services/parental/parental_lock_provider.h"
#include "services/storage/parental_controls_store.h"
#include "support/fake_http_server.h"

#include <QUuid>

using namespace kivo;
using namespace kivo::test;

namespace {

// Chooses where `libraryWith()` puts the channels: in the library's `catalog` list or in the live
// channel database.
enum class LiveStore { memory, database };

// Used with `SCOPED_TRACE`, so that a failure inside a loop tells which of the two stores it
// happened in.
const char *nameOf(LiveStore mode) {
    return mode == LiveStore::memory ? "memory" : "database";
}

// Reduces items to their ids in the same order, so one comparison checks content, order and the
// absence of repeats.
QStringList idsOf(const QList<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &m : items)
        out.append(m.id);
    return out;
}

class LibraryLiveFavourites : public LibraryFixture {
protected:
    // The title matters here: "News FHD" and "News SD" share the group and source and differ in
    // the quality word, which is what makes them one family in these tests. The ids and stream
    // numbers stay different.
    static MediaItem channel(const QString &id, const QString &title, const QString &stream,
                             const QString &group = QStringLiteral("News"),
                             const QString &sourceId = QStringLiteral("s1")) {
        MediaItem m = item(id, sourceId, MediaKind::live, MediaOrigin::iptvM3u);
        m.title = title;
        m.streamId = stream;
        m.group = group;
        return m;
    }
    // Two families of two qualities each and a lone channel.
    static std::vector<MediaItem> lineup() {
        // In both families the better quality comes first, and the tests expect its id as the pin:
        // `news-fhd` for News and `sport-hd` for Sport. "Weather" has no variants and is pinned
        // under its own id.
        return {channel("news-fhd", "News FHD", "1"),  channel("news-sd", "News SD", "2"),
                channel("sport-hd", "Sport HD", "3", "Sport"), channel("sport-sd", "Sport SD", "4", "Sport"),
                channel("weather", "Weather", "5")};
    }
    // The source list is set before the channels in both modes. In memory mode the catalog is
    // simply assigned; in database mode the rows go through `replaceLiveSourceInDb()` for "s1", so
    // channels passed here should belong to that source.
    LibraryProvider &libraryWith(LiveStore mode, std::vector<MediaItem> channels = lineup()) {
        LibraryProvider &lib = makeLibrary();
        lib.sources().setList(makeSharedList<IptvSource>({source("s1")}));
        if (mode == LiveStore::memory)
            lib.catalog = makeSharedList<MediaItem>(std::move(channels));
        else
            runTask(lib.live().replaceLiveSourceInDb(std::move(channels), QStringLiteral("s1")));
        return lib;
    }
    // Looks in the standard lineup and not in the library. An unknown id gives a default
    // `MediaItem` instead of failing, so a mistyped id shows up only in later checks.
    static MediaItem byId(const QString &id) {
        for (const MediaItem &m : lineup())
            if (m.id == id)
                return m;
        return {};
    }
};

TEST_F(LibraryLiveFavourites, VariantsOfOneFamilyShareOneFavourite) {
    for (const LiveStore mode : {LiveStore::memory, LiveStore::database}) {
        SCOPED_TRACE(nameOf(mode));
        LibraryProvider &lib = libraryWith(mode);
        const MediaItem fhd = byId("news-fhd");
        const MediaItem sd = byId("news-sd");

        // Starts from the SD variant on purpose: the stored id must be the family's `news-fhd`,
        // not the id of the item that was passed in.
        runTask(lib.live().pins().toggleFavoriteChannel(sd));
        EXPECT_EQ(lib.favoriteChannelIds, QStringList{"news-fhd"}); // the family's pin, whichever was toggled
        EXPECT_TRUE(lib.live().pins().isFavoriteChannel(fhd));
        EXPECT_TRUE(lib.live().pins().isFavoriteChannel(sd));
        EXPECT_FALSE(lib.live().pins().isFavoriteChannel(byId("sport-sd")));
        EXPECT_EQ(idsOf(lib.live().pins().favoriteChannels()), QStringList{"news-fhd"});
        // Reads the ids back through the store, which shows that the toggle saved them and did not
        // just change the list in memory.
        EXPECT_EQ(runTask(storeFor().loadFavoriteChannelIds()), QStringList{"news-fhd"});

        runTask(lib.live().pins().toggleFavoriteChannel(byId("weather")));
        // A new favourite goes to the front, so `weather` stands before the older `news-fhd`.
        EXPECT_EQ(lib.favoriteChannelIds, (QStringList{"weather", "news-fhd"}));

        // The other variant of the family removes the favourite.
        runTask(lib.live().pins().toggleFavoriteChannel(fhd));
        EXPECT_EQ(lib.favoriteChannelIds, QStringList{"weather"});
        EXPECT_FALSE(lib.live().pins().isFavoriteChannel(sd));
        EXPECT_EQ(idsOf(lib.live().pins().favoriteChannels()), QStringList{"weather"});
        EXPECT_EQ(runTask(storeFor().loadFavoriteChannelIds()), QStringList{"weather"});
        libraries.clear();
        settle();
    }
}

TEST_F(LibraryLiveFavourites, RecentsKeepFortyDistinctPinsNewestFirst) {
    std::vector<MediaItem> many;
    // Gives c0 to c44 at the indices 0 to 44. The two News variants appended afterwards sit at 45
    // and 46, which the revisit step below relies on.
    for (int i = 0; i < 45; ++i)
        many.push_back(channel(QStringLiteral("c%1").arg(i), QStringLiteral("Channel %1").arg(i),
                               QString::number(i)));
    many.push_back(channel("news-sd", "News SD", "100"));
    many.push_back(channel("news-fhd", "News FHD", "101"));
    for (const LiveStore mode : {LiveStore::memory, LiveStore::database}) {
        SCOPED_TRACE(nameOf(mode));
        LibraryProvider &lib = libraryWith(mode, many);
        // Visits c0 to c40, 41 distinct channels, which is one more than the list keeps.
        for (int i = 0; i < 41; ++i)
            runTask(lib.live().pins().recordChannelVisit(many[std::size_t(i)]));
        ASSERT_EQ(lib.recentChannelIds.size(), 40);
        EXPECT_EQ(lib.recentChannelIds.front(), "c40");
        EXPECT_EQ(lib.recentChannelIds.back(), "c1"); // the 41st visit dropped c0

        // A revisit moves to the front without a repeat; a variant counts as its family.
        runTask(lib.live().pins().recordChannelVisit(many[5]));
        // `many[45]` is `news-sd`, recorded as `news-fhd`. The revisit of c5 left the count at 40;
        // this new pin would make 41, so the oldest entry falls off and the size stays at 40.
        runTask(lib.live().pins().recordChannelVisit(many[45]));
        EXPECT_EQ(lib.recentChannelIds.size(), 40);
        EXPECT_EQ(lib.recentChannelIds.mid(0, 3), (QStringList{"news-fhd", "c5", "c40"}));
        EXPECT_EQ(lib.recentChannelIds.count("c5"), 1);
        // The resolved items must follow the order of the ids, not the order of the channels in
        // the store.
        EXPECT_EQ(idsOf(lib.live().pins().recentChannels()).mid(0, 2), (QStringList{"news-fhd", "c5"}));

        // Films and series change nothing.
        const QStringList before = lib.recentChannelIds;
        // Both items have source "s1" like the channels, so their kind is what keeps them out of
        // the recents.
        runTask(lib.live().pins().recordChannelVisit(item("film", "s1", MediaKind::vod)));
        runTask(lib.live().pins().recordChannelVisit(item("show", "s1", MediaKind::series)));
        EXPECT_EQ(lib.recentChannelIds, before);
        EXPECT_EQ(runTask(storeFor().loadRecentChannelIds()), before);
        libraries.clear();
        settle();
    }
}

TEST_F(LibraryLiveFavourites, FavouritesSurviveAResyncOfThePlaylist) {
    // Builds a playlist with room for extra entries between the two News variants. Text passed as
    // `middle` moves News SD and Sport down while their own lines stay the same; an empty array
    // gives the plain three-entry list.
    auto playlist = [](const QByteArray &middle) {
        return QByteArray("#EXTM3U\n"
                          "#EXTINF:-1 tvg-id=\"news\" group-title=\"News\",News FHD\n"
                          "http://streams.example/news-fhd.ts\n") +
               middle +
               "#EXTINF:-1 tvg-id=\"news\" group-title=\"News\",News SD\n"
               "http://streams.example/news-sd.ts\n"
               "#EXTINF:-1 tvg-id=\"sport\" group-title=\"Sport\",Sport\n"
               "http://streams.example/sport.ts\n";
    };
    FakeHttpServer server;
    server.route("GET", "/list.m3u", FakeResponse::text(playlist({}), 200, "audio/x-mpegurl"));
    IptvSource m3u = source("s1");
    m3u.type = IptvSourceType::m3u;
    m3u.playlistUrl = server.url("/list.m3u");
    // The same options serve both syncs. `rethrowErrors` is set so that a failed sync is not
    // mistaken for a playlist without changes.
    SourceSyncOptions manual;
    manual.reason = "manual";
    manual.rethrowErrors = true;

    LibraryProvider &lib = makeLibrary();
    lib.sources().setList(makeSharedList<IptvSource>({m3u}));
    runTask(lib.sources().syncSource("s1", manual));
    // The checks below read the database directly, so the test stops here if the sync did not
    // switch the library to it.
    ASSERT_TRUE(lib.liveDbActive);
    LivePageQuery all;
    all.allowedSourceIds = {"s1"};
    const std::vector<LivePageEntry> listed = runTask(lib.liveDb().pageListings(all));
    // Three playlist entries give two listings, because News FHD and News SD are paged as one
    // channel and Sport is the other.
    ASSERT_EQ(listed.size(), 2u);
    const MediaItem news = listed[0].item;
    const std::vector<MediaItem> variants = runTask(lib.liveDb().variantsForChannel(news));
    ASSERT_EQ(variants.size(), 2u);
    runTask(lib.live().pins().toggleFavoriteChannel(variants.back())); // the SD variant
    const QStringList favourites = lib.favoriteChannelIds;
    // The expected id is taken from the listing, since the sync makes the ids and the test does
    // not know them beforehand.
    ASSERT_EQ(favourites, QStringList{news.id});

    // The playlist changes around the channel and is synced again.
    server.route("GET", "/list.m3u",
                 FakeResponse::text(playlist("#EXTINF:-1 group-title=\"News\",Extra\n"
                                             "http://streams.example/extra.ts\n"),
                                    200, "audio/x-mpegurl"));
    runTask(lib.sources().syncSource("s1", manual));
    // News, Extra and Sport. This proves that the second sync took in the new playlist, without
    // which the unchanged favourites below would show nothing.
    EXPECT_EQ(runTask(lib.liveDb().pageListings(all)).size(), 3u);
    runTask(lib.live().pins().reloadPinnedLiveChannels());
    // News SD is now the third entry instead of the second, yet the stored id still has to
    // resolve. Ids that depended on the position in the playlist would break this.
    EXPECT_EQ(lib.favoriteChannelIds, favourites);
    EXPECT_EQ(idsOf(lib.live().pins().favoriteChannels()), favourites);
    EXPECT_TRUE(lib.live().pins().isFavoriteChannel(variants.back()));
    EXPECT_EQ(runTask(storeFor().loadFavoriteChannelIds()), favourites);
}

TEST_F(LibraryLiveFavourites, UnknownAndHiddenPinsStayStored) {
    // The store and the lock are given the same profile and the same handles, so what is saved
    // here is what `lock.load()` reads. The saving therefore has to come first.
    ParentalControlsStore parental(kProfileId, StoreHandles{prefs.get(), &secure, &clock});
    runTask(parental.setPin("4321"));
    runTask(parental.saveHiddenLiveCategoryIds({"c-sport"}));
    // The channels of the lineup carry the group text "Sport", which is the name saved here for
    // the hidden category `c-sport`.
    runTask(parental.saveHiddenLiveCategoryNames({{"c-sport", "Sport"}}));
    ParentalLockProvider lock(kProfileId, StoreHandles{prefs.get(), &secure, &clock});
    runTask(lock.load());

    for (const LiveStore mode : {LiveStore::memory, LiveStore::database}) {
        SCOPED_TRACE(nameOf(mode));
        LibraryProvider &lib = libraryWith(mode);
        // `gone` matches no channel of the lineup. It must be skipped when the pins are resolved
        // but stay in the stored list.
        lib.favoriteChannelIds = {"gone", "sport-hd", "weather"};
        runTask(lib.live().pins().reloadPinnedLiveChannels());
        EXPECT_EQ(idsOf(lib.live().pins().favoriteChannels()), (QStringList{"sport-hd", "weather"}));

        // The lock is declared outside the loop, so it outlives the library that holds this
        // pointer in each round.
        lib.parentalLock = &lock;
        EXPECT_EQ(idsOf(lib.live().pins().favoriteChannels()), QStringList{"weather"});
        EXPECT_TRUE(
            lib.live().pins().isFavoriteChannel(byId("sport-sd"))); // still a favourite, only not shown
        // A disabled source hides its pins as well.
        lib.sources().setList(makeSharedList<IptvSource>({source("s1", false)}));
        EXPECT_TRUE(lib.live().pins().favoriteChannels().isEmpty());
        // None of the three reasons for not showing a pin (unknown channel, hidden category,
        // disabled source) may remove its id. Otherwise the favourite would be lost once the
        // reason has gone.
        EXPECT_EQ(lib.favoriteChannelIds, (QStringList{"gone", "sport-hd", "weather"}));
        libraries.clear();
        settle();
    }
}

TEST_F(LibraryLiveFavourites, LegacyPinsCollapseToTheirFamilyOnce) {
    for (const LiveStore mode : {LiveStore::memory, LiveStore::database}) {
        SCOPED_TRACE(nameOf(mode));
        LibraryProvider &lib = libraryWith(mode);
        // `news-sd` becomes `news-fhd` and keeps the first place, the later `news-fhd` is then a
        // repeat and is dropped, and `gone` has no family to turn into and stays as it is.
        lib.favoriteChannelIds = {"news-sd", "gone", "news-fhd", "weather"};
        lib.recentChannelIds = {"sport-sd", "sport-hd"};
        runTask(lib.live().pins().collapseLegacyLivePins());
        EXPECT_EQ(lib.favoriteChannelIds, (QStringList{"news-fhd", "gone", "weather"}));
        EXPECT_EQ(lib.recentChannelIds, QStringList{"sport-hd"});
        // The collapsed lists must be saved too, or the old ids would come back with the next
        // load.
        EXPECT_EQ(runTask(storeFor().loadFavoriteChannelIds()), (QStringList{"news-fhd", "gone", "weather"}));
        EXPECT_EQ(runTask(storeFor().loadRecentChannelIds()), QStringList{"sport-hd"});
        EXPECT_EQ(idsOf(lib.live().pins().recentChannels()), QStringList{"sport-hd"});
        libraries.clear();
        settle();
    }
}

TEST_F(LibraryLiveFavourites, HomeRowAndTheChannelToStartWith) {
    LibraryProvider &lib = libraryWith(LiveStore::memory);
    EXPECT_EQ(lib.live().pins().preferredWatchLiveChannel()->id,
              "news-fhd"); // the first listed channel, resolved
    lib.favoriteChannelIds = {"weather", "sport-sd"};
    // The row takes the recents first and then the favourites, each resolved to its family. That
    // gives news-fhd, news-fhd, sport-hd, weather, sport-hd, and without the repeats news-fhd,
    // sport-hd, weather.
    lib.recentChannelIds = {"news-sd", "news-fhd", "sport-hd"};
    runTask(lib.live().pins().reloadPinnedLiveChannels());
    const QList<MediaItem> row = lib.live().pins().recentLiveHomeRow();
    // news-sd and news-fhd play the same variant; sport-sd resolves to sport-hd.
    EXPECT_EQ(idsOf(row), (QStringList{"news-fhd", "sport-hd", "weather"}));
    EXPECT_EQ(lib.live().pins().preferredWatchLiveChannel()->id, "news-fhd");
    lib.recentChannelIds.clear();
    runTask(lib.live().pins().reloadPinnedLiveChannels());
    // With the recents gone the first favourite is chosen. Together with the checks above the
    // order is: latest recent, first favourite, first listed channel.
    EXPECT_EQ(lib.live().pins().preferredWatchLiveChannel()->id, "weather");

    std::vector<MediaItem> many;
    QStringList ids;
    for (int i = 0; i < 20; ++i) {
        many.push_back(channel(QStringLiteral("c%1").arg(i), QStringLiteral("Channel %1").arg(i),
                               QString::number(i)));
        ids.append(many.back().id);
    }
    LibraryProvider &big = libraryWith(LiveStore::memory, many);
    // Recents are c0 to c7 and favourites c4 to c19, so c4 to c7 are in both. Joined without
    // repeats they would be 20 channels; the row stops at 12, which is c0 to c11.
    big.recentChannelIds = ids.mid(0, 8);
    big.favoriteChannelIds = ids.mid(4);
    runTask(big.live().pins().reloadPinnedLiveChannels());
    EXPECT_EQ(idsOf(big.live().pins().recentLiveHomeRow()), ids.mid(0, 12));

    // Without channels there is nothing to fall back on, and the result is empty instead of a
    // default item.
    LibraryProvider &empty = makeLibrary();
    EXPECT_FALSE(empty.live().pins().preferredWatchLiveChannel());
}

TEST_F(LibraryLiveFavourites, FavouriteCategoriesToggleWithoutCanonicalising) {
    LibraryProvider &lib = libraryWith(LiveStore::memory);
    IptvCategory news;
    news.id = "cat-news";
    news.name = "News";
    IptvCategory films;
    films.id = "cat-films";
    films.kind = IptvCategoryKind::vod;
    int syncable = 0;
    // Counts the change notices: three toggles, two adding and one removing, must give exactly
    // three.
    lib.onSyncableChange = [&](bool) { ++syncable; };
    runTask(lib.live().pins().toggleFavoriteCategory(news));
    runTask(lib.live().pins().toggleFavoriteCategory(films));
    // The latest toggle is in front, and the ids are stored just as given. A category of films can
    // be a favourite as well as one of live channels.
    EXPECT_EQ(lib.favoriteCategoryIds, (QStringList{"cat-films", "cat-news"}));
    EXPECT_TRUE(lib.live().pins().isFavoriteCategory(news));
    runTask(lib.live().pins().toggleFavoriteCategory(news));
    EXPECT_FALSE(lib.live().pins().isFavoriteCategory(news));
    EXPECT_EQ(runTask(storeFor().loadFavoriteCategoryIds()), QStringList{"cat-films"});
    EXPECT_EQ(syncable, 3);
}

TEST_F(LibraryLiveFavourites, RadioStationsAreLocalAudioOnlyItems) {
    LibraryProvider &lib = makeLibrary();
    // Three local items that differ in what matters here: a plain local film, a live item from an
    // address, and a local file in the group "Music". The last two count as radio stations and the
    // film does not.
    MediaItem film = item("film", std::nullopt, MediaKind::vod, MediaOrigin::localFile);
    MediaItem stream = item("stream", std::nullopt, MediaKind::live, MediaOrigin::url);
    stream.playUrl = "http://radio.example/live";
    MediaItem music = item("music", std::nullopt, MediaKind::vod, MediaOrigin::localFile);
    music.group = "Music";
    lib.localMedia = makeSharedList<MediaItem>({film, stream, music});
    EXPECT_EQ(idsOf(lib.live().pins().localRadioStations()), (QStringList{"stream", "music"}));

    // The title is blank, so one is made from the address: the last part of the path, `jazz%20fm`,
    // is decoded to "jazz fm". The spaces around the address must not end up in it.
    runTask(lib.live().pins().addLocalRadioStation("  ", " http://streams.example/jazz%20fm/ ", "Jazz"));
    const MediaItem station = lib.localMedia->front();
    EXPECT_EQ(station.title, "jazz fm");
    EXPECT_FALSE(QUuid::fromString(station.id).isNull());
    EXPECT_EQ(QUuid::fromString(station.id).version(), QUuid::Random);
    EXPECT_EQ(station.kind, MediaKind::live);
    EXPECT_EQ(station.origin, MediaOrigin::url);
    EXPECT_EQ(station.group, "Radio");
    EXPECT_EQ(station.subtitle, "Jazz");
    EXPECT_EQ(station.tags, QStringList{"audio-only"});
    EXPECT_EQ(station.catchupDays, 0);
    EXPECT_EQ(idsOf(lib.live().pins().localRadioStations()).front(), station.id);
    const std::vector<MediaItem> saved = runTask(storeFor().loadLocalMedia());
    // The three items from the start and the new station, which is saved at the front.
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_EQ(saved.front().id, station.id);

    // A deleted history entry of the address no longer hides a station added again.
    lib.state().historyTombstones.insert("url:http://streams.example/named", DateTime::nowUtc(clock));
    runTask(lib.live().pins().addLocalRadioStation(" Named FM ", "http://streams.example/named"));
    EXPECT_EQ(lib.localMedia->front().title, "Named FM");
    // No subtitle was passed this time, so "Radio" is filled in.
    EXPECT_EQ(lib.localMedia->front().subtitle, "Radio");
    EXPECT_TRUE(lib.state().historyTombstones.isEmpty());
    EXPECT_TRUE(runTask(storeFor().loadHistoryDeleted()).isEmpty());
    // `stream`, `music` and the two added stations; `film` is still left out.
    EXPECT_EQ(lib.live().pins().localRadioStations().size(), 4);

    // A station whose history entry was deleted is left out.
    lib.state().historyTombstones.insert(station.id, DateTime::nowUtc(clock));
    EXPECT_EQ(lib.live().pins().localRadioStations().size(), 3);
}

TEST_F(LibraryLiveFavourites, RadioGroupsAmongTheLiveCategories) {
    LibraryProvider &lib = makeLibrary();
    auto category = [](const QString &id, const QString &name, IptvCategoryKind kind = IptvCategoryKind::live) {
        IptvCategory c;
        c.id = id;
        c.name = name;
        c.kind = kind;
        return c;
    };
    // Both "Radio FM" entries give one name, "Music Hits" counts as radio, "News" does not, and
    // "Radio films" is left out because of its kind. The names keep the order in which they first
    // appear.
    lib.categories = makeSharedList<IptvCategory>({category("1", "Radio FM"), category("2", "News"),
                                                   category("3", "Radio FM"), category("4", "Music Hits"),
                                                   category("5", "Radio films", IptvCategoryKind::vod)});
    EXPECT_EQ(lib.live().pins().radioLiveGroupNames(), (QStringList{"Radio FM", "Music Hits"}));
}

} // namespace

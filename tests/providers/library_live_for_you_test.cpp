/*
 * Tests how live channels are gathered into shelves and how peer channels are picked for a current
 * one. The helpers create channels, load them into a LibraryProvider and set its favourites and
 * recents; the tests then query pins() and compare ids in order. Parameterised tests run once with
 * the channels in the catalog and once with them in the database, and expect the same answers
 * except for peers from a second source. Channels and pins must be in place before a query, since
 * both shape its result.
 */
#include "library_fixture.h"
#include "providers/library/live/library_live.h"
#include "providers/library/guide/library_guide.h"
#include "providers/library/sources/library_sources.h"

#include "models/epg_program.h"
#include "models/for_you_shelf.h"
#include "models/player_peer_channels.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// Tells libraryWith where the channels go: into the catalog list, or into database rows with the
// catalog left empty.
enum class Mode { memory, database };

const QString kS1 = QStringLiteral("s1");
const QString kS2 = QStringLiteral("s2");

class LiveForYouTest : public LibraryFixture {
protected:
    // Without an explicit stream id a channel gets "st-" plus its id, so ids that differ give
    // streams that differ. Tests pass the same stream id to make two channels of one source
    // variants of each other.
    static MediaItem channel(const QString &id, const QString &group, const QString &sourceId = kS1,
                             std::optional<QString> streamId = std::nullopt) {
        MediaItem m = item(id, sourceId, MediaKind::live, MediaOrigin::iptvM3u);
        m.title = QStringLiteral("Channel ") + id;
        m.group = group;
        m.streamId = streamId.value_or(QStringLiteral("st-") + id);
        return m;
    }
    // Numbers run from 0, so prefix "k" with n = 20 gives k0 to k19 in that order, and the
    // expected id lists rely on it.
    static std::vector<MediaItem> groupOf(const QString &prefix, const QString &group, int n,
                                          const QString &sourceId = kS1) {
        std::vector<MediaItem> out;
        for (int i = 0; i < n; ++i)
            out.push_back(channel(prefix + QString::number(i), group, sourceId));
        return out;
    }
    // Both sources are registered even when the channels use just one, so a test can ask for s2
    // and find nothing there.
    LibraryProvider &libraryWith(Mode mode, const std::vector<MediaItem> &live) {
        LibraryProvider &library = makeLibrary();
        library.sources().setList(makeSharedList<IptvSource>({source(kS1), source(kS2)}));
        if (mode == Mode::memory) {
            library.catalog = makeSharedList(live);
            return library;
        }
        library.catalog = makeSharedList<MediaItem>();
        // Each call hands over the rows of one source, so the list is split by sourceId first. A
        // channel with a sourceId other than s1 or s2 would be dropped here, though memory mode
        // would keep it.
        for (const QString &id : {kS1, kS2}) {
            std::vector<MediaItem> rows;
            for (const MediaItem &m : live)
                if (m.sourceId == id)
                    rows.push_back(m);
            runTask(library.live().replaceLiveSourceInDb(rows, id));
        }
        EXPECT_TRUE(library.liveDbActive);
        return library;
    }
    // Replaces both lists, so pin(library, {}, {}) clears earlier pins and a later call must
    // repeat what should stay.
    static void pin(LibraryProvider &library, QList<MediaItem> favourites, QList<MediaItem> recents) {
        library.state().favoriteChannelItems =
            makeSharedList(std::vector<MediaItem>(favourites.begin(), favourites.end()));
        library.state().recentChannelItems =
            makeSharedList(std::vector<MediaItem>(recents.begin(), recents.end()));
    }
    static QStringList ids(const QList<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.append(m.id);
        return out;
    }
    static QStringList shelfIds(const QList<ForYouShelf> &shelves) {
        QStringList out;
        for (const ForYouShelf &s : shelves)
            out.append(s.id);
        return out;
    }
    // Returns a pointer into the given list, or null when no shelf has the id. It dangles once
    // that list is reassigned or destroyed, so read it before the next request and do not pass a
    // temporary.
    static const ForYouShelf *shelf(const QList<ForYouShelf> &shelves, const QString &id) {
        for (const ForYouShelf &s : shelves)
            if (s.id == id)
                return &s;
        return nullptr;
    }
};

class LiveForYouModes : public LiveForYouTest, public ::testing::WithParamInterface<Mode> {};

TEST_P(LiveForYouModes, FavouriteCategoryShelfFollowsThePinShelvesAndSkipsPinnedChannels) {
    // Alpha comes first by position and by name.
    std::vector<MediaItem> live = groupOf(QStringLiteral("a"), QStringLiteral("Alpha"), 30);
    const std::vector<MediaItem> kids = groupOf(QStringLiteral("k"), QStringLiteral("Kids"), 20);
    live.insert(live.end(), kids.begin(), kids.end());
    for (const MediaItem &m : groupOf(QStringLiteral("b"), QStringLiteral("Beta"), 5))
        live.push_back(m);
    LibraryProvider &library = libraryWith(GetParam(), live);
    pin(library, {kids[0], live[1]}, {kids[1]});
    // "Nothing" matches no channel, and Alpha is last here although its channels come first, so
    // saved order can be told apart from channel order.
    library.favoriteCategoryIds = {QStringLiteral("Kids"), QStringLiteral("Beta"), QStringLiteral("Nothing"),
                                   QStringLiteral("Alpha")};

    ForYouLiveRequest request;
    request.perShelf = 4;
    QList<ForYouShelf> shelves = runTask(library.live().pins().buildForYouLiveShelves(request));
    EXPECT_EQ(shelfIds(shelves), (QStringList{"jump_back", "favorites", "fav_categories", "locale"}));
    // Ends the test if a shelf is missing, because shelves[2] would then read past the end.
    ASSERT_GE(shelves.size(), 3);
    EXPECT_EQ(shelves[0].id, QStringLiteral("jump_back"));
    EXPECT_EQ(shelves[1].id, QStringLiteral("favorites"));
    const ForYouShelf &fromFavourites = shelves[2];
    EXPECT_EQ(fromFavourites.id, QStringLiteral("fav_categories"));
    EXPECT_EQ(fromFavourites.title, QStringLiteral("From favorite categories"));
    // The first three names are shown in saved order, even one without channels; the fourth,
    // Alpha, is left out.
    EXPECT_EQ(fromFavourites.subtitle, QStringLiteral("Kids · Beta · Nothing"));
    // With k0 and k1 skipped, Kids alone still fills the limit of 4, so Beta adds nothing.
    EXPECT_EQ(ids(fromFavourites.items), (QStringList{"k2", "k3", "k4", "k5"}))
        << "the favourite and the recent are skipped; stops at the shelf limit";
    EXPECT_EQ(fromFavourites.items[0].title, QStringLiteral("Channel k2"));

    // Locale samples: no group matches English, so every group in order, up to
    // twice the limit, without the pinned a1.
    const ForYouShelf *locale = shelf(shelves, QStringLiteral("locale"));
    ASSERT_TRUE(locale);
    // The limit is 2 * 4 = 8, which Alpha's 30 channels fill before Kids or Beta gets a turn.
    EXPECT_EQ(ids(locale->items), (QStringList{"a0", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}));

    // Without locale samples neither extra list is built.
    request.includeLocaleSamples = false;
    shelves = runTask(library.live().pins().buildForYouLiveShelves(request));
    EXPECT_FALSE(shelf(shelves, QStringLiteral("fav_categories")));
    EXPECT_FALSE(shelf(shelves, QStringLiteral("locale")));

    // Without pin shelves the favourite-category shelf comes first; other
    // sources' channels are out of scope.
    pin(library, {}, {});
    request.includeLocaleSamples = true;
    // The channels here all belong to s1, so asking for s2 alone leaves no shelf, even with
    // favourite categories set.
    request.sourceIds = {kS2};
    shelves = runTask(library.live().pins().buildForYouLiveShelves(request));
    EXPECT_TRUE(shelves.isEmpty()) << shelfIds(shelves).join(',').toStdString();
    // A null id beside s1 does not hide the channels of s1. With the pins cleared, k0 and k1 are
    // back on the shelf.
    request.sourceIds = {kS1, QString()};
    shelves = runTask(library.live().pins().buildForYouLiveShelves(request));
    ASSERT_FALSE(shelves.isEmpty());
    EXPECT_EQ(shelves[0].id, QStringLiteral("fav_categories"));
    EXPECT_EQ(ids(shelves[0].items), (QStringList{"k0", "k1", "k2", "k3"}));
}

TEST_P(LiveForYouModes, PeersNeverHoldTheCurrentChannelOrAVariantOfIt) {
    const MediaItem current =
        channel(QStringLiteral("cur"), QStringLiteral("News"), kS1, QStringLiteral("100"));
    const MediaItem sameStream =
        channel(QStringLiteral("twin"), QStringLiteral("News"), kS1, QStringLiteral("100"));
    // Shares stream id 100 with the current channel but sits in another source, so it does not
    // count as a variant.
    const MediaItem otherSource =
        channel(QStringLiteral("far"), QStringLiteral("News"), kS2, QStringLiteral("100"));
    std::vector<MediaItem> live{current, sameStream, otherSource};
    for (const MediaItem &m : groupOf(QStringLiteral("n"), QStringLiteral("News"), 30))
        live.push_back(m);
    const MediaItem loner = channel(QStringLiteral("solo"), QString());
    live.push_back(loner);
    LibraryProvider &library = libraryWith(GetParam(), live);

    const PlayerPeerChannels peers = runTask(library.live().pins().playerPeerChannelsForAsync(current));
    EXPECT_EQ(peers.source, PlayerPeerSource::category);
    EXPECT_EQ(peers.category, QStringLiteral("News"));
    // News holds 33 channels. Dropping cur and twin leaves 31 in memory mode, and 30 in database
    // mode where far goes too, so 24 is a cap and not the size of the group.
    EXPECT_EQ(peers.channels.size(), 24);
    const QStringList got = ids(peers.channels);
    EXPECT_FALSE(got.contains("cur"));
    EXPECT_FALSE(got.contains("twin"));
    if (GetParam() == Mode::memory)
        EXPECT_TRUE(got.contains("far")) << "memory peers may come from several sources";
    else
        EXPECT_FALSE(got.contains("far")) << "the database form keeps to the current source";

    // A channel without a group gets favourites, else recents.
    pin(library, {loner, live[5]}, {live[6]});
    // live[5] is n2, after cur, twin, far, n0 and n1. Taking the current channel out of the
    // favourites leaves n2, so the recents are not needed.
    PlayerPeerChannels fallback = library.live().pins().playerPeerChannelsFor(loner);
    EXPECT_EQ(fallback.source, PlayerPeerSource::favorites);
    EXPECT_FALSE(fallback.category);
    EXPECT_EQ(ids(fallback.channels), (QStringList{live[5].id}));
    // The only favourite is now the current channel itself, which leaves that list empty, so the
    // recents answer, again without the current channel.
    pin(library, {loner}, {live[6], loner});
    fallback = runTask(library.live().pins().playerPeerChannelsForAsync(loner));
    EXPECT_EQ(fallback.source, PlayerPeerSource::forYou);
    EXPECT_EQ(ids(fallback.channels), (QStringList{live[6].id}));
}

INSTANTIATE_TEST_SUITE_P(Modes, LiveForYouModes, ::testing::Values(Mode::memory, Mode::database),
                         [](const auto &info) { return info.param == Mode::memory ? "memory" : "database"; });

TEST_F(LiveForYouTest, OnNowShelfUsesTheGuide) {
    const std::vector<MediaItem> live = groupOf(QStringLiteral("c"), QStringLiteral("Alpha"), 3);
    LibraryProvider &library = libraryWith(Mode::memory, live);
    pin(library, {live[0], live[2]}, {});
    EpgProgram p;
    p.channelId = QStringLiteral("st-c2");
    p.title = QStringLiteral("Evening news");
    // One minute either side of the fixture's clock keeps the programme on air whatever time that
    // clock shows.
    p.start = DateTime::fromMsSinceEpoch(clock.nowMs() - 60'000);
    p.end = DateTime::fromMsSinceEpoch(clock.nowMs() + 60'000);
    // The guide map is keyed by stream id, not channel id. The other favourite, c0, has no entry
    // and so stays off the shelf.
    library.guide().state().guideByChannel.insert(QStringLiteral("st-c2"), {p});
    const QList<ForYouShelf> shelves = runTask(library.live().pins().buildForYouLiveShelves({}));
    const ForYouShelf *onNow = shelf(shelves, QStringLiteral("on_now"));
    ASSERT_TRUE(onNow);
    EXPECT_EQ(ids(onNow->items), (QStringList{"c2"}));
    EXPECT_EQ(onNow->items[0].subtitle, QStringLiteral("Evening news"));
}

} // namespace

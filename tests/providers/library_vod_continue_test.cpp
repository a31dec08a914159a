// Continue watching and recommendations of the home screen: the progress
// bounds, series cards, richer duplicates, tracker exclusions, the parental
// lock and the caches.
#include "library_fixture.h"

#include "models/tracker_status.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_continue.h"
#include "services/parental/parental_lock_provider.h"
#include "services/recommendations/local_recommender.h"

#include <cmath>
#include <limits>

using namespace kivo;
using namespace kivo::test;

namespace {

// Each test fills one library with history, catalogue or state, then reads a shelf and compares
// the item ids in order. The shelves cache their results, so a test that changes its input mid-way
// goes through setHistory or replaces a whole shared object. Times are counted back from the
// fixture's clock, which keeps "newer" and "older" independent of how long a test runs.
class VodContinueShelf : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        lib = &makeLibrary();
    }
    // The locks are locals of the test bodies and are already destroyed when this runs, so the
    // library's pointer to them is dropped before the base teardown touches the library.
    void TearDown() override {
        lib->parentalLock = nullptr;
        LibraryFixture::TearDown();
    }
    LibraryVodContinue &shelf() { return lib->vod().continueWatching(); }

    // The time is the fixture clock less the given minutes, in microseconds: 3 minutes are
    // 180,000,000. The LL suffix makes the product 64-bit, since an int would overflow after about
    // 35 minutes.
    MediaItem started(const QString &id, double progress, int minutesAgo, MediaKind kind = MediaKind::vod) {
        MediaItem m = item(id, QStringLiteral("s1"), kind);
        m.progress = progress;
        m.lastWatchedAt = DateTime::fromUsSinceEpoch(clock.nowUs() - minutesAgo * 60'000'000LL);
        return m;
    }
    // The title is deliberately the generic "Episode N", with 1 for a missing number, as the
    // card's subtitle leaves such a title out. Season and episode are passed on as they are, so a
    // case can leave either one empty.
    MediaItem episodeOf(const QString &id, const QString &seriesId, std::optional<std::int64_t> season,
                        std::optional<std::int64_t> episode, double progress, int minutesAgo) {
        MediaItem m = started(id, progress, minutesAgo);
        m.title = QStringLiteral("Episode %1").arg(episode.value_or(1));
        m.seriesId = seriesId;
        m.seasonNumber = season;
        m.episodeNumber = episode;
        return m;
    }
    // The stream id repeats the item id, so an episode whose seriesId is that text finds the show.
    static MediaItem show(const QString &id, const QString &title) {
        MediaItem m = item(id, QStringLiteral("s1"), MediaKind::series);
        m.title = title;
        m.streamId = id;
        return m;
    }
    // Puts in a new list object and raises the revision as well, so that the next shelf call
    // computes from this history and not from its cache. Call it again after changing an item,
    // since the list holds its own copies.
    void setHistory(std::vector<MediaItem> history) {
        lib->historyList = makeSharedList<MediaItem>(std::move(history));
        ++lib->historyRevision;
    }
    // A finished drama: the taste the recommender ranks by.
    MediaItem finishedDrama() {
        MediaItem m = started(QStringLiteral("seen"), 1.0, 60);
        // With no source and a URL origin the item depends on no source list. Its progress of 1.0
        // lies past the upper bound, so it feeds the taste without becoming a continue-watching
        // card itself.
        m.sourceId.reset();
        m.origin = MediaOrigin::url;
        m.genres = {QStringLiteral("Drama")};
        return m;
    }
    static QStringList ids(const QList<MediaItem> &items) {
        QStringList out;
        for (const MediaItem &m : items)
            out.append(m.id);
        return out;
    }
    // A lock with a PIN, engaged: adult titles hidden.
    void engageLock(ParentalLockProvider &lock, QSet<QString> hiddenSources = {}) {
        lib->parentalLock = &lock;
        runTask(lock.load());
        runTask(lock.setPin(QStringLiteral("4321")));
        runTask(lock.setHiddenSourceIds(std::move(hiddenSources)));
        lock.lockSession();
    }

    LibraryProvider *lib = nullptr;
};

// Both bounds are exclusive: 0.02 is still "not started" and 0.021 is offered, 0.949 is offered
// and 0.95 counts as finished. NaN is in no range and is refused. An episode tagged as up next may
// stand at 0.0, but the upper bound holds for it too.
TEST_F(VodContinueShelf, OnlyTitlesStartedAndNotFinishedAreOffered) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double progress;
        bool upNext;
        bool offered;
    } cases[] = {
        {0.02, false, false}, {0.021, false, true}, {0.949, false, true}, {0.95, false, false},
        {nan, false, false},  {0.0, true, true},    {0.95, true, false},
    };
    for (const auto &c : cases) {
        MediaItem m = c.upNext ? episodeOf(QStringLiteral("e"), QStringLiteral("show"), 1, 2, c.progress, 1)
                               : started(QStringLiteral("m"), c.progress, 1);
        // The tag alone lifts the lower bound; without it the 0.0 case would be dropped as not
        // started.
        if (c.upNext)
            m.tags = {QStringLiteral("continue-up-next")};
        setHistory({m});
        EXPECT_EQ(shelf().continueWatching().size(), c.offered ? 1 : 0)
            << c.progress << (c.upNext ? " up next" : "");
        // The history support list has to agree with the shelf on every case, as both are fed by
        // the same history.
        EXPECT_EQ(shelf().continueWatchingHistorySupport().size(), c.offered ? 1 : 0) << c.progress;
    }
}

TEST_F(VodContinueShelf, SeriesCardsNameTheEpisodeByItsCode) {
    const MediaItem series = show(QStringLiteral("show-1"), QStringLiteral("The Show"));
    // The code is built from the numbers, with a missing season read as 1 and a missing episode as
    // 0. The title follows it only when it adds something: "Episode 5", the series title in any
    // letter case and the code itself are left out, while " The Return " is trimmed and appended
    // after the dot.
    const struct {
        std::optional<std::int64_t> season;
        std::optional<std::int64_t> episode;
        QString title;
        QString subtitle;
    } cases[] = {
        {1, 5, QStringLiteral("Episode 5"), QStringLiteral("S01E05")},
        {std::nullopt, 3, QStringLiteral("the show"), QStringLiteral("S01E03")},
        {2, std::nullopt, QStringLiteral("S02E00"), QStringLiteral("S02E00")},
        {1, 2, QStringLiteral(" The Return "), QStringLiteral("S01E02 · The Return")},
    };
    for (const auto &c : cases) {
        MediaItem ep = episodeOf(QStringLiteral("ep"), QStringLiteral("show-1"), c.season, c.episode, 0.4, 3);
        // Replaces the generic title that episodeOf has set, so the case alone decides what the
        // subtitle gets.
        ep.title = c.title;
        const MediaItem card = LibraryVodContinue::continueWatchingSeriesCard(series, ep);
        EXPECT_EQ(card.subtitle, c.subtitle) << c.title.toStdString();
        // The card is the series with the episode's state on it: the identity comes from the show,
        // the progress, season and watch time from the episode. The season is copied and not
        // defaulted, so it stays empty in the second case although the subtitle says S01.
        EXPECT_EQ(card.id, series.id);
        EXPECT_EQ(card.progress, 0.4);
        EXPECT_EQ(card.seasonNumber, c.season);
        EXPECT_EQ(card.lastWatchedAt, ep.lastWatchedAt);
    }
    // Without numbers the episode's own subtitle stays.
    MediaItem plain = episodeOf(QStringLiteral("ep"), QString(), std::nullopt, std::nullopt, 0.4, 3);
    // episodeOf has stored an empty string, which is still a value. The reset makes the series id
    // truly absent, and the card then takes the show's stream id.
    plain.seriesId.reset();
    plain.title = QStringLiteral("Episode 7");
    plain.subtitle = QStringLiteral("Own line");
    const MediaItem card = LibraryVodContinue::continueWatchingSeriesCard(series, plain);
    EXPECT_EQ(card.subtitle, QStringLiteral("Own line"));
    EXPECT_EQ(card.seriesId, series.streamId);
}

TEST_F(VodContinueShelf, EpisodesOfOneSeriesGiveOneCardTheRicherOne) {
    // The show has to be in the catalogue, as the shelf turns an episode into a series card only
    // with the series item at hand.
    lib->catalog = makeSharedList<MediaItem>({show(QStringLiteral("show-1"), QStringLiteral("The Show"))});
    // Different continue-watching keys (one carries a TMDB id), one series.
    MediaItem newer = episodeOf(QStringLiteral("e2"), QStringLiteral("show-1"), 1, 2, 0.3, 1);
    newer.tmdbId = 77;
    const MediaItem older = episodeOf(QStringLiteral("e1"), QStringLiteral("show-1"), 1, 1, 0.6, 5);
    const MediaItem film = started(QStringLiteral("film"), 0.5, 3);
    // Newest first: 1, 3 and 5 minutes ago. The film stands between the episodes, so the result
    // shows that the merged card keeps the place of the first one and does not move down to the
    // older one.
    setHistory({newer, film, older});
    const QList<MediaItem> cards = shelf().continueWatching();
    ASSERT_EQ(ids(cards), (QStringList{"show-1", "film"}));
    // The older episode is richer (more progress) and takes the first place.
    EXPECT_EQ(cards[0].subtitle, QStringLiteral("S01E01"));
    EXPECT_EQ(cards[0].progress, 0.6);

    // With less progress the newer card stays.
    MediaItem less = older;
    // Both episodes are numbered, so progress decides: 0.1 against 0.3 leaves the existing card,
    // where 0.6 against 0.3 replaced it.
    less.progress = 0.1;
    setHistory({newer, film, less});
    EXPECT_EQ(shelf().continueWatching()[0].subtitle, QStringLiteral("S01E02"));
}

// The rules apply in order, each one only when the one before it is a tie. An episode number beats
// any progress, so 0.1 with a number wins over 0.7 without; then the higher progress wins; at
// equal progress the later watch time does.
TEST_F(VodContinueShelf, ARicherCardIsNumberedThenFurtherThenNewer) {
    MediaItem a = started(QStringLiteral("a"), 0.5, 10);
    MediaItem b = started(QStringLiteral("b"), 0.5, 20);
    MediaItem numbered = started(QStringLiteral("n"), 0.1, 30);
    numbered.episodeNumber = 4;
    MediaItem further = started(QStringLiteral("f"), 0.7, 30);
    MediaItem undated = started(QStringLiteral("u"), 0.5, 0);
    // A missing watch time loses against any date at equal progress.
    undated.lastWatchedAt.reset();
    // NaN compares false both ways, so neither card is richer. The date does not step in either:
    // this item was watched 1 minute ago and still does not win over the one from 10 minutes ago.
    MediaItem unknown = started(QStringLiteral("x"), std::numeric_limits<double>::quiet_NaN(), 1);
    // The pairs appear in both directions because the answer must never be true for both, or two
    // cards would keep replacing each other. An item against itself is false, so on a full tie the
    // existing card stays. The members are references to the locals above, which outlive the loop.
    const struct {
        const MediaItem &candidate;
        const MediaItem &existing;
        bool richer;
    } cases[] = {
        {numbered, further, true},
        {further, numbered, false},
        {further, a, true},
        {a, further, false},
        {a, b, true},
        {b, a, false},
        {a, undated, true},
        {undated, a, false},
        {undated, undated, false},
        {unknown, a, false},
        {a, unknown, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LibraryVodContinue::continueWatchingCardRicher(c.candidate, c.existing), c.richer)
            << c.candidate.id.toStdString() << " over " << c.existing.id.toStdString();
}

TEST_F(VodContinueShelf, ClosedTrackerStatusesKeepTitlesOffBothShelves) {
    MediaItem film = started(QStringLiteral("film"), 0.5, 1);
    film.title = QStringLiteral("Tracked Film");
    // Film, catalogue pick and tracker entry share this TMDB id and the title, while their item
    // ids differ. The status therefore reaches both items through what identifies the title.
    film.tmdbId = 4242;
    film.year = 2020;
    MediaItem pick = item(QStringLiteral("pick"), std::nullopt, MediaKind::vod, MediaOrigin::url);
    pick.title = QStringLiteral("Tracked Film");
    pick.tmdbId = 4242;
    pick.genres = {QStringLiteral("Drama")};
    lib->catalog = makeSharedList<MediaItem>({pick});
    const struct {
        TrackerStatusKind kind;
        bool shown;
    } cases[] = {
        {TrackerStatusKind::completed, false},  {TrackerStatusKind::dropped, false},
        {TrackerStatusKind::hold, false},       {TrackerStatusKind::watching, true},
        {TrackerStatusKind::planToWatch, true},
    };
    // Completed, dropped and on hold close a title; watching and planned leave it on both shelves.
    // Each round replaces the status list and sets the history twice, so no round reads the shelf
    // of the one before.
    for (const auto &c : cases) {
        TrackerStatusEntry status;
        status.status = c.kind;
        status.title = film.title;
        status.tmdbId = 4242;
        lib->state().trackerStatuses = {status};
        const std::string name = QString(kTrackerStatusKindNames.name(c.kind)).toStdString();
        setHistory({film});
        EXPECT_EQ(ids(shelf().continueWatching()).contains(QStringLiteral("film")), c.shown) << name;
        // The film leaves the history here, so that only the tracker status, and not a
        // half-watched copy of the same title, can keep the pick out. The finished drama gives the
        // recommender a taste that the pick's genre matches.
        setHistory({finishedDrama()});
        EXPECT_EQ(ids(shelf().recommendations()).contains(QStringLiteral("pick")), c.shown) << name;
    }
}

TEST_F(VodContinueShelf, TheCacheHoldsUntilItsInputsMoveAndALockChangeRecomputes) {
    // Both sources are listed and enabled, so "other" can disappear later only through the lock.
    lib->sources().setList(
        makeSharedList<IptvSource>({source(QStringLiteral("s1")), source(QStringLiteral("s2"))}));
    lib->sources().setSourcesKnown(true);
    MediaItem other = started(QStringLiteral("other"), 0.4, 2);
    other.sourceId = QStringLiteral("s2");
    setHistory({started(QStringLiteral("mine"), 0.4, 1), other});
    const QList<MediaItem> first = shelf().continueWatching();
    ASSERT_EQ(ids(first), (QStringList{"mine", "other"}));
    // Taken before the second call to compare identity, not content: a recomputed list with equal
    // items would still fail the check.
    const auto cached = lib->state().continueWatchingCache;
    shelf().continueWatching();
    EXPECT_EQ(lib->state().continueWatchingCache, cached); // the same list object

    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});
    // The history is not touched from here on. The changed result shows that the lock's state is
    // itself one of the inputs of the cache, both when a source gets hidden and when the PIN opens
    // it again.
    engageLock(lock, {QStringLiteral("s2")});
    EXPECT_EQ(ids(shelf().continueWatching()), QStringList{"mine"});
    lock.lockSession();
    ASSERT_TRUE(runTask(lock.unlock(QStringLiteral("4321"))));
    EXPECT_EQ(ids(shelf().continueWatching()), (QStringList{"mine", "other"}));
}

TEST_F(VodContinueShelf, ALockedPinKeepsAdultTitlesOutOfTheRecommendations) {
    std::vector<MediaItem> catalog;
    for (const char *id : {"plain", "adult"}) {
        MediaItem m = item(QString::fromLatin1(id), std::nullopt, MediaKind::vod, MediaOrigin::url);
        m.title = QString::fromLatin1(id) + QStringLiteral(" film");
        // The QLatin1String wrappers compare the text; a plain == on two char pointers would
        // compare addresses.
        m.isAdult = QLatin1String(id) == QLatin1String("adult");
        catalog.push_back(m);
    }
    lib->catalog = makeSharedList<MediaItem>(catalog);
    // The baseline: without a lock the adult film is recommended, so its absence below is the work
    // of the lock and not of the ranking.
    ASSERT_TRUE(ids(shelf().recommendations()).contains(QStringLiteral("adult")));

    ParentalLockProvider lock(kProfileId, {prefs.get(), &secure, &clock});
    // No hidden sources are passed, so the adult flag is the only thing that tells the two films
    // apart.
    engageLock(lock);
    const QStringList locked = ids(shelf().recommendations());
    EXPECT_TRUE(locked.contains(QStringLiteral("plain")));
    EXPECT_FALSE(locked.contains(QStringLiteral("adult")));
}

TEST_F(VodContinueShelf, TombstonedAndLiveTitlesAreNotRecommended) {
    MediaItem local = item(QStringLiteral("local"), std::nullopt, MediaKind::local, MediaOrigin::localFile);
    MediaItem gone = item(QStringLiteral("gone"), std::nullopt, MediaKind::local, MediaOrigin::localFile);
    // Both local files get the same genre and differ only in their id, so the tombstone alone
    // decides between them.
    local.genres = gone.genres = {QStringLiteral("Drama")};
    lib->localMedia = makeSharedList<MediaItem>({local, gone});
    setHistory({finishedDrama()});
    lib->state().historyTombstones.insert(QStringLiteral("gone"), DateTime::nowUtc(clock));
    MediaItem channel = item(QStringLiteral("ch"), std::nullopt, MediaKind::live, MediaOrigin::url);
    // The live channel comes in through the watchlist, which shows that the kind is filtered
    // whichever list an item comes from.
    lib->watchlist = makeSharedList<MediaItem>({channel});
    const QStringList picked = ids(shelf().recommendations());
    EXPECT_TRUE(picked.contains(QStringLiteral("local")));
    EXPECT_FALSE(picked.contains(QStringLiteral("gone")));
    EXPECT_FALSE(picked.contains(QStringLiteral("ch")));
}

TEST_F(VodContinueShelf, LiveTitlesShowTheirDisplayNameAndRemovedOrHiddenTitlesAreLeftOut) {
    // The second source is disabled through the false argument. Both the item's own source and the
    // source of its series are checked against this list.
    lib->sources().setList(
        makeSharedList<IptvSource>({source(QStringLiteral("s1")), source(QStringLiteral("off"), false)}));
    lib->sources().setSourcesKnown(true);
    MediaItem channel = started(QStringLiteral("ch"), 0.5, 1, MediaKind::live);
    channel.title = QStringLiteral("UK: BBC One FHD");
    const QString display = lib->guide().liveOrCatchupDisplayTitle(channel);
    // Guards the title check below: if the display name equalled the raw title, that check would
    // pass without any renaming.
    ASSERT_NE(display, channel.title);
    const MediaItem removed = started(QStringLiteral("removed"), 0.5, 2);
    lib->state().historyTombstones.insert(QStringLiteral("removed"), DateTime::nowUtc(clock));
    MediaItem disabled = started(QStringLiteral("disabled"), 0.5, 3);
    disabled.sourceId = QStringLiteral("off");
    // An episode whose series comes from a disabled source.
    MediaItem offShow = show(QStringLiteral("off-show"), QStringLiteral("Off Show"));
    offShow.sourceId = QStringLiteral("off");
    lib->catalog = makeSharedList<MediaItem>({offShow});
    // The episode itself belongs to the enabled "s1"; only its show, found through the series id,
    // sits in the disabled source. That is enough to leave it out.
    const MediaItem offEpisode =
        episodeOf(QStringLiteral("off-ep"), QStringLiteral("off-show"), 1, 1, 0.5, 4);
    // Five titles within the progress bounds, newest first. Tombstone, disabled source and
    // disabled series take out the middle three, and the order of the remaining two is kept.
    setHistory({channel, removed, disabled, offEpisode, started(QStringLiteral("kept"), 0.5, 5)});

    const QList<MediaItem> cards = shelf().continueWatching();
    ASSERT_EQ(ids(cards), (QStringList{"ch", "kept"}));
    EXPECT_EQ(cards[0].title, display);
    // The support list leaves out the same titles by the same rules.
    EXPECT_EQ(ids(shelf().continueWatchingHistorySupport()), (QStringList{"ch", "kept"}));
}

TEST_F(VodContinueShelf, NewRemoteBoostsReorderTheRecommendations) {
    std::vector<MediaItem> films;
    for (const char *id : {"alpha", "beta"}) {
        MediaItem m = item(QString::fromLatin1(id), std::nullopt, MediaKind::vod, MediaOrigin::url);
        m.title = QString::fromLatin1(id) + QStringLiteral(" story");
        m.genres = {QStringLiteral("Drama")};
        films.push_back(m);
    }
    lib->catalog = makeSharedList<MediaItem>(films);
    setHistory({finishedDrama()});
    // Each call puts in a new map object with a single entry, keyed by the recommender's own
    // identity key for the title. The boost of the previous call is gone, not added to.
    const auto boostOnly = [&](const MediaItem &m) {
        lib->state().remoteBoosts = std::make_shared<const QHash<QString, double>>(
            QHash<QString, double>{{LocalRecommender::tasteIdentityKey(m), 80.0}});
    };
    // The second film goes first, because "alpha" could lead by catalogue order alone. Swapping
    // the boost without touching the history then shows that a new map by itself gets past the
    // cached recommendations.
    boostOnly(films[1]);
    // value(0) gives an empty string for an empty list, so a missing result fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(ids(shelf().recommendations()).value(0), QStringLiteral("beta"));
    boostOnly(films[0]);
    EXPECT_EQ(ids(shelf().recommendations()).value(0), QStringLiteral("alpha"));
}

} // namespace

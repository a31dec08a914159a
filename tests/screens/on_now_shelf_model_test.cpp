/*
 * Checks the home screen's row of programmes now on air and the section that resumes live
 * channels. The base fixture builds a library with a given number of channels; wire() hands it to
 * the shelf model along with a router and a tile cap, and the tests read the rows back through
 * role(). A row first gets a quick answer on whether it can start over, and an optional
 * asynchronous lookup may correct it later, so the tests set the cap, the lookup and the library
 * in a deliberate order.
 */
#include "app/kivo_router.h"
#include "compat/signal_latch.h"
#include "on_now_fixture.h"
#include "providers/library/live/library_live.h"
#include "screens/home/on_now_shelf_model.h"
#include "screens/home/watch_live_section_model.h"

#include <QSignalSpy>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

class OnNowShelfModelTest : public OnNowFixture {
protected:
    // The model goes first: wire() gave it plain pointers to the router and to a library that
    // comes from the base fixture, so it must not outlive the base teardown.
    void TearDown() override {
        model.reset();
        OnNowFixture::TearDown();
    }
    // A cap of 0 leaves the shelf without rows, which lets a test install a catch-up lookup before
    // the first row exists and then fill the shelf with setTileCap().
    void wire(LibraryProvider &library, int cap = 18) {
        model = std::make_unique<OnNowShelfModel>();
        model->setTileCap(cap);
        model->setRouterObject(&router);
        model->setLibraryObject(&library);
    }
    QVariant role(int row, OnNowShelfModel::Role r) const { return model->data(model->index(row), r); }

    KivoRouter router{RouterOptions{}};
    std::unique_ptr<OnNowShelfModel> model;
};

TEST_F(OnNowShelfModelTest, TheCardShowsThePictureLogoProgressAndMetaLineOfItsProgramme) {
    const DateTime at = DateTime::fromMsSinceEpoch(now());
    struct Case {
        const char *name;
        std::optional<QString> programmeImage;
        std::optional<QString> channelArt;
        std::optional<QString> logo;
        // Added to now(), with the programme lasting one hour: -kHour / 4 puts it a quarter
        // through, so progress is 0.25, while kHour has yet to start and -2 * kHour ended an hour
        // ago, and both of those give 0.
        qint64 startOffset;
        std::optional<QString> group;
        std::optional<QString> description;
        QString picture;
        QString logoUrl;
        double progress;
        QString meta;
    };
    // A blank address counts as none after trimming, so the second case falls back from the
    // programme's picture to the channel's art. The meta line puts the dot between group and
    // description when both have text; a description of one space leaves plain "Sport".
    const std::vector<Case> cases{
        {"programme picture", QStringLiteral(" http://img/p.jpg "), QStringLiteral("http://img/c.jpg"),
         QStringLiteral(" http://img/l.png "), -kHour / 4, QStringLiteral(" News "), QStringLiteral("Today"),
         QStringLiteral("http://img/p.jpg"), QStringLiteral("http://img/l.png"), 0.25,
         QStringLiteral("News \u00b7 Today")},
        {"channel art", QStringLiteral("  "), QStringLiteral("http://img/c.jpg"), QStringLiteral(""),
         -kHour / 2, std::nullopt, QStringLiteral("Only text"), QStringLiteral("http://img/c.jpg"), QString(),
         0.5, QStringLiteral("Only text")},
        {"no art, future", std::nullopt, std::nullopt, std::nullopt, kHour, QStringLiteral("Sport"),
         QStringLiteral(" "), QString(), QString(), 0, QStringLiteral("Sport")},
        {"ended, bare", std::nullopt, std::nullopt, std::nullopt, -2 * kHour, std::nullopt, std::nullopt,
         QString(), QString(), 0, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MediaItem ch = channel(1, true);
        ch.thumbnailUrl = c.logo;
        ch.posterUrl = c.channelArt;
        ch.backdropUrl.reset();
        ch.group = c.group;
        EpgProgram p = airing(ch, QStringLiteral("Show"));
        p.start = DateTime::fromMsSinceEpoch(now() + c.startOffset);
        p.end = DateTime::fromMsSinceEpoch(now() + c.startOffset + kHour);
        p.imageUrl = c.programmeImage;
        p.description = c.description;
        const NowOnCardFacts facts = nowOnCardFacts(ch, p, at);
        EXPECT_EQ(facts.logoUrl, c.logoUrl);
        EXPECT_DOUBLE_EQ(facts.progress, c.progress);
        EXPECT_EQ(facts.metaLine, c.meta);
        EXPECT_EQ(facts.pictureUrl, c.picture);
    }
}

TEST_F(OnNowShelfModelTest, TheRowFollowsTheHomeScreensTileCap) {
    wire(onNowLibrary(30), 5);
    EXPECT_EQ(model->rowCount(), 5);
    // Watched from after the first five rows are in: the steps to 9, 13, 17, 18 and 24 then give
    // one insertion each, five in all. Without a reset, a view keeps the rows it already shows.
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    for (int cap : {9, 13, 17, 18}) {
        model->setTileCap(cap);
        EXPECT_EQ(model->rowCount(), cap);
    }
    // The guide asks for 24 entries, and the home screen's cap ends at 18.
    model->setTileCap(24);
    EXPECT_EQ(model->rowCount(), 24);
    EXPECT_EQ(inserted.count(), 5);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(role(0, OnNowShelfModel::ChannelLabelRole).toString(), u"Channel 0");
    EXPECT_EQ(role(0, OnNowShelfModel::TitleRole).toString(), u"Programme 0");
    EXPECT_EQ(role(0, OnNowShelfModel::MetaLineRole).toString(), u"News \u00b7 Headlines of the day");
    EXPECT_DOUBLE_EQ(role(0, OnNowShelfModel::ProgressRole).toDouble(), 0.25);
}

TEST_F(OnNowShelfModelTest, TheFullCatchupLookupCorrectsTheQuickAnswerOnce) {
    LibraryProvider &library = onNowLibrary(4);
    // Rows 0 and 2 are replayable: the lookup keeps row 0's item, drops row 2's.
    std::vector<QString> asked;
    wire(library, 0);
    model->setCatchupLookup(
        [&](MediaItem channel, EpgProgram programme) -> QCoro::Task<std::optional<MediaItem>> {
            asked.push_back(channel.id);
            if (channel.id == u"ch2")
                co_return std::nullopt;
            co_return library.guide().catchupItem(channel, programme);
        });
    QSignalSpy changed(model.get(), &QAbstractItemModel::dataChanged);
    // The lookup above never suspends, so its answers are in by the time this call returns and no
    // turn of the event loop is needed before the checks.
    model->setTileCap(4);
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(asked, (std::vector<QString>{"ch0", "ch1", "ch2", "ch3"}));
    EXPECT_TRUE(role(0, OnNowShelfModel::CanStartOverRole).toBool());
    EXPECT_FALSE(role(1, OnNowShelfModel::CanStartOverRole).toBool());
    EXPECT_FALSE(role(2, OnNowShelfModel::CanStartOverRole).toBool()) << "the lookup found no replay";
    EXPECT_FALSE(role(3, OnNowShelfModel::CanStartOverRole).toBool());
    // Only the corrected card was told.
    ASSERT_EQ(changed.count(), 1);
    // Row 2 had a quick yes and the lookup said none, so its flag flips. For row 0 both answers
    // agree, and rows 1 and 3 had no replay either way.
    EXPECT_EQ(changed.front().at(0).toModelIndex().row(), 2);

    // The same entries again ask nothing.
    model->reload();
    EXPECT_EQ(asked.size(), 4u);

    // Playing from the start opens the player on the catch-up item.
    model->playFromStart(0);
    ASSERT_TRUE(router.topPage());
    EXPECT_EQ(router.topPage()->path, u"/player");
    const MediaItem *played = std::get_if<MediaItem>(&router.topPage()->extra);
    ASSERT_TRUE(played);
    EXPECT_EQ(played->kind, MediaKind::catchup);
    EXPECT_EQ(played->id, model->catchupItemAt(0)->id);
    // Row 2 lost its item to the lookup, so the stack must stay as deep as it was after the first
    // play.
    const size_t pages = router.rootStack().size();
    model->playFromStart(2);
    EXPECT_EQ(router.rootStack().size(), pages) << "no catch-up item, nothing to play";
}

TEST_F(OnNowShelfModelTest, AnAnswerForACardThatChangedIsDropped) {
    LibraryProvider &library = onNowLibrary(2);
    SignalLatch gate;
    SignalLatch *held = &gate;
    wire(library, 0);
    int answered = 0;
    model->setCatchupLookup(
        [held, &answered](MediaItem, EpgProgram) -> QCoro::Task<std::optional<MediaItem>> {
            co_await held->wait();
            ++answered;
            co_return std::nullopt;
        });
    model->setTileCap(1);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_TRUE(role(0, OnNowShelfModel::CanStartOverRole).toBool()) << "the quick answer";
    const QString firstId = model->catchupItemAt(0)->id;

    // The programme on the channel changes before the held answer lands.
    std::vector<EpgProgram> next{airing(channel(0, true), QStringLiteral("Late news")),
                                 airing(channel(1, false), QStringLiteral("Programme 1"))};
    // The start moves along with the title, and the catch-up item made from this programme gets an
    // id other than firstId, which is checked below.
    next[0].start = DateTime::fromMsSinceEpoch(now() - kHour / 8);
    // The programme list is swapped as a whole and the revision raised after it, so whoever reacts
    // to the revision finds the new list.
    library.guide().state().epgPrograms = makeSharedList(std::move(next));
    ++library.epgRevision;
    model->setCatchupLookup({});
    model->reload();
    ASSERT_TRUE(runUntil([&] { return role(0, OnNowShelfModel::TitleRole).toString() == u"Late news"; }));
    ASSERT_TRUE(model->catchupItemAt(0));
    EXPECT_NE(model->catchupItemAt(0)->id, firstId);
    gate.open();
    ASSERT_TRUE(runUntil([&] { return answered == 1; }));
    // The row could start over before the gate opened; applying the held none would have turned
    // this false.
    EXPECT_TRUE(role(0, OnNowShelfModel::CanStartOverRole).toBool()) << "the stale none was dropped";
}

TEST_F(OnNowShelfModelTest, PlayingLiveTakesTheResolvedChannel) {
    wire(onNowLibrary(3), 3);
    std::vector<QString> played;
    model->setPlayLive([&](MediaItem channel) { played.push_back(channel.id); });
    model->playLive(1);
    // Row 7 is past the three rows, so the call does nothing and ch1 stays the sole entry.
    model->playLive(7);
    EXPECT_EQ(played, (std::vector<QString>{"ch1"}));
    model->openTv();
    EXPECT_EQ(router.location(), u"/tv");
}

class WatchLiveSectionModelTest : public OnNowFixture {
protected:
    KivoRouter router{RouterOptions{}};
    WatchLiveSectionModel model;
};

TEST_F(WatchLiveSectionModelTest, TheSubtitleNamesTheChannelToWatch) {
    LibraryProvider &library = onNowLibrary(2);
    model.setLibraryObject(&library);
    EXPECT_EQ(model.subtitle(), u"Resume your last live channel");
    model.setChannel(QVariant::fromValue(channel(1, false)));
    EXPECT_EQ(model.subtitle(), u"Resume Channel 1");
}

TEST_F(WatchLiveSectionModelTest, TheRecentRowShowsSixTilesWithTheirStreamCounts) {
    LibraryProvider &library = onNowLibrary(12);
    // A tile carries a count when there is more than one stream: ch1 with 3 gets variantCount,
    // while ch2 with 1 and ch0 with no entry do not.
    library.live().state().liveVariantCounts.insert(QStringLiteral("ch1"), 3);
    library.live().state().liveVariantCounts.insert(QStringLiteral("ch2"), 1);
    model.setLibraryObject(&library);
    QVariantList row;
    for (int i = 0; i < 12; ++i)
        row << QVariant::fromValue(channel(i, i % 2 == 0));
    // Twelve channels go in and the first six come out in their order, so the last tile is ch5.
    model.setRecentLive(row);
    const QVariantList tiles = model.recentTiles();
    ASSERT_EQ(tiles.size(), 6);
    EXPECT_FALSE(tiles[0].toMap().contains(QStringLiteral("variantCount")));
    EXPECT_EQ(tiles[1].toMap().value(QStringLiteral("variantCount")).toInt(), 3);
    EXPECT_FALSE(tiles[2].toMap().contains(QStringLiteral("variantCount")));
    EXPECT_EQ(tiles[5].toMap().value(QStringLiteral("item")).value<MediaItem>().id, u"ch5");
}

TEST_F(WatchLiveSectionModelTest, PlayPreferredPlaysTheChannelElseOpensLiveTv) {
    LibraryProvider &library = makeLibrary();
    model.setLibraryObject(&library);
    model.setRouterObject(&router);
    std::vector<QString> played;
    model.setPlayLive([&](MediaItem channel) -> QCoro::Task<> {
        played.push_back(channel.id);
        co_return;
    });
    // No channel and no live channel at all: the live TV branch.
    runTask(model.playPreferredTask());
    EXPECT_EQ(router.location(), u"/tv");
    EXPECT_TRUE(played.empty());

    // The router is already at /tv from the first half, so the recorded id is what tells the two
    // branches apart here.
    model.setChannel(QVariant::fromValue(channel(4, true)));
    runTask(model.playPreferredTask());
    EXPECT_EQ(played, (std::vector<QString>{"ch4"}));
}

} // namespace

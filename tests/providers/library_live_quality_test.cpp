/*
 * Checks how channels of one source that differ only in quality act as a single family: which
 * member plays, how the family appears in a list, and what a choice changes. The fixture builds a
 * library with one source, in memory or in the database, and lets a test set the display size that
 * decides whether UHD fits. A session choice is looked at first, then the saved one, then the
 * display. The parameterised tests hold this in both modes; the later ones add large lists,
 * storing, guide names and the live modes.
 */
#include "library_fixture.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"

#include "platform/display_capability.h"
#include "services/database/live_channel_db.h"

#include <QSize>

using namespace kivo;
using namespace kivo::test;

namespace {

enum class QualityMode { memory, database };

const QString kQualityS1 = QStringLiteral("s1");
const QSize kHd(1920, 1080);
const QSize kUhd(3840, 2160);

class LiveQualityFixture : public LibraryFixture {
protected:
    static MediaItem channel(const QString &title, std::optional<QString> sourceId, const QString &streamId,
                             std::int64_t catchupDays = 0) {
        MediaItem m = item(QStringLiteral("id-") + streamId, std::move(sourceId), MediaKind::live,
                           MediaOrigin::iptvM3u);
        m.title = title;
        m.streamId = streamId;
        m.catchupDays = catchupDays;
        return m;
    }
    // The list order SD, UHD, FHD is not the quality order, so a pick by position does not pass
    // for a ranked one. Only FHD has catch-up, of two days.
    static std::vector<MediaItem> alphaFamily() {
        return {channel(QStringLiteral("Alpha SD"), kQualityS1, QStringLiteral("st-sd")),
                channel(QStringLiteral("Alpha UHD"), kQualityS1, QStringLiteral("st-uhd")),
                channel(QStringLiteral("Alpha FHD"), kQualityS1, QStringLiteral("st-fhd"), 2)};
    }

    LibraryProvider &libraryWith(QualityMode mode, const std::vector<MediaItem> &live) {
        LibraryProvider &library = makeLibrary();
        library.sources().setList(makeSharedList<IptvSource>({source(kQualityS1)}));
        // The hook reads display when it is called, so a test can change the size between two
        // resolves without building a new library.
        library.live().displaySupportsUhd = [this] { return DisplayCapability::supportsUhd(display); };
        if (mode == QualityMode::memory) {
            library.catalog = makeSharedList(live);
        } else {
            library.catalog = makeSharedList<MediaItem>();
            runTask(library.live().replaceLiveSourceInDb(live, kQualityS1));
        }
        return library;
    }

    // Choices are keyed by family, not by channel: the source id, then "|name:" and the title in
    // lower case without its quality word, so the three Alpha channels share "s1|name:alpha". No
    // stream id gives an empty map, which means no choice was made.
    static StringMap choice(const std::optional<QString> &streamId) {
        if (!streamId)
            return {};
        return {{kQualityS1 + QStringLiteral("|name:alpha"), *streamId}};
    }

    QSize display{1920, 1080};
};

class LibraryLiveQuality : public LiveQualityFixture, public ::testing::WithParamInterface<QualityMode> {};

TEST_P(LibraryLiveQuality, VariantChoiceGoesSessionThenSavedThenDisplay) {
    struct Case {
        const char *name;
        std::optional<QString> session;
        std::optional<QString> saved;
        QSize display;
        QString expected;
    };
    // UHD needs both sides, in either orientation: 2160x3840 passes, 3839x2160 does not. An
    // explicit choice is not held back by the display, so a saved UHD plays at 1920x1080. A stream
    // id that no member has is passed over for the next step.
    const std::vector<Case> cases{
        {"best the display shows", std::nullopt, std::nullopt, kHd, "st-fhd"},
        {"UHD display", std::nullopt, std::nullopt, kUhd, "st-uhd"},
        {"UHD display turned upright", std::nullopt, std::nullopt, QSize(2160, 3840), "st-uhd"},
        {"a pixel short of UHD", std::nullopt, std::nullopt, QSize(3839, 2160), "st-fhd"},
        {"saved choice", std::nullopt, QStringLiteral("st-sd"), kUhd, "st-sd"},
        {"saved UHD on a small display", std::nullopt, QStringLiteral("st-uhd"), kHd, "st-uhd"},
        {"session before saved", QStringLiteral("st-uhd"), QStringLiteral("st-sd"), kHd, "st-uhd"},
        {"unknown session", QStringLiteral("st-gone"), QStringLiteral("st-sd"), kHd, "st-sd"},
        {"unknown saved", std::nullopt, QStringLiteral("st-gone"), kHd, "st-fhd"},
    };
    LibraryProvider &library = libraryWith(GetParam(), alphaFamily());
    const MediaItem sd = alphaFamily().front();
    for (const Case &c : cases) {
        // All three inputs are set again for each case, because one library serves the whole table
        // and would otherwise carry over the previous choice.
        display = c.display;
        library.live().state().sessionLiveQualities = choice(c.session);
        library.state().preferredLiveQualities = choice(c.saved);
        // The SD member is the one asked for in each case, but the answer is the family's pick, so
        // SD comes back only where a saved choice names it.
        const MediaItem picked = runTask(library.live().resolveLiveChannelAsync(sd));
        EXPECT_EQ(picked.streamId.value_or(QString()), c.expected) << c.name;
        if (GetParam() == QualityMode::memory) {
            EXPECT_EQ(library.live().resolveLiveChannel(sd).streamId.value_or(QString()), c.expected)
                << c.name;
        }
    }
    const auto variants = runTask(library.live().qualityVariantsForAsync(sd));
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(variants.front().streamId, QStringLiteral("st-uhd"));
    EXPECT_EQ(variants.back().streamId, QStringLiteral("st-sd"));
    // Every member learns its family's catch-up days once the family is listed.
    runTask(library.live().pageLiveChannels(50));
    // SD has no catch-up of its own; the 2 days come from FHD, which is also the member that
    // resolveCatchupChannel returns.
    EXPECT_EQ(library.live().liveFamilyCatchupDays(sd), 2);
    EXPECT_TRUE(library.live().liveSupportsCatchup(sd));
    EXPECT_EQ(library.live().resolveCatchupChannel(sd)->streamId, QStringLiteral("st-fhd"));
}

TEST_P(LibraryLiveQuality, AllUhdFamilyPlaysItsFirstAndLoneChannelsPlayThemselves) {
    std::vector<MediaItem> live{channel(QStringLiteral("Beta UHD"), kQualityS1, QStringLiteral("b-uhd")),
                                channel(QStringLiteral("Beta 4K"), kQualityS1, QStringLiteral("b-4k"))};
    LibraryProvider &library = libraryWith(GetParam(), live);
    // Both titles count as UHD and share one family, while the display stays at its default
    // 1920x1080. As no member fits, the first variant plays instead of nothing.
    const auto variants = runTask(library.live().qualityVariantsForAsync(live.back()));
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_EQ(runTask(library.live().resolveLiveChannelAsync(live.back())).id, variants.front().id);

    // Without a source id there is no family key, so the queries fall back to the channel itself:
    // one variant and a count of 1. It is not in the library's list either.
    const MediaItem loner = channel(QStringLiteral("Loner"), std::nullopt, QStringLiteral("l1"));
    EXPECT_FALSE(library.live().liveFamilyKey(loner).has_value());
    EXPECT_EQ(library.live().qualityVariantsFor(loner).size(), 1u);
    EXPECT_EQ(library.live().resolveLiveChannel(loner).id, loner.id);
    EXPECT_EQ(library.live().liveVariantCount(loner), 1);
}

TEST_P(LibraryLiveQuality, PagesListOneRetitledEntryPerFamily) {
    std::vector<MediaItem> live = alphaFamily();
    live.push_back(channel(QStringLiteral("Gamma HD"), kQualityS1, QStringLiteral("g-hd")));
    LibraryProvider &library = libraryWith(GetParam(), live);
    // Four channels make two entries. A family of one is retitled too: "Gamma HD" is shown as
    // "Gamma".
    const auto page = runTask(library.live().pageLiveChannels(50));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].title, QStringLiteral("Alpha"));
    EXPECT_EQ(library.live().liveVariantCount(page[0]), 3);
    EXPECT_EQ(page[1].title, QStringLiteral("Gamma"));
    EXPECT_EQ(library.live().liveVariantCount(page[1]), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, LibraryLiveQuality,
                         ::testing::Values(QualityMode::memory, QualityMode::database), [](const auto &info) {
                             return info.param == QualityMode::memory ? "memory" : "database";
                         });

using LibraryLiveFamilies = LiveQualityFixture;

// A name without digits or quality words for each number.
QString letters(std::size_t n) {
    // Digits map to the letters k to t: 3 gives "n", 12 gives "lm", 800 gives "skk". Different
    // numbers stay different, and as neither h nor d can occur, no filler title can end in HD or
    // SD and lose that part.
    QString out = QString::number(n);
    for (QChar &c : out)
        c = QChar(u'k' + (c.unicode() - u'0'));
    return out;
}

TEST_F(LibraryLiveFamilies, CollapseKeepsFamiliesAtTheirFirstMemberAboveEightHundred) {
    // The two sizes lie on either side of a change in ordering. Alpha HD is at index 0, Loner at 1
    // and Alpha SD at 2: with 800 channels Loner comes out before Alpha, with 801 Alpha keeps the
    // place of its first member. Only the Alpha pair merges, so the results hold 799 and 800
    // entries.
    for (const int total : {800, 801}) {
        std::vector<MediaItem> live{channel(QStringLiteral("Alpha HD"), kQualityS1, QStringLiteral("a-hd")),
                                    channel(QStringLiteral("Loner"), std::nullopt, QStringLiteral("lone")),
                                    channel(QStringLiteral("Alpha SD"), kQualityS1, QStringLiteral("a-sd"))};
        while (int(live.size()) < total)
            live.push_back(channel(QStringLiteral("Filler ") + letters(live.size()), kQualityS1,
                                   QStringLiteral("f") + QString::number(live.size())));
        LibraryProvider &library = libraryWith(QualityMode::memory, live);
        const auto collapsed = library.live().collapseLiveQualities(live);
        ASSERT_EQ(collapsed.size(), std::size_t(total - 1)) << total;
        const MediaItem &first = collapsed[0];
        const MediaItem &second = collapsed[1];
        const MediaItem &alpha = total == 800 ? second : first;
        const MediaItem &loner = total == 800 ? first : second;
        EXPECT_EQ(loner.id, QStringLiteral("id-lone")) << total;
        EXPECT_EQ(alpha.streamId, QStringLiteral("a-hd")) << total;
        EXPECT_EQ(alpha.title, QStringLiteral("Alpha")) << total;
        EXPECT_EQ(library.live().liveVariantCount(alpha), 2) << total;
        EXPECT_EQ(collapsed[2].title, QStringLiteral("Filler ") + letters(3)) << total;
    }
}

TEST_F(LibraryLiveFamilies, SavedChoiceIsStoredAndAChoiceWithoutStreamChangesNothing) {
    LibraryProvider &library = libraryWith(QualityMode::memory, alphaFamily());
    int notified = 0;
    QObject::connect(&library, &LibraryProvider::changed, [&] { ++notified; });
    const MediaItem sd = alphaFamily().front();
    EXPECT_FALSE(library.live().hasPreferredLiveQuality(sd));

    // A choice is stored as a stream id, so a channel without one has nothing to store: no entry
    // is made and no changed signal is sent.
    MediaItem noStream = sd;
    noStream.streamId.reset();
    runTask(library.live().setPreferredLiveQuality(noStream));
    EXPECT_FALSE(library.live().hasPreferredLiveQuality(sd));
    EXPECT_EQ(notified, 0);

    runTask(library.live().setPreferredLiveQuality(sd));
    EXPECT_TRUE(library.live().hasPreferredLiveQuality(sd));
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(library.live().resolveLiveChannel(alphaFamily().back()).streamId, QStringLiteral("st-sd"));
    // Reads through a store of its own, so the choice must have been written out and not just kept
    // in the library's state.
    LibraryStore store = storeFor();
    EXPECT_EQ(runTask(store.loadPreferredLiveQualities()), choice(QStringLiteral("st-sd")));

    // A bare live item stands for its channel in the list.
    MediaItem bare;
    bare.id = alphaFamily().back().id;
    bare.kind = MediaKind::live;
    // The id leads to the FHD entry of the list, and the saved choice for its family then turns
    // that into SD.
    EXPECT_EQ(library.live().resolvedLiveForDisplay(bare).streamId, QStringLiteral("st-sd"));

    // A session switch wins for the life of the library only.
    runTask(library.live().setSessionLiveQuality(alphaFamily().back()));
    EXPECT_EQ(library.live().resolveLiveChannel(sd).streamId, QStringLiteral("st-fhd"));
    EXPECT_EQ(runTask(store.loadPreferredLiveQualities()), choice(QStringLiteral("st-sd")));
}

TEST_F(LibraryLiveFamilies, GuideNamesJoinChannelsIntoOneFamily) {
    MediaItem un = channel(QStringLiteral("Un HD"), kQualityS1, QStringLiteral("u"));
    MediaItem eins = channel(QStringLiteral("Eins SD"), kQualityS1, QStringLiteral("e"));
    un.epgChannelId = eins.epgChannelId = QStringLiteral("one.de");
    LibraryProvider &library = libraryWith(QualityMode::memory, {un, eins});
    // By title alone, "Un" and "Eins" are two families, even with a guide id in common. Once that
    // id has a guide name they join, and Un HD ranks above Eins SD.
    EXPECT_EQ(library.live().qualityVariantsFor(un).size(), 1u);
    library.state().epgChannelNames = {{QStringLiteral("one.de"), QStringLiteral("Das Erste")}};
    const auto variants = library.live().qualityVariantsFor(eins);
    ASSERT_EQ(variants.size(), 2u);
    EXPECT_EQ(variants.front().id, un.id);
    EXPECT_EQ(library.live().officialLiveTitle(eins), QStringLiteral("Das Erste"));
}

TEST_F(LibraryLiveFamilies, LiveModesAreStoredOnlyWhenTheyChange) {
    LibraryProvider &library = makeLibrary();
    // Each change is stored after the next frame.
    QCoro::Task<> quality = library.live().setLiveQualityMode(LiveQualityMode::ask);
    // The setting reads back at once, while the task that stores it is still pending; advance lets
    // the frame pass that the write waits for.
    EXPECT_EQ(library.liveSettings().liveQualityMode(), LiveQualityMode::ask);
    advance(100);
    runTask(std::move(quality));
    QCoro::Task<> scrub = library.live().setLiveScrubMode(LiveScrubMode::program);
    EXPECT_EQ(library.liveSettings().liveScrubMode(), LiveScrubMode::program);
    advance(100);
    runTask(std::move(scrub));
    LibraryStore store = storeFor();
    EXPECT_EQ(runTask(store.loadLiveQualityMode()), LiveQualityMode::ask);
    EXPECT_EQ(runTask(store.loadLiveScrubMode()), LiveScrubMode::program);
    // The same mode again stores nothing and returns at once.
    runTask(library.live().setLiveQualityMode(LiveQualityMode::ask));
}

} // namespace

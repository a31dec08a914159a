// The rules of the series page's episode cards, headless.
#include "l10n/app_localizations.h"
#include "l10n/text_lookup.h"
#include "screens/series/episode_cards.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

// The texts are built on the first call and shared from then on, so the returned reference stays
// valid for the whole run.
const AppLocalizations &cardTexts() {
    static const AppLocalizations t = appLocalizationsForLanguageCode(u"en");
    return t;
}

// One number feeds the id, the episode number and the address, so two episodes with different
// numbers cannot be confused. The season is fixed at 1, and a test sets the remaining fields
// itself.
SeriesEpisode cardEpisode(std::int64_t number, QString title = {}) {
    SeriesEpisode e;
    e.id = QStringLiteral("e%1").arg(number);
    e.seasonNumber = 1;
    e.episodeNumber = number;
    e.title = std::move(title);
    e.playUrl = QStringLiteral("https://v.test/%1.mp4").arg(number);
    return e;
}

EpisodePlayVariant cardVariant(const QString &id, const QString &label) {
    EpisodePlayVariant v;
    v.id = id;
    v.label = label;
    v.playUrl = QStringLiteral("https://v.test/") + id;
    return v;
}

EpisodeCard buildCard(EpisodeCardInput in) {
    return EpisodeCards::build(in, cardTexts());
}

} // namespace

TEST(EpisodeCards, ColumnsFollowTheContentWidth) {
    // The steps lie at 560, 900 and 1200, and each width belongs to the larger count as soon as it
    // is reached: 559 gives one column, 560 gives two. Beyond 1200 the count stays at four,
    // however wide the page.
    const std::pair<double, int> table[] = {{0, 1},    {559, 1},  {560, 2},   {899, 2},
                                            {900, 3},  {1199, 3}, {1200, 4},  {2400, 4}};
    for (const auto &[width, columns] : table)
        EXPECT_EQ(EpisodeCards::columnsFor(width), columns) << width;
}

TEST(EpisodeCards, ATitleThatOnlyRepeatsTheNumberIsDropped) {
    // A title is dropped when it is a word for episode and the card's own number. The number is
    // compared by value, so 05 and 005 both equal 5, while Episode 6 on the card of episode 5 is
    // kept. Further text, as in part 2, keeps the title as well, and an empty title counts as
    // dropped.
    const struct {
        const char *title;
        std::int64_t number;
        bool dropped;
    } table[] = {{"Episode 05", 5, true}, {"Episode 6", 5, false}, {"EP. 005", 5, true},
                 {"ep5", 5, true},        {"Épisode 5", 5, true},  {"Episode 5", 5, true},
                 {"Pilot", 1, false},     {"Episode 5 part 2", 5, false}, {"", 3, true}};
    for (const auto &c : table) {
        EpisodeCardInput in;
        // The table holds plain UTF-8 bytes, so the accented É survives just because it is decoded
        // with fromUtf8.
        in.episode = cardEpisode(c.number, QString::fromUtf8(c.title));
        const EpisodeCard card = buildCard(in);
        EXPECT_EQ(!card.title.has_value(), c.dropped) << c.title;
        if (!c.dropped)
            EXPECT_EQ(*card.title, QString::fromUtf8(c.title));
    }
}

TEST(EpisodeCards, ProgressGivesTheWatchStateAndItsMetaPart) {
    // The cases stand on both sides of the two limits. 0.02 still counts as not started and 0.03
    // as in progress, shown as 3% watched. 0.95 counts as watched, which ends the in-progress
    // state and replaces the percentage.
    const struct {
        double progress;
        bool inProgress;
        bool watched;
        const char *meta;
    } table[] = {{0, false, false, "Episode 2 · 45 min"},
                 {0.02, false, false, "Episode 2 · 45 min"},
                 {0.03, true, false, "Episode 2 · 45 min · 3% watched"},
                 {0.5, true, false, "Episode 2 · 45 min · 50% watched"},
                 {0.95, false, true, "Episode 2 · 45 min · Watched"}};
    for (const auto &c : table) {
        EpisodeCardInput in;
        in.episode = cardEpisode(2, QStringLiteral("Two"));
        in.episode.duration = std::chrono::minutes(45);
        in.progress = c.progress;
        in.hasItem = true;
        const EpisodeCard card = buildCard(in);
        EXPECT_EQ(card.inProgress, c.inProgress) << c.progress;
        EXPECT_EQ(card.watched, c.watched) << c.progress;
        // With no resume target set, the highlight follows the in-progress state alone. The last
        // test in this group covers the other reason for a highlight.
        EXPECT_EQ(card.highlight, c.inProgress) << c.progress;
        EXPECT_EQ(card.meta, QString::fromUtf8(c.meta)) << c.progress;
    }
}

TEST(EpisodeCards, MinutesAreClampedAndAnUpcomingEpisodeShowsOnlyThatItHasNotAired) {
    // Half a minute is raised to 1 min, and 30 hours, which are 1800 minutes, are cut to 1440. 150
    // seconds show as 2 min, without the half. 900 ms is less than a second and counts as no
    // duration, so the part is left out instead of being raised to 1.
    const struct {
        std::chrono::microseconds duration;
        const char *meta;
    } table[] = {{std::chrono::seconds(30), "Episode 1 · 1 min"},
                 {std::chrono::hours(30), "Episode 1 · 1440 min"},
                 {std::chrono::milliseconds(900), "Episode 1"},
                 {std::chrono::seconds(150), "Episode 1 · 2 min"}};
    for (const auto &c : table) {
        EpisodeCardInput in;
        in.episode = cardEpisode(1, QStringLiteral("One"));
        in.episode.duration = c.duration;
        EXPECT_EQ(buildCard(in).meta, QString::fromUtf8(c.meta));
    }
    // Duration, two variants and a progress are all set on purpose. Each would add its own part to
    // the line of an aired episode, and the expected text shows that none of them does so here.
    EpisodeCardInput upcoming;
    upcoming.episode = cardEpisode(1, QStringLiteral("One"));
    upcoming.episode.duration = std::chrono::minutes(40);
    upcoming.variants = {cardVariant(QStringLiteral("a"), QStringLiteral("1080p")),
                         cardVariant(QStringLiteral("b"), QStringLiteral("720p"))};
    upcoming.upcoming = true;
    upcoming.progress = 0.5;
    EXPECT_EQ(buildCard(upcoming).meta, u"Episode 1 · Not aired yet");
}

TEST(EpisodeCards, VersionsResolvingAndTiersPickTheStatusTheButtonAndTheTrailingControl) {
    // The two lists are told apart by their ids: variants with msq- ids are expected to read as
    // quality tiers, the ones with plain ids as editions. Tiers name the preferred one or say
    // Quality, editions are counted.
    const QList<EpisodePlayVariant> tiers{cardVariant(QStringLiteral("msq-original"), QStringLiteral("Original")),
                                          cardVariant(QStringLiteral("msq-low"), QStringLiteral("Low (480p)"))};
    const QList<EpisodePlayVariant> editions{cardVariant(QStringLiteral("a"), QStringLiteral("EN")),
                                             cardVariant(QStringLiteral("b"), QStringLiteral("FR")),
                                             cardVariant(QStringLiteral("c"), QStringLiteral("DE"))};
    using VB = EpisodeCard::VersionButton;
    using TR = EpisodeCard::Trailing;
    // Each row sets the inputs and the three results that must agree. A single variant gets no
    // version button, since there is nothing to choose. Busy turns Loading into Resolving, takes
    // the resolve button away and puts a spinner in the trailing place, so a second request cannot
    // be started from the card. Without an item the trailing control is a play icon instead of a
    // download button.
    const struct {
        const char *name;
        QList<EpisodePlayVariant> variants;
        std::optional<EpisodePlayVariant> preferred;
        bool needsResolve;
        bool busy;
        bool hasItem;
        const char *status;
        VB button;
        TR trailing;
    } table[] = {
        {"tiers with a preferred one", tiers, tiers.at(1), false, false, true, "Episode 4 · Low (480p)", VB::quality,
         TR::download},
        {"tiers without one", tiers, std::nullopt, false, false, true, "Episode 4 · Quality", VB::quality,
         TR::download},
        {"editions", editions, std::nullopt, false, false, true, "Episode 4 · 3 versions", VB::version, TR::download},
        {"one version", {editions.first()}, std::nullopt, false, false, true, "Episode 4", VB::none, TR::download},
        {"unresolved", {}, std::nullopt, true, false, true, "Episode 4 · Loading…", VB::resolve, TR::download},
        {"resolving", {}, std::nullopt, true, true, true, "Episode 4 · Resolving…", VB::none, TR::spinner},
        {"without an item", {}, std::nullopt, false, false, false, "Episode 4", VB::none, TR::playIcon},
    };
    for (const auto &c : table) {
        SCOPED_TRACE(c.name);
        EpisodeCardInput in;
        in.episode = cardEpisode(4, QStringLiteral("Four"));
        in.variants = c.variants;
        in.preferred = c.preferred;
        in.needsResolve = c.needsResolve;
        in.busy = c.busy;
        in.hasItem = c.hasItem;
        const EpisodeCard card = buildCard(in);
        EXPECT_EQ(card.meta, QString::fromUtf8(c.status));
        EXPECT_EQ(card.versionButton, c.button);
        EXPECT_EQ(card.trailing, c.trailing);
    }
}

TEST(EpisodeCards, TheImageFallsBackToTheSeriesArtAndTheResumeButtonIsCompactOnly) {
    EpisodeCardInput in;
    in.episode = cardEpisode(3, QStringLiteral("Three"));
    // A thumbnail address made of blanks counts as none, so the series art is used. The plot is
    // trimmed in the same way but keeps its text.
    in.episode.thumbnailUrl = QStringLiteral("  ");
    in.episode.plot = QStringLiteral("  A plot.  ");
    in.seriesArt = QStringLiteral("https://img.test/series.jpg");
    in.resumeTarget = true;
    in.compact = true;
    EpisodeCard card = buildCard(in);
    EXPECT_EQ(card.imageUrl, u"https://img.test/series.jpg");
    EXPECT_EQ(card.plot, QStringLiteral("A plot."));
    EXPECT_TRUE(card.isResumeTarget);
    EXPECT_TRUE(card.highlight);
    // The same input is built again with just the layout changed. The resume button disappears
    // outside the compact layout, while the highlight stays, because it comes from being the
    // resume target and not from the button.
    in.compact = false;
    card = buildCard(in);
    EXPECT_FALSE(card.isResumeTarget);
    EXPECT_TRUE(card.highlight);
}

/*
 * Checks how a raw media item is prepared for a metadata lookup and how the answer is merged back.
 * The first tests cover title cleaning, year guessing, anime detection, language choice and the
 * decision whether to enrich. The later ones cover three merges with different winners: details
 * written onto an item, gaps in one set of details filled from another, and fresh details laid
 * over stored ones. In all three a blank text counts as missing and does not replace a filled one.
 * The tests share no state, and the merges that need the time take a ManualClock.
 */
#include "services/metadata/metadata_match.h"

#include <gtest/gtest.h>

using namespace kivo;

namespace {

MediaItem film(const QString &title) {
    return MediaItem(QStringLiteral("vod-1"), title, QStringLiteral("http://h/1.mkv"), MediaKind::vod,
                     MediaOrigin::iptvXtream);
}

CastMember person(const QString &name, std::optional<QString> character) {
    return CastMember{name, std::move(character), std::nullopt, 0};
}

} // namespace

// In these rows a prefix of two or three capitals goes when a colon, bar, dash or full-width colon
// follows. So "CSI: Miami" loses its start, while the four letters of "NCIS" and the small letters
// of "fr" stay. The first row shows the steps together: "FR:" is cut, dots and underscores become
// spaces, both bracketed parts and "HEVC" go, and "The Office" is left. A title made only of tags
// cleans to empty, so callers must expect an empty result.
TEST(MetadataMatch, CleanTitleTable) {
    const struct {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"FR: The.Office_(US) [1080p] HEVC", u"The Office"},
        {u"EN \u2013 Dune", u"Dune"},
        {u"DE\u2014Dark", u"Dark"},
        {u"JP\uff1aAkira", u"Akira"},
        {u"UK | Line of Duty", u"Line of Duty"},
        {u"CSI: Miami", u"Miami"},
        {u"NCIS: Los Angeles", u"NCIS: Los Angeles"},
        {u"fr: Dune", u"fr: Dune"},
        {u"Dune (2021)", u"Dune"},
        {u"  Dune   Part\tTwo  ", u"Dune Part Two"},
        {u"Movie.Name.2160p.WEB-DL.x265", u"Movie Name"},
        {u"Movie WEBDL hdtv BluRay UHD HDR 4K 720p x264", u"Movie"},
        // Whole words only: "4k" inside a word stays.
        {u"Top4Kids", u"Top4Kids"},
        {u"1080p HEVC", u""},
        {u"[VOD] (Multi)", u""},
        {u"", u""},
        // Only the first prefix goes.
        {u"FR: EN: Dune", u"EN: Dune"},
    };
    // The table uses UTF-16 literals because the dashes and the full-width colon lie outside
    // ASCII.
    for (const auto &c : cases)
        EXPECT_EQ(MetadataMatch::cleanTitle(QString::fromUtf16(c.in)), QString::fromUtf16(c.out))
            << QString::fromUtf16(c.in).toStdString();
}

// The year field is asked first, then the subtitle, then the title. One item is filled step by
// step to show this: its title still says 2049 when the subtitle's 1982 wins, and both texts are
// still there when the field's 2017 wins.
TEST(MetadataMatch, GuessYear) {
    MediaItem item = film(QStringLiteral("Dune (2021)"));
    EXPECT_EQ(MetadataMatch::guessYear(item), 2021);
    item.title = QStringLiteral("Blade Runner 2049");
    EXPECT_EQ(MetadataMatch::guessYear(item), 2049);
    item.subtitle = QStringLiteral("Released 1982");
    EXPECT_EQ(MetadataMatch::guessYear(item), 1982);
    item.year = 2017;
    EXPECT_EQ(MetadataMatch::guessYear(item), 2017);

    // A year must be four digits standing alone. 101 is too short, and 12000 must not yield the
    // 2000 inside it. In "Film2021" the digits are glued to a word, so they do not count either.
    MediaItem plain = film(QStringLiteral("Room 101 and 12000 and 21000"));
    EXPECT_EQ(MetadataMatch::guessYear(plain), std::nullopt);
    plain.title = QStringLiteral("Film2021");
    EXPECT_EQ(MetadataMatch::guessYear(plain), std::nullopt);
}

// Markers match as whole words: "Supernova" ends in "ova" and must not count, and the genre
// "Animation" is not taken for "Anime".
TEST(MetadataMatch, LooksLikeAnime) {
    MediaItem item = film(QStringLiteral("Supernova"));
    EXPECT_FALSE(MetadataMatch::looksLikeAnime(item));
    item.genres = {QStringLiteral("Animation")};
    EXPECT_FALSE(MetadataMatch::looksLikeAnime(item));

    MediaItem grouped = film(QStringLiteral("Naruto"));
    grouped.group = QStringLiteral("Anime Series");
    EXPECT_TRUE(MetadataMatch::looksLikeAnime(grouped));

    MediaItem tagged = film(QStringLiteral("Naruto"));
    tagged.tags = {QStringLiteral("OVA")};
    EXPECT_TRUE(MetadataMatch::looksLikeAnime(tagged));

    // The title "X" carries no sign of its own, so from here on a match can only come from the
    // field being set.
    MediaItem subtitled = film(QStringLiteral("X"));
    subtitled.subtitle = QStringLiteral("Netflix ONA 2021");
    EXPECT_TRUE(MetadataMatch::looksLikeAnime(subtitled));

    MediaItem linked = film(QStringLiteral("X"));
    linked.anilistId = 21;
    EXPECT_TRUE(MetadataMatch::looksLikeAnime(linked));

    // The prefix of the id is enough, with no anilistId set.
    MediaItem byId = film(QStringLiteral("X"));
    byId.id = QStringLiteral("AniList:21");
    EXPECT_TRUE(MetadataMatch::looksLikeAnime(byId));
}

TEST(MetadataMatch, LanguageTagTable) {
    // Offsets are seconds ahead of UTC, so -5 * 3600 = -18000 is five hours behind.
    const int europe = 3600;
    const int americas = -5 * 3600;
    // The offset can overrule a region: "fr-CA" stays with the American offset but becomes "fr-FR"
    // with 3600. Outdated codes are replaced, iw by he, in by id, mo by ro, region DD by DE and BU
    // by MM. An encoding or "@" suffix is dropped, the numeric region 419 is kept, and "C" or an
    // empty locale falls back to English.
    const struct {
        const char *locale;
        int offset;
        const char *tag;
        const char *code;
    } cases[] = {
        {"en", europe, "en", "en"},
        {"de_DE.UTF-8", europe, "de-DE", "de"},
        {"pt-BR", americas, "pt-BR", "pt"},
        {"fr-CA", americas, "fr-CA", "fr"},
        {"fr-CA", europe, "fr-FR", "fr"},
        {"fr-Latn-CA", 0, "fr-FR", "fr"},
        {"iw_IL", europe, "he-IL", "he"},
        {"in", europe, "id", "id"},
        {"mo-MD", europe, "ro-MD", "ro"},
        {"de-DD", europe, "de-DE", "de"},
        {"my-BU", europe, "my-MM", "my"},
        {"es-419", americas, "es-419", "es"},
        {"sr@latin", europe, "sr", "sr"},
        {"C", 0, "en", "en"},
        {"", 0, "en", "en"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MetadataMatch::languageTagFor(QString::fromLatin1(c.locale), c.offset),
                  QLatin1String(c.tag))
            << c.locale;
        EXPECT_EQ(MetadataMatch::languageCodeFor(QString::fromLatin1(c.locale)), QLatin1String(c.code))
            << c.locale;
    }
    // Without arguments the answer depends on the machine running the test, so only properties
    // that hold on any machine are checked.
    EXPECT_FALSE(MetadataMatch::languageTag().isEmpty());
    EXPECT_EQ(MetadataMatch::languageCode(), MetadataMatch::languageCode().toLower());
}

// The flag alone does not decide: with true a local file is refused and a Jellyfin item accepted,
// with false a Plex item is refused and an M3U item accepted.
TEST(MetadataMatch, ShouldEnrichAndThinCast) {
    EXPECT_FALSE(MetadataMatch::shouldEnrich(true, MediaOrigin::localFile));
    EXPECT_FALSE(MetadataMatch::shouldEnrich(false, MediaOrigin::plex));
    EXPECT_TRUE(MetadataMatch::shouldEnrich(true, MediaOrigin::jellyfin));
    EXPECT_TRUE(MetadataMatch::shouldEnrich(false, MediaOrigin::iptvM3u));

    // A cast is thin when it is empty or lists only directors and creators, whatever the case or
    // outer spaces. One member with another role, or with no role given, is enough to make it a
    // real cast.
    EXPECT_TRUE(MetadataMatch::isThinCast({}));
    EXPECT_TRUE(MetadataMatch::isThinCast({person(QStringLiteral("A"), QStringLiteral(" Director ")),
                                           person(QStringLiteral("B"), QStringLiteral("CREATOR"))}));
    EXPECT_FALSE(MetadataMatch::isThinCast({person(QStringLiteral("A"), QStringLiteral("Director")),
                                            person(QStringLiteral("C"), std::nullopt)}));
    EXPECT_FALSE(MetadataMatch::isThinCast({person(QStringLiteral("D"), QStringLiteral("Neo"))}));
}

TEST(MetadataMatch, MergeOntoItem) {
    MediaItem item = film(QStringLiteral("Dune"));
    item.subtitle = QStringLiteral("Own subtitle");
    item.posterUrl = QStringLiteral("http://own/poster.jpg");
    item.thumbnailUrl = QStringLiteral("http://own/thumb.jpg");
    item.plot = QStringLiteral("Own plot");
    item.imdbId = QStringLiteral("tt1");
    item.tmdbId = 5;

    MediaDetails d;
    d.id = QStringLiteral("tmdb-movie-438631");
    d.tmdbId = 438631;
    d.year = 2021;
    d.genres = {QStringLiteral("Drama"), QStringLiteral("Crime"), QStringLiteral("Thriller")};
    // A blank poster must not erase the item's own pictures. The plot below is a real value and
    // only loses its outer spaces.
    d.posterUrl = QStringLiteral("  ");
    d.plot = QStringLiteral("  Paul goes to Arrakis. ");
    d.trailerKey = QStringLiteral("abc");
    d.studio = QStringLiteral("Legendary");

    const MediaItem merged = MetadataMatch::mergeOntoItem(item, d);
    EXPECT_EQ(merged.detailsId, QStringLiteral("tmdb-movie-438631"));
    EXPECT_EQ(merged.tmdbId, 438631);
    EXPECT_EQ(merged.imdbId, QStringLiteral("tt1"));
    // The subtitle is rebuilt from the year and the first two genres, so "Thriller" is missing
    // here although merged.genres keeps all three.
    EXPECT_EQ(merged.subtitle, QStringLiteral("2021 · Drama, Crime"));
    EXPECT_EQ(merged.posterUrl, item.posterUrl);
    EXPECT_EQ(merged.thumbnailUrl, item.thumbnailUrl);
    EXPECT_EQ(merged.plot, QStringLiteral("Paul goes to Arrakis."));
    EXPECT_EQ(merged.genres, d.genres);
    EXPECT_EQ(merged.year, 2021);
    EXPECT_EQ(merged.studio, QStringLiteral("Legendary"));
    EXPECT_EQ(merged.trailerUrl, d.youtubeTrailerUrl());
    EXPECT_EQ(merged.title, item.title);

    // With neither year nor genres there is nothing to build a subtitle from, so the item's own
    // stays. A real poster replaces the thumbnail as well.
    MediaDetails bare;
    bare.id = QStringLiteral("tmdb-tv-1");
    bare.posterUrl = QStringLiteral("http://tmdb/p.jpg");
    const MediaItem kept = MetadataMatch::mergeOntoItem(item, bare);
    EXPECT_EQ(kept.subtitle, QStringLiteral("Own subtitle"));
    EXPECT_EQ(kept.posterUrl, QStringLiteral("http://tmdb/p.jpg"));
    EXPECT_EQ(kept.thumbnailUrl, QStringLiteral("http://tmdb/p.jpg"));
    EXPECT_EQ(kept.tmdbId, 5);

    MediaDetails genresOnly;
    genresOnly.genres = {QStringLiteral("Drama")};
    EXPECT_EQ(MetadataMatch::mergeOntoItem(item, genresOnly).subtitle, QStringLiteral("Drama"));
}

// The primary leads and the fallback fills gaps: year 2020 beats 1999. A thin cast counts as a gap
// and is replaced whole, not joined, which leaves one member instead of three.
TEST(MetadataMatch, FillMissing) {
    ManualClock clock;
    MediaDetails primary;
    primary.id = QStringLiteral("trakt-movie-1");
    primary.plot = QStringLiteral("   ");
    primary.cast = {person(QStringLiteral("Dir"), QStringLiteral("Director")),
                    person(QStringLiteral("Cre"), QStringLiteral("Creator"))};
    primary.year = 2020;
    MediaDetails fallback;
    fallback.id = QStringLiteral("tmdb-movie-1");
    fallback.title = QStringLiteral("Fallback title");
    fallback.plot = QStringLiteral(" Fallback plot ");
    fallback.year = 1999;
    fallback.tmdbId = 1;
    fallback.cast = {person(QStringLiteral("Actor"), QStringLiteral("Neo"))};
    // A season without episodes has nothing to offer, so a fallback list holding only this one is
    // not copied.
    SeriesSeasonDetails emptySeason;
    emptySeason.seasonNumber = 1;
    fallback.seasons = {emptySeason};

    MediaDetails filled = MetadataMatch::fillMissing(primary, fallback, clock);
    EXPECT_EQ(filled.id, QStringLiteral("trakt-movie-1"));
    EXPECT_EQ(filled.title, QStringLiteral("Fallback title"));
    EXPECT_EQ(filled.plot, QStringLiteral("Fallback plot"));
    EXPECT_EQ(filled.year, 2020);
    EXPECT_EQ(filled.tmdbId, 1);
    ASSERT_EQ(filled.cast.size(), 1);
    EXPECT_EQ(filled.cast[0].name, QStringLiteral("Actor"));
    EXPECT_TRUE(filled.seasons.isEmpty());
    EXPECT_EQ(filled.updatedAt->usSinceEpoch(), clock.nowUs());

    // A thin cast stays when the fallback has none; seasons with episodes fill empty ones.
    fallback.cast.clear();
    SeriesSeasonDetails full = emptySeason;
    SeriesEpisodeDetails ep;
    ep.id = QStringLiteral("e1");
    full.episodes = {ep};
    // One season with episodes makes the whole list worth copying, the empty one included, hence
    // two.
    fallback.seasons = {emptySeason, full};
    filled = MetadataMatch::fillMissing(primary, fallback, clock);
    EXPECT_EQ(filled.cast.size(), 2);
    EXPECT_EQ(filled.seasons.size(), 2);
}

// Fresh details supply the id and what is shown, such as genres and rating. The link to the
// library item and the season number stay as stored, "item-1" and 2, though the fresh details
// carry others.
TEST(MetadataMatch, OverlayPresentation) {
    ManualClock clock;
    MediaDetails stored;
    stored.id = QStringLiteral("tmdb-tv-1");
    stored.title = QStringLiteral("Stored");
    stored.mediaItemId = QStringLiteral("item-1");
    stored.plot = QStringLiteral("Stored plot");
    stored.seasonNumber = 2;
    SeriesSeasonDetails s1;
    s1.seasonNumber = 1;
    // A stored season list is kept even when the fresh one is longer. The fresh list of two comes
    // in only after this one is cleared further down.
    stored.seasons = {s1};
    stored.genres = {QStringLiteral("Old")};

    MediaDetails fresh;
    fresh.id = QStringLiteral("trakt-show-9");
    fresh.plot = QStringLiteral("  ");
    fresh.mediaItemId = QStringLiteral("item-2");
    fresh.seasonNumber = 5;
    fresh.imdbId = QStringLiteral("");
    SeriesSeasonDetails s2;
    s2.seasonNumber = 2;
    fresh.seasons = {s1, s2};
    fresh.genres = {QStringLiteral("New")};
    fresh.rating = 8.5;

    MediaDetails out = MetadataMatch::overlayPresentation(stored, fresh, clock);
    EXPECT_EQ(out.id, QStringLiteral("trakt-show-9"));
    EXPECT_EQ(out.title, QStringLiteral("Stored"));
    EXPECT_EQ(out.plot, QStringLiteral("Stored plot"));
    EXPECT_EQ(out.mediaItemId, QStringLiteral("item-1"));
    EXPECT_EQ(out.seasonNumber, 2);
    EXPECT_EQ(out.seasons.size(), 1);
    EXPECT_EQ(out.genres, QStringList{QStringLiteral("New")});
    EXPECT_EQ(out.rating, 8.5);
    EXPECT_EQ(out.imdbId, QStringLiteral(""));

    fresh.plot = QStringLiteral("Fresh plot");
    stored.seasons.clear();
    out = MetadataMatch::overlayPresentation(stored, fresh, clock);
    EXPECT_EQ(out.plot, QStringLiteral("Fresh plot"));
    EXPECT_EQ(out.seasons.size(), 2);
}

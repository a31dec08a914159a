/*
 * Checks how several preference records are read from JSON and written back, along with small
 * rules worked out from their fields. Most tests pass a short JSON literal to fromJson and compare
 * a field or the dumped text. Across them runs one distinction: a missing key gives the default
 * and an unknown name falls back, but a value of the wrong JSON kind usually throws DecodeError.
 * The other tests set fields directly or through copyWith to check genre filters, languages and
 * cover orientation.
 */
#include "core/errors.h"
#include "models/catalog_browse_prefs.h"
#include "models/display_settings.h"
#include "models/media_item.h"
#include "models/metadata_settings.h"
#include "models/my_list_ui_prefs.h"
#include "models/tmdb_credentials.h"
#include "models/track_language_settings.h"
#include "support/json_text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {
using test::parse;
} // namespace

TEST(PreferenceRecords, DefaultsFromAnEmptyObjectRoundTrip) {
    struct Case {
        const char *name;
        std::string written;
    };
    const Json empty = Json::object();
    // Each row goes from an empty object to a record and back to text, so one string checks the
    // default values, the set of keys and the order in which they are written.
    const Case cases[] = {
        {"display", DisplaySettings::fromJson(empty).toJson().dump()},
        {"browse", CatalogBrowsePrefs::fromJson(empty).toJson().dump()},
        {"my list", MyListUiPrefs::fromJson(empty).toJson().dump()},
        {"metadata", MetadataSettings::fromJson(empty).toJson().dump()},
        {"tmdb", TmdbCredentials::fromJson(empty).toJson().dump()},
        {"tracks", TrackLanguageSettings::fromJson(empty).toJson().dump()},
    };
    // The strings are paired with the cases by index and the loop takes its length from cases, so
    // both arrays need the same length and order.
    const char *expected[] = {
        R"({"moviesCoverOrientation":"vertical","showMusicTab":false,"layoutMode":"auto"})",
        R"({"sort":"popular","hideWatched":true,"includeGenres":[],"excludeGenres":[]})",
        R"({"kind":"all","source":"all","sort":"recentlyAdded"})",
        R"({"provider":"simkl","enrichMediaServers":false,"wantSimklLink":false,"wantTraktLink":false,)"
        R"("wantSerializdLink":false,"wantBetaseriesLink":false,"simklScrobbleEnabled":true,)"
        R"("serializdScrobbleEnabled":true})",
        R"({"apiKey":""})",
        R"({"subtitleLanguage":"auto","audioMode":"original","audioLanguage":"auto",)"
        R"("rememberLastSubtitlePick":true,"rememberLastAudioPick":true})",
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].written, expected[i]) << cases[i].name;
}

TEST(PreferenceRecords, EnumNamesMatchExactlyAndFallBack) {
    // Matching is case sensitive: "TV" gives the fallback, while "tv" in the next check is
    // recognised.
    EXPECT_EQ(DisplaySettings::fromJson(parse(R"({"layoutMode":"TV"})")).layoutMode,
              LayoutModePreference::automatic);
    EXPECT_EQ(DisplaySettings::fromJson(parse(R"({"layoutMode":"tv"})")).layoutMode,
              LayoutModePreference::tv);
    // Here "auto" is a real stored value and not the fallback, which is vertical, as the
    // "diagonal" case shows.
    EXPECT_EQ(DisplaySettings::fromJson(parse(R"({"moviesCoverOrientation":"auto"})")).moviesCoverOrientation,
              MoviesCoverOrientation::automatic);
    EXPECT_EQ(
        DisplaySettings::fromJson(parse(R"({"moviesCoverOrientation":"diagonal"})")).moviesCoverOrientation,
        MoviesCoverOrientation::vertical);
    EXPECT_EQ(CatalogBrowsePrefs::fromJson(parse(R"({"sort":"yearDesc"})")).sort,
              CatalogBrowseSort::yearDesc);
    EXPECT_EQ(CatalogBrowsePrefs::fromJson(parse(R"({"sort":"newest"})")).sort, CatalogBrowseSort::popular);
    EXPECT_EQ(MetadataSettings::fromJson(parse(R"({"provider":"TMDB"})")).provider,
              MetadataProviderId::simkl);
    EXPECT_EQ(MetadataSettings::fromJson(parse(R"({"provider":"off"})")).provider, MetadataProviderId::off);
    EXPECT_EQ(TrackLanguageSettings::fromJson(parse(R"({"audioMode":"preferred"})")).audioMode,
              AudioTrackMode::preferred);
    // Dumping the whole record checks the three fields together: the unknown source becomes "all"
    // without disturbing the valid kind and sort.
    EXPECT_EQ(MyListUiPrefs::fromJson(parse(R"({"kind":"series","sort":"titleAsc","source":"nope"})"))
                  .toJson()
                  .dump(),
              R"({"kind":"series","source":"all","sort":"titleAsc"})");

    // The older single SIMKL value reads and writes as the watching list.
    EXPECT_EQ(MyListUiPrefs::fromJson(parse(R"({"source":"simkl"})")).source,
              MyListSourceFilter::simklWatching);
    // Setting the older value directly skips the conversion done on reading. It is then replaced
    // only in the written JSON, and the record in memory keeps simkl.
    MyListUiPrefs legacy;
    legacy.source = MyListSourceFilter::simkl;
    EXPECT_EQ(legacy.toJson()["source"], "simklWatching");
    // Without an initial source the record keeps its own, and a given one replaces it.
    EXPECT_EQ(applyMyListInitialSource(legacy, std::nullopt).source, MyListSourceFilter::simkl);
    EXPECT_EQ(applyMyListInitialSource(legacy, MyListSourceFilter::trakt).source, MyListSourceFilter::trakt);
    // toString puts the enum's type name in front, so its result is not the form used in storage.
    EXPECT_EQ(MyListSourceFilterX::toString(MyListSourceFilter::betaseriesPlan),
              "MyListSourceFilter.betaseriesPlan");
    EXPECT_EQ(MetadataProviderIdX::toString(MetadataProviderId::tmdb), "MetadataProviderId.tmdb");
}

TEST(PreferenceRecords, WrongKindsFail) {
    struct Case {
        const char *name;
        // Wrapping each read in a function delays it until EXPECT_THROW calls it. Called while the
        // table is being built, it would throw outside the check.
        std::function<void()> read;
    };
    // Nothing is converted between kinds: 0 is not taken as false, nor the text "true" as a flag.
    // An array in place of the object fails too, although an empty object is accepted.
    const Case cases[] = {
        {"layout number", [] { DisplaySettings::fromJson(parse(R"({"layoutMode":1})")); }},
        {"music tab text", [] { DisplaySettings::fromJson(parse(R"({"showMusicTab":"yes"})")); }},
        {"hide watched number", [] { CatalogBrowsePrefs::fromJson(parse(R"({"hideWatched":0})")); }},
        {"provider number", [] { MetadataSettings::fromJson(parse(R"({"provider":3})")); }},
        {"flag text", [] { MetadataSettings::fromJson(parse(R"({"wantTraktLink":"true"})")); }},
        {"api key number", [] { TmdbCredentials::fromJson(parse(R"({"apiKey":42})")); }},
        {"subtitle language number",
         [] { TrackLanguageSettings::fromJson(parse(R"({"subtitleLanguage":1})")); }},
        {"my list kind bool", [] { MyListUiPrefs::fromJson(parse(R"({"kind":true})")); }},
        {"not an object", [] { MetadataSettings::fromJson(parse("[]")); }},
    };
    for (const auto &c : cases)
        EXPECT_THROW(c.read(), DecodeError) << c.name;
}

TEST(CatalogBrowsePrefsTest, GenreSetsTrimCollapseAndSort) {
    // Genre lists are read more leniently than other fields. " Drama" is trimmed and merges with
    // "Drama", the empty entry is dropped and the number 7 becomes the text "7". A plain string in
    // place of the list gives an empty set and does not throw.
    const auto prefs = CatalogBrowsePrefs::fromJson(
        parse(R"({"includeGenres":[" Drama","Drama","",7],"excludeGenres":"Horror"})"));
    EXPECT_EQ(prefs.includeGenres, (std::set<QString>{"7", "Drama"}));
    EXPECT_TRUE(prefs.excludeGenres.empty());

    CatalogBrowsePrefs entered;
    // std::set keeps its entries sorted, so the written array does not depend on the order in
    // which genres were entered.
    entered.includeGenres = {"Drama", "Action"};
    EXPECT_EQ(entered.toJson()["includeGenres"].dump(), R"(["Action","Drama"])");

    // a and b receive the same genres in opposite order, and their stamps must still be equal.
    CatalogBrowsePrefs a, b;
    a.includeGenres.insert("Drama");
    a.includeGenres.insert("Action");
    b.includeGenres.insert("Action");
    b.includeGenres.insert("Drama");
    EXPECT_EQ(a.stamp(), b.stamp());
    EXPECT_NE(a.stamp(), CatalogBrowsePrefs().stamp());
    // Moving a genre from include to exclude changes the stamp.
    CatalogBrowsePrefs c;
    c.includeGenres = {"Action"};
    c.excludeGenres = {"Drama"};
    EXPECT_NE(a.stamp(), c.stamp());
    // The stamp covers hideWatched too. It starts as true, so false is a real change.
    EXPECT_NE(CatalogBrowsePrefs().copyWith({.hideWatched = false}).stamp(), CatalogBrowsePrefs().stamp());

    EXPECT_FALSE(CatalogBrowsePrefs().isCustomized());
    // A changed flag is enough to count as customised, even without any genre.
    EXPECT_TRUE(CatalogBrowsePrefs().copyWith({.hideWatched = false}).isCustomized());
    EXPECT_TRUE(a.isCustomized());
    EXPECT_TRUE(a.hasGenreFilters());
}

TEST(TrackLanguageSettingsTest, LanguagesTrimToAuto) {
    // A language of nothing but spaces becomes "auto", while "  de " is only trimmed. Turning off
    // one of the two remember flags must leave the other at its default of true.
    const auto s = TrackLanguageSettings::fromJson(
        parse(R"({"subtitleLanguage":"   ","audioLanguage":"  de ","rememberLastAudioPick":false})"));
    EXPECT_EQ(s.subtitleLanguage, "auto");
    EXPECT_EQ(s.audioLanguage, "de");
    EXPECT_FALSE(s.rememberLastAudioPick);
    EXPECT_TRUE(s.rememberLastSubtitlePick);
    EXPECT_FALSE(s.subtitlesOff());
    // The language field also serves as the switch: "off" turns subtitles off, while "auto" does
    // not.
    EXPECT_TRUE(s.copyWith({.subtitleLanguage = QStringLiteral("off")}).subtitlesOff());
}

TEST(PreferenceRecords, SmallRules) {
    EXPECT_TRUE(DisplaySettings().moviesCoverGridPortrait());
    EXPECT_FALSE(DisplaySettings()
                     .copyWith({.moviesCoverOrientation = MoviesCoverOrientation::horizontal})
                     .moviesCoverGridPortrait());
    // This method is given no items, so automatic counts as portrait. The posters are considered
    // only by resolveMoviesCoverPortrait.
    EXPECT_TRUE(DisplaySettings()
                    .copyWith({.moviesCoverOrientation = MoviesCoverOrientation::automatic})
                    .moviesCoverGridPortrait());
    // A key made of spaces counts as no key.
    EXPECT_FALSE(TmdbCredentials{QStringLiteral("   ")}.isConfigured());
    EXPECT_TRUE(TmdbCredentials{QStringLiteral("abc")}.isConfigured());
    // Only the fields named in copyWith change, so the scrobble flag keeps its default of true.
    const auto m = MetadataSettings().copyWith({.provider = MetadataProviderId::tmdb, .wantTraktLink = true});
    EXPECT_EQ(m.provider, MetadataProviderId::tmdb);
    EXPECT_TRUE(m.wantTraktLink);
    EXPECT_TRUE(m.simklScrobbleEnabled);
}

TEST(DisplaySettingsTest, CoverOrientationFromItems) {
    MediaItem liveWithPoster(QStringLiteral("l1"), QStringLiteral("News"), QStringLiteral("http://x/1"),
                             MediaKind::live, MediaOrigin::iptvM3u);
    liveWithPoster.posterUrl = QStringLiteral("http://x/logo.png");
    MediaItem filmNoPoster(QStringLiteral("f1"), QStringLiteral("Film"), QStringLiteral("http://x/f"),
                           MediaKind::vod, MediaOrigin::url);
    // A poster address of spaces has to count as missing, which the rows with films without
    // posters depend on.
    filmNoPoster.posterUrl = QStringLiteral("   ");
    // The copy is changed on its own, so filmNoPoster stays without a poster for the rows that use
    // it.
    MediaItem filmPoster = filmNoPoster;
    filmPoster.posterUrl = QStringLiteral("http://x/p.jpg");

    const DisplaySettings autoMode =
        DisplaySettings().copyWith({.moviesCoverOrientation = MoviesCoverOrientation::automatic});
    struct Case {
        const char *name;
        QList<MediaItem> items;
        bool portrait;
    };
    // Live items carry no weight: a list of only live items gives the same result as an empty one,
    // and the live poster does not help a film that has none. One film with a poster is enough for
    // portrait, even when it is not the first.
    const Case cases[] = {
        {"empty", {}, true},
        {"live only", {liveWithPoster}, true},
        {"films without posters", {filmNoPoster, filmNoPoster}, false},
        {"live poster then film without", {liveWithPoster, filmNoPoster}, false},
        {"one film with poster", {filmNoPoster, filmPoster}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(autoMode.resolveMoviesCoverPortrait(c.items), c.portrait) << c.name;
    // The two fixed orientations win over the items: vertical stays portrait without posters, and
    // horizontal stays landscape with one.
    EXPECT_TRUE(DisplaySettings().resolveMoviesCoverPortrait({filmNoPoster}));
    EXPECT_FALSE(DisplaySettings()
                     .copyWith({.moviesCoverOrientation = MoviesCoverOrientation::horizontal})
                     .resolveMoviesCoverPortrait({filmPoster}));
}

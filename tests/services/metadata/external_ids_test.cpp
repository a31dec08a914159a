/*
 * Checks how TMDB and IMDb ids are found in free text, in single JSON values and in JSON maps, and
 * how a stored id ranks against ids found in titles. The tests build upwards: text patterns first,
 * then one value, then a map with its surrounding texts, then the final choice. Where order
 * matters, each place holds a different id, so the returned number shows which place won. A search
 * that finds nothing gives an empty optional.
 */
#include "services/metadata/external_ids.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

std::optional<qint64> none() {
    return std::nullopt;
}

} // namespace

// A tag is "tmdb" in either case, one separator (dash, colon, equals sign, slash, underscore,
// space or no-break space) and digits, so "tmdbid-603" fails. An address counts only with a movie
// or tv path. At most eight digits are taken: 123456789 is cut to 12345678, not refused. Zero is
// returned as found here, unlike in parsePositiveInt.
TEST(ExternalIds, TmdbFromTextTagsAndAddresses) {
    const struct {
        const char16_t *text;
        std::optional<qint64> id;
    } cases[] = {
        {u"The Matrix {tmdb-603}", 603},
        {u"The Matrix (tmdb:603)", 603},
        {u"The Matrix [tmdb=603]", 603},
        {u"The Matrix tmdb 603", 603},
        {u"The Matrix TMDB_603", 603},
        {u"The Matrix tmdb/603", 603},
        {u"The Matrix tmdb\u00a0603", 603},
        {u"The Matrix tmdbid-603", none()},
        {u"https://www.themoviedb.org/movie/603-the-matrix", 603},
        {u"https://www.THEMOVIEDB.org/tv/1399", 1399},
        {u"https://www.themoviedb.org/person/6384-keanu-reeves", none()},
        {u"themoviedbXorg/movie/603", none()},
        {u"{tmdb-123456789}", 12345678},
        {u"{tmdb-0000}", 0},
        // The address wins over a tag that comes first.
        {u"{tmdb-1} themoviedb.org/movie/2", 2},
        {u"The Matrix 1999", none()},
        {u"", none()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExternalIds::tmdbFromText(QStringView(c.text)), c.id)
            << QString::fromUtf16(c.text).toStdString();
}

// The pattern is "tt" and seven or eight digits, found even inside a word and returned in lower
// case. Six digits are too few, and "xtt12345678901" is cut after the eighth.
TEST(ExternalIds, ImdbFromText) {
    EXPECT_EQ(ExternalIds::imdbFromText(u"https://www.imdb.com/title/TT0133093/"),
              QStringLiteral("tt0133093"));
    EXPECT_EQ(ExternalIds::imdbFromText(u"xtt12345678901"), QStringLiteral("tt12345678"));
    EXPECT_EQ(ExternalIds::imdbFromText(u"tt123456"), std::nullopt);
    EXPECT_EQ(ExternalIds::imdbFromText(u""), std::nullopt);
}

// Text is trimmed, read as a decimal number and truncated, so "1e3" gives 1000 and "12.7" gives
// 12. The sign test concerns the truncated value: 0.9 becomes 0 and is refused. Infinity has no
// integer value and is refused too, as are booleans and arrays. An object is searched by key, and
// the value found is parsed by the same rules, even when it is another object.
TEST(ExternalIds, ParsePositiveIntTable) {
    const struct {
        Json value;
        std::optional<qint64> id;
    } cases[] = {
        {Json(" 42 "), 42},
        {Json("12.7"), 12},
        {Json("1e3"), 1000},
        {Json("0"), none()},
        {Json("-5"), none()},
        {Json("null"), none()},
        {Json("abc"), none()},
        {Json(""), none()},
        {Json(std::numeric_limits<double>::infinity()), none()},
        {Json("inf"), none()},
        {Json(3.0), 3},
        {Json(0.9), none()},
        {Json(42), 42},
        {Json(0), none()},
        {Json(nullptr), none()},
        {Json(true), none()},
        {Json::array({5}), none()},
        {Json{{"tmdb", "603"}}, 603},
        {Json{{"tmdb_id", "77"}, {"id", 5}}, 77},
        // A null entry is skipped; a present one decides alone.
        {Json{{"tmdb", nullptr}, {"id", 9}}, 9},
        {Json{{"tmdb", "x"}, {"id", 9}}, none()},
        {Json{{"tmdb", Json{{"id", 11}}}}, 11},
    };
    // The JSON library prints infinity as null, so a failure in that row shows "null".
    for (const auto &c : cases)
        EXPECT_EQ(ExternalIds::parsePositiveInt(c.value), c.id) << c.value.dump();
}

// A value that is an id as a whole may be short: "tt45" passes here, though imdbFromText needs
// seven digits. A bare number such as 603 is not turned into an IMDb id. In an object, a null
// "imdb" lets "id" speak, but an unusable one such as "nope" ends the search.
TEST(ExternalIds, ParseImdbTable) {
    const struct {
        Json value;
        std::optional<QString> id;
    } cases[] = {
        {Json("TT0133093"), QStringLiteral("tt0133093")},
        {Json(" tt0133093 "), QStringLiteral("tt0133093")},
        {Json("https://www.imdb.com/title/tt0133093/"), QStringLiteral("tt0133093")},
        {Json("tt45"), QStringLiteral("tt45")},
        {Json("TT45"), QStringLiteral("tt45")},
        {Json(603), std::nullopt},
        {Json("null"), std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json("bbc1.uk"), std::nullopt},
        {Json{{"imdb_id", "tt7654321"}}, QStringLiteral("tt7654321")},
        {Json{{"imdb", nullptr}, {"id", "tt7654321"}}, QStringLiteral("tt7654321")},
        {Json{{"imdb", "nope"}, {"id", "tt7654321"}}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ExternalIds::parseImdb(c.value), c.id) << c.value.dump();
}

TEST(ExternalIds, TmdbFromMapOrderOfPlaces) {
    // Four ids compete: 550 under a direct key, 2 in "ids", 3 in the address and 4 in the title.
    // The direct key wins, although it is text.
    const Json all =
        Json::parse(R"({"tmdb_id": "550", "ids": {"tmdb": 2}, "url": "https://themoviedb.org/movie/3"})");
    EXPECT_EQ(ExternalIds::tmdbFromMap(all, {.title = QStringLiteral("X {tmdb-4}")}), 550);

    // Unusable places are passed over: 0 is not a positive id and "externalIds" is no object. The
    // search goes on to "external_ids" and finds 8 before it reaches the address with 3.
    const Json nested = Json::parse(
        R"({"tmdb": 0, "externalIds": "x", "external_ids": {"tmdbId": "8"}, "url": "themoviedb.org/tv/3"})");
    EXPECT_EQ(ExternalIds::tmdbFromMap(nested), 8);

    // URL entries count only when they point at TMDB.
    const Json urls = Json::parse(
        R"({"movie_url": "https://example.com/movie/9", "url": "https://www.themoviedb.org/tv/1399-x"})");
    EXPECT_EQ(ExternalIds::tmdbFromMap(urls), 1399);

    // Texts: id, title, tags, poster, then the play address only when it is a TMDB one.
    const Json empty = Json::object();
    EXPECT_EQ(ExternalIds::tmdbFromMap(
                  empty, {.title = QStringLiteral("Dune {tmdb-438631}"), .tags = {QStringLiteral("tmdb:1")}}),
              438631);
    EXPECT_EQ(ExternalIds::tmdbFromMap(empty, {.tags = {QStringLiteral("[tmdb=12]")}}), 12);
    // The tag form is ignored in a play address, so a stream file called tmdb-77 gives nothing.
    // The poster address below does accept such a tag.
    EXPECT_EQ(ExternalIds::tmdbFromMap(empty, {.playUrl = QStringLiteral("http://host/tmdb-77.mkv")}),
              std::nullopt);
    EXPECT_EQ(ExternalIds::tmdbFromMap(empty, {.playUrl = QStringLiteral("http://themoviedb.org/movie/77")}),
              77);
    EXPECT_EQ(ExternalIds::tmdbFromMap(empty, {.posterUrl = QStringLiteral("http://img/tmdb-5.jpg")}), 5);
    // JSON that is no object simply has no entries; the texts are still searched.
    EXPECT_EQ(ExternalIds::tmdbFromMap(Json("not a map"), {.id = QStringLiteral("tmdb-6")}), 6);
}

TEST(ExternalIds, ImdbFromMapOrderOfPlaces) {
    // The empty "imdbId" does not end the search. The next key, "imdb_id", gives 1 ahead of "imdb"
    // and the nested "ids".
    const Json top = Json::parse(
        R"({"imdbId": "", "imdb_id": "tt0000001", "imdb": "tt0000002", "ids": {"imdb": "tt0000003"}})");
    EXPECT_EQ(ExternalIds::imdbFromMap(top, std::nullopt), QStringLiteral("tt0000001"));
    // A plain "id" inside "ids" is not taken, even though it looks like an IMDb id; the search
    // moves on to "externalIds".
    const Json nested =
        Json::parse(R"({"ids": {"id": "tt0000009"}, "externalIds": {"imdbId": "tt0000004"}})");
    EXPECT_EQ(ExternalIds::imdbFromMap(nested, std::nullopt), QStringLiteral("tt0000004"));
    // The item's id text (6) comes before the text in the second argument (5). resolvedImdbId
    // ranks them the other way round, with the title ahead of the id.
    EXPECT_EQ(ExternalIds::imdbFromMap(Json::object(), QStringLiteral("Film tt0000005"),
                                       {.id = QStringLiteral("vod-tt0000006")}),
              QStringLiteral("tt0000006"));
    EXPECT_EQ(
        ExternalIds::imdbFromMap(Json::object(), std::nullopt, {.tags = {QStringLiteral("imdb tt0000007")}}),
        QStringLiteral("tt0000007"));
    EXPECT_EQ(ExternalIds::imdbFromMap(Json::object(), QStringLiteral("Nothing")), std::nullopt);
}

TEST(ExternalIds, ResolvedIdsTrustStoredValues) {
    // A stored IMDb value is trimmed and lower-cased but need not start with "tt", so an "nm" id
    // is kept.
    EXPECT_EQ(ExternalIds::resolvedImdbId(QStringLiteral("i"), QStringLiteral(" NM0000206 "), std::nullopt,
                                          std::nullopt),
              QStringLiteral("nm0000206"));
    // A stored address is reduced to the id it contains.
    EXPECT_EQ(ExternalIds::resolvedImdbId(QStringLiteral("i"), QStringLiteral("imdb.com/title/TT0133093"),
                                          std::nullopt, std::nullopt),
              QStringLiteral("tt0133093"));
    // A blank stored value counts as absent. Then the title (1) comes before the original title
    // (2), and the item id (3) comes last.
    EXPECT_EQ(ExternalIds::resolvedImdbId(QStringLiteral("vod-tt0000003"), QStringLiteral("  "),
                                          QStringLiteral("Orig tt0000002"),
                                          QStringLiteral("Title tt0000001")),
              QStringLiteral("tt0000001"));
    EXPECT_EQ(ExternalIds::resolvedImdbId(QStringLiteral("vod-tt0000003"), std::nullopt, std::nullopt,
                                          std::nullopt),
              QStringLiteral("tt0000003"));

    // The stored id is the fourth argument here, not the second as in resolvedImdbId. Zero counts
    // as no stored id, so the title's tag is used; the positive 550 below overrides that tag.
    EXPECT_EQ(ExternalIds::resolvedTmdbId(QStringLiteral("i"), std::nullopt,
                                          QStringLiteral("Matrix {tmdb-603}"), 0),
              603);
    EXPECT_EQ(ExternalIds::resolvedTmdbId(QStringLiteral("i"), std::nullopt,
                                          QStringLiteral("Matrix {tmdb-603}"), 550),
              550);
    // The title's tag wins over a tag's.
    EXPECT_EQ(ExternalIds::resolvedTmdbId(QStringLiteral("i"), std::nullopt,
                                          QStringLiteral("Matrix {tmdb-603}"), std::nullopt,
                                          {QStringLiteral("tmdb-1")}),
              603);
    // A negative stored id is ignored as well, and the title holds no id, so the original title
    // supplies 9.
    EXPECT_EQ(ExternalIds::resolvedTmdbId(QStringLiteral("i"), QStringLiteral("orig tmdb-9"),
                                          QStringLiteral("Plain"), -3),
              9);
}

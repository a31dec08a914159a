/*
 * Checks how the Xtream client builds panel addresses, signs in, and turns film and series answers
 * into model values or failures. The pure address, merge and JSON tests call static functions
 * directly. The others go through a fake panel: a test sets the answer for an action, runs the
 * client's task to its end, then looks at the result and sometimes at the request the panel
 * recorded. A null action name stands for the login request. An answer stays set for its action
 * until a test replaces it, so the order of onAction and fetch matters.
 */
#include "services/iptv/xtream/xtream_client.h"

#include "core/errors.h"
#include "core/json_read.h"
#include "services/network/network_error.h"

#include "fake_xtream_panel.h"
#include "support/gzip_data.h"
#include "support/run_task.h"

#include <QStringEncoder>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// Characters that must survive the query: a blank, "&", "=", "+", "/".
const QString kClientUser = QStringLiteral("jo e&x");
// Left raw, the plus sign would be read back as a blank by a form decoder and the equals sign
// could be taken for a separator. The encoded form expected further down is p%3Dw%2Bd%2F1.
const QString kClientPassword = QStringLiteral("p=w+d/1");

// Gives the source the same account that the fixture's panel is built with, so a login is refused
// only where a test sets up a different panel or answer. Without an alternate the source has one
// address to try.
IptvSource clientPanelSource(const QString &server, std::optional<QString> alternate = std::nullopt) {
    return xtreamSource(server, std::move(alternate), kClientUser, kClientPassword);
}

// Runs a task and turns its failure into text that a test can compare. The prefix tells the
// exception type: user-facing errors have none, decode errors get "decode: " and network errors
// "network: ". Another exception type is not caught here and fails the test by itself.
template <typename Task> QString failureOf(Task task) {
    try {
        runTask(std::move(task));
    } catch (const UserFacingError &e) {
        return e.message();
    } catch (const DecodeError &e) {
        return QStringLiteral("decode: ") + e.message();
    } catch (const NetworkError &e) {
        return QStringLiteral("network: ") + e.message();
    }
    // A task that succeeds gives this marker instead of an empty string, so a test that expects a
    // message or a prefix fails with a readable text.
    return QStringLiteral("<no failure>");
}

// Makes a body in a charset other than UTF-8, for the answers whose Content-Type names one.
QByteArray encoded(const QString &text, QStringConverter::Encoding encoding) {
    QStringEncoder encoder(encoding);
    // The encoder's result is converted to QByteArray by the return statement, while the encoder
    // is still alive; a result type deduced with auto would outlive it.
    return encoder.encode(text);
}

// GoogleTest builds a new fixture object for each test, so recorded requests and set answers do
// not carry over from one test to the next.
class XtreamClientTest : public ::testing::Test {
protected:
    FakeXtreamPanel panel{kClientUser, kClientPassword};
    XtreamClient client;
};

} // namespace

TEST(XtreamBaseTest, NormalisesBasesAndListsEachCandidateOnce) {
    EXPECT_EQ(XtreamClient::normalizeBase(QStringLiteral("http://h:8080//")),
              QStringLiteral("http://h:8080"));
    // Only slashes at the very end are removed. This text ends in a blank, so it comes back
    // unchanged; trimming is the work of candidateBases, as the first case below shows.
    EXPECT_EQ(XtreamClient::normalizeBase(QStringLiteral(" http://h/ ")), QStringLiteral(" http://h/ "));

    const struct {
        std::optional<QString> server;
        std::optional<QString> alternate;
        QStringList expected;
    } cases[] = {
        {QStringLiteral(" http://a/ "), QStringLiteral("http://b//"), {"http://a", "http://b"}},
        {QStringLiteral("http://a//"), QStringLiteral(" http://a "), {"http://a"}},
        {QStringLiteral("http://a"), QStringLiteral("   "), {"http://a"}},
        {std::nullopt, QStringLiteral("http://b"), {"http://b"}},
        {QStringLiteral(""), std::nullopt, {}},
    };
    for (const auto &c : cases) {
        IptvSource source = clientPanelSource(QString(), c.alternate);
        // The helper takes a plain string for the server, so the optional value, which may be
        // nullopt, is set afterwards.
        source.serverUrl = c.server;
        EXPECT_EQ(XtreamClient::candidateBases(source), c.expected)
            << c.server.value_or("<none>").toStdString();
    }
}

TEST(XtreamBaseTest, PlayerApiPutsTheAccountFirstAndEncodesQueryValues) {
    // The base has a path, a query and a fragment. The path "/panel" must stay in front of
    // player_api.php, while "token=1" and "frag" must not reach the request. The "action" key is
    // given twice on purpose, with another key between the two.
    const QUrl url = XtreamClient::playerApi(QStringLiteral("http://h:81/panel?token=1#frag"), kClientUser,
                                             kClientPassword,
                                             {{QStringLiteral("action"), QStringLiteral("get_series")},
                                              {QStringLiteral("category_id"), QStringLiteral("a b")},
                                              {QStringLiteral("action"), QStringLiteral("get_vod_streams")}});
    // The second "action" value takes the position of the first, so it stands before category_id
    // although it was passed after it. Blanks become "+", which is why a real plus sign has to
    // become %2B.
    EXPECT_EQ(url.toString(QUrl::FullyEncoded),
              QStringLiteral("http://h:81/panel/player_api.php?username=jo+e%26x&password=p%3Dw%2Bd%2F1"
                             "&action=get_vod_streams&category_id=a+b"))
        << "a later key replaces the earlier value in its place; the base's query and fragment go";
}

TEST_F(XtreamClientTest, LoginOnAServerAddressWithTrailingSlashesResolvesToTheBareBase) {
    // The address ends in two slashes. If they were kept, the request path would not be the
    // "/player_api.php" checked below.
    const Json answer = runTask(client.authenticate(clientPanelSource(panel.base() + QStringLiteral("//"))));

    // The client adds the base that worked to the login answer under this key, in its normalised
    // form without the slashes.
    EXPECT_EQ(json::toQString(answer.at("_resolved_server_url").get<std::string>()), panel.base());
    EXPECT_EQ(answer.at("user_info").at("status"), "Active");
    // value(0) gives a default request if none was recorded, so the checks below fail cleanly
    // instead of reading past the end of the list.
    const RecordedRequest req = panel.requestsFor(QString()).value(0);
    EXPECT_EQ(req.path, QStringLiteral("/player_api.php"));
    // The panel's view of the parameters is compared after decoding, which shows that the blank,
    // "&", "=", "+" and "/" survive the whole round trip.
    EXPECT_EQ(panelParam(req, QStringLiteral("username")), kClientUser);
    EXPECT_EQ(panelParam(req, QStringLiteral("password")), kClientPassword);
}

TEST_F(XtreamClientTest, LoginFallsBackToTheAlternateAddressAndTriesAnEqualOneOnce) {
    // This panel expects another password, so it answers but refuses the account. The client must
    // take such a refusal as a reason to try the alternate address.
    FakeXtreamPanel mainPanel(kClientUser, QStringLiteral("other"));
    const Json answer =
        runTask(client.authenticate(clientPanelSource(mainPanel.base(), panel.base() + QStringLiteral("/"))));
    EXPECT_EQ(json::toQString(answer.at("_resolved_server_url").get<std::string>()), panel.base());
    // The refused base is asked once and not retried before the alternate takes over.
    EXPECT_EQ(mainPanel.server.requestCount(), 1);

    // Here the alternate is the main address with two slashes added. Both normalise to the same
    // base, so there is no second candidate, and the refusal of the first one becomes the result.
    EXPECT_EQ(failureOf(client.authenticate(
                  clientPanelSource(mainPanel.base(), mainPanel.base() + QStringLiteral("//")))),
              QStringLiteral("Xtream auth failed: Exception: Xtream credentials rejected"));
    // The count runs on from the first login: one request then and one now. A total of 3 would
    // mean that the equal address was tried twice.
    EXPECT_EQ(mainPanel.server.requestCount(), 2);
}

// Covers the ways a login answer can be unusable. A refusal needs an "auth" value that says no,
// here the text "0"; an answer without "auth" or without "user_info" is an unexpected payload
// instead, and broken text or JSON has its own message.
TEST_F(XtreamClientTest, LoginFailuresNameTheLastBasesFailure) {
    const struct {
        const char *what;
        FakeResponse answer;
        QString expected; // prefix
    } cases[] = {
        {"error status", FakeResponse::withStatus(503),
         "Xtream auth failed: Exception: Xtream auth failed (503)"},
        {"text auth 0", FakeResponse::json(R"({"user_info":{"auth":"0"}})"),
         "Xtream auth failed: Exception: Xtream credentials rejected"},
        {"not an object", FakeResponse::json("[1]"),
         "Xtream auth failed: Exception: Unexpected Xtream auth payload"},
        {"no user_info", FakeResponse::json(R"({"server_info":{}})"),
         "Xtream auth failed: Exception: Unexpected Xtream auth payload"},
        {"no auth", FakeResponse::json(R"({"user_info":{"status":"Active"}})"),
         "Xtream auth failed: Exception: Unexpected Xtream auth payload"},
        {"malformed JSON", FakeResponse::json(R"({"user_info":)"),
         "Xtream auth failed: Malformed Xtream answer"},
        {"malformed UTF-8", FakeResponse::json("{\"user_info\":{\"auth\":1,\"n\":\"\xff\"}}"),
         "Xtream auth failed: Xtream answer is not valid text"},
    };
    // Each round replaces the login answer of the same panel. The compare is by prefix, because
    // some messages go on with details.
    for (const auto &c : cases) {
        panel.onAction(QString(), c.answer);
        EXPECT_TRUE(failureOf(client.authenticate(clientPanelSource(panel.base()))).startsWith(c.expected))
            << c.what;
    }

    // A base that cannot be reached is the last failure when it comes last.
    const QString unreachable = [] {
        // The server is destroyed when the lambda returns, so the address it hands out has a port
        // that nothing listens on any more.
        FakeHttpServer closed;
        return closed.baseUrl();
    }();
    // The first base reaches the running panel but gives no valid login, and the second cannot be
    // connected to. Both fail, and the message must name the connection failure, as it came last.
    const QString failure =
        failureOf(client.authenticate(clientPanelSource(panel.base() + "/elsewhere", unreachable)));
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Xtream auth failed: Connection refused")))
        << failure.toStdString();
}

// Answer bytes must be converted by the charset in the header before the JSON is parsed, for the
// login as well as for the other actions.
TEST_F(XtreamClientTest, AnswersAreReadInTheCharsetTheirContentTypeNames) {
    FakeResponse login;
    // In Latin-1 the "é" is the single byte 0xE9. Followed by a quote it is not valid UTF-8, so
    // reading this body as UTF-8 would fail the login.
    login.body =
        encoded(QStringLiteral(R"({"user_info":{"auth":1,"message":"Café"}})"), QStringConverter::Latin1);
    login.header("Content-Type", "application/json; charset=ISO-8859-1");
    panel.onAction(QString(), login);
    const Json answer = runTask(client.authenticate(clientPanelSource(panel.base())));
    EXPECT_EQ(answer.at("user_info").at("message"), "Café");

    FakeResponse series;
    // The letters are written as windows-1251 bytes, one byte for each of the six letters expected
    // below. They need an ordinary literal, because a raw one does not process \x escapes.
    series.body = QByteArray(R"({"info":{"name":")") + QByteArray("\xd1\xe5\xf0\xe8\xe0\xeb") + R"("}})";
    // The charset name is in quotes here, which HTTP allows, so the quotes must be taken off
    // before the name is looked up.
    series.header("Content-Type", "application/json; charset=\"windows-1251\"");
    panel.onAction(QStringLiteral("get_series_info"), series);
    EXPECT_EQ(runTask(client.fetchSeriesInfo(clientPanelSource(panel.base()), QStringLiteral("7"))).name,
              QStringLiteral("Сериал"));

    // Here the same kind of bytes come without windows-1251 being named. As UTF-8, 0xD1 opens a
    // two-byte sequence that 0xE5 cannot continue, so the answer must fail instead of giving a
    // title with replacement characters.
    panel.onAction(QStringLiteral("get_series_info"),
                   FakeResponse::json("{\"info\":{\"name\":\"\xd1\xe5\"}}"));
    EXPECT_TRUE(failureOf(client.fetchSeriesInfo(clientPanelSource(panel.base()), QStringLiteral("7")))
                    .startsWith(QStringLiteral("decode: Xtream answer is not valid text")));
}

// The first answer fills the preferred fields and adds rivals for some of them, so the order of
// preference shows: the id in "info" beats the one in "movie_data", and the year of "releasedate"
// beats "year". Numbers arrive as text, as in "603" and "8.7", and must still be read.
TEST_F(XtreamClientTest, FilmDetailsReadEveryField) {
    panel.onAction(QStringLiteral("get_vod_info"), R"({
        "info": {"tmdb_id": "603", "plot": "Neo wakes.", "genre": "Action, Sci-Fi / Drama|Thriller|",
                 "releasedate": "1999-03-31", "year": "2001", "rating": "8.7", "cover_big": "http://i/big.jpg",
                 "backdrop_path": ["http://i/b1.jpg", "http://i/b2.jpg"], "youtube_trailer": "abc",
                 "duration_secs": "0", "cast": "A, B,, C, D, E, F, G, H, I, J, K, L"},
        "movie_data": {"stream_id": 1, "tmdb_id": 999}})");
    const std::optional<XtreamVodInfo> info =
        runTask(client.fetchVodInfo(clientPanelSource(panel.base()), QStringLiteral("1")));
    // The lines below dereference the optional, so the test has to stop here if there is none.
    ASSERT_TRUE(info);
    EXPECT_EQ(
        panelParam(panel.requestsFor(QStringLiteral("get_vod_info")).value(0), QStringLiteral("vod_id")),
        QStringLiteral("1"));
    EXPECT_EQ(info->tmdbId, 603);
    EXPECT_EQ(info->plot, QStringLiteral("Neo wakes."));
    // The genre text is split at commas, slashes and bars, and the parts are trimmed. The bar at
    // the end leaves an empty part, which is dropped.
    EXPECT_EQ(info->genres, (QStringList{"Action", "Sci-Fi", "Drama", "Thriller"}));
    EXPECT_EQ(info->year, 1999);
    EXPECT_EQ(info->rating, 8.7);
    EXPECT_EQ(info->posterUrl, QStringLiteral("http://i/big.jpg"));
    EXPECT_EQ(info->backdropUrl, QStringLiteral("http://i/b1.jpg"));
    EXPECT_EQ(info->youtubeTrailer, QStringLiteral("abc"));
    // A film with "duration_secs" 0 gets a duration of zero, not an absent one. Series episodes
    // differ: there 0 seconds give no duration.
    EXPECT_EQ(info->duration, std::chrono::milliseconds(0));
    // The cast text holds twelve names and one empty part. The empty part is dropped before the
    // cut to ten, so the last name kept is J, the tenth; counting the gap would end the list at I.
    ASSERT_EQ(info->cast.size(), 10);
    EXPECT_EQ(info->cast.front().name, QStringLiteral("A"));
    EXPECT_EQ(info->cast.back().name, QStringLiteral("J"));

    // Fallbacks: description, movie_image, year, the id of movie_data.
    panel.onAction(QStringLiteral("get_vod_info"), R"({
        "info": {"description": "D", "movie_image": "http://i/m.jpg", "cover_big": "http://i/big.jpg",
                 "releasedate": "", "year": 2015, "actors": "X"},
        "movie_data": {"tmdb_id": 999}})");
    // In this answer "movie_image" and "cover_big" are both present, and "movie_image" wins. The
    // empty "releasedate" must not hide "year", which is a number this time, and "actors" stands
    // in for the missing "cast".
    const std::optional<XtreamVodInfo> fallback =
        runTask(client.fetchVodInfo(clientPanelSource(panel.base()), QStringLiteral("1")));
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->tmdbId, 999);
    EXPECT_EQ(fallback->plot, QStringLiteral("D"));
    EXPECT_EQ(fallback->posterUrl, QStringLiteral("http://i/m.jpg"));
    EXPECT_EQ(fallback->year, 2015);
    // Without "duration_secs" there is no duration at all, unlike the zero of the first answer.
    EXPECT_FALSE(fallback->duration);
    EXPECT_TRUE(fallback->genres.isEmpty());
    ASSERT_EQ(fallback->cast.size(), 1);
}

TEST_F(XtreamClientTest, SignInAnswersThatAreNoJsonSayWhatTheyAre) {
    // The gzip body is labelled iso-8859-1 because that charset maps any byte to a character. The
    // text step therefore cannot reject it, and the answer gets as far as the JSON step that has
    // to recognise compressed data. The last body opens a million arrays; a parser that recursed
    // for each would run out of stack, so the depth limit has to stop it first.
    const std::pair<FakeResponse, const char *> cases[] = {
        {FakeResponse::text("<!DOCTYPE html><html><body>Portal login</body></html>", 200, "text/html"),
         "Xtream auth failed: Malformed Xtream answer: the answer is a web page or XML, not JSON"},
        {FakeResponse::text(gzipData(R"({"user_info":{"auth":1}})"), 200,
                            "application/json; charset=iso-8859-1"),
         "Xtream auth failed: Malformed Xtream answer: the answer is compressed data, not JSON"},
        {FakeResponse::json(R"({"user_info":{"auth":1,"status":"Act)"),
         "Xtream auth failed: Malformed Xtream answer: the answer ends before its JSON is complete"},
        {FakeResponse::json(R"({"user_info":{"auth":)" + QByteArray(1'000'000, '[') +
                            QByteArray(1'000'000, ']') + "}}"),
         "Xtream auth failed: Malformed Xtream answer: the answer nests deeper than 512 levels"},
    };
    for (const auto &[answer, expected] : cases) {
        panel.onAction(QString(), answer);
        // The whole message is compared here, not a prefix, since the explanation after "Malformed
        // Xtream answer" is what this test is about.
        EXPECT_EQ(failureOf(client.authenticate(clientPanelSource(panel.base()))).toStdString(), expected);
    }
}

// Film details are optional extras: an error status or an answer that is no object gives an empty
// result. An object with a value of the wrong type, or text that is no JSON, is a DecodeError
// instead. Callers need to handle both outcomes.
TEST_F(XtreamClientTest, FilmDetailsGiveNothingForErrorsAndFailForBadValues) {
    const IptvSource source = clientPanelSource(panel.base());
    panel.onAction(QStringLiteral("get_vod_info"), FakeResponse::withStatus(404));
    EXPECT_FALSE(runTask(client.fetchVodInfo(source, QStringLiteral("1"))));
    panel.onAction(QStringLiteral("get_vod_info"), "[]");
    EXPECT_FALSE(runTask(client.fetchVodInfo(source, QStringLiteral("1"))));
    // The number 12 is not turned into text for "plot", although numeric fields do accept numbers
    // written as text.
    panel.onAction(QStringLiteral("get_vod_info"), R"({"info": {"plot": 12}})");
    EXPECT_TRUE(
        failureOf(client.fetchVodInfo(source, QStringLiteral("1"))).startsWith(QStringLiteral("decode:")));
    panel.onAction(QStringLiteral("get_vod_info"), "{");
    EXPECT_TRUE(failureOf(client.fetchVodInfo(source, QStringLiteral("1")))
                    .startsWith(QStringLiteral("decode: Malformed Xtream answer")));
}

// applyVodInfo returns a changed copy, and an absent or empty field in the details leaves the
// item's value as it was. The item starts with old values in several fields so that an unwanted
// overwrite shows.
TEST(XtreamVodInfoTest, AppliedDetailsReplaceOnlyWhatTheyHave) {
    MediaItem item(QStringLiteral("xtream-vod-s-1"), QStringLiteral("Film"),
                   QStringLiteral("http://h/movie/1.mp4"), MediaKind::vod, MediaOrigin::iptvXtream);
    item.plot = QStringLiteral("old plot");
    item.year = 1990;
    item.genres = QStringList{"Old"};
    item.thumbnailUrl = QStringLiteral("http://i/thumb.jpg");
    item.detailsId = QStringLiteral("keep");

    // Details with nothing in them must change nothing: an empty genre list does not clear "Old",
    // and without a tmdbId the detailsId stays "keep".
    const MediaItem untouched = XtreamClient::applyVodInfo(item, XtreamVodInfo{});
    EXPECT_EQ(untouched.plot, item.plot);
    EXPECT_EQ(untouched.genres, item.genres);
    EXPECT_EQ(untouched.thumbnailUrl, item.thumbnailUrl);
    EXPECT_EQ(untouched.detailsId, QStringLiteral("keep"));

    // The year is left out on purpose, so the item's 1990 has to survive next to the replaced plot
    // and genres.
    XtreamVodInfo info;
    info.tmdbId = 603;
    info.plot = QStringLiteral("new plot");
    info.genres = QStringList{"Action"};
    info.posterUrl = QStringLiteral("http://i/p.jpg");
    info.duration = std::chrono::minutes(2);
    info.youtubeTrailer = QStringLiteral("abc");
    const MediaItem applied = XtreamClient::applyVodInfo(item, info);
    EXPECT_EQ(applied.tmdbId, 603);
    // The detailsId is built from the new id, 603 giving "tmdb-movie-603", and replaces the old
    // "keep".
    EXPECT_EQ(applied.detailsId, QStringLiteral("tmdb-movie-603"));
    EXPECT_EQ(applied.plot, QStringLiteral("new plot"));
    EXPECT_EQ(applied.year, 1990);
    EXPECT_EQ(applied.genres, QStringList{"Action"});
    EXPECT_EQ(applied.posterUrl, QStringLiteral("http://i/p.jpg"));
    // One poster address fills both picture fields, so the old thumbnail does not stay beside a
    // new poster.
    EXPECT_EQ(applied.thumbnailUrl, QStringLiteral("http://i/p.jpg"));
    // The details give two minutes, and the item compares equal to 120,000 milliseconds.
    EXPECT_EQ(applied.duration, std::chrono::milliseconds(120'000));
    // The trailer id "abc" is present in the details, but it is not carried over into trailerUrl.
    EXPECT_FALSE(applied.trailerUrl);
}

// The seasons of the result come from the keys of "episodes", sorted as numbers, so 2 comes before
// 10. The "seasons" list only adds names and pictures: season 5 is listed there without episodes
// and does not appear. The key "x" is no number and becomes season 0, and the key "7" is skipped
// because its value is no list.
TEST_F(XtreamClientTest, SeriesDetailsBuildSeasonsInKeyOrder) {
    panel.onAction(QStringLiteral("get_series_info"), R"({
        "info": {"name": "Show", "plot": "P", "cover": "http://i/c.jpg", "genre": "Drama",
                 "releaseDate": "  ", "releasedate": "2010-01-01", "rating": "7", "backdrop_path": []},
        "seasons": [{"season_number": 2, "name": "Second", "cover_big": "http://i/s2.jpg"},
                    {"season_number": "2", "name": "Two", "cover": "http://i/two.jpg"},
                    {"season_number": 5, "name": "Empty"}],
        "episodes": {
            "10": [{"id": "1001", "episode_num": "2", "title": "Ten-2"},
                   {"id": 1000, "episode_num": 1, "container_extension": "mkv",
                    "info": {"plot": "EP", "movie_image": "http://i/e.jpg", "duration_secs": "0",
                             "releasedate": "2011-02-03"}}],
            "2": [{"id": "", "title": "no id"}, {"id": "200", "added": "1700000000",
                   "info": {"duration_secs": "1500"}}],
            "x": [{"id": "1"}],
            "7": {"not": "a list"}
        }})");
    const SeriesInfo info =
        runTask(client.fetchSeriesInfo(clientPanelSource(panel.base()), QStringLiteral("77")));

    EXPECT_EQ(info.seriesId, QStringLiteral("77"));
    EXPECT_EQ(info.name, QStringLiteral("Show"));
    // A blank "releaseDate" still counts as the chosen field, so the client does not go on to the
    // filled "releasedate" beside it.
    EXPECT_FALSE(info.releaseDate) << "a blank releaseDate is absent";
    EXPECT_EQ(info.rating, 7.0);
    // An empty backdrop list gives no address, so the first element must not be read unchecked.
    EXPECT_FALSE(info.backdropUrl);
    ASSERT_EQ(info.seasons.size(), 3);
    EXPECT_EQ(info.seasons[0].seasonNumber, 0);
    // The season list has no entry for number 0, so the name is made from the number.
    EXPECT_EQ(info.seasons[0].name, QStringLiteral("Season 0"));
    EXPECT_EQ(info.seasons[1].seasonNumber, 2);
    // The two entries for season 2 write the number once as 2 and once as "2". Both must land on
    // the same key for the later one to win.
    EXPECT_EQ(info.seasons[1].name, QStringLiteral("Two")) << "a later season entry replaces an earlier one";
    EXPECT_EQ(info.seasons[1].posterUrl, QStringLiteral("http://i/two.jpg"));
    EXPECT_EQ(info.seasons[2].seasonNumber, 10);

    const SeriesSeason &ten = info.seasons[2];
    ASSERT_EQ(ten.episodes.size(), 2);
    // Episode 1 is second in the answer but comes first here. Its id is the number 1000 and
    // becomes text, and its missing title becomes "Episode".
    const SeriesEpisode &first = ten.episodes[0];
    EXPECT_EQ(first.id, QStringLiteral("1000"));
    EXPECT_EQ(first.episodeNumber, 1);
    EXPECT_EQ(first.seasonNumber, 10);
    EXPECT_EQ(first.title, QStringLiteral("Episode"));
    EXPECT_EQ(first.extension, QStringLiteral("mkv"));
    EXPECT_EQ(first.plot, QStringLiteral("EP"));
    EXPECT_EQ(first.thumbnailUrl, QStringLiteral("http://i/e.jpg"));
    EXPECT_FALSE(first.duration) << "0 seconds give no duration";
    EXPECT_EQ(first.airDate, SeriesEpisode::calendarDate(2011, 2, 3));
    // This episode names no container, so its extension falls back to mp4.
    EXPECT_EQ(ten.episodes[1].extension, QStringLiteral("mp4"));

    // The entry with an empty id is dropped, which leaves one of the two episodes of season 2.
    ASSERT_EQ(info.seasons[1].episodes.size(), 1);
    const SeriesEpisode &added = info.seasons[1].episodes[0];
    EXPECT_EQ(added.duration, std::chrono::seconds(1500));
    // With no "releasedate" the air date comes from "added". The expected value goes through the
    // same parser, so the test does not have to spell out which day the timestamp falls on.
    EXPECT_EQ(added.airDate, SeriesEpisode::parseAirDate(Json("1700000000")));
}

// Unlike film details, a series without an answer is a failure, since there would be no episodes
// to show. Both messages arrive without a prefix, so they are user-facing errors and not decode
// errors.
TEST_F(XtreamClientTest, SeriesDetailsFailOnErrorStatusOrAnOddAnswer) {
    panel.onAction(QStringLiteral("get_series_info"), FakeResponse::withStatus(404));
    EXPECT_EQ(failureOf(client.fetchSeriesInfo(clientPanelSource(panel.base()), QStringLiteral("1"))),
              QStringLiteral("Xtream series info failed (404)"));
    panel.onAction(QStringLiteral("get_series_info"), "[]");
    EXPECT_EQ(failureOf(client.fetchSeriesInfo(clientPanelSource(panel.base()), QStringLiteral("1"))),
              QStringLiteral("Unexpected series info payload"));
}

// xmltvUrl puts the account into the query, but the candidate list leaves it out, so its addresses
// differ from the ones actually requested. A base passed as second argument replaces the source's
// server and loses its end slashes too.
TEST(XtreamGuideAddressTest, CandidatesListTheZipGuideFirstAndCarryNoCredentials) {
    const IptvSource source = clientPanelSource(QStringLiteral("http://panel:8080/"));
    EXPECT_EQ(XtreamClient::xmltvUrl(source),
              QStringLiteral("http://panel:8080/xmltv.php?username=jo+e%26x&password=p%3Dw%2Bd%2F1"));
    EXPECT_EQ(XtreamClient::xmltvUrl(source, QStringLiteral("http://alt//")),
              QStringLiteral("http://alt/xmltv.php?username=jo+e%26x&password=p%3Dw%2Bd%2F1"));
    EXPECT_EQ(XtreamClient::epgCandidateUrls(source),
              (QStringList{"http://panel:8080/epgZip.xml", "http://panel:8080/xmltv.php"}));
}

TEST(XtreamJsonTest, LongAnswersAreParsedOffTheLoopWithTheSameResultAndFailure) {
    // The padding alone has kWorkerJsonChars characters, and the keys and brackets come on top, so
    // both texts built from it are longer than that constant.
    const QString padding(XtreamClient::kWorkerJsonChars, QLatin1Char('x'));
    const Json parsed =
        runTask(XtreamClient::decodeJson(QStringLiteral(R"({"pad":"%1","n":[1,2]})").arg(padding)));
    // The second member proves that parsing went on past the long text, and the size check below
    // shows that the padding arrived uncut.
    EXPECT_EQ(parsed.at("n").size(), 2u);
    EXPECT_EQ(parsed.at("pad").get<std::string>().size(), std::size_t(XtreamClient::kWorkerJsonChars));
    // This long text lacks its closing brace. The failure has to reach the awaiting caller as the
    // same DecodeError that the one-character text gives below.
    EXPECT_THROW(runTask(XtreamClient::decodeJson(QStringLiteral(R"({"pad":"%1")").arg(padding))),
                 DecodeError);
    EXPECT_THROW(runTask(XtreamClient::decodeJson(QStringLiteral("{"))), DecodeError);
}

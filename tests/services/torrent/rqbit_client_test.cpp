/*
 * Tests the client for the rqbit engine's HTTP API, the records it reads from JSON and the helpers
 * for tracker lists. The client tests run against a scripted local server and check both what was
 * sent and how answers, refusals and broken bodies come back. The record tests skip the network
 * and parse JSON directly, showing where odd values are tolerated and where they raise
 * DecodeError. The tracker tests cover adding trackers to a magnet link and fetching a public
 * list.
 */
#include "core/errors.h"
#include "services/torrent/rqbit_client.h"
#include "services/torrent/torrent_trackers.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kivo {
namespace {

using test::FakeHttpServer;
using test::FakeResponse;
using test::runTask;

Json parse(const char *text) { return Json::parse(text); }

class RqbitClientTest : public ::testing::Test {
protected:
    // Must be declared before client, whose initialiser asks it for the base address.
    FakeHttpServer server;
    RqbitClient client{server.baseUrl()};
};

TEST_F(RqbitClientTest, AddSendsQueryAndBodyAndReadsTheAnswer) {
    server.route("POST", "/torrents", FakeResponse::json(R"({"id": 7, "details": {"info_hash": "abc", "name": " Pack ",
        "files": [{"name": "Pack/a.mkv", "components": ["Pack", "a.mkv"], "length": 10}]}, "output_folder": "/out"})"));
    // The id and output folder come from the top level of the answer, the name, hash and files
    // from its details object. The name loses its surrounding spaces.
    const RqbitTorrent t = runTask(client.addMagnet("magnet:?xt=urn:btih:abc", "/dl/torrent-1"));
    EXPECT_EQ(t.id, 7);
    EXPECT_EQ(t.name, "Pack");
    EXPECT_EQ(t.infoHash, "abc");
    EXPECT_EQ(t.outputFolder, "/out");
    ASSERT_EQ(t.files.size(), 1);
    EXPECT_EQ(t.files[0].path, "Pack/a.mkv");
    EXPECT_EQ(t.files[0].name, "a.mkv");
    const auto req = server.lastRequest("/torrents");
    // Fatal, because req is dereferenced below.
    ASSERT_TRUE(req);
    EXPECT_EQ(req->queryValue("overwrite"), "true");
    EXPECT_EQ(req->queryValue("output_folder"), "/dl/torrent-1");
    EXPECT_EQ(req->queryValue("is_url"), "true");
    EXPECT_EQ(req->body, "magnet:?xt=urn:btih:abc");
    EXPECT_EQ(req->header("accept"), "application/json");

    // Without the magnet form and without a folder, both query items are left out entirely, not
    // sent empty.
    runTask(client.add("d8:announce...", {}));
    const auto plain = server.lastRequest("/torrents");
    EXPECT_FALSE(plain->query.hasQueryItem("is_url"));
    EXPECT_FALSE(plain->query.hasQueryItem("output_folder"));
    EXPECT_EQ(plain->body, "d8:announce...");
}

// Answers with an empty body or an unexpected JSON type must not make these calls fail.
TEST_F(RqbitClientTest, OtherRequestsAndEmptyAnswers) {
    server.route("POST", "/torrents/3/update_only_files", FakeResponse::text(""));
    server.route("POST", "/torrents/3/delete", FakeResponse::json("[1, 2]"));
    server.route("POST", "/torrents/3/forget", FakeResponse::json("{}"));
    server.route("GET", "/torrents/3", FakeResponse::json("[]"));
    runTask(client.updateOnlyFiles(3, {2, 5}));
    // Compares parsed JSON, so spacing in the body does not matter.
    EXPECT_EQ(Json::parse(server.lastRequest("/torrents/3/update_only_files")->body.toStdString()),
              parse(R"({"only_files": [2, 5]})"));
    EXPECT_EQ(server.lastRequest("/torrents/3/update_only_files")->header("content-type"),
              "application/json; charset=utf-8");
    // The flag selects the endpoint: true posts to delete, false to forget. The counts below show
    // that each call reaches just one of them.
    runTask(client.remove(3, true));
    runTask(client.remove(3, false));
    EXPECT_EQ(server.requestCount("/torrents/3/delete"), 1);
    EXPECT_EQ(server.requestCount("/torrents/3/forget"), 1);
    const RqbitTorrent empty = runTask(client.details(3));
    // An answer that is not an object gives a default record with id 0 and no files, not an error.
    EXPECT_EQ(empty.id, 0);
    EXPECT_TRUE(empty.files.isEmpty());
    EXPECT_EQ(client.streamUrl(3, 4), server.baseUrl() + "/torrents/3/stream/4");
}

TEST_F(RqbitClientTest, EveryRequestCarriesTheAccessToken) {
    client.setAccessToken("0a1b2c");
    server.route("GET", "/torrents/5", FakeResponse::json(R"({"id": 5})"));
    server.route("POST", "/torrents/5/delete", FakeResponse::json("{}"));
    server.route("POST", "/torrents", FakeResponse::json(R"({"id": 5})"));
    runTask(client.details(5));
    runTask(client.remove(5, true));
    runTask(client.addMagnet("magnet:?xt=urn:btih:abc"));
    for (const char *path : {"/torrents/5", "/torrents/5/delete", "/torrents"})
        EXPECT_EQ(server.lastRequest(path)->header("X-Kivo-Engine-Token"), "0a1b2c") << path;
    // streamUrl returns only an address and cannot set a header, so the token goes into the query.
    // With no token set, as in the test above, the address has no query at all.
    EXPECT_EQ(client.streamUrl(5, 1), server.baseUrl() + "/torrents/5/stream/1?token=0a1b2c");
}

TEST_F(RqbitClientTest, RefusalsAndBadBodies) {
    server.route("GET", "/torrents/1/stats/v1", FakeResponse::json(R"({"error": "torrent is initializing"})", 409));
    server.route("GET", "/torrents/2/stats/v1", FakeResponse::text("not json"));
    // Four bytes, of which FF and FE can never occur in UTF-8; the length is passed explicitly.
    server.route("GET", "/torrents/3/stats/v1", FakeResponse::text(QByteArray("\xff\xfe{}", 4)));
    try {
        runTask(client.stats(1));
        // Ends the test here if no exception came.
        FAIL() << "expected a refusal";
    } catch (const RqbitApiException &e) {
        EXPECT_EQ(e.statusCode(), 409);
        EXPECT_EQ(e.path(), "/torrents/1/stats/v1");
        EXPECT_EQ(e.body(), R"({"error": "torrent is initializing"})");
        EXPECT_EQ(e.message(), R"(Rqbit API 409 /torrents/1/stats/v1: {"error": "torrent is initializing"})");
    }
    // A successful status with an unusable body raises DecodeError, which keeps it apart from the
    // refusals above that carry a status code.
    EXPECT_THROW(runTask(client.stats(2)), DecodeError);
    EXPECT_THROW(runTask(client.stats(3)), DecodeError);

    // Marks the limit: 240 characters are quoted whole, while 300 are cut to 240 and followed by
    // an ellipsis.
    const QString long240(240, 'x');
    EXPECT_EQ(RqbitApiException(500, "/p", long240).message(), "Rqbit API 500 /p: " + long240);
    EXPECT_EQ(RqbitApiException(500, "/p", QString(300, 'y')).message(),
              "Rqbit API 500 /p: " + QString(240, 'y') + QStringLiteral("…"));
}

// Numbers are read leniently and text strictly: odd lengths turn into a number, but a name of the
// wrong type is an error.
TEST(RqbitRecordsTest, DetailsFilesAndNumbers) {
    const RqbitTorrent t = RqbitTorrent::fromDetailsJson(parse(R"({
        "id": "12", "info_hash": "ff", "name": "  Name ", "output_folder": "/o",
        "files": [
            {"name": "a/b/c.mkv", "length": "123"},
            "not an object",
            {"name": "x\\y\\z.mp4", "length": 12.9},
            {"name": "", "components": ["Season 1", "", "e.mkv"], "length": true},
            {"components": ["only.mkv"]}
        ]})"));
    EXPECT_EQ(t.id, 12);
    EXPECT_EQ(t.name, "Name");
    // Five entries give four files. The entry that is not an object is skipped but keeps its
    // place, so the indexes run 0, 2, 3, 4 and still match the positions in the answer.
    ASSERT_EQ(t.files.size(), 4);
    EXPECT_EQ(t.files[0].index, 0);
    EXPECT_EQ(t.files[0].name, "c.mkv");
    EXPECT_EQ(t.files[0].path, "a/b/c.mkv");
    EXPECT_EQ(t.files[0].length, 123);
    EXPECT_EQ(t.files[1].index, 2);
    // Backslashes separate path parts just as slashes do.
    EXPECT_EQ(t.files[1].name, "z.mp4");
    // Fractions are cut off: 12.9 becomes 12.
    EXPECT_EQ(t.files[1].length, 12);
    EXPECT_EQ(t.files[2].index, 3);
    // An empty name falls back to the components, joined with slashes after the empty part is
    // dropped. Here name holds the whole joined path, not just its last part.
    EXPECT_EQ(t.files[2].name, "Season 1/e.mkv");
    EXPECT_EQ(t.files[2].path, "Season 1/e.mkv");
    // A boolean is not taken for a number, so true gives 0 and not 1.
    EXPECT_EQ(t.files[2].length, 0);
    EXPECT_EQ(t.files[3].index, 4);
    EXPECT_EQ(t.files[3].name, "only.mkv");

    EXPECT_THROW(RqbitTorrent::fromDetailsJson(parse(R"({"name": 5})")), DecodeError);
    EXPECT_THROW(RqbitTorrent::fromDetailsJson(parse(R"({"files": {}})")), DecodeError);
    EXPECT_EQ(rqbitAsInt(parse("\"abc\"")), 0);
    // Cuts towards zero; rounding down would give -8.
    EXPECT_EQ(rqbitAsInt(parse("-7.9")), -7);
    EXPECT_EQ(rqbitAsInt(parse("null")), 0);

    const RqbitTorrent added = RqbitTorrent::fromAddJson(parse(R"({"details": {"id": 4, "name": "n"}})"));
    EXPECT_EQ(added.id, 4);
    // An id at the top level wins over the one in details, which only fills in when the outer one
    // is absent.
    EXPECT_EQ(RqbitTorrent::fromAddJson(parse(R"({"id": 9, "details": {"id": 4}})")).id, 9);
}

TEST(RqbitRecordsTest, StatsProgressAndErrors) {
    struct Case {
        const char *json;
        double progress;
        bool isError;
    };
    // With a total of 0 there is nothing to divide, so only a real boolean true for finished
    // counts as complete; the text "yes" does not. 150 of 100 bytes is held at 1.0. A state of
    // "error" or a non-blank error text marks a failure, whereas an error of spaces alone does
    // not.
    const Case cases[] = {
        {R"({"total_bytes": 0, "finished": true})", 1.0, false},
        {R"({"total_bytes": 0, "finished": "yes"})", 0.0, false},
        {R"({"progress_bytes": 150, "total_bytes": 100})", 1.0, false},
        {R"({"progress_bytes": 25, "total_bytes": 100, "state": "live"})", 0.25, false},
        {R"({"state": "error"})", 0.0, true},
        {R"({"state": "live", "error": " disk full "})", 0.0, true},
        {R"({"state": "live", "error": "  "})", 0.0, false},
    };
    for (const auto &c : cases) {
        const RqbitStats s = RqbitStats::fromJson(parse(c.json));
        EXPECT_DOUBLE_EQ(s.progress(), c.progress) << c.json;
        EXPECT_EQ(s.isError(), c.isError) << c.json;
    }
    const RqbitStats s = RqbitStats::fromJson(parse(R"({"error": " disk full ", "file_progress": [1, "2", 3.5]})"));
    EXPECT_EQ(s.error, QString("disk full"));
    // Each entry goes through the same lenient reading: the text "2" becomes 2 and 3.5 becomes 3.
    EXPECT_EQ(s.fileProgress, (QList<qint64>{1, 2, 3}));
    EXPECT_FALSE(RqbitStats::fromJson(Json::object()).error.has_value());
}

TEST(TorrentTrackersTest, Injection) {
    const QString magnet = "magnet:?xt=urn:btih:abc&tr=udp%3A%2F%2Fone.example%3A80";
    EXPECT_EQ(injectTrackers(magnet, {}), magnet);
    // Of the four candidates one is added. The first, once trimmed, equals the tracker already in
    // the link in escaped form, the next two are blank, and the last is appended percent-encoded.
    EXPECT_EQ(injectTrackers(magnet, {" udp://one.example:80 ", "", "  ", "http://two.example/announce"}),
              magnet + "&tr=http%3A%2F%2Ftwo.example%2Fannounce");
    // A plain form already in the link is not added again either.
    const QString plain = "magnet:?xt=urn:btih:abc&tr=udp://three.example:1";
    EXPECT_EQ(injectTrackers(plain, {"udp://three.example:1"}), plain);
}

TEST(TorrentTrackersTest, PublicListFetch) {
    FakeHttpServer server;
    server.route("GET", "/trackers_best.txt",
                 FakeResponse::text("udp://a.example:1337/announce\n\n  http://b.example/announce  \r\n"));
    server.route("GET", "/missing.txt", FakeResponse::withStatus(404));
    // Blank lines disappear and the spaces and carriage return around the second address are
    // trimmed.
    EXPECT_EQ(runTask(fetchPublicTrackers(server.url("/trackers_best.txt"))),
              (QStringList{"udp://a.example:1337/announce", "http://b.example/announce"}));
    // Failures of the fetch give an empty list and no exception, so a caller cannot tell them from
    // a list with no entries.
    EXPECT_TRUE(runTask(fetchPublicTrackers(server.url("/missing.txt"))).isEmpty());
    EXPECT_TRUE(runTask(fetchPublicTrackers("http://127.0.0.1:1/none")).isEmpty());
    EXPECT_TRUE(runTask(fetchPublicTrackers(QString())).isEmpty());
}

} // namespace
} // namespace kivo

/*
 * Checks how the content behind a source address is judged before it is used, and how its first
 * bytes are fetched. The content tests pass text or bytes to an assertion, and mismatchOf turns
 * its exception into the detected kind so that a table can compare it. Other tests cover ad
 * addresses and the default colours of sources. The peek tests run the real platform HTTP client
 * against a local fake server and look at both the request sent and the answer kept; the last test
 * reads the head of a local file instead.
 */
#include "services/library/source_colors.h"
#include "services/library/source_probe.h"

#include "core/errors.h"
#include "services/network/platform_http_client.h"
#include "support/fake_http_server.h"
#include "support/gzip_data.h"
#include "support/run_task.h"
#include "support/temp_dir.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace kivo::test {
namespace {

using Kind = SourceContentKind;

// The kind of the mismatch an assertion raised, or nothing when it accepted.
std::optional<Kind> mismatchOf(const std::function<void()> &assertion, QString *message = nullptr) {
    // Only the mismatch exception is caught; any other one escapes and fails the test. No value
    // means the content was accepted.
    try {
        assertion();
        return std::nullopt;
    } catch (const SourceKindMismatchException &e) {
        // The assertions raise the firm form of the mismatch, not the one that merely suggests
        // another type.
        EXPECT_FALSE(e.softSuggest());
        if (message)
            *message = e.message();
        return e.detected();
    }
}

TEST(SourceProbeContent, PlaylistAssertionAndTest) {
    struct Case {
        const char *text;
        std::optional<Kind> mismatch;
    };
    // One entry line is enough to accept otherwise unknown text, in either letter case. An entry
    // line does not save the fourth row, where the target duration tag marks an HLS media playlist
    // and not a channel list.
    const Case cases[] = {
        {"#EXTM3U\n#EXTINF:-1,One\nhttp://a/1.ts\n", std::nullopt},
        {"http://a/1.ts\nhttp://a/2.ts\n", std::nullopt},                  // basic list without header
        {"garbage\n#extinf:-1,x\nmore garbage\nand more\n", std::nullopt}, // unknown with an entry line
        {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nseg1.ts\n", Kind::hlsPlaylist},
        {"<!DOCTYPE html><html><body>Login</body></html>", Kind::html},
        {"<?xml version=\"1.0\"?><tv><channel id=\"a\"/></tv>", Kind::xmlEpg},
        {"{\"user_info\":{\"auth\":1},\"server_info\":{}}", Kind::xtreamCodes},
        {"just some words", Kind::unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        QString message;
        EXPECT_EQ(mismatchOf([&] { assertM3uContent(text); }, &message), c.mismatch);
        // The yes or no test must agree with the assertion on each row, so a caller gets the same
        // verdict from either.
        EXPECT_EQ(peekLooksLikeM3uPlaylist(text), !c.mismatch.has_value());
        if (c.mismatch) {
            EXPECT_EQ(message, mismatchMessageFor(*c.mismatch, SourceContentExpectation::m3uPlaylist));
        }
    }
}

TEST(SourceProbeContent, CatalogAssertion) {
    struct Case {
        const char *text;
        std::optional<Kind> mismatch;
    };
    // The first two rows are cut off and do not parse as JSON; the opening bracket or brace is
    // enough. Unknown text without one is refused.
    const Case cases[] = {
        {"  [1, 2", std::nullopt}, // unknown, but opens like JSON
        {"\n{\"x\": ", std::nullopt},
        {"#EXTM3U\n#EXTINF:-1,One\nhttp://a/1.ts\n", Kind::iptvM3u},
        {"<html><body>x</body></html>", Kind::html},
        {"hello", Kind::unknown},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(mismatchOf([&] { assertCatalogContent(text); }), c.mismatch);
    }
}

TEST(SourceProbeContent, GuideAssertion) {
    struct Case {
        QByteArray bytes;
        const char *location;
        std::optional<Kind> mismatch;
    };
    // A gzip start or a .gz name in any letter case is accepted without judging the content, which
    // is why the same playlist text passes in the second row and fails in the fifth. The last row
    // has only the first of the two gzip marker bytes, and passes because unknown content is let
    // through for guides.
    const Case cases[] = {
        {gzipData("<tv></tv>"), "http://h/guide", std::nullopt},                             // gzip magic
        {"#EXTM3U\n#EXTINF:-1,One\nhttp://a/1.ts\n", "http://h/guide.XML.GZ", std::nullopt}, // .gz name
        {"<?xml version=\"1.0\"?><tv>", "http://h/guide.xml", std::nullopt},
        {"\xff\xfe not text", "/tmp/guide.xml", std::nullopt}, // unknown passes
        {"#EXTM3U\n#EXTINF:-1,One\nhttp://a/1.ts\n", "http://h/guide.xml", Kind::iptvM3u},
        {"<html><body>x</body></html>", "http://h/guide.xml", Kind::html},
        {"\x1f", "http://h/guide", std::nullopt}, // one byte: not gzip, unknown
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        EXPECT_EQ(mismatchOf([&] { assertEpgContent(c.bytes, QString::fromUtf8(c.location)); }), c.mismatch);
    }
}

TEST(SourceProbeContent, XtreamMismatchAndAdAddress) {
    // The flag decides whether the user may still go on with the address as M3U; without it the
    // mismatch is final.
    const auto soft = xtreamM3uMismatch(true);
    EXPECT_TRUE(soft.allowsContinueAsM3u());
    EXPECT_EQ(soft.message(),
              QStringLiteral("This looks like an Xtream Codes URL. Add it as Xtream for categories, "
                             "VOD, and EPG."));
    EXPECT_FALSE(xtreamM3uMismatch().allowsContinueAsM3u());

    struct Case {
        std::optional<QString> text;
        std::optional<QString> result;
    };
    // The text is trimmed, and it must have an http or https scheme in any letter case and a host.
    // An accepted address keeps its own spelling.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral(" https://ads.example/vast.xml "), QStringLiteral("https://ads.example/vast.xml")},
        {QStringLiteral("HTTP://ads.example/v"), QStringLiteral("HTTP://ads.example/v")},
        {QStringLiteral("ftp://ads.example/v"), std::nullopt},
        {QStringLiteral("/local/vast.xml"), std::nullopt},
        {QStringLiteral("http:///nohost"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(readSourceVastUrl(c.text), c.result)
            << c.text.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(SourceColors, NextDefaultColourSkipsTakenOnesAndWrapsByCount) {
    EXPECT_EQ(nextDefaultSourceColor({}, 0), QStringLiteral("#E53935"));
    // Alpha and letter case do not matter; unreadable colours are skipped.
    EXPECT_EQ(nextDefaultSourceColor(
                  {QStringLiteral("#e53935"), QStringLiteral("80FB8C00"), QStringLiteral("red")}, 3),
              QStringLiteral("#FDD835"));
    const QStringList all{"#E53935", "#FB8C00", "#FDD835", "#43A047", "#00ACC1",
                          "#1E88E5", "#5E35B1", "#D81B60", "#6D4C41", "#78909C"};
    // With all ten taken, the count picks the entry: 10 wraps to 0 and 13 wraps to 3, the fourth
    // colour.
    EXPECT_EQ(nextDefaultSourceColor(all, 10), QStringLiteral("#E53935"));
    EXPECT_EQ(nextDefaultSourceColor(all, 13), QStringLiteral("#43A047"));

    // Six digits get full alpha FF in front, while eight digits already carry their own alpha in
    // the first two.
    EXPECT_EQ(parseSourceColor(QStringLiteral(" #1e88e5 ")), std::optional<std::uint32_t>(0xFF1E88E5));
    EXPECT_EQ(parseSourceColor(QStringLiteral("801E88E5")), std::optional<std::uint32_t>(0x801E88E5));
    // Five digits, or six with one that is not hexadecimal, give no colour.
    EXPECT_EQ(parseSourceColor(QStringLiteral("#12345")), std::nullopt);
    EXPECT_EQ(parseSourceColor(QStringLiteral("#12345G")), std::nullopt);

    // The stored form drops alpha and pads to six digits.
    EXPECT_EQ(encodeSourceColor(0x80E53935), QStringLiteral("#E53935"));
    EXPECT_EQ(encodeSourceColor(0xFF00000A), QStringLiteral("#00000A"));
}

class RemotePeekTest : public ::testing::Test {
protected:
    // Runs the asynchronous peek to its end, so its exceptions reach the test directly.
    RemotePeek peek(const QString &path, HttpHeaders headers = {}) {
        return runTask(peekRemoteUrl(http, server.url(path), std::move(headers)));
    }
    // Returns the message shown to the user. The marker text for a peek that succeeds makes a
    // missing failure appear as an ordinary mismatch in EXPECT_EQ.
    QString failure(const QString &path) {
        try {
            peek(path);
        } catch (const UserFacingError &e) {
            return e.message();
        }
        return QStringLiteral("<no failure>");
    }

    FakeHttpServer server;
    // Declared after the server, so the client is destroyed first, while the server still exists.
    std::shared_ptr<HttpClient> http = createPlatformHttpClient();
};

TEST_F(RemotePeekTest, AsksForTheFirst4096BytesAndKeepsNoMore) {
    // One MiB is 256 times the limit. As the server sends all of it with status 200, the cut to
    // 4096 bytes has to come from the client side.
    const QByteArray big(1 << 20, 'x');
    server.route("GET", "/big", FakeResponse::text(big)); // ignores the range, as some servers do
    // The lower-case accept replaces the default Accept header, which shows that names are
    // compared without regard to case.
    const RemotePeek p =
        peek(QStringLiteral("/big"), HttpHeaders{{"accept", "text/plain"}, {"X-Token", "t"}});
    EXPECT_EQ(p.bytes, big.left(4096));
    EXPECT_EQ(p.statusCode, 200);
    EXPECT_EQ(p.headers.valueOr("Content-Type"), "text/plain; charset=utf-8");

    const RecordedRequest req = *server.lastRequest(QStringLiteral("/big"));
    // Both ends of a byte range are included, so 0-4095 asks for 4096 bytes.
    EXPECT_EQ(req.header("Range"), "bytes=0-4095");
    EXPECT_EQ(req.header("Icy-MetaData"), "1");
    EXPECT_EQ(req.header("Accept"), "text/plain"); // the caller's header wins
    EXPECT_EQ(req.header("X-Token"), "t");
}

TEST_F(RemotePeekTest, RangeAnswersAndStatuses) {
    const QByteArray data = "#EXTM3U\n#EXTINF:-1,One\nhttp://a/1.ts\n";
    server.route("GET", "/ranged",
                 [data](const RecordedRequest &req) { return FakeResponse::bytesWithRange(req, data); });
    // The data is shorter than the range asked for, so the partial answer holds all of it.
    const RemotePeek ranged = peek(QStringLiteral("/ranged"));
    EXPECT_EQ(ranged.statusCode, 206);
    EXPECT_EQ(ranged.bytes, data);

    // 416 (the file is shorter than the range asks, on some servers) is an answer to judge.
    server.route("GET", "/416", FakeResponse::text("#EXTM3U\n", 416));
    const RemotePeek unsatisfiable = peek(QStringLiteral("/416"));
    EXPECT_EQ(unsatisfiable.statusCode, 416);
    EXPECT_EQ(unsatisfiable.bytes, "#EXTM3U\n");

    // 401 and 403 become a hint about the access token; other error statuses give the plain
    // number. No route exists for /missing, so the server itself answers 404.
    server.route("GET", "/401", FakeResponse::withStatus(401));
    server.route("GET", "/403", FakeResponse::withStatus(403));
    server.route("GET", "/500", FakeResponse::withStatus(500));
    EXPECT_EQ(failure(QStringLiteral("/401")),
              QStringLiteral("Catalog auth failed (401) — check the access token"));
    EXPECT_EQ(failure(QStringLiteral("/403")),
              QStringLiteral("Catalog auth failed (403) — check the access token"));
    EXPECT_EQ(failure(QStringLiteral("/500")), QStringLiteral("URL returned 500"));
    EXPECT_EQ(failure(QStringLiteral("/missing")), QStringLiteral("URL returned 404"));
}

TEST_F(RemotePeekTest, LocalHeadReadsAtMost4096Bytes) {
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("list.m3u"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(10000, 'a'));
    // Closing writes out the buffered bytes before the file is read again.
    f.close();
    EXPECT_EQ(readLocalHead(path, QStringLiteral("missing"), QStringLiteral("empty")).size(), 4096);

    const QString empty = dir.filePath(QStringLiteral("empty.m3u"));
    QFile e(empty);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    // The caller supplies both messages. An empty file gives the second, and an absent file and a
    // folder both give the first.
    for (const auto &[p, expected] :
         {std::pair{empty, QStringLiteral("empty")},
          std::pair{dir.filePath(QStringLiteral("none.m3u")), QStringLiteral("missing")},
          std::pair{dir.path(), QStringLiteral("missing")}}) {
        try {
            readLocalHead(p, QStringLiteral("missing"), QStringLiteral("empty"));
            // Reached only if nothing was thrown, which would otherwise pass unnoticed.
            ADD_FAILURE() << p.toStdString();
        } catch (const UserFacingError &err) {
            EXPECT_EQ(err.message(), expected);
        }
    }
}

} // namespace
} // namespace kivo::test

/*
 * Checks that a catalogue download stops at its size, time and unpacking limits with the right
 * reason, and that a body too large for memory passes through a temporary file that is gone
 * afterwards. Most tests serve one answer from a local server, read it through the bounded client
 * and start a catalogue job on it, then compare the failure text. The disk tests point TMPDIR at a
 * directory of their own to see which files are left. TMPDIR belongs to the whole process, so
 * these tests must not run at the same time in one process.
 */
#include "core/errors.h"
#include "services/iptv/xtream/held_body.h"
#include "services/iptv/xtream/xtream_catalog_ingest.h"
#include "services/network/bounded_http_client.h"
#include "services/network/network_error.h"
#include "services/network/platform_http_client.h"

#include "support/fake_http_server.h"
#include "support/gzip_data.h"
#include "support/run_task.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <istream>
#include <iterator>
#include <zlib.h>

using namespace kivo;
using namespace kivo::test;
using namespace std::chrono_literals;

namespace {

// The account values are arbitrary, as the routes below answer by path and do not look at the
// query.
IptvSource panelSource(const FakeHttpServer &server) {
    IptvSource s(QStringLiteral("src1"), QStringLiteral("Panel"), IptvSourceType::xtream, DateTime());
    s.serverUrl = server.baseUrl();
    s.username = QStringLiteral("alice");
    s.password = QStringLiteral("pw");
    return s;
}

// The failure text of a catalogue download through the bounded client.
QString failureOf(FakeResponse answer, DownloadLimits limits) {
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/player_api.php"), std::move(answer));
    std::shared_ptr<HttpClient> platform = createPlatformHttpClient();
    // The label given here is the start of the size messages compared below, as in "Xtream
    // catalogue is larger than 65536 bytes".
    BoundedHttpClient http(platform, limits, QStringLiteral("Xtream catalogue"));
    QString failure = QStringLiteral("<none>");
    try {
        // A job that does start is not kept: the temporary ends with this statement, so nothing of
        // it is left when the platform client is closed below.
        runTask(XtreamPackedJob::start(http, panelSource(server), {}, {}, IptvCategoryKind::vod, {}));
    } catch (const NetworkError &e) {
        // Timeouts and other network failures get different prefixes, so a test can tell a limit
        // that ran out from a broken transfer.
        failure = (e.kind() == NetworkErrorKind::timeout ? QStringLiteral("timeout: ")
                                                         : QStringLiteral("network: ")) +
                  e.message();
    } catch (const UserFacingError &e) {
        // The size limit reports itself through this type, which is why those messages are
        // compared without a prefix.
        failure = e.message();
    }
    platform->close();
    return failure;
}

// Makes rows of at least 57 bytes, numbered from 0, with a comma after the last one. A caller can
// cut off the bracket to repeat the block, or overwrite the last comma to close the list.
QByteArray entries(int count) {
    QByteArray out = "[";
    for (int k = 0; k < count; ++k)
        out += R"({"stream_id":)" + QByteArray::number(k) + R"(,"name":"Film number )" +
               QByteArray::number(k) + R"(","category_id":"1"},)";
    return out; // never closed
}

} // namespace

TEST(XtreamDownloadLimits, HostileAnswersFailWithTheirReason) {
    DownloadLimits limits;
    // The total is twice the stall limit, so an answer that keeps moving can pass the stall check
    // and still run out of time.
    limits.headers = 300ms;
    limits.stall = 300ms;
    limits.total = 600ms;
    limits.maxBytes = 65'536;
    // The size cases must fail on size, never on time, however loaded the machine.
    DownloadLimits roomy = limits;
    roomy.headers = roomy.stall = roomy.total = std::chrono::milliseconds(20'000);

    // A 10 GB Content-Length is refused before any of the body is read.
    FakeResponse lie = FakeResponse::json(entries(50));
    // The server's own length header is left out, so the false one below is the one the client
    // sees.
    lie.omitContentLength = true;
    lie.header("Content-Length", "10737418240");
    // No body follows the head. The size message can therefore come only from the announced
    // length, not from counting bytes.
    lie.stallAfterHeaders = true;
    EXPECT_EQ(failureOf(lie, roomy), QStringLiteral("Xtream catalogue is larger than 65536 bytes"));

    // A list without end, and a small gzip body that inflates past the cap.
    FakeResponse endless = FakeResponse::json(entries(20'000));
    // Chunked transfer announces no length, so here the cap has to be found by counting. The
    // 20,000 rows make over a million bytes against a cap of 65,536.
    endless.chunked = true;
    EXPECT_EQ(failureOf(endless, roomy), QStringLiteral("Xtream catalogue is larger than 65536 bytes"));
    FakeResponse bomb = FakeResponse::json(gzipData("[" + QByteArray(8 << 20, ' ')));
    bomb.header("Content-Encoding", "gzip");
    // The compressed body must be below the cap itself. Otherwise the size message would not prove
    // that the 8 MiB of unpacked text is what gets counted.
    ASSERT_LT(bomb.body.size(), roomy.maxBytes);
    EXPECT_EQ(failureOf(bomb, roomy), QStringLiteral("Xtream catalogue is larger than 65536 bytes"));

    // No head, a head then silence, and a drip that is never silent for long.
    FakeResponse silent;
    silent.stall = true;
    EXPECT_TRUE(failureOf(silent, limits).startsWith(QStringLiteral("timeout: ")));
    FakeResponse headOnly = FakeResponse::json(entries(10));
    headOnly.stallAfterHeaders = true;
    EXPECT_TRUE(failureOf(headOnly, limits).startsWith(QStringLiteral("timeout: ")));
    FakeResponse drip = FakeResponse::json(entries(10));
    // One byte every 40 ms stays well inside the stall limit of 300 ms. The body has more than 500
    // bytes and would need over 20 seconds, so the total of 600 ms is the limit that ends it.
    drip.pieceSize = 1;
    drip.bodyPieceDelayMs = 40;
    const QString dripped = failureOf(drip, limits);
    EXPECT_TRUE(dripped.startsWith(QStringLiteral("timeout: "))) << dripped.toStdString();
    // The message must name the total limit and not the stall limit; either way of writing 600 ms
    // is accepted.
    EXPECT_TRUE(dripped.contains(QStringLiteral("0.6 s")) || dripped.contains(QStringLiteral("600")))
        << dripped.toStdString();

    // Within the limits the same client reads the list.
    FakeHttpServer server;
    server.route("GET", QStringLiteral("/player_api.php"),
                 FakeResponse::json(R"([{"stream_id":1,"name":"A"}])"));
    std::shared_ptr<HttpClient> platform = createPlatformHttpClient();
    BoundedHttpClient http(platform, roomy, QStringLiteral("Xtream catalogue"));
    auto job = runTask(XtreamPackedJob::start(http, panelSource(server), {}, {}, IptvCategoryKind::vod, {}));
    ASSERT_TRUE(job);
    EXPECT_FALSE(job->bodyFingerprint.isEmpty());
    // The job is released before the client it was started on is closed.
    job.reset();
    platform->close();
}

namespace {

// `prefix` then `count` spaces as one gzip member, made without holding the
// inflated text.
QByteArray gzipOfSpaces(const QByteArray &prefix, qint64 count) {
    // Zeroed fields make zlib use its own allocator, which deflateInit2 requires to be settled
    // before it is called.
    z_stream zs{};
    // 15 is the largest window, and the added 16 asks zlib for a gzip header and trailer instead
    // of its own format.
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    QByteArray out;
    QByteArray buffer(1 << 16, '\0');
    const QByteArray spaces(1 << 20, ' ');
    // Compresses one input piece and empties the output buffer as often as needed. A buffer that
    // came back full may mean that more output is waiting, so the loop runs until deflate leaves
    // some room.
    const auto feed = [&](const QByteArray &in, int flush) {
        // zlib declares its input pointer without const but does not write through it, so the cast
        // is needed for the type alone.
        zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
        zs.avail_in = static_cast<uInt>(in.size());
        do {
            zs.next_out = reinterpret_cast<Bytef *>(buffer.data());
            zs.avail_out = static_cast<uInt>(buffer.size());
            deflate(&zs, flush);
            // avail_out is the room left over, so the difference is the number of bytes deflate
            // has just written.
            out.append(buffer.constData(), buffer.size() - qsizetype(zs.avail_out));
        } while (zs.avail_out == 0);
    };
    feed(prefix, Z_NO_FLUSH);
    for (qint64 left = count; left > 0; left -= spaces.size())
        feed(left >= spaces.size() ? spaces : spaces.left(left), Z_NO_FLUSH);
    // Finishing without input flushes what zlib still holds and writes the gzip trailer; without
    // it the member would be cut short.
    feed({}, Z_FINISH);
    deflateEnd(&zs);
    return out;
}

} // namespace

TEST(XtreamDownloadLimits, AGzipBombFailsAsOneWhileItsDataFlows) {
    // 9 MB of gzip that unpacks to 2 GiB; the stall limit is far off.
    DownloadLimits limits;
    limits.stall = std::chrono::milliseconds(60'000);
    limits.total = std::chrono::milliseconds(120'000);
    // The cast comes before the shift because 2 << 30 does not fit into a 32-bit int.
    FakeResponse bomb = FakeResponse::json(gzipOfSpaces("[", qint64(2) << 30));
    bomb.header("Content-Encoding", "gzip");
    // The ratio of unpacked to sent bytes ends this one, as a network failure. The size cap has
    // another message, and the time limits are a minute or more away.
    EXPECT_EQ(failureOf(bomb, limits),
              QStringLiteral("network: Compressed answer from 127.0.0.1 unpacks to far more than was sent"));
}

TEST(XtreamDownloadLimits, AnEndlessBodyIsHeldOnDiskUntilTheCapAndLeavesNoFileBehind) {
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // Temporary files of the download now land in a directory that nothing else uses, so a
    // leftover can be seen below.
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    DownloadLimits limits;
    limits.headers = limits.stall = limits.total = std::chrono::milliseconds(60'000);
    limits.maxBytes = qint64(48) << 20;
    FakeResponse endless = FakeResponse::json({});
    // Dropping the opening bracket gives a block that can be repeated without breaking the list.
    const QByteArray rows = entries(2'000).mid(1);
    // The bracket is sent once, with the first block. The source does not signal an end, so the
    // cap of 48 MiB has to stop the transfer. The block is captured by value because the server
    // calls this later.
    endless.bodySource = [rows](qint64 sent) { return sent == 0 ? "[" + rows : rows; };
    EXPECT_EQ(failureOf(endless, limits), QStringLiteral("Xtream catalogue is larger than 48 MB"));
    // failureOf has by now released the job, the client and the server, so a file still here would
    // have been left behind.
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty())
        << QDir(temp.path()).entryList(QDir::Files).join(u' ').toStdString();
    qputenv("TMPDIR", oldTemp);
}

TEST(XtreamDownloadLimits, ABodyLargerThanTheMemoryPartIsReadWholeFromDisk) {
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    QByteArray body = entries(150'000);
    // The last byte is the comma after the final row; replacing it closes the list and makes valid
    // JSON.
    body.back() = ']';
    // At twice the memory part, at least half of the body has to come back from the file.
    ASSERT_GT(body.size(), 2 * HeldBody::kMemoryBytes);
    FakeHttpServer server;
    FakeResponse answer = FakeResponse::json(body);
    answer.chunked = true;
    answer.chunkSize = 64 * 1024;
    server.route("GET", QStringLiteral("/player_api.php"), answer);
    std::shared_ptr<HttpClient> platform = createPlatformHttpClient();
    XtreamPackedJob::Options options;
    options.sqlOnly = true;
    auto job = runTask(
        XtreamPackedJob::start(*platform, panelSource(server), {}, {}, IptvCategoryKind::vod, options));
    ASSERT_TRUE(job);
    // A null sink lets the job read and count the whole list without writing rows to a database.
    runTask(job->advanceToIdsMeta(nullptr));
    EXPECT_EQ(job->n, 150'000);
    // The job is cancelled before it is released, and the file must be gone once both are done.
    runTask(job->cancel());
    job.reset();
    EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty());
    platform->close();
    qputenv("TMPDIR", oldTemp);
}

TEST(HeldBodyTest, PiecesReadBackInOrderFromMemoryAndFile) {
    QTemporaryDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    HeldBody body;
    QByteArray expected;
    for (int i = 0; i < 40; ++i) {
        // Lengths and letters change from piece to piece, so a lost, swapped or repeated piece
        // makes the compare fail.
        const QByteArray piece(300'000 + i, char('a' + i % 26));
        body.append(piece);
        expected += piece;
    }
    EXPECT_EQ(body.size(), expected.size());
    const QString spill = body.spillPath();
    ASSERT_FALSE(spill.isEmpty());
    // At most the first 4 MiB stay in memory.
    EXPECT_GE(QFileInfo(spill).size(), expected.size() - HeldBody::kMemoryBytes);
    EXPECT_LT(QFileInfo(spill).size(), expected.size());
    // Reading must not use up the body: a second reader starts again at the first byte. The direct
    // compare keeps a failure from printing both 12 MB texts.
    for (int pass = 0; pass < 2; ++pass) {
        HeldBody::Reader reader(body);
        std::istream in(&reader);
        const std::string read((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(QByteArray::fromStdString(read) == expected) << "pass " << pass;
    }
    body.clear();
    EXPECT_FALSE(QFileInfo::exists(spill));
    EXPECT_EQ(body.size(), 0);
    qputenv("TMPDIR", oldTemp);
}

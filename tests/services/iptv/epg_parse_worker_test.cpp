/*
 * Runs generated guides through the parse worker and looks at what comes out on its two roads:
 * rows handed in chunks to an asynchronous callback, and a whole result kept in memory. A recorder
 * stands in for the database and can be told to fail, so the tests can see both what was delivered
 * and what was held back. The recorder has to outlive the task that uses its sink, which holds
 * here because the helpers run each task to its end before returning.
 */
#include "services/iptv/epg_parse_worker.h"

#include "support/gzip_data.h"
#include "support/run_task.h"

#include <QFile>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace kivo;
using kivo::test::gzipData;
using kivo::test::runTask;

namespace {

// A guide of `n` programmes, hour by hour from 2026-01-01 00:00 UTC, on the
// channels "a" and "b" in turn; programmes at the `blank` positions have a
// blank channel id.
QByteArray guide(int n, const std::vector<int> &blank = {}) {
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n"
                     "<channel id=\"a\"><display-name>Alpha</display-name></channel>\n"
                     "<channel id=\"b\"><display-name>Beta</display-name></channel>\n";
    for (int i = 0; i < n; ++i) {
        const bool isBlank = std::find(blank.begin(), blank.end(), i) != blank.end();
        // The stamp is built by decimal arithmetic on its digits: i = 25 adds one day and one hour
        // and gives 20260102010000. From i = 744 on the day digits pass 31, and the parser rolls
        // them over, so 20260132 is read as 1 February.
        const QByteArray start =
            QByteArray::number(20260101000000LL + (i / 24) * 1000000LL + (i % 24) * 10000LL);
        const QByteArray channel = isBlank ? QByteArray("  ") : QByteArray(i % 2 ? "b" : "a");
        // Start and stop carry the same clock time; the -0100 offset puts the stop one hour later
        // in UTC, so each programme lasts an hour.
        doc += "<programme start=\"" + start + " +0000\" stop=\"" + start + " -0100\" channel=\"" + channel +
               "\"><title>Show " + QByteArray::number(i) + "</title><desc>About " + QByteArray::number(i) +
               "</desc></programme>\n";
    }
    doc += "</tv>\n";
    return doc;
}

// What a row callback saw, in order.
struct Recorder {
    std::vector<PackedRows> chunks;
    // Counts calls from 1, so the default -1 matches none.
    int failOnCall = -1;
    EpgRowSink sink() {
        // The lambda is not a coroutine itself; it hands `this` and the rows to one as parameters.
        // Parameters are kept in the coroutine frame, while the captures of a coroutine lambda
        // would be lost if the lambda object went away during a suspension.
        return [this](PackedRows rows) -> QCoro::Task<> { return store(this, std::move(rows)); };
    }
    static QCoro::Task<> store(Recorder *self, PackedRows rows) {
        // Suspends through the event loop even for a zero delay, so the worker meets a callback
        // that does not finish at once.
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        // The check comes before the push, so a failing call leaves its own chunk out of the
        // record.
        if (static_cast<int>(self->chunks.size()) + 1 == self->failOnCall)
            throw std::runtime_error("disk full");
        self->chunks.push_back(std::move(rows));
    }
    size_t rowCount() const {
        size_t n = 0;
        for (const PackedRows &c : chunks)
            n += c.size();
        return n;
    }
};

// A small input bound stands for the real one, which is too large to build here.
constexpr qint64 kTestMaxInput = 1 << 20;

EpgWorkerOptions headless() {
    EpgWorkerOptions options;
    options.pacer = WorkPacer::headless();
    options.limits.maxInputBytes = kTestMaxInput;
    return options;
}

EpgIngestResult ingest(const QByteArray &bytes, Recorder &recorder,
                       std::optional<QString> encoding = std::nullopt,
                       std::optional<QString> url = std::nullopt) {
    return runTask(
        ingestEpgPackedInIsolate(bytes, std::move(encoding), recorder.sink(), std::move(url), headless()),
        std::chrono::seconds(120));
}

TEST(EpgParseWorker, ProgrammesArriveInChunksOfFourHundredAsDatabaseRows) {
    struct Case {
        int programmes;
        std::vector<size_t> chunkSizes;
    };
    const std::vector<Case> cases = {
        {0, {}}, {1, {1}}, {400, {400}}, {401, {400, 1}}, {1000, {400, 400, 200}}};
    for (const Case &c : cases) {
        Recorder recorder;
        const EpgIngestResult result = ingest(guide(c.programmes), recorder);
        std::vector<size_t> sizes;
        for (const PackedRows &chunk : recorder.chunks)
            sizes.push_back(chunk.size());
        EXPECT_EQ(sizes, c.chunkSizes) << c.programmes;
        EXPECT_EQ(result.programCount, c.programmes);
        EXPECT_EQ(result.channelNames, (QMap<QString, QString>{{"a", "Alpha"}, {"b", "Beta"}}));
    }

    Recorder recorder;
    ingest(guide(3), recorder);
    ASSERT_EQ(recorder.chunks.size(), 1u);
    // Index 1 is the second programme, i = 1: channel b, starting at 01:00.
    const PackedRow &row = recorder.chunks[0][1];
    QStringList keys;
    for (const auto &entry : row.entries())
        keys << entry.first;
    // The lists are compared in order, so the column order is part of what is checked, not just
    // the set of names.
    EXPECT_EQ(keys, QStringList({"channel_id", "start_ms", "end_ms", "title", "description", "image_url",
                                 "catchup_id", "has_archive"}));
    EXPECT_EQ(row.text(u"channel_id"), "b");
    EXPECT_EQ(row.integer(u"start_ms"), 1'767'229'200'000); // 01:00 UTC
    EXPECT_EQ(row.integer(u"end_ms"), 1'767'232'800'000);   // 01:00 -0100
    EXPECT_EQ(row.text(u"title"), "Show 1");
    EXPECT_EQ(row.text(u"description"), "About 1");
    EXPECT_TRUE(row.isNull(u"image_url"));
    EXPECT_TRUE(row.isNull(u"catchup_id"));
    EXPECT_EQ(row.integer(u"has_archive", -1), 0);
}

TEST(EpgParseWorker, BlankChannelIdsAreLeftOutOfRowsButKeptInMemory) {
    // 401 programmes whose last chunk holds only a blank channel id.
    Recorder recorder;
    const EpgIngestResult result = ingest(guide(401, {5, 400}), recorder);
    ASSERT_EQ(recorder.chunks.size(), 1u);
    // Two of 401 programmes are blank, which leaves 399 rows. Position 400 has nothing else beside
    // it, and no empty chunk is delivered for it.
    EXPECT_EQ(recorder.chunks[0].size(), 399u);
    // The count covers delivered rows, not parsed programmes.
    EXPECT_EQ(result.programCount, 399);

    const EpgParseResult parsed =
        runTask(parseEpgResponseInIsolate(guide(401, {5, 400}), std::nullopt, std::nullopt, headless()));
    ASSERT_EQ(parsed.programs.size(), 401u);
    EXPECT_EQ(parsed.programs[5].channelId, "  ");
    EXPECT_EQ(parsed.programs[400].channelId, "  ");
}

TEST(EpgParseWorker, MemoryRoadGivesWhatTheParserGives) {
    // 850 programmes are more than two chunks of 400, so the in-memory road has to join several
    // batches in order to equal the direct parse.
    const QByteArray bytes = guide(850);
    const EpgParseResult direct = EpgParser().parseBytes(bytes);
    for (const bool ui : {false, true}) {
        EpgWorkerOptions options = headless();
        if (ui)
            options.pacer = WorkPacer::ui();
        const EpgParseResult parsed =
            runTask(parseEpgResponseInIsolate(gzipData(bytes), std::nullopt, std::nullopt, options),
                    std::chrono::seconds(60));
        EXPECT_EQ(parsed.toJson(), direct.toJson());
    }
}

TEST(EpgParseWorker, GzipIsReadByMagicEncodingOrAddress) {
    const QByteArray plain = guide(450);
    Recorder recorder;
    const EpgIngestResult result =
        ingest(gzipData(plain), recorder, QStringLiteral("gzip"), QStringLiteral("http://h/guide.xml.gz"));
    EXPECT_EQ(result.programCount, 450);
    EXPECT_EQ(recorder.rowCount(), 450u);
}

TEST(EpgParseWorker, FailuresCarryThePrefixAndDeliverNoRows) {
    struct Case {
        const char *name;
        QByteArray bytes;
        bool tooLarge;
    };
    QByteArray oversize = guide(2);
    // The last six bytes are the closing tag and its newline, so the blanks go inside the root and
    // the document stays well-formed. Adding limit - size + 1 blanks makes it one byte too long,
    // and size is the one reason left to fail.
    oversize.insert(oversize.size() - 6,
                    QByteArray(kTestMaxInput - oversize.size() + 1, ' '));
    // Forty bytes keep the gzip header, so the body is still recognised as gzip and fails while
    // inflating.
    const std::vector<Case> cases = {
        {"malformed",
         "<?xml version=\"1.0\"?><tv><programme start=\"20260101000000\" channel=\"a\"><title>x</tv>", false},
        {"unreadable gzip", gzipData(guide(10)).left(40), false},
        {"one byte over the size limit", oversize, true},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        try {
            ingest(c.bytes, recorder);
            ADD_FAILURE() << c.name << ": no failure";
        } catch (const DecodeError &error) {
            EXPECT_TRUE(error.message().startsWith(u"epg parse failed: ")) << error.message().toStdString();
            // The size error derives from DecodeError, so one handler catches both kinds and the
            // cast tells them apart.
            EXPECT_EQ(dynamic_cast<const EpgTooLargeError *>(&error) != nullptr, c.tooLarge) << c.name;
        }
        EXPECT_TRUE(recorder.chunks.empty()) << c.name;
        EXPECT_THROW(runTask(parseEpgResponseInIsolate(c.bytes, std::nullopt, std::nullopt, headless())),
                     DecodeError)
            << c.name;
    }
}

TEST(EpgParseWorker, AGuideOfExactlyTheSizeLimitIsRead) {
    QByteArray bytes = guide(3);
    // Pads to the limit itself, which shows that the bound is inclusive.
    bytes.insert(bytes.size() - 6, QByteArray(kTestMaxInput - bytes.size(), ' '));
    ASSERT_EQ(bytes.size(), kTestMaxInput);
    Recorder recorder;
    EXPECT_EQ(ingest(bytes, recorder).programCount, 3);
}

// Takes the list by value: the generator's frame then owns the pieces for as long as the worker
// keeps pulling, and each can be moved out.
QCoro::AsyncGenerator<QByteArray> piecesOf(QList<QByteArray> parts) {
    for (QByteArray &part : parts)
        co_yield std::move(part);
}

TEST(EpgParseWorker, AStreamedGuideGivesEveryProgrammeHoweverItsPiecesFall) {
    // The slow store keeps the worker waiting for credits; a last piece of
    // many chunks is still being read when the pieces run out.
    constexpr int kProgrammes = 4100;
    const QByteArray plain = guide(kProgrammes);
    // The first programme tag at or after byte 2000, so the first piece already holds whole
    // programmes and ends on a tag boundary.
    const qsizetype cut = plain.indexOf("<programme", 2000);
    const QByteArray zipped = gzipData(plain);
    struct Case {
        const char *name;
        QList<QByteArray> parts;
    };
    QList<QByteArray> smallPieces;
    for (qsizetype at = 0; at < plain.size(); at += 4096)
        smallPieces << plain.mid(at, 4096);
    QList<QByteArray> zippedPieces;
    for (qsizetype at = 0; at < zipped.size(); at += 1000)
        zippedPieces << zipped.mid(at, 1000);
    const std::vector<Case> cases = {
        {"one piece", {plain}},
        {"a short piece, then the rest", {plain.left(cut), plain.mid(cut)}},
        {"pieces of 4 KiB", smallPieces},
        {"gzip in pieces of 1000 bytes", zippedPieces},
    };
    for (const Case &c : cases) {
        Recorder recorder;
        EpgWorkerOptions options = headless();
        // Derived from the guide's own size, so raising kProgrammes cannot run into the small test
        // bound.
        options.limits.maxInputBytes = plain.size() * 2;
        const EpgIngestResult result = runTask(
            ingestEpgStreamInIsolate(piecesOf(c.parts), std::nullopt, recorder.sink(), std::nullopt, options),
            std::chrono::seconds(120));
        EXPECT_EQ(result.programCount, kProgrammes) << c.name;
        // Has to be fatal: on an empty recorder the back() calls below would be undefined
        // behaviour.
        ASSERT_EQ(recorder.rowCount(), size_t(kProgrammes)) << c.name;
        EXPECT_EQ(recorder.chunks.back().back().text(u"title"), "Show 4099") << c.name;
    }
}

TEST(EpgParseWorker, AFailingRowCallbackStopsTheIngestAfterWhatItStored) {
    Recorder recorder;
    recorder.failOnCall = 2;
    // 1200 programmes make three chunks. The second call throws, the exception reaches the caller
    // as std::runtime_error, and neither the second nor the third chunk is recorded.
    EXPECT_THROW(ingest(guide(1200), recorder), std::runtime_error);
    ASSERT_EQ(recorder.chunks.size(), 1u);
    EXPECT_EQ(recorder.chunks[0].size(), 400u);
}

} // namespace

/*
 * Tests the worker that turns a catalogue body into fingerprints and packed rows, together with
 * the list decoder and the row spill it builds on. A job gets its parameters, the body in pieces
 * and an end mark. It then sends a meta message for the raw body, one for the ids, and after that
 * the rows in chunks. After each message it waits for a decision: go lets it continue, stop ends
 * it, and a closed exchange gives no message. Rows travel back in messages unless a writer sink
 * comes with the go. Expected values are mostly computed beside the worker with the row mapping
 * itself.
 */
#include "services/iptv/xtream/xtream_json_worker.h"

#include "core/errors.h"
#include "models/iptv_source.h"
#include "services/database/vod_catalog_rows.h"
#include "services/database/vod_catalog_db.h"
#include "services/database/vod_sql_writer.h"
#include "services/database/vod_streaming_replace.h"
#include "services/iptv/xtream/packed_row_spill.h"
#include "services/network/network_error.h"
#include "services/network/platform_http_client.h"

#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "temp_documents.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;
using namespace kivo::test;

namespace {

// SHA-1 in hex has 40 digits, which explains the fingerprint length of 44 checked below.
QString workerSha1Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// A list of n film entries, ids 1..n, padded so the body spans many slices.
QByteArray filmsBody(int n, int pad = 0) {
    Json list = Json::array();
    for (int i = 1; i <= n; ++i)
        list.push_back({{"stream_id", i},
                        {"name", "Film " + std::to_string(i)},
                        {"category_id", "7"},
                        {"container_extension", "mkv"},
                        {"plot", std::string(static_cast<size_t>(pad), 'x')}});
    return QByteArray::fromStdString(list.dump());
}

// Serves one body and decodes it from the network stream, so a test can choose where the transfer
// cuts the text.
std::vector<Json> decodeServed(FakeHttpServer &server, FakeResponse response) {
    server.route("GET", QStringLiteral("/list"), std::move(response));
    std::shared_ptr<HttpClient> http = createPlatformHttpClient();
    // The coroutine reaches its captures through this lambda object, so the lambda must have a
    // name and outlive the run; a temporary one could be gone after the first suspension.
    auto decode = [&]() -> QCoro::Task<std::vector<Json>> {
        QCoro::Task<HttpResponse> sending = http->send(HttpRequest::get(QUrl(server.url(QStringLiteral("/list")))));
        // The reply stays in the coroutine's frame while the decoder reads from its body.
        HttpResponse reply = co_await sending;
        QCoro::Task<std::vector<Json>> decoding = xtream::decodeListMapsFromByteStream(*reply.body);
        co_return co_await decoding;
    };
    return runTask(decode());
}

// Seven bytes by default cut through keys, numbers and multi-byte characters, so the decoder has
// to keep its state from one piece to the next.
FakeResponse chunked(const QByteArray &body, int chunkSize = 7) {
    FakeResponse response = FakeResponse::json(body);
    response.chunked = true;
    response.chunkSize = chunkSize;
    return response;
}

// Only objects directly inside the top array are kept. In the fifth case the object with id 9 sits
// in an inner array and is left out, as are the number, text, null and boolean. A top value that
// is no array gives an empty list, not a failure, and a byte order mark at the start is skipped.
TEST(XtreamListDecodeTest, KeepsTheObjectsOfTheTopArrayInOrder) {
    FakeHttpServer server;
    const struct {
        const char *body;
        std::vector<int> ids; // "stream_id" of each object kept
    } cases[] = {
        {"[]", {}},
        {"  [ ]  ", {}},
        {R"({"user_info":{"auth":1}})", {}},
        {"42", {}},
        {R"([1,"a",null,true,[{"stream_id":9}],{"stream_id":1},{"stream_id":2,"x":{"y":[1,{"z":2}]}}])", {1, 2}},
        {"\xEF\xBB\xBF[{\"stream_id\":3}]", {3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        const std::vector<Json> entries = decodeServed(server, chunked(c.body));
        std::vector<int> ids;
        for (const Json &entry : entries)
            ids.push_back(entry.at("stream_id").get<int>());
        EXPECT_EQ(ids, c.ids);
    }
    // Nested values stay whole.
    const std::vector<Json> nested = decodeServed(server, chunked(cases[4].body));
    ASSERT_EQ(nested.size(), 2u);
    EXPECT_EQ(nested[1].dump(), R"({"stream_id":2,"x":{"y":[1,{"z":2}]}})");
}

TEST(XtreamListDecodeTest, DecodesABodyOfManySlicesAndPieces) {
    FakeHttpServer server;
    const QByteArray body = filmsBody(1500, 400); // about 700 KiB
    ASSERT_GT(body.size(), 2 * xtream::kMaxSliceBytes);
    // The same body comes with a known length, in chunks of 100,000 bytes and in chunks of 333, so
    // chunk borders fall in different places. The ids must still run from 1 to 1500 without a gap.
    for (const FakeResponse &response : {FakeResponse::json(body), chunked(body, 100000), chunked(body, 333)}) {
        const std::vector<Json> entries = decodeServed(server, response);
        ASSERT_EQ(entries.size(), 1500u);
        for (size_t i = 0; i < entries.size(); ++i)
            ASSERT_EQ(entries[i].at("stream_id").get<size_t>(), i + 1);
    }
}

TEST(XtreamListDecodeTest, FailsOnBrokenJsonUtf8OrTransfer) {
    FakeHttpServer server;
    // The four bodies are a list that stops after a comma, bytes that are no UTF-8, text after a
    // complete list, and no JSON at all. The third shows that the decoder reads on past the
    // closing bracket.
    for (const char *body : {R"([{"stream_id":1},)", "[{\"name\":\"\xFF\xFE\"}]", "[{\"a\":1}] x", "nope"}) {
        SCOPED_TRACE(body);
        EXPECT_THROW(decodeServed(server, chunked(body)), DecodeError);
    }
    FakeResponse cut = FakeResponse::json(filmsBody(200, 50));
    // The body has more than 10,000 bytes but the connection closes after 3,000. The result must
    // be the transfer's NetworkError, although the JSON is cut short as well.
    cut.closeAfterBodyBytes = 3000;
    EXPECT_THROW(decodeServed(server, cut), NetworkError);
}

// A catalogue job driven over its messages, as the dump ingest does.
class XtreamJsonJobTest : public ::testing::Test {
protected:
    // Queues the whole job before the first answer is read. A new exchange takes the place of the
    // old one, so a test can start several jobs one after the other.
    void start(XtreamJobParams params, const QByteArray &body, int sliceBytes = 1000) {
        exchange = std::make_unique<XtreamJsonExchange>(xtream::runJsonWorker);
        exchange->send(XtreamToWorker::withParams(std::move(params)));
        for (qsizetype at = 0; at < body.size(); at += sliceBytes)
            exchange->send(XtreamToWorker::piece(body.mid(at, sliceBytes)));
        // Without the end mark the worker could not tell a pause from the end of the body.
        exchange->send(XtreamToWorker::bodyEnd());
    }
    // Gives no value once the job has ended, and throws what the worker failed with.
    std::optional<XtreamFromWorker> next() { return runTask(exchange->receive()); }
    // The sink is optional, and without one the rows come back as messages.
    void go(std::shared_ptr<VodSqlWriterPort> sink = {}) { exchange->send(XtreamToWorker::decide(true, std::move(sink))); }
    void stop() { exchange->send(XtreamToWorker::decide(false)); }
    // The meta of the given phase; fails the test on anything else.
    XtreamFromWorker meta(const char *phase) {
        std::optional<XtreamFromWorker> message = next();
        EXPECT_TRUE(message && message->kind == XtreamFromWorker::Kind::meta);
        // The ASSERT macros return without a value, so a helper with a result has to check by
        // hand. The default message returned here makes the caller's own checks fail too.
        if (!message)
            return {};
        EXPECT_EQ(message->phase, QString::fromLatin1(phase));
        return *message;
    }
    // Ids meta of a body, the job then stopped.
    XtreamFromWorker idsOf(const QByteArray &body, IptvCategoryKind kind) {
        // No names, source or address are set, and the body goes over in pieces of five bytes. The
        // job is stopped and finished before returning, so calls can follow each other within one
        // test.
        XtreamJobParams params;
        params.kind = kind;
        start(params, body, 5);
        meta("body");
        go();
        XtreamFromWorker ids = meta("ids");
        stop();
        EXPECT_FALSE(next());
        finish();
        return ids;
    }
    // Some tests call this themselves and TearDown calls it again on the same exchange, so
    // finishing twice has to work.
    void finish() {
        if (exchange)
            runTask(exchange->finish());
    }
    void TearDown() override { finish(); }

    // Category 7 is named because filmsBody puts its films there; their rows then carry the group
    // "Drama".
    static XtreamJobParams filmsJob() {
        XtreamJobParams params;
        params.kind = IptvCategoryKind::vod;
        params.sourceId = QStringLiteral("src1");
        params.serverUrl = QStringLiteral("http://panel.example:8080");
        params.names = {{QStringLiteral("7"), QStringLiteral("Drama")}};
        params.sqlOnly = true;
        return params;
    }

    std::unique_ptr<XtreamJsonExchange> exchange;
};

TEST_F(XtreamJsonJobTest, BodyMetaComesFirstThenTheIdsMetaOnGo) {
    // Four of the seven elements are objects. The id " 12 " is text with blanks around it, and one
    // object has no id.
    const QByteArray body = R"([{"stream_id":3},7,{"stream_id":" 12 "},"x",[1],{"name":"no id"},{"stream_id":1}])";
    start(filmsJob(), body);
    const XtreamFromWorker bodyMeta = meta("body");
    // The body fingerprint is taken from the raw bytes, so it is known before any JSON has been
    // parsed.
    const QString bodyFp = QStringLiteral("body:") + workerSha1Hex(body);
    EXPECT_EQ(bodyMeta.fingerprint, bodyFp);
    EXPECT_EQ(bodyMeta.bodyFingerprint, bodyFp);
    // The entries have not been counted yet at this point; -1 keeps that apart from an empty list,
    // which gives 0.
    EXPECT_EQ(bodyMeta.n, -1);
    go();
    const XtreamFromWorker ids = meta("ids");
    EXPECT_EQ(ids.n, 4); // objects only, the one without id counted
    EXPECT_TRUE(ids.fingerprint.startsWith(QStringLiteral("ids:")));
    // The prefix "ids:" has 4 characters and the SHA-1 hex text 40.
    EXPECT_EQ(ids.fingerprint.size(), 44);
    EXPECT_EQ(ids.bodyFingerprint, bodyFp);
}

TEST_F(XtreamJsonJobTest, IdsFingerprintFollowsStoredColumnsNotOrder) {
    const auto fp = [this](const char *body, IptvCategoryKind kind = IptvCategoryKind::vod) {
        return idsOf(body, kind);
    };
    const XtreamFromWorker base = fp(R"([{"stream_id":12,"name":"A"},{"stream_id":5,"name":"B"}])");
    // The entries, the keys within one of them and the type of id 5 differ from the base. The rows
    // stored from both are the same, so the ids fingerprint matches while the one of the raw bytes
    // does not.
    const XtreamFromWorker reordered = fp(R"([{"name":"B","stream_id":"5"},{"stream_id":12,"name":"A"}])");
    EXPECT_EQ(base.fingerprint, reordered.fingerprint);
    EXPECT_NE(base.bodyFingerprint, reordered.bodyFingerprint);
    // What the rows store counts: a title, a category, artwork; ids without
    // a row, or fields that are not stored, do not.
    for (const char *changed : {R"([{"stream_id":12,"name":"A2"},{"stream_id":5,"name":"B"}])",
                                R"([{"stream_id":12,"name":"A","category_id":"3","category_name":"Comedy"},{"stream_id":5,"name":"B"}])",
                                R"([{"stream_id":12,"name":"A","stream_icon":"http://i/a.png"},{"stream_id":5,"name":"B"}])",
                                R"([{"stream_id":12,"name":"A"},{"stream_id":5,"name":"B"},{"stream_id":6,"name":"C"}])"}) {
        SCOPED_TRACE(changed);
        EXPECT_NE(fp(changed).fingerprint, base.fingerprint);
    }
    // "num" is not stored and the third entry has no id, so neither may change the fingerprint.
    EXPECT_EQ(fp(R"([{"stream_id":12,"name":"A","num":1},{"stream_id":5,"name":"B","num":2},{"name":"no id"}])")
                  .fingerprint,
              base.fingerprint);

    // Series are keyed by "series_id"; an empty list hashes the empty text.
    EXPECT_NE(fp(R"([{"series_id":2,"name":"S"}])", IptvCategoryKind::series).fingerprint,
              fp(R"([{"series_id":3,"name":"S"}])", IptvCategoryKind::series).fingerprint);
    const XtreamFromWorker empty = fp("[]", IptvCategoryKind::live);
    EXPECT_EQ(empty.n, 0);
    // With no entries there are no lines to hash, so the result is the hash of empty input after
    // the prefix.
    EXPECT_EQ(empty.fingerprint, QStringLiteral("ids:") + workerSha1Hex(""));
}

TEST_F(XtreamJsonJobTest, StopEndsTheJobWithoutFurtherMessages) {
    start(filmsJob(), filmsBody(10));
    meta("body");
    stop();
    EXPECT_FALSE(next());

    // A stop after the ids meta ends it as well; so does a stop between chunks.
    start(filmsJob(), filmsBody(900));
    meta("body");
    go();
    meta("ids");
    go();
    std::optional<XtreamFromWorker> chunk = next();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->kind, XtreamFromWorker::Kind::sql);
    stop();
    EXPECT_FALSE(next());
}

TEST_F(XtreamJsonJobTest, RowsComeBackInChunksEachAnsweredByGo) {
    // sqlOnly without a sink: the rows come back like any other job's.
    start(filmsJob(), filmsBody(1000));
    meta("body");
    go();
    EXPECT_EQ(meta("ids").n, 1000);
    go();
    std::vector<size_t> sizes;
    // The loop ends when the job closes the exchange; there is no separate end message to wait
    // for.
    while (std::optional<XtreamFromWorker> message = next()) {
        ASSERT_EQ(message->kind, XtreamFromWorker::Kind::sql);
        sizes.push_back(message->rows.size());
        if (sizes.size() == 1) {
            const PackedRow &row = message->rows.front();
            EXPECT_EQ(row.text(QStringLiteral("source_id")), QStringLiteral("src1"));
            EXPECT_EQ(row.text(QStringLiteral("group_name")), QStringLiteral("Drama"));
            EXPECT_TRUE(row.text(QStringLiteral("play_url")).startsWith(QStringLiteral("http://panel.example:8080/movie/")));
        }
        // The worker holds the next chunk back until this answer arrives, so leaving it out would
        // block the loop.
        go();
    }
    // 1000 rows in chunks of at most 400 give 400, 400 and a last one of 200.
    EXPECT_EQ(sizes, (std::vector<size_t>{400, 400, 200}));
}

TEST_F(XtreamJsonJobTest, OnDemandRowsAreThoseOfTheRowMappingInPanelOrder) {
    // Titles beyond Latin-1, empty and missing fields, numbers as text, an
    // entry without an id and one that is no object.
    const QByteArray films = R"([{"stream_id":3,"name":"Caf\u00e9 \u2014 \u6771\u4eac \ud83c\udfac","category_id":"7",)"
                             R"("rating":"7.5","added":"1600000000","container_extension":"mp4"},)"
                             R"({"stream_id":"4","name":"","stream_icon":"http://i/4.png","rating":8},)"
                             R"({"name":"no id"},7,{"stream_id":5,"name":"\u00c5ngstr\u00f6m","category_id":"9"}])";
    const QByteArray shows = R"([{"series_id":11,"name":"Show \u0416","cover":"http://i/s.jpg","plot":"P",)"
                             R"("cast":"A, B","genre":"Drama / Crime","releaseDate":"2001-01-01","rating":"6",)"
                             R"("backdrop_path":["http://i/b.jpg"],"category_id":"7"},{"series_id":12}])";
    for (const auto &[kind, body] : {std::pair{IptvCategoryKind::vod, films}, std::pair{IptvCategoryKind::series, shows}}) {
        XtreamJobParams params = filmsJob();
        params.kind = kind;
        // The mapping needs a source, so one is built with the same id and address as the job's
        // parameters; a difference there would show up in the expected rows.
        IptvSource source(params.sourceId, QStringLiteral("xtream"), IptvSourceType::xtream,
                          DateTime::fromMsSinceEpoch(0, true));
        source.serverUrl = params.serverUrl;
        PackedRows expected;
        // Parsing the whole text at once and mapping entry by entry gives the reference that the
        // worker's sliced reading has to match.
        for (const Json &entry : xtream::mapsFromDecodedList(Json::parse(body.toStdString())))
            xtream::packDecodedRow(source, entry, params.adult, params.names, kind, expected);
        ASSERT_FALSE(expected.empty());

        start(params, body, 9);
        meta("body");
        go();
        meta("ids");
        go();
        PackedRows rows;
        while (std::optional<XtreamFromWorker> message = next()) {
            for (PackedRow &row : message->rows)
                rows.push_back(std::move(row));
            go();
        }
        // Rows are compared as a sequence, so a changed order fails as well as a changed value.
        EXPECT_EQ(rows, expected);
        finish();
    }
}

TEST_F(XtreamJsonJobTest, IdsFingerprintHashesEachRowsColumnsAsUtf8) {
    // Per entry "id<TAB>sha1(name 0x1f value 0x1e ...)", sorted and hashed.
    const QByteArray body = R"([{"stream_id":9,"name":"Caf\u00e9 \u6771\u4eac \ud83c\udfac","rating":"7.5",)"
                            R"("category_id":"7"},{"stream_id":2,"name":"Plain","added":"1600000000"},{"name":"none"}])";
    XtreamJobParams params = filmsJob();
    IptvSource source(params.sourceId, QStringLiteral("xtream"), IptvSourceType::xtream,
                      DateTime::fromMsSinceEpoch(0, true));
    source.serverUrl = params.serverUrl;
    QStringList lines;
    for (const Json &entry : xtream::mapsFromDecodedList(Json::parse(body.toStdString()))) {
        // An entry without an id adds no line to the fingerprint.
        if (!entry.contains("stream_id"))
            continue;
        PackedRows rows;
        ASSERT_TRUE(xtream::packDecodedRow(source, entry, params.adult, params.names, params.kind.value(), rows));
        QCryptographicHash hash(QCryptographicHash::Sha1);
        // The two separator bytes mark where a name and a value end. Without them the pairs "ab",
        // "c" and "a", "bc" would hash alike.
        for (const PackedRow::Entry &column : rows.front().entries()) {
            hash.addData(column.first.toUtf8());
            hash.addData(QByteArrayView("\x1f", 1));
            hash.addData(packedValueText(column.second).toUtf8());
            hash.addData(QByteArrayView("\x1e", 1));
        }
        // A line looks like 9, a tab and 40 hex digits.
        lines.append(QString::number(entry["stream_id"].get<int>()) + QLatin1Char('\t') +
                     QString::fromLatin1(hash.result().toHex()));
    }
    ASSERT_EQ(lines.size(), 2);
    start(params, body, 11);
    meta("body");
    go();
    // The lines are in the body's order, 9 before 2, so the sorting is left to idsFingerprint.
    EXPECT_EQ(meta("ids").fingerprint, xtream::idsFingerprint(lines));
    stop();
}

TEST_F(XtreamJsonJobTest, LargeDumpsGiveTheRowsAndFingerprintOfOnePass) {
    // Enough entries for several ranges packed side by side: titles beyond
    // Latin-1, entries without an id, an element that is no object.
    const auto bodyOf = [](IptvCategoryKind kind, int n) {
        const char *key = kind == IptvCategoryKind::series ? "series_id" : "stream_id";
        Json list = Json::array();
        for (int i = 1; i <= n; ++i) {
            Json entry = {{"name", (i % 7 == 0 ? "T\u00eate \u6771 " : "Title ") + std::to_string(i)},
                          {"category_id", std::to_string(i % 3 + 6)},
                          {"rating", std::to_string(i % 10)},
                          {"stream_icon", "http://i/" + std::to_string(i) + ".png"}};
            // Nine entries, numbers 997 to 8973, stay without an id. The others have it as a
            // number when odd and as text when even.
            if (i % 997 != 0)
                entry[key] = i % 2 ? Json(i) : Json(std::to_string(i));
            list.push_back(entry);
            // The bare 7 is put in after entry 4500, in the middle of the list, where it must not
            // shift or hide the entries around it.
            if (i == n / 2)
                list.push_back(7);
        }
        return QByteArray::fromStdString(list.dump());
    };
    for (const IptvCategoryKind kind : {IptvCategoryKind::vod, IptvCategoryKind::series, IptvCategoryKind::live}) {
        SCOPED_TRACE(int(kind));
        const QByteArray body = bodyOf(kind, 9001);
        XtreamJobParams params = filmsJob();
        params.kind = kind;
        params.adult = {QStringLiteral("8")};
        IptvSource source(params.sourceId, QStringLiteral("xtream"), IptvSourceType::xtream,
                          DateTime::fromMsSinceEpoch(0, true));
        source.serverUrl = params.serverUrl;
        const char *key = kind == IptvCategoryKind::series ? "series_id" : "stream_id";
        PackedRows expected;
        QStringList lines;
        for (const Json &entry : xtream::mapsFromDecodedList(Json::parse(body.toStdString()))) {
            PackedRows rows;
            if (!xtream::packDecodedRow(source, entry, params.adult, params.names, kind, rows))
                continue;
            expected.push_back(rows.front());
            // A row may exist although the entry has no id. It then counts among the expected rows
            // but not in the fingerprint.
            if (!entry.contains(key))
                continue;
            QCryptographicHash hash(QCryptographicHash::Sha1);
            for (const PackedRow::Entry &column : rows.front().entries()) {
                hash.addData(column.first.toUtf8());
                hash.addData(QByteArrayView("\x1f", 1));
                hash.addData(packedValueText(column.second).toUtf8());
                hash.addData(QByteArrayView("\x1e", 1));
            }
            // Text and number ids have to give the same line text, 12 and "12" both being written
            // as 12.
            const Json &id = entry[key];
            lines.append((id.is_string() ? QString::fromStdString(id.get<std::string>())
                                         : QString::number(id.get<int>())) +
                         QLatin1Char('\t') + QString::fromLatin1(hash.result().toHex()));
        }
        // 9001 entries less the nine without an id leave 8992, so this holds whether or not those
        // nine give rows. It guards against comparing two nearly empty lists.
        ASSERT_GT(expected.size(), 8990u);

        start(params, body, 65536);
        meta("body");
        go();
        const XtreamFromWorker ids = meta("ids");
        // The count covers the objects, including those without an id, but not the bare 7.
        EXPECT_EQ(ids.n, 9001);
        EXPECT_EQ(ids.fingerprint, xtream::idsFingerprint(lines));
        go();
        PackedRows rows;
        while (std::optional<XtreamFromWorker> message = next()) {
            for (PackedRow &row : message->rows)
                rows.push_back(std::move(row));
            go();
        }
        EXPECT_EQ(rows, expected);
        finish();
    }
}

// The rows hold values that a careless format would merge or lose: an empty variant, a null
// string, an empty string, and a lone surrogate that has no valid UTF-8 form.
TEST(PackedRowSpillTest, RowsComeBackWithTheirExactValuesAndOtherShapesAreRefused) {
    const QStringList columns{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    const std::vector<PackedRow> rows{
        {{columns[0], QVariant()}, {columns[1], QVariant(QString())}, {columns[2], QStringLiteral("")},
         {columns[3], QStringLiteral("Caf\u00e9")}},
        {{columns[0], QVariant(qint64(-5))}, {columns[1], QVariant(2.5)}, {columns[2], QVariant(7)},
         {columns[3], QVariant(true)}},
        {{columns[0], QString::fromUtf8("\xe6\x9d\xb1 \xf0\x9f\x8e\xac")}, {columns[1], QString(QChar(0xd800))},
         {columns[2], QStringLiteral("plain")}, {columns[3], QVariant(false)}},
    };
    PackedRowSpill spill(columns);
    for (const PackedRow &row : rows)
        EXPECT_TRUE(spill.append(row));
    EXPECT_EQ(spill.size(), 3);
    std::vector<PackedRow> back;
    for (PackedRowSpill::Reader reader(spill); !reader.atEnd();)
        back.push_back(reader.next());
    ASSERT_EQ(back, rows);
    // QString compares a null string equal to an empty one, so the compare above would miss that
    // loss. Types and nullness are therefore checked value by value.
    for (size_t i = 0; i < rows.size(); ++i) {
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QVariant &want = rows[i].entries()[size_t(c)].second;
            const QVariant &got = back[i].entries()[size_t(c)].second;
            EXPECT_EQ(got.typeId(), want.typeId()) << i << ' ' << c;
            if (want.typeId() == QMetaType::QString) {
                EXPECT_EQ(got.toString().isNull(), want.toString().isNull()) << i << ' ' << c;
            }
        }
    }

    // Other keys, another order or a value type it does not keep: refused,
    // and the spill is no longer used.
    for (const PackedRow &odd : {PackedRow{{columns[0], 1}, {columns[1], 2}, {columns[2], 3}},
                                 PackedRow{{columns[1], 1}, {columns[0], 2}, {columns[2], 3}, {columns[3], 4}},
                                 PackedRow{{columns[0], 1}, {columns[1], QByteArray("x")}, {columns[2], 3}, {columns[3], 4}}}) {
        PackedRowSpill other(columns);
        EXPECT_TRUE(other.append(rows[0]));
        // One refused row ends the spill for good: the row kept before it is dropped as well, and
        // a good row is refused afterwards. The caller has to keep the rows some other way from
        // then on.
        EXPECT_FALSE(other.append(odd));
        EXPECT_FALSE(other.usable());
        EXPECT_FALSE(other.append(rows[0]));
        EXPECT_EQ(other.size(), 0);
    }
}

TEST_F(XtreamJsonJobTest, LivePlanSendsItsIndexThenChannelListingAndVariantRows) {
    XtreamJobParams params;
    params.kind = IptvCategoryKind::live;
    params.sourceId = QStringLiteral("src1");
    params.serverUrl = QStringLiteral("http://panel.example");
    params.livePlan = true;
    params.names = {{QStringLiteral("1"), QStringLiteral("News")}};
    const QByteArray body =
        R"([{"stream_id":1,"name":"BBC One HD","category_id":"1"},{"stream_id":2,"name":"BBC One SD","category_id":"1"},)"
        R"({"stream_id":3,"name":"Arte","category_id":"1"},{"name":"no id"}])";
    start(params, body);
    meta("body");
    go();
    // Four objects are counted, although the index text checked below starts with 3 and three
    // channel rows follow; the entry without an id is in neither.
    EXPECT_EQ(meta("ids").n, 4);
    go();
    std::optional<XtreamFromWorker> index = next();
    ASSERT_TRUE(index);
    ASSERT_EQ(index->kind, XtreamFromWorker::Kind::index);
    EXPECT_TRUE(index->text.startsWith(QStringLiteral("3|")));
    // The index is a message of its own and needs its own go before the rows start.
    go();
    std::vector<XtreamFromWorker::Kind> kinds;
    size_t channels = 0;
    while (std::optional<XtreamFromWorker> message = next()) {
        kinds.push_back(message->kind);
        if (message->kind == XtreamFromWorker::Kind::sql)
            channels += message->rows.size();
        go();
    }
    EXPECT_EQ(channels, 3u);
    // The order is part of the contract: channel rows first, then the listing, then the variants.
    EXPECT_EQ(kinds, (std::vector<XtreamFromWorker::Kind>{XtreamFromWorker::Kind::sql, XtreamFromWorker::Kind::listing,
                                                          XtreamFromWorker::Kind::variants}));
}

TEST_F(XtreamJsonJobTest, BrokenBodyFailsAfterTheBodyMeta) {
    // The list breaks off inside its second object. The body meta needs only the bytes and still
    // arrives, so the failure shows up after the go, in place of the ids meta.
    start(filmsJob(), R"([{"stream_id":1},{)");
    meta("body");
    go();
    EXPECT_THROW(next(), DecodeError);
}

class XtreamJsonSinkTest : public XtreamJsonJobTest {
protected:
    // As a member this is in place before a test opens its database, and it goes away only after
    // TearDown has finished the job.
    TempDocuments documents;
};

TEST_F(XtreamJsonSinkTest, SinkModeWritesEveryRowAndSendsNothingBack) {
    // The sink comes with the go after the ids, or with the go of the body
    // (the rows are then written while their ids are packed). 4 500 films
    // make three pack batches.
    QStringList fingerprints;
    // Both rounds use the same database name and source, so the second one replaces the rows of
    // the first.
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "sink with the body's go" : "sink after the ids");
        const QString source = QStringLiteral("src1");
        VodCatalogDb db(QStringLiteral("default"));
        std::unique_ptr<VodStreamingReplace> replace = runTask(db.beginStreamingReplace({}, source));
        std::shared_ptr<VodSqlWriterPort> sink = runTask(replace->ensureSqlWriterSink());
        ASSERT_TRUE(sink);

        start(filmsJob(), filmsBody(4500));
        meta("body");
        // In the early round the worker may write while it is still packing ids, so the writer has
        // to be ready before this go.
        go(early ? sink : nullptr);
        const XtreamFromWorker ids = meta("ids");
        EXPECT_EQ(ids.n, 4500);
        fingerprints.append(ids.fingerprint);
        go(sink);
        // With a sink the rows do not come back as messages, so the next thing to see is the end
        // of the job.
        EXPECT_FALSE(next());
        // The job is finished before the replacement is completed, so no row can still be on its
        // way to the writer.
        finish();
        runTask(replace->finish(QStringLiteral("ids:x"), 4500));
        runTask(replace->close());
        EXPECT_EQ(runTask(db.idsForSource(source)).size(), 4500);
        // In the body's order.
        VodPageQuery query;
        // The films have rising ids in the body. Reading them back by row id and finding rising
        // stream ids shows that the batches were written in order, even if they were packed side
        // by side.
        query.order = VodCatalogOrder::rowid;
        query.sourceId = source;
        // The limit lies above 4500, so one page holds all rows.
        query.limit = 5000;
        const std::vector<MediaItem> items = runTask(db.pageItems(query));
        ASSERT_EQ(items.size(), 4500u);
        for (size_t i = 0; i + 1 < items.size(); ++i)
            ASSERT_LT(items[i].streamId.value_or(QString()).toInt(), items[i + 1].streamId.value_or(QString()).toInt()) << i;
        // Closed here because the next round opens the same database again.
        db.close();
    }
    // The moment at which the sink arrives must not change the fingerprint, or an unchanged
    // catalogue would look new.
    EXPECT_EQ(fingerprints[0], fingerprints[1]);
}

TEST_F(XtreamJsonSinkTest, ClosedWriterFailsTheJob) {
    VodCatalogDb db(QStringLiteral("default"));
    std::unique_ptr<VodStreamingReplace> replace = runTask(db.beginStreamingReplace({}, QStringLiteral("src1")));
    std::shared_ptr<VodSqlWriterPort> sink = runTask(replace->ensureSqlWriterSink());
    ASSERT_TRUE(sink);
    // The replacement is aborted and closed while the test still holds the sink, so the worker
    // gets a writer object whose target no longer takes rows.
    runTask(replace->abort());
    runTask(replace->close());

    start(filmsJob(), filmsBody(500));
    meta("body");
    // No sink is passed yet, so the ids meta still arrives and the failure belongs to the writing
    // step.
    go();
    meta("ids");
    go(sink);
    // The writer's failure must come out of the exchange; a quiet end would look like a catalogue
    // that was written in full.
    EXPECT_ANY_THROW(next());
    db.close();
}

} // namespace

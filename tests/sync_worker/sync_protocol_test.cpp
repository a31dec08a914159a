/*
 * Checks the line format that carries a sync job to a worker and the worker's events back, by
 * decoding hand-built JSON and by comparing encoded output with expected text. The decoding tests
 * for jobs start from one minimal valid object and add, remove or replace fields in it, so an
 * expected message or value can be tied to that change. The event tests compare whole lines byte
 * for byte, which makes key order part of the format. The splitter test feeds raw bytes in uneven
 * pieces, as a pipe may deliver them, and checks what is held back between calls.
 */
#include "sync_worker/sync_protocol.h"

#include "core/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

// The type is overwritten in the JSON after encoding, because a name such as "telnet" has no enum
// value that an IptvSource could be built with.
Json sourceJson(const char *type = "xtream") {
    IptvSource source(QStringLiteral("src-1"), QStringLiteral("Panel"), IptvSourceType::xtream,
                      DateTime::fromMsSinceEpoch(0));
    Json json = source.toJson();
    json["type"] = type;
    return json;
}

// The job that the tests vary. It has no reason, trigger, lists, maps or proxy, so decoding it
// unchanged shows the defaults for all of these.
Json jobJson() {
    Json json = Json::object();
    json["v"] = 1;
    json["t"] = "job";
    json["op"] = "xmltvEpg";
    json["profileId"] = "default";
    json["source"] = sourceJson();
    return json;
}

// A job that decodes gives "(no failure)", which equals none of the expected messages, so the
// comparison fails with readable text. An exception other than DecodeError is not caught here and
// fails the calling test.
QString decodeFailure(const Json &json) {
    try {
        SyncJob::fromJson(json);
    } catch (const DecodeError &error) {
        return error.message();
    }
    return QStringLiteral("(no failure)");
}

} // namespace

TEST(SyncJobTest, ReasonFallsBackToManual) {
    for (const char *reason : {"", "idle", "nonsense"}) {
        Json json = jobJson();
        // The empty string means that the key is left out altogether, so the first round tests an
        // absent reason and not an empty one.
        if (*reason)
            json["reason"] = reason;
        // Of the three values just "idle" names a reason; the absent one and "nonsense" both have
        // to give manual.
        const SyncReason expected =
            std::string_view(reason) == "idle" ? SyncReason::idle : SyncReason::manual;
        EXPECT_EQ(SyncJob::fromJson(json).reason, expected) << reason;
    }
}

TEST(SyncJobTest, UnreadableJobsFailWithTheirReason) {
    // A missing op is reported like an unknown one with an empty name, so the expected message
    // ends right after the colon and space.
    Json noOp = jobJson();
    noOp.erase("op");
    EXPECT_EQ(decodeFailure(noOp), QStringLiteral("Unknown SyncOp: "));

    Json badOp = jobJson();
    badOp["op"] = "xtreamSeries";
    EXPECT_EQ(decodeFailure(badOp), QStringLiteral("Unknown SyncOp: xtreamSeries"));

    // The missing source is named first, even beside a wrong op.
    Json noSource = badOp;
    noSource.erase("source");
    EXPECT_EQ(decodeFailure(noSource), QStringLiteral("SyncJob missing source"));
    Json arraySource = jobJson();
    // An array where the source object belongs is reported as a missing source, not as a source of
    // the wrong type.
    arraySource["source"] = Json::array();
    EXPECT_EQ(decodeFailure(arraySource), QStringLiteral("SyncJob missing source"));

    Json badType = jobJson();
    // The source is an object this time, so decoding gets past the missing-source check and fails
    // on the type inside it.
    badType["source"] = sourceJson("telnet");
    EXPECT_EQ(decodeFailure(badType), QStringLiteral("Unknown IPTV source type: telnet"));
}

TEST(SyncJobTest, ListsAndMapsReadLeniently) {
    Json json = jobJson();
    // Entries are trimmed, blank ones are dropped and the number is turned into text, so these
    // four entries become two: the address without its spaces, and "5".
    json["epgUrls"] = Json::parse(R"(["  http://a.example/g.xml  ", "", 5, "   "])");
    // A bare string is not taken as a list of one; the field reads as an empty list. The array
    // given for the map preferredLiveQualities is likewise read as empty.
    json["warmEpgUrls"] = "http://a.example/g.xml";
    json["epgDisplayNames"] = Json::parse(R"({"bbc.uk": "BBC One", "n": 7, "t": true})");
    json["preferredLiveQualities"] = Json::array({1, 2});
    // Entries that are not objects are dropped without an error, which leaves one category of
    // three, and its numeric id 3 becomes the text "3".
    json["liveCategories"] = Json::parse(R"([{"id": 3, "name": "News", "kind": "live"}, "junk", 4])");
    json["trigger"] = 12;
    const SyncJob job = SyncJob::fromJson(json);
    EXPECT_EQ(job.epgUrls, QStringList({QStringLiteral("http://a.example/g.xml"), QStringLiteral("5")}));
    EXPECT_TRUE(job.warmEpgUrls.isEmpty());
    EXPECT_EQ(job.epgDisplayNames.value(QStringLiteral("bbc.uk")), QStringLiteral("BBC One"));
    EXPECT_EQ(job.epgDisplayNames.value(QStringLiteral("n")), QStringLiteral("7"));
    EXPECT_EQ(job.epgDisplayNames.value(QStringLiteral("t")), QStringLiteral("true"));
    EXPECT_TRUE(job.preferredLiveQualities.isEmpty());
    // This stops the test if the list is empty, since the next line indexes into it.
    ASSERT_EQ(job.liveCategories.size(), 1u);
    EXPECT_EQ(job.liveCategories[0].id, QStringLiteral("3"));
    EXPECT_EQ(job.trigger, QStringLiteral("12"));
}

TEST(SyncJobTest, BareJobEncodesSixKeys) {
    const SyncJob job = SyncJob::fromJson(jobJson());
    const Json encoded = job.toJson();
    // The keys are collected in iteration order, so the comparison below fixes their order as well
    // as the set. It also shows that unset lists, maps, trigger and proxy are left out, while the
    // defaulted reason is written.
    std::vector<std::string> keys;
    for (auto it = encoded.begin(); it != encoded.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "t", "op", "reason", "profileId", "source"}));
    EXPECT_EQ(encoded["reason"], "manual");
    // The reader splits its input at line ends, so a job has to be one line with a single newline,
    // at its end.
    const QByteArray line = job.toLine();
    EXPECT_TRUE(line.endsWith('\n'));
    EXPECT_EQ(line.count('\n'), 1);
    // An indented dump would put a space after each key's colon. The check relies on no value in
    // this job containing a colon followed by a space.
    EXPECT_FALSE(line.contains(": ")) << "compact form";
}

TEST(SyncJobTest, FullJobRoundTrips) {
    SyncJob job;
    job.op = SyncOp::xtreamLive;
    job.reason = SyncReason::deep;
    job.profileId = QStringLiteral("kids");
    job.source = IptvSource::fromJson(sourceJson());
    job.source.username = QStringLiteral("alice");
    job.source.password = QStringLiteral("hunter22");
    job.trigger = QStringLiteral("startup");
    // Given as b before a, so that the sorted order expected below differs from the order written
    // here.
    job.epgDisplayNames = {{QStringLiteral("b"), QStringLiteral("B")},
                           {QStringLiteral("a"), QStringLiteral("A")}};
    job.preferredLiveQualities = {{QStringLiteral("src-1|news"), QStringLiteral("17")}};
    IptvCategory news;
    news.id = QStringLiteral("9");
    news.name = QStringLiteral("News");
    job.liveCategories = {news};
    // The lists take file paths as well as addresses, and the same path stands in both lists to
    // show that they are kept apart.
    job.epgUrls = {QStringLiteral("http://g.example/1.xml"), QStringLiteral("/srv/guide.xml")};
    job.warmEpgUrls = {QStringLiteral("/srv/guide.xml")};
    ProxySettings proxy;
    proxy.enabled = true;
    proxy.host = QStringLiteral("proxy.lan");
    proxy.password = QStringLiteral("proxy-secret");
    job.proxy = proxy;

    // The job goes through its real line and not just through toJson(). The newline at the end is
    // whitespace to the JSON parser.
    const Json parsed = Json::parse(job.toLine().toStdString());
    EXPECT_EQ(parsed["epgDisplayNames"].dump(), R"({"a":"A","b":"B"})") << "sorted keys";
    const SyncJob back = SyncJob::fromJson(parsed);
    EXPECT_EQ(back.op, SyncOp::xtreamLive);
    EXPECT_EQ(back.reason, SyncReason::deep);
    EXPECT_EQ(back.profileId, job.profileId);
    EXPECT_EQ(back.source.password, job.source.password);
    EXPECT_EQ(back.trigger, job.trigger);
    EXPECT_EQ(back.epgDisplayNames, job.epgDisplayNames);
    EXPECT_EQ(back.preferredLiveQualities, job.preferredLiveQualities);
    ASSERT_EQ(back.liveCategories.size(), 1u);
    EXPECT_EQ(back.liveCategories[0].name, QStringLiteral("News"));
    EXPECT_EQ(back.epgUrls, job.epgUrls);
    EXPECT_EQ(back.warmEpgUrls, job.warmEpgUrls);
    ASSERT_TRUE(back.proxy);
    EXPECT_EQ(back.proxy->host, QStringLiteral("proxy.lan"));
    // The key is the op name, a colon and the source id, here "xtreamLive" and "src-1". The
    // scheduler tests use keys of the same form.
    EXPECT_EQ(back.schedulerKey(), QStringLiteral("xtreamLive:src-1"));
    // Both passwords have to be listed, the source's and the proxy's, although they come from
    // different parts of the job.
    EXPECT_TRUE(back.secrets().contains(QStringLiteral("hunter22")));
    EXPECT_TRUE(back.secrets().contains(QStringLiteral("proxy-secret")));
}

// The printed form carries the enum's name in front, unlike the bare "xmltvEpg" that stands in a
// job's JSON.
TEST(SyncEnumTest, PrintedForms) {
    EXPECT_EQ(syncOpText(SyncOp::xmltvEpg), QStringLiteral("SyncOp.xmltvEpg"));
    EXPECT_EQ(syncReasonText(SyncReason::rebuild), QStringLiteral("SyncReason.rebuild"));
}

TEST(SyncEventTest, EncodedForms) {
    struct Case {
        SyncEvent event;
        const char *line;
    };
    // Unknown counts are left out of a progress line, but finalized is written even when false. A
    // done line likewise keeps skipped, sqlCount and written at false or 0, and has fingerprints
    // just when they were given.
    const Case cases[] = {
        {SyncEvent::hello(), R"({"v":1,"t":"hello"})"},
        {SyncEvent::progress(QStringLiteral("live"), QStringLiteral("fetching")),
         R"({"v":1,"t":"progress","phase":"live","status":"fetching","finalized":false})"},
        {SyncEvent::progress(QStringLiteral("vod"), QStringLiteral("saved"), 10, 12, true),
         R"({"v":1,"t":"progress","phase":"vod","status":"saved","committed":10,"total":12,"finalized":true})"},
        {SyncEvent::done(true, 0), R"({"v":1,"t":"done","skipped":true,"sqlCount":0,"written":false})"},
        {SyncEvent::done(false, 5, QStringLiteral("body:ab"), QStringLiteral("ids:cd"), true),
         R"({"v":1,"t":"done","skipped":false,"sqlCount":5,"fingerprint":"body:ab","indexFingerprint":"ids:cd","written":true})"},
        {SyncEvent::failure(QStringLiteral("boom")), R"({"v":1,"t":"error","error":"boom"})"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.event.toLine(), QByteArray(c.line) + '\n');
        // Decoding the expected text and encoding it again has to give the same bytes, so a field
        // that is written but not read back shows up here.
        const SyncEvent back = SyncEvent::fromJson(Json::parse(c.line));
        EXPECT_EQ(back.toLine(), c.event.toLine());
    }
    // Empty fingerprints are left out and come back as none.
    const SyncEvent done = SyncEvent::fromJson(SyncEvent::done(false, 3).toJson());
    EXPECT_FALSE(done.fingerprint);
    EXPECT_FALSE(done.indexFingerprint);
    EXPECT_EQ(done.result(), (SyncJobResult{false, 3, false}));

    // A guide job's failed feeds travel with its end.
    SyncEvent failed = SyncEvent::done(false, 0);
    failed.failedFeeds =
        QMap<QString, QString>{{QStringLiteral("http://a/g.xml"), QStringLiteral("URL returned 404")}};
    const QByteArray line = failed.toLine();
    // The failed feeds come last, after written, and the done lines in the table above have no
    // such key because none were set.
    EXPECT_EQ(line, QByteArray(R"({"v":1,"t":"done","skipped":false,"sqlCount":0,"written":false,)"
                               R"("failedFeeds":{"http://a/g.xml":"URL returned 404"}})") +
                        '\n');
    EXPECT_EQ(SyncEvent::fromJson(Json::parse(line.trimmed().toStdString())).result().failedFeeds,
              failed.failedFeeds);
    // An array is refused here with an error, whereas a job quietly reads a map field of the wrong
    // kind as empty.
    EXPECT_THROW(SyncEvent::fromJson(Json::parse(R"({"t":"done","failedFeeds":["x"]})")), DecodeError);
}

TEST(SyncEventTest, ReadsNumbersAndRefusesWrongKinds) {
    // Fractions are cut towards zero: 7.9 gives 7 and -2.5 gives -2, where rounding down would
    // give -3.
    const SyncEvent cut =
        SyncEvent::fromJson(Json::parse(R"({"t":"progress","committed":7.9,"total":-2.5})"));
    EXPECT_EQ(cut.committed, 7);
    EXPECT_EQ(cut.total, -2);
    // An event without a kind still decodes; its t is just empty, so it is up to the caller to
    // check it.
    EXPECT_EQ(SyncEvent::fromJson(Json::object()).t, QString());
    // Each line has one field of the wrong kind: text for a number, a number for a boolean, a
    // number for text and an array for text. Events do not convert such values, though jobs turn
    // numbers into text.
    for (const char *bad : {R"({"t":"progress","committed":"3"})", R"({"t":"done","skipped":1})",
                            R"({"t":"error","error":5})", R"({"t":"progress","phase":["live"]})"}) {
        EXPECT_THROW(SyncEvent::fromJson(Json::parse(bad)), DecodeError) << bad;
    }
    // Absent outcome fields read as false and 0.
    EXPECT_EQ(SyncEvent::fromJson(Json::parse(R"({"t":"done"})")).result(), SyncJobResult{});
}

TEST(SyncLineSplitterTest, SplitsAtEveryLineEndAcrossPieces) {
    SyncLineSplitter splitter;
    QStringList lines;
    // "é" split across two pieces; CR, CR LF and LF endings; blank lines.
    lines << splitter.feed(QByteArray("  one \r\ntw"));
    // The "tw" held back from the first piece is completed here and ended by a lone CR. The last
    // byte is the first half of "é" and has to wait for the next piece.
    lines << splitter.feed(QByteArray("o\rthr\xc3"));
    // The first byte completes "é". The empty line and the line of spaces give nothing, and "four"
    // is held back because no line end follows it.
    lines << splitter.feed(QByteArray("\xa9\n\n   \nfour"));
    EXPECT_EQ(lines, QStringList({QStringLiteral("one"), QStringLiteral("two")})
                         << QString::fromUtf8("thré"));
    // The unfinished last line comes out here, so a caller that leaves out finish() would lose it.
    EXPECT_EQ(splitter.finish(), QStringList{QStringLiteral("four")});
    EXPECT_FALSE(splitter.hasError());

    SyncLineSplitter bad;
    // The bytes ff and fe cannot occur in UTF-8, so the error shows without a call to finish().
    bad.feed(QByteArray("ok\n\xff\xfe\n"));
    EXPECT_TRUE(bad.hasError());
    SyncLineSplitter truncated;
    // These are the first two bytes of a three-byte character, which a later piece could still
    // complete. finish() says that none will come, and the error is checked after it.
    truncated.feed(QByteArray("\xe2\x82"));
    truncated.finish();
    EXPECT_TRUE(truncated.hasError());
}

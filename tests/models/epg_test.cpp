/*
 * Pins down the rules for live TV guide data: category decoding, programme timing, reminders, and
 * the choice of guide source. Times come in as ISO text, are compared as instants and are written
 * as UTC, so the expected JSON does not depend on the machine's time zone. Reminders are built
 * from programmes and take their id from the programme's key, and the notification id in turn
 * follows from that id. The guide tests cover both directions, from a chosen input to saved fields
 * and from saved fields back to an input, and then the address that results.
 */
#include "core/errors.h"
#include "models/epg_program.h"
#include "models/iptv_category.h"
#include "models/iptv_source.h"
#include "models/live_epg.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

// The parse result is dereferenced unchecked, so the text must be valid ISO, and it needs a Z or
// an offset to name a fixed instant.
DateTime utc(const char *text) { return *DateTime::parseIso(QString::fromLatin1(text)); }

EpgProgram program(const char *start, const char *end) {
    EpgProgram p;
    p.channelId = QStringLiteral("ch.1");
    p.title = QStringLiteral("News");
    p.start = utc(start);
    p.end = utc(end);
    return p;
}

} // namespace

TEST(IptvCategory, AdultMarkers) {
    // Each key has its own accepted forms, so they cannot share one truth test: the number 1 marks
    // isAdult, is_adult and censored but not adult, and the text "1" marks censored alone.
    const std::pair<const char *, bool> cases[] = {
        {R"({"isAdult":true})", true},   {R"({"isAdult":1})", true},       {R"({"isAdult":"1"})", false},
        {R"({"adult":true})", true},     {R"({"adult":1})", false},        {R"({"is_adult":1})", true},
        {R"({"is_adult":"1"})", false},  {R"({"censored":"1"})", true},    {R"({"censored":1})", true},
        {R"({"censored":true})", true},  {R"({"censored":"true"})", false}, {"{}", false},
    };
    for (const auto &[extra, adult] : cases) {
        SCOPED_TRACE(extra);
        Json j = Json::parse(extra);
        // Kind has to be filled in because decoding throws without it, which would hide the result
        // for the marker.
        j["id"] = "1";
        j["name"] = "N";
        j["kind"] = "live";
        EXPECT_EQ(IptvCategory::fromJson(j).isAdult, adult);
    }
}

TEST(IptvCategory, TextFormsKindsAndJson) {
    const IptvCategory c = IptvCategory::fromJson(Json::parse(R"({"id":12,"kind":"vod","parentId":3})"));
    EXPECT_EQ(c.id, QStringLiteral("12"));
    // A missing name does not fail; it becomes the literal text "null". Numbers for id and
    // parentId are turned into text as well.
    EXPECT_EQ(c.name, QStringLiteral("null"));
    EXPECT_EQ(c.kind, IptvCategoryKind::vod);
    EXPECT_EQ(c.parentId, QStringLiteral("3"));
    EXPECT_FALSE(c.sourceId.has_value());
    EXPECT_EQ(c.toJson().dump(), R"({"id":"12","name":"null","kind":"vod","parentId":"3"})");

    IptvCategory full = c;
    full.sourceId = QStringLiteral("s");
    full.isAdult = true;
    full.parentId.reset();
    // An unset parentId is still written, as null, while the dump above shows that an unset
    // sourceId and a false isAdult are left out.
    EXPECT_EQ(full.toJson().dump(), R"({"id":"12","name":"null","kind":"vod","parentId":null,"sourceId":"s","isAdult":true})");
    EXPECT_EQ(IptvCategory::fromJson(full.toJson()).toJson(), full.toJson());

    // Kind has no fallback: a missing one, one in the wrong case and an unknown one all throw.
    for (const char *bad : {R"({"id":"1","name":"n"})", R"({"id":"1","kind":"Live"})", R"({"kind":"film"})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(IptvCategory::fromJson(Json::parse(bad)), DecodeError);
    }
}

TEST(EpgProgram, AiringAndProgress) {
    const EpgProgram p = program("2024-01-01T10:00:00Z", "2024-01-01T11:00:00Z");
    // The interval is half-open: the start instant belongs to the programme and the end instant
    // does not, so back-to-back programmes never both air.
    EXPECT_TRUE(p.isAiringAt(utc("2024-01-01T10:00:00Z")));
    EXPECT_FALSE(p.isAiringAt(utc("2024-01-01T11:00:00Z")));
    EXPECT_FALSE(p.isAiringAt(utc("2024-01-01T09:59:59.999Z")));
    // 15 of 60 minutes gives 0.25. Outside the airing interval the progress is 0, so at the end
    // instant it drops to 0 instead of reaching 1.
    EXPECT_DOUBLE_EQ(p.progressAt(utc("2024-01-01T10:15:00Z")), 0.25);
    EXPECT_DOUBLE_EQ(p.progressAt(utc("2024-01-01T11:00:00Z")), 0.0);
    EXPECT_DOUBLE_EQ(p.progressAt(utc("2024-01-01T09:00:00Z")), 0.0);
    EXPECT_EQ(p.duration(), std::chrono::hours(1));

    // With equal start and end there is no length to divide by, and the result must be 0 rather
    // than NaN.
    const EpgProgram empty = program("2024-01-01T10:00:00Z", "2024-01-01T10:00:00Z");
    EXPECT_DOUBLE_EQ(empty.progressAt(utc("2024-01-01T10:00:00Z")), 0.0);
    // Shorter than a millisecond counts as no length.
    const EpgProgram tiny = program("2024-01-01T10:00:00.000000Z", "2024-01-01T10:00:00.000500Z");
    EXPECT_DOUBLE_EQ(tiny.progressAt(utc("2024-01-01T10:00:00.000100Z")), 0.0);
}

TEST(EpgProgram, ClockTextsAndJson) {
    EpgProgram p;
    p.title = QStringLiteral("Morning");
    // These texts carry no zone and are read as local time, so the expected clock texts hold in
    // whatever zone the test runs.
    p.start = *DateTime::parseIso(u"2024-06-01T09:05:00");
    p.end = *DateTime::parseIso(u"2024-06-01T10:30:00");
    EXPECT_EQ(EpgProgram::clockOf(p.start), QStringLiteral("09:05"));
    EXPECT_EQ(p.timeWindow(), QStringLiteral("09:05\u201310:30"));
    // UTC inputs are shown in local time.
    EXPECT_EQ(EpgProgram::clockOf(p.start.toUtc()), QStringLiteral("09:05"));

    EpgProgram q = program("2024-01-01T10:00:00Z", "2024-01-01T11:00:00Z");
    // Start is now held in local time and end in UTC, yet both must come out with a Z.
    q.start = q.start.toLocal();
    EXPECT_EQ(q.toJson().dump(), R"({"channelId":"ch.1","title":"News","start":"2024-01-01T10:00:00.000Z",)"
                                 R"("end":"2024-01-01T11:00:00.000Z","hasArchive":false})");
    q.description = QStringLiteral("d");
    q.imageUrl = QStringLiteral("i");
    q.catchupId = QStringLiteral("c");
    q.hasArchive = true;
    EXPECT_EQ(q.toJson().dump(), R"({"channelId":"ch.1","title":"News","start":"2024-01-01T10:00:00.000Z",)"
                                 R"("end":"2024-01-01T11:00:00.000Z","description":"d","imageUrl":"i",)"
                                 R"("catchupId":"c","hasArchive":true})");
}

TEST(EpgReminder, KeysAndJson) {
    EpgProgram p = program("2024-01-01T10:00:00Z", "2024-01-01T11:00:00Z");
    p.description = QStringLiteral("Headlines");
    const QString key = EpgProgram::reminderKey(QStringLiteral("live:1"), p);
    // The middle part is the start in milliseconds since the epoch: 2024-01-01T10:00:00Z is
    // 1704103200 seconds, hence 1704103200000.
    EXPECT_EQ(key, QStringLiteral("live:1|1704103200000|News"));
    // The key names the instant, not the zone it is held in.
    EpgProgram local = p;
    local.start = p.start.toLocal();
    EXPECT_EQ(EpgProgram::reminderKey(QStringLiteral("live:1"), local), key);

    const EpgReminder r = EpgReminder::fromProgram(QStringLiteral("Channel"), QStringLiteral("live:1"), p);
    EXPECT_EQ(r.id, key);
    EXPECT_EQ(r.epgChannelId, QStringLiteral("ch.1"));
    EXPECT_EQ(r.description, QStringLiteral("Headlines"));
    const std::string text = r.toJson().dump();
    EXPECT_EQ(text, R"({"id":"live:1|1704103200000|News","mediaItemId":"live:1","channelTitle":"Channel",)"
                    R"("programTitle":"News","start":"2024-01-01T10:00:00.000Z","epgChannelId":"ch.1",)"
                    R"("description":"Headlines"})");
    // Comparing the dumped text also catches a change in key order or time format, which stored
    // reminders would show.
    EXPECT_EQ(EpgReminder::fromJson(Json::parse(text)).toJson().dump(), text);

    // Start is the one field a reminder cannot lack. 12:00 at +02:00 becomes 10:00 UTC, and the
    // missing id decodes to an empty text.
    const EpgReminder sparse = EpgReminder::fromJson(Json::parse(R"({"start":"2024-01-01T12:00:00+02:00"})"));
    EXPECT_EQ(sparse.id, QString());
    EXPECT_FALSE(sparse.description.has_value());
    EXPECT_TRUE(sparse.start.isUtc());
    EXPECT_EQ(sparse.start, utc("2024-01-01T10:00:00Z"));
    // A local start is turned to UTC.
    EXPECT_TRUE(EpgReminder::fromJson(Json::parse(R"({"start":"2024-01-01T12:00:00"})")).start.isUtc());

    // Start must be text that parses as a time. Optional fields may be absent, but a present id or
    // description of the wrong type throws instead of being ignored.
    for (const char *bad : {"{}", R"({"start":null})", R"({"start":5})", R"({"start":"noon"})",
                            R"({"start":"2024-01-01T12:00:00Z","id":5})",
                            R"({"start":"2024-01-01T12:00:00Z","description":[]})"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(EpgReminder::fromJson(Json::parse(bad)), DecodeError);
    }

    // Stable, non-negative notification ids.
    EXPECT_EQ(r.notificationId(), EpgReminder::fromJson(r.toJson()).notificationId());
    EXPECT_GE(r.notificationId(), 0);
    // The fixed value guards ids across runs and builds. The mask clears the sign bit, turning
    // 0xe40c292c into 0x640c292c, which fits a non-negative 32-bit integer.
    EXPECT_EQ(EpgReminder{QStringLiteral("a")}.notificationId(), std::int32_t(0xe40c292cu & 0x7fffffffu));
    EXPECT_NE(EpgReminder{QStringLiteral("a")}.notificationId(), EpgReminder{QStringLiteral("b")}.notificationId());
}

TEST(LiveEpg, SaveFieldsTable) {
    struct Case {
        LiveEpgInput input;
        bool enabled;
        const char *sourceId;
        const char *url;
    };
    // All rows get the same source x1 and the same typed address. Off keeps both, so switching the
    // guide off loses nothing; the other choices clear whatever they do not use. The address is
    // stored here with its spaces.
    const Case cases[] = {
        {LiveEpgInput::off, false, "x1", " http://typed "},
        {LiveEpgInput::provider, true, "", ""},
        {LiveEpgInput::urlOrFile, true, "", " http://typed "},
        {LiveEpgInput::attached, true, "x1", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.input));
        const auto f = liveEpgSaveFields(QStringLiteral("x1"), c.input, QStringLiteral(" http://typed "));
        EXPECT_EQ(f.epgEnabled, c.enabled);
        EXPECT_EQ(f.epgSourceId, QLatin1String(c.sourceId));
        EXPECT_EQ(f.epgUrl, QLatin1String(c.url));
    }
    // Trimming happens in the OrNull accessors: two spaces become no value, and " u " becomes "u".
    const auto off = liveEpgSaveFields(std::nullopt, LiveEpgInput::off, QStringLiteral("  "));
    EXPECT_EQ(off.epgSourceId, QString());
    EXPECT_FALSE(off.epgSourceIdOrNull().has_value());
    EXPECT_FALSE(off.epgUrlOrNull().has_value());
    EXPECT_EQ(liveEpgSaveFields(std::nullopt, LiveEpgInput::urlOrFile, QStringLiteral(" u ")).epgUrlOrNull(),
              QStringLiteral("u"));
}

TEST(LiveEpg, InputFromFieldsAndGuideAddress) {
    const auto s = [](const char *t) { return t ? std::optional<QString>(QString::fromLatin1(t)) : std::nullopt; };
    // The checks have an order: disabled wins over everything, then a non-blank source id, then a
    // non-blank address, and with neither the provider's guide is used.
    EXPECT_EQ(liveEpgInputFromFields(false, s("http://g"), s("x1")), LiveEpgInput::off);
    EXPECT_EQ(liveEpgInputFromFields(true, s("  "), s("  ")), LiveEpgInput::provider);
    EXPECT_EQ(liveEpgInputFromFields(true, std::nullopt, std::nullopt), LiveEpgInput::provider);
    EXPECT_EQ(liveEpgInputFromFields(true, s("http://g"), s("x1")), LiveEpgInput::attached);
    EXPECT_EQ(liveEpgInputFromFields(true, s("http://g"), s(" ")), LiveEpgInput::urlOrFile);

    IptvSource src(QStringLiteral("s"), QStringLiteral("S"), IptvSourceType::m3u, DateTime());
    // An attached address is ignored until the source has an epgSourceId, so here there is no
    // guide at all and two lines on its own address wins.
    EXPECT_FALSE(xmltvUrlForLiveSource(src, s("http://attached")).has_value());
    src.epgUrl = QStringLiteral(" http://own ");
    EXPECT_EQ(xmltvUrlForLiveSource(src, s("http://attached")), QStringLiteral("http://own"));
    src.epgSourceId = QStringLiteral("x1");
    EXPECT_EQ(xmltvUrlForLiveSource(src, s(" http://attached ")), QStringLiteral("http://attached"));
    // A missing or blank attached address falls back to the source's own one, although epgSourceId
    // is still set.
    EXPECT_EQ(xmltvUrlForLiveSource(src, std::nullopt), QStringLiteral("http://own"));
    EXPECT_EQ(xmltvUrlForLiveSource(src, s("  ")), QStringLiteral("http://own"));
    EXPECT_EQ(kLiveEpgInputNames.qualifiedName(LiveEpgInput::urlOrFile), QStringLiteral("LiveEpgInput.urlOrFile"));
}

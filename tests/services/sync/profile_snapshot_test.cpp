/*
 * Checks how a profile snapshot is read from JSON, merged with another copy, cut down for the wire
 * and hashed. Small helpers turn literals into times, sections and whole snapshots, so a test can
 * state both sides of a case as text and compare the result as JSON or compact text. A snapshot
 * holds an ordered list of named sections, each with its own time, beside a header with a separate
 * time, and the merge cases vary the two independently. The tests share no state and can run in
 * any order.
 */
#include "services/sync/profile_snapshot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

// Malformed text throws here, so the input that is not JSON goes to ProfileSnapshot::decode as a
// plain string instead.
Json J(const char *text) { return Json::parse(text); }

// The text must be a valid ISO time, because the parse result is dereferenced without a check.
DateTime at(const char *iso) { return *DateTime::parseIso(QString::fromLatin1(iso)); }

// The header time given here is independent of the section times. The profile id is fixed, so two
// snapshots built this way describe the same profile and can be merged.
ProfileSnapshot snap(const char *updatedAt, SnapshotSections sections, const char *name = "Mine",
                     const char *device = "dev-a") {
    ProfileSnapshot s;
    s.profileId = QStringLiteral("default");
    s.profileName = QString::fromLatin1(name);
    s.deviceId = QString::fromLatin1(device);
    s.updatedAt = at(updatedAt);
    s.sections = std::move(sections);
    return s;
}

std::pair<QString, SnapshotSection> sec(const char *name, const char *time, Json data) {
    return {QString::fromLatin1(name), SnapshotSection::of(at(time), std::move(data))};
}

// A missing section yields a marker string rather than null, so it cannot be confused with a
// section that is present but holds null data.
Json dataOf(const ProfileSnapshot &s, const char *name) {
    const SnapshotSection *section = s.section(QString::fromLatin1(name));
    return section ? section->value() : Json("<absent>");
}

} // namespace

// A field of the wrong type makes the whole document unreadable, while text that merely fails to
// parse as a time does not: updatedAt 5 is refused, updatedAt "never" is accepted. The schema must
// be a number below 2, so 0 and 1.9 pass but 2 and the string "1" do not. A profile id of blanks
// counts as missing.
TEST(ProfileSnapshotDocument, DecodeTable) {
    struct Case {
        const char *doc;
        bool readable;
    };
    const Case cases[] = {
        {R"({"profileId":"p","schema":2})", false},
        {R"({"profileId":"p","schema":"1"})", false},
        {R"({"profileId":"   "})", false},
        {R"({"schema":1})", false},
        {R"({"profileId":7})", false},
        {R"({"profileId":"p","profileName":3})", false},
        {R"({"profileId":"p","deviceId":[]})", false},
        {R"({"profileId":"p","updatedAt":5})", false},
        {R"({"profileId":"p","avatarUpdatedAt":true})", false},
        {R"({"profileId":"p","sections":{"a":{"updatedAt":1}}})", false},
        {R"({"profileId":"p","schema":0})", true},
        {R"({"profileId":"p","schema":1.9})", true},
        {R"({"profileId":"p","updatedAt":"never"})", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProfileSnapshot::tryFromJson(J(c.doc)).has_value(), c.readable) << c.doc;
    // Decoding from text reports a syntax error, or a root that is not an object, as an empty
    // result and does not throw.
    EXPECT_FALSE(ProfileSnapshot::decode(QStringLiteral("{not json")));
    EXPECT_FALSE(ProfileSnapshot::decode(QStringLiteral("[1]")));
}

// Unlike a time of the wrong type, a missing or unparsable section time drops just that section.
// Of the five sections, b has no time, d has an unreadable one and e is not an object, which
// leaves a and c. Section c has a time but no data, so it stays with null as its value.
TEST(ProfileSnapshotDocument, DefaultsSectionsAndAvatar) {
    const auto s = ProfileSnapshot::tryFromJson(J(R"({"profileId":"  p1 ","sections":{
        "a":{"updatedAt":"2024-01-02T03:04:05.000Z","data":[1]},
        "b":{"data":[2]},
        "c":{"updatedAt":"2024-01-02T03:04:05.000Z"},
        "d":{"updatedAt":"garbage","data":1},
        "e":5},
        "avatarPhoto":"abc"})"));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->schema, 1);
    EXPECT_EQ(s->profileId, "p1");
    EXPECT_EQ(s->profileName, "Profile");
    EXPECT_EQ(s->deviceId, "");
    // A missing header time becomes the default DateTime, not an error.
    EXPECT_EQ(s->updatedAt, DateTime());
    ASSERT_EQ(s->sections.size(), 2u);
    EXPECT_EQ(s->sections[0].first, "a");
    EXPECT_EQ(s->sections[1].first, "c");
    EXPECT_TRUE(s->sections[1].second.value().is_null());
    // A photo without its time is ignored; a numeric photo with a time is a removal.
    EXPECT_FALSE(s->avatarPhoto);
    EXPECT_FALSE(s->avatarUpdatedAt);
    const auto removed = ProfileSnapshot::tryFromJson(
        J(R"({"profileId":"p","avatarUpdatedAt":"2024-05-01T00:00:00Z","avatarPhoto":12})"));
    ASSERT_TRUE(removed);
    // The empty string stands for a removed photo and must stay distinct from an unset optional,
    // which says nothing about the avatar.
    EXPECT_EQ(removed->avatarPhoto, "");
    EXPECT_EQ(removed->avatarUpdatedAt, at("2024-05-01T00:00:00Z"));
}

TEST(ProfileSnapshotDocument, WritesKeysInOrderAndRoundTrips) {
    // The header time carries one microsecond to show both output forms: six fractional digits
    // when microseconds are present, three when they are zero, as in the section time.
    ProfileSnapshot s = snap("2024-01-01T00:00:00.000001Z", {sec("sources", "2024-01-01T00:00:00Z", J("[]"))});
    EXPECT_EQ(compactJson(s.toJson()),
              R"({"schema":1,"profileId":"default","profileName":"Mine","deviceId":"dev-a",)"
              R"("updatedAt":"2024-01-01T00:00:00.000001Z","sections":{"sources":)"
              R"({"updatedAt":"2024-01-01T00:00:00.000Z","data":[]}}})");
    // Only the time is set, without a photo. The writer then emits an empty avatarPhoto, which
    // reads back as a removal; without the time, neither avatar key appears in the text above.
    s.avatarUpdatedAt = at("2024-02-01T00:00:00Z");
    const Json j = s.toJson();
    EXPECT_EQ(j.at("avatarPhoto"), "");
    const auto back = ProfileSnapshot::tryFromJson(j);
    ASSERT_TRUE(back);
    // Comparing compact text rather than values also checks the key order.
    EXPECT_EQ(compactJson(back->toJson()), compactJson(j));
}

TEST(HistorySyncData, TombstonesAndWireForms) {
    // A bare array is the form without tombstones. Entries that are not objects are dropped on
    // reading, and the output stays an array as long as nothing is marked as deleted.
    const HistorySyncData bare = HistorySyncData::parse(J(R"([{"id":"a"},3,"x",{"id":"b"}])"));
    EXPECT_EQ(bare.items.size(), 2u);
    EXPECT_TRUE(bare.deleted.isEmpty());
    EXPECT_TRUE(bare.toWire().is_array());

    // Tombstone keys are trimmed, so " a " becomes "a". The entries with an empty key, an
    // unparsable time or a numeric time are left out, and the one remaining mark makes the output
    // an object.
    const HistorySyncData withMarks = HistorySyncData::parse(J(R"({"items":[{"id":"a"}],
        "deleted":{" a ":"2024-01-01T00:00:00Z","":"2024-01-01T00:00:00Z","b":"never","c":5}})"));
    EXPECT_EQ(withMarks.deleted.keys(), QStringList{"a"});
    EXPECT_EQ(compactJson(withMarks.toWire()),
              R"({"items":[{"id":"a"}],"deleted":{"a":"2024-01-01T00:00:00.000Z"}})");
    EXPECT_TRUE(HistorySyncData::parse(J(R"({"items":5})")).items.empty());
    EXPECT_TRUE(HistorySyncData::parse(J("42")).items.empty());
    // Tombstones do not count here: a history with no items is empty even when it still carries
    // deletions.
    EXPECT_TRUE(HistorySyncData::isItemsEmpty(J(R"({"items":[],"deleted":{"a":"2024-01-01T00:00:00Z"}})")));

    // The address is trimmed before the prefix is added, and a blank or absent address gives no
    // key, so items without an address cannot share one tombstone.
    EXPECT_EQ(HistorySyncData::urlTombstoneKey(QStringLiteral("  http://x/1  ")), "url:http://x/1");
    EXPECT_FALSE(HistorySyncData::urlTombstoneKey(QStringLiteral("   ")));
    EXPECT_FALSE(HistorySyncData::urlTombstoneKey(std::nullopt));

    // An item with a non-text id or address is skipped, the others stay.
    const HistorySyncData bad = HistorySyncData::parse(
        J(R"([{"id":1},{"id":"ok","playUrl":{}},{"id":"p","posterUrl":2},{"id":"good","thumbnailUrl":null}])"));
    // The null thumbnailUrl is accepted as absent, which is why "good" survives while the other
    // three are dropped.
    ASSERT_EQ(bad.items.size(), 1u);
    EXPECT_EQ(bad.items[0]["id"], "good");
}

TEST(ProfileSnapshotMerge, HistoryTombstonesAndCoalescing) {
    // Each item meets a tombstone in a different way. "old" was watched in January and deleted in
    // February, so it goes; "new" was watched in March, after its deletion, so it stays. "undated"
    // has no watch time and loses even to a mark from 2020. "viaUrl" has no mark under its id, but
    // its trimmed address matches "url:u4".
    const Json mine = J(R"({"items":[
        {"id":"old","playUrl":"u1","lastWatchedAt":"2024-01-01T00:00:00Z"},
        {"id":"new","playUrl":"u2","lastWatchedAt":"2024-03-01T00:00:00Z"},
        {"id":"undated","playUrl":"u3"},
        {"id":"viaUrl","playUrl":" u4 ","lastWatchedAt":"2024-01-01T00:00:00Z"}],
        "deleted":{"old":"2024-02-01T00:00:00Z","new":"2024-02-01T00:00:00Z"}})");
    const Json theirs = J(R"({"items":[],"deleted":{"undated":"2020-01-01T00:00:00Z",
        "url:u4":"2024-02-01T00:00:00Z","old":"2024-01-15T00:00:00Z"}})");
    const HistorySyncData merged = ProfileSnapshot::mergeHistoryData(mine, theirs);
    ASSERT_EQ(merged.items.size(), 1u);
    EXPECT_EQ(merged.items[0]["id"], "new");
    // The tombstone of the item watched again is removed; the others keep their latest time.
    EXPECT_EQ(merged.deleted.keys(), (QStringList{"old", "undated", "url:u4"}));
    // Both sides mark "old", on 1 February and 15 January, and the later mark is kept.
    EXPECT_EQ(merged.deleted.value("old"), at("2024-02-01T00:00:00Z"));

    // Equal times: the higher progress supplies values, the other fills blanks.
    const Json a = J(R"({"id":"x","title":"A","progress":0.2,"lastWatchedAt":"2024-01-01T00:00:00Z",
                          "posterUrl":"","thumbnailUrl":"t.jpg"})");
    const Json b = J(R"({"id":"x","title":"B","progress":0.6,"lastWatchedAt":"2024-01-01T00:00:00Z",
                          "subtitle":"S1"})");
    const std::vector<Json> items = ProfileSnapshot::mergeHistory({a}, {b});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["title"], "B");
    EXPECT_EQ(items[0]["progress"], 0.6);
    EXPECT_EQ(items[0]["subtitle"], "S1");
    // Neither item has a usable posterUrl, so the thumbnail of the item with less progress fills
    // it.
    EXPECT_EQ(items[0]["posterUrl"], "t.jpg");

    // Newest first, undated last.
    const std::vector<Json> sorted = ProfileSnapshot::mergeHistory(
        {J(R"({"id":"u"})"), J(R"({"id":"o","lastWatchedAt":"2023-01-01T00:00:00Z"})")},
        {J(R"({"id":"n","lastWatchedAt":"2024-01-01T00:00:00Z"})"), J(R"({"id":""})")});
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0]["id"], "n");
    EXPECT_EQ(sorted[1]["id"], "o");
    EXPECT_EQ(sorted[2]["id"], "u");
}

TEST(ProfileSnapshotMerge, SectionRulesByMode) {
    // Each section covers one rule: watchlist is newer here but empty, playlists is newer and
    // empty on the other side, captionStyle has equal times, and one section exists on each side
    // alone. The header times are equal too.
    const ProfileSnapshot mine = snap("2024-01-05T00:00:00Z",
                                      {sec("watchlist", "2024-01-05T00:00:00Z", J("[]")),
                                       sec("playlists", "2024-01-01T00:00:00Z", J(R"([{"id":"m"}])")),
                                       sec("captionStyle", "2024-01-03T00:00:00Z", J(R"({"size":1})")),
                                       sec("onlyMine", "2024-01-01T00:00:00Z", J("1"))});
    const ProfileSnapshot theirs = snap("2024-01-05T00:00:00Z",
                                        {sec("watchlist", "2024-01-01T00:00:00Z", J(R"([{"id":"t"}])")),
                                         sec("playlists", "2024-01-09T00:00:00Z", J("[]")),
                                         sec("captionStyle", "2024-01-03T00:00:00Z", J(R"({"size":2})")),
                                         sec("onlyTheirs", "2024-01-01T00:00:00Z", J("2"))},
                                        "Theirs", "dev-b");

    const ProfileSnapshot merged = mine.mergedWith(theirs);
    // In a plain merge the later time wins even when its data is empty, so clearing a list on one
    // device reaches the other.
    EXPECT_EQ(dataOf(merged, "watchlist"), J("[]"));
    EXPECT_EQ(dataOf(merged, "playlists"), J("[]"));
    EXPECT_EQ(dataOf(merged, "captionStyle"), J(R"({"size":1})")); // tie keeps mine
    EXPECT_EQ(dataOf(merged, "onlyMine"), J("1"));
    EXPECT_EQ(dataOf(merged, "onlyTheirs"), J("2"));
    // Sections known only to the other side are appended after the existing ones.
    EXPECT_EQ(merged.sections.back().first, "onlyTheirs");
    EXPECT_EQ(merged.profileName, "Mine"); // equal header times keep mine

    // Seed: emptiness decides first.
    const ProfileSnapshot seeded = mine.seededWith(theirs);
    // The results are the opposite of the merge above: the side with data wins although its time
    // is older, 1 January against 5 January for watchlist and against 9 January for playlists.
    EXPECT_EQ(dataOf(seeded, "watchlist"), J(R"([{"id":"t"}])"));
    EXPECT_EQ(dataOf(seeded, "playlists"), J(R"([{"id":"m"}])"));

    // Adopt: theirs wins every shared section and the name and device, the later time stays.
    ProfileSnapshot newer = mine;
    newer.updatedAt = at("2024-06-01T00:00:00Z");
    const ProfileSnapshot adopted = newer.adopt(theirs);
    EXPECT_EQ(dataOf(adopted, "playlists"), J("[]"));
    // The times are equal, and a merge would keep size 1; adopting takes size 2 regardless of
    // time.
    EXPECT_EQ(dataOf(adopted, "captionStyle"), J(R"({"size":2})"));
    EXPECT_EQ(adopted.profileName, "Theirs");
    EXPECT_EQ(adopted.deviceId, "dev-b");
    EXPECT_EQ(adopted.updatedAt, at("2024-06-01T00:00:00Z"));
    EXPECT_EQ(adopted.profileId, "default");
}

TEST(ProfileSnapshotMerge, ClearedHistoryAndAvatar) {
    const Json items = J(R"([{"id":"a","lastWatchedAt":"2024-01-01T00:00:00Z"}])");
    const ProfileSnapshot cleared = snap("2024-02-01T00:00:00Z",
                                         {sec("history", "2024-02-01T00:00:00Z", J("[]"))});
    const ProfileSnapshot full = snap("2024-01-01T00:00:00Z", {sec("history", "2024-01-10T00:00:00Z", items)});
    // A newer cleared history wipes the other side; an older one is merged as a union.
    EXPECT_EQ(dataOf(cleared.mergedWith(full), "history"), J("[]"));
    ProfileSnapshot olderCleared = cleared;
    // Only the section time moves, to before 10 January, while the header stays at February. The
    // changed result shows that the section time decides whether an empty history wipes the other.
    olderCleared.sections[0].second.updatedAt = at("2024-01-01T00:00:00Z");
    EXPECT_EQ(dataOf(olderCleared.mergedWith(full), "history"), items);
    // Seeding restores the items even though the empty history is newer.
    EXPECT_EQ(dataOf(cleared.seededWith(full), "history"), items);

    struct Case {
        std::optional<DateTime> myTime, theirTime;
        const char *winner;
    };
    const DateTime t1 = at("2024-01-01T00:00:00Z"), t2 = at("2024-02-01T00:00:00Z");
    // A side without a time loses to a side with one, the later time wins, and equal times keep
    // the first side. With no time on either side there is no photo.
    const Case cases[] = {{std::nullopt, std::nullopt, ""}, {std::nullopt, t1, "theirs"}, {t1, std::nullopt, "mine"},
                          {t1, t2, "theirs"},               {t2, t1, "mine"},            {t1, t1, "mine"}};
    for (const Case &c : cases) {
        const SnapshotAvatar a =
            ProfileSnapshot::mergeAvatar(c.myTime, QStringLiteral("mine"), c.theirTime, QStringLiteral("theirs"));
        EXPECT_EQ(a.photo.value_or(QString()), QString::fromLatin1(c.winner));
    }
    // A later removal beats an older photo, and it must come back as an empty string, not as an
    // unset value, so that it can be passed on.
    EXPECT_EQ(ProfileSnapshot::mergeAvatar(t1, QString("x"), t2, QString("")).photo, "");
}

TEST(ProfileSnapshotWire, SlimmingTable) {
    struct Case {
        const char *item;
        const char *wire;
    };
    // Six keys are written even when the input lacks them. Other keys appear only with a useful
    // value: a false isAdult, a zero catchupDays and a blank subtitle vanish, yet a zero
    // durationMs stays. A trimmed thumbnail replaces a missing poster. The key order is that of
    // the writer, not of the input. Fractions are cut, 3.7 to 3; 1e300 does not fit a 64-bit
    // integer and is dropped, while 9.2e18 is just below the limit of about 9.22e18.
    const Case cases[] = {
        {R"({"id":"a"})", R"({"id":"a","title":"","playUrl":"","kind":"vod","origin":"url","progress":0})"},
        {R"({"id":"a","title":"T","playUrl":"u","kind":"live","origin":"xtream","progress":0.5,"traktId":"9",
             "isAdult":false,"catchupDays":0,"durationMs":0,"subtitle":" ","thumbnailUrl":" th ","extra":1})",
         R"({"id":"a","title":"T","playUrl":"u","kind":"live","origin":"xtream","progress":0.5,"posterUrl":"th",)"
         R"("durationMs":0})"},
        {R"({"id":"a","posterUrl":" p ","catchupDays":3.7,"isAdult":true,"seasonNumber":2,"lastWatchedAt":"x"})",
         R"({"id":"a","title":"","playUrl":"","kind":"vod","origin":"url","progress":0,"posterUrl":"p",)"
         R"("catchupDays":3,"lastWatchedAt":"x","seasonNumber":2,"isAdult":true})"},
        {R"({"id":"a","catchupDays":1e300})",
         R"({"id":"a","title":"","playUrl":"","kind":"vod","origin":"url","progress":0})"},
        {R"({"id":"a","catchupDays":9.2e18})",
         R"({"id":"a","title":"","playUrl":"","kind":"vod","origin":"url","progress":0,"catchupDays":9200000000000000000})"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(compactJson(ProfileSnapshot::slimHistoryItem(J(c.item))), QString::fromLatin1(c.wire)) << c.item;

    // Data that is not an array becomes an empty one. In the next case the completed entry goes as
    // well, along with those that have no status or are not objects.
    EXPECT_EQ(ProfileSnapshot::slimTrackerStatusesData(J("{}")), J("[]"));
    EXPECT_EQ(ProfileSnapshot::slimTrackerStatusesData(
                  J(R"([{"status":"dropped"},{"status":"completed"},{"status":"hold"},{"x":1},3,{"status":"watching"}])")),
              J(R"([{"status":"dropped"},{"status":"hold"},{"status":"watching"}])"));

    const ProfileSnapshot s = snap("2024-01-01T00:00:00Z",
                                   {sec("categories", "2024-01-01T00:00:00Z", J(R"([{"id":"c"}])")),
                                    sec("history", "2024-01-01T00:00:00Z", J(R"([{"id":"h","traktId":"1"}])")),
                                    sec("watchlist", "2024-01-01T00:00:00Z", J(R"([{"id":"w","traktId":"1"}])"))});
    const ProfileSnapshot wire = s.forWire();
    EXPECT_EQ(dataOf(wire, "categories"), J("[]"));
    EXPECT_FALSE(dataOf(wire, "history")[0].contains("traktId"));
    EXPECT_TRUE(dataOf(wire, "watchlist")[0].contains("traktId"));
}

// The expected values are fixed text, so a change to the hashing or to the way JSON is fed into it
// shows up here.
TEST(ProfileSnapshotHash, FixedFnvVectors) {
    EXPECT_EQ(sectionHash(Json()), "5b9bc4ba528108e4");
    // This value has 15 digits: the hex text is not padded with leading zeros.
    EXPECT_EQ(sectionHash(J("[]")), "9612b07b5ecb5a5");
    EXPECT_EQ(sectionHash(J(R"({"a":1,"b":2})")), "a0ebc03bdc71de7b");
    // Key order matters; an integer and a real of equal value differ.
    EXPECT_EQ(sectionHash(J(R"({"b":2,"a":1})")), "ae62a070b2b5300f");
    EXPECT_EQ(sectionHash(J("[1,1.0]")), "86d7064c5a2ff613");
    // The input is one character outside the Basic Multilingual Plane, four bytes in UTF-8 but two
    // units in UTF-16, which pins how such text is hashed.
    EXPECT_EQ(sectionHash(Json(std::string("\xf0\x9f\x98\x80"))), "6dce2fbf24a2f80e");
}

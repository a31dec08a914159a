/*
 * Exercises a saved picture of the home screen: its JSON form, its lenient decoding, its content
 * stamp and its filtering. Shelves go through makeShelf or the decoder, and both keep at most 24
 * items, so storage and the stamp see the same capped lists. The stamp reacts to what is on the
 * shelves, which shelf holds it, the type order and the live card. Filtering works on shared
 * snapshots and returns the same one when nothing is removed.
 */
#include "models/home_shelf_snapshot.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

// Title and address derive from the id, so items with different ids differ in more than one field.
MediaItem item(const QString &id, MediaKind kind = MediaKind::vod, double progress = 0) {
    MediaItem m(id, QStringLiteral("Title ") + id, QStringLiteral("http://example.test/") + id, kind,
                MediaOrigin::url);
    m.progress = progress;
    m.sourceId = QStringLiteral("src-a");
    return m;
}

QList<MediaItem> items(int n, const QString &prefix = QStringLiteral("m")) {
    QList<MediaItem> out;
    for (int i = 0; i < n; ++i)
        out.append(item(prefix + QString::number(i)));
    return out;
}

// Builds the list in the same sync form the snapshot writes, so that decoding it yields real items
// m0, m1 and so on.
Json shelfJson(int n) {
    Json list = Json::array();
    for (const MediaItem &m : items(n))
        list.push_back(m.toSyncJson());
    return list;
}

} // namespace

TEST(HomeShelfSnapshot, WritesTheStoredFormAndReadsItBack) {
    HomeShelfSnapshot s;
    // The offset must be resolved on writing: 10:20:30 at +02:00 is stored as 08:20:30Z.
    s.savedAt = *DateTime::parseIso(u"2026-03-01T10:20:30.000+02:00");
    s.continueWatching = HomeShelfSnapshot::makeShelf({item("c1", MediaKind::vod, 0.4)});
    s.recentLive = HomeShelfSnapshot::makeShelf({item("l1", MediaKind::live)});
    s.watchLive = true;
    s.typeOrder = {HomeContentType::series, HomeContentType::live, HomeContentType::movies};
    const Json j = s.toJson();

    // Keys are gathered in iteration order, so the comparison covers their sequence too. Just two
    // shelves were filled, which means untouched shelves are written as well.
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"v", "savedAt", "continue", "watching", "movies", "series",
                                              "forYou", "myList", "trending", "popular", "recentLive",
                                              "watchLive", "typeOrder"}));
    EXPECT_EQ(j["v"], 1);
    EXPECT_EQ(j["savedAt"], "2026-03-01T08:20:30.000Z");
    EXPECT_EQ(j["continue"][0], s.continueWatching->first().toSyncJson());
    EXPECT_EQ(j["typeOrder"].dump(), R"(["series","live","movies"])");

    const auto back = HomeShelfSnapshot::tryDecode(j);
    ASSERT_TRUE(back);
    // The times are held in different zones before and after, so the comparison goes through the
    // JSON.
    EXPECT_EQ(back->toJson(), j);
    EXPECT_EQ(back->contentStamp(), s.contentStamp());
    EXPECT_TRUE(back->savedAt.isUtc());
}

TEST(HomeShelfSnapshot, DecodeRules) {
    struct Case {
        const char *name;
        Json value;
        bool decodes;
    };
    // The version check is narrow: an integer 2 is refused, while the text "2", the real 2.0, an
    // older number or no version at all still decode. A value that is not an object is refused.
    const Case cases[] = {
        {"version 2", Json::parse(R"({"v":2})"), false},
        {"version 1", Json::parse(R"({"v":1})"), true},
        {"version as text", Json::parse(R"({"v":"2"})"), true},
        {"version as real", Json::parse(R"({"v":2.0})"), true},
        {"old version", Json::parse(R"({"v":0})"), true},
        {"no version", Json::object(), true},
        {"not an object", Json::array(), false},
        {"text", Json("snapshot"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HomeShelfSnapshot::tryDecode(c.value).has_value(), c.decodes) << c.name;

    const auto bad =
        HomeShelfSnapshot::tryDecode(Json::parse(R"({"savedAt":"yesterday","watchLive":"true"})"));
    ASSERT_TRUE(bad);
    // An unreadable time falls back to the epoch instead of failing the decode, and the text
    // "true" does not count as a boolean.
    EXPECT_EQ(bad->savedAt.usSinceEpoch(), 0);
    EXPECT_FALSE(bad->watchLive);
    EXPECT_FALSE(bad->hasContent());
}

TEST(HomeShelfSnapshot, ShelvesAreCappedAndSkipBrokenItems) {
    Json movies = shelfJson(30);
    // An item of unknown kind and a bare number are both dropped, leaving 28 of 30 items before
    // the cap.
    movies[3] = Json::parse(R"({"id":"broken","title":"x","playUrl":"y","kind":"nope"})");
    movies[5] = 42;
    Json j = Json::object();
    j["movies"] = movies;
    j["series"] = Json::parse(R"({"not":"a list"})");
    j["typeOrder"] = Json::parse(R"(["live","movies"])");
    const auto s = HomeShelfSnapshot::tryDecode(j);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->movies->size(), 24);
    EXPECT_EQ(s->movies->at(3).id, "m4");
    EXPECT_EQ(s->movies->at(4).id, "m6");
    // The cap applies after the broken items are skipped. With m3 and m5 gone, the 24th kept item
    // is m25; capping first would leave 22 items ending at m23.
    EXPECT_EQ(s->movies->last().id, "m25");
    // A shelf of the wrong JSON type becomes an empty shelf. A type order naming two of the three
    // types is discarded whole and then not written again.
    EXPECT_TRUE(s->series->isEmpty());
    EXPECT_TRUE(s->typeOrder.isEmpty());
    EXPECT_FALSE(s->toJson().contains("typeOrder"));
}

TEST(HomeShelfSnapshot, ContentAndStamp) {
    HomeShelfSnapshot empty;
    EXPECT_FALSE(empty.hasContent());
    // The live card alone counts as content, even with every shelf empty.
    empty.watchLive = true;
    EXPECT_TRUE(empty.hasContent());

    HomeShelfSnapshot a;
    a.movies = HomeShelfSnapshot::makeShelf(items(30));
    HomeShelfSnapshot b = a;
    // Beyond the 24th item a change does not count.
    QList<MediaItem> tail = items(30);
    tail[27] = item("other");
    b.movies = HomeShelfSnapshot::makeShelf(tail);
    EXPECT_EQ(a.contentStamp(), b.contentStamp());

    QList<MediaItem> progressed = items(30);
    // The item's identity is unchanged, so this shows that progress feeds the stamp.
    progressed[2].progress = 0.5;
    HomeShelfSnapshot c = a;
    c.movies = HomeShelfSnapshot::makeShelf(progressed);
    EXPECT_NE(a.contentStamp(), c.contentStamp());

    HomeShelfSnapshot moved = a;
    // The same items sit on another shelf. A stamp made from the items alone would miss the move.
    moved.movies = HomeShelfSnapshot::emptyShelf();
    moved.series = a.movies;
    EXPECT_NE(a.contentStamp(), moved.contentStamp());

    HomeShelfSnapshot ordered = a;
    ordered.typeOrder = {HomeContentType::movies, HomeContentType::live, HomeContentType::series};
    HomeShelfSnapshot reordered = a;
    reordered.typeOrder = {HomeContentType::live, HomeContentType::movies, HomeContentType::series};
    EXPECT_NE(ordered.contentStamp(), reordered.contentStamp());
    HomeShelfSnapshot live = a;
    live.watchLive = true;
    EXPECT_NE(a.contentStamp(), live.contentStamp());
}

TEST(HomeShelfSnapshot, WhereItemsKeepsIdentityAndDropsAnEmptiedLiveCard) {
    auto base = std::make_shared<HomeShelfSnapshot>();
    base->movies = HomeShelfSnapshot::makeShelf(items(3));
    base->recentLive =
        HomeShelfSnapshot::makeShelf({item("l1", MediaKind::live), item("l2", MediaKind::live)});
    base->watchLive = true;
    std::shared_ptr<const HomeShelfSnapshot> snapshot = base;

    // Both sides are shared pointers, so this compares identity: a filter that removes nothing
    // must hand back the same snapshot, not an equal copy.
    EXPECT_EQ(HomeShelfSnapshot::whereItems(snapshot, [](const MediaItem &) { return true; }), snapshot);

    const auto noLive =
        HomeShelfSnapshot::whereItems(snapshot, [](const MediaItem &m) { return m.kind != MediaKind::live; });
    ASSERT_NE(noLive, snapshot);
    EXPECT_EQ(noLive->movies, snapshot->movies);
    EXPECT_TRUE(noLive->recentLive->isEmpty());
    // The filter emptied the recent live shelf, so the live card is switched off with it.
    EXPECT_FALSE(noLive->watchLive);

    auto withoutLive = std::make_shared<HomeShelfSnapshot>(*base);
    // This shelf is empty before filtering starts, so the filter did not empty it and the live
    // card has to stay on.
    withoutLive->recentLive = HomeShelfSnapshot::emptyShelf();
    const auto filtered =
        HomeShelfSnapshot::whereItems(withoutLive, [](const MediaItem &m) { return m.id != "m1"; });
    ASSERT_NE(filtered, withoutLive);
    EXPECT_TRUE(filtered->watchLive);
    EXPECT_EQ(filtered->movies->size(), 2);
    EXPECT_EQ(filtered->savedAt, withoutLive->savedAt);
}

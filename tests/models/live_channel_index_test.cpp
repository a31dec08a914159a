/*
 * Checks the stored index that maps groups, variants and families to live channel ids. Reading it
 * does not throw on the odd shapes tried here: unusable parts become empty or fall back to a
 * default. Lookups by group then work on whatever survived, and writing gives a fixed key order.
 */
#include "models/live_channel_index.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

TEST(LiveChannelIndex, ReadsLenientlyAndWritesInKeyOrder) {
    const Json stored = Json::parse(R"({
        "fingerprint": 1234,
        "allIds": ["a", 7, "", null, "b"],
        "idsByGroup": {"News": ["a", ""], "": ["x"], "Sport": "b"},
        "variantCountById": {"a": "3", "b": "many", "c": 2.9, "d": " 4 ", "": 5, "e": true},
        "familyByChannelId": {"a": "fam-1", "b": "", "c": 9},
        "variantIdsByFamily": {"fam-1": ["a", "a-hd"]},
        "extra": 1
    })");
    const LiveChannelIndex index = LiveChannelIndex::fromJson(stored);
    EXPECT_EQ(index.fingerprint, "1234");
    // Numbers and null turn into text, and empty entries are dropped after that, so null survives
    // as the word "null".
    EXPECT_EQ(index.allIds, (QStringList{"a", "7", "null", "b"}));
    EXPECT_EQ(index.idsForGroup("News"), QStringList{"a"});
    EXPECT_EQ(index.idsForGroup("Sport"), QStringList{});
    // The group with the empty name is dropped. Sport stays although its value is not a list, with
    // no ids.
    EXPECT_EQ(index.idsByGroup.size(), 2);

    struct Count {
        const char *id;
        qint64 count;
    };
    // A count may be a number or numeric text with spaces around it, and 2.9 is cut to 2. Anything
    // unreadable, such as "many" or true, counts as one variant.
    for (const Count &c : {Count{"a", 3}, Count{"b", 1}, Count{"c", 2}, Count{"d", 4}, Count{"e", 1}}) {
        // The assertion has to come first, because the next line dereferences the result of find.
        ASSERT_TRUE(index.variantCountById.find(c.id)) << c.id;
        EXPECT_EQ(*index.variantCountById.find(c.id), c.count) << c.id;
    }
    EXPECT_FALSE(index.variantCountById.contains(""));
    EXPECT_EQ(index.familyByChannelId.size(), 2);
    EXPECT_FALSE(index.familyByChannelId.contains("b"));
    EXPECT_EQ(*index.familyByChannelId.find("c"), "9");

    const Json written = index.toJson();
    std::vector<std::string> keys;
    for (auto it = written.begin(); it != written.end(); ++it)
        keys.push_back(it.key());
    // The unknown key extra is not carried over into the written form.
    EXPECT_EQ(keys, (std::vector<std::string>{"fingerprint", "allIds", "idsByGroup", "variantCountById",
                                              "familyByChannelId", "variantIdsByFamily"}));
    EXPECT_EQ(written["variantCountById"].dump(), R"({"a":3,"b":1,"c":2,"d":4,"e":1})");
    EXPECT_EQ(LiveChannelIndex::fromJson(written).toJson(), written);
}

TEST(LiveChannelIndex, EmptyAndWrongShapes) {
    // Neither a root that is not an object nor a wrongly shaped member throws; each reads as an
    // empty index.
    for (const char *text :
         {"{}", "[]", "null", R"({"allIds":"a,b","idsByGroup":[],"variantCountById":3})"}) {
        const auto index = LiveChannelIndex::fromJson(Json::parse(text));
        EXPECT_EQ(index.fingerprint, "") << text;
        EXPECT_TRUE(index.allIds.isEmpty()) << text;
        EXPECT_TRUE(index.idsByGroup.isEmpty()) << text;
        EXPECT_TRUE(index.variantCountById.isEmpty()) << text;
        EXPECT_TRUE(index.idsForGroup("").isEmpty()) << text;
    }
}

TEST(LiveChannelIndex, GroupLookupIsExact) {
    LiveChannelIndex index;
    index.allIds = {"a", "b", "c"};
    index.idsByGroup.insert("News", {"a", "c"});
    // The empty name stands for all channels, which is why a stored group with that name has no
    // place.
    EXPECT_EQ(index.idsForGroup(""), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(index.idsForGroup("News"), (QStringList{"a", "c"}));
    // Group names are not trimmed, so a leading space misses the group.
    EXPECT_TRUE(index.idsForGroup(" News").isEmpty());
    EXPECT_TRUE(index.idsForGroup("Movies").isEmpty());
    // Re-inserting keeps the entry's place.
    index.idsByGroup.insert("Kids", {"b"});
    index.idsByGroup.insert("News", {"a"});
    EXPECT_EQ(index.idsByGroup.entries().first().first, "News");
    EXPECT_EQ(index.idsForGroup("News"), QStringList{"a"});
}

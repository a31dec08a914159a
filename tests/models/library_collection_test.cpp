/*
 * Checks how library collections and playlists are read from JSON, written back and, for
 * collections, copied. Missing optional fields fall back to defaults while values of the wrong
 * JSON kind throw, and writing puts out the full set of keys.
 */
#include "core/errors.h"
#include "models/library_collection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

TEST(LibraryCollection, ReadsLenientlyAndWritesEveryKey) {
    const auto onlyId = LibraryCollection::fromJson(Json::parse(R"({"id":"c1"})"));
    // Only the id is required. The name falls back to empty text and the list to an empty one, and
    // the rest is written as null.
    EXPECT_EQ(onlyId.toJson().dump(),
              R"({"id":"c1","name":"","overview":null,"posterUrl":null,"backdropUrl":null,)"
              R"("tmdbCollectionId":null,"mediaItemIds":[],"createdAt":null})");
    const auto c = LibraryCollection::fromJson(Json::parse(
        R"({"id":"c2","name":"Saga","tmdbCollectionId":10.9,"mediaItemIds":[1,2,"x",2],"createdAt":"not a date"})"));
    EXPECT_EQ(c.tmdbCollectionId, 10);
    // Ids become text, and both order and duplicates are kept, so the second 2 stays.
    EXPECT_EQ(c.mediaItemIds, (QStringList{"1", "2", "x", "2"}));
    EXPECT_FALSE(c.createdAt);
    EXPECT_EQ(c.toJson()["mediaItemIds"].dump(), R"(["1","2","x","2"])");

    const auto dated =
        LibraryCollection::fromJson(Json::parse(R"({"id":"c3","createdAt":"2025-04-01T08:00:00.000"})"));
    EXPECT_EQ(dated.toJson()["createdAt"], "2025-04-01T08:00:00.000");

    // The list is replaced as a whole, not appended to.
    const auto moved = c.copyWith({.mediaItemIds = QStringList{"9"}});
    EXPECT_EQ(moved.mediaItemIds, QStringList{"9"});
    EXPECT_EQ(moved.name, "Saga");
    EXPECT_EQ(moved.tmdbCollectionId, 10);
}

TEST(LibraryCollection, WrongKindsFail) {
    // The empty object fails for want of an id. A fractional number was accepted for
    // tmdbCollectionId above, but the text "7" is not.
    for (const char *bad :
         {R"({})", R"({"id":5})", R"({"id":"a","name":3})", R"({"id":"a","mediaItemIds":"1,2"})",
          R"({"id":"a","createdAt":5})", R"({"id":"a","tmdbCollectionId":"7"})"})
        EXPECT_THROW(LibraryCollection::fromJson(Json::parse(bad)), DecodeError) << bad;
    for (const char *bad : {R"({"name":"x"})", R"({"id":"a","updatedAt":true})"})
        EXPECT_THROW(LibraryPlaylist::fromJson(Json::parse(bad)), DecodeError) << bad;
}

TEST(LibraryPlaylist, RoundTrip) {
    // An unparseable updatedAt reads as null, while the boolean in the previous test throws. The
    // creation date gains milliseconds when written.
    const auto p = LibraryPlaylist::fromJson(Json::parse(
        R"({"id":"p1","name":"Road trip","mediaItemIds":["b","a"],"createdAt":"2025-01-01T00:00:00Z",)"
        R"("updatedAt":"bad"})"));
    EXPECT_EQ(p.toJson().dump(), R"({"id":"p1","name":"Road trip","mediaItemIds":["b","a"],)"
                                 R"("createdAt":"2025-01-01T00:00:00.000Z","updatedAt":null})");
    EXPECT_EQ(LibraryPlaylist::fromJson(p.toJson()).toJson(), p.toJson());
}

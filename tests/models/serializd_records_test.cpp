/*
 * Checks how a Serializd show is written to JSON and how a user's lists of shows become one
 * sequence of tracker status entries. A helper builds shows from an id, a title and a status, and
 * the tests add a date or seasons where they matter. The lists are filled separately, converted
 * together, and compared with the expected JSON entry by entry.
 */
#include "models/serializd_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

// Other fields stay at their defaults. fromLatin1 reads one character per byte, so UTF-8 titles
// with accents would come out wrong.
SerializdShowHit hit(std::int64_t showId, const char *title, TrackerStatusKind status) {
    SerializdShowHit h;
    h.showId = showId;
    h.title = QString::fromLatin1(title);
    h.status = status;
    return h;
}

} // namespace

TEST(SerializdShowHit, JsonForm) {
    auto h = hit(1396, "Breaking Bad", TrackerStatusKind::completed);
    // The date is given without a fraction but written with milliseconds, as ".000Z". The poster
    // was left unset and appears as null instead of being left out.
    h.dateAdded = DateTime::parseIso(u"2024-02-03T04:05:06Z");
    h.seasonIds = {3572, 3573};
    EXPECT_EQ(h.toJson().dump(), R"({"showId":1396,"title":"Breaking Bad","status":"completed","posterUrl":null,)"
                                 R"("dateAdded":"2024-02-03T04:05:06.000Z","seasonIds":[3572,3573]})");
}

// Hits of each Serializd list and the status entries they become.
TEST(SerializdUserLists, ListsBecomeStatusEntries) {
    SerializdUserLists lists;
    auto watched = hit(1396, "Breaking Bad", TrackerStatusKind::completed);
    watched.dateAdded = DateTime::parseIso(u"2024-02-03T04:05:06Z");
    // The second hit has neither a usable id nor a title, so nothing identifies it and no entry is
    // expected for it.
    lists.watched = {watched, hit(0, "  ", TrackerStatusKind::completed)};
    // An id of 0 with a title is kept. Its entry has a null tmdbId and a null key.
    lists.paused = {hit(0, "Untracked", TrackerStatusKind::hold)};
    lists.currentlyWatching = {hit(66732, "Stranger Things", TrackerStatusKind::watching)};
    // A negative id with an empty title is dropped as well, so the watchlist adds nothing to the
    // result.
    lists.watchlist = {hit(-4, "", TrackerStatusKind::watchlist)};
    lists.dropped = {hit(2, "Lost", TrackerStatusKind::dropped)};

    const auto entries = lists.toStatusEntries();
    // Six hits give four entries, ordered watching, dropped, hold, completed, whatever order the
    // lists were filled in. The show id is used as the TMDB id, the date added becomes updatedAt,
    // and the completed show has a progress of 1.0 while the others have null.
    const char *expected[] = {
        R"({"source":"serializd","status":"watching","title":"Stranger Things","tmdbId":66732,"imdbId":null,)"
        R"("tvdbId":null,"anilistId":null,"simklId":null,"year":null,"progress":null,"seasonNumber":null,)"
        R"("episodeNumber":null,"watchedEpisodes":null,"totalEpisodes":null,"updatedAt":null,"rating":null,)"
        R"("moviesOnly":false,"key":"tmdb:66732"})",
        R"({"source":"serializd","status":"dropped","title":"Lost","tmdbId":2,"imdbId":null,"tvdbId":null,)"
        R"("anilistId":null,"simklId":null,"year":null,"progress":null,"seasonNumber":null,"episodeNumber":null,)"
        R"("watchedEpisodes":null,"totalEpisodes":null,"updatedAt":null,"rating":null,"moviesOnly":false,)"
        R"("key":"tmdb:2"})",
        R"({"source":"serializd","status":"hold","title":"Untracked","tmdbId":null,"imdbId":null,"tvdbId":null,)"
        R"("anilistId":null,"simklId":null,"year":null,"progress":null,"seasonNumber":null,"episodeNumber":null,)"
        R"("watchedEpisodes":null,"totalEpisodes":null,"updatedAt":null,"rating":null,"moviesOnly":false,)"
        R"("key":null})",
        R"({"source":"serializd","status":"completed","title":"Breaking Bad","tmdbId":1396,"imdbId":null,)"
        R"("tvdbId":null,"anilistId":null,"simklId":null,"year":null,"progress":1.0,"seasonNumber":null,)"
        R"("episodeNumber":null,"watchedEpisodes":null,"totalEpisodes":null,)"
        R"("updatedAt":"2024-02-03T04:05:06.000Z","rating":null,"moviesOnly":false,"key":"tmdb:1396"})",
    };
    // The size check must stop the test on failure, because the loop indexes expected by the
    // number of entries.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(entries[i].toJson(), Json::parse(expected[i])) << i;
    EXPECT_EQ(entries[0].identityKey(), "tmdb:66732");
    // With no id, the identity falls back to the title in lower case.
    EXPECT_EQ(entries[2].identityKey(), "title:untracked");
}

TEST(SerializdUserLists, EmptyOnlyWithoutShows) {
    SerializdUserLists lists;
    // A username alone does not make the lists count as filled.
    lists.username = QStringLiteral("someone");
    EXPECT_TRUE(lists.isEmpty());
    lists.paused = {hit(1, "x", TrackerStatusKind::hold)};
    EXPECT_FALSE(lists.isEmpty());
}

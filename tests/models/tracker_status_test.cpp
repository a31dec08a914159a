/*
 * Pins how one tracker status entry is read, written, copied and identified, and how a store
 * combines entries from several trackers. Each entry derives an identity key from its ids, its own
 * key or its title, and the store holds one entry per key. mergeTrackerStatuses takes held
 * entries, incoming entries and optionally a source to drop first, and returns the combined list.
 * When two entries share a key, their times decide first, and what remains is merged field by
 * field. Lookups and the continue-watching check then depend on the key an entry was filed under.
 */
#include "core/errors.h"
#include "models/tracker_status.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace kivo;

namespace {

// Goes through fromJson like real input, so defaults apply and a DecodeError comes straight out of
// this helper.
TrackerStatusEntry entry(const char *json) { return TrackerStatusEntry::fromJson(Json::parse(json)); }

// Dereferences the parse result without a check, so pass only valid ISO times.
DateTime at(const char *iso) { return *DateTime::parseIso(QString::fromLatin1(iso)); }

// Keeps the order of the list, so comparing the result checks positions as well as membership.
std::vector<QString> keysOf(const std::vector<TrackerStatusEntry> &list) {
    std::vector<QString> keys;
    for (const auto &e : list)
        keys.push_back(e.identityKey());
    return keys;
}

} // namespace

TEST(TrackerStatusKind, NamesInDeclarationOrderAndFallback) {
    const char *names[] = {"watching", "completed", "watchlist", "planToWatch", "hold", "dropped"};
    // The cast ties each name to its numeric position, so reordering the enum fails here. A new
    // kind needs a name in the array and a higher bound.
    for (int i = 0; i < 6; ++i) {
        const auto kind = static_cast<TrackerStatusKind>(i);
        EXPECT_EQ(kTrackerStatusKindNames.name(kind), QLatin1String(names[i]));
        EXPECT_EQ(kTrackerStatusKindNames.fromName(QString::fromLatin1(names[i]), TrackerStatusKind::watching), kind);
    }
    // Matching is case-sensitive: "Completed" is unknown and gives the fallback passed in, as does
    // an empty name.
    EXPECT_EQ(kTrackerStatusKindNames.fromName(QStringLiteral("Completed"), TrackerStatusKind::watching), TrackerStatusKind::watching);
    EXPECT_EQ(kTrackerStatusKindNames.fromName(QString(), TrackerStatusKind::watching), TrackerStatusKind::watching);
    // Being closed matters in two later tests: it settles ties between entries of the same
    // instant, and it hides a title from continue watching.
    EXPECT_TRUE(isClosedTrackerStatus(TrackerStatusKind::completed));
    EXPECT_TRUE(isClosedTrackerStatus(TrackerStatusKind::hold));
    EXPECT_TRUE(isClosedTrackerStatus(TrackerStatusKind::dropped));
    EXPECT_FALSE(isClosedTrackerStatus(TrackerStatusKind::watchlist));
    EXPECT_FALSE(isClosedTrackerStatus(TrackerStatusKind::planToWatch));
}

TEST(TrackerStatusEntry, ReadsDefaultsAndWritesEveryKeyInOrder) {
    const auto e = entry("{}");
    EXPECT_EQ(e.source, "simkl");
    EXPECT_EQ(e.status, TrackerStatusKind::watching);
    EXPECT_EQ(e.title, "");
    EXPECT_FALSE(e.moviesOnly);
    // Unset fields are written as null and not left out, and the text comparison fixes their order
    // too.
    EXPECT_EQ(e.toJson().dump(),
              R"({"source":"simkl","status":"watching","title":"","tmdbId":null,"imdbId":null,"tvdbId":null,)"
              R"("anilistId":null,"simklId":null,"year":null,"progress":null,"seasonNumber":null,)"
              R"("episodeNumber":null,"watchedEpisodes":null,"totalEpisodes":null,"updatedAt":null,)"
              R"("rating":null,"moviesOnly":false,"key":null})");
}

TEST(TrackerStatusEntry, ReadsLenientNumbersAndRoundTrips) {
    const auto e = entry(R"({"source":" trakt ","status":"hold","title":"Dark","tmdbId":70523.9,"imdbId":"tt5753856",
        "tvdbId":334824,"anilistId":-2.5,"simklId":" 1234 ","year":2017.0,"progress":1,"seasonNumber":2,
        "episodeNumber":3,"watchedEpisodes":18,"totalEpisodes":26,"updatedAt":"2024-03-01T10:00:00.000Z",
        "rating":8,"moviesOnly":true,"key":"row-7"})");
    EXPECT_EQ(e.source, "trakt");
    EXPECT_EQ(e.status, TrackerStatusKind::hold);
    // Fractions are cut toward zero: 70523.9 gives 70523 and -2.5 gives -2, not -3. A negative id
    // is kept by the read and only passed over later, when the identity key is chosen.
    EXPECT_EQ(e.tmdbId, 70523);
    EXPECT_EQ(e.anilistId, -2);
    EXPECT_EQ(e.simklId, " 1234 "); // taken as it stands
    EXPECT_EQ(e.year, 2017);
    // Whole numbers in the JSON are accepted for the fractional fields progress and rating.
    EXPECT_EQ(e.progress, 1.0);
    EXPECT_EQ(e.rating, 8.0);
    ASSERT_TRUE(e.updatedAt);
    EXPECT_EQ(e.updatedAt->toIso(), "2024-03-01T10:00:00.000Z");
    EXPECT_TRUE(e.moviesOnly);

    const auto again = TrackerStatusEntry::fromJson(e.toJson());
    EXPECT_EQ(again.toJson(), e.toJson());

    // An unreadable time and an unknown status name are both tolerated: the first is left unset,
    // the second becomes watching.
    EXPECT_FALSE(entry(R"({"updatedAt":"yesterday"})").updatedAt);
    EXPECT_EQ(entry(R"({"status":"paused"})").status, TrackerStatusKind::watching);
}

TEST(TrackerStatusEntry, WrongKindsFailTheRead) {
    // Leniency ends at the JSON kind. A number in quotes is not converted, and a numeric status
    // throws although an unknown status name does not.
    for (const char *bad : {R"({"tmdbId":"12"})", R"({"title":5})", R"({"imdbId":7})", R"({"moviesOnly":"yes"})",
                            R"({"progress":"0.5"})", R"({"status":3})", R"([])"}) {
        EXPECT_THROW(entry(bad), DecodeError) << bad;
    }
}

TEST(TrackerStatusEntry, CopyWithReplacesOnlyGivenIds) {
    const auto e = entry(R"({"source":"trakt","status":"completed","title":"Dune","year":2021,"tmdbId":1,"key":"k"})");
    // Fields left unset in the changes keep the entry's own value, so only the id, progress and
    // time differ in the copy.
    TrackerStatusEntry::Changes c;
    c.tmdbId = 438631;
    c.progress = 0.5;
    c.updatedAt = at("2024-01-01T00:00:00Z");
    const auto copy = e.copyWith(c);
    EXPECT_EQ(copy.tmdbId, 438631);
    EXPECT_EQ(copy.progress, 0.5);
    EXPECT_EQ(copy.title, "Dune");
    EXPECT_EQ(copy.status, TrackerStatusKind::completed);
    EXPECT_EQ(copy.key, "k");
    // With no changes at all the copy writes the same JSON as the entry it came from.
    EXPECT_EQ(e.copyWith({}).toJson(), e.toJson());
}

TEST(TrackerStatusEntry, IdentityKeys) {
    struct Case {
        const char *json;
        const char *key;
    };
    // The first usable id wins, in the order al, tmdb, imdb, tvdb, simkl, key, and the title comes
    // last. Numeric ids of 0 or -1 are skipped, as are blank texts. IMDb ids are trimmed and
    // lowered, while Simkl ids are trimmed but keep their case. A title is lowered and its runs of
    // white space shrink to one space, so "  One   PIECE\t " with 1999 gives "title:one
    // piece|1999". A year of 0 is left off.
    const Case cases[] = {
        {R"({"anilistId":21,"tmdbId":37854,"imdbId":"tt0388629"})", "al:21"},
        {R"({"anilistId":0,"tmdbId":37854,"imdbId":"tt0388629"})", "tmdb:37854"},
        {R"({"tmdbId":-1,"imdbId":"  TT0388629 ","tvdbId":81797})", "imdb:tt0388629"},
        {R"({"imdbId":"   ","tvdbId":81797,"simklId":"38636"})", "tvdb:81797"},
        {R"({"simklId":" AbC ","key":"bs:12"})", "simkl:AbC"},
        {R"({"simklId":"","key":"  bs:12 "})", "key:bs:12"},
        {R"({"key":"  ","title":"  One   PIECE\t ","year":1999})", "title:one piece|1999"},
        {R"({"title":"one piece","year":0})", "title:one piece"},
        {R"({"title":"One Piece"})", "title:one piece"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(entry(c.json).identityKey(), QLatin1String(c.key)) << c.json;
    // Simkl ids that differ only in case belong to different titles, so they must not be folded
    // together.
    EXPECT_NE(entry(R"({"simklId":"abc"})").identityKey(), entry(R"({"simklId":"ABC"})").identityKey());
}

TEST(TrackerStatusEntry, EntriesWithNothingToIdentifyThemStayApart) {
    const auto a = entry(R"({"source":"betaseries","status":"watching"})");
    const auto b = entry(R"({"source":"serializd","status":"completed"})");
    EXPECT_NE(a.identityKey(), b.identityKey());
    // With an empty title, a title key would be the same for both entries and would merge
    // unrelated reports.
    EXPECT_FALSE(a.identityKey().startsWith(QLatin1String("title:")));

    // The second copy of the first entry lands on the same key, so three entries go in and two
    // come out, in order of first appearance.
    const auto merged = mergeTrackerStatuses({a}, {b, a});
    ASSERT_EQ(merged.size(), 2u); // an identical report is still the same entry
    EXPECT_EQ(merged[0].source, "betaseries");
    EXPECT_EQ(merged[1].source, "serializd");
}

TEST(TrackerStatusStore, LaterEntryForTheSameTitleWinsUnlessOlder) {
    TrackerStatusStore store;
    store.upsert(entry(R"({"source":"simkl","status":"watching","title":"Dark","tmdbId":70523,
        "updatedAt":"2024-01-01T00:00:00Z"})"));
    // The title is spelled differently, but the shared TMDB id decides the key, so the newer entry
    // updates the existing one.
    store.upsert(entry(R"({"source":"trakt","status":"completed","title":"DARK","tmdbId":70523,
        "updatedAt":"2024-02-01T00:00:00Z"})"));
    ASSERT_EQ(store.size(), 1u);
    EXPECT_EQ(store[QStringLiteral("tmdb:70523")]->source, "trakt");
    EXPECT_EQ(store[QStringLiteral("tmdb:70523")]->title, "DARK");

    // Its time is before the held one, so the whole entry is ignored, including its status and
    // title.
    store.upsert(entry(R"({"source":"serializd","status":"dropped","title":"x","tmdbId":70523,
        "updatedAt":"2023-12-01T00:00:00Z"})"));
    EXPECT_EQ(store[QStringLiteral("tmdb:70523")]->source, "trakt");

    // Without a time on both sides the time rules do not apply.
    store.upsert(entry(R"({"source":"serializd","status":"dropped","title":"y","tmdbId":70523})"));
    // The entry without a time took over source, status and title, and also cleared the held time.
    // A later upsert for this key therefore has no time to be compared with.
    EXPECT_EQ(store[QStringLiteral("tmdb:70523")]->source, "serializd");
    EXPECT_EQ(store[QStringLiteral("tmdb:70523")]->status, TrackerStatusKind::dropped);
    EXPECT_FALSE(store[QStringLiteral("tmdb:70523")]->updatedAt);
    // An unknown key gives a null pointer, so a result has to be checked before it is
    // dereferenced.
    EXPECT_EQ(store[QStringLiteral("tmdb:1")], nullptr);
}

TEST(TrackerStatusStore, SameInstantNeverReopensAClosedTitle) {
    const auto completed = entry(R"({"source":"simkl","status":"completed","tmdbId":5,"updatedAt":"2024-05-05T12:00:00Z"})");
    // The same instant as above, written with milliseconds. The tie must be found by comparing
    // times, not their text.
    const auto watching = entry(R"({"source":"trakt","status":"watching","tmdbId":5,"updatedAt":"2024-05-05T12:00:00.000Z",
        "progress":0.9})");
    // The held entry is closed and the incoming one is open, so the incoming entry is dropped as a
    // whole and its progress of 0.9 is not taken either.
    auto list = mergeTrackerStatuses({completed}, {watching});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].status, TrackerStatusKind::completed);
    EXPECT_FALSE(list[0].progress);

    // In the other order the closed entry comes in and wins the status. Status is therefore the
    // same both ways, but the progress is not.
    list = mergeTrackerStatuses({watching}, {completed});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].status, TrackerStatusKind::completed);
    EXPECT_EQ(list[0].source, "simkl");
    EXPECT_EQ(list[0].progress, 0.9); // merged, not replaced
}

TEST(TrackerStatusStore, MergeKeepsTheFurthestProgress) {
    // The expected text lists the five merged numbers, with a dash for one that is absent.
    struct Case {
        const char *held;
        const char *incoming;
        const char *expect; // progress, season, episode, watched, total
    };
    // The incoming side counts as ahead when its progress or its watched count is at least the
    // held one. Being ahead replaces only what it carries: in the third row season 1 replaces 2,
    // but episode 5 stays because none came in. In the fourth row the missing progress becomes
    // 0.1, season 4 stays, and the larger total, 10 over 8, is kept. The last row shows that
    // absent incoming values erase nothing.
    const Case cases[] = {
        // Progress never goes down; season and episode follow the side that is ahead.
        {R"({"progress":0.8,"seasonNumber":2,"episodeNumber":5,"watchedEpisodes":12})",
         R"({"progress":0.3,"seasonNumber":1,"episodeNumber":2,"watchedEpisodes":3})", "0.8 2 5 12 -"},
        // Behind on progress but not on watched episodes: the incoming episode wins.
        {R"({"progress":0.8,"seasonNumber":2,"episodeNumber":5,"watchedEpisodes":3})",
         R"({"progress":0.3,"seasonNumber":3,"episodeNumber":1,"watchedEpisodes":3})", "0.8 3 1 3 -"},
        // Two absent counts are equal, so the incoming side is ahead.
        {R"({"progress":0.8,"seasonNumber":2,"episodeNumber":5})", R"({"progress":0.3,"seasonNumber":1})",
         "0.8 1 5 - -"},
        {R"({"seasonNumber":4,"totalEpisodes":10})", R"({"progress":0.1,"watchedEpisodes":2,"totalEpisodes":8})",
         "0.1 4 - 2 10"},
        {R"({"progress":0.4,"watchedEpisodes":9})", R"({"totalEpisodes":20})", "0.4 - - 9 20"},
    };
    // Turns fractional and whole values into text alike, so 0.8 and 12 can share one expected
    // string.
    auto show = [](const std::optional<auto> &v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    for (const auto &c : cases) {
        auto held = Json::parse(c.held);
        auto incoming = Json::parse(c.incoming);
        // The rows carry no id or title, so both sides get the same one here and meet under
        // "tmdb:1". They have no time either, which leaves the outcome to the merge rules alone.
        held["tmdbId"] = 1;
        incoming["tmdbId"] = 1;
        const auto list = mergeTrackerStatuses({TrackerStatusEntry::fromJson(held)}, {TrackerStatusEntry::fromJson(incoming)});
        ASSERT_EQ(list.size(), 1u);
        const auto &e = list[0];
        const QString got = QStringList{show(e.progress), show(e.seasonNumber), show(e.episodeNumber),
                                        show(e.watchedEpisodes), show(e.totalEpisodes)}
                                .join(QLatin1Char(' '));
        EXPECT_EQ(got, QLatin1String(c.expect)) << c.held << " + " << c.incoming;
    }
}

TEST(TrackerStatusStore, MergeTakesIncomingIdsAndKeepsHeldOnes) {
    // Both sides are keyed by the TMDB id, so their differing IMDb ids do not split them into two
    // entries.
    const auto list = mergeTrackerStatuses(
        {entry(R"({"source":"simkl","tmdbId":9,"imdbId":"tt1","simklId":"44","anilistId":null,"rating":7})")},
        {entry(R"({"source":"trakt","tmdbId":9,"imdbId":"tt2","tvdbId":3})")});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].imdbId, "tt2");
    EXPECT_EQ(list[0].tvdbId, 3);
    EXPECT_EQ(list[0].simklId, "44");
    // Ratings are not carried over like the ids: the held 7 is lost because the incoming entry has
    // none.
    EXPECT_FALSE(list[0].rating); // the incoming entry's own
}

TEST(TrackerStatusStore, ReplaceSourceDropsThatTrackersEntriesAndKeepsOrder) {
    // The last entry spells its source with a capital letter to show that sources are matched
    // exactly.
    const std::vector<TrackerStatusEntry> held = {
        entry(R"({"source":"simkl","title":"A"})"), entry(R"({"source":"trakt","title":"B"})"),
        entry(R"({"source":"betaseries","title":"C"})"), entry(R"({"source":"trakt","title":"D"})"),
        entry(R"({"source":"Trakt","title":"E"})")};
    // With nothing incoming, naming a source only removes its entries: B and D go, and the rest
    // keep their order.
    auto list = mergeTrackerStatuses(held, {}, QStringLiteral("trakt"));
    EXPECT_EQ(keysOf(list), (std::vector<QString>{"title:a", "title:c", "title:e"}));

    // No source is named, so nothing is removed. The incoming "c" shares the key of the held "C"
    // and updates it in place, while "F" is new and goes to the end.
    list = mergeTrackerStatuses(held, {entry(R"({"source":"trakt","title":"F"})"), entry(R"({"source":"trakt","title":"c"})")});
    EXPECT_EQ(keysOf(list), (std::vector<QString>{"title:a", "title:b", "title:c", "title:d", "title:e", "title:f"}));
    // The third slot now belongs to the other tracker, which shows that the position is kept even
    // when the source changes.
    EXPECT_EQ(list[2].source, "trakt");
}

TEST(TrackerStatusStore, ToJsonWrapsEntriesInKeyOrder) {
    // "B" and "b" share a key, so the third entry updates the first slot. The order is that of
    // first insertion and is not sorted: "title:b" stays ahead of "title:a".
    TrackerStatusStore store({entry(R"({"title":"B"})"), entry(R"({"title":"A"})"), entry(R"({"title":"b","status":"hold"})")});
    const Json j = store.toJson();
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j["entries"].size(), 2u);
    EXPECT_EQ(j["entries"][0]["title"], "b");
    EXPECT_EQ(j["entries"][0]["status"], "hold");
    EXPECT_EQ(j["entries"][1]["title"], "A");
}

TEST(TrackerStatusStore, LookupProbesKeysNotFields) {
    // Each entry is filed under one key only, the first usable one. The first is therefore found
    // by its AniList id but not by its TMDB id, though it carries both.
    TrackerStatusStore store({
        entry(R"({"status":"completed","anilistId":21,"tmdbId":37854})"),
        entry(R"({"status":"hold","imdbId":"TT0903747"})"),
        entry(R"({"status":"dropped","simklId":"Xy"})"),
        entry(R"({"status":"watchlist","title":"The Office"})"),
        entry(R"({"status":"watching","title":"Dune","year":2021})"),
        entry(R"({"status":"completed","key":"row-1","title":"Hidden"})"),
    });
    struct Case {
        TrackerStatusQuery query;
        std::optional<TrackerStatusKind> found;
    };
    // The query fields are positional: title, AniList, IMDb, Simkl, TMDB, one more left unset
    // here, then year. The title "x" matches no entry, so those rows test the id alone. The year
    // fallback works one way: a query with a year can find a title filed without one, but a query
    // without a year does not find "title:dune|2021".
    const Case cases[] = {
        {{QStringLiteral("x"), 21}, TrackerStatusKind::completed},
        {{QStringLiteral("x"), std::nullopt, std::nullopt, std::nullopt, 37854}, std::nullopt}, // filed under al:
        {{QStringLiteral("x"), std::nullopt, QStringLiteral(" tt0903747 ")}, TrackerStatusKind::hold},
        {{QStringLiteral("x"), std::nullopt, std::nullopt, QStringLiteral("Xy")}, TrackerStatusKind::dropped},
        {{QStringLiteral("x"), std::nullopt, std::nullopt, QStringLiteral("xy")}, std::nullopt},
        {{QStringLiteral(" the  office "), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2005},
         TrackerStatusKind::watchlist}, // with a year, falls back to the key without one
        {{QStringLiteral("Dune"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2021},
         TrackerStatusKind::watching},
        {{QStringLiteral("Dune")}, std::nullopt}, // filed with a year
        {{QStringLiteral("Hidden")}, std::nullopt}, // filed under its key
        {{QStringLiteral("   ")}, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto *hit = store.lookup(c.query);
        // Checks presence before the pointer is used, and stops the test at the first row that
        // disagrees.
        ASSERT_EQ(hit != nullptr, c.found.has_value()) << c.query.title.toStdString();
        if (hit) {
            EXPECT_EQ(hit->status, *c.found);
        }
    }
    // The entry is in the store even though its title did not find it; only its own key leads
    // there.
    EXPECT_NE(store[QStringLiteral("key:row-1")], nullptr);
}

TEST(TrackerStatusStore, ClosedEntriesLeaveContinueWatching) {
    TrackerStatusStore store({entry(R"({"status":"completed","tmdbId":1})"), entry(R"({"status":"hold","tmdbId":2})"),
                              entry(R"({"status":"dropped","tmdbId":3})"), entry(R"({"status":"watching","tmdbId":4})"),
                              entry(R"({"status":"planToWatch","tmdbId":5})")});
    // No entry is filed under the title "t", so the TMDB id alone decides the answer.
    auto excluded = [&](std::int64_t id) {
        TrackerStatusQuery q;
        q.title = QStringLiteral("t");
        q.tmdbId = id;
        return store.excludesContinueWatching(q);
    };
    EXPECT_TRUE(excluded(1));
    EXPECT_TRUE(excluded(2));
    EXPECT_TRUE(excluded(3));
    EXPECT_FALSE(excluded(4));
    EXPECT_FALSE(excluded(5));
    // An id the store does not hold excludes nothing, so unknown titles stay in continue watching.
    EXPECT_FALSE(excluded(6));
}

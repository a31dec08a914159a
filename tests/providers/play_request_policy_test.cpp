/*
 * Pins down, as tables of facts and expected decisions, where a play request is shown and what
 * happens to the running session. One function decides at entry and another on the player screen;
 * both take a plain struct of facts and return a route with a session step, so no provider or
 * engine has to be built. The last test covers the comparison of a playing item with a requested
 * one, which tells whether they are the same session.
 */
#include "providers/playback/play_request_policy.h"
#include "providers/playback_provider.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using PlayRequestPolicy::Decision;
using PlayRequestPolicy::Route;
using PlayRequestPolicy::SessionStep;

// The TV route at entry needs a live item, the TV shell and a session at hand, all three together;
// if one is missing the request goes to the player.
TEST(PlayRequestPolicy, AtEntryALiveChannelOpensInTheTvShellAndAnythingElseGoesToThePlayer) {
    struct Case {
        const char *name;
        PlayRequestPolicy::EntryFacts facts;
        Decision expected;
    };
    // Going by the case names, the flags after the kind are TV shell, session at hand and session
    // minimised. Being minimised matters only off the TV shell, where it turns keep into expand
    // for live and catch-up alike; in the TV shell a live request opens either way.
    const std::vector<Case> cases{
        {"tv shell live", {MediaKind::live, true, true, false}, {Route::tvWatch, SessionStep::open}},
        {"tv shell live, minimised session",
         {MediaKind::live, true, true, true},
         {Route::tvWatch, SessionStep::open}},
        {"tv shell without a session",
         {MediaKind::live, true, false, false},
         {Route::player, SessionStep::keep}},
        {"tv shell film", {MediaKind::vod, true, true, false}, {Route::player, SessionStep::keep}},
        {"desktop live", {MediaKind::live, false, true, false}, {Route::player, SessionStep::keep}},
        {"desktop live, minimised session",
         {MediaKind::live, false, true, true},
         {Route::player, SessionStep::expand}},
        {"desktop catch-up, minimised",
         {MediaKind::catchup, false, true, true},
         {Route::player, SessionStep::expand}},
    };
    // EXPECT lets the loop go on after a failed row, and the printed name tells which row it was.
    for (const Case &c : cases)
        EXPECT_EQ(PlayRequestPolicy::atEntry(c.facts), c.expected) << c.name;
}

// In the TV shell a session that holds a live channel stays on the TV route, even when the request
// is for another channel or for catch-up. Such a request expands the session and does not open
// one; keep is expected only when the same channel is already at full size.
TEST(PlayRequestPolicy, OnThePlayerScreenTheSessionOpensExpandsOrHandsOver) {
    struct Case {
        const char *name;
        PlayRequestPolicy::PlayerFacts facts;
        Decision expected;
    };
    // kind, tvShell, hasCurrent, matches, hasLiveChannel, casting, expanded
    const std::vector<Case> cases{
        {"tv: new live channel opens",
         {MediaKind::live, true, false, false, false, false, false},
         {Route::tvWatch, SessionStep::open}},
        {"tv: the channel that plays comes back",
         {MediaKind::live, true, true, true, true, false, false},
         {Route::tvWatch, SessionStep::expand}},
        {"tv: the channel that plays, already full size",
         {MediaKind::live, true, true, true, true, false, true},
         {Route::tvWatch, SessionStep::keep}},
        {"tv: another channel while one plays",
         {MediaKind::live, true, true, false, true, false, false},
         {Route::tvWatch, SessionStep::expand}},
        {"tv: catch-up of the session's channel",
         {MediaKind::catchup, true, true, false, true, false, false},
         {Route::tvWatch, SessionStep::expand}},
        {"tv: catch-up without a channel plays on the player",
         {MediaKind::catchup, true, false, false, false, false, false},
         {Route::player, SessionStep::open}},
        {"tv: a film opens on the player",
         {MediaKind::vod, true, false, false, false, false, false},
         {Route::player, SessionStep::open}},
        {"desktop: nothing plays",
         {MediaKind::live, false, false, false, false, false, false},
         {Route::player, SessionStep::open}},
        {"desktop: another item plays",
         {MediaKind::vod, false, true, false, false, false, true},
         {Route::player, SessionStep::open}},
        {"desktop: the item plays minimised",
         {MediaKind::vod, false, true, true, false, false, false},
         {Route::player, SessionStep::expand}},
        {"desktop: the item plays full size",
         {MediaKind::vod, false, true, true, false, false, true},
         {Route::player, SessionStep::keep}},
        {"desktop: the item is cast",
         {MediaKind::vod, false, true, true, false, true, false},
         {Route::cast, SessionStep::handToCast}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlayRequestPolicy::onPlayerScreen(c.facts), c.expected) << c.name;
}

// All items share one source id, so the cases differ only in id, kind, address and stream. An
// empty stream leaves streamId unset rather than set to an empty string.
MediaItem sessionItem(const QString &id, MediaKind kind, const QString &url, const QString &stream) {
    MediaItem item;
    item.id = id;
    item.kind = kind;
    item.playUrl = url;
    item.sourceId = QStringLiteral("src");
    if (!stream.isEmpty())
        item.streamId = stream;
    return item;
}

// A programme of the archive is its own session: the player opens it even
// while its channel, or another programme of the channel, plays.
TEST(PlayRequestPolicy, ACatchUpWindowMatchesTheSessionOnlyByItsOwnId) {
    const MediaItem live = sessionItem("live-1", MediaKind::live, "http://h/live/7.ts", "7");
    // This programme and the next share address and stream and differ only in their id, so a
    // comparison by address or stream would wrongly take one for the other.
    const MediaItem yesterday =
        sessionItem("dvr-7-1700000000000", MediaKind::catchup, "http://h/timeshift.php?a=1", "7");
    const MediaItem earlier =
        sessionItem("dvr-7-1699990000000", MediaKind::catchup, "http://h/timeshift.php?a=1", "7");
    // Same address and stream as the first channel under another id: for live items that is still
    // the same session.
    const MediaItem sameChannelOtherEntry = sessionItem("live-2", MediaKind::live, "http://h/live/7.ts", "7");
    const MediaItem otherStream = sessionItem("live-3", MediaKind::live, "http://h/live/8.ts", "8");
    struct Case {
        const char *name;
        MediaItem current;
        MediaItem asked;
        bool same;
    };
    // The live channel and its programme are compared in both directions, because a request can go
    // either way and neither may be taken for the session that already plays.
    const std::vector<Case> cases{
        {"the playing channel again", live, live, true},
        {"the channel by its address", live, sameChannelOtherEntry, true},
        {"another channel", live, otherStream, false},
        {"a programme of the playing channel", live, yesterday, false},
        {"the live channel while its programme plays", yesterday, live, false},
        {"the programme that plays", yesterday, yesterday, true},
        {"another programme of the channel", yesterday, earlier, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaybackProvider::samePlaybackSession(c.current, c.asked), c.same) << c.name;
    // With nothing playing there is no session to match, so the request can't be mistaken for a
    // repeat.
    EXPECT_FALSE(PlaybackProvider::samePlaybackSession(std::nullopt, live));
}

} // namespace
} // namespace kivo

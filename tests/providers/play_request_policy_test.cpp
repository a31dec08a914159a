#include "providers/playback/play_request_policy.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using PlayRequestPolicy::Decision;
using PlayRequestPolicy::Route;
using PlayRequestPolicy::SessionStep;

TEST(PlayRequestPolicy, AtEntryALiveChannelOpensInTheTvShellAndAnythingElseGoesToThePlayer) {
    struct Case {
        const char *name;
        PlayRequestPolicy::EntryFacts facts;
        Decision expected;
    };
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
    for (const Case &c : cases)
        EXPECT_EQ(PlayRequestPolicy::atEntry(c.facts), c.expected) << c.name;
}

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

} // namespace
} // namespace kivo

/*
 * Turns the facts of a play request into a screen and a session step, first where the request
 * starts and again once the player screen holds it. Both functions depend on their arguments
 * alone.
 */
#include "providers/playback/play_request_policy.h"

namespace kivo::PlayRequestPolicy {

Decision atEntry(const EntryFacts &facts) {
    if (facts.tvShell && facts.kind == MediaKind::live && facts.hasSession)
        return {Route::tvWatch, SessionStep::open};
    return {Route::player, facts.hasSession && facts.minimized ? SessionStep::expand : SessionStep::keep};
}

Decision onPlayerScreen(const PlayerFacts &facts) {
    const bool tvBranch = facts.tvShell && (facts.kind == MediaKind::live ||
                                            (facts.kind == MediaKind::catchup && facts.hasLiveChannel));
    if (tvBranch) {
        const bool matches = facts.hasCurrent && facts.matches;
        // A session that already has a live channel is kept even when the item differs: a live
        // request with matches false, hasLiveChannel true and expanded false gives tvWatch with
        // expand, not open.
        if (matches || (!facts.matches && facts.hasLiveChannel))
            return {Route::tvWatch, facts.expanded ? SessionStep::keep : SessionStep::expand};
        return {Route::tvWatch, facts.kind == MediaKind::live ? SessionStep::open : SessionStep::keep};
    }
    // Tested before casting, so an item the session does not play is opened even during a cast.
    if (!facts.hasCurrent || !facts.matches)
        return {Route::player, SessionStep::open};
    if (facts.casting)
        return {Route::cast, SessionStep::handToCast};
    return {Route::player, facts.expanded ? SessionStep::keep : SessionStep::expand};
}

} // namespace kivo::PlayRequestPolicy

/*
 * Decides where a media item leads when it is played or opened, and pushes the matching route.
 * Live channels go through openLivePlayback, which may first wait for a quality choice and, on the
 * TV watch route, starts the playback session itself. For the other kinds the item travels with
 * the route and nothing is started here. Episodes that should show their series go through
 * openSeriesForEpisode, which falls back to the title page.
 */
#include "widgets/play_helpers.h"
#include "providers/library/live/library_live.h"
#include "providers/library/sources/library_sources.h"
#include "providers/library/vod/library_vod.h"
#include "providers/library/vod/library_vod_episodes.h"

#include "compat/detach.h"
#include "providers/library_provider.h"
#include "providers/playback/play_request_policy.h"
#include "providers/playback_provider.h"
#include "widgets/live_quality_picker.h"
#include "widgets/media_action_services.h"

namespace kivo {

namespace {

// Without a push function the navigation is silently dropped.
void pushRoute(const UiContext &context, const QString &location, const std::optional<MediaItem> &item) {
    if (context.navigator.push)
        context.navigator.push(location, item);
}

} // namespace

// Takes copies because callers start it detached from references that may be gone once the prompt
// returns.
QCoro::Task<> openLivePlayback(UiContext context, MediaItem channel) {
    auto asking = promptLiveChannel(context, channel);
    const PromptedLiveChannel prompted = co_await asking;
    // The page that asked may have closed while the prompt was open.
    if (!context.mounted())
        co_return;
    const MediaItem &item = prompted.channel;
    PlayRequestPolicy::EntryFacts facts;
    facts.kind = item.kind;
    facts.tvShell = context.tvShell;
    // Tells the policy whether there is a playback object; the TV watch and expand steps below
    // both dereference it.
    facts.hasSession = context.playback != nullptr;
    facts.minimized = context.playback && context.playback->isMinimized();
    const PlayRequestPolicy::Decision decision = PlayRequestPolicy::atEntry(facts);
    if (decision.route == PlayRequestPolicy::Route::tvWatch) {
        // A channel the prompt did not resolve is resolved by the open.
        detach(context.playback->open(OpenRequest{item, true, false, prompted.resolved}),
               QStringLiteral("live open"));
        const bool there = context.navigator.location && context.navigator.location() == ItemRoutes::kTvWatch;
        // When the watch page is already showing, go is used so that a second copy is not stacked
        // on it. The route carries no item in either case, since the channel was handed to the
        // session above.
        if (there && context.navigator.go)
            context.navigator.go(ItemRoutes::kTvWatch, std::nullopt);
        else
            pushRoute(context, ItemRoutes::kTvWatch, std::nullopt);
        co_return;
    }
    // Only started, not awaited, so the route is pushed without waiting for the player to finish
    // expanding.
    if (decision.step == PlayRequestPolicy::SessionStep::expand)
        detach(context.playback->expand(), QStringLiteral("player expand"));
    pushRoute(context, ItemRoutes::kPlayer, item);
}

void playMediaItem(const UiContext &context, const MediaItem &item) {
    if (item.kind == MediaKind::series) {
        std::optional<MediaItem> episode;
        // With no library, or no episode to resume, the series page opens instead.
        if (context.library)
            episode = context.library->vod().episodes().resumeEpisodeForSeries(item);
        if (episode)
            pushRoute(context, ItemRoutes::kPlayer, *episode);
        else
            pushRoute(context, ItemRoutes::kSeries, item);
        return;
    }
    if (item.kind == MediaKind::live) {
        detach(openLivePlayback(context, item), QStringLiteral("live playback"));
        return;
    }
    pushRoute(context, ItemRoutes::kPlayer, item);
}

void openMediaItem(const UiContext &context, const MediaItem &item) {
    if (item.kind == MediaKind::live) {
        detach(openLivePlayback(context, item), QStringLiteral("live playback"));
    } else if (item.kind == MediaKind::catchup || item.kind == MediaKind::local ||
               item.origin == MediaOrigin::localFile) {
        // Tested before series and episodes, so an episode from a local file plays at once instead
        // of opening its series.
        pushRoute(context, ItemRoutes::kPlayer, item);
    } else if (item.kind == MediaKind::series) {
        pushRoute(context, ItemRoutes::kSeries, item);
    } else if (item.isEpisode()) {
        openSeriesForEpisode(context, item);
    } else {
        pushRoute(context, ItemRoutes::kTitle, item);
    }
}

// Differs from openMediaItem in two cases: an item that is neither live, series nor episode plays
// instead of opening its title page, and an episode from a local file opens its series.
void openContinueWatchingItem(const UiContext &context, const MediaItem &item) {
    if (item.kind == MediaKind::series)
        pushRoute(context, ItemRoutes::kSeries, item);
    else if (item.isEpisode())
        openSeriesForEpisode(context, item);
    else
        playMediaItem(context, item);
}

void openSeriesForEpisode(const UiContext &context, const MediaItem &item) {
    std::optional<MediaItem> series;
    // The lookup is optional. Missing services, an unset function and an episode without a known
    // series all lead to the title page.
    if (context.services && context.services->seriesShellForEpisode)
        series = context.services->seriesShellForEpisode(item);
    if (series)
        pushRoute(context, ItemRoutes::kSeries, *series);
    else
        pushRoute(context, ItemRoutes::kTitle, item);
}

} // namespace kivo

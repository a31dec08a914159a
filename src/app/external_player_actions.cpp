/*
 * Settles which item and address go to another player, pauses playback here, launches the player
 * and reports the outcome. Item and address are chosen separately but checked together before the
 * pause, so a refusal leaves playback running. The player and the context are checked again after
 * the pause, since either may have gone meanwhile.
 */
#include "app/external_player_actions.h"

#include "providers/library/sources/library_sources.h"
#include "providers/library/sources/library_stream_urls.h"
#include "providers/library_provider.h"
#include "providers/playback_provider.h"
#include "services/platform/external_player.h"
#include "widgets/app_scaffold_messenger.h"

namespace kivo {

namespace {

void tell(const UiContext &context, const QString &text) {
    if (context.messenger)
        context.messenger->showText(text);
}

} // namespace

QCoro::Task<> openCurrentInExternalPlayer(UiContext context, QPointer<ExternalPlayer> player,
                                          std::optional<MediaItem> item, std::optional<QString> playUrl) {
    // Noted before the current item is filled in: a given item uses its own address, while the
    // playing one prefers the address playing now.
    const bool given = item.has_value();
    if (!item && context.playback)
        item = context.playback->session().current;
    QString address;
    if (playUrl)
        address = *playUrl;
    else if (given)
        address = item->playUrl;
    else if (context.playback && context.playback->currentPlayUrl())
        address = *context.playback->currentPlayUrl();
    else if (item)
        address = item->playUrl;
    address = address.trimmed();

    if (item && item->origin == MediaOrigin::iptvXtream && !address.isEmpty() && context.library) {
        // The copy carries the chosen address into the resolver, which would otherwise see the
        // item's own.
        MediaItem withAddress = *item;
        withAddress.playUrl = address;
        address = context.library->sources().streamUrls().resolveXtreamStreamUrl(withAddress);
    }
    if (!item || address.isEmpty() || !ExternalPlayer::canOpenUrl(address) || !player) {
        tell(context, context.texts.externalPlayerFailed());
        co_return;
    }
    // Tested first because the toggle would start a paused session.
    if (context.playback && context.playback->playing()) {
        auto pausing = context.playback->controls().togglePlayPause();
        co_await pausing;
    }
    if (!player)
        co_return;
    const ExternalPlayerLaunch launch = player->open(address, item->title);
    if (!context.mounted())
        co_return;
    tell(context, launch == ExternalPlayerLaunch::opened ? context.texts.externalPlayerNoProgress()
                                                         : context.texts.externalPlayerFailed());
}

} // namespace kivo

/*
 * Feeds the state of the playback session to the Discord presence, once at binding and again after
 * each change the session reports, and tells the presence separately about a new language.
 */
#include "app/discord_presence_binding.h"

#include "app/kivo_app.h"
#include "l10n/texts.h"
#include "providers/playback/playback_session.h"
#include "providers/playback_provider.h"
#include "services/discord/discord_presence_service.h"

#include <QPointer>

namespace kivo {
// A missing or disposed session gives a default state, so the reader can still be called after the
// session has ended.
DiscordPlaybackState discordPlaybackStateOf(const PlaybackProvider *playback) {
    DiscordPlaybackState state;
    if (!playback || playback->isDisposed())
        return state;
    state.item = playback->session().current;
    state.playing = playback->playing();
    state.position = playback->position();
    state.duration = playback->duration();
    return state;
}

void bindDiscordPresence(DiscordPresenceService &presence, KivoApp &app) {
    // Guarded, because the presence keeps the function below; without texts the language falls
    // back to en.
    QPointer<Texts> texts(app.texts());
    presence.bindLocale([texts] { return texts ? texts->languageCode() : QStringLiteral("en"); });
    QObject::connect(texts.data(), &Texts::currentChanged, &presence, [&presence] { presence.onLocaleChanged(); });

    QPointer<PlaybackProvider> playback(app.playback());
    auto reader = [playback] { return discordPlaybackStateOf(playback.data()); };
    presence.sync(reader);
    QObject::connect(playback.data(), &PlaybackProvider::changed, &presence,
                     [&presence, reader] { presence.sync(reader); });
}

} // namespace kivo

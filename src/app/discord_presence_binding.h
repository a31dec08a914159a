#pragma once

namespace kivo {

class DiscordPresenceService;
class KivoApp;
class PlaybackProvider;
struct DiscordPlaybackState;

// The Discord presence follows a root's playback session and texts: every
// change of the session is synced, a language change sends the new texts.
void bindDiscordPresence(DiscordPresenceService &presence, KivoApp &app);
DiscordPlaybackState discordPlaybackStateOf(const PlaybackProvider *playback);

} // namespace kivo

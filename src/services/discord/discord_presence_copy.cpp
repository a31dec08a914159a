/*
 * Builds the texts of the presence, either from the built-in English or from the program's
 * localizations. forLanguageCode looks for the code among the supported ones and hands the
 * matching localization to fromL10n, with english as the fallback. Fixed texts are stored as
 * strings, while the two episode lines are stored as functions, because their code, title and
 * status are known only when a snapshot is made.
 */
#include "services/discord/discord_presence_copy.h"

#include "l10n/text_lookup.h"
#include "l10n/text_value.h"

namespace kivo {

namespace {

const QString kCopyAppName = QStringLiteral("KIVO");

// Code "S01E02" and status "Playing" give "S01E02 · Playing".
QString englishEpisodeStatus(const QString &code, const QString &status) {
    return code + QStringLiteral(" · ") + status;
}

QString englishEpisodeTitleStatus(const QString &code, const QString &title, const QString &status) {
    return code + QStringLiteral(" · ") + title + QStringLiteral(" · ") + status;
}

} // namespace

DiscordPresenceCopy DiscordPresenceCopy::english() {
    DiscordPresenceCopy c;
    c.browsing = QStringLiteral("Browsing library");
    // The program's name is the same in every language, so fromL10n takes this constant too.
    c.appName = kCopyAppName;
    c.playing = QStringLiteral("Playing");
    c.paused = QStringLiteral("Paused");
    c.live = QStringLiteral("Live");
    c.livePaused = QStringLiteral("Live · Paused");
    c.catchup = QStringLiteral("Catch-up");
    c.catchupPaused = QStringLiteral("Catch-up · Paused");
    c.liveTv = QStringLiteral("Live TV");
    c.privateWatching = QStringLiteral("Watching something");
    c.privateListening = QStringLiteral("Listening to something");
    c.privateLiveTv = QStringLiteral("Watching live TV");
    c.episodeStatus = englishEpisodeStatus;
    c.episodeTitleStatus = englishEpisodeTitleStatus;
    return c;
}

// The comparison is exact, so a code with other casing or an added region gets English unless it
// is listed in that very form.
DiscordPresenceCopy DiscordPresenceCopy::forLanguageCode(const QString &code) {
    for (const QString &supported : supportedLanguageCodes())
        if (supported == code)
            return fromL10n(lookupAppLocalizations(supported));
    return english();
}

DiscordPresenceCopy DiscordPresenceCopy::fromL10n(const AppLocalizations &texts) {
    DiscordPresenceCopy c;
    c.browsing = texts.discordPresenceBrowsing();
    c.appName = kCopyAppName;
    c.playing = texts.discordPresencePlaying();
    c.paused = texts.discordPresencePaused();
    c.live = texts.discordPresenceLive();
    c.livePaused = texts.discordPresenceLivePaused();
    c.catchup = texts.discordPresenceCatchup();
    c.catchupPaused = texts.discordPresenceCatchupPaused();
    c.liveTv = texts.discordPresenceLiveTvFallback();
    c.privateWatching = texts.discordPresencePrivateWatching();
    c.privateListening = texts.discordPresencePrivateListening();
    c.privateLiveTv = texts.discordPresencePrivateLiveTv();
    // Captures the localization by value: the function is called long after this method has
    // returned, when a reference to the parameter could dangle.
    c.episodeStatus = [texts](const QString &code, const QString &status) {
        return texts.discordPresenceEpisodeStatus(TextValue(code), TextValue(status));
    };
    c.episodeTitleStatus = [texts](const QString &code, const QString &title, const QString &status) {
        return texts.discordPresenceEpisodeTitleStatus(TextValue(code), TextValue(title), TextValue(status));
    };
    return c;
}

} // namespace kivo

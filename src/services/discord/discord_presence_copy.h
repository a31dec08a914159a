#pragma once

#include <QString>
#include <functional>

namespace kivo {

class AppLocalizations;

// The texts of the Discord presence in one interface language.
struct DiscordPresenceCopy {
    QString browsing;
    QString appName;
    QString playing;
    QString paused;
    QString live;
    QString livePaused;
    QString catchup;
    QString catchupPaused;
    QString liveTv;
    QString privateWatching;
    QString privateListening;
    QString privateLiveTv;
    // (code, status) and (code, episode title, status).
    std::function<QString(const QString &, const QString &)> episodeStatus;
    std::function<QString(const QString &, const QString &, const QString &)> episodeTitleStatus;

    // The built-in English copy.
    static DiscordPresenceCopy english();
    // The copy of a supported interface language, else English.
    static DiscordPresenceCopy forLanguageCode(const QString &code);
    static DiscordPresenceCopy fromL10n(const AppLocalizations &texts);
};

} // namespace kivo

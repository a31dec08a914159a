#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace kivo {

// Where the Plex web services are served: scheme, host and optional port, no
// trailing slash. The defaults are the public hosts; each has an environment
// override so tests point them at loopback.
struct PlexWebServices {
    QString epgProvider; // free live TV lineups, guide and tuning (KIVO_PLEX_EPG_BASE)
    QString cloudVod;    // the free films and shows (KIVO_PLEX_VOD_BASE)
    QString discover;    // cloud search and the account watchlist (KIVO_PLEX_DISCOVER_BASE)
    QString account;     // PINs and the server list (KIVO_PLEX_ACCOUNT_BASE)
    QString signInPage;  // the browser sign-in page (KIVO_PLEX_AUTH_BASE)
    QString webApp;      // the web app's origin, sent as Origin and Referer (KIVO_PLEX_WEB_BASE)

    static PlexWebServices defaults();
    static PlexWebServices fromEnvironment();

    // The lower-case host of the EPG provider, with ":port" when one is written.
    QString epgProviderAuthority() const;
    // "scheme://host[:port]" of the web app, and the Origin and Referer pair
    // the FAST and watchlist requests (and items they give) carry.
    QString webAppOrigin() const;
    QList<QPair<QString, QString>> webAppHeaders() const;
};

} // namespace kivo

#pragma once

#include <QString>
#include <QStringList>

namespace kivo {

struct DiscordPresenceArt;
struct MediaItem;

// Which artwork address a Discord profile may show: only https images on the
// public hosts of the metadata services, never a LAN address or one that
// carries a token.
class DiscordPresenceArtwork {
public:
    // The image hosts of TMDB, TheTVDB and SIMKL and the image proxy of SIMKL
    // images; their subdomains count too.
    static const QStringList &defaultPublicHosts();

    static DiscordPresenceArt resolve(bool hideTitle, const MediaItem &item,
                                      const QStringList &publicHosts = defaultPublicHosts());
    static bool isSafePublicImageUrl(const QString &text, const QStringList &publicHosts = defaultPublicHosts());
};

} // namespace kivo

/*
 * Picks the one artwork address that a presence may carry, or none. resolve tries the poster, then
 * the thumbnail, then the backdrop, and passes each candidate to isSafePublicImageUrl, which wants
 * https, a host on the allowlist and a query without credential-like names. The checks work on the
 * parsed address alone, so no request is made here.
 */
#include "services/discord/discord_presence_artwork.h"

#include "core/uri.h"
#include "models/media_item.h"
#include "services/discord/discord_presence_mapper.h"

namespace kivo {

namespace {

// The leading dot keeps the suffix match on a label boundary: with "simkl.in" allowed,
// "a.simkl.in" passes and "notsimkl.in" does not. The listed hosts must be in lower case, since
// the caller lowers only the address.
bool isPublicHost(const QString &host, const QStringList &hosts) {
    for (const QString &allowed : hosts)
        if (host == allowed || host.endsWith(QLatin1Char('.') + allowed))
            return true;
    return false;
}

bool looksLikeLanOrLocal(const QString &host) {
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".local")))
        return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    int n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        n[i] = parts[i].toInt(&ok);
        if (!ok)
            return false;
    }
    return n[0] == 10 || n[0] == 127 || (n[0] == 192 && n[1] == 168) || (n[0] == 172 && n[1] >= 16 && n[1] <= 31);
}

bool hasSecretQuery(const Uri &uri) {
    static const QStringList names{
        QStringLiteral("api_key"),      QStringLiteral("apikey"),       QStringLiteral("apiKey"),
        QStringLiteral("X-Plex-Token"), QStringLiteral("x-plex-token"), QStringLiteral("access_token"),
        QStringLiteral("accessToken"),  QStringLiteral("token"),        QStringLiteral("auth"),
        QStringLiteral("Authorization")};
    for (const auto &[name, value] : uri.queryItems()) {
        Q_UNUSED(value);
        if (names.contains(name))
            return true;
        // Catches names the exact list lacks, such as "X_Session_Token", whatever their value.
        const QString lower = name.toLower();
        if (lower.contains(QLatin1String("token")) || lower.contains(QLatin1String("api_key")) ||
            lower.contains(QLatin1String("apikey")))
            return true;
    }
    return false;
}

} // namespace

const QStringList &DiscordPresenceArtwork::defaultPublicHosts() {
    static const QStringList hosts{QStringLiteral("image.tmdb.org"), QStringLiteral("artworks.thetvdb.com"),
                                   QStringLiteral("simkl.in"), QStringLiteral("wsrv.nl")};
    return hosts;
}

bool DiscordPresenceArtwork::isSafePublicImageUrl(const QString &text, const QStringList &publicHosts) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    const auto uri = Uri::parse(trimmed);
    if (!uri || uri->scheme().isEmpty() || !uri->hasAuthority())
        return false;
    if (uri->scheme().toLower() != QLatin1String("https"))
        return false;
    const QString host = uri->host().toLower();
    if (host.isEmpty() || !isPublicHost(host, publicHosts) || looksLikeLanOrLocal(host))
        return false;
    return !hasSecretQuery(*uri);
}

DiscordPresenceArt DiscordPresenceArtwork::resolve(bool hideTitle, const MediaItem &item,
                                                   const QStringList &publicHosts) {
    // A poster would give the hidden title away, so no address is even looked at.
    if (hideTitle)
        return DiscordPresenceArt::none();
    for (const std::optional<QString> *url : {&item.posterUrl, &item.thumbnailUrl, &item.backdropUrl})
        if (*url && isSafePublicImageUrl(**url, publicHosts))
            return DiscordPresenceArt::poster((*url)->trimmed());
    return DiscordPresenceArt::none();
}

} // namespace kivo

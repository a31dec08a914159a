// Live sessions of media servers: the Plex keep-alive and the end of a Plex,
// Jellyfin or Emby live session.
#include "providers/library/live/library_live.h"

#include "providers/library/library_helpers.h"
#include "providers/library/sources/library_media_servers.h"
#include "providers/library/sources/library_sources.h"

#include "core/errors.h"
#include "services/diagnostics/kivo_log.h"
#include "services/media_server/jellyfin_client.h"
#include "services/media_server/plex_client.h"

#include <algorithm>

namespace kivo {

namespace {

// The stored source of a live item when it is a source of one of `types`.
std::optional<IptvSource> mediaServerSourceOf(LibraryProvider &library, const MediaItem &item,
                                              std::initializer_list<IptvSourceType> types) {
    const QString sourceId = item.sourceId.value_or(QString());
    if (sourceId.isEmpty())
        return std::nullopt;
    const IptvSource *source = library.sources().sourceById(sourceId);
    // An id that resolves to a source of a type outside `types` counts as no source, so callers
    // can rely on the type when they cast the client.
    if (!source || std::find(types.begin(), types.end(), source->type) == types.end())
        return std::nullopt;
    // Returned as a copy, because callers keep using it across their awaits, when a pointer into
    // the stored sources could have gone stale.
    return *source;
}

} // namespace

QCoro::Task<> LibraryLive::pingPlexLiveSession(MediaItem item, bool paused, QString sessionKey, bool stopped) {
    if (item.origin != MediaOrigin::plex)
        co_return;
    const std::optional<IptvSource> source = mediaServerSourceOf(m_library, item, {IptvSourceType::plex});
    if (!source)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    QCoro::Task<std::shared_ptr<MediaServerClient>> preparing =
        m_library.sources().mediaServers().preparedClientFor(IptvSourceType::plex);
    // The cast holds because the client was requested for the plex type just above.
    const auto plex = std::static_pointer_cast<PlexClient>(co_await preparing);
    if (gone(self))
        co_return;
    // `stopped` outranks `paused`: with both true the state sent is "stopped".
    const QString state = stopped ? QStringLiteral("stopped") : paused ? QStringLiteral("paused") : QStringLiteral("playing");
    QCoro::Task<> pinging = plex->pingLiveSession(*source, sessionKey, state);
    co_await pinging;
    // A playing or paused ping ends here. A stopped one goes on to close the session under the
    // same key, after the state has been reported.
    if (!stopped)
        co_return;
    QCoro::Task<> closing = plex->closeLiveSession(*source, sessionKey);
    co_await closing;
}

// Standard exceptions from preparing the client or closing are caught and logged here, so a failed
// close does not reach the awaiting caller.
QCoro::Task<> LibraryLive::closeMediaServerLiveSession(MediaItem item) {
    if (item.origin != MediaOrigin::jellyfin && item.origin != MediaOrigin::emby && item.origin != MediaOrigin::plex)
        co_return;
    const std::optional<IptvSource> source = mediaServerSourceOf(
        m_library, item, {IptvSourceType::jellyfin, IptvSourceType::emby, IptvSourceType::plex});
    if (!source)
        co_return;
    QPointer<LibraryProvider> self(&m_library);
    try {
        LibraryMediaServers &servers = m_library.sources().mediaServers();
        QCoro::Task<std::shared_ptr<MediaServerClient>> preparing = servers.preparedClientFor(source->type);
        const std::shared_ptr<MediaServerClient> client = co_await preparing;
        if (gone(self))
            co_return;
        // source->type, not item.origin, chooses both the client and the branch, which keeps the
        // casts matched to what was prepared. The type filter above leaves Jellyfin and Emby for
        // the else branch, and both go through JellyfinClient.
        if (source->type == IptvSourceType::plex) {
            // The session this client tuned last, on the server it was tuned on.
            QCoro::Task<> closing = std::static_pointer_cast<PlexClient>(client)->closeLiveSession(*source);
            co_await closing;
        } else {
            // The stream this client opened last, on the server it was opened on.
            QCoro::Task<> closing = std::static_pointer_cast<JellyfinClient>(client)->closeLiveStream();
            co_await closing;
        }
    } catch (const std::exception &e) {
        // `source` is a local copy, so its id is still readable here. With the library gone the
        // failure is dropped without a log entry.
        if (!gone(self))
            KivoLog::w(QStringLiteral("live"), QStringLiteral("live session close failed source=") + source->id,
                       errorText(e));
    }
}

} // namespace kivo

// The probes that check a source's address before it is added or edited:
// playlists, guides and catalogues, local or remote, and whether a pasted
// address answers like an Xtream player API. Part of sources, which owns it.
#pragma once

#include "providers/library/sources/library_sources_context.h"
#include "services/network/http_client.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class SourceClients;
class SourceLibraryFacts;
struct DetectedXtreamUrl;
struct RemotePeek;

class LibrarySourceProbes {
public:
    // Remote reads go through the sources client; `guard` is the part's.
    LibrarySourceProbes(SourceClients &network, SourceLibraryFacts &facts, SourcesGuard guard);
    LibrarySourceProbes(const LibrarySourceProbes &) = delete;
    LibrarySourceProbes &operator=(const LibrarySourceProbes &) = delete;

    // Each completes when the location is accepted and throws
    // UserFacingError or SourceKindMismatchException otherwise.
    QCoro::Task<> probeM3uPlaylist(QString address, bool acceptXtreamPlaylistExport);
    QCoro::Task<> probeEpgLocation(QString location);
    QCoro::Task<> probeCatalogLocation(QString location, std::optional<QString> accessToken);
    // A catalogue shipped with the app among its assets.
    static bool isAssetCatalogUrl(QStringView url) { return url.startsWith(u"asset://"); }
    // The first 4 096 bytes of a remote address, through the sources client.
    QCoro::Task<RemotePeek> probeRemoteUrl(QString url, HttpHeaders headers = {});
    QCoro::Task<QByteArray> peekRemoteBytes(QString url, HttpHeaders headers = {});
    // Whether the panel of a pasted address answers like an Xtream player API.
    QCoro::Task<bool> confirmXtreamPlayerApi(DetectedXtreamUrl detected);

private:
    SourceClients &m_network;
    SourceLibraryFacts &m_facts;
    SourcesGuard m_guard;
};

} // namespace kivo

// The library's sources: the probes of playlist, guide and catalogue
// addresses that adds and edits run first.
#include "providers/library/sources/library_source_probes.h"

#include "providers/library/sources/source_clients.h"
#include "providers/library/sources/source_library_facts.h"

#include "core/errors.h"
#include "core/uri.h"
#include "l10n/app_localizations.h"
#include "services/catalog/custom_catalog_client.h"
#include "services/iptv/local_source_path.h"
#include "services/iptv/xtream/xtream_client.h"
#include "services/iptv/xtream_urls.h"
#include "services/library/source_probe.h"

#include <QFileInfo>
#include <QUrl>

namespace kivo {

namespace {

// A playlist body that is binary data with no entry in it.
void refuseBinaryPlaylist(const QByteArray &head, const AppLocalizations &l10n) {
    // Both tests must hold: bytes that look binary but still decode to a playlist entry go on to
    // the later checks, and text that does not look binary passes here whatever it contains.
    if (looksLikeBinaryContent(head) && !holdsM3uEntry(decodeProbeText(head)))
        throw UserFacingError(l10n.playlistNotText());
}

// An address of one of these shapes leads to a panel, not to a playlist. The playlistExport shape
// is left out because its body can be a real M3U, which probeM3uPlaylist judges separately.
bool isXtreamPanelShape(const DetectedXtreamUrl &d) {
    return d.shape == XtreamUrlShape::playerApi || d.shape == XtreamUrlShape::streamPath ||
           d.shape == XtreamUrlShape::credentialsQuery;
}

} // namespace

// Both references are kept, not copied, so the clients and the facts must outlive this object.
LibrarySourceProbes::LibrarySourceProbes(SourceClients &network, SourceLibraryFacts &facts,
                                         SourcesGuard guard)
    : m_network(network), m_facts(facts), m_guard(std::move(guard)) {}

QCoro::Task<RemotePeek> LibrarySourceProbes::probeRemoteUrl(QString url, HttpHeaders headers) {
    co_return co_await peekRemoteUrl(m_network.sourcesHttp(), std::move(url), std::move(headers));
}

// Keeps only the bytes of the peek; a caller that needs the other fields of RemotePeek calls
// probeRemoteUrl directly.
QCoro::Task<QByteArray> LibrarySourceProbes::peekRemoteBytes(QString url, HttpHeaders headers) {
    RemotePeek peek = co_await probeRemoteUrl(std::move(url), std::move(headers));
    co_return std::move(peek.bytes);
}

// Answers with false instead of an error for missing credentials, a failed request, an empty body
// or a body of another kind. The argument is taken by value so that it lives in the coroutine
// while the request is awaited.
QCoro::Task<bool> LibrarySourceProbes::confirmXtreamPlayerApi(DetectedXtreamUrl detected) {
    // This test has to come first, because the optional user name and password are dereferenced
    // when the address is built.
    if (!detected.hasCredentials())
        co_return false;
    try {
        const QUrl url = XtreamClient::playerApi(detected.baseUrl, *detected.username, *detected.password);
        // Full encoding keeps reserved characters of the credentials percent-encoded when the QUrl
        // becomes a plain string again.
        const QByteArray bytes = co_await peekRemoteBytes(url.toString(QUrl::FullyEncoded));
        if (bytes.isEmpty())
            co_return false;
        co_return looksLikeXtreamPlayerApiResponse(decodeProbeText(bytes));
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> LibrarySourceProbes::probeM3uPlaylist(QString address, bool acceptXtreamPlaylistExport) {
    // The copy lives in the coroutine, so the test after the awaited peek does not depend on a
    // member of an object that may have been destroyed meanwhile.
    SourcesGuard self = m_guard;
    const QString trimmed = address.trimmed();
    const std::optional<DetectedXtreamUrl> detected = tryDetectXtreamUrl(trimmed);
    const std::optional<QString> localPath = LocalSourcePath::tryLocalFilePath(trimmed);

    QString text;
    // A local file is judged by its head alone and ends the probe here; the panel checks further
    // down concern remote addresses only.
    if (localPath) {
        const QByteArray head = readLocalHead(*localPath, QStringLiteral("Playlist file not found"),
                                              QStringLiteral("Playlist file is empty"));
        refuseBinaryPlaylist(head, m_facts.uiL10n());
        assertM3uContent(decodeProbeText(head));
        co_return;
    }
    if (!LocalSourcePath::isRemoteUrl(trimmed))
        throw UserFacingError(QStringLiteral("Enter a valid playlist URL or local .m3u file path"));

    // The failure is stored and handled after the handler, because C++ does not allow co_await
    // inside a catch block and the panel check below has to be awaited.
    std::exception_ptr peekFailure;
    try {
        const QByteArray bytes = co_await peekRemoteBytes(trimmed);
        text = decodeProbeText(bytes);
        // This error is caught just below as well, so an empty answer from a panel-shaped address
        // ends as a kind mismatch and not as "empty response".
        if (bytes.isEmpty() || text.trimmed().isEmpty())
            throw UserFacingError(QStringLiteral("Playlist URL returned an empty response"));
        refuseBinaryPlaylist(bytes, m_facts.uiL10n());
    } catch (...) {
        peekFailure = std::current_exception();
    }
    // If the library went during the peek the probe ends without an error, so a normal return
    // alone does not prove that the address was accepted.
    if (gone(self))
        co_return;

    if (peekFailure) {
        // For a panel-shaped address the read error is replaced by the mismatch, which tells the
        // user that the wrong source kind was chosen. Other addresses, playlist exports included,
        // keep their own error.
        if (detected && isXtreamPanelShape(*detected)) {
            if (detected->hasCredentials())
                co_await confirmXtreamPlayerApi(*detected);
            throw xtreamM3uMismatch();
        }
        std::rethrow_exception(peekFailure);
    }

    if (peekLooksLikeM3uPlaylist(text)) {
        // The body is a valid playlist here, so only the caller's flag decides: an export address
        // is refused with false and accepted with true.
        if (detected && detected->shape == XtreamUrlShape::playlistExport && !acceptXtreamPlaylistExport)
            throw xtreamM3uMismatch(true);
        co_return;
    }
    const SourceContentKind kind = sniffSourceContent(text);
    if (kind == SourceContentKind::xtreamCodes)
        throw xtreamM3uMismatch();
    // For these bodies, and for addresses that are undetected or are exports, assertM3uContent
    // decides and words the error. What is left after this branch is a detected panel address with
    // an unrecognised body, which counts as a mismatch.
    if (kind == SourceContentKind::jsonCatalog || kind == SourceContentKind::hlsPlaylist ||
        kind == SourceContentKind::xmlEpg || !detected || detected->shape == XtreamUrlShape::playlistExport) {
        assertM3uContent(text);
        co_return;
    }
    if (detected->hasCredentials())
        co_await confirmXtreamPlayerApi(*detected);
    throw xtreamM3uMismatch();
}

QCoro::Task<> LibrarySourceProbes::probeCatalogLocation(QString location,
                                                        std::optional<QString> accessToken) {
    const QString trimmed = location.trimmed();
    // An asset address is accepted on its prefix alone; its content is not read here.
    if (isAssetCatalogUrl(trimmed))
        co_return;
    if (const std::optional<QString> localPath = LocalSourcePath::tryLocalFilePath(trimmed)) {
        const QByteArray head = readLocalHead(*localPath, QStringLiteral("Catalog file not found"),
                                              QStringLiteral("Catalog file is empty"));
        assertCatalogContent(decodeProbeText(head));
        co_return;
    }
    const std::optional<Uri> uri = Uri::parse(trimmed);
    if (!uri || uri->host().isEmpty() ||
        (uri->scheme() != QLatin1String("http") && uri->scheme() != QLatin1String("https")))
        throw UserFacingError(QStringLiteral("Enter a valid catalog URL or local .json file path"));
    const StringMap auth = CustomCatalogClient::authHeaders(accessToken);
    // The token check runs before the request, so a reported problem stops the probe before the
    // access token is sent.
    if (const std::optional<QString> problem = catalogTokenTransportProblem(trimmed, auth))
        throw UserFacingError(*problem);
    HttpHeaders headers;
    for (const auto &[field, value] : auth)
        headers.set(field.toUtf8(), value.toUtf8());
    const QByteArray bytes = co_await peekRemoteBytes(trimmed, std::move(headers));
    if (bytes.isEmpty())
        throw UserFacingError(QStringLiteral("Catalog URL returned an empty response"));
    assertCatalogContent(decodeProbeText(bytes));
}

QCoro::Task<> LibrarySourceProbes::probeEpgLocation(QString location) {
    const QString trimmed = location.trimmed();
    if (const std::optional<QString> localPath = LocalSourcePath::tryLocalFilePath(trimmed)) {
        const QFileInfo info(*localPath);
        // isFile is false for a missing path and also for a directory, so both give the "not
        // found" message.
        if (!info.isFile())
            throw UserFacingError(QStringLiteral("EPG file not found"));
        if (info.size() == 0)
            throw UserFacingError(QStringLiteral("EPG file is empty"));
        // The size is tested on the whole file, because the head read below could not reveal that
        // the rest is too large.
        if (info.size() > kMaxLocalGuideBytes)
            throw UserFacingError(QStringLiteral("EPG file is too large"));
        const QByteArray head = readLocalHead(*localPath, QStringLiteral("EPG file not found"),
                                              QStringLiteral("EPG file is empty"));
        // The guide check gets the raw bytes and the address, whereas the playlist and catalogue
        // checks get decoded text.
        assertEpgContent(head, trimmed);
        co_return;
    }
    if (!LocalSourcePath::isRemoteUrl(trimmed))
        throw UserFacingError(QStringLiteral("Enter a valid EPG / XMLTV URL or local file path"));
    const QByteArray bytes = co_await peekRemoteBytes(trimmed);
    if (bytes.isEmpty())
        throw UserFacingError(QStringLiteral("EPG URL returned an empty response"));
    assertEpgContent(bytes, trimmed);
}

} // namespace kivo

/*
 * Reads the first bytes of a remote or local source and judges whether they fit the kind of source
 * expected. peekRemoteUrl and readLocalHead fetch at most kProbePeekBytes, decodeProbeText makes
 * text of them, and the assert functions compare the sniffed kind with the expected one, returning
 * quietly on a fit and throwing SourceKindMismatchException otherwise. Timeouts and refused
 * statuses surface as UserFacingError, while other network errors pass through unchanged.
 */
#include "services/library/source_probe.h"

#include "core/errors.h"
#include "core/uri.h"
#include "compat/release_on_worker.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <optional>

namespace kivo {

namespace {

constexpr std::chrono::milliseconds kPeekHeadTimeout{20'000};
constexpr std::chrono::milliseconds kPeekChunkTimeout{15'000};
// Pieces about as large as the heap maps on their own (256 KiB and more):
// freeing one may unmap it.
constexpr qsizetype kLargePieceBytes = 128 * 1024;

QString timedOut() {
    return QStringLiteral("URL timed out");
}

// The fallback for text the sniffer could not name; upper-casing first lets "#extinf" count as
// well.
bool isUnknownPlaylist(QStringView text) {
    return text.toString().toUpper().contains(QLatin1String("#EXTINF")) || looksLikeBasicM3uPlaylist(text);
}

SourceKindMismatchException mismatch(SourceContentExpectation expected, SourceContentKind kind) {
    return SourceKindMismatchException(expected, kind, mismatchMessageFor(kind, expected), false);
}

} // namespace

QCoro::Task<RemotePeek> peekRemoteUrl(std::shared_ptr<HttpClient> http, QString url, HttpHeaders headers,
                                      WorkPriority priority) {
    HttpHeaders sent{{"Range", "bytes=0-4095"}, {"Accept", "*/*"}, {"Icy-MetaData", "1"}};
    // The caller's fields replace the defaults of the same name. Removal is a loop of its own
    // because removing and adding in one pass would lose the first of two caller fields that share
    // a name.
    for (const auto &field : headers)
        sent.remove(field.first);
    for (const auto &field : headers)
        sent.add(field.first, field.second);
    HttpRequest request = HttpRequest::get(QUrl(url.trimmed(), QUrl::TolerantMode), std::move(sent));
    request.options.priority = priority;
    request.options.headersTimeout = kPeekHeadTimeout;
    request.options.idleTimeout = kPeekChunkTimeout;

    HttpResponse response;
    try {
        response = co_await http->send(std::move(request));
    } catch (const NetworkError &e) {
        if (e.kind() == NetworkErrorKind::timeout)
            throw UserFacingError(timedOut());
        throw;
    }
    if (response.status == 401 || response.status == 403)
        throw UserFacingError(
            QStringLiteral("Catalog auth failed (%1) — check the access token").arg(response.status));
    // 416 answers the Range header sent above and says nothing against the URL itself, so it goes
    // on to the body like a success.
    if (response.status >= 400 && response.status != 416)
        throw UserFacingError(QStringLiteral("URL returned %1").arg(response.status));

    QByteArray bytes;
    try {
        // The head may arrive in several pieces; reading ends at the limit or at the end of the
        // body, whichever comes first.
        while (bytes.size() < kProbePeekBytes) {
            std::optional<QByteArray> piece = co_await response.body->next();
            if (!piece)
                break;
            // A server that ignores the range sends large pieces: only the
            // head is kept, and a large piece is freed off this thread.
            bytes.append(QByteArrayView(*piece).first(std::min(piece->size(), kProbePeekBytes - bytes.size())));
            if (piece->size() >= kLargePieceBytes)
                releaseOnWorker(std::move(*piece));
        }
    } catch (const NetworkError &e) {
        response.body->cancel();
        if (e.kind() == NetworkErrorKind::timeout)
            throw UserFacingError(timedOut());
        throw;
    }
    // More may still be coming, without end for a live stream, so the rest is given up once the
    // head is in.
    response.body->cancel();
    co_return RemotePeek{std::move(bytes), response.headers, response.status};
}

QByteArray readLocalHead(const QString &path, const QString &missingMessage, const QString &emptyMessage) {
    QFile file(path);
    // A missing path, a folder and a file that cannot be opened share one message.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw UserFacingError(missingMessage);
    const QByteArray bytes = file.read(kProbePeekBytes);
    file.close();
    // A failed read yields no bytes either and so ends here too.
    if (bytes.isEmpty())
        throw UserFacingError(emptyMessage);
    return bytes;
}

QString decodeProbeText(const QByteArray &bytes) {
    // Invalid bytes become replacement characters, so a head cut in the middle of a character
    // still decodes.
    return QString::fromUtf8(bytes);
}

// The same rule as in assertM3uContent, given as a yes or no; a change to one belongs in the
// other.
bool peekLooksLikeM3uPlaylist(QStringView text) {
    const SourceContentKind kind = sniffSourceContent(text);
    if (kind == SourceContentKind::iptvM3u)
        return true;
    if (kind != SourceContentKind::unknown)
        return false;
    return isUnknownPlaylist(text);
}

void assertM3uContent(QStringView text) {
    const SourceContentKind kind = sniffSourceContent(text);
    if (kind == SourceContentKind::iptvM3u || (kind == SourceContentKind::unknown && isUnknownPlaylist(text)))
        return;
    throw mismatch(SourceContentExpectation::m3uPlaylist, kind);
}

void assertCatalogContent(QStringView text) {
    const SourceContentKind kind = sniffSourceContent(text);
    if (kind == SourceContentKind::jsonCatalog)
        return;
    // The peek may cut a large document short, so its opening brace or bracket is enough when the
    // sniffer cannot name it.
    if (kind == SourceContentKind::unknown) {
        const QStringView lead = text.trimmed();
        if (lead.startsWith(QLatin1Char('{')) || lead.startsWith(QLatin1Char('[')))
            return;
    }
    throw mismatch(SourceContentExpectation::jsonCatalog, kind);
}

void assertEpgContent(const QByteArray &bytes, const QString &location) {
    // 1F 8B opens a gzip stream. Compressed bytes hold no text to sniff, so they pass before
    // decoding.
    if (bytes.size() >= 2 && quint8(bytes[0]) == 0x1F && quint8(bytes[1]) == 0x8B)
        return;
    // Looks at the very end of the location, so a name ending in ".gz" passes whatever its bytes
    // are, but one followed by a query does not.
    if (location.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive))
        return;
    const SourceContentKind kind = sniffSourceContent(decodeProbeText(bytes));
    // Unknown content passes without a further test, unlike in the playlist and catalogue checks.
    if (kind == SourceContentKind::xmlEpg || kind == SourceContentKind::unknown)
        return;
    throw mismatch(SourceContentExpectation::xmltvEpg, kind);
}

// Here the caller chooses the soft flag, which mismatch() fixes to false.
SourceKindMismatchException xtreamM3uMismatch(bool softSuggest) {
    return SourceKindMismatchException(
        SourceContentExpectation::m3uPlaylist, SourceContentKind::xtreamCodes,
        mismatchMessageFor(SourceContentKind::xtreamCodes, SourceContentExpectation::m3uPlaylist),
        softSuggest);
}

std::optional<QString> readSourceVastUrl(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto uri = Uri::parse(trimmed);
    if (!uri || uri->host().isEmpty() ||
        (uri->scheme() != QLatin1String("http") && uri->scheme() != QLatin1String("https")))
        return std::nullopt;
    // The trimmed input is returned, not a form rebuilt from the parsed address, so its spelling
    // is kept.
    return trimmed;
}

} // namespace kivo

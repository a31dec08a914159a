#pragma once

#include "services/iptv/source_content_sniff.h"
#include "services/network/http_client.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

// What a peek at the head of a remote source gave.
struct RemotePeek {
    // At most the first kProbePeekBytes of the body.
    QByteArray bytes;
    HttpHeaders headers;
    int statusCode = 0;
};

inline constexpr qsizetype kProbePeekBytes = 4096;
// A local guide file longer than this is refused from its length alone.
inline constexpr qint64 kMaxLocalGuideBytes = 33'554'432;

// GET of the trimmed URL asking for its first 4 096 bytes ("Range",
// "Accept: */*", "Icy-MetaData: 1"; `headers` laid over them). Reads until
// 4 096 bytes arrived or the body ended, then cancels the rest. 416 and every
// status below 400 are accepted. Throws UserFacingError "URL timed out"
// (no head within 20 s, or 15 s without body data), "Catalog auth failed
// (<status>) — check the access token" for 401 and 403, "URL returned
// <status>" for other statuses from 400; other network failures propagate.
QCoro::Task<RemotePeek> peekRemoteUrl(std::shared_ptr<HttpClient> http, QString url, HttpHeaders headers = {},
                                      WorkPriority priority = WorkPriority::background);

// The first 4 096 bytes of a local file. Throws UserFacingError with
// `missingMessage` when there is no such file and `emptyMessage` when it holds
// nothing.
QByteArray readLocalHead(const QString &path, const QString &missingMessage, const QString &emptyMessage);

// UTF-8 with malformed sequences replaced.
QString decodeProbeText(const QByteArray &bytes);

// The sniffed kind is iptvM3u, or unknown with an "#EXTINF" (any case) or a
// basic channel list in it.
bool peekLooksLikeM3uPlaylist(QStringView text);

// Each returns when the content fits and throws SourceKindMismatchException
// for the sniffed kind otherwise.
void assertM3uContent(QStringView text);
void assertCatalogContent(QStringView text);
// Gzip bytes and ".gz" locations are accepted without a look inside.
void assertEpgContent(const QByteArray &bytes, const QString &location);

// An Xtream Codes address given as an M3U playlist.
SourceKindMismatchException xtreamM3uMismatch(bool softSuggest = false);

// The trimmed text when it is an http or https address with a host.
std::optional<QString> readSourceVastUrl(const std::optional<QString> &text);

} // namespace kivo

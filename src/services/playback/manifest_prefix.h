#pragma once

#include "core/json_read.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class HttpClient;

// The first bytes of a playlist or manifest fetched before a stream plays.
struct ManifestPrefix {
    int status = 0;
    // The address the body came from (after redirects).
    QUrl url;
    // Lower-case and unquoted; empty when the answer names none.
    QByteArray charset;
    QByteArray body;
    // The body went on past the bytes read.
    bool truncated = false;
};

// GETs `url` with `headers` (the DRM hint header left out) and reads at most
// `maxBytes` of the body. An answer that is a transport stream (an MPEG-TS
// content type, or a body whose first byte is the TS sync byte) is dropped at
// once, so a live stream behind a playlist-like address never holds the probe.
// None for that, for a failure and for the time limit; any status is an answer
// (its body is not read).
QCoro::Task<std::optional<ManifestPrefix>>
fetchManifestPrefix(HttpClient &client, QUrl url, StringMap headers,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(12000),
                    qint64 maxBytes = 512 * 1024);

} // namespace kivo

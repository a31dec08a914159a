#pragma once

#include "core/json_read.h"

#include <QString>
#include <chrono>
#include <memory>
#include <qcoro/qcorotask.h>

namespace kivo {

class HttpClient;

// Reads the manifest of a DASH address before it plays and refuses a
// protected one. Every other outcome (an error status, a network failure, a
// time-out, a body that is a transport stream) lets the stream play on.
class DrmManifestProbe {
public:
    static constexpr std::chrono::milliseconds kTimeout{12000};
    // Only this much of the body is read.
    static constexpr qint64 kMaxPrefixBytes = 512 * 1024;

    explicit DrmManifestProbe(std::shared_ptr<HttpClient> http);

    // Throws UnsupportedDrmException for a DASH address whose manifest
    // declares DRM; nothing for any other address.
    QCoro::Task<> throwIfProtected(QString url, StringMap headers = {});

private:
    std::shared_ptr<HttpClient> m_http;
};

} // namespace kivo

#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace kivo {

// A service that answered with a status worth asking again later (5xx, 429).
class TransientServiceError : public std::runtime_error {
public:
    TransientServiceError(const QString &service, int status)
        : std::runtime_error(QStringLiteral("%1 answered %2").arg(service).arg(status).toStdString()),
          m_status(status) {}
    int status() const noexcept { return m_status; }

private:
    int m_status;
};

// 429 and every 5xx status.
bool isTransientHttpStatus(int status);

// Whether a failure is worth retrying later: lost, refused, reset or timed-out
// connections, failed lookups and TransientServiceError. TLS failures,
// cancellations, redirect loops and bad requests are lasting.
bool isTransientNetworkError(const std::exception &error);

} // namespace kivo

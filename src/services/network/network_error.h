#pragma once

#include <QString>
#include <stdexcept>

namespace kivo {

// What went wrong with a request, as far as the caller needs to tell apart.
enum class NetworkErrorKind {
    connectionRefused,
    connectionClosed,   // reset or closed by the peer mid-exchange
    hostLookup,         // no address for the host
    timeout,
    tls,                // handshake or certificate failure
    proxyConnection,    // proxy unreachable, closed or answering badly
    proxyAuthentication,
    tooManyRedirects,
    cancelled,          // the caller cancelled the request or the body
    clientClosed,       // the client was closed or destroyed
    invalidRequest,
    protocol,           // malformed answer
    other,
};

// A failure of a request below the HTTP level (HTTP statuses are answers,
// not errors). The message is plain text for journals and screens.
class NetworkError : public std::runtime_error {
public:
    NetworkError(NetworkErrorKind kind, const QString &message)
        : std::runtime_error(message.toStdString()), m_kind(kind), m_message(message) {}
    NetworkErrorKind kind() const noexcept { return m_kind; }
    const QString &message() const noexcept { return m_message; }

private:
    NetworkErrorKind m_kind;
    QString m_message;
};

} // namespace kivo

#pragma once

#include <QString>
#include <exception>
#include <memory>
#include <stdexcept>

namespace kivo {

// The one error of a proxy that refused the handshake or the credentials.
class ProxyHandshakeException : public std::runtime_error {
public:
    // `fallbackError`: the failure of the direct retry, when there was one.
    explicit ProxyHandshakeException(std::exception_ptr fallbackError = nullptr);
    std::exception_ptr fallbackError() const { return m_fallbackError; }
    QString text() const;

private:
    std::exception_ptr m_fallbackError;
};

bool isProxyHandshakeFailure(const std::exception &error);
bool isProxyAuthFailure(const std::exception &error);
// The error to raise in place of `error`: unchanged unless it is a handshake
// failure, which becomes a ProxyHandshakeException carrying `fallbackError`.
std::exception_ptr explainProxyHandshakeError(std::exception_ptr error, std::exception_ptr fallbackError = nullptr);
// The text shown for a proxy error, with leading exception labels removed.
QString describeProxyError(const std::exception &error);
// The text a screen shows for a caught error; `proxyHandshakeText` is the
// screen's localised text for a refused proxy handshake.
QString describeCaughtError(const std::exception &error, const QString &proxyHandshakeText);

// The same helpers on a caught exception of any type.
bool isProxyHandshakeFailure(std::exception_ptr error);
bool isProxyAuthFailure(std::exception_ptr error);
QString describeProxyError(std::exception_ptr error);
QString describeCaughtError(std::exception_ptr error, const QString &proxyHandshakeText);

} // namespace kivo

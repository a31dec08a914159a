#include "services/network/proxy_errors.h"

#include "services/diagnostics/kivo_log.h"
#include "services/network/network_error.h"

#include <QRegularExpression>

namespace kivo {

namespace {

const QString kHandshakeText = QStringLiteral(
    "Proxy authentication failed. Check the username/password in Settings \u2192 Network, or turn the proxy off for "
    "this traffic.");

bool hasWhole407(const QString &lower) {
    static const QRegularExpression re(QStringLiteral("\\b407\\b"));
    return re.match(lower).hasMatch();
}

template <typename F>
auto onCaught(std::exception_ptr error, F fn, decltype(fn(std::declval<const std::exception &>())) fallback) {
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return fn(e);
    } catch (...) {
        return fallback;
    }
}

} // namespace

ProxyHandshakeException::ProxyHandshakeException(std::exception_ptr fallbackError)
    : std::runtime_error((fallbackError ? kHandshakeText + QStringLiteral(" Direct connection also failed.") : kHandshakeText)
                             .toStdString()),
      m_fallbackError(std::move(fallbackError)) {}

QString ProxyHandshakeException::text() const {
    return QString::fromUtf8(what());
}

bool isProxyHandshakeFailure(const std::exception &error) {
    if (dynamic_cast<const ProxyHandshakeException *>(&error))
        return true;
    const QString t = errorText(error).toLower();
    if (t.contains(QLatin1String("authentication failed")) || t.contains(QLatin1String("authentication version")) ||
        t.contains(QLatin1String("proxy authentication required")))
        return true;
    return t.contains(QLatin1String("proxy failed to establish tunnel")) && hasWhole407(t);
}

bool isProxyAuthFailure(const std::exception &error) {
    if (dynamic_cast<const ProxyHandshakeException *>(&error))
        return true;
    const QString t = errorText(error).toLower();
    return t.contains(QLatin1String("authentication failed")) || t.contains(QLatin1String("proxy authentication required")) ||
           t.contains(QLatin1String("http 407")) || hasWhole407(t);
}

std::exception_ptr explainProxyHandshakeError(std::exception_ptr error, std::exception_ptr fallbackError) {
    if (!isProxyHandshakeFailure(error))
        return error;
    bool alreadyExplained = false;
    try {
        std::rethrow_exception(error);
    } catch (const ProxyHandshakeException &) {
        alreadyExplained = true;
    } catch (...) {
    }
    if (alreadyExplained && !fallbackError)
        return error;
    return std::make_exception_ptr(ProxyHandshakeException(std::move(fallbackError)));
}

QString describeProxyError(const std::exception &error) {
    if (const auto *p = dynamic_cast<const ProxyHandshakeException *>(&error))
        return p->text();
    const QString full = errorText(error);
    QString t = full.trimmed();
    static const QLatin1String labels[] = {
        QLatin1String("Exception: "),        QLatin1String("HttpException: "), QLatin1String("SocketException: "),
        QLatin1String("TimeoutException: "), QLatin1String("HandshakeException: "), QLatin1String("OS Error: ")};
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const auto &label : labels) {
            if (t.startsWith(label)) {
                t = t.mid(label.size()).trimmed();
                stripped = true;
            }
        }
    }
    return t.isEmpty() ? full : t;
}

QString describeCaughtError(const std::exception &error, const QString &proxyHandshakeText) {
    if (isProxyHandshakeFailure(error))
        return proxyHandshakeText;
    const QString t = errorText(error);
    return t.startsWith(QLatin1String("Exception: ")) ? t.mid(11) : t;
}

bool isProxyHandshakeFailure(std::exception_ptr error) {
    return onCaught(error, [](const std::exception &e) { return isProxyHandshakeFailure(e); }, false);
}

bool isProxyAuthFailure(std::exception_ptr error) {
    return onCaught(error, [](const std::exception &e) { return isProxyAuthFailure(e); }, false);
}

QString describeProxyError(std::exception_ptr error) {
    return onCaught(error, [](const std::exception &e) { return describeProxyError(e); }, QStringLiteral("Unknown error"));
}

QString describeCaughtError(std::exception_ptr error, const QString &proxyHandshakeText) {
    return onCaught(error, [&](const std::exception &e) { return describeCaughtError(e, proxyHandshakeText); },
                    QStringLiteral("Unknown error"));
}

} // namespace kivo

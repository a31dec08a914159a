/*
 * Sorts failures into ones worth retrying and lasting ones, by exception type first and by words
 * in the error's text for the types it does not know.
 */
#include "services/network/transient_network_error.h"

#include "services/diagnostics/kivo_log.h"
#include "services/network/network_error.h"

namespace kivo {

bool isTransientHttpStatus(int status) {
    return status == 429 || (status >= 500 && status <= 599);
}

bool isTransientNetworkError(const std::exception &error) {
    if (dynamic_cast<const TransientServiceError *>(&error))
        return true;
    if (const auto *e = dynamic_cast<const NetworkError *>(&error)) {
        switch (e->kind()) {
        case NetworkErrorKind::tls:
        case NetworkErrorKind::tooManyRedirects:
        case NetworkErrorKind::cancelled:
        case NetworkErrorKind::clientClosed:
        case NetworkErrorKind::invalidRequest:
            return false;
        // Kinds not listed above, new ones included, count as worth retrying.
        default:
            return true;
        }
    }
    // The needles are in lower case, so the text must be too: "Connection reset by peer" matches
    // "connection reset". A text with none of them counts as lasting.
    const QString t = errorText(error).toLower();
    for (const char *needle : {"connection abort", "connection closed", "connection reset", "broken pipe", "timed out",
                               "timeout", "failed host lookup", "network is unreachable", "clientexception",
                               "socketexception", "http exception", "connection refused"})
        if (t.contains(QLatin1String(needle)))
            return true;
    return false;
}

} // namespace kivo

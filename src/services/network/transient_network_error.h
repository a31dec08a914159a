#pragma once

#include <exception>

namespace kivo {

// Whether a failure is worth retrying later: lost, refused, reset or timed-out
// connections and failed lookups. TLS failures, cancellations, redirect loops
// and bad requests are lasting.
bool isTransientNetworkError(const std::exception &error);

} // namespace kivo

#pragma once

#include <QString>

namespace kivo {

// "true" or "false", as journal lines write flags.
inline QString boolText(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace kivo

#pragma once

#include "core/json.h"

#include <QStringView>

namespace kivo {

// Reads a loose adult flag: null is false, a boolean is itself, a number is true when not 0,
// a text is true for "1", "true", "yes" or "adult" (trimmed, any case) and false otherwise.
bool truthyAdultFlag(const Json &value);
bool truthyAdultFlag(QStringView text);

} // namespace kivo

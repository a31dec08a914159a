#pragma once

#include <QString>

namespace kivo {

// A service's base address without white space around it or slashes at its end.
QString serviceBaseWithoutSlash(QString base);
// The environment variable `name` when it is set and not blank, else
// `fallback`, as serviceBaseWithoutSlash gives it.
QString serviceBaseFromEnvironment(const char *name, const QString &fallback);

} // namespace kivo

#include "services/network/service_base.h"

namespace kivo {

QString serviceBaseWithoutSlash(QString base) {
    base = base.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString serviceBaseFromEnvironment(const char *name, const QString &fallback) {
    const QString value = qEnvironmentVariable(name).trimmed();
    return serviceBaseWithoutSlash(value.isEmpty() ? fallback : value);
}

} // namespace kivo

/*
 * Builds the address of a channel's manifest under a base address, which an environment variable
 * can replace at run time.
 */
#include "services/update/update_channel.h"

#include <QtGlobal>

#ifndef KIVO_UPDATE_BASE_URL
#define KIVO_UPDATE_BASE_URL "https://updates.kivo.app"
#endif

namespace kivo {

QString manifestUrl(UpdateChannel channel, const QString &baseUrl) {
    QString base = baseUrl;
    // A base ending in "host//" gives "host/latest.json", without doubled slashes.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + (channel == UpdateChannel::dev ? QStringLiteral("/dev/latest.json")
                                                 : QStringLiteral("/latest.json"));
}

QString updateBaseUrl() {
    // Trimmed first, so a variable of blanks counts as unset.
    const QString fromEnv = qEnvironmentVariable("KIVO_UPDATE_BASE_URL").trimmed();
    return fromEnv.isEmpty() ? QStringLiteral(KIVO_UPDATE_BASE_URL) : fromEnv;
}

} // namespace kivo

/*
 * Maps the host name set at build time to a host kind and derives from it which features are
 * offered. Chromecast and Drive sync also depend on DesktopUi, so their answers can change once
 * the layout is resolved.
 */
#include "platform/kivo_host.h"

#include "platform/layout_mode.h"

#ifndef KIVO_HOST
#define KIVO_HOST ""
#endif
#ifndef KIVO_DISTRIBUTION
// A build that sets this must supply a quoted string, since QStringLiteral accepts only a literal.
#define KIVO_DISTRIBUTION "Sideload"
#endif

namespace kivo {

KivoHostKind KivoHost::fromBuildName(const QString &name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("tizen"))
        return KivoHostKind::tizen;
    if (lower == QLatin1String("webos"))
        return KivoHostKind::webos;
    return KivoHostKind::android;
}

KivoHostKind KivoHost::current() {
    // Worked out at the first call and kept, as the build name cannot change while the program
    // runs.
    static const KivoHostKind kind = fromBuildName(QStringLiteral(KIVO_HOST));
    return kind;
}

QString KivoHost::label() {
    return label(current());
}

QString KivoHost::label(KivoHostKind kind) {
    switch (kind) {
    case KivoHostKind::tizen:
        return QStringLiteral("Tizen");
    case KivoHostKind::webos:
        return QStringLiteral("webOS");
    case KivoHostKind::android:
        // Leaves the switch so that the return below serves both android and a value outside the
        // enum.
        break;
    }
    return QStringLiteral("Android");
}

QString KivoHost::name(KivoHostKind kind) {
    switch (kind) {
    case KivoHostKind::tizen:
        return QStringLiteral("tizen");
    case KivoHostKind::webos:
        return QStringLiteral("webos");
    case KivoHostKind::android:
        break;
    }
    return QStringLiteral("android");
}

QString Distribution::label() {
    return QStringLiteral(KIVO_DISTRIBUTION);
}

bool AppCapabilities::torrents() {
    return !KivoHost::isSmartTvOs();
}

bool AppCapabilities::lanCast() {
    return !KivoHost::isSmartTvOs();
}

bool AppCapabilities::chromecast() {
    return !KivoHost::isSmartTvOs() && !DesktopUi::enabled();
}

bool AppCapabilities::castToDevice() {
    return chromecast() || !KivoHost::isSmartTvOs();
}

bool AppCapabilities::googleDriveSync() {
    // Off Android a set override decides: the TV layout sets it to false, which turns sync off.
    // The desktop layout clears it, and the answer is then true.
    if (!KivoHost::isAndroid() && DesktopUi::enabledOverride())
        return *DesktopUi::enabledOverride();
    return true;
}

} // namespace kivo

#pragma once

#include "core/json_read.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

// This device's identity towards catalogue servers.
struct CatalogClientProfile {
    std::optional<QString> appVersion;
    std::optional<QString> platform;
    std::optional<QString> device;
    QStringList capabilities;

    // "X-KIVO-Version", "X-KIVO-Platform", "X-KIVO-Device" and
    // "X-KIVO-Capabilities", in that order, each only when not blank.
    StringMap httpHeaders() const;
    // The same values as "kivo_version", "kivo_platform", "kivo_device" and
    // "kivo_capabilities".
    StringMap queryParameters() const;
    // `name`, normalised, is not blank and one of the capabilities normalises to it.
    bool hasCapability(const QString &name) const;
    // The capabilities normalised, blanks and repeats dropped, first kept.
    QStringList normalizedCapabilities() const;
};

// The host facts the device tokens are made of.
enum class CatalogHostKind { desktop, tizen, webos };

struct CatalogDeviceFacts {
    CatalogHostKind host = CatalogHostKind::desktop;
    // The 10-foot TV shell is in use.
    bool tvShell = false;
    // The desktop UI is enabled (otherwise the mobile one).
    bool desktopUi = true;
};

// "tizen", "webos", else "windows".
QString catalogClientPlatformToken(const CatalogDeviceFacts &facts = {});
// "tv" in the TV shell, else "desktop" with the desktop UI, else "mobile".
QString catalogClientDeviceToken(const CatalogDeviceFacts &facts = {});
// The profile of this device: its tokens and, on the desktop host, the
// capabilities "torrents" and "downloads".
CatalogClientProfile catalogClientProfileForDevice(std::optional<QString> appVersion,
                                                   const CatalogDeviceFacts &facts = {});

} // namespace kivo

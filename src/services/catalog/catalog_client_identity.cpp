/*
 * Describes this client to catalogue servers and to the gate checks. Host facts become a platform
 * word, a device word and a capability list in a profile, which can then be written as HTTP
 * headers or as query parameters. Both forms come from one list of values, so they carry the same
 * content in the same order.
 */
#include "services/catalog/catalog_client_identity.h"

#include "services/catalog/catalog_client_gate.h"

namespace kivo {

namespace {

// The two spellings of one value, kept together so that the header and the query form cannot drift
// apart.
struct IdentityField {
    const char *header;
    const char *queryKey;
};

constexpr IdentityField kVersion{"X-KIVO-Version", "kivo_version"};
constexpr IdentityField kPlatform{"X-KIVO-Platform", "kivo_platform"};
constexpr IdentityField kDevice{"X-KIVO-Device", "kivo_device"};
constexpr IdentityField kCapabilities{"X-KIVO-Capabilities", "kivo_capabilities"};

// (field, value) in wire order, blanks left out.
QList<QPair<IdentityField, QString>> identityValues(const CatalogClientProfile &profile) {
    QList<QPair<IdentityField, QString>> out;
    // Whitespace around a value is cut before it is sent, and an unset or blank one gets no entry
    // at all.
    const auto add = [&out](IdentityField field, const std::optional<QString> &value) {
        if (value && !value->trimmed().isEmpty())
            out.append({field, value->trimmed()});
    };
    add(kVersion, profile.appVersion);
    add(kPlatform, profile.platform);
    add(kDevice, profile.device);
    // Sent as one comma-separated value: "P2P", "offline" and "torrent" become
    // "torrents,downloads".
    const QStringList caps = profile.normalizedCapabilities();
    if (!caps.isEmpty())
        out.append({kCapabilities, caps.join(u',')});
    return out;
}

} // namespace

// The order of first appearance is kept, so the same profile gives the same header text each time.
QStringList CatalogClientProfile::normalizedCapabilities() const {
    QStringList out;
    for (const QString &raw : capabilities) {
        const QString word = normalizeCatalogCapability(raw);
        if (!word.isEmpty() && !out.contains(word))
            out.append(word);
    }
    return out;
}

StringMap CatalogClientProfile::httpHeaders() const {
    StringMap out;
    for (const auto &[field, value] : identityValues(*this))
        out.append({QString::fromLatin1(field.header), value});
    return out;
}

// The values are plain text; no percent-encoding is done here.
StringMap CatalogClientProfile::queryParameters() const {
    StringMap out;
    for (const auto &[field, value] : identityValues(*this))
        out.append({QString::fromLatin1(field.queryKey), value});
    return out;
}

// Both sides are normalised, so asking for "magnet" finds a capability written "torrents".
bool CatalogClientProfile::hasCapability(const QString &name) const {
    const QString wanted = normalizeCatalogCapability(name);
    if (wanted.isEmpty())
        return false;
    for (const QString &cap : capabilities) {
        if (normalizeCatalogCapability(cap) == wanted)
            return true;
    }
    return false;
}

QString catalogClientPlatformToken(const CatalogDeviceFacts &facts) {
    // The switch names each host kind and has no default, which lets a compiler warn when a new
    // kind is added.
    switch (facts.host) {
    case CatalogHostKind::tizen:
        return QStringLiteral("tizen");
    case CatalogHostKind::webos:
        return QStringLiteral("webos");
    case CatalogHostKind::desktop:
        break;
    }
    return QStringLiteral("windows");
}

QString catalogClientDeviceToken(const CatalogDeviceFacts &facts) {
    // The TV shell outranks the UI flag. On the desktop host it gives "windows" and "tv", so a
    // gate for "tv" admits that client.
    if (facts.tvShell)
        return QStringLiteral("tv");
    return facts.desktopUi ? QStringLiteral("desktop") : QStringLiteral("mobile");
}

CatalogClientProfile catalogClientProfileForDevice(std::optional<QString> appVersion,
                                                   const CatalogDeviceFacts &facts) {
    CatalogClientProfile profile;
    profile.appVersion = std::move(appVersion);
    profile.platform = catalogClientPlatformToken(facts);
    profile.device = catalogClientDeviceToken(facts);
    // Torrent streaming runs everywhere but on the TV systems; downloads on
    // the desktop host.
    if (facts.host == CatalogHostKind::desktop) {
        // The TV hosts get no capabilities, so a gate that requires torrents or downloads refuses
        // them.
        profile.capabilities.append(QStringLiteral("torrents"));
        profile.capabilities.append(QStringLiteral("downloads"));
    }
    return profile;
}

} // namespace kivo

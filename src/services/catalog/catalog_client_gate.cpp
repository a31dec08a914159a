#include "services/catalog/catalog_client_gate.h"

namespace kivo {

namespace {

QString trimmedOr(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

} // namespace

bool CatalogClientGate::isEmpty() const {
    return (!minVersion || minVersion->trimmed().isEmpty()) && platforms.isEmpty() && requirements.isEmpty();
}

QString normalizeCatalogCapability(const QString &word) {
    const QString w = word.trimmed().toLower();
    if (w == u"torrent" || w == u"torrents" || w == u"p2p" || w == u"magnet" || w == u"magnets")
        return QStringLiteral("torrents");
    if (w == u"download" || w == u"downloads" || w == u"offline")
        return QStringLiteral("downloads");
    return w;
}

CatalogMinVersionException::CatalogMinVersionException(QString required, QString current)
    : UserFacingError(QStringLiteral("This catalog requires KIVO %1 or later (this app is %2). Update KIVO to continue.")
                          .arg(required.trimmed(), current.trimmed())),
      m_required(required.trimmed()), m_current(current.trimmed()) {}

CatalogUnsupportedException::CatalogUnsupportedException(QStringList requirements, std::optional<QString> platform,
                                                         std::optional<QString> device,
                                                         CatalogClientMismatch mismatch)
    : UserFacingError(textFor(requirements, platform, device, mismatch)), m_requires(std::move(requirements)),
      m_platform(std::move(platform)), m_device(std::move(device)), m_mismatch(mismatch) {}

QString CatalogUnsupportedException::textFor(const QStringList &requirements, const std::optional<QString> &platform,
                                             const std::optional<QString> &device,
                                             CatalogClientMismatch mismatch) {
    if (mismatch == CatalogClientMismatch::capability) {
        QStringList words;
        for (const QString &raw : requirements) {
            const QString word = normalizeCatalogCapability(raw);
            if (!word.isEmpty() && !words.contains(word))
                words.append(word);
        }
        if (words.contains(u"torrents"))
            return QStringLiteral("This catalog needs torrent playback, which is not available on this device.");
        if (!words.isEmpty())
            return QStringLiteral("This catalog needs %1, which is not available on this device.")
                .arg(words.join(QStringLiteral(", ")));
    }
    QStringList known;
    for (const QString &part : {trimmedOr(platform), trimmedOr(device)}) {
        if (!part.isEmpty())
            known.append(part);
    }
    if (known.isEmpty())
        return QStringLiteral("This catalog is not available on this device.");
    return QStringLiteral("This catalog is not available on this device (%1).").arg(known.join(u' '));
}

} // namespace kivo

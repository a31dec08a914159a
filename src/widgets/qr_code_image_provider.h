#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

namespace kivo {

// The QR code of a text, dark modules on white with a quiet zone of four
// modules; a null image when the text does not fit a code.
QImage renderQrCode(const QString &text, int sidePixels);

// "image://qr/<percent-encoded text>": the text's QR code at the asked size.
class QrCodeImageProvider : public QQuickImageProvider {
public:
    static inline const QString kName = QStringLiteral("qr");
    QrCodeImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};

} // namespace kivo

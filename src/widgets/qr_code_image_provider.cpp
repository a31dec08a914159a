/*
 * Turns percent-encoded text from an image id into a QR code, drawn module by module at a
 * whole-number scale so that the edges stay sharp.
 */
#include "widgets/qr_code_image_provider.h"

#include <QPainter>
#include <QUrl>
#include <qrencode.h>

namespace kivo {

namespace {
constexpr int kQuietModules = 4;
}

QImage renderQrCode(const QString &text, int sidePixels) {
    const QByteArray bytes = text.toUtf8();
    QRcode *code = QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_M);
    if (!code)
        return {};
    const int modules = code->width + 2 * kQuietModules;
    // Integer division keeps modules equal, so the image can miss the asked size: 21 modules plus
    // 8 quiet ones at 512 pixels give scale 17 and a side of 493.
    const int scale = std::max(1, sidePixels / modules);
    QImage image(modules * scale, modules * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                painter.fillRect((x + kQuietModules) * scale, (y + kQuietModules) * scale, scale, scale, Qt::black);
    painter.end();
    QRcode_free(code);
    return image;
}

QrCodeImageProvider::QrCodeImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage QrCodeImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    const int side = std::max(requestedSize.width(), requestedSize.height());
    // An unset requested size has no positive side, so 512 is used.
    const QImage image = renderQrCode(QUrl::fromPercentEncoding(id.toUtf8()), side > 0 ? side : 512);
    if (size)
        *size = image.size();
    return image;
}

} // namespace kivo

#pragma once

#include <QImage>
#include <QPainter>
#include <QQuickImageProvider>

namespace kivo::test {

// Every artwork address gives a 320x180 picture: a grey field with a lighter
// band across its middle, large enough for any crop to show it.
class PictureArtwork : public QQuickImageProvider {
public:
    PictureArtwork() : QQuickImageProvider(QQmlImageProviderBase::Image) {}
    QImage requestImage(const QString &, QSize *size, const QSize &) override {
        QImage image(320, 180, QImage::Format_ARGB32);
        image.fill(QColor(0x55, 0x5b, 0x66));
        QPainter painter(&image);
        painter.fillRect(QRect(0, 60, 320, 60), QColor(0x8a, 0x92, 0xa0));
        painter.end();
        if (size)
            *size = image.size();
        return image;
    }
};

} // namespace kivo::test

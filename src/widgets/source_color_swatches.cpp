/*
 * Converts between stored colour text and positions in a swatch row, where index 0 means no colour
 * and index i stands for palette entry i - 1. setCurrent() goes from text to index, while
 * colorAt() and valueAt() go from index to colour and text.
 */
#include "widgets/source_color_swatches.h"

#include "platform/tv_platform.h"
#include "services/library/source_colors.h"
#include "widgets/assign_field.h"

#include <QColor>

namespace kivo {

int selectedSourceColorSwatch(const QString &stored) {
    const auto parsed = parseSourceColor(stored);
    if (!parsed)
        return 0;
    for (std::size_t i = 0; i < kSourceColorPalette.size(); ++i) {
        // The mask drops alpha, so 0xFF112233 and 0x80112233 both compare as 0x112233.
        if ((kSourceColorPalette[i] & 0xFFFFFF) == (*parsed & 0xFFFFFF))
            return int(i) + 1;
    }
    return -1;
}

SourceColorSwatchRowModel::SourceColorSwatchRowModel(QObject *parent)
    : QObject(parent), m_tvShell(TvPlatform::isTvShell()) {}

void SourceColorSwatchRowModel::setCurrent(const QString &value) {
    if (!assignField(m_current, value))
        return;
    // Updated before the signal, because selectedIndex is announced by the same changed() as
    // current.
    m_selected = selectedSourceColorSwatch(m_current);
    emit changed();
}

void SourceColorSwatchRowModel::setTvShell(bool value) {
    if (assignField(m_tvShell, value))
        emit changed();
}

int SourceColorSwatchRowModel::count() {
    return int(kSourceColorPalette.size()) + 1;
}

QVariant SourceColorSwatchRowModel::colorAt(int index) const {
    if (index < 1 || index >= count())
        return {};
    return QColor::fromRgba(kSourceColorPalette[std::size_t(index - 1)]);
}

QString SourceColorSwatchRowModel::valueAt(int index) const {
    if (index < 1 || index >= count())
        return QString(QLatin1String(""));
    return encodeSourceColor(kSourceColorPalette[std::size_t(index - 1)]);
}

} // namespace kivo

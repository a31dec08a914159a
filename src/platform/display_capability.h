#pragma once

#include <QSize>

namespace kivo {

// Whether the program's view (its window, not the monitor) shows 4K.
class DisplayCapability {
public:
    DisplayCapability() = delete;
    // The first window's size in device pixels.
    static bool supportsUhd();
    // Longer side at least 3840 and shorter at least 2160; an empty size is not.
    static bool supportsUhd(QSize devicePixels);
};

} // namespace kivo

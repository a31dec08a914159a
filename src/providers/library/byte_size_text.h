#pragma once

#include <QString>

namespace kivo {

// The library's byte sizes in status texts: "812 B", "12 KB", "3.4 MB".
inline QString formatByteSize(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes > 1048575)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + QStringLiteral(" MB");
    return QString::number(bytes / 1024) + QStringLiteral(" KB");
}

} // namespace kivo

#pragma once

#include "models/media_item.h"

#include <QLatin1String>

namespace kivo {

// Tag and id-prefix checks against literals: the literal's length is known,
// so no tag of another length is compared.
template <qsizetype N> bool mediaItemHasTag(const MediaItem &item, const char (&tag)[N]) {
    const QLatin1String wanted(tag, N - 1);
    for (const QString &t : item.tags)
        if (t.size() == N - 1 && t == wanted)
            return true;
    return false;
}

template <qsizetype N> bool mediaItemIdStarts(const MediaItem &item, const char (&prefix)[N]) {
    return item.id.size() >= N - 1 && item.id.startsWith(QLatin1String(prefix, N - 1));
}

} // namespace kivo

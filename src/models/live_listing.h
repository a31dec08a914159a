#pragma once

#include <QString>

namespace kivo {

// Orders of a live channel page.
enum class LiveListingSort { name, category, catchupFirst, position };

// A live group with the number of channels listed in it.
struct LiveGroupCount {
    qint64 count = 0;
    QString name;
};

} // namespace kivo

#pragma once

#include <QString>
#include <QVariantList>

namespace kivo {

// Orders of a live channel page.
enum class LiveListingSort { name, category, catchupFirst, position };

// A live group with the number of channels listed in it.
struct LiveGroupCount {
    qint64 count = 0;
    QString name;
};

// Where a page of a live list ended: the way it was read, the order keys
// of its last listing and that listing's id. A cursor of another way or
// query is not followed.
struct LivePageCursor {
    QString path;
    QVariantList keys;
    QString lastId;
};

} // namespace kivo

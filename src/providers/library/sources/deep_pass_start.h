#pragma once

#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

namespace kivo {

class LibraryProvider;
class SourceVodRows;

// What a deep pass of a source starts from: the ids already held (the
// catalogue's, and the source's rows when the VOD database is on) and how
// many titles the source has so far.
struct DeepPassStart {
    QSet<QString> known;
    qint64 titles = 0;
};

// Touches the library only before its one wait; callers check it still lives.
QCoro::Task<DeepPassStart> deepPassStart(LibraryProvider &library, const SourceVodRows &vod,
                                         QString sourceId);

} // namespace kivo

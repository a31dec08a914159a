#pragma once

#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

namespace kivo {

class SourceLibraryLists;
class SourceVodRows;

// What a deep pass of a source starts from: the ids already held (the
// catalogue's, and the source's rows when the VOD database is on) and how
// many titles the source has so far.
struct DeepPassStart {
    QSet<QString> known;
    qint64 titles = 0;
};

// Touches the lists only before its one wait; callers check the part still lives.
QCoro::Task<DeepPassStart> deepPassStart(SourceLibraryLists &lists, const SourceVodRows &vod,
                                         QString sourceId);

} // namespace kivo

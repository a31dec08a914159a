#pragma once

#include "services/iptv/epg_parser.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo {

class EpgProgramDb;

// Stores guide feeds in the programme guide database.
class EpgFeedIngest {
public:
    // Bounds of one guide: 32 MiB of input, 64 Mi characters of text.
    EpgParseLimits limits;

    // Parses the feed on a worker thread (ingestEpgPackedInIsolate) and
    // replaces the feed's stored programmes, channels and feed row with it;
    // gives the number of programmes stored. The new rows are written aside
    // and swapped in only when the whole feed was read, so a guide that fails
    // (malformed, over the size limits, a database failure) leaves the stored
    // feed as it was and passes its failure on. A guide that reads but holds
    // no programmes and no channel names clears the feed and gives 0.
    QCoro::Task<qint64> ingestFeed(QByteArray bytes, std::optional<QString> contentEncoding, EpgProgramDb &db,
                                   QString url);
};

} // namespace kivo

#pragma once

#include "compat/work_pacer.h"
#include "models/epg_program.h"
#include "models/packed_row.h"
#include "services/iptv/epg_parser.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>
#include <vector>

namespace kivo {

// What the database road of a guide parse delivered.
struct EpgIngestResult {
    // Guide channel id to display name.
    QMap<QString, QString> channelNames;
    // Rows handed to the row callback.
    qint64 programCount = 0;
};

// Receives one chunk of guide database rows; the next chunk waits for it.
using EpgRowSink = std::function<QCoro::Task<>(PackedRows rows)>;

struct EpgWorkerOptions {
    // How the caller's loop gives way between chunks.
    WorkPacer pacer;
    EpgParseLimits limits;
};

inline constexpr int kEpgWorkerChunk = 400;

// Parses a guide (plain or gzip; `url` and `contentEncoding` only steer the
// gzip decision) on a worker thread of its own. The caller gets the channel
// names first (again at the end when later channels added some), then the
// programmes in document order, 400 at a time while the guide is read, as
// guide database rows (keys channel_id, start_ms, end_ms, title, description,
// image_url, catchup_id, has_archive; blank channel ids left out) handed to
// `onRows`, each awaited before the next; the worker runs at most a few
// chunks ahead. A malformed or unreadable guide fails with DecodeError and a
// guide over the limits with EpgTooLargeError, both with a message beginning
// "epg parse failed: "; rows of the chunks read before the fault may have
// been delivered. A failing `onRows` stops the worker; its failure passes on.
// Span "epg-ingest".
QCoro::Task<EpgIngestResult>
ingestEpgPackedInIsolate(QByteArray bytes, std::optional<QString> contentEncoding, EpgRowSink onRows,
                         std::optional<QString> url = std::nullopt, EpgWorkerOptions options = {});

// The same read of a guide that arrives in pieces (a download, a file): each
// piece goes to the worker as it comes and the next is taken once the worker
// has read it, so neither the guide nor its text is ever held whole; rows go
// to `onRows` in chunks as there. A failure of `pieces` ends the read and
// passes on. Span "epg-ingest".
QCoro::Task<EpgIngestResult> ingestEpgStreamInIsolate(QCoro::AsyncGenerator<QByteArray> pieces,
                                                      std::optional<QString> contentEncoding, EpgRowSink onRows,
                                                      std::optional<QString> url = std::nullopt,
                                                      EpgWorkerOptions options = {});

// Parses a guide (plain or gzip, as ingestEpgPackedInIsolate) on a worker
// thread of its own into guide database rows in the order of the table's
// key, with the channel names; failures as there. The rows keep a share of
// `bytes`. Span "epg-ingest".
QCoro::Task<EpgRowsParse> parseEpgRowsInIsolate(QByteArray bytes, std::optional<QString> contentEncoding,
                                                std::optional<QString> url = std::nullopt,
                                                EpgWorkerOptions options = {});

// The same parse into memory: programmes sorted by start, channel ids as the
// guide spells them. Span "epg-parse".
QCoro::Task<EpgParseResult> parseEpgResponseInIsolate(QByteArray bytes,
                                                      std::optional<QString> contentEncoding,
                                                      std::optional<QString> url = std::nullopt,
                                                      EpgWorkerOptions options = {});

// Guide database rows of the programmes: channel id trimmed (blank ones
// skipped), times as UTC milliseconds, no catch-up id, no archive.
PackedRows epgRowsFromPrograms(const std::vector<EpgProgram> &programs);

} // namespace kivo

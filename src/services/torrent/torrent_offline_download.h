#pragma once

#include "services/torrent/rqbit_client.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace kivo::torrent_io {

// Waits of offline torrent downloads; tests shorten them.
struct OfflineTiming {
    std::chrono::milliseconds metadataTimeout{180000};
    std::chrono::milliseconds fileDeadline{std::chrono::hours(12)};
    // Between two reads of the engine's figures.
    std::chrono::milliseconds passPause{1000};
    // Between two looks for the finished file on disk.
    std::chrono::milliseconds diskPause{400};
    int diskTries = 10;
};
OfflineTiming &offlineTiming();

// Creates the folder and adds the torrent with it as output folder; gives the
// engine's torrent id.
QCoro::Task<int> startOfflineDownload(QString source, QString saveDir);
// Waits for the metadata, selects the one wanted file, waits until it is on
// disk and puts it at "<saveDir>/<jobId><extension>" (moved when the engine
// wrote it on the same volume, else copied); the torrent is forgotten.
QCoro::Task<QString> waitForOfflineDownload(std::optional<int> episode, std::function<bool()> cancelled,
                                            QString jobId, std::function<void(double)> onProgress,
                                            std::optional<QString> torrentFile, QString saveDir,
                                            std::optional<int> season, int torrentId);
// True once the file is complete on disk; false on the deadline, a
// cancellation or an engine error.
QCoro::Task<bool> waitUntilFileDone(int torrentId, qint64 fileLength, int fileIndex,
                                    std::function<bool()> cancelled, std::function<void(double)> onProgress,
                                    std::function<std::optional<QString>()> locate);
// The non-empty file of the engine's entry under the output folder or
// `saveDir`; never a path outside them.
std::optional<QString> locateDownloadedFile(const RqbitFile &file, const QString &saveDir,
                                            const QString &outputFolder);
// A path inside a torrent that names a parent folder ("..").
bool leavesFolder(const QString &torrentPath);
// Deletes the torrent and its files without waiting.
void cancelOfflineDownload(int torrentId);

} // namespace kivo::torrent_io

#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace kivo {

// One file of a torrent as the choice sees it.
struct TorrentFileCandidate {
    int index = 0;
    QString name;
    QString path;
    qint64 length = 0;
    bool isVideo = false;
};

// The name, lower-cased, ends with a video file extension.
bool looksLikeVideoFile(const QString &name);

// The file to stream or fetch: by the preferred name, else by season and
// episode; nothing when neither picks one.
std::optional<int> pickTorrentFileIndex(std::optional<int> episode, const QList<TorrentFileCandidate> &candidates,
                                        const std::optional<QString> &preferredName = std::nullopt,
                                        std::optional<int> season = std::nullopt);

// How well a file name and path name the episode; 0 means no match.
int episodeMatchScore(int episode, const QString &name, const QString &path, std::optional<int> season = std::nullopt);

} // namespace kivo

#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace kivo {

// What to load on a receiver.
struct CastMediaRequest {
    QString url;
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> posterUrl;
    std::chrono::milliseconds position{0};
    std::optional<std::chrono::milliseconds> duration;
    bool live = false;
    // A file-name hint (such as the file inside a torrent) for the container.
    std::optional<QString> fileName;
    // A media server's transcoding URL for the same item.
    std::optional<QString> transcodeUrl;
    // Video codec, audio codec and HDR words joined with spaces.
    std::optional<QString> codecHint;
};

} // namespace kivo

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

// The link the program was started with, kept for the app root to open
// after its first frame.
struct LaunchLink {
    // The first argument that, trimmed, is a program, add, pair or media
    // link or a magnet link; an argument with "://" that is none of these is
    // skipped; any other argument naming an existing file or ending in
    // ".torrent" (any case) is kept as its file: address. Nothing otherwise.
    static std::optional<QString> fromArguments(const QStringList &args);
    // Keeps fromArguments(args) in the process-wide slot (clears it when none).
    static void captureLaunchArgs(const QStringList &args);
    static bool hasInitialLink();
    // Gives the kept link once and clears it.
    static std::optional<QString> takeInitialLink();
};

} // namespace kivo

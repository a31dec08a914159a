#pragma once

#include "core/clock.h"
#include "services/platform/external_launch.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

struct MediaItem;

enum class ExternalPlayerLaunch {
    // A program was started or the system took the address.
    opened,
    // The address could be handed on, but nothing was launched.
    failed,
    // No external player takes this address.
    unavailable,
};

// Plays an address in another program: a local file is handed on by its
// path, a stream through a playlist file of its own, to the system's chooser
// (Open-with on Windows, xdg-open elsewhere) and else to the system's default
// handler of the address. Programs get argument lists, never a shell string.
class ExternalPlayer : public QObject {
    Q_OBJECT
public:
    // How long a stream's playlist stays for the other program to read it.
    static constexpr std::int64_t kPlaylistGraceMs = 5 * 60 * 1000;

    struct Options {
        ProcessLauncher *launcher = nullptr;
        UrlOpener *opener = nullptr;
        Clock *clock = &Clock::system();
        // Where the playlists go; the system's temporary folder when empty.
        QString tempFolder;
        // The chooser outside Windows; "xdg-open" when empty.
        QString openWithProgram;
        std::int64_t playlistGraceMs = kPlaylistGraceMs;
    };

    explicit ExternalPlayer(Options options, QObject *parent = nullptr);
    // Removes the playlists still kept.
    ~ExternalPlayer() override;

    // Trimmed and not empty, a URI reference, and either no scheme or one of
    // http, https, file, content, rtsp, rtsps, udp, rtp (any case). A drive
    // path has no scheme, so it is taken.
    static bool canOpenUrl(const std::optional<QString> &address);
    static bool canOpenItem(const MediaItem &item);
    // "#EXTM3U", "#EXTINF:-1,<title>" and the address, each ended by a line
    // feed; line breaks and commas in the title become blanks, and an empty
    // title is "Stream".
    static QString playlistM3u(const QString &title, const QString &address);
    static QList<QStringList> windowsOpenWithCommands(const QString &target);
    // The commands tried in order on this system, each a program and its arguments.
    QList<QStringList> openWithCommands(const QString &target) const;
    // A drive path or a network share as written, or a file: address's path.
    static std::optional<QString> windowsLocalPath(const QString &address);
    // An absolute path as written, or a file: address's absolute path.
    static std::optional<QString> posixLocalPath(const QString &address);
    static std::optional<QString> localPath(const QString &address);

    ExternalPlayerLaunch open(const QString &address, const QString &title);

    // Playlists written and not yet removed.
    QStringList playlists() const { return m_playlists; }
    void removePlaylists();

private:
    std::optional<QString> writePlaylist(const QString &title, const QString &address);
    void removePlaylist(const QString &path);

    Options m_options;
    QStringList m_playlists;
};

// Opens web addresses (sign-in pages, ad pages, links in notes) in the
// system browser: only http and https addresses with a host.
class ExternalBrowser {
public:
    explicit ExternalBrowser(UrlOpener &opener) : m_opener(&opener) {}

    static bool canOpen(const QString &address);
    // True when the system took the address.
    bool open(const QString &address);

private:
    UrlOpener *m_opener;
};

} // namespace kivo

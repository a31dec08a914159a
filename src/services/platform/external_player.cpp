/*
 * Hands media to other programs and web pages to the browser. ExternalPlayer::open checks the
 * address, uses a local path directly or writes a stream into a playlist file, tries the chooser
 * commands in order and falls back to the system's default handler. Each playlist is listed in
 * m_playlists until its timer, removePlaylists or the destructor deletes it. ExternalBrowser is
 * independent of this and shares only the UrlOpener interface.
 */
#include "services/platform/external_player.h"

#include "core/uri.h"
#include "models/media_item.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <cctype>

namespace kivo {

namespace {

// A "%" that is not followed by two hexadecimal digits.
bool holdsBrokenEscape(const QString &text) {
    for (qsizetype i = text.indexOf(QLatin1Char('%')); i >= 0; i = text.indexOf(QLatin1Char('%'), i + 1)) {
        // "100%" fails because two characters must follow, and "%2G" because G is not a
        // hexadecimal digit; "%20" passes.
        if (i + 2 >= text.size() || !isxdigit(text.at(i + 1).unicode()) || !isxdigit(text.at(i + 2).unicode()))
            return true;
    }
    return false;
}

bool holdsLineBreak(const QString &text) {
    // The playlist is read line by line, so a break inside the address would add an entry of its
    // own.
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

} // namespace

// Fills the defaults once, so later code uses folder, program and clock without testing them.
// launcher and opener may stay null; open() tests both.
ExternalPlayer::ExternalPlayer(Options options, QObject *parent) : QObject(parent), m_options(std::move(options)) {
    if (m_options.tempFolder.isEmpty())
        m_options.tempFolder = QDir::tempPath();
    if (m_options.openWithProgram.isEmpty())
        m_options.openWithProgram = QStringLiteral("xdg-open");
    if (!m_options.clock)
        m_options.clock = &Clock::system();
}

ExternalPlayer::~ExternalPlayer() {
    removePlaylists();
}

bool ExternalPlayer::canOpenUrl(const std::optional<QString> &address) {
    if (!address)
        return false;
    const QString text = address->trimmed();
    if (text.isEmpty())
        return false;
    const std::optional<Uri> uri = Uri::parse(text);
    if (!uri)
        return false;
    // A path is taken as written; an address must be well escaped.
    if (!posixLocalPath(text) && !windowsLocalPath(text) && holdsBrokenEscape(text))
        return false;
    static const QStringList kSchemes{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file"),
                                      QStringLiteral("content"), QStringLiteral("rtsp"), QStringLiteral("rtsps"),
                                      QStringLiteral("udp"), QStringLiteral("rtp")};
    const QString scheme = uri->scheme().toLower();
    // A bare name such as "film.mkv" has no scheme and passes here; open() refuses it later
    // because it is no absolute path.
    return scheme.isEmpty() || kSchemes.contains(scheme);
}

bool ExternalPlayer::canOpenItem(const MediaItem &item) {
    return canOpenUrl(item.playUrl);
}

QString ExternalPlayer::playlistM3u(const QString &title, const QString &address) {
    static const QRegularExpression kBreaks(QStringLiteral("[\\r\\n]+"));
    QString shown = title;
    shown.replace(kBreaks, QStringLiteral(" "));
    // A comma separates the duration from the title in an #EXTINF line. The title "A, B" followed
    // by a line break and "C" ends up as "A  B C", with two blanks after the A.
    shown.replace(QLatin1Char(','), QLatin1Char(' '));
    shown = shown.trimmed();
    if (shown.isEmpty())
        shown = QStringLiteral("Stream");
    return QStringLiteral("#EXTM3U\n#EXTINF:-1,") + shown + QLatin1Char('\n') + address + QLatin1Char('\n');
}

QList<QStringList> ExternalPlayer::windowsOpenWithCommands(const QString &target) {
    // open() moves to the next entry only when the one before did not start.
    return {
        {QStringLiteral("OpenWith.exe"), target},
        {QStringLiteral("C:\\Windows\\System32\\OpenWith.exe"), target},
        {QStringLiteral("rundll32"), QStringLiteral("shell32.dll,OpenAs_RunDLL"), target},
    };
}

QList<QStringList> ExternalPlayer::openWithCommands(const QString &target) const {
#if defined(Q_OS_WIN)
    return windowsOpenWithCommands(target);
#else
    return {{m_options.openWithProgram, target}};
#endif
}

std::optional<QString> ExternalPlayer::windowsLocalPath(const QString &address) {
    const QString text = address.trimmed();
    // The size test protects the three reads after it. "C:/a" counts as a drive path, while "C:a"
    // does not, as its third character is no slash.
    const bool drive = text.size() >= 3 && text.at(0).isLetter() && text.at(0).unicode() < 128 &&
                       text.at(1) == QLatin1Char(':') &&
                       (text.at(2) == QLatin1Char('/') || text.at(2) == QLatin1Char('\\'));
    if (drive || text.startsWith(QLatin1String("\\\\")))
        return text;
    const std::optional<Uri> uri = Uri::parse(text);
    if (!uri || uri->scheme() != QLatin1String("file"))
        return std::nullopt;
    QString path = uri->toFilePath();
    if (path.isEmpty())
        return std::nullopt;
    // Only the path of a file: address gets backslashes; drive paths and shares are returned above
    // as written.
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

std::optional<QString> ExternalPlayer::posixLocalPath(const QString &address) {
    const QString text = address.trimmed();
    if (text.startsWith(QLatin1Char('/')))
        return text;
    const std::optional<Uri> uri = Uri::parse(text);
    if (!uri || uri->scheme() != QLatin1String("file"))
        return std::nullopt;
    const QString path = uri->toFilePath();
    // A file: address whose path is not absolute is refused.
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return path;
}

std::optional<QString> ExternalPlayer::localPath(const QString &address) {
#if defined(Q_OS_WIN)
    return windowsLocalPath(address);
#else
    return posixLocalPath(address);
#endif
}

ExternalPlayerLaunch ExternalPlayer::open(const QString &address, const QString &title) {
    const QString text = address.trimmed();
    // A leading "-" would read as an option of the program it goes to.
    if (!canOpenUrl(text) || text.startsWith(QLatin1Char('-')) || holdsLineBreak(text))
        return ExternalPlayerLaunch::unavailable;
    const std::optional<QString> path = localPath(text);
    const std::optional<Uri> uri = Uri::parse(text);
    // Without a scheme only an absolute path says what it is.
    if (!path && (!uri || uri->scheme().isEmpty()))
        return ExternalPlayerLaunch::unavailable;

    std::optional<QString> target = path;
    // A stream goes to the chooser as a playlist file. If that cannot be written, target stays
    // empty and the default handler below is tried.
    if (!target)
        target = writePlaylist(title, text);
    // The target is tested again because it can differ from the checked text: it may come from a
    // file: address or from the configured folder.
    if (target && m_options.launcher && !target->startsWith(QLatin1Char('-'))) {
        for (const QStringList &command : openWithCommands(*target)) {
            if (m_options.launcher->startDetached(command.first(), command.mid(1)))
                return ExternalPlayerLaunch::opened;
        }
    }

    // The default handler gets the address itself, not the playlist. fromLocalFile escapes
    // characters such as "#" and "%" that would otherwise be read as URL syntax; strict mode
    // rejects a malformed address instead of repairing it.
    const QUrl url = path ? QUrl::fromLocalFile(*path) : QUrl(text, QUrl::StrictMode);
    if (!url.isValid() || !m_options.opener)
        return ExternalPlayerLaunch::failed;
    return m_options.opener->openUrl(url) ? ExternalPlayerLaunch::opened : ExternalPlayerLaunch::failed;
}

std::optional<QString> ExternalPlayer::writePlaylist(const QString &title, const QString &address) {
    // Its own name per launch, readable by the owner only (the address may
    // carry an account's password).
    QTemporaryFile file(QDir(m_options.tempFolder).filePath(QStringLiteral("kivo-external-XXXXXX.m3u")));
    // The other program reads the file after this function has returned, so it must outlive the
    // QTemporaryFile object.
    file.setAutoRemove(false);
    if (!file.open())
        return std::nullopt;
    const QString path = file.fileName();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = playlistM3u(title, address).toUtf8();
    // A short write or failed flush, for example on a full disk, removes the partial file before
    // it is ever listed.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        QFile::remove(path);
        return std::nullopt;
    }
    file.close();
    m_playlists << path;
    // With the default grace of 300000 ms the file goes five minutes after the launch.
    m_options.clock->callAfter(m_options.playlistGraceMs, this, [this, path] { removePlaylist(path); });
    return path;
}

void ExternalPlayer::removePlaylist(const QString &path) {
    // A timer that fires after removePlaylists finds its path no longer listed and deletes
    // nothing.
    if (m_playlists.removeAll(path) > 0)
        QFile::remove(path);
}

void ExternalPlayer::removePlaylists() {
    // Deletes at once, without waiting for the grace time.
    for (const QString &path : std::as_const(m_playlists))
        QFile::remove(path);
    m_playlists.clear();
}

bool ExternalBrowser::canOpen(const QString &address) {
    const std::optional<Uri> uri = Uri::parse(address.trimmed());
    if (!uri || uri->host().isEmpty())
        return false;
    return uri->scheme() == QLatin1String("http") || uri->scheme() == QLatin1String("https");
}

bool ExternalBrowser::open(const QString &address) {
    if (!canOpen(address))
        return false;
    // canOpen judged the text with Uri; QUrl must accept it too, since that is what the opener
    // receives.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    return m_opener->openUrl(url);
}

} // namespace kivo

/*
 * Cleans, splits and joins file paths as plain text, without touching the disk, and turns file:
 * URIs into local paths. The shared algorithms ask the subclass what counts as a separator and how
 * long the root is, and keep that root whole. joinNormalized settles which root applies and hands
 * the glued text to normalize, which resolves it. The rule objects hold no state, so one shared
 * instance of each serves all callers.
 */
#include "services/iptv/path_rules.h"

#include "core/ascii_text.h"
#include "core/uri.h"

#include <QStringList>

namespace kivo {
namespace {

// A segment that itself holds a slash would split into two folders once the path is one string,
// and a NUL would end the path early in system calls, so either one rejects the URI.
bool segmentsUsable(const Uri &uri) {
    for (const QString &segment : uri.pathSegments())
        if (segment.contains(QLatin1Char('/')) || segment.contains(QChar(0)))
            return false;
    return true;
}

} // namespace

QString PathRules::normalize(const QString &path) const {
    const qsizetype rootLen = rootLength(path);
    QString root = path.left(rootLen);
    for (QChar &c : root)
        if (isSeparator(c))
            c = separator();
    // Holds the segments kept so far; ".." pops the last one. With the Windows rules
    // "C:/a/./b/../c" ends as root "C:\" plus a and c, so "C:\a\c".
    QStringList stack;
    qsizetype start = rootLen;
    // Runs one step past the last character so that a final segment without a trailing separator
    // is closed too.
    for (qsizetype i = rootLen; i <= path.size(); ++i) {
        if (i < path.size() && !isSeparator(path[i]))
            continue;
        const QString part = path.mid(start, i - start);
        start = i + 1;
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // A ".." with nothing to pop stays in a relative path ("../../a" is unchanged) but is
            // dropped under a root, so "/../a" becomes "/a".
            if (!stack.isEmpty() && stack.last() != QLatin1String(".."))
                stack.removeLast();
            else if (root.isEmpty())
                stack.append(part);
            continue;
        }
        stack.append(part);
    }
    const QString rest = stack.join(separator());
    if (root.isEmpty())
        return rest.isEmpty() ? QStringLiteral(".") : rest;
    // A bare drive takes no separator: "C:x" is relative to the drive's current folder, and "C:\x"
    // would name another file.
    if (rest.isEmpty() || isSeparator(root.back()) || (root.size() == 2 && root[1] == QLatin1Char(':')))
        return root + rest;
    return root + separator() + rest;
}

// Drops trailing separators, then the last name, then the separators before it: with the Posix
// rules "/a/b/" gives "/a", and "/a" gives "/".
QString PathRules::dirName(const QString &path) const {
    const qsizetype rootLen = rootLength(path);
    qsizetype end = path.size();
    while (end > rootLen && isSeparator(path[end - 1]))
        --end;
    qsizetype cut = end;
    while (cut > rootLen && !isSeparator(path[cut - 1]))
        --cut;
    if (cut <= rootLen)
        return rootLen > 0 ? path.left(rootLen) : QStringLiteral(".");
    while (cut > rootLen && isSeparator(path[cut - 1]))
        --cut;
    return cut <= rootLen ? path.left(rootLen) : path.left(cut);
}

QString PathRules::joinNormalized(const QString &base, const QString &relative) const {
    const qsizetype relRoot = rootLength(relative);
    if (relRoot > 0) {
        // A root-relative part ("\dir" on Windows) keeps the drive or share of the base.
        if (relRoot == 1 && isSeparator(relative[0])) {
            const qsizetype baseRoot = rootLength(base);
            const QString drive = base.left(baseRoot);
            // Only a drive or share is longer than one character. "D:\media" with "\x.ts" becomes
            // "D:\\x.ts", whose empty segment normalize drops, giving "D:\x.ts".
            if (baseRoot > 1)
                return normalize(drive + relative);
        }
        return normalize(relative);
    }
    // Without this an empty base would put a separator in front and turn a relative path into a
    // rooted one.
    if (base.isEmpty())
        return normalize(relative);
    return normalize(base + separator() + relative);
}

qsizetype PosixPathRules::rootLength(QStringView path) const {
    return path.startsWith(QLatin1Char('/')) ? 1 : 0;
}

std::optional<QString> PosixPathRules::filePathFromUri(const Uri &uri) const {
    if (uri.scheme() != QLatin1String("file") || uri.hasQuery() || uri.hasFragment())
        return std::nullopt;
    if (!uri.host().isEmpty() && uri.host() != QLatin1String("localhost"))
        return std::nullopt;
    if (!segmentsUsable(uri))
        return std::nullopt;
    const QString path = Uri::decode(uri.path());
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

qsizetype WindowsPathRules::rootLength(QStringView path) const {
    const qsizetype n = path.size();
    // Tested before the single separator below, which would match a share too. "\\server\share\x"
    // has a root of 15 characters, "C:\x" of 3, "C:x" of 2 and "\x" of 1.
    if (n >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        // UNC: two separators, server, separator, share, optional separator.
        qsizetype i = 2;
        while (i < n && !isSeparator(path[i]))
            ++i;
        if (i >= n)
            return n;
        ++i;
        while (i < n && !isSeparator(path[i]))
            ++i;
        return i < n ? i + 1 : n;
    }
    if (n >= 2 && isAsciiLetter(path[0]) && path[1] == QLatin1Char(':'))
        return n >= 3 && isSeparator(path[2]) ? 3 : 2;
    if (n >= 1 && isSeparator(path[0]))
        return 1;
    return 0;
}

std::optional<QString> WindowsPathRules::filePathFromUri(const Uri &uri) const {
    if (uri.scheme() != QLatin1String("file") || uri.hasQuery() || uri.hasFragment())
        return std::nullopt;
    if (!segmentsUsable(uri))
        return std::nullopt;
    QString path = Uri::decode(uri.path());
    // "/C:/a" loses its first slash here; this must come before the slashes are turned, since the
    // test looks for a forward one.
    if (path.size() >= 3 && path[0] == QLatin1Char('/') && Uri::isDriveLetterPath(QStringView(path).mid(1)))
        path.remove(0, 1);
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (!uri.host().isEmpty() && uri.host() != QLatin1String("localhost")) {
        if (path.startsWith(QLatin1Char('\\')))
            path.remove(0, 1);
        return QStringLiteral("\\\\") + uri.host() +
               (path.isEmpty() ? QString() : QStringLiteral("\\") + path);
    }
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// Built on first use and kept until the program ends, so the reference may be stored. Both rule
// sets exist on every platform; only native() depends on the build.
const PathRules &PathRules::windows() {
    static const WindowsPathRules rules;
    return rules;
}

const PathRules &PathRules::posix() {
    static const PosixPathRules rules;
    return rules;
}

const PathRules &PathRules::native() {
#ifdef Q_OS_WIN
    return windows();
#else
    return posix();
#endif
}

} // namespace kivo

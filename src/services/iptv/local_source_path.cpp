/*
 * Sorts source and play addresses by shape (scheme, drive letter, leading slash or file extension)
 * and joins relative ones to a folder. A source address goes through tryLocalFilePath, and
 * localBaseDir takes the folder of the result. That folder then feeds the two list resolvers,
 * which pass each play address through resolveOne. Nothing here keeps state or touches the disk:
 * path syntax comes from the PathRules argument, and lists are copied instead of changed in place.
 */
#include "services/iptv/local_source_path.h"

#include "core/ascii_text.h"
#include "core/json_read.h"
#include "core/uri.h"

#include <nlohmann/json.hpp>

#include <cstring>

namespace kivo {
namespace {

// A path such as "c:/tv/a.m3u" can parse as a URI whose scheme is "c", so a one-letter scheme is
// read as a drive. Only lower-case schemes match.
bool isDriveScheme(const QString &scheme, QStringView address) {
    return scheme.size() == 1 && scheme[0] >= QLatin1Char('a') && scheme[0] <= QLatin1Char('z') &&
           address.size() >= 2 && address[1] == QLatin1Char(':');
}

bool oneOf(const QString &value, std::initializer_list<const char *> names) {
    for (const char *n : names)
        if (value == QLatin1String(n))
            return true;
    return false;
}

QString resolveOne(const QString &url, const QString &baseDir, const PathRules &rules) {
    const QString trimmed = url.trimmed();
    // An empty address stops here too, so an entry without one stays empty instead of becoming the
    // base folder.
    if (trimmed.isEmpty() || LocalSourcePath::isAbsolutePlayUrl(trimmed))
        return trimmed;
    return rules.joinNormalized(baseDir, trimmed);
}

} // namespace

QString LocalSourcePath::resolveEntryUrl(const QString &url, const QString &baseDir, const PathRules &rules) {
    return resolveOne(url, baseDir, rules);
}

bool LocalSourcePath::isRemoteUrl(QStringView text) {
    const auto uri = Uri::parse(text.trimmed());
    return uri && (uri->scheme() == QLatin1String("http") || uri->scheme() == QLatin1String("https"));
}

// The scheme decides first, then the path shape, then the extension. Only a file: address is
// converted; the other accepted forms come back trimmed but otherwise unchanged.
std::optional<QString> LocalSourcePath::tryLocalFilePath(QStringView address, const PathRules &rules) {
    const QStringView trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const auto uri = Uri::parse(trimmed);
    if (uri && !uri->scheme().isEmpty()) {
        const QString &scheme = uri->scheme();
        if (oneOf(scheme, {"http", "https", "asset"}))
            return std::nullopt;
        if (scheme == QLatin1String("file"))
            return rules.filePathFromUri(*uri);
        // Must come before the refusal below, which would otherwise turn away drive paths along
        // with unknown schemes.
        if (isDriveScheme(scheme, trimmed))
            return trimmed.toString();
        return std::nullopt;
    }
    if (looksLikeAbsolutePath(trimmed))
        return trimmed.toString();
    // A relative name counts as local only by its ending: "lists/TV.M3U8" is accepted and keeps
    // its case, "lists/tv" gives none.
    const QString lower = trimmed.toString().toLower();
    for (const char *ext : {".m3u", ".m3u8", ".json", ".xml", ".xml.gz", ".gz"})
        if (lower.endsWith(QLatin1String(ext)))
            return trimmed.toString();
    return std::nullopt;
}

std::optional<QString> LocalSourcePath::localBaseDir(QStringView address, const PathRules &rules) {
    const auto path = tryLocalFilePath(address, rules);
    if (!path)
        return std::nullopt;
    return rules.dirName(*path);
}

// Does not trim, so a leading blank hides the path; callers here trim first or pass on their text
// as given.
bool LocalSourcePath::looksLikeAbsolutePath(QStringView text) {
    if (text.startsWith(QLatin1Char('/')) || text.startsWith(QLatin1String("\\\\")))
        return true;
    return text.size() >= 2 && isAsciiLetter(text[0]) && text[1] == QLatin1Char(':');
}

bool LocalSourcePath::isAbsolutePlayUrl(QStringView url) {
    if (looksLikeAbsolutePath(url))
        return true;
    const auto uri = Uri::parse(url);
    if (!uri || uri->scheme().isEmpty())
        return false;
    const QString &scheme = uri->scheme();
    if (oneOf(scheme, {"http", "https", "rtsp", "rtspt", "rtmp", "rtp", "udp", "mms", "mmsh", "file",
                       "magnet", "content"}))
        return true;
    return isDriveScheme(scheme, url);
}

bool LocalSourcePath::isNetworkPlayUrl(QStringView url) {
    // Only the scheme decides (the parser asks this for every entry of a large playlist).
    static constexpr const char *kSchemes[] = {"http",  "https", "rtsp",   "rtsps", "rtspt", "rtmp",  "rtmps",
                                               "rtmpt", "rtmpe", "rtmpte", "rtp",   "udp",   "mms",   "mmsh",
                                               "mmst",  "srt",   "rist",   "ftp",   "ftps",  "magnet"};
    // Length of "rtmpte" and "magnet". A longer scheme in the list needs a larger value, or the
    // colon test rejects it.
    static constexpr qsizetype kLongest = 6;
    const QStringView trimmed = url.trimmed();
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    // Covers a missing colon (-1) and a drive letter, as in "C:/a.ts" where the colon is at 1.
    if (colon < 2 || colon > kLongest)
        return false;
    char scheme[kLongest + 1] = {};
    for (qsizetype i = 0; i < colon; ++i) {
        const char16_t c = trimmed[i].unicode();
        if (c >= 'A' && c <= 'Z')
            scheme[i] = char(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-')
            scheme[i] = char(c);
        else
            return false;
    }
    for (const char *known : kSchemes)
        if (std::strcmp(scheme, known) == 0)
            return true;
    return false;
}

LocalSourcePath::Items LocalSourcePath::resolveEntryUrls(const Items &items,
                                                         const std::optional<QString> &baseDir,
                                                         const PathRules &rules) {
    // Hands back the same shared list, null included, so callers must not expect a fresh copy.
    if (!baseDir || baseDir->isEmpty() || !items || items->empty())
        return items;
    auto out = std::make_shared<std::vector<MediaItem>>();
    out->reserve(items->size());
    for (const MediaItem &item : *items) {
        MediaItem copy = item;
        copy.playUrl = resolveOne(item.playUrl, *baseDir, rules);
        out->push_back(std::move(copy));
    }
    return out;
}

LocalSourcePath::Rows LocalSourcePath::resolvePackedPlayUrls(const Rows &rows,
                                                             const std::optional<QString> &baseDir,
                                                             const PathRules &rules) {
    if (!baseDir || baseDir->isEmpty() || !rows || rows->empty())
        return rows;
    auto out = std::make_shared<std::vector<Json>>();
    out->reserve(rows->size());
    for (const Json &row : *rows) {
        // A row that is no object becomes one holding just "play_url", so the output keeps the row
        // count and positions.
        Json copy = row.is_object() ? row : Json::object();
        const auto it = copy.find("play_url");
        const QString url = it == copy.end() ? QString() : json::textFormOrEmpty(*it);
        copy["play_url"] = json::toStd(resolveOne(url, *baseDir, rules));
        out->push_back(std::move(copy));
    }
    return out;
}

} // namespace kivo

#pragma once

#include "core/json.h"
#include "models/media_item.h"
#include "services/iptv/path_rules.h"

#include <QString>
#include <QStringView>
#include <memory>
#include <optional>
#include <vector>

namespace kivo {

// Decides whether a source address is local, turns it into a file path, and makes the
// relative entries of a local playlist or catalogue absolute against its folder.
struct LocalSourcePath {
    using Items = std::shared_ptr<const std::vector<MediaItem>>;
    using Rows = std::shared_ptr<const std::vector<Json>>;

    // An http or https address.
    static bool isRemoteUrl(QStringView text);
    static std::optional<QString> tryLocalFilePath(QStringView address,
                                                   const PathRules &rules = PathRules::native());
    static std::optional<QString> localBaseDir(QStringView address,
                                               const PathRules &rules = PathRules::native());

    // Items with relative play addresses joined to `baseDir`; the same list without a base folder.
    static Items resolveEntryUrls(const Items &items, const std::optional<QString> &baseDir,
                                  const PathRules &rules = PathRules::native());
    // One play address: a relative one joined to `baseDir`, others trimmed.
    static QString resolveEntryUrl(const QString &url, const QString &baseDir,
                                   const PathRules &rules = PathRules::native());
    // The same for packed rows (JSON objects) and their "play_url".
    static Rows resolvePackedPlayUrls(const Rows &rows, const std::optional<QString> &baseDir,
                                      const PathRules &rules = PathRules::native());

    // An address left alone by the resolvers: absolute paths and known schemes.
    static bool isAbsolutePlayUrl(QStringView url);
    // "/...", "\\...", or a drive letter and a colon.
    static bool looksLikeAbsolutePath(QStringView text);
    // An address a playlist fetched over the network may name: network schemes only
    // (never a local path, a UNC share or a file: address).
    static bool isNetworkPlayUrl(QStringView url);
};

} // namespace kivo

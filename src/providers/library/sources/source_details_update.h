#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

// The named values of an edit of a source's details. An unset value keeps
// the stored one; an empty password keeps the stored password.
struct SourceDetailsUpdate {
    std::optional<QString> playlistUrl;
    std::optional<QString> serverUrl;
    std::optional<QString> alternateServerUrl;
    std::optional<QStringList> extraServerUrls;
    std::optional<QString> username;
    QString password;
    std::optional<QString> plexAccountToken;
    std::optional<QString> epgUrl;
    std::optional<QString> epgSourceId;
    std::optional<bool> epgEnabled;
    std::optional<bool> vodEnabled;
    bool acceptXtreamPlaylistExport = false;

    bool operator==(const SourceDetailsUpdate &) const = default;
};

} // namespace kivo

#pragma once

#include "core/json.h"
#include "core/json_read.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace kivo {

// One playable version of an episode (language, cut, quality or source).
struct EpisodePlayVariant {
    QString id;
    QString label;
    // May be empty.
    QString playUrl;
    std::optional<QString> subtitle;
    std::optional<QString> resolution;
    std::optional<QString> videoCodec;
    std::optional<QString> audioCodec;
    std::optional<QString> hdr;
    std::optional<QString> torrentFile;
    QStringList audioLanguages;
    QStringList subtitleLanguages;
    StringMap httpHeaders;

    // Texts trimmed; the first alias present and not null wins, so an empty
    // text does not fall through. Throws DecodeError when a text key holds
    // another kind.
    static EpisodePlayVariant fromJson(const Json &object);
    // Every key in field order ("httpHeaders" last and only when not empty).
    Json toJson() const;
    // Label, subtitle, audio and subtitle languages and resolution joined with
    // " · ", each only when it adds something; "Version" when empty.
    QString displayLabel() const;
};

} // namespace kivo

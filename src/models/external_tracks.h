#pragma once

#include "core/json.h"

#include <QString>
#include <optional>

namespace kivo {

// A subtitle track loaded from an address of its own beside the main stream.
struct ExternalSubtitle {
    QString url;
    std::optional<QString> language;
    std::optional<QString> label;
    bool isDefault = false;
    bool forced = false;
    bool hearingImpaired = false;
    std::optional<QString> format;

    // Keys and aliases, each tried only when the earlier ones are absent or
    // null: url|uri|src, language|lang, label|title|name, format|type; texts
    // are trimmed. Flags are set only by JSON true: default|isDefault,
    // forced|isForced, hearingImpaired|sdh|cc. A text key holding another
    // kind throws DecodeError.
    static ExternalSubtitle fromJson(const Json &json);
    // "url", "language", "label", "default", "forced", "hearingImpaired", "format".
    Json toJson() const;
    // Label, upper-cased language, "Forced", "SDH" joined with " · "; "Subtitle" when empty.
    QString displayLabel() const;
};

// An audio track loaded from an address of its own.
struct ExternalAudio {
    QString url;
    std::optional<QString> language;
    std::optional<QString> label;
    bool isDefault = false;

    // The same keys and rules as ExternalSubtitle for these fields.
    static ExternalAudio fromJson(const Json &json);
    // "url", "language", "label", "default".
    Json toJson() const;
    // Label and upper-cased language joined with " · "; "Audio" when empty.
    QString displayLabel() const;
};

} // namespace kivo

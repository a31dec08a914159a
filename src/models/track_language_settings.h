#pragma once

#include "core/json.h"

#include <QString>
#include <optional>

namespace kivo {

enum class AudioTrackMode { original, preferred };

struct AudioTrackModeX {
    static QString name(AudioTrackMode mode);
    // "AudioTrackMode." and the name.
    static QString toString(AudioTrackMode mode);
    static AudioTrackMode fromName(const std::optional<QString> &text);
};

// Which audio and subtitle languages the player picks.
struct TrackLanguageSettings {
    // "auto", "off" or a language code.
    QString subtitleLanguage = QStringLiteral("auto");
    AudioTrackMode audioMode = AudioTrackMode::original;
    // "auto" or a language code.
    QString audioLanguage = QStringLiteral("auto");
    bool rememberLastSubtitlePick = true;
    bool rememberLastAudioPick = true;

    struct Changes {
        std::optional<QString> subtitleLanguage;
        std::optional<AudioTrackMode> audioMode;
        std::optional<QString> audioLanguage;
        std::optional<bool> rememberLastSubtitlePick;
        std::optional<bool> rememberLastAudioPick;
    };

    // Throws DecodeError on a value of the wrong kind.
    static TrackLanguageSettings fromJson(const Json &object);
    Json toJson() const;
    TrackLanguageSettings copyWith(const Changes &changes) const;
    bool subtitlesOff() const { return subtitleLanguage == QLatin1String("off"); }
};

} // namespace kivo

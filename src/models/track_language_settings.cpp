/*
 * Reads, writes and copies the player's language choices. Reading fills gaps with defaults, so a
 * record that lacks fields still gives complete settings, while copying overlays just the fields
 * set in the change set. Mode names go through one table for both directions, so stored text and
 * parsing agree.
 */
#include "models/track_language_settings.h"

#include "core/enum_names.h"
#include "models/record_json.h"

#include <nlohmann/json.hpp>

namespace kivo {

namespace {

// These names are also the stored form, so a renamed one would make saved records fall back to
// `original`.
constexpr EnumNames<AudioTrackMode, 2> kAudioModeNames{"AudioTrackMode", {"original", "preferred"}};

// Absent, empty and blank text all give "auto": " fr " reads as "fr", "  " as "auto".
QString languageOrAuto(const std::optional<QString> &text) {
    const QString trimmed = text ? text->trimmed() : QString();
    return trimmed.isEmpty() ? QStringLiteral("auto") : trimmed;
}

} // namespace

QString AudioTrackModeX::name(AudioTrackMode mode) {
    return kAudioModeNames.name(mode);
}

QString AudioTrackModeX::toString(AudioTrackMode mode) {
    return QStringLiteral("AudioTrackMode.") + name(mode);
}

AudioTrackMode AudioTrackModeX::fromName(const std::optional<QString> &text) {
    // An absent mode goes in as an empty name, which matches no entry and so gives `original`.
    return kAudioModeNames.fromName(text.value_or(QString()), AudioTrackMode::original);
}

TrackLanguageSettings TrackLanguageSettings::fromJson(const Json &object) {
    json::requireObject(object, "track language settings");
    TrackLanguageSettings s;
    s.subtitleLanguage = languageOrAuto(record_json::text(object, "subtitleLanguage"));
    s.audioMode = AudioTrackModeX::fromName(record_json::text(object, "audioMode"));
    s.audioLanguage = languageOrAuto(record_json::text(object, "audioLanguage"));
    s.rememberLastSubtitlePick = record_json::flag(object, "rememberLastSubtitlePick").value_or(true);
    s.rememberLastAudioPick = record_json::flag(object, "rememberLastAudioPick").value_or(true);
    return s;
}

Json TrackLanguageSettings::toJson() const {
    Json j = Json::object();
    j["subtitleLanguage"] = json::text(subtitleLanguage);
    j["audioMode"] = json::text(AudioTrackModeX::name(audioMode));
    j["audioLanguage"] = json::text(audioLanguage);
    j["rememberLastSubtitlePick"] = rememberLastSubtitlePick;
    j["rememberLastAudioPick"] = rememberLastAudioPick;
    return j;
}

// Values are taken as given; the trimming and the "auto" fallback of fromJson do not run here.
TrackLanguageSettings TrackLanguageSettings::copyWith(const Changes &c) const {
    TrackLanguageSettings s = *this;
    s.subtitleLanguage = c.subtitleLanguage.value_or(subtitleLanguage);
    s.audioMode = c.audioMode.value_or(audioMode);
    s.audioLanguage = c.audioLanguage.value_or(audioLanguage);
    s.rememberLastSubtitlePick = c.rememberLastSubtitlePick.value_or(rememberLastSubtitlePick);
    s.rememberLastAudioPick = c.rememberLastAudioPick.value_or(rememberLastAudioPick);
    return s;
}

} // namespace kivo

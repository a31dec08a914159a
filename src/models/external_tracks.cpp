/*
 * Reads and writes subtitle and audio tracks that have their own addresses, and builds the labels
 * shown for them. Both kinds share the same helpers for key aliases, flags and labels, so a change
 * to a helper affects both. Tracks are written under the first alias of each chain, which is the
 * one tried first when they are read again.
 */
#include "models/external_tracks.h"

#include "core/json_read.h"

#include <QStringList>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string_view>

namespace kivo {

namespace {

// The first key of the chain whose value is present and not null, trimmed.
std::optional<QString> aliasedText(const Json &json, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        const Json *value = json::find(json, key);
        // A blank text still ends the search: {"url": "", "src": "a"} gives an empty address.
        if (value && !value->is_null())
            return json::readText(*value, key).trimmed();
    }
    return std::nullopt;
}

bool anyTrue(const Json &json, std::initializer_list<std::string_view> keys) {
    for (std::string_view key : keys) {
        const Json *value = json::find(json, key);
        // Unlike the text chain, a false value does not end the search: {"default": false,
        // "isDefault": true} gives true. The text "true" and the number 1 are ignored.
        if (value && value->is_boolean() && value->get<bool>())
            return true;
    }
    return false;
}

QString joinLabel(QStringList parts, const char *fallback) {
    // Keeps the first of equal parts and respects letter case. The label "EN" with language "en"
    // gives just "EN", because the language is upper-cased beforehand, while "English" with "en"
    // keeps both.
    parts.removeDuplicates();
    if (parts.isEmpty())
        return QString::fromLatin1(fallback);
    return parts.join(QStringLiteral(" \u00b7 "));
}

// The label goes in before the language, which fixes their order in the result. Blank values add
// nothing, so joining leaves no empty gaps.
void addLabelAndLanguage(QStringList &parts, const std::optional<QString> &label,
                         const std::optional<QString> &language) {
    if (label && !label->trimmed().isEmpty())
        parts.append(label->trimmed());
    if (language && !language->trimmed().isEmpty())
        parts.append(language->trimmed().toUpper());
}

} // namespace

ExternalSubtitle ExternalSubtitle::fromJson(const Json &json) {
    json::requireObject(json, "subtitle track");
    ExternalSubtitle s;
    s.url = aliasedText(json, {"url", "uri", "src"}).value_or(QString());
    s.language = aliasedText(json, {"language", "lang"});
    s.label = aliasedText(json, {"label", "title", "name"});
    s.isDefault = anyTrue(json, {"default", "isDefault"});
    s.forced = anyTrue(json, {"forced", "isForced"});
    s.hearingImpaired = anyTrue(json, {"hearingImpaired", "sdh", "cc"});
    s.format = aliasedText(json, {"format", "type"});
    return s;
}

Json ExternalSubtitle::toJson() const {
    Json j = Json::object();
    j["url"] = json::text(url);
    j["language"] = json::optText(language);
    j["label"] = json::optText(label);
    j["default"] = isDefault;
    j["forced"] = forced;
    j["hearingImpaired"] = hearingImpaired;
    j["format"] = json::optText(format);
    return j;
}

QString ExternalSubtitle::displayLabel() const {
    QStringList parts;
    addLabelAndLanguage(parts, label, language);
    // These words join the same list before duplicates are removed, so a forced track labelled
    // "Forced" shows the word once. With language "en" and both flags set, the label is "EN ·
    // Forced · SDH".
    if (forced)
        parts.append(QStringLiteral("Forced"));
    if (hearingImpaired)
        parts.append(QStringLiteral("SDH"));
    return joinLabel(std::move(parts), "Subtitle");
}

ExternalAudio ExternalAudio::fromJson(const Json &json) {
    json::requireObject(json, "audio track");
    ExternalAudio a;
    // A track without an address is still returned, with an empty url, so callers must check for
    // that themselves.
    a.url = aliasedText(json, {"url", "uri", "src"}).value_or(QString());
    a.language = aliasedText(json, {"language", "lang"});
    a.label = aliasedText(json, {"label", "title", "name"});
    a.isDefault = anyTrue(json, {"default", "isDefault"});
    return a;
}

Json ExternalAudio::toJson() const {
    Json j = Json::object();
    j["url"] = json::text(url);
    j["language"] = json::optText(language);
    j["label"] = json::optText(label);
    j["default"] = isDefault;
    return j;
}

QString ExternalAudio::displayLabel() const {
    QStringList parts;
    addLabelAndLanguage(parts, label, language);
    // The fallback is used only when both label and language are unset or blank. The default flag
    // does not appear in the text.
    return joinLabel(std::move(parts), "Audio");
}

} // namespace kivo

/*
 * Reads a playable version of an episode from JSON with several accepted key names, writes it back
 * under one fixed name per field, and builds the label shown for it. Reading normalises texts and
 * language lists, so that labels can be put together from clean parts. The label grows step by
 * step, and later parts are checked against those already added to avoid repeating them.
 */
#include "models/episode_play_variant.h"

#include "models/catalog_playback_headers.h"
#include "models/record_json.h"

#include <nlohmann/json.hpp>

#include <initializer_list>

namespace kivo {

namespace {

// The first alias present and not null, trimmed.
std::optional<QString> firstText(const Json &object, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        if (const auto text = record_json::text(object, key))
            return text->trimmed();
    }
    return std::nullopt;
}

// A list gives its elements' text forms, a text its comma-separated parts;
// trimmed, blanks dropped. Never fails.
QStringList languageList(const Json &value) {
    // The text "en, ,fr" gives "en" and "fr". Null, numbers, flags and objects give an empty list.
    QStringList out;
    if (value.is_array()) {
        for (const Json &element : value) {
            const QString text = json::textForm(element).trimmed();
            if (!text.isEmpty())
                out.append(text);
        }
    } else if (value.is_string()) {
        for (const QString &part :
             json::toQString(value.get_ref<const std::string &>()).split(QLatin1Char(','))) {
            const QString text = part.trimmed();
            if (!text.isEmpty())
                out.append(text);
        }
    }
    return out;
}

QStringList firstLanguageList(const Json &object, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const Json &value = record_json::at(object, key);
        // The first key with a value decides, even when its list turns out empty; later aliases
        // are then not tried.
        if (!value.is_null())
            return languageList(value);
    }
    return {};
}

QString upperJoined(const QStringList &codes) {
    QStringList upper;
    // Only the first four codes are shown, to keep the label short: en, fr, de, es, it becomes
    // "EN/FR/DE/ES".
    for (qsizetype i = 0; i < codes.size() && i < 4; ++i)
        upper.append(codes[i].toUpper());
    return upper.join(QLatin1Char('/'));
}

} // namespace

EpisodePlayVariant EpisodePlayVariant::fromJson(const Json &object) {
    json::requireObject(object, "play variant");
    EpisodePlayVariant v;
    v.id = firstText(object, {"id"}).value_or(QString());
    // The resolution is the last source for the label, so {"resolution": "1080p"} sets both fields
    // to "1080p". displayLabel then shows it once.
    v.label = firstText(object, {"label", "title", "name", "resolution"}).value_or(QStringLiteral("Version"));
    v.playUrl = firstText(object, {"playUrl", "url"}).value_or(QString());
    v.subtitle = firstText(object, {"subtitle"});
    v.resolution = firstText(object, {"resolution"});
    v.videoCodec = firstText(object, {"videoCodec"});
    v.audioCodec = firstText(object, {"audioCodec"});
    v.hdr = firstText(object, {"hdr"});
    v.torrentFile = firstText(object, {"torrentFile", "fileHint"});
    v.audioLanguages = firstLanguageList(object, {"audioLanguages", "audio", "audioLangs"});
    v.subtitleLanguages =
        firstLanguageList(object, {"subtitleLanguages", "subLanguages", "subtitleLangs", "subs"});
    v.httpHeaders = catalogPlaybackHeadersFromJson(object);
    return v;
}

Json EpisodePlayVariant::toJson() const {
    Json j = Json::object();
    j["id"] = json::text(id);
    j["label"] = json::text(label);
    j["playUrl"] = json::text(playUrl);
    j["subtitle"] = json::optText(subtitle);
    j["resolution"] = json::optText(resolution);
    j["videoCodec"] = json::optText(videoCodec);
    j["audioCodec"] = json::optText(audioCodec);
    j["hdr"] = json::optText(hdr);
    j["torrentFile"] = json::optText(torrentFile);
    j["audioLanguages"] = json::textList(audioLanguages);
    j["subtitleLanguages"] = json::textList(subtitleLanguages);
    // The headers key is left out when there are none, unlike the optional texts above, whose keys
    // are written even when unset.
    if (!httpHeaders.isEmpty())
        j["httpHeaders"] = json::stringMap(httpHeaders);
    return j;
}

QString EpisodePlayVariant::displayLabel() const {
    QStringList parts;
    // Looks only at the parts added so far, so the order of the blocks below decides what counts
    // as a repeat. The needle must already be upper case.
    auto anyPartUpperContains = [&parts](const QString &needle) {
        for (const QString &p : parts) {
            if (p.toUpper().contains(needle))
                return true;
        }
        return false;
    };

    const QString trimmedLabel = label.trimmed();
    if (!trimmedLabel.isEmpty())
        parts.append(trimmedLabel);
    if (subtitle) {
        const QString s = subtitle->trimmed();
        // This comparison respects letter case: the subtitle "Uncut" is dropped after the label
        // "Movie Uncut" but kept after "Movie UNCUT".
        if (!s.isEmpty() && !label.contains(s))
            parts.append(s);
    }
    // Two or more audio languages are listed even if the label names them. A single one is added
    // only when its code appears in no earlier part, so the label "Film FR" with audio "fr" gains
    // nothing.
    if (audioLanguages.size() >= 2) {
        parts.append(QStringLiteral("Audio ") + upperJoined(audioLanguages));
    } else if (audioLanguages.size() == 1) {
        const QString code = audioLanguages.first().toUpper();
        if (!anyPartUpperContains(code))
            parts.append(QStringLiteral("Audio ") + code);
    }
    if (!subtitleLanguages.isEmpty()) {
        const QString s = upperJoined(subtitleLanguages);
        // A part containing "SUB" in any letter case, such as the label "Subbed", suppresses the
        // list. Otherwise the joined text must be found as a whole: "EN/FR" is not matched by "EN"
        // alone.
        if (!anyPartUpperContains(QStringLiteral("SUB")) && !anyPartUpperContains(s))
            parts.append(QStringLiteral("Subs ") + s);
    }
    if (resolution) {
        const QString r = resolution->trimmed();
        bool already = false;
        // The test runs over all parts, so a label such as "1080p HEVC" already covers the
        // resolution "1080p".
        for (const QString &p : parts)
            already = already || p.contains(r);
        if (!r.isEmpty() && !already)
            parts.append(r);
    }
    // Reached with no parts when, for example, the label is blank and nothing else is set.
    return parts.isEmpty() ? QStringLiteral("Version") : parts.join(QString::fromUtf8(" \u00B7 "));
}

} // namespace kivo
